#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tmpdir.h"
#include "velkor.h"

using velkor::CHECKPASS_ASK;
using velkor::CHECKPASS_ROOT;
using velkor::checkpass;

namespace {

// openssl passwd -6 -salt Velkor.salt secret
const std::string secret_hash =
    "$6$Velkor.salt$xuLN9M1mKRnk4tKaEOv1BwJwazXQvBptLTJP44ebdJSJbcyhX6GuT26pT/txxJnZOOThdrbIVd1jPZbzeGyZw.";
// openssl passwd -6 -salt RootSalt rootpw
const std::string rootpw_hash =
    "$6$RootSalt$09dC8aqb3kU.nM81/z.EIbY6POQ4ZUYZCu5GXalEIx7VZiWlie39jk/b0rVhVXoyHyoEitIl5J1NFcPj8XR.Q/";

std::string user_line(const std::string& name, const std::string& field, int id) {
    return name + ":" + field + ":" + std::to_string(id) + ":" + std::to_string(id) + "::/:/bin/sh\n";
}

std::string shadow_line(const std::string& name, const std::string& hash, const std::string& expire = "") {
    return name + ":" + hash + ":19000:0:99999:7::" + expire + ":\n";
}

bool write_all(int fd, const std::string& s) {
    return ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

bool write_file(const char* path, const std::string& s) {
    int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = write_all(fd, s);
    ::close(fd);
    return ok;
}

// Copies of the account files that the checks run against: bind-mounted
// over /etc/passwd and /etc/shadow in a private mount namespace of a child
// process, so that the system's own lookups read them and the machine's
// files are never touched.
class CheckpassTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        const long today = static_cast<long>(std::time(nullptr) / 86400);
        std::string passwd, shadow;
        passwd += user_line("root", "x", 0);
        shadow += shadow_line("root", rootpw_hash);
        passwd += user_line("alice", "x", 1001);
        shadow += shadow_line("alice", secret_hash);
        passwd += user_line("open", "x", 1002);
        shadow += shadow_line("open", "");
        passwd += user_line("locked", "x", 1003);
        shadow += shadow_line("locked", "!" + secret_hash);
        passwd += user_line("star", "x", 1004);
        shadow += shadow_line("star", "*");
        passwd += user_line("gone", "x", 1005);
        shadow += shadow_line("gone", secret_hash, "1");
        passwd += user_line("today", "x", 1006);
        shadow += shadow_line("today", secret_hash, std::to_string(today));
        passwd += user_line("later", "x", 1007);
        shadow += shadow_line("later", secret_hash, std::to_string(today + 1));
        // No shadow entries: the password entry holds the hash.
        passwd += user_line("plain", secret_hash, 1008);
        passwd += user_line("openpw", "", 1009);
        // Both: the shadow entry's hash is the one that counts.
        passwd += user_line("twice", rootpw_hash, 1010);
        shadow += shadow_line("twice", secret_hash);
        std::ofstream(dir_ + "/passwd") << passwd;
        std::ofstream(dir_ + "/shadow") << shadow;
    }

    // Enters a mount namespace of its own (through a user namespace where
    // the process may not make one directly) in which the copies stand in
    // for the system's files; the reason when that cannot be done.
    std::optional<std::string> enter_accounts() const {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWNS) != 0) {
            const std::string direct = std::strerror(errno);
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return "no mount namespace: " + direct + "; no user namespace: " + std::strerror(errno);
            if (!write_file("/proc/self/setgroups", "deny") ||
                !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
                !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
                return std::string("cannot map the user namespace: ") + std::strerror(errno);
        }
        // Nothing mounted here may reach the machine's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        if (mount((dir_ + "/passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
            mount((dir_ + "/shadow").c_str(), "/etc/shadow", nullptr, MS_BIND, nullptr) != 0)
            return std::string("cannot bind the account files: ") + std::strerror(errno);
        return std::nullopt;
    }

    // Runs body in a child that sees the account copies and gives back its
    // text; a child that cannot set them up skips the test.
    std::optional<std::string> with_accounts(const std::function<std::string()>& body) {
        int p[2];
        if (pipe(p) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return std::nullopt;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(p[0]);
            if (auto reason = enter_accounts()) {
                write_all(p[1], *reason);
                _exit(77);
            }
            write_all(p[1], body());
            _exit(0);
        }
        ::close(p[1]);
        std::string out;
        char buf[256];
        for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        ::close(p[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
            skip_reason_ = out;
            return std::nullopt;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        return out;
    }

    std::string skip_reason_;
};

struct Case {
    const char* password;
    const char* user;
    int flags;
    int expected;
};

TEST_F(CheckpassTest, AgainstTheAccountFiles) {
    const Case cases[] = {
        // Root is refused before any password is compared.
        {"rootpw", "root", 0, 2},
        {"wrong", "root", 0, 2},
        {"rootpw", "root", CHECKPASS_ROOT, 0},
        {"wrong", "root", CHECKPASS_ROOT, 1},
        {"secret", "nosuch", CHECKPASS_ROOT, 1},
        {"secret", "", 0, 1},
        {nullptr, "alice", 0, 1},
        {"secret", "alice", 0, 0},
        {"Secret", "alice", 0, 1},
        {"", "alice", 0, 1},
        {"secret\n", "alice", 0, 1},
        // An empty stored password takes the empty password only.
        {"", "open", 0, 0},
        {"x", "open", 0, 1},
        {"", "openpw", 0, 0},
        {"x", "openpw", 0, 1},
        // Hashes the crypt library cannot use never match.
        {"secret", "locked", 0, 1},
        {"!", "locked", 0, 1},
        {"", "star", 0, 1},
        {"*", "star", 0, 1},
        // An account is refused from its expiry day on.
        {"secret", "gone", 0, 1},
        {"secret", "today", 0, 1},
        {"secret", "later", 0, 0},
        {"secret", "plain", 0, 0},
        {"wrong", "plain", 0, 1},
        {"secret", "twice", 0, 0},
        {"rootpw", "twice", 0, 1},
    };
    for (const auto& c : cases) {
        auto got = with_accounts([&] { return std::to_string(checkpass(c.password, c.user, c.flags)); });
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
        EXPECT_EQ(got, std::to_string(c.expected))
            << (c.password ? c.password : "(null)") << " for " << c.user << ", flags " << c.flags;
    }
}

// What the user saw on the terminal, a blank, and checkpass's result.
std::string typed_on_terminal(const char* prompt, const char* user, const std::string& keys) {
    int slave = -1, master = -1;
    std::string slave_name;
    velkor::open_pty(&slave, &master, &slave_name, nullptr);
    if (master < 0) return "no pseudo-terminal";
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        _exit(checkpass(prompt, user, CHECKPASS_ASK));
    }
    ::close(slave);
    // The keys go in once the prompt shows: getpass flushes the input when
    // it turns echo off, before it prompts.
    const std::string expected_prompt = prompt ? prompt : "Password: ";
    std::string screen;
    bool sent = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, 100) == 1) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
        }
        if (!sent && screen.find(expected_prompt) != std::string::npos) {
            write_all(master, keys);
            sent = true;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // What the child wrote before it ended is still to be read.
            char buf[256];
            for (ssize_t n; poll(&pfd, 1, 0) == 1 && (n = ::read(master, buf, sizeof buf)) > 0;)
                screen.append(buf, static_cast<std::size_t>(n));
            ::close(master);
            return screen + " " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ::close(master);
    return screen + " (no result)";
}

TEST_F(CheckpassTest, PasswordTypedOnTheTerminal) {
    struct Typed {
        const char* prompt;
        const char* user;
        const char* keys;
        const char* expected;
    };
    const Typed cases[] = {
        {nullptr, "alice", "secret\n", "Password: \r\n 0"},
        {"Key for alice: ", "alice", "wrong\n", "Key for alice: \r\n 1"},
        // End of input with nothing typed.
        {nullptr, "alice", "\x04", "Password:  1"},
        {nullptr, "root", "rootpw\n", "Password: \r\n 2"},
    };
    for (const auto& c : cases) {
        auto got = with_accounts([&] { return typed_on_terminal(c.prompt, c.user, c.keys); });
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
        // The typed text is never echoed.
        EXPECT_EQ(got, std::string(c.expected)) << c.keys;
    }
}

}  // namespace
