// Arborix, the menu-tree viewer: reads an application's menu files from
// the top menu down through every submenu and shows the whole tree as an
// indented outline joined by line-drawing characters, in a pad the user
// scrolls, searches and chooses a menu from.  With -M it serves Menu's
// Index key over two pipes; with -D it draws a plain outline for
// documentation.
//
// The tree, its layout, the view rules, the node search and the name
// lookup know no curses (arborix_tree.cpp), so that the units read trees
// without a terminal; the screen is arborix_screen.cpp.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkor {
struct regprog;
}

namespace velkor::arborix {

// The most rows an outline may have, the most a curses pad can have: the
// screen draws only the rows about its view, but the rows of the tree keep
// the limit of a pad that would hold it whole, and a taller tree is
// refused.
inline constexpr int PAD_ROWS_MAX = 32767;
// A menu file line and its terminating zero.
inline constexpr std::size_t TREE_LINE_SIZE = 8192;
// A request or a reply line of the Index protocol and its terminating zero.
inline constexpr std::size_t INDEX_LINE_SIZE = 100;

// The command-line switches.
struct tree_flags {
    bool no_bold = false;        // -B: titles not bold, no highlight
    bool no_names = false;       // -n: titles without their names
    bool strip_parens = false;   // -p: texts cut at their last "("
    bool skip_lines = false;     // -m: an empty row before each option row
    bool no_highlight = false;   // -b
    bool scroll_bar = false;     // -s
    bool all_conditionals = false;  // -c
    bool all_whens = false;      // -w
    bool menus_only = false;     // -o: options without a submenu dropped
    bool server = false;         // -M
    bool no_labels = false;      // -l
    bool no_heading = false;     // -h
    int max_depth = -1;          // -d n; -1: no limit
};

struct tree_node;

struct tree_option {
    int row = 0;
    int col = 0;
    std::string text;
    tree_node* child = nullptr;
    int maint = 0;
};

struct tree_node {
    int row = 0;
    int col = 0;
    std::string name;
    std::string title;
    std::vector<tree_option> options;
    tree_node* next = nullptr;
    tree_node* prev = nullptr;
};

// The tree of one process: read once, never freed before the end.
class menu_tree {
public:
    explicit menu_tree(const tree_flags& flags);

    // The threads that read menu files ahead of mread: by default one
    // less than there are processors, at most 3; none, and mread reads
    // every file itself.
    unsigned read_ahead_workers = 0;

    // Called once for each menu file opened (the "." of the set-up).
    std::function<void()> on_menu;

    // Reads the menu named by the menu text at the depth and, through its
    // submenus, its subtree; none when it cannot be read.  A submenu line
    // outside an option ends the program ("submenu outside of option").
    tree_node* mread(const std::string& spec, int depth);

    tree_node* root = nullptr;
    tree_node* last = nullptr;
    int row_counter = 0;
    int max_depth = 0;
    bool separator_pending = false;

    // The rows of the outline.  With -o the connectors stand one row
    // below their options, so the last one needs a row more.
    int tree_rows() const { return row_counter + 1 + (flags_.menus_only ? 1 : 0); }
    const tree_flags& flags() const { return flags_; }

    // The node of a -M request: the first in reading order whose name is
    // the name, or that has an option without a submenu whose text is it;
    // the root when none is (or the name is empty).
    tree_node* find_node(const std::string& name) const;

    // The first node after start, wrapping from the last to the root and
    // ending with start itself, whose title, name, or the text of one of
    // its options without a submenu the expression matches; none when no
    // node does.
    tree_node* search_tree(tree_node* start, regprog* pattern) const;

private:
    void add_node_option(std::vector<tree_option>& options, tree_option& option, std::optional<std::string>& submenu,
                         int depth);
    struct open_menu;
    bool on_path(const open_menu& menu) const;
    class read_ahead;

    tree_flags flags_;
    std::vector<std::unique_ptr<tree_node>> nodes_;
    std::optional<std::string> search_path_;
    // The menus being read, from the top down: their menu texts and
    // the files they came from, so that a submenu that is one of its own
    // ancestors is not read again.
    struct open_menu {
        std::string spec;
        bool is_file = false;
        unsigned long dev = 0, ino = 0;
    };
    std::vector<open_menu> path_;
    // The options of the menu being read at each of those levels (a deque:
    // a level's list stays where it is while deeper levels are added).
    std::deque<std::vector<tree_option>> options_;
    // The workers that read menu files ahead of mread while a tree is
    // being read; none before and after.
    std::unique_ptr<read_ahead> ahead_;
    bool ahead_tried_ = false;

public:
    menu_tree(const menu_tree&) = delete;
    menu_tree& operator=(const menu_tree&) = delete;
    ~menu_tree();
};

// The name of a node as the outline shows it: without directory and
// extension.
std::string short_name(const std::string& name);

// Where the view of the pad stands.
struct view_state {
    int top = 0;
    int left = 0;
    int height = 0;  // LINES - 1
    int width = 0;   // COLS - 1, or COLS - 2 with the scroll bar
    int pad_width = 0;
};

// Moves the view so that the node shows (the rules of the highlight).
void place_view(view_state& view, const tree_node& node, int tree_rows);
// The view with the node on its top row, as far as the tree goes.
void node_to_top(view_state& view, const tree_node& node, int tree_rows);
// The node a page key moves to (forward: control-F, else control-B);
// at_end is set when there was no node beyond it to page to.
tree_node* page_target(const view_state& view, tree_node* current, bool forward, bool& at_end);

// The usage text.
inline constexpr const char* USAGE =
    "Usage: %s [options] [Menufile]\n\toptions\n"
    "\t-M\tinvoke as a background process for Navoria\n"
    "\t-b\tdisable highlight bar on current menu\n"
    "\t-B\tdisable bold on menu titles\n"
    "\t-c\tall conditionals evaluate to true\n"
    "\t-w\tall whens evaluate to true\n"
    "\t-s\tenable scroll bar\n"
    "\t-o\tdon't show options\n"
    "\t-l\tdon't show fkey labels\n"
    "\t-h\tdon't show headings\n"
    "\t-m\tskip line after each menu title\n"
    "\t-n\tdon't show menu names\n"
    "\t-p\tstrip trailing parentheses from text\n"
    "\t-d n\tmaximum menu depth is n\n"
    "\t-D\tdocumentation format(implies -bcwlhmp)\n"
    "\t";

}  // namespace velkor::arborix
