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

namespace {

constexpr velkor::command_block COMMAND{
    "tqarrange", "+hk:t:n:",
    "Usage: %s [-hknt] <table> [col...] [-d col...]"};

bool count_value(const char* s, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || errno == ERANGE || v > 1000000 || v < -1000000) return false;
    out = static_cast<int>(v);
    return true;
}

int lookup(velkor::db_table* t, const char* name) {
    const int col = velkor::db_getcol(t, name);
    if (col < 0) velkor::db_badcol(t, name, true);
    return col;
}

// Loads a stored row into the handle's row buffer, unsplit.
void load_row(velkor::db_table* t, const char* raw) {
    std::size_t n = std::strlen(raw);
    const bool nl = n > 0 && raw[n - 1] == '\n';
    const std::size_t len = n + (nl ? 0 : 1);
    if (t->rowcap < len + 1) {
        t->row = static_cast<char*>(std::realloc(t->row, len + 1));
        t->rowcap = len + 1;
    }
    std::memcpy(t->row, raw, n);
    if (!nl) t->row[n] = '\n';
    t->row[len] = '\0';
    t->rowlen = len;
    t->nsplit = 0;
    t->rest = nullptr;
}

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
    int keep = -1;
    if (keep_opt && (!count_value(keep_opt, keep) || keep < 0)) velkor::error(ERR_USAGE, nullptr);

    // Operands: the table, output columns, then "-d" and display columns.
    const char* table = optind < argc ? argv[optind++] : "-";
    std::vector<const char*> out_names, shown_names;
    bool display_list = false;
    for (int i = optind; i < argc; ++i) {
        const char* a = argv[i];
        if (display_list) {
            shown_names.push_back(a);
        } else if (a[0] == '-') {
            if (a[1] != 'd') velkor::error(ERR_USAGE, nullptr);
            display_list = true;
        } else {
            out_names.push_back(a);
        }
    }

    pager.open_mode = header ? "r" : "rt";
    pager_open(table);
    db_table* t = pager.table.get();

    const char* env_title = std::getenv("TITLE");
    pager.has_title = true;
    if (title_opt) pager.title = title_opt;
    else if (env_title && *env_title) pager.title = env_title;
    else pager.title = "Place the items in the required order";

    std::vector<int> out_cols, shown;
    for (const char* n : out_names) out_cols.push_back(lookup(t, n));
    if (display_list) {
        for (const char* n : shown_names) shown.push_back(lookup(t, n));
    } else {
        for (int i = 0; i < t->ncols; ++i) shown.push_back(i);
    }
    pager_set_columns(t, shown);
    if (keep >= 0) {
        pager.keep_len = keep;
    } else {
        pager.keep_len = pager_keylen_from_dbkey();
        if (pager.keep_len == 0) pager.keep_len = 1;
    }
    int need = 0;
    for (int col : out_cols) need = std::max(need, col + 1);

    FILE* out = pager_terminal_setup(true);
    if (!out) out = stdout;
    pager_hook.pick_put = pick_put;
    if (!pager_init()) {
        if (header) db_putexit(out, 1);
        std::fflush(out);
        if (no_data_text) std::fprintf(stderr, "%s\n", no_data_text);
        pager.table.reset();
        return 1;
    }
    if (!pager_command_loop()) {
        pager_cleanup();
        if (header) db_putexit(out, 3);
        std::fflush(out);
        pager.table.reset();
        return 3;
    }
    // Every row is written: the rest of the input is read first.
    if (!pager.eof) pager_read_to_page(INT_MAX - 1);
    pager_cleanup();
    if (header) db_puthdr(t, out, out_cols);
    for (int p = 0; p < pager.npages; ++p) {
        const pager_page& pg = pager.pages[p];
        for (int i = 0; i < pager.items_per_page && pg.items[i].text; ++i) {
            load_row(t, pg.items[i].raw.get());
            if (out_cols.empty()) db_put(t, out);
            else db_putproj(t, out, out_cols, need);
        }
    }
    std::fflush(out);
    pager.table.reset();
    return 0;
}
