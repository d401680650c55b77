// The menu tree of Arborix: reading it from the menu files, the rows and
// columns of its outline, the view rules of the pad, the name lookup of
// the Index requests and the search.  No curses here.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "arborix.h"
#include "menu.h"
#include "velkor.h"

namespace velkor::arborix {

namespace {

// The text of a menu or option line as the outline shows it: with -p cut
// at its last "(", then expanded.
std::string shown_text(const tree_flags& flags, std::string_view rest) {
    if (flags.strip_parens) {
        const std::size_t paren = rest.rfind('(');
        if (paren != std::string_view::npos) rest = rest.substr(0, paren);
    }
    // A text without quotes, backslashes, dollars or backquotes expands to
    // itself; most menu texts are such, and trees have thousands.
    static constexpr auto special = [] {
        std::array<bool, 256> t{};
        for (const unsigned char c : std::string_view("\"'\\$`")) t[c] = true;
        return t;
    }();
    for (const char c : rest)
        if (special[static_cast<unsigned char>(c)]) return velkor::glob(rest);
    return std::string(rest);
}

// The keywords the viewer knows; every other keyword is passed over.
enum class keyword { other, menu, option, submenu, conditional, when };

// The keyword of a line, without regard to case.
keyword keyword_of(std::string_view word) {
    static constexpr std::pair<std::string_view, keyword> known[] = {
        {"option", keyword::option}, {"menu", keyword::menu}, {"submenu", keyword::submenu},
        {"conditional", keyword::conditional}, {"when", keyword::when}};
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const auto& [name, kw] : known) {
        if (word.size() != name.size()) continue;
        std::size_t i = 0;
        while (i < name.size() && fold(word[i]) == name[i]) ++i;
        if (i == name.size()) return kw;
    }
    return keyword::other;
}

// The first word of a menu text (words end at newline, blank and
// tab); ".menu" when it has none.
std::string first_word(const std::string& spec) {
    const std::size_t start = spec.find_first_not_of("\n \t");
    if (start == std::string::npos) return ".menu";
    const std::size_t end = spec.find_first_of("\n \t", start);
    return spec.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether a conditional's program is there: found along PATH, or with a
// leading "!" not found.
bool program_present(std::string_view rest) {
    bool invert = false;
    if (!rest.empty() && rest.front() == '!') {
        invert = true;
        rest.remove_prefix(1);
    }
    const std::string name(rest);
    return velkor::inpath(name.c_str()).has_value() != invert;
}

// The lines of a menu file or a command's output, as velkor::getline
// gives them (at most TREE_LINE_SIZE - 1 characters, a backslash before a
// newline joining the next line with a blank), read straight from the
// descriptor into a buffer: a tree is hundreds of small files, and the
// lines are scanned where they lie instead of a character at a time.
class line_reader {
public:
    // The reader of a menu level deep in the menus being read, whose
    // buffer the files read at that level share.  A regular file of the
    // size given ends when that much was read, without a last read to find
    // the end.
    line_reader(std::size_t level, int fd, long long size) : buffer_(buffer_of(level)), fd_(fd), size_(size) {}

    // The next line into line (which stays good up to the next call): 1,
    // or 0 at the end of the input (line holding what came before it).
    int next(std::string_view& line) {
        const std::size_t limit = TREE_LINE_SIZE - 1;
        for (;;) {
            const char* begin = buffer_.data() + pos_;
            const std::size_t have = end_ - pos_;
            const void* nl = std::memchr(begin, '\n', have);
            if (nl) {
                const std::size_t length = static_cast<const char*>(nl) - begin + 1;
                if (length > limit || (length > 1 && begin[length - 2] == '\\')) break;
                line = std::string_view(begin, length);
                pos_ += length;
                return 1;
            }
            if (have >= limit) break;
            if (!fill()) {
                line = std::string_view(buffer_.data() + pos_, end_ - pos_);
                pos_ = end_;
                return 0;
            }
        }
        // A joined or a long line, a character at a time as getline reads it.
        joined_.clear();
        int result = 1;
        while (joined_.size() < limit) {
            if (pos_ == end_ && !fill()) {
                result = 0;
                break;
            }
            const char c = buffer_[pos_++];
            if (c == '\n') {
                if (!joined_.empty() && joined_.back() == '\\') {
                    joined_.back() = ' ';
                    continue;
                }
                joined_.push_back(c);
                break;
            }
            joined_.push_back(c);
        }
        line = joined_;
        return result;
    }

    // Whether a zero byte was read: lines need looking at for one only then.
    bool zero() const { return zero_; }

private:
    // More input after what is still unread; false at its end or on a read
    // error (as getc ends a line there).
    bool fill() {
        if (done_) return false;
        if (pos_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        if (buffer_.size() - end_ < 4096) buffer_.resize(buffer_.size() * 2);
        ssize_t n;
        do
            n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            done_ = true;
            return false;
        }
        if (!zero_ && std::memchr(buffer_.data() + end_, '\0', static_cast<std::size_t>(n))) zero_ = true;
        end_ += static_cast<std::size_t>(n);
        read_ += n;
        if (size_ >= 0 && read_ >= size_) done_ = true;
        return true;
    }

    // One buffer a level: a submenu is read while the lines of its menu
    // after it wait in the buffer of the level above.
    static std::vector<char>& buffer_of(std::size_t level) {
        static std::deque<std::vector<char>> buffers;
        while (buffers.size() <= level) buffers.emplace_back(16384);
        return buffers[level];
    }

    std::vector<char>& buffer_;
    int fd_;
    long long size_;
    long long read_ = 0;
    bool done_ = false;
    bool zero_ = false;
    std::size_t pos_ = 0, end_ = 0;
    std::string joined_;
};

}  // namespace

std::string short_name(const std::string& name) { return velkor::menus::menu_base_name(name); }

bool menu_tree::on_path(const open_menu& menu) const {
    for (const open_menu& m : path_) {
        if (m.spec == menu.spec) return true;
        if (menu.is_file && m.is_file && m.dev == menu.dev && m.ino == menu.ino) return true;
    }
    return false;
}

tree_node* menu_tree::mread(const std::string& spec, int depth) {
    if (flags_.max_depth >= 0 && depth >= flags_.max_depth) return nullptr;
    if (!search_path_) {
        const char* dir = std::getenv("MENUDIR");
        search_path_ = dir && *dir ? dir : "+:menu";
    }
    // A submenu whose menu text, or file, is that of a menu it is read
    // under would be read without end.
    open_menu here;
    here.spec = spec;
    if (on_path(here)) return nullptr;

    const bool command = !spec.empty() && spec.front() == '!';
    FILE* stream;
    if (command) {
        const std::string text = velkor::glob(std::string_view(spec).substr(1));
        stream = velkor::popen(text.c_str(), "r");
    } else {
        stream = velkor::openpath(spec.c_str(), search_path_->c_str(), "menu");
    }
    if (!stream) return nullptr;
    auto close_stream = [&] {
        if (command)
            velkor::pclose(stream);
        else
            velkor::closepath(spec.c_str(), stream);
    };
    struct stat st {};
    long long size = -1;
    if (!command && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<long long>(st.st_size);
        here.is_file = true;
        here.dev = static_cast<unsigned long>(st.st_dev);
        here.ino = static_cast<unsigned long>(st.st_ino);
        if (on_path(here)) {
            close_stream();
            return nullptr;
        }
    }
    path_.push_back(here);

    if (on_menu) on_menu();
    nodes_.push_back(std::make_unique<tree_node>());
    tree_node& node = *nodes_.back();
    if (last) {
        last->next = &node;
        node.prev = last;
    } else {
        root = &node;
    }
    last = &node;
    node.name = first_word(spec);
    node.row = row_counter;
    node.col = 6 * depth;
    max_depth = std::max(max_depth, depth + 1);

    const int option_rows = flags_.skip_lines ? 2 : 1;
    std::optional<tree_option> current;
    std::optional<std::string> submenu;  // the current option's, once it has one
    bool passing_over = false;           // after a dropped option, up to the next
    auto drop = [&] {
        current.reset();
        submenu.reset();
        row_counter -= option_rows;
        passing_over = true;
    };
    // The options gather in the level's own list and move into the node
    // at the end, in one piece.
    if (options_.size() < path_.size()) options_.resize(path_.size());
    std::vector<tree_option>* options = &options_[path_.size() - 1];
    auto finish = [&] {
        if (current) add_node_option(*options, *current, submenu, depth);
        current.reset();
        submenu.reset();
    };

    // The stream is read through its descriptor only: nothing of it has
    // gone through the stream's buffer.
    line_reader reader(path_.size(), fileno(stream), size);
    std::string_view line;
    for (;;) {
        const int more = reader.next(line);
        if (!more && line.empty()) break;
        // The line as a C string: up to its first zero byte.
        if (reader.zero())
            if (const void* zero = std::memchr(line.data(), '\0', line.size()))
                line = line.substr(0, static_cast<const char*>(zero) - line.data());
        // The keyword: after blanks and tabs, up to a blank, a tab or a
        // newline; a line where none follows it is passed over.
        std::size_t p = 0;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        std::size_t q = p;
        while (q < line.size() && line[q] != ' ' && line[q] != '\t' && line[q] != '\n') ++q;
        if (q < line.size()) {
            const std::string_view word = line.substr(p, q - p);
            std::string_view rest = line.substr(q);
            const std::size_t start = rest.find_first_not_of(" \t");
            rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
            const std::size_t nl = rest.find('\n');
            if (nl != std::string_view::npos) rest = rest.substr(0, nl);
            const enum keyword kw = keyword_of(word);

            if (kw == keyword::option) {
                separator_pending = false;
                finish();
                passing_over = false;
                current.emplace();
                current->text = shown_text(flags_, rest);
                row_counter += option_rows;
                current->row = row_counter;
                current->col = 6 * depth + 6;
            } else if (passing_over) {
                // Lines of a dropped option.
            } else if (kw == keyword::menu) {
                node.title = shown_text(flags_, rest);
            } else if (kw == keyword::submenu) {
                if (!current) velkor::error(velkor::ERR_EXIT, "submenu outside of option");
                submenu = std::string(rest);
            } else if (kw == keyword::conditional) {
                if (!flags_.all_conditionals && current && !program_present(rest)) drop();
            } else if (kw == keyword::when) {
                if (!flags_.all_whens && current) {
                    const std::string text(rest);
                    if (velkor::run_command_quiet(text.c_str()) != 0) drop();
                }
            }
        }
        if (!more) break;
    }
    finish();
    node.options.assign(std::make_move_iterator(options->begin()), std::make_move_iterator(options->end()));
    options->clear();
    close_stream();
    path_.pop_back();
    return &node;
}

void menu_tree::add_node_option(std::vector<tree_option>& options, tree_option& option,
                                std::optional<std::string>& submenu, int depth) {
    separator_pending = false;
    if (submenu) {
        if (*submenu == "maint.menu") {
            option.text += " (maint)";
            ++option.maint;
        } else {
            option.child = mread(*submenu, depth + 1);
            if (!separator_pending && !flags_.menus_only) {
                separator_pending = true;
                ++row_counter;
            }
        }
    }
    if (!option.child && flags_.menus_only) {
        // Dropped: its rows are given back.
        row_counter -= flags_.skip_lines ? 2 : 1;
        return;
    }
    options.push_back(std::move(option));
}

tree_node* menu_tree::find_node(const std::string& name) const {
    if (name.empty() || !root) return root;
    for (tree_node* n = root; n; n = n->next) {
        if (n->name == name) return n;
        for (const tree_option& o : n->options)
            if (!o.child && o.text == name) return n;
    }
    return root;
}

tree_node* menu_tree::search_tree(tree_node* start, regprog* pattern) const {
    if (!start || !pattern) return nullptr;
    auto matches = [&](const tree_node& n) {
        if (velkor::regexec(pattern, n.title.c_str()) || velkor::regexec(pattern, n.name.c_str())) return true;
        for (const tree_option& o : n.options)
            if (!o.child && velkor::regexec(pattern, o.text.c_str())) return true;
        return false;
    };
    tree_node* n = start;
    do {
        n = n->next ? n->next : root;
        if (matches(*n)) return n;
    } while (n != start);
    return nullptr;
}

void place_view(view_state& view, const tree_node& node, int tree_rows) {
    const int height = view.height;
    const int next_row = node.next ? node.next->row : tree_rows;
    // Each rule keeps the node's own title in the view: a menu taller than
    // the view shows from its title down.
    if (node.row < view.top)
        view.top = std::min(next_row - height + 1, node.row);
    else if (node.row >= view.top + height)
        view.top = node.row;
    if (node.next && node.next->row >= view.top + height) view.top = std::min(node.next->row - height + 1, node.row);
    if (node.row > tree_rows - height) view.top = tree_rows - height;
    if (view.top < 0) view.top = 0;
    if (node.row == view.top + height - 1) view.top = std::max(0, std::min(node.row, tree_rows - height));

    if (node.col < view.left || node.col >= view.left + view.width)
        view.left = std::max(0, std::min(node.col, view.pad_width - view.width));
}

void node_to_top(view_state& view, const tree_node& node, int tree_rows) {
    view.top = std::max(0, std::min(node.row, tree_rows - view.height));
}

tree_node* page_target(const view_state& view, tree_node* current, bool forward, bool& at_end) {
    tree_node* n = current;
    at_end = false;
    if (forward) {
        while (n->next && n->next->row < view.top + view.height - 1) n = n->next;
        if (!n->next)
            at_end = true;
        else if (n == current)
            n = n->next;  // a menu taller than the view: on to the next one
    } else {
        while (n->prev && n->prev->row > view.top - view.height) n = n->prev;
        if (!n->prev)
            at_end = true;
        else if (n == current)
            n = n->prev;
    }
    return n;
}

}  // namespace velkor::arborix
