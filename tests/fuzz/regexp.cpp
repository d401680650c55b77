// Regular expressions: the first line of the input is compiled with
// regcomp (case-sensitive and with reg_icase), the rest is the text that
// regexec searches.
#include <cstring>
#include <string>

#include "fuzz.h"
#include "velkor.h"

namespace {
void check_match(velkor::regprog& prog, const std::string& text) {
    const char* s = text.c_str();
    if (velkor::regexec(&prog, s) != 1) return;
    const char* end = s + text.size();
    fuzz::check(prog.startp[0] != nullptr && prog.endp[0] != nullptr, "match without bounds");
    for (int i = 0; i < velkor::NSUBEXP; ++i) {
        const char* a = prog.startp[i];
        const char* b = prog.endp[i];
        if (a) fuzz::check(a >= s && a <= end, "group start outside the text");
        if (b) fuzz::check(b >= s && b <= end, "group end outside the text");
    }
    fuzz::check(prog.startp[0] <= prog.endp[0], "match ends before it starts");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto p = fuzz::parts(data, size, 2);
    for (int icase = 0; icase <= 1; ++icase) {
        velkor::reg_icase = icase;
        if (auto prog = velkor::regcomp(p[0].c_str())) check_match(*prog, p[1]);
    }
    velkor::reg_icase = 0;
    return 0;
}
