// The prompt directive on the terminal: one field in the message window,
// boxed, with the option's label in its top border and the field editor's
// soft keys.
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "format.h"
#ifdef VELKOR_GUI
#include "gui.h"
#endif
#include "menu.h"
#include "screen.h"

namespace velkor::menus {

// May be null; promptvar() then leaves the top border without a label.
const option_rec* current_option = nullptr;

#ifdef VELKOR_GUI
namespace {

// The prompt as a request to the GUI server, in the window of the menu
// last addressed: the format, the prompt text and its length, the value
// the variable has.  "accept VALUE" sets the variable.
int gui_promptvar(const std::string& var, const std::string& text, const std::optional<std::string>& format) {
    const std::string ptext = velkor::glob(text);
    // A format gives the width by its leading digits, so "8.2" asks for 8. Without one, the prompt
    // text is taken off 75: a text of 6 characters leaves 69.
    const int width = format ? std::atoi(format->c_str()) : 75 - static_cast<int>(ptext.size());
    if (format && width < 1) {
        message(true, "Prompt: Illegal format width");
        return 0;
    }
    std::string options;
    if (format) options += " -format " + *format;
    options += " -prompt \"" + velkor::slosh_str(ptext) + "\" -length " + std::to_string(width);
    if (const char* cur = std::getenv(var.c_str())) {
        std::string value = cur;
        if (format) {
            // A value that fmtextern cannot convert goes out as it stands in the environment.
            if (auto shown = velkor::fmtextern(value, format->c_str(), true)) value = *shown;
        }
        options += " -value \"" + velkor::slosh_str(value) + "\"";
    }
    const char* dialog = std::getenv("GUI_DIALOG");
    const char* option = std::getenv("MENU_OPTION");
    const auto reply = velkor::GUI_rpc("%s Prompt %s \"%s\" %s", gui_last_widget.c_str(), dialog ? dialog : "",
                                       velkor::slosh_str(option ? option : "").c_str(), options.c_str());
    if (!reply || reply->compare(0, 6, "accept") != 0) return 0;
    // The value starts behind "accept" and one blank, at index 7. A bare "accept" therefore sets
    // the variable to an empty string.
    std::string value = reply->size() > 7 ? reply->substr(7) : std::string();
    if (format) {
        if (auto in = velkor::fmtintern(value, format->c_str())) value = *in;
    }
    velkor::setenv(var.c_str(), value.c_str());
    return 1;
}

}  // namespace
#endif

// Gives 1 once the variable is set, and 0 for an illegal width, a refused value or an abandoned
// field; the variable then keeps what it had.
int promptvar(const std::string& var, const std::string& text, const std::optional<std::string>& format) {
#ifdef VELKOR_GUI
    if (gui_mode) return gui_promptvar(var, text, format);
#endif
    if (dirty) {
        redraw_if_needed(true);
        dirty = false;
    }
    WINDOW* w = message_window;
    const int width_w = getmaxx(w);
    const std::string ptext = velkor::glob(text);
    // The prompt text starts at column 2 and one blank follows it: 5 characters fill columns 2 to
    // 6, and the field starts at 8.
    const int c = static_cast<int>(ptext.size()) + 3;

    // The widest field that stays off the right border. With 80 columns and the field at 8 this is
    // 70, so it ends at column 77.
    int width = width_w - c - 2;
    if (format) {
        width = std::atoi(format->c_str());
        if (width <= 0) {
            beep();
            message(true, "Prompt: Illegal format width");
            return 0;
        }
        if (width > width_w - c - 2) {
            beep();
            message(true, "Prompt: field width too large");
            return 0;
        }
    }
    // Only reached without a format, when the prompt text leaves no room.
    if (width < 1) width = 1;

    std::string value;
    if (const char* cur = std::getenv(var.c_str())) {
        value = cur;
        if (format) {
            if (auto shown = velkor::fmtextern(value, format->c_str(), true)) value = *shown;
        }
    }
    if (value.size() > static_cast<std::size_t>(width)) value.resize(static_cast<std::size_t>(width));

    werase(w);
    wattron(w, A_BOLD);
    box(w, ACS_VLINE, ACS_HLINE);
    wattroff(w, A_BOLD);
    // Taken after the width checks, so their early returns have no labels to restore.
    const velkor::slk_labels saved = velkor::slk_save();
    slk_set(1, "", 1);
    slk_set(2, "", 1);
    slk_set(4, "", 1);
    slk_set(5, "Insert", 1);
    slk_set(6, "Del Chr", 1);
    slk_set(7, "Clr Fld", 1);
    slk_noutrefresh();
    // These numbers must match the labels set above: Insert on 5, Del Chr on 6, Clr Fld on 7.
    velkor::edit_keys[0] = 5;
    velkor::edit_keys[1] = 6;
    velkor::edit_keys[2] = 7;
    if (current_option) {
        const std::string label = velkor::glob(current_option->label);
        const int at = std::max((width_w - static_cast<int>(label.size())) / 2, 0);
        mvwaddnstr(w, 0, at, label.c_str(), std::min(static_cast<int>(label.size()), width_w - at));
    }
    mvwaddnstr(w, 1, 2, ptext.c_str(), std::min(static_cast<int>(ptext.size()), std::max(width_w - 2, 0)));
    wattron(w, A_UNDERLINE);
    // Blanks fill a copy, so the underline shows the whole field while value keeps its own length.
    std::string field = value;
    field.resize(static_cast<std::size_t>(width), ' ');
    mvwaddnstr(w, 1, c, field.c_str(), std::min(width, std::max(width_w - c, 0)));
    wattroff(w, A_UNDERLINE);
    velkor::insert_mode = 1;

    bool accepted = false;
    for (;;) {
        bool changed = false;
        field_alarm_start();
        // Cleared first and copied before field_alarm_stop(), so that only an interruption of
        // getfield itself counts as EINTR below.
        errno = 0;
        const int key = velkor::getfield(w, 1, c, width, A_UNDERLINE, value, changed);
        const int err = errno;
        field_alarm_stop();
        wattrset(w, A_NORMAL);
        // An interrupted read resumes the edit; any other -1, or F3, abandons it.
        if (key == -1 && err == EINTR) continue;
        if (key == -1 || key == KEY_F(3)) break;
        // Checked for whatever key ended the edit, before that key is looked at. A refused value
        // ends the prompt with nothing stored.
        if (format) {
            if (auto msg = velkor::fmtcheck(value, format->c_str())) {
                beep();
                message(true, *msg);
                break;
            }
        }
        if (key == '\r' || key == '\n' || key == KEY_F(8) || key == KEY_ENTER) {
            std::string stored = value;
            if (format) {
                if (auto in = velkor::fmtintern(value, format->c_str())) stored = *in;
            }
            velkor::setenv(var.c_str(), stored.c_str());
            accepted = true;
            break;
        }
        // Any other key leaves the value alone and goes back to the field.
        beep();
    }

    // Every way out of the loop passes here, so the caller's soft keys return whether or not a
    // value was accepted.
    velkor::slk_reload(saved);
    clear_message();
    if (!accepted) return 0;
    option_start = std::time(nullptr);
    return 1;
}

}  // namespace velkor::menus
