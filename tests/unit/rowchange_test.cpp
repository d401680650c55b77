/*
 * Tests the frame shared by commands that rewrite a table: options, reading and splitting rows,
 * triggers, sorted or environment input, and the commit. The fixture makes the temporary directory
 * a small application with a dictionary and a three-row table t. Tests whose frame ends the
 * process run their body through in_child, then check the exit status, the captured output and
 * what is left in db/. The others build a rowchange directly and look at its table.
 */
#include "rowchange.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "child.h"
#include "files.h"
#include "tmpdir.h"
#include "velkor.h"

using namespace velkor;

namespace {

// The current directory is also APPL_PATH, so relative names such as db/t and the library's table
// lookup reach the same files.
class Rowchange : public TempDirTest {
protected:
    // The base SetUp has to come first: it sets dir_ and changes into it, and the relative paths
    // below depend on that.
    void SetUp() override {
        TempDirTest::SetUp();
        // Variables inherited from the caller's session could change how the table is found or
        // sorted. Id, Val and Note are the column names, which triggers and the environment row
        // use as variables.
        for (const char* v : {"APPL_HOME", "DBDIR", "DBTABDIR", "DBDEMO", "APPL_DB", "DBLOCK", "DBLOCKID", "DBTRIG",
                              "DBSORT", "DBKEY", "DBSORTCOLS", "DB_OP", "Id", "Val", "Note"})
            velkor::unsetenv(v);
        velkor::setenv("APPL_PATH", dir_.c_str());
        ASSERT_EQ(mkdir("dict", 0755), 0);
        ASSERT_EQ(mkdir("db", 0755), 0);
        dictionary("");
        // The second row has two fields for three columns, so tests can see how a missing last
        // field is treated.
        write_file("db/t", "1\ta\tone\n2\tb\n3\tc\tthree\n");
    }
    // Further settings go after the column line, so a test adds DBTRIG or DBSORT without repeating
    // the columns.
    static void dictionary(const std::string& more) {
        write_file("dict/t.dc", "DBCOLS='Id\tVal\tNote'\n" + more);
    }
    // Runs body in a child with standard input from the text; its standard
    // output and error are kept in out and err.  The exit status, or 128 +
    // the signal.
    int in_child(const std::function<void()>& body, const std::string& input = "") {
        write_file("child.in", input);
        const int status = run_child(
            [&] {
                // The name and usage text set here are what the expected messages contain, such as
                // "rc: gave up".
                error_init("Usage: %s [-w <waittime>] <table>", "rc");
                body();
            },
            {"child.in", "child.out", "child.err"});
        // Both members are replaced on every call, so a test that loops has to check them before
        // the next child runs.
        out = read_file("child.out");
        err = read_file("child.err");
        return status;
    }
    // Nothing of a write is left: only the data file in db/.
    void only_data() {
        EXPECT_FALSE(exists("db/%t"));
        EXPECT_FALSE(exists("db/@t"));
        EXPECT_TRUE(exists("db/t"));
    }
    // Every input row as the frame reads it, split into all columns.
    static std::string input_rows(rowchange& rc) {
        std::string s;
        db_table* in = rc.input_table();
        // Asking for ncols fields has short rows filled up: the input "b\t1" comes out as "b|1|".
        while (rc.next_input(in->ncols)) {
            for (int i = 0; i < in->ncols; ++i) s += (i ? "|" : "") + std::string(in->fields[i]);
            s += "\n";
        }
        return s;
    }
    std::string out, err;
};

// ---------------------------------------------------------------- options

TEST(RowchangeOptions, SharedOptions) {
    // first is the index of the table name in argv, where argv[0] is the command: "-w 12 t" gives
    // 3. The default wait is 5, and a wait that is no number, as in "-wsoon", gives 0. Options
    // after the table name are left alone, so "-n t -s" keeps sort false.
    struct Case {
        std::vector<const char*> args;
        int wait;
        bool env, sort, append;
        int first;
    } cases[] = {
        {{"t"}, 5, false, false, false, 1},
        {{"-w", "12", "t"}, 12, false, false, false, 3},
        {{"-wsoon", "t"}, 0, false, false, false, 2},
        {{"-esna", "t", "-e"}, 5, true, true, true, 2},
        {{"-n", "t", "-s"}, 5, false, false, false, 2},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("cmd")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        // argv ends with a null pointer as in main, which is why the count passed below is size()
        // - 1.
        argv.push_back(nullptr);
        // getopt keeps its position between calls; zero makes it start afresh for the next
        // argument list.
        optind = 0;
        rowchange_options o;
        const int first = rowchange_getopt(static_cast<int>(argv.size()) - 1, argv.data(),
                                           command_block{"cmd", "+aesnw:", "Usage: %s"}, o);
        EXPECT_EQ(first, c.first) << c.args[0];
        EXPECT_EQ(o.wait, c.wait) << c.args[0];
        EXPECT_EQ(o.env, c.env) << c.args[0];
        EXPECT_EQ(o.sort, c.sort) << c.args[0];
        EXPECT_EQ(o.append, c.append) << c.args[0];
    }
}

TEST_F(Rowchange, AnOptionTheCommandDoesNotTakeIsAUsageError) {
    const int status = in_child([] {
        char* argv[] = {const_cast<char*>("rc"), const_cast<char*>("-s"), const_cast<char*>("t"), nullptr};
        optind = 0;
        // Silences getopt's own complaint, so that standard error holds just the usage line
        // compared below.
        opterr = 0;
        rowchange_options o;
        rowchange_getopt(3, argv, command_block{"rc", "+enw:", "Usage: %s [-w <waittime>] <table>"}, o);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "Usage: rc [-w <waittime>] <table>\n");
}

// ---------------------------------------------------------------- rows

TEST_F(Rowchange, SplitAllCompletesThePartlySplitRow) {
    // One row has more fields than there are columns, one has fewer, and one has exactly as many.
    write_file("db/t", "1\ta\tone\textra\n2\n3\tc\tthree\n");
    rowchange rc("t", 5);
    db_table* t = rc.table();
    // One field is split here and db_splitall does the remaining two. The fourth field, "extra",
    // is neither counted in nsplit nor joined to "one".
    ASSERT_TRUE(rc.next_row(1));  // more fields follow
    db_splitall(t);
    EXPECT_EQ(t->nsplit, 3);
    EXPECT_EQ(t->fields[0], "1");
    EXPECT_EQ(t->fields[1], "a");
    EXPECT_EQ(t->fields[2], "one");
    // Two fields are asked for but the row holds one, so the missing columns must read as empty
    // and not keep "a" and "one" from the row before.
    ASSERT_TRUE(rc.next_row(2));  // the row ended before
    db_splitall(t);
    EXPECT_EQ(t->fields[0], "2");
    EXPECT_EQ(t->fields[1], "");
    EXPECT_EQ(t->fields[2], "");
    ASSERT_TRUE(rc.next_row(0));  // not split at all
    db_splitall(t);
    EXPECT_EQ(t->fields[2], "three");
    EXPECT_FALSE(rc.next_row(0));
}

TEST_F(Rowchange, TriggerSetsTheColumnsAndTheOldValues) {
    rowchange rc("t", 5);
    db_table* t = rc.table();
    ASSERT_TRUE(rc.next_row(0));
    ASSERT_TRUE(rc.next_row(1));  // "2\tb": Note is missing
    const vec old{"old1", "old2"};  // fewer old values than columns: empty
    // The trigger sees the current row under the column names and the old row under the same names
    // with a leading underscore. The old vector ends before Note, so $_Note is empty.
    EXPECT_EQ(db_trigger(t, "echo \"$Id|$Val|$Note|$_Id|$_Val|$_Note\" > trig.out", &old), 0);
    EXPECT_EQ(read_file("trig.out"), "2|b||old1|old2|\n");
    EXPECT_EQ(db_trigger(t, "exit 7", nullptr), 7);
    // A shell ended by a signal gives 128 plus its number, here 137, which keeps it apart from a
    // plain "exit 7".
    EXPECT_EQ(db_trigger(t, "kill -KILL $$", nullptr), 128 + 9);
}

// An empty DBTRIG counts as no trigger, and set_op then leaves the environment untouched.
TEST_F(Rowchange, DbOpIsSetOnlyForAnActiveTrigger) {
    dictionary("DBTRIG=''\n");
    {
        // The inner block destroys this rowchange before the dictionary is rewritten and the table
        // opened again.
        rowchange rc("t", 5);
        EXPECT_FALSE(rc.trigger_active());
        rc.set_op("Change");
        EXPECT_EQ(std::getenv("DB_OP"), nullptr);
    }
    dictionary("DBTRIG='true'\n");
    rowchange rc("t", 5);
    EXPECT_TRUE(rc.trigger_active());
    rc.set_op("Delete");
    ASSERT_NE(std::getenv("DB_OP"), nullptr);
    EXPECT_STREQ(std::getenv("DB_OP"), "Delete");
}

// A newline breaks a row whatever the separator is, while a tab is ordinary text in a table
// separated by colons.
TEST(BreaksRow, SeparatorAndNewline) {
    EXPECT_FALSE(breaks_row("plain text", '\t'));
    EXPECT_FALSE(breaks_row("", '\t'));
    EXPECT_TRUE(breaks_row("a\tb", '\t'));
    EXPECT_TRUE(breaks_row("a\nb", '\t'));
    EXPECT_TRUE(breaks_row("a:b", ':'));
    EXPECT_FALSE(breaks_row("a\tb", ':'));
}

// ---------------------------------------------------------------- the frame

TEST_F(Rowchange, CommitWritesTheChangedTable) {
    const int status = in_child([] {
        rowchange rc("t", 5);
        // Splitting off the key is enough for the test on "2"; put still writes the whole row, as
        // "1\ta\tone" in the result shows. A row that is not put is missing from the new table.
        while (rc.next_row(1)) {
            if (rc.table()->fields[0] == "2") continue;  // dropped
            rc.put();
        }
        rc.commit();
    });
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(read_file("db/t"), "1\ta\tone\n3\tc\tthree\n");
    only_data();
}

TEST_F(Rowchange, EveryWayOutButTheCommitLeavesTheTableAsItWas) {
    const std::string before = read_file("db/t");
    struct Case {
        // what labels a failed check; status and message are the exact exit status and standard
        // error expected.
        const char* what;
        std::function<void(rowchange&)> body;
        int status;
        const char* message;
    } cases[] = {
        {"a fatal report", [](rowchange&) { velkor::error(ERR_MSG | ERR_EXIT, "gave up"); }, 1, "rc: gave up\n"},
        {"a usage error", [](rowchange&) { velkor::error(ERR_USAGE, nullptr); }, 1,
         "Usage: rc [-w <waittime>] <table>\n"},
        {"fail", [](rowchange& rc) { rc.fail(3); }, 3, ""},
        {"no matching row", [](rowchange& rc) { rc.not_found(); }, 5, "rc: Couldn't find matching row.\n"},
        {"a failing trigger",
         [](rowchange& rc) {
             rc.next_row(0);
             // The trigger ends with 4 but the command ends with 1, so the trigger's own status is
             // not passed on. The text on standard error comes from the trigger alone.
             rc.run_trigger(rc.table(), nullptr);
         },
         1, "from the trigger\n"},
    };
    // The trigger is set for every case, yet its text is expected in the last one alone: opening
    // and copying must not run it.
    dictionary("DBTRIG='echo from the trigger >&2; exit 4'\n");
    for (const Case& c : cases) {
        const int status = in_child([&] {
            rowchange rc("t", 5);
            rc.copy_rest();  // the whole table lies in the temporary file
            c.body(rc);
        });
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(err, c.message) << c.what;
        EXPECT_EQ(read_file("db/t"), before) << c.what;
        only_data();
    }
}

TEST_F(Rowchange, ATableThatCannotBeOpenedEndsWithStatus1) {
    const int status = in_child([] { rowchange rc("nosuch/table", 5); });
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Can't access table \"nosuch/table\""), std::string::npos) << err;
}

// ---------------------------------------------------------------- input

TEST_F(Rowchange, InputRowsComeFromStandardInput) {
    // Four shapes of input: a short row is filled with empty fields, an empty line is a row of
    // three empty fields, fields past the third are dropped, and the last row counts without its
    // newline.
    const int status = in_child(
        [] {
            rowchange rc("t", 5);
            rc.input(false, false);
            std::fputs(input_rows(rc).c_str(), stdout);
        },
        "b\t1\n\na\t2\textra\ttoo\nlast\tno newline");
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(out, "b|1|\n||\na|2|extra\nlast|no newline|\n");
}

TEST_F(Rowchange, SortedInputUsesTheWordsOfDbsort) {
    // The single quotes belong to the dictionary; the inner double quotes stay in the value and
    // protect the tab when it is split into words. The key is numeric on the second column, so 9
    // comes before 10 and 100. The second pass shows that DBSORT has no effect unless sorting is
    // asked for.
    dictionary("DBSORT='-t\"\t\" +1n -2'\n");
    for (bool sorted : {true, false}) {
        const int status = in_child(
            [sorted] {
                rowchange rc("t", 5);
                rc.input(false, sorted);
                std::fputs(input_rows(rc).c_str(), stdout);
            },
            "x\t10\ny\t9\nz\t100\n");
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(out, sorted ? "y|9|\nx|10|\nz|100|\n" : "x|10|\ny|9|\nz|100|\n");
    }
    dictionary("DBSORT=''\n");  // empty: read as the rows come
    in_child(
        [] {
            rowchange rc("t", 5);
            rc.input(false, true);
            std::fputs(input_rows(rc).c_str(), stdout);
        },
        "b\na\n");
    EXPECT_EQ(out, "b||\na||\n");
}

TEST_F(Rowchange, SortFailuresAreNoCommit) {
    // Three points of failure: sort starts and rejects its option, sort is not found on PATH, and
    // the option words have an open quote.
    struct Case {
        const char* dbsort;
        const char* path;
        const char* message;
    } cases[] = {
        {"--no-such-sort-option", nullptr, "Sort failed."},
        {"-r", "/nonexistent", "rc: Couldn't sort input - No such file or directory\n"},
        {"-t'", nullptr, "rc: Couldn't sort input - Invalid argument\n"},
    };
    const std::string before = read_file("db/t");
    for (const Case& c : cases) {
        // Double quotes enclose the value here because one of the cases contains a single quote.
        dictionary(std::string("DBSORT=\"") + c.dbsort + "\"\n");
        const int status = in_child(
            [&] {
                // Set inside the child, so the test process keeps its own PATH.
                if (c.path) velkor::setenv("PATH", c.path);
                rowchange rc("t", 5);
                rc.input(false, true);
                // A sort that fails after starting looks like empty input while it is read, so its
                // failure must still stop the command before the table is replaced.
                input_rows(rc);
                rc.copy_rest();
                rc.commit();
            },
            "b\na\n");
        EXPECT_EQ(status, 1) << c.dbsort;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(read_file("db/t"), before);
        only_data();
    }
}

TEST_F(Rowchange, TheEnvironmentRowIsOneRow) {
    const int status = in_child(
        [] {
            // Id and Note were unset by SetUp, so their fields come out empty around this one.
            velkor::setenv("Val", "from env");
            rowchange rc("t", 5);
            rc.input(true, true);  // -s has no effect with -e
            std::fputs(input_rows(rc).c_str(), stdout);
        },
        "stdin\tis\tnot read\n");
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(out, "|from env|\n");
}

}  // namespace
