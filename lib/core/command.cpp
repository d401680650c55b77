// Command conditions: run a command line for its exit status, and turn a
// status into a truth value.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "bool.h"
#include "shell.h"

namespace velkor {

int run_command(const char* text, bool quiet) {
    if (!text) text = "";
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (is_bracket_test(text)) return dotest(text);
    if (std::strcmp(text, "false") == 0) return 255;
    if (std::strcmp(text, "true") == 0) return 0;

    const char* shell = command_shell();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (quiet) {
            int fd = open("/dev/null", O_WRONLY);
            if (fd < 0) _exit(255);
            if (fd != 1) {
                dup2(fd, 1);
                close(fd);
            }
        }
        execl(shell, "sh", "-c", text, static_cast<char*>(nullptr));
        _exit(255);
    }
    // Only this child is waited for: another child's status belongs to
    // whoever started it (a popen stream, for one).
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_command_quiet(const char* text) { return run_command(text, true); }

int test_command(const char* text) {
    if (!text) text = "";
    if (text[0] == '!') return run_command_quiet(text + 1) != 0 ? 1 : 0;
    return run_command_quiet(text) == 0 ? 1 : 0;
}

}  // namespace velkor
