// tqorder: sorts a table's rows by named columns.  Writes the stream header
// itself, then becomes the system's sort reading the rows on descriptor 0.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db.h"
#include "sortkey.h"
#include "velkor.h"

namespace {

constexpr const char* USAGE = "Usage: %s [-h] [-u] <table> <col1>[,opts1] <col2>[,opts2] ...";
constexpr const char* OPTIONS = "+hu";

// Copies every row into the pipe's write end, for tables whose rows are
// not a plain row stream on a descriptor.
[[noreturn]] void feed(velkor::db_table* t, int fd) {
    FILE* out = fdopen(fd, "w");
    if (!out) _exit(1);
    while (velkor::db_get(t, 0))
        if (!velkor::db_put(t, out)) _exit(1);
    _exit(std::fflush(out) == 0 ? 0 : 1);
}

// Makes descriptor 0 the table's rows: the row stream itself, from where
// the table store stopped, or a pipe from a feeder child.
void rows_on_stdin(velkor::db_table* t) {
    if (t->type == 0) {
        const int fd = fileno(t->reader);
        if (fd != 0 && dup2(fd, 0) < 0) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "couldn't dup");
        return;
    }
    int p[2];
    if (pipe(p) < 0) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "couldn't create pipe");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "couldn't fork");
    if (pid == 0) {
        close(p[0]);
        feed(t, p[1]);
    }
    close(p[1]);
    if (dup2(p[0], 0) < 0) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "couldn't dup");
    close(p[0]);
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init(USAGE, argv[0]);
    bool header = true, unique = false;
    int c;
    while ((c = getopt(argc, argv, OPTIONS)) != -1) {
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
    rows_on_stdin(t);

    const velkor::vec args = velkor::sort_args(unique, t->sep, *key_args);
    std::vector<char*> argp;
    for (const std::string& a : args) argp.push_back(const_cast<char*>(a.c_str()));
    argp.push_back(nullptr);
    velkor::sort_traditional_keys();
    execvp("sort", argp.data());
    velkor::error(velkor::ERR_MSG | velkor::ERR_EXIT, "Couldn't exec SORT");
}
