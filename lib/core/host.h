// This host's short name and the fixed-width title line of the
// full-screen programs.
#pragma once

#include <string>

namespace velkor {

// This host's short name, found on the first call and kept for the life of
// the process: HOSTNAME when it is set and not empty, taken whole;
// otherwise the system's host name resolved to its official (canonical)
// name, or the system's name itself when it does not resolve, cut at its
// first "."; "localhost" when the system's host name cannot be had or is
// empty.
const std::string& QVuname();

// A title line of exactly width characters (empty for a width of 0 or
// less): the left text at position 0, the title at the column (centred when
// column is 0) and QV_CUSTOMER ending at the last position, blanks
// elsewhere.  A null title means TITLE (else empty); a null left text means
// NAME, else the day of week, month and day of month of the current time.
// A title beginning with "%" is shown without it; otherwise a set, non-empty
// QV_REMOTE is put in front of the left text with a ":".  The title shows
// at most width - 4 characters, the left text at most column - 2, the right
// text at most width - column - title length - 2; a part without room is
// left out.
std::string newtitle(int width, const char* title, const char* left, int column);

}  // namespace velkor
