// Capability expressions over the SEC_ variables of the environment.
//
// Every operator evaluates both of its sides (there is no short cut), and
// the parser's state lives in one object per call.

#include "has_cap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

extern char** environ;

namespace velkor {

namespace {

// Names are at most this long; one more character is a syntax error.
constexpr std::size_t name_max = 63;

// Whether the variable (its name with the "SEC_" prefix) is set and not
// empty.
bool granted_var(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value && *value;
}

// The capability part of a SEC_ variable's name without its prefix: the
// text after its first "_" when it holds one.
std::string_view capability_part(std::string_view name) {
    if (const std::size_t us = name.find('_'); us != std::string_view::npos) name.remove_prefix(us + 1);
    return name;
}

// *:CAP: some SEC_ variable with a non-empty value whose capability part
// is cap.  The part is the text after "SEC_", or after its first "_" when
// the text holds one.
bool granted_any(std::string_view cap) {
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (!entry.starts_with("SEC_")) continue;
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq + 1 == entry.size()) continue;
        if (capability_part(entry.substr(4, eq - 4)) == cap) return true;
    }
    return false;
}

// A name looked up in the environment.  The variables are built whole, so
// a long abbreviation next to a long name is looked up as it is.
bool lookup(std::string_view name, std::string_view abbrev) {
    if (name == "ALL") return true;
    if (name.size() >= 2 && name[0] == '*' && name[1] == ':') return granted_any(name.substr(2));
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        std::string var = "SEC_";
        var += name;
        var[4 + colon] = '_';
        return granted_var(var);
    }
    if (granted_var("SEC_" + std::string(name))) return true;
    if (abbrev.empty()) return false;
    std::string var = "SEC_";
    var += abbrev;
    var += '_';
    var += name;
    return granted_var(var);
}

// The same lookup in the rights taken once, with the variable names put
// together on the stack: names are at most 63 characters long, only a long
// abbreviation needs the heap.
// colon is where the name's first ":" is, npos for none.
bool lookup_rights(std::string_view name, std::size_t colon, std::string_view abbrev, const cap_rights& rights) {
    if (name.size() == 3 && name == "ALL") return true;
    if (colon == 1 && name[0] == '*') return rights.granted_any(name.substr(2));
    if (colon != std::string_view::npos) return rights.granted_colon(name, colon);
    if (rights.granted(name)) return true;
    char buf[2 * (name_max + 1)];
    if (abbrev.empty()) return false;
    const std::size_t size = abbrev.size() + 1 + name.size();
    if (size > sizeof buf) return rights.granted(std::string(abbrev) + "_" + std::string(name));
    abbrev.copy(buf, abbrev.size());
    buf[abbrev.size()] = '_';
    name.copy(buf + abbrev.size() + 1, name.size());
    return rights.granted(std::string_view(buf, size));
}

// The hash of a name for the table of granted names, read eight bytes at
// a time.  Every ":" counts as a "_", so that a name as an expression
// spells it (APP:CAP) and the variable's name (APP_CAP) hash the same
// without a copy.
std::uint64_t colons_as_underscores(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101u, low7 = 0x7f7f7f7f7f7f7f7fu;
    const std::uint64_t x = w ^ (ones * ':');
    // The high bit of each byte of x that is zero, exactly.
    const std::uint64_t zero = ~(((x & low7) + low7) | x | low7);
    return w ^ ((zero >> 7) * (':' ^ '_'));
}

std::uint64_t load8(const char* p) {
    std::uint64_t w;
    __builtin_memcpy(&w, p, 8);
    return w;
}

std::uint64_t load4(const char* p) {
    std::uint32_t w;
    __builtin_memcpy(&w, p, 4);
    return w;
}

constexpr std::uint64_t hash_factor = 0x9e3779b97f4a7c15u;

std::uint64_t hash_word(std::uint64_t h, std::uint64_t w) { return (h ^ colons_as_underscores(w)) * hash_factor; }

std::uint64_t hash_end(std::uint64_t h) { return h ^ (h >> 29); }

std::uint64_t name_hash(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    std::uint64_t h = n * hash_factor;
    if (n >= 8) {
        // Whole words, then the last eight bytes.
        for (std::size_t i = 0; i + 8 < n; i += 8) h = hash_word(h, load8(p + i));
        h = hash_word(h, load8(p + n - 8));
    } else if (n >= 4) {
        h = hash_word(h, load4(p) | load4(p + n - 4) << 32);
    } else if (n > 0) {
        h = hash_word(h, static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
                             static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
    }
    return hash_end(h);
}

enum class token_kind { end, name, error, bang, amp, bar, open, close };

// The ASCII characters that go on a name: letters, digits, "_" and ":".
constexpr auto ascii_name_chars = [] {
    std::array<bool, 128> chars{};
    for (unsigned c = 0; c < 128; ++c)
        chars[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
    return chars;
}();

// Letters and digits as the C library classifies them; the ASCII ones
// without a call.
bool alpha(unsigned char c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return std::isalpha(c) != 0;
}

// The characters that go on a name after its first.
bool name_char(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x80 ? ascii_name_chars[u] : std::isalnum(u) != 0;
}

class cap_parser {
  public:
    // Without lookups every name counts as not granted: the syntax check
    // needs the shape of the text only.  The text ends at its end or at a
    // zero byte, whichever comes first.
    cap_parser(std::string_view text, std::string_view abbrev, bool lookups, const cap_rights* rights = nullptr)
        : pos_(text.data()), end_(text.data() + text.size()), abbrev_(abbrev), lookups_(lookups), rights_(rights) {}

    int evaluate() {
        next();
        for (;;) {
            const bool value = or_expr();
            if (tok_ == token_kind::end) return value ? 1 : 0;
            if (tok_ == token_kind::error) return -1;
            if (value) return 1;
        }
    }

    int syntax() {
        next();
        do {
            or_expr();
        } while (tok_ != token_kind::end && tok_ != token_kind::error);
        return tok_ == token_kind::end ? 0 : -1;
    }

    // The syntax check and the evaluation in one pass: -1 for a text that
    // is not well formed, else whether some alternative is granted (which
    // is what evaluate() answers for a well-formed text).
    int check() {
        next();
        bool granted = false;
        do {
            if (or_expr()) granted = true;
        } while (tok_ != token_kind::end && tok_ != token_kind::error);
        if (tok_ == token_kind::error) return -1;
        return granted ? 1 : 0;
    }

  private:
    char peek() const { return pos_ < end_ ? *pos_ : '\0'; }

    // Reads the next token; once an error was read every later read stays
    // at the error.
    void next() {
        if (tok_ == token_kind::error) return;
        while (pos_ < end_ && (*pos_ == ' ' || *pos_ == '\t')) ++pos_;
        const char c = peek();
        switch (c) {
            case '\0': tok_ = token_kind::end; return;
            case '!': tok_ = token_kind::bang; break;
            case '&': tok_ = token_kind::amp; break;
            case '|': tok_ = token_kind::bar; break;
            case '(': tok_ = token_kind::open; break;
            case ')': tok_ = token_kind::close; break;
            default:
                if (alpha(static_cast<unsigned char>(c)) || c == '*') {
                    const char* start = pos_++;
                    while (pos_ < end_ && name_char(*pos_)) ++pos_;
                    if (static_cast<std::size_t>(pos_ - start) > name_max) {
                        tok_ = token_kind::error;
                        return;
                    }
                    name_ = std::string_view(start, static_cast<std::size_t>(pos_ - start));
                    tok_ = token_kind::name;
                } else {
                    tok_ = token_kind::error;
                }
                return;
        }
        ++pos_;
    }

    bool or_expr() {
        bool value = and_expr();
        while (tok_ == token_kind::bar) {
            next();
            const bool right = and_expr();
            value = value || right;
        }
        return value;
    }

    bool and_expr() {
        bool value = unary();
        while (tok_ == token_kind::amp) {
            next();
            const bool right = unary();
            value = value && right;
        }
        return value;
    }

    bool granted(std::string_view name) const {
        if (!lookups_) return false;
        return rights_ ? lookup_rights(name, name.find(':'), abbrev_, *rights_) : lookup(name, abbrev_);
    }

    bool unary() {
        switch (tok_) {
            case token_kind::name: {
                const bool value = granted(name_);
                next();
                return value;
            }
            case token_kind::bang:
                next();
                return !unary();
            case token_kind::open: {
                next();
                const bool value = or_expr();
                if (tok_ == token_kind::close)
                    next();
                else
                    tok_ = token_kind::error;
                return value;
            }
            default:
                tok_ = token_kind::error;
                return false;
        }
    }

    const char* pos_;
    const char* end_;
    token_kind tok_ = token_kind::end;
    std::string_view name_;
    std::string_view abbrev_;
    bool lookups_;
    const cap_rights* rights_;
};

}  // namespace

int has_cap(const char* expression, const char* abbreviation) {
    if (!abbreviation) abbreviation = std::getenv("APPL_ABBREV");
    return cap_parser(expression ? expression : "", abbreviation ? abbreviation : "", true).evaluate();
}

int cap_syntax(const char* expression) { return cap_parser(expression ? expression : "", "", false).syntax(); }

cap_rights::cap_rights(const char* abbreviation) {
    if (!abbreviation) abbreviation = std::getenv("APPL_ABBREV");
    abbrev_ = abbreviation ? abbreviation : "";
    // A name set twice counts as its first entry does, as for getenv; *:CAP
    // looks at every entry.
    std::vector<std::string> seen;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("SEC_")) continue;
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = entry.substr(4, eq - 4);
        const bool set = eq + 1 < entry.size();
        if (set) parts_.emplace_back(capability_part(name));
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.emplace_back(name);
        if (set) granted_.emplace_back(name);
    }
    std::sort(granted_.begin(), granted_.end());
    if (granted_.empty()) return;
    // At most half the slots are taken, so a search ends at an empty one.
    std::size_t size = 4;
    while (size < 2 * granted_.size()) size *= 2;
    slots_.assign(size, 0);
    hashes_.assign(size, 0);
    for (std::size_t k = 0; k < granted_.size(); ++k) {
        const std::uint64_t hash = name_hash(granted_[k]);
        std::size_t i = hash & (size - 1);
        while (slots_[i]) i = (i + 1) & (size - 1);
        slots_[i] = static_cast<std::uint32_t>(k + 1);
        hashes_[i] = hash;
    }
}

bool cap_rights::find(std::string_view name, std::size_t colon, std::uint64_t hash) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) return false;
        if (hashes_[i] != hash) continue;
        const std::string_view stored = granted_[slot - 1];
        if (stored.size() != name.size()) continue;
        if (colon == std::string_view::npos) {
            if (stored == name) return true;
        } else if (stored[colon] == '_' && stored.substr(0, colon) == name.substr(0, colon) &&
                   stored.substr(colon + 1) == name.substr(colon + 1)) {
            return true;
        }
    }
}

bool cap_rights::granted(std::string_view name) const {
    return find(name, std::string_view::npos, name_hash(name));
}

bool cap_rights::granted_colon(std::string_view name, std::size_t colon) const {
    return find(name, colon, name_hash(name));
}

bool cap_rights::granted_any(std::string_view cap) const {
    return std::find(parts_.begin(), parts_.end(), cap) != parts_.end();
}

int cap_rights::has_cap(const char* expression) const {
    return cap_parser(expression ? expression : "", abbrev_, true, this).evaluate();
}

namespace {

constexpr std::uint64_t ones = 0x0101010101010101u, high_bits = ones * 0x80;

// The high bit of each byte of w that is zero, exactly.
[[gnu::always_inline]] inline std::uint64_t zero_bytes(std::uint64_t w) {
    constexpr std::uint64_t low7 = ~high_bits;
    return ~(((w & low7) + low7) | w | low7);
}

// The high bit of each byte of w that is an ASCII name character.
[[gnu::always_inline]] inline std::uint64_t name_bytes(std::uint64_t w) {
    const std::uint64_t x = w & ~high_bits;
    // For bytes below 0x80, the high bit of x + (0x80 - lo) is whether the
    // byte is lo or more, and no byte carries into the next.
    const auto from = [](std::uint64_t v, unsigned lo) { return v + ones * (0x80 - lo); };
    const std::uint64_t digits = from(x, '0') & ~from(x, ':' + 1);  // digits and ":"
    const std::uint64_t lower = x | ones * 0x20;
    const std::uint64_t letters = from(lower, 'a') & ~from(lower, 'z' + 1);
    return (digits | letters | zero_bytes(x ^ ones * '_')) & ~w & high_bits;
}

// Whether the n bytes at p (4 <= n <= 63) are all ASCII name characters,
// read eight at a time without reading past them; colon is then where the
// first ":" is, npos for none, and hash the name's name_hash.
[[gnu::always_inline]] inline bool all_name_bytes(const char* p, std::size_t n, std::size_t& colon,
                                                  std::uint64_t& hash) {
    colon = std::string_view::npos;
    std::uint64_t h = n * hash_factor;
    if (n < 8) {
        const std::uint64_t w = load4(p) | load4(p + n - 4) << 32;
        if (name_bytes(w) != high_bits) return false;
        if (const std::uint64_t c = zero_bytes(w ^ ones * ':')) {
            const std::size_t b = static_cast<std::size_t>(__builtin_ctzll(c)) / 8;
            colon = b < 4 ? b : n - 8 + b;
        }
        hash = hash_end(hash_word(h, w));
        return true;
    }
    // Whole words, then the last eight bytes (which the one before may
    // overlap: a ":" found there first is still the first), as name_hash
    // takes them.
    for (std::size_t o = 0;; o += 8) {
        if (o + 8 > n) o = n - 8;
        const std::uint64_t w = load8(p + o);
        if (name_bytes(w) != high_bits) return false;
        if (colon == std::string_view::npos)
            if (const std::uint64_t c = zero_bytes(w ^ ones * ':'))
                colon = o + static_cast<std::size_t>(__builtin_ctzll(c)) / 8;
        h = hash_word(h, w);
        if (o + 8 == n) {
            hash = hash_end(h);
            return true;
        }
    }
}

}  // namespace

int cap_rights::check(std::string_view expression) const {
    // Most expressions are a single name: it is read and looked up here,
    // with the parser's rules (blanks around it, the end at a zero byte, at
    // most name_max characters), and only other texts go to the parser.
    // A name of ASCII characters with nothing around it is checked eight
    // bytes at a time.
    const char* p = expression.data();
    const char* const end = p + expression.size();
    // An ASCII letter first.
    if (expression.size() >= 4 && expression.size() <= name_max &&
        static_cast<unsigned char>((p[0] | 0x20) - 'a') < 26) {
        std::size_t colon;
        std::uint64_t hash;
        if (all_name_bytes(p, expression.size(), colon, hash)) {
            // Neither ALL nor *:CAP: APP:CAP, else CAP itself, else the
            // abbreviation's (which lookup_rights puts together).
            if (colon != std::string_view::npos) return find(expression, colon, hash) ? 1 : 0;
            if (find(expression, colon, hash)) return 1;
            return !abbrev_.empty() && lookup_rights(expression, colon, abbrev_, *this) ? 1 : 0;
        }
    }
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && (alpha(static_cast<unsigned char>(*p)) || *p == '*')) {
        const char* const start = p++;
        const char* colon = nullptr;
        for (; p < end && name_char(*p); ++p)
            if (*p == ':' && !colon) colon = p;
        const std::size_t size = static_cast<std::size_t>(p - start);
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (p == end || *p == '\0') {
            if (size > name_max) return -1;
            const std::size_t at = colon ? static_cast<std::size_t>(colon - start) : std::string_view::npos;
            return lookup_rights(std::string_view(start, size), at, abbrev_, *this) ? 1 : 0;
        }
    }
    return cap_parser(expression, abbrev_, true, this).check();
}

}  // namespace velkor
