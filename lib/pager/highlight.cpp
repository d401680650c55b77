// The highlight map of the table builds and the three line renderers,
// which turn a line's text into the cells the terminal shows.
#include <cctype>
#include <cstring>

#include "scroll.h"

namespace velkor {

// ---- Highlight map ---------------------------------------------------------

const std::string* list_lookup(const vec& v, std::string_view text) {
    // The result points into v itself, so it holds only until v changes. The first of several
    // equal strings wins, and null tells "absent" apart from an empty string that was found.
    for (const std::string& s : v)
        if (s == text) return &s;
    return nullptr;
}

// Only the first character of the code counts, so "2" and "25" give the same result. A null or
// empty code leaves base as it is.
unsigned hilite_attr(unsigned base, const std::string* code) {
    if (!code || code->empty()) return base;
    // Codes 6 and 9 toggle reverse rather than set it. They mask PA_REVERSE out of base and then
    // OR in this value, so a line already drawn in reverse loses it and still stands out from its
    // surroundings.
    const unsigned reverse_turned = (base & PA_REVERSE) ? 0u : unsigned(PA_REVERSE);
    switch ((*code)[0]) {
    case '0': return base;
    case '1': return base | PA_DIM;
    case '2':
    case '4': return base | PA_BOLD;
    case '3': return base | PA_UNDERLINE;
    case '5': return base | PA_BOLD | PA_UNDERLINE;
    case '6': return (base & ~unsigned(PA_REVERSE)) | PA_BOLD | reverse_turned;
    case '7': return base | PA_BOLD | PA_BLINK;
    case '8': return base | PA_BOLD | PA_BLINK | PA_UNDERLINE;
    case '9': return (base & ~unsigned(PA_REVERSE)) | PA_BOLD | PA_BLINK | reverse_turned;
    // A code that does not start with a digit lands here, such as the value "Yes" that hilite_code
    // hands back as its own code.
    default: return base | PA_BOLD;
    }
}

// Works in one of two modes. When value=code pairs were given, only an exact match is highlighted;
// otherwise the value acts as its own code. Null means no highlight.
const std::string* hilite_code(std::string_view value) {
    hilite_map& m = pager.hilite;
    // values and codes are parallel: entry i of one belongs to entry i of the other.
    if (!m.values.empty()) {
        for (std::size_t i = 0; i < m.values.size(); ++i)
            if (m.values[i] == value) return &m.codes[i];
        return nullptr;
    }
    // "0", "0123" and the empty string mean no highlight.
    if (value.empty() || value[0] == '0') return nullptr;
    auto found = m.seen.find(std::string(value));
    if (found != m.seen.end()) return &*found;
    // One character other than a letter, digit or space rules the value out, so "A-1" gives null.
    // The cast is needed because isalnum is undefined for negative char values.
    for (char c : value)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ') return nullptr;
    // The caller gets a pointer to the stored copy, since value is only a view of text that may
    // not last.
    return &*m.seen.emplace(value).first;
}

// The split is at the first equals sign, so "A=B=C" maps "A" to "B=C". An empty value is accepted,
// an empty code is not.
void hilite_add_pair(std::string_view pair) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq + 1 == pair.size())
        velkor::error(ERR_MSG | ERR_EXIT, "Syntax error in \"-l\" option");
    vecadd(pager.hilite.values, std::string(pair.substr(0, eq)));
    vecadd(pager.hilite.codes, std::string(pair.substr(eq + 1)));
}

// "STATUS:A=1,B=2" returns "STATUS" and adds the pairs A=1 and B=2. Without a colon no pair is
// added and the whole text is returned.
std::string hilite_parse_option(const char* text) {
    std::string_view t(text);
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) return std::string(t);
    std::string_view rest = t.substr(colon + 1);
    for (;;) {
        const std::size_t comma = rest.find(',');
        // With no comma left, substr takes all that remains. A trailing comma leaves an empty last
        // pair, which is a syntax error.
        hilite_add_pair(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    return std::string(t.substr(0, colon));
}

// ---- Renderers -------------------------------------------------------------

namespace {

// A cursor over a line of cells, as a curses window moves its cursor.
struct cell_writer {
    std::vector<pager_cell>& out;
    unsigned base;
    int width;
    int x = 0;

    // Cells at or past width are dropped. The line grows as needed, while a position revisited
    // after a backspace or carriage return is overwritten.
    void put(char ch, unsigned attr) {
        if (x >= width) return;
        if (x >= static_cast<int>(out.size())) out.resize(x + 1, pager_cell{' ', base});
        out[x] = pager_cell{ch, attr};
        ++x;
    }
    void backspace() {
        if (x > 0) --x;
    }
    void tab(unsigned attr) {
        const int to = (x / 8 + 1) * 8;
        while (x < to && x < width) put(' ', attr);
        // The stop is reached even if width cuts the blanks short: at width 10, a tab from 8 fills
        // cells 8 and 9 and leaves x at 16.
        if (x < to) x = to;
    }
    void carriage_return() { x = 0; }
};

bool printable(unsigned char c) { return std::isprint(c) != 0; }

void note_widest(int n) {
    if (n > pager.widest) pager.widest = n;
}

}  // namespace

int render_table_line(std::string_view text, unsigned base, const std::string* code, int width,
                      std::vector<pager_cell>& out) {
    out.clear();
    cell_writer w{out, base, width};
    std::size_t hl_end = 0;
    unsigned hl = base;
    if (pager.keep_len > 0 && code) {
        hl = hilite_attr(base, code);
        // The highlight ends with the last nonblank kept character. With keep_len 10, "Smith
        // 42" is highlighted over 5 cells.
        hl_end = std::min<std::size_t>(pager.keep_len, text.size());
        while (hl_end > 0 && text[hl_end - 1] == ' ') --hl_end;
    }
    int n = 0;
    // The loop is bounded by data_width, not width, so n goes on counting columns that the writer
    // drops.
    for (std::size_t i = 0; i < text.size() && n < pager.data_width; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') break;
        const unsigned attr = i < hl_end ? hl : base;
        // An unprintable byte still takes one cell, which keeps the columns after it aligned.
        if (printable(c)) w.put(static_cast<char>(c), attr);
        else w.put(' ', attr | PA_BLOCK);
        ++n;
    }
    note_widest(n);
    return n;
}

int render_overstrike_line(std::string_view text, unsigned base, int width, std::vector<pager_cell>& out) {
    out.clear();
    cell_writer w{out, base, width};
    int n = 0;
    std::size_t i = 0;
    while (i < text.size() && n < pager.data_width) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') break;
        if (c == '\b') {
            w.backspace();
            --n;
            ++i;
            continue;
        }
        if (c == '\t') {
            w.tab(base);
            n = (n / 8 + 1) * 8;
            ++i;
            continue;
        }
        if (c == '\r') {
            w.carriage_return();
            n = 0;
            ++i;
            continue;
        }
        // "_\bA\bA" becomes one cell: the first pair underlines and makes 'A' the shown character,
        // the second adds bold. The bound on i + 2 ensures that a character follows the backspace.
        if (printable(c) && i + 2 < text.size() && text[i + 1] == '\b') {
            // An overstrike: a character, then pairs of a backspace and a
            // character struck over it.
            char shown = static_cast<char>(c);
            unsigned attr = base;
            std::size_t j = i;
            while (j + 2 < text.size() && text[j + 1] == '\b') {
                const char over = text[j + 2];
                // Equality is tested first, so an underscore struck over itself is bold, not
                // underlined.
                if (over == shown) attr |= PA_BOLD;
                else if (shown == '_') {
                    attr |= PA_UNDERLINE;
                    shown = over;
                } else if (over == '_') attr |= PA_UNDERLINE;
                else break;
                j += 2;
            }
            // In "A\bB" no pair matches and j stays at i. 'A' is then written plainly, the
            // backspace steps back, and 'B' replaces it.
            if (j > i) {
                w.put(shown, attr);
                ++n;
                i = j + 1;
                continue;
            }
        }
        if (printable(c)) w.put(static_cast<char>(c), base);
        else w.put(' ', base | PA_BLOCK);
        ++n;
        ++i;
    }
    note_widest(n);
    return n;
}

int render_visible_line(std::string_view text, unsigned base, int width, std::vector<pager_cell>& out) {
    out.clear();
    cell_writer w{out, base, width};
    int n = 0;
    for (std::size_t i = 0; i < text.size() && n < pager.data_width; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') break;
        if (c == '\t') {
            w.tab(base);
            n = (n / 8 + 1) * 8;
            continue;
        }
        if (printable(c)) {
            w.put(static_cast<char>(c), base);
            ++n;
            continue;
        }
        if (c & 0x80) {
            w.put('~', base);
            ++n;
            c &= 0x7f;
        }
        // One byte can take several columns, so the limit is tested again before each part and may
        // cut a sequence short.
        if (n >= pager.data_width) break;
        w.put('^', base);
        ++n;
        if (n >= pager.data_width) break;
        // Setting bit 0x40 turns control byte 0x01 into 'A', shown as ^A. 0x7f already has that
        // bit, so it gets '?' instead.
        w.put(c == 0x7f ? '?' : static_cast<char>(c | 0x40), base);
        ++n;
    }
    note_widest(n);
    return n;
}

// Only the table renderer uses code; the other two ignore it.
int render_line(std::string_view text, unsigned base, const std::string* code, int width,
                std::vector<pager_cell>& out) {
    switch (pager.renderer) {
    case pager_renderer::table: return render_table_line(text, base, code, width, out);
    case pager_renderer::overstrike: return render_overstrike_line(text, base, width, out);
    case pager_renderer::visible: return render_visible_line(text, base, width, out);
    }
    return 0;
}

}  // namespace velkor
