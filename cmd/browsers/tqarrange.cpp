// tqarrange: shows the rows of a table and lets the user put them in
// another order, picking a row up and putting it down elsewhere; on
// acceptance it writes every row in the new order, as a table stream
// unless -h.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pager_screen.h"
#ifdef VELKOR_GUI
#include "pager_gui.h"
#endif

namespace {

constexpr velkor::command_block COMMAND{
    "tqarrange", "+hk:t:n:",
    "Usage: %s [-hknt] <table> [col...] [-d col...]"};

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    std::signal(SIGINT, SIG_IGN);
    error_init(COMMAND, argv[0]);
    pager_configure(pager_program::tqarrange);
    const char* keep_opt = nullptr;
    const char* no_data_text = nullptr;
    const char* title_opt = nullptr;
    bool header = true;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'h': header = false; break;
        case 'k': keep_opt = optarg; break;
        case 'n': no_data_text = optarg; break;
        case 't': title_opt = optarg; break;
        default: velkor::error(ERR_USAGE, nullptr);
        }
    }
    const int keep = pager_keep_option(keep_opt);

    // Operands: the table, output columns, then "-d" and display columns.
    const pager_operands ops = pager_table_operands(argc, argv);
    const char* table = ops.table;

    pager.open_mode = header ? "r" : "rt";
    pager_open(table);
    db_table* t = pager.table.get();

    pager_fixed_title(title_opt, "Place the items in the required order");

    std::vector<int> out_cols, shown;
    for (const char* n : ops.out_names) out_cols.push_back(pager_column(t, n));
    if (ops.display_list) {
        for (const char* n : ops.shown_names) shown.push_back(pager_column(t, n));
    } else {
        for (int i = 0; i < t->ncols; ++i) shown.push_back(i);
    }
    pager_set_columns(t, shown);
    pager_set_keep(keep);
    int need = 0;
    for (int col : out_cols) need = std::max(need, col + 1);

#ifdef VELKOR_GUI
    FILE* out = stdout;
    const int on_screen = gui_pager_init();
#else
    FILE* out = pager_terminal_setup(true);
    if (!out) out = stdout;
    pager_hook.pick_put = pick_put;
    const int on_screen = pager_init();
#endif
    if (!on_screen) {
        if (header) db_putexit(out, 1);
        std::fflush(out);
        if (no_data_text) std::fprintf(stderr, "%s\n", no_data_text);
        pager.table.reset();
        return 1;
    }
#ifdef VELKOR_GUI
    const int accepted = gui_loop();
#else
    const int accepted = pager_command_loop();
#endif
    if (!accepted) {
#ifdef VELKOR_GUI
        gui_cleanup();
#else
        pager_cleanup();
#endif
        if (header) db_putexit(out, 3);
        std::fflush(out);
        pager.table.reset();
        return 3;
    }
    // Every row is written: the rest of the input is read first.
    if (!pager.eof) pager_read_to_page(INT_MAX - 1);
#ifdef VELKOR_GUI
    gui_cleanup();
#else
    pager_cleanup();
#endif
    if (header) db_puthdr(t, out, out_cols);
    for (int p = 0; p < pager.npages; ++p) {
        const pager_page& pg = pager.pages[p];
        for (int i = 0; i < pager.items_per_page && pg.items[i].text; ++i) {
            pager_load_row(t, pg.items[i].raw.get());
            if (out_cols.empty()) db_put(t, out);
            else db_putproj(t, out, out_cols, need);
        }
    }
    std::fflush(out);
    pager.table.reset();
    return 0;
}
