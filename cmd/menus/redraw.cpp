// Whether the menu must be repainted after a directive or command: the
// terminal driver advances the terminal's modification time whenever
// anything writes to it.
#include <sys/stat.h>

#include "menu.h"
#include "screen.h"

namespace velkor::menus {

std::time_t option_start = 0;
bool dirty = false;

bool tty_written() {
    if (option_start == 0) return false;
    struct stat st;
    if (fstat(tty_fd, &st) != 0) return true;
    return st.st_mtime >= option_start;
}

void redraw_if_needed(bool refresh) {
    if (tty_written()) {
        clearok(curscr, TRUE);
        if (refresh) doupdate();
    }
    option_start = 0;
}

}  // namespace velkor::menus
