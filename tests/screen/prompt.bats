#!/usr/bin/env bats
# prompt on a real terminal: the layout, the keys of the form loop, the
# field editing and the statements run when a field is left.  The pane is
# 80x24 with TERM=screen, which has no soft-label hardware: the labels take
# the bottom row, so the form's message line is row 22.
load prompt_helper

# ask_fd3 ARG...: the second set-up, prompt ARG... 3>/dev/tty >out 2>err;
# ./rc holds the status when it ends.
ask_fd3() {
    rm -f rc
    screen_start sh -c 'prompt "$@" 3>/dev/tty >out 2>err; echo $? >rc.tmp && mv rc.tmp rc' sh "$@"
}

two_fields() {
    desc two <<'EOF'
TITLE Two fields
FIELD Name
PROMPT Your name
LENGTH 20
NOTNULL
HELP Who you are
FIELD Colour
LENGTH 10
DEFAULT red
EOF
}

@test "layout: title, prompts and values, soft labels; a long field on two rows" {
    two_fields
    ask ./two.pr
    screen_wait 'Your name'
    [ "$(screen_row 0)" = "two                                Two fields" ]
    # Value column (9 + 80 - 20) / 2 = 34, the widest prompt ends one
    # before it; 21 lines for 2 fields: spacing 3, rows 4 and 8.
    [ "$(screen_row 4)" = "                        Your name" ]
    [ "$(screen_row 8)" = "                        Colour    red" ]
    [ "$(screen_row 23)" = "  Help              Exit                      Insert  Del Char Clr Fld   Accept" ]
    cursor_at 34,4
    msg_is "Who you are"
    # The title in reverse video, the prompts dim, the value underlined.
    screen_capture -e | sed -n 1p | grep -q $'\e\[7m'
    screen_capture -e | sed -n 5p | grep -q $'\e\[2mYour name'
    screen_capture -e | sed -n 9p | grep -q $'\e\[4mred'

    desc long <<'EOF'
FIELD Note
PROMPT Twenty character text
LENGTH 60
FIELD After
LENGTH 3
EOF
    ask -h ./long.pr
    screen_wait 'Twenty character text'
    [ "$(screen_row 0)" = "" ]
    screen_type "$(printf '%s' {a..z} {A..Z} 01234567)"
    screen_wait '^ +Twenty character text +abcdefghijklmnopqrstuvwxyzABCD$'
    screen_wait '^ +EFGHIJKLMNOPQRSTUVWXYZ01234567$'
    screen_keys Enter
    screen_wait 'After'
    screen_keys F8
    result
    grep -qx "Note='abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567'; export Note;" res
}

@test "forms that do not fit: status 2, the message, nothing on the result stream" {
    while IFS='|' read -r what description message; do
        printf "$description" >fit.pr
        rm -f rc
        ask_fd3 ./fit.pr
        screen_wait_file rc . || return 1
        if [ "$(cat rc)" != 2 ] || [ "$(cat err)" != "$message" ] || [ -s out ]; then
            echo "$what: status $(cat rc), err '$(cat err)', out '$(cat out)'"
            return 1
        fi
    done <<'EOF'
prompt and value too wide|FIELD A\nPROMPT %068d\nLENGTH 20\n|Field A: too wide to fit on screen.
no row width fits|FIELD Wide\nLENGTH 199\n|Field Wide: too wide to fit on screen.
too many rows|FIELD A\nLENGTH 22\nHEIGHT 11\nFIELD B\nLENGTH 22\nHEIGHT 11\n|Too many lines to fit on screen.
EOF
    # Gaps are cut before the lines run short: B and C lose theirs.
    printf 'FIELD A\nLENGTH 5\nFIELD B\nLENGTH 100\nHEIGHT 10\nGAP\nFIELD C\nLENGTH 100\nHEIGHT 10\nGAP\n' >fit.pr
    ask ./fit.pr
    screen_wait '^ +A'
    [[ "$(screen_row 1)" =~ ^\ +A$ ]]
    [[ "$(screen_row 2)" =~ ^\ +B$ ]]
    [[ "$(screen_row 12)" =~ ^\ +C$ ]]
    screen_keys F3
    result
    [ "$(cat res)" = "rc=3" ]

    # On 24 lines (a 25-row pane) 22 rows of fields fit, 23 do not.
    export SCREEN_ROWS=25
    printf 'FIELD A\nLENGTH 22\nHEIGHT 11\nFIELD B\nLENGTH 22\nHEIGHT 11\n' >fit.pr
    ask ./fit.pr
    screen_wait '^ +B'
    [[ "$(screen_row 12)" =~ ^\ +B$ ]]
    screen_keys F3
    result
    printf 'FIELD C\nLENGTH 1\n' >>fit.pr
    ask_fd3 ./fit.pr
    screen_wait_file rc .
    [ "$(cat rc)" = 2 ]
    [ "$(cat err)" = "Too many lines to fit on screen." ]
}

@test "both caller set-ups get the results; an unknown terminal type is (exit 1)" {
    two_fields
    ask ./two.pr
    screen_wait 'Your name'
    screen_type "O'Hara"
    screen_keys Tab
    cursor_at 34,8
    screen_keys F8
    result
    [ "$(cat res)" = "Name='O'\''Hara'; export Name;
Colour='red'; export Colour;
rc=0" ]

    ask_fd3 -n ./two.pr
    screen_wait 'Your name'
    screen_type Bo
    screen_keys F8
    screen_wait_file rc . 
    [ "$(cat rc)" = 0 ]
    [ "$(cat out)" = "Name='Bo';
Colour='red';" ]
    [ ! -s err ]

    rm -f res
    screen_start sh -c 'out=$(TERM=nosuchterm prompt ./two.pr 3>/dev/tty 2>err); echo "rc=$? $out" >res'
    result
    [ "$(cat res)" = "rc=1 (exit 1)" ]
    [ "$(cat err)" = 'prompt: unknown terminal type "nosuchterm"' ]
}

@test "F8 stops on an empty NOTNULL field; leaving with and without a change" {
    two_fields
    sed 's/^DEFAULT red/HOME/' two.pr >home.pr
    ask ./home.pr
    screen_wait 'Your name'
    cursor_at 34,8
    screen_keys F8
    msg_is "You must enter a value in this field."
    cursor_at 34,4
    screen_capture -e | sed -n 23p | grep -qE $'\e\\[[0-9;]*1m'
    # Nothing changed yet: F3 leaves at once.
    screen_keys F3
    result
    [ "$(cat res)" = "rc=3" ]

    for answer in n y F8; do
        rm -f res
        ask ./two.pr
        screen_wait 'Your name'
        screen_type x
        screen_keys F3
        msg_is "Abort this form (y/n)?"
        screen_keys "$answer"
        if [ "$answer" = n ]; then
            msg_is ""
            # The edit starts again on the field's first position.
            screen_type y
            screen_keys F8
            result
            grep -qx "Name='yx'; export Name;" res
        else
            result
            [ "$(cat res)" = "rc=3" ]
        fi
    done
}

@test "moving: At first field, At last field only without an edit, -a accepts on the last field" {
    two_fields
    ask ./two.pr
    screen_wait 'Your name'
    screen_keys Up
    msg_is "At first field"
    screen_type A
    screen_keys Down Enter
    msg_is "At last field"
    screen_keys C-e BSpace Enter
    cursor_at 34,8
    msg_is ""
    screen_keys BTab
    cursor_at 34,4
    screen_keys F8
    result
    grep -qx "Colour='re'; export Colour;" res

    ask -a ./two.pr
    screen_wait 'Your name'
    screen_type Al
    screen_keys Enter Enter
    result
    grep -qx "Name='Al'; export Name;" res
}

@test "-R shows the values and prints nothing; -u opens on the failed field with its message" {
    two_fields
    export Name=Zed
    ask -R -d ./two.pr
    screen_wait 'Your name +Zed'
    screen_keys Tab
    screen_keys F8
    result
    [ "$(cat res)" = "rc=0" ]
    unset Name

    desc order <<'EOF'
FIELD Order
LENGTH 6
MATCH ^O[0-9]+$
Bad order $Order
FIELD Qty
LENGTH 4
FIELD Note
LENGTH 8
EOF
    export __Order=O12 __Qty=x7y __Note=hello
    # Every field passes: the results come at once, without a screen.
    rm -f res
    screen_start sh -c 'exec 2>/dev/tty; out=$(prompt -u ./order.pr); printf "%s\nrc=%s\n" "$out" $? >res'
    result
    grep -qx "Qty='x7y'; export Qty;" res
    export __Order=X12
    rm -f res
    ask -u ./order.pr
    msg_is "Bad order X12"
    screen_wait 'Order +X12'
    screen_wait 'Note +hello'
    cursor_at 38,4
    screen_keys F7
    screen_type O9
    screen_keys F8
    result
    grep -qx "Order='O9'; export Order;" res
    grep -qx "Note='hello'; export Note;" res
}

@test "help: F1 with and without HELP, HELP on arrival" {
    two_fields
    ask ./two.pr
    msg_is "Who you are"
    screen_type a
    msg_is "Who you are"
    screen_keys Tab
    msg_is ""
    screen_keys F1
    msg_is "Sorry, no help available"
    screen_keys Up
    msg_is "Who you are"
    screen_keys Right
    msg_is "Who you are"
    screen_keys F1
    msg_is "Who you are"
    screen_keys F3 y
    result
}

@test "Ctrl-L redraws what was written behind the form's back" {
    two_fields
    ask ./two.pr
    screen_wait 'Your name'
    screen_type abc
    printf '\033[5;1HGARBAGE GARBAGE GARBAGE GARBAGE GARBAGE\033[9;30Hxxxxxxxxx' >"$(screen_tty)"
    screen_wait GARBAGE
    screen_keys C-l
    screen_wait_gone GARBAGE
    [ "$(screen_row 4)" = "                        Your name abc" ]
    [ "$(screen_row 8)" = "                        Colour    red" ]
    # Also on a field the editor does not read.
    printf 'FIELD Pick\nLENGTH 5\nSELECT `printf "one\\\\ntwo"`\n' >pick.pr
    ask ./pick.pr
    screen_wait 'Pick +one'
    printf '\033[2;1HGARBAGE' >"$(screen_tty)"
    screen_wait GARBAGE
    screen_keys C-r
    screen_wait_gone GARBAGE
    screen_keys F3
    result
}

@test "select lists: letters cycle, blank and Left step, F7 the empty item, an empty list" {
    desc pick <<'EOF'
FIELD Wood
LENGTH 8
SELECT `printf 'oak\nash\nalder\nbeech\n\tnone'`
FIELD Empty
LENGTH 5
SELECT `true`
EOF
    ask ./pick.pr
    # The empty value is the item that begins with the separator.
    screen_wait 'Select'
    screen_wait '^ +Wood$'
    while read -r key want; do
        screen_keys "$key"
        screen_wait "^ +Wood${want:+ +$want}\$" || return 1
    done <<'EOF'
a ash
A alder
a ash
Space alder
Left ash
b beech
Right
Space oak
z oak
F7
Space oak
EOF
    screen_keys Tab
    msg_is "No data to select."
    screen_keys Space
    msg_is "No data to select."
    screen_keys a
    msg_is "No data to select."
    screen_keys Up F8
    result
    grep -qx "Wood='oak'; export Wood;" res
    grep -qx "Empty=''; export Empty;" res
}

@test "hidden input shows nothing but the cursor moves; PROMPT_MODE overtype against insert" {
    desc secret <<'EOF'
FIELD Pin
LENGTH 8
HIDDEN
FIELD Word
LENGTH 6
DEFAULT abc
EOF
    ask ./secret.pr
    screen_wait 'Pin'
    screen_type 4711
    cursor_at 42,4
    [[ "$(screen_row 4)" =~ ^\ +Pin$ ]]
    screen_keys Tab
    screen_type X
    screen_wait 'Word +Xabc$'
    screen_keys F8
    result
    grep -qx "Pin='4711'; export Pin;" res

    export PROMPT_MODE=overtype
    ask ./secret.pr
    screen_wait 'Overtype'
    screen_keys Tab
    screen_type X
    screen_wait 'Word +Xbc$'
    screen_keys F5
    screen_wait 'Insert'
    screen_type Y
    screen_wait 'Word +XYbc$'
    screen_keys F8
    result
    grep -qx "Word='XYbc'; export Word;" res
}

@test "NOTIMEOUT: an escape sequence in two parts is still one key" {
    two_fields
    export ESCDELAY=50
    for notimeout in 1 ""; do
        export NOTIMEOUT=$notimeout
        rm -f res
        ask ./two.pr
        screen_wait 'Your name'
        screen_type a
        screen_keys Tab
        cursor_at 34,8
        # Up in the keypad mode of this terminal, with a pause inside.
        screen_keys Escape
        sleep 0.3
        screen_type OA
        if [ -n "$notimeout" ]; then
            cursor_at 34,4
        else
            screen_wait 'Colour +OAred$'
        fi
        screen_keys F3 y
        result
    done
}

@test "statements: WARNING once, SET into another field, SKIP, ENTRY, TOUCH" {
    desc stmts <<'EOF'
SET MAX 100
FIELD Qty
LENGTH 5
VERIFY [ "$Qty" -le "$MAX" ]
Too many: $Qty
WARNING [ "$Qty" -le 50 ]
Large: $Qty
SET Copy $Qty
FIELD Copy
LENGTH 5
FIELD Gift
LENGTH 3
SKIP [ "$Qty" -lt 10 ]
FIELD When
LENGTH 8
ENTRY `echo today`
SET MAX 3
TOUCH Qty
EOF
    ask ./stmts.pr
    screen_wait 'Qty'
    screen_type 60
    screen_keys Enter
    msg_is "Large: 60"
    cursor_at 38,4
    screen_wait '^ +Copy 60$'
    screen_keys Enter
    msg_is ""
    cursor_at 38,8
    screen_keys Enter
    cursor_at 38,12
    screen_keys Up Up C-e BSpace Enter
    screen_wait '^ +Copy 6$'
    cursor_at 38,8
    # Qty is now 6: Gift is passed over and When gets its ENTRY.
    screen_keys Enter
    screen_wait 'When +today'
    cursor_at 38,16
    # Leaving When sets MAX and touches Qty, which must pass again.
    screen_keys Enter
    msg_is "At last field"
    screen_keys F8
    msg_is "Too many: 6"
    cursor_at 38,4
    screen_keys C-e BSpace
    screen_type 2
    screen_keys F8
    result
    grep -qx "Qty='2'; export Qty;" res
    grep -qx "Copy='2'; export Copy;" res
    grep -qx "When='today'; export When;" res
}

@test "a terminal that cannot be read: Couldn't read from TTY, (exit 1) for the caller" {
    two_fields
    # A background job that ignores SIGTTIN gets EIO from every read.
    screen_start sh -c 'set -m; trap "" TTIN TTOU
        (out=$(prompt ./two.pr 3>/dev/tty 2>err); echo "rc=$? $out" >res) & wait'
    result
    [ "$(cat res)" = "rc=1 (exit 1)" ]
    [ "$(cat err)" = "prompt: Couldn't read from TTY" ]
}
