// Running a test body in a child process, for cases that change
// process-wide state (the environment's ownership, cached host names or
// PATH, descriptor limits, signal dispositions) or that end the process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// A death test that must exit 0: the body's failed expectations fail it.
template <typename F>
void in_child(F body) {
    EXPECT_EXIT(
        {
            body();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

// Where a child's standard streams go: a file each, or the test's own.
struct child_files {
    std::string in, out, err;
};

// Runs body in a forked child with the standard streams the files name
// and returns its exit status (0 when the body returns), or 128 plus the
// signal that ended it.
template <typename F>
int run_child(F body, const child_files& files = {}) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        auto onto = [](const std::string& path, int flags, int target) {
            if (path.empty()) return;
            const int fd = open(path.c_str(), flags, 0644);
            if (fd < 0 || dup2(fd, target) < 0) _exit(126);
            close(fd);
        };
        onto(files.in, O_RDONLY, 0);
        onto(files.out, O_WRONLY | O_CREAT | O_TRUNC, 1);
        onto(files.err, O_WRONLY | O_CREAT | O_TRUNC, 2);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether the process is gone or a zombie.
inline bool process_gone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}
