/*
 * Cuts a line into words in one pass from left to right, removing quotes and backslashes but
 * recording each word's byte range.
 */
#include "words.h"

namespace velkor {

std::vector<line_word> split_words(std::string_view line) {
    std::vector<line_word> words;
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < n) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) break;
        line_word w;
        w.begin = i;
        // Holds the quote that opened the current run, 0 outside one.
        char quote = 0;
        while (i < n && (quote || !blank(line[i]))) {
            const char c = line[i];
            if (c == '\\') {
                if (i + 1 < n) {
                    w.text += line[i + 1];
                    i += 2;
                } else {
                    w.text += c;
                    ++i;
                }
            } else if (quote && c == quote) {
                quote = 0;
                ++i;
            } else if (!quote && (c == '"' || c == '\'')) {
                quote = c;
                ++i;
            } else {
                w.text += c;
                ++i;
            }
        }
        // One past the word's last byte: a"b c" spans 0 to 6 though its text has four characters.
        w.end = i;
        words.push_back(std::move(w));
    }
    return words;
}

}  // namespace velkor
