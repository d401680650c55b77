#!/usr/bin/env bats
# prompt on a real terminal reaching out: choosers on F4, lookups beside
# the values, and the command fields (ACTION, a nested form, EDIT,
# MAINTAIN).  The pane is 80x24 with TERM=screen: the soft labels take the
# bottom row, the form's message line is row 22.  The commands are small
# shell lines in the fixture forms; nested forms run the built prompt.
load prompt_helper

# The message line is in bold (an error).
msg_bold() { screen_capture -e | sed -n 23p | grep -qE $'\e\\[[0-9;]*1m'; }

@test "F4 on a CHOOSE: value and lookup text at their columns, a quiet move on, the results" {
    desc code <<'EOF'
FIELD Code
LENGTH 4
LOOKUP 20
No such code
CHOOSE echo 'K2|Key two'
FIELD Next
LENGTH 3
EOF
    ask -s'|' ./code.pr
    screen_wait 'Choose'
    # Value column (4 + 80 - 26) / 2 = 29; the lookup at 29 + 4 + 2.
    cursor_at 29,4
    screen_keys F4
    screen_wait 'Key two'
    [ "$(screen_row 4)" = "                        Code K2    Key two" ]
    cursor_at 29,8
    msg_is ""
    # A choice is a change: leaving asks first.
    screen_keys F3
    msg_is "Abort this form (y/n)?"
    screen_keys n F8
    result
    [ "$(cat res)" = "Code='K2'; export Code;
Next=''; export Next;
rc=0" ]
}

@test "choosers: the choice kept after 200 KB more output, statuses 1 and 3, a chooser that draws" {
    desc pick <<'EOF'
FIELD Big
LENGTH 4
CHOOSE echo K1; head -c 200000 /dev/zero | tr '\0' x; echo; echo more
FIELD Said
LENGTH 4
DEFAULT old
CHOOSE echo 'Not today'; exit 1
FIELD Mute
LENGTH 4
CHOOSE exit 1
FIELD Skip
LENGTH 4
DEFAULT was
CHOOSE echo ignored; exit 3
FIELD Draw
LENGTH 4
CHOOSE printf '\033[2J\033[3;1HGARBAGE GARBAGE' >/dev/tty; stty sane </dev/tty; tput rmkx >/dev/tty; echo v2
EOF
    ask ./pick.pr
    screen_wait 'Choose'
    screen_keys F4
    # Promptly: read to the end, never waiting on a chooser that was cut off.
    screen_wait '^ +Big +K1$' 2
    # A value chosen: on to the next field.
    cursor_at 40,8
    screen_keys F4
    msg_is "Not today"
    msg_bold
    screen_wait '^ +Said +old$'
    cursor_at 40,8
    screen_keys Tab
    cursor_at 40,12
    screen_keys F4
    msg_is "No data to choose."
    msg_bold
    screen_keys Tab
    cursor_at 40,16
    # Status 3 changes nothing and says nothing; the field passes its
    # checks and the form goes on.
    screen_keys F4
    cursor_at 40,20
    msg_is ""
    screen_wait '^ +Skip +was$'
    screen_keys F4
    screen_wait '^ +Draw +v2$'
    screen_wait_gone GARBAGE
    [ "$(screen_row 4)" = "$(printf '%35s%s  %s' '' Big K1)" ]
    # The chooser left the terminal in its normal mode: the form's own is
    # back (keys unechoed and at once, the cursor keys in keypad mode).
    cursor_at 40,20
    screen_keys Up
    cursor_at 40,16
    [ "$(screen_row 16)" = "$(printf '%35s%s %s' '' Skip was)" ]
    screen_keys F8
    result
    grep -qx "Big='K1'; export Big;" res
    grep -qx "Said='old'; export Said;" res
    grep -qx "Skip='was'; export Skip;" res
    grep -qx "Draw='v2'; export Draw;" res
}

@test "typed values reach a CHOOSE and an ACTION exactly and run nothing" {
    desc data <<'EOF'
FIELD Text
LENGTH 40
CHOOSE printf '%s\n' "$Text" >chosen; exit 3
FIELD Act
ACTION printf '%s\n' "$Text" >acted
EOF
    typed='a`touch r1`$(touch r2);b'"'"'c"d\e $HOME'
    ask ./data.pr
    screen_wait 'Choose'
    screen_type "$typed"
    screen_keys F4
    screen_wait_file chosen .
    screen_keys Tab
    screen_wait 'More\.\.'
    screen_keys F4
    screen_wait_file acted .
    [ "$(cat chosen)" = "$typed" ]
    [ "$(cat acted)" = "$typed" ]
    [ ! -e r1 ] && [ ! -e r2 ]
    screen_keys F8
    result
    grep -qxF "Text='a\`touch r1\`\$(touch r2);b'\\''c\"d\\e \$HOME'; export Text;" res
}

@test "ACTION: NOTNULL until performed, the last line as a message, failures, never in the results" {
    desc act <<'EOF'
FIELD Send
PROMPT Send it
ACTION echo working; echo "Sent for $Who"
NOTNULL
FIELD Jam
ACTION echo first; echo Printer jammed; exit 1
FIELD Fail
ACTION exit 2
FIELD Who
LENGTH 6
DEFAULT Ann
EOF
    ask ./act.pr
    screen_wait 'More\.\.'
    [[ "$(screen_row 4)" =~ ^\ +Send\ it\ ==\>$ ]]
    # The key is read behind the "==>" mark.
    cursor_at 43,4
    screen_keys Tab
    msg_is "You must perform this action."
    msg_bold
    screen_keys F4
    msg_is "Sent for Ann"
    cursor_at 43,4
    screen_keys Tab F4
    msg_is "Printer jammed"
    msg_bold
    screen_keys Tab F4
    msg_is "Action failed."
    msg_bold
    screen_keys F8
    result
    [ "$(cat res)" = "Who='Ann'; export Who;
rc=0" ]
}

@test "a nested form on the same screen: Return, its names once, run again with its values" {
    desc addr <<'EOF'
TITLE Address
FIELD Street
LENGTH 20
FIELD Town
LENGTH 12
EOF
    desc outer <<'EOF'
FIELD Name
LENGTH 10
FIELD Addr
PROMPT Address
SUBPROMPT ./addr.pr
NOTNULL
EOF
    ask ./outer.pr
    screen_wait 'Accept'
    screen_type Bo
    screen_keys Tab
    screen_keys F8
    msg_is "You must complete this sub-prompt."
    screen_keys F4
    screen_wait 'Street'
    screen_wait 'Return'
    screen_wait_gone 'Accept'
    screen_type 'High St'
    screen_keys Tab
    screen_type Leeds
    screen_keys F8
    screen_wait 'Accept'
    screen_wait_gone 'Street'
    screen_wait '^ +Name +Bo$'
    # Again: the nested form starts with the values it gave.
    screen_keys F4
    screen_wait '^ +Street +High St$'
    screen_wait '^ +Town +Leeds$'
    screen_keys Tab F7
    screen_type York
    screen_keys F8
    screen_wait 'Accept'
    screen_keys F8
    result
    [ "$(cat res)" = "Name='Bo'; export Name;
Street='High St'; export Street;
Town='York'; export Town;
rc=0" ]
}

@test "EDIT: the first output line is the value, the first error line a message" {
    desc ed <<'EOF'
FIELD Name
LENGTH 8
FIELD Note
LENGTH 30
EDIT echo "edited for $Name"; echo second; echo saved >&2; echo more >&2
FIELD Bad
LENGTH 5
EDIT echo nothing; echo No editor here >&2; exit 1
EOF
    ask ./ed.pr
    screen_wait 'Name'
    screen_type Cy
    screen_keys Tab F4
    msg_is "saved"
    screen_keys Tab F4
    msg_is "No editor here"
    msg_bold
    screen_keys F8
    result
    grep -qx "Note='edited for Cy'; export Note;" res
    grep -qx "Bad=''; export Bad;" res
}

@test "MAINTAIN: tqadd edits the field's sub-table through a new private file" {
    setup_app
    printf "DBTYPE=10\nDBTABFILE=Lines\nDBCOLS='Part\tQty'\n" >dict/lines.dc
    mkdir tmp
    export TMPDIR=$TEST_DIR/tmp
    desc lines <<'EOF'
FIELD Lines
PROMPT Order lines
MAINTAIN d=${DB_TMPFILE%/*}; stat -c %a "$d" >seen; test -e "$DB_TMPFILE" && echo exists >>seen; echo "$DB_TMPFILE" >name; printf 'P300\t1\n' | tqadd lines
EOF
    export Lines='{P100 10} {P200 {two boxes}}'
    ask -d ./lines.pr
    screen_wait 'Order lines'
    screen_keys F4
    screen_wait_file name .
    screen_keys F8
    result
    [ "$(cat res)" = "Lines='{P100 10} {P200 {two boxes}} {P300 1}'; export Lines;
rc=0" ]
    [ "$(cat seen)" = 700 ]
    [[ "$(cat name)" == "$TMPDIR"/prompt*/* ]]
    [ -z "$(ls -A tmp)" ]
}

@test "LOOKUP on leaving a field: its message, then its text beside the value, an old text cleared" {
    printf 'K1\tKey one\nK2\tKey two\n' >codes
    desc look <<'EOF'
FIELD Code
LENGTH 4
LOOKUP 20 `grep "^$Code	" codes | cut -f2`
No such code: $Code
NOTNULL
FIELD Next
LENGTH 3
FIELD Wood
LENGTH 3
SELECT `printf 'P1\tOak tree\nP2\tAsh'`
INFO 10
EOF
    ask ./look.pr
    screen_wait 'Code'
    screen_type K9
    screen_keys Tab
    msg_is "No such code: K9"
    msg_bold
    # The edit starts again on the field's first position.
    screen_keys F7
    screen_type K2
    screen_keys Tab
    screen_wait 'Key two'
    [ "$(screen_row 4)" = "                        Code K2    Key two" ]
    cursor_at 29,8
    # An error before the lookup takes away the text of the old value.
    screen_keys Up F7 Tab
    msg_is "You must enter a value in this field."
    [ "$(screen_row 4)" = "                        Code" ]
    screen_type K2
    screen_keys Tab
    screen_wait 'Key two'
    screen_keys Up F7
    screen_type K9
    screen_keys Tab
    msg_is "No such code: K9"
    [ "$(screen_row 4)" = "                        Code K9" ]
    screen_keys F7
    screen_type K1
    # A list item's text after the separator goes beside the value; a
    # shorter one clears what was there.
    screen_keys Tab Tab
    screen_wait 'Wood P1   Oak tree$'
    screen_keys Space
    screen_wait 'Wood P2   Ash$'
    screen_keys F8
    result
    grep -qx "Code='K1'; export Code;" res
    grep -qx "Wood='P2'; export Wood;" res
}

@test "a full-screen chooser on the form's terminal: its line becomes value and lookup text" {
    desc part <<'EOF2'
FIELD Part
LENGTH 4
INFO 12
CHOOSE printf 'P1\tHex bolt\nP2\tWasher\n' | choose -H 0 -t Parts
FIELD Qty
LENGTH 3
EOF2
    ask ./part.pr
    screen_wait 'Choose'
    screen_keys F4
    screen_wait 'Washer'
    screen_wait_gone '^ +Part'
    screen_keys Down Enter
    screen_wait '^ {28}Part P2    Washer$'
    cursor_at 33,8
    screen_type 5
    screen_keys F8
    result
    [ "$(cat res)" = "Part='P2'; export Part;
Qty='5'; export Qty;
rc=0" ]
}
