// Capability expressions: the first line of the input is the expression,
// the second the abbreviation (none when the input has no second line).
// The evaluation and the syntax check must agree: a well-formed text never
// gives -1, and a text that gives -1 is never well formed; the one-pass
// check gives what the two give together.
#include <string>

#include "fuzz.h"
#include "velkor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    velkor::setenv("SEC_X", "yes");
    velkor::setenv("SEC_MAIL_SEND", "yes");
    velkor::setenv("SEC_EMPTY", "");
    velkor::setenv("APPL_ABBREV", "MAIL");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = fuzz::parts(data, size, 2);
    const bool has_abbrev = std::string(reinterpret_cast<const char*>(data), size).find('\n') != std::string::npos;
    const int granted = velkor::has_cap(in[0].c_str(), has_abbrev ? in[1].c_str() : nullptr);
    const int syntax = velkor::cap_syntax(in[0].c_str());
    fuzz::check(granted >= -1 && granted <= 1, "has_cap result outside -1..1");
    fuzz::check(syntax == 0 || syntax == -1, "cap_syntax result other than 0 or -1");
    fuzz::check(syntax != 0 || granted != -1, "well-formed expression evaluated as a syntax error");
    fuzz::check(granted != -1 || syntax == -1, "syntax error that the check accepts");
    // The one-pass check over the rights taken once answers as both together.
    const int checked = velkor::cap_rights(has_abbrev ? in[1].c_str() : nullptr).check(in[0]);
    fuzz::check(checked == (syntax < 0 ? -1 : granted), "one-pass check differs from the syntax check and has_cap");
    return 0;
}
