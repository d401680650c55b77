#!/usr/bin/env bats
# Menu without a terminal: its command line, the banner and the checks of
# the terminal descriptors, each run in a session of its own with standard
# input from /dev/null.
load helper

menu() { setsid Menu "$@" </dev/null; }

@test "usage errors: unknown letters, and -b and -K of the GUI build" {
    export APPL_NAME=demo
    for opt in -x -b "-K 12"; do
        run menu $opt
        [ "$status" -eq 1 ]
        [ "${lines[-1]}" = "Usage: Menu [-cfstDIST] [file]" ]
    done
}

@test "time-outs below 1 are refused" {
    export APPL_NAME=demo
    for opt in "-t 0" "-T 0" "-t -5" "-T x"; do
        run menu $opt
        [ "$status" -eq 1 ]
        [ "$output" = "Menu: Illegal timeout value" ]
    done
}

@test "-f needs standard error to be a terminal" {
    export APPL_NAME=demo
    run menu -f top
    [ "$status" -eq 1 ]
    [ "$output" = "Menu: STDERR is not a tty" ]
}

@test "without a terminal on descriptor 3 standard output must be one" {
    export APPL_NAME=demo
    menu top >out 2>err 3>&- && false
    [ "$(cat err)" = "Menu: STDOUT is not a tty" ]
    [ ! -s out ]
    # A descriptor 3 that is a plain file does not count either.
    run bash -c 'setsid Menu top </dev/null 3>three'
    [ "$status" -eq 1 ]
    [ "$output" = "Menu: STDOUT is not a tty" ]
    [ ! -s three ]
}

@test "the banner when APPL_NAME is unset or empty, before the options are checked" {
    unset APPL_NAME
    menu -t 0 >out 2>err && false
    [ "$(sed -n 1p out)" = "" ]
    [ "$(sed -n 2p out)" = "The Navoria" ]
    [ "$(wc -l <out)" -eq 3 ]
    [ "$(cat err)" = "Menu: Illegal timeout value" ]
    APPL_NAME= menu -t 0 >out 2>/dev/null && false
    [ "$(sed -n 2p out)" = "The Navoria" ]
    APPL_NAME=demo menu -t 0 >out 2>/dev/null && false
    [ ! -s out ]
}
