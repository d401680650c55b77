// Sub-tables: rows in a variable's list value, the temporary file that
// write opens edit, and the way back into a list value.
#include "db_fixture.h"

using namespace velkor;

namespace {

class SubtableTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        velkor::unsetenv("DB_TMPFILE_sub");
        velkor::unsetenv("VK_ROWS");
        write_file(app_ + "/dict/sub.dc", "DBTYPE=10\nDBCOLS='K\tV\tW'\nDBTABFILE=VK_ROWS\n");
    }
    void TearDown() override {
        velkor::unsetenv("DB_TMPFILE");
        velkor::unsetenv("DB_TMPFILE_sub");
        velkor::unsetenv("VK_ROWS");
        DbTest::TearDown();
    }
    static std::string open_error(const char* mode) {
        testing::internal::CaptureStderr();
        db_table* t = db_open("sub", mode, 0).release();
        std::string err = testing::internal::GetCapturedStderr();
        if (t) {
            db_close(t);
            return "(opened)";
        }
        return err;
    }
    // The rows read from the variable holding value.
    std::string rows_from(const char* value) {
        velkor::setenv("VK_ROWS", value);
        db_table* t = db_open("sub", "r", 0).release();
        if (!t) return "(not opened)";
        std::string r = rows(t);
        EXPECT_FALSE(t->has_reader());
        db_close(t);
        return r;
    }
};

TEST_F(SubtableTest, WriteOpenWritesTheListOnceIntoTheTemporaryFile) {
    velkor::setenv("VK_ROWS", "{a {b c}} {} {d {} e}");
    velkor::setenv("DB_TMPFILE", "rows.tmp");
    db_table* t = db_open("sub", "l", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(read_file("rows.tmp"), "a\tb c\n\nd\t\te\n");
    db_close(t);

    // The file exists now: a later open takes it as it is.
    velkor::setenv("VK_ROWS", "{x y}");
    write_file("rows.tmp", "edited\trow\n");
    t = db_open("sub", "l", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(read_file("rows.tmp"), "edited\trow\n");
    db_close(t);

    // An unset variable gives an empty file.
    velkor::unsetenv("VK_ROWS");
    velkor::setenv("DB_TMPFILE", "none.tmp");
    t = db_open("sub", "l", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(exists("none.tmp"));
    EXPECT_EQ(read_file("none.tmp"), "");
    db_close(t);
}

TEST_F(SubtableTest, WriteOpenFailures) {
    write_file(app_ + "/dict/novar.dc", "DBTYPE=10\nDBCOLS='K\tV'\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(db_open("novar", "w", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't access table \"novar\" - DBTABFILE not set\n");

    EXPECT_EQ(open_error("w"), "Can't access table \"sub\" - DB_TMPFILE variable not set\n");
    velkor::setenv("DB_TMPFILE", "");
    EXPECT_EQ(open_error("l"), "Can't access table \"sub\" - DB_TMPFILE variable not set\n");

    // No directory for the file; a directory in its place; a symbolic link
    // (which is never followed to create a file elsewhere).
    ASSERT_EQ(mkdir("adir", 0755), 0);
    ASSERT_EQ(symlink("elsewhere", "link.tmp"), 0);
    velkor::setenv("VK_ROWS", "{a b}");
    for (const char* tmp : {"nodir/rows.tmp", "adir", "link.tmp"}) {
        SCOPED_TRACE(tmp);
        velkor::setenv("DB_TMPFILE", tmp);
        EXPECT_EQ(open_error("w"), "Can't access table \"sub\" - Cannot create temporary file\n");
    }
    EXPECT_FALSE(exists("elsewhere"));
}

TEST_F(SubtableTest, RowsAreEditedThroughTheTemporaryFileAndReadBack) {
    velkor::setenv("VK_ROWS", "{1 {Ada L} x}");
    velkor::setenv("DB_TMPFILE", (dir_ + "/ignored.tmp").c_str());
    velkor::setenv("DB_TMPFILE_sub", "rows.tmp");
    db_table* t = db_open("sub", "w", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, DBT_ROWS);
    EXPECT_EQ(t->target, dir_ + "/rows.tmp");
    EXPECT_TRUE(exists("@rows.tmp"));  // the lock lies beside the file
    while (db_get(t, 0)) ASSERT_EQ(db_put(t, t->tmp), 1);
    std::fputs("2\tGrace H\t\n", t->tmp);
    db_savetmp(t);
    db_close(t);
    EXPECT_FALSE(exists("@rows.tmp"));
    EXPECT_FALSE(exists("ignored.tmp"));
    EXPECT_EQ(read_file("rows.tmp"), "1\tAda L\tx\n2\tGrace H\t\n");

    // While the file exists, reads see it as an ordinary table.
    velkor::setenv("VK_ROWS", "{not these}");
    t = db_open("sub", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, DBT_ROWS);
    EXPECT_EQ(t->path, "rows.tmp");
    EXPECT_EQ(rows(t), "1\tAda L\tx\n2\tGrace H\t\n");
    db_close(t);

    auto list = st_readtmp("rows.tmp");
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, "{1 {Ada L} x} {2 {Grace H}}");

    // The list value is the table again once the file is gone.
    ASSERT_EQ(unlink("rows.tmp"), 0);
    velkor::setenv("VK_ROWS", list->c_str());
    t = db_open("sub", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, DBT_SUB);
    EXPECT_EQ(rows(t), "1\tAda L\tx\n2\tGrace H\n");  // the empty last field is left out
    db_close(t);
}

TEST_F(SubtableTest, ReadingFromTheVariable) {
    EXPECT_EQ(rows_from(""), "");
    EXPECT_EQ(rows_from("   "), "");
    EXPECT_EQ(rows_from("{a b c} d {{} {e f}} {}"), "a\tb\tc\nd\n\te f\n\n");
    velkor::unsetenv("VK_ROWS");
    db_table* t = db_open("sub", "r", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(db_get(t, 0), 0);
    db_close(t);
    // A temporary file name that names no file leaves the variable in use.
    velkor::setenv("DB_TMPFILE", "missing.tmp");
    EXPECT_EQ(rows_from("{a b}"), "a\tb\n");
}

TEST_F(SubtableTest, ReopenReadsTheVariableAgain) {
    velkor::setenv("VK_ROWS", "{a b} {c d}");
    db_table* t = db_open("sub", "r", 0).release();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(db_get(t, 2), 1);
    EXPECT_EQ(t->fields[1], "b");
    db_closefiles(t);
    EXPECT_FALSE(t->has_reader());
    ASSERT_EQ(db_reopen(t), t);
    EXPECT_EQ(rows(t, 2), "a\tb\nc\td\n");
    db_close(t);
}

TEST_F(SubtableTest, ReadTmpRoundTrips) {
    // Each file, read back into a list and read as the sub-table's
    // variable, gives its rows again.
    const std::string long_field(20000, 'x');
    const std::vector<std::string> files = {
        "",
        "a\tb c\n",
        "a\n\nb\n",
        "1\t\t3\n",
        "x{\t}y\n{\t}\n",
        "back\\slash\t$HOME\t[q]\t\"d\"\n",
        "  lead\ttrail  \n",
        long_field + "\tz\n",
    };
    for (const std::string& text : files) {
        SCOPED_TRACE(text.substr(0, 40));
        write_file("in.tmp", text);
        auto list = st_readtmp("in.tmp");
        ASSERT_TRUE(list);
        velkor::setenv("VK_ROWS", list->c_str());
        db_table* t = db_open("sub", "r", 0).release();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(rows(t), text);
        db_close(t);
    }
    write_file("in.tmp", "a\tb c\n");
    EXPECT_EQ(st_readtmp("in.tmp"), "{a {b c}}");
    EXPECT_EQ(st_readtmp("missing.tmp"), std::nullopt);
    ASSERT_EQ(mkdir("adir", 0755), 0);
    EXPECT_EQ(st_readtmp("adir"), std::nullopt);  // opens, but cannot be read
}

}  // namespace
