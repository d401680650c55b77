// Running the options the user chooses in a menu level until the level
// ends: the option's directives, then its action or its submenu, the
// audit of the run, and whether the level goes on.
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
            current_option = &o;
            const int passed = do_directives(o.directives);
            current_option = nullptr;
            if (!passed) {
                if (buildmenu(menu) < 0) return 0;
                continue;
            }
            rebuild = true;
        }

        if (o.action) {
            const std::optional<std::string> action = o.action;
            const int status = runcmd(action, o.flags);
            if (o.flags & OPT_AUDIT) run_audit(status, velkor::glob(o.label));
            if (status == 0 && (o.flags & OPT_NORETURN)) {
                repaint_menu_window(menu);
                return 0;
            }
            if (use_stderr) return 0;
        } else if (o.submenu) {
            const std::string submenu = *o.submenu;
            if (o.flags & OPT_AUDIT) run_audit(-1, label);
            runmenu(submenu);
            if (top_request) return 0;
            repaint_menu_window(menu);
            set_labels(&menu);
            menu.current = static_cast<std::uint16_t>(chosen);
        }
        if (o.return_value) return 0;

        if (rebuild && buildmenu(menu) < 0) return 0;
    }
}

}  // namespace velkor::menus
