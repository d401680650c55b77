// Bracket test expressions, evaluated in the process with the shell's test
// syntax:
//
//   or   := and [ "-o" or ]
//   and  := not [ "-a" and ]
//   not  := "!" primary | primary
//   primary := "(" or ")" | -X operand | word | word op word
//
// Words are expanded with glob before operators are recognised, so a
// quoted or substituted "-o" is still an operator.  Both sides of -a and -o
// are always evaluated (a backquoted command on the right runs although
// the left side already decides).

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bool.h"
#include "expand.h"

namespace velkor {

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

enum class scan_state { word, open_quote, lone_backslash };

// Scans one shell-like word from p: a quote (", ' or `) runs to the same
// quote, a backslash takes the next character with it, unquoted white
// space ends the word.  p is left behind the word.
scan_state scan_word(const char*& p) {
    while (*p && !is_space(*p)) {
        char c = *p++;
        if (c == '\\') {
            if (!*p) return scan_state::lone_backslash;
            ++p;
        } else if (c == '"' || c == '\'' || c == '`') {
            while (*p && *p != c) ++p;
            if (!*p) return scan_state::open_quote;
            ++p;
        }
    }
    return scan_state::word;
}

class test_expr {
  public:
    explicit test_expr(const char* text) : pos_(text) {}

    int evaluate() {
        next();  // the opening "[", taken as it is
        next();
        bool value = or_expr();
        if (is("]")) return value ? 0 : 1;
        std::fputs("test: syntax error\n", stderr);
        return 1;
    }

  private:
    // The current token: a word as expanded, the empty end marker, or the
    // error marker, after which every read is a no-op.
    const char* pos_;
    std::string tok_;
    bool error_ = false;
    int depth_ = 0;  // parentheses open around the current token

    bool is(const char* s) const { return !error_ && tok_ == s; }
    static bool ends_operand(const std::string& w) { return w == "-a" || w == "-o" || w == ")" || w == "]"; }
    void fail() {
        error_ = true;
        tok_.clear();
    }

    void next() {
        if (error_) return;
        while (*pos_ && is_space(*pos_)) ++pos_;
        if (!*pos_) {
            tok_.clear();
            return;
        }
        const char* start = pos_;
        if (scan_word(pos_) != scan_state::word) {
            fail();
            return;
        }
        tok_ = velkor::glob(std::string_view(start, static_cast<std::size_t>(pos_ - start)));
    }

    // A chain of -o (or -a) is read in a loop rather than by recursion, so
    // that a long chain cannot exhaust the stack; every side is evaluated,
    // left to right.
    bool or_expr() {
        bool value = and_expr();
        while (is("-o")) {
            next();
            bool right = and_expr();
            value = value || right;
        }
        return value;
    }

    bool and_expr() {
        bool value = not_expr();
        while (is("-a")) {
            next();
            bool right = not_expr();
            value = value && right;
        }
        return value;
    }

    bool not_expr() {
        if (is("!")) {
            next();
            return !primary();
        }
        return primary();
    }

    bool primary() {
        if (is("(")) {
            // Each level of parentheses is a level of recursion: beyond
            // TEST_DEPTH_MAX the expression is a syntax error instead of
            // a stack overflow.
            if (++depth_ > TEST_DEPTH_MAX) {
                fail();
                return false;
            }
            next();
            bool value = or_expr();
            if (!is(")")) fail();
            next();
            --depth_;
            return value;
        }
        std::string first = tok_;
        next();
        const std::string& second = tok_;
        if (!error_ && first.size() == 2 && first[0] == '-' && first[1] != '\0' &&
            std::strchr("bcdfpgkurwxsnzt", first[1]) && second != "=" && second != "!=") {
            char op = first[1];
            if (op == 't' && ends_operand(second)) return isatty(1) != 0;
            std::string operand = second;
            next();
            return unary(op, operand);
        }
        if (error_) return false;
        if (ends_operand(second)) return !first.empty();
        std::string op = second;
        next();
        std::string third = tok_;
        bool value = compare(first, op, third);
        next();
        return value;
    }

    // "=" and "!=" compare texts, the rest decimal integers as strtol reads
    // them (12abc is 12, abc is 0); any other operator is an error.
    bool compare(const std::string& left, const std::string& op, const std::string& right) {
        if (error_) return false;
        if (op == "=") return left == right;
        if (op == "!=") return left != right;
        long a = std::strtol(left.c_str(), nullptr, 10);
        long b = std::strtol(right.c_str(), nullptr, 10);
        if (op == "-eq") return a == b;
        if (op == "-ne") return a != b;
        if (op == "-gt") return a > b;
        if (op == "-ge") return a >= b;
        if (op == "-lt") return a < b;
        if (op == "-le") return a <= b;
        fail();
        return false;
    }

    static bool unary(char op, const std::string& operand) {
        const char* path = operand.c_str();
        switch (op) {
        case 'n': return !operand.empty();
        case 'z': return operand.empty();
        case 't': return isatty(static_cast<int>(std::strtol(path, nullptr, 10))) != 0;
        case 'r': return access(path, R_OK) == 0;
        case 'w': return access(path, W_OK) == 0;
        case 'x': return access(path, X_OK) == 0;
        default: break;
        }
        struct stat st;
        if (stat(path, &st) != 0) return false;
        switch (op) {
        case 'b': return (st.st_mode & S_IFMT) == S_IFBLK;
        case 'c': return (st.st_mode & S_IFMT) == S_IFCHR;
        case 'd': return (st.st_mode & S_IFMT) == S_IFDIR;
        case 'f': return (st.st_mode & S_IFMT) == S_IFREG;
        case 'p': return (st.st_mode & S_IFMT) == S_IFIFO;
        case 'g': return (st.st_mode & S_ISGID) != 0;
        case 'k': return (st.st_mode & S_ISVTX) != 0;
        case 'u': return (st.st_mode & S_ISUID) != 0;
        case 's': return st.st_size > 0;
        default: return false;
        }
    }
};

}  // namespace

bool is_bracket_test(const char* text) {
    if (text[0] != '[' || !is_space(text[1])) return false;
    const char* p = text + 1;
    for (;;) {
        while (*p && is_space(*p)) ++p;
        if (!*p) return false;
        const char* start = p;
        if (scan_word(p) != scan_state::word) return false;
        if (p - start == 1 && *start == ']') {
            while (*p && is_space(*p)) ++p;
            return *p == '\0';
        }
    }
}

int dotest(const char* text) { return test_expr(text).evaluate(); }

}  // namespace velkor
