// Child processes of the row-changing commands: the sort utility, started
// directly with an argument list, and the trigger's shell.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "process.h"
#include "vec.h"

namespace velkor {

// Splits an option text that a dictionary gives for another program (DBSORT
// for sort) into words: words are separated by blanks and tabs; single
// quotes, double quotes and backslashes group characters as in the shell
// and are removed as the shell removes them; nothing is expanded.  nullopt
// when a quote is left open.
std::optional<vec> option_words(std::string_view text);

// One running sort utility.  It is found along PATH and started without a
// shell; it dies with the command (so an orphaned sort can never write into
// a later writer's file).
class sort_child {
public:
    // Where the child's standard input comes from.
    enum class input {
        inherit,  // the command's own standard input
        feed,     // a pipe the command writes through feed()
    };

    // Starts "sort" with the arguments (without argument zero).  With
    // read_output its standard output is a pipe read through output(),
    // otherwise it is the command's.  nullptr with errno set when sort
    // cannot be started: no pipe, no process, not found or not executable.
    static std::unique_ptr<sort_child> start(const vec& args, input in, bool read_output);

    sort_child(const sort_child&) = delete;
    sort_child& operator=(const sort_child&) = delete;
    // Not waited for yet: the pipes are closed and the child is ended.
    ~sort_child();

    // Read end of its output (read_output), or nullptr.
    FILE* output() const { return out_; }
    // Write end of its input (input::feed), or nullptr.  Writes that fail
    // because sort went away fail with EPIPE instead of ending the command.
    FILE* feed() const { return in_; }

    // Closes the feed pipe, so that sort sees the end of its input; false
    // when buffered rows could not be written.
    bool close_feed();

    // Closes the command's ends of the pipes and waits for sort.  True when
    // it exited with status 0; a sort that failed or was killed gives false.
    bool finish();
    pid_t pid() const { return pid_; }

private:
    sort_child() = default;
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    FILE* in_ = nullptr;
    std::optional<pipe_ignored> pipe_;  // while the feed is open
};

// Sorted input: sort with the words of the options text, reading the
// command's standard input, its output a stream for the caller.  nullptr
// with errno set when sort cannot be started (an unclosed quote in the
// options gives EINVAL).
std::unique_ptr<sort_child> sortin(std::string_view options);

// Runs sort with the arguments over the command's own standard input and
// output and waits for it: true when it exited with status 0.
bool run_sort(const vec& args);

// Runs the command line through /bin/sh with -c, with the command's own
// standard input, output and error, and waits for it, ignoring interrupt
// and quit meanwhile (as the system library's system() does).  The
// result: the shell's exit status; 128 plus the signal number when the
// shell was killed by a signal; -1 when it could not be started.
int shell_system(const char* command);

}  // namespace velkor
