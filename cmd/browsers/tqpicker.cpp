// tqpicker: lets the user choose one row, or several, of a table on the
// screen and writes the chosen rows to its standard output, as a table
// stream with -H.  Scripts, forms and tqact capture that output.
#include <unistd.h>

#include <cctype>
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
    "tqpicker", "+fhHk:l:mMt:n:R:F:K:",
    "Usage: %s [-FfHkKlmMnRt] <table> [col...] [-d col...]"};

struct output_plan {
    FILE* stream = nullptr;
    std::vector<int> cols;  // empty: the whole row
    bool header = false;
    int need = 0;
};

// Writes the row in the handle's buffer.
void put_row(velkor::db_table* t, const output_plan& out) {
    if (out.cols.empty()) velkor::db_put(t, out.stream);
    else velkor::db_putproj(t, out.stream, out.cols, out.need);
}

void put_header(velkor::db_table* t, const output_plan& out) {
    if (out.header) velkor::db_puthdr(t, out.stream, out.cols);
}

output_plan out;

#ifdef VELKOR_GUI
// The widget's accepted rows, written as they are named.
void accept_header() { put_header(velkor::pager.table.get(), out); }
void accept_line(const velkor::pager_line& item) {
    velkor::db_table* t = velkor::pager.table.get();
    velkor::pager_load_row(t, item.raw.get());
    put_row(t, out);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    std::signal(SIGINT, SIG_IGN);
    error_init(COMMAND, argv[0]);
    pager_configure(pager_program::tqpicker);
    const char* keep_opt = nullptr;
    const char* hilite_opt = nullptr;
    const char* no_data_text = nullptr;
    const char* title_opt = nullptr;
    const char* key_opt = nullptr;  // the key columns of a reload
    bool header = false;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'f': pager.always_show = true; break;
        case 'h': pager.title_row = false; break;
        case 'H': header = true; break;
        case 'k': keep_opt = optarg; break;
        case 'K': key_opt = optarg; break;
        case 'l': hilite_opt = optarg; break;
        case 'm': pager.selection = true; break;
        case 'M':
            pager.selection = true;
            pager.offer_current = true;
            break;
        case 'n': no_data_text = optarg; break;
        case 't': title_opt = optarg; break;
        default:
            if (!pager_refresh_option(c, optarg)) velkor::error(ERR_USAGE, nullptr);
        }
    }
    const int keep = pager_keep_option(keep_opt);

    // Operands: the table, output columns, then "-d" and display columns.
    const pager_operands ops = pager_table_operands(argc, argv);
    const char* table = ops.table;

    pager.open_mode = header ? "r" : "rt";
    pager_open(table);
    db_table* t = pager.table.get();

    pager_fixed_title(title_opt, pager.selection ? "Please select the item(s)" : "Please select an item");

    out.header = header;
    for (const char* n : ops.out_names) out.cols.push_back(pager_column(t, n));
    if (pager.selection) {
        pager.sel_column = db_getcol(t, "_SeL_");
        if (pager.sel_column >= 0 && out.cols.empty())
            for (int i = 0; i < t->ncols; ++i)
                if (i != pager.sel_column) out.cols.push_back(i);
    }
    std::vector<int> shown;
    if (ops.display_list) {
        for (const char* n : ops.shown_names) shown.push_back(pager_column(t, n));
    } else {
        for (int i = 0; i < t->ncols; ++i)
            if (i != pager.sel_column) shown.push_back(i);
    }
    pager_set_hilite(t, hilite_opt);
    // Key columns find the current and the selected rows again after a
    // reload; they are needed only with an interval.
    if (pager.refresh_interval > 0) pager_set_key_columns(key_opt ? key_opt : std::getenv("DBKEY"));
    pager_set_columns(t, shown);
    pager_set_keep(keep);
    for (int col : out.cols) out.need = std::max(out.need, col + 1);

#ifdef VELKOR_GUI
    out.stream = stdout;
    gui_hook.accept_header = accept_header;
    gui_hook.accept_line = accept_line;
    const int on_screen = gui_pager_init();
#else
    out.stream = pager_terminal_setup(true);
    if (!out.stream) out.stream = stdout;
    const int on_screen = pager_init();
#endif
    if (!on_screen) {
        if (pager.no_data) {
            if (header) db_putexit(out.stream, 1);
            std::fflush(out.stream);
            if (no_data_text) std::fprintf(stderr, "%s\n", no_data_text);
            pager.table.reset();
            return 1;
        }
        // A single row: no screen.
        put_header(t, out);
        put_row(t, out);
        std::fflush(out.stream);
        pager.table.reset();
        return 0;
    }
#ifdef VELKOR_GUI
    // The accept request writes the rows itself.
    const int accepted = gui_loop();
    gui_cleanup();
    if (!accepted && header) db_putexit(out.stream, 3);
    std::fflush(out.stream);
    pager.table.reset();
    return accepted ? 0 : 3;
#else
    if (!pager_command_loop()) {
        pager_cleanup();
        if (header) db_putexit(out.stream, 3);
        std::fflush(out.stream);
        pager.table.reset();
        return 3;
    }
    // Preselected rows further on are chosen too: the rest is read first.
    if (pager.selection && pager.sel_column >= 0 && !pager.eof) pager_read_to_page(INT_MAX - 1);
    pager_cleanup();
    put_header(t, out);
    if (pager.selection) {
        for (int p = 0; p < pager.npages; ++p) {
            const pager_page& pg = pager.pages[p];
            if (pg.nselected == 0) continue;
            for (int i = pager.page_head; i < pager.items_per_page && pg.items[i].text; ++i) {
                if (!pg.items[i].selected) continue;
                pager_load_row(t, pg.items[i].raw.get());
                put_row(t, out);
            }
        }
    } else if (const pager_line* item = pager_item(pager.cur_page, pager_current_index())) {
        pager_load_row(t, item->raw.get());
        put_row(t, out);
    }
    std::fflush(out.stream);
    pager.table.reset();
    return 0;
#endif
}
