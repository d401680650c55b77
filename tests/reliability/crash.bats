#!/usr/bin/env bats
# Crashes at random moments: a writer of a 100,000-row table is killed with
# SIGKILL at random delays; the table is always either the old or the new
# one, and the next writer takes the dead writer's lock over at once.
load helper

ROWS=100000
KILLS=30

# start_writer VALUE: a writer that is a lock identity of its own (its
# process id), so that its lock is stale once it is dead.  -w 0: the next
# writer must not have to wait for a dead writer's lock.
start_writer() {
    sh -c 'DBLOCKID=$$; export DBLOCKID; exec tqsetfield -w 0 big "Val=$1" 050000' sh "$1" 3>&- &
    child=$!
}

# A random moment within a quarter more than an uninterrupted run.
random_pause() {
    delay=$((RANDOM % (span + span / 4 + 1)))
    sleep_ms "$delay"
    delay="$delay ms"
}

@test "a writer killed at random moments leaves the old or the new table" {
    make_big "$ROWS"
    ref_with 050000 B ref.B

    # One uninterrupted run each way gives the span to spread the kills over.
    uninterrupted_span db/big start_writer

    kill_rounds "$KILLS" db/big start_writer random_pause
    [ "$killed" -gt 0 ]

    # The next writer takes over the stale lock and leaves nothing behind.
    run tqsetfield -w 0 big Val=C 050000
    [ "$status" -eq 0 ]
    ref_with 050000 C ref.C
    cmp db/big ref.C
    only_data big
}
