// tqact: runs one method of a table from the command line, without the
// browser.  It finds the method in the table's method list (by name, by
// class and name, or by letting the user choose it with tqpicker), checks
// that the user may run it, takes field values and key values from the
// command line, sets the me_* variables as the browser does and replaces
// itself with the method runner actrun.
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actodeck.h"
#include "db.h"
#include "rowchange.h"
#include "velkor.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{
    "tqact", "+cmqrs",
    "Usage: %s [-cmqrs] <table> <method> [col1=val1]... [keycol1]..."};

// The command that lets the user choose the method.
constexpr const char* CHOOSE_COMMAND = "exec tqpicker -ft 'Please choose the method' meth_list Class Method";
// The characters that separate a class from a method name.
constexpr const char* CLASS_SEPARATORS = "/.-:!";
// The longest name a value argument may have.
constexpr std::size_t VALUE_NAME_MAX = 129;
// The most key columns a table's DBKEY can name.
constexpr std::size_t KEY_COLUMNS_MAX = 16;

// Which method to run: the name, and the class when one was given.
struct method_spec {
    std::string as_given;  // for "Method "%s" doesn't exist"
    std::optional<std::string> class_name;
    std::string name;
};

// A method typed on the command line: a class ends at the first separator.
method_spec typed_spec(const std::string& text) {
    method_spec s;
    s.as_given = text;
    const std::size_t sep = text.find_first_of(CLASS_SEPARATORS);
    if (sep == std::string::npos) {
        s.name = text;
    } else {
        if (sep > 0) s.class_name = text.substr(0, sep);
        s.name = text.substr(sep + 1);
    }
    return s;
}

// Lets the user choose the method with tqpicker.  Its whole output is read
// before it is waited for, so a chooser that writes on cannot hold tqact up;
// the first line is the choice: a class, a tab and a method, or a tab and a
// method without a class.  Nothing chosen ends tqact with tqpicker's status
// (10 when a signal ended it).
method_spec picked_spec() {
    FILE* p = velkor::popen(CHOOSE_COMMAND, "r");
    if (!p) velkor::error(ERR_SYS | ERR_EXIT, "Couldn't run CHOOSE!");
    std::string out;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (out.size() < 65536) out.append(buf, std::min(n, 65536 - out.size()));
    const int status = velkor::pclose(p);
    if (out.empty()) {
        std::fflush(nullptr);
        die(status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : 10);
    }
    std::string line = out.substr(0, out.find('\n'));
    method_spec s;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
        s.name = line;
        s.as_given = line;
    } else {
        if (tab > 0) s.class_name = line.substr(0, tab);
        s.name = line.substr(tab + 1);
        s.as_given = tab > 0 ? line.substr(0, tab) + "/" + s.name : s.name;
    }
    return s;
}

// The first method list line with that name (and, when given, exactly that
// class as written in the file), parsed; nothing when there is none.  A line
// of any length is one line.  No filtering by access, condition or user.
std::optional<meth_rec> db_getmeth(const std::string& table, const method_spec& spec) {
    const std::string path = methlist_path(table);
    errno = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "re"), std::fclose);
    if (!in) {
        if (errno == 0) errno = ENOENT;
        velkor::error(ERR_SYS | ERR_EXIT, "Couldn't open method list for table %s", table.c_str());
    }
    std::vector<std::string_view> fields;
    while (auto line = fgetstr(in.get())) {
        split_views(*line, '\t', fields);
        if (fields[0] != spec.name) continue;
        if (spec.class_name) {
            if (fields.size() <= MF_CLASS || fields[MF_CLASS] != *spec.class_name) continue;
        }
        meth_rec m;
        method_parse(table, *line, m);
        return m;
    }
    return std::nullopt;
}

// A value argument: NAME=value, NAME a letter followed by letters, digits
// and "_", at most VALUE_NAME_MAX characters.  Exported as __NAME and, for
// a method without choose, as NAME too; values are data, never evaluated.
bool meth_set_value(const char* arg, bool choose) {
    if (!std::isalpha(static_cast<unsigned char>(arg[0]))) return false;
    const char* p = arg + 1;
    while (*p && *p != '=') {
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
        ++p;
    }
    if (*p != '=' || static_cast<std::size_t>(p - arg) > VALUE_NAME_MAX) return false;
    const std::string name(arg, p);
    velkor::setenv(("__" + name).c_str(), p + 1);
    if (!choose) velkor::setenv(name.c_str(), p + 1);
    return true;
}

// Reads rows until the one whose key columns (DBKEY) hold the key values,
// compared exactly; its columns are then exported under their names with
// the row's values.  False when no row has them.
bool meth_find_key_row(db_table* t, const char* table, const vec& keys) {
    const char* dbkey = std::getenv("DBKEY");
    if (!dbkey || !*dbkey) velkor::error(ERR_MSG | ERR_EXIT, "No key columns defined for table %s", table);
    vec key_cols = split(dbkey, t->sep);
    if (key_cols.size() > KEY_COLUMNS_MAX) key_cols.resize(KEY_COLUMNS_MAX);
    if (keys.size() != key_cols.size())
        velkor::error(ERR_MSG | ERR_EXIT, "\"%s\" - must specify exactly %zu key value(s)", glue(keys, ' ').c_str(),
                      key_cols.size());
    std::vector<int> cols;
    int split_to = 0;
    for (const std::string& k : key_cols) {
        const int c = db_getcol(t, k.c_str());
        if (c < 0) velkor::error(ERR_MSG | ERR_EXIT, "System error - DBKEY incorrect");
        cols.push_back(c);
        split_to = std::max(split_to, c + 1);
    }
    // The columns-only open has no reader: the rows come through a new pass.
    if (!t->has_reader() && !db_reopen(t)) die(1);
    while (db_get(t, split_to)) {
        bool match = true;
        for (std::size_t i = 0; i < cols.size() && match; ++i) match = t->fields[cols[i]] == keys[i];
        if (!match) continue;
        db_splitall(t);
        for (int c = 0; c < t->ncols; ++c) {
            const std::string value(c < static_cast<int>(t->fields.size()) ? t->fields[c] : std::string_view());
            velkor::setenv(t->names[c].c_str(), value.c_str());
        }
        return true;
    }
    if (t->read_errno) {
        errno = t->read_errno;
        velkor::error(ERR_SYS | ERR_EXIT, "Read error");
    }
    return false;
}

// Sets the variable, or removes it when the value is empty.
void set_or_remove(const char* name, const std::string& value) {
    if (value.empty())
        velkor::unsetenv(name);
    else
        velkor::setenv(name, value.c_str());
}

void set_flag(const char* name, bool on) { set_or_remove(name, on ? "TRUE" : ""); }

bool is_stream_name(const char* name) { return std::strcmp(name, "-") == 0 || name[0] == '@' || name[0] == '!'; }

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    bool may_interact = true;
    bool quiet = false;
    std::string rows;
    std::string prompt = "SINGLE";
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'c': may_interact = false; break;
        case 'm': rows = prompt = "MULTI"; break;
        case 'q': quiet = true; break;
        case 'r': rows = "READ"; break;
        case 's': rows = "SINGLE"; break;
        default: velkor::error(ERR_USAGE, nullptr);
        }
    }
    if (optind >= argc) velkor::error(ERR_USAGE, nullptr);
    const std::string table = argv[optind++];

    for (const char* v : {"NODATA", "DBKEY", "DBMETH", "DBTABLE", "DBTITLE"}) velkor::unsetenv(v);
    db_handle t(db_open(table.c_str(), "rs", 0));
    if (!t) die(1);
    // A stream's title is outside input: expanded without running commands.
    if (const char* title = std::getenv("DBTITLE")) {
        const std::string expanded = is_stream_name(table.c_str()) ? glob_nocmd(title) : velkor::glob(title);
        velkor::setenv("DBTITLE", expanded.c_str());
    }

    bool interactive = false;
    if (may_interact) {
        const char* gui = std::getenv("GUI_ENABLED");
        if (gui && (gui[0] == 't' || gui[0] == 'T')) {
            const char* display = std::getenv("DISPLAY");
            interactive = display && *display;
        } else {
            interactive = isatty(1) || isatty(3);
        }
    }
    set_flag("INTERACTIVE", interactive);
    velkor::setenv("table", table.c_str());

    method_spec spec;
    if (optind < argc && argv[optind][0]) {
        spec = typed_spec(argv[optind++]);
    } else {
        if (optind < argc) ++optind;
        if (!interactive) velkor::error(ERR_MSG | ERR_EXIT, "No method specified.");
        spec = picked_spec();
    }

    std::optional<meth_rec> found = db_getmeth(table, spec);
    if (!found) velkor::error(ERR_MSG | ERR_EXIT, "Method \"%s\" doesn't exist", spec.as_given.c_str());
    meth_rec& m = *found;
    const char* name = m.name.c_str();
    if (m.flags & METH_TOOLONLY)
        velkor::error(ERR_MSG | ERR_EXIT, "Method \"%s\" can only be run under DB_ACTODECK", name);

    if (m.user == "SELF") {
        const char* who = std::getenv("LOGNAME");
        if (!who || !*who) who = std::getenv("USER");
        if (!who || !*who) velkor::error(ERR_MSG | ERR_EXIT, "LOGNAME not set - cannot run method");
        m.user = who;
    }
    if ((!m.access.empty() && has_cap(m.access.c_str()) != 1) || (!m.cond.empty() && !test_command(m.cond.c_str())))
        velkor::error(ERR_MSG | ERR_EXIT, "Permission denied.");

    const bool choose = (m.flags & METH_CHOOSE) != 0;
    const bool set = (m.flags & METH_SET) != 0;
    if (set) env_drop_private();
    bool values = false;
    for (; optind < argc; ++optind) {
        if (!meth_set_value(argv[optind], choose)) break;
        if (!set) velkor::error(ERR_MSG | ERR_EXIT, "Values cannot be set or changed for method \"%s\"", name);
        values = true;
    }
    const vec keys(argv + optind, argv + argc);

    if (values) {
        prompt = "CHECK";
    } else if (m.flags & METH_PROMPT) {
        if (!interactive) velkor::error(ERR_MSG | ERR_EXIT, "Cannot prompt for new values when not interactive");
        if (m.flags & METH_SINGLE_PROMPT) prompt = "SINGLE";
    } else if (set) {
        prompt = "CHECK";
    } else {
        prompt.clear();
    }

    const bool optional = (m.flags & METH_OPTIONAL) != 0;
    if (!keys.empty()) {
        if (!choose) velkor::error(ERR_MSG | ERR_EXIT, "Cannot specify key for method \"%s\"", name);
        rows = "COMMAND";
        if (!meth_find_key_row(t.get(), table.c_str(), keys))
            velkor::error(ERR_MSG | ERR_EXIT, "item \"%s\" not found in table \"%s\"", glue(keys, ' ').c_str(),
                          table.c_str());
    } else if (!choose) {
        rows.clear();
    } else if (!interactive) {
        if (rows == "MULTI" || rows == "SINGLE")
            velkor::error(ERR_MSG | ERR_EXIT, "Cannot choose item(s) when not interactive");
        if (rows.empty()) {
            if (!optional) velkor::error(ERR_MSG | ERR_EXIT, "Method \"%s\" requires item(s) to be chosen", name);
            velkor::setenv("NODATA", "TRUE");
        }
    } else if (rows.empty()) {
        if (optional)
            velkor::setenv("NODATA", "TRUE");
        else
            rows = "MULTI";
    }
    if (rows == "MULTI" && (m.flags & METH_SINGLE_CHOOSE)) rows = "SINGLE";

    set_or_remove("me_command", m.command);
    set_flag("me_dirty", m.flags & METH_DIRTY);
    set_flag("me_lock", m.flags & METH_LOCK);
    set_flag("me_update", m.flags & METH_UPDATE);
    set_flag("me_confirm", m.flags & METH_CONFIRM);
    set_flag("me_read", !rows.empty() && (m.flags & METH_READ));
    set_or_remove("me_msg", quiet ? std::string() : m.message);
    set_or_remove("me_form", m.form);
    set_or_remove("me_precmd", m.precmd);
    set_or_remove("me_audit", m.audit);
    set_or_remove("me_startcmd", m.startcmd);
    set_or_remove("me_endcmd", m.endcmd);
    set_or_remove("me_user", m.user);
    if (!m.user.empty()) set_flag("me_useronly", m.flags & METH_USER_ONLY);

    db_exprow(t.get());
    db_closefiles(t.get());
    const std::string runner = velkor::glob("$QVhome/bin/actrun");
    std::fflush(nullptr);
    // The runner is named by its path: a name without a slash would be
    // looked for along PATH, where execv would take it as it is.
    const std::string program = runner.find('/') == std::string::npos ? "./" + runner : runner;
    errno = velkor::spawn_exec(velkor::spawn_spec::command(program, {"actrun", table, m.name, m.title, prompt, rows}));
    velkor::error(ERR_SYS | ERR_EXIT, "Couldn't exec ACTRUN");
}
