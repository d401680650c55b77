#!/usr/bin/env bats
# The lock programs tqhold, tqprobe and tqrelease: locks left for a lock
# identity, probes, releases, and forcing a lock by signalling the holder's
# process tree.  Every holder that a test signals is a process tree the
# test started in a session of its own.
load helper

setup() {
    setup_velkor
    TAB=$'\t'
    mkdir dict db
    for t in t u; do
        printf "DBCOLS='A\tB'\n" > dict/$t.dc
        printf 'a\tb\nc\td\n' > db/$t
    done
    # The process table as the system installs it.
    export APPL_PATH=$TEST_DIR:$VELKOR_SOURCE/cmd/table/proctree
    ME=$$             # a live identity: this test's shell
    OTHER=123456789   # an identity that is no process
}

teardown() {
    # Ends a holder session the test started and that is still there.
    if [ -s holder.pid ]; then
        local sid
        sid=$(cat holder.pid)
        [ "$(ps -o sid= -p "$sid" | tr -d ' ')" = "$sid" ] && kill -KILL -- "-$sid"
    fi
    teardown_velkor
}

# record TABLE: the lock record of the table (empty when no lock file).
record() { cat "db/@$1" 2>/dev/null; }

# A dead process id.
dead_pid() { sleep 0 & wait $!; echo $!; }

wait_for() {
    local i
    for i in $(seq 250); do "$@" && return 0; sleep 0.02; done
    return 1
}

# start_holder [TRAP] TABLE...: a holder in a session of its own that
# locks the tables under its own identity with tqhold, then waits with
# two children; TRAP is run first (for example "trap '' HUP").  Its
# identity lands in HOLDER, its children's ids in holder.kids.
start_holder() {
    local trap=
    case $1 in trap*) trap=$1; shift ;; esac
    setsid bash -c "$trap"'
        export DBLOCKID=$$
        tqhold -w 0 "$@" || exit 1
        sleep 60 & a=$!; sleep 60 & b=$!
        echo "$a $b" > holder.kids
        echo $$ > holder.pid
        wait' holder "$@" </dev/null >/dev/null 2>holder.err 3>&- &
    wait_for test -s holder.pid
    HOLDER=$(cat holder.pid)
}

# A process that runs (an orphan that died may wait as a zombie for a slow
# reaper).
alive() {
    local st
    st=$(ps -o stat= -p "$1") && [[ $st != Z* ]]
}

@test "a lock left by tqhold serves its identity's writes and refuses others'" {
    DBLOCKID=$ME run tqhold t
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ "$(record t)" = "testhost$TAB$ME${TAB}t" ]

    # Another command of the same identity: tqhold again, then a write.
    DBLOCKID=$ME run tqhold -w 0 t
    [ "$status" -eq 0 ]
    printf 'a\tb\n' | DBLOCKID=$ME tqremove -w 0 t
    [ "$(cat db/t)" = "c${TAB}d" ]
    [ "$(record t)" = "testhost$TAB$ME${TAB}t" ]  # the lock is still the identity's

    # Any other identity is refused, at once with -w 0.
    SECONDS=0
    DBLOCKID=$OTHER run tqhold -w 0 t
    [ "$status" -eq 1 ] && [ "$SECONDS" -le 1 ]
    [ "$output" = 'tqhold: Table "t" is locked. Try again later.' ]
    printf 'c\td\n' | { DBLOCKID=$OTHER run tqremove -w 0 t; [ "$status" -eq 1 ]; }
    [ "$(cat db/t)" = "c${TAB}d" ]

    # Released by its identity, the table is free for the other.
    DBLOCKID=$ME run tqrelease t
    [ "$status" -eq 0 ] && [ ! -e db/@t ]
    DBLOCKID=$OTHER run tqhold -w 0 t
    [ "$status" -eq 0 ]
}

@test "tqhold waits for a lock, up to -w seconds for all the tables together" {
    DBLOCKID=$ME tqhold t
    SECONDS=0
    DBLOCKID=$OTHER run tqhold -w 2 u t
    [ "$status" -eq 1 ] && [ "$SECONDS" -ge 2 ] && [ "$SECONDS" -le 4 ]
    [ "$output" = 'tqhold: Table "t" is locked. Try again later.' ]
    # A stale record (its identity is gone) is taken over at once.
    printf 'testhost\t%s\tt\n' "$(dead_pid)" > db/@t
    DBLOCKID=$OTHER run tqhold -w 0 t
    [ "$status" -eq 0 ]
    [ "$(record t)" = "testhost$TAB$OTHER${TAB}t" ]
}

@test "a later table that cannot be had releases the locks this call took, not those held before" {
    DBLOCKID=$ME tqhold u
    # t is taken by this call, u was held before: the call fails on nosuch.
    DBLOCKID=$ME run tqhold -w 0 t u nosuch
    [ "$status" -eq 1 ]
    [[ $output == *'Can'\''t access table "nosuch"'* ]]
    [ ! -e db/@t ]
    [ "$(record u)" = "testhost$TAB$ME${TAB}u" ]

    DBLOCKID=$OTHER run tqhold -w 0 t u
    [ "$status" -eq 1 ]
    [ "$output" = 'tqhold: Table "u" is locked. Try again later.' ]
    [ ! -e db/@t ]
}

@test "tqhold options and operands" {
    while IFS='|' read -r args want; do
        run tqhold $args
        [ "$status" -eq 1 ] || { echo "tqhold $args: status $status"; false; }
        [[ $output == *"$want" ]] || { echo "tqhold $args: $output"; false; }
    done <<'EOF'
|Usage: tqhold [-f] [-w<waittime>] table [table...]
-x t|Usage: tqhold [-f] [-w<waittime>] table [table...]
-w|Usage: tqhold [-f] [-w<waittime>] table [table...]
-w -1 t|tqhold: Waittime cannot be negative
-w-5 t|tqhold: Waittime cannot be negative
nosuch|Can't access table "nosuch" - No such file or directory
EOF
    [ ! -e db/@t ]
}

@test "tqhold reports a lock record that cannot be written" {
    # No byte may be written: the record fails with EFBIG.
    run sh -c 'ulimit -f 0 && trap "" XFSZ && DBLOCKID=$0 exec tqhold -w 0 t' "$ME"
    [ "$status" -eq 1 ]
    [ "$output" = 'tqhold: Couldn'\''t lock table "t" - File too large' ]
    run tqprobe -l t
    [ "$status" -eq 1 ]  # the table is not locked
}

@test "tqprobe answers for this identity (-h) or another (-l)" {
    stale=$(dead_pid)
    # state | record to write (none: no lock file) | -h | -l | lock file afterwards
    while IFS='|' read -r state rec h l after; do
        rm -f db/@t
        [ "$rec" = none ] || printf '%s\n' "$rec" > db/@t
        DBLOCKID=$ME tqprobe t && got_h=0 || got_h=$?
        [ "$rec" = none ] || printf '%s\n' "$rec" > db/@t
        DBLOCKID=$ME tqprobe -h -l t && got_l=0 || got_l=$?
        [ "$got_h$got_l" = "$h$l" ] || { echo "$state: -h $got_h -l $got_l"; false; }
        if [ "$after" = kept ]; then [ "$(record t)" = "$rec" ]; else [ ! -e db/@t ]; fi \
            || { echo "$state: lock file"; false; }
    done <<EOF
free|none|1|1|gone
ours|testhost	$ME	t|0|1|kept
another's|testhost	$PPID	t|1|0|kept
stale|testhost	$stale	t|1|1|gone
another host's|otherhost	$stale	t|1|0|kept
EOF
    # The last of -h and -l counts.
    printf 'testhost\t%s\tt\n' "$ME" > db/@t
    DBLOCKID=$ME run tqprobe -l -h t
    [ "$status" -eq 0 ]
}

@test "tqprobe on a table it cannot open, and its usage" {
    run tqprobe nosuch
    [ "$status" -eq 1 ] && [[ $output == *'Can'\''t access table "nosuch"'* ]]
    for args in "" "t u" "-x t"; do
        run tqprobe $args
        [ "$status" -eq 1 ] && [[ $output == *"Usage: tqprobe [-h|-l] table" ]] || { echo "$args: $output"; false; }
    done
}

@test "tqrelease removes free, stale and own locks and leaves another identity's" {
    DBLOCKID=$ME tqhold t
    DBLOCKID=$ME run tqrelease t
    [ "$status" -eq 0 ] && [ -z "$output" ] && [ ! -e db/@t ]

    printf 'testhost\t%s\tt\n' "$(dead_pid)" > db/@t
    run tqrelease t u  # a stale lock and no lock at all
    [ "$status" -eq 0 ] && [ ! -e db/@t ] && [ ! -e db/@u ]

    DBLOCKID=$PPID tqhold u
    DBLOCKID=$ME run tqrelease t u
    [ "$status" -eq 1 ] && [ -z "$output" ]
    [ "$(record u)" = "testhost$TAB$PPID${TAB}u" ]
    [ ! -e db/@t ]

    run tqrelease nosuch t
    [ "$status" -eq 1 ] && [[ $output == *'Can'\''t access table "nosuch"'* ]]
    run tqrelease
    [ "$status" -eq 1 ] && [ "$output" = "Usage: tqrelease <table> [<table>...]" ]
    # No options: "-h" is a table name.
    run tqrelease -h
    [ "$status" -eq 1 ] && [[ $output == *'Can'\''t access table "-h"'* ]]
}

@test "tqrelease reports a lock it cannot remove" {
    [ "$(id -u)" -ne 0 ] || skip "the super-user may remove any file"
    chmod a-w db
    run tqrelease t
    chmod u+w db
    [ "$status" -eq 1 ]
    [[ $output == 'tqrelease: '* ]]
}

@test "tqhold -f hangs up the holder's process tree and takes the lock, as installed" {
    # The system as installed: its programs, and its process table "ps"
    # under the application path.
    cmake --install "$VELKOR_BUILD" --prefix "$TEST_DIR/qv" >/dev/null
    export PATH=$TEST_DIR/qv/bin:$PATH APPL_PATH=$TEST_DIR:$TEST_DIR/qv
    [ "$(command -v tqhold)" = "$TEST_DIR/qv/bin/tqhold" ]
    start_holder t u
    read -r kid1 kid2 < holder.kids
    [ "$(record t)" = "testhost$TAB$HOLDER${TAB}t" ]

    run tqhold -w 0 t
    [ "$status" -eq 1 ]
    alive "$HOLDER"

    DBLOCKID=$ME run tqhold -f -w 0 u t
    [ "$status" -eq 0 ] && [ -z "$output" ]
    ! alive "$HOLDER" && ! alive "$kid1" && ! alive "$kid2"
    [ "$(record t)" = "testhost$TAB$ME${TAB}t" ]
    [ "$(record u)" = "testhost$TAB$ME${TAB}u" ]
}

@test "tqhold -f signals nobody for another host's record, process 1 or the caller's own parents" {
    start_holder t
    # Another host's record naming a live process here.
    printf 'otherhost\t%s\tt\n' "$HOLDER" > db/@t
    DBLOCKID=$ME run tqhold -f -w 0 t
    [ "$status" -eq 1 ]
    [ "$output" = 'tqhold: Table "t" is locked. Try again later.' ]
    alive "$HOLDER"

    # A lock named by the caller's own parent, or its grandparent, under
    # another identity.
    printf 'testhost\t%s\tt\n' "$HOLDER" > db/@t
    setsid -w bash -c '
        export DBLOCKID=$$
        tqhold -w 0 u || exit 9
        DBLOCKID=77777777 tqhold -f -w 0 u
        echo "status $?"
        bash -c "DBLOCKID=77777777 tqhold -f -w 0 u; exit \$?"
        echo "status $?"' </dev/null >out 2>err 3>&-
    [ "$(cat out)" = "status 1
status 1" ]
    [ "$(grep -c 'this process or one of its parents; not signalled' err)" -eq 2 ]
    [ "$(grep -c 'Table "u" is locked. Try again later.' err)" -eq 2 ]
    alive "$HOLDER"
}

@test "tqhold -f refuses to signal process 1" {
    unshare --pid --fork --mount-proc true 2>/dev/null || skip "no PID namespaces here"
    # Inside a PID namespace of its own, process 1 is the test's shell.
    printf 'testhost\t1\tt\n' > db/@t
    run unshare --pid --fork --mount-proc bash -c '
        DBLOCKID=77777777 tqhold -f -w 0 t
        echo "status $?"' </dev/null 3>&-
    [ "${lines[0]}" = 'tqhold: Lock of table "t" names process 1; not signalled' ]
    [ "${lines[1]}" = 'tqhold: Table "t" is locked. Try again later.' ]
    [ "${lines[2]}" = "status 1" ]
}

@test "tqhold -f leaves another user's processes alone" {
    [ "$(id -u)" -eq 0 ] || skip "needs the super-user to run two users"
    command -v setpriv >/dev/null || skip "no setpriv"
    other_user_programs tqhold
    chmod 777 db && chmod 666 db/t
    setsid setpriv --reuid=65534 --regid=65534 --clear-groups sleep 60 </dev/null >/dev/null 2>&1 3>&- &
    holder=$!
    echo "$holder" > holder.pid
    # The holder runs as root until setpriv has switched: ask ps again
    # on every try.
    runs_as_other() { local u; u=$(ps -o user= -p "$holder" | tr -d ' '); [ -n "$u" ] && [ "$u" != root ]; }
    wait_for runs_as_other
    printf 'testhost\t%s\tt\n' "$holder" > db/@t
    run setpriv --reuid=65533 --regid=65533 --clear-groups env DBLOCKID=77777777 tqhold -f -w 0 t
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = "tqhold: Lock of table \"t\" names process $holder of another user; not signalled" ]
    [ "${lines[1]}" = 'tqhold: Table "t" is locked. Try again later.' ]
    alive "$holder"
}

@test "tqhold -f without the process table gives up on a held lock" {
    start_holder t
    export APPL_PATH=$TEST_DIR
    DBLOCKID=$ME run tqhold -f -w 0 t
    [ "$status" -eq 1 ]
    [[ ${lines[0]} == *'Can'\''t access table "ps"'* ]]
    [ "${lines[1]}" = 'tqhold: Table "t" is locked. Try again later.' ]
    alive "$HOLDER"
}

@test "tqhold -f never signals the caller's real parents, whatever a stale process table says" {
    # A stale "ps" that knows neither tqhold nor the shell between, and
    # calls the caller's grandparent a child of the holder.
    start_holder t u
    printf "DBCOLS='Process\tParent'\n" > dict/ps.dc
    setsid -w bash -c '
        printf "%s\t1\n%s\t%s\n" "'"$HOLDER"'" $$ "'"$HOLDER"'" > db/ps
        # Named by the lock record: the grandparent of tqhold.
        printf "testhost\t%s\tt\n" $$ > db/@t
        bash -c "DBLOCKID=77777777 tqhold -f -w 0 t; exit \$?"
        echo "status $?"
        # Forcing the holder spares the grandparent the table puts under it.
        bash -c "DBLOCKID=77777777 tqhold -f -w 0 u; exit \$?"
        echo "status $?"' </dev/null >out 2>err 3>&-
    [ "$(cat out)" = "status 1
status 0" ] || { cat out err; false; }
    [ "$(cat err)" = "tqhold: Lock of table \"t\" names process $(cut -f2 db/@t), this process or one of its parents; not signalled
tqhold: Table \"t\" is locked. Try again later." ]
    ! alive "$HOLDER"
}
