// Opening tables: dictionaries, streams, the data file's search, write
// paths, every failure message.
#include <limits.h>

#include "db_fixture.h"

using namespace velkor;

namespace {

// One open and the text it printed, kept together so that a test can check a refusal and its
// message as a pair. The handle is already released from its owner, so a test that gets a non-null
// t must close it.
struct Opened {
    db_table* t;
    std::string err;
};

// Only the db_open call runs under the capture, so err holds exactly its report. The handle is
// stored first because reading the captured text ends the capture, and gtest allows one stderr
// capture at a time. The wait is 0.
Opened open_capture(const char* name, const char* mode) {
    testing::internal::CaptureStderr();
    db_table* t = db_open(name, mode, 0).release();
    return {t, testing::internal::GetCapturedStderr()};
}

class DbOpenTest : public DbTest {};

TEST_F(DbOpenTest, DictionaryGivesColumnsRowsAndEnvironment) {
    db_table* t = db_open("cust", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ncols, 3);
    EXPECT_EQ(t->names, (vec{"Id", "Name", "City"}));
    EXPECT_TRUE(t->has_labels);
    EXPECT_EQ(t->labels, (vec{"Number", "Customer", "Town"}));
    // Column indexes start at 0, so this is the format of Name. The text carries no percent sign.
    EXPECT_STREQ(t->format(1), "20s");
    EXPECT_EQ(t->path, app_ + "/db/cust");
    EXPECT_EQ(t->name, "cust");
    EXPECT_EQ(env("DBTYPE"), "0");
    EXPECT_EQ(env("DBSEP"), "\t");
    // DBROW is built from the column names, each with a dollar sign in front, joined by the
    // separator. It is a template: the values are not filled in here.
    EXPECT_EQ(env("DBROW"), "$Id\t$Name\t$City");
    EXPECT_EQ(env("DBKEY"), "Id");  // any other assignment stays in the environment
    EXPECT_EQ(rows(t), read_file(app_ + "/db/cust"));
    db_close(t);
}

// The environment is shared by the whole process, and opening "cust" leaves DBHDR and DBFMT in it.
// The dictionary of "prices" sets neither, so unless the second open clears them first, its two
// columns would take the labels and formats of another table.
TEST_F(DbOpenTest, SecondOpenDoesNotInheritLabelsOrFormats) {
    db_table* a = db_open("cust", "r", 0).release();
    ASSERT_NE(a, nullptr);
    db_close(a);
    db_table* b = db_open("prices", "r", 0).release();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(env("DBHDR"), "(unset)");
    EXPECT_EQ(env("DBFMT"), "(unset)");
    EXPECT_FALSE(b->has_labels);
    // Without labels of its own a table shows its column names, so code that prints labels need
    // not test has_labels. Formats have no such fallback: format() gives null.
    EXPECT_EQ(b->labels, b->names);
    EXPECT_EQ(b->format(0), nullptr);
    db_close(b);
}

TEST_F(DbOpenTest, MissingDataFileIsAnEmptyTableButADirectoryIsAnError) {
    write_file(app_ + "/dict/empty.dc", "DBCOLS='A\tB'\n");
    db_table* t = db_open("empty", "r", 0).release();
    ASSERT_NE(t, nullptr);
    // The open succeeds with no stream behind it, so code that uses reader directly must ask
    // has_reader() first. db_get copes by itself and reports the end at once.
    EXPECT_FALSE(t->has_reader());
    EXPECT_EQ(db_get(t, 2), 0);
    db_close(t);

    // The directory takes the very path where the missing file was looked for, so the same
    // dictionary now leads to an error instead of an empty table.
    ASSERT_EQ(mkdir((app_ + "/db/empty").c_str(), 0755), 0);
    auto o = open_capture("empty", "r");
    EXPECT_EQ(o.t, nullptr);
    EXPECT_EQ(o.err, "Can't access table \"empty\" - Is a directory\n");
}

TEST_F(DbOpenTest, ColumnsOnlyOpenReadsNoRows) {
    // The "s" in the mode asks for the columns alone: the dictionary is evaluated, but the data
    // file is not opened although it exists.
    db_table* t = db_open("cust", "rs", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ncols, 3);
    EXPECT_FALSE(t->has_reader());
    db_close(t);
}

// Every report of db_open, each from a dictionary that provokes it.
TEST_F(DbOpenTest, FailureMessages) {
    struct Case {
        // A case with nullptr leaves the bad.dc of the case before it in place. That does no harm,
        // because those cases open some other name.
        const char* dict;  // text of dictionary "bad", or nullptr
        const char* name;
        const char* mode;
        // The plain value "db" has no "+:" in front, so nothing ties it to the application path.
        // For a table without data the open then needs APPL_DB, and the last case shows the report
        // when that is unset.
        const char* setup_env;  // DBTABDIR for the case, or nullptr
        const char* expect;
    } cases[] = {
        {nullptr, "nosuch", "r", nullptr, "Can't access table \"nosuch\" - No such file or directory\n"},
        {"DBCOLS='A'\n", "bad", "x", nullptr, "Can't access table \"bad\" - Illegal mode\n"},
        {"DBTYPE=7\nDBCOLS='A'\n", "bad", "r", nullptr, "Can't access table \"bad\" - Unknown DBTYPE\n"},
        {"DBHDR='A'\n", "bad", "r", nullptr, "Can't access table \"bad\" - DBCOLS is not defined\n"},
        {"DBTYPE=1\nDBSEP=:\nDBCOLS='A:B'\n", "bad", "r", nullptr,
         "Can't access table \"bad\" - DBSEP must be either SPACE or TAB\n"},
        {"DBCOLS='A'\nDBTABFILE='!echo x'\n", "bad", "w", nullptr,
         "Can't access table \"bad\" - Trying to write to Virtual Table\n"},
        {"DBCOLS='A'\nDBTABFILE='!echo x'\n", "bad", "l", nullptr,
         "Can't access table \"bad\" - Trying to write to Virtual Table\n"},
        {nullptr, "-", "w", nullptr, "Can't access table \"-\" - Trying to open STDIN for output\n"},
        {nullptr, "@x", "l", nullptr, "Can't access table \"@x\" - Trying to open STDIN for output\n"},
        {nullptr, "@nofile", "r", nullptr, "Can't access table \"@nofile\" - No such file or directory\n"},
        {nullptr, "!echo no header", "r", nullptr,
         "Can't access table \"!echo no header\" - Missing or bad Data Dictionary information\n"},
        {"DBCOLS='A'\n", "bad", "r", "db", "Can't access table \"bad\" - APPL_DB is not defined\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        if (c.dict) write_file(app_ + "/dict/bad.dc", c.dict);
        if (c.setup_env) velkor::setenv("DBTABDIR", c.setup_env);
        auto o = open_capture(c.name, c.mode);
        // Cleared before the checks and after every case, so that one case's search path cannot
        // decide the result of the next.
        velkor::unsetenv("DBTABDIR");
        EXPECT_EQ(o.t, nullptr);
        EXPECT_EQ(o.err, c.expect);
    }
    // Data in a read-only directory with no place for a copy.
    ASSERT_EQ(mkdir("ro", 0755), 0);
    // The file has to be in place before the directory loses its write permission, since an
    // ordinary user cannot create one there afterwards.
    write_file("ro/bad", "a\n");
    ASSERT_EQ(chmod("ro", 0555), 0);
    write_file(app_ + "/dict/bad.dc", "DBCOLS='A'\n");
    velkor::setenv("DBTABDIR", "ro");
    // The data is found in "ro", but a write open needs a directory it can write in. As "ro" is
    // the whole search path, no second directory can take a copy.
    auto o = open_capture("bad", "l");
    EXPECT_EQ(o.t, nullptr);
    EXPECT_EQ(o.err, "Can't access table \"bad\" - Can't copy table data\n");
}

TEST_F(DbOpenTest, LongNamesAreCutInReports) {
    // A reported name takes at most 30 characters: a longer one is cut to its first 27 and gets
    // three dots. These 40 characters therefore end after "forty_".
    const std::string name = "a_dictionary_name_of_forty_characters_xx";
    ASSERT_EQ(name.size(), 40u);
    auto o = open_capture(name.c_str(), "r");
    EXPECT_EQ(o.t, nullptr);
    EXPECT_EQ(o.err, "Can't access table \"a_dictionary_name_of_forty_...\" - No such file or directory\n");
    testing::internal::CaptureStderr();
    // The boundary case: 30 characters still fit and are printed whole. ERR_MSG without ERR_EXIT
    // makes the call return, so the test can go on.
    db_access_error("exactly_thirty_characters_long", ERR_MSG, "m");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't access table \"exactly_thirty_characters_long\" - m\n");
}

TEST_F(DbOpenTest, VirtualTableRunsItsCommandUnlessColumnsOnly) {
    db_table* t = db_open("procs", "r", 0).release();
    ASSERT_NE(t, nullptr);
    // The path of a virtual table is its command with the exclamation mark kept. The backslashes
    // are still in it; the tabs and newlines of the rows appear only when printf runs.
    EXPECT_EQ(t->path, "!printf \"1\\t0\\n42\\t1\\n\"");
    EXPECT_EQ(rows(t), "1\t0\n42\t1\n");
    db_close(t);

    // The command leaves a file behind as a trace. If "ran" does not exist after the open, the
    // command was never started, which an unread row alone would not prove.
    write_file(app_ + "/dict/mark.dc", "DBCOLS='A'\nDBTABFILE='!touch ran; echo x'\n");
    t = db_open("mark", "rs", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->has_reader());
    db_close(t);
    EXPECT_FALSE(exists("ran"));
}

TEST_F(DbOpenTest, DictionaryFromACommandAndTabfileExpansion) {
    // Set before the open, because DBTABFILE is expanded during it. The single quotes in the
    // dictionary keep the dollar sign through its evaluation, so tabfile still holds the raw text
    // while path holds the result.
    velkor::setenv("VK_WHERE", "cust");
    write_file(app_ + "/dict/alias.dc", "DBCOLS='Id\tName\tCity'\nDBTABFILE='$VK_WHERE'\n");
    db_table* t = db_open("alias", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tabfile, "$VK_WHERE");
    EXPECT_EQ(t->path, app_ + "/db/cust");
    db_close(t);

    // A name that starts with a bar is a command whose output is the dictionary. The separator
    // given there also splits DBCOLS, so 'A B' is two columns.
    t = db_open("|printf \"DBCOLS='A B';DBSEP=' ';DBTABFILE=cust\\n\"", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sep, ' ');
    EXPECT_EQ(t->names, (vec{"A", "B"}));
    db_close(t);
}

TEST_F(DbOpenTest, StreamFromFileCommandAndStandardInput) {
    const std::string file = fixtures_ + "/streams/ids.tbl";
    const std::string at = "@" + file;
    db_table* t = db_open(at.c_str(), "r", 0).release();
    ASSERT_NE(t, nullptr);
    // A stream keeps its full name, with the leading sign, in path and has an empty name. Code
    // that reports or compares tables cannot rely on name being filled.
    EXPECT_EQ(t->path, at);
    EXPECT_TRUE(t->name.empty());
    EXPECT_EQ(t->names, (vec{"Id", "Name"}));
    EXPECT_EQ(t->labels, (vec{"Number", "Name"}));
    // The header was read from the descriptor itself: it stands at the
    // first row, with nothing buffered.
    EXPECT_EQ(lseek(fileno(t->reader), 0, SEEK_CUR), static_cast<off_t>(read_file(file).find('\n') + 1));
    EXPECT_EQ(rows(t), "1\tone\n2\ttwo\n");
    db_close(t);

    const std::string cmd = "!cat '" + file + "'";
    t = db_open(cmd.c_str(), "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rows(t), "1\tone\n2\ttwo\n");
    // This closes the streams and not the handle, which still has to go through db_close.
    EXPECT_EQ(db_closefiles(t), 0);
    db_close(t);

    // Standard input belongs to the whole test program, so a duplicate is kept and put back at the
    // end. After dup2, descriptor 0 has the file open by itself and fd can be closed.
    int saved = dup(0);
    int fd = open(file.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
    t = db_open("-", "r", 0).release();
    ASSERT_NE(t, nullptr);
    // Standard input itself is left at the first row too.
    EXPECT_EQ(lseek(0, 0, SEEK_CUR), static_cast<off_t>(read_file(file).find('\n') + 1));
    EXPECT_EQ(rows(t), "1\tone\n2\ttwo\n");
    // A refused reopen returns null but does not take the handle away: t must still be closed.
    EXPECT_EQ(db_reopen(t), nullptr);  // standard input cannot be read twice
    db_close(t);
    dup2(saved, 0);
    close(saved);
}

TEST_F(DbOpenTest, StreamHeaderIsOutsideInput) {
    // Preset to a value other than the one in the header, so that an assignment which got through
    // would show. PATH and DBDIR are checked against their earlier values in the same way.
    velkor::setenv("SEC_ADMIN", "no");
    const std::string path_before = env("PATH");
    velkor::setenv("DBDIR", "+:dict");
    // X must be unset for the DBHDR check to mean anything. The header assigns X and then uses it:
    // "[]" shows that the assignment was skipped, "[set]" would show that it was applied.
    velkor::unsetenv("X");
    // Only the table variables a stream carries are taken from its header;
    // the other assignments are skipped, so that a later value cannot read
    // them either.
    write_file("s.tbl",
               ": !DB; DBSEP=':'; DBCOLS='A:B'; DBTITLE='Sales `touch ran`'; DBKEY=A; PATH=/evil; SEC_ADMIN=yes; "
               "SEC_NEW=yes; LD_PRELOAD=/evil.so; DBTRIG='rm -rf x'; DBTYPE=10; DBDIR=/evil; X=set; "
               "DBHDR=\"[$X]\"; TITLE=t; DBLOCKID=1;\nx:y\n");
    db_table* t = db_open("@s.tbl", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(exists("ran"));
    // The back-quotes arrive as plain text. Had the value been evaluated as a shell would do it,
    // the file "ran" would exist.
    EXPECT_EQ(env("DBTITLE"), "Sales `touch ran`");
    EXPECT_EQ(env("DBKEY"), "A");
    EXPECT_EQ(env("DBHDR"), "[]");
    for (const char* name : {"X", "TITLE", "DBLOCKID", "SEC_NEW", "LD_PRELOAD", "DBTRIG"})
        EXPECT_EQ(env(name), "(unset)") << name;
    EXPECT_EQ(env("DBDIR"), "+:dict");
    EXPECT_EQ(env("PATH"), path_before);
    EXPECT_EQ(env("SEC_ADMIN"), "no");
    // A stream is always a table of rows.
    EXPECT_EQ(t->type, 0);
    // The header asks for type 10, which would take the rows from a variable. Both the handle and
    // the environment must say 0, or later code would look for the rows in the wrong place.
    EXPECT_EQ(env("DBTYPE"), "0");
    EXPECT_EQ(rows(t, 2), "x:y\n");
    db_close(t);
    // These were set by the test or taken from the header, and they would otherwise remain in the
    // environment of the process.
    for (const char* name : {"SEC_ADMIN", "DBDIR", "DBTITLE", "DBKEY"}) velkor::unsetenv(name);
}

TEST_F(DbOpenTest, OverlongOrMissingHeaderIsRefused) {
    // The value alone has DB_HEADER_MAX characters, so with the magic text and the assignment
    // around it the line is certainly over the limit, whatever that limit is.
    write_file("long.tbl", std::string(DB_MAGIC) + " DBCOLS='" + std::string(DB_HEADER_MAX, 'a') + "';\nrow\n");
    auto o = open_capture("@long.tbl", "r");
    EXPECT_EQ(o.t, nullptr);
    EXPECT_EQ(o.err, "Can't access table \"@long.tbl\" - Missing or bad Data Dictionary information\n");
    // With no first line at all there is no header to judge, and the report is the same as for a
    // bad one.
    write_file("empty.tbl", "");
    o = open_capture("@empty.tbl", "r");
    EXPECT_EQ(o.t, nullptr);
    EXPECT_EQ(o.err, "Can't access table \"@empty.tbl\" - Missing or bad Data Dictionary information\n");
}

TEST_F(DbOpenTest, StreamWithDbexitWritesTheLineAndExits) {
    const std::string at = "@" + fixtures_ + "/streams/failed.tbl";
    // Such an open ends the process instead of returning, so it runs in a child whose standard
    // output goes to the file "out".
    int st = in_child([&] { db_open(at.c_str(), "r", 0); }, "out");
    EXPECT_EQ(st, 2);
    EXPECT_EQ(read_file("out"), ": !DB; DBEXIT=2;\n");
    // With "t" in the mode the child ends with the same status but writes nothing.
    st = in_child([&] { db_open(at.c_str(), "rt", 0); }, "out");
    EXPECT_EQ(st, 2);
    EXPECT_EQ(read_file("out"), "");
    // A status beyond eight bits ends with 255 rather than its low byte
    // (256 would be success); the value passed on is the one read.
    struct {
        const char* value;
        int status;
        // The number expected in the passed-on line. For ' 007x' reading skips the blank, takes
        // the digits and stops at the x, which gives 7 for both line and status. The thirty-digit
        // value fits no 64-bit integer, yet its digits must come through unchanged while the
        // status is held at 255.
        const char* line;
    } const cases[] = {{"256", 255, "256"},
                       {"512", 255, "512"},
                       {"99999999999", 255, "99999999999"},
                       {"255", 255, "255"},
                       {"' 007x'", 7, "7"},
                       {"123456789012345678901234567890", 255, "123456789012345678901234567890"}};
    for (const auto& c : cases) {
        write_file("big.tbl", std::string(": !DB; DBEXIT=") + c.value + ";\n");
        st = in_child([&] { db_open("@big.tbl", "r", 0); }, "out");
        EXPECT_EQ(st, c.status) << c.value;
        EXPECT_EQ(read_file("out"), std::string(": !DB; DBEXIT=") + c.line + ";\n") << c.value;
    }
    // DBEXIT of 0 is no failure; an inherited DBEXIT is cleared first.
    write_file("zero.tbl", ": !DB; DBCOLS='A'; DBEXIT=0;\nr\n");
    // The stream's own 0 has to replace this 3. These opens run in the test process itself, so an
    // inherited status that was obeyed would end the whole test program.
    velkor::setenv("DBEXIT", "3");
    db_table* t = db_open("@zero.tbl", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rows(t), "r\n");
    db_close(t);
    write_file("plain.tbl", ": !DB; DBCOLS='A';\n");
    // This header has no DBEXIT, so only clearing the variable before the header is read keeps the
    // 3 from counting.
    velkor::setenv("DBEXIT", "3");
    t = db_open("@plain.tbl", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(env("DBEXIT"), "(unset)");
    db_close(t);
}

TEST_F(DbOpenTest, ReopenReadsAgain) {
    const std::string at = "@" + fixtures_ + "/streams/ids.tbl";
    db_table* t = db_open(at.c_str(), "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rows(t), "1\tone\n2\ttwo\n");
    db_closefiles(t);
    // A marker: evaluating the header again would put the stream's column names back over it.
    velkor::setenv("DBCOLS", "changed");
    // The reopen works on the same handle and returns it, so pointers that callers hold stay good.
    ASSERT_EQ(db_reopen(t), t);
    EXPECT_EQ(env("DBCOLS"), "changed");  // the header is not evaluated again
    EXPECT_EQ(rows(t), "1\tone\n2\ttwo\n");
    db_close(t);

    // A named table finds its data file again: a copy now earlier on the
    // search path is taken.
    velkor::setenv("DBTABDIR", "+:db:distrib.db");
    // At this point only distrib.db holds "prices", so the search passes over db, the earlier
    // directory, and goes on to the second.
    t = db_open("prices", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->path, app_ + "/distrib.db/prices");
    db_closefiles(t);
    // The new file has one row of its own, so the rows as well as the path tell which copy was
    // read.
    write_file(app_ + "/db/prices", "fig\t9\n");
    ASSERT_EQ(db_reopen(t), t);
    EXPECT_EQ(t->path, app_ + "/db/prices");
    EXPECT_EQ(rows(t), "fig\t9\n");
    EXPECT_EQ(db_refind_path(t), 0);
    db_close(t);
}

TEST_F(DbOpenTest, GetcolAndBadcol) {
    db_table* t = db_open("cust", "rs", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(db_getcol(t, "City"), 2);
    // Names are compared with case, and -1 means not found. Since 0 is the first column, the
    // result must not be tested as true or false.
    EXPECT_EQ(db_getcol(t, "city"), -1);
    testing::internal::CaptureStderr();
    // The last argument decides whether the call returns after its message or ends the program
    // with status 1.
    db_badcol(t, "Zip", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown column \"Zip\" in table \"cust\"\n");
    // The exit happens in a process of its own, so the handle is still open here and is closed
    // below.
    EXPECT_EXIT(db_badcol(t, "Zip", true), testing::ExitedWithCode(1), "Unknown column \"Zip\" in table \"cust\"");
    db_close(t);
}

TEST_F(DbOpenTest, SubtableFromItsVariable) {
    write_file(app_ + "/dict/sub.dc", "DBTYPE=10\nDBCOLS='K\tV'\nDBTABFILE=VK_ROWS\n");
    // The variable holds a list of rows, each a list of fields, with braces around what contains
    // blanks. The first row is "a" and "b c", the second "d" and "e".
    velkor::setenv("VK_ROWS", "{a {b c}} {d e}");
    db_table* t = db_open("sub", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, 10);
    EXPECT_EQ(rows(t, 2), "a\tb c\nd\te\n");
    EXPECT_FALSE(t->has_reader());
    db_close(t);
    velkor::unsetenv("VK_ROWS");
    t = db_open("sub", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(db_get(t, 0), 0);  // an unset variable gives no rows
    db_close(t);

    // For writing, the rows go out to the caller's temporary file, which
    // is then an ordinary table with its lock beside it.
    velkor::setenv("VK_ROWS", "{a {b c}} {d e}");
    // A variable cannot be locked or replaced like a file, so a write open needs a temporary file
    // to be named, and is refused without one.
    auto o = open_capture("sub", "l");
    EXPECT_EQ(o.t, nullptr);
    EXPECT_EQ(o.err, "Can't access table \"sub\" - DB_TMPFILE variable not set\n");
    velkor::setenv("DB_TMPFILE", "ignored");
    // The variable that ends in the table's name wins over the general one, so the rows go to
    // rows.tmp and not to "ignored".
    velkor::setenv("DB_TMPFILE_sub", "rows.tmp");
    t = db_open("sub", "l", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(read_file("rows.tmp"), "a\tb c\nd\te\n");
    EXPECT_EQ(t->type, 0);
    // The name was given relative to the working directory and is stored as a full path, which
    // stays right if the directory changes later.
    EXPECT_EQ(t->target, dir_ + "/rows.tmp");
    EXPECT_EQ(t->lockpath, dir_ + "/@rows.tmp");
    db_close(t);
    velkor::unsetenv("DB_TMPFILE_sub");
    velkor::unsetenv("VK_ROWS");
}

// ---- Write paths (modes "l" and "w") -------------------------------------

TEST_F(DbOpenTest, LockOpenGivesPathsBesideTheData) {
    db_table* t = db_open("cust", "l", 0).release();
    ASSERT_NE(t, nullptr);
    // target is the file to be written and path the one the data comes from. They are the same
    // here because the data can be written where it lies.
    EXPECT_EQ(t->target, app_ + "/db/cust");
    EXPECT_EQ(t->path, t->target);
    EXPECT_EQ(t->lockpath, app_ + "/db/@cust");
    EXPECT_EQ(t->ncols, 0);  // no columns for a lock open
    EXPECT_FALSE(t->has_reader());
    EXPECT_FALSE(exists("app/db/@cust"));  // and no lock taken
    db_close(t);
}

TEST_F(DbOpenTest, ReadOnlyDistributionIsCopiedToTheFirstWritableDirectory) {
    ASSERT_EQ(chmod((app_ + "/distrib.db").c_str(), 0555), 0);
    db_table* t = db_open("prices", "l", 0).release();
    ASSERT_NE(t, nullptr);
    // path stays with the original while target moves to db. The lock goes beside the target, the
    // file that will be written.
    EXPECT_EQ(t->path, app_ + "/distrib.db/prices");
    EXPECT_EQ(t->target, app_ + "/db/prices");
    EXPECT_EQ(t->lockpath, app_ + "/db/@prices");
    db_close(t);

    // Demo mode copies always, to the first data directory only.
    ASSERT_EQ(chmod((app_ + "/distrib.db").c_str(), 0755), 0);
    // The permissions are now the other way round: distrib.db could be written in place and db
    // could not. The target is db all the same, which shows that demo mode does not look for a
    // writable directory.
    ASSERT_EQ(chmod((app_ + "/db").c_str(), 0555), 0);
    velkor::setenv("DBDEMO", "True");
    velkor::setenv("DBLOCK", "/ignored/in/demo");
    t = db_open("prices", "l", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->target, app_ + "/db/prices");
    EXPECT_EQ(t->lockpath, app_ + "/db/@prices");
    db_close(t);
    // Given back so that files in the directory can be created and removed again.
    ASSERT_EQ(chmod((app_ + "/db").c_str(), 0755), 0);
}

TEST_F(DbOpenTest, DemoModeFindsAbsoluteTablesAlongTheDataPath) {
    write_file(app_ + "/dict/abs.dc", "DBCOLS='Item\tPrice'\nDBTABFILE=/nowhere/prices\n");
    // Outside demo mode an absolute DBTABFILE is taken as it stands, even though no such file
    // exists.
    db_table* t = db_open("abs", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->path, "/nowhere/prices");
    db_close(t);
    velkor::setenv("DBDEMO", "t");
    // In demo mode only the last part of /nowhere/prices is kept. tabfile becomes "prices", which
    // is then searched for and found in distrib.db, with the copy meant for db.
    t = db_open("abs", "l", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->path, app_ + "/distrib.db/prices");
    EXPECT_EQ(t->tabfile, "prices");
    EXPECT_EQ(t->target, app_ + "/db/prices");
    db_close(t);
}

TEST_F(DbOpenTest, DefaultPathForNewTables) {
    // Along the application path, under the directory of the dictionary.
    write_file(app_ + "/dict/fresh.dc", "DBCOLS='A'\n");
    db_table* t = db_open("fresh", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->path, app_ + "/db/fresh");
    db_close(t);
    // A plain data path: APPL_DB, or nothing.
    velkor::setenv("DBTABDIR", "db");
    // With a plain data path and no APPL_DB there is no place for a new table. The empty result is
    // for the caller to report.
    EXPECT_EQ(db_default_path("fresh", "+:dict", "fresh", false), std::nullopt);
    velkor::setenv("APPL_DB", "/data");
    EXPECT_EQ(db_default_path("fresh", "+:dict", "fresh", false), "/data/fresh");
}

TEST_F(DbOpenTest, SymbolicLinksAreFollowedWithTheDirectory) {
    ASSERT_EQ(mkdir("store", 0755), 0);
    write_file("store/real", "1\tx\tHere\n");
    ASSERT_EQ(unlink((app_ + "/db/cust").c_str()), 0);
    // The link text is relative to the directory of the link: from app/db, two levels up and into
    // store.
    ASSERT_EQ(symlink("../../store/real", (app_ + "/db/cust").c_str()), 0);
    // Remembered because this open changes the working directory, while the tests use relative
    // names.
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    db_table* t = db_open("cust", "l", 0).release();
    ASSERT_NE(t, nullptr);
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), app_ + "/db");  // the link's directory
    // The path is the link's directory with the link text added, not shortened, so a comparison
    // with a tidied path would fail.
    EXPECT_EQ(t->target, app_ + "/db/../../store/real");
    EXPECT_EQ(t->path, t->target);
    // The lock lies in the directory of the real file but is named after "cust", not after "real".
    EXPECT_EQ(t->lockpath, app_ + "/db/../../store/@cust");
    db_close(t);
    ASSERT_EQ(chdir(old), 0);
}

TEST_F(DbOpenTest, LockPathFromDblock) {
    velkor::setenv("VK_LOCKS", "/var/locks");
    write_file(app_ + "/dict/lk.dc", "DBCOLS='A'\nDBTABFILE=cust\nDBLOCK='$VK_LOCKS/cust.lck'\n");
    db_table* t = db_open("lk", "l", 0).release();
    ASSERT_NE(t, nullptr);
    // An absolute DBLOCK is used as it is once its variable is expanded.
    EXPECT_EQ(t->lockpath, "/var/locks/cust.lck");
    db_close(t);
    write_file(app_ + "/dict/lk.dc", "DBCOLS='A'\nDBTABFILE=cust\nDBLOCK=cust.lck\n");
    t = db_open("lk", "l", 0).release();
    ASSERT_NE(t, nullptr);
    // A relative DBLOCK is placed in the directory of the data file, not in the working directory.
    EXPECT_EQ(t->lockpath, app_ + "/db/cust.lck");
    db_close(t);
    // A dictionary read for writing does not inherit the last one's DBLOCK.
    write_file(app_ + "/dict/lk.dc", "DBCOLS='A'\nDBTABFILE=cust\n");
    // The open before this one had DBLOCK=cust.lck. If that value were still in force, the lock
    // path would be db/cust.lck instead of the default name.
    t = db_open("lk", "l", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->lockpath, app_ + "/db/@cust");
    db_close(t);
}

TEST_F(DbOpenTest, WritePathThatIsNoWritableFileFails) {
    // The data file gives way to a directory of the same name, so the search still finds the path
    // but cannot use it for writing.
    ASSERT_EQ(unlink((app_ + "/db/cust").c_str()), 0);
    ASSERT_EQ(mkdir((app_ + "/db/cust").c_str(), 0755), 0);
    auto o = open_capture("cust", "l");
    EXPECT_EQ(o.t, nullptr);
    EXPECT_EQ(o.err, "Can't access table \"cust\" - Is a directory\n");
}

}  // namespace
