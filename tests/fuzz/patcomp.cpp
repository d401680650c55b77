// Wildcard patterns: the first line of the input is compiled with
// patcomp, the rest is the text matched against it.
#include <string>

#include "fuzz.h"
#include "velkor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto p = fuzz::parts(data, size, 2);
    auto prog = velkor::patcomp(p[0].c_str());
    if (!prog) return 0;
    const char* s = p[1].c_str();
    if (velkor::regexec(prog, s) == 1) {
        // Anchored at both ends: a match is the whole text.
        fuzz::check(prog->startp[0] == s && prog->endp[0] == s + p[1].size(),
                    "a wildcard match that is not the whole text");
    }
    return 0;
}
