// Running a directive list: the menu-level list when a level starts, an
// option's list before its action or submenu, and an option's when list.
#include <unistd.h>

#include <cctype>

#include "menu.h"
#include "screen.h"

namespace velkor::menus {

namespace {

bool has_backquote(const std::optional<std::string>& s) { return s && s->find('`') != std::string::npos; }

bool run_one(const directive_rec& d) {
    const std::string arg1 = d.arg1.value_or("");
    switch (d.type) {
    case DIR_CD: {
        const std::string dir = velkor::glob(arg1);
        if (chdir(dir.c_str()) != 0) {
            message(true, "Could not change to directory " + dir);
            return false;
        }
        return true;
    }
    case DIR_SET:
        if (has_backquote(d.arg2)) dirty = true;
        // A set without a value makes the variable empty.
        velkor::setenv(arg1.c_str(), velkor::glob(d.arg2.value_or("")).c_str());
        return true;
    case DIR_IF: return velkor::run_command_quiet(arg1.c_str()) == 0;
    case DIR_EVAL:
        if (has_backquote(d.arg1)) dirty = true;
        velkor::evalvars(velkor::glob(arg1), false);
        return true;
    case DIR_CONFIRM: return ask_confirm(d.arg1.value_or("Confirm $MENU_OPTION?")) != 0;
    case DIR_VERIFY:
        if (velkor::run_command_quiet(arg1.c_str()) == 0) return true;
        if (!gui_mode) beep();
        message(true, velkor::glob(d.arg2.value_or("")));
        return false;
    case DIR_WHEN: return velkor::test_command(arg1.c_str()) != 0;
    case DIR_BEFORE:
        dirty = true;
        return velkor::test_command(arg1.c_str()) != 0;
    case DIR_PROMPT: {
        // "FORMAT#VAR" when the directive gave a column format.
        std::optional<std::string> format;
        std::string var = arg1;
        if (!arg1.empty() && std::isdigit(static_cast<unsigned char>(arg1.front()))) {
            const std::size_t hash = arg1.find('#');
            format = arg1.substr(0, hash);
            var = hash == std::string::npos ? std::string() : arg1.substr(hash + 1);
        }
        return promptvar(var, d.arg2.value_or(""), format) != 0;
    }
    case DIR_CHOOSE:
        dirty = true;
        return run_choose_directive(arg1, d.arg2.value_or("")) == 0;
    default: return false;
    }
}

}  // namespace

int do_directives(const directive_list& list) {
    for (const directive_rec& d : list)
        if (!run_one(d)) return 0;
    return 1;
}

}  // namespace velkor::menus
