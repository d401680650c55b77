// tqpage: shows a table, or a table stream on standard input, screen by
// screen.  It writes nothing to standard output.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pager_screen.h"
#ifdef VELKOR_GUI
#include "pager_gui.h"
#endif

namespace {

// Opens a table through the shared pager object, settles the title and the columns to show, and
// runs the pager's loop in the curses or the GUI build. The table has to be open before column
// names can be resolved to numbers. Viewing ends with status 0 however the user leaves; an empty
// table gives 1.
constexpr velkor::command_block COMMAND{"tqpage", "+hk:l:n:t:DR:F:", "Usage: %s [-DFklnRt] [table] [col...]"};

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init(COMMAND, argv[0]);
    pager_configure(pager_program::tqpage);
    const char* keep_opt = nullptr;
    const char* hilite_opt = nullptr;
    const char* no_data_text = nullptr;
    const char* title_opt = nullptr;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'h': pager.title_row = false; break;
        case 'k': keep_opt = optarg; break;
        case 'l': hilite_opt = optarg; break;
        case 'n': no_data_text = optarg; break;
        case 't': title_opt = optarg; break;
        case 'D': pager.print = false; break;
        default:
            if (!pager_refresh_option(c, optarg)) velkor::error(ERR_USAGE, nullptr);
        }
    }
    const int keep = pager_keep_option(keep_opt);

    // The increment leaves optind at the first column name, where the loop further down starts.
    const char* table = optind < argc ? argv[optind++] : "-";
    // Only the table's own dictionary (or stream header) may set the title.
    velkor::unsetenv("DBTITLE");
    pager_open(table);
    db_table* t = pager.table.get();

    // Read after pager_open, because opening the table is what may set it.
    const char* dbtitle = std::getenv("DBTITLE");
    const char* title = std::getenv("TITLE");
    pager.has_title = true;
    pager.title_given = title_opt != nullptr;
    // The first match wins: -t, a DBTITLE that is not empty, TITLE, then the table's name unless
    // it starts with "-".
    if (title_opt) pager.title = title_opt;
    else if (dbtitle && *dbtitle) pager.title = dbtitle;
    else if (title) pager.title = title;
    else if (table[0] != '-') pager.title = table;
    else pager.has_title = false;

    std::vector<int> cols;
    for (int i = optind; i < argc; ++i) {
        cols.push_back(pager_column(t, argv[i]));
    }
    // With no columns named, the whole table is shown: for ncols = 3, columns 0, 1 and 2.
    if (cols.empty())
        for (int i = 0; i < t->ncols; ++i) cols.push_back(i);

    pager_set_hilite(t, hilite_opt);
    pager_set_columns(t, cols);
    pager_set_keep(keep);

    pager_hook.print_pages = pager_print_pages;
#ifdef VELKOR_GUI
    const int on_screen = gui_pager_init();
#else
    pager_terminal_setup(false);
    const int on_screen = pager_init();
#endif
    if (!on_screen) {
        if (no_data_text) {
            std::fprintf(stderr, "%s\n", no_data_text);
        } else {
            velkor::error(ERR_MSG, "No data to display");
        }
        pager.table.reset();
        return 1;
    }
#ifdef VELKOR_GUI
    gui_loop();
    gui_cleanup();
#else
    pager_command_loop();
    pager_cleanup();
#endif
    // t points into this handle and must not be used after the reset.
    pager.table.reset();
    return 0;
}
