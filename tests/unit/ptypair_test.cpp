#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

}  // namespace
