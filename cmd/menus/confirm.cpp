// The yes/no question of the confirm directive and of -c, on the message
// line.
#include <cstdlib>
#include <string>

#ifdef VELKOR_GUI
#include "gui.h"
#endif
#include "menu.h"
#include "screen.h"

namespace velkor::menus {

int ask_confirm(const std::string& question) {
    std::string q = velkor::glob(question);
#ifdef VELKOR_GUI
    const std::size_t n = gui_mode ? 75 : static_cast<std::size_t>(std::max(COLS - 6, 0));
#else
    const std::size_t n = static_cast<std::size_t>(std::max(COLS - 6, 0));
#endif
    for (std::size_t i = 0; i < q.size() && i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(q[i]);
        if (c < 32 || c == 127 || c >= 128) q[i] = ' ';
    }
    if (q.size() > n) {
        q.resize(n + 1);
        q[n] = '>';
    }
#ifdef VELKOR_GUI
    if (gui_mode) {
        // The server asks in the window of the menu last addressed; the
        // option's dialog and label tell it which run asks.
        const char* dialog = std::getenv("GUI_DIALOG");
        const char* option = std::getenv("MENU_OPTION");
        const auto reply = velkor::GUI_rpc("%s MenuConfirm %s \"%s\" \"%s\"", gui_last_widget.c_str(),
                                           dialog ? dialog : "", velkor::slosh_str(option ? option : "").c_str(),
                                           velkor::slosh_str(q).c_str());
        return reply && !reply->empty() && reply->front() == '1';
    }
#endif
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
