// Helpers shared by the table store's modules; not part of its interface.
#pragma once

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

}  // namespace velkor::dbi
