#!/usr/bin/env bats
# The browsers reloading their input while shown: -R intervals, -F paths
# and conditions, the pointer and selections found again by key columns,
# choose finding its line by text, a reload that cannot reopen, and keys
# typed while the refresh runs.
load screen_helper

# Waits until the clock is past the second in which the test started, so
# that a file written now is seen as modified after the program's start.
next_second() {
    local s
    s=$(date +%s)
    while [ "$(date +%s)" = "$s" ]; do sleep 0.05; done
}

pointer_row() { screen_capture | grep -n '^+ ' | cut -d: -f1 | awk '{print $1 - 1}'; }

make_table() {
    mkdir -p dict db
    printf '%s\n' "DBSEP='|'" "DBCOLS='Id|Name'" "DBFMT='4s|10s'" "DBKEY='Id'" >dict/t.dc
    for i in $(seq 1 30); do printf 'k%d|name %d\n' $i $i; done >db/t
    export APPL_PATH=$TEST_DIR
    unset TITLE
}

@test "scroll -R 2 shows a changed file" {
    printf 'head\none\ntwo\n' >text
    screen_start scroll -R 2 text
    screen_wait '^two$'
    next_second
    printf 'head\none\nTHREE\n' >text.new && mv text.new text
    screen_wait '^THREE$' 10
    screen_keys F3
    screen_wait_exit
}

@test "tqpicker -R 2: the pointer stays on its row by DBKEY, a selected row is selected again" {
    make_table
    screen_start sh -c 'tqpicker -m -R 2 t >out'
    screen_wait 'name 18'
    screen_keys Down Down Down F5
    screen_wait '^Selected$'
    [ "$(pointer_row)" = 7 ]
    next_second
    { printf 'k0|name 0\nkx|name x\n'; cat db/t; } >db/t.new && mv db/t.new db/t
    screen_wait 'name x' 10
    [ "$(pointer_row)" = 9 ]
    [ "$(screen_row 9)" = "+ k4   name 4" ]
    screen_keys F8
    screen_wait_exit
    [ "$(cat out)" = "k4|name 4" ]
}

@test "tqpage -F on a condition reloads only once it holds" {
    make_table
    screen_start tqpage -R 1 -F '![ -s flag ]' t
    screen_wait 'name 18'
    printf 'k1|changed\n' >db/t
    sleep 2.2
    screen_wait 'name 18'
    echo x >flag
    screen_wait 'changed' 10
    screen_keys F3
    screen_wait_exit
}

@test "choose finds its line moved by 3 lines, not by 11" {
    { echo head; seq 1 15 | sed 's/^/line /'; } >text
    screen_start sh -c 'choose -R 1 text >out'
    screen_wait 'line 15'
    screen_keys Down Down Down Down
    screen_wait '^\+ line 5$'
    [ "$(pointer_row)" = 8 ]
    next_second
    { echo head; echo a; echo b; echo c; seq 1 15 | sed 's/^/line /'; } >text.new && mv text.new text
    screen_wait '^  a$' 10
    [ "$(screen_row 11)" = "+ line 5" ]
    # Now 11 lines further on than its place: not found, the place stays.
    next_second
    { echo head; seq 1 14 | sed 's/^/x/'; seq 1 15 | sed 's/^/line /'; } >text.new && mv text.new text
    screen_wait '^. x1$' 10
    [ "$(pointer_row)" = 11 ]
    screen_keys Enter
    screen_wait_exit
    [ "$(cat out)" = "x8" ]
}

@test "a reload whose reopen fails ends the screen with the reason and status 1" {
    make_table
    screen_start tqpage -R 1 t
    screen_wait 'name 18'
    next_second
    rm db/t
    mkfifo db/t
    local i
    for ((i = 0; i < 250; i++)); do [ -f "$TEST_DIR/screen.rc" ] && break; sleep 0.02; done
    [ "$(cat screen.rc)" = 1 ]
    grep -q 'table "t" - Not a regular file' screen.err
}

@test "an Escape and a letter typed at once under -R are both handled at once" {
    make_table
    screen_start sh -c 'tqpicker -R 30 t >out'
    screen_wait 'name 18'
    # Escape then "n": the find key after an unknown Escape; "k2" is found
    # only if the "k" is not left behind in curses' queue.
    screen_keys Escape k 2
    screen_wait '^\+ k2 ' 10
    screen_keys Enter
    screen_wait_exit
    [ "$(cat out)" = "k2|name 2" ]
}

@test "an empty input under -R: no data, find and search fail at once, F8 beeps" {
    make_table
    : >db/t
    screen_start sh -c 'tqpicker -R 1 t >out'
    screen_wait 'Please select'
    screen_keys k
    screen_wait '^Not found'
    screen_keys F4
    screen_wait 'Search'
    screen_type 'x'
    screen_keys Enter
    screen_wait 'Pattern not found'
    screen_keys F8
    next_second
    printf 'k9|late\n' >db/t
    screen_wait 'late' 10
    screen_keys F3
    for ((i = 0; i < 250; i++)); do [ -f "$TEST_DIR/screen.rc" ] && break; sleep 0.02; done
    [ "$(cat screen.rc)" = 3 ]
}
