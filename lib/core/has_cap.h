// Capability expressions: whether the user's rights, carried in the
// environment as SEC_ variables, grant a menu option or a method.
//
// The variables decide what is offered to the user and nothing more: any
// caller can set them in its own environment, so a capability expression
// must never be what authorises a privileged action.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Evaluates a capability expression against the environment:
//
//   expression := or-expr { or-expr }      alternatives, the first granted
//                                          one ends the evaluation
//   or-expr    := and-expr { "|" and-expr }
//   and-expr   := unary { "&" unary }
//   unary      := "!" unary | "(" or-expr ")" | name
//
// A name starts with a letter or "*", goes on with letters, digits, "_" and
// ":", and is at most 63 characters long.  ALL is always granted; *:CAP is
// granted by any non-empty SEC_ variable whose capability part (the text
// after "SEC_", after its first "_" when it holds one) is CAP; APP:CAP by
// SEC_APP_CAP alone; any other CAP by SEC_CAP, else by
// SEC_<abbreviation>_CAP.  The abbreviation is the argument when it is not
// null, else APPL_ABBREV; an empty one counts as none.
//
// Returns 1 granted, 0 not granted, -1 for a syntax error reached before a
// granted alternative.
int has_cap(const char* expression, const char* abbreviation = nullptr);

// 0 when the whole expression is well formed, -1 when not; decided by the
// syntax alone.
int cap_syntax(const char* expression);

// The user's rights as the environment holds them when this is made, for
// testing many expressions in a row (the options of a large menu): its
// has_cap answers as has_cap does for as long as the SEC_ variables and
// APPL_ABBREV stay as they were, without searching the environment for
// every name.
class cap_rights {
public:
    explicit cap_rights(const char* abbreviation = nullptr);
    int has_cap(const char* expression) const;
    // The syntax check and the evaluation in one pass: -1 when cap_syntax
    // gives -1, else what has_cap answers.  The expression ends at its end
    // or at a zero byte.
    int check(std::string_view expression) const;
    // The same rights: then every expression gets the same answer.
    bool operator==(const cap_rights& other) const {
        return granted_ == other.granted_ && parts_ == other.parts_ && abbrev_ == other.abbrev_;
    }

    // Whether SEC_<name> is set and not empty; whether any non-empty SEC_
    // variable has cap as its capability part.
    bool granted(std::string_view name) const;
    bool granted_any(std::string_view cap) const;
    const std::string& abbreviation() const { return abbrev_; }

    // granted(), for a name that holds a ":" at colon (the first one) and
    // stands for the variable with a "_" there, looked up without a copy.
    bool granted_colon(std::string_view name, std::size_t colon) const;

private:
    // granted() or granted_colon() with the name's hash taken already.
    bool find(std::string_view name, std::size_t colon, std::uint64_t hash) const;

    std::vector<std::string> granted_;  // names after "SEC_", sorted
    // An open-addressing table over granted_: the index of a name plus one
    // in the slot its hash picks or after it, 0 for an empty slot; hashes_
    // holds each slot's hash, so that a search compares names only when
    // the hashes are the same.
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint64_t> hashes_;
    std::vector<std::string> parts_;    // capability parts of every non-empty one
    std::string abbrev_;
};

}  // namespace velkor
