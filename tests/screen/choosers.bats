#!/usr/bin/env bats
# tqpicker and choose on a real terminal: the layout, the pointer keys at
# the ends of the data, find and search, selection, accepting with CR
# and F8, the help texts and the results they write.  The pointer shows
# as "+" (the line-drawing right arrow).
load screen_helper

make_tables() {
    mkdir -p dict db
    printf '%s\n' "DBSEP='|'" "DBCOLS='Name|Phone|_SeL_'" "DBFMT='10s|8s|1s'" >dict/ph.dc
    printf '%s\n' 'ann|111|0' 'bob|222|1' 'Cat|333|0' ' dan|444|0' 'eve|555|0' 'fay|666|0' 'gus|777|0' >db/ph
    # 50 rows: 18 a page on the 80x24 screen; row 45 preselected.
    printf '%s\n' "DBSEP='|'" "DBCOLS='N|Text|_SeL_'" "DBFMT='5n|20s|1s'" >dict/many.dc
    for i in $(seq 1 50); do printf '%d|item %d|%d\n' $i $i $((i == 45)); done >db/many
    export APPL_PATH=$TEST_DIR
    unset TITLE
}

# The program's exit status once it ended.
exit_status() {
    local i
    for ((i = 0; i < 250; i++)); do
        [ -f "$TEST_DIR/screen.rc" ] && { cat "$TEST_DIR/screen.rc"; return; }
        sleep 0.02
    done
    echo "still running"
}

# The row (from 0) that holds the pointer.
pointer_row() { screen_capture | grep -n '^+ ' | cut -d: -f1 | awk '{print $1 - 1}'; }

SOFT_MULTI="  Help              Exit    Search            Select   Go to             Accept"

@test "tqpicker: title, pointer, header, soft keys; CR returns the current row" {
    make_tables
    screen_start sh -c 'tqpicker ph >out'
    screen_wait 'gus'
    [ "$(screen_row 0)" = "Choose                       Please select an item" ]
    # Without -m the _SeL_ column is an ordinary one.
    [ "$(screen_row 2)" = "  Name       Phone    _" ]
    [ "$(screen_row 4)" = "+ ann        111      0" ]
    [ "$(screen_row 23)" = "  Help              Exit    Search                     Go to             Accept" ]
    screen_keys Down
    screen_wait '^\+ bob'
    screen_capture -e | sed -n 6p | grep -qE $'^\e\\[1m\x0e?\\+\e\\[0m'
    screen_keys Down Enter
    screen_wait_exit
    [ "$(cat out)" = "Cat|333|0" ]
}

@test "tqpicker reads a table stream from a pipe, then keys from the terminal" {
    make_tables
    { printf '%s\n' ": !DB; DBSEP='|'; DBCOLS='Name|Phone';"; cut -d'|' -f1,2 db/ph; } >stream
    screen_start sh -c 'cat stream | tqpicker -H - Phone >out'
    screen_wait 'gus'
    [ "$(screen_row 2)" = "  Name       Phone" ]
    screen_keys G
    screen_wait '^\+ gus'
    screen_keys Enter
    screen_wait_exit
    printf '%s\n' ": !DB; DBSEP='|'; DBCOLS='Phone';" 777 >expected
    diff expected out
}

@test "pointer keys at the ends: ^B on page 1, ^F on the last page, moves across pages" {
    make_tables
    screen_start sh -c 'tqpicker many >out'
    screen_wait 'item 18'
    screen_keys Down Down Down Down C-b
    screen_wait '^\+ +1 '
    screen_keys C-b
    screen_wait 'At First Line'
    screen_keys Up
    screen_wait 'At First Line'
    # The line index is kept from page to page; on the last page ^F goes
    # to its last line, then says so.
    screen_keys Down C-f
    screen_wait '^\+ +20 '
    screen_keys C-f
    screen_wait '^\+ +38 '
    screen_keys C-f
    screen_wait '^\+ +50 '
    screen_keys C-f
    screen_wait 'At Last Line'
    screen_keys Down
    screen_wait 'At Last Line'
    # Up from the top of a page shows the previous page with its last
    # line; down from there the next page's first.
    screen_keys C-b
    screen_wait '^\+ +32 '
    screen_keys Up Up Up Up Up Up Up Up Up Up Up Up Up Up
    screen_wait '^\+ +18 '
    [ "$(screen_row 1)" = "$(printf '%68sPage: 1' '')" ]
    screen_keys Down
    screen_wait '^\+ +19 '
    screen_keys F3
    [ "$(exit_status)" = 3 ]
}

@test "find by the first non-blank character, upper-cased, wrapping; Not found" {
    make_tables
    screen_start sh -c 'tqpicker ph >out'
    screen_wait 'gus'
    screen_keys c
    screen_wait '^\+ Cat'
    screen_keys D
    screen_wait '^\+  dan'
    screen_keys a
    screen_wait '^\+ ann'
    screen_keys z
    screen_wait 'Not found'
    screen_wait '^\+ ann'
}

@test "search: case-insensitive, across pages and wrapping, the pattern kept and forgotten" {
    make_tables
    screen_start sh -c 'tqpicker many >out'
    screen_wait 'item 18'
    screen_keys F4
    screen_wait '^Search for:$'
    screen_type 'ITEM 4[0-9]'
    screen_keys Enter
    screen_wait '^\+ +40 '
    [ "$(screen_row 1)" = "$(printf '%68sPage: 3' '')" ]
    # The previous pattern is offered and goes on after the match.
    screen_keys F4
    screen_wait '^Search for: ITEM 4\[0-9\]$'
    screen_keys Enter
    screen_wait '^\+ +41 '
    # From page 1 on, a pattern of the first rows wraps round.
    screen_keys F4
    screen_type 'item 2 '
    screen_keys Enter
    screen_wait '^\+ +2 '
    screen_keys F4
    screen_type 'nothing'
    screen_keys Enter
    screen_wait 'Pattern not found'
    # A failed search forgets the pattern: F4 then Enter only clears.
    screen_keys F4
    screen_wait '^Search for:$'
    screen_keys Enter
    screen_wait_gone 'Search for'
    screen_keys F4
    screen_type 'a(b'
    screen_keys Enter
    screen_wait 'Bad regular expression'
    screen_keys F4
    screen_wait '^Search for:$'
    # Backspace, and F3 abandons the prompt.
    screen_type 'xy'
    screen_keys BSpace
    screen_wait '^Search for: x$'
    screen_keys F3
    screen_wait_gone 'Search for'
    screen_wait '^\+ +2 '
}

@test "tqpicker -m: selection in reverse video, DeSelect, CR asks about just this one" {
    make_tables
    screen_start sh -c 'tqpicker -m ph Name >out'
    screen_wait 'gus'
    [ "$(screen_row 0)" = "Choose                     Please select the item(s)" ]
    [ "$(screen_row 23)" = "$SOFT_MULTI" ]
    # bob starts selected from its _SeL_ column, which is not shown.
    [ "$(screen_row 2)" = "  Name       Phone" ]
    screen_capture -e | grep -q $'\e\\[7mbob'
    screen_keys Down
    screen_wait 'DeSelect'
    screen_keys Down Down F5
    screen_wait '^Selected'
    screen_capture -e | grep -q $'\e\\[7m dan'
    screen_keys F5
    screen_wait '^De-selected'
    screen_keys F5
    # Enter on a line not selected, then n: nothing is left selected.
    screen_keys Down Down Enter
    screen_wait 'Select just this one item\?'
    screen_keys n
    screen_wait_gone 'just this one'
    ! screen_capture -e | grep -q $'\e\\[7m'
    # F8 with nothing selected and no -M asks; y accepts with nothing.
    screen_keys F8
    screen_wait 'Nothing selected\?'
    screen_keys y
    screen_wait_exit
    [ ! -s out ]
}

@test "tqpicker -m: Enter on a selected line and n keeps only that one; F8 writes it" {
    make_tables
    screen_start sh -c 'tqpicker -m ph >out'
    screen_wait 'gus'
    screen_keys Down Down Down F5
    screen_wait '^Selected'
    screen_keys Up Up Enter
    screen_wait 'Select just this one item\?'
    screen_keys n F8
    screen_wait_exit
    # The output holds every column but _SeL_.
    [ "$(cat out)" = "bob|222" ]
}

@test "tqpicker -M: F8 with nothing selected offers the current row" {
    make_tables
    printf '%s\n' 'ann|1|0' 'bob|2|0' 'cy|3|0' >db/ph
    screen_start sh -c 'tqpicker -M ph Name >out'
    screen_wait 'cy'
    screen_keys Down F8
    screen_wait 'Select just this one item\?'
    screen_keys n
    screen_wait_gone 'just this one'
    ! screen_capture -e | grep -q $'\e\\[7m'
    screen_keys F8
    screen_wait 'Select just this one item\?'
    screen_keys y
    screen_wait_exit
    [ "$(cat out)" = "bob" ]
}

@test "tqpicker -m: a preselected row on a page never shown is written at accept" {
    make_tables
    screen_start sh -c 'tqpicker -m -H many N Text -d Text >out'
    screen_wait 'item 18'
    [ "$(screen_row 2)" = "  Text" ]
    [ "$(screen_row 4)" = "+ item 1" ]
    screen_keys F5 F8
    screen_wait_exit
    printf '%s\n' ": !DB; DBSEP='|'; DBCOLS='N|Text'; DBFMT='5n|20s';" '1|item 1' '45|item 45' >expected
    diff expected out
}

@test "tqpicker -H: leaving with F3 or ^D writes DBEXIT=3 and exits 3" {
    make_tables
    for key in F3 C-d; do
        screen_start sh -c 'tqpicker -H ph >out'
        screen_wait 'gus'
        screen_keys $key
        [ "$(exit_status)" = 3 ]
        [ "$(cat out)" = ": !DB; DBEXIT=3;" ]
    done
}

@test "help texts of tqpicker, tqpicker -m and choose" {
    make_tables
    screen_start tqpicker ph
    screen_wait 'gus'
    while IFS='|' read -r key text; do
        screen_keys F1
        screen_wait '^Hit the key you need help with\.\.\.'
        screen_keys $key
        screen_wait "^$text\$"
    done <<'KEYS'
Enter|Exit CHOOSE, returning the current line
F3|Abort CHOOSE without selecting any lines
C-d|Scroll DOWN by one Page
C-u|Scroll UP by one Page
Down|Move the pointer DOWN by one Line
Up|Move the pointer UP by one Line
F5|This key has no special function
F1|You are using it!
F4|Search forward for a particular pattern
x|This key has no special function
KEYS
    screen_start tqpicker -m ph
    screen_wait 'gus'
    screen_keys F1 F8
    screen_wait '^Exit CHOOSE, returning the selected line\(s\)$'
    screen_keys F1 F5
    screen_wait '^Toggle selection of the current line$'
    printf '%s\n' head one two >t
    screen_start choose t
    screen_wait 'two'
    screen_keys F1 F6
    screen_wait '^Move to a particular page$'
}

@test "help texts of the pager family and their new keys" {
    printf '%s\n' head one two >t
    screen_start scroll t
    screen_wait 'two'
    screen_keys F1 Down
    screen_wait '^Scroll DOWN by one Screen$'
    screen_keys F1 Enter
    screen_wait '^Clear any messages, otherwise no function$'
    screen_keys F1 F3
    screen_wait '^If you are in a function \(like PRINT\) abort it, otherwise exit SCROLL$'
    # Search in the pager family shows the match's screen.
    for i in $(seq 1 60); do echo "text $i"; done >long
    screen_start scroll long
    screen_wait 'text 19'
    screen_keys F4
    screen_type 'TEXT 4[0-9]'
    screen_keys Enter
    screen_wait '^text 40'
}

@test "choose: paging keeps the line index; go to; -m lines of two pages in order" {
    { echo HEADER; for i in $(seq 1 60); do echo "line $i"; done; } >t
    screen_start sh -c 'choose -m t >out'
    screen_wait 'line 18'
    [ "$(screen_row 0)" = "Choose                     Please select the line(s)" ]
    [ "$(screen_row 2)" = "  HEADER" ]
    screen_keys Down Down F5 C-f
    screen_wait '^\+ line 21'
    screen_keys F6
    screen_wait '^Go to page: 1'
    screen_type 3
    screen_keys Enter
    screen_wait '^\+ line 39'
    screen_keys F5 F8
    screen_wait_exit
    printf '%s\n' 'line 3' 'line 39' >expected
    diff expected out
}

@test "choose: -w cuts the shown lines; lines read from a pipe and from !pgm" {
    { echo H; printf 'abcdefghijklmnopqrstuvwxyz\n'; echo second; } >t
    screen_start sh -c 'cat t | choose -w 10 >out'
    screen_wait 'second'
    [ "$(screen_row 4)" = "+ abcdefghij" ]
    screen_keys Enter
    screen_wait_exit
    [ "$(cat out)" = "abcdefghijklmnopqrstuvwxyz" ]
    screen_start sh -c 'choose -H 0 !cat t >out'
    screen_wait 'second'
    [ "$(screen_row 2)" = "+ H" ]
    screen_keys Down Down Enter
    screen_wait_exit
    [ "$(cat out)" = "second" ]
}

@test "SIGINT is ignored; SIGTERM ends with status 10 and the terminal restored" {
    make_tables
    for prog in "tqpicker ph" "choose dict/ph.dc"; do
        rm -f pid st modes
        # (The outer shell outlives the ^C through a handler of its own.)
        screen_start sh -c "trap : INT; sh -c 'echo \$\$ >pid; exec $prog >out'; echo \$? >st; stty -a >modes"
        screen_wait 'Accept'
        screen_keys C-c
        sleep 0.2
        [ ! -f st ]
        kill -TERM "$(cat pid)"
        screen_wait_file st '^10$'
        screen_wait_file modes 'icanon'
        grep -q ' echo ' modes
        ! grep -q -- '-icanon' modes
    done
}
