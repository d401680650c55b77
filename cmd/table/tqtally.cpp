// tqtally: counts the rows of a table.
#include <cstdio>
#include <cstring>

#include "db.h"

namespace {

constexpr velkor::command_block COMMAND{"tqtally", nullptr, "Usage: %s <table>"};

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init(COMMAND, argv[0]);
    // No options are parsed: the one operand is the table, "-" by default.
    if (argc > 2) error(ERR_USAGE, nullptr);
    db_handle t(db_open(argc == 2 ? argv[1] : "-", "r", 0));
    if (!t) return 1;
    unsigned long long rows = 0;
    if (t->type == DBT_ROWS && t->reader) {
        // Rows of a plain table are its lines (a last line without a
        // newline is a row too): count them in blocks rather than a row
        // at a time.
        static char block[1 << 16];
        char last = '\n';
        std::size_t got;
        while ((got = fread_unlocked(block, 1, sizeof block, t->reader)) > 0) {
            for (const char* p = block; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(block + got - p)))); ++p)
                ++rows;
            last = block[got - 1];
        }
        if (last != '\n') ++rows;
    } else {
        while (db_get(t.get(), 0)) ++rows;
    }
    std::printf("%llu\n", rows);
    finish_output();
    return 0;
}
