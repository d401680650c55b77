// The message line at the bottom of the screen and the error window of
// the menu file reader, in terminal mode.  Texts from menu files and
// commands are written as plain text and clipped at the window's edge.
#include <algorithm>
#include <cstdio>
#include <string>

#include "menu.h"
#include "screen.h"

namespace velkor::menus {

bool message_shown = false;

namespace {

// Writes text at (row, col) of the window, cut at its right edge.
void put_clipped(WINDOW* win, int row, int col, const std::string& text) {
    const int room = getmaxx(win) - col;
    if (room <= 0) return;
    mvwaddnstr(win, row, col, text.c_str(), std::min(room, static_cast<int>(text.size())));
}

void wait_on(WINDOW* win, int row, int col) {
    put_clipped(win, row, col, "Press any key to continue");
    wrefresh(win);
    read_key(win);
}

void bold_box(WINDOW* win) {
    wattron(win, A_BOLD);
    box(win, ACS_VLINE, ACS_HLINE);
    wattroff(win, A_BOLD);
}

// The error window: 10 rows at row 4, column 10, made on first use.
class terminal_errors : public menu_sink {
public:
    void error(const std::string& file, int line, int index, const std::string& text) override {
        WINDOW* w = window();
        if (line > 0) {
            if (index == 1 || !titled_) {
                werase(w);
                box(w, 0, 0);
                put_clipped(w, 0, 2, " Errors found in " + file + " ");
                titled_ = true;
            }
            // Rows 2 to 8 hold errors; later ones are counted, not shown.
            const int row = index + 1;
            if (row <= 8) put_clipped(w, row, 2, "line " + std::to_string(line) + ": " + text);
        } else {
            werase(w);
            box(w, 0, 0);
            put_clipped(w, 2, 2, text);
            titled_ = false;
        }
    }

    void wait() override {
        WINDOW* w = window();
        wait_on(w, 9, 2);
        werase(w);
        wrefresh(w);
        titled_ = false;
    }

    void message(bool wait, const std::string& text) override { menus::message(wait, text); }
    void clear_message() override { menus::clear_message(); }

private:
    WINDOW* window() {
        if (!win_) {
            win_ = newwin(10, COLS - velkor::compat_narrow - 10, 4, 10);
            keypad(win_, TRUE);
        }
        return win_;
    }

    WINDOW* win_ = nullptr;
    bool titled_ = false;
};

}  // namespace

menu_sink& terminal_sink() {
    static terminal_errors sink;
    return sink;
}

void message(bool wait, const std::string& text) {
#ifdef VELKOR_GUI
    // In GUI mode standard error is a dialog: the text is one line of it.
    if (gui_mode) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
#endif
    if (dirty) {
        redraw_if_needed(true);
        dirty = false;
    }
    WINDOW* w = message_window;
    if (message_shown) werase(w);
    werase(w);
    bold_box(w);
    put_clipped(w, 1, 2, text);
    if (wait) {
        wait_on(w, 2, COLS - 27);
        werase(w);
        wrefresh(w);
        message_shown = false;
    } else {
        wrefresh(w);
        message_shown = true;
    }
}

void message_box(bool failed, vec lines) {
#ifdef VELKOR_GUI
    if (gui_mode) {
        if (lines.size() == 1) {
            message(false, lines.front());
        } else {
            for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        }
        return;
    }
#endif
    if (failed) beep();
    if (lines.empty()) return;
    if (lines.size() == 1) {
        message(false, lines.front());
        return;
    }
    const int height = std::min(static_cast<int>(lines.size()) + 2, LINES - 6);
    if (height < 3) return;
    WINDOW* w = newwin(height, getmaxx(message_window), LINES - height, 0);
    if (!w) return;
    window_setup(w);
    const std::size_t per_page = static_cast<std::size_t>(height - 2);
    const std::size_t cut = static_cast<std::size_t>(std::max(COLS - 4, 0));
    for (std::size_t first = 0; first < lines.size(); first += per_page) {
        werase(w);
        bold_box(w);
        for (std::size_t i = 0; i < per_page && first + i < lines.size(); ++i) {
            const std::string& line = lines[first + i];
            put_clipped(w, static_cast<int>(i) + 1, 2, line.substr(0, std::min(cut, line.size())));
        }
        wait_on(w, height - 1, COLS - 27);
        werase(w);
    }
    delwin(w);
    if (shown_menu) repaint_menu_window(*shown_menu);
    clear_message();
}

void clear_message() {
#ifdef VELKOR_GUI
    if (gui_mode) return;
#endif
    werase(message_window);
    wrefresh(message_window);
    message_shown = false;
}

}  // namespace velkor::menus
