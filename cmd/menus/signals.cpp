// Menu's signals: the keyboard signals meant for the commands it runs are
// ignored, the signals that mean the login is over end it tidily, the
// suspend key stops it for a while, and -t/-T end it when the terminal
// has been idle too long.
//
// The handlers do only what is safe in a handler: they give the terminal
// back from strings prepared at start-up and write with write(2), or they
// note the signal; the key reads and the waits, which the signal
// interrupts (no SA_RESTART), act on the note in the main flow.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "menu.h"
#include "screen.h"

namespace velkor::menus {

namespace {

volatile sig_atomic_t expired = 0;    // the idle time-out ran out
volatile sig_atomic_t continued = 0;  // Menu was suspended and continued

// The terminal's descriptor and modes for the handlers.
int term_fd = -1;
struct termios shell_modes;
bool have_shell_modes = false;

// Prepared control strings: what ends curses' use of the terminal (the
// cursor to the bottom-left corner, attributes off, the cursor shown, the
// keypad and the alternate screen left), and what returns to it after a
// suspend (the keypad again).
char end_seq[512];
std::size_t end_len = 0;
char suspend_seq[256];
std::size_t suspend_len = 0;
char resume_seq[64];
std::size_t resume_len = 0;

void append(char* buf, std::size_t size, std::size_t& len, const char* s) {
    if (!s || s == reinterpret_cast<const char*>(-1)) return;
    const std::size_t n = std::strlen(s);
    if (len + n >= size) return;
    std::memcpy(buf + len, s, n);
    len += n;
}

const char* cap(const char* name) { return tigetstr(const_cast<char*>(name)); }

void put(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}
void put(int fd, const char* s) { put(fd, s, std::strlen(s)); }

void on_idle_alarm(int) { expired = 1; }

// The -T alarm while a command runs: re-armed for the rest of the time
// until the terminal has been idle for the whole time-out.
void timeout_rearm(int) {
    const int saved = errno;
    const std::optional<std::time_t> last = tty_last_write();
    const std::time_t now = std::time(nullptr);
    const std::time_t idle = last ? now - *last : now;
    if (idle >= timeout) {
        expired = 1;
    } else {
        set_action(SIGALRM, timeout_rearm);
        alarm(static_cast<unsigned>(timeout - idle + 1));
    }
    errno = saved;
}

struct sigaction saved_alarm;
struct sigaction saved_tstp;

void arm(void (*handler)(int), unsigned seconds) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &saved_alarm);
    alarm(seconds);
}

void disarm() {
    alarm(0);
    sigaction(SIGALRM, &saved_alarm, nullptr);
}

// After a continue: the screen repainted whole.
void repaint_if_continued(WINDOW* win) {
    if (!continued) return;
    continued = 0;
    clearok(curscr, TRUE);
    wrefresh(win);
}

}  // namespace

void set_action(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    // Signals that cannot be caught or are the C library's own (9, 19,
    // 32, 33) refuse: that is no error.
    sigaction(sig, &sa, nullptr);
}


void save_shell_modes(int fd) {
    term_fd = fd;
    have_shell_modes = tcgetattr(fd, &shell_modes) == 0;
}

void prepare_terminal_reset() {
    const char* cup = cap("cup");
    if (cup && cup != reinterpret_cast<const char*>(-1))
        append(end_seq, sizeof end_seq, end_len, tiparm(cup, LINES - 1, 0));
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) append(end_seq, sizeof end_seq, end_len, cap(name));
    for (const char* name : {"sgr0", "cnorm", "rmkx"}) append(suspend_seq, sizeof suspend_seq, suspend_len, cap(name));
    append(resume_seq, sizeof resume_seq, resume_len, cap("smkx"));
}

void fatal_signal(int sig) {
    static const char* const names[] = {
        nullptr,
        "hangup",
        "interrupt",
        "quit",
        "illegal instruction",
        "trace",
        "abort",
        "bus error",
        "floating point exception",
        "arrgghhh! - this shouldn't happen",
        nullptr,
        "segmentation violation",
        nullptr,
        "write on a pipe with no one to read it",
        "alarm call",
        "terminate",
    };
    if (!gui_mode && term_fd >= 0) {
        put(term_fd, end_seq, end_len);
        if (have_shell_modes) tcsetattr(term_fd, TCSADRAIN, &shell_modes);
    }
    put(2, "\nNavoria - ");
    if (sig > 0 && sig < static_cast<int>(sizeof names / sizeof names[0]) && names[sig]) {
        put(2, names[sig]);
    } else {
        char num[16];
        int n = 0;
        char digits[12];
        unsigned v = static_cast<unsigned>(sig < 0 ? -sig : sig);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < 11);
        std::size_t len = 0;
        std::memcpy(num, "signal ", 7);
        len = 7;
        if (sig < 0) num[len++] = '-';
        while (n > 0 && len < sizeof num) num[len++] = digits[--n];
        put(2, num, len);
    }
    put(2, " trapped\n");
    close_index();
    _exit(1);
}

void suspend_resume(int) {
    const int saved = errno;
    struct termios prog;
    const bool have_prog = term_fd >= 0 && tcgetattr(term_fd, &prog) == 0;
    if (!gui_mode && term_fd >= 0) {
        put(term_fd, suspend_seq, suspend_len);
        if (have_shell_modes) tcsetattr(term_fd, TCSADRAIN, &shell_modes);
    }
    set_action(SIGTTOU, SIG_DFL);
    set_action(SIGTSTP, SIG_DFL);
    sigset_t tstp, old;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, &old);
    kill(getpid(), SIGTSTP);
    // Stopped here until continued.
    sigprocmask(SIG_SETMASK, &old, nullptr);
    set_action(SIGTSTP, suspend_resume);
    set_action(SIGTTOU, SIG_IGN);
    if (!gui_mode && have_prog) {
        tcsetattr(term_fd, TCSADRAIN, &prog);
        put(term_fd, resume_seq, resume_len);
    }
    continued = 1;
    errno = saved;
}

void setsigs() {
    set_action(SIGHUP, fatal_signal);
    set_action(SIGINT, SIG_IGN);
    if (debug) {
        // Curses' own clean-up handlers give way to the defaults.
        set_action(SIGQUIT, SIG_DFL);
        set_action(SIGTERM, SIG_DFL);
        set_action(SIGTSTP, SIG_DFL);
        return;
    }
    set_action(SIGQUIT, SIG_IGN);
    for (int sig = 4; sig <= 14; ++sig) set_action(sig, fatal_signal);
    for (int sig = 15; sig <= 64; ++sig) set_action(sig, SIG_IGN);
    set_action(SIGCHLD, SIG_DFL);
    set_action(SIGTRAP, SIG_DFL);
    if (shell_allowed) {
        set_action(SIGTSTP, suspend_resume);
        set_action(SIGCONT, SIG_DFL);
        set_action(SIGTTOU, SIG_DFL);
        set_action(SIGTTIN, SIG_DFL);
    }
}

void suspend_ignore() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, &saved_tstp);
}

void suspend_restore() { sigaction(SIGTSTP, &saved_tstp, nullptr); }

int timed_getch(WINDOW* win) {
    for (;;) {
        if (timeout > 0) arm(on_idle_alarm, static_cast<unsigned>(timeout + 1));
        errno = 0;
        const int key = wgetch(win);
        const int err = errno;
        if (timeout > 0) disarm();
        if (expired) timeout_expire();
        if (continued) {
            repaint_if_continued(win);
            if (key == ERR) continue;
        }
        if (key == ERR && err == EINTR) continue;
        return key;
    }
}

void field_alarm_start() {
    if (timeout > 0) arm(on_idle_alarm, static_cast<unsigned>(timeout + 1));
}

void field_alarm_stop() {
    if (timeout > 0) disarm();
    if (expired) timeout_expire();
    repaint_if_continued(message_window);
}

void command_alarm_start() {
    if (timeout > 0) arm(timeout_rearm, static_cast<unsigned>(timeout / 2 + 1));
}

void command_alarm_stop() {
    if (timeout > 0) disarm();
}

bool timeout_pending() { return expired != 0; }

void timeout_expire() {
    if (!gui_mode) end_curses_now();
    std::fflush(nullptr);
    put(2, "\r\nNavoria - timeout\n");
    set_action(SIGHUP, SIG_IGN);
    kill(0, SIGHUP);
    close_index();
    velkor::die(1);
}

// Linux advances a terminal's modification time at most once per aligned
// 8-second block: it keeps the time of the first write in each block, so
// a later write in the same block leaves no trace.  The latest moment the
// terminal may have been written is therefore the end of the block its
// time is in (but never later than now).  Output counts as written since
// a moment when that end is at or after it (a repaint too many is
// harmless, a missing one leaves the screen garbled), and the idle time
// of -T is counted from it (never early, at most 7 seconds late).
std::optional<std::time_t> tty_last_write() {
    struct stat st;
    if (fstat(tty_fd, &st) != 0) return std::nullopt;
    const std::time_t now = std::time(nullptr);
    const std::time_t end = st.st_mtime | 7;
    return end < now ? end : now;
}

}  // namespace velkor::menus
