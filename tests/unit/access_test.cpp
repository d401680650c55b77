/*
 * Checks what the file access predicates answer and which errno they leave, for root, for an
 * ordinary user, and for paths that fail or name other types. The table tests describe each entry
 * as a Case: make creates it on disk under a name built from its index, and run_cases rebuilds
 * that name to find it again. Entries are created while the process is still root, then the ids
 * are dropped where the test calls for it, and only then is a predicate called, because the first
 * call fixes the ids for the rest of that process.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "child.h"
#include "velkor.h"

using namespace velkor;

namespace {

// The ids the ordinary-user cases run as: the user, its primary group, one
// supplementary group, and an owner and a group the user has nothing to do
// with.
constexpr uid_t USER = 40001;
constexpr gid_t PRIMARY = 40001;
constexpr gid_t SUPPLEMENTARY = 40002;
constexpr uid_t STRANGER = 40003;
constexpr gid_t STRANGERS = 40004;

// The access cache is filled once per process, so every case runs in a
// child of its own (in_child) that has not asked anything yet.

// Becomes the ordinary user with its primary and supplementary group.
void become_user() {
    gid_t groups[] = {SUPPLEMENTARY};
    // The uid goes last: once it is given up, the process may no longer change its groups or gid.
    // Any failure ends the process, so no case is run with the wrong ids.
    if (setgroups(1, groups) != 0 || setgid(PRIMARY) != 0 || setuid(USER) != 0) {
        ADD_FAILURE() << "cannot drop to the test user: " << std::strerror(errno);
        std::_Exit(1);
    }
}

class AccessTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/velkor-access.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The ordinary user must be able to reach the entries.
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    }
    void TearDown() override {
        // Restoring the owner's bits first lets rm enter directories that a case left without
        // them. The two commands are joined by a semicolon, so the status checked is that of rm
        // alone.
        std::string cmd = "chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Creates a regular file (or a directory) with the mode, owner and group.
    std::string make(const char* name, mode_t mode, bool directory = false, uid_t uid = getuid(),
                     gid_t gid = getgid()) {
        std::string path = dir_ + "/" + name;
        if (directory) {
            EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        } else {
            FILE* f = std::fopen(path.c_str(), "w");
            EXPECT_NE(f, nullptr);
            if (f) std::fclose(f);
        }
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        // The mode is set last and by chmod, which ignores the umask, so the entry gets exactly
        // the bits asked for. It also lets a 0000 file be created and opened normally beforehand.
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    std::string dir_;
};

using Test2 = int (*)(const char*, int);
// These two adapters give the one-argument predicates the signature of Test2, so they fit in the
// same table; the strict value is dropped.
int is_file_or_dir2(const char* p, int) { return is_file_or_dir(p); }
int is_file2(const char* p, int) { return is_file(p); }

// One row: the entry to create, the call to make on it, and the expected result. The errno is
// compared on success too, and the rows that expect 1 expect EACCES to be left behind.
struct Case {
    const char* what;
    mode_t mode;
    bool directory;
    uid_t uid;
    gid_t gid;
    Test2 test;
    int strict;
    int expect;
    int err;  // errno afterwards
};

// The path must match the one the caller passed to make, "case" plus the row's index, so both
// loops have to walk the same array.
void run_cases(const std::string& dir, const Case* cases, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        std::string path = dir + "/case" + std::to_string(i);
        // Cleared for each row, so a value left by the row before cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(c.test(path.c_str(), c.strict), c.expect) << c.what;
        EXPECT_EQ(errno, c.err) << c.what << ": " << std::strerror(errno);
    }
}

// Without strict, root's answer depends on the entry's type alone. With strict, one matching bit
// in whichever class is enough: 0004 on a stranger's file still lets root read, while 0444 has no
// write bit at all and refuses writing.
TEST_F(AccessTest, RootDecidesByTypeAndStrictBits) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t me = 0;
    const gid_t mine = 0;
    const Case cases[] = {
        {"0444 file writable when not strict", 0444, false, me, mine, can_write, 0, 1, EACCES},
        {"0444 file not writable when strict", 0444, false, me, mine, can_write, 1, 0, EACCES},
        {"0000 file readable when not strict", 0000, false, me, mine, can_read, 0, 1, EACCES},
        {"0000 file not readable when strict", 0000, false, me, mine, can_read, 1, 0, EACCES},
        {"any read bit will do when strict", 0004, false, STRANGER, STRANGERS, can_read_file, 1, 1, EACCES},
        {"any write bit will do when strict", 0020, false, STRANGER, STRANGERS, can_write_file, 1, 1, EACCES},
        {"0555 directory writable when not strict", 0555, true, me, mine, can_write, 0, 1, EACCES},
        {"0555 directory not writable when strict", 0555, true, me, mine, can_write, 1, 0, EACCES},
        {"directory readable", 0700, true, me, mine, can_read, 1, 1, EACCES},
        {"directory is not a file to read", 0700, true, me, mine, can_read_file, 0, 0, EISDIR},
        {"directory is not a file to write", 0700, true, me, mine, can_write_file, 0, 0, EISDIR},
        {"directory is not a file", 0700, true, me, mine, is_file2, 0, 0, EISDIR},
        {"directory is a file or directory", 0700, true, me, mine, is_file_or_dir2, 0, 1, EACCES},
        {"regular file is a file", 0000, false, me, mine, is_file2, 0, 1, EACCES},
    };
    in_child([&] {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            make(("case" + std::to_string(i)).c_str(), cases[i].mode, cases[i].directory, cases[i].uid,
                 cases[i].gid);
        run_cases(dir_, cases, std::size(cases));
        EXPECT_EQ(is_root(), 1);
    });
}

// Exactly one class is consulted, the first that fits out of owner, group and others, with no
// falling through. A 0044 file owned by USER is unreadable to it, because the owner digit is 0
// even though group and others have 4.
TEST_F(AccessTest, OrdinaryUserClassBitsAloneDecide) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set owners and drop to a test user";
    const Case cases[] = {
        {"owner without read bit, others may", 0044, false, USER, PRIMARY, can_read, 0, 0, EACCES},
        {"owner read bit", 0400, false, USER, STRANGERS, can_read_file, 0, 1, EACCES},
        {"strict is the same for others than root", 0400, false, USER, PRIMARY, can_read, 1, 1, EACCES},
        {"owner write bit", 0200, false, USER, PRIMARY, can_write_file, 0, 1, EACCES},
        {"owner without write bit, others may", 0577, false, USER, PRIMARY, can_write, 0, 0, EACCES},
        {"own 0555 directory is not writable", 0555, true, USER, PRIMARY, can_write, 0, 0, EACCES},
        {"primary group read bit", 0040, false, STRANGER, PRIMARY, can_read, 0, 1, EACCES},
        {"primary group without bit, others may", 0604, false, STRANGER, PRIMARY, can_read, 0, 0, EACCES},
        {"supplementary group write bit", 0020, false, STRANGER, SUPPLEMENTARY, can_write, 0, 1, EACCES},
        {"supplementary group without bit, others may", 0402, false, STRANGER, SUPPLEMENTARY, can_write, 0, 0, EACCES},
        {"others read bit", 0004, false, STRANGER, STRANGERS, can_read, 0, 1, EACCES},
        {"others without bit, owner and group may", 0660, false, STRANGER, STRANGERS, can_write, 0, 0, EACCES},
        {"others read bit on a directory", 0005, true, STRANGER, STRANGERS, can_read, 0, 1, EACCES},
        {"unreadable directory is no readable file", 0000, true, STRANGER, STRANGERS, can_read_file, 0, 0, EISDIR},
    };
    in_child([&] {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            make(("case" + std::to_string(i)).c_str(), cases[i].mode, cases[i].directory, cases[i].uid,
                 cases[i].gid);
        // Must come after the loop, since giving files to other owners needs root, and before the
        // first predicate call, which would otherwise record root's ids.
        become_user();
        run_cases(dir_, cases, std::size(cases));
        EXPECT_EQ(is_root(), 0);
    });
}

TEST_F(AccessTest, StatFailureKeepsItsErrno) {
    std::string missing = dir_ + "/missing";
    std::string dangling = dir_ + "/dangling";
    // A regular file used as a directory component makes the lookup fail with ENOTDIR, not ENOENT.
    std::string through_file = make("plain", 0644) + "/below";
    ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);
    in_child([&] {
        errno = 0;
        EXPECT_EQ(can_read(missing.c_str(), 0), 0);
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_EQ(is_file(dangling.c_str()), 0);
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_EQ(can_write_file(through_file.c_str(), 0), 0);
        EXPECT_EQ(errno, ENOTDIR);
    });
}

TEST_F(AccessTest, FollowsLinksAndRejectsOtherTypes) {
    std::string file = make("file", 0644);
    std::string link = dir_ + "/link";
    std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    // The mode asks for read and write for everyone, so the refusals below come from the type and
    // not from the bits.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    in_child([&] {
        EXPECT_EQ(is_file(link.c_str()), 1);
        EXPECT_EQ(can_read_file(link.c_str(), 0), 1);
        errno = 0;
        EXPECT_EQ(is_file_or_dir(fifo.c_str()), 0);
        // An entry that is neither file nor directory gives EACCES; EISDIR is kept for directories
        // where a file is wanted.
        EXPECT_EQ(errno, EACCES);
        errno = 0;
        EXPECT_EQ(can_read(fifo.c_str(), 0), 0);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(can_read("/dev/null", 0), 0);
    });
}

TEST_F(AccessTest, IdsAreReadOnceForTheProcess) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to change ids";
    std::string file = make("file", 0000);
    in_child([&] {
        // This first call is what records the ids, so it has to come before become_user.
        EXPECT_EQ(is_root(), 1);
        become_user();
        // The answers stay those of the ids first seen.
        EXPECT_EQ(is_root(), 1);
        // The file is 0000 and belongs to root, so the user's own ids would give 0; the 1 is
        // root's non-strict answer.
        EXPECT_EQ(can_read(file.c_str(), 0), 1);
    });
}

}  // namespace
