// The screen of a menu level: the title line, the options that the user's
// capabilities and their conditions allow, laid out near the middle of the
// screen.
#include <algorithm>

#include "menu.h"
#include "screen.h"

namespace velkor::menus {

namespace {

// Whether an option stays: its capability expression grants it and its
// when list holds.  Both are tested once and then dropped.  The rights are
// taken from the environment once for the whole level: the when commands
// run in processes of their own and change none of them.  While they are
// the rights the reader answered the expressions against (no directive of
// the menu changed them), the reader's answers stand.
bool option_allowed(option_rec& o, const velkor::cap_rights& rights, bool as_read) {
    if (o.capabilities) {
        const int answer = as_read && o.cap_answer >= 0 ? o.cap_answer : rights.has_cap(o.capabilities->c_str());
        if (answer != 1) return false;
    }
    if (!o.when.empty() && !do_directives(o.when)) return false;
    o.capabilities.reset();
    o.when.clear();
    return true;
}

}  // namespace

int buildmenu(menu_rec& menu) {
    WINDOW* w = menu.window;
    werase(w);

    const std::string title = velkor::glob(menu.title.value_or(""));
    velkor::setenv("MENU_TITLE", title.c_str());
    const std::string line = velkor::newtitle(COLS, title.c_str(), menu.name.c_str(), 0);
    wattron(w, A_REVERSE);
    mvwaddnstr(w, 0, 0, line.c_str(), std::min(static_cast<int>(line.size()), getmaxx(w)));
    wattroff(w, A_REVERSE);

    auto& opts = menu.options;
    const velkor::cap_rights rights;
    const bool as_read = menu.rights && *menu.rights == rights;
    opts.erase(std::remove_if(opts.begin(), opts.end(),
                              [&rights, as_read](auto& o) { return !option_allowed(*o, rights, as_read); }),
               opts.end());
    menu.count = static_cast<std::uint16_t>(opts.size());
    if (menu.current >= menu.count) menu.current = 0;

    if (menu.count == 0) {
        message(true, "This option is not supported on your system");
        clear_message();
        return -1;
    }
    if (menu.count > LINES - 5) {
        errmsgf("Too many options to display (max %d on this screen)", LINES - 5);
        errmsg_wait();
        return -1;
    }

    const int spacing = menu.count <= (LINES - 4) / 2 ? 2 : 1;
    const int half = (COLS - static_cast<int>(menu.width)) / 2;
    const int col = half > 2 ? half - 3 : 0;
    for (int j = 0; j < menu.count; ++j) {
        option_rec& o = *opts[static_cast<std::size_t>(j)];
        o.row = static_cast<std::int16_t>(2 + j * spacing);
        o.col = static_cast<std::int16_t>(col);
        const std::string label = velkor::glob(o.label);
        wmove(w, o.row, col + 2);
        const int room = getmaxx(w) - (col + 2);
        if (room > 0) waddnstr(w, label.c_str(), std::min(room, static_cast<int>(label.size())));
        wclrtoeol(w);
    }
    return 0;
}

}  // namespace velkor::menus
