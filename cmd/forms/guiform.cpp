// The GUI front end of the form program.  The form is one window of the
// server's form widget: every field is described to it in one batch, and
// then the server decides the order of the user's actions and tells them
// as requests (a move with the value typed, the choose and perform
// buttons, list and lookup updates, help, exit).  The program keeps the
// current field, runs the form's checks on forward moves and on
// acceptance, and keeps the server's view of values, lookups, lists,
// enabled states and errors up to date with commands.  Every command goes
// into the open batch; the batch is sent before each request is read.
#include "guiform.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "gui.h"
#include "prompt.h"

namespace velkor::forms {

namespace {

constexpr std::uint8_t CV = ST_CHANGED | ST_VALIDATED;

std::string widget;  // the form widget's object name
int current = NONE;

bool starts_digit(const std::string& s) { return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])); }

std::string number(int field) { return std::to_string(field + 1); }

// One command into the open batch.  The batch is filled here rather than
// through GUI_rpc, whose formatting buffer would cut a long select list.
void command(const std::string& text) {
    if (gui_conn.batch_open) {
        gui_conn.batch += text;
        gui_conn.batch += "; ";
        gui_conn.batch_has = true;
    } else {
        GUI_rpc("%s", text.c_str());
    }
}

std::string quoted(std::string_view text) { return "\"" + velkor::slosh_str(text) + "\""; }

[[noreturn]] void connection_failed();

// Sends the open batch.
void commit() {
    if (!GUI_commit()) connection_failed();
}

bool display_only(const prompt_field& f) { return f.type == FT_DISPLAY; }

class gui_front_end : public front_end {
public:
    void field_error(int i, const std::string& message) override {
        command(widget + " badfield " + number(i) + " " + quoted(message));
    }
    void warning(int i, const std::string& message) override {
        command(widget + " warnfield " + number(i) + " " + quoted(message));
    }
    void message(const std::string& text) override { command(widget + " message " + quoted(text)); }
    // A value is sent when the old or the new one is not empty (the width
    // is the longer of the two).
    void show_value(int i, int width) override {
        const prompt_field& f = fld(i);
        if (width <= 0 || is_command_field(f)) return;
        command(widget + "." + f.name + " configure -value " + quoted(f.value));
    }
    void show_lookup(int i, const std::string& text) override {
        command(widget + "." + fld(i).name + " configure -lookup " + quoted(text));
    }
    void end() override { gui_end(); }
};

gui_front_end gui_front;

// The state the server is told with a move: 1 changed, 2 changed and
// validated, 0 otherwise.
int state_number(const prompt_field& f) {
    if (!(f.state & ST_CHANGED)) return 0;
    return (f.state & ST_VALIDATED) ? 2 : 1;
}

void gui_goto_field(int i, const std::string& w1, const std::string& w2) {
    prompt_field& f = fld(i);
    if (f.type == FT_DUMMY) {
        command(widget + " goto_field 1");
        return;
    }
    if (f.value.empty() && (f.state & ST_VALIDATED) && notnull_applies(f)) f.state = ST_CHANGED;
    std::string line = widget + " goto_field " + number(i) + " " + std::to_string(state_number(f)) + " " + w1 + " " + w2;
    // A help text left on the field is one that changes by expansion.
    if (f.help) line += " " + quoted(velkor::glob(*f.help));
    command(line);
}

void gui_stay(const std::string& n, const std::string& w1, const std::string& w2) {
    if (starts_digit(w1) && starts_digit(w2))
        command(widget + " stay " + n + " " + w1 + " " + w2);
    else
        command(widget + " stay");
}

void gui_stay() { command(widget + " stay"); }

void gui_update_enabled() {
    for (int i = 0; i < form.nfields; ++i) {
        prompt_field& f = fld(i);
        if (!f.skip) continue;
        const std::uint8_t now = skip_applies(f) ? 1 : 0;
        if (now == f.disabled) continue;
        command(widget + "." + f.name + (now ? " disable" : " enable"));
        f.disabled = now;
    }
}

void gui_send_select(int i, const std::string& selection) {
    const prompt_field& f = fld(i);
    if (f.list_by_command)
        command(widget + "." + f.name + " configure -select_list {" +
                gui_select_list(velkor::glob(f.select ? *f.select : std::string())) + "}");
    // The selection is the server's own word, sent back as it came.
    command(widget + "." + f.name + " select \"" + selection + "\"");
}

// A field the user can stand on from i on: display-only and disabled
// fields are passed over; past the end of the table the first enterable
// field is taken.
int stand_on(int i) {
    if (fld(i).type == FT_DUMMY) return i;
    while (i < form.nfields && (display_only(fld(i)) || fld(i).disabled)) ++i;
    return i < form.nfields ? i : form.first_field;
}

// The value the server sent for a field: a scrambled hidden value is made
// plain first; cut to the length; the variable takes its stored form.
void take_value(int i, const std::string& sent) {
    prompt_field& f = fld(i);
    if (is_command_field(f)) return;
    std::string v = (f.attributes & ATTR_SCRAMBLED) ? velkor::pwd_decrypt(sent) : sent;
    if (v.size() > static_cast<std::size_t>(f.length)) v.resize(static_cast<std::size_t>(f.length));
    f.value = v;
    set_field_env(f, stored_form(f, v));
}

// Every field from `from` up to (not including) `to` that the user could
// stand on must pass its checks: the first that fails, or NONE.
int first_failing(int from, int to) {
    for (int j = from; j < to; ++j) {
        const prompt_field& f = fld(j);
        if (display_only(f) || f.disabled) continue;
        if (!leave_field(j)) return j;
    }
    return NONE;
}

std::string field_options(int i) {
    prompt_field& f = fld(i);
    const bool display = display_only(f);
    std::string o;
    if (f.prompt_text) o += " -prompt " + quoted(*f.prompt_text);
    if (f.height > 1) o += " -height " + std::to_string(f.height);
    if (f.gap) o += " -gap 1";
    f.disabled = skip_applies(f) ? 1 : 0;
    if (f.disabled) o += " -disabled 1";
    if (!display && f.entry) o += " -entry_enabled 1";
    if (!display && f.choose) o += " -choose_enabled 1";
    if (!display && f.help) {
        const std::string expanded = velkor::glob(*f.help);
        if (gui_conn.version < 6 || expanded == *f.help) {
            o += " -help " + quoted(expanded);
            f.help.reset();
        }
    }
    if (f.attributes & ATTR_HIDDEN) {
        // The scrambled form carries at most PWD_MAX_LEN bytes: a longer
        // value travels plain rather than cut.
        if (f.length <= static_cast<int>(velkor::PWD_MAX_LEN) && gui_conn.version >= 7) {
            o += " -hidden 2";
            f.attributes |= ATTR_SCRAMBLED;
        } else {
            o += " -hidden 1";
        }
    }
    if (display || f.type == FT_CHOOSE_ONLY) {
        o += " -display 1";
    } else if (f.select && f.select->find('`') != std::string::npos) {
        o += " -select_enabled 1";
        f.list_by_command = 1;
    } else if (f.select) {
        o += " -select_enabled 2 -select_list {" + gui_select_list(velkor::glob(*f.select)) + "}";
    }
    if (!f.value.empty()) o += " -value " + quoted(f.value);
    if (f.lookup) o += " -lookup_enabled " + std::to_string(f.lookup->width);
    if (is_command_field(f)) o += " -prompt_enabled 1";
    return o;
}

std::string window_options(const std::string& name, bool named) {
    std::string o;
    if (form.form_icon) o += " -icon " + quoted(*form.form_icon);
    if (named) o += " -name " + quoted(name);
    if (form.subprompt) o += " -SubPrompt 1";
    const char* mode = std::getenv("PROMPT_MODE");
    if (mode && (mode[0] == 'O' || mode[0] == 'o')) o += " -entry_mode Overtype";
    if (form.help_document) o += " -HelpFile " + quoted(*form.help_document);
    return o;
}

[[noreturn]] void connection_failed() {
    velkor::error(velkor::ERR_EXIT, "%s", GUI_errmsg().c_str());
    velkor::die(1);  // not reached: a fatal report ends the program
}

// A move_field request: target, how and where words, a state character,
// and after a colon the current field's value up to a TAB or newline.
struct move_request {
    std::string target, how, where;
    char state = '0';
    std::string value;
};

std::optional<move_request> parse_move(std::string_view arg) {
    std::size_t p = 0;
    auto blank = [&] { return std::isspace(static_cast<unsigned char>(arg[p])) != 0; };
    auto word = [&](std::string& out) {
        while (p < arg.size() && blank()) ++p;
        const std::size_t start = p;
        while (p < arg.size() && !blank()) ++p;
        out.assign(arg.substr(start, p - start));
        return !out.empty();
    };
    move_request m;
    if (!word(m.target) || !word(m.how) || !word(m.where)) return std::nullopt;
    while (p < arg.size() && blank()) ++p;
    if (p >= arg.size()) return std::nullopt;
    m.state = arg[p++];
    if (p < arg.size() && arg[p] == ':') {
        ++p;
        const std::size_t end = arg.find_first_of("\t\n", p);
        m.value.assign(arg.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
    }
    return m;
}

enum class outcome { go_on, read_now, accepted, abandoned };

// After a chooser or a command that is done: on to the next field forward
// once the field passes its checks.
void after_choose(int& at) {
    if (!leave_field(at)) return;
    at = next_field(at, FORWARD, true);
    gui_update_enabled();
    gui_goto_field(at, "0", "0");
}

// A command field's command: done with status 0, or 3 (cancelled quietly).
bool run_command(int i) {
    const int status = perform_field(i);
    return status == 0 || status == 3;
}

outcome serve_move(const move_request& m, bool auto_accept) {
    const int cur = current;
    if (fld(cur).type == FT_DUMMY) {
        if (m.target[0] == 'a') return outcome::accepted;
        gui_stay();
        return outcome::go_on;
    }
    int target_number = NONE;
    if (starts_digit(m.target)) {
        const long n = std::strtol(m.target.c_str(), nullptr, 10);
        if (n < 1 || n > form.nfields) return outcome::go_on;  // no such field: ignored
        target_number = static_cast<int>(n) - 1;
    }

    prompt_field& f = fld(cur);
    if (m.state != '0') {
        take_value(cur, m.value);
        switch (m.state) {
        case '1': f.state = ST_CHANGED; break;
        case '2': f.state |= CV; break;
        case '3':
            f.state |= CV | ST_LOOKUP_SHOWN;
            if (f.lookup) f.lookup->shown = 1;
            break;
        default: break;
        }
    }
    const bool forward = m.target[0] == 'd' || m.target[0] == 'a' || (target_number != NONE && target_number > cur);
    if (forward && !leave_field(cur)) {
        // A warning leaves the field unchanged: its statements have run.
        if (!(f.state & ST_CHANGED)) gui_update_enabled();
        return outcome::go_on;
    }
    gui_update_enabled();

    int next = cur;
    if (m.target[0] == 'd') {
        next = next_field(cur, FORWARD, auto_accept);
        if (auto_accept && next == cur) return outcome::accepted;
    } else if (m.target[0] == 'u') {
        next = next_field(cur, BACKWARD, false);
    } else if (target_number != NONE) {
        if (fld(target_number).disabled) {
            gui_stay(m.target, m.how, m.where);
            return outcome::go_on;
        }
        next = target_number;
        if (target_number > cur) {
            const int failing = first_failing(cur + 1, target_number);
            if (failing != NONE) next = failing;
        }
    } else if (m.target[0] == 'h') {
        next = stand_on(form.home_field);
    } else if (m.target[0] == 'a') {
        const int failing = first_failing(0, form.nfields);
        if (failing == NONE) return outcome::accepted;
        next = failing;
    }

    const char how = m.how[0];
    if (how == 's') {
        gui_goto_field(next, "0", "0");
        if (fld(next).state & ST_VALIDATED)
            gui_send_select(next, "space");
        else
            fld(next).state |= CV;
    } else if (how == 'c' || how == 'p') {
        gui_goto_field(next, "0", "0");
        commit();
        if (m.where[0] == '+') velkor::setenv("GUI_GEOM", m.where.c_str());
        GUI_begin(0);
        if (how == 'c') {
            if (run_choose(next)) after_choose(next);
        } else if (run_command(next) && leave_field(next)) {
            gui_update_enabled();
            gui_stay();
        }
    } else {
        gui_goto_field(next, m.how, m.where);
    }

    outcome result = outcome::go_on;
    if (m.where[0] == '-') {
        if (has_value(fld(next)))
            result = outcome::read_now;
        else
            fld(next).state |= ST_VALIDATED;
    }
    current = next;
    return result;
}

outcome serve(const std::string& request, bool auto_accept) {
    const std::size_t sp = request.find(' ');
    const std::string word = request.substr(0, sp);
    const std::string arg = sp == std::string::npos ? std::string() : request.substr(sp + 1);
    if (word == "move_field") {
        std::optional<move_request> m = parse_move(arg);
        if (!m) return outcome::go_on;  // malformed: ignored
        return serve_move(*m, auto_accept);
    }
    if (word == "choose" || word == "prompt") {
        if (!arg.empty() && arg[0] == '+') velkor::setenv("GUI_GEOM", arg.c_str());
        const bool done = word == "choose" ? run_choose(current) : run_command(current);
        if (done) after_choose(current);
        return outcome::go_on;
    }
    if (word == "sel_list") {
        gui_send_select(current, arg);
        return outcome::go_on;
    }
    if (word == "lookup") {
        if (!arg.empty()) {
            take_value(current, arg);
            fld(current).state = CV;
        }
        check_lookup(current);
        return outcome::go_on;
    }
    if (word == "Help") {
        velkor::help_browse(widget.c_str(), arg.c_str());
        return outcome::go_on;
    }
    if (word == "exit") return outcome::abandoned;
    if (!word.empty()) velkor::error(velkor::ERR_MSG, "Unexpected request from GUI server \"%s\"", word.c_str());
    return outcome::go_on;
}

}  // namespace

std::string gui_select_list(std::string_view text) {
    // Items are quoted like slosh_str, but whole: a list item is never cut.
    auto quote = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            if (c == '"' || c == '$' || c == '[' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    };
    std::string list;
    if (text.empty()) return list;
    const char sep = form.sep_char;
    for (std::size_t pos = 0;;) {
        const std::size_t nl = text.find('\n', pos);
        std::string_view item = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!list.empty() || pos > 0) list += ' ';
        list += '"';
        const std::size_t s = item.find(sep);
        list += quote(item.substr(0, s));
        if (s != std::string_view::npos) {
            list += '\t';
            std::string_view rest = item.substr(s + 1);
            for (std::size_t q = 0;;) {
                const std::size_t next = rest.find(sep, q);
                list += quote(rest.substr(q, next == std::string_view::npos ? std::string_view::npos : next - q));
                if (next == std::string_view::npos) break;
                list += " - ";
                q = next + 1;
            }
        }
        list += '"';
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return list;
}

void gui_end() {
    if (gui_conn.in) GUI_close();
}

bool gui_run_form(const std::string& name, bool title_line, bool auto_accept, int failed) {
    // A server gone while a command is written is a failed write, never a
    // silent end of the program.
    static velkor::pipe_ignored no_sigpipe;
    if (!GUI_open()) connection_failed();
    form.front = &gui_front;
    if (title_line && form.form_title) GUI_title(*form.form_title);

    const char* master = std::getenv("GUI_MASTER");
    const bool own_master = !master || !*master;
    std::optional<std::string> w = GUI_window("Prompt", "%s", window_options(name, own_master).c_str());
    if (!w) connection_failed();
    widget = *w;
    if (own_master) {
        std::string path = "." + widget;
        for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        velkor::setenv("GUI_MASTER", path.c_str());
    }

    GUI_begin(0);
    for (int i = 0; i < form.nfields; ++i) {
        prompt_field& f = fld(i);
        if (f.frame)
            command(widget + " create_frame {" + velkor::glob(*f.frame) + "}");
        else if (i == 0 && form.frames_seen)
            command(widget + " create_frame {}");
        command(widget + " create_field " + f.name + " -length " + std::to_string(f.length) + field_options(i));
        if (f.lookup && (f.state & ST_VALIDATED)) check_lookup(i);
    }
    command(widget + " end_fields");

    int start = failed;
    if (failed != NONE)
        gui_front.field_error(failed, form.check_message);
    else
        start = form.home_field;
    current = stand_on(start);
    if (current != failed) gui_goto_field(current, "0", "0");

    int arrived = NONE;  // the field whose arrival step ran last
    std::string request;
    for (;;) {
        prompt_field& f = fld(current);
        if (arrived != current) {
            arrived = current;
            if (f.value.empty() && !(f.state & ST_VALIDATED)) {
                if (f.list_by_command)
                    gui_send_select(current, "");
                else
                    run_entry(current);
            }
        }
        commit();
        GUI_begin(0);
        if (!GUI_read(request, GUI_REQUEST_SIZE)) connection_failed();
        switch (serve(request, auto_accept)) {
        case outcome::accepted:
            commit();
            return true;
        case outcome::abandoned:
            commit();
            return false;
        case outcome::read_now:
            arrived = current;
            break;
        case outcome::go_on:
            break;
        }
    }
}

}  // namespace velkor::forms
