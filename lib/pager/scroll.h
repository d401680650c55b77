// The screen pager: table rows or text lines shown page by page on a
// character terminal.  One library serves six programs; each fixes a
// profile (the input source, the line item, the keys and the texts).
//
// This header holds the parts that need no terminal: the profiles, the
// state, the lazy page store with its two sources (an open table, a text
// stream), the display-line layout and scroll stops of the table builds,
// the highlight map and the line renderers as text-to-cells functions.
// The curses side (windows, drawing, the key loop) is declared in
// pager_screen.h.
#pragma once

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db.h"
#include "velkor.h"

namespace velkor {

// ---- Profiles --------------------------------------------------------------

enum class pager_program { actodeck, tqpicker, tqarrange, tqpage, choose, scroll };

struct pager_profile {
    pager_program program;
    bool text_source;     // text lines rather than table rows
    bool pointer;         // a pointer moves line by line
    bool keeps_raw;       // rows keep their text as read, for output
    const char* label;    // the title line's left text
};

const pager_profile& pager_profile_of(pager_program program);

// ---- Page store ------------------------------------------------------------

// The longest text line kept; the rest of a longer line is dropped.
inline constexpr std::size_t PAGER_LINE_MAX = 2047;
// The most scroll stops of a table.
inline constexpr int PAGER_MAX_STOPS = 511;
// The page array's size when the screen starts.
inline constexpr int PAGER_INITIAL_PAGES = 100;

struct pager_line {
    std::unique_ptr<char[]> text;       // the display line; null ends a page
    const std::string* hilite = nullptr;  // interned highlight code, or none
    std::unique_ptr<char[]> raw;        // the row as read (profiles that output rows)
    int selected = 0;
};

struct pager_page {
    std::unique_ptr<pager_line[]> items;  // items_per_page + 1 slots
    int nselected = 0;
};

// A row remembered across a reload: its key-column values and a mark (1
// the current row, 2 a selected row, 3 both).
struct pager_remembered {
    vec keys;
    int mark = 0;
};

// Line renderers.
enum class pager_renderer { table, overstrike, visible };

// ---- Highlight map ---------------------------------------------------------

struct hilite_map {
    int column = -1;  // the highlight column, -1 none
    vec values;       // -l pair values
    vec codes;        // their codes
    std::unordered_set<std::string> seen;  // without pairs: every code met
};

// ---- State -----------------------------------------------------------------

struct pager_state {
    // Configuration, set by the program before pager_init.
    const pager_profile* profile = nullptr;
    std::string title;
    bool has_title = false;
    bool title_given = false;  // the title came from -t
    bool title_row = true;
    int head_len = -1;  // -1: not given (the text builds choose)
    int page_head = 0;
    int rec_len = 1;
    int keep_len = -1;
    int data_width = -1;
    bool always_show = true;
    bool selection = false;
    bool offer_current = false;   // -M: F8 with nothing selected offers the current line
    const char* open_mode = nullptr;  // the table's open mode, when not the profile's
    bool squeeze = false;
    int page_len = 0;  // scroll -p; 0 not given
    bool print = true;
    pager_renderer renderer = pager_renderer::table;
    int refresh_interval = 0;
    std::string watch_path;
    std::string watch_command;
    bool watch_is_data = false;     // the watched path is the table's own data file
    std::time_t last_check = 0;     // 0 forces the next check
    std::time_t change_stamp = 0;   // changes at or after it are new; 0: changed
    int suspended = 0;              // nested refresh suspensions
    int deferred_interval = -1;     // an interval set while suspended, -1 none
    int found_page = -1;            // where a reload found the current row again
    int found_index = -1;
    // tqarrange: the row picked up, -1 none.
    int picked_page = -1;
    int picked_index = -1;
    // actodeck: the method list and the settings table, watched by stamp.
    std::string menu_path;
    std::time_t menu_stamp = 0;
    std::string settings_path;
    std::time_t settings_stamp = 0;

    // Display columns of the table builds.
    std::vector<int> col_index;
    std::vector<int> col_start;
    std::vector<int> col_width;
    std::vector<std::string> col_format;
    std::vector<bool> col_unusable;  // a format fmtextern cannot use: blanks
    std::vector<bool> col_plain;     // a text format: the value padded or cut
    int nsplit = 0;                  // fields to split
    hilite_map hilite;
    std::vector<int> key_columns;    // columns that find a row again after a reload
    int sel_column = -1;             // tqpicker -m: the "_SeL_" column, -1 none
    std::vector<pager_remembered> remembered;  // rows to find again after a reload

    // Source.
    db_handle table;  // the open table, owned for the program's life
    FILE* text = nullptr;
    bool text_is_command = false;
    std::string text_path;
    std::string name;  // the input's name for the GUI window (empty: none)
    std::string line;        // the text line buffer (the next unstored line)
    bool ff_mark = false;    // a form feed ended the line in the buffer
    bool page_break = false;
    bool ff_paging = false;
    std::vector<std::string> header;

    // Page store.
    std::vector<pager_page> pages;  // size is the capacity
    int npages = 0;
    int items_per_page = 0;

    // View.
    int cur_page = -1;
    int first_line = -1;
    int cur_line = -1;
    int offset = 0;
    int lines_per_screen = 0;
    int visible_width = 0;
    int widest = 0;
    std::vector<int> stops;
    int stop_index = 0;
    int cols = 80;  // COLS as curses reports it
    int status_row = 0;
    int header_row = 0;
    int data_row = 0;

    // Counters and flags.
    int total_selected = 0;
    bool eof = false;
    bool no_data = false;
    bool message_shown = false;
    bool update_pending = false;
    volatile std::sig_atomic_t alarm_flag = 0;

    std::string search_pattern;  // at most PAGER_PATTERN_MAX characters
    int search_from = 0;
    std::time_t last_read_failure = 0;
};

// The longest search pattern.
inline constexpr std::size_t PAGER_PATTERN_MAX = 80;

// The one pager of the process.
extern pager_state pager;

// Resets the state to a program's profile defaults (the text builds take
// keep_len 0 and data_width 150).
void pager_configure(pager_program program);

// ---- Opening, reading, closing --------------------------------------------

// Opens the input: a table name, or a text path ("-", "!command" or a
// file); nullptr reopens the same input.  Fatal refusals end the program.
void pager_open(const char* name);
void pager_close();
int pager_read_header();
// The start shared by the terminal and the GUI builds: the header sizes of
// the text builds, the header and the first row or line (the refresh
// start with an interval), the choosers' single-row test, TITLE and an
// empty page store; 0 when the program must not show its data.
int pager_start_input();
int text_read_header();
// Reads the next text line into the line buffer; false at the end.
bool text_read_line();
int text_skip_blank();
void pager_read_to_page(int page);
void pager_set_no_data();
int input_has_more(FILE* stream);
// The mark of a row that was remembered before a reload (0 none); the
// entry found is taken off the list.
int reselect_match(std::span<const std::string_view> fields);
// Frees every page and header line.
void pager_free_pages();
// Splits a key-column text at the table's separator, blanks, tabs and
// commas; an unknown name ends the program through db_badcol.
void pager_set_key_columns(const char* text);
// Remembers a row (its text as read) with a mark for the next reload.
void reselect_remember(std::string_view row, int mark);

// ---- Ordering (tqarrange) ------------------------------------------------

// Moves the items first..last-1 of a page one place on (first is left
// free), or first+1..last one place back (last is left free).
void pick_shift_down(int page, int first, int last);
void pick_shift_up(int page, int first, int last);
// Shifts the rows between the picked place (fp, fi) and the target (tp,
// ti) one place toward the picked row's old place, across pages; ti is
// left free and every page keeps its number of items.
void pick_move_item(int fp, int fi, int tp, int ti);

// ---- Refresh ---------------------------------------------------------------

// What the refresh logic asks of the system; tests replace them.
struct refresh_system {
    std::time_t (*now)();
    // The modification time of a path; false with errno when it cannot
    // be examined.
    bool (*mtime)(const char* path, std::time_t& out);
    unsigned (*alarm)(unsigned seconds);
    void (*reload)();            // the program's reload
    int (*test)(const char* command);
};
extern refresh_system refresh_sys;

void refresh_start();
void refresh_check(bool forced);
void refresh_force(bool forget);
int refresh_suspend();
void refresh_resume(int interval);
void refresh_set_interval(int seconds);
// Seconds until the next check is due (at least 1).
int refresh_time_left();
// Reloads the input keeping the place and, by key, the current and the
// selected rows.
void pager_reload();
// choose: the place of the old current line near (page, index): up to 10
// lines back, then up to 10 forward; true when found (page, index moved).
bool refind_line(const std::string& old, int& page, int& index);

// ---- Layout ----------------------------------------------------------------

// Lays the display columns (indexes into the table's columns) out; a
// column without a format is taken as "10s", one whose format cannot be
// used is reported once and shows blanks.  Sets data_width and nsplit.
void pager_set_columns(const db_table* t, std::span<const int> columns);
// The display line of a row (fields indexed by table column) or of the
// labels (labels true: fields are the labels in display-column order).
std::string pager_format_row(std::span<const std::string_view> fields, bool labels);
// The same into line (its old text replaced), without allocating in the
// steady state.
void pager_format_row_into(std::string& line, std::span<const std::string_view> fields, bool labels);
int pager_keylen_from_dbkey();
// Turns keep_len (display columns) into characters and builds the stop
// table for a screen of cols columns.
void pager_make_scroll_stops();
// The same for a line of limit columns.
void pager_make_scroll_stops(int limit);

// ---- Highlight map ---------------------------------------------------------

// Attribute bits of a cell (mapped to curses attributes when drawn).
enum : unsigned {
    PA_BOLD = 1,
    PA_DIM = 2,
    PA_UNDERLINE = 4,
    PA_BLINK = 8,
    PA_REVERSE = 16,
    PA_BLOCK = 32,   // the line-drawing set's block in place of the character
};

unsigned hilite_attr(unsigned base, const std::string* code);
const std::string* hilite_code(std::string_view value);
// Fills the map's pairs from an -l text; answers the column name (the
// part before the first ":", or the whole text).
std::string hilite_parse_option(const char* text);
void hilite_add_pair(std::string_view pair);
const std::string* list_lookup(const vec& v, std::string_view text);

// ---- Renderers -------------------------------------------------------------

// One screen cell of a drawn line.
struct pager_cell {
    char ch = ' ';
    unsigned attr = 0;
};

// A drawn line: cells by column (positions not written hold blanks of the
// base attribute).  width is the pad's width: nothing is drawn beyond it.
// Each renderer answers the number of columns it counted, and raises
// pager.widest to it.
int render_table_line(std::string_view text, unsigned base, const std::string* code, int width,
                      std::vector<pager_cell>& out);
int render_overstrike_line(std::string_view text, unsigned base, int width, std::vector<pager_cell>& out);
int render_visible_line(std::string_view text, unsigned base, int width, std::vector<pager_cell>& out);
int render_line(std::string_view text, unsigned base, const std::string* code, int width,
                std::vector<pager_cell>& out);

// ---- Key-loop rules that need no terminal ----------------------------------

// The item at index of a page, or nullptr when the page ends before it.
pager_line* pager_item(int page, int index);
// The current line's index in its page (the pointer family), -1 without data.
int pager_current_index();
// The first line of the last screen of a page (the screen-up move into
// the previous page).
int pager_last_screen_first(int page);
// A key read failed at now: true when the previous failure was at most a
// second before (the program must end), else the time is remembered.
bool pager_read_failure(std::time_t now);
// The help text of a key for the running program.
const char* pager_help_text(int key);
// The position of the line after (page, index) in a search over every
// line: across pages, reading on, at the end of the input back to page 1.
// false when there is no line at all.
bool pager_next_position(int& page, int& index);
// Unmarks every selected line and sets the total to 0.
void pager_clear_selections();
// Flips the mark of a line, keeping the counts.
void pager_toggle_mark(int page, int index);

}  // namespace velkor
