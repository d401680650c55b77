// tqremove: deletes rows from a table.  Each input row deletes the first
// table row, at or after the current position, that equals it in every
// column; the table's trigger runs for each deleted row.
#include <string_view>

#include "db.h"
#include "rowchange.h"
#include "velkor.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{"tqremove", "+ensw:", "Usage: %s [-es] [-w <waittime>] <table>"};

}  // namespace

int main(int argc, char** argv) {
    rowchange_options opts;
    const int first = rowchange_args(argc, argv, COMMAND, opts, 1, 1);

    rowchange rc(argv[first], opts.wait);
    db_table* t = rc.table();
    rc.set_op("Delete");
    const db_table* in = rc.input(opts.env, opts.sort);
    const int n = t->ncols;

    // The merge pass: each input row is looked for below the previous
    // match; rows passed over stay, the matched row is left out.
    while (rc.next_input(n)) {
        for (;;) {
            if (!rc.next_row(n)) rc.not_found();
            if (row_equals(t, in)) break;
            rc.put();
        }
        rc.run_trigger(t, nullptr);
    }
    rc.copy_rest();
    rc.commit();
}
