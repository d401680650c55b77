// The one process starter: every child the library or a program starts,
// and every program that replaces itself with another, goes through here.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vec.h"

namespace velkor {

// What a child is started with.  Everything is prepared before the fork, so
// that nothing allocates between the fork and the exec.
struct spawn_spec {
    // The file to run: a name with a slash is run as it is, any other name
    // is searched along PATH (find_program).  Empty: the first argument.
    std::string program;
    // The argument vector, argument zero first.
    vec argv;
    // The child's descriptors, {target, source}, applied in order as the
    // shell applies redirections (a later source may be an earlier
    // target).  Each target is open across the exec; a source that is not
    // itself a target is closed in the child.  Nothing else the library
    // opens reaches the child: its descriptors are close-on-exec.
    std::vector<std::pair<int, int>> fds;
    // NAME=value entries the child's environment holds in addition to, or
    // in place of, the program's; a NAME without "=" is left out of it.
    vec env;
    // Every descriptor that is not a target is closed in the child, also
    // those the program was given open by its own caller.
    bool close_others = false;
    // Signals the child gets as the caller had them before it changed them
    // for its own wait (the trigger shell's interrupt and quit): a handler
    // becomes the default, an ignored signal stays ignored.
    std::vector<std::pair<int, struct sigaction>> signals;
    // The child starts with no signal blocked, whatever the caller blocks.
    bool clear_mask = false;
    // The child leads a new session (and process group) of its own.
    bool new_session = false;
    // Sent to the child when the caller ends; 0 for none.  A child whose
    // parent is already gone when it starts does not run.
    int death_signal = 0;

    // The program with the arguments (argument zero included).
    static spawn_spec command(std::string program, vec argv);
    // The command line run by the shell (command_shell() when none is
    // named) with the arguments "sh", "-c" and the line.
    static spawn_spec shell(const char* line, const char* shell = nullptr);
};

// A started child, or why it could not be started.
struct spawned {
    pid_t pid = -1;  // the child's process id when started
    int error = 0;   // the errno value when not: no pipe, no process, not
                     // found, not executable
    bool no_process = false;  // no pipe or process could be made (as
                              // opposed to a program that could not run)
    explicit operator bool() const { return pid > 0; }
};

// Starts the child.  Signals the caller catches are back to their default
// in it, SIGPIPE is as the caller had it (before any pipe_ignored), every
// other disposition and the signal mask are the caller's.  A failed exec
// is reported here, not as an exit status of the child.
spawned spawn(const spawn_spec& spec);

// Starts a child that runs body instead of a program (a feeder that copies
// rows into a pipe) and ends with its result through _exit; the spawn_spec's
// descriptors, signals and death signal as for spawn, its program, argument
// vector and environment unused.  The caller's stdio buffers are flushed
// first, so that nothing is written twice.
spawned spawn_function(const spawn_spec& spec, const std::function<int()>& body);

// Replaces the running program with the one the spawn_spec names, with the same
// descriptors, signals and environment a child would get.  Returns only
// when that fails: the errno value.  (The descriptor moves are made in this
// process.)
int spawn_exec(const spawn_spec& spec);

// Waits for that child only, retrying when a signal interrupts the wait.
// The raw wait status, or nullopt when the child cannot be waited for (its
// status was lost).
std::optional<int> wait_child(pid_t pid);

// A program's status as the caller's own: an exit status is returned, and
// a child killed by a signal kills the caller with the same signal (255
// when that does not end it).
int status_as_own(int status);

// While one of these lives, the program ignores SIGPIPE, so that writing
// into a pipe whose reader went away fails with EPIPE instead of ending
// the program.  Children started meanwhile get SIGPIPE as it was before.
class pipe_ignored {
public:
    pipe_ignored();
    ~pipe_ignored();
    pipe_ignored(const pipe_ignored&) = delete;
    pipe_ignored& operator=(const pipe_ignored&) = delete;

private:
    struct sigaction old_ {};
};

}  // namespace velkor
