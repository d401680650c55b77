// tqmerge: the natural join of two tables on one column each.  Table 2 is
// read whole into memory and indexed by its join value; table 1 is then
// streamed, one output row for each row of table 2 with the same value.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"
#include "join.h"
#include "velkor.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{
    "tqmerge", "+hlnNp:",
    "Usage: %s [-hnNp] <table1> <table2> [jcol1 [jcol2]] [-o col...]"};

// Table 2's kept rows: the needed fields of every row, each followed by a
// NUL, one after the other in one text; start[r * width + i] is where field
// i of row r begins, and start[r * width + width] where the row ends.
struct loaded_rows {
    std::string text;
    std::vector<std::size_t> start;
    int width = 0;

    std::size_t count() const { return width ? start.size() / (width + 1) : 0; }
    std::string_view field(std::size_t row, int i) const {
        const std::size_t at = row * (width + 1) + i;
        return std::string_view(text.data() + start[at], start[at + 1] - start[at] - 1);
    }
};

void write_failed() { error(ERR_SYS | ERR_EXIT, "Write error"); }

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    bool header = true, outer = false, empty_keys = false;
    std::string prefix;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'h':
            header = false;
            break;
        case 'l':
            break;
        case 'n':
            outer = true;
            break;
        case 'N':
            empty_keys = true;
            break;
        case 'p':
            prefix = optarg;
            break;
        default:
            error(ERR_USAGE, nullptr);
        }
    }
    if (argc - optind < 2) error(ERR_USAGE, nullptr);

    db_handle t1(db_open(argv[optind], "r", 0));
    if (!t1) return 1;
    db_handle t2(db_open(argv[optind + 1], "r", 0));
    if (!t2) return 1;

    const std::vector<std::string_view> operands(argv + optind + 2, argv + argc);
    const merge_plan plan = merge_plan_for(t1->names, t2->names, operands);
    switch (plan.error) {
    case merge_plan::fault::none:
        break;
    case merge_plan::fault::usage:
        error(ERR_USAGE, nullptr);
        break;
    case merge_plan::fault::no_join_column:
        error(ERR_MSG | ERR_EXIT, "No matching join column.");
        break;
    case merge_plan::fault::unknown_join1:
        db_badcol(t1.get(), plan.column.c_str(), true);
        break;
    case merge_plan::fault::unknown_join2:
        db_badcol(t2.get(), plan.column.c_str(), true);
        break;
    case merge_plan::fault::unknown_output:
        error(ERR_MSG | ERR_EXIT, "Unknown column - \"%s\"", plan.column.c_str());
        break;
    }

    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
    const char sep = t1->sep;

    if (header) {
        const merge_header_text h = merge_header(cols_of(t1.get()), cols_of(t2.get()), plan.out, prefix, sep);
        velkor::setenv("DBCOLS", h.cols.c_str());
        if (h.with_hdr)
            velkor::setenv("DBHDR", h.hdr.c_str());
        else
            velkor::unsetenv("DBHDR");
        if (h.with_fmt)
            velkor::setenv("DBFMT", h.fmt.c_str());
        else
            velkor::unsetenv("DBFMT");
        db_puthdr(t1.get(), stdout);
    }

    // Table 2, whole; rows with an empty join value only with -N.
    loaded_rows rows2;
    rows2.width = plan.need2;
    while (db_get(t2.get(), plan.need2)) {
        if (!empty_keys && t2->fields[plan.join2].empty()) continue;
        for (int i = 0; i < plan.need2; ++i) {
            rows2.start.push_back(rows2.text.size());
            rows2.text.append(t2->fields[i]);
            rows2.text += '\0';
        }
        rows2.start.push_back(rows2.text.size());
    }
    std::vector<std::string_view> keys(rows2.count());
    for (std::size_t r = 0; r < keys.size(); ++r) keys[r] = rows2.field(r, plan.join2);
    merge_index index;
    index.build(keys);

    // Table 1, streamed.
    std::string line;
    auto put = [&](const db_table* a, int row2) {
        line.clear();
        bool first = true;
        for (const merge_col& col : plan.out) {
            if (!first) line += sep;
            first = false;
            if (col.table == 1)
                line += a->fields[col.index];
            else if (row2 >= 0)
                line += rows2.field(static_cast<std::size_t>(row2), col.index);
        }
        line += '\n';
        if (fwrite_unlocked(line.data(), 1, line.size(), stdout) != line.size()) write_failed();
    };
    while (db_get(t1.get(), plan.need1)) {
        int r = index.first(t1->fields[plan.join1]);
        if (r < 0) {
            if (outer) put(t1.get(), -1);
            continue;
        }
        for (; r >= 0; r = index.next(r)) put(t1.get(), r);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) write_failed();
    return 0;
}
