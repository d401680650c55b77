// tqprobe: asks whether a table's lock is held by this lock identity (-h,
// the default) or by someone else (-l), with one lock attempt.  An attempt
// that finds the lock free (or stale) takes it and removes it again.
#include <unistd.h>

#include "db.h"

namespace {

constexpr velkor::command_block COMMAND{"tqprobe", "+hl", "Usage: %s [-h|-l] table"};

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init(COMMAND, argv[0]);
    bool ask_other = false;  // the last of -h and -l counts
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'h': ask_other = false; break;
        case 'l': ask_other = true; break;
        default: error(ERR_USAGE, nullptr);
        }
    }
    if (argc - optind != 1) error(ERR_USAGE, nullptr);

    const db_handle table = db_open(argv[optind], "l", 0);
    db_table* const t = table.get();
    if (!t) return 1;
    const lock_attempt r = db_try_lock(t, 2);
    // Taken by this attempt: removed again.
    if (r == lock_attempt::taken) db_remove_lock(t);
    return (r == lock_attempt::ours && !ask_other) || (r == lock_attempt::held && ask_other) ? 0 : 1;
}
