// String vectors, separated texts, brace-quoted list texts, case-blind
// comparisons and whole-line readers.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// A string vector.  The empty vector stands for the C interface's NULL.
using vec = std::vector<std::string>;

// A vector starts with room for 64 strings and doubles when full.
inline constexpr std::size_t VEC_INITIAL_CAPACITY = 64;

// Appends one string.
vec& vecadd(vec& v, std::string s);
// Appends b's strings to a (b is left empty).
vec& vecappend(vec& a, vec&& b);
// Cyclic search from start (0 when none) to the end, then from 0 back to
// the start; cmp is called as (key, element, length of key) and 0 means a
// match.  Returns the slot found.
using vec_compare = int (*)(const char* key, const char* element, std::size_t len);
std::optional<std::size_t> vecfind(const vec& v, std::optional<std::size_t> start,
                                   std::string_view key, vec_compare cmp);
// Appends every line of the stream (read with fgetstr).
vec& vecfrd(FILE* stream, vec& v);
// Removes one slot; later slots move down.
vec& veclshift(vec& v, std::size_t slot);
// Empties the vector.
void vecrelease(vec& v);
// As split, but empty for an empty text.
vec vecsplit(std::string_view s, char sep);

// Separated texts.  split: field 0 is the text, each separator starts the
// next field, an empty text is one empty field, a newline at the very end
// is removed.
vec split(std::string_view s, char sep);
// Fields of a row as views into s, without copying; the same rules as
// split.  Fills out (reused by the caller) and returns the field count.
std::size_t split_views(std::string_view s, char sep, std::vector<std::string_view>& out);
// Only the first n fields, as views (missing fields empty, out holds n):
// the number of fields the text has, n + 1 standing for more than n.
std::size_t split_views(std::string_view s, char sep, std::size_t n, std::vector<std::string_view>& out);
// As split, but empty (the C interface's 0) when the text has more than n
// fields.
vec splitn(std::string_view s, char sep, std::size_t n);
// Fields separated by runs of blanks and tabs; leading and trailing blanks
// give no empty field.
vec splits(std::string_view s);
// Joins with the separator character.
std::string glue(const vec& v, char sep);

// Brace-quoted list texts.
vec lsplit(std::string_view text);
std::string lglue(const vec& v);
bool braces_unbalanced(std::string_view s);
// Longest element a list text holds (the work buffer's 1024 bytes less the
// terminating NUL).
inline constexpr std::size_t LIST_ELEMENT_MAX = 1023;

// Strings.
std::string& stradd(std::string& s, std::string_view addition);
int strnicmp(const char* a, const char* b, int n);
int stricmp(const char* a, const char* b);
bool strmatch(std::string_view text, std::string_view name, int minimum);
std::string& lower(std::string& s);
std::string& initcap(std::string& s);
const char* strstrpl(const char* s);

// Line readers.  fgetstr writes the prompt (when given) to standard error,
// reads a whole line of any length and removes the newline; nullopt at end
// of file when nothing was read.
std::optional<std::string> fgetstr(FILE* stream, const char* prompt = nullptr);
// Reads up to a newline, the end of the file or size - 1 characters into
// line; a backslash directly before a newline joins the next line (the
// backslash becomes a blank, the newline is dropped); any other newline is
// kept.  Returns 0 when reading stopped at the end of the file, else 1.
int getline(std::string& line, std::size_t size, FILE* stream);

}  // namespace velkor
