// Permission and file-type tests for the effective user and groups.
//
// Declared here so that every module can code against one interface; the
// definitions live in access.cpp.  After a successful stat each test sets
// errno to EACCES before deciding (EISDIR for the "file" tests on a
// directory); a failing stat keeps its own errno.
#pragma once

namespace velkor {

int is_file_or_dir(const char* path);
int can_read(const char* path, int strict);
int can_write(const char* path, int strict);
int is_file(const char* path);
int can_read_file(const char* path, int strict);
int can_write_file(const char* path, int strict);
int is_root();

}  // namespace velkor
