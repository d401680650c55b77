// Command conditions and bracket test expressions.
//
// A condition is a command line that holds when it exits with status 0.
// The words "true" and "false" and bracket tests ("[ expression ]") are
// evaluated in the process; every other command line runs through the
// environment's shell.
#pragma once

namespace velkor {

// Exit status of the command: 0 for "true", 255 for "false", the result of
// dotest for a bracket test, 255 when the shell cannot be started, -1 when
// no process can be created, the child ends by a signal, or it is lost.
// Quiet sends the command's standard output to /dev/null.
int run_command(const char* text, bool quiet);
int run_command_quiet(const char* text);

// 1 when the condition holds, else 0.  A leading "!" inverts the rest.
// Conditions always run quiet.
int test_command(const char* text);

// Evaluates a whole bracket text, "[" included: 0 when the expression is
// true, 1 when it is false or malformed ("test: syntax error" on standard
// error).  Parentheses nested deeper than TEST_DEPTH_MAX are malformed.
int dotest(const char* text);
inline constexpr int TEST_DEPTH_MAX = 1000;

// Whether the text (leading white space already skipped) is a bracket
// test: "[", white space, words scanned like shell words, and a bare "]"
// as the first such word that is also the last one.
bool is_bracket_test(const char* text);

}  // namespace velkor
