// ptytime: times a full-screen program on a pseudo-terminal of 80x24.
//
//   ptytime [-t SECS] STEP... -- PROGRAM [ARG...]
//
// Steps, in order: -w TEXT waits until TEXT appears in what the program
// wrote since the previous step; -k KEYS sends keys (\e, \r, \n, \t and
// \xNN are understood); -q KEYS sends the keys that end the program once
// every step is done.  The program runs with TERM=screen in a session of
// its own.  Prints one line: the seconds each -w step took (from the
// start, or from the step before it), then the program's peak memory in
// KB as wait4 reports it.  Exits 1 when a text did not appear within SECS
// seconds (default 120) or the program could not be run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct step {
    char kind;  // 'w' wait, 'k' keys
    std::string text;
};

std::string unescape(const char* s) {
    std::string out;
    for (; *s; ++s) {
        if (*s != '\\' || !s[1]) {
            out += *s;
            continue;
        }
        ++s;
        switch (*s) {
        case 'e': out += '\033'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x':
            if (s[1] && s[2]) {
                char hex[3] = {s[1], s[2], 0};
                out += static_cast<char>(strtol(hex, nullptr, 16));
                s += 2;
            }
            break;
        default: out += *s; break;
        }
    }
    return out;
}

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: ptytime [-t SECS] [-w TEXT | -k KEYS | -q KEYS]... -- PROGRAM [ARG...]\n");
    std::exit(2);
}

void send(int fd, const std::string& keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
        ssize_t n = write(fd, keys.data() + done, keys.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<step> steps;
    std::string quit;
    double limit = 120;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) usage();
        if (a == "-t") limit = atof(argv[++i]);
        else if (a == "-w") steps.push_back({'w', unescape(argv[++i])});
        else if (a == "-k") steps.push_back({'k', unescape(argv[++i])});
        else if (a == "-q") quit = unescape(argv[++i]);
        else usage();
    }
    if (i >= argc) usage();

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("ptytime: pseudo-terminal");
        return 1;
    }
    const char* slave_name = ptsname(master);
    const double start = now();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("ptytime: fork");
        return 1;
    }
    if (pid == 0) {
        setsid();
        int slave = open(slave_name, O_RDWR);
        if (slave < 0) _exit(127);
        ioctl(slave, TIOCSCTTY, 0);
        struct winsize ws = {};
        ws.ws_row = 24;
        ws.ws_col = 80;
        ioctl(slave, TIOCSWINSZ, &ws);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        close(master);
        setenv("TERM", "screen", 1);
        setenv("LINES", "24", 1);
        setenv("COLUMNS", "80", 1);
        execvp(argv[i], argv + i);
        _exit(127);
    }

    std::string seen;  // output since the previous step
    std::vector<double> times;
    double mark = start;
    bool failed = false;
    char buf[65536];
    for (const step& s : steps) {
        if (s.kind == 'k') {
            send(master, s.text);
            seen.clear();
            mark = now();
            continue;
        }
        for (;;) {
            if (seen.find(s.text) != std::string::npos) break;
            const double left = limit - (now() - mark);
            if (left <= 0) {
                failed = true;
                break;
            }
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) {
                failed = true;
                break;
            }
            seen.append(buf, static_cast<std::size_t>(n));
            // Keep enough of the end to find a text split between reads.
            if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - 4096);
        }
        if (failed) {
            std::fprintf(stderr, "ptytime: \"%s\" did not appear\n", s.text.c_str());
            break;
        }
        const double t = now();
        times.push_back(t - mark);
        mark = t;
    }

    if (!quit.empty() && !failed) send(master, quit);
    // Drain the output until the program ends; kill it after 10 seconds.
    const double end_by = now() + 10;
    int status = 0;
    struct rusage ru = {};
    for (;;) {
        pid_t r = wait4(pid, &status, WNOHANG, &ru);
        if (r == pid) break;
        if (failed || now() > end_by) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &ru);
            break;
        }
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(master, buf, sizeof buf) <= 0) usleep(10000);
    }
    if (failed) return 1;
    for (double t : times) std::printf("%.3f ", t);
    std::printf("%ld\n", ru.ru_maxrss);
    return 0;
}
