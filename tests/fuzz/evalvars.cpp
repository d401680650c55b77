// Assignments of outside input: evalvars_nocmd, as a table stream header
// is evaluated (values through glob_nocmd, no command ever runs).
#include <map>
#include <string>

#include "fuzz.h"
#include "velkor.h"

extern "C" char** environ;

namespace {
// The environment as it was before the first input: a name an input
// assigns is set back to this afterwards (or removed), so that inputs do
// not pile up variables or change what later inputs see.
std::map<std::string, std::string> initial;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    velkor::setenv("VK_A", "value a");
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) initial[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const velkor::vec names = velkor::evalvars_nocmd(in, true);
    for (const std::string& name : names) {
        fuzz::check(!name.empty() && name.size() <= velkor::EVAL_NAME_MAX, "evalvars_nocmd name length");
        const char* value = std::getenv(name.c_str());
        fuzz::check(value != nullptr, "evalvars_nocmd collected a name it did not set");
        fuzz::check(std::strlen(value) <= velkor::GLOB_RESULT_MAX, "evalvars_nocmd value length");
    }
    for (const std::string& name : names) {
        const auto it = initial.find(name);
        if (it != initial.end())
            velkor::setenv(name.c_str(), it->second.c_str());
        else
            velkor::unsetenv(name.c_str());
    }
    return 0;
}
