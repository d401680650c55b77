// tqrelease: removes the locks of tables that are free, stale or held by
// this lock identity.  A lock held by another live identity stays.
#include "db.h"

namespace {

constexpr velkor::command_block COMMAND{"tqrelease", nullptr, "Usage: %s <table> [<table>...]"};

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init(COMMAND, argv[0]);
    // No options are parsed: every argument is a table.
    if (argc < 2) error(ERR_USAGE, nullptr);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const db_handle t = db_open(argv[i], "l", 0);
        if (!t) {
            status = 1;
            continue;
        }
        const lock_release r = db_release_lock(t.get());
        if (r == lock_release::failed) {
            if (const char* why = db_lock_problem())
                error(ERR_MSG, "Couldn't unlock table \"%s\" - %s", argv[i], why);
            else
                error(ERR_SYS, "Couldn't unlock table \"%s\"", argv[i]);
        }
        if (r != lock_release::released) status = 1;
    }
    return status;
}
