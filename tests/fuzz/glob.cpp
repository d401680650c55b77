// Word expansion of outside input: glob_nocmd, the form that table stream
// headers go through (backquoted commands are copied, never run).
#include <string>

#include "fuzz.h"
#include "velkor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    // Variables for $NAME to find: a plain one, an empty one, one with
    // quotes and one longer than the whole result may be.
    velkor::setenv("VK_A", "value a");
    velkor::setenv("VK_EMPTY", "");
    velkor::setenv("VK_Q", "it's \"q\" `x` $VK_A");
    velkor::setenv("VK_BIG", std::string(velkor::GLOB_RESULT_MAX + 100, 'b').c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string out = velkor::glob_nocmd(in);
    fuzz::check(out.size() <= velkor::GLOB_RESULT_MAX, "glob_nocmd result beyond GLOB_RESULT_MAX");
    return 0;
}
