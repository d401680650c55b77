#!/usr/bin/env bats
# Triggers that fail: nothing is committed, status 1, nothing left behind.
load helper

setup() {
    setup_velkor
    make_big 2000
}

set_trigger() {
    printf "DBCOLS='Id\tVal\tText'\nDBKEY='Id'\nDBTRIG='%s'\n" "$1" > dict/big.dc
}

@test "a trigger that fails or is killed by a signal stops the commit" {
    for trig in 'exit 1' 'exit 255' 'echo partial >&2; false' 'kill -KILL $$' 'kill -TERM $$' \
        'kill -SEGV $$' 'no-such-command-anywhere'; do
        set_trigger "$trig"
        run tqsetfield big Val=B 001000
        [ "$status" -eq 1 ] || { echo "trigger '$trig': status $status"; false; }
        cmp db/big ref.A
        only_data big
    done
}

@test "a trigger reads the command's standard input" {
    set_trigger 'read answer && [ "$answer" = yes ]'
    for input in no "" "/dev/null"; do
        if [ "$input" = /dev/null ]; then
            run tqsetfield big Val=B 001000 < /dev/null
        else
            run tqsetfield big Val=B 001000 <<< "$input"
        fi
        [ "$status" -eq 1 ]
        cmp db/big ref.A
        only_data big
    done
    run tqsetfield big Val=B 001000 <<< yes
    [ "$status" -eq 0 ]
    ref_with 001000 B ref.B
    cmp db/big ref.B
    only_data big
}

@test "interrupt and quit sent to the group while the trigger runs do not end the command" {
    # The trigger signals its whole process group (a group of its own,
    # made by setsid): the command ignores both while it waits.
    set_trigger 'trap "" INT QUIT; kill -INT 0; kill -QUIT 0; echo ran > ran'
    run setsid -w tqsetfield big Val=B 001000
    [ "$status" -eq 0 ]
    [ -e ran ]
    ref_with 001000 B ref.B
    cmp db/big ref.B
    only_data big
}
