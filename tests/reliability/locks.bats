#!/usr/bin/env bats
# Locks left by tqhold, and forced: holders that ignore the hangup, a
# writer of the table store ended by the hangup, a signal to tqhold while
# it waits, and writers removing rows of one table at the same time.
# Every process a test signals is one it started in a session of its own.
load helper

setup() {
    setup_velkor
    TAB=$'\t'
    mkdir dict db
    printf "DBCOLS='Id\tVal'\n" > dict/t.dc
    printf "DBCOLS='Id\tVal'\n" > dict/u.dc
    printf '1\ta\n2\tb\n' > db/t
    cp db/t db/u
    cp db/t t.orig
    export APPL_PATH=$TEST_DIR:$VELKOR_SOURCE/cmd/table/proctree
}

teardown() {
    # Ends the sessions the test started that are still there.
    local f sid
    for f in *.sid; do
        [ -s "$f" ] || continue
        sid=$(cat "$f")
        [ "$(ps -o sid= -p "$sid" | tr -d ' ')" = "$sid" ] && kill -KILL -- "-$sid"
    done
    teardown_velkor
}

record() { cat "db/@$1" 2>/dev/null; }
# A process that runs (an orphan that died may wait as a zombie for a slow
# reaper).
alive() {
    local st
    st=$(ps -o stat= -p "$1") && [[ $st != Z* ]]
}

@test "a holder that ignores the hangup is killed after five seconds, with its children" {
    setsid bash -c '
        trap "" HUP
        export DBLOCKID=$$
        tqhold -w 0 t || exit 1
        sleep 60 & sleep 60 & echo "$!" > kid
        echo $$ > holder.sid
        wait' </dev/null >/dev/null 2>&1 3>&- &
    wait_for test -s holder.sid
    holder=$(cat holder.sid) kid=$(cat kid)

    SECONDS=0
    DBLOCKID=$$ run tqhold -f -w 0 t
    [ "$status" -eq 0 ] && [ -z "$output" ]
    # The hangup, 1 + 4 seconds, the kill, 2 seconds.
    [ "$SECONDS" -ge 7 ] && [ "$SECONDS" -le 10 ] || { echo "took $SECONDS s"; false; }
    ! alive "$holder" && ! alive "$kid"
    [ "$(record t)" = "testhost$TAB$$${TAB}t" ]
}

@test "a writer forced by the hangup ends without a commit and leaves its lock to the forcer" {
    printf "DBCOLS='Id\tVal'\nDBTRIG='sleep 60'\n" > dict/t.dc
    setsid bash -c 'echo $$ > writer.sid; exec tqremove -w 0 t' < <(printf '1\ta\n') >/dev/null 2>writer.err 3>&- &
    writer=$!
    # The writer holds the lock and runs its trigger.
    wait_for test -e db/%t
    wait_for pgrep -s "$(cat writer.sid)" -x sleep >/dev/null

    DBLOCKID=$$ run tqhold -f -w 0 t
    [ "$status" -eq 0 ] && [ -z "$output" ]
    rc=0; wait "$writer" || rc=$?
    [ "$rc" -eq 1 ]
    cmp db/t t.orig
    [ "$(ls -A db | tr '\n' ' ')" = "@t t u " ]
    [ "$(record t)" = "testhost$TAB$$${TAB}t" ]
    # Nothing of the writer's session runs on (orphans may wait as zombies
    # for a slow reaper).
    ! ps -s "$(cat writer.sid)" -o stat= | grep -qv '^Z'
}

@test "a signal while tqhold waits for a later table releases the tables it took" {
    printf 'testhost\t%s\tu\n' "$$" > db/@u  # held by this live shell
    for sig in HUP TERM; do
        rm -f db/@t
        setsid bash -c 'echo $$ > tqhold.sid; DBLOCKID=$$ exec tqhold -w 30 t u' </dev/null >/dev/null 2>&1 3>&- &
        pid=$!
        wait_for test -s tqhold.sid
        wait_for grep -q "	$(cat tqhold.sid)	t" db/@t
        kill "-$sig" "$pid"
        rc=0; wait "$pid" || rc=$?
        [ "$rc" -eq 1 ] || { echo "SIG$sig: status $rc"; false; }
        [ ! -e db/@t ] || { echo "SIG$sig: t still locked: $(record t)"; false; }
        [ "$(record u)" = "testhost$TAB$$${TAB}u" ]
    done
}

@test "concurrent writers remove their own rows and lose none" {
    writers=8 each=25
    printf "DBCOLS='Id\tVal'\nDBTRIG='echo \"\$Id\" >> deleted.log'\n" > dict/t.dc
    for w in $(seq "$writers"); do
        for i in $(seq -w "$each"); do printf 'w%s.%s\tx\nkeep%s.%s\ty\n' "$w" "$i" "$w" "$i"; done
    done > db/t
    grep '^keep' db/t > keep.expected
    for w in $(seq "$writers"); do
        (
            export DBLOCKID=$BASHPID
            # Each writer takes its rows in runs of five, in table order.
            for i in $(seq -w "$each"); do printf 'w%s.%s\tx\n' "$w" "$i"; done > mine.$w
            split -l 5 -d mine.$w part.$w.
            for p in part.$w.*; do
                timeout 60 tqremove -w 60 t < "$p" || echo "writer $w, $p: status $?" >> failures
            done
        ) 3>&- &
    done
    wait
    [ ! -e failures ] || { cat failures; false; }
    cmp db/t keep.expected
    [ "$(wc -l < deleted.log)" -eq $((writers * each)) ]
    [ "$(sort -u deleted.log | wc -l)" -eq $((writers * each)) ]
    [ "$(ls -A db | tr "\n" " ")" = "t u " ]
}
