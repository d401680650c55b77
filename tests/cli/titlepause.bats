#!/usr/bin/env bats
# title and pause off a terminal: the plain title line, the copy of the
# input, and both programs inside a GUI dialog (GUI_DIALOG).

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    unset TITLE NAME QV_CUSTOMER QV_REMOTE
}

teardown() {
    stop_guistub
    teardown_velkor
}

# The dialog command the server got from connection 1 (without "1 > ").
dialog_line() { sed -n 's/^1 > \(if {.*\)$/\1/p' "$STUB_TRANSCRIPT"; }

@test "title: the plain line at a width or at 80, an empty line after it, then -f's copy" {
    run title -c 20 -t Hello -n me
    [ "$status" -eq 0 ]
    [ "$output" = "me     Hello        " ]
    title -c 20 -t Hello -n me > out
    [ "$(wc -c < out)" -eq 22 ]
    [ "$(tail -c 2 out | od -An -tx1)" = " 0a 0a" ]
    NAME=user TITLE=Stock QV_CUSTOMER=ACME run title
    [ "${#lines[0]}" -eq 80 ]
    [ "${lines[0]}" = "$(printf '%-37s%-39sACME' user Stock)" ]
    [ "$(title | wc -l)" = 2 ]

    printf 'row 1\nrow 2' | title -f -c 10 -t T -n n > out
    [ "$(cat out)" = "$(printf 'n   T     \n\nrow 1\nrow 2')" ]
    # a copy that cannot be written is an error
    if [ -e /dev/full ]; then
        run sh -c 'echo data | title -f > /dev/full'
        [ "$status" -eq 1 ]
        [[ "$output" == "title: Write error - "* ]]
    fi
    run sh -c 'title -f < / > /dev/null'
    [ "$status" -eq 1 ]
    [[ "$output" == "title: Couldn't read stdin - Is a directory" ]]
}

@test "title and pause: usage errors exit 1" {
    run title -x
    [ "$status" -eq 1 ]
    [ "${lines[1]}" = "Usage: title [-f] [-t title] [-n name]" ]
    run title -c wide
    [ "$status" -eq 1 ]
    [ "$output" = "Usage: title [-f] [-t title] [-n name]" ]
    run pause -t soon
    [ "$status" -eq 1 ]
    [ "$output" = "Usage: pause [-t <seconds>]" ]
    run pause extra
    [ "$status" -eq 1 ]
}

@test "title in a dialog: the quoted title sent; a dialog that is gone ends the group" {
    start_guistub -D dialog0
    export GUI_DIALOG=dialog0
    echo copied | timeout 20 setsid -w title -f -t 'A "q" $x [y]' > out
    [ "$(cat out)" = copied ]
    [ "$(dialog_line)" = 'if {[itcl::find objects dialog0 -isa Dialog] == {}} {expr -1} else {dialog0 Title "A \"q\" \$x \[y]"}' ]
    wait_transcript '1 * eof'
    : > "$STUB_TRANSCRIPT"
    TITLE=Env timeout 20 setsid -w title
    grep -qxF '2 > if {[itcl::find objects dialog0 -isa Dialog] == {}} {expr -1} else {dialog0 Title "Env"}' "$STUB_TRANSCRIPT"

    export GUI_DIALOG=gone0
    run timeout 20 setsid -w title -t x
    [ "$status" -eq 143 ]
    run timeout 20 setsid -w sh -c 'sleep 30 & s=$!; trap "" TERM; title -t x; echo "rc=$?"; wait $s; echo "sibling=$?"'
    # The shell may report the killed sibling ("Terminated") before its
    # status line.
    [ "${lines[0]}" = "rc=0" ]
    [ "${lines[${#lines[@]}-1]}" = "sibling=143" ]
    grep -qxF '4 < -1' "$STUB_TRANSCRIPT"
}

@test "title and pause: a GUI server that cannot be reached is status 1" {
    export GUI_DIALOG=dialog0 GUI_HOST=elsewhere
    run timeout 20 setsid -w title
    [ "$status" -eq 1 ]
    [ "$output" = "title: GUI server inet port not specified" ]
    run timeout 20 setsid -w pause
    [ "$status" -eq 1 ]
    [ "$output" = "pause: GUI server inet port not specified" ]
}

@test "pause: without a terminal and without a GUI it returns at once" {
    unset GUI_ENABLED
    local start=$SECONDS
    run timeout 20 setsid -w pause
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    [ $((SECONDS - start)) -le 2 ]
    # GUI_DIALOG alone does not make the GUI
    GUI_DIALOG=dialog0 run timeout 20 setsid -w pause -t 30
    [ "$status" -eq 0 ]
}

@test "pause in a dialog: 1 waits for the next line, another answer returns, -1 ends the group" {
    start_guistub -D dialog0
    export GUI_DIALOG=dialog0
    run timeout 20 setsid -w pause
    [ "$status" -eq 0 ]
    grep -qxF '1 > if {[itcl::find objects dialog0 -isa Dialog] == {}} {expr -1} else {dialog0 Pause $client}' "$STUB_TRANSCRIPT"
    grep -qxF '1 < 1' "$STUB_TRANSCRIPT"
    grep -qxF '1 < pressed' "$STUB_TRANSCRIPT"
    stop_guistub

    # "1" and no press: still waiting when the time-out ends it
    stub_rules 'reply /Pause/ 1\n'
    start_guistub -r "$TEST_DIR/rules"
    run timeout 2 setsid -w pause
    [ "$status" -eq 124 ]
    stop_guistub
    stub_rules 'reply /Pause/\n'
    start_guistub -r "$TEST_DIR/rules"
    run timeout 20 setsid -w pause
    [ "$status" -eq 0 ]
    stop_guistub

    start_guistub
    run timeout 20 setsid -w pause
    [ "$status" -eq 143 ]
    grep -qxF '1 < -1' "$STUB_TRANSCRIPT"
}
