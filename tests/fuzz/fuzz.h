// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace fuzz {

// The parsers report malformed input on standard error, which would make
// the fuzzer spend its time writing.  The stream is pointed at /dev/null
// (glibc's stderr is an ordinary variable); descriptor 2 stays as it is,
// so the sanitizers' and libFuzzer's reports still reach it.
inline void quiet() {
    if (std::FILE* null = std::fopen("/dev/null", "w")) stderr = null;
}

// The input cut at its first n - 1 newlines into n parts (missing parts
// are empty).  A part is used as a C string by the parsers, so it ends at
// its first NUL byte, as it would for any caller that read it from a file.
inline std::vector<std::string> parts(const std::uint8_t* data, std::size_t size, std::size_t n) {
    std::vector<std::string> out(n);
    std::size_t k = 0;
    bool cut = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n' && k + 1 < n) {
            ++k;
            cut = false;
            continue;
        }
        if (c == '\0') cut = true;
        if (!cut) out[k].push_back(c);
    }
    return out;
}

// The whole input as a C string (up to its first NUL byte).
inline std::string text(const std::uint8_t* data, std::size_t size) {
    return parts(data, size, 1)[0];
}

// Stops the run as a finding when a property of a result does not hold.
inline void check(bool ok, const char* what) {
    if (!ok) {
        // Straight to descriptor 2: the stream has been silenced.
        const std::string msg = std::string("fuzz check failed: ") + what + "\n";
        if (::write(2, msg.data(), msg.size()) < 0) {}
        std::abort();
    }
}

}  // namespace fuzz
