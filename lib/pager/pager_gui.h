// The pager's GUI side: in the GUI builds the page store works as in the
// terminal builds, but instead of drawing, the pager creates one list
// widget on the GUI server and answers the widget's requests for lines.
// The user scrolls, selects, moves and searches in the widget; the program
// learns the outcome from the requests (accept, move, exit).
//
// Lines are numbered by data index: a line's place in the page store
// counted from 0 over all pages (page times items_per_page plus item).
// The widget counts its header lines first, so a widget row less HeadLen
// is a data index.  Data blocks carry no end marker: the counts in the
// window's -HeadLen and in the SendData and SendRSPage commands say how
// many lines follow.
#pragma once

#include <string>

#include "scroll.h"

namespace velkor {

// What a program adds to the GUI loop.  A hook left unset is not called.
struct gui_hooks {
    // tqpicker, choose: the output of an accepted line; accept_header runs
    // once before the first (tqpicker -H).
    void (*accept_header)() = nullptr;
    void (*accept_line)(const pager_line& item) = nullptr;
    // actodeck: the icon view and its two bar switches; the method menu
    // text for " -menu"; the words of its own requests.
    bool icon_view = false;
    int button_bar = 0;
    int menu_bar = 0;
    std::string (*guimenu_list)() = nullptr;
    void (*icon_send_data)(int first, int count) = nullptr;
    void (*icon_properties)(const char* rest) = nullptr;
    void (*guimenu_method_msg)(const char* rest) = nullptr;
    // Whether asynchronous methods are outstanding, and their reaping.
    bool (*methods_outstanding)() = nullptr;
    void (*method_reap_async)() = nullptr;
};
extern gui_hooks gui_hook;

// The window object's name once the window exists.
extern std::string gui_window_name;

// The GUI builds' start: the input's header and first line, the
// connection, the window and its header lines; 1 to serve the widget, 0
// when the program must not show its data (no data, or a single row of a
// chooser) -- then no connection was made.
int gui_pager_init();
// Serves the widget's requests: 1 when the user accepted, 0 when the
// window was left.
int gui_loop();
// Ends the connection and closes the input unless it is at its end.
void gui_cleanup();

// Answers SendData for count lines from data index first.
void gui_send_data(long first, long count);
// The line of a data index, reading on: its page and item, true when it
// exists; otherwise the last existing line (false, and page -1 when there
// is no data at all).
bool gui_locate_line(long index, int& page, int& item);
// Answers print (line mode: first data index and count) and RSprint (page
// mode: first and last page from 1).
void gui_print(const std::string& target, long first, long count_or_last, bool page_mode);
// The selection and highlight list of the lines from (fp, fi) to (lp, li).
std::string gui_selection_list(int fp, int fi, int lp, int li);
void gui_send_header();
int gui_header_width();
// The reload of the GUI builds (the refresh check's reload).
void gui_reload();

// The request handlers of scroll's page mode, exposed for the loop.
void gui_send_rs_page(long page);
void gui_rs_search(const std::string& args);

}  // namespace velkor
