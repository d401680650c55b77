// The yes/no question of the confirm directive and of -c, on the message
// line.
#include <string>

#include "menu.h"
#include "screen.h"

namespace velkor::menus {

int ask_confirm(const std::string& question) {
    std::string q = velkor::glob(question);
    const std::size_t n = static_cast<std::size_t>(std::max(COLS - 6, 0));
    for (std::size_t i = 0; i < q.size() && i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(q[i]);
        if (c < 32 || c == 127 || c >= 128) q[i] = ' ';
    }
    if (q.size() > n) {
        q.resize(n + 1);
        q[n] = '>';
    }
    message(false, q);
    waddch(message_window, ' ');
    wrefresh(message_window);
    echo();
    flushinp();
    const int key = read_key(message_window);
    noecho();
    clear_message();
    return key == 'Y' || key == 'y' || key == KEY_F(8);
}

}  // namespace velkor::menus
