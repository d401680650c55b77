// Temporary copies and commit: the table is rewritten only through a new
// file renamed over it, and every failure leaves it as it was.
#include <signal.h>
#include <limits.h>
#include <sys/resource.h>

#include <cctype>

#include "db_fixture.h"

using namespace velkor;

namespace {

// Exercises the write path of the table store end to end on a private copy of the application. A
// test opens a table for writing, fills the handle's temporary file, then either commits with
// db_savetmp or closes without it, and compares the table's text, inode and mode with what they
// were. Cases where the commit must end the process run in a forked child, so the parent can read
// the exit status, the captured message and the files left behind. The child changes the same
// directory tree as the parent, which is why the parent can check the result there.
class DbCommitTest : public DbTest {
protected:
    std::string data() const { return app_ + "/db/cust"; }
    // Gives 0 when the file cannot be examined, so a missing file compares unequal to a real
    // inode.
    static ino_t inode(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    static mode_t mode(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // Copies every row to the temporary file, upper-casing the City.
    static void rewrite(db_table* t) {
        // Declared outside the loop so the text is still there when db_put runs, even if the field
        // merely refers to it. The unsigned char cast below matters because toupper is undefined
        // for negative char values.
        std::string city;
        while (db_get(t, 3)) {
            city.assign(t->fields[2]);
            for (char& c : city) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            t->fields[2] = city;
            db_put(t, t->tmp);
        }
    }
    // Runs body in a child with stderr captured in "err"; its exit status.
    template <typename F>
    int failing_child(F body) {
        // Standard error is redirected before body runs, so messages from db_open are caught as
        // well. The bodies end with _exit(0) after db_savetmp: a status of 1 therefore shows that
        // db_savetmp ended the process itself, while 3 means the table could not be opened.
        return in_child([&] {
            int fd = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            close(fd);
            body();
        });
    }
};

TEST_F(DbCommitTest, CommitReplacesTheTableKeepingItsMode) {
    ASSERT_EQ(chmod(data().c_str(), 0640), 0);
    const ino_t old = inode(data());
    // release() takes the handle out of its owner, so the test has to call db_close itself.
    db_table* t = db_open("cust", "w", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tmppath, app_ + "/db/%cust");
    EXPECT_EQ(mode(t->tmppath), 0640u);  // from the start, not at commit
    rewrite(t);
    // The rewritten rows are in the temporary file; the table must still show the old ones until
    // the commit.
    EXPECT_EQ(read_file(data()), "1\tAda Lovelace\tLondon\n2\tAlan Turing\tWilmslow\n3\tGrace Hopper\tArlington\n");
    db_savetmp(t);
    const std::string now = "1\tAda Lovelace\tLONDON\n2\tAlan Turing\tWILMSLOW\n3\tGrace Hopper\tARLINGTON\n";
    EXPECT_EQ(read_file(data()), now);
    // The temporary file and the old table exist side by side, so their inodes differ; a changed
    // number shows a rename, where writing in place would have kept it.
    EXPECT_NE(inode(data()), old);
    EXPECT_EQ(mode(data()), 0640u);
    // The handle reads the new data, has a new empty temporary file, and
    // still holds the lock.
    EXPECT_EQ(rows(t), now);
    EXPECT_TRUE(exists("app/db/%cust"));
    EXPECT_EQ(read_file(t->tmppath), "");
    EXPECT_TRUE(exists("app/db/@cust"));
    db_close(t);
    EXPECT_FALSE(exists("app/db/%cust"));
    EXPECT_FALSE(exists("app/db/@cust"));
}

TEST_F(DbCommitTest, CloseWithoutCommitLeavesTheTable) {
    const std::string before = read_file(data());
    const ino_t old = inode(data());
    db_table* t = db_open("cust", "w", 0).release();
    ASSERT_NE(t, nullptr);
    rewrite(t);
    // Pushes the buffered rows to disk, so the close has a filled temporary file to discard.
    std::fflush(t->tmp);
    db_close(t);
    EXPECT_EQ(read_file(data()), before);
    EXPECT_EQ(inode(data()), old);
    EXPECT_FALSE(exists("app/db/%cust"));
    EXPECT_FALSE(exists("app/db/@cust"));
}

TEST_F(DbCommitTest, SymbolicLinkKeptAndItsTargetReplaced) {
    ASSERT_EQ(mkdir("store", 0755), 0);
    ASSERT_EQ(rename(data().c_str(), "store/real"), 0);
    ASSERT_EQ(symlink("../../store/real", data().c_str()), 0);
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    db_table* t = db_open("cust", "w", 0).release();
    ASSERT_NE(t, nullptr);
    // The link text is relative to app/db, so the temporary file belongs beside the link's target.
    // Renaming there replaces the target; a rename in app/db would replace the link.
    EXPECT_EQ(t->tmppath, app_ + "/db/../../store/%real");
    rewrite(t);
    db_savetmp(t);
    db_close(t);
    // The relative store/ paths below need the starting directory.
    ASSERT_EQ(chdir(old), 0);
    struct stat st;
    ASSERT_EQ(lstat(data().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The first row is 22 bytes long: 1 for the key, 12 for the name, 6 for the city, 2 tabs and
    // the newline.
    EXPECT_EQ(read_file("store/real").substr(0, 22), "1\tAda Lovelace\tLONDON\n");
    EXPECT_FALSE(exists("store/%real"));
}

TEST_F(DbCommitTest, ReadOnlyDistributionIsWrittenToItsCopy) {
    ASSERT_EQ(chmod((app_ + "/distrib.db").c_str(), 0555), 0);
    db_table* t = db_open("prices", "w", 0).release();
    ASSERT_NE(t, nullptr);
    // Until the commit the handle reads the distributed file, although its temporary file already
    // lies in the writable directory.
    EXPECT_EQ(t->path, app_ + "/distrib.db/prices");
    EXPECT_EQ(t->tmppath, app_ + "/db/%prices");
    while (db_get(t, 0)) db_put(t, t->tmp);
    std::fputs("plum\t5\n", t->tmp);
    db_savetmp(t);
    EXPECT_EQ(t->path, app_ + "/db/prices");
    EXPECT_EQ(rows(t), "apple\t3\npear\t4\nplum\t5\n");
    db_close(t);
    EXPECT_EQ(read_file(app_ + "/distrib.db/prices"), "apple\t3\npear\t4\n");
    EXPECT_EQ(read_file(app_ + "/db/prices"), "apple\t3\npear\t4\nplum\t5\n");
    // The copy is found first from now on, and written in place.
    t = db_open("prices", "w", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->path, app_ + "/db/prices");
    EXPECT_EQ(t->target, t->path);
    db_close(t);
}

TEST_F(DbCommitTest, LeftoverTemporaryFileIsReplaced) {
    // A crashed writer's file, and one planted as a link to another file.
    write_file(app_ + "/db/%cust", "half-written junk\n");
    db_table* t = db_open("cust", "w", 0).release();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(read_file(t->tmppath), "");
    db_close(t);

    write_file("victim", "precious\n");
    // Opening the temporary name through this link would truncate the victim, so the leftover has
    // to be removed rather than reused.
    ASSERT_EQ(symlink((dir_ + "/victim").c_str(), (app_ + "/db/%cust").c_str()), 0);
    t = db_open("cust", "w", 0).release();
    ASSERT_NE(t, nullptr);
    rewrite(t);
    db_savetmp(t);
    db_close(t);
    EXPECT_EQ(read_file("victim"), "precious\n");
    EXPECT_EQ(read_file(data()).substr(0, 22), "1\tAda Lovelace\tLONDON\n");
}

TEST_F(DbCommitTest, TemporaryFileThatCannotBeCreated) {
    ASSERT_EQ(mkdir((app_ + "/db/%cust").c_str(), 0755), 0);
    // An entry inside keeps the directory from being removed, so the temporary name stays taken.
    ASSERT_EQ(mkdir((app_ + "/db/%cust/x").c_str(), 0755), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(db_open("cust", "w", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't access table \"cust\" - Couldn't create temporary file\n");
    EXPECT_FALSE(exists("app/db/@cust"));  // the lock was given back
}

TEST_F(DbCommitTest, FailedWriteLeavesTheTableAndExitsOne) {
    const std::string before = read_file(data());
    const int st = failing_child([&] {
        // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        db_table* t = db_open("cust", "w", 0).release();
        if (!t) _exit(3);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        const std::string row(1000, 'r');
        // Each line takes 1001 bytes, so four fit (4004) and the fifth (5005) crosses the 4096
        // limit. The fprintf results are ignored on purpose here: db_savetmp has to notice the
        // failure.
        for (int i = 0; i < 20; ++i) std::fprintf(t->tmp, "%s\n", row.c_str());
        db_savetmp(t);
        _exit(0);
    });
    EXPECT_EQ(st, 1);
    EXPECT_EQ(read_file("err"), "Write error - File too large\n");
    EXPECT_EQ(read_file(data()), before);
    EXPECT_FALSE(exists("app/db/%cust"));
    EXPECT_FALSE(exists("app/db/@cust"));
}

TEST_F(DbCommitTest, FailedRenameLeavesTheTableAndExitsOne) {
    const int st = failing_child([&] {
        db_table* t = db_open("cust", "w", 0).release();
        if (!t) _exit(3);
        rewrite(t);
        // The target turns into a directory that rename cannot replace.
        unlink(data().c_str());
        mkdir(data().c_str(), 0755);
        write_file(data() + "/inside", "kept\n");
        db_savetmp(t);
        _exit(0);
    });
    EXPECT_EQ(st, 1);
    EXPECT_EQ(read_file("err"), "Write error - Is a directory\n");
    EXPECT_EQ(read_file(data() + "/inside"), "kept\n");
    EXPECT_FALSE(exists("app/db/%cust"));
    EXPECT_FALSE(exists("app/db/@cust"));
}

TEST_F(DbCommitTest, ReadErrorOfTheOldTableIsNoCommit) {
    const std::string before = read_file(data());
    const int st = failing_child([&] {
        db_table* t = db_open("cust", "w", 0).release();
        if (!t) _exit(3);
        // The old rows cannot be read to the end.
        std::fclose(t->reader);
        // A directory can be opened for reading, but reading it fails with EISDIR. The copy loop
        // then stops without a row, and committing at that point would empty the table.
        t->reader = std::fopen(app_.c_str(), "r");
        while (db_get(t, 0)) db_put(t, t->tmp);
        db_savetmp(t);
        _exit(0);
    });
    EXPECT_EQ(st, 1);
    EXPECT_EQ(read_file("err"), "Write error - Is a directory\n");
    EXPECT_EQ(read_file(data()), before);
    EXPECT_FALSE(exists("app/db/%cust"));
}

TEST_F(DbCommitTest, SignalAfterTheRenameIsNotAFailure) {
    const int st = in_child([&] {
        db_table* t = db_open("cust", "w", 0).release();
        if (!t) _exit(3);
        rewrite(t);
        db_savetmp(t);
        kill(getpid(), SIGTERM);  // held back: the change is committed
        db_close(t);
        _exit(0);
    });
    // Had SIGTERM ended the child, the status would be 128 + 15 = 143.
    EXPECT_EQ(st, 0);
    EXPECT_EQ(read_file(data()).substr(0, 22), "1\tAda Lovelace\tLONDON\n");
    EXPECT_FALSE(exists("app/db/@cust"));
    EXPECT_FALSE(exists("app/db/%cust"));
    // And signals work again after the close.
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGTERM));
}

TEST_F(DbCommitTest, TextTableRewriteKeepsItsComments) {
    db_table* t = db_open("notes", "w", 0).release();
    ASSERT_NE(t, nullptr);
    while (db_get(t, 3)) db_put(t, t->tmp);
    db_savetmp(t);
    db_close(t);
    // The blank line, the comments and the uneven spacing must all survive, so output rebuilt from
    // the split fields with a single separator would fail here.
    EXPECT_EQ(read_file(app_ + "/db/notes"),
              "# weekly notes\n\nmon   12\tcall the  office  # not urgent\ntue 7 bring\tkeys\n# end\n");
}

TEST_F(DbCommitTest, RootGivesNewTablesTheDirectorysOwner) {
    // Giving files to another owner takes root's rights.
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(chown((app_ + "/db").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((app_ + "/db").c_str(), 0750), 0);
    write_file(app_ + "/dict/fresh.dc", "DBCOLS='A'\n");
    db_table* t = db_open("fresh", "w", 0).release();
    ASSERT_NE(t, nullptr);
    std::fputs("x\n", t->tmp);
    db_savetmp(t);
    db_close(t);
    struct stat st;
    ASSERT_EQ(stat((app_ + "/db/fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // The directory's 0750 without its execute bits is 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // without execute bits
    // An existing file keeps its own owner and mode.
    ASSERT_EQ(chown((app_ + "/db/cust").c_str(), 1, 1), 0);
    // Owner 1 and mode 0604 differ from the directory's 65534 and 0750, so values wrongly taken
    // from the directory would show.
    ASSERT_EQ(chmod((app_ + "/db/cust").c_str(), 0604), 0);
    t = db_open("cust", "w", 0).release();
    ASSERT_NE(t, nullptr);
    rewrite(t);
    db_savetmp(t);
    db_close(t);
    ASSERT_EQ(stat((app_ + "/db/cust").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1u);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}

}  // namespace
