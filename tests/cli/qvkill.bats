#!/usr/bin/env bats
# QVkill: signal words, process ids and groups, process trees (-r), and
# the ids it refuses.  Every case runs inside a PID namespace: the one
# tests/isolate gives this file (process 1 is the test runner), and cases
# that could signal a process group or every process run in a namespace
# and session of their own besides.
load helper

setup() {
    setup_velkor
    grep -q bats /proc/1/cmdline 2>/dev/null ||
        skip "not in a PID namespace of its own (no namespaces here, or not run through tests/isolate)"
    # The process table as the system installs it.
    export APPL_PATH=$VELKOR_SOURCE/cmd/table/proctree
}

wait_for() {
    local i
    for i in $(seq 250); do "$@" && return 0; sleep 0.02; done
    return 1
}

alive() { [ -d "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
gone() { ! alive "$1"; }
session_has() { [ "$(pgrep -c -s "$1")" -eq "$2" ]; }

# start_sleep VAR: a sleep child, its id in VAR once it runs sleep (a
# signal that came while the child was still the test's shell could be
# lost to the shell's own traps).
start_sleep() {
    sleep 30 3>&- &
    printf -v "$1" %s $!
    wait_for is_sleep $!
}
is_sleep() { [ "$(cat "/proc/$1/comm" 2>/dev/null)" = sleep ]; }

# A process id that no process has.
dead_pid() { sleep 0 & wait $!; echo $!; }

# in_own_ns SCRIPT [ARG...]: runs the bash script as process 1 of a PID namespace
# and session of its own, where even a signal to every process or to the
# caller's group reaches nothing of the test runner.
in_own_ns() {
    unshare --pid --fork --mount-proc true 2>/dev/null || skip "no nested PID namespaces here"
    unshare --pid --fork --mount-proc setsid bash -c "$1" ns "${@:2}" </dev/null 3>&-
}

@test "QVkill usage errors and signal words it does not know" {
    while IFS='|' read -r args out; do
        # shellcheck disable=SC2086
        run QVkill $args
        [ "$status" -eq 1 ] || { echo "$args: status $status"; false; }
        [ "$output" = "$(printf "$out")" ] || { echo "$args: $output"; false; }
    done <<'EOF'
|Usage: QVkill [-rq] [-SIGNAL] PID PID ...
-q|Usage: QVkill [-rq] [-SIGNAL] PID PID ...
-r -HUP|Usage: QVkill [-rq] [-SIGNAL] PID PID ...
-H 1|Usage: QVkill [-rq] [-SIGNAL] PID PID ...
-- 1|Usage: QVkill [-rq] [-SIGNAL] PID PID ...
-rq 1|QVkill: Unknown signal "SIGRQ"\nUsage: QVkill [-rq] [-SIGNAL] PID PID ...
-foo 1|QVkill: Unknown signal "SIGFOO"\nUsage: QVkill [-rq] [-SIGNAL] PID PID ...
-sigbogus 1|QVkill: Unknown signal "SIGBOGUS"\nUsage: QVkill [-rq] [-SIGNAL] PID PID ...
- 1|QVkill: Unknown signal "SIG"\nUsage: QVkill [-rq] [-SIGNAL] PID PID ...
-64 1|QVkill: Unknown signal "64"
-0064 1|QVkill: Unknown signal "0064"
-4294967311 1|QVkill: Unknown signal "4294967311"
-1x 1|QVkill: Unknown signal "1x"
-r -0 1|QVkill: Can't use recursive option (-r) with signal #0
EOF
}

@test "QVkill sends the signal a word names, SIGTERM by default" {
    while read -r word n; do
        [ "$word" = default ] && word=
        start_sleep pid
        # shellcheck disable=SC2086
        run QVkill $word "$pid"
        [ "$status" -eq 0 ] && [ -z "$output" ] || { echo "$word: $status $output"; false; }
        st=0
        wait "$pid" || st=$?
        [ "$st" -eq $((128 + n)) ] || { echo "$word: child status $st"; false; }
    done <<'EOF'
-HUP 1
-hup 1
-SIGHUP 1
-SigHup 1
-1 1
-KILL 9
-usr2 12
-iot 6
-ALRM 14
-63 63
default 15
EOF
}

@test "QVkill -0 tests whether processes exist" {
    start_sleep pid
    run QVkill -0 "$pid"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    alive "$pid"
    dead=$(dead_pid)
    run QVkill -0 "$dead"
    [ "$status" -eq 1 ]
    [ "$output" = "QVkill: Couldn't signal PID $dead - No such process" ]
    kill "$pid"
}

@test "QVkill reports bad and missing ids and still signals the others; -q keeps the missing ones quiet" {
    start_sleep a
    start_sleep b
    dead=$(dead_pid)
    run QVkill 12x "$a" "$dead" +5 "" "$b"
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = 'QVkill: Bad PID - "12x"' ]
    [ "${lines[1]}" = "QVkill: Couldn't signal PID $dead - No such process" ]
    [ "${lines[2]}" = 'QVkill: Bad PID - "+5"' ]
    [ "${lines[3]}" = 'QVkill: Bad PID - ""' ]
    [ "${#lines[@]}" -eq 4 ]
    wait_for gone "$a" && wait_for gone "$b"

    run QVkill -q "$dead"
    [ "$status" -eq 1 ] && [ -z "$output" ]
    # Quiet is about signalling only: a bad id is still named.
    run QVkill -q -KILL x
    [ "$status" -eq 1 ] && [ "$output" = 'QVkill: Bad PID - "x"' ]
}

@test "QVkill refuses 0, -1 and ids that would wrap to them, and signals nobody" {
    for pid in 0 00 -0 -1 -01 4294967295 4294967296 -4294967297 2147483648 -2147483648; do
        run in_own_ns '
            # The sentinel, in QVkill'\''s own process group, records every
            # signal it gets; WINCH from this shell marks the end.
            bash -c "for s in HUP INT QUIT USR1 USR2 TERM ALRM CONT WINCH; do trap \"echo \$s >> got\" \$s; done
                     echo ready > ready; while :; do sleep 0.02; done" &
            s=$!
            for i in $(seq 500); do [ -s ready ] && break; sleep 0.01; done
            QVkill -TERM "$1"; echo "status $?"
            QVkill -HUP 30000 "$1" -30001; echo "status $?"
            kill -WINCH $s
            for i in $(seq 500); do [ -s got ] && break; sleep 0.01; done
            echo "got $(cat got)"
            kill -KILL $s' "$pid"
        [ "${lines[0]}" = "QVkill: Bad PID - \"$pid\"" ] || { echo "$pid: $output"; false; }
        [ "${lines[1]}" = "status 1" ]
        [ "${lines[2]}" = "QVkill: Couldn't signal PID 30000 - No such process" ]
        [ "${lines[3]}" = "QVkill: Bad PID - \"$pid\"" ]
        [ "${lines[4]}" = "QVkill: Couldn't signal PID -30001 - No such process" ]
        [ "${lines[5]}" = "status 1" ]
        [ "${lines[6]}" = "got WINCH" ] || { echo "$pid: $output"; false; }
        rm -f got ready
    done
}

@test "QVkill signals a process group through a negative id" {
    run in_own_ns '
        setsid bash -c "sleep 30 & sleep 30 & wait" &
        g=$!
        for i in $(seq 500); do [ "$(pgrep -c -g $g)" = 3 ] && break; sleep 0.01; done
        QVkill -TERM -$g; echo "status $?"
        for i in $(seq 250); do [ "$(pgrep -c -g $g)" = 0 ] && break; sleep 0.02; done
        echo "left $(pgrep -c -g $g)"
        # The caller group is untouched: this shell is still here.
        echo "done"'
    [ "${lines[0]}" = "status 0" ]
    [ "${lines[1]}" = "left 0" ]
    [ "${lines[2]}" = "done" ]
}

@test "QVkill -r signals a process with its children and grandchildren" {
    setsid bash -c 'bash -c "sleep 30 & sleep 30 & wait" & sleep 30 & wait' </dev/null >/dev/null 2>&1 3>&- &
    top=$!
    wait_for session_has "$top" 5
    mapfile -t tree < <(pgrep -s "$top")
    run QVkill -r "$top"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    for p in "${tree[@]}"; do wait_for gone "$p"; done

    # With -q and a signal word.
    start_sleep pid
    run QVkill -r -q -KILL "$pid"
    [ "$status" -eq 0 ]
    st=0
    wait "$pid" || st=$?
    [ "$st" -eq 137 ]
}

@test "QVkill -r inside the tree it signals leaves itself out" {
    run bash -c '
        trap "echo parent got TERM" TERM
        sleep 30 &
        kid=$!
        for i in $(seq 500); do [ "$(cat /proc/$kid/comm)" = sleep ] && break; sleep 0.01; done
        QVkill -r $$; echo "status $?"
        wait $kid; echo "kid $?"' </dev/null 3>&-
    [ "$output" = "parent got TERM
status 0
kid 143" ]
}

@test "QVkill -r over a table: gone processes in a tree, ids it does not list, no table" {
    mkdir dict db
    printf "DBCOLS='Process\tParent'\n" > dict/ps.dc
    export APPL_PATH=$TEST_DIR
    start_sleep live
    dead=$(dead_pid)
    start_sleep unlisted
    # A child the table lists that is gone by now is no failure.
    printf '1\t0\n%s\t1\n%s\t%s\n' "$live" "$dead" "$live" > db/ps
    run QVkill -r "$live"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    wait_for gone "$live"

    # Not in the table: nothing is signalled; the system's text only for
    # a process that does not exist.
    gone=$(dead_pid)
    run QVkill -r "$unlisted" "$gone" 123x -4
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = "QVkill: Couldn't signal PID $unlisted" ]
    [ "${lines[1]}" = "QVkill: Couldn't signal PID $gone - No such process" ]
    [ "${lines[2]}" = 'QVkill: Bad PID - "123x"' ]
    [ "${lines[3]}" = "QVkill: Cannot do recursive kill of PID <= 0" ]
    [ "${#lines[@]}" -eq 4 ]
    alive "$unlisted"
    run QVkill -r -q "$unlisted"
    [ "$status" -eq 1 ] && [ -z "$output" ]
    alive "$unlisted"

    # Without the table.
    rm dict/ps.dc
    run QVkill -r "$unlisted"
    [ "$status" -eq 1 ]
    [[ ${lines[0]} == *'Can'\''t access table "ps"'* ]]
    [ "${lines[1]}" = "QVkill: Couldn't signal PID $unlisted" ]
    alive "$unlisted"
    kill "$unlisted"
}
