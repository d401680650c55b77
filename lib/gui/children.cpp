// The GUI client's two children: the GUI server it starts when none runs,
// and the help browser.  Neither is waited for.  Each child's set-up is
// written out here in one place.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "env.h"
#include "error.h"
#include "expand.h"
#include "gui_internal.h"
#include "inpath.h"

namespace velkor {

namespace {

// The child's report of a failed start, in the library's message form,
// without running the program's exit hooks.
[[noreturn]] void child_fail(const char* what, int err) {
    const char* name = progname();
    std::fprintf(stderr, "%s%s%s - %s\n", name ? name : "", name ? ": " : "", what,
                 std::strerror(err));
    std::fflush(stderr);
    _exit(1);
}

// Default dispositions and an empty mask, as a fresh program expects.
void reset_signals() {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGCHLD, SIGUSR1, SIGUSR2})
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

pid_t gui_start_server() {
    // Worked out before the fork: the child only execs.
    const std::string server = velkor::glob("$QVhome/GUI/server/Deskvane");
    const char* login = std::getenv("LOGNAME");
    const bool swap = geteuid() == 0 && login && *login;
    std::string idswap;
    if (swap) idswap = inpath("idswap").value_or("idswap");

    const pid_t pid = fork();
    if (pid != 0) return pid;

    // Standard input and output become copies of standard error.
    dup2(2, 0);
    dup2(2, 1);
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    reset_signals();
    if (swap) {
        const char* argv[] = {"idswap", login, server.c_str(), nullptr};
        execv(idswap.c_str(), const_cast<char* const*>(argv));
    } else {
        const char* argv[] = {"Deskvane", nullptr};
        execv(server.c_str(), const_cast<char* const*>(argv));
    }
    child_fail("Couldn't run Deskvane", errno);
}

void gui_start_browser(const char* owner, const std::string& file, int x, int y) {
    char geom[64];
    std::snprintf(geom, sizeof geom, "+%d+%d", x, y);
    const std::string owner_name = owner ? owner : "";

    const pid_t pid = fork();
    if (pid != 0) return;

    // The child's environment is its own copy: the caller's stays as it was.
    velkor::setenv("GUI_GEOM", geom);
    if (owner)
        velkor::setenv("GUI_MASTER", owner_name.c_str());
    else
        velkor::unsetenv("GUI_MASTER");
    velkor::unsetenv("GUI_DIALOG");
    // Nothing of the caller's stays open, not even its terminal or its GUI
    // connection: browser's messages would land there.
    for (int fd = 0; fd < 64; ++fd) ::close(fd);
    const int null = ::open("/dev/null", O_RDWR);
    if (null == 0) {
        dup2(0, 1);
        dup2(0, 2);
    }
    reset_signals();
    const char* argv[] = {"browser", file.c_str(), nullptr};
    execvp("browser", const_cast<char* const*>(argv));
    _exit(127);
}

}  // namespace velkor
