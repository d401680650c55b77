// tqsubst: replaces table rows by input rows with the same values in the
// key columns.  Each input row takes the place of the first table row, at
// or after the row that matched the input row before it, whose key columns
// equal its own.  The key columns are named after the table or, by
// default, by the table's DBKEY.
#include <cstdlib>
#include <string>
#include <vector>

#include "db.h"
#include "rowchange.h"
#include "velkor.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{
    "tqsubst", "+ensw:",
    "Usage: %s [-es] [-w <waittime>] <table> [col1 col2 ...]"};

}  // namespace

int main(int argc, char** argv) {
    rowchange_options opts;
    const int first = rowchange_args(argc, argv, COMMAND, opts, 1, -1);
    const char* table_name = argv[first];

    rowchange rc(table_name, opts.wait);
    db_table* t = rc.table();

    // The key columns: those named after the table, else DBKEY.
    vec keys;
    if (argc - first > 1) {
        keys.assign(argv + first + 1, argv + argc);
    } else {
        if (!rc.key_list()) velkor::error(ERR_MSG | ERR_EXIT, "No key specified.");
        keys = split(*rc.key_list(), t->sep);
    }
    if (keys.size() > ROWCHANGE_KEYS_MAX)
        velkor::error(ERR_MSG | ERR_EXIT, "More than %zu key columns for table %s", ROWCHANGE_KEYS_MAX, table_name);
    std::string bad;
    const std::optional<key_columns> key_cols = find_key_columns(t, keys, &bad);
    if (!key_cols) db_badcol(t, bad.c_str(), true);
    const int split_to = key_cols->split_to;

    rc.set_op("Change");

    if (opts.env) check_env_values(t);
    db_table* in = rc.input(opts.env, opts.sort);

    // The merge pass: each input row replaces the first table row below the
    // previous match whose key columns hold its values.
    vec old;
    while (rc.next_input(split_to)) {
        for (;;) {
            if (!rc.next_row(split_to)) rc.not_found();
            if (keys_equal(t, *key_cols, in)) break;
            rc.put();
        }
        if (rc.trigger_active()) {
            db_splitall(t);
            old.assign(t->fields.begin(), t->fields.begin() + t->ncols);
            rc.run_trigger(in, &old);
        }
        rc.put(in);
    }
    rc.copy_rest();
    rc.commit();
}
