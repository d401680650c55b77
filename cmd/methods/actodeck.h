// The method tool's shared pieces: a table's method list (the named
// commands a user may run on chosen rows), one method's record, the
// loading that drops what the user may not see, the grouping into menu
// classes and the start-up method.  tqact and both builds of actodeck link
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkor.h"

namespace velkor {

// A method list line: fields separated by tabs; fields after these are
// ignored, missing trailing ones are empty.
inline constexpr std::size_t METH_FIELDS = 19;
// Method menu columns: classes after the tenth are not shown.
inline constexpr std::size_t METH_CLASSES_MAX = 10;

// Field positions in a method list line.
enum meth_field : std::size_t {
    MF_NAME = 0,
    MF_TITLE = 1,
    MF_CLASS = 2,
    MF_COMMAND = 3,
    MF_MESSAGE = 4,
    MF_FLAGS = 5,
    MF_FORM = 6,
    MF_COND = 7,
    MF_USER = 8,
    MF_PRECMD = 9,
    MF_HOTKEY = 10,
    MF_AUDIT = 11,
    MF_STARTCMD = 12,
    MF_ENDCMD = 13,
    MF_GROUP = 14,
    MF_VIEWCOND = 15,
    MF_EXTRA = 16,
    MF_ACCESS = 18,
};

// Bits of a method's flag word.  The flag words of a method list set one
// or more of them (meth_flag_words).
inline constexpr std::uint32_t METH_CHOOSE = 0x1;
inline constexpr std::uint32_t METH_SET = 0x2;
inline constexpr std::uint32_t METH_PROMPT = 0x4;
inline constexpr std::uint32_t METH_LOCK = 0x8;
inline constexpr std::uint32_t METH_SINGLE_PROMPT = 0x10;  // with prompt: always "SINGLE"
inline constexpr std::uint32_t METH_SINGLE_CHOOSE = 0x20;  // with choose: exactly one row
inline constexpr std::uint32_t METH_CONFIRM = 0x40;
inline constexpr std::uint32_t METH_DIRTY = 0x80;
inline constexpr std::uint32_t METH_UPDATE = 0x200;
inline constexpr std::uint32_t METH_READ = 0x400;
inline constexpr std::uint32_t METH_GUI_ASYNC = 0x800;
inline constexpr std::uint32_t METH_NEEDTTY = 0x1000;
inline constexpr std::uint32_t METH_DEFAULT = 0x2000;
inline constexpr std::uint32_t METH_KEEP_CHOSEN = 0x4000;
inline constexpr std::uint32_t METH_USER_ONLY = 0x8000;
inline constexpr std::uint32_t METH_TOOLONLY = 0x10000;
inline constexpr std::uint32_t METH_REFRESH = 0x20000;
inline constexpr std::uint32_t METH_ELLIPSIS = 0x40000;
inline constexpr std::uint32_t METH_SET_ENV = 0x80000;
inline constexpr std::uint32_t METH_TOOL_STARTUP = 0x100000;
inline constexpr std::uint32_t METH_OPTIONAL = 0x200000;  // with choose: no rows allowed
inline constexpr std::uint32_t METH_TOP_ONLY = 0x400000;

struct meth_flag_word {
    const char* word;
    std::uint32_t bits;
};
// Every flag word a method list may use, with its bits.
extern const meth_flag_word meth_flag_words[];
extern const std::size_t meth_flag_word_count;

// One method of a table's method list.
struct meth_rec {
    std::string name;        // label and identity; "_" shows as a blank
    std::string title;       // shown while chosen and while it runs
    std::string command;     // me_command
    std::string class_name;  // the menu column
    std::string cond;        // condition; false drops the method
    std::string access;      // capability expression; not granted drops it
    std::string user;        // me_user; "SELF" is the current user
    std::string message;     // me_msg
    std::string form;        // me_form; default the table's name and ".pr"
    std::string precmd;
    std::string audit;
    std::string startcmd;
    std::string endcmd;
    std::string viewcond;  // while true the method is disabled in the view
    std::string extra;     // free text for the GUI menu
    std::uint32_t flags = 0;
    std::int16_t hotkey = -1;  // index into name, -1 for none
    std::int16_t group = 0;
    unsigned char disabled = 0;  // 1 while the view condition holds
};

// One method menu column: a run of consecutive methods of one class.
struct meth_class {
    std::string name;
    std::size_t first = 0;  // index of its first method in the method array
    int count = 0;
    int column = 0;  // left column in the terminal menu (set by the menu)
    int width = 0;   // the widest of the class name and its labels
};

// A table's loaded method list: the module state of one method tool.
struct method_list {
    std::string path;              // found on the first load, kept for reloads
    std::vector<meth_rec> methods; // the methods the user may see, in file order
    // The start-up method: a copy, so it stays valid when the array is
    // loaded again.  Held aside when its access or condition hides it.
    std::optional<meth_rec> startup;
    std::vector<meth_class> classes;
    int max_class = 0;    // the largest class's number of methods
    int total_width = 0;  // the sum of the class widths
};

// ---- methutils ----------------------------------------------------------

// Fills rec from one method list line (without its newline).  table is
// the table's name as opened, for the default form.
void method_parse(std::string_view table, std::string_view line, meth_rec& rec);
// Empties the record's strings.
void method_free(meth_rec& rec);
// The bits of a flag-word field: words separated by blanks and commas,
// matched exactly; unknown words add nothing.
std::uint32_t method_flags(std::string_view words);
// A label's width in the menu: the name, and 3 more for "...".
int method_label_width(const meth_rec& m);

// ---- readmeth -----------------------------------------------------------

// Locates the table's method list: DBMETH when set and non-empty, else the
// table's name and then DFLT_METH, with the extension "me" along METHDIR
// (default "+:method").  Ends the program with "Couldn't open method list
// for table %s" when none is found.
std::string methlist_path(std::string_view table);

// Reads the method list (from the kept path, found on the first load),
// keeping the methods the user may see: a class, one the class filter (a
// vector of words, or null) allows, a granted access expression, a true
// condition, the user test; evaluates view conditions; finds the start-up
// method.
void methlist_load(method_list& list, std::string_view table, const vec* filter);
// Loads, then expands the titles and groups the methods into classes.
void methlist_group(method_list& list, std::string_view table, const vec* filter);
// Drops every method and class and groups again from the kept path.
void methlist_reload(method_list& list, std::string_view table, const vec* filter);
// Evaluates every non-empty view condition again; the indexes of the
// methods whose disabled mark changed.
std::vector<std::size_t> methlist_recheck(method_list& list);
// Removes every environment variable whose name begins with "__" (the
// field values of an earlier run).
void env_drop_private();

// ---- actodeck: the method browser ----------------------------------------
//
// The browser's modules share one state: the table as opened, its method
// list and class filter, the prompt setting and the settings table.  The
// page store, the view and the refresh state are the pager's.

struct methbrowse_state {
    std::string table;           // the table's name as opened
    method_list list;            // the loaded, grouped method list
    std::optional<vec> filter;   // -C: the class filter words
    std::string prompt = "SINGLE";  // "MULTI" once multiple prompting is on
    bool no_title_line = false;  // -h
    int keep_opt = -1;           // -k, -1 when not given
    // -E: the settings table and its two columns.
    std::string settings_name;
    std::string settings_var = "Variable";
    std::string settings_val = "Value";
    bool layout_changed = false;  // AD_COLS rebuilt the columns since the last draw
    // GUI build: the icon view's columns given on the command line (-i, -x,
    // -v; a "#" icon and -y went into DBICON and DBLABEL), and -p.
    std::string icon_opt, text_opt, iconvar_opt;
    bool props_shown = false;
};
extern methbrowse_state deck;

// The program.
int methbrowse_main(int argc, char** argv);
// Whether the table was reloaded since the last call.
bool deck_take_reloaded();

// methview: the AD_* view variables a method sets (at start-up: before the
// screen exists) and the view conditions.
void view_apply_env(bool startup);
void view_recheck();

// settings: the -E table.
void settings_open(const char* arg);
void settings_apply();

// runmeth: method runs.
// Runs a copy of the method: a reload of the method list during the run
// leaves it valid.
void method_run(const meth_rec& method);
void show_method_errors(const vec& lines);
void method_run_startup(meth_rec m);
void startup_method(const char* name);
// Waits for that child, retrying when interrupted; its exit status, or -1
// when a signal ended it (or its status was lost).
int wait_for(int pid);

// GUI build.
// runmeth: a method the window named, with the text of its row numbers
// (already checked); the asynchronous runs still unreaped.
void gui_method_run(const meth_rec& method, const char* rows);
void method_reap_async();
bool methods_outstanding();
// guimeth: the window's method menu and its "method" message.
std::string guimenu_list();
void guimenu_reload();
void guimenu_method_msg(const char* text);
std::string method_label(const meth_rec& m);
void view_recheck_gui();
// icon: the icon view's data and the Properties answer.
void icon_send_data(int first, int count);
void icon_properties(const char* text);
void icon_columns_reset();
vec list_split(std::string_view text);

// methmenu and methopts: the pop-ups over the table.
void methmenu_run();
void methmenu_hotkey(int key);
void methmenu_touch();
void methmenu_reload();
void options_menu();
// The soft keys while a pop-up is up (1 and 4 to 8 blank), and back.
void popup_keys_save();
void popup_keys_restore();

}  // namespace velkor
