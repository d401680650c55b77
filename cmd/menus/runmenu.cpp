// One menu level: a menu file read, shown and run with its own copy of the
// environment.  Variables its directives set disappear when it ends; a
// changed working directory stays.
#include "menu.h"
#include "screen.h"

namespace velkor::menus {

menu_rec* shown_menu = nullptr;

namespace {

// The after command of a level: the screen kept, its error output
// captured, the menu repainted only when the command wrote to the
// terminal.
constexpr unsigned AFTER_FLAGS = OPT_KEEP_SCREEN | OPT_WINDOW | OPT_CHECK_REDRAW;

}  // namespace

int runmenu(const std::string& spec) {
    menu_rec menu;
    menu.file = velkor::glob(spec);
    // The screen shows only what the rights grant.
    menu.drop_refused = true;
    char** saved = velkor::saveenv();

    if (readmenu(menu) == 0) {
        ++level;
        open_menu_window(menu);
        menu_rec* const parent = shown_menu;
        shown_menu = &menu;
        menu.name = menu_base_name(menu.file);
        bool passed = true;
        if (!menu.directives.empty()) passed = do_directives(menu.directives) != 0;
        if (passed) {
            if (menu.audit) run_audit(-1, velkor::glob(menu.title.value_or("")));
            if (buildmenu(menu) == 0) {
                interpret(menu);
                if (menu.after) runcmd(std::optional<std::string>(*menu.after), AFTER_FLAGS);
            }
        }
        if (top_request && level == 2) top_request = false;
        --level;
        shown_menu = parent;
        close_menu_window(menu);
    }
    velkor::restenv(saved);
    return 0;
}

}  // namespace velkor::menus
