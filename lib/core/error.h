// Start-up, error reporting and exit status.
#pragma once

namespace velkor {

// First argument of error(): a code plus the ERR_EXIT flag bit.
enum : int {
    ERR_MSG = 0,    // report a message
    ERR_EXIT = 1,   // flag: end the program after the report
    ERR_USAGE = 2,  // print the usage line; always ends the program
    ERR_SYS = 4,    // message followed by the system's text for errno
};

// Records the usage format (a printf format with one %s for the program
// name) and the program name (the last part of argv0); sets the locale.
void error_init(const char* usage, const char* argv0);

// Sets the status with which fatal reports end the program; returns it.
int error_status(int status);
int error_status();  // the current one

// The program name recorded by error_init, or nullptr before it.
const char* progname();

// The block each program declares once, at the top of its file: its name,
// its getopt string (beginning with "+"; nullptr when it takes no options)
// and its usage line (a format with one %s for the name it was called by).
// The options accepted and the usage shown come from the one block.
struct command_block {
    const char* name;
    const char* options;
    const char* usage;
};
// error_init with the block's usage line.
void error_init(const command_block& cmd, const char* argv0);
// getopt over the block's option string; -1 at once when it has none.
int next_option(int argc, char** argv, const command_block& cmd);

// Writes one report to standard error; a fatal report does not return.
int error(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Ends the program with the status.  error() calls it for fatal reports.
// A program that must do something first (write an exit marker) installs
// a hook; the hook may return, and the program then exits anyway.
using die_hook = void (*)(int status);
die_hook set_die_hook(die_hook hook);
[[noreturn]] void die(int status);

// Flushes standard output; when that fails (a full disk, a closed pipe
// reader) reports "Write error" with the system's text and ends the
// program with the error status.  Programs whose output is data call it
// before they exit, so that lost output is never reported as success.
void finish_output();

// Sets all locale categories from the environment.
void char_class();

}  // namespace velkor
