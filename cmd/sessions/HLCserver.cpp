// HLCserver: the session server.  The super-server starts it for each TCP
// connection of a remote GUI client, with the connection on descriptors 0,
// 1 and 2.  It reads one request line
//
//   GUI user scrambled-password port [application]
//
// checks the peer against hostinfo and the password against the account,
// answers with one line ("OK" or why not) and turns into the session
// launcher hlc for the user, its GUI builds pointed back at the client's
// GUI server.
//
// The password form is reversible: it never reaches the log, a message or
// the environment.  Every refusal of a password comes 2 seconds after the
// request, so that neither the rate of guesses nor the time taken tells
// the causes apart.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "db.h"
#include "velkor.h"

namespace {

constexpr velkor::command_block COMMAND{"HLCserver", "+d:", "Usage: %s [-d <logfile>]"};

using namespace velkor;

constexpr std::size_t REQUEST_MAX = 2047;
constexpr unsigned REQUEST_SECONDS = 10;
constexpr int REFUSAL_DELAY_SECONDS = 2;

std::string log_path;  // empty: no log
int log_fd = -1;

// Appends to the log, when there is one.
void log_text(const std::string& text) {
    if (log_fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(log_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

__attribute__((format(printf, 1, 2))) void logf(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_text(buf);
}

// One write on the connection, and a copy in the log.
void reply(const char* text) {
    const std::string line = std::string(text) + "\n";
    (void)!::write(0, line.data(), line.size());
    log_text(line);
}

[[noreturn]] void refuse(const char* text) {
    reply(text);
    std::_Exit(1);
}

timespec request_read_at{};

// "Password incorrect", written 2 seconds after the request was read.
[[noreturn]] void refuse_password() {
    timespec until = request_read_at;
    until.tv_sec += REFUSAL_DELAY_SECONDS;
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    refuse("Password incorrect");
}

volatile sig_atomic_t timed_out = 0;
void on_alarm(int) { timed_out = 1; }

// The request line without its newline (and one carriage return before
// it); nullopt when no whole line of at most 2047 characters arrived in
// time.
std::optional<std::string> read_request() {
    struct sigaction sa {};
    sa.sa_handler = on_alarm;
    ::sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the read returns EINTR
    ::sigaction(SIGALRM, &sa, nullptr);
    ::alarm(REQUEST_SECONDS);
    std::string line;
    char buf[512];
    std::optional<std::string> result;
    while (!timed_out) {
        const std::size_t room = REQUEST_MAX + 2 - line.size();  // the line, a CR and the newline
        const ssize_t n = ::read(0, buf, std::min(sizeof buf, room));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
        if (const std::size_t nl = line.find('\n'); nl != std::string::npos) {
            line.resize(nl);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() <= REQUEST_MAX) result = line;
            break;
        }
        if (line.size() >= REQUEST_MAX + 2) break;
    }
    ::alarm(0);
    ::clock_gettime(CLOCK_MONOTONIC, &request_read_at);
    return result;
}

// The line with the bytes of the password word replaced by asterisks.
std::string masked(std::string line, const std::vector<line_word>& words) {
    if (words.size() >= 3)
        for (std::size_t i = words[2].begin; i < words[2].end; ++i) line[i] = '*';
    return line;
}

bool is_port(const std::string& s) {
    if (s.empty() || s.size() > 5) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return v >= 1 && v <= 65535;
}

// The local domain: the system's domain name, else the host name's part
// after its first ".", else the official name's, else empty.
std::string local_domain() {
    char domain[256] = {};
    if (::getdomainname(domain, sizeof domain - 1) == 0 && domain[0] && std::strcmp(domain, "(none)") != 0)
        return domain;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    if (const char* dot = std::strchr(host, '.')) return dot + 1;
    if (const hostent* h = ::gethostbyname(host); h && h->h_name)
        if (const char* dot = std::strchr(h->h_name, '.')) return dot + 1;
    return {};
}

// The peer's IPv4 address (an IPv4-mapped IPv6 address counts as one).
std::optional<in_addr> peer_address() {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(0, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return std::nullopt;
    if (ss.ss_family == AF_INET) return reinterpret_cast<sockaddr_in*>(&ss)->sin_addr;
    if (ss.ss_family == AF_INET6) {
        const in6_addr& a6 = reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a6)) {
            in_addr a;
            std::memcpy(&a, a6.s6_addr + 12, 4);
            return a;
        }
    }
    return std::nullopt;
}

bool resolves_to(const std::string& name, in_addr addr) {
    const hostent* h = ::gethostbyname(name.c_str());
    if (!h || h->h_addrtype != AF_INET || h->h_length != 4) return false;
    for (char** a = h->h_addr_list; *a; ++a)
        if (std::memcmp(*a, &addr, 4) == 0) return true;
    return false;
}

// The peer's host name as hostinfo names it; ends with "Illegal host".
std::string check_peer(const std::string& home) {
    const std::optional<in_addr> addr = peer_address();
    if (!addr) {
        logf("Peer is not an IPv4 address\n");
        refuse("Illegal host");
    }
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &*addr, dotted, sizeof dotted);
    logf("from %s\n", dotted);
    const hostent* h = ::gethostbyaddr(&*addr, sizeof *addr, AF_INET);
    if (!h || !h->h_name) {
        logf("Couldn't resolve IP address\n");
        refuse("Illegal host");
    }
    std::string name = h->h_name;
    // A peer names itself through its reverse zone: the name must lead
    // back to its address.
    if (!resolves_to(name, *addr)) {
        logf("Host %s does not resolve to %s\n", name.c_str(), dotted);
        refuse("Illegal host");
    }
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
        const std::string domain = local_domain();
        if (::strcasecmp(name.c_str() + dot + 1, domain.c_str()) == 0) {
            const std::string short_name = name.substr(0, dot);
            if (::gethostbyname(short_name.c_str())) name = short_name;
        }
    }
    velkor::setenv("APPL_PATH", (home + "/local:" + home).c_str());
    db_handle t = db_open("hostinfo", "r", 0);
    if (!t) {
        logf("Couldn't open HOSTINFO table\n");
        refuse("Illegal host");
    }
    const int col = db_getcol(t.get(), "Hostname");
    logf("Hostname: %s\n", name.c_str());
    bool found = false;
    if (col >= 0)
        while (!found && db_get(t.get(), col + 1)) found = t->fields[static_cast<std::size_t>(col)] == name;
    if (!found) {
        logf("Host %s is not in HOSTINFO table\n", name.c_str());
        refuse("Illegal host");
    }
    velkor::setenv("GUI_HOST", dotted);
    return name;
}

void open_log() {
    if (log_path.empty()) return;
    log_fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    int c;
    while ((c = next_option(argc, argv, COMMAND)) != -1) {
        if (c == 'd')
            log_path = optarg;
        else
            error(ERR_USAGE, nullptr);
    }
    open_log();
    // The library's own messages go to the log, never to the client.
    {
        const int quiet = log_fd >= 0 ? ::dup(log_fd) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) {
            ::dup2(quiet, 2);
            ::close(quiet);
        }
    }

    const passwd* pw = ::getpwnam("halcyn");
    if (!pw) {
        logf("No account halcyn\n");
        refuse("No HALCYN user!");
    }
    const std::string home = pw->pw_dir ? pw->pw_dir : "";
    const std::string launcher = home + "/bin/hlc";
    struct stat st;
    if (::stat(launcher.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(launcher.c_str(), X_OK) != 0) {
        logf("Launcher %s is not an executable file\n", launcher.c_str());
        refuse("No HALCYN user!");
    }

    const std::optional<std::string> line = read_request();
    const std::vector<line_word> words = line ? split_words(*line) : std::vector<line_word>{};
    if (line) logf("\nRequest: %s\n", masked(*line, words).c_str());
    if (!line || words.empty() || words[0].text != "GUI") refuse("Illegal request");

    const std::string host = check_peer(home);

    // An option word would be read by the root-run launcher as its own
    // ("-uroot" after -u alice): user and application never begin with "-".
    if (words.size() != 4 && words.size() != 5) refuse("Illegal request");
    if (words[1].text.starts_with("-") || (words.size() == 5 && words[4].text.starts_with("-")) ||
        !is_port(words[3].text))
        refuse("Illegal request");
    const std::string& user = words[1].text;
    {
        std::string password = pwd_decrypt(words[2].text);
        const int checked = password.empty() ? 1 : checkpass(password.c_str(), user.c_str(), 0);
        explicit_bzero(password.data(), password.size());
        if (checked != 0) refuse_password();
    }

    velkor::setenv("GUI_PORT", words[3].text.c_str());
    velkor::setenv("DISPLAY", host.c_str());
    velkor::setenv("LOGNAME", user.c_str());
    velkor::setenv("GUI_ENABLED", "true");
    for (const char* name : {"GUI_GEOM", "GUI_DIALOG", "GUI_MASTER", "GUI_TOPLEV", "GUI_VERSION", "GUI_CAN_EXPORT"})
        velkor::unsetenv(name);
    vec args{"hlc", "-u", user};
    if (words.size() == 5) args.push_back(words[4].text);
    std::string running = "Running: " + launcher;
    for (std::size_t i = 1; i < args.size(); ++i) running += " " + args[i];
    log_text(running);
    logf("\nUser: %s  Host: %s  Port: %s\n", user.c_str(), host.c_str(), words[3].text.c_str());
    reply("OK");

    // Detach: a session of its own, nothing of the connection or of the
    // super-server left open.
    ::setsid();
    ::close_range(0, ~0U, 0);
    log_fd = -1;
    ::open("/dev/null", O_RDONLY);
    if (log_path.empty() || ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600) != 1)
        ::open("/dev/null", O_WRONLY);
    ::dup2(1, 2);
    const int e = spawn_exec(spawn_spec::command(launcher, std::move(args)));
    errno = e;
    error(ERR_SYS, "Couldn't exec %s", launcher.c_str());
    return 1;
}
