// audit: appends one event to an audit trail, or hands the event to the
// trail's audit method.
//
// A trail line is the local time stamp, the login name, the full name and
// the display, then the event's text, joined by tabs.  Trails are named in
// the table audlist (Name, File, Method), their methods in audmeth (Method,
// Audit_cmd); both are found along the application's table search path.
#include <fcntl.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "db.h"
#include "velkor.h"

namespace {

constexpr velkor::command_block COMMAND{"audit", "+d:", "Usage: %s [-d logdir] audit-trail [text]"};

// The line is built in a buffer of 1024 bytes: at most 1023 characters
// before the newline.  A longer event is cut there (at the start of a
// character, so that a cut never leaves half a multibyte sequence).
constexpr std::size_t AUDIT_LINE_MAX = 1023;

// An open trail: the descriptor, opened for appending, closed on exec.
class audit_trail {
public:
    audit_trail() = default;
    explicit audit_trail(int fd) : fd_(fd) {}
    audit_trail(const audit_trail&) = delete;
    audit_trail& operator=(const audit_trail&) = delete;
    audit_trail(audit_trail&& other) noexcept : fd_(other.release()) {}
    audit_trail& operator=(audit_trail&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    ~audit_trail() { reset(); }

    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the trail; -1 (errno set) when the close reports an error.
    int close() {
        int fd = release();
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

audit_trail open_append(const std::string& path) {
    return audit_trail(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
}

// Writes all of text to fd.  The whole line goes out in the first write, so
// that writers appending to one trail never mix their lines; the loop only
// finishes a write that the system cut short.  0, or -1 with errno.
int write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The first four fields of an event: who did it, when and where.
struct audit_event {
    std::string when;
    std::string login;
    std::string fullname;
    std::string display;
};

const char* env_value(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// "%4d%02d%02d.%02d%02d%02d" of the local time; years-since-1900 counts of
// 69 or less are taken as years after 2000.
std::string time_stamp() {
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    int year = tm.tm_year > 69 ? tm.tm_year + 1900 : tm.tm_year + 2000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%4d%02d%02d.%02d%02d%02d", year, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// The comment field of a password entry up to its first ",".
std::string gecos_name(const passwd* pw) {
    std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
    if (auto comma = gecos.find(','); comma != std::string::npos) gecos.erase(comma);
    return gecos;
}

// The display: DISPLAY when it names an X display (":0" gets this host's
// name in front, a host name loses its domain), else the terminal.
std::string display_name() {
    const char* display = std::getenv("DISPLAY");
    if (display) {
        const char* colon = std::strchr(display, ':');
        if (colon) {
            if (display == colon) return velkor::QVuname() + display;
            const char* dot = std::strchr(display, '.');
            if (!std::isdigit(static_cast<unsigned char>(display[0])) && dot && dot < colon)
                return std::string(display, dot) + colon;
            return display;
        }
    }
    const char* tty = nullptr;
    for (int fd = 0; fd <= 2 && !tty; ++fd) tty = ttyname(fd);
    if (!tty) return "tty??";
    if (std::strncmp(tty, "/dev/", 5) == 0) tty += 5;
    return tty;
}

audit_event make_event() {
    audit_event ev;
    ev.when = time_stamp();

    const uid_t uid = getuid();
    const bool super = uid == 0;
    bool have_entry = false;  // the user id's entry was read for the login
    std::string entry_gecos;

    const char* logname = super ? env_value("LOGNAME") : nullptr;
    if (logname) {
        ev.login = logname;
    } else if (const passwd* pw = getpwuid(uid)) {
        ev.login = pw->pw_name;
        entry_gecos = gecos_name(pw);
        have_entry = true;
    } else {
        ev.login = std::to_string(static_cast<unsigned long>(uid));
    }

    const char* fullname = super ? env_value("FULLNAME") : nullptr;
    if (fullname) {
        ev.fullname = fullname;
    } else if (have_entry) {
        ev.fullname = entry_gecos;
    } else if (const passwd* pw = getpwnam(ev.login.c_str())) {
        ev.fullname = gecos_name(pw);
    } else if (const passwd* pw = getpwuid(uid)) {
        ev.fullname = gecos_name(pw);
    } else {
        ev.fullname = "?????";
    }

    ev.display = display_name();
    return ev;
}

// Appends a field with each newline written as \n and each carriage
// return as \r (two characters), so that one event stays one line of the
// trail.  Tabs stay: an event's text may hold fields of its own.
void append_field(std::string& line, const std::string& field) {
    for (char c : field) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
}

// The audit line: the event's four fields and each text, joined by tabs,
// cut to the line buffer's size.
std::string audit_line(const audit_event& ev, const velkor::vec& texts) {
    std::string line;
    for (const std::string* field : {&ev.when, &ev.login, &ev.fullname, &ev.display}) {
        if (!line.empty()) line += '\t';
        append_field(line, *field);
    }
    for (const auto& text : texts) {
        line += '\t';
        append_field(line, text);
    }
    if (line.size() > AUDIT_LINE_MAX) {
        std::size_t cut = AUDIT_LINE_MAX;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.erase(cut);
    }
    return line;
}

// Column indexes of a trail table, every one required; fields is how many
// leading fields a row must be split into to reach them all.
struct event_columns {
    std::vector<int> index;
    int fields = 0;
};

event_columns need_columns(const velkor::db_table* t, std::initializer_list<const char*> names) {
    event_columns cols;
    for (const char* name : names) {
        int i = velkor::db_getcol(t, name);
        if (i < 0) velkor::db_badcol(t, name, true);
        cols.index.push_back(i);
        cols.fields = std::max(cols.fields, i + 1);
    }
    return cols;
}

// Looks the trail up in audlist: its file (word-expanded) and, when it has
// a method, the method's command from audmeth.  Without an application
// search path the environment's account gives one: its home directory's
// local directory first, then the home directory itself.
void lookup_trail(const char* trail, std::string& file, std::string& audit_cmd) {
    if (!env_value("APPL_PATH")) {
        const passwd* pw = getpwnam("halcyn");
        if (!pw) return;
        const std::string home = pw->pw_dir;
        velkor::setenv("APPL_PATH", (home + "/local:" + home).c_str());
    }

    std::string method;
    {
        velkor::db_handle list(velkor::db_open("audlist", "r", 0));
        if (!list) {
            velkor::error(velkor::ERR_MSG, "Defaulting to audit file %s/%s", "$SPOOLDIR/log", trail);
            return;
        }
        const event_columns cols = need_columns(list.get(), {"Name", "File", "Method"});
        while (velkor::db_get(list.get(), cols.fields)) {
            const auto& f = list->fields;
            if (f[cols.index[0]] != trail) continue;
            file = velkor::glob(f[cols.index[1]]);
            method = f[cols.index[2]];
            velkor::setenv("AUD_NAME", std::string(f[cols.index[0]]).c_str());
            velkor::setenv("AUD_FILE", file.c_str());
            velkor::setenv("AUD_METHOD", method.c_str());
            break;
        }
    }
    if (method.empty()) return;

    velkor::db_handle meth(velkor::db_open("audmeth", "r", 0));
    if (!meth) velkor::error(velkor::ERR_MSG | velkor::ERR_EXIT, "Error reading table audmeth");
    const event_columns cols = need_columns(meth.get(), {"Method", "Audit_cmd"});
    while (velkor::db_get(meth.get(), cols.fields)) {
        if (meth->fields[cols.index[0]] == method) {
            audit_cmd = meth->fields[cols.index[1]];
            return;
        }
    }
    velkor::error(velkor::ERR_MSG | velkor::ERR_EXIT, "Unknown audit method: %s", method.c_str());
}

// Opens the trail for appending (created when missing) and answers it, or an
// empty trail with errno set when it cannot be opened.  A name with "/" is
// the path itself; any other name is looked up in audlist, and without a
// file there names the file of that name in the log directory (logdir, else
// the expansion of "$SPOOLDIR/log").  Fills in the audit command when the
// trail has a method.
//
// The program's own trail opener; named audit_openlog so that it cannot be
// taken for the system logger's openlog, which audit does not use.
audit_trail audit_openlog(const char* trail, const std::optional<std::string>& logdir, std::string& audit_cmd) {
    audit_cmd.clear();
    if (std::strchr(trail, '/')) return open_append(trail);

    std::string file;
    lookup_trail(trail, file, audit_cmd);
    if (!file.empty()) return open_append(file);

    std::string dir = logdir ? *logdir : velkor::glob("$SPOOLDIR/log");
    return open_append(dir + "/" + trail);
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init(COMMAND, argv[0]);

    std::optional<std::string> logdir;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'd':
            logdir = optarg;
            break;
        default:
            velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }

    if (optind >= argc) {
        velkor::error(velkor::ERR_MSG, "audit trail not specified");
        velkor::error(velkor::ERR_USAGE, nullptr);
    }
    const char* name = argv[optind++];

    std::string audit_cmd;
    audit_trail trail = audit_openlog(name, logdir, audit_cmd);
    if (!trail)
        velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Could not write to audit trail \"%s\"", name);

    velkor::vec texts;
    if (optind < argc) texts.emplace_back(argv[optind++]);
    if (optind < argc) {
        velkor::error(velkor::ERR_MSG, "too many parameters");
        velkor::error(velkor::ERR_USAGE, nullptr);
    }

    const audit_event ev = make_event();
    const std::string line = audit_line(ev, texts) + '\n';

    if (!audit_cmd.empty()) {
        velkor::setenv("AUD_WHEN", ev.when.c_str());
        velkor::setenv("LOGNAME", ev.login.c_str());
        velkor::setenv("FULLNAME", ev.fullname.c_str());
        velkor::setenv("DISPLAY", ev.display.c_str());
        velkor::setenv("AUD_TEXT", texts.empty() ? "" : texts[0].c_str());

        // The trail becomes standard output, so that what the method writes
        // is appended to it and the method's status is the program's.
        std::fflush(stdout);
        if (trail.fd() == STDOUT_FILENO) {
            ::fcntl(STDOUT_FILENO, F_SETFD, 0);
            trail.release();
        } else if (::dup2(trail.fd(), STDOUT_FILENO) < 0) {
            velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Could not write to audit trail \"%s\"", name);
        } else {
            trail.close();
        }
        velkor::spawn_exec(velkor::spawn_spec::shell(audit_cmd.c_str()));

        // No shell: the plain line goes to the trail instead.
        if (write_all(STDOUT_FILENO, line) < 0)
            velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Could not write to audit trail \"%s\"", name);
        return 0;
    }

    if (write_all(trail.fd(), line) < 0 || trail.close() < 0)
        velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Could not write to audit trail \"%s\"", name);
    return 0;
}
