#!/usr/bin/env bats
# Triggers of tqamend, tqsubst and tqadd that fail or are killed: nothing
# is committed, status 1, nothing left behind; also when the trigger fails
# for a later row, after earlier rows were changed, and when sort has begun.
load helper

setup() {
    setup_velkor
    make_big 2000
}

# set_trigger TRIGGER [LINE]: big's dictionary with the trigger (and the
# line), DBSORT ordering it by Id.
set_trigger() {
    printf "DBCOLS='Id\tVal\tText'\nDBKEY='Id'\nDBSORT=\"-t'\t' +0 -1\"\nDBTRIG='%s'\n%s\n" "$1" "${2:-}" > dict/big.dc
}

@test "a failing or killed trigger stops every row change without a commit" {
    # command | its input; the trigger fails for the row with Id 001500
    cmds=(
        "tqamend big|001500${T}A${T}some text of row 1500
001500${T}B${T}changed"
        "tqsubst big|000010${T}B${T}first
001500${T}B${T}second"
        "tqsubst -s big|001500${T}B${T}second
000010${T}B${T}first"
        "tqadd -a big|000010a${T}B${T}first
001500${T}B${T}second"
        "tqadd big|000010a${T}B${T}first
001500${T}B${T}second"
        "tqadd -s big|001500${T}B${T}second
000010a${T}B${T}first"
    )
    for trig in 'exit 1' 'exit 255' 'kill -KILL $$' 'kill -TERM $$' 'kill -PIPE $$' 'no-such-command-anywhere'; do
        for c in "${cmds[@]}"; do
            set_trigger "[ \"\$Id\" != 001500 ] || $trig"
            # shellcheck disable=SC2086
            run ${c%%|*} <<< "${c#*|}"
            [ "$status" -eq 1 ] || { echo "'${c%%|*}' with trigger '$trig': status $status"; false; }
            cmp db/big ref.A
            only_data big
        done
    done
}

@test "a failing trigger after a re-sort was decided commits nothing" {
    # Id orders the table: the new Id moves the row, and the trigger fails.
    set_trigger 'exit 3' "DBSORTCOLS=Id"
    run tqamend big <<< "000005${T}A${T}some text of row 5
009999${T}A${T}moved"
    [ "$status" -eq 1 ] && [ -z "$output" ]
    cmp db/big ref.A
    only_data big
    set_trigger 'true' "DBSORTCOLS=Id"
    run tqamend big <<< "000005${T}A${T}some text of row 5
009999${T}A${T}moved"
    [ "$status" -eq 0 ]
    [ "$(tail -n 1 db/big)" = "009999${T}A${T}moved" ]
    [ "$(wc -l < db/big)" -eq 2000 ]
    only_data big
}
