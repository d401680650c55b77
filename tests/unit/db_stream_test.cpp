// Table streams and rows: the header byte for byte, row splitting and
// writing, DBTYPE 1 text, handles built without a file.
#include <cstdint>
#include <cstring>
#include <vector>

#include "db_fixture.h"

using namespace velkor;
using namespace std::string_literals;

namespace {

// Adds two helpers to the common fixture: one turns what a writer prints into a string, the other
// turns a string into an open table. Together they let a test send text through the library and
// compare it byte for byte.
class DbStreamTest : public DbTest {
protected:
    // What the writer produced, through a memory stream.
    template <typename F>
    static std::string written(F body) {
        char* buf = nullptr;
        std::size_t len = 0;
        FILE* out = open_memstream(&buf, &len);
        body(out);
        // The buffer and its length are final only after a flush or a close, so the string is made
        // after this. The memory was allocated by the stream and belongs to the caller, hence the
        // free.
        std::fclose(out);
        // The length is passed because rows may hold zero bytes, at which a plain C string would
        // stop.
        std::string s(buf, len);
        std::free(buf);
        return s;
    }
    // A table stream of the given header and rows, opened from a file.
    db_table* stream(const std::string& text) {
        // Each call writes the same file anew, so close the table from the last call before asking
        // for another.
        write_file("in.tbl", text);
        return db_open("@in.tbl", "r", 0).release();
    }
};

TEST_F(DbStreamTest, HeaderWrittenAndReadBack) {
    db_table* t = db_open("prices", "r", 0).release();
    ASSERT_NE(t, nullptr);
    // "prices" has neither labels nor formats, and the header leaves both assignments out instead
    // of writing them empty.
    const std::string hdr = written([&](FILE* out) { db_puthdr(t, out); });
    EXPECT_EQ(hdr, ": !DB; DBSEP='\t'; DBCOLS='Item\tPrice';\n");
    db_close(t);
    db_table* back = stream(hdr + "apple\t3\n");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->names, (vec{"Item", "Price"}));
    EXPECT_FALSE(back->has_labels);
    db_close(back);

    t = db_open("cust", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(written([&](FILE* out) { db_puthdr(t, out); }),
              ": !DB; DBSEP='\t'; DBCOLS='Id\tName\tCity'; DBHDR='Number\tCustomer\tTown'; "
              "DBFMT='5n\t20s\t15s';\n");
    // A column list writes those columns in list order.
    const int cols[] = {2, 0};
    // Labels and formats are picked by the same list as the names, so the three stay in step: City
    // goes with Town and 15s, Id with Number and 5n.
    EXPECT_EQ(written([&](FILE* out) { db_puthdr(t, out, cols); }),
              ": !DB; DBSEP='\t'; DBCOLS='City\tId'; DBHDR='Town\tNumber'; DBFMT='15s\t5n';\n");
    db_close(t);
}

TEST_F(DbStreamTest, QuotesAndNewlinesInHeaderValuesComeBackWhole) {
    // The label is 3002 characters long with its quote near the end, so quoting has to work far
    // into a long value too.
    const std::string long_label = std::string(3000, 'x') + "'s";
    const vec names{"A", "B", "C"};
    const vec labels{"it's", long_label, "two\nlines"};
    db_table* t = db_newhdr(&names, &labels, nullptr, '\0').release();
    ASSERT_NE(t, nullptr);
    const std::string hdr = written([&](FILE* out) { db_puthdr(t, out); });
    // A single quote cannot stand inside single quotes, so it is written as a closing quote, an
    // escaped quote and an opening quote. The separator given as a zero character has become a
    // tab.
    EXPECT_EQ(hdr.substr(0, 50), ": !DB; DBSEP='\t'; DBCOLS='A\tB\tC'; DBHDR='it'\\''s\tx");
    // One line: a newline in a value is written as an escape.
    EXPECT_EQ(hdr.find('\n'), hdr.size() - 1);
    db_close(t);
    db_table* back = stream(hdr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->labels, labels);
    // No formats were given, so the new table got 10s for its columns, and that default went
    // through the header as well.
    EXPECT_EQ(back->format(0), std::string("10s"));
    db_close(back);
}

TEST_F(DbStreamTest, SplitCases) {
    struct Case {
        const char* row;
        int n;
        std::vector<std::string> fields;  // fields[0..n)
        bool ended;
        // Whatever follows the last field asked for, with its newline. In the case "x" and a tab
        // with n = 1 it is empty although the row has not ended, so only the return value tells
        // the two situations apart.
        const char* rest;  // fields[n] when not ended
    } cases[] = {
        {"a\tb\n", 4, {"a", "b", "", ""}, true, ""},
        {"a\tb\tc\td\n", 4, {"a", "b", "c", "d"}, true, ""},
        {"a\tb\tc\td\te\tf\n", 4, {"a", "b", "c", "d"}, false, "e\tf\n"},
        {"a\tb\tc\n", 1, {"a"}, false, "b\tc\n"},
        {"\n", 2, {"", ""}, true, ""},
        {"\t\n", 3, {"", "", ""}, true, ""},
        {"no newline", 2, {"no newline", ""}, true, ""},
        {"x\t", 1, {"x"}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        std::string buf = c.row;
        // One view more than the fields asked for, because db_split puts the unsplit rest into
        // f[n].
        std::vector<std::string_view> f(static_cast<std::size_t>(c.n) + 1);
        // The split works inside the buffer and ends each field with a zero byte where the
        // separator or newline stood, so it needs a copy it may change. It returns null while a
        // rest remains.
        char* end = db_split(buf.data(), buf.size(), f.data(), c.n, '\t');
        EXPECT_EQ(end != nullptr, c.ended);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(f[i], c.fields[i]);
            EXPECT_EQ(f[i].data()[f[i].size()], '\0');  // usable as a C string
        }
        EXPECT_EQ(f[c.n], c.rest);
    }
}

TEST_F(DbStreamTest, ShortAndLongRowsWrittenBack) {
    db_table* t = stream(": !DB; DBSEP=':'; DBCOLS='a:b:c:d';\nx:y\n1:2:3:4:5:6\n1:2:3:4:5:6\n");
    ASSERT_NE(t, nullptr);
    // db_put writes the current row of the handle, and its output depends on how many fields the
    // last db_get split. The three rows below use that.
    auto put = [&] { return written([&](FILE* out) { db_put(t, out); }); };
    ASSERT_EQ(db_get(t, 4), 1);
    EXPECT_EQ(put(), "x:y::\n");  // short rows get their empty fields
    ASSERT_EQ(db_get(t, 4), 1);
    EXPECT_EQ(put(), "1:2:3:4\n");  // beyond the columns, once all are split
    ASSERT_EQ(db_get(t, 2), 1);
    EXPECT_EQ(put(), "1:2:3:4:5:6\n");  // the unsplit rest passes whole
    EXPECT_EQ(db_get(t, 2), 0);
    db_close(t);
}

TEST_F(DbStreamTest, RowOfAnyLengthIsOneRow) {
    const std::string big(100000, 'w');
    db_table* t = stream(": !DB; DBCOLS='a\tb';\n" + big + "\tend\nlast\tline");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(db_get(t, 2), 1);
    EXPECT_EQ(t->fields[0].size(), big.size());
    EXPECT_EQ(t->fields[1], "end");
    // With 0 the row is not split: row and rowlen give the whole line, newline included.
    ASSERT_EQ(db_get(t, 0), 1);
    EXPECT_EQ(std::string(t->row, t->rowlen), "last\tline\n");  // the last line gets its newline
    EXPECT_EQ(db_get(t, 0), 0);
    db_close(t);
}

TEST_F(DbStreamTest, ProjectionSplitsOnlyAsFarAsNeeded) {
    db_table* t = stream(": !DB; DBSEP=':'; DBCOLS='a:b:c:d';\n1:2:3:4\n5:6\n7:8:9:10\n");
    ASSERT_NE(t, nullptr);
    // Out of order on purpose, with column 1 left out. The highest index is 3, so up to four
    // fields must be split, the 4 passed below.
    const int cols[] = {3, 0, 2};
    std::string out = written([&](FILE* o) {
        ASSERT_EQ(db_get(t, 0), 1);  // unsplit
        db_putproj(t, o, cols, 4);
        ASSERT_EQ(db_get(t, 1), 1);  // split, and the row ended early
        db_putproj(t, o, cols, 4);
        ASSERT_EQ(db_get(t, 1), 1);  // split, with a rest to split further
        db_putproj(t, o, cols, 4);
    });
    // From 1:2:3:4 the columns 3, 0 and 2 give 4:1:3. The row 5:6 has only its first two fields,
    // so columns 3 and 2 come out empty around the 5.
    EXPECT_EQ(out, "4:1:3\n:5:\n10:7:9\n");
    db_close(t);
}

TEST_F(DbStreamTest, TextTableConversion) {
    db_table* t = db_open("notes", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, 1);
    ASSERT_EQ(db_get(t, 3), 1);
    EXPECT_EQ(t->fields[0], "mon");
    EXPECT_EQ(t->fields[1], "12");
    EXPECT_EQ(t->fields[2], "call the  office");  // the last column takes the rest
    ASSERT_EQ(db_get(t, 3), 1);
    EXPECT_EQ(t->fields[2], "bring keys");
    // Only two rows, although the file also has comment lines and an empty one: those are passed
    // over and never returned.
    EXPECT_EQ(db_get(t, 3), 0);
    db_close(t);

    // With a blank separator every word is a field.
    db_table b;
    // A handle filled in by hand with no file behind it, enough for the conversion alone.
    b.type = DBT_TEXT;
    b.sep = ' ';
    b.ncols = 2;
    char line[] = "  one two   three # gone\n";
    EXPECT_EQ(db_cnvrt(&b, line, false), 1);
    // The line is changed in place: leading blanks go, runs of blanks shrink to one separator, the
    // comment is cut off and the newline is put back. The third word stays although ncols is 2.
    EXPECT_STREQ(line, "one two three\n");
    char comment[] = "   # only a comment\n";
    // Nothing is left once the comment is gone, so 0 tells the reader to go on to the next line.
    EXPECT_EQ(db_cnvrt(&b, comment, true), 0);
    EXPECT_FALSE(b.has_dbt1line);

    struct {
        const char* in;
        const char* out;
    } rests[] = {
        {"a\tb  c\n", "a b  c"},
        {"note #comment", "note"},
        {"a#b c", "a#b c"},
        {"trailing  \t \r\n", "trailing"},
    };
    for (const auto& r : rests) {
        char buf[64];
        // The input is left alone and the result goes to buf. The returned pointer stands at the
        // closing zero byte, so a caller can append there. As "a#b c" shows, a # starts a comment
        // only at the start of a word.
        char* end = db_cnvrt_rest(buf, r.in);
        EXPECT_STREQ(buf, r.out);
        EXPECT_EQ(end, buf + std::strlen(r.out));
    }
}

TEST_F(DbStreamTest, TextTableRewriteKeepsCommentsAndSpacing) {
    db_table* t = db_open("notes", "r", 0).release();
    ASSERT_NE(t, nullptr);
    t->tmp = std::tmpfile();  // what the write open gives
    ASSERT_NE(t->tmp, nullptr);
    while (db_get(t, 3)) db_put(t, t->tmp);
    // C requires a repositioning between writing and reading on one stream. This does it, and also
    // writes out what is still buffered.
    std::rewind(t->tmp);
    std::string copy;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, t->tmp)) > 0) copy.append(buf, n);
    std::fclose(t->tmp);
    // The test has closed the stream itself, so the handle must not keep a pointer to it when
    // db_close runs.
    t->tmp = nullptr;
    db_close(t);
    // Data lines come back as they were, after their leading blanks.
    EXPECT_EQ(copy, "# weekly notes\n\nmon   12\tcall the  office  # not urgent\ntue 7 bring\tkeys\n# end\n");
}

TEST_F(DbStreamTest, RowFromTheEnvironment) {
    db_table* t = db_open("cust", "rs", 0).release();
    ASSERT_NE(t, nullptr);
    // The table was opened for its columns only and is now switched by hand to take its one row
    // from the variables named like the columns. Name is unset, which gives an empty field and no
    // error.
    t->type = DBT_ENVROW;
    t->envrow = true;
    velkor::setenv("Id", "7");
    velkor::setenv("City", "Paris");
    velkor::unsetenv("Name");
    ASSERT_EQ(db_get(t, 3), 1);
    EXPECT_EQ(t->fields[0], "7");
    EXPECT_EQ(t->fields[1], "");
    EXPECT_EQ(t->fields[2], "Paris");
    EXPECT_EQ(db_get(t, 3), 0);  // once only
    db_close(t);
}

TEST_F(DbStreamTest, NewHeaderAndAddedColumn) {
    const vec names{"K", "V"};
    db_table* t = db_newhdr(&names, nullptr, nullptr, ':').release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(env("DBSEP"), ":");
    EXPECT_EQ(env("DBCOLS"), "K:V");
    EXPECT_EQ(env("DBFMT"), "10s:10s");
    EXPECT_EQ(env("DBHDR"), "(unset)");
    // The new handle counts its two columns as already split, so fields can be filled directly and
    // db_put writes them without any db_get.
    EXPECT_EQ(t->nsplit, 2);
    t->fields[0] = "k1";
    t->fields[1] = "v1";
    EXPECT_EQ(written([&](FILE* o) { db_put(t, o); }), "k1:v1\n");

    // The handle and the environment change together. DBHDR stays unset because the table has no
    // labels; in the second table below, which has them, the new column's name is added as its
    // label.
    db_addcol(t, "_SeL_", "1s");
    EXPECT_EQ(t->ncols, 3);
    EXPECT_EQ(env("DBCOLS"), "K:V:_SeL_");
    EXPECT_EQ(env("DBFMT"), "10s:10s:1s");
    EXPECT_EQ(env("DBHDR"), "(unset)");
    EXPECT_EQ(written([&](FILE* o) { db_puthdr(t, o); }),
              ": !DB; DBSEP=':'; DBCOLS='K:V:_SeL_'; DBFMT='10s:10s:1s';\n");
    db_close(t);

    const vec labels{"Key", "Value"};
    const vec fmts{"5s"};
    t = db_newhdr(&names, &labels, &fmts, '\0').release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(env("DBHDR"), "Key\tValue");
    EXPECT_STREQ(t->format(0), "5s");
    EXPECT_EQ(t->format(1), nullptr);
    db_addcol(t, "N", nullptr);
    EXPECT_EQ(env("DBHDR"), "Key\tValue\tN");
    // Three columns always give two separators, so a column without a format leaves an empty place
    // and the others keep their positions.
    EXPECT_EQ(env("DBFMT"), "5s\t\t");
    db_close(t);

    const vec none;
    testing::internal::CaptureStderr();
    EXPECT_EQ(db_newhdr(&none, nullptr, nullptr, '\0'), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "db_newhdr: cols must be specified\n");
}

TEST_F(DbStreamTest, WriteErrorIsReported) {
    db_table* t = stream(": !DB; DBCOLS='a';\nrow\n");
    ASSERT_NE(t, nullptr);
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Writes to /dev/full fail for lack of space. Without buffering the failure reaches db_put
    // itself; with it, the row could sit in the buffer and the error appear only at fclose.
    std::setvbuf(full, nullptr, _IONBF, 0);
    ASSERT_EQ(db_get(t, 1), 1);
    EXPECT_EQ(db_put(t, full), 0);
    std::fclose(full);
    db_close(t);
}

// Copying rows in blocks gives exactly what the row-by-row path writes:
// every row as read (db_put), or every column in order (db_putproj),
// whatever the rows hold and wherever a block ends inside them.
TEST_F(DbStreamTest, CopiedRowsAreTheRowsAsWritten) {
    // Rows of 0 to 6 fields of 0 to 9 characters, over three blocks, with a
    // row of megabytes (separators only, then no separator) among them.
    std::string mixed;
    // A fixed start value makes the input the same on every run, so a failure can be repeated.
    std::uint32_t seed = 7;
    // The unsigned product wraps at 32 bits by definition. The division keeps the upper 16 bits,
    // which vary better than the lower ones, and the remainder gives a number from 0 to n - 1.
    auto next = [&seed](std::uint32_t n) { return (seed = seed * 1103515245 + 12345) / 65536 % n; };
    while (mixed.size() < 3'500'000) {
        // About one turn in 5000 adds a huge row. The extra 0 to 2 characters shift everything
        // after it, so that block ends fall at different places in the rows.
        if (next(5000) == 0) mixed += std::string(1'500'000 + next(3), next(2) ? ':' : 'w') + "\n";
        const std::uint32_t fields = next(7);
        for (std::uint32_t f = 0; f < fields; ++f) {
            if (f) mixed += ':';
            mixed += std::string(next(10), static_cast<char>('a' + next(26)));
        }
        // About one row in fifty has a zero byte before its newline, which code based on C strings
        // would take for the end.
        mixed += next(50) ? "\n" : std::string(1, '\0') + "\n";
    }
    // From no rows at all to rows that are short, overlong or empty, hold a zero byte, end near a
    // megabyte, or lack the last newline. The s suffix keeps the text after the zero byte.
    const std::string inputs[] = {
        "",
        "a:b:c:d\n",
        "x:y\n1:2:3:4:5:6\n\n::::\n:::\nlast",
        "a\0b:c:d:e\nshort:row:\n"s,
        std::string(1 << 20, 'x') + ":1:2:3:4:5\n" + std::string((1 << 20) - 3, 'y') + ":1\nz:z:z:z:z",
        mixed,
        mixed + "no:newline",
    };
    // With four columns many rows are too short; with one, nearly every row has a rest. The two
    // lists exercise filling up and cutting off.
    for (const char* cols : {"a:b:c:d", "a"}) {
        for (const std::string& in : inputs) {
            const std::string header = std::string(": !DB; DBSEP=':'; DBCOLS='") + cols + "';\n";
            const std::string shown = cols + (" " + in.substr(0, 20));
            db_table* t = stream(header + in);
            ASSERT_NE(t, nullptr);
            const std::string as_read = rows(t);
            db_close(t);
            // Reading uses a stream up, so each way of writing starts from a newly opened one.
            t = stream(header + in);
            std::vector<int> all(static_cast<std::size_t>(t->ncols));
            for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
            const std::string projected = written([&](FILE* out) {
                while (db_get(t, t->ncols)) db_putproj(t, out, all, t->ncols);
            });
            db_close(t);
            for (bool exact : {false, true}) {
                t = stream(header + in);
                // exact selects what to match. For the row x:y in a table of four columns, false
                // must give x:y as read and true must give x:y:: with all the columns.
                const std::string copied = written([&](FILE* out) { EXPECT_EQ(db_copyrows(t, out, exact), 1); });
                db_close(t);
                // Compared inside EXPECT_TRUE so that a failure prints the sizes instead of
                // megabytes of rows.
                EXPECT_TRUE(copied == (exact ? projected : as_read))
                    << shown << (exact ? " (exact)" : "") << ": " << copied.size() << " bytes copied, "
                    << (exact ? projected : as_read).size() << " written row by row";
            }
        }
    }
    db_table* t = stream(": !DB; DBCOLS='a';\nrow\n");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(db_can_copyrows(t));
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(db_copyrows(t, full, true), 0);
    std::fclose(full);
    db_close(t);
}

TEST_F(DbStreamTest, ProjectionHelpers) {
    const vec texts{"a", "b", "c"};
    const int cols[] = {2, 5, 0};
    // Index 5 lies outside the three texts and gives an empty field, so the result still has one
    // place for each index.
    EXPECT_EQ(db_prjcols(texts, cols, '|'), "c||a");
    db_table* t = db_open("cust", "rs", 0).release();
    ASSERT_NE(t, nullptr);
    // The open has already set DBROW, so it is removed first; otherwise the check would pass even
    // if db_exprow did nothing.
    velkor::unsetenv("DBROW");
    db_exprow(t);
    EXPECT_EQ(env("DBROW"), "$Id\t$Name\t$City");
    db_close(t);
}

}  // namespace
