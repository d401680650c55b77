// The library's regular-expression engine and wildcard patterns.
//
// A compile-and-match engine in the classic design: regcomp turns a
// pattern into a small program of linked nodes, regexec runs it over a
// string by backtracking.  Beyond the classic node set there is a node that
// matches either of two characters (used for letters when reg_icase is on)
// and a second start character for the fast scan.
//
// These functions take the place of the system library's functions of the
// same names; call them qualified (velkor::regcomp) everywhere.
#pragma once

#include <memory>
#include <vector>

namespace velkor {

// Start and end pointers: the whole match (0) and groups 1 to 9.
inline constexpr int NSUBEXP = 10;

// First byte of every compiled program.
inline constexpr unsigned char REG_MAGIC = 0234;

// Opcodes of the program's nodes.  Each node is the opcode byte, a two-byte
// offset to the next node (high byte first, 0 for none; backwards for BACK)
// and the operand, if any.
namespace regop {
inline constexpr unsigned char END = 0;       // success
inline constexpr unsigned char BOL = 1;       // start of the string
inline constexpr unsigned char EOL = 2;       // end of the string
inline constexpr unsigned char ANY = 3;       // any one character
inline constexpr unsigned char ANYOF = 4;     // string: a character in it
inline constexpr unsigned char EITHER = 5;    // two characters: either one
inline constexpr unsigned char ANYBUT = 6;    // string: a character not in it
inline constexpr unsigned char BRANCH = 7;    // node: this alternative, then the next
inline constexpr unsigned char BACK = 8;      // loop back
inline constexpr unsigned char EXACTLY = 9;   // string: the literal text
inline constexpr unsigned char NOTHING = 10;  // the empty string
inline constexpr unsigned char STAR = 11;     // node: zero or more of a simple node
inline constexpr unsigned char PLUS = 12;     // node: one or more of a simple node
inline constexpr unsigned char OPEN = 20;     // OPEN + n (1-9): start of group n
inline constexpr unsigned char CLOSE = 30;    // CLOSE + n (1-9): end of group n
}  // namespace regop

// One compiled expression.  regexec fills startp and endp with pointers
// into the string it was given.
struct regprog {
    const char* startp[NSUBEXP] = {};
    const char* endp[NSUBEXP] = {};
    char regstart = 0;              // every match starts with it, or 0
    char regstart2 = 0;             // the other start character, or 0
    char reganch = 0;               // 1: anchored at the start of the string
    const char* regmust = nullptr;  // a literal every match holds (into program)
    int regmlen = 0;                // its length
    std::vector<char> program;      // REG_MAGIC, then the nodes

    regprog() = default;
    regprog(const regprog&) = delete;
    regprog& operator=(const regprog&) = delete;
};

// When non-zero at compile time, letters outside brackets match in either
// case.  Initially 0.
extern int reg_icase;

// The last message regerror stored, or nullptr.  A program may give it its
// own initial text before compiling.
extern const char* reg_errmsg;

// Compiles the pattern; nullptr after regerror when it fails.
std::unique_ptr<regprog> regcomp(const char* exp);

// 1 when the expression matches somewhere in the string (startp and endp
// filled), else 0.  After regerror: a NULL argument, a damaged program.
int regexec(regprog* prog, const char* string);
inline int regexec(const std::unique_ptr<regprog>& prog, const char* string) {
    return velkor::regexec(prog.get(), string);
}

// Stores the message in reg_errmsg.
void regerror(const char* msg);

// Compiles a wildcard pattern ("*", "?", brackets, "|" between whole
// alternatives) as an expression anchored at both ends; nullptr after
// regerror when it fails.
std::unique_ptr<regprog> patcomp(const char* pattern);

}  // namespace velkor
