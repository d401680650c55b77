#!/usr/bin/env bats
# Hangup, interrupt, quit and terminate while a writer holds the lock: it
# ends with status 1, the table is unchanged, no lock or temporary file is
# left.  The writers run as jobs of their own (process groups of their
# own, interrupt and quit not ignored).
load helper

ROWS=100000

# reap PID: waits for the job to end (not just stop); its status in rc.
# Until the shell has seen the job continue, wait keeps answering with the
# stopped status, so it is asked again for a bounded while (10 s).
reap() {
    local stopped=$((128 + $(kill -l STOP))) i
    for i in $(seq 200); do
        rc=0
        wait "$1" || rc=$?
        [ "$rc" -eq "$stopped" ] || return 0
        sleep 0.05
    done
}

# in_pass: the writer is stopped inside its pass over the table: the
# temporary file has rows and the table is still the old one.
in_pass() { [ -s db/%big ] && cmp -s db/big ref.A; }

@test "signals while the lock is held end the writer without a commit" {
    make_big "$ROWS"
    set -m
    for sig in HUP INT QUIT TERM; do
        caught=0
        for _ in $(seq 20); do
            tqsetfield big Val=B 050000 3>&- &
            pid=$!
            # Stop the writer as soon as its pass has begun.
            while [ ! -s db/%big ] && kill -0 "$pid" 2>/dev/null; do :; done
            kill -STOP "$pid" 2>/dev/null || true
            if in_pass; then
                caught=1
                kill "-$sig" "$pid"
                kill -CONT "$pid"
                reap "$pid"
                [ "$rc" -eq 1 ] || { echo "SIG$sig: status $rc"; false; }
                cmp db/big ref.A
                only_data big
                break
            fi
            # Too late: the change went through; put the old table back.
            kill -CONT "$pid" 2>/dev/null || true
            reap "$pid"
            cp ref.A db/big
        done
        [ "$caught" -eq 1 ] || { echo "SIG$sig: the pass was never caught"; false; }
    done
    set +m
}
