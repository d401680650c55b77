// QVremote: runs a shell command on a named host and exits with its
// status.  The local host runs it directly; another host is reached
// through the communication method that hostinfo names for it, whose
// command line (Exec_cmd of comm_meth) runs here through the
// environment's shell with the host, the user and the command in
// variables.  A method that loses the remote status (Stat_ok "no") must
// have the remote side write a marker line, MAGIC and the status, on the
// standard error that comes back here.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "db.h"
#include "gui.h"
#include "velkor.h"

namespace {

constexpr velkor::command_block COMMAND{"QVremote", "+cl:sS", "Usage: QVremote [-cS] [-l <user>] <Host> <Command>"};

using namespace velkor;

constexpr const char* MAGIC = "#!QV!# ";
constexpr std::size_t MAGIC_LEN = 7;

// The command as it may stand inside single quotes.
std::string quoted(const std::string& command) {
    std::string out;
    for (char c : command) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

// Replaces QVremote with the environment's shell running text.
[[noreturn]] void exec_shell(const std::string& text) {
    const char* shell = command_shell();
    const int e = spawn_exec(spawn_spec::command(shell, {"/bin/QVsh", "-c", text}));
    errno = e;
    error(ERR_SYS | ERR_EXIT, "Couldn't exec %s", shell);
    die(255);
}

struct method {
    std::string exec_cmd;
    bool stat_ok = true;
};

std::string field_of(db_table* t, int col) {
    return col >= 0 && col < t->nsplit ? std::string(t->fields[static_cast<std::size_t>(col)]) : std::string();
}

// The method of the host (as named on the command line) and its command.
method comm_method_cmd(const std::string& host) {
    if (!std::getenv("APPL_HOME") || !*std::getenv("APPL_HOME")) {
        const passwd* pw = getpwnam("halcyn");
        if (!pw) error(ERR_MSG | ERR_EXIT, "User halcyn not found. Cannot locate the HLCmanager database.");
        const std::string home = pw->pw_dir ? pw->pw_dir : "";
        velkor::setenv("APPL_PATH", (home + "/local:" + home).c_str());
    }
    std::string name;
    {
        db_handle t = db_open("hostinfo", "r", 0);
        if (!t) die(255);
        const int host_at = db_getcol(t.get(), "Hostname");
        const int method_at = db_getcol(t.get(), "Comm_method");
        if (host_at < 0) db_badcol(t.get(), "Hostname", true);
        bool found = false;
        while (!found && db_get(t.get(), std::max(host_at, method_at) + 1)) {
            if (field_of(t.get(), host_at) != host) continue;
            name = field_of(t.get(), method_at);
            found = true;
        }
        if (!found) error(ERR_MSG | ERR_EXIT, "Host \"%s\" is not in the \"hostinfo\" table", host.c_str());
    }
    if (name.empty()) name = "rsh";
    db_handle t = db_open("comm_meth", "r", 0);
    if (!t) die(255);
    const int name_at = db_getcol(t.get(), "Comm_method");
    const int cmd_at = db_getcol(t.get(), "Exec_cmd");
    const int ok_at = db_getcol(t.get(), "Stat_ok");
    if (name_at < 0) db_badcol(t.get(), "Comm_method", true);
    while (db_get(t.get(), std::max(name_at, std::max(cmd_at, ok_at)) + 1)) {
        if (field_of(t.get(), name_at) != name) continue;
        method m{field_of(t.get(), cmd_at), field_of(t.get(), ok_at) != "no"};
        if (m.exec_cmd.empty())
            error(ERR_MSG | ERR_EXIT,
                  "No Exec_cmd defined for Communications Method \"%s\". Please\n"
                  "check that the \"comm_meth\" table entry is correct.",
                  name.c_str());
        return m;
    }
    error(ERR_MSG | ERR_EXIT,
          "Method \"%s\" not in the \"comm_meth\" table. Please check that the\n"
          "entry for host \"%s\" in the \"hostinfo\" table is correct.",
          name.c_str(), host.c_str());
    die(255);
}

// Whether a GUI server is reachable for the remote side; a local server's
// port file (the owner-checked one) gives GUI_HOST and GUI_PORT.
bool gui_env_ok() {
    const char* enabled = std::getenv("GUI_ENABLED");
    if (!enabled || !*enabled) return false;
    const char* host = std::getenv("GUI_HOST");
    const char* port = std::getenv("GUI_PORT");
    if (host && *host && port && *port) return true;
    const std::optional<std::string> display = GUI_display(QVuname());
    if (!display) return false;
    std::string path;
    if (sock_name(path, *display) == 0) return false;
    const int file_port = read_port(path.c_str());
    if (file_port <= 0) return false;
    velkor::setenv("GUI_PORT", std::to_string(file_port).c_str());
    velkor::setenv("GUI_HOST", QVuname().c_str());
    return true;
}

// The host's official name; the name with DOMAINNAME added for a name
// without a ".".
std::string resolve(const std::string& host) {
    const hostent* h = gethostbyname(host.c_str());
    if (!h && host.find('.') == std::string::npos) {
        if (const char* domain = std::getenv("DOMAINNAME"); domain && *domain)
            h = gethostbyname((host + "." + domain).c_str());
    }
    if (!h || !h->h_name) error(ERR_MSG | ERR_EXIT, "Unknown host %s", host.c_str());
    return h->h_name;
}

// Probes the host with hostprobe; ends the program when it does not answer.
void host_reachable(const std::string& official) {
    FILE* probe = velkor::popen("exec hostprobe -vigilo -c 1 -t 4 \"$Host\"", "r");
    if (!probe) error(ERR_MSG | ERR_EXIT, "Cannot run HOSTPROBE");
    char line[128];
    const bool have_line = std::fgets(line, sizeof line, probe) != nullptr;
    char rest[4096];
    while (std::fread(rest, 1, sizeof rest, probe) > 0) {
    }
    const int status = velkor::pclose(probe);
    if (!have_line) error(ERR_MSG | ERR_EXIT, "Cannot run HOSTPROBE");
    const std::size_t len = std::strlen(line);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || len <= 3)
        error(ERR_MSG | ERR_EXIT, "HOSTPROBE failed");
    if (line[len - 3] == '-') error(ERR_MSG | ERR_EXIT, "Cannot connect to host %s", official.c_str());
}

volatile sig_atomic_t forwarded = 0;
volatile pid_t method_shell = -1;

void forward_signal(int sig) {
    if (method_shell > 0) kill(method_shell, sig);
    forwarded = 1;
}

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// The status a marker line gives, or nullopt for another line.  A line
// that begins with the marker text without a digit gives -1 (dropped).
std::optional<int> marker_status(const std::string& line) {
    if (line.compare(0, MAGIC_LEN, MAGIC) != 0) return std::nullopt;
    if (line.size() <= MAGIC_LEN || !std::isdigit(static_cast<unsigned char>(line[MAGIC_LEN]))) return -1;
    errno = 0;
    const long v = std::strtol(line.c_str() + MAGIC_LEN, nullptr, 10);
    return errno == ERANGE || v > 255 ? 255 : static_cast<int>(v);
}

// Runs the method's command line with its standard error on a pipe, copies
// that error output to ours and takes the remote status from the marker.
[[noreturn]] void marker_run(const std::string& exec_cmd, const std::string& host) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) error(ERR_SYS | ERR_EXIT, "Couldn't create pipe");
    spawn_spec spec = spawn_spec::command(command_shell(), {"/bin/QVsh", "-c", exec_cmd});
    spec.fds = {{2, fds[1]}};
    // The shell starts with nothing blocked: the forwarded signals are
    // blocked here only until the forwarder is in place.
    spec.clear_mask = true;
    // Blocked until the shell's id is known, so that the forwarder never
    // sees a signal it cannot pass on.
    sigset_t forwarded_set, old_mask;
    sigemptyset(&forwarded_set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&forwarded_set, sig);
    sigprocmask(SIG_BLOCK, &forwarded_set, &old_mask);
    const spawned child = spawn(spec);
    ::close(fds[1]);
    if (!child) {
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        errno = child.error;
        if (child.no_process) error(ERR_SYS | ERR_EXIT, "Couldn't fork");
        error(ERR_SYS, "Couldn't exec %s", command_shell());
        error(ERR_MSG, "Couldn't connect to host \"%s\"", host.c_str());
        die(255);
    }
    method_shell = child.pid;
    struct sigaction sa {};
    sa.sa_handler = forward_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaction(sig, &sa, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    const int in = fds[0];
    std::optional<int> status;
    std::optional<int> wait_status;
    std::string line;
    char buf[8192];
    bool open = true;
    while (open) {
        const bool draining = status || forwarded;
        if (draining) {
            // Only until the method's shell has ended: what it left running
            // cannot keep us waiting.
            int ws;
            const pid_t r = waitpid(child.pid, &ws, WNOHANG);
            if (r == child.pid) {
                wait_status = ws;
                break;
            }
        }
        pollfd p{in, POLLIN, 0};
        const int ready = poll(&p, 1, draining ? 50 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (status || forwarded) continue;  // discarded
        std::size_t start = 0;
        const std::size_t got = static_cast<std::size_t>(n);
        for (std::size_t i = 0; i < got && !status; ++i) {
            if (buf[i] != '\n') continue;
            line.append(buf + start, i + 1 - start);
            start = i + 1;
            const std::optional<int> m = marker_status(line);
            if (!m)
                write_all(2, line.data(), line.size());
            else if (*m >= 0)
                status = *m;
            line.clear();
        }
        if (!status) line.append(buf + start, got - start);
    }
    ::close(in);
    if (!status && !forwarded && !line.empty()) {
        // A last line without its newline.
        if (!marker_status(line)) write_all(2, line.data(), line.size());
    }
    if (!wait_status) {
        int ws;
        pid_t r;
        while ((r = waitpid(child.pid, &ws, 0)) < 0 && errno == EINTR) {
        }
        if (r == child.pid) wait_status = ws;
    }
    if (forwarded) std::exit(10);
    if (status) std::exit(*status);
    if (wait_status && WIFEXITED(*wait_status)) {
        if (WEXITSTATUS(*wait_status) != 0)
            error(ERR_MSG, "Couldn't connect to host \"%s\"", host.c_str());
        else
            error(ERR_MSG, "Couldn't establish remote exit status from host \"%s\"", host.c_str());
    }
    std::exit(255);
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    error_status(255);
    bool probe = false, session = false;
    std::string user = "halcyn";
    int c;
    while ((c = next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'c': probe = true; break;
        case 'l': user = optarg; break;
        case 's': break;
        case 'S': session = true; break;
        default: error(ERR_USAGE, nullptr);
        }
    }
    if (argc - optind != 2) error(ERR_USAGE, nullptr);
    const std::string host = argv[optind];
    const std::string command = argv[optind + 1];

    if (host == QVuname() || host == "localhost") {
        if (!session) exec_shell(command);
        exec_shell("hlc -CS -u \"$LOGNAME\" ${FULLNAME:+-f\"$FULLNAME\"} ${APPL_NAME:-halcyn} -c '" + quoted(command) +
                   "'");
    }

    velkor::setenv("MAGIC", MAGIC);
    velkor::setenv("Command", quoted(command).c_str());
    velkor::setenv("User", user.c_str());
    if (session)
        velkor::setenv("QV_OPTS", "-S");
    else
        velkor::unsetenv("QV_OPTS");
    const method m = comm_method_cmd(host);
    velkor::setenv("GUI_ENABLED", gui_env_ok() ? "TRUE" : "FALSE");
    const std::string official = resolve(host);
    velkor::setenv("Host", official.c_str());
    if (probe) host_reachable(official);
    if (m.stat_ok) exec_shell(m.exec_cmd);
    marker_run(m.exec_cmd, host);
}
