#!/usr/bin/env bats
# Crashes at random moments: a writer of a 100,000-row table is killed with
# SIGKILL at random delays; the table is always either the old or the new
# one, and the next writer takes the dead writer's lock over at once.
load helper

ROWS=100000
KILLS=30

now_ms() { date +%s%3N; }

# start_writer VALUE: a writer that is a lock identity of its own (its
# process id), so that its lock is stale once it is dead.  -w 0: the next
# writer must not have to wait for a dead writer's lock.
start_writer() {
    sh -c 'DBLOCKID=$$; export DBLOCKID; exec tqsetfield -w 0 big "Val=$1" 050000' sh "$1" 3>&- &
    writer=$!
}

@test "a writer killed at random moments leaves the old or the new table" {
    make_big "$ROWS"
    ref_with 050000 B ref.B

    # One uninterrupted run each way gives the span to spread the kills over.
    t0=$(now_ms)
    start_writer B
    wait "$writer"
    span=$(($(now_ms) - t0))
    cmp db/big ref.B
    start_writer A
    wait "$writer"
    cmp db/big ref.A
    [ "$span" -gt 0 ] || span=1

    state=A killed=0
    for _ in $(seq "$KILLS"); do
        next=B
        [ "$state" = B ] && next=A
        delay=$((RANDOM % (span + span / 4 + 1)))
        start_writer "$next"
        sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
        kill -KILL "$writer" 2>/dev/null || true
        rc=0
        wait "$writer" || rc=$?
        if cmp -s db/big "ref.$next"; then
            state=$next
        else
            cmp db/big "ref.$state" || { echo "table is neither old nor new after a kill ($delay ms)"; false; }
        fi
        # Either the writer was killed, or it finished; it never gave up.
        [ "$rc" -eq 137 ] || [ "$rc" -eq 0 ] || { echo "writer ended with $rc after $delay ms"; false; }
        [ "$rc" -eq 137 ] && killed=$((killed + 1))
    done
    echo "killed $killed of $KILLS writers"
    [ "$killed" -gt 0 ]

    # The next writer takes over the stale lock and leaves nothing behind.
    run tqsetfield -w 0 big Val=C 050000
    [ "$status" -eq 0 ]
    ref_with 050000 C ref.C
    cmp db/big ref.C
    only_data big
}
