// The printable escaped form of a terminal capability string, as terminfo
// source writes it.
#pragma once

#include <cstddef>
#include <string>

namespace velkor {

// Converts at most limit characters of the string (fewer when it ends
// first): \b \t \n \v \f \r for those controls, \E for escape, \s for a
// blank, \0 for the byte 128 (terminfo's stored form of a null), ^? for
// delete, ^X for other controls, \ooo for the bytes 129 to 255, every
// other character as it is.  Each character gives up to four.
std::string strncap(const char* cap, std::size_t limit);

}  // namespace velkor
