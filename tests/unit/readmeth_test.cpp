// Units of readmeth: locating a table's method list, loading what the user
// may see, the start-up method, grouping into classes, reloading and the
// view-condition recheck.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "actodeck.h"
#include "tmpdir.h"

using velkor::meth_rec;
using velkor::method_list;

namespace {

// Gives each test an empty method directory under its temporary directory and points APPL_PATH
// there, so a list written by write_list is found by the name of its table.
class ReadMethTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(mkdir("method", 0755), 0);
        // These variables decide where a list is found and which methods are kept, so values from
        // the environment of whoever runs the tests must not leak in.
        for (const char* v : {"APPL_HOME", "METHDIR", "DBMETH", "SEC_ADMIN", "OK", "USER", "VIEW", "APPL_ABBREV"})
            velkor::unsetenv(v);
        velkor::setenv("APPL_PATH", dir_.c_str());
        velkor::setenv("LOGNAME", "tester");
    }

    // Writes method/NAME.me from lines (each without its newline).
    static void write_list(const std::string& name, const std::vector<std::string>& lines) {
        // An existing list is replaced as a whole. The stream closes on return, so the file is
        // complete before it is loaded.
        std::ofstream f("method/" + name + ".me", std::ios::trunc);
        for (const std::string& l : lines) f << l << '\n';
    }
    // A line of name, title, class, command, flags and the further fields
    // by position (7 condition, 8 user, 15 view condition, 18 access).
    static std::string line(const std::string& name, const std::string& cls, const std::string& flags = "",
                            std::vector<std::pair<int, std::string>> more = {}) {
        std::vector<std::string> f(19);
        f[0] = name;
        f[1] = "Title of " + name;
        f[2] = cls;
        f[3] = "true";
        f[5] = flags;
        // Applied last, so an entry here replaces a value set above. The position must be from 0
        // to 18, since the index is not checked.
        for (auto& [i, v] : more) f[i] = v;
        std::string s;
        for (std::size_t i = 0; i < f.size(); ++i) s += (i ? "\t" : "") + f[i];
        return s;
    }
    // Joins the names in array order, so one comparison checks which methods were kept and in what
    // order.
    static std::string names(const method_list& l) {
        std::string s;
        for (const meth_rec& m : l.methods) s += (s.empty() ? "" : " ") + m.name;
        return s;
    }
    // Loads into a new list each time, so results of an earlier load can't mix in. Without a
    // filter every class is allowed.
    static std::string load(const std::vector<std::string>& lines, const velkor::vec* filter = nullptr) {
        write_list("orders", lines);
        method_list l;
        velkor::methlist_load(l, "orders", filter);
        return names(l);
    }
};

TEST_F(ReadMethTest, ClassFilterAndEmptyClass) {
    const std::vector<std::string> lines = {line("a", "ed"), line("b", "Print"), line("c", "report"),
                                            line("d", ""), line("e", "editing")};
    // Case is ignored, and a class matches when it begins a filter entry: "ed" fits "Edit", but
    // "editing" is longer than the entry and does not. A method without a class is dropped even
    // when there is no filter.
    const velkor::vec filter = {"Edit", "report"};
    EXPECT_EQ(load(lines, &filter), "a c");
    EXPECT_EQ(load(lines), "a b c e");
}

TEST_F(ReadMethTest, AccessAndConditions) {
    const std::vector<std::string> lines = {
        line("admin", "E", "", {{18, "ADMIN"}}),       line("broken", "E", "", {{18, "ADMIN &"}}),
        line("all", "E", "", {{18, "ALL"}}),           line("yes", "E", "", {{7, "true"}}),
        line("no", "E", "", {{7, "false"}}),           line("ok", "E", "", {{7, "test -n \"$OK\""}}),
        line("not_ok", "E", "", {{7, "! test -n \"$OK\""}}),
    };
    // A condition is a command whose success keeps the method, and a leading "!" reverses it. The
    // malformed access expression hides its method here, and still does once SEC_ADMIN is set
    // below.
    EXPECT_EQ(load(lines), "all yes not_ok");
    velkor::setenv("SEC_ADMIN", "yes");
    velkor::setenv("OK", "1");
    EXPECT_EQ(load(lines), "admin all yes ok");
}

TEST_F(ReadMethTest, SelfUser) {
    write_list("orders", {line("mine", "E", "", {{8, "SELF"}})});
    method_list l;
    velkor::methlist_load(l, "orders", nullptr);
    ASSERT_EQ(l.methods.size(), 1u);
    // SELF is replaced while loading: by LOGNAME first, then by USER, and without either the
    // method is dropped.
    EXPECT_EQ(l.methods[0].user, "tester");
    velkor::unsetenv("LOGNAME");
    velkor::setenv("USER", "other");
    // Loading into a used list replaces its methods; appending would make the size 2.
    velkor::methlist_load(l, "orders", nullptr);
    ASSERT_EQ(l.methods.size(), 1u);
    EXPECT_EQ(l.methods[0].user, "other");
    velkor::unsetenv("USER");
    velkor::methlist_load(l, "orders", nullptr);
    EXPECT_TRUE(l.methods.empty());
}

TEST_F(ReadMethTest, UserOnlyForTheNamedUserAlone) {
    const std::vector<std::string> lines = {
        line("own", "E", "user_only", {{8, "nobody"}}),      line("other", "E", "user_only", {{8, "root"}}),
        line("missing", "E", "user_only", {{8, "no_such_user_x"}}), line("empty", "E", "user_only"),
        line("anyone", "E", "", {{8, "root"}}),
    };
    write_list("orders", lines);
    if (geteuid() == 0) {
        // Root runs every method.
        method_list l;
        velkor::methlist_load(l, "orders", nullptr);
        EXPECT_EQ(names(l), "own other missing empty anyone");
    }
    // An ordinary user (nobody) keeps only its own and the unrestricted one.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    // Giving up root can't be undone within a process, so the check runs in a child and the tests
    // after it keep their rights.
    pid_t pid = fork();
    if (pid == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it. Exit code 4 tells this failure from a wrong list, which gives 1.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(4);
        method_list l;
        velkor::methlist_load(l, "orders", nullptr);
        // Run by an ordinary user other than nobody, the child keeps that user's id, and then even
        // "own" belongs to someone else.
        const std::string want = geteuid() == 65534 ? "own anyone" : "anyone";
        if (names(l) != want) std::fprintf(stderr, "kept: %s\n", names(l).c_str());
        // _exit skips the exit handlers and buffered output copied from the parent, which would
        // otherwise run or appear twice.
        _exit(names(l) == want ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ReadMethTest, ViewConditionsAndRecheck) {
    write_list("orders", {line("a", "E", "", {{15, "true"}}), line("b", "E", "", {{15, "test -e flag"}}),
                          line("c", "E")});
    method_list l;
    velkor::methlist_load(l, "orders", nullptr);
    ASSERT_EQ(l.methods.size(), 3u);
    // disabled takes the outcome of the command: 1 when it succeeds, 0 when it fails. Unlike the
    // condition in field 7, a failing one leaves the method in the list.
    EXPECT_EQ(l.methods[0].disabled, 1);
    EXPECT_EQ(l.methods[1].disabled, 0);
    // The recheck returns the positions of the methods whose state changed, so it returns nothing
    // while the flag file is still absent.
    EXPECT_TRUE(velkor::methlist_recheck(l).empty());
    // Opening the stream is enough to create the file that the condition of b tests for.
    std::ofstream("flag") << "";
    EXPECT_EQ(velkor::methlist_recheck(l), std::vector<std::size_t>{1});
    EXPECT_EQ(l.methods[1].disabled, 1);
}

TEST_F(ReadMethTest, StartupMethod) {
    // A start-up method that the user may not see is remembered outside the array. Once one is
    // held, a later start-up method is left out altogether, and a hidden one does not displace a
    // visible one. Of two visible ones both stay in the array and the last is used.
    struct startup_case {
        const char* what;
        std::vector<std::string> lines;
        const char* kept;     // the methods in the array
        const char* startup;  // the start-up method's name, "" for none
    };
    const startup_case cases[] = {
        {"hidden, then visible",
         {line("s1", "E", "tool_startup", {{7, "false"}}), line("s2", "E", "tool_startup"), line("m", "E")},
         "m",
         "s1"},
        {"visible, then hidden",
         {line("s1", "E", "tool_startup"), line("s2", "", "tool_startup"), line("m", "E")},
         "s1 m",
         "s1"},
        {"two visible", {line("s1", "E", "tool_startup"), line("s2", "E", "tool_startup")}, "s1 s2", "s2"},
        {"hidden one dropped by the user test",
         {line("s1", "E", "tool_startup", {{18, "ADMIN"}, {8, "SELF"}}), line("m", "E")},
         "m",
         ""},
        {"visible one dropped by the user test", {line("s1", "E", "tool_startup,user_only", {{8, "SELF"}})}, "",
         ""},
        {"a plain hidden method is dropped", {line("h", "E", "", {{18, "ADMIN"}})}, "", ""},
    };
    for (const startup_case& c : cases) {
        SCOPED_TRACE(c.what);
        velkor::setenv("LOGNAME", "tester");
        // The wording of a case matters: "user test" in it takes LOGNAME away. USER is already
        // unset, so SELF can't be resolved and the method is dropped.
        if (std::string(c.what).find("user test") != std::string::npos) velkor::unsetenv("LOGNAME");
        write_list("orders", c.lines);
        method_list l;
        velkor::methlist_load(l, "orders", nullptr);
        EXPECT_EQ(names(l), c.kept);
        EXPECT_EQ(l.startup ? l.startup->name : "", c.startup);
    }
}

TEST_F(ReadMethTest, GroupingIntoClasses) {
    velkor::setenv("WHAT", "orders");
    write_list("orders", {line("one", "a"), line("second_one", "a", "ellipsis"), line("two", "B"),
                          line("three", "a")});
    method_list l;
    velkor::methlist_group(l, "orders", nullptr);
    // Only neighbours of the same class are grouped and nothing is sorted, so "three" opens a
    // second class A after B.
    ASSERT_EQ(l.classes.size(), 3u);
    EXPECT_EQ(l.classes[0].name, "A");
    EXPECT_EQ(l.classes[0].first, 0u);
    EXPECT_EQ(l.classes[0].count, 2);
    EXPECT_EQ(l.classes[0].width, 13);  // second_one and "..."
    EXPECT_EQ(l.classes[1].name, "B");
    EXPECT_EQ(l.classes[1].width, 3);
    EXPECT_EQ(l.classes[2].name, "A");
    EXPECT_EQ(l.classes[2].first, 3u);
    EXPECT_EQ(l.max_class, 2);
    // The sum of the column widths: 13 for the first A, 3 for "two" and 5 for "three".
    EXPECT_EQ(l.total_width, 13 + 3 + 5);
    EXPECT_EQ(l.methods[0].class_name, "A");

    // Titles are expanded; a class name wider than its labels sets the width.
    write_list("orders", {line("x", "a_long_class") + "", "t\tFor $WHAT\tq\ttrue"});
    velkor::methlist_reload(l, "orders", nullptr);
    ASSERT_EQ(l.classes.size(), 2u);
    // "a_long_class" has 12 characters and its only label has 1, so the name decides. The second
    // line has just four fields, and a line that short is accepted too.
    EXPECT_EQ(l.classes[0].width, 12);
    EXPECT_EQ(l.methods[1].title, "For orders");
    EXPECT_EQ(l.total_width, 12 + 1);

    // An eleventh class stays in the array but has no column.
    std::vector<std::string> lines;
    for (char c = 'a'; c <= 'k'; ++c) lines.push_back(line(std::string("m") + c, std::string(1, c)));
    write_list("orders", lines);
    velkor::methlist_reload(l, "orders", nullptr);
    EXPECT_EQ(l.methods.size(), 11u);
    ASSERT_EQ(l.classes.size(), 10u);
    EXPECT_EQ(l.classes.back().name, "J");
    // Ten columns of two characters each, from "ma" to "mj"; the eleventh method adds nothing.
    EXPECT_EQ(l.total_width, 20);
    EXPECT_EQ(l.max_class, 1);
}

TEST_F(ReadMethTest, ReloadReadsTheKeptPathAgain) {
    write_list("orders", {line("a", "E")});
    method_list l;
    velkor::methlist_group(l, "orders", nullptr);
    EXPECT_EQ(names(l), "a");
    const std::string path = l.path;
    // The path is found once: a later METHDIR does not move it.
    ASSERT_EQ(mkdir("other", 0755), 0);
    std::ofstream("other/orders.me") << line("z", "E") << '\n';
    // A new lookup would now find the list with z. The reload must use the path kept in the list
    // and see only the rewritten file.
    velkor::setenv("METHDIR", (dir_ + "/other").c_str());
    write_list("orders", {line("b", "E"), line("c", "F")});
    velkor::methlist_reload(l, "orders", nullptr);
    EXPECT_EQ(l.path, path);
    EXPECT_EQ(names(l), "b c");
    // The classes are built again along with the methods, so F has joined E.
    EXPECT_EQ(l.classes.size(), 2u);
}

TEST_F(ReadMethTest, ALongLineIsOneMethod) {
    const std::string title(40000, 'x');
    // If the line were split at some length, its tail would turn up as another method or spoil the
    // one that follows.
    EXPECT_EQ(load({"long\t" + title + "\tE\ttrue\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t", line("next", "E")}), "long next");
}

TEST_F(ReadMethTest, LocatingTheMethodList) {
    write_list("DFLT_METH", {line("d", "E")});
    // There is no list for orders yet, so the default list answers. Once orders.me exists it comes
    // first, and DBMETH goes before both.
    EXPECT_EQ(velkor::methlist_path("orders"), dir_ + "/method/DFLT_METH.me");
    write_list("orders", {line("o", "E")});
    EXPECT_EQ(velkor::methlist_path("orders"), dir_ + "/method/orders.me");
    velkor::setenv("DBMETH", "DFLT_METH");
    EXPECT_EQ(velkor::methlist_path("orders"), dir_ + "/method/DFLT_METH.me");
    // A DBMETH that names no list ends the program, DFLT_METH or not.
    velkor::setenv("DBMETH", "nosuch");
    // The call ends the process, so it runs in a child whose exit code and message are checked.
    // The message names the table asked for, not the list named by DBMETH.
    EXPECT_EXIT(velkor::methlist_path("orders"), testing::ExitedWithCode(1),
                "Couldn't open method list for table orders - No such file or directory");
    velkor::unsetenv("DBMETH");
    // METHDIR takes the place of the method directory under APPL_PATH, so the default list that
    // still lies there is not used.
    velkor::setenv("METHDIR", (dir_ + "/empty").c_str());
    EXPECT_EXIT(velkor::methlist_path("parts"), testing::ExitedWithCode(1),
                "Couldn't open method list for table parts - No such file or directory");
}

}  // namespace
