// tqcolumns: writes a table, or some of its columns, as a table stream.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "db.h"

namespace {

constexpr velkor::command_block COMMAND{"tqcolumns", "+hl", "Usage: %s [-h] <table> [col1 col2...]"};
constexpr int MAX_COLUMNS = 512;

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init(COMMAND, argv[0]);
    bool header = true;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'h': header = false; break;
        case 'l': break;  // accepted, no effect
        default: error(ERR_USAGE, nullptr);
        }
    }
    if (optind >= argc || argc - optind - 1 > MAX_COLUMNS) error(ERR_USAGE, nullptr);

    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

    db_handle t(db_open(argv[optind], "r", 0));
    if (!t) return 1;

    std::vector<int> cols;
    int need = 0;
    for (int i = optind + 1; i < argc; ++i) {
        int col = db_getcol(t.get(), argv[i]);
        if (col < 0) db_badcol(t.get(), argv[i], true);
        cols.push_back(col);
        if (col + 1 > need) need = col + 1;
    }

    if (header) db_puthdr(t.get(), stdout, cols);
    // All columns in table order: the rows pass as they are (a row is only
    // cut or filled up to the table's columns), copied in large blocks.
    bool in_order = !cols.empty() && cols.size() == static_cast<std::size_t>(t->ncols);
    for (std::size_t i = 0; in_order && i < cols.size(); ++i) in_order = cols[i] == static_cast<int>(i);
    if ((cols.empty() || in_order) && db_can_copyrows(t.get())) {
        db_copyrows(t.get(), stdout, in_order);
    } else if (cols.empty()) {
        while (db_get(t.get(), 0))
            if (!db_put(t.get(), stdout)) break;
    } else {
        while (db_get(t.get(), need)) db_putproj(t.get(), stdout, cols, need);
    }
    finish_output();
    return 0;
}
