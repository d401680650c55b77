#!/usr/bin/env bats
# Menu running options on a real terminal (an 80x25 pane, LINES 24 with
# the soft-key row below): commands and what they leave on the screen,
# prompts and choosers, the help, manual, shell and edit keys, audit
# trails, signals and idle time-outs.
load screen_helper

setup() {
    screen_setup
    export SCREEN_ROWS=25 MENUDIR=$TEST_DIR APPL_NAME=$TEST_DIR/trail QVhome=$VELKOR_BUILD
    unset MENU_SHELL MENU_AUDIT NOTIMEOUT EDITOR DISPLAY
}

# mk NAME LINE...: writes NAME.menu, one argument a line.
mk() {
    local name=$1
    shift
    printf '%s\n' "$@" >"$name.menu"
}

# menu ARG...: Menu in the pane, its process id in menu.pid.
menu() { screen_start sh -c 'echo $$ >menu.pid; exec Menu "$@"' sh "$@"; }

# menu_hup ARG...: Menu under a shell that outlives the hang-up of the
# time-out (which goes to the whole process group); its status in menu.rc.
menu_hup() { screen_start sh -c 'trap "" HUP; Menu "$@"; echo $? >menu.rc' sh "$@"; }

# Keys typed while a command runs are discarded when it ends: settle
# waits until Menu has no child left and is back at its keys.
settle() {
    local i
    for ((i = 0; i < 250; i++)); do
        pgrep -P "$(cat menu.pid)" >/dev/null || break
        sleep 0.02
    done
    sleep 0.3
}

# choose LETTER: moves to the next option beginning with it and chooses it.
choose() { screen_keys "$1" Enter; }

sp() { printf '%*s' "$1" ''; }
bar() { printf 'q%.0s' $(seq "$1"); }

@test "commands: the message line, the output box page by page, both outputs, quiet status 3, pauses" {
    mk runs 'menu Runs' \
        'option Aone' 'action echo only >&2; exit 1' \
        'option Btwo' "action printf 'e1\\ne2\\n' >&2" \
        'option Cthirty' 'action i=1; while [ $i -le 30 ]; do echo "line $i" >&2; i=$((i+1)); done' \
        'option Dboth' 'action echo out; echo err >&2' 'window a' \
        'option Equiet' 'action echo quiet >&2; exit 3' \
        'option Fwindowless' 'action echo plain; exit 4' 'window n' \
        'option Gclear' 'action echo cleared' 'window n' 'pause' \
        'option Hout' 'action echo hidden; echo done >&2' 'window e'
    menu runs
    screen_wait 'Hout'

    choose A
    screen_wait '^x only'
    [ "$(screen_row 21)" = "lqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqk" ]
    [ "$(screen_row 22)" = "x only$(sp 73)x" ]

    # Two lines: a box of four rows at the bottom, the menu kept above it.
    choose B
    screen_wait '^x e2'
    [ "$(screen_row 0)" = "runs$(sp 34)Runs" ]
    [ "$(screen_row 19)" = "" ]
    [ "$(screen_row 20)" = "l$(bar 78)k" ]
    [ "$(screen_row 21)" = "x e1$(sp 75)x" ]
    [ "$(screen_row 23)" = "m$(bar 52)Press any key to continueqj" ]
    screen_keys x
    screen_wait_gone '^x e2'
    screen_wait 'Cthirty'

    # Thirty lines: 18 rows (LINES - 6), 16 lines a page.
    choose C
    screen_wait '^x line 16 '
    [ "$(screen_row 6)" = "l$(bar 78)k" ]
    [ "$(screen_row 7)" = "x line 1$(sp 71)x" ]
    [ "$(screen_row 22)" = "x line 16$(sp 70)x" ]
    screen_keys x
    screen_wait '^x line 30 '
    [ "$(screen_row 7)" = "x line 17$(sp 70)x" ]
    [ "$(screen_row 21)" = "x$(sp 78)x" ]
    screen_keys x
    screen_wait_gone 'line 30'
    screen_wait 'Cthirty'

    choose D
    screen_wait '^x err'
    [ "$(screen_row 21)" = "x out$(sp 74)x" ]
    screen_keys x

    # Status 3: shown, but as no failure.
    choose E
    screen_wait '^x quiet'

    # Not captured and failed: the pause, on a cleared screen.
    choose F
    screen_wait 'Press RETURN To Continue'
    [ "$(screen_row 0)" = "plain" ]
    screen_keys Enter
    screen_wait 'Fwindowless'

    choose G
    screen_wait 'Press RETURN To Continue'
    [ "$(screen_row 0)" = "cleared" ]
    screen_keys Enter
    screen_wait 'Gclear'

    # Standard output of a window e command goes to the terminal under the
    # kept menu, which is then painted over.
    choose H
    screen_wait '^x done'
    ! screen_capture | grep -q hidden
    screen_keys F3
    screen_wait_exit
}

@test "how a level ends: noreturn, return, -f; DBLOCKID; a command ended by control-C" {
    mk top 'menu Top' 'option Sub' 'submenu sub' 'option Ids' 'action echo "$DBLOCKID $$" >ids; echo done >&2' \
        'option Long' 'action sleep 30'
    mk sub 'menu Sub' 'after echo "after $MENU_TITLE" >>after.out' 'option Fails' 'action echo failed >&2; false' 'noreturn' \
        'option Noreturn' 'action true' 'noreturn' \
        'option Ret' 'action true' 'return 1'
    menu top
    screen_wait 'Long'
    choose S
    screen_wait 'Noreturn'
    choose F
    screen_wait '^x failed'
    choose N
    screen_wait '^top '
    choose S
    screen_wait 'Ret'
    choose R
    screen_wait '^top '
    # The level's after command ran at the end of each visit.
    [ "$(cat after.out)" = "$(printf 'after Sub\nafter Sub')" ]

    choose I
    screen_wait '^x done'
    read -r lockid shell <ids
    [ "$lockid" = "$shell" ]

    choose L
    screen_keys C-c
    screen_wait 'Menu: Couldn.t execute - sleep 30'
    screen_keys x
    screen_wait_gone 'Couldn'
    screen_keys F3
    screen_wait_exit

    # -f: every action ends the level.
    screen_start sh -c 'exec Menu -f top 2>/dev/tty'
    screen_wait 'Long'
    choose I
    screen_wait_exit
}

@test "prompt: the box, the label in its border, the field, soft keys, F3, a date refused and accepted, width errors" {
    mk p 'menu Prompts' \
        'option Pdate' 'prompt 8d D Ordered' 'action echo "D=$D" >&2' \
        'option Qwide' 'prompt 72s W Text' 'action echo ran >&2' \
        'option Rzero' 'prompt 0s W Text' 'action echo ran >&2' \
        'option Sset' 'set LBL changed' \
        'option T$LBL' 'prompt N Name' 'action echo "N=$N" >&2'
    menu p
    screen_wait 'Sset'
    choose P
    screen_wait 'Insert +Del Chr +Clr Fld'
    [ "$(screen_row 21)" = "l$(bar 36)Pdate$(bar 37)k" ]
    [ "$(screen_row 22)" = "x Ordered$(sp 70)x" ]
    ! screen_row 24 | grep -q Help
    screen_capture -e | grep -qE $'Ordered \e\\[4m {8}'
    [ "$(screen_cursor)" = "10,22" ]
    screen_type 32/13/26
    screen_keys Enter
    screen_wait 'Illegal Date'
    screen_keys x
    screen_wait 'Help'
    ! screen_capture | grep -q 'D='

    choose P
    screen_wait 'Insert'
    screen_type 31/12/26
    screen_keys Enter
    screen_wait '^x D=20261231'
    # The next prompt starts from the value, shown in its format.
    screen_keys Enter
    screen_wait 'Insert'
    [ "$(screen_row 22)" = "x Ordered 31/12/26$(sp 61)x" ]
    screen_keys F3
    screen_wait 'Help'
    ! screen_capture | grep -q '^x D='

    choose Q
    screen_wait 'field width too large'
    screen_keys x
    choose R
    screen_wait 'Illegal format width'
    screen_keys x

    # A set in one option changes another option's label.
    choose S
    screen_wait 'Tchanged'
    choose T
    screen_wait Insert
    screen_type Ann
    screen_keys Enter
    screen_wait '^x N=Ann'
    screen_keys F3
    screen_wait_exit
}

@test "choose: the first line, status 3 quiet, failures with and without output, no output" {
    mk c 'menu Choosers' \
        'option First' "choose C printf 'one\\ntwo\\n'" 'action echo "C=$C" >&2' \
        'option Kept' 'choose C true' 'action echo "C=[$C]" >&2' \
        'option Quiet' 'choose C echo gone; exit 3' 'action echo ran >&2' \
        'option Badout' "choose C printf 'bad1\\nbad2\\n'; exit 1" 'action echo ran >&2' \
        'option Nooutput' 'choose C exit 2' 'action echo ran >&2'
    menu c
    screen_wait 'Nooutput'
    choose F
    screen_wait '^x C=one'
    choose K
    screen_wait '^x C=\[one\]'
    choose Q
    sleep 0.5
    ! screen_capture | grep -q -e ran -e gone -e failed
    choose B
    screen_wait '^x bad2'
    screen_keys x
    choose N
    screen_wait 'choose directive failed'
    screen_keys x
    sleep 0.3
    ! screen_capture | grep -q ran
    screen_keys F3
    screen_wait_exit
}

@test "keys: F1 twice, the -D help file, a missing help file, F2, F7" {
    mk k 'menu Keys' 'manual echo "menu manual $MENU_OPTION" >>man.out' \
        'option Helped' 'help Some help for $MENU_TITLE' 'manual echo "own manual" >>man.out' 'action true' \
        'option Other' 'action true'
    menu k
    screen_wait 'Other'
    screen_keys F1
    screen_wait '^x Some help for Keys'
    screen_keys F1
    screen_wait 'Down arrow, Space'
    [ "$(screen_row 1 | sed 's/^ *//')" = "lqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqk" ] ||
        screen_row 1 | grep -q 'l.*k'
    ! screen_capture | grep -q 'F7 '
    screen_keys x
    screen_wait_gone 'Down arrow'
    screen_keys F2
    screen_wait_file man.out 'own manual'
    settle
    screen_keys Down F2
    screen_wait_file man.out 'menu manual'
    settle
    screen_keys F7
    sleep 0.3
    [ ! -e edit.log ]
    screen_keys F3
    screen_wait_exit

    # -D: the help file with the Edit key; F7 edits the file and opens it
    # again as a new level, and the two levels end together.
    printf '%s\n' '#!/bin/sh' 'echo "$@" >>edit.log' "printf 'option Added\\naction true\\n' >>\"\$1.menu\"" >ed
    chmod +x ed
    EDITOR=$TEST_DIR/ed menu -D k
    screen_wait 'Other'
    screen_keys '?' '?'
    screen_wait 'F7 +edit the menu file'
    screen_keys x
    screen_keys F7
    screen_wait 'Added'
    [ "$(cat edit.log)" = k ]
    screen_keys F3
    screen_wait_exit

    QVhome=$TEST_DIR menu k
    screen_wait 'Other'
    screen_keys Down F1
    screen_wait "cannot open help file \"$TEST_DIR/lib/menu.help\""
    screen_keys x
    screen_keys F3
    screen_wait_exit
}

# The recording idswap, first on PATH: one argument a line.
idswap_recorder() {
    mkdir -p rec
    printf '%s\n' '#!/bin/sh' 'for a in "$@"; do printf "[%s]\n" "$a"; done >>"$IDSWAP_ARGS"' \
        'shift; exec "$@"' >rec/idswap
    chmod +x rec/idswap
    export PATH=$TEST_DIR/rec:$PATH IDSWAP_ARGS=$TEST_DIR/idswap.log
}

@test "the shell escape as root: + only from -S, everything else through idswap as single arguments" {
    [ "$(id -u)" = 0 ] || skip "needs root"
    idswap_recorder
    mk s 'menu Shell' 'option One' 'action echo ran >&2'

    menu -S '+{ echo "$PS1"; if { true >&3; } 2>/dev/null; then echo fd3; else echo no fd3; fi; } >plus.out' s
    screen_wait 'One'
    screen_keys F6
    screen_wait_file plus.out 'fd3'
    [ "$(cat plus.out)" = "$(printf '# \nno fd3')" ]
    [ ! -e idswap.log ]
    settle
    screen_keys F3
    screen_wait_exit

    # A "+" from MENU_SHELL is dropped; backquotes and a LOGNAME with ";"
    # reach idswap untouched.
    MENU_SHELL='+echo `echo run` >mshell.out' LOGNAME='bob; touch hacked' menu s
    screen_wait 'One'
    screen_keys '!'
    screen_wait_file mshell.out run
    [ "$(cat idswap.log)" = "$(printf '%s\n' '[bob; touch hacked]' '[sh]' '[-c]' '[echo `echo run` >mshell.out]')" ]
    [ ! -e hacked ]
    settle
    screen_keys F3
    screen_wait_exit

    # The default: exec $SHELL, run as the logged-in user.
    rm idswap.log
    printf '%s\n' '#!/bin/sh' 'echo "shell $TITLE $MENU_OPTION" >default.out' >fakesh
    chmod +x fakesh
    # (SHELL in the environment of tmux itself would run the pane.)
    screen_start sh -c 'echo $$ >menu.pid; SHELL=$1 LOGNAME=ann exec Menu s' sh "$TEST_DIR/fakesh"
    screen_wait 'One'
    choose O
    screen_wait '^x ran'
    screen_keys F6
    screen_wait_file default.out 'shell'
    settle
    [ "$(cat default.out)" = "shell  " ]
    [ "$(cat idswap.log)" = "$(printf '%s\n' '[ann]' '[sh]' '[-c]' "[exec $TEST_DIR/fakesh]")" ]
    screen_keys F3
    screen_wait_exit

    # Off: -s and MENU_SHELL=false; no Shell label, the key does nothing.
    rm idswap.log
    menu -s s
    screen_wait 'One'
    ! screen_row 24 | grep -q Shell
    screen_keys F6 '!'
    sleep 0.3
    [ ! -e idswap.log ]
    screen_keys F3
    screen_wait_exit
    MENU_SHELL=false menu s
    screen_wait 'One'
    ! screen_row 24 | grep -q Shell
    screen_keys F3
    screen_wait_exit
}

@test "the shell escape of an ordinary user: the + dropped, no idswap" {
    [ "$(id -u)" = 0 ] || skip "setpriv needs root"
    idswap_recorder
    other_user_programs Menu
    chmod 777 "$TEST_DIR"
    mk s 'menu Shell' 'option One' 'action true'
    screen_start sh -c 'echo $$ >menu.pid; exec setpriv --reuid=65534 --regid=65534 --clear-groups env MENU_SHELL="+id -u >user.out" "$1" s' sh "$TEST_DIR/bin-all/Menu"
    screen_wait 'One'
    screen_keys F6
    screen_wait_file user.out 65534
    [ ! -e idswap.log ]
    settle
    screen_keys F3
    screen_wait_exit
}

@test "repaint: output in the 8-second block of the menu's last repaint is painted over" {
    mk r 'menu Repaint' 'option Writer' 'action echo SCRIBBLE >/dev/tty'
    menu r
    screen_wait 'Writer'
    # A block begins, the menu repaints in it, and the option runs two
    # seconds later in the same block.
    while [ $(($(date +%s) % 8)) -ne 0 ]; do sleep 0.1; done
    screen_keys C-l
    sleep 2
    screen_keys Enter
    sleep 1
    screen_wait_gone SCRIBBLE
    screen_keys F3
    screen_wait_exit
}

@test "audit: trail lines, menu and submenu events, the default trail in later levels" {
    mk a 'menu Audited $X' 'set X top' 'audit' \
        'option Two' 'action exit 2' 'audit' \
        'option "Bob'"'"'s"' 'action true' 'audit' \
        'option Sub' 'submenu s1' 'audit' \
        'option Unaudited' 'action true'
    mk s1 'menu First sub' 'audit' 'option Back' 'action true' 'return 1'
    mk plain 'menu Plain' 'option Sub1' 'submenu s1' 'option Sub2' 'submenu s2'
    mk s2 'menu Second sub' 'audit' 'option Nothing' 'action true'
    menu a
    screen_wait 'Unaudited'
    # Keys typed while a command runs are discarded: each choice waits
    # for the one before it to be audited.
    choose T
    screen_wait_file trail "2${T}Two"
    # (The label's first byte is the quote.)
    screen_keys Down Enter
    screen_wait_file trail "Bob s"
    choose S
    screen_wait 'Back'
    choose B
    screen_wait 'Unaudited'
    choose U
    settle
    screen_keys F3
    screen_wait_exit
    local d="[0-9]{8}\\.[0-9]{6}${T}root${T}[^${T}]*${T}[^${T}]+"
    grep -Eq "^$d${T}${T}Audited top\$" trail
    cut -f 5- trail >events
    [ "$(cat events)" = "$(printf '%s\n' "${T}Audited top" "2${T}Two" "0${T}Bob s" "${T}Sub" "${T}First sub")" ]

    # The first audit directive is in a submenu, visited twice; another
    # audited submenu after it: every event in APPL_NAME's trail.
    rm trail
    menu plain
    screen_wait Sub2
    screen_keys Enter
    screen_wait Back
    screen_keys F3
    screen_wait Sub2
    screen_keys Enter
    screen_wait Back
    screen_keys F3
    screen_wait Sub2
    screen_keys Down Enter
    screen_wait Nothing
    screen_keys F5 F3
    screen_wait_exit
    [ "$(cut -f 5- trail)" = "$(printf '%s\n' "${T}First sub" "${T}First sub" "${T}Second sub")" ]
}

@test "audit: a trail with a blank, an unwritable trail, no audit command, a 9000-byte label" {
    mk a 'menu A' 'option Run' 'action true' 'audit' 'option Long$LONG' 'action true' 'audit'
    MENU_AUDIT="$TEST_DIR/my trail" menu a
    screen_wait Long
    choose R
    screen_wait_file "my trail" "0${T}Run"
    settle
    screen_keys F3
    screen_wait_exit

    MENU_AUDIT=/nonexistent/trail menu a
    screen_wait Long
    choose R
    screen_wait 'audit: return code 1 from audit'
    screen_keys x
    screen_keys F3
    screen_wait_exit

    mkdir nobin
    ln -s "$VELKOR_BIN/Menu" nobin/Menu
    PATH=$TEST_DIR/nobin:/usr/bin:/bin menu a
    screen_wait 'Could not locate audit command "audit"'
    screen_keys x
    screen_wait Long
    choose R
    settle
    screen_keys F3
    screen_wait_exit
    [ ! -e trail ]

    LONG=$(printf 'x%.0s' $(seq 9000)) menu a
    screen_wait Long
    choose L
    screen_wait_file trail "${T}0${T}Longxxxx"
    settle
    screen_keys F3
    screen_wait_exit
    # The audit program keeps the first 1023 bytes of a line.
    [ "$(head -1 trail | wc -c)" -eq 1024 ]
}

@test "signals: TERM and INT ignored, HUP and USR1 trapped, QUIT with -D" {
    mk s 'menu Sig' 'option One' 'action true'
    menu s
    screen_wait One
    kill -TERM "$(cat menu.pid)"
    kill -INT "$(cat menu.pid)"
    screen_keys C-c
    sleep 0.3
    screen_wait One
    [ ! -e screen.rc ]
    kill -HUP "$(cat menu.pid)"
    ! screen_wait_exit
    [ "$screen_status" = 1 ]
    [ "$(cat screen.err)" = "$(printf '\nNavoria - hangup trapped')" ]

    menu s
    screen_wait One
    kill -USR1 "$(cat menu.pid)"
    ! screen_wait_exit
    [ "$(cat screen.err)" = "$(printf '\nNavoria - signal 10 trapped')" ]

    menu -D s
    screen_wait One
    kill -QUIT "$(cat menu.pid)"
    ! screen_wait_exit
    [ "$screen_status" = 131 ]
}

@test "a trapped signal ends the Index viewer with Menu" {
    mk s 'menu Sig' 'option One' 'submenu none'
    menu s
    screen_wait One
    screen_keys F4
    screen_wait 'Sig \(s\)'
    local viewer
    viewer=$(pgrep -P "$(cat menu.pid)" -x Arborix)
    [ -n "$viewer" ]
    screen_keys F3
    screen_wait '\+ One'
    kill -0 "$viewer"
    kill -HUP "$(cat menu.pid)"
    ! screen_wait_exit
    [ "$(cat screen.err)" = "$(printf '\nNavoria - hangup trapped')" ]
    ! kill -0 "$viewer" 2>/dev/null
}

@test "suspend and continue, under a job-control shell" {
    mk s 'menu Sig' 'option One' 'action true'
    # (An interactive shell writes its prompt to standard error.)
    screen_start sh -c 'exec 2>/dev/tty; PS1="prompt> " exec bash --norc --noprofile -i'
    screen_wait '^prompt>'
    screen_type 'Menu s'
    screen_keys Enter
    screen_wait One
    screen_keys C-z
    screen_wait Stopped
    screen_type fg
    screen_keys Enter
    # Continued: the whole screen repainted.
    screen_wait_gone Stopped
    screen_wait '^s +Sig'
    screen_keys F3
    screen_wait '^prompt> ?$'
    screen_type 'echo "status $?" >st'
    screen_keys Enter
    screen_wait_file st 'status 0'
}

@test "time-outs: -t, the pause under -t, -T with a silent command, a writing command, notimeout" {
    mk t 'menu Time' 'option Silent' 'action echo $$ >silent.pid; exec sleep 60' \
        'option Writer' 'action i=0; while [ $i -lt 12 ]; do echo tick >/dev/tty; sleep 1; i=$((i+1)); done; echo done >writer.out' \
        'option Notimeout' 'action sleep 12; echo done >quiet.out' 'notimeout' \
        'option Paused' 'action false' 'window n'
    menu_hup -t 1 t
    screen_wait Silent
    screen_wait_file menu.rc . 8
    [ "$(cat menu.rc)" = 1 ]
    [ "$(cat screen.err)" = "$(printf '\r\nNavoria - timeout')" ]

    # The pause waits no longer than the time-out.
    rm menu.rc
    menu_hup -t 2 t
    screen_wait Silent
    choose P
    screen_wait 'Press RETURN'
    screen_wait_file menu.rc . 12

    # -T: a silent command is ended together with Menu.
    rm menu.rc
    menu_hup -T 2 t
    screen_wait Silent
    choose S
    screen_wait_file menu.rc . 20
    [ "$(cat menu.rc)" = 1 ]
    # The command of Menu's process group was hung up too.
    sleep 0.2
    ! kill -0 "$(cat silent.pid)" 2>/dev/null

    rm menu.rc
    menu_hup -T 2 t
    screen_wait Silent
    choose W
    screen_wait_file writer.out done 20
    [ ! -e menu.rc ]
    screen_wait_file menu.rc . 20

    rm menu.rc
    menu_hup -T 2 t
    screen_wait Silent
    choose N
    screen_wait_file quiet.out done 20
    [ ! -e menu.rc ] || [ -e quiet.out ]
    screen_wait_file menu.rc . 20
}
