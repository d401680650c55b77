// Finding the GUI server of the display, starting one when none runs, and
// the connection of the process.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "env.h"
#include "error.h"
#include "gui.h"
#include "gui_internal.h"
#include "host.h"

namespace velkor {

// Works out which GUI server the process should talk to and holds the connection state that the
// GUI modules share. GUI_open drives the work: GUI_connect picks the host, a local one is reached
// through the port files in /tmp with a server started when no file is found, and a remote one
// goes straight to tcp_raw. Ports and versions learned on the way are written back to the
// environment, where later steps read them. GUI_connect fills localhost before anything else,
// because the normalised display, and with it the port-file name, is built from it.
gui_state gui_conn;

namespace {

constexpr const char* PORT_DIR = "/tmp";
constexpr std::size_t PORT_PATH_MAX = 99;
constexpr int START_TRIES = 30;
constexpr unsigned START_SLEEP = 2;
constexpr std::size_t OUT_BUFFER = 65536;

const char* env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// A decimal number from the text, as atoi reads it.
int leading_number(const char* s) { return s ? std::atoi(s) : 0; }

// Version 1 carries no number: display ab:0.0 gives /tmp/.QVgui_ab:0.0, while version 4 gives
// /tmp/.QVgui4_ab:0.0.
std::string port_path(int version, const std::string& display) {
    std::string p = PORT_DIR;
    p += "/.QVgui";
    if (version != 1) p += std::to_string(version);
    p += "_";
    p += display;
    return p;
}

// The stat must come from lstat or from an open descriptor; a stat that followed a link would
// describe the target and pass the regular-file test.
bool trusted_stat(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
    const uid_t me = geteuid();
    if (st.st_uid == me) return true;
    if (me == 0) {
        // A server that root starts runs as the logged-in user.
        if (const char* login = env_nonempty("LOGNAME")) {
            if (const passwd* pw = getpwnam(login)) return st.st_uid == pw->pw_uid;
        }
    }
    return false;
}

// Connects through the port file at path, else at the given port.
int connect_port_file(const std::string& path, const char* port) {
    // A number in the file wins over the caller's port and is exported. The caller's port serves
    // only when the file yields none.
    const int file_port = read_port(path.c_str());
    std::string use;
    if (file_port > 0) {
        use = std::to_string(file_port);
        velkor::setenv("GUI_PORT", use.c_str());
    } else if (port && *port) {
        use = port;
    } else {
        return -1;
    }
    return tcp_raw("127.0.0.1", use.c_str());
}

// Starts the server and waits for it to publish its port file.
int start_server(const std::string& display, const char* port) {
    if (port && *port) velkor::setenv("GUI_PORT", port);
    if (gui_start_server() < 0) error(ERR_EXIT | ERR_SYS, "Couldn't fork Deskvane");
    std::string path;
    for (int i = 0; i < START_TRIES; ++i) {
        // sleep returns the seconds left when a signal cuts it short, so the inner loop finishes
        // the pause. Thirty tries of two seconds give the server about a minute.
        unsigned left = START_SLEEP;
        while (left > 0) left = ::sleep(left);
        // Once a file has been found its path is kept, and later rounds only retry the connection.
        // The file is read afresh each time, so a number written after the file was created is
        // still picked up.
        if (gui_conn.version == 0) {
            gui_conn.version = sock_name(path, display);
            if (gui_conn.version == 0) continue;
        }
        int fd = connect_port_file(path, port);
        if (fd >= 0) return fd;
    }
    return -1;
}

int connect_local(const char* port) {
    auto display = GUI_display(gui_conn.localhost);
    if (!display) {
        gui_conn.errtext = "DISPLAY variable not set or malformed";
        return -1;
    }
    std::string path;
    int fd = -1;
    for (;;) {
        gui_conn.version = sock_name(path, *display);
        // Version 0 means no acceptable file is left, which is the only way to reach start_server
        // below. Each round that repeats has first removed the file it failed on, so the next
        // search can turn up a different one.
        if (gui_conn.version == 0) break;
        fd = connect_port_file(path, port);
        if (fd >= 0) break;
        // Nothing listens there: a server that ended without removing its
        // file.  Only a file that passed the owner check gets here.
        if (!port_file_trusted(path.c_str())) {
            gui_conn.errtext = "could not connect to local GUI server";
            return -1;
        }
        // ENOENT is accepted because another process may have removed the same file in the
        // meantime.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            error(ERR_EXIT | ERR_SYS, "Couldn't remove stale socket %s", path.c_str());
    }
    if (gui_conn.version == 0) fd = start_server(*display, port);
    if (fd < 0) {
        gui_conn.errtext = "could not connect to local GUI server";
        return -1;
    }
    // GUI_open reads this back when the version is 1, and so does not have to ask the server.
    velkor::setenv("GUI_VERSION", std::to_string(gui_conn.version).c_str());
    return fd;
}

}  // namespace

int read_port(const char* path) {
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
    // hanging on a FIFO. The checks then use fstat on the descriptor, so the file examined is the
    // file read.
    int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !trusted_stat(st)) {
        ::close(fd);
        return -1;
    }
    // Seven bytes are enough to tell a valid number from one that is too long. "6100\n" is cut at
    // the newline to four digits and gives 6100; "123456" has six characters before any newline
    // and gives 0.
    char buf[8];
    ssize_t n;
    do n = ::read(fd, buf, 7);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return 0;
    std::size_t len = static_cast<std::size_t>(n);
    if (const void* nl = std::memchr(buf, '\n', len)) {
        len = static_cast<std::size_t>(static_cast<const char*>(nl) - buf);
    }
    if (len == 0 || len > 5) return 0;
    long port = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (buf[i] < '0' || buf[i] > '9') return 0;
        port = port * 10 + (buf[i] - '0');
    }
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : 0;
}


bool GUI_enabled() {
    // Any text in GUI_ENABLED counts as on, and the empty value exported below reads as off at the
    // next call. errtext is set in both cases.
    if (env_nonempty("DISPLAY") && env_nonempty("GUI_ENABLED")) {
        gui_conn.errtext = "GUI toolset is enabled";
        velkor::setenv("GUI_ENABLED", "true");
        return true;
    }
    gui_conn.errtext = "GUI toolset is disabled";
    velkor::setenv("GUI_ENABLED", "");
    return false;
}

std::optional<std::string> GUI_display(const std::string& host) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return std::nullopt;
    const char* colon = std::strchr(d, ':');
    if (!colon) return std::nullopt;
    std::string result;
    if (*d == ':' || std::strncmp(d, "unix:", 5) == 0)
        result = host + colon;
    else
        result = d;
    // Display part: from the (first) colon on.
    const std::string::size_type c = result.find(':');
    // The search starts at the colon because host names may contain dots. With host ab, "unix:0"
    // becomes "ab:0" and then "ab:0.0"; "far:1." becomes "far:1.0".
    if (result.find('.', c) == std::string::npos)
        result += ".0";
    else if (result.back() == '.')
        result += "0";
    // The C rendering's display buffer holds 255 characters.
    if (result.size() > 255) result.resize(255);
    if (result != d) velkor::setenv("DISPLAY", result.c_str());
    return result;
}

bool port_file_trusted(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0 && trusted_stat(st);
}

int sock_name(std::string& path, const std::string& display) {
    int wanted = 0;
    // A GUI_VERSION of 0 or 1 expresses no wish, so the program's preferred version applies
    // instead.
    const int env_version = leading_number(std::getenv("GUI_VERSION"));
    if (env_version >= 2)
        wanted = env_version;
    else if (gui_conn.prefversion != 0)
        wanted = gui_conn.prefversion;

    if (wanted) {
        path = port_path(wanted, display);
        if (path.size() <= PORT_PATH_MAX && port_file_trusted(path.c_str())) return wanted;
    }
    // With a wanted version, the first file of that version or higher ends the scan: wanting 4
    // accepts 7 but not 3. With none, only 9999 or more ends it early, and otherwise the highest
    // version seen is taken.
    const int minimum = wanted ? wanted : 9999;

    DIR* dir = ::opendir(PORT_DIR);
    if (!dir) error(ERR_EXIT | ERR_SYS, "Couldn't access %s directory", PORT_DIR);
    const std::size_t dlen = display.size();
    int best = 0;
    std::string best_path;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        const std::size_t len = std::strlen(name);
        if (std::strncmp(name, ".QVgui", 6) != 0) continue;
        // The prefix and the underscore take seven characters, so this also skips the file without
        // a number. Version 1 is tried by name after the scan.
        if (len <= dlen + 7) continue;
        // The underscore must stand right before the display text; otherwise display b:0.0 would
        // match the file of ab:0.0.
        if (name[len - dlen - 1] != '_') continue;
        if (std::strcmp(name + len - dlen, display.c_str()) != 0) continue;
        const int v = std::atoi(name + 6);
        std::string candidate = std::string(PORT_DIR) + "/" + name;
        if (candidate.size() > PORT_PATH_MAX) continue;
        if (!port_file_trusted(candidate.c_str())) continue;
        if (v >= minimum) {
            ::closedir(dir);
            path = candidate;
            return v;
        }
        if (v > 1 && v > best) {
            best = v;
            best_path = candidate;
        }
    }
    ::closedir(dir);
    // No file met the wanted version, and a lower one is not offered in its place.
    if (wanted) return 0;
    if (best > 1) {
        path = best_path;
        return best;
    }
    path = port_path(1, display);
    return path.size() <= PORT_PATH_MAX && port_file_trusted(path.c_str()) ? 1 : 0;
}

int GUI_connect(const char* host, const char* port) {
    if (gui_conn.localhost.empty()) gui_conn.localhost = QVuname();
    std::string h;
    // A null host falls back to GUI_HOST and then to this machine, which is exported. Only a null
    // port is looked up in GUI_PORT; an empty one stays empty.
    if (host) {
        h = host;
    } else if (const char* gh = env_nonempty("GUI_HOST")) {
        h = gh;
    } else {
        h = gui_conn.localhost;
        velkor::setenv("GUI_HOST", h.c_str());
    }
    if (!port) port = env_nonempty("GUI_PORT");
    // The names are compared as text, so another spelling of this machine, such as a dotted
    // address, takes the remote path and needs a port.
    if (h == gui_conn.localhost) return connect_local(port);
    if (!port || !*port) {
        gui_conn.errtext = "GUI server inet port not specified";
        return -1;
    }
    int fd = tcp_raw(h.c_str(), port);
    if (fd < 0) gui_conn.errtext = "could not connect to remote GUI server";
    return fd;
}

int set_linger(int fd, int seconds) {
    struct linger l = {};
    // -1 switches lingering off, while 0 keeps it on with no time, which on TCP makes the last
    // close reset the connection instead of waiting.
    l.l_onoff = seconds == -1 ? 0 : 1;
    l.l_linger = seconds == -1 ? 0 : seconds;
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

int tcp_raw(const char* host, const char* service) {
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host && *host && getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
        // The AF_INET hint makes this cast valid. Only the first address found is used.
        addr.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    } else {
        if (found) freeaddrinfo(found);
        if (!host || inet_aton(host, &addr.sin_addr) == 0) {
            errno = EINVAL;
            return -1;
        }
    }

    if (!service || !*service) {
        errno = EINVAL;
        return -1;
    }
    if (const servent* se = getservbyname(service, "tcp")) {
        // s_port is already in network byte order and is stored as it is; the number parsed below
        // needs htons.
        addr.sin_port = static_cast<in_port_t>(se->s_port);
    } else {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(service, &end, 10);
        if (errno != 0 || *end != '\0' || n < 0 || n > 65535) {
            errno = EINVAL;
            return -1;
        }
        addr.sin_port = htons(static_cast<uint16_t>(n));
    }
    const protoent* pe = getprotobyname("tcp");
    if (!pe) {
        errno = EINVAL;
        return -1;
    }

    int fd = ::socket(AF_INET, SOCK_STREAM, pe->p_proto);
    if (fd < 0) return -1;
    const int on = 1;
    set_linger(fd, 5);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    int r;
    do r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        // close may change errno, and callers are promised the reason the connect failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool GUI_open(const char* host, const char* port) {
    int fd = GUI_connect(host, port);
    if (fd < 0) return false;
    // The connection is the program's own: children must not keep it open.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // From here the read stream owns fd, so later failures close it through fclose. The write
    // stream gets a duplicate so that each fclose closes a descriptor of its own.
    FILE* in = ::fdopen(fd, "r");
    if (!in) {
        gui_conn.errtext = std::strerror(errno);
        ::close(fd);
        return false;
    }
    int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* out = dup >= 0 ? ::fdopen(dup, "w") : nullptr;
    if (!out) {
        // The text is taken before the closes below can overwrite errno.
        gui_conn.errtext = std::strerror(errno);
        if (dup >= 0) ::close(dup);
        std::fclose(in);
        return false;
    }
    // A second open replaces the state; the earlier connection stays open
    // (its windows stay up), so its buffer must live on with it.
    if (gui_conn.outbuf) (void)gui_conn.outbuf.release();
    // Data lines go out in large writes: one flush before each wait.
    gui_conn.outbuf.reset(new char[OUT_BUFFER]);
    // setvbuf has to come before any output on the stream.
    setvbuf(out, gui_conn.outbuf.get(), _IOFBF, OUT_BUFFER);
    gui_conn.fd = fd;
    gui_conn.in = in;
    gui_conn.out = out;

    // A port-file search that found version 2 or more has settled the matter. Otherwise
    // GUI_VERSION decides, and the server is asked last, which needs the streams stored above.
    if (gui_conn.version > 1) return true;
    const char* env = std::getenv("GUI_VERSION");
    if (env && std::atoi(env) != 0) {
        gui_conn.version = std::atoi(env);
        return true;
    }
    auto reply = GUI_rpc("catch GUI_version");
    if (!reply) return false;
    gui_conn.version = std::atoi(reply->c_str());
    velkor::setenv("GUI_VERSION", reply->c_str());
    return true;
}

bool GUI_close() {
    if (!gui_conn.in) {
        gui_conn.errtext = "not connected to GUI server";
        return false;
    }
    set_linger(gui_conn.fd, 0);
    const bool out_ok = std::fclose(gui_conn.out) == 0;
    // Kept because closing the read stream may change errno; the write stream's error is the one
    // reported when both fail.
    const int out_errno = errno;
    const bool in_ok = std::fclose(gui_conn.in) == 0;
    // Both streams are gone whatever the closes said.
    gui_conn.in = gui_conn.out = nullptr;
    gui_conn.fd = -1;
    // The buffer is freed only after fclose, which still flushes from it.
    gui_conn.outbuf.reset();
    if (out_ok && in_ok) return true;
    gui_conn.errtext = std::strerror(out_ok ? errno : out_errno);
    return false;
}

bool GUI_linger(int seconds) {
    // Without a connection fd is -1, so setsockopt fails and its error text is reported.
    if (set_linger(gui_conn.fd, seconds) != 0) {
        gui_conn.errtext = std::strerror(errno);
        return false;
    }
    return true;
}

int GUI_fd() { return gui_conn.fd; }

const std::string& GUI_errmsg() { return gui_conn.errtext; }

}  // namespace velkor
