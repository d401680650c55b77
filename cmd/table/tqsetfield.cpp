// tqsetfield: sets fields of the row of a table found by the values of its
// key columns (DBKEY of the dictionary), runs the table's trigger and
// commits the table.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db.h"
#include "rowchange.h"
#include "velkor.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{
    "tqsetfield", "+ew:",
    "Usage: %s [-e] [-w <waittime>] <table> col1[=val1]... [keycol1...]"};

struct assignment {
    int col;
    std::string name;
    std::string value;
};

// Whether the operand has the form of an assignment: a letter, then
// letters, digits or "_" up to the first "=" or the end, and either an "="
// or, with -e, none.  name gets the name, value the text after "=" or,
// for a bare name, the environment variable of that name.
bool assignment_form(const char* operand, bool env, std::string& name, std::string& value) {
    if (!std::isalpha(static_cast<unsigned char>(operand[0]))) return false;
    const char* p = operand + 1;
    while (*p && *p != '=') {
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
        ++p;
    }
    name.assign(operand, p);
    if (*p == '=') {
        value = p + 1;
        return true;
    }
    if (!env) return false;
    const char* v = std::getenv(name.c_str());
    value = v ? v : "";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    rowchange_options opts;
    const int first = rowchange_args(argc, argv, COMMAND, opts, 2, -1);
    const char* table_name = argv[first];

    // The key columns come from the table's dictionary alone.
    velkor::unsetenv("DBKEY");
    rowchange rc(table_name, opts.wait);
    db_table* t = rc.table();

    // Assignments, up to the first operand that is none.
    std::vector<assignment> assignments;
    bool ended_by_unknown_column = false;  // an assignment to a name that is no column
    std::string unknown_column;
    int at = first + 1;
    for (; at < argc; ++at) {
        std::string name, value;
        if (!assignment_form(argv[at], opts.env, name, value)) break;
        const int col = db_getcol(t, name.c_str());
        if (col < 0) {
            ended_by_unknown_column = true;
            unknown_column = name;
            break;
        }
        assignments.push_back({col, std::move(name), std::move(value)});
    }
    const vec key_args(argv + at, argv + argc);
    if (!opts.env && key_args.empty()) velkor::error(ERR_USAGE, nullptr);

    if (!rc.key_list())
        velkor::error(ERR_MSG | ERR_EXIT, "No key columns defined for table %s", table_name);
    const vec keys = split(*rc.key_list(), t->sep);
    if (keys.size() > ROWCHANGE_KEYS_MAX)
        velkor::error(ERR_MSG | ERR_EXIT, "More than %zu key columns defined for table %s", ROWCHANGE_KEYS_MAX,
                      table_name);

    auto unknown_column_error = [&] {
        velkor::error(ERR_MSG | ERR_EXIT, "Column \"%s\" does not exist in table \"%s\"", unknown_column.c_str(),
                      table_name);
    };
    vec key_values;
    if (opts.env) {
        if (!key_args.empty()) {
            if (ended_by_unknown_column) unknown_column_error();
            velkor::error(ERR_MSG | ERR_EXIT, "Cannot specify key values with -e");
        }
        for (const std::string& k : keys) {
            const char* v = std::getenv(k.c_str());
            key_values.emplace_back(v ? v : "");
        }
    } else {
        if (key_args.size() != keys.size()) {
            if (key_args.size() > keys.size() && ended_by_unknown_column) unknown_column_error();
            velkor::error(ERR_MSG | ERR_EXIT, "\"%s\" - must specify exactly %zu key value(s)",
                          glue(key_args, ' ').c_str(), keys.size());
        }
        key_values = key_args;
    }

    const std::optional<key_columns> key_cols = find_key_columns(t, keys, nullptr);
    if (!key_cols) velkor::error(ERR_MSG | ERR_EXIT, "System error - DBKEY incorrect");

    // A value that holds the separator or a newline would break the row.
    for (const assignment& a : assignments) check_row_value(t, a.col, a.value);

    // The search: the first row whose key columns hold the key values.
    bool found = false;
    while (rc.next_row(key_cols->split_to)) {
        if (keys_equal(t, *key_cols, key_values)) {
            found = true;
            break;
        }
        rc.put();
    }
    if (!found)
        velkor::error(ERR_MSG | ERR_EXIT, "item \"%s\" not found in table \"%s\"", glue(key_args, ' ').c_str(),
                      table_name);

    db_splitall(t);
    vec old;
    if (rc.trigger_active()) {
        rc.set_op("Change");
        old.assign(t->fields.begin(), t->fields.begin() + t->ncols);
    }
    // The assigned values are stored, not the text a DBTYPE 1 table kept.
    for (const assignment& a : assignments) db_setfield(t, a.col, a.value);
    rc.run_trigger(t, &old);
    rc.put();
    rc.copy_rest();
    rc.commit();
}
