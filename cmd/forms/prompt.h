// The form program: the form's tables, the description parser, the start
// values, the checks of given values and the results.
//
// Everything here works without a terminal; what a form shows (field
// errors, warnings, plain messages, values and lookup texts redrawn) goes
// through one FrontEnd, so that the terminal screen and the GUI front end
// share these rules instead of copying them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velkor.h"

namespace velkor::forms {

// Limits of the tables.
inline constexpr int MAX_FIELDS = 99;
inline constexpr int MAX_STMTS = 250;
inline constexpr int MAX_VARS = 499;
inline constexpr std::size_t LINE_SIZE = 2048;    // a description line and its NUL
inline constexpr std::size_t KEYWORD_MAX = 79;
inline constexpr std::size_t ARG_MAX = 511;
inline constexpr int SELECT_ITEMS_MAX = 256;
inline constexpr int MAINTAIN_LENGTH = 4095;

// field_type codes.
enum : std::uint8_t {
    FT_NORMAL = 0,
    FT_CHOOSE_ONLY = 1,
    FT_SELECT = 2,
    FT_SUBPROMPT = 3,
    FT_ACTION = 4,
    FT_EDIT = 5,
    FT_MAINTAIN = 6,
    FT_DISPLAY = 64,
    FT_DISPLAY_PENDING = 65,  // DISPLAY without argument, decided at the field's end
    FT_DUMMY = 127,
};

// field_state bits.
enum : std::uint8_t {
    ST_CHANGED = 1,
    ST_VALIDATED = 2,
    ST_LOOKUP_SHOWN = 8,
};

// Value display attributes (mapped onto the screen's by the terminal).
enum : unsigned {
    ATTR_HIDDEN = 1,
    ATTR_SCRAMBLED = 2,  // GUI build: the value travels scrambled
    ATTR_UNDERLINE = 4,  // terminal build: an enterable field
};

// field_exit kinds.
enum : std::uint8_t {
    SK_MATCH = 1,
    SK_VERIFY = 2,
    SK_SET = 3,
    SK_ABORT = 4,
    SK_TOUCH = 5,
    SK_NOMATCH = 6,
    SK_WARNING = 7,
    SK_CLEAR = 8,
    SK_UNTOUCH = 9,
};

// exit_var kinds.
enum : std::uint8_t { EV_END = 0, EV_FIELD = 1, EV_NAME = 2 };

inline constexpr int NONE = -1;  // no field

struct lookup_info {
    int width = 0;
    std::optional<std::string> text;
    std::optional<std::string> message;  // LOOKUP only
    int shown = 0;
};

struct prompt_field {
    std::string name;
    std::optional<std::string> prompt_text;
    int prompt_row = 0, prompt_col = 0;
    unsigned prompt_attr = 0;
    std::string value;  // the value as shown; at most length characters
    int value_row = 0, value_col = 0;
    int height = 0;
    int length = 0;  // 0: no value buffer yet
    int gap = 0;
    bool nullval = false;
    unsigned attributes = 0;
    std::optional<std::string> format, help, choose, select, entry, default_value;
    std::optional<std::string> skip;
    std::optional<std::string> notnull;  // "" required, else the condition
    std::optional<std::string> preset;
    std::optional<std::string> command;
    int first_stmt = 0;
    int stmt_count = 0;
    std::optional<lookup_info> lookup;
    std::uint8_t type = FT_NORMAL;
    std::uint8_t state = 0;
    bool local = false, nodefault = false, echo = false, touched = false;
    // GUI build.
    std::optional<std::string> frame;
    std::uint8_t disabled = 0, list_by_command = 0;
    // While parsing: a WHEN of the field was false.
    bool when_false = false;
};

struct field_exit {
    int status = 0;        // ABORT
    std::string message;   // VERIFY, MATCH, WARNING
    int vars = 0;          // SET, SETIF, CLEAR, TOUCH, UNTOUCH: first var_table entry
    std::shared_ptr<regprog> regex;  // MATCH
    std::string value;     // SET, SETIF
    std::optional<std::string> cond;
    std::uint8_t kind = 0;
};

struct exit_var {
    int field = NONE;
    std::string name;
    std::uint8_t kind = EV_END;
};

// What shows things to the user.  The checking mode writes on standard
// error; the terminal screen and the GUI front end draw or send.
class front_end {
public:
    virtual ~front_end() = default;
    virtual void field_error(int field, const std::string& message) = 0;
    virtual void warning(int field, const std::string& message) = 0;
    virtual void message(const std::string& text) = 0;
    // Draws the field's value again over at least width characters.
    virtual void show_value(int field, int width) = 0;
    // Shows a lookup text, already cut to the field's lookup width.
    virtual void show_lookup(int field, const std::string& text) = 0;
    // Empties the field's lookup area; by default an empty lookup text.
    virtual void clear_lookup(int field) { show_lookup(field, ""); }
    // After a command the form ran, which may have drawn on the terminal
    // or changed its modes: the front end's own mode back and everything
    // shown again.  Nothing by default.
    virtual void redraw() {}
    // Ends what the front end started (the screen) before the program
    // ends; called on every fatal end and more than once at worst.
    virtual void end() {}
};

// The checking mode's front end: messages on standard error, nothing drawn.
class check_front_end : public front_end {
public:
    void field_error(int field, const std::string& message) override;
    void warning(int field, const std::string& message) override;
    void message(const std::string& text) override;
    void show_value(int, int) override {}
    void show_lookup(int, const std::string&) override {}
};

// Result flags.
enum : unsigned {
    RES_NOEXPORT = 1,
    RES_ONELINE = 2,
    RES_LIST = 4,
    RES_NOEMPTY = 8,
};

// The program's state: one form a process.
struct form_desc {
    std::vector<prompt_field> field_table;  // MAX_FIELDS + the dummy + one zeroed record
    int nfields = 0;
    std::vector<field_exit> stmt_table;
    std::vector<exit_var> var_table;
    int form_stmt_count = 0;
    int home_field = NONE, first_field = NONE, last_field = NONE;
    std::optional<std::string> form_title, form_icon, help_document;
    vec export_list;
    bool frames_seen = false;
    bool gui = false;  // the GUI build's parsing rules

    // Options.
    unsigned result_flags = 0;
    bool env_defaults = false, defaults_changed = false;  // -d/-D, -D
    bool subprompt = false, read_only = false;
    bool check = false, verify_only = false;
    bool title_line = true, auto_accept = false;
    char sep_char = '\t';
    FILE* result_stream = nullptr;
    std::string form_name = "Prompt";
    vec subprompt_names;
    std::string check_message;
    bool form_changed = false;  // the user or a command changed a value

    // Parser position.
    int line_number = 0;
    int current = NONE;  // the field being read

    front_end* front = nullptr;
};

extern form_desc form;

// The field at an index of the field table.
prompt_field& fld(int i);
// The front end showing the form; the checking mode's when none is set.
front_end& front();
// Whether a condition holds; no condition always does.
bool condition_holds(const std::optional<std::string>& cond);

// Empties every table and option (for the unit tests and a fresh start).
void reset_form();

// Ends the program at once with the status, without the "(exit" line.
[[noreturn]] void form_exit(int status);

// The parser.
enum class keyword_id {
    Bad,
    Abort, Action, Choose, Clear, Default, Display, Documentation, Entry, Export, Edit,
    Field, Format, Frame, Gap, Height, Help, Home, Hidden, Info, Icon, Length, Local,
    Lookup, Match, Maintain, Notnull, Nullval, Nodefault, Prompt, Radio, Set, Setif,
    Select, Skip, Subprompt, Title, Touch, Untouch, Verify, When, Warning,
};
keyword_id match_keyword(std::string_view word);
const char* keyword_name(keyword_id k);

// A help document along "+:doc": the name as it stands, then with the
// extensions "html", "htm" and "txt"; the first found.
std::optional<std::string> find_document(const std::string& name);

// Reads a description; returns the home field.
int parse_desc(FILE* stream);
[[noreturn]] void desc_error(const char* message, int field);
int end_field(int field);
int find_field(std::string_view name);
void resolve_vars();

// Reads one description line as the parser does (joined continuation
// lines, a last line without a newline); false at the end.
bool read_desc_line(FILE* stream, std::string& line);

// Reads a name list at the cursor: names separated by commas, blanks or
// tabs; the list goes on only while a name is ended by a comma, unless
// whole_line.  The cursor is left behind the last name.
vec read_names(const char*& cursor, bool whole_line);
// Adds a list to var_table (one entry a name and an end entry); returns
// its first entry.
int add_var_list(const vec& names);

// Values.
bool has_value(const prompt_field& f);
bool notnull_applies(const prompt_field& f);
bool skip_applies(const prompt_field& f);
void set_field_env(const prompt_field& f, std::string_view value);
std::string field_env(const prompt_field& f);
std::string display_form(const prompt_field& f, std::string_view value);
std::string stored_form(const prompt_field& f, std::string_view value);

void set_defaults();
void do_touch(int field, const field_exit& s);
void do_untouch(int field, const field_exit& s);
bool check_select_value(int field, bool show_lookup);
int verify_all();
bool verify_field(int field);
// A MATCH, NOMATCH or VERIFY statement's check of the field's value: the
// message to show when the value fails it, else nothing.
std::optional<std::string> check_statement(const prompt_field& f, const field_exit& s);
void load_presets(int field);
// Values set while the form is shown, and the checks of leaving a field.
bool is_command_field(const prompt_field& f);
void change_field(int field, std::string_view text, std::uint8_t state);
void run_entry(int field);
void reformat_field(int field);
bool check_lookup(int field);
bool show_lookup(int field, std::string_view text);
void clear_lookup(int field);
bool leave_field(int field);
void do_set_clear(int field, const field_exit& s);
void do_set(const field_exit& s, std::uint8_t bits, bool interactive, bool spare_validated);
void do_clear(const field_exit& s, std::uint8_t bits, bool interactive);
enum { FORWARD = 1, BACKWARD = -1 };
int next_field(int field, int direction, bool quiet);

// Choosers and command fields.  A command text runs as the form's author
// wrote it; the field values reach it only through the environment.
//
// What a command run through the shell as "exec 2>&1; TEXT" printed and
// how it ended.  Every line is read, to the end of the output.
struct command_output {
    bool started = false;
    int status = 0;                     // exit status; 10 after a signal
    std::optional<std::string> first;   // first line, at most first_max characters
    std::optional<std::string> last;    // last line
};
command_output run_output(const std::string& text, std::size_t first_max = std::string::npos);

// The CHOOSE of a field: true when it chose a value or was cancelled.
bool run_choose(int field);
// The command of a SUBPROMPT, ACTION, EDIT or MAINTAIN field; its status.
int perform_field(int field);
int run_action(int field);
// The nested form: 0, or 3 when it assigned nothing.
int run_subprompt(int field);
int run_edit(int field);
int run_maintain(int field);
// The option text that passes a separator character to a nested form,
// written for the backquoted command of the nested form's expansion: the
// nested form receives exactly the character, whatever it is.
std::string sep_option(char letter, char c);

// Results.
void print_assign(FILE* out, std::string_view name, std::string_view value);
void print_results(FILE* out);
void install_die_hook();

}  // namespace velkor::forms
