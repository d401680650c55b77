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
#include "process.h"

namespace velkor {

namespace {

// Default dispositions for the signals a program may have changed, and no
// signal blocked, as a fresh program expects; and nothing of the caller's
// open but what the map names.
void as_fresh_program(spawn_spec& spec) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGCHLD, SIGUSR1, SIGUSR2})
        spec.signals.emplace_back(sig, dfl);
    spec.clear_mask = true;
    spec.close_others = true;
}

}  // namespace

pid_t gui_start_server() {
    const std::string server = velkor::glob("$QVhome/GUI/server/Deskvane");
    const char* login = std::getenv("LOGNAME");
    const bool swap = geteuid() == 0 && login && *login;
    // idswap is found along PATH; without it the start fails.
    spawn_spec spec = swap ? spawn_spec::command(inpath("idswap").value_or("idswap"), {"idswap", login, server})
                           : spawn_spec::command(server, {"Deskvane"});
    // Standard input and output become copies of standard error.
    spec.fds = {{0, 2}, {1, 2}, {2, 2}};
    as_fresh_program(spec);
    const spawned child = spawn(spec);
    if (child) return child.pid;
    if (child.no_process) {
        errno = child.error;
        return -1;
    }
    // The program could not be run: said here, and the caller finds no
    // server.
    errno = child.error;
    error(ERR_SYS, "Couldn't run Deskvane");
    return 0;
}

void gui_start_browser(const char* owner, const std::string& file, int x, int y) {
    char geom[64];
    std::snprintf(geom, sizeof geom, "+%d+%d", x, y);
    spawn_spec spec = spawn_spec::command("browser", {"browser", file});
    // The child's environment is its own: the caller's stays as it was.
    spec.env = {std::string("GUI_GEOM=") + geom, owner ? std::string("GUI_MASTER=") + owner : "GUI_MASTER",
                "GUI_DIALOG"};
    // Nothing of the caller's stays open, not even its terminal or its GUI
    // connection: browser's messages would land there.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) spec.fds = {{0, null}, {1, null}, {2, null}};
    as_fresh_program(spec);
    // The browser outlives the request and nobody waits for it: it is
    // started from a short-lived child, so that it belongs to the system's
    // reaper and leaves no zombie behind in the caller.  A browser that
    // cannot run is no error.
    const spawned starter = spawn_function(spawn_spec{}, [&spec] { return spawn(spec) ? 0 : 1; });
    if (starter) wait_child(starter.pid);
    if (null >= 0) ::close(null);
}

}  // namespace velkor
