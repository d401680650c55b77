// hlc: opens an application session.  Installed set-user-id root; run from
// a login, from a link named after an application, by the session server
// or by QVremote.  It chooses the installed version of the environment
// from applictn, builds the session's environment (directories, user,
// host, GUI switch, the SEC_ variables of the user's roles), switches to
// the session's account and replaces itself with that version's
// bin/HLCstartup.
//
// Three forms, by the last component of the name it runs under: QVadmin
// (the administrative form, account qvadmin), hlc, and any other name,
// which is the application to start (account halcyn).
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"
#include "implied.h"
#include "velkor.h"

extern char** environ;

namespace {

using namespace velkor;

// The usage lines of the forms; the option strings go with them.
constexpr command_block QVADMIN{"QVadmin", "+CRraDpSd:f:u:v:", "Usage: %s [-RapD] [-d dbname] [-v version] [pgm]"};
constexpr command_block HLC{"hlc", "+aCDd:f:pSu:v:", "Usage: %s [-apD] [-d dbname] [-u user] [-v version] [appl ..]"};
constexpr command_block OTHER{"hlc", "+Dd:v:", "Usage: %s [-D] [-d dbname] [-v version] [appl ..]"};

constexpr const char* SAFE_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// A password entry, copied out of the C library's static storage.
struct account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
    std::string shell;
    std::string gecos;
};

account copy_of(const passwd* pw) {
    return {pw->pw_name, pw->pw_uid, pw->pw_gid, pw->pw_dir ? pw->pw_dir : "", pw->pw_shell ? pw->pw_shell : "",
            pw->pw_gecos ? pw->pw_gecos : ""};
}
std::optional<account> by_name(const std::string& name) {
    const passwd* pw = getpwnam(name.c_str());
    if (!pw) return std::nullopt;
    return copy_of(pw);
}
std::optional<account> by_uid(uid_t uid) {
    const passwd* pw = getpwuid(uid);
    if (!pw) return std::nullopt;
    return copy_of(pw);
}

std::optional<std::string> nonempty(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// What an ordinary caller's session keeps of its environment.  Everything
// else would steer the root-run start-up program (PATH, IFS, ENV, BASH_ENV,
// locale and zone files) or the tables read as root.
bool kept_for_ordinary_caller(std::string_view name, std::string_view value) {
    static constexpr std::string_view whole[] = {"TERM",    "DISPLAY", "GUI_ENABLED", "GUI_HOST", "GUI_PORT",
                                                 "GUI_VERSION", "LOGNAME", "USER", "HOME", "SHELL", "FULLNAME"};
    for (std::string_view w : whole)
        if (name == w) return true;
    if (starts_with(name, "SEC_")) return true;
    if (name == "LANG" || name == "LANGUAGE" || starts_with(name, "LC_"))
        return value.find('/') == std::string_view::npos;
    if (name == "TZ")
        return !starts_with(value, "/") && !starts_with(value, ":") && value.find("..") == std::string_view::npos;
    return false;
}

void keep_ordinary_environment() {
    std::vector<std::string> dropped;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::size_t eq = entry.find('=');
        const std::string_view name = entry.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
        if (eq == std::string_view::npos || !kept_for_ordinary_caller(name, value)) dropped.emplace_back(name);
    }
    for (const std::string& name : dropped) velkor::unsetenv(name.c_str());
    velkor::setenv("PATH", SAFE_PATH);
}

// The session's settings from the command line and TERM.
struct settings {
    std::optional<std::string> application;
    std::optional<std::string> version;
    std::optional<std::string> dbname;
    std::optional<std::string> user;      // from -u or TERM
    std::optional<std::string> fullname;  // -f
    bool C = false, R = false, r = false, p = false, a = false, D = false, S = false;
};

[[noreturn]] void usage() {
    error(ERR_USAGE, nullptr);
    die(1);
}

// Sets the host variables: HOSTNAME the host's (official) name up to its
// first ".", DOMAINNAME the rest, else the host name's, else the system's
// domain name.
void set_host_env() {
    char host[64] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) {
        velkor::setenv("HOSTNAME", "localhost");
        velkor::unsetenv("DOMAINNAME");
        return;
    }
    const hostent* h = gethostbyname(host);
    std::string name = h && h->h_name ? h->h_name : host;
    const std::string_view short_host(host);
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
        velkor::setenv("DOMAINNAME", name.c_str() + dot + 1);
        name.resize(dot);
    } else if (const std::size_t hdot = short_host.find('.'); hdot != std::string_view::npos) {
        velkor::setenv("DOMAINNAME", std::string(short_host.substr(hdot + 1)).c_str());
    } else {
        char domain[256] = {};
        if (getdomainname(domain, sizeof domain - 1) == 0 && domain[0] && std::strcmp(domain, "(none)") != 0)
            velkor::setenv("DOMAINNAME", domain);
        else
            velkor::unsetenv("DOMAINNAME");
    }
    velkor::setenv("HOSTNAME", name.c_str());
}

// Removes every SEC_ variable: the names are collected first, since
// removing changes the array being walked.
void clear_sec_vars() {
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "SEC_", 4) != 0) continue;
        const char* eq = std::strchr(*e, '=');
        names.emplace_back(*e, eq ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
    }
    for (const std::string& name : names) velkor::unsetenv(name.c_str());
}

// The roles of the user's row, closed under the table role.
void expand_roles(vec& roles) {
    auto rows = read_implied("role", "Role", "Roles", true);
    if (!rows) die(1);
    close_implied(roles, *rows);
}

// Finds the first row whose User is key, reading hlc_user from its start.
// The row's Roles and Printer.
struct user_row {
    std::string roles;
    std::string printer;
};
std::optional<user_row> find_user_row(const std::string& key) {
    db_handle t = db_open("hlc_user", "r", 0);
    if (!t) die(1);
    const int user_at = db_getcol(t.get(), "User");
    const int roles_at = db_getcol(t.get(), "Roles");
    const int printer_at = db_getcol(t.get(), "Printer");
    if (user_at < 0 || roles_at < 0 || printer_at < 0) error(ERR_MSG | ERR_EXIT, "Missing columns from HLC_USER table!");
    const int need = std::max(user_at, std::max(roles_at, printer_at)) + 1;
    while (db_get(t.get(), need)) {
        if (t->fields[static_cast<std::size_t>(user_at)] != key) continue;
        return user_row{std::string(t->fields[static_cast<std::size_t>(roles_at)]),
                        std::string(t->fields[static_cast<std::size_t>(printer_at)])};
    }
    return std::nullopt;
}

// Sets Printer and SEC_<role>=yes for every role of the user (LOGNAME):
// the user's own row, else the row of the user's group, else DEFAULT.
void load_user_roles() {
    const std::string logname = std::getenv("LOGNAME") ? std::getenv("LOGNAME") : "";
    std::optional<user_row> row = find_user_row(logname);
    if (!row) {
        const std::optional<account> pw = by_name(logname);
        if (!pw) error(ERR_MSG | ERR_EXIT, "unknown user - %s", logname.c_str());
        if (const group* g = getgrgid(pw->gid)) row = find_user_row(std::string("@") + g->gr_name);
    }
    if (!row) row = find_user_row("DEFAULT");
    if (!row) error(ERR_MSG | ERR_EXIT, "Permission denied.");
    velkor::setenv("Printer", row->printer.c_str());
    vec roles = vecsplit(row->roles, ' ');
    expand_roles(roles);
    for (std::string role : roles) {
        if (const std::size_t colon = role.find(':'); colon != std::string::npos) role[colon] = '_';
        velkor::setenv(("SEC_" + role).c_str(), "yes");
    }
}

// A getopt-ready copy of some arguments, argument zero first.
struct arg_vector {
    std::vector<std::string> text;
    std::vector<char*> ptrs;
    explicit arg_vector(std::vector<std::string> args) : text(std::move(args)) {
        for (std::string& s : text) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }
    char** argv() { return ptrs.data(); }
};

// Whether the database name would lead out of the version's directory.
bool db_outside(const std::string& name) {
    if (starts_with(name, "/")) return true;
    for (const std::string& part : split(name, '/'))
        if (part == "..") return true;
    return false;
}

// Switches to the account for good and checks that it took: real,
// effective and saved ids all the account's.
void switch_identity(const account& to) {
    const bool ok = initgroups(to.name.c_str(), to.gid) == 0 && setgid(to.gid) == 0 && setuid(to.uid) == 0;
    if (!ok) error(ERR_SYS | ERR_EXIT, "Cannot switch to user %s", to.name.c_str());
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    if (getresuid(&ru, &eu, &su) != 0 || getresgid(&rg, &eg, &sg) != 0 || ru != to.uid || eu != to.uid ||
        su != to.uid || rg != to.gid || eg != to.gid || sg != to.gid) {
        errno = EPERM;
        error(ERR_SYS | ERR_EXIT, "Cannot switch to user %s", to.name.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Argument zero names the form; a login shell's leading "-" is dropped.
    std::string arg0 = argc > 0 && argv[0] ? argv[0] : "";
    if (!arg0.empty() && arg0[0] == '-') arg0.erase(0, 1);
    const std::size_t slash = arg0.rfind('/');
    const std::string invoked = slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
    if (invoked.empty()) {
        error_init(OTHER, "hlc");
        error(ERR_MSG | ERR_EXIT, "Missing program name");
    }

    // An ordinary caller's environment is cut down to what the session
    // keeps before anything reads it; its version choice is read first.
    const uid_t ruid = getuid();
    std::optional<std::string> hlc_version_env = nonempty("HLC_VERSION");
    if (ruid != 0) keep_ordinary_environment();

    velkor::setenv("POSIXLY_CORRECT", "true");
    enum class form { qvadmin, hlc, application } kind = invoked == "QVadmin" ? form::qvadmin
                                                         : invoked == "hlc"   ? form::hlc
                                                                              : form::application;
    error_init(kind == form::qvadmin ? QVADMIN : HLC, arg0.c_str());
    settings s;
    if (kind == form::application) {
        if (invoked[0] == '-') {
            error_init(OTHER, "hlc");
            error(ERR_MSG | ERR_EXIT, "Illegal application name \"%s\"", invoked.c_str());
        }
        s.application = invoked;
    }

    if (geteuid() != 0) error(ERR_MSG | ERR_EXIT, "%s must be installed SETUID root", argv[0]);
    const char* form_account = kind == form::qvadmin ? "qvadmin" : "halcyn";
    const std::optional<account> form_pw = by_name(form_account);
    if (!form_pw) error(ERR_MSG | ERR_EXIT, "User %s doesn't exist!", form_account);

    velkor::unsetenv("DBDEMO");
    bool privileged = ruid == 0 || ruid == form_pw->uid;
    if (!privileged) error_init(OTHER, arg0.c_str());

    // A privileged caller may name the user (and the application) in TERM:
    // user:term or user:application:term.
    bool application_from_term = false;
    if (privileged) {
        if (const char* term = std::getenv("TERM"); term && std::strchr(term, ':')) {
            const std::string t(term);
            const std::size_t first = t.find(':'), last = t.rfind(':');
            s.user = t.substr(0, first);
            if (first != last) {
                s.application = t.substr(first + 1, last - first - 1);
                application_from_term = true;
            }
            velkor::setenv("TERM", t.c_str() + last + 1);
        }
    }

    // The application's position among the arguments (argument zero for
    // the name it runs under); -1 when there is none.
    int position = s.application ? 0 : -1;
    if (application_from_term) position = 1;
    int first_passed = argc;  // QVadmin: the first operand
    if (!s.application) {
        const command_block& block = !privileged ? OTHER : kind == form::qvadmin ? QVADMIN : HLC;
        std::vector<std::string> args{invoked};
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        arg_vector av(std::move(args));
        int c;
        while ((c = next_option(av.argc(), av.argv(), block)) != -1) {
            switch (c) {
            case 'C': s.C = true; break;
            case 'R': s.R = true; break;
            case 'r': s.r = true; break;
            case 'a': s.a = true; break;
            case 'D': s.D = true; break;
            case 'p': s.p = true; break;
            case 'S': s.S = true; break;
            case 'd': s.dbname = optarg; break;
            case 'f': s.fullname = optarg; break;
            case 'u': s.user = optarg; break;
            case 'v': s.version = optarg; break;
            default: usage();
            }
        }
        if (kind == form::hlc && optind < argc) {
            s.application = argv[optind];
            position = optind;
        } else if (kind == form::qvadmin) {
            first_passed = optind;
        }
    }
    if (s.application && s.application->starts_with("-")) {
        error_init(OTHER, "hlc");
        error(ERR_MSG | ERR_EXIT, "Illegal application name \"%s\"", s.application->c_str());
    }
    if (s.D) velkor::setenv("DBDEMO", "TRUE");

    const std::optional<account> halcyn = by_name("halcyn");
    if (!halcyn) error(ERR_MSG | ERR_EXIT, "User halcyn doesn't exist!");
    if (!s.version) s.version = hlc_version_env;

    // The application's own arguments: -s counts the nesting, -c asks for
    // a command session; operands after them make "-c" for HLCstartup.
    bool command_session = false;
    bool trailing_operands = false;
    if (s.application) {
        first_passed = position + 1;
        std::vector<std::string> args{progname() ? progname() : invoked};
        for (int i = first_passed; i < argc; ++i) args.emplace_back(argv[i]);
        arg_vector av(std::move(args));
        optind = 0;  // a fresh scan over another vector
        const command_block scan{"hlc", privileged ? "+CcRrsv:" : "+Ccsv:", nullptr};
        int nested = 0, c;
        while ((c = next_option(av.argc(), av.argv(), scan)) != -1) {
            switch (c) {
            case 's':
                if (++nested >= 3) error(ERR_MSG | ERR_EXIT, "Infinite recursion detected");
                break;
            case 'c':
                if (!s.C) {
                    command_session = true;
                    if (ruid != 0) privileged = false;
                }
                break;
            case 'C': case 'R': case 'r': case 'v': break;
            default: usage();
            }
        }
        trailing_operands = optind < av.argc();
    }

    // The version: the first halcyn row of applictn with the Version asked
    // for, else the one marked Default "yes".
    for (const char* name : {"APPL_PATH", "DBDIR", "DBTABDIR", "MENUDIR", "PROMPTDIR", "METHDIR", "APPL_DB"})
        velkor::unsetenv(name);
    velkor::setenv("APPL_HOME", halcyn->home.c_str());
    velkor::setenv("QVhome", halcyn->home.c_str());
    std::string directory, version, title;
    {
        db_handle t = db_open("applictn", "r", 0);
        if (!t) die(1);
        int col[5];
        const char* names[5] = {"Application", "Version", "Directory", "Default", "Title"};
        int need = 0;
        for (int i = 0; i < 5; ++i) {
            col[i] = db_getcol(t.get(), names[i]);
            if (col[i] < 0) db_badcol(t.get(), names[i], true);
            need = std::max(need, col[i] + 1);
        }
        bool found = false;
        while (db_get(t.get(), need)) {
            auto field = [&](int i) { return t->fields[static_cast<std::size_t>(col[i])]; };
            if (field(0) != "halcyn") continue;
            if (s.version ? field(1) != *s.version : field(3) != "yes") continue;
            version = field(1);
            directory = field(2);
            title = field(4);
            found = true;
            break;
        }
        if (!found) {
            if (s.version) error(ERR_MSG | ERR_EXIT, "Halcyn version %s does not exist", s.version->c_str());
            error(ERR_MSG | ERR_EXIT, "Cannot find default \"halcyn\" version in the application table");
        }
        if (directory.empty()) error(ERR_MSG | ERR_EXIT, "Directory is not defined for halcyn-%s", version.c_str());
    }
    velkor::setenv("APPL_HOME", directory.c_str());
    velkor::setenv("QVhome", directory.c_str());
    velkor::setenv("APPL_VERSION", version.c_str());
    velkor::setenv("HLC_VERSION", version.c_str());
    velkor::setenv("APPL_TITLE", title.c_str());
    velkor::setenv("OS", "Linux");
    velkor::setenv("OSversion", "2.2");
    const std::string startup = directory + "/bin/HLCstartup";

    // The user and whether the session runs as the user or as root.
    const std::optional<std::string> login = nonempty("LOGNAME") ? nonempty("LOGNAME") : nonempty("USER");
    bool as_user = false, pass_a = false;
    std::optional<account> user_pw;
    if (privileged) {
        as_user = s.D || s.S;
        if (!s.user) {
            s.fullname.reset();
            if (s.C) {
                if (!login) error(ERR_MSG | ERR_EXIT, "LOGNAME not set");
                s.user = login;
            } else if (as_user) {
                if (s.a) error(ERR_MSG | ERR_EXIT, "-a not allowed with -S");
                if (!login) error(ERR_MSG | ERR_EXIT, "LOGNAME not set");
                s.user = login;
                if (!by_name(*s.user)) error(ERR_MSG | ERR_EXIT, "unknown user - %s", s.user->c_str());
            } else {
                pass_a = true;
            }
        }
    } else {
        as_user = command_session || s.D;
        if (!command_session) s.p = true;
        std::optional<account> pw = login ? by_name(*login) : std::nullopt;
        if (!pw || pw->uid != ruid) pw = by_uid(ruid);
        if (!pw) error(ERR_MSG | ERR_EXIT, "User ID %d is not in the password file!", static_cast<int>(ruid));
        s.user = pw->name;
    }
    if (s.user) user_pw = by_name(*s.user);

    // The database directory, inside the version's directory.
    std::string appl_db = directory + "/db";
    if (s.dbname) {
        if (db_outside(*s.dbname)) error(ERR_MSG | ERR_EXIT, "DB directory must be relative to $APPL_HOME");
        if (!s.dbname->ends_with(".db")) *s.dbname += ".db";
        appl_db = directory + "/" + *s.dbname;
    } else if (s.D) {
        error(ERR_MSG | ERR_EXIT, "Cannot use normal DB directory in demo mode");
    }
    velkor::setenv("APPL_DB", appl_db.c_str());

    if (s.p || (!privileged && !command_session))
        velkor::unsetenv("NO_PWD");
    else
        velkor::setenv("NO_PWD", "TRUE");

    vec startup_args{"HLCstartup"};
    if (trailing_operands) startup_args.push_back("-c");
    if (pass_a && !s.C && !s.D && !s.S) startup_args.push_back("-a");
    if (s.dbname) {
        startup_args.push_back("-d");
        startup_args.push_back(*s.dbname);
    }
    if (s.application) startup_args.push_back(*s.application);
    if (s.R) startup_args.insert(startup_args.end(), {"halcyn", "-R"});
    if (s.r) startup_args.insert(startup_args.end(), {"halcyn", "-r"});
    if (s.application && *s.application == "halcyn" && s.version) startup_args.insert(startup_args.end(), {"-u", version});
    for (int i = first_passed; i < argc; ++i) startup_args.push_back(argv[i]);

    if (s.user) {
        std::string fullname = s.fullname.value_or("");
        if (user_pw) {
            velkor::setenv("HOME", user_pw->home.c_str());
            velkor::setenv("SHELL", user_pw->shell.empty() ? "/bin/QVsh" : user_pw->shell.c_str());
            if (!s.fullname) fullname = user_pw->gecos.substr(0, user_pw->gecos.find(','));
        } else {
            if (as_user) error(ERR_MSG | ERR_EXIT, "unknown user - %s", s.user->c_str());
            velkor::unsetenv("HOME");
        }
        velkor::setenv("LOGNAME", s.user->c_str());
        velkor::setenv("USER", s.user->c_str());
        velkor::setenv("FULLNAME", fullname.c_str());
    }

    set_host_env();

    // -C, -R and -r are for root and halcyn: a named user's entry decides,
    // without a named user the caller's own id.
    if (s.C || s.R || s.r) {
        bool allowed;
        if (s.user)
            allowed = user_pw && (user_pw->uid == 0 || user_pw->uid == halcyn->uid);
        else
            allowed = ruid == 0 || ruid == halcyn->uid;
        if (!allowed) error(ERR_MSG | ERR_EXIT, "Permission denied.");
    }

    std::optional<account> run_as = as_user ? user_pw : by_name("root");
    if (!run_as) error(ERR_MSG | ERR_EXIT, "User %s doesn't exist!", as_user ? s.user->c_str() : "root");
    switch_identity(*run_as);

    const std::optional<std::string> gui = nonempty("GUI_ENABLED");
    if ((!gui || *gui == "TRUE" || *gui == "true") && nonempty("DISPLAY"))
        velkor::setenv("GUI_ENABLED", "TRUE");
    else
        velkor::unsetenv("GUI_ENABLED");
    if (s.S) {
        velkor::setenv("NO_SEC", "TRUE");
    } else {
        clear_sec_vars();
        velkor::unsetenv("NO_SEC");
        if (s.user) load_user_roles();
    }
    for (const char* name : {"DBTABFILE", "DBCOLS", "DBROW", "DBTITLE", "DBKEY", "DBFMT", "DBSORT", "DBSEP", "DBTYPE"})
        velkor::unsetenv(name);

    const int e = spawn_exec(spawn_spec::command(startup, std::move(startup_args)));
    errno = e;
    error(ERR_SYS | ERR_EXIT, "Couldn't exec HLCstartup");
}
