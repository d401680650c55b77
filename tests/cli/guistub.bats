#!/usr/bin/env bats
# The stand-in GUI server: start and exit, its built-in answers, its data
# modes and each kind of rule.  A plain TCP connection from bash is the
# client.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
}

teardown() {
    exec 5>&- 6>&- 2>/dev/null
    stop_guistub
    teardown_velkor
}

# open_conn [FD]: a connection to the stub on descriptor 5 (or 6).
open_conn() { eval "exec ${1:-5}<>/dev/tcp/127.0.0.1/$STUB_PORT"; }
say() { printf '%s\n' "$@" >&5; }
# hear: the next line from the server, within 5 seconds.
hear() { local l; IFS= read -r -t 5 l <&5 && printf '%s\n' "$l"; }
# quiet: nothing arrives within a second.
quiet() { local l; ! IFS= read -r -t 1 l <&5; }

@test "guistub: port file, transcript heading and removal at SIGTERM" {
    start_guistub -v 6
    run cat "/tmp/.QVgui6_$GUI_DISPLAY_NAME"
    [ "$output" = "$STUB_PORT" ]
    [ "$(stat -c %a "/tmp/.QVgui6_$GUI_DISPLAY_NAME")" = 644 ]
    grep -qx "= argv $VELKOR_TEST_BIN/guistub -t $STUB_TRANSCRIPT -P $TEST_DIR/stub.port -v 6" "$STUB_TRANSCRIPT"
    grep -qx "= uid $(id -u)" "$STUB_TRANSCRIPT"
    grep -qx "= port $STUB_PORT" "$STUB_TRANSCRIPT"
    grep -qx "= portfile /tmp/.QVgui6_$GUI_DISPLAY_NAME" "$STUB_TRANSCRIPT"
    # nothing of bats's kept: /dev/null, the transcript twice, the listener
    [ "$(ls /proc/$STUB_PID/fd | sort -n | tr '\n' ' ')" = "0 1 2 3 " ]
    [ "$(readlink /proc/$STUB_PID/fd/0)" = /dev/null ]
    [ "$(readlink /proc/$STUB_PID/fd/1)" = "$STUB_TRANSCRIPT" ]
    [ "$(readlink /proc/$STUB_PID/fd/2)" = "$STUB_TRANSCRIPT" ]
    readlink /proc/$STUB_PID/fd/3 | grep -q '^socket:'
    stop_guistub
    grep -qx "= exit SIGTERM" "$STUB_TRANSCRIPT"
    [ ! -e "/tmp/.QVgui6_$GUI_DISPLAY_NAME" ]
}

@test "guistub: legacy name for version 1, none with -n, a late file with -w" {
    start_guistub -v 1
    [ -f "/tmp/.QVgui_$GUI_DISPLAY_NAME" ]
    stop_guistub
    : > "$STUB_TRANSCRIPT"
    GUISTUB_NOPORTFILE=1 start_guistub
    grep -qx "= portfile none" "$STUB_TRANSCRIPT"
    [ -z "$(ls -A /tmp | grep "^.QVgui.*_$GUI_DISPLAY_NAME\$")" ]
    stop_guistub
    start_guistub -w 1
    [ ! -e "/tmp/.QVgui8_$GUI_DISPLAY_NAME" ]
    wait_transcript "= portfile /tmp/.QVgui8_$GUI_DISPLAY_NAME" 3
    [ -f "/tmp/.QVgui8_$GUI_DISPLAY_NAME" ]
}

@test "guistub: exits after the linger time, or when nobody came; a replaced file stays" {
    start_guistub -x 1
    open_conn
    say "catch GUI_version"
    [ "$(hear)" = 8 ]
    exec 5>&-
    wait_transcript "1 * eof"
    wait_transcript "= exit linger" 3
    [ ! -e "/tmp/.QVgui8_$GUI_DISPLAY_NAME" ]

    : > "$STUB_TRANSCRIPT"
    start_guistub -i 1
    echo 4711 > "$TEST_DIR/other"
    mv "$TEST_DIR/other" "/tmp/.QVgui8_$GUI_DISPLAY_NAME"
    wait_transcript "= exit idle" 3
    [ "$(cat "/tmp/.QVgui8_$GUI_DISPLAY_NAME")" = 4711 ]
    rm -f "/tmp/.QVgui8_$GUI_DISPLAY_NAME"
}

@test "guistub: objects, methods, dialogs and the batch forms" {
    start_guistub -v 7 -D "dialog9 ext"
    open_conn
    say 'Confirm #auto -hostname testhost -client $client' \
        'Confirm #auto -client $client' \
        'Choose w1.#auto -HeadLen 0 -client $client' \
        'confirm0 configure -text x' \
        'w1.choose0 Submenu Edit -x' \
        'confirm1.ok invoke' \
        'if {[itcl::find objects nosuch -isa Dialog] == {}} {expr -1} else {nosuch Title "x"}' \
        'if {[itcl::find objects ext -isa Dialog] == {}} {expr -1} else {ext Title "x"}' \
        'if {[itcl::find objects dialog9 -isa Dialog] == {}} {expr -1} else {dialog9 Pause $client}' \
        'catch {ext StartForeign}' 'catch {ext EndForeign}' 'Get_port' \
        'info commands ::Tools::ResetIcons' 'Tools::ResetIcons {a b}' 'delete object confirm1' \
        'expr {[info commands exec_file] == "" ? 1: [exec_file {http://x}]}' \
        'Browser::InvokeSystemBrowser {http://x}' \
        'lappend GUI_result [catch GUI_version] [confirm0 x] [Get_port] ' \
        'Get_port; catch GUI_version; ' \
        'confirm1 configure'
    for want in confirm0 confirm1 w1.choose0 "" w1.choose0.cascade0 "" -1 "" 1 pressed 0 "" "$STUB_PORT" \
                ::Tools::ResetIcons "" "" 0 0 "7 {} $STUB_PORT" 7; do
        got=$(hear)
        [ "$got" = "$want" ] || { echo "want '$want' got '$got'"; false; }
    done
    # a deleted object is not known any more
    quiet
    wait_transcript "1 ? confirm1 configure"
    wait_transcript "1 > Get_port; catch GUI_version; "
    wait_transcript "1 < pressed"
}

@test "guistub: data modes of the windows" {
    start_guistub
    open_conn
    say 'Keep #auto -HeadLen 1 -client $client' 'header' 'catch GUI_version' '*** Process terminated ***'
    [ "$(hear)" = keep0 ]
    [ "$(hear)" = exit ]
    wait_transcript "1 : catch GUI_version"

    open_conn
    say 'Browser #auto -client $client' 'browser0 SendData' 'line one' '' '_EnD_oF_dAtA_' \
        'Scroll #auto -HeadLen 2 -KeepLen 0 -client $client' 'h1' 'h2' 'scroll0 SendData 0 1 {}' 'row' \
        'scroll0 ListRefresh' 'h1' 'h2' 'scroll0 SendRSPage 1 1 80' 'page' \
        'Export #auto -client $client' 'export0 SendData' 'r1' '' \
        'Tools::DownloadIcons $client' 'img' '@IMAGE@' 'catch GUI_version'
    for want in browser0 "" scroll0 "" "" "" export0 OK done "" done 8; do
        [ "$(hear)" = "$want" ]
    done
    for l in "2 : line one" "2 : " "2 : _EnD_oF_dAtA_" "2 : h2" "2 : row" "2 : page" "2 : r1" "2 : img" "2 : @IMAGE@"; do
        wait_transcript "$l"
    done
    # after a Dialog every line is the dialog's output
    say 'Dialog #auto -hostname testhost -title "t" -client $client' 'catch GUI_version'
    [ "$(hear)" = dialog0 ]
    quiet
    wait_transcript "2 : catch GUI_version"
}

@test "guistub: reply, silent, before, after, garbage, delay and @N rules" {
    stub_rules '%s\n' \
        '# answers' \
        'reply /^hello/ world\tand \\ more' \
        'reply |^empty$|' \
        'silent /^catch GUI_version$/@2' \
        'before /^ping$/ %request' \
        'reply /^ping$/ pong' \
        'after /^ping$/ %later' \
        'garbage /^junk$/' \
        'delay /^slow$/ 2' \
        'reply /^slow$/ late'
    start_guistub -r "$TEST_DIR/rules"
    open_conn
    say 'hello there'
    [ "$(hear)" = "$(printf 'world\tand \\ more')" ]
    say empty
    [ "$(hear)" = "" ]
    say 'catch GUI_version' 'catch GUI_version' 'catch GUI_version'
    [ "$(hear)" = 8 ]
    [ "$(hear)" = 8 ]
    wait_transcript "1 > catch GUI_version"
    say ping
    [ "$(hear)" = %request ]
    [ "$(hear)" = pong ]
    [ "$(hear)" = %later ]
    say junk
    [ "$(hear)" = "$(printf '\001\377garbage')" ]
    say slow ping
    quiet
    [ "$(hear)" = late ]
    [ "$(hear)" = %request ]
    [ "$(hear)" = pong ]
    [ "$(hear)" = %later ]
    # an unknown line is logged and never answered
    say 'what is this'
    quiet
    wait_transcript "1 ? what is this"
}

@test "guistub: data rules by count, by end line and for good" {
    stub_rules '%s\n' 'reply /^count$/' 'data /^count$/ 2' \
        'reply /^upto$/' 'data /^upto$/ /^END/' 'after /^END/ %seen' \
        'reply /^all$/' 'data /^all$/ all'
    start_guistub -r "$TEST_DIR/rules"
    open_conn
    say count a 'catch GUI_version' 'catch GUI_version'
    [ "$(hear)" = "" ]
    [ "$(hear)" = 8 ]
    say upto x 'END here' 'catch GUI_version'
    [ "$(hear)" = "" ]
    [ "$(hear)" = %seen ]
    [ "$(hear)" = 8 ]
    say all 'catch GUI_version'
    [ "$(hear)" = "" ]
    quiet
    for l in "1 : a" "1 : catch GUI_version" "1 : x" "1 : END here"; do wait_transcript "$l"; done
}

@test "guistub: end rules answer when a command's data block has ended" {
    stub_rules '%s\n' 'reply /^count$/' 'data /^count$/ 1' 'end /^count$/ %over' \
        'end / SendData$/ %done'
    start_guistub -r "$TEST_DIR/rules"
    open_conn
    say count a 'catch GUI_version'
    [ "$(hear)" = "" ]
    [ "$(hear)" = %over ]
    [ "$(hear)" = 8 ]
    # in place of a built-in closing answer (Export sends "done")
    say 'Export #auto -client $client' 'export0 SendData' 1 ''
    [ "$(hear)" = export0 ]
    [ "$(hear)" = OK ]
    [ "$(hear)" = %done ]
    say 'catch GUI_version'
    [ "$(hear)" = 8 ]
    quiet
}

@test "guistub: close, stall, quit and connect rules" {
    stub_rules '%s\n' 'connect %hello' 'close /^bye$/' 'stall /^hold$/' 'quit /^crash$/'
    start_guistub -r "$TEST_DIR/rules"
    open_conn
    [ "$(hear)" = %hello ]
    say bye
    ! IFS= read -r -t 5 l <&5
    wait_transcript "1 * close"
    open_conn
    [ "$(hear)" = %hello ]
    say hold 'catch GUI_version'
    quiet
    wait_transcript "2 ? hold"
    ! grep -qx "2 > catch GUI_version" "$STUB_TRANSCRIPT"
    open_conn 6
    printf 'crash\n' >&6
    wait_transcript "= exit quit"
    # a crashed server leaves its port file
    [ -f "/tmp/.QVgui8_$GUI_DISPLAY_NAME" ]
    rm -f "/tmp/.QVgui8_$GUI_DISPLAY_NAME"
}
