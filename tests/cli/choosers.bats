#!/usr/bin/env bats
# tqpicker and choose where no screen is needed: the one-row and one-line
# shortcuts, no data, usage errors and refusals.  Each run is in a session
# of its own (setsid), so that no terminal is at hand.  Their screens are
# tested in tests/screen/choosers.bats.
load helper

make_tables() {
    mkdir -p dict db
    printf '%s\n' "DBSEP='|'" "DBCOLS='Name|Phone|_SeL_'" "DBFMT='10s|8s|1s'" >dict/ph.dc
    printf 'ann|111|1\n' >db/ph
    printf '%s\n' "DBSEP='|'" "DBCOLS='a|b'" >dict/none.dc
    : >db/none
    export APPL_PATH=$TEST_DIR
}

@test "tqpicker: a single row is written without a screen, as a stream with -H" {
    make_tables
    while IFS='#' read -r args expected; do
        run setsid -w sh -c "tqpicker $args"
        [ "$status" -eq 0 ]
        [ "$output" = "$(printf "$expected")" ]
    done <<'CASES'
ph#ann|111|1
ph Phone Name#111|ann
-m ph#ann|111
-H ph Phone -d Name#: !DB; DBSEP='|'; DBCOLS='Phone'; DBFMT='8s';\n111
CASES
    # A table read from a pipe.
    run setsid -w sh -c "printf ': !DB; DBCOLS=x;\nonly\n' | tqpicker"
    [ "$status" -eq 0 ] && [ "$output" = "only" ]
}

@test "tqpicker: no data, with -H and -n; -f needs the screen" {
    make_tables
    run setsid -w tqpicker none
    [ "$status" -eq 1 ] && [ "$output" = "" ]
    run setsid -w sh -c 'tqpicker -H -n "Nothing here" none 2>err'
    [ "$status" -eq 1 ] && [ "$output" = ": !DB; DBEXIT=1;" ]
    [ "$(cat err)" = "Nothing here" ]
    run setsid -w tqpicker -f ph
    [ "$status" -eq 1 ]
    [[ $output == *"Can't open \"/dev/tty\""* ]]
}

@test "tqpicker: usage errors, refusals, unknown columns and tables" {
    make_tables
    usage="Usage: tqpicker [-FfHkKlmMnRt] <table> [col...] [-d col...]"
    for args in "-k -1 ph" "ph Name -x Phone" "ph Name - Phone"; do
        run setsid -w tqpicker $args
        [ "$status" -eq 1 ] && [ "$output" = "$usage" ]
    done
    run setsid -w tqpicker -z ph
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = "tqpicker: invalid option -- 'z'" ] && [ "${lines[1]}" = "$usage" ]
    run setsid -w tqpicker -R x ph
    [ "$status" -eq 1 ] && [ "$output" = "tqpicker: -R requires a numeric parameter greater than 0" ]
    run setsid -w sh -c 'tqpicker -R 5 - </dev/null'
    [ "$status" -eq 1 ] && [ "$output" = "tqpicker: -R option not allowed when reading from STDIN" ]
    run setsid -w tqpicker ph Nope
    [ "$status" -eq 1 ] && [[ $output == *'Unknown column "Nope"'* ]]
    run setsid -w tqpicker ph Name -d Nope
    [ "$status" -eq 1 ] && [[ $output == *'Unknown column "Nope"'* ]]
    run setsid -w tqpicker nosuchtable
    [ "$status" -eq 2 ]
    # "-R 0" leaves refresh off; -K is taken.
    run setsid -w tqpicker -R 0 -K Name ph
    [ "$status" -eq 0 ] && [ "$output" = "ann|111|1" ]
}

@test "choose: the one line after the header is written; long, CR-ended and unended lines" {
    printf 'head\nonly one\n' >one
    run setsid -w choose one
    [ "$status" -eq 0 ] && [ "$output" = "only one" ]
    run setsid -w sh -c 'printf "just this\n" | choose -H 0'
    [ "$status" -eq 0 ] && [ "$output" = "just this" ]
    # A line is kept up to 2047 characters; a carriage return before the
    # newline is dropped; a last line without a newline gets one.
    long=$(head -c 3000 /dev/zero | tr '\0' x)
    printf 'h\n%s\n' "$long" >long
    setsid -w choose long >out
    [ "$(wc -c <out)" -eq 2048 ] && [ "$(head -c 2047 out)" = "${long:0:2047}" ]
    printf 'h\r\nwith cr\r\n' >cr
    setsid -w choose cr >out
    [ "$(od -c out | head -1)" = "$(printf 'with cr\n' | od -c | head -1)" ]
    printf 'h\nunended' >unended
    setsid -w choose unended >out
    [ "$(cat out)" = "unended" ] && [ "$(tail -c 1 out | od -An -c | tr -d ' ')" = '\n' ]
    # A command's output, the words joined by blanks.
    run setsid -w choose -H 0 '!echo' one two
    [ "$status" -eq 0 ] && [ "$output" = "one two" ]
}

@test "choose: no data; usage errors and refusals" {
    : >empty
    run setsid -w sh -c 'choose -n "No lines" empty 2>err'
    [ "$status" -eq 1 ] && [ "$output" = "" ] && [ "$(cat err)" = "No lines" ]
    printf 'only a header\n' >hdr
    run setsid -w choose hdr
    [ "$status" -eq 1 ]
    usage="Usage: choose [-FfHkmMnRstw] [file | !pgm]"
    for args in "-H -1 hdr" "-k -1 hdr" "-w 0 hdr" "-w x hdr"; do
        run setsid -w choose $args
        [ "$status" -eq 1 ] && [ "$output" = "$usage" ]
    done
    run setsid -w choose hdr empty
    [ "$status" -eq 1 ] && [ "${lines[0]}" = "choose: Too many file names" ] && [ "${lines[1]}" = "$usage" ]
    run setsid -w choose nosuch
    [ "$status" -eq 1 ] && [[ $output == "choose: Can't open \"nosuch\""* ]]
    run setsid -w sh -c 'choose -R 5 </dev/null'
    [ "$status" -eq 1 ] && [ "$output" = "choose: -R option not allowed here" ]
}
