#!/usr/bin/env bats
# Concurrent adders: sixteen processes add rows to one table, appended
# (fifty rows each) or sorted into place; every row ends up in the table
# exactly once, whole, and on a line of its own.
load helper

WORKERS=16
RUNS=10      # tqadd runs of each worker
PER_RUN=5    # rows of each run

# rows K R [-r]: the rows of worker K's run R, in key order (-r: in
# reverse); the last one without its newline.
rows() {
    awk -v k="$1" -v r="$2" -v n="$PER_RUN" -v rev="${3:-}" 'BEGIN {
        for (j = 1; j <= n; j++) {
            i = rev ? n + 1 - j : j
            printf "%sw%02d.r%02d.%02d\trow of worker %d\tpadding %0100d", (j > 1 ? "\n" : ""), k, r, i, k, 0
        }
    }'
}

# every_row: the rows each worker added, in key order.
every_row() {
    awk -v w="$WORKERS" -v runs="$RUNS" -v n="$PER_RUN" 'BEGIN {
        for (k = 1; k <= w; k++) for (r = 1; r <= runs; r++) for (i = 1; i <= n; i++)
            printf "w%02d.r%02d.%02d\trow of worker %d\tpadding %0100d\n", k, r, i, k, 0
    }'
}

# run_workers OPTION TABLE: starts the workers, each a lock identity of its
# own, and waits for all of them.  Even workers give OPTION (-s: rows in
# reverse order, sorted by tqadd) to tqadd.
run_workers() {
    local k
    for k in $(seq "$WORKERS"); do
        (
            export DBLOCKID=$BASHPID
            opts=
            [ $((k % 2)) -eq 0 ] && opts=$1
            for r in $(seq "$RUNS"); do
                # shellcheck disable=SC2086
                rows "$k" "$r" $opts | timeout 60 tqadd -w 60 $opts "$2" ||
                    echo "worker $k run $r: status $?" >> failures
            done
        ) 3>&- &
    done
    wait
    [ ! -e failures ] || { cat failures; false; }
}

@test "sixteen appending adders: every row exactly once, none glued, none torn" {
    mkdir dict db
    printf "DBCOLS='Key\tName\tPad'\n" > dict/log.dc
    # The data file's last row lacks its newline.
    printf 'first\trow\tkept' > db/log
    run_workers "" log

    [ "$(head -n 1 db/log)" = "$(printf 'first\trow\tkept')" ]
    [ "$(wc -l < db/log)" -eq $((WORKERS * RUNS * PER_RUN + 1)) ]
    [ "$(tail -c 1 db/log | od -An -c | tr -d ' ')" = '\n' ]
    tail -n +2 db/log | sort | cmp - <(every_row)
    # Each worker's rows of one run stay together and in order.
    tail -n +2 db/log | awk -F'\t' '{ split($1, k, "."); run = k[1] "." k[2]
        if (run != last) { if (seen[run]++) { print "run split: " run; exit 1 } last = run; n = 0 }
        if (k[3] != ++n) { print "out of order: " $0; exit 1 } }'
    only_data log
}

@test "sixteen adders into a sorted table, merged and sorted in, with and without a trigger" {
    PER_RUN=2  # a trigger run for each row is the slow part
    mkdir dict db
    for trig in "" "DBTRIG='echo \"\$DB_OP \$Key\" >> added.log'"; do
        printf "DBCOLS='Key\tName\tPad'\nDBSORT=\"-t'\t' +0 -1\"\n%s\n" "$trig" > dict/srt.dc
        printf 'm\tmiddle\tkept\n' > db/srt
        rm -f added.log
        # Odd workers give their rows in key order (merged in), even ones
        # in reverse with -s (sorted in).
        run_workers -s srt

        sort -c -t "$(printf '\t')" -k1,1 db/srt
        grep -v "^m$(printf '\t')" db/srt | cmp - <(every_row)
        [ "$(grep -c "^m$(printf '\t')middle" db/srt)" -eq 1 ]
        if [ -n "$trig" ]; then
            sed 's/^Add //' added.log | sort | cmp - <(every_row | cut -f1)
        fi
        only_data srt
    done
}
