// Word expansion and assignments.
//
// Declared here so that every module can code against one interface; the
// definitions live in expand.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vec.h"

namespace velkor {

// Limits of the expansion (the C interface's static buffers).
inline constexpr std::size_t GLOB_RESULT_MAX = 16383;  // 16384-byte result
inline constexpr std::size_t GLOB_WORK_MAX = 2047;     // variable name or command
inline constexpr std::size_t EVAL_NAME_MAX = 63;
inline constexpr std::size_t EVAL_VALUE_MAX = 16383;

// Shell-like expansion: quotes, $NAME, backslash escapes, backquoted
// commands (run with shellcmd).  No shell runs for the text itself.
std::string glob(std::string_view text);

// As glob, but without the limit on the result: for a text whose whole
// expansion is data the caller goes on to evaluate (a nested form's
// output), where a cut would lose or change the last values without a
// word.  Backquoted commands are read to the end of their output.
std::string glob_whole(std::string_view text);

// As glob, but backquoted commands are not run (outside input: table
// stream headers): a backquoted text is copied literally, backquotes
// included.
std::string glob_nocmd(std::string_view text);

// Runs the command through popen, reads at most room bytes of its output,
// removes all trailing newlines.  Empty when it cannot be started.
std::string shellcmd(std::string_view command, std::size_t room);

// Evaluates every NAME=value assignment of the text into the environment
// (velkor::setenv, values expanded with glob); with collect, returns the
// names assigned, in order.
vec evalvars(std::string_view text, bool collect);
// The same with glob_nocmd for the values (stream headers); with allow,
// only the names it accepts are assigned (and collected), the others are
// skipped with their values.
vec evalvars_nocmd(std::string_view text, bool collect, bool (*allow)(std::string_view) = nullptr);

// Skips characters of skip at the cursor, copies up to the first character
// of stop into dest and leaves the cursor on it; 0, or -1 (nothing changed)
// when no stop character follows.
int gettoken(std::string& dest, const char* skip, const char*& cursor, const char* stop);

// A backslash before each ", $, [ and \ (for double-quoted GUI commands).
std::string slosh_str(std::string_view text);
// Each single quote written as '\'' (for a single-quoted shell word).
std::string slosh_squote(std::string_view text);

}  // namespace velkor
