// The form description parser: keyword lines into the form's tables.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prompt.h"

namespace velkor::forms {

// The single form description that the parser fills and the field checks read. form.current is the
// record that keyword lines apply to, or NONE before the first FIELD line and after parsing.
form_desc form;

// Must run before parse_desc, which indexes field_table without growing it. The fixed size keeps
// references to records valid while parsing, and the spare records hold a field that exceeds the
// limit until end_field refuses it, or the dummy field.
void reset_form() {
    form = form_desc{};
    form.field_table.assign(MAX_FIELDS + 2, prompt_field{});
}

// Tries the name without an extension first, then html, htm and txt, and the first hit wins. The
// cast gives the list one element type, which a bare nullptr among string literals would not.
std::optional<std::string> find_document(const std::string& name) {
    std::string path;
    for (const char* ext : {static_cast<const char*>(nullptr), "html", "htm", "txt"})
        if (velkor::findpath(name.c_str(), "+:doc", ext, path)) return path;
    return std::nullopt;
}

// Does not return. The front end is closed first if there is one; errors during parsing can come
// before it exists. std::exit does not unwind the stack, so destructors of the callers' local
// objects do not run.
void form_exit(int status) {
    if (form.front) form.front->end();
    std::fflush(nullptr);
    std::exit(status);
}

namespace {

struct keyword_entry {
    keyword_id key;
    const char* name;
    int shortest;
};

// Tried in this order; the first letter picks the candidates.
constexpr keyword_entry keywords[] = {
    {keyword_id::Abort, "ABORT", 2},       {keyword_id::Action, "ACTION", 2},
    {keyword_id::Choose, "CHOOSE", 2},     {keyword_id::Clear, "CLEAR", 2},
    {keyword_id::Default, "DEFAULT", 2},   {keyword_id::Display, "DISPLAY", 2},
    {keyword_id::Documentation, "DOCUMENTATION", 2},
    {keyword_id::Entry, "ENTRY", 2},       {keyword_id::Export, "EXPORT", 2},
    {keyword_id::Edit, "EDIT", 2},         {keyword_id::Field, "FIELD", 2},
    {keyword_id::Format, "FORMAT", 2},     {keyword_id::Frame, "FRAME", 2},
    {keyword_id::Gap, "GAP", 1},           {keyword_id::Height, "HEIGHT", 3},
    {keyword_id::Help, "HELP", 3},         {keyword_id::Home, "HOME", 2},
    {keyword_id::Hidden, "HIDDEN", 2},     {keyword_id::Info, "INFO", 3},
    {keyword_id::Icon, "ICON", 2},         {keyword_id::Length, "LENGTH", 2},
    {keyword_id::Local, "LOCAL", 3},       {keyword_id::Lookup, "LOOKUP", 3},
    {keyword_id::Match, "MATCH", 3},       {keyword_id::Maintain, "MAINTAIN", 3},
    {keyword_id::Notnull, "NOTNULL", 4},   {keyword_id::Nullval, "NULLVAL", 4},
    {keyword_id::Nodefault, "NODEFAULT", 5},
    {keyword_id::Prompt, "PROMPT", 3},     {keyword_id::Radio, "RADIO", 2},
    {keyword_id::Set, "SET", 3},           {keyword_id::Setif, "SETIF", 5},
    {keyword_id::Select, "SELECT", 3},     {keyword_id::Skip, "SKIP", 2},
    {keyword_id::Subprompt, "SUBPROMPT", 3},
    {keyword_id::Title, "TITLE", 2},       {keyword_id::Touch, "TOUCH", 2},
    {keyword_id::Untouch, "UNTOUCH", 2},   {keyword_id::Verify, "VERIFY", 1},
    {keyword_id::When, "WHEN", 2},         {keyword_id::Warning, "WARNING", 1},
};

// A newline is not a blank, so skipping blanks cannot run past the end of the line.
bool blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(const char*& p) {
    while (blank(*p)) ++p;
}

// A word: up to the next blank, tab or newline.
std::string take_word(const char*& p) {
    skip_blanks(p);
    const char* start = p;
    while (*p && !blank(*p) && *p != '\n') ++p;
    std::string w(start, p);
    // A word of exactly ARG_MAX characters is still accepted. p now stands on the delimiter, so
    // the next take_word or take_rest carries on from there.
    if (w.size() > ARG_MAX) desc_error("Argument too long", form.current);
    return w;
}

// The rest of the line, trailing blanks kept.
std::string take_rest(const char*& p) {
    // The result is empty when nothing but blanks is left, which is how the callers notice a
    // missing argument.
    skip_blanks(p);
    const char* start = p;
    while (*p && *p != '\n') ++p;
    std::string w(start, p);
    if (w.size() > ARG_MAX) desc_error("Argument too long", form.current);
    return w;
}

// A decimal number at the start of the text; -1 when there is none or it
// is beyond 16 bits.
long leading_number(const std::string& s) {
    const char* p = s.c_str();
    // Text that does not start with a digit, a minus sign included, gives 0, and in_range refuses
    // that just as it refuses -1.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        n = n * 10 + (*p++ - '0');
        // Tested after each digit, so n cannot overflow however long the number is. "12.2f" stops
        // at the point and gives 12; "32768" gives -1.
        if (n > 32767) return -1;
    }
    return n;
}

bool in_range(long n) { return n >= 1 && n <= 32767; }

// Kept here because some keywords take a further line of their own, read deep inside keyword
// handling. parse_desc sets it and resets it to null at the end.
FILE* desc_stream = nullptr;
// Both marks are set by start_field, and end_field cuts the two tables back to them when a WHEN
// condition dropped the field.
int stmt_mark = 0;  // where the current field's statements and list entries start
int var_mark = 0;
// A FRAME line comes before the field it belongs to, so its text waits here until start_field; a
// second FRAME before that replaces the first.
std::optional<std::string> pending_frame;

prompt_field& cur() { return form.field_table[static_cast<std::size_t>(form.current)]; }

// The current field, or the message when there is none or dup holds.
prompt_field& need_field(const char* message, bool (*dup)(const prompt_field&) = nullptr) {
    // desc_error does not return, so cur() is reached only with a valid index. dup is asked only
    // when there is a current field.
    if (form.current == NONE || (dup && dup(cur()))) desc_error(message, form.current);
    return cur();
}

// Takes the next line whole as a message, so parse_desc does not see it as a keyword line, even if
// it is blank or starts with '#'. The message may be empty; only the end of the file is an error.
std::string second_line() {
    std::string line;
    if (!read_desc_line(desc_stream, line)) desc_error("Unexpected EOF", form.current);
    const char* p = line.c_str();
    return take_rest(p);
}

// The returned reference holds until the next call, which may move the table. Statements before
// the first FIELD are counted for the form; later ones are counted for the current field and lie
// in one run from its first_stmt.
field_exit& new_stmt(std::uint8_t kind) {
    if (form.stmt_table.size() >= static_cast<std::size_t>(MAX_STMTS))
        desc_error("Too many field exit statments", form.current);
    form.stmt_table.emplace_back();
    form.stmt_table.back().kind = kind;
    if (form.current == NONE)
        ++form.form_stmt_count;
    else
        ++cur().stmt_count;
    return form.stmt_table.back();
}

void start_field(int index, std::string name) {
    form.current = index;
    prompt_field& f = cur();
    stmt_mark = static_cast<int>(form.stmt_table.size());
    var_mark = static_cast<int>(form.var_table.size());
    f.first_stmt = stmt_mark;
    if (pending_frame) {
        // Only the GUI keeps the frame's text; elsewhere the frame becomes a gap before the field.
        if (form.gui)
            f.frame = *pending_frame;
        else
            f.gap = 1;
        pending_frame.reset();
    }
    // A letter, then letters, digits or underscores: "tax_2" passes, "2tax" and an empty name do
    // not. The name is stored only after the check, so the error message does not quote it.
    const char* n = name.c_str();
    bool ok = std::isalpha(static_cast<unsigned char>(*n));
    for (; ok && *n; ++n) ok = std::isalnum(static_cast<unsigned char>(*n)) || *n == '_';
    if (!ok) desc_error("Bad field name", form.current);
    f.name = std::move(name);
}

std::optional<std::string> optional_text(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

// A document that is not found leaves help_document empty without an error, and a later
// DOCUMENTATION line replaces an earlier one.
void documentation(const std::string& name) { form.help_document = find_document(name); }

// Each case adds its statement before reading the arguments. That leaves no half-filled entry
// behind, since a missing argument ends the program through desc_error.
void statement(keyword_id k, const char*& p) {
    switch (k) {
    case keyword_id::Verify:
    case keyword_id::Warning: {
        bool verify = k == keyword_id::Verify;
        if (form.current == NONE) desc_error(verify ? "Misplaced VERIFY" : "Misplaced WARNING", NONE);
        field_exit& s = new_stmt(verify ? SK_VERIFY : SK_WARNING);
        s.cond = take_rest(p);
        if (s.cond->empty())
            desc_error(verify ? "Missing VERIFY condition" : "Missing WARNING condition", form.current);
        s.message = second_line();
        break;
    }
    case keyword_id::Match: {
        if (form.current == NONE) desc_error("Misplaced MATCH", NONE);
        field_exit& s = new_stmt(SK_MATCH);
        std::string re = take_rest(p);
        // A leading '!' reverses the test and is not part of the pattern: "!^0" becomes SK_NOMATCH
        // with "^0". Compiling here lets a bad pattern be reported with its line number.
        if (!re.empty() && re[0] == '!') {
            s.kind = SK_NOMATCH;
            re.erase(0, 1);
        }
        if (re.empty()) desc_error("Missing MATCH string", form.current);
        std::unique_ptr<regprog> prog = velkor::regcomp(re.c_str());
        if (!prog) desc_error("Bad MATCH string", form.current);
        s.regex = std::move(prog);
        s.message = second_line();
        break;
    }
    // Allowed before the first FIELD too, as are SET, CLEAR and TOUCH. For "3 test -f x" the
    // status is 3 and the rest of the line is the condition; with no code at all, code[0] is the
    // terminating null and fails the digit test.
    case keyword_id::Abort: {
        field_exit& s = new_stmt(SK_ABORT);
        std::string code = take_word(p);
        if (!std::isdigit(static_cast<unsigned char>(code[0]))) desc_error("Bad ABORT code", form.current);
        s.status = std::atoi(code.c_str());
        s.cond = take_rest(p);
        if (s.cond->empty()) desc_error("Missing ABORT condition", form.current);
        break;
    }
    case keyword_id::Set:
    case keyword_id::Setif: {
        field_exit& s = new_stmt(SK_SET);
        std::string line;
        if (k == keyword_id::Setif) {
            s.cond = take_rest(p);
            if (s.cond->empty()) desc_error("Missing SETIF condition", form.current);
            if (!read_desc_line(desc_stream, line)) desc_error("Unexpected EOF", form.current);
            // SETIF has its condition on its own line and the names and value on the next. p is
            // the caller's pointer and now points into a local string, so it must not be used
            // after this function returns; parse_desc takes a fresh one for each line.
            p = line.c_str();
        }
        // For "a,b 10" the names are a and b, since no comma follows b, and the rest, "10", is the
        // value. It is stored unexpanded.
        vec names = read_names(p, false);
        if (names.empty()) desc_error("Missing SET field", form.current);
        s.vars = add_var_list(names);
        s.value = take_rest(p);
        if (s.value.empty()) desc_error("Missing SET value", form.current);
        break;
    }
    case keyword_id::Clear:
    case keyword_id::Touch:
    case keyword_id::Untouch: {
        field_exit& s = new_stmt(k == keyword_id::Clear ? SK_CLEAR : k == keyword_id::Touch ? SK_TOUCH : SK_UNTOUCH);
        vec names = read_names(p, false);
        if (names.empty())
            desc_error(k == keyword_id::Clear   ? "Missing CLEAR field"
                       : k == keyword_id::Touch ? "Missing TOUCH field"
                                             : "Missing UNTOUCH field",
                       form.current);
        s.vars = add_var_list(names);
        s.cond = optional_text(take_rest(p));
        break;
    }
    default:
        break;
    }
}

void keyword(keyword_id k, const char*& p) {
    switch (k) {
    case keyword_id::Bad:
        // No break is needed, as desc_error ends the program.
        desc_error("Bad keyword", form.current);
    case keyword_id::Title: {
        std::string t = take_rest(p);
        if (t.empty()) desc_error("Missing title", form.current);
        // The first title wins; text on later TITLE lines is not even expanded.
        if (!form.form_title) form.form_title = velkor::glob(t);
        break;
    }
    case keyword_id::Field: {
        std::string name = take_word(p);
        // Closing the previous field yields the record to use next, which is the same one again if
        // that field was dropped.
        int next = form.current == NONE ? 0 : end_field(form.current);
        start_field(next, std::move(name));
        break;
    }
    case keyword_id::Prompt: {
        prompt_field& f = need_field("Misplaced or duplicate PROMPT",
                                     [](const prompt_field& x) { return x.prompt_text.has_value(); });
        std::string t = take_rest(p);
        if (t.empty()) desc_error("Missing prompt string", form.current);
        // Expanded first, so blanks and a colon produced by the expansion are trimmed as well.
        // Only one colon goes, and blanks before it stay: "Name :  " becomes "Name " with its
        // blank.
        t = velkor::glob(t);
        while (!t.empty() && blank(t.back())) t.pop_back();
        if (!t.empty() && t.back() == ':') t.pop_back();
        f.prompt_text = t;
        break;
    }
    case keyword_id::Length: {
        prompt_field& f = need_field("Misplaced or duplicate LENGTH", [](const prompt_field& x) {
            return x.length != 0 || x.type == FT_MAINTAIN;
        });
        long n = leading_number(velkor::glob(take_word(p)));
        if (!in_range(n)) desc_error("Illegal LENGTH", form.current);
        f.length = static_cast<int>(n);
        break;
    }
    case keyword_id::Format: {
        // FORMAT sets the length as well, so a LENGTH line after it is refused as a duplicate,
        // while FORMAT after LENGTH replaces the length. The number comes from the expanded text,
        // but the format is stored as written.
        prompt_field& f = need_field("Misplaced or duplicate FORMAT",
                                     [](const prompt_field& x) { return x.format.has_value(); });
        std::string fmt = take_word(p);
        long n = leading_number(velkor::glob(fmt));
        if (!in_range(n)) desc_error("Illegal LENGTH", form.current);
        f.format = fmt;
        f.length = static_cast<int>(n);
        std::string e = take_word(p);
        if (!e.empty() && velkor::strmatch(e, "echo", 1)) f.echo = true;
        break;
    }
    case keyword_id::Height: {
        prompt_field& f = need_field("Misplaced or duplicate HEIGHT",
                                     [](const prompt_field& x) { return x.height != 0; });
        long n = leading_number(velkor::glob(take_word(p)));
        if (!in_range(n)) desc_error("Illegal HEIGHT", form.current);
        f.height = static_cast<int>(n);
        break;
    }
    case keyword_id::Gap:
        need_field("Misplaced GAP").gap = 1;
        break;
    case keyword_id::Frame:
        pending_frame = take_rest(p);
        if (form.gui) form.frames_seen = true;
        break;
    case keyword_id::Local:
        need_field("Misplaced or duplicate LOCAL", [](const prompt_field& x) { return x.local; }).local = true;
        break;
    case keyword_id::Hidden:
        need_field("Misplaced or duplicate HIDDEN", [](const prompt_field& x) {
            return (x.attributes & ATTR_HIDDEN) != 0;
        }).attributes |= ATTR_HIDDEN;
        break;
    case keyword_id::Home:
        // The test ignores the field it is given, because there can be one home field in the whole
        // form.
        need_field("Misplaced or duplicate HOME", [](const prompt_field&) { return form.home_field != NONE; });
        form.home_field = form.current;
        break;
    case keyword_id::Display: {
        prompt_field& f = need_field("Misplaced or duplicate DISPLAY", [](const prompt_field& x) {
            return x.type == FT_DISPLAY || x.type == FT_DISPLAY_PENDING;
        });
        std::string a = take_rest(p);
        // Without an argument the type stays open until end_field, since a CHOOSE line that
        // decides it may still follow. A condition, in contrast, is tested right here, once.
        if (a.empty())
            f.type = FT_DISPLAY_PENDING;
        else if (velkor::strmatch(a, "default", 3)) {
            if (form.env_defaults) f.type = FT_DISPLAY;
        } else if (velkor::test_command(a.c_str()))
            f.type = FT_DISPLAY;
        break;
    }
    case keyword_id::When: {
        prompt_field& f = need_field("Misplaced WHEN");
        std::string c = take_rest(p);
        if (c.empty()) desc_error("Missing WHEN condition", form.current);
        // The command runs while parsing. One false WHEN is enough to drop the field, but its
        // remaining lines are still read and checked until end_field discards it.
        if (!velkor::test_command(c.c_str())) f.when_false = true;
        break;
    }
    case keyword_id::Default:
    case keyword_id::Entry:
    case keyword_id::Help:
    case keyword_id::Choose:
    case keyword_id::Skip: {
        struct named_text {
            keyword_id k;
            std::optional<std::string> prompt_field::*member;
            const char* dup;
            const char* missing;
        };
        // Five keywords with the same shape: one text per field, required, and stored unexpanded.
        // The member pointer says where it goes, so a new keyword of this kind needs a row here
        // and a case label above.
        static const named_text texts[] = {
            {keyword_id::Default, &prompt_field::default_value, "Misplaced or duplicate DEFAULT", "Missing DEFAULT string"},
            {keyword_id::Entry, &prompt_field::entry, "Misplaced or duplicate ENTRY", "missing ENTRY string"},
            {keyword_id::Help, &prompt_field::help, "Misplaced or duplicate HELP", "Missing HELP string"},
            {keyword_id::Choose, &prompt_field::choose, "Misplaced or duplicate CHOOSE", "Missing CHOOSE string"},
            {keyword_id::Skip, &prompt_field::skip, "Misplaced or duplicate SKIP", "Missing SKIP condition"},
        };
        for (const named_text& t : texts) {
            if (t.k != k) continue;
            if (form.current == NONE || (cur().*t.member).has_value()) desc_error(t.dup, form.current);
            std::string a = take_rest(p);
            if (a.empty()) desc_error(t.missing, form.current);
            cur().*t.member = a;
        }
        break;
    }
    case keyword_id::Select:
    case keyword_id::Radio: {
        prompt_field& f = need_field("Misplaced or duplicate SELECT/RADIO",
                                     [](const prompt_field& x) { return x.select.has_value(); });
        std::string a = take_rest(p);
        if (a.empty()) desc_error(k == keyword_id::Select ? "Missing SELECT string" : "Missing RADIO string", form.current);
        // RADIO choices are expanded now, once, while a SELECT text is kept as written. Both end
        // up as FT_SELECT.
        f.select = k == keyword_id::Radio ? velkor::glob(a) : a;
        f.type = FT_SELECT;
        break;
    }
    case keyword_id::Lookup:
    case keyword_id::Info: {
        bool info = k == keyword_id::Info;
        prompt_field& f = need_field("Misplaced or duplicate LOOKUP/INFO",
                                     [](const prompt_field& x) { return x.lookup.has_value(); });
        long w = leading_number(take_word(p));
        if (!in_range(w)) desc_error(info ? "Invalid INFO field length" : "Invalid LOOKUP field length", form.current);
        lookup_info l;
        l.width = static_cast<int>(w);
        l.text = optional_text(take_rest(p));
        // Only LOOKUP has a message. For INFO it stays unset, and check_lookup then accepts the
        // field whatever was shown.
        if (!info) l.message = second_line();
        f.lookup = std::move(l);
        break;
    }
    case keyword_id::Notnull: {
        prompt_field& f = need_field("Misplaced or duplicate NOTNULL",
                                     [](const prompt_field& x) { return x.notnull.has_value(); });
        // An empty text is kept on purpose: that the option is set at all marks the field as
        // NOTNULL, and the text is only its condition.
        f.notnull = take_rest(p);
        break;
    }
    case keyword_id::Nullval:
        need_field("Misplaced or duplicate NULLVAL", [](const prompt_field& x) { return x.nullval; }).nullval = true;
        break;
    case keyword_id::Nodefault:
        need_field("Misplaced or duplicate NODEFAULT", [](const prompt_field& x) {
            return x.nodefault;
        }).nodefault = true;
        break;
    case keyword_id::Action:
    case keyword_id::Subprompt:
    case keyword_id::Edit:
    case keyword_id::Maintain: {
        struct named_command {
            keyword_id k;
            std::uint8_t type;
            const char* misplaced;
            const char* missing;
        };
        static const named_command commands[] = {
            {keyword_id::Action, FT_ACTION, "Misplaced ACTION", "Missing command after ACTION"},
            {keyword_id::Subprompt, FT_SUBPROMPT, "Misplaced SUBPROMPT", "missing sub-prompt file"},
            {keyword_id::Edit, FT_EDIT, "Misplaced EDIT", "Missing command after EDIT"},
            {keyword_id::Maintain, FT_MAINTAIN, "Misplaced MAINTAIN", "Missing command after MAINTAIN"},
        };
        for (const named_command& c : commands) {
            if (c.k != k) continue;
            prompt_field& f = need_field(c.misplaced);
            std::string a = take_rest(p);
            if (a.empty()) desc_error(c.missing, form.current);
            f.command = a;
            f.type = c.type;
            // These two need no LENGTH line. EDIT gets no length here, so end_field insists on one
            // for it.
            if (c.type == FT_ACTION || c.type == FT_SUBPROMPT) {
                f.length = 1;
                f.local = true;
            } else if (c.type == FT_MAINTAIN) {
                f.length = MAINTAIN_LENGTH;
            }
        }
        break;
    }
    case keyword_id::Export: {
        vec names = read_names(p, true);
        // Names from several EXPORT lines add up, and an empty line is an error only while the
        // list is still empty.
        if (names.empty() && form.export_list.empty()) desc_error("Missing EXPORT variables", form.current);
        for (std::string& n : names) velkor::vecadd(form.export_list, std::move(n));
        break;
    }
    case keyword_id::Icon: {
        std::string a = take_rest(p);
        if (a.empty()) desc_error("Missing icon", form.current);
        form.form_icon = velkor::glob(a);
        break;
    }
    case keyword_id::Documentation: {
        std::string a = take_rest(p);
        if (a.empty()) desc_error("Missing file name", form.current);
        documentation(velkor::glob(a));
        break;
    }
    default:
        statement(k, p);
        break;
    }
}

}  // namespace

keyword_id match_keyword(std::string_view word) {
    if (word.empty() || word.size() > KEYWORD_MAX) return keyword_id::Bad;
    // The table is in capitals, so the first letter is raised before the comparison. An empty or
    // overlong word is refused earlier, without a search.
    char first = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    for (const keyword_entry& e : keywords)
        if (e.name[0] == first && velkor::strmatch(word, e.name, e.shortest)) return e.key;
    return keyword_id::Bad;
}

const char* keyword_name(keyword_id k) {
    for (const keyword_entry& e : keywords)
        if (e.key == k) return e.name;
    return "";
}

// Each line handed out ends in a newline, even the last one, and is counted for error messages,
// including the second lines of messages and SETIF.
bool read_desc_line(FILE* stream, std::string& line) {
    int more = velkor::getline(line, LINE_SIZE, stream);
    // A last line without a newline is still a line.
    if (!more && line.empty()) return false;
    if (line.empty() || line.back() != '\n') line += '\n';
    ++form.line_number;
    return true;
}

// With whole_line, blanks and commas both separate names up to the end of the line. Without it
// only commas join them: "a, b c" gives a and b and leaves p before " c", where the caller reads
// on.
vec read_names(const char*& p, bool whole_line) {
    vec names;
    for (;;) {
        while (blank(*p) || *p == ',') ++p;
        const char* start = p;
        while (*p && *p != ',' && !blank(*p) && *p != '\n') ++p;
        if (p == start) break;
        if (static_cast<std::size_t>(p - start) > ARG_MAX) desc_error("Argument too long", form.current);
        names.emplace_back(start, p);
        if (whole_line) continue;
        if (*p != ',') break;
        ++p;
    }
    return names;
}

// Returns the index where the list starts. A default entry closes it, and these closing entries
// count towards MAX_VARS too. Names stay unresolved for now, because they may refer to fields
// described further down.
int add_var_list(const vec& names) {
    int first = static_cast<int>(form.var_table.size());
    auto add = [](exit_var v) {
        if (form.var_table.size() >= static_cast<std::size_t>(MAX_VARS))
            desc_error("Too many SET/CLEAR/TOUCH variables", form.current);
        form.var_table.push_back(std::move(v));
    };
    for (const std::string& n : names) add(exit_var{NONE, n, EV_NAME});
    add(exit_var{});
    return first;
}

void desc_error(const char* message, int field) {
    // Flushed first so that earlier normal output comes before the message. A line number of 0, as
    // after parsing, is left out.
    std::fflush(stdout);
    if (form.line_number)
        std::fprintf(stderr, "Prompt: Error at line %d", form.line_number);
    else
        std::fputs("Prompt: Error", stderr);
    if (field != NONE && !form.field_table[static_cast<std::size_t>(field)].name.empty())
        std::fprintf(stderr, ", field %s", form.field_table[static_cast<std::size_t>(field)].name.c_str());
    std::fprintf(stderr, " - %s\n", message);
    form_exit(2);
}

// Checks and completes the record once all its lines are read, since keywords may come in any
// order. Returns the index for the next field: nfields when this one is kept, the same index when
// it is dropped.
int end_field(int index) {
    prompt_field& f = form.field_table[static_cast<std::size_t>(index)];
    auto fail = [index](const char* m) { desc_error(m, index); };
    if (f.type == FT_SUBPROMPT || f.type == FT_ACTION || f.type == FT_MAINTAIN) {
        if (f.select) fail("select is not supported in this field type.");
        if (f.choose) fail("choose is not supported in this field type.");
        if (f.entry) fail("entry is not supported in this field type.");
        if (f.default_value) fail("default is not supported in this field type.");
        if (f.height) fail("height is not supported in this field type.");
        if (f.format) fail("format is not supported in this field type.");
        if (f.nullval) fail("nullval is not supported in this field type.");
        if (f.attributes & ATTR_HIDDEN) fail("hidden is not supported in this field type.");
    } else if (f.length == 0) {
        fail("No LENGTH specified");
    }
    if (f.height > 1) {
        if (f.lookup) fail("Multi-line LOOKUP fields are not supported.");
        if (f.select) fail("Multi-line SELECT fields are not supported.");
        // 60 with a height of 3 passes; 50 leaves a remainder of 2 and is refused.
        if (f.length % f.height) fail("Field LENGTH must be a multiple of HEIGHT.");
    }
    if (f.height == 0) f.height = 1;
    // A text of just two quotes stands for no text, so check_lookup takes its branch without a
    // command.
    if (f.lookup && f.lookup->text && (*f.lookup->text == "\"\"" || *f.lookup->text == "''")) f.lookup->text.reset();

    if (f.when_false) {
        // Dropped: the record is reused by the next FIELD, and the
        // statements and list entries the field added are released.
        prompt_field fresh;
        // The frame or gap is handed on to the next field, so a group does not lose its heading
        // when its first field is dropped.
        if (form.gui)
            fresh.frame = f.frame;
        else
            fresh.gap = f.gap;
        form.stmt_table.resize(static_cast<std::size_t>(stmt_mark));
        form.var_table.resize(static_cast<std::size_t>(var_mark));
        if (form.home_field == index) form.home_field = NONE;
        f = std::move(fresh);
        return index;
    }
    if (f.local) f.nodefault = true;
    // In a read-only form only sub-prompts can still be entered. This comes before the pending
    // DISPLAY is settled, so CHOOSE has no influence there.
    if (form.read_only && f.type != FT_SUBPROMPT) {
        f.type = FT_DISPLAY;
        if (form.home_field == index) form.home_field = NONE;
    }
    if (f.type == FT_DISPLAY_PENDING) f.type = f.choose ? FT_CHOOSE_ONLY : FT_DISPLAY;
    // first_field and last_field bound the search in next_field, and display fields do not widen
    // them.
    if (f.type != FT_DISPLAY) {
        form.last_field = index;
        if (form.first_field == NONE) form.first_field = index;
        if (!form.gui) f.attributes |= ATTR_UNDERLINE;
    }
    if (!form.gui && !f.prompt_text) f.prompt_text = f.name;
    if (++form.nfields > MAX_FIELDS) fail("Too many FIELDs");
    return form.nfields;
}

// Compares exactly, case included, and returns the lowest index if a name occurs twice. Only
// fields already closed by end_field are counted.
int find_field(std::string_view name) {
    for (int i = 0; i < form.nfields; ++i)
        if (form.field_table[static_cast<std::size_t>(i)].name == name) return i;
    return NONE;
}

// Runs after the last field is closed, so a statement can name a field described later. A name
// that matches no field stays EV_NAME.
void resolve_vars() {
    for (exit_var& v : form.var_table) {
        if (v.kind != EV_NAME) continue;
        int f = find_field(v.name);
        if (f != NONE) {
            v.kind = EV_FIELD;
            v.field = f;
        }
    }
}

// Returns the index of the field to start on. The stream stays the caller's to close.
int parse_desc(FILE* stream) {
    desc_stream = stream;
    stmt_mark = var_mark = 0;
    pending_frame.reset();
    std::string line;
    while (read_desc_line(stream, line)) {
        const char* p = line.c_str();
        skip_blanks(p);
        const char* start = p;
        while (*p && !blank(*p) && *p != '\n') ++p;
        std::string word(start, p);
        if (word.empty() || word[0] == '#') continue;
        keyword(match_keyword(word), p);
    }
    // The last field has no FIELD line after it to close it.
    if (form.current != NONE) end_field(form.current);
    resolve_vars();
    form.line_number = 0;
    form.current = NONE;
    if (form.nfields == 0) desc_error("No Fields specified!", NONE);
    if (form.home_field == NONE) {
        if (form.first_field == NONE) {
            // Nothing to enter: a dummy field to stand on, and the form
            // only shows its values.
            prompt_field& d = form.field_table[static_cast<std::size_t>(form.nfields)];
            d = prompt_field{};
            d.type = FT_DUMMY;
            d.value = "1";
            d.length = 1;
            d.height = 1;
            d.notnull = "";
            // The dummy record lies just past the real fields and is not counted in nfields, so
            // find_field does not see it.
            form.read_only = true;
            form.first_field = form.home_field = form.nfields;
        } else {
            form.home_field = form.first_field;
        }
    }
    desc_stream = nullptr;
    return form.home_field;
}

}  // namespace velkor::forms
