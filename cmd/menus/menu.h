// The menu program: the records of a menu level, its options and their
// directives, the menu file reader and the program-wide state that the
// screen, the key loop and the directive runner share.
//
// The reader knows no curses: everything it has to show (the errors of a
// file, the notes on the message line) goes through one menu_sink, so
// that the terminal screen, the GUI build's standard error and the unit
// tests each supply their own.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkor.h"

// The curses window of a level; the reader's units never open one, so the
// type stays opaque here.
struct _win_st;

namespace velkor::menus {

// The option flag word; the command runner takes it as its run flags.
enum : std::uint16_t {
    RUN_NOPAUSE = 0x0001,
    OPT_NORETURN = 0x0002,
    OPT_WAIT = 0x0004,
    OPT_PAUSE = 0x0008,
    OPT_AUDIT = 0x0010,
    OPT_WINDOW = 0x0020,
    OPT_CHECK_REDRAW = 0x0040,
    OPT_UNUSED_REDRAW = 0x0080,  // cleared with OPT_CHECK_REDRAW; nothing sets it
    OPT_KEEP_SCREEN = 0x0100,
    OPT_NOTIMEOUT = 0x0200,
    RUN_CLOSE_FD3 = 0x0400,
    OPT_NEEDTTY = 0x0800,
    OPT_DYNAMIC = 0x1000,
    OPT_NOSETSID = 0x2000,
    OPT_HAS_DIRECTIVES = 0x4000,
    OPT_APPLICATION = 0x8000,
};

// The flags a new option starts with.
inline constexpr std::uint16_t OPT_NEW = OPT_WINDOW | OPT_CHECK_REDRAW | OPT_KEEP_SCREEN;
// The two repaint bits that go together.
inline constexpr std::uint16_t OPT_REDRAW_BITS = OPT_CHECK_REDRAW | OPT_UNUSED_REDRAW;

// menu_type values.
enum : unsigned { MENU_NORMAL = 0, MENU_APPLICATION = 1, MENU_BUTTONBAR = 2, MENU_PULLDOWN = 3 };

// directive_rec types.
enum : std::uint16_t {
    DIR_CD = 1,
    DIR_PROMPT = 2,
    DIR_SET = 3,
    DIR_IF = 4,
    DIR_EVAL = 5,
    DIR_CONFIRM = 6,
    DIR_VERIFY = 7,
    DIR_CHOOSE = 8,
    DIR_WHEN = 9,
    DIR_BEFORE = 10,
};

// Longest option label accepted.
inline constexpr std::size_t LABEL_MAX = 60;
// A menu file line and its terminating zero.
inline constexpr std::size_t LINE_SIZE = 1024;
// A verify failure text and its terminating zero.
inline constexpr std::size_t VERIFY_TEXT_SIZE = 100;

// A text that may be absent, in one pointer: an option has a dozen of
// them and most stay absent, and menus of thousands of options are read.
// The texts nearly every option has (its action or submenu, its
// capabilities) stay in place, without an allocation of their own.
class maybe_text {
public:
    maybe_text() = default;
    maybe_text(std::nullopt_t) {}
    maybe_text(std::string s) : p_(std::make_unique<std::string>(std::move(s))) {}
    maybe_text(const char* s) : p_(std::make_unique<std::string>(s)) {}
    maybe_text(const maybe_text& o) : p_(o.p_ ? std::make_unique<std::string>(*o.p_) : nullptr) {}
    maybe_text(maybe_text&&) noexcept = default;
    maybe_text& operator=(const maybe_text& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<std::string>(*o.p_) : nullptr;
        return *this;
    }
    maybe_text& operator=(maybe_text&&) noexcept = default;
    maybe_text& operator=(std::string s) {
        p_ = std::make_unique<std::string>(std::move(s));
        return *this;
    }
    maybe_text& operator=(const char* s) { return *this = std::string(s); }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return p_ != nullptr; }
    const std::string& operator*() const { return *p_; }
    std::string& operator*() { return *p_; }
    const std::string* operator->() const { return p_.get(); }
    std::string value_or(std::string_view other) const { return p_ ? *p_ : std::string(other); }
    void reset() { p_.reset(); }

private:
    std::unique_ptr<std::string> p_;
};

struct directive_rec {
    std::uint16_t type = 0;
    std::optional<std::string> arg1;
    std::optional<std::string> arg2;
};
using directive_list = std::vector<directive_rec>;

struct option_rec {
    std::string label;
    std::optional<std::string> action;
    std::optional<std::string> submenu;
    directive_list directives;
    maybe_text return_value;
    maybe_text help;
    maybe_text manual;
    directive_list when;
    std::optional<std::string> capabilities;
    maybe_text button;
    maybe_text icon;
    maybe_text tip;
    std::uint16_t flags = 0;
    std::int16_t row = 0;
    std::int16_t col = 0;
    // What the capability expression answered when it was read, against
    // the rights of menu_rec::rights: 1 granted, 0 not; -1 not known.
    std::int8_t cap_answer = -1;
    // GUI build: the label expanded when the option was last sent or run.
    maybe_text expanded_label;
};

struct menu_rec {
    maybe_text title;
    std::string file;
    std::string name;
    maybe_text help;
    maybe_text after;
    std::vector<std::unique_ptr<option_rec>> options;
    // The options read; with drop_refused also those left out.
    std::uint16_t count = 0;
    // The sum of the label lengths while reading, their mean afterwards.
    std::uint32_t width = 0;
    maybe_text manual;
    bool audit = false;
    bool dynamic_title = false;
    bool has_directives = false;
    _win_st* window = nullptr;
    std::uint16_t current = 0;
    directive_list directives;
    unsigned type = MENU_NORMAL;
    // The user's rights as the reader found them, against which the
    // options' capability expressions were answered; none when no option
    // has one.
    std::optional<velkor::cap_rights> rights;
    // Set by the caller that shows the menu: an option whose capability
    // expression these rights refuse is left out while reading, as
    // buildmenu would drop it (a large menu then never holds the options
    // its user cannot have).  Only while no directive of the menu could
    // change the rights first: a file in which one follows such an option
    // is read again whole.
    bool drop_refused = false;
    // GUI build: the widget the menu was sent under; whether its title or
    // labels are dynamic (sent again after an option with directives ran);
    // on the top menu, the cascades of that kind to send again; the
    // menu-level icon.
    std::string widget;
    bool resend = false;
    std::vector<menu_rec*> dynamic_menus;
    maybe_text icon;
};

// Where the reader and the screen report.  error() is one menu-file error:
// file is the menu name being read, line its line number (0 for an
// error without one), index the count of errors reported for the file so
// far, this one included.  wait() lets the user read the errors.
// message() and clear_message() are the message line.
class menu_sink {
public:
    virtual ~menu_sink() = default;
    virtual void error(const std::string& file, int line, int index, const std::string& text) = 0;
    virtual void wait() = 0;
    virtual void message(bool wait, const std::string& text) = 0;
    virtual void clear_message() = 0;
};

// GUI mode's sink: errors and messages go to standard error, one a line;
// the first error of a file with a line number comes after the line
// "Errors found in FILE".  Nothing waits.
class stderr_sink : public menu_sink {
public:
    void error(const std::string& file, int line, int index, const std::string& text) override;
    void wait() override {}
    void message(bool wait, const std::string& text) override;
    void clear_message() override {}

private:
    bool headed_ = false;  // the heading for the file being read was written
};

// The sink the reader and the screen report to; the program sets it before
// the first level.
void set_sink(menu_sink* sink);
menu_sink& sink();

// One menu-file error through the sink, with the current line number and
// counted for the file being read.  The text is used as it is.
void errmsg(const std::string& text);
// printf-style form of errmsg for the system's own messages.
void errmsgf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void errmsg_wait();

// Fills a record whose file is set: 0 when the menu can be shown, -1
// otherwise (file not found, errors found, or no option).
int readmenu(menu_rec& menu);

// The splitter of lines and directive arguments: skips blanks and tabs,
// puts the word up to the next blank, tab or newline into word, skips the
// blanks and tabs after it and returns the rest cut at its newline; none
// when nothing follows the word.
std::optional<std::string_view> next_word(std::string_view text, std::string& word);

// The base name of a menu name: without its directory part
// and without the text from its last dot on.
std::string menu_base_name(std::string_view file);

// The keyword table, for the units: the keywords in table order.
std::vector<std::string_view> keyword_names();

// Program-wide state.
extern bool gui_mode;
// The GUI server's protocol version while in GUI mode.
extern int gui_version;
extern int debug;
// The full path of the audit command once an audit directive located it.
extern std::optional<std::string> audit_command;
// Whether the first audit directive of the process has looked for it.
extern bool audit_located;
// Markers for the GUI build: a title or label with a dollar sign or a
// backquote was read; an option has directives.
extern bool seen_dynamic;
extern bool seen_option_directives;
// Test seam: forget the kept MENUDIR and the audit command.
void reset_reader_state();

// ---- The program (terminal mode) ------------------------------------------

extern int tty_fd;            // whose modification time shows terminal output
extern std::string top_menu;  // the top menu's name
extern int level;             // menu levels open; the top menu is level 1
extern bool top_request;      // the Top key unwinds the levels to level 1
extern bool confirm_exit;     // -c
extern bool use_stderr;       // -f
extern bool shell_allowed;
extern std::optional<std::string> shell_command;  // -S, else MENU_SHELL
extern bool index_enabled;    // cleared by -I
extern int timeout;           // -t, -T
extern bool timeout_in_commands;  // -T

// Screen state.
extern _win_st* message_window;  // 3 rows at the bottom, one for the process
extern bool message_shown;  // a message stands without a wait
extern std::time_t option_start;
extern bool dirty;  // a directive may have written to the terminal

// Terminal set-up and end.
void initcurses();
// Clears the soft labels and ends curses (once).
void end_curses();
// Ends curses at once (endwin), leaving the screen as it is.
void end_curses_now();
// The soft keys; F2 shows "Manual" when the menu or its current option has
// a manual.
void set_labels(const menu_rec* menu);
// The menu window of a level: made when the level starts, deleted when it
// ends.
void open_menu_window(menu_rec& menu);
// Keypad on, and notimeout when NOTIMEOUT is set: for every window that
// reads keys.
void window_setup(_win_st* win);
void close_menu_window(menu_rec& menu);
// Marks the whole menu window for repaint at its next refresh.
void repaint_menu_window(menu_rec& menu);
// Clears the terminal's screen without telling curses (which keeps the
// menu for its repaint).
void tty_clear_screen();

int buildmenu(menu_rec& menu);
int getcmd(menu_rec& menu);
// One key from a window (keypad on), through the idle time-out.
int read_key(_win_st* win);

void message(bool wait, const std::string& text);
void clear_message();
// The error window and the message line of terminal mode.
menu_sink& terminal_sink();

bool tty_written();
void redraw_if_needed(bool refresh);

// 1 when every directive of the list passed, 0 at the first that failed.
int do_directives(const directive_list& list);
int ask_confirm(const std::string& question);

int runmenu(const std::string& spec);

// The Index key: asks the menu-tree viewer (started on the top menu the
// first time) for a menu, starting from the one this menu text names, and
// opens the menu chosen as a new level.
void gotomenu(const std::string& spec);
// Ends the viewer, when one runs: its pipes closed, killed and reaped.
// The fatal-signal handler calls it too, so it does only what is safe in
// a signal handler (close, kill, waitpid).
void close_index();
int interpret(menu_rec& menu);
// The level on the screen, or none (between levels and before the first).
extern menu_rec* shown_menu;
// The option being run, while its directives run; none otherwise.
extern const option_rec* current_option;
// The shell command came from -S (the application's own command line).
extern bool shell_from_options;

// ---- Running commands ------------------------------------------------------

// Runs the command line with the run flags (the option flag word): the
// screen handed over and given back, its output captured and shown.  The
// command's exit status; 1 for an absent or empty command (nothing runs);
// -1 when it could not start or a signal ended it.
int runcmd(const std::optional<std::string>& command, unsigned flags);
// Starts the command and waits for it; with OPT_WINDOW its error output
// (and with OPT_PAUSE its standard output too) is read into lines.
int spawn_cmd(const std::string& command, unsigned flags, vec& lines);
// The captured lines of a command: one on the message line, more in the
// output box, page by page.
void message_box(bool failed, vec lines);
// The prompt directive: 1 when the user accepted a value, else 0.
int promptvar(const std::string& var, const std::string& text, const std::optional<std::string>& format);
// The choose directive: 0 when the variable was set from the command's
// first line, else the command's status (-1 when it could not start).
int run_choose_directive(const std::string& var, const std::string& command);
// Appends the event to the audit trail (code -1: none).
int run_audit(int code, const std::string& text);

// The keys of the help, manual, shell escape and edit (key loop).
// show_help: true when the option help was shown (the next help key then
// shows the general help).
bool help_key(menu_rec& menu, bool option_help_shown);
void shell_escape();
// The shell escape's command: -S, else MENU_SHELL, else "exec" and SHELL
// (the system's shell when unset); a leading "+" asks for a root shell.
const std::string& shell_escape_command();

// ---- GUI mode (GUI build) -------------------------------------------------

// The widget of the menu last addressed by a request: the confirm and
// prompt requests go to its window.
extern std::string gui_last_widget;
// The GUI front end: the top menu sent as a button bar (-b, or a
// button-bar menu) or a menu window, then the server's requests served
// until it says exit.
void gui_main(bool button_bar);
// Whether -b was given, and the process -K names.
extern bool button_bar;
extern long kill_pid;

// ---- Signals and time-outs -----------------------------------------------

// The terminal's modes before curses starts, and, once it has started,
// the strings that give the terminal back: prepared for the handlers.
void save_shell_modes(int fd);
void prepare_terminal_reset();
void setsigs();
// A signal's handler, without SA_RESTART (a wait the signal interrupts
// ends); a signal that cannot be caught refuses quietly.
void set_action(int sig, void (*handler)(int));
// The trapped-signal exit (a signal handler).
[[noreturn]] void fatal_signal(int sig);
// The suspend handler (SIGTSTP).
void suspend_resume(int sig);
// While a command runs the suspend key stops only the command.
void suspend_ignore();
void suspend_restore();
// One key from the window, with the idle alarm armed when -t or -T was
// given; also repaints after a suspended Menu was continued.
int timed_getch(_win_st* win);
// The time-out exit.
[[noreturn]] void timeout_expire();
// Whether the time-out expired while a command ran; a wait interrupted by
// the alarm calls timeout_expire when it did.
bool timeout_pending();
// The command-time alarm of -T around a command's run.
void command_alarm_start();
void command_alarm_stop();
// The idle alarm around one call of the field editor.
void field_alarm_start();
void field_alarm_stop();

// The latest moment at which the terminal may have been written, from
// its modification time; none when it cannot be read.
std::optional<std::time_t> tty_last_write();


}  // namespace velkor::menus
