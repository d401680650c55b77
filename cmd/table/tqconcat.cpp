// tqconcat: writes several tables one after another as one table stream
// over the union of their columns.
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "db.h"

namespace {

// One input table and where each of its columns lies in the union.
struct input {
    velkor::db_handle table;
    std::vector<int> position;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init("Usage: %s [-h] table [table ...]", argv[0]);
    bool header = true;
    char sep = '\0';
    int c;
    while ((c = getopt(argc, argv, "+hs:")) != -1) {
        switch (c) {
        case 'h': header = false; break;
        case 's': sep = optarg[0]; break;
        default: error(ERR_USAGE, nullptr);
        }
    }
    if (optind >= argc) error(ERR_USAGE, nullptr);

    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

    // Every table is opened before any row is written.  Each open replaces
    // the previous table's variables, so the union is built from the
    // handles as they are opened.
    std::vector<input> inputs;
    vec names, formats;
    bool any_format = false;
    for (int i = optind; i < argc; ++i) {
        input in{db_handle(db_open(argv[i], "r", 0)), {}};
        if (!in.table) return 1;
        db_table* t = in.table.get();
        if (!sep) sep = t->sep;
        for (int col = 0; col < t->ncols; ++col) {
            int pos = -1;
            for (std::size_t u = 0; u < names.size(); ++u)
                if (names[u] == t->names[col]) {
                    pos = static_cast<int>(u);
                    break;
                }
            if (pos < 0) {
                pos = static_cast<int>(names.size());
                names.push_back(t->names[col]);
                // A column first met in a table without formats takes the
                // default text format of a new header.
                const char* fmt = t->format(col);
                formats.push_back(fmt ? fmt : "10s");
                if (fmt) any_format = true;
            }
            in.position.push_back(pos);
        }
        inputs.push_back(std::move(in));
    }

    db_handle out(db_newhdr(&names, nullptr, any_format ? &formats : nullptr, sep));
    if (!out) return 1;
    if (header) db_puthdr(out.get(), stdout);

    std::vector<std::string_view> row(names.size());
    for (auto& in : inputs) {
        db_table* t = in.table.get();
        while (db_get(t, t->ncols)) {
            for (auto& f : row) f = std::string_view();
            const int have = t->nsplit < t->ncols ? t->nsplit : t->ncols;
            for (int col = 0; col < have; ++col) row[static_cast<std::size_t>(in.position[col])] = t->fields[col];
            for (std::size_t u = 0; u < row.size(); ++u) {
                if (u) std::putc(sep, stdout);
                std::fwrite(row[u].data(), 1, row[u].size(), stdout);
            }
            std::putc('\n', stdout);
        }
        in.table.reset();
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) error(ERR_SYS | ERR_EXIT, "Write error");
    return 0;
}
