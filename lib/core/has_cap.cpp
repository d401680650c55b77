// Capability expressions over the SEC_ variables of the environment.
//
// Every operator evaluates both of its sides (there is no short cut), and
// the parser's state lives in one object per call.

#include "has_cap.h"

#include <algorithm>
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

// The variable's name with its "SEC_" prefix; rights, when given, stand in
// for the environment.
bool granted_var(const std::string& name, const cap_rights* rights) {
    if (rights) return rights->granted(std::string_view(name).substr(4));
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

// The variables are built whole, so a long abbreviation next to a long name
// is looked up as it is.
bool lookup(const std::string& name, const std::string& abbrev, const cap_rights* rights) {
    if (name == "ALL") return true;
    if (name.size() >= 2 && name[0] == '*' && name[1] == ':') {
        const std::string_view cap = std::string_view(name).substr(2);
        return rights ? rights->granted_any(cap) : granted_any(cap);
    }
    if (const std::size_t colon = name.find(':'); colon != std::string::npos) {
        std::string var = "SEC_" + name;
        var[4 + colon] = '_';
        return granted_var(var, rights);
    }
    if (granted_var("SEC_" + name, rights)) return true;
    return !abbrev.empty() && granted_var("SEC_" + abbrev + "_" + name, rights);
}

enum class token_kind { end, name, error, bang, amp, bar, open, close };

class cap_parser {
  public:
    // Without lookups every name counts as not granted: the syntax check
    // needs the shape of the text only.
    cap_parser(const char* text, std::string abbrev, bool lookups, const cap_rights* rights = nullptr)
        : pos_(text ? text : ""), abbrev_(std::move(abbrev)), lookups_(lookups), rights_(rights) {}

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

  private:
    static bool name_char(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
    }

    // Reads the next token; once an error was read every later read stays
    // at the error.
    void next() {
        if (tok_ == token_kind::error) return;
        while (*pos_ == ' ' || *pos_ == '\t') ++pos_;
        const char c = *pos_;
        switch (c) {
            case '\0': tok_ = token_kind::end; return;
            case '!': tok_ = token_kind::bang; break;
            case '&': tok_ = token_kind::amp; break;
            case '|': tok_ = token_kind::bar; break;
            case '(': tok_ = token_kind::open; break;
            case ')': tok_ = token_kind::close; break;
            default:
                if (std::isalpha(static_cast<unsigned char>(c)) || c == '*') {
                    const char* start = pos_++;
                    while (name_char(*pos_)) ++pos_;
                    if (static_cast<std::size_t>(pos_ - start) > name_max) {
                        tok_ = token_kind::error;
                        return;
                    }
                    name_.assign(start, pos_);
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

    bool unary() {
        switch (tok_) {
            case token_kind::name: {
                const bool value = lookups_ && lookup(name_, abbrev_, rights_);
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
    token_kind tok_ = token_kind::end;
    std::string name_;
    std::string abbrev_;
    bool lookups_;
    const cap_rights* rights_;
};

}  // namespace

int has_cap(const char* expression, const char* abbreviation) {
    if (!abbreviation) abbreviation = std::getenv("APPL_ABBREV");
    return cap_parser(expression, abbreviation ? abbreviation : "", true).evaluate();
}

int cap_syntax(const char* expression) { return cap_parser(expression, "", false).syntax(); }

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
}

bool cap_rights::granted(std::string_view name) const {
    const auto it = std::lower_bound(granted_.begin(), granted_.end(), name,
                                     [](const std::string& a, std::string_view b) { return a < b; });
    return it != granted_.end() && *it == name;
}

bool cap_rights::granted_any(std::string_view cap) const {
    return std::find(parts_.begin(), parts_.end(), cap) != parts_.end();
}

int cap_rights::has_cap(const char* expression) const { return cap_parser(expression, abbrev_, true, this).evaluate(); }

}  // namespace velkor
