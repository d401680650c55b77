// tqamend: replaces one whole row of a table.  Given the row as it is (the
// old row) and as it should be (the new row), it writes the new row in
// place of the first table row equal to the old one in every column, runs
// the table's trigger and, when a column that orders the table changed,
// sorts the table again with its DBSORT options before the commit.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "db.h"
#include "rowchange.h"
#include "velkor.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{"tqamend", "+enw:", "Usage: %s [-w <waittime>] <table>"};

// One line of standard input without its newline; false at the end.
bool read_line(std::string& line) {
    char* buf = nullptr;
    std::size_t cap = 0;
    const ssize_t n = ::getline(&buf, &cap, stdin);
    if (n > 0) line.assign(buf, static_cast<std::size_t>(buf[n - 1] == '\n' ? n - 1 : n));
    std::free(buf);
    return n > 0;
}

// The line's first ncols fields at the separator; missing fields are
// empty, text beyond the last column is dropped.
vec row_fields(const std::string& line, int ncols, char sep) {
    vec f = split(line, sep);
    f.resize(static_cast<std::size_t>(ncols));
    return f;
}

// Whether a column of the key list changed between the old and the new
// row: the first key column whose values differ decides, the names after
// it are not examined.  A name that is no column ends the command.
bool key_changed(db_table* t, const std::string& key_list, const vec& old_row, const vec& new_row) {
    for (const std::string& name : split(key_list, t->sep)) {
        const int col = db_getcol(t, name.c_str());
        if (col < 0) db_badcol(t, name.c_str(), true);
        if (old_row[col] != new_row[col]) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    rowchange_options opts;
    const int first = rowchange_args(argc, argv, COMMAND, opts, 1, 1);

    rowchange rc(argv[first], opts.wait);
    db_table* t = rc.table();
    const auto ncols = static_cast<std::size_t>(t->ncols);

    // The old and the new row.
    vec old_row, new_row;
    if (opts.env) {
        for (const std::string& name : t->names) {
            const char* v = std::getenv(name.c_str());
            new_row.emplace_back(v ? v : "");
            v = std::getenv(("_" + name).c_str());
            old_row.emplace_back(v ? v : "");
        }
        // A value that holds the separator or a newline would break the row.
        for (std::size_t i = 0; i < ncols; ++i) check_row_value(t, static_cast<int>(i), new_row[i]);
    } else {
        std::string old_line, new_line;
        if (!read_line(old_line) || !read_line(new_line))
            velkor::error(ERR_MSG | ERR_EXIT, "Not enough input.");
        old_row = row_fields(old_line, t->ncols, t->sep);
        new_row = row_fields(new_line, t->ncols, t->sep);
    }

    rc.set_op("Change");

    // The merge pass for the one old row.
    for (;;) {
        if (!rc.next_row(t->ncols)) rc.not_found();
        if (row_equals(t, old_row)) break;
        rc.put();
    }

    // The new row in the matched row's place; a DBTYPE 1 table's kept text
    // of the old row is dropped so that the new fields are stored.
    for (std::size_t i = 0; i < ncols; ++i) db_setfield(t, static_cast<int>(i), new_row[i]);
    rc.put();

    // The new row takes the old row's place: when a column that orders the
    // table changed, the table is sorted again.
    bool resort = false;
    const auto& key_list = rc.sort_columns() ? rc.sort_columns() : rc.key_list();
    if (key_list && !rc.sort_options().empty()) resort = key_changed(t, *key_list, old_row, new_row);

    rc.run_trigger(t, &old_row);
    rc.copy_rest();

    if (resort) {
        const std::optional<vec> words = option_words(rc.sort_options());
        if (!words) velkor::error(ERR_MSG | ERR_EXIT, "Sort failed.");
        vec args{"-o" + t->tmppath};
        args.insert(args.end(), words->begin(), words->end());
        args.push_back(t->tmppath);
        rc.start_sort(args, sort_child::input::inherit);
        rc.finish_sort();
    }
    rc.commit();
}
