// Running a shell command and collecting what it writes.
#pragma once

#include "vec.h"

namespace velkor {

// Runs the command through the environment's shell (command_shell(), with
// "sh", "-c" and the command) and appends the lines of its standard output
// to *out and those of its standard error to *err.  A null address leaves
// that stream connected to the caller's; the same address for both collects
// both streams in one vector in the order they were written.  Both pipes
// are read as data arrives, so a command that fills one while the other is
// still open cannot stall.
//
// Returns the command's exit status; 10 when a signal ended it; 255 when
// the shell could not be started (with whatever was written); -1 when no
// pipe or process could be made (the vectors unchanged) or the child was
// lost.  Only this command's own child is waited for.
int veccmd(const char* command, vec* out, vec* err);

}  // namespace velkor
