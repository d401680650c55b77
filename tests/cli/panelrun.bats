#!/usr/bin/env bats
# panelrun: the terminal window's command line (the xterm stand-in records
# it), the descriptors passed into it, dialogs, the plain run and the
# server check.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    export PATH="$VELKOR_SOURCE/tests/stand-ins:$PATH"
    export XTERM_LOG=$TEST_DIR/xterm.log XTERM_OUT=$TEST_DIR/window
    unset TITLE GUI_CAN_EXPORT
    SH=/bin/sh
    if [ -x /bin/QVsh ]; then SH=/bin/QVsh; fi
}

teardown() {
    stop_guistub
    teardown_velkor
}

panel() { run timeout 10 setsid -w panelrun "$@"; }
# xterm_args: the arguments xterm got, joined by "|".
xterm_args() { paste -sd'|' "$XTERM_LOG"; }

@test "panelrun: usage" {
    panel
    [ "$status" -eq 1 ] && [ "$output" = "Usage: panelrun [-depsTt012] <command>" ]
    panel -x cmd
    [ "$status" -eq 1 ] && [ "${lines[-1]}" = "Usage: panelrun [-depsTt012] <command>" ]
}

@test "panelrun -t02: the method tool's call, rows on descriptor 4, errors to the caller" {
    printf 'r1\nr2\n' > rows
    LOGNAME=clerk GUI_ENABLED=true run timeout 10 setsid -w panelrun -t02 -n orders -T Orders \
        'cat > got; echo "gui=${GUI_ENABLED-unset}"; echo oops >&2' < rows
    [ "$status" -eq 0 ] && [ "$output" = "oops" ]
    [ "$(xterm_args)" = "-ut|-n|orders|-T|Orders|-e|$SH|-c|LOGNAME=clerk; export LOGNAME;(cat > got; echo \"gui=\${GUI_ENABLED-unset}\"; echo oops >&2) <&4 4<&- 2>&6 6<&-" ]
    [ "$(cat got)" = "$(cat rows)" ]
    [ "$(cat window)" = "gui=unset" ]
}

@test "panelrun -t: -1, the title from TITLE, GUI_GEOM, -p and no LOGNAME" {
    TITLE=Report GUI_GEOM=80x24+1+2 panel -t -1 'echo to caller; echo on terminal >&3'
    [ "$status" -eq 0 ] && [ "$output" = "to caller" ] && [ "$(cat window)" = "on terminal" ]
    [ "$(xterm_args)" = "-ut|-T|Report|-geom|80x24+1+2|-e|$SH|-c|(echo to caller; echo on terminal >&3) 3>&1 >&5 5<&-" ]
    rm "$XTERM_LOG"
    XTERM_STATUS=0 panel -t -p -n '' 'ls -l'
    [ "$(xterm_args)" = "-ut|-n||-e|$SH|-c|(ls -l); pause" ]
    rm "$XTERM_LOG"
    XTERM_STATUS=0 panel -t -0p 'ls'
    [ "$(xterm_args)" = "-ut|-e|$SH|-c|(ls) <&4 4<&-; pause" ]
}

@test "panelrun -t: the command's status, a signal, a missing xterm" {
    panel -t 'exit 7'
    [ "$status" -eq 7 ]
    panel -t 'kill -KILL $$'
    [ "$status" -eq 255 ]
    PATH=$VELKOR_BIN:/usr/bin:/bin run timeout 10 setsid -w panelrun -t true
    [ "$status" -eq 255 ] && [ "$output" = "panelrun: exec of xterm failed - No such file or directory" ]
}

@test "panelrun -t with a dialog: its geometry from StartForeign, EndForeign afterwards" {
    start_guistub
    GUI_DIALOG=dialog9 GUI_GEOM=1x1 panel -t 'exit 3'
    [ "$status" -eq 3 ]
    # a reply of 0 is no geometry (and GUI_GEOM is not used)
    [ "$(xterm_args)" = "-ut|-e|$SH|-c|exit 3" ]
    grep -qxF '1 > catch {dialog9 StartForeign}' "$STUB_TRANSCRIPT"
    grep -qxF '1 > catch {dialog9 EndForeign}' "$STUB_TRANSCRIPT"
    stop_guistub
    rm "$XTERM_LOG"
    : > "$STUB_TRANSCRIPT"
    echo 'reply /StartForeign/ 100x30+5+6' > rules
    start_guistub -r "$TEST_DIR/rules"
    GUI_DIALOG=dialog9 panel -t true
    [ "$status" -eq 0 ]
    [ "$(xterm_args)" = "-ut|-geom|100x30+5+6|-e|$SH|-c|true" ]
    [ "$(grep -E '^1 [><]' "$STUB_TRANSCRIPT")" = "1 > catch {dialog9 StartForeign}
1 < 100x30+5+6
1 > catch {dialog9 EndForeign}
1 < " ]
}

@test "panelrun: the plain run and -e" {
    panel 'echo $0' 'ignored'
    [ "$status" -eq 0 ] && [ "$output" = "sh" ]
    panel -e printf '%s|' a 'b c'
    [ "$status" -eq 0 ] && [ "$output" = "a|b c|" ]
    panel -e nosuchprog x
    [ "$status" -eq 255 ] && [ "$output" = "panelrun: Couldn't exec nosuchprog - No such file or directory" ]
    panel 'exit 4'
    [ "$status" -eq 4 ]
}

@test "panelrun -d -1: input and errors in the dialog, output the caller's" {
    start_guistub -v 7
    panel -d -1 -T 'Run "it"' 'echo out; echo err >&2; echo "$GUI_DIALOG" >&2; ls /proc/self/fd >&2'
    [ "$status" -eq 0 ] && [ "$output" = "out" ]
    run grep -E '^1 [>:]' "$STUB_TRANSCRIPT"
    # only 0, 1, 2 and ls's own directory are open
    [ "${lines[0]}" = '1 > Dialog #auto -hostname testhost -title "Run \"it\"" -client $client' ]
    [ "${lines[1]}" = "1 : err" ] && [ "${lines[2]}" = "1 : dialog0" ]
    [ "${lines[3]}" = "1 : 0" ] && [ "${lines[4]}" = "1 : 1" ] && [ "${lines[5]}" = "1 : 2" ]
    [ "${lines[6]}" = "1 : 3" ] && [ "${#lines[@]}" -eq 7 ]
    # a dialog that cannot be had
    stop_guistub
    run timeout 10 env -u DISPLAY setsid -w panelrun -d true
    [ "$status" -eq 1 ] && [ "$output" = "panelrun: DISPLAY variable not set or malformed" ]
}

@test "panelrun -s: the port and export ability of versions 7 and 8" {
    start_guistub -v 7
    GUI_CAN_EXPORT=true panel -s 'echo "$GUI_PORT ${GUI_CAN_EXPORT-unset} ${GUI_VERSION-unset}"'
    [ "$status" -eq 0 ] && [ "$output" = "$STUB_PORT unset 7" ]
    grep -qx '1 > Get_port' "$STUB_TRANSCRIPT"
    stop_guistub
    : > "$STUB_TRANSCRIPT"
    start_guistub -v 8
    panel -s 'echo "$GUI_PORT ${GUI_CAN_EXPORT-unset}"'
    [ "$status" -eq 0 ] && [ "$output" = "$STUB_PORT true" ]
    [ "$(grep -E '^1 [><]' "$STUB_TRANSCRIPT")" = "1 > Get_port
1 < $STUB_PORT
1 > Export #auto -hostname testhost -protocol 1 -client \$client
1 < export0
1 > export0 configure
1 < OK" ]
    # a given port is not asked for; an Export window that answers nothing goes
    stop_guistub
    : > "$STUB_TRANSCRIPT"
    echo 'reply /configure/ ' > rules
    start_guistub -v 8 -r "$TEST_DIR/rules"
    GUI_PORT=$STUB_PORT GUI_CAN_EXPORT=true panel -s 'echo "${GUI_CAN_EXPORT-unset}"'
    [ "$status" -eq 0 ] && [ "$output" = "unset" ]
    [ "$(grep -E '^1 >' "$STUB_TRANSCRIPT")" = "1 > Export #auto -hostname testhost -protocol 1 -client \$client
1 > export0 configure
1 > delete object export0" ]
}

@test "panelrun -s: no server of version 7" {
    # a remote version-6 server; the local attempt fails at once without DISPLAY
    start_guistub -v 6 -n
    GUI_HOST=127.0.0.1 GUI_PORT=$STUB_PORT run timeout 10 env -u DISPLAY setsid -w panelrun -s true
    [ "$status" -eq 1 ] && [ "$output" = "panelrun: Cannot access Deskvane version 7" ]
    grep -qx '1 > catch GUI_version' "$STUB_TRANSCRIPT"
    # an empty Get_port reply
    stop_guistub
    echo 'reply /Get_port/ ' > rules
    start_guistub -v 7 -r "$TEST_DIR/rules"
    panel -s true
    [ "$status" -eq 1 ] && [ "$output" = "panelrun: Couldn't establish inet port" ]
}
