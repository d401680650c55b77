// The message box on a curses screen and the Return pause outside curses.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

#include "screen.h"

namespace velkor {

namespace {

constexpr const char* PRESS_ANY_KEY = "Press any key to continue";
constexpr int BOX_SECONDS = 120;

volatile sig_atomic_t box_timed_out = 0;
volatile sig_atomic_t pause_timed_out = 0;

void set_alarm_action(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGALRM, &sa, nullptr);
}

// The box's time-out: further alarms are ignored; the read that waits for
// the key returns with EINTR (no SA_RESTART).
void box_alarm(int) {
    box_timed_out = 1;
    set_alarm_action(SIG_IGN);
}

// The pause's time-out: SIGALRM goes back to its default action.
void pause_alarm(int) {
    pause_timed_out = 1;
    set_alarm_action(SIG_DFL);
}

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

}  // namespace

void bxmsgv(bool wait, const vec& lines) {
    int w = 0;
    for (const auto& line : lines) w = std::max(w, static_cast<int>(line.size()));
    if (wait) w = std::max(w, static_cast<int>(std::char_traits<char>::length(PRESS_ANY_KEY)));
    int n = static_cast<int>(lines.size());

    // The box starts on row 1 and ends on the last column; one that does
    // not fit is cut to the screen.
    int height = std::min(n + 2, LINES - 1);
    int width = std::min(w + 4, COLS);
    if (height < 1 || width < 1) return;
    WINDOW* win = newwin(height, width, 1, COLS - width);
    if (!win) return;

    wattrset(win, A_BOLD);
    box(win, 0, 0);
    for (int i = 0; i < n && i < height - 2; ++i)
        if (width > 4) mvwaddnstr(win, i + 1, 2, lines[i].c_str(), width - 4);
    wrefresh(win);

    struct sigaction sa {}, old {};
    sa.sa_handler = box_alarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    box_timed_out = 0;
    sigaction(SIGALRM, &sa, &old);
    alarm(BOX_SECONDS);

    if (wait && !box_timed_out) {
        int col = std::max(1, width - 27);
        if (width - 1 - col > 0) mvwaddnstr(win, height - 1, col, PRESS_ANY_KEY, width - 1 - col);
        wrefresh(win);
        keypad(win, TRUE);
        if (!box_timed_out) wgetch(win);
        // curses hands the interrupted read's ERR out once more on the next
        // read; drop it so that the caller's next key is a real one.
        if (box_timed_out) flushinp();
    }

    alarm(0);
    sigaction(SIGALRM, &old, nullptr);
    delwin(win);
}

void fpause(int seconds) {
    file_ptr in(std::fopen("/dev/tty", "r"));
    if (!in) return;
    file_ptr out(std::fopen("/dev/tty", "w+"));
    if (!out) return;

    pause_timed_out = 0;
    set_alarm_action(pause_alarm);
    std::fputs("\r\nPress RETURN To Continue ... ", out.get());
    std::fflush(out.get());
    alarm(seconds > 0 ? static_cast<unsigned>(seconds) : 0);

    // Return or newline answers; so does the end of the terminal's input
    // (a hung-up line would otherwise be waited for forever).
    bool answered = false;
    for (;;) {
        int c = std::getc(in.get());
        if (c == '\r' || c == '\n') {
            answered = true;
            break;
        }
        if (c != EOF) continue;
        if (pause_timed_out) break;
        if (std::ferror(in.get()) && errno == EINTR) {
            std::clearerr(in.get());
            continue;
        }
        answered = true;
        break;
    }

    if (answered) {
        alarm(0);
        set_alarm_action(SIG_IGN);
        std::fputs("\r\n", out.get());
    } else {
        set_alarm_action(SIG_IGN);
        std::fputs("timeout!\n", out.get());
    }
}

}  // namespace velkor
