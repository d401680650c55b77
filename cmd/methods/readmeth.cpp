// A table's method list: locating it, loading what the user may see,
// grouping into menu classes, reloading and the view-condition recheck.
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "actodeck.h"

namespace velkor {

namespace {

const char* env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

[[noreturn]] void no_method_list(std::string_view table) {
    if (errno == 0) errno = ENOENT;
    const std::string name(table);
    velkor::error(ERR_SYS | ERR_EXIT, "Couldn't open method list for table %s", name.c_str());
    die(1);  // not reached: the report above ends the program
}

// Whether the class filter lets a class through: some filter word begins
// with the class name, compared without regard to case.
bool class_allowed(const vec& filter, const std::string& class_name) {
    for (const std::string& word : filter)
        if (word.size() >= class_name.size() &&
            strnicmp(word.c_str(), class_name.c_str(), static_cast<int>(class_name.size())) == 0)
            return true;
    return false;
}

// Hidden from the user: no class, a class the filter leaves out, an access
// expression that is not granted (a syntax error grants nothing), a false
// condition.  The condition, a command, runs only when nothing else hid
// the method.
bool hidden(const meth_rec& m, const vec* filter) {
    if (m.class_name.empty()) return true;
    if (filter && !class_allowed(*filter, m.class_name)) return true;
    if (!m.access.empty() && has_cap(m.access.c_str()) != 1) return true;
    if (!m.cond.empty() && !test_command(m.cond.c_str())) return true;
    return false;
}

// The user test: resolves SELF; false drops the method.  A user_only
// method whose user is not the effective user is dropped unless the
// program runs as root, also when the user field names no account.
bool user_allows(meth_rec& m) {
    if (m.user == "SELF") {
        const char* who = env_nonempty("LOGNAME");
        if (!who) who = env_nonempty("USER");
        if (!who) return false;
        m.user = who;
        return true;
    }
    if (!(m.flags & METH_USER_ONLY) || geteuid() == 0) return true;
    if (m.user.empty()) return false;
    const struct passwd* pw = getpwnam(m.user.c_str());
    return pw && pw->pw_uid == geteuid();
}

}  // namespace

std::string methlist_path(std::string_view table) {
    const char* methdir = env_nonempty("METHDIR");
    const char* search = methdir ? methdir : "+:method";
    std::string path;
    errno = 0;
    if (const char* dbmeth = env_nonempty("DBMETH")) {
        if (!findpath(dbmeth, search, "me", path)) no_method_list(table);
        return path;
    }
    const std::string name(table);
    if (findpath(name.c_str(), search, "me", path)) return path;
    errno = 0;
    if (findpath("DFLT_METH", search, "me", path)) return path;
    no_method_list(table);
}

void methlist_load(method_list& list, std::string_view table, const vec* filter) {
    if (list.path.empty()) list.path = methlist_path(table);
    list.methods.clear();
    list.startup.reset();
    errno = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(list.path.c_str(), "re"), std::fclose);
    if (!in) no_method_list(table);

    std::optional<meth_rec> held;  // a hidden start-up method
    std::optional<std::size_t> candidate;  // the last visible start-up method
    while (auto line = fgetstr(in.get())) {
        meth_rec m;
        method_parse(table, *line, m);
        const bool startup = (m.flags & METH_TOOL_STARTUP) != 0;
        const bool hide = hidden(m, filter);
        if (hide && !startup) continue;
        if (!user_allows(m)) continue;
        if (!m.viewcond.empty()) m.disabled = test_command(m.viewcond.c_str()) ? 1 : 0;
        if (hide) {
            held = std::move(m);
            continue;
        }
        if (startup) {
            if (held) continue;
            candidate = list.methods.size();
        }
        list.methods.push_back(std::move(m));
    }
    if (candidate)
        list.startup = list.methods[*candidate];
    else if (held)
        list.startup = std::move(held);
}

void methlist_group(method_list& list, std::string_view table, const vec* filter) {
    methlist_load(list, table, filter);
    list.classes.clear();
    list.max_class = 0;
    list.total_width = 0;
    bool full = false;
    for (std::size_t i = 0; i < list.methods.size(); ++i) {
        meth_rec& m = list.methods[i];
        m.title = velkor::glob(m.title);
        if (!m.class_name.empty())
            m.class_name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(m.class_name[0])));
        if (full) continue;
        if (list.classes.empty() || list.classes.back().name != m.class_name) {
            if (list.classes.size() == METH_CLASSES_MAX) {
                full = true;
                continue;
            }
            meth_class c;
            c.name = m.class_name;
            c.first = i;
            c.width = static_cast<int>(c.name.size());
            list.classes.push_back(std::move(c));
        }
        meth_class& c = list.classes.back();
        ++c.count;
        c.width = std::max(c.width, method_label_width(m));
    }
    for (const meth_class& c : list.classes) {
        list.max_class = std::max(list.max_class, c.count);
        list.total_width += c.width;
    }
}

void methlist_reload(method_list& list, std::string_view table, const vec* filter) {
    for (meth_rec& m : list.methods) method_free(m);
    list.classes.clear();
    methlist_group(list, table, filter);
}

std::vector<std::size_t> methlist_recheck(method_list& list) {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < list.methods.size(); ++i) {
        meth_rec& m = list.methods[i];
        if (m.viewcond.empty()) continue;
        const unsigned char now = test_command(m.viewcond.c_str()) ? 1 : 0;
        if (now != m.disabled) {
            m.disabled = now;
            changed.push_back(i);
        }
    }
    return changed;
}

}  // namespace velkor
