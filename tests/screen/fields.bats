#!/usr/bin/env bats
# The field editors, the soft-key labels and the start-up wrappers on a
# real terminal, driven through fieldtool (tests/progs/fieldtool.cpp).
load screen_helper

# edit ARG... -- KEY...: runs fieldtool with the arguments, sends the keys
# once it is ready, then ^] to end it; its log of edits is in ./log.
edit() {
    local args=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        args+=("$1")
        shift
    done
    shift
    screen_start fieldtool -l log "${args[@]}"
    screen_wait '^ready' || return 1
    screen_keys "$@" 0x1d
    screen_wait_exit
}

trim() {
    local s=$1
    s=${s#"${s%%[! ]*}"}
    printf '%s' "${s%"${s##*[! ]}"}"
}

# edit_cases: each line of standard input is
#   first log line expected | fieldtool arguments (shell words) | keys
# Every case runs on its own screen; all mismatches are reported.
edit_cases() {
    local expect args keys got failed=0
    local -a argv keyv
    while IFS='|' read -r expect args keys; do
        expect=$(trim "$expect")
        [ -n "$expect" ] || continue
        eval "argv=($args)"
        read -ra keyv <<<"$keys"
        if ! edit "${argv[@]}" -- "${keyv[@]}"; then
            echo "case did not run: $args | $keys"
            failed=1
            continue
        fi
        got=$(head -n 1 log)
        if [ "$got" != "$expect" ]; then
            echo "case: $args | $keys"
            echo "  expected: $expect"
            echo "  got:      $got"
            failed=1
        fi
    done
    return $failed
}

screen_wait_cursor() {
    local want=$1 i
    for ((i = 0; i < 250; i++)); do
        [ "$(screen_cursor)" = "$want" ] && return 0
        sleep 0.02
    done
    echo "cursor at $(screen_cursor), expected $want" >&2
    return 1
}

@test "typing: a typed trailing blank is not stored, gaps fill with blanks, insert shifts, overtype replaces, the field end beeps" {
    edit_cases <<'EOF'
#1 ^I changed=1 [ab]        | field 8 ab       | End Space Tab
#1 ^I changed=1 [ab]        | field 8 ab       | Right Right Right Right Space Tab
#1 ^I changed=1 [ab  x]     | field 8 ab       | Right Right Right Right x Tab
#1 ^I changed=1 [a b]       | field 8 a        | End Space b Tab
#1 ^I changed=1 [aXbcd]     | field 8 abcd     | Right X Tab
#1 ^I changed=1 [XYabcd]    | field 8 abcd     | X Y Tab
#1 ^I changed=1 [Xabc]      | field 4 abcd     | X Tab
#1 ^I changed=1 [Xab]       | field 6 'ab  '   | X Tab
#1 ^I changed=1 [a Xb]      | field 8 'a b'    | Right Right X Tab
#1 ^I changed=1 [aXcd]      | -o field 8 abcd  | Right X Tab
#1 ^I changed=1 [abc]       | -o field 8 ab    | End c Tab
#1 ^I changed=1 [abc]       | field 3 ''       | a b c d Tab
#1 ^I changed=1 [   x]      | field 4 ''       | Right Right Right Right Right x Tab
#1 ^I changed=1 [xab]       | field 8 ab       | Left x Tab
EOF
}

@test "moving, erasing, deleting, clearing, toggling and redrawing" {
    edit_cases <<'EOF'
#1 KEY_BTAB changed=0 [ab]  | field 8 ab       | BTab
#1 ^I changed=1 [Xabc]      | field 8 abc      | End BTab X Tab
#1 ^I changed=1 [abcd]      | field 8 abc      | C-e d Tab
#1 ^I changed=1 [abX]       | field 8 ab       | Right Right Right Right Right End X Tab
#1 ^I changed=1 [acd]       | field 8 abcd     | Right Right BSpace Tab
#1 ^I changed=1 [acd]       | field 8 abcd     | Right Right C-h Tab
#1 ^I changed=1 [a cd]      | -o field 8 abcd  | Right Right BSpace Tab
#1 ^I changed=1 [ab]        | field 8 abc      | End BSpace Tab
#1 ^I changed=1 [ab]        | -o field 8 abc   | End BSpace Tab
#1 ^I changed=0 [ab]        | field 8 ab       | BSpace Tab
#1 ^I changed=0 [ab]        | field 8 ab       | Right Right Right Right BSpace Tab
#1 ^I changed=1 [acd]       | field 8 abcd     | Right C-x Tab
#1 ^I changed=1 [acd]       | field 8 abcd     | Right DC Tab
#1 ^I changed=0 [ab]        | field 8 ab       | End DC Tab
#1 ^I changed=1 [ab]        | field 8 abcdef   | Right Right C-c Tab
#1 ^I changed=1 [ab]        | field 8 'ab cd'  | Right Right Right C-c Tab
#1 ^I changed=1 [ab]        | field 8 ab       | End C-c Tab
#1 ^I changed=1 [Xbcd]      | field 8 abcd     | C-a X Tab
#1 ^I changed=1 [Xbcd]      | field 8 abcd     | IC X Tab
#1 ^I changed=1 [aXbcd]     | -o field 8 abcd  | C-a Right X Tab
#1 ^I changed=1 [xab]       | field 8 ab       | C-l C-r x Tab
EOF
}

@test "the terminal's erase character erases backwards; when it is not DEL, DEL deletes at the cursor" {
    # vt100's backspace key is ^H, so curses passes DEL on as it is.
    SCREEN_TERM=vt100
    edit_cases <<'EOF'
#1 ^I changed=1 [acd]       | field 8 abcd     | Right Right 0x7f Tab
#1 ^I changed=1 [abd]       | -E field 8 abcd  | Right Right 0x7f Tab
#1 ^I changed=1 [acd]       | -E field 8 abcd  | Right Right C-h Tab
EOF
}

@test "keys the editor does not handle end the edit and are returned; a cursor off the window ends it with -1" {
    edit_cases <<'EOF'
#1 ^M changed=0 [ab]        | field 8 ab       | Enter
#1 ^[ changed=0 [ab]        | field 8 ab       | Escape
#1 KEY_UP changed=0 [ab]    | field 8 ab       | Up
#1 KEY_DOWN changed=0 [ab]  | field 8 ab       | Down
#1 KEY_HOME changed=0 [ab]  | field 8 ab       | Home
#1 KEY_F(5) changed=0 [ab]  | field 8 ab       | F5
#1 ^D changed=1 [xab]       | field 8 ab       | x C-d
#1 ERR changed=0 [abcdefghij] | -c 70 field 10 abcdefghij | End
#1 ERR changed=1 [abcdefghijklmnopqrst] | -c 70 -r 2 field 20 abcdefghijklmnopqrs | End t
EOF
}

@test "edit keys 5, 6, 7: F5 toggles insert mode, F6 deletes, F7 clears, F8 is returned; a 0 never matches" {
    edit_cases <<'EOF'
#1 ^I changed=1 [bcd]        | -k 5,6,7 field 8 abcd | F6 Tab
#1 ^I changed=1 [a]          | -k 5,6,7 field 8 abcd | Right F7 Tab
#1 ^I changed=1 [Xbcd]       | -k 5,6,7 field 8 abcd | F5 X Tab
#1 KEY_F(8) changed=0 [abcd] | -k 5,6,7 field 8 abcd | F8
#1 KEY_F(6) changed=0 [abcd] | -k 5,0,7 field 8 abcd | F6
EOF
}

@test "the insert key relabels its soft key Overtype and Insert; without an insert key number the labels stay" {
    screen_start fieldtool -l log -k 5,6,7 field 8 abcd
    screen_wait '^ready'
    [[ "$(screen_row 23)" =~ ^\ +F1\ +F2\ +F3\ +F4\ +Insert\ +F6\ +F7\ +F8\ *$ ]]
    screen_keys F5
    screen_wait 'Overtype'
    screen_keys C-a
    screen_wait ' Insert '
    screen_keys IC
    screen_wait 'Overtype'
    screen_keys Tab
    screen_wait '^mode=overtype'
    screen_keys F10
    screen_wait_exit

    screen_start fieldtool -l log -k 0,6,7 field 8 abcd
    screen_wait '^ready'
    screen_keys C-a Tab
    screen_wait '^mode=overtype'
    [[ "$(screen_row 23)" =~ ^\ +F1\ +F2\ +F3\ +F4\ +F5\ +F6\ +F7\ +F8\ *$ ]]
    screen_keys F10
    screen_wait_exit
}

@test "Ctrl-L and Ctrl-R redraw the whole screen" {
    screen_start fieldtool -l log field 8 abc
    screen_wait '^ready'
    local key tty
    tty=$(screen_tty)
    for key in C-l C-r; do
        printf '\e[21;1HJUNK' >"$tty"
        screen_wait '^JUNK'
        screen_keys "$key"
        screen_wait_gone 'JUNK'
        screen_wait '^ready'
    done
    screen_keys Tab
    screen_wait '^#1 \^I changed=0 \[abc\]'
    screen_keys F10
    screen_wait_exit
}

@test "the cursor starts on the first position and follows the keys" {
    screen_start fieldtool -l log field 8 abc
    screen_wait '^ready'
    screen_wait_cursor 10,5
    screen_keys End
    screen_wait_cursor 13,5
    screen_keys BTab
    screen_wait_cursor 10,5
    screen_keys Right Right Right Right Right Right Right Right
    screen_wait_cursor 17,5
    screen_keys F10
    screen_wait_exit
}

@test "hidden input shows blanks, keeps the value and discards what follows the cursor" {
    edit_cases <<'EOF'
#1 ^I changed=1 [aX]        | -h field 8 abcd  | Right X Tab
#1 ^I changed=1 [secret]    | -h field 8 ''    | secret Tab
#1 ^I changed=1 [acd]       | -h field 8 abcd  | Right C-x Tab
EOF
    screen_start fieldtool -l log -h field 8 abcd
    screen_wait '^ready'
    screen_keys Right C-x
    screen_type 'xy'
    screen_keys Tab
    screen_wait '^#1 '
    [ "$(screen_row 5)" = "         [        ]" ]
    [ "$(sed -n 1p log)" = "#1 ^I changed=1 [axy]" ]
    screen_keys F10
    screen_wait_exit
}

@test "the attributes of the flags show on typed text and stay on the window" {
    screen_start fieldtool -l log -b field 8 ''
    screen_wait '^ready'
    screen_type 'xy'
    screen_keys Tab
    screen_wait '^mode=insert bold=1'
    screen_capture -e | grep -q $'\e\\[1mxy'
    screen_keys F10
    screen_wait_exit

    screen_start fieldtool -l log field 8 ''
    screen_wait '^ready'
    screen_type 'xy'
    screen_keys Tab
    screen_wait '^mode=insert bold=0'
    ! screen_capture -e | grep -q $'\e\\[1mxy'
    screen_keys F10
    screen_wait_exit
}

@test "block: rows of len / rows cells; Up and Down move between rows and are returned at the edges" {
    edit_cases <<'EOF'
#1 KEY_DOWN changed=0 []                        | -r 3 field 30 ''    | Down Down Down
#1 KEY_UP changed=0 []                          | -r 3 field 30 ''    | Up
#1 KEY_UP changed=0 []                          | -r 3 field 30 ''    | Down Up Up
#1 ^I changed=1 [               X]              | -r 3 field 30 ''    | Down Down Right Right Right Right Right Up X Tab
#1 ^I changed=1 [Xab  ]                         | -r 3 field 30 'ab  ' | X Tab
#1 ^I changed=1 [abcdefghij012345678XABCDEFGHIJ] | -o -r 3 field 30 abcdefghij0123456789ABCDEFGHIJ | End Up X Tab
#1 KEY_DOWN changed=0 [abcdefghij]              | -r 3 field 30 abcdefghij | End Down Down
EOF
}

@test "block: text wraps from row to row, backspace goes to the row above, the end stands past the last row" {
    screen_start fieldtool -l log -r 3 field 30 abcdefghijKLM
    screen_wait '^ready'
    screen_wait_cursor 10,5
    screen_keys X
    screen_wait '\|Xabcdefghi\|'
    [ "$(screen_row 6)" = "         |jKLM      |" ]
    screen_keys Left Down BSpace
    screen_wait '\|Xabcdefghj\|'
    [ "$(screen_row 6)" = "         |KLM       |" ]
    screen_wait_cursor 19,5
    screen_keys Tab
    screen_wait '^#1 \^I changed=1 \[XabcdefghjKLM\]'
    screen_keys F10
    screen_wait_exit

    screen_start fieldtool -l log -r 3 field 30 abcdefghij0123456789ABCDEFGHIJ
    screen_wait '^ready'
    screen_keys End
    screen_wait_cursor 20,7
    screen_keys Up
    screen_wait_cursor 19,6
    screen_keys F10
    screen_wait_exit
}

@test "soft-key labels are saved and reloaded centred" {
    screen_start fieldtool -l log slk
    screen_wait '^labels'
    [ "$(screen_row 23)" = "One      Two      Three    Four              Five     Six      Seven    Eight" ]
    screen_keys x
    screen_wait '^popup'
    [ "$(screen_row 23)" = "A        B        C        D                 E        F        G        H" ]
    screen_keys x
    screen_wait '^restored'
    [ "$(screen_row 23)" = "  One      Two     Three     Four              Five     Six     Seven    Eight" ]
    screen_keys x
    screen_wait_exit
    [ "$(cat log)" = "$(printf '[%s]\n' One Two Three Four Five Six Seven Eight)" ]
}

@test "compat_narrow is 1 only for a terminal that programs soft labels, through initscr and newterm" {
    screen_start fieldtool -l log narrow
    screen_wait_exit
    [ "$(cat log)" = "compat_narrow=0" ]
    screen_start fieldtool -N -l log narrow
    screen_wait_exit
    [ "$(cat log)" = "compat_narrow=0" ]

    printf '%s\n' 'screen-pln|screen that programs soft labels,' \
        '	pln=\E_%p1%d%p2%s\E\\, use=screen,' >pln.src
    tic -x -o "$TEST_DIR/terminfo" pln.src
    export TERMINFO=$TEST_DIR/terminfo
    SCREEN_TERM=screen-pln
    screen_start fieldtool -l log narrow
    screen_wait_exit
    [ "$(cat log)" = "compat_narrow=1" ]
    screen_start fieldtool -N -l log narrow
    screen_wait_exit
    [ "$(cat log)" = "compat_narrow=1" ]
}
