// Process trees over the table "ps": a fixed process list in the test
// application's own "ps", and the dictionary that is installed with the
// system against the live processes.
#include <signal.h>

#include <vector>

#include "db_fixture.h"
#include "proctree.h"

using namespace velkor;

namespace {

using pids = std::vector<pid_t>;

class ProcTreeTest : public DbTest {
protected:
    // A "ps" whose columns come in another order than the ones looked for,
    // with a column in between.
    void fixed_ps(const std::string& rows, const std::string& cols = "Parent\tCommand\tProcess") {
        write_file(app_ + "/dict/ps.dc", "DBCOLS='" + cols + "'\n");
        write_file(app_ + "/db/ps", rows);
    }
    static std::string quiet_stderr_of(pid_t pid, std::optional<pids>& out) {
        testing::internal::CaptureStderr();
        out = proc_tree(pid);
        return testing::internal::GetCapturedStderr();
    }
};

constexpr const char* kRows =
    "0\tkernel\t1\n"
    "1\tinit\t10\n"
    "10\tsh\t20\n"
    "99\tother\t40\n"
    "10\tsh\t21\n"
    "20\tsleep\t30\n"
    "21\tsleep\t31\n"
    "20\tsleep\t32\n"
    "x\tjunk\ty\n";

TEST_F(ProcTreeTest, BreadthFirstInRowOrder) {
    fixed_ps(kRows);
    EXPECT_EQ(proc_tree(10), (pids{10, 20, 21, 30, 32, 31}));
    EXPECT_EQ(proc_tree(20), (pids{20, 30, 32}));
    EXPECT_EQ(proc_tree(31), (pids{31}));  // a leaf: the process alone
    EXPECT_EQ(proc_tree(1), (pids{1, 10, 20, 21, 30, 32, 31}));
    EXPECT_EQ(proc_tree(555), std::nullopt);  // not listed
    EXPECT_EQ(proc_tree(0), std::nullopt);    // a number nobody's row names
}

TEST_F(ProcTreeTest, AncestorsAndListedProcesses) {
    fixed_ps(kRows);
    const auto list = proc_list::read();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ancestors(31), (pids{21, 10, 1}));
    EXPECT_EQ(list->ancestors(10), (pids{1}));
    EXPECT_EQ(list->ancestors(1), pids{});
    EXPECT_EQ(list->ancestors(555), pids{});
    EXPECT_TRUE(list->lists(1));
    EXPECT_FALSE(list->lists(555));
}

TEST_F(ProcTreeTest, ParentLinksInACircleEndTheWalk) {
    fixed_ps("51\ta\t50\n50\tb\t51\n51\tc\t52\n");
    EXPECT_EQ(proc_tree(50), (pids{50, 51, 52}));
    const auto list = proc_list::read();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ancestors(52), (pids{51, 50}));
}

TEST_F(ProcTreeTest, NoTableOrAMissingColumnGivesNothing) {
    std::optional<pids> got;
    EXPECT_NE(quiet_stderr_of(10, got), "");  // the table store says why
    EXPECT_EQ(got, std::nullopt);

    for (const char* cols : {"Parent\tCommand", "Command\tProcess"}) {
        fixed_ps(kRows, cols);
        EXPECT_EQ(quiet_stderr_of(10, got), "") << cols;
        EXPECT_EQ(got, std::nullopt) << cols;
    }
}

// The installed dictionary lists the live processes: this process, and a
// child of it beneath it.
TEST_F(ProcTreeTest, InstalledDictionaryListsTheLiveProcesses) {
    const std::string here = __FILE__;
    velkor::setenv("APPL_PATH", (here.substr(0, here.rfind('/')) + "/../../cmd/table/proctree").c_str());
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    const auto tree = proc_tree(getpid());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->front(), getpid());
    EXPECT_NE(std::find(tree->begin(), tree->end(), child), tree->end());

    const auto list = proc_list::read();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->lists(getpid()));
    const pids up = list->ancestors(getpid());
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up.front(), getppid());
}

}  // namespace
