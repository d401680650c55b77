// The Options pop-up: confirmation of actions, multiple prompting and
// printing the data.
#ifndef VELKOR_GUI
#include <string>

#include "actodeck.h"
#include "pager_screen.h"

namespace velkor {

namespace {

// Shows a small window of settings and actions over the table and handles its keys until the user
// leaves. Changes take effect at once through set_value, in the NOCONFIRM variable or in
// deck.prompt, so leaving the pop-up undoes nothing. The window is built at the first opening and
// kept. Soft keys and the refresh interval are set aside on entry and put back at the end.
constexpr int KEY_CTRL_D = 4;
constexpr int KEY_CR = 13;

struct option_item {
    const char* label;
    const char* value;  // "yes", "no " or nullptr (an action)
    int row;
};
// The order matters: set_value takes index 0 as the confirmation and any other index as the prompt
// setting. Both values are three characters wide, so that "no " fully overwrites "yes".
option_item items[] = {
    {"Confirm actions?", "yes", 3},
    {"Multiple prompt?", "no ", 5},
    {"Print data", nullptr, 7},
};
constexpr int NITEMS = 3;
constexpr int VALUE_COLUMN = 20;

WINDOW* win = nullptr;

void draw_item(int i, bool highlighted) {
    const option_item& it = items[i];
    const chtype on = highlighted ? (A_STANDOUT | A_REVERSE) : A_NORMAL;
    // The highlight goes on the value where there is one, and on the label only for an action.
    wattrset(win, it.value ? A_NORMAL : on);
    mvwaddstr(win, it.row, 2, it.label);
    if (it.value) {
        wattrset(win, on);
        mvwaddstr(win, it.row, VALUE_COLUMN, it.value);
    }
    wattrset(win, A_NORMAL);
}

void build() {
    if (win) return;
    win = newwin(9, 25, (LINES - 9) / 2, (COLS - 25) / 2);
    keypad(win, TRUE);
    wattrset(win, A_BOLD);
    gbox_win(win);
    mvwaddstr(win, 1, 2, "Options");
    gline(win, 2, 0, 2, 24);
    wattrset(win, A_NORMAL);
    for (int i = 0; i < NITEMS; ++i) draw_item(i, false);
}

void set_value(int i, bool yes) {
    items[i].value = yes ? "yes" : "no ";
    if (i == 0) {
        // The variable has the opposite sense: "yes" to confirming removes it.
        if (yes) velkor::unsetenv("NOCONFIRM");
        else velkor::setenv("NOCONFIRM", "TRUE");
    } else {
        deck.prompt = yes ? "MULTI" : "SINGLE";
    }
}

void show() {
    touchwin(win);
    wnoutrefresh(win);
    pager.update_pending = true;
}

}  // namespace

void options_menu() {
    build();
    const int saved_interval = refresh_suspend();
    popup_keys_save();
    int cur = 0;
    for (int i = 0; i < NITEMS; ++i) draw_item(i, i == cur);
    show();
    for (;;) {
        const int key = pager_getkey(pager_win.msg);
        if (key == KEY_F(3) || key == KEY_F(7) || key == KEY_CTRL_D) break;
        int next = cur;
        if (key == KEY_DOWN) {
            next = (cur + 1) % NITEMS;
        } else if (key == KEY_UP) {
            next = (cur + NITEMS - 1) % NITEMS;
        } else if (key == KEY_CR || key == KEY_ENTER || key == ' ') {
            if (!items[cur].value) {
                pager_print_pages();
                // Marks the table for redrawing after the printing; show() below then queues the
                // pop-up over it.
                methmenu_touch();
            } else {
                set_value(cur, items[cur].value[0] != 'y');
            }
        } else if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') {
            if (!items[cur].value) beep();
            else set_value(cur, key == 'y' || key == 'Y');
        } else {
            beep();
        }
        if (next != cur) draw_item(cur, false);
        cur = next;
        // Drawn even when the highlight has not moved, as the value may have changed.
        draw_item(cur, true);
        show();
    }
    methmenu_touch();
    popup_keys_restore();
    refresh_resume(saved_interval);
}

}  // namespace velkor
#endif
