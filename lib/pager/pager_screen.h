// The pager's terminal side: the start-up of the browsers, the screen
// layout and its windows, drawing, messages and the key loop.  Only this
// header (with screen.h) brings curses into the pager.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "screen.h"
#include "scroll.h"

namespace velkor {

struct pager_windows {
    WINDOW* title = nullptr;   // the title row (optional) and the status row
    WINDOW* header = nullptr;  // pad of head_len rows
    WINDOW* pointer = nullptr; // pointer profiles: 2 columns beside the data
    WINDOW* data = nullptr;    // pad of lines_per_screen rows
    WINDOW* msg = nullptr;     // the last row: messages and the key wait
};
extern pager_windows pager_win;

// The start-up shared by the browsers, after the input was opened: with
// result_stream, a stream on a duplicate of standard output for the
// program's result (else nullptr); then descriptor 3, when a terminal,
// becomes standard output, else a standard output that is not a terminal
// is reopened on /dev/tty; then standard input is reopened on /dev/tty.
// A terminal that cannot be opened is reported only once the screen must
// start.
FILE* pager_terminal_setup(bool result_stream);

// What the browser programs share in reading their arguments.
// A count option's value: digits only (a leading "-" makes it negative).
bool pager_count_value(const char* s, int& out);
// The value of a count option that must be at least min, else the usage
// error.
int pager_count_option(const char* s, int min);
// The -k value (nullptr: none, -1), else the usage error.
int pager_keep_option(const char* s);
// The kept columns: keep when at least 0, else DBKEY's count, at least 1.
void pager_set_keep(int keep);
// -R (the refresh interval) and -F (the file or "!command" watched);
// false for any other option.
bool pager_refresh_option(int c, const char* arg);
// The text browsers' operand after the options: a file, or "!pgm" with
// the words after it; "-" (standard input) when none.
std::string pager_input_operand(int argc, char** argv);
// The table choosers' operands: the table, output columns, then "-d" and
// the display columns.
struct pager_operands {
    const char* table = "-";
    std::vector<const char*> out_names, shown_names;
    bool display_list = false;
};
pager_operands pager_table_operands(int argc, char** argv);
// A title that is always shown: -t, else a non-empty TITLE, else fallback.
void pager_fixed_title(const char* title_opt, const char* fallback);
// The column called name; an unknown name is reported and ends the program.
int pager_column(db_table* t, const char* name);
// The highlight column: -l's, else "_HiGhLiGhT_" when the table has it.
void pager_set_hilite(db_table* t, const char* hilite_opt);
// Loads a stored row into the handle's row buffer, unsplit.
void pager_load_row(db_table* t, const char* raw);

// Reads the header and the first row or line and builds the screen; 1 to
// go on, 0 when the program must not show the screen.
int pager_init();
// Ends the screen and closes the input unless it is at its end.
void pager_cleanup();
// While held, what is written to standard error (and what children
// started then write) is kept, and copied to standard error once the
// screen has ended, so that it neither writes over the screen nor is lost.
void pager_hold_stderr();
void pager_release_stderr();
// The file that keeps held output (opened on first use), -1 when none
// could be made.
int pager_held_fd();
// (Re)creates the header and data pads for the current data_width.
void pager_build_pads();

// Drawing.
void pager_show(int page, int first, int offset, int current);
int pager_draw_line(WINDOW* win, const char* text, int row, unsigned base, const std::string* code);
void draw_overstrike_line(WINDOW* win, const char* text, int row, unsigned base);
void draw_visible_line(WINDOW* win, const char* text, int row, unsigned base);
void pager_point(int line);
void pager_edge_marks(int offset);
void pager_draw_header();
void draw_text_header();
void draw_page_head(int page);
void pager_message(const char* text);
void pager_complain(const char* text);
// Marks the visible parts of the header and data pads for the screen.
void pager_mark_pads(bool header);

// What a program adds to the key loop.  A hook left unset is not called
// (its key beeps).  The hooks draw through pager_show and pager_message
// and may use the page store and the operations declared here.
struct pager_hooks {
    void (*methmenu_run)() = nullptr;         // actodeck: F8, and CR with data
    void (*methmenu_hotkey)(int key) = nullptr;  // actodeck: an upper-case letter
    void (*options_menu)() = nullptr;         // actodeck: F7
    void (*methmenu_reload)() = nullptr;      // actodeck: the method list changed (refresh)
    void (*settings_apply)() = nullptr;       // actodeck: the settings changed (refresh)
    void (*pick_put)() = nullptr;             // tqarrange: CR, KEY_ENTER, F5
    void (*print_pages)() = nullptr;          // the pager family's F5, where printing is built
};
extern pager_hooks pager_hook;

// Where keys come from: wgetch unless a test puts its own reader here.
extern int (*pager_key_source)(WINDOW* win);

// Keys.
int pager_getkey(WINDOW* win);
int pager_command_loop();
int pager_to_page(int page);
int pager_screen_down();
int pager_screen_up();
int pager_right();
int pager_left();
void pager_goto();
int pager_read_number(int col, int most, int dflt, int fkey);
int pager_line_down();
int pager_line_up();
int pager_find(int key);
void pager_search_prompt();
void pager_search();
void pager_select_line(bool message);
int pager_confirm(const char* question);
void pager_help();

// tqarrange's CR, KEY_ENTER and F5: picks the current row up, or puts the
// picked row down at the pointer.
void pick_put();

// Printing.  The command is chosen once: DBPRINT (table builds), else
// PRINTCMD, else "lp -s".
const std::string& pager_print_command();
int pager_print_ask_range();
void pager_print_pages();
// Writes the header lines and pages first..last; answers the pages written.
int pager_print_write(FILE* out, int first, int last);

}  // namespace velkor
