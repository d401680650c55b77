// Shell pipes, input waits and record locks.
//
// Declared here so that every module can code against one interface; the
// definitions live in popen.cpp.
#pragma once

#include <sys/types.h>

#include <cstdio>

struct flock;

namespace velkor {

// Runs the command through the environment's shell (command_shell()) with
// "sh", "-c" and the command.  Mode "r" reads its standard output, "w"
// writes its standard input; any other mode fails with EINVAL.  The child
// does not inherit the streams of other popen children.  nullptr when the
// pipe or the fork fails.
FILE* popen(const char* command, const char* mode);

// Closes the stream and waits for its command; the raw wait status, or -1
// (errno ECHILD for a stream popen did not return).
int pclose(FILE* stream);

// 1 when the stream's buffer holds unread input or its descriptor becomes
// readable within seconds (negative: no limit); 0 on time-out, error or a
// signal.
int hasdata(FILE* stream, int seconds);
int hasdata_now(FILE* stream);

// fcntl record lock on (start, length) of fd: mode "r", "w" or "u";
// seconds 0 one try, >0 a bounded wait, <0 no limit.  0 on success, -1
// when the lock state cannot be queried, else the holder's process id.
int lockfile(int fd, const char* mode, off_t start, off_t length, int seconds);

// Test seam: lockfile calls fn in place of fcntl for its F_SETLK, F_SETLKW
// and F_GETLK requests (nullptr restores fcntl).  Lets a test act between
// a refused attempt and the holder query.
void set_lock_fcntl(int (*fn)(int fd, int cmd, struct flock* lock));

}  // namespace velkor
