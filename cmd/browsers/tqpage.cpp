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

namespace {

constexpr velkor::command_block COMMAND{"tqpage", "+hk:l:n:t:DR:F:", "Usage: %s [-DFklnRt] [table] [col...]"};

// A count option's value: digits only (a leading "-" makes it negative).
bool count_value(const char* s, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || errno == ERANGE || v > 1000000 || v < -1000000) return false;
    out = static_cast<int>(v);
    return true;
}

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
        case 'R':
            if (!std::isdigit(static_cast<unsigned char>(optarg[0])))
                velkor::error(ERR_MSG | ERR_EXIT, "-R requires a numeric parameter greater than 0");
            pager.refresh_interval = std::atoi(optarg);
            break;
        case 'F':
            if (optarg[0] == '!') pager.watch_command = optarg + 1;
            else pager.watch_path = optarg;
            if (pager.refresh_interval == 0) pager.refresh_interval = 60;
            break;
        default: velkor::error(ERR_USAGE, nullptr);
        }
    }
    int keep = -1;
    if (keep_opt && (!count_value(keep_opt, keep) || keep < 0)) velkor::error(ERR_USAGE, nullptr);

    const char* table = optind < argc ? argv[optind++] : "-";
    // Only the table's own dictionary (or stream header) may set the title.
    velkor::unsetenv("DBTITLE");
    pager_open(table);
    db_table* t = pager.table.get();

    const char* dbtitle = std::getenv("DBTITLE");
    const char* title = std::getenv("TITLE");
    pager.has_title = true;
    if (title_opt) pager.title = title_opt;
    else if (dbtitle && *dbtitle) pager.title = dbtitle;
    else if (title) pager.title = title;
    else if (table[0] != '-') pager.title = table;
    else pager.has_title = false;

    std::vector<int> cols;
    for (int i = optind; i < argc; ++i) {
        int col = db_getcol(t, argv[i]);
        if (col < 0) db_badcol(t, argv[i], true);
        cols.push_back(col);
    }
    if (cols.empty())
        for (int i = 0; i < t->ncols; ++i) cols.push_back(i);

    if (hilite_opt) {
        std::string name = hilite_parse_option(hilite_opt);
        pager.hilite.column = db_getcol(t, name.c_str());
        if (pager.hilite.column < 0) db_badcol(t, name.c_str(), true);
    } else {
        pager.hilite.column = db_getcol(t, "_HiGhLiGhT_");
    }
    pager_set_columns(t, cols);
    if (keep >= 0) {
        pager.keep_len = keep;
    } else {
        pager.keep_len = pager_keylen_from_dbkey();
        if (pager.keep_len == 0) pager.keep_len = 1;
    }

    pager_hook.print_pages = pager_print_pages;
    pager_terminal_setup(false);
    if (!pager_init()) {
        if (no_data_text) {
            std::fprintf(stderr, "%s\n", no_data_text);
        } else {
            velkor::error(ERR_MSG, "No data to display");
        }
        pager.table.reset();
        return 1;
    }
    pager_command_loop();
    pager_cleanup();
    pager.table.reset();
    return 0;
}
