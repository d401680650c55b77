// The menu tree of Arborix: reading it from the menu files, the rows and
// columns of its outline, the view rules of the pad, the name lookup of
// the Index requests and the search.  No curses here.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    bool plain = true;
    for (const char c : rest)
        if (c == '"' || c == '\'' || c == '\\' || c == '$' || c == '`') {
            plain = false;
            break;
        }
    if (plain) return std::string(rest);
    return velkor::glob(rest);
}

// The keywords the viewer knows; every other keyword is passed over.
enum class keyword { other, menu, option, submenu, conditional, when };

// The keyword of a line, without regard to case.
keyword keyword_of(const std::string& word) {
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

// The first word of a specification (words end at newline, blank and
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
    // A submenu whose specification, or file, is that of a menu it is read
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
    if (!command && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) {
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
    auto finish = [&] {
        if (current) add_node_option(node, *current, submenu, depth);
        current.reset();
        submenu.reset();
    };

    std::string line;
    std::string word;
    for (;;) {
        const int more = velkor::getline(line, TREE_LINE_SIZE, stream);
        if (!more && line.empty()) break;
        const char* cursor = line.c_str();
        if (velkor::gettoken(word, " \t", cursor, " \t\n") == 0) {
            std::string_view rest(cursor);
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
    close_stream();
    path_.pop_back();
    return &node;
}

void menu_tree::add_node_option(tree_node& node, tree_option& option, std::optional<std::string>& submenu,
                                int depth) {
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
    node.options.push_back(std::move(option));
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
