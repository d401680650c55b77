// Command conditions: run a command line for its exit status, and turn a
// status into a truth value.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "bool.h"
#include "process.h"

namespace velkor {

int run_command(const char* text, bool quiet) {
    if (!text) text = "";
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (is_bracket_test(text)) return dotest(text);
    if (std::strcmp(text, "false") == 0) return 255;
    if (std::strcmp(text, "true") == 0) return 0;

    spawn_spec spec = spawn_spec::shell(text);
    int null_fd = -1;
    if (quiet) {
        null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) return 255;
        spec.fds.emplace_back(1, null_fd);
    }
    const spawned child = spawn(spec);
    if (null_fd >= 0) close(null_fd);
    // A shell that cannot be run counts as a command that failed.
    if (!child) return child.no_process ? -1 : 255;
    // Only this child is waited for: another child's status belongs to
    // whoever started it (a popen stream, for one).
    const std::optional<int> status = wait_child(child.pid);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

int run_command_quiet(const char* text) { return run_command(text, true); }

int test_command(const char* text) {
    if (!text) text = "";
    if (text[0] == '!') return run_command_quiet(text + 1) != 0 ? 1 : 0;
    return run_command_quiet(text) == 0 ? 1 : 0;
}

}  // namespace velkor
