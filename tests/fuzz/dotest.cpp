// Bracket test expressions: is_bracket_test on any text, dotest on every
// text without a backquote (dotest expands words with glob, which would
// run a backquoted command; the fuzzer never runs commands).
#include <cstring>
#include <string>

#include "fuzz.h"
#include "velkor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    velkor::setenv("VK_A", "value a");
    velkor::setenv("VK_OP", "-o");
    velkor::setenv("VK_EMPTY", "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in = fuzz::text(data, size);
    velkor::is_bracket_test(in.c_str());
    if (in.find('`') == std::string::npos) {
        const int status = velkor::dotest(in.c_str());
        fuzz::check(status == 0 || status == 1, "dotest status other than 0 or 1");
    }
    return 0;
}
