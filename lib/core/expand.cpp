#include "expand.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "env.h"
#include "popen.h"

namespace velkor {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

// The expansion result: at most limit characters; whatever would go beyond
// is cut off.
struct expand_result {
    std::string s;
    std::size_t limit = GLOB_RESULT_MAX;
    bool full() const { return s.size() >= limit; }
    std::size_t room() const { return limit - s.size(); }
    void add(char c) {
        if (!full()) s.push_back(c);
    }
    void add(std::string_view v) { s.append(v.substr(0, room())); }
};

char control_escape(char c) {
    switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return 0;
    }
}

// One left-to-right pass in three quoting states.  With run_commands
// false, a backquoted command is not run: its text is copied as written,
// backquotes included.  The pass stops once the result is full (nothing
// after that point could be kept, so no further command runs either).
std::string expand(std::string_view text, bool run_commands, std::size_t limit = GLOB_RESULT_MAX) {
    enum { NONE, DOUBLE, SINGLE } state = NONE;
    expand_result out;
    out.limit = limit;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && !out.full()) {
        const char c = text[i++];
        if (state == SINGLE) {
            if (c == '\'')
                state = NONE;
            else
                out.add(c);
            continue;
        }
        switch (c) {
        case '"':
            state = state == DOUBLE ? NONE : DOUBLE;
            break;
        case '\'':
            if (state == DOUBLE)
                out.add(c);
            else
                state = SINGLE;
            break;
        case '$': {
            const std::size_t start = i;
            while (i < n && is_name_char(text[i])) ++i;
            const std::size_t len = i - start;
            // No name: the "$" is dropped.  A name longer than the work
            // buffer names no variable that could be set: nothing.
            if (len == 0 || len > GLOB_WORK_MAX) break;
            const std::string name(text.substr(start, len));
            if (const char* value = std::getenv(name.c_str())) out.add(std::string_view(value));
            break;
        }
        case '\\': {
            if (i >= n) {  // a backslash at the end ends the expansion
                if (state == DOUBLE) out.add('\\');
                return out.s;
            }
            const char d = text[i++];
            if (const char ctl = control_escape(d))
                out.add(ctl);
            else if (d == '"' || d == '$' || d == '\\')
                out.add(d);
            else {
                if (state == DOUBLE) out.add('\\');
                out.add(d);
            }
            break;
        }
        case '`': {
            const std::size_t open = i - 1;
            std::string command;
            while (i < n) {
                char d = text[i++];
                if (d == '`') break;
                if (d == '\\' && i < n &&
                    (text[i] == '`' || text[i] == '\\' || text[i] == '$' || (state == DOUBLE && text[i] == '"')))
                    d = text[i++];
                command.push_back(d);
            }
            if (!run_commands)
                out.add(text.substr(open, i - open));
            else if (command.size() <= GLOB_WORK_MAX)
                // An over-long command is not run at all: cutting it would
                // run some other command.
                out.add(shellcmd(command, out.room()));
            // An unclosed backquote took the rest of the text.
            break;
        }
        default:
            out.add(c);
        }
    }
    return out.s;
}

vec evaluate(std::string_view text, bool collect, bool run_commands, bool (*allow)(std::string_view) = nullptr) {
    const std::string copy(text);  // gettoken works on a NUL-ended text
    const char* cursor = copy.c_str();
    std::string name;
    vec names;
    while (gettoken(name, "\n \t;", cursor, "= \t;\n") == 0) {
        bool assignment = *cursor == '=' && !name.empty() && is_letter(name[0]);
        for (std::size_t k = 1; assignment && k < name.size(); ++k) assignment = is_name_char(name[k]);
        if (!assignment) {
            // Not an assignment (export, a comment, ...): skip to the next
            // ";" or newline, quotes not honoured.
            while (*cursor && *cursor != ';' && *cursor != '\n') ++cursor;
            continue;
        }
        ++cursor;  // behind the "="
        const char* value = cursor;
        char quote = 0;
        for (; *cursor; ++cursor) {
            // A backslash escapes the next character, except inside single
            // quotes, where it is an ordinary one (as glob takes it): a
            // value may end in a backslash, 'dir\'.  cursor[-1] is at least
            // the "=".
            const bool escaped = quote != '\'' && cursor[-1] == '\\';
            if (escaped) continue;
            if (!quote && (*cursor == ';' || *cursor == '\n')) break;
            if (*cursor == '\'' || *cursor == '"') {
                if (!quote)
                    quote = *cursor;
                else if (quote == *cursor)
                    quote = 0;
            }
        }
        // A name beyond the limit is skipped, value and all: a cut name
        // would set another variable.
        if (name.size() > EVAL_NAME_MAX) continue;
        // A name the caller does not take is skipped the same way.
        if (allow && !allow(name)) continue;
        // A value beyond the limit keeps its first EVAL_VALUE_MAX
        // characters; the scan above has already found its real end, so
        // the next assignment is read from the right place.
        std::string_view raw(value, static_cast<std::size_t>(cursor - value));
        if (raw.size() > EVAL_VALUE_MAX) raw = raw.substr(0, EVAL_VALUE_MAX);
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
        const std::string expanded = run_commands ? glob(raw) : glob_nocmd(raw);
        velkor::setenv(name.c_str(), expanded.c_str());
        if (collect) names.push_back(name);
    }
    return names;
}

// Copies text into a result while fewer than limit characters have been
// written, each character through quote (which gives its written form).
template <typename Quote>
std::string slosh(std::string_view text, std::size_t limit, Quote quote) {
    std::string out;
    for (const char c : text) {
        if (out.size() >= limit) break;
        out += quote(c);
    }
    return out;
}

}  // namespace

std::string glob(std::string_view text) { return expand(text, true); }

std::string glob_nocmd(std::string_view text) { return expand(text, false); }

std::string glob_whole(std::string_view text) { return expand(text, true, std::string::npos); }

std::string shellcmd(std::string_view command, std::size_t room) {
    const std::string cmd(command);
    FILE* f = velkor::popen(cmd.c_str(), "r");
    if (!f) return {};
    std::string out;
    char chunk[4096];
    while (out.size() < room) {
        const std::size_t want = std::min(sizeof chunk, room - out.size());
        const std::size_t got = std::fread(chunk, 1, want, f);
        if (got == 0) break;
        out.append(chunk, got);
    }
    // Closing the read end first lets a command with more output end (it
    // gets a broken pipe) before pclose waits for it.
    velkor::pclose(f);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

vec evalvars(std::string_view text, bool collect) { return evaluate(text, collect, true); }

vec evalvars_nocmd(std::string_view text, bool collect, bool (*allow)(std::string_view)) {
    return evaluate(text, collect, false, allow);
}

int gettoken(std::string& dest, const char* skip, const char*& cursor, const char* stop) {
    const char* p = cursor;
    while (*p && std::strchr(skip, *p)) ++p;
    const char* q = p;
    while (*q && !std::strchr(stop, *q)) ++q;
    if (!*q) return -1;
    dest.assign(p, q);
    cursor = q;
    return 0;
}

std::string slosh_str(std::string_view text) {
    return slosh(text, 1021, [](char c) {
        if (c == '"' || c == '$' || c == '[' || c == '\\') return std::string{'\\', c};
        return std::string(1, c);
    });
}

std::string slosh_squote(std::string_view text) {
    return slosh(text, 1019, [](char c) { return c == '\'' ? std::string("'\\''") : std::string(1, c); });
}

}  // namespace velkor
