// The screen of Arborix (curses): set-up, the pad, browsing.
#pragma once

#include <optional>
#include <string>

#include "arborix.h"

namespace velkor::arborix {

// The two /dev/tty streams, curses, the line drawing, the title line, the
// "Building menu hierarchy " line (one "." per menu file the tree reads)
// and the soft keys.  Ends the program on a terminal it cannot use.
void setup(const tree_flags& flags, menu_tree& tree);
// The pad for the tree read, as high as the view and as wide as the
// outline; false when the tree has more rows than PAD_ROWS_MAX.
bool make_pad();
// The outline's first rows into the pad (not shown yet).
void draw_tree();
// Browses from the node: the name of the menu accepted, or none when the
// user left.
std::optional<std::string> tree_getcmd(tree_node* start);
// Another program had the terminal: its modes back and the whole screen
// repainted at the next browse.
void mark_repaint();
// The soft keys cleared, the screen erased, curses ended.
void end_screen();

}  // namespace velkor::arborix
