// Pieces the GUI client's modules share.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace velkor {

// Starts the GUI server in a child (not waited for); its process id, -1
// when no process could be made, 0 when the server could not be run (said
// with the system's text).
pid_t gui_start_server();

// Starts browser on a help file in a child (not waited for).
void gui_start_browser(const char* owner, const std::string& file, int x, int y);

// Outcome of one line read from a server stream.
enum class gui_line { ok, eof, interrupted, failed };

// Reads one line into line, keeping at most size-1 characters of it and
// consuming the rest; without the newline.  A read that gets no character
// is tried again (its stream marks cleared) while errno is 0 or ESPIPE, up
// to five reads in all.  With skip_empty, lines that are just a newline are
// passed over.
gui_line gui_getline(FILE* in, std::string& line, std::size_t size, bool skip_empty);

// Replaces each newline with a blank, so that no text inside a command can
// start a second command line on the server.
std::string gui_one_line(std::string text);

}  // namespace velkor
