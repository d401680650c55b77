// Running the options the user chooses in a menu level until the level
// ends.
#include <ctime>

#include "menu.h"
#include "screen.h"

namespace velkor::menus {

int interpret(menu_rec& menu) {
    for (;;) {
        const int chosen = getcmd(menu);
        if (chosen < 0) return 0;
        option_rec& o = *menu.options[static_cast<std::size_t>(chosen)];

        const std::string label = velkor::glob(o.label);
        velkor::setenv("TITLE", label.c_str());
        velkor::setenv("MENU_OPTION", label.c_str());
        option_start = std::time(nullptr);

        bool rebuild = false;
        if (!o.directives.empty()) {
            if (!do_directives(o.directives)) {
                if (buildmenu(menu) < 0) return 0;
                continue;
            }
            rebuild = true;
        }

        if (o.action) {
            // Actions run with the command runner; until it is there,
            // choosing such an option beeps.
            beep();
        } else if (o.submenu) {
            const std::string submenu = *o.submenu;
            const bool returns = o.return_value.has_value();
            runmenu(submenu);
            if (top_request) return 0;
            repaint_menu_window(menu);
            set_labels(&menu);
            menu.current = static_cast<std::uint16_t>(chosen);
            if (returns) return 0;
        }

        if (rebuild && buildmenu(menu) < 0) return 0;
    }
}

}  // namespace velkor::menus
