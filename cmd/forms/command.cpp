// The form's command runner: a chooser's, an action's or a maintain
// command's text run through the shell with its error output joined to
// its output, every line read.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "prompt.h"

namespace velkor::forms {

command_output run_output(const std::string& text, std::size_t first_max) {
    command_output out;
    const std::string command = "exec 2>&1; " + text;
    FILE* pipe = velkor::popen(command.c_str(), "r");
    if (!pipe) return out;
    out.started = true;
    // Read to the end before the close: pclose closes the pipe first, and a
    // command still writing would die of a broken pipe and lose what it
    // did.
    char* line = nullptr;
    std::size_t cap = 0;
    ssize_t n;
    while ((n = getdelim(&line, &cap, '\n', pipe)) > 0) {
        std::string l(line, static_cast<std::size_t>(n));
        if (l.back() == '\n') l.pop_back();
        if (!out.first) out.first = l.substr(0, first_max);
        out.last = std::move(l);
    }
    std::free(line);
    const int status = velkor::pclose(pipe);
    if (status == -1)
        out.status = -1;
    else if (WIFSIGNALED(status))
        out.status = 10;
    else
        out.status = WEXITSTATUS(status);
    return out;
}

}  // namespace velkor::forms
