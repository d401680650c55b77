// Helpers shared by the table store's modules; not part of its interface.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>

#include "db.h"

namespace velkor::dbi {

// The directory part of a path with its slash ("" when it has none).
std::string dir_with_slash(std::string_view path);
// The directory of a path: "." when it has none, "/" for a file directly
// under the root.
std::string dir_of(std::string_view path);
// The last component of a path.
std::string base_of(std::string_view path);
// The path made absolute against the current directory.
std::string absolute(const std::string& path);

// Opens path for reading as the handle's reader when it is a readable
// regular file; a missing file leaves no reader.  false (errno) otherwise.
bool open_data(db_table* t, const std::string& path);

// Reads a stream's header line from the descriptor one byte at a time,
// so that the descriptor is left at the first row.  false when the line
// does not begin with DB_MAGIC or is longer than DB_HEADER_MAX.
bool read_header(int fd, std::string& line);

// Grows the row buffer to at least size bytes, keeping its text.
void row_reserve(db_table* t, std::size_t size);
// Replaces the row buffer's text.
void row_assign(db_table* t, std::string_view text);

// The signals that close the locked tables: hangup, interrupt, quit and
// terminate.
const sigset_t& lock_signals();

// Blocks the lock signals for its lifetime, so that the signal handler
// never sees the locked-table list or a handle's paths half changed.  On
// exit it restores the earlier mask, except that the signals stay blocked
// while a committed handle is open.
class signal_block {
public:
    signal_block();
    ~signal_block();
    signal_block(const signal_block&) = delete;
    signal_block& operator=(const signal_block&) = delete;

private:
    sigset_t old_;
};

// From the rename of a commit until the handle is closed the lock signals
// are held back: a committed change is never reported as failed.
void hold_begin(db_table* t);
void hold_end(db_table* t);
bool hold_active();

// Removes the handle's temporary file (when it created one) and closes it.
void drop_tmp(db_table* t);

}  // namespace velkor::dbi
