#!/usr/bin/env bats
# The GUI build of Menu against the stand-in server: the start, button
# bars and menu windows with their cascades, option runs with dialogs of
# their own, confirm and prompt, terminal windows, torn-away menus, shells,
# help, audits and the end of the program.  The stub's rules play the
# window; each Menu runs in a session of its own under a time limit.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    mkdir -p menu/sub bin
    # The stand-ins first: xterm, idswap; a Menu that only says how it was
    # started, for the actions that start Menu itself.
    export PATH=$VELKOR_SOURCE/tests/stand-ins:$TEST_DIR/bin:$PATH
    printf '#!/bin/sh\necho "Menu $*"\n' > bin/Menu
    chmod +x bin/Menu
    export MENUDIR=$TEST_DIR/menu APPL_NAME=test MENU_AUDIT=$TEST_DIR/audit.log
    export XTERM_LOG=$TEST_DIR/xterm.log IDSWAP_LOG=$TEST_DIR/idswap.log
    unset APPL_TITLE APPL_VERSION APPL_LOGO APPL_COPYRIGHT QV_CUSTOMER MENU_SHELL TITLE MENU_TITLE MENU_OPTION
    SH=/bin/sh
    [ -x /bin/QVsh ] && SH=/bin/QVsh
    VER=7
}

teardown() {
    stop_guistub
    teardown_velkor
}

# menu NAME: the menu file menu/NAME.menu from standard input.
menu() { cat > "menu/$1.menu"; }
# serve RULE...: the stub with these rules, without a port file.
serve() {
    stub_rules '%s\n' "$@"
    start_guistub -n -r "$TEST_DIR/rules" -v "$VER"
}
# gmenu ARG...: the GUI build, reaching the stub by host and port.
gmenu() {
    GUI_HOST=127.0.0.1 GUI_PORT=$STUB_PORT GUI_VERSION=$VER \
        run timeout 20 setsid -w "$VELKOR_GUI_BIN/Menu" "$@"
}
# talk [N]: what went over connection N (1) once it has ended.
talk() {
    wait_transcript "${1:-1} * eof" >/dev/null
    sed -n "s/^${1:-1} \\([<>:?]\\) /\\1 /p" "$STUB_TRANSCRIPT"
}
# same EXPECTED ACTUAL: a diff when they differ.
same() { diff -u <(printf '%s\n' "$1") <(printf '%s\n' "$2"); }
ended() {
    [ "$status" -eq "$1" ] && return 0
    echo "status $status: $output" >&2
    cat "$STUB_TRANSCRIPT" >&2
    return 1
}
# restart: a fresh transcript for the next run.
restart() {
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
}

@test "menu windows and button bars at versions 1, 4, 6 and 7: the start dialog, the window, the first batch, Welcome" {
    menu top <<'EOF'
menu Main $T
option Say hello
action echo hello
button Hello
tip Says hello
icon hello.xpm
option Tools
submenu sub/my_tools
option Not a button
action true
EOF
    menu sub/my_tools <<'EOF'
menu Tools
option One
action true
EOF
    local v opts buttons
    export T='"q" [b]'
    for v in 1 4 6 7; do
        opts=
        [ "$v" -ge 2 ] && opts=' -version 1 -protocol 1'
        VER=$v serve 'after /EndMenu/ %exit'
        VER=$v gmenu top
        ended 0
        same '> Dialog #auto -hostname testhost -title "Starting top" -client $client
< dialog0' "$(talk 2)"
        same "$(sed "s/@OPTS@/$opts/" <<'EOF'
> MenuWindow #auto -name top -shell 1 -title "Main \"q\" \[b]" -hostname testhost -dialog "dialog0"@OPTS@ -client $client
< menuwindow0
> lappend GUI_result [menuwindow0 Title "Main \"q\" \[b]"] [menuwindow0 Action "Say hello"] [menuwindow0 Submenu my_tools "Tools"] [menuwindow0 Action "Not a button"] [menuwindow0 EndMenu succeed] 
< {} {} menuwindow0.cascade0 {} {}
< %exit
EOF
)" "$(talk)"
        restart
        # -b: a button bar at +0+0; the submenu's button is its base name
        # with each word capitalised; an option without a button is not
        # sent.
        VER=$v serve 'after /Welcome/ %exit'
        APPL_TITLE='Demo "1" [x] $HOME \' APPL_VERSION=2.0 QV_CUSTOMER='A "B"' VER=$v gmenu -b top
        ended 0
        same '> Dialog #auto -hostname testhost -title "Starting Demo \"1\" \[x] \$HOME \\" -client $client -geom "+0+0"
< dialog0' "$(talk 2)"
        if [ "$v" -lt 6 ]; then
            buttons='[buttonbar0 Button 0 "Hello"] [buttonbar0 Button 1 "My_Tools"]'
        else
            buttons='[buttonbar0 Button 0 "Hello" "Says hello" hello.xpm] [buttonbar0 Button 1 "My_Tools" "Tools" ]'
        fi
        same "$(sed -e "s/@OPTS@/$opts/" -e "s/@BUTTONS@/$buttons/" <<'EOF'
> ButtonBar #auto -name top -shell 1 -title "Main \"q\" \[b]" -hostname testhost -geom "+0+0" -dialog "dialog0"@OPTS@ -client $client
< buttonbar0
> lappend GUI_result [buttonbar0 Title "Main \"q\" \[b]"] @BUTTONS@ [buttonbar0 EndMenu succeed] 
< {} {} {} {}
> buttonbar0 Welcome "Demo \"1\" \[x] \$HOME \\" "2.0" "" "" "A \"B\""
< 
< %exit
EOF
)" "$(talk)"
        restart
    done
}

# dialog_lines: the data lines of every dialog once each connection has
# ended, dialog by dialog in the order they were opened (the runs go on
# beside each other).
dialog_lines() {
    local i
    for i in $(seq 250); do
        [ "$(grep -c ' \* open$' "$STUB_TRANSCRIPT")" -eq "$(grep -c ' \* eof$' "$STUB_TRANSCRIPT")" ] && break
        sleep 0.02
    done
    grep '^[0-9]* : ' "$STUB_TRANSCRIPT" | sort -n -s -k1,1 | sed 's/^[0-9]* : //'
}

@test "submenus: normal and pulldown menus become cascades, the others Menu processes of their own" {
    menu top <<'EOF'
menu Main
option Normal
submenu sub/normal
option Pull
submenu pull
option Before
submenu before
option Appl
submenu plain
application
option Bar
submenu bar
option Dynamic
submenu dyn
EOF
    printf '%s\n' 'menu Normal' 'option N1' 'action true' 'option N2' 'submenu pull' > menu/sub/normal.menu
    printf '%s\n' 'menu Pull' 'pulldown' 'option P1' 'action true' > menu/pull.menu
    printf '%s\n' 'menu Before' 'before true' 'option B1' 'action true' > menu/before.menu
    printf '%s\n' 'menu Plain' 'option X' 'action true' > menu/plain.menu
    printf '%s\n' 'menu Bar' 'buttonbar' 'option Y' 'action true' > menu/bar.menu
    # Dynamic labels and an option that changes the environment: a menu
    # of its own.
    printf '%s\n' 'menu Dyn' 'option $HOME' 'set A b' 'action true' > menu/dyn.menu
    local rules=('after /EndMenu/@1 %SendMenu menuwindow0.cascade0' 'after /EndMenu/@2 %RunOpt menuwindow0 2 +5+5')
    local n=1 i
    for i in 3 4 5; do rules+=("after /Release/@$n %RunOpt menuwindow0 $i +5+5"); n=$((n + 1)); done
    rules+=("after /Release/@$n %exit")
    serve "${rules[@]}"
    gmenu top
    ended 0
    same '> MenuWindow #auto -name top -shell 1 -title "Main" -hostname testhost -dialog "dialog0" -version 1 -protocol 1 -client $client
< menuwindow0
> lappend GUI_result [menuwindow0 Title "Main"] [menuwindow0 Submenu normal "Normal"] [menuwindow0 Submenu pull "Pull"] [menuwindow0 Action "Before ..."] [menuwindow0 Action "Appl ..."] [menuwindow0 Action "Bar ..."] [menuwindow0 Action "Dynamic ..."] [menuwindow0 EndMenu succeed] 
< {} menuwindow0.cascade0 menuwindow0.cascade1 {} {} {} {} {}
< %SendMenu menuwindow0.cascade0
> lappend GUI_result [menuwindow0.cascade0 Title "Normal"] [menuwindow0.cascade0 Action "N1"] [menuwindow0.cascade0 Submenu pull "N2"] [menuwindow0.cascade0 EndMenu succeed] 
< {} {} menuwindow0.cascade0.cascade2 {}
< %RunOpt menuwindow0 2 +5+5
> menuwindow0 Release; 
< 
< %RunOpt menuwindow0 3 +5+5
> menuwindow0 Release; 
< 
< %RunOpt menuwindow0 4 +5+5
> menuwindow0 Release; 
< 
< %RunOpt menuwindow0 5 +5+5
> menuwindow0 Release; 
< 
< %exit' "$(talk)"
    same 'Menu before
Menu plain
Menu -b bar
Menu dyn' "$(dialog_lines)"
    # Without the shell escape the Menu processes get -s.
    restart
    serve 'after /EndMenu/ %RunOpt menuwindow0 4 +5+5' 'after /Release/ %exit'
    gmenu -s top
    ended 0
    talk >/dev/null
    wait_transcript '3 : Menu -b -s bar'
    grep -q 'MenuWindow #auto -name top -shell 0 ' "$STUB_TRANSCRIPT"
    # Without xterm on PATH the shell escape is off too.
    if ! PATH=$TEST_DIR/bin:/usr/bin:/bin command -v xterm >/dev/null; then
        restart
        serve 'after /EndMenu/ %RunOpt menuwindow0 4 +5+5' 'after /Release/ %exit'
        PATH=$TEST_DIR/bin:/usr/bin:/bin gmenu top
        ended 0
        talk | grep -q '^> MenuWindow #auto -name top -shell 0 '
        wait_transcript '3 : Menu -b -s bar'
    fi
}

@test "RunOpt: the option's own dialog and descriptors, GUI_TOPLEV in the child, dynamic texts sent again after a top option with directives" {
    menu top <<'EOF'
menu Main $COUNT
buttonbar
option Show $COUNT
button Show
action echo "count $COUNT toplev $GUI_TOPLEV geom $GUI_GEOM dialog $GUI_DIALOG term $TERM" >&3; echo "lock $DBLOCKID $$" >&2
option Count
button Count
set COUNT 2
action true
EOF
    export COUNT=1
    serve 'after /Welcome/ %RunOpt buttonbar0 0 +1+2' 'after /Release/@1 %RunOpt buttonbar0 1 +3+4' \
        'after /Release/@2 %RunOpt buttonbar0 0 +5+6' 'after /Release/@3 %exit'
    gmenu top
    ended 0
    same '> buttonbar0 Welcome "Main 1" "" "" "" ""
< 
< %RunOpt buttonbar0 0 +1+2
> buttonbar0 Release; 
< 
< %RunOpt buttonbar0 1 +3+4
> buttonbar0 Newtitle "Main 2"; buttonbar0 Update 0 "Show 2"; buttonbar0 Release; 
< 
< %RunOpt buttonbar0 0 +5+6
> buttonbar0 Release; 
< 
< %exit' "$(talk | sed -n '/Welcome/,$p')"
    # Each run's dialog is titled with its label, placed at the request's
    # geometry and kept under the button bar.
    same '> Dialog #auto -hostname testhost -title "Show 1" -client $client -geom "+1+2" -toplev buttonbar0
< dialog1' "$(talk 3 | head -2)"
    wait_transcript '3 : count 1 toplev buttonbar0 geom +1+2 dialog dialog1 term dumb'
    local lock
    lock=$(sed -n 's/^3 : lock //p' "$STUB_TRANSCRIPT")
    [ "${lock% *}" = "${lock#* }" ]
    grep -q ' > Dialog #auto -hostname testhost -title "Count" -client \$client -geom "+3+4" -toplev buttonbar0$' "$STUB_TRANSCRIPT"
    dialog_lines | grep -q '^count 2 toplev buttonbar0 geom +5+6 '
}

@test "a cascade option's directives run in its child: its variables stay out of Menu" {
    menu top <<'EOF'
menu Main
option Sub
submenu sub/c
option Show
action echo "foo=[$FOO]"
EOF
    printf '%s\n' 'menu C' 'option Setter' 'set FOO inner' 'action echo "foo=$FOO"' > menu/sub/c.menu
    serve 'after /EndMenu/@1 %SendMenu menuwindow0.cascade0' \
        'after /EndMenu/@2 %RunOpt menuwindow0.cascade0 0 +0+0 menuwindow0 menuwindow0.cascade0' \
        'after /Release/@1 %RunOpt menuwindow0 1 +0+0' 'after /Release/@2 %exit'
    gmenu top
    ended 0
    talk >/dev/null
    same 'foo=inner
foo=[]' "$(dialog_lines)"
}

@test "confirm and prompt ask the server in the menu's window: yes, no, accept and anything else" {
    menu top <<'EOF'
menu Main
option Confirm it
confirm Really "$HOME"?
action echo confirmed
option Ask
prompt NAME Your name
action echo "name=$NAME"
option Number
prompt 5n NUM Number
action echo "num=[$NUM]"
option Bad width
prompt 0n NUM Number
action echo never
EOF
    serve 'reply /MenuConfirm/@1 1' 'reply /MenuConfirm/@2 0' 'reply /Prompt/@1 accept Bob' 'reply /Prompt/@2 cancel' \
        'reply /Prompt/@3 accept 42' 'reply /Prompt/@4 accept' \
        'after /EndMenu/ %RunOpt menuwindow0 0 +0+0' 'after /Release/@1 %RunOpt menuwindow0 0 +0+0' \
        'after /Release/@2 %RunOpt menuwindow0 1 +0+0' 'after /Release/@3 %RunOpt menuwindow0 1 +0+0' \
        'after /Release/@4 %RunOpt menuwindow0 2 +0+0' 'after /Release/@5 %RunOpt menuwindow0 2 +0+0' \
        'after /Release/@6 %RunOpt menuwindow0 3 +0+0' 'after /Release/@7 %exit'
    gmenu top
    ended 0
    same "> menuwindow0 MenuConfirm dialog1 \"Confirm it\" \"Really $HOME?\"
< 1
> menuwindow0 MenuConfirm dialog2 \"Confirm it\" \"Really $HOME?\"
< 0
> menuwindow0 Prompt dialog3 \"Ask\"  -prompt \"Your name\" -length 66
< accept Bob
> menuwindow0 Prompt dialog4 \"Ask\"  -prompt \"Your name\" -length 66 -value \"Bob\"
< cancel
> menuwindow0 Prompt dialog5 \"Number\"  -format 5n -prompt \"Number\" -length 5
< accept 42
> menuwindow0 Prompt dialog6 \"Number\"  -format 5n -prompt \"Number\" -length 5 -value \"   42\"
< accept" "$(talk | grep --no-group-separator -E -A1 'MenuConfirm|Prompt')"
    same 'confirmed
name=Bob
num=[42]
num=[]
Prompt: Illegal format width' "$(dialog_lines)"
}

@test "requests not served: unknown widgets, an index outside the menu, {}, blank and unknown lines" {
    menu top <<'EOF'
menu Main
option One
action echo one
EOF
    serve 'after /EndMenu/ %RunOpt nosuch 0 +0+0' 'after /EndMenu/ %RunOpt menuwindow0 1 +0+0' \
        'after /EndMenu/ %RunOpt menuwindow0 x +0+0' 'after /EndMenu/ %{}' 'after /EndMenu/ %' \
        'after /EndMenu/ %   ' 'after /EndMenu/ %TearAway nosuch +0+0' 'after /EndMenu/ %  Frobnicate  a b' \
        'after /EndMenu/ %sendmenu x' 'after /EndMenu/ %exit'
    gmenu top
    ended 0
    # Nothing was sent after the first batch: no dialog, no Release.
    [ "$(talk | tail -1)" = '< %exit' ]
    [ "$(talk | grep -c '^>')" -eq 2 ]
    same 'Menu: cannot find menu object "nosuch"
Menu: cannot find menu object "nosuch"
unknown GUI command - Frobnicate  a b
unknown GUI command - sendmenu x' "$(talk 2 | sed -n 's/^: //p')"
}

# audited: the codes and labels of the audit trail, in order.
audited() { cut -f5- "$MENU_AUDIT"; }

@test "audits: an exit status, 10 for a signal, -1 at the end for a run still going" {
    menu top <<'EOF'
menu Main
audit
option Exit two
action exit 2
audit
option Killed
action kill -9 $$
audit
option Long
action echo $$ > long.pid; exec sleep 30
audit
EOF
    serve 'after /EndMenu/ %RunOpt menuwindow0 0 +0+0' 'after /Release/@1 %RunOpt menuwindow0 1 +0+0' \
        'after /Release/@2 %RunOpt menuwindow0 2 +0+0' 'delay /Release/@3 1' 'after /Release/@3 %exit'
    gmenu top
    ended 0
    [ -s long.pid ] && kill "$(cat long.pid)"
    same "$(printf '%s\n' '	Main' '2	Exit two' '10	Killed' '	Long')" "$(audited)"
}

@test "50 audited runs in quick succession: no status is lost" {
    menu top <<'EOF'
menu Main
option Four
action exit 4
audit
EOF
    local rules=('after /EndMenu/ %RunOpt menuwindow0 0 +0+0') i
    for i in $(seq 49); do rules+=("after /Release/@$i %RunOpt menuwindow0 0 +0+0"); done
    rules+=('delay /Release/@50 1' 'after /Release/@50 %exit')
    serve "${rules[@]}"
    gmenu top
    ended 0
    [ "$(grep -c '	4	Four$' "$MENU_AUDIT")" -eq 50 ]
    [ "$(wc -l < "$MENU_AUDIT")" -eq 50 ]
}

@test "needtty options run in a terminal window: the command by the option's flags" {
    menu top <<'EOF'
menu Main
option Neither
action echo out; echo err >&2
needtty
window n
option Errors
action echo out; echo err >&2
needtty
option Both
action echo out; echo err >&2
needtty
window a
option Pause
action echo "gui=[$GUI_ENABLED]"
needtty
window n
pause
EOF
    local rules=('after /EndMenu/ %RunOpt menuwindow0 0 +7+8') i
    for i in 1 2 3; do rules+=("after /Release/@$i %RunOpt menuwindow0 $i +7+8"); done
    rules+=('delay /Release/@4 1' 'after /Release/@4 %exit')
    serve "${rules[@]}"
    LOGNAME=bob XTERM_OUT=$TEST_DIR/window gmenu top
    ended 0
    local label cmd
    while IFS='|' read -r label cmd; do
        printf '%s\n' -ut -T "$label" -geom +7+8 -e "$SH" -c "LOGNAME=bob ; export LOGNAME; $cmd"
    done > want <<'EOF'
Neither|{ echo out; echo err >&2; } 3>&1
Errors|{ echo out; echo err >&2; } 3>&1 2>&4 4>&-
Both|{ echo out; echo err >&2; } 3>&1 >&4 2>&4 4>&-
Pause|(echo "gui=[$GUI_ENABLED]") 3>&1; pause
EOF
    # The runs go on beside each other: each one's nine arguments as a line.
    runs() { paste -d'|' - - - - - - - - - < "$1" | sort; }
    diff -u <(runs want) <(runs "$XTERM_LOG")
    # What went to the option's dialog (descriptor 4) and what stayed in
    # the window, where GUI_ENABLED is gone.
    talk >/dev/null
    grep -qx 'gui=\[\]' window
    same 'err
out
err' "$(dialog_lines)"
}

@test "TearAway runs the menu as a Menu of its own, with its title as the dialog's" {
    menu top <<'EOF'
menu Main $X
option Sub
submenu sub/c
EOF
    printf '%s\n' 'menu Cascade' 'option C' 'action true' > menu/sub/c.menu
    export X=x
    serve 'after /EndMenu/@1 %SendMenu menuwindow0.cascade0' 'after /EndMenu/@2 %TearAway menuwindow0.cascade0 +9+9' \
        'after /Release/@1 %TearAway menuwindow0 +1+1' 'after /Release/@2 %exit'
    gmenu -s top
    ended 0
    same '< %TearAway menuwindow0.cascade0 +9+9
> menuwindow0.cascade0 Release
< 
< %TearAway menuwindow0 +1+1
> menuwindow0 Release
< 
< %exit' "$(talk | sed -n '/TearAway/,$p')"
    grep -q ' > Dialog #auto -hostname testhost -title "Cascade" -client \$client -geom "+9+9"$' "$STUB_TRANSCRIPT"
    grep -q ' > Dialog #auto -hostname testhost -title "Main x" -client \$client -geom "+1+1"$' "$STUB_TRANSCRIPT"
    same 'Menu -s sub/c
Menu -s top' "$(dialog_lines)"
}

@test "RunShell: a terminal window with the shell, through idswap for root unless -S asks for a root shell" {
    menu top <<'EOF'
menu Main
option One
action true
EOF
    local want_title='Shell (host testhost)' run
    # Each case: where the shell command comes from, and the command.
    for run in "-S|+echo hi" "MENU_SHELL|+echo hi" "-S|echo hi" "SHELL|/bin/true"; do
        restart
        rm -f "$XTERM_LOG" "$IDSWAP_LOG"
        serve 'after /EndMenu/ %RunShell +3+3' 'after /EndMenu/ %exit'
        case $run in
        -S*) LOGNAME=bob APPL_TITLE= gmenu -S "${run#*|}" top ;;
        MENU_SHELL*) LOGNAME=bob MENU_SHELL=${run#*|} gmenu top ;;
        SHELL*) LOGNAME=bob APPL_TITLE=Demo SHELL=${run#*|} gmenu top ;;
        esac
        ended 0
        for i in $(seq 100); do [ -s "$XTERM_LOG" ] && break; sleep 0.05; done
        local title=$want_title cmd=${run#*|} swap=1
        [ "${run%%|*}" = SHELL ] && title="Demo $want_title" cmd="exec /bin/true"
        if [ "$(id -u)" -eq 0 ]; then
            case $run in
            "-S|+echo hi") cmd="PS1='# '; LOGNAME=bob ; export PS1 LOGNAME; echo hi" swap= ;;
            *) cmd=${cmd#+} ;;
            esac
        else
            cmd=${cmd#+} swap=
        fi
        same "$(printf '%s\n' -title "$title" -n Shell -geometry +3+3 -e "$SH" -c "$cmd")" "$(cat "$XTERM_LOG")"
        if [ -n "$swap" ]; then
            same "bob xterm -title $title -n Shell -geometry +3+3 -e $SH -c $cmd" "$(cat "$IDSWAP_LOG")"
        else
            [ ! -e "$IDSWAP_LOG" ]
        fi
    done
    # Without the shell escape the request is passed over.
    restart
    rm -f "$XTERM_LOG"
    serve 'after /EndMenu/ %RunShell +3+3' 'after /EndMenu/ %exit'
    gmenu -s top
    ended 0
    sleep 0.2
    [ ! -e "$XTERM_LOG" ]
}

@test "Help: the option's help, else the menu's, else nothing" {
    menu top <<'EOF'
menu Main
help About $APPL_NAME
option With help
action true
help Runs '"true"'
option Without
action true
EOF
    printf '%s\n' 'menu Bare' 'option B' 'action true' > menu/bare.menu
    serve 'after /EndMenu/ %Help menuwindow0 0 x' 'after /ShowHelp/@1 %Help menuwindow0 1 y' \
        'after /ShowHelp/@2 %Help menuwindow0 7 z' 'after /ShowHelp/@3 %exit'
    gmenu top
    ended 0
    same '< %Help menuwindow0 0 x
> menuwindow0 ShowHelp x 0 "Runs \"true\""
< 
< %Help menuwindow0 1 y
> menuwindow0 ShowHelp y 1 "About test"
< 
< %Help menuwindow0 7 z
> menuwindow0 ShowHelp z 7 "About test"
< 
< %exit' "$(talk | sed -n '/%Help/,$p')"
    restart
    serve 'after /EndMenu/ %Help menuwindow0 0 x' 'after /EndMenu/ %exit'
    gmenu bare
    ended 0
    [ "$(talk | tail -1)" = '< %exit' ]
    [ "$(talk | grep -c ShowHelp)" -eq 0 ]
    # An unknown widget ends Menu.
    restart
    serve 'after /EndMenu/ %Help nosuch 0 x'
    gmenu bare
    ended 1
    wait_transcript '2 : SendHelp: cannot find menu object "nosuch"'
}

@test "pulldown buttons by the server's version; the top menu's icon from version 6" {
    menu top <<'EOF'
menu Main
buttonbar
icon main "1".xpm
option Files
pulldown Files and folders
action true
EOF
    local v
    for v in 5 6; do
        VER=$v serve 'after /Welcome/ %exit'
        VER=$v gmenu top
        ended 0
        if [ "$v" = 5 ]; then
            talk | grep -qxF '> ButtonBar #auto -name top -shell 1 -title "Main" -hostname testhost -dialog "dialog0" -version 1 -protocol 1 -client $client'
            talk | grep -qF '[buttonbar0 Button 0 "Files"]'
        else
            talk | grep -qxF '> ButtonBar #auto -name top -shell 1 -icon "main \"1\".xpm" -title "Main" -hostname testhost -dialog "dialog0" -version 1 -protocol 1 -client $client'
            talk | grep -qF '[buttonbar0 Button 0 "PULLDOWN" "Files and folders" ]'
        fi
        restart
    done
}

@test "the end: exit runs the after command, a closed connection ends with 10, no server with 1" {
    menu top <<'EOF'
menu Main $X
after touch after.ran
option Long
action echo $$ > long.pid; exec sleep 30
audit
EOF
    export X=x
    serve 'after /EndMenu/ %exit'
    gmenu top
    ended 0
    [ "$(talk | tail -2)" = '> dialog0 Title "Exiting Main x"
< ' ]
    [ -e after.ran ]
    # The server goes while a run is still going: Menu ends with 10 and
    # audits the run with -1.
    restart
    serve 'after /EndMenu/ %RunOpt menuwindow0 0 +0+0' 'close /Release/'
    gmenu top
    ended 10
    [ -s long.pid ] && kill "$(cat long.pid)"
    [ "$(audited)" = '	Long' ]
    # A hangup, interrupt or terminate signal: the same end.
    restart
    rm -f "$MENU_AUDIT" long.pid
    printf '%s\n' 'option Stop' 'action kill -TERM $PPID' >> menu/top.menu
    serve 'after /EndMenu/ %RunOpt menuwindow0 0 +0+0' 'after /Release/ %RunOpt menuwindow0 1 +0+0'
    gmenu top
    ended 10
    [ -s long.pid ] && kill "$(cat long.pid)"
    [ "$(audited)" = '	Long' ]
    # -K: the process named is terminated at the end.
    restart
    sleep 60 &
    local watched=$!
    serve 'after /EndMenu/ %exit'
    gmenu -K "$watched" top
    ended 0
    ! kill -0 "$watched" 2>/dev/null
    # No server to reach.
    stop_guistub
    gmenu top
    ended 1
    [ "$output" = 'Menu: could not connect to remote GUI server' ]
}

@test "the top menu's errors go to the start dialog; a top menu that cannot be read ends Menu with 1" {
    menu top <<'EOF'
menu Main
option One
frobnicate
wait
EOF
    serve
    gmenu top
    ended 1
    same ': Errors found in top
: line 3: unknown menu command - frobnicate
: line 4: "wait" only allowed with an action' "$(talk 2 | grep '^:')"
    [ "$(talk | grep -c '^>')" -eq 0 ]
}

@test "the GUI build on a terminal when the GUI is off; -t and -T are usage errors" {
    menu top <<'EOF'
menu Main
option One
action true
EOF
    GUI_ENABLED= run "$VELKOR_GUI_BIN/Menu" top </dev/null
    [ "$status" -eq 1 ]
    [ "$output" = 'Menu: STDOUT is not a tty' ]
    local opt
    for opt in -t -T; do
        run "$VELKOR_GUI_BIN/Menu" "$opt" 5 top
        [ "$status" -eq 1 ]
        [ "${lines[-1]}" = 'Usage: Menu [-cfsDIS] [file]' ]
    done
}

@test "ExitClient hangs up the process groups named by valid ids and passes over 0, 1, -5, 1x and abc" {
    unshare --pid --fork --mount-proc true 2>/dev/null ||
        skip "no PID namespace for this user: a wrong kill(-1) could reach the test runner"
    menu top <<'EOF'
menu Main
after echo after >> ended
option One
action true
EOF
    # In a PID namespace of its own a wrong kill(-1) hangs up only the
    # namespace; the canary beside Menu shows it.
    unshare --pid --fork --mount-proc bash -c '
        setsid sleep 60 & g1=$!
        setsid sleep 60 & g2=$!
        sleep 60 & canary=$!
        sleep 0.2
        printf "%s\n" "after /EndMenu/ %ExitClient 0 1 -5 1x abc $g1 $g2" > rules
        "$VELKOR_TEST_BIN/guistub" -n -t transcript -P stub.port -r rules &
        for i in $(seq 500); do [ -s stub.port ] && break; sleep 0.01; done
        GUI_HOST=127.0.0.1 GUI_PORT=$(cat stub.port) GUI_VERSION=7 timeout 20 setsid -w "$VELKOR_GUI_BIN/Menu" top
        echo "menu $?" > result
        sleep 0.2
        for p in $g1 $g2 $canary; do
            if kill -0 "$p" 2>/dev/null; then echo "$p alive"; else echo "$p gone"; fi
        done >> result
        kill $canary $g1 $g2 2>/dev/null
        echo "g $g1 $g2 $canary" >> result
    '
    read -r _ g1 g2 canary < <(grep '^g ' result)
    same "menu 0
$g1 gone
$g2 gone
$canary alive" "$(grep -v '^g ' result)"
    [ "$(cat ended)" = after ]
}

@test "the demo's main menu as a menu window with its cascade and as a button bar" {
    cp -r "$VELKOR_SOURCE/demo" app
    export APPL_PATH=$TEST_DIR/app MENUDIR=$TEST_DIR/app/menu
    unset MENU_AUDIT
    serve 'after /EndMenu/@1 %SendMenu menuwindow0.cascade0' 'after /EndMenu/@2 %RunOpt menuwindow0.cascade0 2 +0+0' \
        'delay /Release/ 1' 'after /Release/ %exit'
    gmenu main
    ended 0
    same '> lappend GUI_result [menuwindow0 Title "Demo application"] [menuwindow0 Action "Browse parts"] [menuwindow0 Action "Add an order line"] [menuwindow0 Action "Orders report"] [menuwindow0 Action "Audit trail"] [menuwindow0 Submenu stock "Parts and stock"] [menuwindow0 EndMenu succeed] 
< {} {} {} {} {} menuwindow0.cascade0 {}
< %SendMenu menuwindow0.cascade0
> lappend GUI_result [menuwindow0.cascade0 Title "Parts and stock"] [menuwindow0.cascade0 Action "List parts"] [menuwindow0.cascade0 Action "Low stock"] [menuwindow0.cascade0 Action "Count the parts"] [menuwindow0.cascade0 EndMenu succeed] 
< {} {} {} {} {}
< %RunOpt menuwindow0.cascade0 2 +0+0
> menuwindow0.cascade0 Release; ' "$(talk | sed -n '/lappend/,/Release/p')"
    [ "$(dialog_lines)" = "$(cd app && tqtally parts)" ]
    restart
    serve 'after /Welcome/ %RunOpt buttonbar0 4 +0+0' 'after /Release/ %exit'
    APPL_TITLE=Demo gmenu -b main
    ended 0
    same '> lappend GUI_result [buttonbar0 Title "Demo application"] [buttonbar0 Button 4 "Stock" "Parts and stock" ] [buttonbar0 EndMenu succeed] 
< {} {} {}
> buttonbar0 Welcome "Demo" "" "" "" ""' "$(talk | sed -n '/lappend/,/Welcome/p')"
    wait_transcript '3 : Menu stock'
}

@test "the registry holds 200 widgets: a cascade beyond them ends Menu" {
    printf '%s\n' 'menu Leaf' 'option L' 'action true' > menu/leaf.menu
    local n
    for n in 199 200; do
        { echo 'menu Wide'; for i in $(seq "$n"); do printf 'option S%d\nsubmenu leaf\n' "$i"; done; } > menu/wide.menu
        serve 'after /EndMenu/ %exit'
        gmenu wide
        if [ "$n" = 199 ]; then
            ended 0
        else
            ended 1
            wait_transcript '2 : SendMenu: cannot add menu to hash table'
        fi
        restart
    done
}

@test "a cascade whose menu cannot be read when its parent is sent is reported and left out" {
    # The menu command gives a menu the first time only.
    printf '%s\n' '[ -e seen ] && exit 1' 'touch seen' 'printf "menu X\noption A\naction true\n"' > once.sh
    menu top <<'EOF'
menu Main
option Once
submenu !sh once.sh
option Plain
action true
EOF
    serve 'after /EndMenu/ %RunOpt menuwindow0 1 +0+0' 'after /Release/ %exit'
    gmenu top
    ended 0
    talk | grep -qF '[menuwindow0 Submenu !sh once "Once"]'
    same 'This option is not supported on your system
SendMenu: cannot read !sh once.sh' "$(talk 2 | sed -n 's/^: //p')"
}
