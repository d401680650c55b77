#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "child.h"
#include "velkor.h"

using namespace velkor;

namespace {

// Whether this process may give a child its own host name and mounts.
bool can_unshare() {
    pid_t pid = fork();
    if (pid == 0) _exit(unshare(CLONE_NEWUTS | CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// In a child with its own host name (and, when hosts is given, its own
// /etc/hosts), checks what QVuname finds with HOSTNAME unset.
void expect_system_name(const char* system_name, const char* hosts, const char* expected) {
    in_child([=] {
        ASSERT_EQ(unshare(CLONE_NEWUTS | CLONE_NEWNS), 0);
        ASSERT_EQ(sethostname(system_name, std::strlen(system_name)), 0);
        if (hosts) {
            char file[] = "/tmp/velkor-hosts-XXXXXX";
            int fd = mkstemp(file);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, hosts, std::strlen(hosts)), static_cast<ssize_t>(std::strlen(hosts)));
            close(fd);
            ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
            ASSERT_EQ(mount(file, "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
            unlink(file);
        }
        velkor::unsetenv("HOSTNAME");
        EXPECT_EQ(QVuname(), expected);
    });
}

TEST(QVunameDeathTest, HostnameIsTakenWholeAndKept) {
    in_child([] {
        velkor::setenv("HOSTNAME", "box.example.org");
        EXPECT_EQ(QVuname(), "box.example.org");
        velkor::setenv("HOSTNAME", "other");
        EXPECT_EQ(QVuname(), "box.example.org");
    });
}

TEST(QVunameDeathTest, WithoutHostnameTheSystemNameIsCut) {
    in_child([] {
        velkor::setenv("HOSTNAME", "");
        const std::string& name = QVuname();
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find('.'), std::string::npos) << name;
    });
}

TEST(QVunameDeathTest, SystemNameResolvedAndCut) {
    if (!can_unshare()) GTEST_SKIP() << "needs its own UTS and mount namespace";
    // Resolves through the hosts file to its official name, which is cut.
    expect_system_name("velkor-alias", "127.0.0.1 full.example.org velkor-alias\n", "full");
    // Does not resolve: the system's name itself, cut.
    expect_system_name("velkor-unknown.invalid", "127.0.0.1 localhost\n", "velkor-unknown");
    expect_system_name("", nullptr, "localhost");
}

struct TitleCase {
    int width;
    const char* title;
    const char* left;
    int column;
    const char* customer;  // QV_CUSTOMER, or unset
    const char* remote;    // QV_REMOTE, or unset
    const char* line;
};

TEST(Newtitle, Layouts) {
    const TitleCase cases[] = {
        // Centred: (20 - 4) / 2 = 8.
        {20, "Menu", "joe", 0, nullptr, nullptr, "joe     Menu        "},
        {20, "Menu", "joe", 0, "ACME", nullptr, "joe     Menu    ACME"},
        // Left text cut two before the title, right text two after it.
        {20, "Menu", "abcdefghij", 0, nullptr, nullptr, "abcdef  Menu        "},
        {20, "Menu", "joe", 0, "Customer Ltd", nullptr, "joe     Menu  Custom"},
        // Remote host in front of the left text, unless the title has "%".
        {30, "Menu", "joe", 0, nullptr, "far", "far:joe      Menu             "},
        {30, "%Menu", "joe", 0, nullptr, "far", "joe          Menu             "},
        {20, "Menu", "joe", 0, nullptr, "", "joe     Menu        "},
        // The title shows at most width - 4 characters.
        {10, "ABCDEFGHIJKL", "x", 0, "C", nullptr, "  ABCDEF  "},
        // Placed title.
        {20, "T", "left", 10, "RR", nullptr, "left      T       RR"},
        {20, "T", "left", 3, nullptr, nullptr, "l  T                "},
        // No room: parts are left out, never written past the line.
        {3, "Menu", "joe", 0, "C", nullptr, "   "},
        {10, "Menu", "joe", 15, "C", nullptr, "joe       "},
        {10, "Menu", "joe", 8, "C", nullptr, "joe     Me"},
        {1, "", "", 0, "CUSTOMER", nullptr, " "},
        {0, "Menu", "joe", 0, nullptr, nullptr, ""},
        {-5, "Menu", "joe", 0, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " [" << c.title << "] [" << c.left << "] "
                                        << c.column);
        if (c.customer) velkor::setenv("QV_CUSTOMER", c.customer);
        else velkor::unsetenv("QV_CUSTOMER");
        if (c.remote) velkor::setenv("QV_REMOTE", c.remote);
        else velkor::unsetenv("QV_REMOTE");
        std::string line = newtitle(c.width, c.title, c.left, c.column);
        EXPECT_EQ(line, c.line);
    }
    velkor::unsetenv("QV_CUSTOMER");
    velkor::unsetenv("QV_REMOTE");
}

TEST(Newtitle, DefaultsFromTheEnvironment) {
    velkor::unsetenv("QV_CUSTOMER");
    velkor::unsetenv("QV_REMOTE");
    velkor::setenv("TITLE", "Orders");
    velkor::setenv("NAME", "Ann");
    EXPECT_EQ(newtitle(20, nullptr, nullptr, 0), "Ann    Orders       ");
    // Given texts win over the variables, even empty ones.
    EXPECT_EQ(newtitle(10, "", "", 0), "          ");
    velkor::unsetenv("TITLE");
    EXPECT_EQ(newtitle(12, nullptr, "Ann", 0), "Ann         ");

    // Without NAME: day of week, month and day of month of today.
    velkor::unsetenv("NAME");
    velkor::setenv("QV_REMOTE", "far");
    auto today = [] {
        std::time_t now = std::time(nullptr);
        char buf[32];
        ctime_r(&now, buf);
        return "far:" + std::string(buf, 10);
    };
    const std::string before = today();
    const std::string line = newtitle(40, "X", nullptr, 0);
    const std::string after = today();
    const std::string shown = line.substr(0, 14);
    EXPECT_TRUE(shown == before || shown == after) << line;
    EXPECT_EQ(line.size(), 40u);
    EXPECT_EQ(line.substr(14), std::string(5, ' ') + "X" + std::string(20, ' '));
    velkor::unsetenv("QV_REMOTE");
}

}  // namespace
