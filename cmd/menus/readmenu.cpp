// The menu file reader: finds and opens a menu file, reads it line by line
// through the keyword table, checks every keyword where it stands and
// records its effect in the menu, its options and their directive lists.
// Every error of a file is collected with its line number and reported at
// once; a file with errors is never shown.
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "menu.h"
#include "symbols.h"

namespace velkor::menus {

bool gui_mode = false;
int gui_version = 0;
int debug = 0;
std::optional<std::string> audit_command;
bool audit_located = false;
bool seen_dynamic = false;
bool seen_option_directives = false;

namespace {

menu_sink* the_sink = nullptr;

// The search path of menu files, read once per process.
std::optional<std::string> menu_search_path;

// The lines of a menu file, read from the stream in large blocks.  A line
// ends at its newline, which it keeps; a backslash before a newline turns
// into a blank and joins the next line to it; a line longer than
// LINE_SIZE - 1 characters comes in pieces of that length, each counted
// as a line of its own.  next() gives 1 while the stream goes on, 0 once it
// ended (the text then is the last line, or empty).  Most lines stay where
// they were read, without a copy; a line that crosses a block or holds a
// joined newline is put together in a buffer of its own.
class line_reader {
public:
    void start(FILE* stream) {
        stream_ = stream;
        pos_ = end_ = 0;
        eof_ = false;
    }

    [[gnu::always_inline]] int next(std::string_view& text) {
        constexpr std::size_t most = LINE_SIZE - 1;
        if (end_ - pos_ < most && !eof_) fill();
        const std::size_t avail = end_ - pos_;
        const char* start = block_ + pos_;
        const std::size_t span = std::min(avail, most);
        if (const char* nl = find_newline(start, span)) {
            const std::size_t len = static_cast<std::size_t>(nl - start) + 1;
            if (len == 1 || start[len - 2] != '\\') {
                pos_ += len;
                text = std::string_view(start, len);
                return 1;
            }
        } else if (span == most) {
            // A full piece without a newline or a joined newline.
            pos_ += most;
            text = std::string_view(start, most);
            return 1;
        }
        return slow(text);
    }

private:
    // The first newline of the n bytes at p, null for none.  The block is
    // searched sixteen bytes at a time, which may read into the padding
    // behind it but never out of it.
    static const char* find_newline(const char* p, std::size_t n) {
#ifdef __SSE2__
        const __m128i nl = _mm_set1_epi8('\n');
        for (std::size_t i = 0; i < n; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nl)))) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(hits));
                return at < n ? p + at : nullptr;
            }
        }
        return nullptr;
#else
        return static_cast<const char*>(std::memchr(p, '\n', n));
#endif
    }

    // Moves what is left to the front and reads behind it until the block
    // is full or the stream ended.
    [[gnu::noinline]] void fill() {
        const std::size_t left = end_ - pos_;
        if (left && pos_) std::memmove(block_, block_ + pos_, left);
        pos_ = 0;
        end_ = left;
        while (end_ < block_size && !eof_) {
            const std::size_t n = std::fread(block_ + end_, 1, block_size - end_, stream_);
            end_ += n;
            if (n == 0) eof_ = true;
        }
    }

    int get() {
        if (pos_ == end_) {
            if (eof_) return EOF;
            fill();
            if (pos_ == end_) return EOF;
        }
        return static_cast<unsigned char>(block_[pos_++]);
    }

    // Character by character, for the lines the quick path leaves.
    [[gnu::noinline]] int slow(std::string_view& text) {
        line_.clear();
        int result = 1;
        while (line_.size() < LINE_SIZE - 1) {
            const int c = get();
            if (c == EOF) {
                result = 0;
                break;
            }
            if (c == '\n') {
                if (!line_.empty() && line_.back() == '\\') {
                    line_.back() = ' ';
                    continue;
                }
                line_.push_back('\n');
                break;
            }
            line_.push_back(static_cast<char>(c));
        }
        text = line_;
        return result;
    }

    FILE* stream_ = nullptr;
    static constexpr std::size_t block_size = 65536;
    // The block and sixteen bytes of padding for find_newline (left as
    // static storage starts it: no byte found there is ever used).
    char block_[block_size + 16];
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    std::string line_;
};

// Reading state, reset for each file.
struct reader_state {
    std::string file;
    int line = 0;
    int errors = 0;
    std::unique_ptr<option_rec> current;
    std::string_view keyword;  // into the line being handled
    bool keep = true;
    // Options the rights refuse are left out; one was.
    bool drop = false;
    bool dropped = false;
    // The record of an option left out, made new for the next option.
    std::unique_ptr<option_rec> spare;
    // The current option's label, put into its record once it is kept.
    std::array<char, LINE_SIZE> label;
    std::size_t label_size = 0;
    FILE* stream = nullptr;
    line_reader lines;
};
reader_state rd;

// A sink that forgets everything, until the program sets its own.
class null_sink : public menu_sink {
public:
    void error(const std::string&, int, int, const std::string&) override {}
    void wait() override {}
    void message(bool, const std::string&) override {}
    void clear_message() override {}
};

std::string format(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
    return text;
}

// Whether the text holds a "$" or a "`", read eight bytes at a time (the
// last eight overlapping) where it has them.
bool has_dynamic(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n < 8) return std::any_of(p, p + n, [](char c) { return c == '$' || c == '`'; });
    constexpr std::uint64_t ones = 0x0101010101010101u, low7 = ones * 0x7f;
    // The high bit of each byte that is zero, exactly.
    const auto zero = [](std::uint64_t x) { return ~(((x & low7) + low7) | x | low7); };
    for (std::size_t o = 0;; o += 8) {
        if (o + 8 > n) o = n - 8;
        std::uint64_t w;
        std::memcpy(&w, p + o, 8);
        if (zero(w ^ ones * '$') | zero(w ^ ones * '`')) return true;
        if (o + 8 == n) return false;
    }
}

// ---- Context checks --------------------------------------------------------

// The context errors: the keyword in quotes, then the text.  Kept out of
// the checks, so that the checks cost a test each on every line.
[[gnu::noinline, gnu::cold]] bool keyword_error(const char* text) {
    errmsg("\"" + std::string(rd.keyword) + "\" " + text);
    return false;
}

[[gnu::noinline, gnu::cold]] bool argument_error(const char* text) {
    errmsg(std::string(rd.keyword) + " - " + text);
    return false;
}

bool in_option() { return rd.current || keyword_error("only allowed within an option"); }

bool not_in_option() { return !rd.current || keyword_error("not allowed within an option"); }

bool act_needed() { return (rd.current && rd.current->action) || keyword_error("only allowed with an action"); }

bool act_forbidden() { return !rd.current || !rd.current->action || keyword_error("not allowed with an action"); }

bool arg_needed(std::string_view arg) { return !arg.empty() || argument_error("missing argument"); }

bool arg_none(std::string_view arg) { return arg.empty() || argument_error("no arguments allowed"); }

std::optional<std::string> opt_text(std::optional<std::string_view> s) {
    if (!s) return std::nullopt;
    return std::string(*s);
}

void add_directive(directive_list& list, std::uint16_t type, std::optional<std::string> arg1,
                   std::optional<std::string> arg2) {
    list.push_back(directive_rec{type, std::move(arg1), std::move(arg2)});
}

// The list a cd, eval, if, verify, set, prompt or choose goes to.
directive_list& current_list(menu_rec& menu) {
    return rd.current ? rd.current->directives : menu.directives;
}

// Marks the option or the menu as changing the environment.
void note_env_directive(menu_rec& menu) {
    if (rd.current) {
        rd.current->flags |= OPT_HAS_DIRECTIVES;
        seen_option_directives = true;
    } else {
        menu.has_directives = true;
    }
}

// Whether the current option is left out when it ends: its rights refuse
// it and no directive of the menu came before it.  Within an option no
// directive of the menu can come, so what this answers after the option's
// capabilities line holds until its end (unless another capabilities line
// answers again).
bool will_drop(const menu_rec& menu) { return rd.drop && rd.current->cap_answer == 0 && menu.directives.empty(); }

// Makes the record of an option that was left out new for the next one,
// field by field: what the option never set costs a test.  Its label was
// never set (a label goes into the record of a kept option only).
void renew(option_rec& o) {
#if defined(__x86_64__) && defined(__GLIBCXX__)
    // A field added to option_rec must be made new here too.
    static_assert(sizeof(option_rec) == 264, "a field of option_rec is missing here");
#endif
    o.action.reset();
    o.submenu.reset();
    o.directives.clear();
    o.return_value.reset();
    o.help.reset();
    o.manual.reset();
    o.when.clear();
    o.capabilities.reset();
    o.button.reset();
    o.icon.reset();
    o.tip.reset();
    o.flags = 0;
    o.row = o.col = 0;
    o.cap_answer = -1;
    o.expanded_label.reset();
}

void finish_option(menu_rec& menu) {
    if (!rd.current) return;
    if (rd.keep) {
        option_rec& o = *rd.current;
        ++menu.count;
        menu.width += static_cast<std::uint32_t>(rd.label_size);
        if (!(o.flags & OPT_WINDOW)) o.flags &= static_cast<std::uint16_t>(~OPT_REDRAW_BITS);
        if (will_drop(menu)) {
            rd.dropped = true;
            rd.spare = std::move(rd.current);
        } else {
            o.label.assign(rd.label.data(), rd.label_size);
            menu.options.push_back(std::move(rd.current));
        }
    }
    rd.current.reset();
    rd.keep = true;
}

// Whether the program a conditional names is there.
bool program_present(std::string_view rest) {
    bool invert = false;
    if (!rest.empty() && rest.front() == '!') {
        invert = true;
        rest.remove_prefix(1);
    }
    const std::string name(rest);
    bool found;
    if (!name.empty() && name.front() == '/')
        found = access(name.c_str(), X_OK) == 0;
    else
        found = velkor::inpath(name.c_str()).has_value();
    return found != invert;
}

// Looks for the audit command the first time an audit directive is read.
void locate_audit() {
    if (audit_located) return;
    audit_located = true;
    audit_command = velkor::inpath("audit");
    if (!audit_command) {
        sink().message(true, "Could not locate audit command \"audit\"");
        return;
    }
    const char* trail = std::getenv("MENU_AUDIT");
    if (!trail || !*trail) {
        const char* appl = std::getenv("APPL_NAME");
        velkor::setenv("MENU_AUDIT", appl && *appl ? appl : "./menu.log");
    }
    if (debug) sink().message(true, "Note - auditing to \"" + std::string(std::getenv("MENU_AUDIT")) + "\"");
}

// Reads the line after a verify: its failure text.
std::optional<std::string> read_verify_text() {
    std::string line;
    std::string_view piece;
    bool got = false;
    for (;;) {
        const int more = rd.lines.next(piece);
        if (!piece.empty()) got = true;
        line += piece;
        if (!more || (!line.empty() && line.back() == '\n')) break;
    }
    if (!got) return std::nullopt;
    ++rd.line;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.size() > VERIFY_TEXT_SIZE - 1) line.resize(VERIFY_TEXT_SIZE - 1);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!line.empty() && blank(static_cast<unsigned char>(line.back()))) line.pop_back();
    std::size_t start = 0;
    while (start < line.size() && blank(static_cast<unsigned char>(line[start]))) ++start;
    return line.substr(start);
}

// For each first character, where its keywords start in the table (they
// end where the next character's start): a word is compared with the few
// keywords that share its first character, and only with those of its
// length.
struct first_index {
    std::uint8_t start[257] = {};
};

constexpr first_index make_first_index() {
    first_index index;
    std::size_t k = 0;
    for (unsigned c = 0; c < 256; ++c) {
        index.start[c] = static_cast<std::uint8_t>(k);
        while (k < kw::KEYWORD_COUNT && static_cast<unsigned char>(kw::keyword_table[k].name.front()) == c) ++k;
    }
    index.start[256] = static_cast<std::uint8_t>(k);
    return index;
}

constexpr first_index keyword_index = make_first_index();

// The keywords of each first character in the order they are tried: the
// ones every option of a large menu has before the others.  A word is one
// keyword at most, so the order changes only how soon it is found.
constexpr auto keyword_order = [] {
    constexpr std::string_view common[] = {"option", "capabilities", "submenu", "action", "help", "tip"};
    const auto rank = [&](std::size_t k) {
        for (std::size_t r = 0; r < std::size(common); ++r)
            if (kw::keyword_table[k].name == common[r]) return r;
        return std::size(common);
    };
    std::array<std::uint8_t, kw::KEYWORD_COUNT> order{};
    for (std::size_t k = 0; k < kw::KEYWORD_COUNT; ++k) order[k] = static_cast<std::uint8_t>(k);
    for (unsigned c = 0; c < 256; ++c) {
        const std::size_t first = keyword_index.start[c], last = keyword_index.start[c + 1];
        // An insertion sort by rank, the table's order among equals.
        for (std::size_t i = first + 1; i < last; ++i)
            for (std::size_t j = i; j > first && rank(order[j]) < rank(order[j - 1]); --j)
                std::swap(order[j], order[j - 1]);
    }
    return order;
}();
static_assert(keyword_index.start[256] == kw::KEYWORD_COUNT, "the keyword table is in byte order");
static_assert(std::all_of(std::begin(kw::keyword_table), std::end(kw::keyword_table),
                          [](const kw::keyword& k) { return !k.name.empty() && k.name.size() <= 16; }),
              "same_bytes compares up to 16 bytes");

// The characters that end a word: blank, tab and newline.
constexpr auto word_ends = [] {
    std::array<bool, 256> ends{};
    ends[' '] = ends['\t'] = ends['\n'] = true;
    return ends;
}();

// Whether the n bytes at a and b are the same (n is at most 16, a
// keyword's length), with loads of a fixed size that read no byte beyond
// the n: two that may overlap.
bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        std::uint64_t x0, y0, x1, y1;
        std::memcpy(&x0, a, 8);
        std::memcpy(&y0, b, 8);
        std::memcpy(&x1, a + n - 8, 8);
        std::memcpy(&y1, b + n - 8, 8);
        return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    }
    if (n >= 4) {
        std::uint32_t x0, y0, x1, y1;
        std::memcpy(&x0, a, 4);
        std::memcpy(&y0, b, 4);
        std::memcpy(&x1, a + n - 4, 4);
        std::memcpy(&y1, b + n - 4, 4);
        return ((x0 ^ y0) | (x1 ^ y1)) == 0;
    }
    for (std::size_t k = 0; k < n; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// The keyword the word at i of the line is, found without scanning the
// word first: each keyword with the word's first character is tried as a
// prefix that the line's end or a word end follows.  Null when the word is
// none of them.
const kw::keyword* match_keyword(std::string_view line, std::size_t i) {
    const unsigned char first = static_cast<unsigned char>(line[i]);
    const std::size_t room = line.size() - i;
    const std::size_t last = keyword_index.start[first + 1];
    for (std::size_t at = keyword_index.start[first]; at < last; ++at) {
        const kw::keyword& k = kw::keyword_table[keyword_order[at]];
        const std::string_view name = k.name;
        if (name.size() > room) continue;
        if (name.size() < room && !word_ends[static_cast<unsigned char>(line[i + name.size()])]) continue;
        if (same_bytes(name.data(), line.data() + i, name.size())) return &k;
    }
    return nullptr;
}

void handle_line(menu_rec& menu, std::string_view line) {
    // The split of next_word, without copying the word.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const std::size_t size = line.size();
    std::size_t i = 0;
    while (i < size && blank(line[i])) ++i;
    if (i == size || line[i] == '\n') return;
    const kw::keyword* k = match_keyword(line, i);
    std::size_t end = i;
    if (k)
        end += k->name.size();
    else
        while (end < size && !word_ends[static_cast<unsigned char>(line[end])]) ++end;
    const std::string_view word = line.substr(i, end - i);
    while (end < size && blank(line[end])) ++end;
    // A line holds no newline but the one that ends it.
    std::string_view rest = line.substr(end);
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    // A dropped option takes everything up to the next option line with it,
    // unknown keywords included.
    if (!rd.keep && word != "option") return;
    rd.keyword = word;
    if (!k) {
        errmsg("unknown menu command - " + std::string(word));
        return;
    }
    k->run(menu, rest);
}

}  // namespace

void stderr_sink::error(const std::string& file, int line, int index, const std::string& text) {
    if (index == 1) headed_ = false;
    if (line > 0) {
        if (!headed_) std::fprintf(stderr, "Errors found in %s\n", file.c_str());
        headed_ = true;
        std::fprintf(stderr, "line %d: ", line);
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void stderr_sink::message(bool, const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void set_sink(menu_sink* s) { the_sink = s; }

menu_sink& sink() {
    static null_sink none;
    return the_sink ? *the_sink : none;
}

void errmsg(const std::string& text) {
    ++rd.errors;
    sink().error(rd.file, rd.line, rd.errors, text);
}

void errmsgf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = format(fmt, ap);
    va_end(ap);
    errmsg(text);
}

void errmsg_wait() { sink().wait(); }

void reset_reader_state() {
    menu_search_path.reset();
    audit_command.reset();
    audit_located = false;
}

std::optional<std::string_view> next_word(std::string_view text, std::string& word) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !blank(text[end]) && text[end] != '\n') ++end;
    word.assign(text.substr(i, end - i));
    while (end < text.size() && blank(text[end])) ++end;
    std::string_view rest = text.substr(end);
    const std::size_t nl = rest.find('\n');
    if (nl != std::string_view::npos) rest = rest.substr(0, nl);
    if (rest.empty()) return std::nullopt;
    return rest;
}

std::string menu_base_name(std::string_view file) {
    const std::size_t slash = file.rfind('/');
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    const std::size_t dot = file.rfind('.');
    if (dot != std::string_view::npos) file = file.substr(0, dot);
    return std::string(file);
}

std::vector<std::string_view> keyword_names() {
    std::vector<std::string_view> names;
    for (const auto& k : kw::keyword_table) names.push_back(k.name);
    return names;
}

namespace {

// Reads the menu file or command of the record into it; false when it
// could not be opened or started (reported).
bool read_stream(menu_rec& menu, bool drop) {
    menu.type = MENU_NORMAL;
    menu.rights.reset();
    rd.file = menu.file;
    rd.line = 0;
    rd.errors = 0;
    rd.current.reset();
    rd.keep = true;
    rd.drop = drop;
    rd.dropped = false;

    if (!menu_search_path) {
        const char* dir = std::getenv("MENUDIR");
        menu_search_path = dir && *dir ? dir : "+:menu";
    }

    const bool command = !menu.file.empty() && menu.file.front() == '!';
    std::string command_text;
    if (command) {
        command_text = velkor::glob(std::string_view(menu.file).substr(1));
        rd.stream = velkor::popen(command_text.c_str(), "r");
    } else {
        rd.stream = velkor::openpath(menu.file.c_str(), menu_search_path->c_str(), "menu");
    }
    if (!rd.stream) {
        if (command)
            errmsg("could not start submenu process \"" + command_text + "\"");
        else
            errmsg("could not open menu file \"" + menu.file + "\"");
        errmsg_wait();
        return false;
    }

    rd.lines.start(rd.stream);
    std::string_view line;
    for (;;) {
        const int more = rd.lines.next(line);
        // A last line without a newline is still a line.
        if (!more && line.empty()) break;
        ++rd.line;
        handle_line(menu, line);
        if (!more) break;
    }
    finish_option(menu);

    if (command)
        velkor::pclose(rd.stream);
    else
        velkor::closepath(menu.file.c_str(), rd.stream);
    rd.stream = nullptr;
    rd.line = 0;
    return true;
}

}  // namespace

int readmenu(menu_rec& menu) {
    // Options are left out only from files, which can be read again; a
    // menu command runs once.
    const bool command = !menu.file.empty() && menu.file.front() == '!';
    if (!read_stream(menu, menu.drop_refused && !command)) return -1;
    if (!rd.errors && rd.dropped && !menu.directives.empty()) {
        // A directive of the menu came after an option that was left out:
        // it may grant what the option needs, so every option is read.
        menu_rec again;
        again.file = std::move(menu.file);
        menu = std::move(again);
        if (!read_stream(menu, false)) return -1;
    }

    if (rd.errors) {
        errmsg_wait();
        return -1;
    }
    if (menu.count == 0) {
        sink().message(true, "This option is not supported on your system");
        sink().clear_message();
        return -1;
    }
    if (!menu.title) menu.title = "Untitled";
    menu.width /= menu.count;
    return 0;
}

// ---- Keyword handlers ------------------------------------------------------

namespace kw {

void comment(menu_rec&, std::string_view) {}

void action(menu_rec&, std::string_view rest) {
    if (!in_option() || !arg_needed(rest)) return;
    rd.current->action.emplace(rest);
}

void after(menu_rec& menu, std::string_view rest) {
    if (!not_in_option() || !arg_needed(rest)) return;
    menu.after = std::string(rest);
    if (menu.type == MENU_NORMAL) menu.type = MENU_APPLICATION;
}

void application(menu_rec& menu, std::string_view) {
    if (rd.current)
        rd.current->flags |= OPT_APPLICATION;
    else
        menu.type = MENU_APPLICATION;
}

void audit(menu_rec& menu, std::string_view rest) {
    locate_audit();
    if (!arg_none(rest)) return;
    if (rd.current)
        rd.current->flags |= OPT_AUDIT;
    else
        menu.audit = true;
}

void before(menu_rec& menu, std::string_view rest) {
    if (!not_in_option() || !arg_needed(rest)) return;
    add_directive(menu.directives, DIR_BEFORE, std::string(rest), std::nullopt);
    if (menu.type == MENU_NORMAL) menu.type = MENU_APPLICATION;
}

void button(menu_rec&, std::string_view rest) {
    if (!in_option() || !arg_needed(rest)) return;
    rd.current->button = std::string(rest);
}

void buttonbar(menu_rec& menu, std::string_view) {
    if (!not_in_option()) return;
    menu.type = MENU_BUTTONBAR;
}

void capabilities(menu_rec& menu, std::string_view rest) {
    if (!in_option() || !arg_needed(rest)) return;
    // The syntax is checked and the expression answered in one pass; the
    // screen uses the answer while the rights stay as they were read.
    if (!menu.rights) menu.rights.emplace();
    const int answer = menu.rights->check(rest);
    if (answer < 0) {
        errmsg("\"" + std::string(rd.keyword) + "\" - bad capability expression");
        return;
    }
    rd.current->cap_answer = static_cast<std::int8_t>(answer);
    // An option that is left out needs no copy of its expression.
    if (!will_drop(menu)) rd.current->capabilities.emplace(rest);
}

void cd(menu_rec& menu, std::string_view rest) {
    if (!arg_needed(rest)) return;
    add_directive(current_list(menu), DIR_CD, std::string(rest), std::nullopt);
    note_env_directive(menu);
}

void choose(menu_rec& menu, std::string_view rest) {
    if (!arg_needed(rest)) return;
    std::string var;
    const auto command = next_word(rest, var);
    add_directive(current_list(menu), DIR_CHOOSE, var, opt_text(command));
    note_env_directive(menu);
    if (!rd.current && menu.type != MENU_BUTTONBAR) menu.type = MENU_APPLICATION;
}

void clear(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_needed() || !arg_none(rest)) return;
    rd.current->flags &= static_cast<std::uint16_t>(~(OPT_REDRAW_BITS | OPT_KEEP_SCREEN));
}

void conditional(menu_rec&, std::string_view rest) {
    if (!in_option() || !arg_needed(rest)) return;
    if (!program_present(rest)) rd.keep = false;
}

void confirm(menu_rec&, std::string_view rest) {
    if (!in_option()) return;
    add_directive(rd.current->directives, DIR_CONFIRM,
                  rest.empty() ? std::nullopt : std::optional<std::string>(std::string(rest)), std::nullopt);
}

void eval(menu_rec& menu, std::string_view rest) {
    if (!arg_needed(rest)) return;
    add_directive(current_list(menu), DIR_EVAL, std::string(rest), std::nullopt);
    note_env_directive(menu);
}

void help(menu_rec& menu, std::string_view rest) {
    if (!arg_needed(rest)) return;
    if (rd.current)
        rd.current->help = std::string(rest);
    else
        menu.help = std::string(rest);
}

void icon(menu_rec& menu, std::string_view rest) {
    if (!arg_needed(rest)) return;
    // A menu-level icon is for the GUI build; the terminal build ignores it.
    if (rd.current)
        rd.current->icon = std::string(rest);
    else
        menu.icon = std::string(rest);
}

void if_(menu_rec& menu, std::string_view rest) {
    if (!arg_needed(rest)) return;
    add_directive(current_list(menu), DIR_IF, std::string(rest), std::nullopt);
}

void manual(menu_rec& menu, std::string_view rest) {
    if (!arg_needed(rest)) return;
    if (rd.current)
        rd.current->manual = std::string(rest);
    else
        menu.manual = std::string(rest);
}

void menu(menu_rec& m, std::string_view rest) {
    if (m.title)
        errmsg("menu already specified");
    else if (arg_needed(rest)) {
        m.title = std::string(rest);
        if (has_dynamic(rest)) {
            m.dynamic_title = true;
            seen_dynamic = true;
        }
    }
    m.type = MENU_NORMAL;
    // The lines after a menu line are the menu's own; an option before it
    // is kept, not lost.
    finish_option(m);
}

void needtty(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_needed() || !arg_none(rest)) return;
    rd.current->flags |= OPT_NEEDTTY;
}

void noredraw(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_needed()) return;
    if (!rest.empty() && rest.front() != 'a' && rest.front() != 'e') errmsg("noredraw - illegal parameter");
}

void noreturn(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_needed() || !arg_none(rest)) return;
    rd.current->flags |= OPT_NORETURN;
}

void notimeout(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_needed() || !arg_none(rest)) return;
    rd.current->flags |= OPT_NOTIMEOUT;
}

void option(menu_rec& menu, std::string_view rest) {
    finish_option(menu);
    // An option is made even for a missing or over-long label, so that its
    // later lines give no context errors of their own; the file is refused
    // for the label's error anyway.
    if (rd.spare) {
        rd.current = std::move(rd.spare);
        renew(*rd.current);
    } else {
        rd.current = std::make_unique<option_rec>();
    }
    rd.label_size = 0;
    if (!arg_needed(rest)) return;
    // A line is shorter than the buffer.
    rd.label_size = std::min(rest.size(), rd.label.size());
    std::memcpy(rd.label.data(), rest.data(), rd.label_size);
    if (rest.size() > LABEL_MAX) {
        errmsg("option string too long");
        return;
    }
    if (has_dynamic(rest)) {
        rd.current->flags |= OPT_DYNAMIC;
        seen_dynamic = true;
    }
    rd.current->flags |= OPT_NEW;
}

void pause(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_needed() || !arg_none(rest)) return;
    rd.current->flags |= OPT_PAUSE;
}

void prompt(menu_rec& menu, std::string_view rest) {
    if (!arg_needed(rest)) return;
    std::string first;
    auto text = next_word(rest, first);
    if (!arg_needed(text.value_or(std::string_view{}))) return;
    std::string arg1 = first;
    if (std::isdigit(static_cast<unsigned char>(first.front()))) {
        std::string var;
        text = next_word(*text, var);
        if (!arg_needed(text.value_or(std::string_view{}))) return;
        arg1 = first + "#" + var;
    }
    add_directive(current_list(menu), DIR_PROMPT, arg1, std::string(*text));
    note_env_directive(menu);
    if (!rd.current && menu.type != MENU_BUTTONBAR) menu.type = MENU_APPLICATION;
}

void pulldown(menu_rec& menu, std::string_view rest) {
    // In an option a pulldown is for the GUI in use; the terminal records
    // nothing.  Servers before version 6 take a button label (the first
    // word); later ones a pulldown button whose tip is the whole text.
    if (rd.current) {
        if (!gui_mode || !arg_needed(rest)) return;
        if (gui_version < 6) {
            rd.current->button = std::string(rest.substr(0, rest.find(' ')));
        } else {
            rd.current->button = "PULLDOWN";
            rd.current->tip = std::string(rest);
        }
        return;
    }
    if (!not_in_option()) return;
    menu.type = MENU_PULLDOWN;
}

void redraw(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_needed() || !arg_none(rest)) return;
    rd.current->flags &= static_cast<std::uint16_t>(~OPT_REDRAW_BITS);
}

void return_(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_needed() || !arg_needed(rest)) return;
    if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        errmsg("non numeric return code");
        return;
    }
    rd.current->return_value = std::string(rest);
}

void set(menu_rec& menu, std::string_view rest) {
    if (!arg_needed(rest)) return;
    std::string var;
    const auto value = next_word(rest, var);
    add_directive(current_list(menu), DIR_SET, var, opt_text(value));
    note_env_directive(menu);
    if (!rd.current && menu.type == MENU_NORMAL && value && value->find('`') != std::string_view::npos)
        menu.type = MENU_APPLICATION;
}

void submenu(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_forbidden() || !arg_needed(rest)) return;
    rd.current->submenu.emplace(rest);
}

void tip(menu_rec&, std::string_view rest) {
    if (!in_option() || !arg_needed(rest)) return;
    rd.current->tip = std::string(rest);
}

void verify(menu_rec& menu, std::string_view rest) {
    if (!arg_needed(rest)) return;
    const std::string command(rest);
    auto text = read_verify_text();
    if (!text) return;
    add_directive(current_list(menu), DIR_VERIFY, command, std::move(text));
}

void wait(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_needed() || !arg_none(rest)) return;
    rd.current->flags |= OPT_WAIT;
}

void when(menu_rec&, std::string_view rest) {
    if (!in_option() || !arg_needed(rest)) return;
    add_directive(rd.current->when, DIR_WHEN, std::string(rest), std::nullopt);
}

void window(menu_rec&, std::string_view rest) {
    if (!in_option() || !act_needed()) return;
    const char c = rest.empty() ? 'a' : rest.front();
    switch (c) {
    case 'a': rd.current->flags |= OPT_KEEP_SCREEN | OPT_WINDOW | OPT_PAUSE; break;
    case 'e': rd.current->flags |= OPT_KEEP_SCREEN | OPT_WINDOW; break;
    case 'n': rd.current->flags &= static_cast<std::uint16_t>(~(OPT_KEEP_SCREEN | OPT_WINDOW)); break;
    default: errmsg("window - illegal parameter");
    }
}

}  // namespace kw

}  // namespace velkor::menus
