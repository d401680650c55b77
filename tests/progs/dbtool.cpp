// A small program on the table store, for the CLI tests: opens tables the
// way the table commands do.
//
//   dbtool cat TABLE [MODE]      header and rows of the table on stdout
//   dbtool pass COMMAND [ARG...] reads a stream's header from stdin, then
//                                runs the command on the rows left there
//   dbtool add TABLE [WAIT]      rewrites the table with the rows of stdin
//                                added at the end, and commits
//   dbtool readtmp FILE          a sub-table's temporary file as one list
//                                value (status 2 when it cannot be read)
//
// Status 2 when the table cannot be opened.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db.h"

using namespace velkor;

namespace {

int cat(const char* name, const char* mode) {
    db_table* t = db_open(name, mode, 0).release();
    if (!t) return 2;
    db_puthdr(t, stdout);
    while (db_get(t, 0)) db_put(t, stdout);
    db_close(t);
    return 0;
}

int pass(char** argv) {
    db_table* t = db_open("-", "r", 0).release();
    if (!t) return 2;
    std::printf("%s\n", std::getenv("DBCOLS"));
    std::fflush(stdout);
    velkor::vec args;
    for (char** a = argv; *a; ++a) args.emplace_back(*a);
    const velkor::spawned child = velkor::spawn(velkor::spawn_spec::command("", args));
    const std::optional<int> status = child ? velkor::wait_child(child.pid) : std::optional<int>(127 << 8);
    db_close(t);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : 1;
}

int add(const char* name, int wait) {
    db_table* t = db_open(name, "w", wait).release();
    if (!t) return 2;
    auto put = [t] {
        if (!db_put(t, t->tmp)) {
            velkor::error(ERR_SYS, "Write error");
            db_close(t);
            std::exit(1);
        }
    };
    while (db_get(t, 0)) put();
    // Each input line is one row: its text as the first field, with the
    // row ended there.
    while (auto line = fgetstr(stdin)) {
        t->nsplit = 1;
        t->fields[0] = *line;
        t->rest = "";
        put();
    }
    db_savetmp(t);
    db_close(t);
    return 0;
}

int readtmp(const char* path) {
    auto list = st_readtmp(path);
    if (!list) return 2;
    std::printf("%s\n", list->c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    error_init("Usage: %s cat TABLE [MODE] | pass COMMAND [ARG...] | add TABLE [WAIT] | readtmp FILE", argv[0]);
    if (argc >= 3 && std::strcmp(argv[1], "cat") == 0) return cat(argv[2], argc > 3 ? argv[3] : "r");
    if (argc >= 3 && std::strcmp(argv[1], "pass") == 0) return pass(argv + 2);
    if (argc >= 3 && std::strcmp(argv[1], "add") == 0) return add(argv[2], argc > 3 ? std::atoi(argv[3]) : 0);
    if (argc == 3 && std::strcmp(argv[1], "readtmp") == 0) return readtmp(argv[2]);
    velkor::error(ERR_USAGE, nullptr);
}
