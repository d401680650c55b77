#!/usr/bin/env bats
# tqmirror killed at random moments and late in its run, in its re-sort
# and its commit: the target is always either the old or the new table,
# and the next run takes the dead run's lock over at once.  Each run is a
# process group of its own (setsid), killed whole, so its sort dies with it.
load helper

ROWS=100000
KILLS=30

# Sources A and B hold every key of the target with Val A or B; the target
# is re-sorted on its key at every run.
make_tables() {
    mkdir -p dict db
    printf "DBCOLS='Id\tVal\tText'\nDBKEY=Id\n" > dict/srcA.dc
    cp dict/srcA.dc dict/srcB.dc
    printf "DBCOLS='Id\tVal\tText'\nDBSORT='+0 -1'\n" > dict/tgt.dc
    for v in A B; do
        awk -v n="$ROWS" -v v="$v" 'BEGIN { for (i = n; i >= 1; i--) printf "%06d\t%s\tsome text of row %d\n", i, v, i }' > "db/src$v"
        sort db/src$v > "ref.$v"
    done
    cp ref.A db/tgt
}

start_mirror() {
    setsid tqmirror -w 0 "src$1" tgt 3>&- &
    child=$!
}

# Every other round at a random moment, else late: once the temporary copy
# is whole, the re-sort and the commit are all that is left.
random_or_late() {
    if [ $(($1 % 2)) -eq 0 ]; then
        delay=$((RANDOM % (span + span / 4 + 1)))
        sleep_ms "$delay"
        delay="$delay ms"
    else
        delay=late
        while kill -0 "$child" 2>/dev/null && [ "$(stat -c %s db/%tgt 2>/dev/null)" != "$size" ]; do :; done
    fi
}

@test "a tqmirror killed at random moments leaves the old or the new target" {
    make_tables
    uninterrupted_span db/tgt start_mirror

    size=$(stat -c %s ref.A)
    kill_rounds "$KILLS" db/tgt start_mirror random_or_late group
    [ "$killed" -gt 0 ]

    # The next run takes the stale lock over and leaves nothing behind.
    next=B
    [ "$state" = B ] && next=A
    run tqmirror -w 0 "src$next" tgt
    [ "$status" -eq 0 ]
    cmp db/tgt "ref.$next"
    only_data srcA srcB tgt
}
