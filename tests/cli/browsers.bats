#!/usr/bin/env bats
# tqpage and scroll where no screen is needed: usage errors, refusals and
# inputs without data.  Their screens are tested in tests/screen.
load helper

# A table "parts" of three rows and an empty table "none".
make_tables() {
    mkdir -p dict db
    printf '%s\n' "DBSEP='|'" "DBCOLS='Part|Name|Stock'" "DBFMT='6s|12s|5n'" >dict/parts.dc
    printf 'P1|Bolt|10\nP2|Nut|20\nP3|Washer|30\n' >db/parts
    printf '%s\n' "DBCOLS='a b'" >dict/none.dc
    : >db/none
    export APPL_PATH=$TEST_DIR
}

@test "tqpage: no data, with and without -n" {
    make_tables
    run tqpage none
    [ "$status" -eq 1 ] && [ "$output" = "tqpage: No data to display" ]
    run tqpage -n "Nothing to show" none
    [ "$status" -eq 1 ] && [ "$output" = "Nothing to show" ]
    run sh -c 'printf ": !DB; DBCOLS=x;\n" | tqpage'
    [ "$status" -eq 1 ] && [ "$output" = "tqpage: No data to display" ]
}

@test "tqpage: usage errors, refusals and bad columns" {
    make_tables
    usage="Usage: tqpage [-DFklnRt] [table] [col...]"
    for args in "-x parts" "-k -1 parts" "-k one parts"; do
        run tqpage $args
        [ "$status" -eq 1 ] && [ "${lines[${#lines[@]}-1]}" = "$usage" ] || { echo "$args: $output"; false; }
    done
    run tqpage -R x parts
    [ "$status" -eq 1 ] && [ "$output" = "tqpage: -R requires a numeric parameter greater than 0" ]
    run tqpage -R 5 - </dev/null
    [ "$status" -eq 1 ] && [ "$output" = "tqpage: -R option not allowed when reading from STDIN" ]
    run tqpage -F stamp </dev/null
    [ "$status" -eq 1 ] && [ "$output" = "tqpage: -R option not allowed when reading from STDIN" ]
    run tqpage nosuch
    [ "$status" -eq 2 ]
    run tqpage parts Part Colour
    [ "$status" -eq 1 ] && [[ $output == *'Unknown column "Colour" in table "parts"'* ]]
    run tqpage -l 'Shade:a=1' parts
    [ "$status" -eq 1 ] && [[ $output == *'Unknown column "Shade"'* ]]
    run tqpage -l 'Name:Bolt=1,Nut' parts
    [ "$status" -eq 1 ] && [ "$output" = 'tqpage: Syntax error in "-l" option' ]
}

@test "scroll: no data from a file, a command, a header alone or blank lines under -s" {
    : >empty
    printf 'Header only\n' >head
    printf '\n\n\n' >blank
    for args in "empty" "!true" "head" "-s blank"; do
        run scroll $args
        [ "$status" -eq 1 ] && [ "$output" = "scroll: No data to display" ] || { echo "$args: $output"; false; }
    done
    run scroll -n "No lines" - </dev/null
    [ "$status" -eq 1 ] && [ "$output" = "No lines" ]
}

@test "scroll: usage errors and inputs that cannot be opened" {
    usage="Usage: scroll [-DFHknpRrstvw] [file | !pgm]"
    for args in "-x" "-H -1" "-k -1" "-p 0" "-r 0" "-w 0" "-w x"; do
        run scroll $args
        [ "$status" -eq 1 ] && [ "${lines[${#lines[@]}-1]}" = "$usage" ] || { echo "$args: $output"; false; }
    done
    run scroll one two
    [ "$status" -eq 1 ] && [ "$output" = "scroll: Too many file names
$usage" ]
    run scroll missing
    [ "$status" -eq 1 ] && [ "$output" = 'scroll: Can'\''t open "missing" - No such file or directory' ]
    run scroll -R 5 </dev/null
    [ "$status" -eq 1 ] && [ "$output" = "scroll: -R option not allowed here" ]
    run scroll -R now file
    [ "$status" -eq 1 ] && [ "$output" = "scroll: -R requires a numeric parameter greater than 0" ]
}

@test "without a terminal the screen cannot start: Can't open /dev/tty" {
    make_tables
    command -v setsid >/dev/null || skip "no setsid"
    run setsid -w tqpage parts </dev/null
    [ "$status" -eq 1 ] && [[ $output == 'tqpage: Can'\''t open "/dev/tty" - '* ]]
    printf 'a\nb\n' >text
    run setsid -w scroll text </dev/null
    [ "$status" -eq 1 ] && [[ $output == 'scroll: Can'\''t open "/dev/tty" - '* ]]
}
