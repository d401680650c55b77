// Starting and ending the pager's screen: the browsers' terminal set-up,
// the screen layout, the soft keys, the signals and cleanup.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "pager_screen.h"

namespace velkor {

pager_windows pager_win;

namespace {

// The signal handler reads this, hence the type. It is set once curses has started and cleared as
// the first step of ending it.
volatile std::sig_atomic_t screen_up = 0;
int tty_errno = 0;  // why /dev/tty could not be opened, 0 when it could
die_hook previous_hook = nullptr;
// Hooking twice would save pager_die_hook as its own predecessor, and it would then call itself
// without end.
bool hook_installed = false;

// What the signal handler writes and sets to give the terminal back: the
// modes the terminal had before curses started and the strings that end
// curses' use of it, prepared while the screen starts.
struct termios saved_modes;
bool have_modes = false;
// A fixed buffer lets the handler send everything with one write, with no allocation or terminfo
// lookup.
char reset_text[512];
std::size_t reset_len = 0;

// tigetstr returns null for a capability the terminal lacks and -1 for a name that is not a string
// capability; both are skipped.
void add_reset(const char* s) {
    if (!s || s == reinterpret_cast<const char*>(-1)) return;
    const std::size_t n = std::strlen(s);
    // A string that does not fit is left out whole, so half an escape sequence is never sent.
    if (reset_len + n >= sizeof reset_text) return;
    std::memcpy(reset_text + reset_len, s, n);
    reset_len += n;
}

// Needs the terminal description that curses loads, so it runs after compat_initscr.
void prepare_reset() {
    reset_len = 0;
    int rows = LINES;
    struct winsize ws;
    // The terminal's own row count is preferred, because curses may take rows out of LINES for the
    // soft labels.
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) rows = ws.ws_row;
    char cap_sgr0[] = "sgr0", cap_cup[] = "cup", cap_cnorm[] = "cnorm", cap_rmkx[] = "rmkx",
         cap_rmcup[] = "rmcup";
    // The order is the order of output: attributes off, cursor to the bottom row, normal cursor,
    // keypad mode off, and last the return from the alternate screen.
    add_reset(tigetstr(cap_sgr0));
    const char* cup = tigetstr(cap_cup);
    // Rows count from zero, so a 24-row terminal gets row 23.
    if (cup && cup != reinterpret_cast<const char*>(-1)) add_reset(tiparm(cup, rows - 1, 0));
    add_reset(tigetstr(cap_cnorm));
    add_reset(tigetstr(cap_rmkx));
    add_reset(tigetstr(cap_rmcup));
}

int held_fd = -1;   // output kept while the screen is up
int saved_err = -1; // standard error while held

// Copies the kept output to standard error.
void flush_held() {
    if (held_fd < 0) return;
    char buf[4096];
    ssize_t n;
    // The descriptor stands at the end after writing, so it is rewound first. Descriptor 2 must
    // already be the real standard error, or the text would go back into the file being read.
    if (::lseek(held_fd, 0, SEEK_SET) == 0)
        while ((n = ::read(held_fd, buf, sizeof buf)) > 0)
            if (::write(2, buf, static_cast<std::size_t>(n)) != n) break;
    ::close(held_fd);
    held_fd = -1;
}

// Ends curses mode; safe to call more than once.
void end_screen() {
    // Output may have been held without the screen ever starting, so it is still released and
    // shown.
    if (!screen_up) {
        pager_release_stderr();
        flush_held();
        return;
    }
    // Cleared first, so that a second call takes the short path above.
    screen_up = 0;
    // The blank labels only reach the terminal through doupdate, which has to come before endwin.
    slk_clear();
    slk_noutrefresh();
    doupdate();
    endwin();
    // Standard error comes back after endwin, so the held messages appear on the normal screen.
    pager_release_stderr();
    flush_held();
}

void pager_die_hook(int status) {
    end_screen();
    if (previous_hook) previous_hook(status);
}

// Ending on a terminating signal: only async-signal-safe work.  The
// terminal gets its modes and its normal screen back, and the program
// ends without waiting for an input command.
extern "C" void pager_on_term(int) {
    // The handler stays installed after the screen has ended; it then leaves the terminal alone
    // and just exits.
    if (screen_up) {
        if (reset_len) {
            ssize_t r = ::write(1, reset_text, reset_len);
            (void)r;
        }
        if (have_modes) ::tcsetattr(0, TCSANOW, &saved_modes);
    }
    ::_exit(10);
}

bool ignored_at_start(int sig) {
    // A null new action only queries the signal. If the query fails, the signal counts as not
    // ignored.
    struct sigaction old;
    return ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void catch_signal(int sig) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = pager_on_term;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(sig, &sa, nullptr);
}

void ignore_signal(int sig) { std::signal(sig, SIG_IGN); }

void set_soft_keys() {
    const pager_program p = pager.profile->program;
    // All eight labels are blanked first, so keys that do not apply to this program show nothing.
    for (int i = 1; i <= 8; ++i) slk_set(i, "", 1);
    slk_set(1, "Help", 1);
    slk_set(3, "Exit", 1);
    slk_set(4, "Search", 1);
    slk_set(6, "Go to", 1);
    switch (p) {
    case pager_program::tqpage:
    case pager_program::scroll:
        if (pager.print) slk_set(5, "Print", 1);
        break;
    case pager_program::actodeck:
        slk_set(5, "Select", 1);
        slk_set(7, "Options", 1);
        slk_set(8, "Menu", 1);
        break;
    case pager_program::tqpicker:
    case pager_program::choose:
        if (pager.selection) slk_set(5, "Select", 1);
        slk_set(8, "Accept", 1);
        break;
    case pager_program::tqarrange:
        slk_set(5, "Pick Up", 1);
        slk_set(8, "Accept", 1);
        break;
    }
    slk_noutrefresh();
    // slk_noutrefresh only queues the labels; this flag records that a terminal update is still
    // due.
    pager.update_pending = true;
}

// Ends the screen, then reports a fatal error.
template <typename... A>
[[noreturn]] void screen_fatal(const char* fmt, A... args) {
    // The screen must end first, or the message would be held or drawn over.
    end_screen();
    // A message without arguments goes through "%s", so a percent sign in it is printed as it
    // stands.
    if constexpr (sizeof...(A) == 0)
        velkor::error(ERR_MSG | ERR_EXIT, "%s", fmt);
    else
        velkor::error(ERR_MSG | ERR_EXIT, fmt, args...);
    // Keeps the noreturn promise even if error() comes back.
    die(error_status());
}

}  // namespace

// Creates the file on first use and returns -1 if that fails, in which case the next call tries
// again.
int pager_held_fd() {
    if (held_fd < 0) {
        const char* dir = std::getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/velkorXXXXXX";
        held_fd = ::mkostemp(tmpl.data(), O_CLOEXEC | O_APPEND);
        // mkostemp has put the real name into tmpl. Once unlinked, the file lives only as long as
        // its descriptors.
        if (held_fd >= 0) ::unlink(tmpl.c_str());
    }
    return held_fd;
}

void pager_hold_stderr() {
    if (saved_err >= 0 || !screen_up) return;
    const int fd = pager_held_fd();
    if (fd < 0) return;
    // Text buffered before the switch still belongs to the real standard error.
    std::fflush(stderr);
    // The copy is closed on exec, but descriptor 2 is not, so a command run meanwhile has its
    // errors held too.
    saved_err = ::fcntl(2, F_DUPFD_CLOEXEC, 0);
    if (saved_err >= 0) ::dup2(fd, 2);
}

void pager_release_stderr() {
    if (saved_err < 0) return;
    // Flushed before the switch back, so buffered text joins the held output in order.
    std::fflush(stderr);
    ::dup2(saved_err, 2);
    ::close(saved_err);
    saved_err = -1;
}

// Points descriptors 0 and 1 at the terminal. The caller's standard output is duplicated first,
// because descriptor 1 may be replaced below. The result is null if no stream was asked for or it
// could not be made.
FILE* pager_terminal_setup(bool result_stream) {
    FILE* result = nullptr;
    if (result_stream) {
        int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) result = ::fdopen(fd, "w");
    }
    tty_errno = 0;
    if (::isatty(3)) {
        ::dup2(3, 1);
        ::close(3);
    } else if (!::isatty(1)) {
        int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
        if (fd < 0) tty_errno = errno;
        else {
            ::dup2(fd, 1);
            ::close(fd);
        }
    }
    int fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // The earlier failure, from opening for output, is the one kept.
        if (!tty_errno) tty_errno = errno;
    } else {
        ::dup2(fd, 0);
        ::close(fd);
        // An end-of-file mark left from the former input would otherwise make reads from the
        // terminal fail.
        std::clearerr(stdin);
    }
    return result;
}

void pager_build_pads() {
    // The pads are at least as wide as the screen: 80 columns with a data width of 132 give 132.
    const int width = std::max(pager.cols, pager.data_width);
    if (pager_win.header) delwin(pager_win.header);
    pager_win.header = nullptr;
    if (pager.head_len > 0) {
        pager_win.header = newpad(pager.head_len, width);
        wattrset(pager_win.header, A_BOLD);
    }
    if (pager_win.data) delwin(pager_win.data);
    // A pad cannot have zero rows, hence the minimum of one.
    pager_win.data = newpad(std::max(pager.lines_per_screen, 1), width);
}

int pager_init() {
    // Returning 0 here leaves the terminal untouched, as curses has not started.
    if (!pager_start_input()) return 0;
    const pager_program prog = pager.profile->program;
    const bool text = pager.profile->text_source;

    // 5. Curses.
    if (tty_errno) {
        // pager_terminal_setup only recorded the failure. errno is put back because later calls
        // may have changed it.
        errno = tty_errno;
        velkor::error(ERR_SYS | ERR_EXIT, "Can't open \"%s\"", "/dev/tty");
    }
    // Read before curses starts, since it may install handlers of its own for these signals.
    const bool term_ignored = ignored_at_start(SIGTERM);
    const bool int_ignored = ignored_at_start(SIGINT);
    // Must precede compat_initscr, which changes the modes.
    have_modes = ::tcgetattr(0, &saved_modes) == 0;
    // slk_init has an effect only when called before curses is initialised.
    slk_init(1);
    compat_initscr();
    screen_up = 1;
    if (!hook_installed) {
        previous_hook = set_die_hook(pager_die_hook);
        hook_installed = true;
    }
    nonl();
    noecho();
    cbreak();
    prepare_reset();

    // 6.
    pager.cols = COLS;
    // One row goes to the status line and one to messages. With 24 lines that leaves 22, or 21
    // with a title row.
    int rows = LINES - 2;
    pager.widest = pager.profile->pointer ? COLS - 2 : COLS;
    // 7.
    int top;
    if (pager.title_row) {
        pager_win.title = newwin(2, COLS, 0, 0);
        wattrset(pager_win.title, A_REVERSE);
        std::string line = newtitle(COLS, pager.has_title ? pager.title.c_str() : nullptr,
                                    pager.profile->label, 0);
        mvwaddnstr(pager_win.title, 0, 0, line.c_str(), COLS);
        wattrset(pager_win.title, A_NORMAL);
        pager.status_row = 1;
        --rows;
        top = 2;
    } else {
        pager_win.title = newwin(1, COLS, 0, 0);
        pager.status_row = 0;
        top = 1;
    }
    pager.header_row = top;
    // 8.
    if (!text) {
        pager_make_scroll_stops();
    } else {
        // Kept columns and the two pointer columns do not scroll: 80 columns with 10 kept and a
        // pointer leave 68.
        pager.visible_width = COLS - pager.keep_len - (pager.profile->pointer ? 2 : 0);
        if (pager.visible_width < 1)
            screen_fatal("KeepLen (-k) too large for this screen (max %d)",
                         prog == pager_program::choose ? COLS - 3 : COLS - 1);
    }
    pager.offset = pager.keep_len;
    // 9.
    int data_row = top;
    bool draw_header_now = false;
    if (pager.head_len > 0) {
        rows -= pager.head_len;
        data_row += pager.head_len;
        // Here the header stands apart from the pages and costs one more row: with top 2 and
        // head_len 2, data starts at row 5.
        if (pager.page_head == 0) {
            draw_header_now = true;
            --rows;
            ++data_row;
        }
    }
    pager.data_row = data_row;
    // 10.
    pager_win.msg = newwin(1, COLS, LINES - 1, 0);
    keypad(pager_win.msg, TRUE);
    if (const char* nt = std::getenv("NOTIMEOUT"); nt && *nt) notimeout(pager_win.msg, TRUE);
    // 11.
    pager.lines_per_screen = rows > 0 ? rows - rows % pager.rec_len : 0;
    // Only whole records are shown: 22 rows with a record length of 4 give 20. A record taller
    // than the rows gives 0 and ends here.
    if (pager.lines_per_screen < 1) screen_fatal("Screen too small or RecLen or HeadLen too big.");
    // 13. (The pads are made once every size is known.)
    pager.items_per_page = pager.lines_per_screen;
    if (prog == pager_program::scroll) {
        if (pager.page_len > 0) pager.items_per_page = pager.page_len;
        // A page of 66 lines cannot fit on 21 rows, so paging is switched to ff_paging and a line
        // position is shown.
        if (pager.items_per_page - pager.page_head > pager.lines_per_screen) {
            pager.ff_paging = true;
            mvwaddstr(pager_win.title, pager.status_row, COLS - 34, "Line:");
        }
    }
    // Has to wait for lines_per_screen, which sets the data pad's height, and come before the
    // header is drawn.
    pager_build_pads();
    if (draw_header_now) {
        if (text) draw_text_header();
        else pager_draw_header();
    }
    // 12.
    pager.cur_line = -1;
    if (pager.profile->pointer) {
        pager_win.pointer = newwin(pager.lines_per_screen, 2, data_row, 0);
        wattrset(pager_win.pointer, A_BOLD);
        // The pointer starts on the first line after the page heading; programs without one keep
        // -1.
        pager.cur_line = pager.page_head;
        if (!pager.no_data) mvwaddch(pager_win.pointer, 0, 0, ACS_RARROW | A_BOLD);
        wnoutrefresh(pager_win.pointer);
    }
    // 14.
    mvwaddstr(pager_win.title, pager.status_row, COLS - 12, "Page:");
    if (prog == pager_program::scroll) mvwaddstr(pager_win.title, pager.status_row, COLS - 24, "Column:");
    wattrset(pager_win.title, A_BOLD);
    wnoutrefresh(pager_win.title);
    pager.update_pending = true;
    // 15.
    set_soft_keys();
    // A signal that was ignored when the program started gets no handler here.
    if (!term_ignored) catch_signal(SIGTERM);
    if (prog == pager_program::tqpage || prog == pager_program::scroll) {
        if (!int_ignored) catch_signal(SIGINT);
    } else {
        // The remaining programs do not end on an interrupt.
        ignore_signal(SIGINT);
    }
    // Writing to a command that has gone then fails with EPIPE instead of killing the program.
    if (prog == pager_program::actodeck) ignore_signal(SIGPIPE);
    return 1;
}

void pager_cleanup() {
    // Ignored first, so an interrupt cannot cut the restoring of the terminal short.
    ignore_signal(SIGINT);
    end_screen();
    if (!pager.eof) pager_close();
}

}  // namespace velkor
