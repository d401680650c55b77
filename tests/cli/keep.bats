#!/usr/bin/env bats
# keep: a command's output in a Keep window, the header and its repeats,
# the end of the command, the window closed early and keep interrupted.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    touch "$TEST_DIR/rules"
    start_guistub -r "$TEST_DIR/rules"
}

teardown() {
    stop_guistub
    teardown_velkor
}

# data: the data lines the server received.
data() { sed -n 's/^1 : //p' "$STUB_TRANSCRIPT"; }
run_keep() { run timeout 10 setsid -w keep "$@"; }
# wait_file PATH: the file appears within 5 seconds.
wait_file() { local i; for i in $(seq 500); do [ -s "$1" ] && return 0; sleep 0.01; done; return 1; }

@test "keep: usage, and no data" {
    run_keep
    [ "$status" -eq 1 ] && [ "$output" = "Usage: keep [-s n] [-H n] [-t title] [-n name] command args" ]
    run_keep true
    [ "$status" -eq 1 ] && [ "$output" = "keep: No data to display." ]
    run_keep -s 2 -H 2 'echo 1; echo 2; echo 3'
    [ "$status" -eq 1 ] && [ "$output" = "keep: No data to display." ]
    # nothing was shown
    ! grep -q '^1 >' "$STUB_TRANSCRIPT"
}

@test "keep: the window's options, skipped lines, the header and the end" {
    run_keep -s 1 -t 'Load "now"' -n 'to"ol' printf '"skip\nH\nx\ty\n"'
    [ "$status" -eq 0 ] && [ "$output" = "" ]
    grep -qxF '1 > Keep #auto -HeadLen 1 -tool "to\"ol" -title "Load \"now\"" -hostname testhost -protocol 1 -client $client' "$STUB_TRANSCRIPT"
    [ "$(data)" = "H
x       y

*** Process terminated ***" ]
    grep -qx '1 < exit' "$STUB_TRANSCRIPT"
}

@test "keep: TITLE is the default title; the words make one command" {
    TITLE=Monitor run_keep echo one  two
    [ "$status" -eq 0 ]
    grep -qxF '1 > Keep #auto -HeadLen 1 -title "Monitor" -hostname testhost -protocol 1 -client $client' "$STUB_TRANSCRIPT"
    [ "$(data | head -1)" = "one two" ]
}

@test "keep: repeated headers are dropped, partial repeats shown" {
    # -H 1: each repeat goes, also two in a row
    run_keep -H 1 printf '"T\na\nT\nb\nT\nT\nc\n"'
    [ "$status" -eq 0 ]
    [ "$(data)" = "$(printf 'T\na\nb\nc\n\n*** Process terminated ***')" ]
    : > "$STUB_TRANSCRIPT"
    stop_guistub
    start_guistub -r "$TEST_DIR/rules"
    # -H 2: a block with only its first line shows it when the next differs;
    # a partial block and a last line without a newline at the end are kept
    run_keep -H 2 printf '"H1\nH2\na\nH1\nH2\nb\nH1\nc\nH1\nH2\nd\nH1\nlast"'
    [ "$status" -eq 0 ]
    [ "$(data)" = "$(printf 'H1\nH2\na\nb\nH1\nc\nd\nH1\nlast\n\n*** Process terminated ***')" ]
}

@test "keep: a long line is sent in pieces" {
    run_keep -H 0 "printf '%09000d\n' 0"
    [ "$status" -eq 0 ]
    [ "$(data | head -1)" = "$(printf '%08191d' 0)" ]
    [ "$(data | sed -n 2p)" = "$(printf '%0809d' 0)" ]
}

@test "keep: the window closed early interrupts the command's group" {
    printf 'after /^a$/ exit\n' > rules
    stop_guistub
    start_guistub -r "$TEST_DIR/rules"
    start=$(date +%s%N)
    run_keep "trap 'echo INT > $TEST_DIR/int; exit 3' INT; echo head; echo a; sleep 20"
    end=$(date +%s%N)
    [ "$status" -eq 0 ]
    [ $(( (end - start) / 1000000 )) -lt 5000 ]
    wait_file int
    # (what follows "exit" may be lost: the close resets the connection)
    [ "$(data | head -2)" = "head
a" ]
}

@test "keep: interrupting keep interrupts the command's group, status 10" {
    setsid -w keep "trap 'echo INT > $TEST_DIR/int; exit 3' INT; echo head; sleep 20" &
    pid=$!
    wait_transcript "1 : head"
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 10 ]
    wait_file int
    grep -qx '1 \* eof' "$STUB_TRANSCRIPT"
}

@test "keep: anything but exit from the server after the end" {
    printf 'after /^\\*\\*\\* Process terminated/ hello\n' > rules
    stop_guistub
    start_guistub -r "$TEST_DIR/rules"
    run_keep echo x
    [ "$status" -eq 1 ] && [ "$output" = "keep: Unexpected message from GUI server hello" ]
}
