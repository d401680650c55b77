// Times a full-screen program until its first screen shows, for the
// benchmarks.
//
//   ptyfirst [-s seconds] PATTERN CMD [ARG...]
//
// Runs the command on a new pseudo-terminal of 25 rows and 80 columns (as
// its controlling terminal, standard input, output and error), reads what
// it writes until the text PATTERN has appeared, then ends it (SIGTERM,
// then SIGKILL after a second) and waits for it.  Exits 0 when the pattern
// showed, 1 when the program ended or the time ran out (default 30
// seconds) first, 2 for a usage error or when no terminal could be made.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velkor.h"

int main(int argc, char** argv) {
    int seconds = 30;
    int c;
    while ((c = getopt(argc, argv, "+s:")) != -1) {
        if (c == 's')
            seconds = std::atoi(optarg);
        else
            return 2;
    }
    if (argc - optind < 2) {
        std::fputs("usage: ptyfirst [-s seconds] PATTERN CMD [ARG...]\n", stderr);
        return 2;
    }
    const std::string pattern = argv[optind];
    char** cmd = argv + optind + 1;

    int master = -1, slave = -1;
    std::string slave_name;
    velkor::open_pty(&slave, &master, &slave_name, nullptr);
    if (master < 0) {
        std::fputs("ptyfirst: no pseudo-terminal\n", stderr);
        return 2;
    }
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &ws);

    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        execvp(cmd[0], cmd);
        _exit(127);
    }
    close(slave);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string seen;
    bool found = false;
    char buf[8192];
    while (!found) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        struct pollfd p {master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find(pattern) != std::string::npos) found = true;
        // Keep only what a pattern split across two reads needs.
        if (seen.size() > pattern.size() + sizeof buf) seen.erase(0, seen.size() - pattern.size());
    }

    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            close(master);
            return found ? 0 : 1;
        }
        usleep(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(master);
    return found ? 0 : 1;
}
