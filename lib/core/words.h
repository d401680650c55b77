// Splitting a request line into words the way the session server's
// clients quote them, keeping where each word lies in the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// One word: its text and the bytes of the line it was read from, [begin,
// end), quotes and backslashes included.
struct line_word {
    std::string text;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Blanks and tabs separate words.  A single or double quote opens a run
// that only the same quote closes: blanks and the other quote are part of
// the word there, the quotes themselves are dropped, and a run left open
// takes the rest of the line.  A backslash takes the next character as it
// is, in a run or not; a backslash that ends the line is kept.  A word made
// only of an empty run ("") is an empty word.
std::vector<line_word> split_words(std::string_view line);

}  // namespace velkor
