// The private environment: the library's own putenv, setenv and unsetenv
// over an array that it owns, so that every child started later sees
// exactly what the program set (through environ).
#pragma once

#include <cstddef>

namespace velkor {

// Adds or replaces NAME=value; the string is stored by reference.
// Returns 0, or -1 for a string without "=" or beginning with "=", or
// when memory runs out.
int putenv(char* string);

// Two arguments, always overwrites.  Returns 0 or -1.
int setenv(const char* name, const char* value);

// Removes the entry for name, if any.  Returns 0.
int unsetenv(const char* name);

// Frees the string when it was made by setenv and strings are still owned
// (no saveenv yet); returns the string either way.
char* env_free(char* string);

// Slot of the first entry whose first len characters equal text; minus the
// number of entries when none does.
int env_index(const char* text, std::size_t len);

// A copy of the environment array (the pointers); from the first call on no
// environment string is ever freed.
char** saveenv();

// Makes a saved array the environment again.
void restenv(char** saved);

// Number of slots of the array while the library owns it, else 0.
int env_capacity();

}  // namespace velkor
