// tqprefilter: copies a table with the column "_SeL_" added, "1" for the
// rows whose value in one column is in a list of values, "0" for the rest.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db.h"
#include "velkor.h"

namespace {

constexpr velkor::command_block COMMAND{
    "tqprefilter", "+rs:",
    "Usage: %s [-r] [-s sep] table Column [valuelist ...]"};

// Appends the pieces of a value-list operand cut at every character of
// seps; empty pieces are dropped.
void add_values(velkor::vec& values, std::string_view list, std::string_view seps) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find_first_of(seps, start);
        if (end == std::string_view::npos) end = list.size();
        if (end > start) velkor::vecadd(values, std::string(list.substr(start, end - start)));
        start = end + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init(COMMAND, argv[0]);
    bool from_stdin = false;
    std::string seps = ",";
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'r': from_stdin = true; break;
        case 's': seps = optarg; break;
        default: velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    if (argc - optind < 2) velkor::error(velkor::ERR_USAGE, nullptr);
    const char* name = argv[optind];
    const char* column = argv[optind + 1];
    // The list and the table cannot both come from standard input.
    if (from_stdin && std::strcmp(name, "-") == 0)
        velkor::error(velkor::ERR_MSG | velkor::ERR_EXIT,
                      "-r reads the values from standard input: the table can't be \"-\"");

    const velkor::db_handle table(velkor::db_open(name, "r", 0));
    if (!table) return 1;
    velkor::db_table* t = table.get();
    const int col = velkor::db_getcol(t, column);
    if (col < 0) velkor::db_badcol(t, column, true);

    velkor::vec values;
    if (from_stdin) {
        while (auto line = velkor::fgetstr(stdin)) velkor::vecadd(values, std::move(*line));
    } else {
        for (int i = optind + 2; i < argc; ++i) add_values(values, argv[i], seps);
    }

    if (values.empty()) {
        velkor::db_puthdr(t, stdout);
        while (velkor::db_get(t, 0))
            if (!velkor::db_put(t, stdout)) break;
        velkor::finish_output();
        return 0;
    }

    const std::unordered_set<std::string_view> wanted(values.begin(), values.end());
    const int own = t->ncols;
    velkor::db_addcol(t, "_SeL_", "0s");
    velkor::db_puthdr(t, stdout);
    std::vector<int> all(t->ncols);
    for (int i = 0; i < t->ncols; ++i) all[i] = i;
    while (velkor::db_get(t, own)) {
        velkor::db_setfield(t, own, wanted.count(t->fields[col]) ? "1" : "0");
        velkor::db_putproj(t, stdout, all, t->ncols);
    }
    velkor::finish_output();
    return 0;
}
