/*
 * Checks that open_pty returns a connected terminal pair, leaves open just the descriptors that
 * were asked for, and does not pass them on to a shell started with popen. The tests compare the
 * open descriptors before and after the call, then send single bytes across the pair. The slave
 * must go through raw() before any byte is written, because in the usual line mode input waits for
 * a newline and is echoed back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "velkor.h"

using namespace velkor;

namespace {

std::set<int> open_descriptors() {
    std::set<int> fds;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) fds.insert(fd);
    return fds;
}

// Reads what arrives within a second.
std::string read_some(int fd) {
    pollfd p{fd, POLLIN, 0};
    // A timeout, an error and an end of file all come back as an empty string, so a lost byte
    // fails the comparison instead of hanging the test.
    if (poll(&p, 1, 1000) != 1) return "";
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

void raw(int fd) {
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

TEST(OpenPty, BytesCrossThePair) {
    const std::set<int> before = open_descriptors();
    int slave = -1, master = -1;
    std::string slave_name, master_name;
    open_pty(&slave, &master, &slave_name, &master_name);
    ASSERT_GE(slave, 0);
    ASSERT_GE(master, 0);
    EXPECT_EQ(slave_name, ttyname(slave));
    EXPECT_EQ(master_name, ttyname(master));
    EXPECT_EQ(open_descriptors().size(), before.size() + 2);

    raw(slave);
    ASSERT_EQ(write(master, "m", 1), 1);
    EXPECT_EQ(read_some(slave), "m");
    ASSERT_EQ(write(slave, "s", 1), 1);
    EXPECT_EQ(read_some(master), "s");
    close(slave);
    close(master);
}

TEST(OpenPty, OnlyWhatWasAskedForStaysOpen) {
    const std::set<int> before = open_descriptors();
    int master = -1;
    std::string slave_name;
    open_pty(nullptr, &master, &slave_name, nullptr);
    ASSERT_GE(master, 0);
    std::set<int> expected = before;
    // Equal sets mean that no slave descriptor stays open, although the slave's name was asked
    // for.
    expected.insert(master);
    EXPECT_EQ(open_descriptors(), expected);

    // The slave is reached through its name.
    ASSERT_FALSE(slave_name.empty());
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    raw(slave);
    ASSERT_EQ(write(slave, "s", 1), 1);
    EXPECT_EQ(read_some(master), "s");
    close(slave);
    close(master);
}

TEST(OpenPty, NotInheritedUnlessGivenToAChild) {
    int slave = -1, master = -1;
    open_pty(&slave, &master, nullptr, nullptr);
    ASSERT_GE(slave, 0);
    ASSERT_GE(master, 0);
    // The shell replaces $$ with its own process id, so the test looks at the descriptors that the
    // shell itself holds.
    const std::string cmd = "for fd in " + std::to_string(slave) + " " + std::to_string(master) +
                            "; do if test -e /proc/$$/fd/$fd; then echo open; else echo closed; fi; done";
    FILE* p = velkor::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[64] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    velkor::pclose(p);
    EXPECT_EQ(std::string(buf, n), "closed\nclosed\n");

    // A caller that makes the slave a child's standard input hands it on.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The copy made by dup2 does not carry the close-on-exec flag, so descriptor 0 survives
        // execl.
        dup2(slave, 0);
        execl("/bin/sh", "sh", "-c", "test -t 0", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(slave);
    close(master);
}

}  // namespace
