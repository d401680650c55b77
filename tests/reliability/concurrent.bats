#!/usr/bin/env bats
# Concurrent writers: sixteen processes change their own rows of one table
# a hundred times each, every change logged by the table's trigger.
load helper

WRITERS=16
CHANGES=100

@test "concurrent writers lose no change and leave nothing behind" {
    mkdir dict db
    cat > dict/ctr.dc <<'EOF'
DBCOLS='Id	Val	Note'
DBKEY='Id'
DBTRIG='echo "$Id $_Val $Val" >> changes.log'
EOF
    # Each writer's row lies between rows that nobody changes.
    for k in $(seq -w "$WRITERS"); do
        for f in $(seq 10); do printf 'fill%s.%02d\tkeep\tfiller row\n' "$k" "$f"; done
        printf 'w%s\t0\tcounter\n' "$k"
    done > db/ctr
    grep -v '^w' db/ctr > fillers.orig

    for k in $(seq -w "$WRITERS"); do
        (
            # Each writer is a lock identity of its own, as the menu
            # program gives each command it runs.
            export DBLOCKID=$BASHPID
            for i in $(seq "$CHANGES"); do
                timeout 60 tqsetfield -w 60 ctr Val="$i" "w$k" || echo "w$k change $i: status $?" >> failures
            done
        ) 3>&- &
    done
    wait

    [ ! -e failures ] || { cat failures; false; }
    # The table has exactly its rows: the fillers as they were, and every
    # counter at its last value.
    [ "$(wc -l < db/ctr)" -eq $((WRITERS * 11)) ]
    grep -v '^w' db/ctr | cmp - fillers.orig
    for k in $(seq -w "$WRITERS"); do
        [ "$(grep -c "^w$k	" db/ctr)" -eq 1 ]
        [ "$(grep "^w$k	" db/ctr)" = "$(printf 'w%s\t%d\tcounter' "$k" "$CHANGES")" ]
    done
    # Every change is in the log, each one seeing the value before it.
    [ "$(wc -l < changes.log)" -eq $((WRITERS * CHANGES)) ]
    for k in $(seq -w "$WRITERS"); do
        grep "^w$k " changes.log |
            awk -v k="w$k" '$1 != k || $2 != NR - 1 || $3 != NR { print "bad log line " NR ": " $0; bad = 1 }
                            END { exit bad || NR != '"$CHANGES"' }'
    done
    only_data ctr
}
