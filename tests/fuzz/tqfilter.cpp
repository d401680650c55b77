// tqfilter's condition scanner and parse: the first line of the input is
// the condition, the other lines are rows (fields separated by tabs).  A
// condition of the simple shape is matched against each row as the program
// does it; for any other the awk program is built (awk is never run) and
// its condition read as awk would read it.
//
// The scanner lives in the program's own source, which is compiled into
// this target with its main renamed, so that the target calls exactly the
// functions the program runs.
#define main tqfilter_main
#include "table/tqfilter.cpp"
#undef main

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz.h"

namespace {

// The program ends (through die) for a missing quote, an unknown column
// or a bad pattern; the target's die hook turns that end into this
// exception, so that the input ends instead of the fuzzer.
struct program_end {
    int status;
};

void end_input(int status) { throw program_end{status}; }

// The columns of the table the condition is about.  Any other name is
// taken as one of them too (the program would end with "Unknown column"),
// so that the parse goes on past names the fuzzer makes up.
const char* const columns[] = {"Code", "Part", "Qty", "Note", "a", "b", "c"};
constexpr int ncolumns = static_cast<int>(sizeof columns / sizeof columns[0]);

int lookup(void*, const std::string& name) {
    for (int i = 0; i < ncolumns; ++i)
        if (name == columns[i]) return i;
    return static_cast<int>(name.size() % ncolumns);
}

// A row's fields, each its own NUL-ended text as the table store gives
// them; missing fields are empty.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> f(ncolumns);
    std::size_t at = 0;
    for (int i = 0; i < ncolumns; ++i) {
        const std::size_t tab = line.find('\t', at);
        f[i] = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    return f;
}

// Reads an awk translation as awk's own scanner would and checks that it
// is a test of the row and nothing more: no name (a function or variable
// of awk) and no assignment outside string and pattern literals, and a
// slash only where awk reads a pattern.  Pattern literals are read the way
// awks that count brackets read them, so that a slash inside a bracket
// expression does not end one.
void check_translation(const std::string& t) {
    char prev = '\0';  // the last character outside literals
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"' || c == '/') {
            fuzz::check(c == '"' || prev == '~', "a slash where awk reads division");
            int depth = 0;
            for (++i; i < t.size(); ++i) {
                if (t[i] == '\\') {
                    ++i;
                } else if (c == '/' && t[i] == '[') {
                    if (depth == 0 || (i + 1 < t.size() && t[i + 1] == ':')) ++depth;
                } else if (c == '/' && t[i] == ']' && depth > 0) {
                    if (t[i - 1] != '[' && !(i >= 2 && t[i - 2] == '[' && t[i - 1] == '^')) --depth;
                } else if (t[i] == c && depth == 0) {
                    break;
                }
            }
            if (i >= t.size()) return;  // awk stops at the unclosed literal
            prev = c;
            continue;
        }
        fuzz::check(!std::isalpha(static_cast<unsigned char>(c)), "a name reaches awk");
        // Operators of two characters, taken greedily as awk takes them.
        const std::string two = t.substr(i, 2);
        if (two == "==" || two == "!=" || two == "<=" || two == ">=") {
            prev = '=';
            ++i;
            continue;
        }
        fuzz::check(two != "++" && two != "--", "an increment reaches awk");
        fuzz::check(c != '=', "an assignment reaches awk");
        prev = c;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    velkor::set_die_hook(end_input);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in = fuzz::text(data, size);
    const std::size_t nl = in.find('\n');
    const std::string text = in.substr(0, nl);
    try {
        condition cond = parse_condition(text.c_str(), lookup, nullptr);
        if (cond.how == mode::awk) {
            check_translation(cond.translation);
            awk_program(cond.translation, 0, {}, '\t');
            awk_program(cond.translation, 1, {0, 2, 1}, ' ');
            return 0;
        }
        fuzz::check(cond.nsplit <= ncolumns, "a term on a column beyond the highest");
        std::size_t at = nl;
        while (at != std::string::npos) {
            const std::size_t next = in.find('\n', at + 1);
            const std::string line = in.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            const std::vector<std::string> f = fields_of(line);
            for (term& tm : cond.terms) {
                fuzz::check(tm.column >= 0 && tm.column < cond.nsplit, "a term outside the split fields");
                term_true(tm, f[tm.column]);
            }
            at = next;
        }
    } catch (const program_end&) {
    }
    return 0;
}
