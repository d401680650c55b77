// QVkill: sends a signal to process ids or process groups, or with -r to
// each process's whole tree of descendants as the table "ps" lists it.
//
// It reads its own arguments, since the signal is given as an option word:
// "-" and a number, or "-" and a name with or without its "SIG".
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "proctree.h"
#include "velkor.h"

namespace {

// The option words (-q, -r and -SIGNAL) are read by hand, not by getopt:
// a signal word may be any name or number.
constexpr velkor::command_block COMMAND{"QVkill", nullptr, "Usage: %s [-rq] [-SIGNAL] PID PID ..."};

using namespace velkor;

struct signame {
    const char* name;
    int number;
};

// Sorted by name for the bisection; the Linux numbers.
constexpr signame SIGNALS[] = {
    {"SIGABRT", 6},   {"SIGALRM", 14}, {"SIGBUS", 7},     {"SIGCHLD", 17},   {"SIGCONT", 18},  {"SIGFPE", 8},
    {"SIGHUP", 1},    {"SIGILL", 4},   {"SIGINT", 2},     {"SIGIO", 29},     {"SIGIOT", 6},    {"SIGKILL", 9},
    {"SIGPIPE", 13},  {"SIGPROF", 27}, {"SIGPWR", 30},    {"SIGQUIT", 3},    {"SIGSEGV", 11},  {"SIGSTKFLT", 16},
    {"SIGSTOP", 19},  {"SIGTERM", 15}, {"SIGTRAP", 5},    {"SIGTSTP", 20},   {"SIGTTIN", 21},  {"SIGTTOU", 22},
    {"SIGUNUSED", 31}, {"SIGURG", 23}, {"SIGUSR1", 10},   {"SIGUSR2", 12},   {"SIGVTALRM", 26}, {"SIGWINCH", 28},
    {"SIGXCPU", 24},  {"SIGXFSZ", 25},
};
static_assert(std::size(SIGNALS) == 32);

// The number of a signal name ("SIG" included), 0 when the table has none.
int signal_number(const std::string& name) {
    std::size_t lo = 0, hi = std::size(SIGNALS);
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int c = std::strcmp(name.c_str(), SIGNALS[mid].name);
        if (c == 0) return SIGNALS[mid].number;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The signal of a signal word (the text after its "-"); ends the program
// for a signal that does not exist.
int signal_word(const char* word, bool recursive) {
    if (is_digit(word[0])) {
        // Digits only, and at most 63; anything else is named as typed,
        // so that a number too big for an int never wraps into a valid one.
        int sig = 0;
        for (const char* p = word; *p && sig <= 63; ++p) sig = is_digit(*p) ? sig * 10 + (*p - '0') : 64;
        if (sig > 63) error(ERR_MSG | ERR_EXIT, "Unknown signal \"%s\"", word);
        if (sig == 0 && recursive) error(ERR_MSG | ERR_EXIT, "Can't use recursive option (-r) with signal #0");
        return sig;
    }
    std::string name(word);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.compare(0, 3, "SIG") != 0) name.insert(0, "SIG");
    const int sig = signal_number(name);
    if (sig < 1 || sig > 63) {
        error(ERR_MSG, "Unknown signal \"%s\"", name.c_str());
        error(ERR_USAGE, nullptr);
    }
    return sig;
}

// A process id: an optional "-" and digits, within the range of a process
// id (no wrapping: 4294967295 is no way of writing -1).
std::optional<pid_t> parse_pid(const char* text) {
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (!*p) return std::nullopt;
    long long v = 0;
    for (; *p; ++p) {
        if (!is_digit(*p)) return std::nullopt;
        v = v * 10 + (*p - '0');
        if (v > INT_MAX) return std::nullopt;
    }
    return static_cast<pid_t>(negative ? -v : v);
}

struct options {
    int sig = SIGTERM;
    bool quiet = false;
    bool recursive = false;
};

// Sends the signal to one process id or group; false when it failed.
bool signal_one(pid_t pid, const options& o) {
    if (kill(pid, o.sig) == 0) return true;
    if (!o.quiet) error(ERR_SYS, "Couldn't signal PID %d", static_cast<int>(pid));
    return false;
}

// Sends the signal to the process and all its descendants, this process
// excepted; false when anything failed.
bool signal_tree(pid_t pid, const options& o) {
    const auto tree = proc_tree(pid);
    if (!tree) {
        if (!o.quiet) {
            // With the system's text only when the process is not there:
            // a process the table does not show otherwise has no errno.
            if (kill(pid, 0) != 0 && errno == ESRCH)
                error(ERR_SYS, "Couldn't signal PID %d", static_cast<int>(pid));
            else
                error(ERR_MSG, "Couldn't signal PID %d", static_cast<int>(pid));
        }
        return false;
    }
    const pid_t self = getpid();
    bool ok = true;
    for (pid_t p : *tree) {
        if (p == self) continue;
        if (kill(p, o.sig) == 0 || errno == ESRCH) continue;  // one that ended meanwhile is no failure
        if (!o.quiet) error(ERR_SYS, "Couldn't signal PID %d", static_cast<int>(p));
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    options o;
    int i = 1;
    // Option words: exactly "-" and a character that is not a digit.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] && !is_digit(argv[i][1]) && !argv[i][2]; ++i) {
        switch (argv[i][1]) {
        case 'q': o.quiet = true; break;
        case 'r': o.recursive = true; break;
        default: error(ERR_USAGE, nullptr);
        }
    }
    if (i < argc && argv[i][0] == '-') o.sig = signal_word(argv[i++] + 1, o.recursive);
    if (i >= argc) error(ERR_USAGE, nullptr);

    bool ok = true;
    for (; i < argc; ++i) {
        const auto pid = parse_pid(argv[i]);
        // Without -r, 0 and -1 are refused: 0 is this program's own process
        // group (the caller's shell and job), -1 every process it may signal.
        if (!pid || (!o.recursive && (*pid == 0 || *pid == -1))) {
            error(ERR_MSG, "Bad PID - \"%s\"", argv[i]);
            ok = false;
        } else if (o.recursive && *pid <= 0) {
            error(ERR_MSG, "Cannot do recursive kill of PID <= 0");
            ok = false;
        } else if (!(o.recursive ? signal_tree(*pid, o) : signal_one(*pid, o))) {
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
