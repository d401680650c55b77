#!/usr/bin/env bats
# Menu on a real terminal: an 80x25 pane, where TERM=screen has no
# soft-label hardware, so curses keeps the labels on the bottom row and
# LINES is 24.  The marker (the right-arrow line character) shows as "+".
load screen_helper

setup() {
    screen_setup
    export SCREEN_ROWS=25 MENUDIR=$TEST_DIR APPL_NAME=demo
    unset MENU_SHELL MENU_AUDIT NOTIMEOUT
}

# mk NAME LINE...: writes NAME.menu, one argument a line.
mk() {
    local name=$1
    shift
    printf '%s\n' "$@" >"$name.menu"
}

# options N: the lines of N options "Option 0".., each with a submenu.
options() {
    local i
    for ((i = 0; i < $1; i++)); do printf 'option Option %d\nsubmenu none\n' "$i"; done
}

sp() { printf '%*s' "$1" ''; }

@test "the error window: 10 rows at row 4, column 10, one error a row after its line number" {
    mk bad 'menu T' 'option a' 'bogus' 'option b' 'wait' 'submenu x' 'x y'
    screen_start Menu bad
    screen_wait 'Press any key to continue'
    [ "$(screen_row 4)" = "$(sp 10)lq Errors found in bad $(printf 'q%.0s' {1..46})k" ]
    [ "$(screen_row 5)" = "$(sp 10)x$(sp 68)x" ]
    [ "$(screen_row 6)" = "$(sp 10)x line 3: unknown menu command - bogus$(sp 31)x" ]
    [ "$(screen_row 7)" = "$(sp 10)x line 5: \"wait\" only allowed with an action$(sp 25)x" ]
    [ "$(screen_row 8)" = "$(sp 10)x line 7: unknown menu command - x$(sp 35)x" ]
    [ "$(screen_row 13)" = "$(sp 10)mqPress any key to continue$(printf 'q%.0s' {1..42})j" ]
    # A top menu with errors is never shown; Menu ends normally.
    screen_keys x
    screen_wait_exit
}

@test "more errors than rows: the first seven are shown" {
    mk many 'menu T' e1 e2 e3 e4 e5 e6 e7 e8 e9 'option a' 'submenu s'
    screen_start Menu many
    screen_wait 'Press any key to continue'
    [ "$(screen_row 6)" = "$(sp 10)x line 2: unknown menu command - e1$(sp 34)x" ]
    [ "$(screen_row 12)" = "$(sp 10)x line 8: unknown menu command - e7$(sp 34)x" ]
    ! screen_capture | grep -q e8
    screen_keys x
    screen_wait_exit
}

@test "a file that cannot be opened, and an empty menu" {
    screen_start Menu nowhere
    screen_wait 'could not open menu file "nowhere"'
    [ "$(screen_row 6)" = "$(sp 10)x could not open menu file \"nowhere\"$(sp 33)x" ]
    screen_keys x
    screen_wait_exit

    mk empty 'menu Nothing here'
    screen_start Menu empty
    screen_wait 'This option is not supported'
    [ "$(screen_row 21)" = "lqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqk" ]
    [ "$(screen_row 22)" = "x This option is not supported on your system$(sp 34)x" ]
    [ "$(screen_row 23)" = "m$(printf 'q%.0s' {1..52})Press any key to continueqj" ]
    screen_capture -e | grep -q $'\e\\[1m.*lqqq'
    screen_keys x
    screen_wait_exit
}

@test "layout: 10 options every other row, 11 on consecutive rows, 19 shown, 20 refused" {
    mk ten 'menu Ten' "$(options 10)"
    screen_start Menu ten
    screen_wait 'Option 9'
    [ "$(screen_row 2)" = "$(sp 33)+ Option 0" ]
    [ "$(screen_row 3)" = "" ]
    [ "$(screen_row 4)" = "$(sp 35)Option 1" ]
    [ "$(screen_row 20)" = "$(sp 35)Option 9" ]
    screen_keys F3
    screen_wait_exit

    mk eleven 'menu Eleven' "$(options 11)"
    screen_start Menu eleven
    screen_wait 'Option 10'
    [ "$(screen_row 3)" = "$(sp 35)Option 1" ]
    [ "$(screen_row 12)" = "$(sp 35)Option 10" ]
    screen_keys F3
    screen_wait_exit

    mk nineteen 'menu Nineteen' "$(options 19)"
    screen_start Menu nineteen
    screen_wait 'Option 18'
    [ "$(screen_row 20)" = "$(sp 35)Option 18" ]
    screen_keys F3
    screen_wait_exit

    mk twenty 'menu Twenty' "$(options 20)"
    screen_start Menu twenty
    screen_wait 'Too many options'
    [ "$(screen_row 6)" = "$(sp 10)x Too many options to display (max 19 on this screen)$(sp 16)x" ]
    screen_keys x
    screen_wait_exit
}

@test "the title row, and a 60-byte label in a 64-column pane" {
    local label
    label=$(printf 'L%.0s' {1..60})
    mk wide 'menu Wide one' "option $label" 'submenu s'
    SCREEN_COLS=64 screen_start Menu wide
    screen_wait "$label"
    [ "$(screen_row 0)" = "wide$(sp 24)Wide one" ]
    screen_capture -e | grep -q $'\e\\[7mwide  '
    [ "$(screen_row 2)" = "+ $label" ]
    screen_keys F3
    screen_wait_exit
}

@test "letters, digits and the moves" {
    mk keys 'menu Keys' 'option Apple' 'submenu s' 'option banana' 'submenu s' 'option avocado' 'submenu s' \
        'option 1 one' 'submenu s' 'option Cherry' 'submenu s'
    screen_start Menu keys
    screen_wait '\+ Apple'
    at() { screen_wait "^ *\\+ $1\$"; }
    screen_keys a
    at avocado
    screen_keys A
    at Apple
    screen_keys b
    at banana
    screen_keys 1
    at '1 one'
    # No other option begins with "1": the marker stays.
    screen_keys 1
    sleep 0.2
    at '1 one'
    screen_keys z
    sleep 0.2
    at '1 one'
    screen_keys Down
    at Cherry
    screen_keys Down
    at Apple
    screen_keys Up
    at Cherry
    screen_keys 0x08
    at '1 one'
    screen_keys Space
    at Cherry
    screen_keys C-j
    at Apple
    screen_keys C-l
    at Apple
    screen_keys F3
    screen_wait_exit
}

@test "three levels: F3 leaves one, F5 goes back to the top in one key, F5 at the top does nothing" {
    mk top 'menu Top' 'option To one' 'submenu one'
    mk one 'menu One' 'option To two' 'submenu two'
    mk two 'menu Two' 'option Deepest' 'submenu s'
    screen_start Menu top
    screen_wait 'To one'
    screen_keys Enter
    screen_wait '^one  +One'
    screen_keys Enter
    screen_wait '^two  +Two'
    screen_keys F3
    screen_wait '^one  +One'
    screen_keys Enter
    screen_wait '^two  +Two'
    screen_keys F5
    screen_wait '^top  +Top'
    screen_wait '\+ To one'
    screen_keys Enter
    screen_wait '^one  +One'
    screen_keys C-t
    screen_wait '^top  +Top'
    screen_keys F5
    sleep 0.2
    screen_wait '^top  +Top'
    screen_keys C-d
    screen_wait_exit
}

@test "each level has its own environment; a cd stays; MENU_OPTION and MENU_TITLE in labels" {
    mkdir place
    mk top 'menu Top X=$X' 'option Go in' 'submenu inner' 'option Where' 'submenu where'
    mk inner 'menu Inner' 'set X inner' 'cd place' 'option $MENU_OPTION from $MENU_TITLE X=$X' 'submenu s'
    mk where 'menu At `pwd`' 'option here X=$X' 'submenu s'
    screen_start Menu top
    screen_wait 'Top X=$'
    screen_keys Enter
    screen_wait '\+ Go in from Inner X=inner'
    screen_keys F3
    screen_wait 'Top X=$'
    screen_keys Down Enter
    screen_wait "At $TEST_DIR/place"
    screen_wait '\+ here X=$'
    screen_keys F3 F3
    screen_wait_exit
}

@test "a level whose before or if fails is not shown" {
    mk top 'menu Top' 'option Before' 'submenu b' 'option If' 'submenu i' 'option Good' 'submenu g'
    mk b 'menu B' 'before false' 'option b' 'submenu s'
    mk i 'menu I' 'if test -f nothing' 'option i' 'submenu s'
    mk g 'menu G' 'before [ -d / ]' 'if true' 'option g' 'submenu s'
    screen_start Menu top
    screen_wait '\+ Before'
    screen_keys Enter
    sleep 0.3
    screen_wait '^top  +Top'
    ! screen_capture | grep -q '^b  '
    screen_keys Down Enter
    sleep 0.3
    screen_wait '\+ If'
    ! screen_capture | grep -q '^i  '
    screen_keys Down Enter
    screen_wait '^g  +G'
    screen_keys F3 F3
    screen_wait_exit
}

@test "verify and confirm in an option; -c asks before leaving the top" {
    mk top 'menu Top' 'option Checked' 'verify test -f flag' '  Flag $WHAT missing  ' 'submenu sub' \
        'option Asked' 'confirm' 'submenu sub' 'option Own question' 'confirm Go on with $MENU_OPTION?' 'submenu sub'
    mk sub 'menu Sub' 'option s' 'submenu s'
    export WHAT=file APPL_TITLE=Demo
    screen_start Menu -c top
    screen_wait '\+ Checked'
    screen_keys Enter
    screen_wait 'Press any key to continue'
    [ "$(screen_row 22)" = "x Flag file missing$(sp 60)x" ]
    screen_keys x
    touch flag
    screen_keys Enter
    screen_wait '^sub  +Sub'
    screen_keys F3
    screen_wait '^top  +Top'
    screen_keys Down Enter
    screen_wait 'Confirm Asked\?'
    screen_keys n
    screen_wait_gone 'Confirm Asked'
    [ "$(screen_row 0 | cut -c1-3)" = top ]
    screen_keys Enter
    screen_wait 'Confirm Asked\?'
    screen_keys y
    screen_wait '^sub  +Sub'
    screen_keys F3
    screen_wait '^top  +Top'
    screen_keys Down Enter
    screen_wait 'Go on with Own question\?'
    screen_keys F8
    screen_wait '^sub  +Sub'
    screen_keys F3
    screen_wait '^top  +Top'
    screen_keys F3
    screen_wait 'Hit ACCEPT to exit Demo'
    screen_keys n
    screen_wait_gone 'Hit ACCEPT'
    screen_keys F3
    screen_wait 'Hit ACCEPT to exit Demo'
    screen_keys Y
    screen_wait_exit
}

@test "capabilities, when lists and conditionals choose the options shown" {
    mk top 'menu Top' \
        'option Granted' 'capabilities APP:YES' 'submenu s' \
        'option Refused' 'capabilities APP:NO' 'submenu s' \
        'option When true' 'when [ -d / ]' 'submenu s' \
        'option When false' 'when false' 'submenu s' \
        'option Present' 'conditional sh' 'submenu s' \
        'option Absent' 'conditional no-such-program' 'submenu s'
    export SEC_APP_YES=yes
    screen_start Menu top
    screen_wait 'Present'
    [ "$(screen_row 2)" = "$(sp 33)+ Granted" ]
    [ "$(screen_row 4)" = "$(sp 35)When true" ]
    [ "$(screen_row 6)" = "$(sp 35)Present" ]
    ! screen_capture | grep -qE 'Refused|When false|Absent'
    screen_keys F3
    screen_wait_exit

    # Nothing left to show.
    mk none 'menu None' 'option Refused' 'capabilities APP:NO' 'submenu s'
    screen_start Menu none
    screen_wait 'This option is not supported on your system'
    screen_keys x
    screen_wait_exit
}

@test "a menu made by a command" {
    printf '%s\n' 'menu Generated' 'option From a command' 'submenu s' >gen.txt
    mk top 'menu Top' 'option Made' 'submenu !cat gen.txt'
    screen_start Menu top
    screen_wait '\+ Made'
    screen_keys Enter
    screen_wait '\+ From a command'
    screen_wait '^!cat gen  +Generated'
    screen_keys F3 F3
    screen_wait_exit
}

@test "soft keys: -s, -I, -D, MENU_SHELL=false and a manual" {
    mk top 'menu Top' 'option Plain' 'submenu s' 'option Documented' 'manual man ls' 'submenu s'
    labels() { screen_row 24; }
    screen_start Menu top
    screen_wait 'Accept'
    [ "$(labels)" = "  Help              Exit    Index              Top     Shell             Accept" ]
    screen_keys Down
    screen_wait 'Manual'
    [ "$(labels)" = "  Help    Manual    Exit    Index              Top     Shell             Accept" ]
    screen_keys F3
    screen_wait_exit

    screen_start Menu -s -I -D top
    screen_wait 'Accept'
    [ "$(labels)" = "  Help              Exit                       Top               Edit    Accept" ]
    screen_keys F3
    screen_wait_exit

    MENU_SHELL=false screen_start Menu top
    screen_wait 'Accept'
    [ "$(labels)" = "  Help              Exit    Index              Top                       Accept" ]
    screen_keys F3
    screen_wait_exit

    # An empty MENU_SHELL counts as unset.
    MENU_SHELL= screen_start Menu top
    screen_wait 'Accept'
    labels | grep -q Shell
    screen_keys F3
    screen_wait_exit
}

@test "descriptor 3: closed or not a terminal, Menu draws on standard output and keeps a copy on 3" {
    mk top 'menu Top' 'if sh -c "test -t 3"' 'option Shown' 'submenu s'
    screen_start sh -c 'exec Menu top 3>&-'
    screen_wait '\+ Shown'
    screen_keys F3
    screen_wait_exit

    screen_start sh -c 'exec Menu top 3>three'
    screen_wait '\+ Shown'
    screen_keys F3
    screen_wait_exit
    [ ! -s three ]
}

@test "-f draws on standard error" {
    mk top 'menu Top' 'option On stderr' 'submenu s'
    screen_start sh -c 'exec Menu -f top 2>/dev/tty 3>&- >/dev/null'
    screen_wait '\+ On stderr'
    screen_keys F3
    screen_wait_exit
}

@test "a hung-up terminal ends Menu with a tty I/O error and status 1" {
    mk top 'menu Top' 'option Waiting' 'submenu s'
    # The hang-up signal blocked: Menu sees only the terminal's read errors
    # (unblocked, the signal ends it first, as a hang-up).
    screen_start sh -c 'trap "" HUP; perl -MPOSIX -e '"'"'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGHUP)); exec @ARGV'"'"' Menu top; echo $? >menu.rc'
    screen_wait '\+ Waiting'
    _tmux kill-server
    screen_wait_file menu.rc '^1$'
    [ "$(cat screen.err)" = "Menu - tty I/O error." ]
}

@test "audit: located once, its trail noted with -D; missing from PATH it is reported" {
    mk top 'menu Top' 'audit' 'option Audited' 'audit' 'submenu s'
    # Trails named without a "/" are files in $SPOOLDIR/log.
    export SPOOLDIR=$TEST_DIR
    mkdir log
    screen_start Menu -D top
    screen_wait 'Note - auditing to "demo"'
    screen_keys x
    screen_wait '\+ Audited'
    ! screen_capture | grep -q 'Note -'
    screen_keys F3
    screen_wait_exit
    [ "$(cut -f 5- log/demo)" = "${T}Top" ]

    MENU_AUDIT=trail screen_start Menu -D top
    screen_wait 'Note - auditing to "trail"'
    screen_keys x
    screen_wait '\+ Audited'
    screen_keys F3
    screen_wait_exit

    local menu_bin
    menu_bin=$(command -v Menu)
    PATH=/usr/bin:/bin screen_start "$menu_bin" top
    screen_wait 'Could not locate audit command "audit"'
    screen_keys x
    screen_wait '\+ Audited'
    screen_keys F3
    screen_wait_exit
}
