// tqfilter, tqrow: write the rows of a table that satisfy a condition.
//
//   tqfilter [-hl] [-rN] <table> <condition> [col1 col2...]
//   -h   no header line
//   -l   accepted and ignored
//   -rN  stop after N rows
//
// Under the name tqrow the header is off and the limit starts at 1.
//
// A condition that is a chain of "column op literal" terms (op "==", "!="
// or "~"), joined all by "&&" or all by "||", is evaluated here; anything
// else is translated into an awk program and the process becomes awk,
// reading the rows on descriptor 0.  The scanner builds the awk translation
// while it reads the condition, so both paths agree on what was written.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"
#include "regexp.h"
#include "velkor.h"

namespace {

constexpr velkor::command_block COMMAND{
    "tqfilter", "+hlr:",
    "Usage: %s [-hl] [-rN] <table> <condition> [col1 col2...]"};

// ---------------------------------------------------------------------------
// Condition scanner and parse.  They know nothing of tables: column names
// are looked up through a callback that gives the column's index (and ends
// the program for a name that is no column).

enum token : int {
    T_END = 0,
    T_COLUMN = 1,
    T_AND = 2,
    T_OR = 3,
    T_EQ = 4,
    T_NE = 5,
    T_MATCH = 6,
    T_LITERAL = 7,
    T_OTHER = 8,
};

// Term operators.
enum : int { OP_EQ = 0, OP_NE = 1, OP_MATCH = 2, OP_MATCH_COMPILED = 3 };

struct term {
    std::string literal;                 // the value, compared as text
    std::unique_ptr<velkor::regprog> re;  // compiled at the first row that needs it
    int column;
    int op;
};

enum class mode { all, any, awk };

struct condition {
    mode how = mode::all;
    std::vector<term> terms;
    int nsplit = 0;           // fields to split per row: highest column + 1
    std::string translation;  // the condition as an awk pattern
};

using column_lookup = int (*)(void* context, const std::string& name);

class scanner {
public:
    scanner(const char* text, std::string& translation, column_lookup lookup, void* context)
        : cur_(text), trans_(translation), lookup_(lookup), context_(context) {}

    // One token; the literal and the column of the last literal and column
    // tokens are kept until the next one.
    int next();

    const std::string& literal() const { return literal_; }
    int column() const { return column_; }
    int highest() const { return highest_; }

    // A pattern literal whose text leaves a bracket expression open: awk
    // would read its closing slash as part of the brackets and go on.
    bool open_bracket() const { return open_bracket_; }

private:
    int token();
    int quoted();
    void op(char c);
    bool joins_equals() const { return pending_ == '<' || pending_ == '>' || pending_ == '!' || pending_ == '='; }

    const char* cur_;
    std::string& trans_;
    column_lookup lookup_;
    void* context_;
    std::string literal_;
    int column_ = -1;
    int highest_ = -1;
    int last_ = T_END;     // the token before this one
    char pending_ = '\0';  // an operator character awk may join with the next
    bool open_bracket_ = false;
};

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Refuses a condition that awk would read as something other than a
// test of the row: an assignment ("=", "+=" and the like, "++", "--"),
// which would rewrite the fields awk prints.
[[noreturn]] void misplaced(const char* what, const char* hint) {
    velkor::error(velkor::ERR_MSG | velkor::ERR_EXIT, "Misplaced \"%s\" in Condition%s.", what, hint);
    velkor::die(1);
}

// Writes one character that is no part of a literal to the translation,
// joining it with the one before it as awk's scanner does: "=" stands only
// as the second character of "==", "!=", "<=" or ">=".  Blanks never reach
// the translation, so characters the condition kept apart may meet here.
void scanner::op(char c) {
    if (c == '=') {
        if (!joins_equals()) misplaced("=", " (\"==\" compares)");
        pending_ = '\0';
    } else if ((c == '+' || c == '-') && pending_ == c) {
        misplaced(c == '+' ? "++" : "--", "");
    } else {
        pending_ = c;
    }
    trans_ += c;
}

int scanner::next() {
    const int tok = token();
    last_ = tok;
    return tok;
}

int scanner::token() {
    while (*cur_ && std::isspace(static_cast<unsigned char>(*cur_))) ++cur_;
    const char c = *cur_;
    if (c == '\0') return T_END;

    if (std::isalpha(static_cast<unsigned char>(c))) {
        const char* start = cur_;
        while (std::isalnum(static_cast<unsigned char>(*cur_)) || *cur_ == '_') ++cur_;
        const int col = lookup_(context_, std::string(start, cur_));
        op('$');
        for (char d : std::to_string(col + 1)) op(d);
        column_ = col;
        if (col > highest_) highest_ = col;
        return T_COLUMN;
    }

    if (is_digit(c) || c == '-') {
        const char* start = cur_++;
        while (is_digit(*cur_)) ++cur_;
        if (*cur_ == '.') {
            ++cur_;
            while (is_digit(*cur_)) ++cur_;
        }
        literal_.assign(start, cur_);
        for (char d : literal_) op(d);
        return T_LITERAL;
    }

    // A pattern in slashes stands only where awk reads one: right after
    // "~" (also in "!~").  Anywhere else awk takes the slash for division
    // and would run what the scanner took for the pattern's text.
    const bool slash = c == '/' || (c == '[' && cur_[1] == '/');
    if (slash && last_ != T_MATCH) misplaced("/", " (a pattern stands only after \"~\" or \"!~\")");
    if (slash || c == '"' || (c == '[' && cur_[1] == '"')) return quoted();

    const char n = cur_[1];
    struct pair {
        char a, b;
        int tok;
    };
    static constexpr pair pairs[] = {{'=', '=', T_EQ}, {'!', '=', T_NE}, {'&', '&', T_AND}, {'|', '|', T_OR}};
    for (const pair& p : pairs) {
        if (c == p.a && n == p.b) {
            if (c == '=') {
                // "==" right after "<", ">" or "!": awk reads "<=" and a
                // lone "=".
                if (joins_equals()) misplaced("=", " (\"==\" compares)");
                pending_ = '=';
                trans_ += c;
            } else {
                op(c);
            }
            op(n);
            cur_ += 2;
            return p.tok;
        }
    }
    op(c);
    ++cur_;
    return c == '~' ? T_MATCH : T_OTHER;
}

// Whether awk, reading the text of a pattern in slashes, would still be
// inside a bracket expression at its end, and so take the closing slash
// for a member and read on.  The awks do not agree on where a bracket
// expression ends, so two readings are tried and either keeps it open:
// the one of awk scanners that count brackets ("]" directly after "[" or
// "[^" is a member, "[:" opens a class, a backslash escapes everywhere),
// and the POSIX one (a leading "]" is a member, classes, collating symbols
// and equivalence classes run to their own closing pair, a backslash
// between brackets is a member).
bool open_counting(std::string_view re) {
    int depth = 0;
    for (std::size_t i = 0; i < re.size(); ++i) {
        const char c = re[i];
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            if (depth == 0 || (i + 1 < re.size() && re[i + 1] == ':')) ++depth;
        } else if (c == ']' && depth > 0) {
            if (re[i - 1] != '[' && !(i >= 2 && re[i - 2] == '[' && re[i - 1] == '^')) --depth;
        }
    }
    return depth > 0;
}

bool open_posix(std::string_view re) {
    std::size_t i = 0;
    while (i < re.size()) {
        const char c = re[i++];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c != '[') continue;
        if (i < re.size() && re[i] == '^') ++i;
        if (i < re.size() && re[i] == ']') ++i;
        for (;;) {
            if (i >= re.size()) return true;
            const char m = re[i++];
            if (m == ']') break;
            if (m == '[' && i < re.size() && (re[i] == ':' || re[i] == '.' || re[i] == '=')) {
                const char close[] = {re[i], ']', '\0'};
                const std::size_t end = re.find(close, i + 1);
                if (end == std::string_view::npos) return true;
                i = end + 2;
            }
        }
    }
    return false;
}

bool unclosed_bracket(std::string_view re) { return open_counting(re) || open_posix(re); }

// A literal in double quotes or slashes, or bracketed: "[" directly before
// the quote, closed only by the quote directly followed by "]", so that the
// quote character itself can stand inside the value.
int scanner::quoted() {
    const bool bracketed = *cur_ == '[';
    if (bracketed) ++cur_;
    const char q = *cur_++;
    literal_.clear();
    const std::size_t open = trans_.size();
    trans_ += q;
    for (;;) {
        const char c = *cur_;
        if (c == '\0') velkor::error(velkor::ERR_MSG | velkor::ERR_EXIT, "Missing Quote in Condition.");
        if (c == q) {
            if (!bracketed || cur_[1] == ']') break;
            // A quote inside a bracketed literal: part of the value, and
            // escaped for awk.
            literal_ += q;
            trans_ += '\\';
            trans_ += q;
            ++cur_;
            continue;
        }
        if (c == '\\' && (cur_[1] == q || cur_[1] == '\\')) {
            trans_ += c;
            trans_ += cur_[1];
            if (q == '/') literal_ += c;  // a pattern keeps its escapes
            literal_ += cur_[1];
            cur_ += 2;
            continue;
        }
        literal_ += c;
        trans_ += c;
        ++cur_;
    }
    trans_ += q;
    ++cur_;
    if (bracketed) ++cur_;  // the "]"
    if (q == '/' && unclosed_bracket(std::string_view(trans_).substr(open + 1, trans_.size() - open - 2)))
        open_bracket_ = true;
    pending_ = '\0';
    return T_LITERAL;
}

// Reads the whole condition: either a simple chain of terms (the all or
// the any mode) or, for anything else, the awk translation.
condition parse_condition(const char* text, column_lookup lookup, void* context) {
    condition cond;
    scanner scan(text, cond.translation, lookup, context);

    int tok = scan.next();
    if (tok == T_END) return cond;  // every row, nothing to split

    int connector = T_END;
    for (;;) {
        if (tok != T_COLUMN) break;
        const int col = scan.column();
        const int op = scan.next();
        if (op != T_EQ && op != T_NE && op != T_MATCH) {
            tok = op;
            break;
        }
        if ((tok = scan.next()) != T_LITERAL) break;
        cond.terms.push_back(term{scan.literal(), nullptr, col, op == T_EQ ? OP_EQ : op == T_NE ? OP_NE : OP_MATCH});
        tok = scan.next();
        if (tok == T_END) {
            cond.how = connector == T_OR ? mode::any : mode::all;
            cond.nsplit = scan.highest() + 1;
            return cond;
        }
        if ((tok != T_AND && tok != T_OR) || (connector != T_END && tok != connector)) break;
        connector = tok;
        tok = scan.next();
    }

    // Not the simple shape: finish the translation for awk.
    while (tok != T_END) tok = scan.next();
    if (scan.open_bracket()) misplaced("/", " (it closes a pattern inside a bracket expression)");
    cond.how = mode::awk;
    cond.terms.clear();
    return cond;
}

// The awk program: set the output separator from the input separator, then
// the condition with an action that prints the row or the chosen columns,
// and exits with 0 once a row was printed (or the limit was reached).
std::string awk_program(const std::string& translation, long limit, const std::vector<int>& outcols, char sep) {
    std::string prog = "BEGIN { OFS=FS";
    // With a blank separator awk's default splitting would merge runs of
    // blanks; a bracketed blank splits at every single one, as the table
    // store does.
    if (sep == ' ') prog += "; FS=\"[ ]\"";
    prog += "; c=1; n=" + std::to_string(limit) + " }\n";
    prog += translation;
    prog += " { print ";
    for (int col : outcols) prog += "$" + std::to_string(col + 1) + ",";
    prog.pop_back();
    prog += limit ? "; if (--n == 0) { c=0; exit } }\nEND { exit c }" : "; c=0 }\nEND { exit c }";
    return prog;
}

// ---------------------------------------------------------------------------
// The program.

struct options {
    bool header = true;
    long limit = 0;
};

int table_column(void* context, const std::string& name) {
    auto* t = static_cast<velkor::db_table*>(context);
    const int col = velkor::db_getcol(t, name.c_str());
    if (col < 0) velkor::db_badcol(t, name.c_str(), true);
    return col;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Ends the program; a failed write of the rows is a failure, not success.
[[noreturn]] void finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        velkor::error(velkor::ERR_SYS, "Write error");
        status = 1;
    }
    velkor::die(status);
}

// Fields are views into the row buffer, each followed by a NUL once split,
// so a pattern can run over the field where it lies.
bool term_true(term& t, std::string_view field) {
    switch (t.op) {
    case OP_EQ:
        return field == t.literal;
    case OP_NE:
        return field != t.literal;
    case OP_MATCH:
        t.re = velkor::regcomp(t.literal.c_str());
        if (!t.re) velkor::error(velkor::ERR_MSG | velkor::ERR_EXIT, "Bad regular expression");
        t.op = OP_MATCH_COMPILED;
        [[fallthrough]];
    default:
        return velkor::regexec(t.re, field.empty() ? "" : field.data()) != 0;
    }
}

[[noreturn]] void match_rows(velkor::db_table* t, condition& cond, const options& opt,
                             const std::vector<int>& outcols, int outsplit) {
    const bool all = cond.how == mode::all;
    long written = 0;
    while (velkor::db_get(t, cond.nsplit)) {
        bool chosen = all;
        for (term& tm : cond.terms) {
            if (term_true(tm, t->fields[tm.column]) != all) {
                chosen = !all;
                break;
            }
        }
        if (!chosen) continue;
        if (outcols.empty()) {
            if (!velkor::db_put(t, stdout)) finish(1);
        } else {
            velkor::db_putproj(t, stdout, outcols, outsplit);
        }
        if (++written == opt.limit) finish(0);
    }
    finish(written > 0 && opt.limit == 0 ? 0 : 1);
}

// Makes descriptor 0 the table's rows and replaces the process with awk.
[[noreturn]] void run_awk(velkor::db_table* t, const condition& cond, const options& opt,
                          const std::vector<int>& outcols) {
    if (!t->has_reader()) finish(1);
    std::fflush(stdout);

    const char* awk = std::getenv("DBAWKPATH");
    if (!awk || !*awk) awk = "awk";
    velkor::spawn_spec spec = velkor::spawn_spec::command(
        awk, {"awk", std::string("-F") + t->sep, awk_program(cond.translation, opt.limit, outcols, t->sep)});

    const int rfd = t->reader ? fileno(t->reader) : -1;
    if (t->type == velkor::DBT_ROWS && t->path[0] != '@' && rfd >= 0) {
        // The store has read nothing past the header: awk reads on from
        // where it stopped.
        spec.fds.emplace_back(0, rfd);
    } else {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) < 0) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "couldn't create pipe");
        // The feeder: every row, in the table's row form, into the pipe.
        // It lets go of standard output so that a reader downstream sees
        // the end when awk ends.
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        velkor::spawn_spec feeder;
        if (null >= 0) feeder.fds.emplace_back(1, null);
        const velkor::spawned fed = velkor::spawn_function(feeder, [&] {
            ::close(fds[0]);
            FILE* out = fdopen(fds[1], "w");
            if (out) {
                while (velkor::db_get(t, t->ncols))
                    if (!velkor::db_put(t, out)) break;
                std::fclose(out);
            }
            return 0;
        });
        if (!fed) {
            errno = fed.error;
            velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "couldn't fork");
        }
        if (null >= 0) close(null);
        close(fds[1]);
        spec.fds.emplace_back(0, fds[0]);
    }

    errno = velkor::spawn_exec(spec);
    velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Couldn't exec %s", awk);
    velkor::die(1);
}

[[noreturn]] void usage() {
    velkor::error(velkor::ERR_USAGE, nullptr);
    velkor::die(1);
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init(COMMAND, argv[0]);
    options opt;
    if (ends_with(argv[0], "tqrow")) {
        opt.header = false;
        opt.limit = 1;
    }
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'h':
            opt.header = false;
            break;
        case 'l':
            break;
        case 'r': {
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(optarg, &end, 10);
            if (end == optarg || *end || errno || n <= 0) usage();
            opt.limit = n;
            break;
        }
        default:
            usage();
        }
    }
    if (argc - optind < 2) usage();
    const char* table = argv[optind];
    const char* text = argv[optind + 1];

    const velkor::db_handle handle = velkor::db_open(table, "r", 0);
    if (!handle) velkor::die(1);
    velkor::db_table* const t = handle.get();

    std::vector<int> outcols;
    int outsplit = 0;
    for (int i = optind + 2; i < argc; ++i) {
        const int col = velkor::db_getcol(t, argv[i]);
        if (col < 0) velkor::db_badcol(t, argv[i], true);
        outcols.push_back(col);
        if (col + 1 > outsplit) outsplit = col + 1;
    }

    condition cond = parse_condition(text, table_column, t);

    if (opt.header) velkor::db_puthdr(t, stdout, outcols);

    if (cond.how == mode::awk) run_awk(t, cond, opt, outcols);
    match_rows(t, cond, opt, outcols, outsplit);
}
