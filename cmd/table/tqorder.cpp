// tqorder: sorts a table's rows by named columns.  Writes the stream header
// itself, then becomes the system's sort reading the rows on descriptor 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db.h"
#include "sortkey.h"
#include "velkor.h"

namespace {

constexpr velkor::command_block COMMAND{
    "tqorder", "+hu",
    "Usage: %s [-h] [-u] <table> <col1>[,opts1] <col2>[,opts2] ..."};

// Where sort reads the table's rows: the row stream itself, from where the
// table store stopped, or a pipe from a feeder child.
int rows_for_sort(velkor::db_table* t) {
    if (t->type == 0) return fileno(t->reader);
    int p[2];
    if (pipe2(p, O_CLOEXEC) < 0) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "couldn't create pipe");
    // The feeder copies every row into the pipe, for tables whose rows are
    // not a plain row stream on a descriptor.
    const velkor::spawned fed = velkor::spawn_function({}, [&] {
        ::close(p[0]);
        FILE* out = fdopen(p[1], "w");
        if (!out) return 1;
        while (velkor::db_get(t, 0))
            if (!velkor::db_put(t, out)) return 1;
        return std::fflush(out) == 0 ? 0 : 1;
    });
    if (!fed) {
        errno = fed.error;
        velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "couldn't fork");
    }
    close(p[1]);
    return p[0];
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init(COMMAND, argv[0]);
    bool header = true, unique = false;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'h': header = false; break;
        case 'u': unique = true; break;
        default: velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    const char* name = optind < argc ? argv[optind++] : "-";

    const velkor::db_handle table(velkor::db_open(name, "r", 0));
    if (!table) return 1;
    velkor::db_table* t = table.get();

    velkor::vec names, formats, keys;
    for (int i = 0; i < t->ncols; ++i) {
        names.push_back(t->names[i]);
        formats.emplace_back(t->format(i) ? t->format(i) : "");
    }
    for (int i = optind; i < argc; ++i) keys.emplace_back(argv[i]);
    if (keys.empty() && !names.empty()) keys.push_back(names[0]);
    std::string bad;
    const auto key_args = velkor::sort_keys(names, formats, keys, &bad);
    if (!key_args) velkor::error(velkor::ERR_MSG | velkor::ERR_EXIT, "Column %s doesn't exist", bad.c_str());

    if (header) {
        velkor::db_puthdr(t, stdout);
        std::fflush(stdout);
    }
    if (!t->has_reader()) return 0;
    velkor::spawn_spec spec = velkor::spawn_spec::command("sort", velkor::sort_args(unique, t->sep, *key_args));
    spec.fds.emplace_back(0, rows_for_sort(t));
    // DBSORT-style keys in the traditional form: see sort_traditional_keys.
    spec.env.push_back(velkor::sort_traditional_keys_entry());
    velkor::spawn_exec(spec);
    velkor::error(velkor::ERR_MSG | velkor::ERR_EXIT, "Couldn't exec SORT");
}
