/*
 * Renders a capability string as printable text, byte by byte, until the limit or the terminating
 * zero.
 */
#include "strncap.h"

namespace velkor {

std::string strncap(const char* cap, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < limit && cap[i]; ++i) {
        // Unsigned, so that the high bytes compare as 128 to 255 and not as negative numbers.
        const unsigned char c = static_cast<unsigned char>(cap[i]);
        switch (c) {
        case '\b': out += "\\b"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\v': out += "\\v"; continue;
        case '\f': out += "\\f"; continue;
        case '\r': out += "\\r"; continue;
        case 27: out += "\\E"; continue;
        case ' ': out += "\\s"; continue;
        case 128: out += "\\0"; continue;
        case 127: out += "^?"; continue;
        default: break;
        }
        // Adding 64 gives the caret letter: byte 1 becomes ^A.
        if (c < 32) {
            out += '^';
            out += static_cast<char>(c + 64);
        } else if (c > 128) {
            // Octal digits of two, three and three bits: 200 gives \310.
            out += '\\';
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace velkor
