#!/usr/bin/env bats
# Kills during a sort-in: tqadd merging rows into a sorted 100,000-row
# table is killed with SIGKILL at random moments.  The table is always the
# old or the new one, and no sort is left behind writing.
load helper

ROWS=100000
KILLS=12

# A sort still running for this test's table (its output is the table's
# temporary file).
sort_alive() { pgrep -f -- "-o$TEST_DIR/db/%big" > /dev/null; }

# start_adder [hold]: tqadd of the rows in add.rows, a lock identity of its
# own, so that its lock is stale once it is dead.  The rows come at once,
# the end of the input only once sort runs and a moment later (with hold:
# not before the feeder is killed): meanwhile sort has merged up to the
# last added row and waits, its output partly written.
start_adder() {
    rm -f in.fifo
    mkfifo in.fifo
    sh -c 'DBLOCKID=$$; export DBLOCKID; exec tqadd -w 0 big < in.fifo' 3>&- &
    adder=$!
    { cat add.rows; hold_input "${1:-}" > /dev/null 2>&1; } > in.fifo 3>&- &
    feeder=$!
}

hold_input() {
    if [ -n "$1" ]; then
        # A read in the shell itself, so that killing the feeder ends it.
        [ -p hold.fifo ] || mkfifo hold.fifo
        read -r -t 20 _ <> hold.fifo || true
    else
        wait_for eval 'sort_alive || ! kill -0 "$adder"'
        sleep 0.15
    fi
}

# end_adder: the adder's status in rc; the feeder is gone.
end_adder() {
    rc=0
    wait "$adder" || rc=$?
    kill "$feeder" 2>/dev/null || true
    wait "$feeder" 2>/dev/null || true
}

@test "an adder killed during its sort-in leaves the old or the new table and no sort behind" {
    make_big "$ROWS"
    # Ten rows between the table's rows, in key order.
    seq 10000 20000 190000 | awk '{ printf "%06da\tB\tadded row %d\n", $1, NR }' > add.rows
    sort -t "$(printf '\t')" -k1,1 ref.A add.rows > ref.B

    for trig in "" "DBTRIG=true"; do
        # With a trigger the rows go to sort through a pipe; without, sort
        # reads them itself.
        printf "DBCOLS='Id\tVal\tText'\nDBKEY='Id'\nDBSORT=\"-t'\t' +0 -1\"\n%s\n" "$trig" > dict/big.dc
        cp ref.A db/big
        t0=$(now_ms)
        start_adder
        end_adder
        [ "$rc" -eq 0 ]
        span=$(($(now_ms) - t0))
        cmp db/big ref.B
        [ "$span" -gt 0 ] || span=1

        during=0
        for i in $(seq "$KILLS"); do
            cp ref.A db/big
            if [ $((i % 2)) -eq 0 ]; then
                # A kill at a random moment.
                delay=$((RANDOM % (span + span / 4 + 1)))
                start_adder
            else
                # A kill while sort is merging (and waits for the end of
                # the input).
                delay=$((RANDOM % 50))
                start_adder hold
                wait_for sort_alive
            fi
            sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
            hit=0
            sort_alive && hit=1 && during=$((during + 1))
            kill -KILL "$adder" 2>/dev/null || true
            end_adder
            [ "$rc" -eq 137 ] || [ "$rc" -eq 0 ] || { echo "adder ended with $rc after $delay ms"; false; }
            cmp -s db/big ref.A || cmp db/big ref.B || { echo "table is neither old nor new ($delay ms)"; false; }
            # sort dies with the adder: none is left to write the file,
            # although its input has ended now.
            if [ "$hit" = 1 ]; then
                size=$(stat -c %s db/%big 2> /dev/null || echo none)
                sleep 0.1
                [ "$(stat -c %s db/%big 2> /dev/null || echo none)" = "$size" ] ||
                    { echo "the temporary file grew after the adder died ($delay ms)"; false; }
            fi
            wait_for eval '! sort_alive' || { echo "a sort outlived its adder ($delay ms)"; false; }
        done
        echo "killed $during of $KILLS adders while sort ran (${trig:-no trigger})"
        [ "$during" -ge $((KILLS / 2)) ]

        # The next adder takes the stale lock over and leaves nothing behind.
        cp ref.A db/big
        run tqadd -w 0 big < add.rows
        [ "$status" -eq 0 ]
        cmp db/big ref.B
        only_data big
    done
}
