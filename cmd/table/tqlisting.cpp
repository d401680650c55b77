// tqlisting: prints a table as aligned text in its display formats, as
// comma-separated values (-c), or as comma-separated values for a
// spreadsheet (-s), where dates become day-month-year texts and a
// date-time column takes two cells.  Writes plain lines, not a stream.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "db.h"
#include "listing.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{"tqlisting", "+chlsu", "Usage: %s [-hu] [-s|-c] <table> [col ...]"};

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    listing_form form = listing_form::text;
    bool header = true, flush = false, dashes = false;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'c': form = listing_form::comma; break;
        case 's': form = listing_form::sheet; break;
        case 'h': header = false; break;
        case 'l': flush = true; break;
        case 'u': dashes = true; break;
        default: velkor::error(ERR_USAGE, nullptr);
        }
    }
    const char* table = optind < argc ? argv[optind++] : "-";
    const db_handle handle = db_open(table, "rt", 0);
    db_table* const t = handle.get();
    if (!t) return 1;

    std::vector<listing_column> cols;
    auto add = [&](int i) { cols.push_back({i, t->labels[i], t->format(i)}); };
    if (optind < argc) {
        for (; optind < argc; ++optind) {
            const int i = db_getcol(t, argv[optind]);
            if (i < 0) db_badcol(t, argv[optind], true);
            add(i);
        }
    } else {
        for (int i = 0; i < t->ncols; ++i) add(i);
    }
    int need = 0;
    for (const auto& col : cols) need = std::max(need, col.index + 1);

    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
    const listing lines(form, cols);
    std::string out;
    auto put = [&] {
        std::fwrite(out.data(), 1, out.size(), stdout);
        if (flush) std::fflush(stdout);
        out.clear();
    };
    if (header) {
        lines.header(out);
        put();
        if (dashes && form == listing_form::text) {
            lines.dashes(out);
            put();
        }
    }
    // Output that cannot be written ends the listing: the rest would be
    // lost too.
    while (!std::ferror(stdout) && db_get(t, need)) {
        lines.row(t->fields.data(), out);
        put();
    }
    finish_output();
    return 0;
}
