// Whether the menu must be repainted after a directive or command: the
// terminal driver advances the terminal's modification time whenever
// anything writes to it.
#include "menu.h"
#include "screen.h"

namespace velkor::menus {

std::time_t option_start = 0;
bool dirty = false;

bool tty_written() {
    if (option_start == 0) return false;
    // The clock's resolution is taken into account by tty_last_write.
    const std::optional<std::time_t> last = tty_last_write();
    return !last || *last >= option_start;
}

void redraw_if_needed(bool refresh) {
    if (tty_written()) {
        clearok(curscr, TRUE);
        if (refresh) doupdate();
    }
    option_start = 0;
}

}  // namespace velkor::menus
