// Search paths: plain directory lists and the application-path form "+:".
//
// Declared here so that every module can code against one interface; the
// definitions live in path.cpp.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

namespace velkor {

// Whether a readable file or directory of that name (with the extension,
// when given) lies along the search path; the full path found is put in
// path.
bool findpath(const char* name, const char* search_path, const char* ext, std::string& path);

// For a "+:" search path, the base directory of the application path
// under which the name was found.
std::optional<std::string> findappdir(const char* name, const char* search_path, const char* ext);

// Opens the first file found for reading; a name starting with "!" or "|"
// runs the rest with popen and reads its output.
FILE* openpath(const char* name, const char* search_path, const char* ext);

// The file openpath would open, as a descriptor opened for reading with
// O_CLOEXEC, its status put in st (when not null): for readers that read
// the file whole and need no stream.  -1 when none is found; a command
// name is not run (EINVAL).  With regular_only, where openpath would open
// something other than a regular file (a FIFO, a device) nothing is
// opened: -1 with EINVAL.
int openpath_fd(const char* name, const char* search_path, const char* ext, struct stat* st,
                bool regular_only = false);

// Closes a stream from openpath (pclose for command names, else fclose).
int closepath(const char* name, FILE* stream);

}  // namespace velkor
