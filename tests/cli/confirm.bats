#!/usr/bin/env bats
# confirm: the Confirm window's creation line, the message lines, the
# answers, and the ways a connection to the GUI server is found or fails
# as a user meets them.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    unset TITLE PROMPT QUESTION L1 L2 L3 L4 L5 L6 L7 L8 F1 F2 F3 F4 F5 F6 F7 F8
    SECOND_PID=
}

teardown() {
    stop_guistub
    [ -n "$SECOND_PID" ] && { kill "$SECOND_PID"; wait "$SECOND_PID"; } 2>/dev/null
    teardown_velkor
}

ask() { run timeout 20 setsid -w confirm "$@"; }

# The creation line the server got: "1 > Confirm ..." without the "1 > ".
creation() { sed -n 's/^1 > \(Confirm .*\)$/\1/p' "$STUB_TRANSCRIPT"; }

# answer TEXT: a server whose Confirm window answers with the line TEXT.
answer() {
    stub_rules 'after /^Confirm/ %s\n' "$1"
    start_guistub -r "$TEST_DIR/rules"
}

# second_stub TRANSCRIPT OPTION...: one more server, its pid in SECOND_PID
# and its port in SECOND_PORT.
second_stub() {
    local t=$1
    shift
    "$VELKOR_TEST_BIN/guistub" -t "$t" -P "$TEST_DIR/second.port" "$@" &
    SECOND_PID=$!
    local i
    for i in $(seq 500); do
        [ -s "$TEST_DIR/second.port" ] && grep -q '^= port ' "$t" 2>/dev/null && break
        sleep 0.01
    done
    SECOND_PORT=$(cat "$TEST_DIR/second.port")
}

@test "confirm: the question from operands or QUESTION, labels and messages first, each value quoted" {
    answer "exit 1"
    L1=Yes L2=No F1='say "$x"' PROMPT='Sure [y]?' ask Delete 'these\' "rows?"
    [ "$status" -eq 1 ]
    [ "$(creation)" = 'Confirm #auto -lab_1 "Yes" -msg_1 "say \"\$x\"" -lab_2 "No" -question "Delete these\\ rows?" -prompt "Sure \[y]?" -hostname testhost -protocol 1 -client $client' ]

    : > "$STUB_TRANSCRIPT"
    # empty variables count as unset; -p wins over PROMPT; a newline is a blank
    L1= F2= TITLE=Ignored PROMPT=env QUESTION=$'two\nlines' ask -t T -p opt
    [ "$status" -eq 1 ]
    grep -qxF '2 > Confirm #auto -question "two lines" -prompt "opt" -hostname testhost -protocol 1 -client $client' "$STUB_TRANSCRIPT"
}

@test "confirm -m: common indentation removed, 20 lines of 99 characters at most" {
    answer "exit 0"
    local long
    long=$(printf 'x%.0s' $(seq 120))
    # expected -message text for each input (printf formats)
    local cases=(
        '    four\n        eight\n'                  'four\\n    eight'
        '\tone tab\n    four\n'                      '    one tab\\nfour'
        '\n   \n  two  \n      six\n'                '\\n\\ntwo\\n    six'
        'none\n    four\n'                           'none\\n    four'
        '  a "q" $v [b] \\\n'                        'a \\"q\\" \\$v \\[b] \\\\'
    )
    local i n=0
    for ((i = 0; i < ${#cases[@]}; i += 2)); do
        n=$((n + 1))
        printf "${cases[i]}" | timeout 20 setsid -w confirm -m q
        grep -qxF "$n > Confirm #auto -message \"$(printf "${cases[i+1]}")\" -question \"q\" -hostname testhost -protocol 1 -client \$client" "$STUB_TRANSCRIPT" ||
            { echo "case $n"; cat "$STUB_TRANSCRIPT"; false; }
    done

    : > "$STUB_TRANSCRIPT"
    { seq 21; echo "$long"; } | timeout 20 setsid -w confirm -m
    grep -qxF "$((n + 1)) > Confirm #auto -message \"$(seq 20 | sed ':a;N;$!ba;s/\n/\\n/g')\" -hostname testhost -protocol 1 -client \$client" "$STUB_TRANSCRIPT"
    : > "$STUB_TRANSCRIPT"
    printf '%s   \nnext\n' "$long" | timeout 20 setsid -w confirm -m
    grep -qxF "$((n + 2)) > Confirm #auto -message \"${long:0:99}\\nnext\" -hostname testhost -protocol 1 -client \$client" "$STUB_TRANSCRIPT"
}

@test "confirm: GUI_MASTER as parent or -master; GUI_GEOM, GUI_DIALOG and GUI_TOPLEV by server version" {
    answer "exit 0"
    GUI_MASTER=w1 ask q
    [ "$status" -eq 0 ]
    grep -qxF '1 > Confirm w1.#auto -question "q" -hostname testhost -protocol 1 -client $client' "$STUB_TRANSCRIPT"
    GUI_MASTER=.top ask q
    grep -qxF '2 > Confirm #auto -question "q" -hostname testhost -master ".top" -protocol 1 -client $client' "$STUB_TRANSCRIPT"
    stop_guistub

    local v want remote
    for v in 8 3 1; do
        : > "$STUB_TRANSCRIPT"
        stub_rules 'after /^Confirm/ exit 0\n'
        start_guistub -v "$v" -r "$TEST_DIR/rules"
        # the legacy server is asked for its version over a remote connection
        remote=
        [ "$v" = 1 ] && remote="GUI_HOST=127.0.0.1 GUI_PORT=$STUB_PORT"
        run timeout 20 setsid -w sh -c "echo \$\$ > pgid; exec env $remote GUI_GEOM=+5+6 GUI_DIALOG=dialog0 GUI_TOPLEV=.t confirm q"
        [ "$status" -eq 0 ]
        case $v in
        8) want=" -toplev .t -process $(cat pgid) -protocol 1" ;;
        3) want=" -toplev .t -process $(cat pgid)" ;;
        1) want= ;;
        esac
        if [ "$v" = 1 ]; then
            grep -qxF '1 > catch GUI_version' "$STUB_TRANSCRIPT"
        else
            ! grep -q 'catch GUI_version' "$STUB_TRANSCRIPT"
        fi
        grep -qxF "1 > Confirm #auto -question \"q\" -hostname testhost -geom \"+5+6\" -dialog \"dialog0\"$want -client \$client" "$STUB_TRANSCRIPT"
        stop_guistub
    done
}

@test "confirm: the answer is the status; requests passed over; anything else is 3" {
    local cases=("exit 1" 1 "%exit 2" 2 "exit 42" 42 "bogus" 3 "exit x" 3)
    local i
    for ((i = 0; i < ${#cases[@]}; i += 2)); do
        answer "${cases[i]}"
        ask q
        [ "$status" -eq "${cases[i+1]}" ] || { echo "answer ${cases[i]}: $status"; false; }
        stop_guistub
    done
    [ "$output" = "confirm: Unexpected message from GUI server exit x" ]

    stub_rules 'before /^Confirm/ %%Help file 1 2\nafter /^Confirm/ exit 0\n'
    start_guistub -r "$TEST_DIR/rules"
    ask q
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
}

@test "confirm: a server that closes instead of answering ends the process group, status 10" {
    stub_rules 'close /^Confirm/\n'
    start_guistub -r "$TEST_DIR/rules"
    run timeout 20 setsid -w sh -c 'sleep 30 & s=$!; trap "" TERM; confirm q; echo "rc=$?"; wait $s; echo "sibling=$?"'
    # The shell may report the killed sibling ("Terminated") before its
    # status line.
    [ "${lines[0]}" = "rc=10" ]
    [ "${lines[${#lines[@]}-1]}" = "sibling=143" ]
    grep -qx '1 \* close' "$STUB_TRANSCRIPT"
}

@test "confirm: no server to reach, and usage errors, exit 3 with the message" {
    local d=$DISPLAY
    unset DISPLAY
    ask q
    [ "$status" -eq 3 ]
    [ "$output" = "confirm: DISPLAY variable not set or malformed" ]
    export DISPLAY=$d
    GUI_HOST=elsewhere ask q
    [ "$status" -eq 3 ]
    [ "$output" = "confirm: GUI server inet port not specified" ]
    # a port nobody listens on
    start_guistub -n
    local dead=$STUB_PORT
    stop_guistub
    GUI_HOST=127.0.0.1 GUI_PORT=$dead ask q
    [ "$status" -eq 3 ]
    [ "$output" = "confirm: could not connect to remote GUI server" ]

    ask -x q
    [ "$status" -eq 3 ]
    [ "${lines[1]}" = "Usage: confirm [-t title] [-p prompt] [-m] question" ]
}

@test "confirm: the highest version without GUI_VERSION, at least GUI_VERSION with it" {
    stub_rules 'after /^Confirm/ exit 0\n'
    start_guistub -v 6 -r "$TEST_DIR/rules"
    second_stub "$TEST_DIR/three" -v 3 -r "$TEST_DIR/rules"
    ask q
    [ "$status" -eq 0 ]
    grep -qxF '1 > Confirm #auto -question "q" -hostname testhost -protocol 1 -client $client' "$STUB_TRANSCRIPT"
    ! grep -q ' \* open' "$TEST_DIR/three"
    GUI_VERSION=3 ask q
    [ "$status" -eq 0 ]
    grep -qxF '1 > Confirm #auto -question "q" -hostname testhost -client $client' "$TEST_DIR/three"
    [ "$(grep -c ' \* open' "$STUB_TRANSCRIPT")" = 1 ]
}

@test "confirm: a stale port file removed, a decoy and a file without a final newline" {
    stub_rules 'after /^Confirm/ exit 0\n'
    start_guistub -n -r "$TEST_DIR/rules"
    second_stub "$TEST_DIR/dead" -n
    local dead=$SECOND_PORT
    kill "$SECOND_PID"; wait "$SECOND_PID" 2>/dev/null; SECOND_PID=
    printf '%s\n' "$dead" > "/tmp/.QVgui9_$GUI_DISPLAY_NAME"
    printf '%s\n' "$dead" > "/tmp/.QVgui9_x$GUI_DISPLAY_NAME"
    printf '%s' "$STUB_PORT" > "/tmp/.QVgui7_$GUI_DISPLAY_NAME"
    chmod 644 /tmp/.QVgui*
    ask q
    [ "$status" -eq 0 ]
    grep -q '^1 > Confirm ' "$STUB_TRANSCRIPT"
    [ ! -e "/tmp/.QVgui9_$GUI_DISPLAY_NAME" ]
    [ -e "/tmp/.QVgui9_x$GUI_DISPLAY_NAME" ]
    [ -e "/tmp/.QVgui7_$GUI_DISPLAY_NAME" ]
}

@test "confirm as root: port files of another user, group-writable or linked are passed over and kept" {
    [ "$(id -u)" = 0 ] || skip "needs root to make a file of another user"
    stub_rules 'after /^Confirm/ exit 0\n'
    start_guistub -v 6 -r "$TEST_DIR/rules"
    second_stub "$TEST_DIR/trap" -n
    local f
    printf '%s\n' "$SECOND_PORT" > "/tmp/.QVgui9_$GUI_DISPLAY_NAME"
    chown 65534 "/tmp/.QVgui9_$GUI_DISPLAY_NAME"
    printf '%s\n' "$SECOND_PORT" > "/tmp/.QVgui8_$GUI_DISPLAY_NAME"
    chmod 664 "/tmp/.QVgui8_$GUI_DISPLAY_NAME"
    printf '%s\n' "$SECOND_PORT" > "$TEST_DIR/target"
    ln -s "$TEST_DIR/target" "/tmp/.QVgui7_$GUI_DISPLAY_NAME"
    ask q
    [ "$status" -eq 0 ]
    grep -q '^1 > Confirm ' "$STUB_TRANSCRIPT"
    ! grep -q ' \* open' "$TEST_DIR/trap"
    for f in 9 8 7; do [ -e "/tmp/.QVgui${f}_$GUI_DISPLAY_NAME" ] || [ -L "/tmp/.QVgui${f}_$GUI_DISPLAY_NAME" ]; done
    rm -f /tmp/.QVgui[987]_"$GUI_DISPLAY_NAME"
}

@test "confirm: starts the server from QVhome when none runs" {
    make_qvhome
    stub_rules 'after /^Confirm/ exit 0\n'
    export GUISTUB_RULES=$TEST_DIR/rules GUISTUB_TRANSCRIPT=$STUB_TRANSCRIPT GUISTUB_LINGER=1
    local start=$SECONDS
    ask q
    [ "$status" -eq 0 ]
    [ $((SECONDS - start)) -ge 2 ]
    grep -qx '= argv Deskvane' "$STUB_TRANSCRIPT"
    # 0 and 1 are copies of the client's 2; nothing else below 64
    local fd0 fd1 fd2
    fd0=$(sed -n 's/^= fd 0 //p' "$STUB_TRANSCRIPT")
    fd1=$(sed -n 's/^= fd 1 //p' "$STUB_TRANSCRIPT")
    fd2=$(sed -n 's/^= fd 2 //p' "$STUB_TRANSCRIPT")
    [ -n "$fd2" ] && [ "$fd0" = "$fd2" ] && [ "$fd1" = "$fd2" ]
    ! awk '$1 == "=" && $2 == "fd" && $3 > 2 && $3 < 64' "$STUB_TRANSCRIPT" | grep -q .
    grep -q '^1 > Confirm ' "$STUB_TRANSCRIPT"
    wait_transcript "= exit linger" 5
}

@test "confirm as root with LOGNAME: the server is started through idswap" {
    [ "$(id -u)" = 0 ] || skip "the server goes through idswap only for root"
    make_qvhome
    stub_rules 'after /^Confirm/ exit 0\n'
    export GUISTUB_RULES=$TEST_DIR/rules GUISTUB_TRANSCRIPT=$STUB_TRANSCRIPT GUISTUB_LINGER=1
    LOGNAME=nobody IDSWAP_LOG=$TEST_DIR/idswap.log PATH=$VELKOR_SOURCE/tests/stand-ins:$PATH ask q
    [ "$status" -eq 0 ]
    [ "$(cat "$TEST_DIR/idswap.log")" = "nobody $QVhome/GUI/server/Deskvane" ]
    grep -qx "= argv $QVhome/GUI/server/Deskvane" "$STUB_TRANSCRIPT"
    grep -q '^1 > Confirm ' "$STUB_TRANSCRIPT"
    wait_transcript "= exit linger" 5
}
