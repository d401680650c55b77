// One menu level: a menu file read, shown and run with its own copy of the
// environment.  Variables its directives set disappear when it ends; a
// changed working directory stays.
#include "menu.h"
#include "screen.h"

namespace velkor::menus {

int runmenu(const std::string& spec) {
    menu_rec menu;
    menu.file = velkor::glob(spec);
    // The screen shows only what the rights grant.
    menu.drop_refused = true;
    char** saved = velkor::saveenv();

    if (readmenu(menu) == 0) {
        ++level;
        open_menu_window(menu);
        menu.name = menu_base_name(menu.file);
        bool passed = true;
        if (!menu.directives.empty()) passed = do_directives(menu.directives) != 0;
        if (passed && buildmenu(menu) == 0) interpret(menu);
        if (top_request && level == 2) top_request = false;
        --level;
        close_menu_window(menu);
    }
    velkor::restenv(saved);
    return 0;
}

}  // namespace velkor::menus
