// Finding a program along PATH, or a file along any directory list, with a
// wanted permission.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace velkor {

// Longest path a search along a list can return: the joined directory and
// name must fit a buffer of this many bytes with its terminating NUL.
// Candidates that do not fit are passed over.  Absolute names are returned
// as they are and have no such limit.
inline constexpr std::size_t INPATH_BUFSIZE = 256;

// The path of an executable regular file of that name along PATH, which is
// read on the first call and kept for the process (unset counts as empty).
std::optional<std::string> inpath(const char* name);

// The program a child is started with: a name with a slash as it is, any
// other name searched as inpathlist does along PATH as it is now (the
// default search path /bin:/usr/bin when PATH is unset).
std::optional<std::string> find_program(const char* name);

// A name beginning with "/" is tested itself.  Any other name is tried in
// each element of the colon-separated list in order (an empty element is
// the current directory: the name alone); the first candidate that passes
// path_perm for the effective user and group is returned.  A null or empty
// list has no elements.
std::optional<std::string> inpathlist(const char* name, const char* list, char letter);

// Whether the path names a file whose mode has the regular-file bit (which
// sockets share) and, for the letters 'r', 'w' and 'x', the permission for
// that user: user 0 needs the letter's bit for any of owner, group and
// others; the owner needs the owner's bit; a user whose effective group
// (supplementary groups do not count) is the file's needs the group's bit;
// anyone else the bit for others.  Any other letter only needs the file.
bool path_perm(const char* path, uid_t euid, gid_t egid, char letter);

}  // namespace velkor
