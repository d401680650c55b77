// tqtally: counts the rows of a table.
#include <cstdio>

#include "db.h"

int main(int argc, char** argv) {
    using namespace velkor;
    error_init("Usage: %s <table>", argv[0]);
    // No options are parsed: the one operand is the table, "-" by default.
    if (argc > 2) error(ERR_USAGE, nullptr);
    db_handle t(db_open(argc == 2 ? argv[1] : "-", "r", 0));
    if (!t) return 1;
    unsigned long long rows = 0;
    while (db_get(t.get(), 0)) ++rows;
    std::printf("%llu\n", rows);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) error(ERR_SYS | ERR_EXIT, "Write error");
    return 0;
}
