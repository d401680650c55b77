// tqadd: adds rows to a table.  A table whose rows are kept in the order of
// its DBSORT options gets the new rows sorted into place by sort; any other
// table, or any table with -a, gets them appended after its last row.  The
// table's trigger runs for every added row.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db.h"
#include "rowchange.h"
#include "velkor.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{"tqadd", "+aesnw:", "Usage: %s [-aes] [-w <waittime>] <table>"};
constexpr std::size_t BLOCK = 16384;

// Copies the data file as it is to the temporary file.  A last row without
// its newline gets one, so that the first added row is a row of its own.
void copy_data(rowchange& rc) {
    db_table* t = rc.table();
    if (!t->reader) return;
    char buf[BLOCK];
    char last = '\n';
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, t->reader)) > 0) {
        rc.put_text(std::string_view(buf, n));
        last = buf[n - 1];
    }
    if (std::ferror(t->reader)) {
        db_access_error(rc.name(), ERR_SYS, nullptr);
        rc.fail(1);
    }
    if (last != '\n') rc.put_text("\n");
}

// The data file takes part in the sort when it is there and not empty; one
// whose size cannot be learned takes part as well.
bool data_takes_part(const db_table* t) {
    if (!t->reader) return false;
    struct stat st;
    return fstat(fileno(t->reader), &st) != 0 || st.st_size > 0;
}

[[noreturn]] void sort_write_failed(rowchange& rc) {
    velkor::error(ERR_SYS, "Couldn't write to SORT process");
    rc.fail(1);
}

}  // namespace

int main(int argc, char** argv) {
    rowchange_options opts;
    const int first = rowchange_args(argc, argv, COMMAND, opts, 1, 1);

    rowchange rc(argv[first], opts.wait);
    db_table* t = rc.table();
    rc.set_op("Add");

    bool sorted_input = opts.sort && !opts.env;  // -s: rows not yet in the table's order
    bool append = opts.append;
    if (rc.sort_options().empty()) {
        append = true;
        sorted_input = false;
    }
    if (opts.env) check_env_values(t);

    if (append) {
        db_table* in = rc.input(opts.env, sorted_input);
        copy_data(rc);
        while (rc.next_input(0)) {
            rc.run_trigger(in, nullptr);
            rc.put(in);
        }
        rc.commit();
    }

    // Sorting in: sort writes the temporary file from the table's rows and
    // the input, merged (rows already in the table's order) or sorted (-s).
    const std::optional<vec> words = option_words(rc.sort_options());
    if (!words) velkor::error(ERR_MSG | ERR_EXIT, "Sort failed.");
    vec args;
    if (!sorted_input) args.emplace_back("-m");
    args.push_back("-o" + t->tmppath);
    args.insert(args.end(), words->begin(), words->end());
    if (data_takes_part(t)) args.push_back(t->path);
    args.emplace_back("-");

    if (rc.trigger_active() || opts.env) {
        // The rows go through the command: each is given to the trigger,
        // then written to sort.
        db_table* in = rc.input(opts.env, false);
        sort_child& sort = rc.start_sort(args, sort_child::input::feed);
        while (rc.next_input(0)) {
            rc.run_trigger(in, nullptr);
            if (!db_put(in, sort.feed())) sort_write_failed(rc);
        }
        if (!sort.close_feed()) sort_write_failed(rc);
    } else {
        rc.start_sort(args, sort_child::input::inherit);
    }
    rc.finish_sort();
    rc.commit();
}
