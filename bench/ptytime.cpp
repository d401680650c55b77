// ptytime: times a full-screen program on a pseudo-terminal of 80x24.
//
//   ptytime [-t SECS] STEP... -- PROGRAM [ARG...]
//
// Steps, in order: -w TEXT waits until TEXT shows on a row of the screen
// (the program's output is played on an emulated 80x24 terminal, since
// curses writes only what changed); -k KEYS sends keys (\e, \r, \n, \t and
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

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs a program on a pseudo-terminal and measures how long given texts take to appear on its
// screen. main turns the arguments into a list of steps, forks the program onto the slave side and
// works through the steps from the master side. Key steps are written to the master; wait steps
// read from it and feed screen_model, a character grid driven by a byte-wise state machine, until
// the text is found. At the end main sends the quitting keys, drains output until the child is
// reaped, and prints the times and the peak memory.
struct step {
    char kind;  // 'w' wait, 'k' keys
    std::string text;
};

// Turns "\x1bq" into the two bytes 0x1b and 'q'. A backslash at the very end is kept as it is, and
// one before any character without a meaning of its own yields that character, so "\\" gives a
// single backslash.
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

// The monotonic clock does not jump when the system time is set, so differences between two calls
// are usable as durations.
double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The screen as a terminal of the "screen" type would show it: enough of
// its control sequences to follow the text curses and less write.
class screen_model {
public:
    screen_model() : rows_(ROWS, std::string(COLS, ' ')) {}

    // A read may end in the middle of a control sequence. state_ and params_ carry over to the
    // next call, so the output can be fed in pieces of any size.
    void feed(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) step(static_cast<unsigned char>(p[i]));
    }
    // Looks at one row at a time, so a text that wraps onto the next row is not found.
    bool shows(const std::string& text) const {
        for (const std::string& r : rows_)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static constexpr int ROWS = 24, COLS = 80;
    std::vector<std::string> rows_;
    // Positions count from 0, and top_ and bot_ are the first and last row of the scrolling
    // region, both included. c_ may equal COLS, which means that the last column was just written
    // and the wrap is still pending; code that indexes a row has to allow for that.
    int r_ = 0, c_ = 0, top_ = 0, bot_ = ROWS - 1, saved_r_ = 0, saved_c_ = 0;
    char last_ = ' ';
    enum { NORMAL, ESC, CSI, SKIP } state_ = NORMAL;
    std::string params_;

    // Returns the i-th number of params_, split at semicolons, or dflt when that place is empty or
    // absent. For "5;10", param(1, 1) is 10; for ";7", param(0, 1) is 1. An explicit 0 is returned
    // as 0.
    int param(int i, int dflt) const {
        int n = 0, idx = 0;
        bool any = false;
        for (char ch : params_) {
            if (ch == ';') {
                if (idx == i) return any ? n : dflt;
                ++idx, n = 0, any = false;
            } else if (ch >= '0' && ch <= '9') {
                n = n * 10 + (ch - '0'), any = true;
            }
        }
        return idx == i && any ? n : dflt;
    }
    void clamp() {
        r_ = r_ < 0 ? 0 : r_ >= ROWS ? ROWS - 1 : r_;
        c_ = c_ < 0 ? 0 : c_ > COLS ? COLS : c_;
    }
    // The insertion index is right because the erase has already shortened the grid by one: the
    // blank row lands at bot_, and rows below the region end up where they were. The grid keeps
    // its 24 rows.
    void scroll_up(int n) {
        for (int k = 0; k < n; ++k) {
            rows_.erase(rows_.begin() + top_);
            rows_.insert(rows_.begin() + bot_, std::string(COLS, ' '));
        }
    }
    void scroll_down(int n) {
        for (int k = 0; k < n; ++k) {
            rows_.erase(rows_.begin() + bot_);
            rows_.insert(rows_.begin() + top_, std::string(COLS, ' '));
        }
    }
    void linefeed() {
        if (r_ == bot_) scroll_up(1);
        else if (r_ < ROWS - 1) ++r_;
    }
    void put(char ch) {
        // The wrap waits for the next character. After 80 characters c_ is 80 and the cursor is
        // still on the same row; the 81st moves to column 0 of the next row. Wrapping at once
        // would scroll the screen too early when the bottom right cell is written.
        if (c_ >= COLS) {
            c_ = 0;
            linefeed();
        }
        rows_[r_][c_++] = ch;
        last_ = ch;
    }
    void step(unsigned char ch) {
        switch (state_) {
        case SKIP: state_ = NORMAL; return;
        case ESC:
            state_ = NORMAL;
            switch (ch) {
            case '[': state_ = CSI; params_.clear(); break;
            // These sequences have one more byte, as in ESC ( B. SKIP swallows it, otherwise the B
            // would show up as text.
            case '(': case ')': case '#': state_ = SKIP; break;
            case 'M': if (r_ == top_) scroll_down(1); else if (r_ > 0) --r_; break;
            case 'D': linefeed(); break;
            case 'E': c_ = 0; linefeed(); break;
            case '7': saved_r_ = r_, saved_c_ = c_; break;
            case '8': r_ = saved_r_, c_ = saved_c_; break;
            case 'c': *this = screen_model(); break;
            default: break;
            }
            return;
        case CSI:
            // Parameter bytes are collected until a final byte from 0x40 to 0x7e arrives, which
            // selects the function.
            if (ch < 0x40 || ch > 0x7e) {
                params_ += static_cast<char>(ch);
                return;
            }
            state_ = NORMAL;
            csi(ch);
            return;
        case NORMAL: break;
        }
        switch (ch) {
        case 0x1b: state_ = ESC; break;
        case '\r': c_ = 0; break;
        case '\n': linefeed(); break;
        case '\b': if (c_ > 0) --c_; break;
        // Tab stops are 8 columns apart: from column 3 the cursor goes to 8, and from 75 it stops
        // at 79 instead of leaving the row.
        case '\t': c_ = std::min(COLS - 1, (c_ / 8 + 1) * 8); break;
        default:
            if (ch >= 0x20 && ch != 0x7f) put(static_cast<char>(ch));
            break;
        }
    }
    void csi(unsigned char f) {
        if (!params_.empty() && params_[0] == '?') return;  // private modes
        // For a movement or a count, a missing number and 0 both mean 1. The cases that need to
        // tell them apart call param themselves.
        const int n = std::max(param(0, 1), 1);
        std::string& row = rows_[r_];
        switch (f) {
        // The program counts rows and columns from 1. Out-of-range results, such as -1 from an
        // explicit 0, are corrected by clamp after the switch.
        case 'H': case 'f': r_ = param(0, 1) - 1, c_ = param(1, 1) - 1; break;
        case 'A': r_ -= n; break;
        case 'B': r_ += n; break;
        case 'C': c_ += n; break;
        case 'D': c_ -= n; break;
        case 'G': case '`': c_ = param(0, 1) - 1; break;
        case 'd': r_ = param(0, 1) - 1; break;
        case 'K': {
            const int m = param(0, 0), cc = std::min(c_, COLS);
            if (m == 0) row.replace(cc, COLS - cc, COLS - cc, ' ');
            else if (m == 1) row.replace(0, std::min(cc + 1, COLS), std::min(cc + 1, COLS), ' ');
            else row.assign(COLS, ' ');
            break;
        }
        case 'J': {
            const int m = param(0, 0);
            if (m == 2) {
                for (auto& x : rows_) x.assign(COLS, ' ');
                break;
            }
            const int cc = std::min(c_, COLS);
            if (m == 0) {
                row.replace(cc, COLS - cc, COLS - cc, ' ');
                for (int k = r_ + 1; k < ROWS; ++k) rows_[k].assign(COLS, ' ');
            } else {
                for (int k = 0; k < r_; ++k) rows_[k].assign(COLS, ' ');
            }
            break;
        }
        case 'X': for (int k = c_; k < c_ + n && k < COLS; ++k) row[k] = ' '; break;
        // The row is cut and then padded with blanks on the right, so it stays exactly COLS long;
        // the insertion below does the reverse and drops what is pushed past the edge.
        case 'P': if (c_ < COLS) { row.erase(c_, std::min(n, COLS - c_)); row.resize(COLS, ' '); } break;
        case '@': if (c_ < COLS) { row.insert(c_, std::min(n, COLS - c_), ' '); row.resize(COLS); } break;
        case 'L':
            if (r_ >= top_ && r_ <= bot_) {
                const int t = top_;
                // Inserting lines is a downward scroll of the part of the region from the cursor
                // on, so top_ is moved for the call and then restored. With the full region, the
                // cursor on row 5 and n = 2, rows 5 to 21 move to 7 to 23, and 5 and 6 become
                // blank.
                top_ = r_;
                scroll_down(std::min(n, bot_ - r_ + 1));
                top_ = t;
            }
            break;
        case 'M':
            if (r_ >= top_ && r_ <= bot_) {
                const int t = top_;
                top_ = r_;
                scroll_up(std::min(n, bot_ - r_ + 1));
                top_ = t;
            }
            break;
        case 'r':
            top_ = param(0, 1) - 1, bot_ = param(1, ROWS) - 1;
            // A region needs at least two rows within the screen; anything else selects the whole
            // screen.
            if (top_ < 0 || bot_ >= ROWS || top_ >= bot_) top_ = 0, bot_ = ROWS - 1;
            r_ = 0, c_ = 0;
            break;
        case 'S': scroll_up(n); break;
        case 'T': scroll_down(n); break;
        case 'b': for (int k = 0; k < n; ++k) put(last_); break;
        default: break;
        }
        clamp();
    }
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: ptytime [-t SECS] [-w TEXT | -k KEYS | -q KEYS]... -- PROGRAM [ARG...]\n");
    std::exit(2);
}

// write may take just part of the keys, so the rest is sent again. On an error it gives up
// silently.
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
        // A new session has no controlling terminal, and its leader may take one; TIOCSCTTY below
        // depends on this.
        setsid();
        int slave = open(slave_name, O_RDWR);
        if (slave < 0) _exit(127);
        ioctl(slave, TIOCSCTTY, 0);
        struct winsize ws = {};
        ws.ws_row = 24;
        ws.ws_col = 80;
        // The size is set before the program starts, so its first query already sees 24 rows and
        // 80 columns.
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
        // _exit leaves alone the stdio buffers copied from the parent.
        _exit(127);
    }

    screen_model screen;
    std::vector<double> times;
    double mark = start;
    bool failed = false;
    char buf[65536];
    for (const step& s : steps) {
        if (s.kind == 'k') {
            send(master, s.text);
            // A wait after keys is timed from the moment they were sent.
            mark = now();
            continue;
        }
        for (;;) {
            // The screen is checked before anything is read, so a text left over from an earlier
            // step matches at once with a time near 0. Wait for something the previous screen did
            // not show.
            if (screen.shows(s.text)) break;
            const double left = limit - (now() - mark);
            if (left <= 0) {
                failed = true;
                break;
            }
            pollfd p = {master, POLLIN, 0};
            // The added millisecond keeps a remainder such as 0.0004 s from becoming a timeout of
            // 0 and a busy loop. A timeout or an interrupted poll goes back to the deadline check.
            if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            ssize_t n = read(master, buf, sizeof buf);
            // The parent holds just the master side, so read fails once the program and its
            // children have closed the slave.
            if (n <= 0) {
                failed = true;
                break;
            }
            screen.feed(buf, static_cast<std::size_t>(n));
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
        // After a failed wait the program is killed without the grace period. The blocking wait4
        // then reaps it and fills in ru.
        if (failed || now() > end_by) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &ru);
            break;
        }
        pollfd p = {master, POLLIN, 0};
        // Reading goes on so that the program cannot block on a full terminal buffer while it
        // ends. Once the slave is closed, poll returns immediately, and the short sleep keeps the
        // loop from spinning.
        if (poll(&p, 1, 50) > 0 && read(master, buf, sizeof buf) <= 0) usleep(10000);
    }
    if (failed) return 1;
    for (double t : times) std::printf("%.4f ", t);
    std::printf("%ld\n", ru.ru_maxrss);
    return 0;
}
