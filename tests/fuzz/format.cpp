// Column formats and values: the first line of the input is the format,
// the rest the value, taken through fmtextern (shown and raw, with and
// without fmt_labels), fmtcheck, fmtintern and fmt_colinfo.
#include <string>

#include "format.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto p = fuzz::parts(data, size, 2);
    const char* format = p[0].c_str();
    const std::string& value = p[1];
    for (const bool labels : {false, true}) {
        velkor::fmt_labels = labels;
        for (const bool raw : {false, true}) {
            const auto shown = velkor::fmtextern(value, format, raw);
            if (shown)
                fuzz::check(static_cast<long>(shown->size()) <= velkor::FMT_WIDTH_MAX,
                            "fmtextern result wider than any width");
        }
    }
    velkor::fmt_labels = false;
    velkor::fmtcheck(value, format);
    if (const auto stored = velkor::fmtintern(value, format)) {
        // What was stored shows and checks again without trouble.
        velkor::fmtextern(*stored, format, false);
        velkor::fmtcheck(*stored, format);
    }
    velkor::fmt_colinfo(format, "help");
    velkor::fmt_colinfo(format, value);
    return 0;
}
