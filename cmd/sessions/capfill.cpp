// capfill: prints shell assignments for the capabilities that the
// session's SEC_ variables imply through the table appl_cap, for a
// start-up script to evaluate:  eval "$(capfill APP)"
//
// With an application prefix APP only SEC_APP_ names are taken without
// the prefix and written with it.  The output is shell code built from
// table values, so only names that make shell identifiers are written.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db.h"
#include "implied.h"
#include "velkor.h"

extern char** environ;

namespace {

constexpr velkor::command_block COMMAND{"capfill", "+", "Usage: %s [appl-prefix]"};

using namespace velkor;

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Letters, digits and "_", not beginning with a digit.
bool identifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!identifier_char(c)) return false;
    return true;
}

// The capability names the environment grants: SEC_ variables with a
// value, the prefix taken off where they carry it, names beginning with
// an upper-case letter other than CONFIG.
vec cap_collect(const std::string& prefix) {
    vec names;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "SEC_", 4) != 0) continue;
        const char* eq = std::strchr(*e, '=');
        if (!eq || !eq[1]) continue;
        const char* text = *e + 4;
        if (!prefix.empty() && std::strncmp(text, prefix.c_str(), prefix.size()) == 0) text += prefix.size();
        if (text >= eq) continue;
        const std::string name(text, eq);
        if (!std::isupper(static_cast<unsigned char>(name[0])) || name == "CONFIG") continue;
        names.push_back(name);
    }
    return names;
}

void cap_export(const std::string& prefix, const std::string& name) {
    const std::string variable = "SEC_" + prefix + name;
    if (const char* v = std::getenv(variable.c_str()); v && *v) return;
    if (!identifier(variable)) {
        error(ERR_MSG, "Bad capability name \"%s\"", name.c_str());
        return;
    }
    std::printf("%s=yes; export %s;\n", variable.c_str(), variable.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    while (next_option(argc, argv, COMMAND) != -1) error(ERR_USAGE, nullptr);
    if (argc - optind > 1) error(ERR_USAGE, nullptr);
    std::string prefix;
    if (optind < argc) {
        const std::string operand = argv[optind];
        for (char c : operand)
            if (!identifier_char(c)) error(ERR_USAGE, nullptr);
        prefix = operand + "_";
    }

    vec names = cap_collect(prefix);
    if (names.empty()) return 0;
    const auto rows = read_implied("appl_cap", "Capability", "Capabilities", false);
    if (!rows) return 1;
    close_implied(names, *rows, [&](const std::string& name) { cap_export(prefix, name); });
    finish_output();
    return 0;
}
