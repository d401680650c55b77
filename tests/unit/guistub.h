// Running the stand-in GUI server guistub from a unit test, and reading
// its transcript.
//
//   gui_stub s({"-v", "7"}, "reply /^hello$/ world\n");
//   ASSERT_TRUE(s.start());                // waits for its port file
//   ... GUI_open() ...
//   EXPECT_TRUE(s.wait_for("1 > hello"));  // a transcript line, bounded wait
//
// Each stub gets the display of the test (gui_test_display(), a random
// display number set in DISPLAY) unless its options name another, and is
// ended with SIGTERM when it goes out of scope.  Tests that reach the
// client's end-of-file rule (a signal to the whole process group) run in a
// forked child that calls setsid() first (child.h).
#pragma once

#include "files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env.h"

// A display number of its own for each test: port files live in /tmp and
// process ids repeat across PID namespaces, so neither the pid nor a fixed
// number would keep two tests apart.
inline int gui_test_display() {
    static const int n = [] {
        std::random_device rd;
        return 1000 + static_cast<int>(rd() % 60000);
    }();
    return n;
}

// The normalised display name of the test on host testhost.
inline std::string gui_test_display_name() {
    return "testhost:" + std::to_string(gui_test_display()) + ".0";
}

// Polls until pred() holds, for at most seconds.
template <typename P>
bool wait_until(P pred, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class gui_stub {
  public:
    // options: guistub's options; rules: the text of its rules file.
    explicit gui_stub(std::vector<std::string> options = {}, const std::string& rules = "",
                      bool portfile = true)
        : options_(std::move(options)), rules_(rules), portfile_(portfile) {
        char tmpl[] = "/tmp/velkor-guistub.XXXXXX";
        dir_ = mkdtemp(tmpl) ? tmpl : "/tmp";
        transcript_ = dir_ + "/transcript";
        portout_ = dir_ + "/port";
    }
    gui_stub(const gui_stub&) = delete;
    gui_stub& operator=(const gui_stub&) = delete;
    ~gui_stub() {
        stop();
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }

    // Starts it and waits until it listens (and has written its port file).
    bool start() {
        std::vector<std::string> args = {guistub_path(), "-t", transcript_, "-P", portout_,
                                          "-d", ":" + std::to_string(gui_test_display())};
        if (!rules_.empty()) {
            std::ofstream(dir_ + "/rules") << rules_;
            args.push_back("-r");
            args.push_back(dir_ + "/rules");
        }
        if (!portfile_) args.push_back("-n");
        args.insert(args.end(), options_.begin(), options_.end());
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (pid_ < 0) return false;
        const std::string ready = portfile_ ? "= portfile " : "= port ";
        return wait_until([&] {
            return transcript().find(ready) != std::string::npos && port() > 0;
        });
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    int port() const { return std::atoi(read_file(portout_).c_str()); }
    std::string port_text() const { return std::to_string(port()); }
    std::string transcript() const { return read_file(transcript_); }
    std::string transcript_path() const { return transcript_; }
    std::string dir() const { return dir_; }

    // The transcript's lines.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(transcript());
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    bool has_line(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
    // Waits (bounded) for an exact transcript line.
    bool wait_for(const std::string& line, double seconds = 5) const {
        return wait_until([&] { return has_line(line); }, seconds);
    }

    static std::string guistub_path() {
        const char* bin = std::getenv("VELKOR_TEST_BIN");
        return std::string(bin ? bin : "tests/bin") + "/guistub";
    }

  private:
    std::vector<std::string> options_;
    std::string rules_;
    bool portfile_;
    std::string dir_, transcript_, portout_;
    pid_t pid_ = -1;
};
