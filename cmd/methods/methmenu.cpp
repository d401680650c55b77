// The method menu: a pop-up over the table with one column per class and
// one line per method, moved through with the cursor keys and hotkey
// letters; and the hotkeys typed over the table itself.
#ifndef VELKOR_GUI
#include <cctype>
#include <string>
#include <vector>

#include "actodeck.h"
#include "pager_screen.h"

namespace velkor {

namespace {

// Draws the methods of deck.list into a curses pad and lets the user pick one. methmenu_run has
// methmenu_build make the pad if there is none, then turns each key into a new highlight, a run or
// an exit, and calls method_run only after the table is back in place. The menu structure holds
// the pad and the highlight between openings, until methmenu_reload drops the pad along with the
// old list. methmenu_hotkey needs no menu: it searches the list directly.
constexpr int KEY_CTRL_D = 4;
constexpr int KEY_CTRL_H = 8;
// Line feed moves down while carriage return runs the method, so the two must reach methmenu_run
// as different keys.
constexpr int KEY_CTRL_J = 10;
constexpr int KEY_CTRL_L = 12;
constexpr int KEY_CR = 13;
constexpr int KEY_CTRL_R = 18;
constexpr int KEY_DEL = 127;

// The four corners are inclusive screen positions; hoffset is the first pad column shown, above 0
// only when the pad is wider than the screen. The highlight outlives a closed menu, so the next
// opening starts where the last one ended.
struct menu_state {
    WINDOW* pad = nullptr;
    int top = 0, left = 0, bottom = 0, right = 0;  // where the pad shows
    int width = 0;
    int hoffset = 0;
    int cls = 0;   // the highlighted class
    int item = 0;  // its highlighted method, from 0
    std::vector<int> edges;  // each class's left edge in the pad
};
menu_state menu;

// The soft keys of the table, kept while a pop-up is up.
slk_labels saved_keys;

int class_count() { return static_cast<int>(deck.list.classes.size()); }

// Classes are runs within one flat method array: with first 5, item 2 is methods[7]. Neither index
// is checked.
meth_rec& method_at(int cls, int item) {
    return deck.list.methods[deck.list.classes[static_cast<std::size_t>(cls)].first + static_cast<std::size_t>(item)];
}

// The label: "_" shown as a blank, the hotkey letter upper-cased, "..."
// after an ellipsis method.
std::string label_of(const meth_rec& m) {
    std::string label = m.name;
    for (char& ch : label)
        if (ch == '_') ch = ' ';
    if (m.hotkey >= 0 && static_cast<std::size_t>(m.hotkey) < label.size())
        label[static_cast<std::size_t>(m.hotkey)] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(label[static_cast<std::size_t>(m.hotkey)])));
    if (m.flags & METH_ELLIPSIS) label += "...";
    return label;
}

void methmenu_draw_item(int cls, int item, bool highlighted) {
    const meth_class& c = deck.list.classes[static_cast<std::size_t>(cls)];
    wattrset(menu.pad, highlighted ? (A_STANDOUT | A_REVERSE) : A_NORMAL);
    mvwaddstr(menu.pad, 3 + item, c.column, label_of(method_at(cls, item)).c_str());
    wattrset(menu.pad, A_NORMAL);
}

void show_pad() {
    // This only queues the pad; update_pending records that a screen update is still due.
    pnoutrefresh(menu.pad, 0, menu.hoffset, menu.top, menu.left, menu.bottom, menu.right);
    pager.update_pending = true;
}

void methmenu_highlight(int cls, int item) {
    // The old highlight has to be wiped before menu.cls and menu.item change, as they are the only
    // record of where it is.
    methmenu_draw_item(menu.cls, menu.item, false);
    menu.cls = cls;
    menu.item = item;
    methmenu_draw_item(cls, item, true);
    // Sideways: the class comes into view with 3 columns to spare.
    const meth_class& c = deck.list.classes[static_cast<std::size_t>(cls)];
    const int shown = menu.right - menu.left + 1;
    if (c.column < menu.hoffset + 3) {
        menu.hoffset = std::max(c.column - 3, 0);
    } else if (c.column + c.width > menu.hoffset + shown - 3) {
        // With 80 columns shown from 0, a class at column 70 and 15 wide ends at 85, past 77, so
        // the offset becomes 8. The cap keeps the view inside the pad, and is 0 when the whole
        // menu fits.
        menu.hoffset = std::min(c.column + c.width - shown + 3, menu.width - shown);
    }
    show_pad();
    pager_message(method_at(cls, item).title.c_str());
}

// Builds the pad; false when there is nothing to show.
bool methmenu_build() {
    const method_list& list = deck.list;
    if (list.classes.empty()) {
        pager_complain("No methods defined.");
        return false;
    }
    // An existing pad is used again with its highlight; only a new pad gets the default one.
    if (menu.pad) return true;
    const int nclasses = class_count();
    // Each class takes its own width plus 3: its left edge and a blank on both sides of the text.
    // The extra 1 is the right border. Widths 8 and 12 with a total of 20 give 27 columns, edges
    // at 0 and 11, and text at 2 and 13.
    const int width = list.total_width + 3 * nclasses + 1;
    const int height = list.max_class + 4;
    // On 24 lines the largest class may hold 18 methods: the box is then 22 lines high and two
    // lines stay free.
    if (LINES < list.max_class + 6) {
        const int most = LINES - 6;
        pager_cleanup();
        velkor::error(ERR_MSG | ERR_EXIT, "Too many methods in one class to display (max %d)", most);
    }
    menu.width = width;
    if (width <= COLS) {
        menu.left = (COLS - width) / 2;
        menu.right = menu.left + width - 1;
    } else {
        menu.left = 0;
        menu.right = COLS - 1;
    }
    menu.top = (LINES - list.max_class - 5) / 2;
    menu.bottom = menu.top + height - 1;
    menu.hoffset = 0;
    menu.pad = newpad(height, width);
    WINDOW* pad = menu.pad;
    wattrset(pad, A_BOLD);
    gbox(pad, 0, 0, height - 1, width - 1);
    menu.edges.clear();
    int edge = 0;
    for (meth_class& c : deck.list.classes) {
        menu.edges.push_back(edge);
        // Stored in the list itself, because drawing and sideways scrolling read it; it must be
        // set before the first methmenu_draw_item.
        c.column = edge + 2;
        mvwaddstr(pad, 1, c.column, c.name.c_str());
        edge += c.width + 3;
    }
    gline(pad, 2, 0, 2, width - 1);
    // Starts at 1, since edge 0 is already the left side of the box.
    for (std::size_t k = 1; k < menu.edges.size(); ++k) gline(pad, 0, menu.edges[k], height - 1, menu.edges[k]);
    wattrset(pad, A_NORMAL);
    for (int k = 0; k < nclasses; ++k)
        for (int i = 0; i < list.classes[static_cast<std::size_t>(k)].count; ++i) methmenu_draw_item(k, i, false);
    // The first highlight: the last default choose method, else the first.
    menu.cls = 0;
    menu.item = 0;
    for (int k = 0; k < nclasses; ++k)
        for (int i = 0; i < list.classes[static_cast<std::size_t>(k)].count; ++i) {
            const meth_rec& m = method_at(k, i);
            if ((m.flags & METH_DEFAULT) && (m.flags & METH_CHOOSE)) {
                menu.cls = k;
                menu.item = i;
            }
        }
    return true;
}

// The soft keys while a pop-up is up: 1 and 4 to 8 blank.
void keys_for_popup() {
    // There is one place for saved keys, so saves must not nest: a second one before the restore
    // would keep the blanked keys.
    saved_keys = slk_save();
    for (int n : {1, 4, 5, 6, 7, 8}) slk_set(n, "", 1);
    slk_noutrefresh();
}

// The method whose hotkey letter is the key, searched cyclically from the
// one after the highlighted method; false when none has it.
bool find_hotkey(int key, int& cls, int& item) {
    const int lower = std::tolower(key);
    int k = menu.cls, i = menu.item;
    const int total = static_cast<int>(deck.list.methods.size());
    // After total steps the search is back at the highlighted method, so a letter that only this
    // method has still finds it. Stepping into a class lands on its item 0, which takes each class
    // to have a method.
    for (int n = 0; n <= total; ++n) {
        if (++i >= deck.list.classes[static_cast<std::size_t>(k)].count) {
            i = 0;
            k = (k + 1) % class_count();
        }
        const meth_rec& m = method_at(k, i);
        if (m.hotkey >= 0 &&
            std::tolower(static_cast<unsigned char>(m.name[static_cast<std::size_t>(m.hotkey)])) == lower) {
            cls = k;
            item = i;
            return true;
        }
    }
    return false;
}

}  // namespace

void popup_keys_save() { keys_for_popup(); }
void popup_keys_restore() { slk_reload(saved_keys); }

void methmenu_touch() {
    for (WINDOW* w : {pager_win.title, pager_win.pointer, pager_win.msg})
        if (w) {
            touchwin(w);
            wnoutrefresh(w);
        }
    // These two are only touched here, not queued like the windows above; pager_mark_pads marks
    // them for redrawing.
    if (pager_win.header) touchwin(pager_win.header);
    if (pager_win.data) touchwin(pager_win.data);
    pager_mark_pads(true);
    slk_touch();
    slk_noutrefresh();
    pager.update_pending = true;
}

void methmenu_run() {
    if (!methmenu_build()) return;
    const int saved_interval = refresh_suspend();
    keys_for_popup();
    touchwin(menu.pad);
    methmenu_highlight(menu.cls, menu.item);
    bool run = false;
    for (;;) {
        const int key = pager_getkey(pager_win.msg);
        if (key == KEY_F(3) || key == KEY_F(8) || key == KEY_CTRL_D) break;
        if (key == KEY_CR || key == KEY_ENTER) {
            run = true;
            break;
        }
        const int count = deck.list.classes[static_cast<std::size_t>(menu.cls)].count;
        if (key == KEY_DOWN || key == ' ' || key == KEY_CTRL_J) {
            if (menu.item + 1 < count) methmenu_highlight(menu.cls, menu.item + 1);
            else methmenu_highlight((menu.cls + 1) % class_count(), 0);
        } else if (key == KEY_UP || key == KEY_BACKSPACE || key == KEY_CTRL_H || key == KEY_DEL) {
            if (menu.item > 0) {
                methmenu_highlight(menu.cls, menu.item - 1);
            } else {
                // Adding the class count before subtracting 1 keeps the remainder from going
                // negative: from class 0 of 3 this gives 2.
                const int k = (menu.cls + class_count() - 1) % class_count();
                methmenu_highlight(k, deck.list.classes[static_cast<std::size_t>(k)].count - 1);
            }
        } else if (key == KEY_RIGHT || key == KEY_LEFT) {
            if (class_count() == 1) {
                beep();
                continue;
            }
            const int k = (menu.cls + (key == KEY_RIGHT ? 1 : class_count() - 1)) % class_count();
            // The row is kept where the new class is long enough: from item 6 into a class of 4
            // methods the highlight lands on item 3.
            methmenu_highlight(k, std::min(menu.item, deck.list.classes[static_cast<std::size_t>(k)].count - 1));
        } else if (key == KEY_CTRL_L || key == KEY_CTRL_R) {
            // clearok makes the next update repaint the whole screen. The table is queued first
            // and the pad last, so that the menu stays on top.
            clearok(curscr, TRUE);
            methmenu_touch();
            touchwin(menu.pad);
            show_pad();
        } else if (key > 0 && key < 128 && std::isalpha(key)) {
            int k, i;
            if (!find_hotkey(key, k, i)) {
                beep();
                continue;
            }
            methmenu_highlight(k, i);
            // A lower-case letter only moves the highlight; an upper-case one also runs the
            // method.
            if (std::isupper(key)) {
                run = true;
                break;
            }
        } else {
            beep();
        }
    }
    // The menu closes before the run, so that what the run reports stays
    // on the message line.
    methmenu_touch();
    pager_message("");
    slk_reload(saved_keys);
    refresh_resume(saved_interval);
    if (run) method_run(method_at(menu.cls, menu.item));
}

void methmenu_hotkey(int key) {
    const int lower = std::tolower(key);
    // List order decides here: the first method with the letter always wins, whereas find_hotkey
    // starts from the highlight.
    for (meth_rec& m : deck.list.methods) {
        if (m.hotkey < 0) continue;
        if (std::tolower(static_cast<unsigned char>(m.name[static_cast<std::size_t>(m.hotkey)])) == lower) {
            method_run(m);
            return;
        }
    }
    beep();
}

void methmenu_reload() {
    // The pad shows the old list's labels and layout. Clearing the pointer makes methmenu_build
    // draw a new one and reset the highlight.
    if (menu.pad) delwin(menu.pad);
    menu.pad = nullptr;
    methlist_reload(deck.list, deck.table, deck.filter ? &*deck.filter : nullptr);
    pager.menu_path = deck.list.path;
}

}  // namespace velkor
#endif
