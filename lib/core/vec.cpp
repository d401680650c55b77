/*
 * Grows string vectors, cuts texts into fields and joins them again, compares without regard to
 * case and reads whole lines. The view splitters find the fields, and split copies their views
 * into strings of its own. lglue and lsplit work as a pair: what the first quotes or escapes, the
 * second reads back. Whole files enter a vector through fgetstr, one element a line.
 */
#include "vec.h"

#include <cctype>
#include <cstring>

namespace velkor {

// Capacity goes 64, 128, 256 and so on; a step up moves the strings, so references into the vector
// do not survive it.
vec& vecadd(vec& v, std::string s) {
    if (v.capacity() == 0) v.reserve(VEC_INITIAL_CAPACITY);
    else if (v.size() == v.capacity()) v.reserve(v.capacity() * 2);
    v.push_back(std::move(s));
    return v;
}

vec& vecappend(vec& a, vec&& b) {
    // An a that never had storage takes over b's whole buffer, and no string is moved one by one.
    if (a.empty() && a.capacity() == 0) {
        a = std::move(b);
        b.clear();
        return a;
    }
    if (a.size() + b.size() >= a.capacity()) a.reserve(a.capacity() + b.capacity());
    for (auto& s : b) a.push_back(std::move(s));
    b.clear();
    return a;
}

// With 5 elements and start 3 the slots are tried in the order 3, 4, 0, 1, 2. A start past the end
// counts as 0.
std::optional<std::size_t> vecfind(const vec& v, std::optional<std::size_t> start,
                                   std::string_view key, vec_compare cmp) {
    if (v.empty()) return std::nullopt;
    std::size_t from = start.value_or(0);
    if (from >= v.size()) from = 0;
    // cmp takes C strings and a view need not end in a zero, hence the copy. Only the key's length
    // is passed, so with strncmp the key "ab" also finds "abc".
    const std::string k(key);
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::size_t slot = (from + i) % v.size();
        if (cmp(k.c_str(), v[slot].c_str(), k.size()) == 0) return slot;
    }
    return std::nullopt;
}

vec& vecfrd(FILE* stream, vec& v) {
    while (auto line = fgetstr(stream)) vecadd(v, std::move(*line));
    return v;
}

// A slot past the end leaves the vector unchanged.
vec& veclshift(vec& v, std::size_t slot) {
    if (slot < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(slot));
    return v;
}

void vecrelease(vec& v) {
    // clear alone keeps the capacity; shrink_to_fit asks for the memory back too.
    v.clear();
    v.shrink_to_fit();
}

// The views point into the caller's text and are valid only as long as it is. A separator at the
// end opens one more field: "a:b:" gives "a", "b" and an empty one.
std::size_t split_views(std::string_view s, char sep, std::vector<std::string_view>& out) {
    out.clear();
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.push_back(s.substr(start));
            break;
        }
        out.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
    return out.size();
}

std::size_t split_views(std::string_view s, char sep, std::size_t n, std::vector<std::string_view>& out) {
    out.resize(n);
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    std::size_t start = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out[i] = s.substr(start);
            // out may be reused from an earlier row, so the fields this row lacks must be emptied.
            for (std::size_t j = i + 1; j < n; ++j) out[j] = std::string_view();
            return i + 1;
        }
        out[i] = s.substr(start, pos - start);
        start = pos + 1;
    }
    // Reached only when a separator followed field n: "a:b:c" with n 2 fills "a" and "b" and
    // returns 3.
    return n + 1;
}

vec split(std::string_view s, char sep) {
    std::vector<std::string_view> views;
    split_views(s, sep, views);
    return vec(views.begin(), views.end());
}

vec vecsplit(std::string_view s, char sep) {
    if (s.empty()) return {};
    return split(s, sep);
}

vec splitn(std::string_view s, char sep, std::size_t n) {
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    vec out;
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, pos - start));
        if (out.size() >= n) return {};  // a separator after n fields: too many
        start = pos + 1;
    }
}

// A newline is no separator here and stays in its field.
vec splits(std::string_view s) {
    vec out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string glue(const vec& v, char sep) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += sep;
        out += v[i];
    }
    return out;
}

static bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

vec lsplit(std::string_view t) {
    vec out;
    std::size_t i = 0;
    const std::size_t n = t.size();
    auto skip = [&] { while (i < n && is_space(t[i])) ++i; };
    skip();
    while (i < n) {
        std::string elem;
        if (t[i] == '{') {
            ++i;
            int depth = 1;
            while (i < n) {
                char c = t[i];
                // Both characters are copied together, so an escaped brace never changes the
                // depth.
                if (c == '\\' && i + 1 < n) {
                    elem += c;
                    elem += t[i + 1];
                    i += 2;
                    continue;
                }
                if (c == '{') ++depth;
                else if (c == '}' && --depth == 0) break;
                elem += c;
                ++i;
            }
            // At the end of the text no closing brace was found, and the element is all that
            // followed the opening one.
            if (i < n) ++i;  // the closing brace
            while (i < n && !is_space(t[i])) ++i;  // text glued to it
        } else {
            while (i < n && !is_space(t[i])) {
                if (t[i] == '\\') {
                    if (++i >= n) break;
                }
                elem += t[i++];
            }
        }
        vecadd(out, std::move(elem));
        skip();
    }
    return out;
}

// A closing brace before its opening one counts as unbalanced at once, so "}{" fails although its
// counts agree. Escaped braces are skipped, as lsplit does.
bool braces_unbalanced(std::string_view s) {
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] == '{') ++depth;
        else if (s[i] == '}' && --depth < 0) return true;
    }
    return depth != 0;
}

// An element in braces reads back unchanged unless it ends in an odd number
// of backslashes (the last one would escape the closing brace).
static bool odd_trailing_backslashes(std::string_view s) {
    std::size_t k = 0;
    while (k < s.size() && s[s.size() - 1 - k] == '\\') ++k;
    return k % 2 == 1;
}

std::string lglue(const vec& v) {
    // Empty elements at the end are not written: "a", "", "" gives just "a". An empty one further
    // in becomes {} and keeps its place.
    std::size_t count = v.size();
    while (count > 0 && v[count - 1].empty()) --count;
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& s = v[i];
        // A leading brace has to be quoted even when balanced, because lsplit would take it for a
        // quoting brace.
        const bool needs_braces =
            s.empty() || s.find_first_of(" \t\r\n[]\"$\\") != std::string::npos || s.front() == '{';
        // Braces cannot enclose such an element without shifting where it ends, so each special
        // character gets its own backslash.
        if (braces_unbalanced(s) || (needs_braces && odd_trailing_backslashes(s))) {
            for (char c : s) {
                // strchr also finds the terminating zero of its list, so a zero byte in the
                // element has to be excluded separately.
                if (std::strchr("\t\n\r \"$[\\]{}", c) && c != '\0') out += '\\';
                out += c;
            }
        } else if (needs_braces) {
            out += '{';
            out += s;
            out += '}';
        } else {
            out += s;
        }
        if (i + 1 < count) out += ' ';
    }
    return out;
}

std::string& stradd(std::string& s, std::string_view addition) {
    s.append(addition);
    return s;
}

static int up(char c) { return std::toupper(static_cast<unsigned char>(c)); }

// Case is folded only to find the first difference; the result is taken from the original bytes,
// so "a" against "B" gives 97 - 66 = 31. A shorter string differs at its terminating zero, which
// keeps the loop inside both.
int strnicmp(const char* a, const char* b, int n) {
    if (a == b || n <= 0) return 0;
    for (int i = 0; i < n; ++i) {
        if (up(a[i]) != up(b[i]))
            return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        if (a[i] == '\0') return 0;
    }
    return 0;
}

int stricmp(const char* a, const char* b) {
    // Identical pointers, two nulls among them, are equal without being read.
    if (a == b) return 0;
    for (std::size_t i = 0;; ++i) {
        if (up(a[i]) != up(b[i]))
            return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
        if (a[i] == '\0') return 0;
    }
}

// Accepts abbreviations: with minimum 3, "SEL" matches "select" but "se" does not. The second
// length test keeps name[i] in range.
bool strmatch(std::string_view text, std::string_view name, int minimum) {
    if (static_cast<long>(text.size()) < minimum) return false;
    if (text.size() > name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (up(text[i]) != up(name[i])) return false;
    return true;
}

std::string& lower(std::string& s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string& initcap(std::string& s) {
    bool start = true;
    for (char& c : s) {
        if (start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Only the character after white space is raised; the others keep their case.
        start = is_space(c);
    }
    return s;
}

// Skips blanks but not tabs, and returns a pointer into the same string.
const char* strstrpl(const char* s) {
    if (!s) return s;
    while (*s == ' ') ++s;
    return s;
}

std::optional<std::string> fgetstr(FILE* stream, const char* prompt) {
    if (prompt) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
    }
    std::string line;
    char piece[160];
    // Tells an empty line, which is a result, from the end of the file with nothing read.
    bool got = false;
    while (std::fgets(piece, sizeof piece, stream)) {
        got = true;
        std::size_t len = std::strlen(piece);
        if (len > 0 && piece[len - 1] == '\n') {
            line.append(piece, len - 1);
            return line;
        }
        // No newline yet: either the line is longer than the 159 characters a piece holds, or the
        // file ends without one.
        line.append(piece, len);
    }
    if (!got) return std::nullopt;
    return line;
}

namespace {

int getline_unlocked(std::string& line, std::size_t size, FILE* stream) {
    // Characters gather in a small buffer and join the line in pieces.
    char piece[256];
    std::size_t n = 0;
    const auto flush = [&] {
        line.append(piece, n);
        n = 0;
    };
    int result = 1;
    // The test for size > 1 comes first because size - 1 would wrap around for 0. With size 0 or 1
    // nothing is read and the result is 1.
    while (size > 1 && line.size() + n < size - 1) {
        const int c = getc_unlocked(stream);
        if (c == EOF) {
            // Text read before the end stays in line, so a last line without a newline arrives
            // together with 0.
            result = 0;
            break;
        }
        if (c == '\n') {
            // The blank takes the backslash's place, so the length is unchanged and the dropped
            // newline does not count towards size: "ab\", newline, "cd" gives "ab cd".
            if (n > 0 ? piece[n - 1] == '\\' : !line.empty() && line.back() == '\\') {
                if (n > 0)
                    piece[n - 1] = ' ';
                else
                    line.back() = ' ';
                continue;
            }
            if (n == sizeof piece) flush();
            piece[n++] = '\n';
            break;
        }
        if (n == sizeof piece) flush();
        piece[n++] = static_cast<char>(c);
    }
    flush();
    return result;
}

}  // namespace

int getline(std::string& line, std::size_t size, FILE* stream) {
    line.clear();
    // One lock for the whole line rather than one a character: menu and
    // description files are read a character at a time.
    flockfile(stream);
    const int result = getline_unlocked(line, size, stream);
    funlockfile(stream);
    return result;
}

}  // namespace velkor
