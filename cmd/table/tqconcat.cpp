// tqconcat: writes several tables one after another as one table stream
// over the union of their columns.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"

namespace {

constexpr velkor::command_block COMMAND{"tqconcat", "+hs:", "Usage: %s [-h] table [table ...]"};

// One input table and where each of its columns lies in the union.
struct input {
    velkor::db_handle table;
    std::vector<int> position;
};

// Whether a table's columns are the first columns of the union, in order.
bool is_prefix(const std::vector<int>& position) {
    for (std::size_t i = 0; i < position.size(); ++i)
        if (position[i] != static_cast<int>(i)) return false;
    return true;
}

// Rows of a table whose columns lead the union and whose separator is the
// output's: each row is written as it stands, cut after its table's last
// column or padded to it, then the union's further (empty) columns.  The
// row is never taken apart.
void copy_prefix_rows(velkor::db_table* t, std::size_t width, char sep, std::string& line) {
    const std::size_t ncols = static_cast<std::size_t>(t->ncols);
    while (velkor::db_get(t, 0)) {
        std::size_t len = t->rowlen;
        if (len > 0 && t->row[len - 1] == '\n') --len;
        const char* p = t->row;
        const char* end = t->row + len;
        std::size_t fields = 1;
        while (fields < ncols + 1) {
            const void* q = std::memchr(p, sep, static_cast<std::size_t>(end - p));
            if (!q) break;
            p = static_cast<const char*>(q) + 1;
            if (++fields > ncols) {
                end = p - 1;  // fields beyond the table's columns are dropped
                break;
            }
        }
        line.assign(t->row, static_cast<std::size_t>(end - t->row));
        if (fields > ncols) fields = ncols;
        line.append(width - fields, sep);
        line += '\n';
        fwrite_unlocked(line.data(), 1, line.size(), stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init(COMMAND, argv[0]);
    bool header = true;
    char sep = '\0';
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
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
            }
            in.position.push_back(pos);
        }
        inputs.push_back(std::move(in));
    }

    db_handle out(db_newhdr(&names, nullptr, &formats, sep));
    if (!out) return 1;
    if (header) db_puthdr(out.get(), stdout);

    std::vector<std::string_view> row(names.size());
    std::string line;
    for (auto& in : inputs) {
        db_table* t = in.table.get();
        if (t->ncols > 0 && t->sep == sep && is_prefix(in.position)) {
            // A table with all the union's columns passes its rows as they
            // are, copied in large blocks.
            if (row.size() == static_cast<std::size_t>(t->ncols) && db_can_copyrows(t))
                db_copyrows(t, stdout, true);
            else
                copy_prefix_rows(t, row.size(), sep, line);
        } else {
            while (db_get(t, t->ncols)) {
                for (auto& f : row) f = std::string_view();
                const int have = t->nsplit < t->ncols ? t->nsplit : t->ncols;
                for (int col = 0; col < have; ++col) row[static_cast<std::size_t>(in.position[col])] = t->fields[col];
                line.clear();
                for (std::size_t u = 0; u < row.size(); ++u) {
                    if (u) line += sep;
                    line.append(row[u]);
                }
                line += '\n';
                fwrite_unlocked(line.data(), 1, line.size(), stdout);
            }
        }
        in.table.reset();
    }
    finish_output();
    return 0;
}
