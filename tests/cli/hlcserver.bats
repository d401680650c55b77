#!/usr/bin/env bats
# HLCserver, the session server: run by the stand-in super-server inside
# the sandbox of the session tests, with the recorder as halcyn's bin/hlc
# (or, end to end, the real hlc with the recorder as HLCstartup).  Clients
# connect from loopback addresses the sandbox's hosts file names.

load helper
load sessions

setup() {
    setup_velkor
    sessions_setup
    LREC=$SBX/halcyn/bin/record
    mkdir -p "$SBX/halcyn/bin"
    cp "$VELKOR_TEST_BIN/HLCstartup" "$SBX/halcyn/bin/hlc"
    : > "$LREC"
    cp "$VELKOR_BIN/HLCserver" "$VELKOR_TEST_BIN/superserver" "$VELKOR_TEST_BIN/reqclient" \
        "$VELKOR_TEST_BIN/pwcrypt" "$SBX/bin/"
    printf "DBSEP='\t'\nDBCOLS='Hostname\tComm_method'\n" > "$SBX/halcyn/dict/hostinfo.dc"
    printf '%s\n' "client${T}rsh" "far.other.lan${T}rsh" "10.1.2.3${T}rsh" > "$SBX/halcyn/db/hostinfo"
    chmod -R go-w "$SBX/halcyn"
    chmod 666 "$LREC" "$REC"
    PW=$("$VELKOR_TEST_BIN/pwcrypt" wonder)
    ROOTPW=$("$VELKOR_TEST_BIN/pwcrypt" rootpw)
    export LREC PW ROOTPW
}

# serve SCRIPT: runs the script (bash) in a sandbox while the super-server
# runs "HLCserver -d $SBX/log" with a few GUI variables that must not reach
# the session; $PORT is its port, ask [-s SOURCE] LINE sends a request from
# SOURCE (default 127.0.0.9).
serve() {
    rm -f "$SBX/port"
    run sandbox bash -c '
        ask() {
            local src=127.0.0.9
            [ "$1" = -s ] && { src=$2; shift 2; }
            "$SBX/bin/reqclient" -s "$src" "$PORT" "$@"
        }
        GUI_GEOM=1x1 GUI_DIALOG=x GUI_MASTER=x GUI_TOPLEV=x GUI_VERSION=9 GUI_CAN_EXPORT=x \
            "$SBX/bin/superserver" "$SBX/port" "$SBX/status" "$SBX/bin/HLCserver" -d "$SBX/log" &
        for i in $(seq 200); do [ -s "$SBX/port" ] && break; sleep 0.05; done
        PORT=$(cat "$SBX/port")
        eval "$1"
        kill -TERM %1
        wait' serve "$1"
}

# The statuses the super-server saw, waited for (bounded) until there are n.
statuses() {
    local i
    for i in $(seq 100); do
        [ "$(wc -l < "$SBX/status" 2>/dev/null || echo 0)" -ge "$1" ] && break
        sleep 0.05
    done
    sed 's/^[0-9]* //; s/ maxrss=[0-9]*$//' "$SBX/status" | paste -sd' '
}

@test "a session for alice: OK, the connection closed, hlc -u alice as root in its own session" {
    serve 'ask "GUI alice $PW 6001"'
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "reply=OK" ]
    [ "${lines[2]}" = "closed=yes" ]
    [ "$(rec args "$LREC")" = "hlc -u alice" ]
    [ "$(rec uid "$LREC")" = "0 0 0" ]
    [ "$(rec leader "$LREC")" = yes ]
    [ "$(rec fds "$LREC")" = "0 1 2" ]
    [ "$(rec fd0 "$LREC")" = /dev/null ]
    [ "$(rec fd1 "$LREC")" = "$SBX/log" ]
    [ "$(rec fd2 "$LREC")" = "$SBX/log" ]
    REC=$LREC
    [ "$(rec_env GUI_HOST)" = 127.0.0.9 ]
    [ "$(rec_env GUI_PORT)" = 6001 ]
    [ "$(rec_env DISPLAY)" = client ]
    [ "$(rec_env LOGNAME)" = alice ]
    [ "$(rec_env GUI_ENABLED)" = true ]
    local gone
    for gone in GUI_GEOM GUI_DIALOG GUI_MASTER GUI_TOPLEV GUI_VERSION GUI_CAN_EXPORT; do no_env $gone; done
    [ "$(statuses 1)" = 0 ]
}

@test "the application word and the quoting of words" {
    local case line want
    for case in "payroll|payroll" "\"my app\"|my app" "my\\ app|my app" "'it\"s'|it\"s" "\"open run|open run" \
        "app\\|app\\"; do
        line=${case%%|*} want=${case#*|}
        : > "$LREC"
        serve "ask \"GUI alice \$PW 6001 \"$(printf '%q' "$line")"
        [ "${lines[0]}" = "reply=OK" ]
        [ "$(sed -n 's/^arg=//p' "$LREC" | sed -n 4p)" = "$want" ]
    done
    # A quoted password and a carriage return before the newline.
    : > "$LREC"
    serve 'ask "GUI alice \"$PW\" 6001"$'"'\r'"
    [ "${lines[0]}" = "reply=OK" ]
    [ "$(rec args "$LREC")" = "hlc -u alice" ]
}

@test "a peer outside the local domain keeps its whole name" {
    printf 'far\trsh\n' >> "$SBX/halcyn/db/hostinfo"
    serve 'ask -s 127.0.0.10 "GUI alice $PW 6001"'
    [ "${lines[0]}" = "reply=OK" ]
    REC=$LREC
    [ "$(rec_env DISPLAY)" = far.other.lan ]
}

@test "Illegal request: the request kind, the word count, option words, the port, the length" {
    local line
    for line in "gui alice PW 6001" "" "   " "GUI alice PW" "GUI alice PW 6001 app more" \
        "GUI alice PW 6001 -uroot" "GUI -uroot PW 6001" "GUI alice PW x6001" "GUI alice PW 0" \
        "GUI alice PW 70000" "GUI alice PW 6001$(printf '%*s' 3000 x)"; do
        serve "ask \"${line//PW/\$PW}\""
        [ "${lines[0]}" = "reply=Illegal request" ]
        [ "${lines[2]}" = "closed=yes" ]
    done
    [ ! -s "$LREC" ]
    [ "$(statuses 11)" = "1 1 1 1 1 1 1 1 1 1 1" ]
}

@test "Illegal host: no name, a name that does not lead back, not in hostinfo; checked before the words" {
    local src
    for src in 127.0.0.13 127.0.0.11 127.0.0.12; do
        serve "ask -s $src \"GUI alice \$PW 6001\""
        [ "${lines[0]}" = "reply=Illegal host" ]
    done
    grep -qx "Couldn't resolve IP address" "$SBX/log"
    grep -qx "Host 10.1.2.3 does not resolve to 127.0.0.11" "$SBX/log"
    grep -qx "Host stranger.test.lan is not in HOSTINFO table" "$SBX/log"
    # The order: a bad word count from a stranger is a bad host, a bad
    # request kind a bad request.
    serve 'ask -s 127.0.0.12 "GUI alice $PW"; ask -s 127.0.0.12 "gui alice $PW 6001"'
    [ "${lines[0]}" = "reply=Illegal host" ]
    [ "${lines[4]}" = "reply=Illegal request" ]
    rm "$SBX/halcyn/dict/hostinfo.dc"
    serve 'ask "GUI alice $PW 6001"'
    [ "${lines[0]}" = "reply=Illegal host" ]
    grep -qx "Couldn't open HOSTINFO table" "$SBX/log"
    [ ! -s "$LREC" ]
}

@test "Password incorrect, always 2 seconds after the request, whatever the cause" {
    local empty
    empty=$("$VELKOR_TEST_BIN/pwcrypt" "")
    serve "
        ask 'GUI alice $("$VELKOR_TEST_BIN/pwcrypt" wrong) 6001' > \$SBX/r1 &
        ask 'GUI root $ROOTPW 6001' > \$SBX/r2 &
        ask 'GUI toor $ROOTPW 6001' > \$SBX/r3 &
        ask 'GUI carol $empty 6001' > \$SBX/r4 &
        ask 'GUI bob $PW 6001' > \$SBX/r5 &
        ask 'GUI dave $PW 6001' > \$SBX/r6 &
        ask 'GUI ghost $PW 6001' > \$SBX/r7 &
        ask 'GUI alice x 6001' > \$SBX/r8 &
        wait %2 %3 %4 %5 %6 %7 %8 %9"
    local i ms
    for i in 1 2 3 4 5 6 7 8; do
        [ "$(rec reply "$SBX/r$i")" = "Password incorrect" ]
        ms=$(rec ms "$SBX/r$i")
        [ "$ms" -ge 1900 ]
        [ "$ms" -lt 4000 ]
    done
    [ ! -s "$LREC" ]
}

@test "a silent client gets Illegal request after 10 seconds" {
    serve '"$SBX/bin/reqclient" -s 127.0.0.9 -q "$PORT"'
    [ "${lines[0]}" = "reply=Illegal request" ]
    local ms=${lines[1]#ms=}
    [ "$ms" -ge 9500 ]
    [ "$ms" -lt 13000 ]
}

@test "No HALCYN user!: no account, a launcher that cannot run" {
    chmod 644 "$SBX/halcyn/bin/hlc"
    serve 'ask "GUI alice $PW 6001"'
    [ "${lines[0]}" = "reply=No HALCYN user!" ]
    grep -qx "Launcher $SBX/halcyn/bin/hlc is not an executable file" "$SBX/log"
    sed -i '/^halcyn:/d' "$SBX/etc/passwd"
    serve 'ask "GUI alice $PW 6001"'
    [ "${lines[0]}" = "reply=No HALCYN user!" ]
    [ "$(statuses 2)" = "1 1" ]
}

@test "the log: the request masked, no form of the password, the session's lines, mode 0600" {
    serve 'ask "GUI alice $PW 6001 payroll"; ask "GUI alice \"$PW\"  6001"'
    [ "$(stat -c %a "$SBX/log")" = 600 ]
    local stars
    stars=$(printf '%*s' 51 '' | tr ' ' '*')
    grep -qxF "Request: GUI alice $stars 6001 payroll" "$SBX/log"
    grep -qxF "Request: GUI alice *$stars*  6001" "$SBX/log"
    grep -qxF "Running: $SBX/halcyn/bin/hlc -u alice payroll" "$SBX/log"
    grep -qxF "User: alice  Host: client  Port: 6001" "$SBX/log"
    grep -qx "from 127.0.0.9" "$SBX/log"
    grep -qx "OK" "$SBX/log"
    ! grep -q -e "$PW" -e wonder "$SBX/log" || false
}

@test "end to end: the real hlc starts alice's root-run session with her roles and GUI variables" {
    cp "$SBX/bin/hlc" "$SBX/halcyn/bin/hlc"
    cat > "$SBX/v1/bin/HLCstartup.sh" <<'EOF'
#!/bin/bash
# Connects back to the client's GUI server and says who it is.
exec 3<>"/dev/tcp/$GUI_HOST/$GUI_PORT" && echo "hello from $LOGNAME on $DISPLAY" >&3
EOF
    chmod 755 "$SBX/v1/bin/HLCstartup.sh"
    serve '
        python3 -c "
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((\"127.0.0.9\", 0)); s.listen(1)
open(sys.argv[1], \"w\").write(str(s.getsockname()[1]))
c, _ = s.accept(); s.settimeout(10)
open(sys.argv[2], \"w\").write(c.makefile().readline())
" "$SBX/guiport" "$SBX/guiline" &
        for i in $(seq 100); do [ -s "$SBX/guiport" ] && break; sleep 0.05; done
        ask "GUI alice $PW $(cat "$SBX/guiport") payroll"
        wait %2'
    [ "${lines[0]}" = "reply=OK" ]
    [ "$(cat "$SBX/guiline")" = "hello from alice on client" ]
    [ "$(rec args)" = "HLCstartup payroll" ]
    [ "$(rec uid)" = "0 0 0" ]
    [ "$(rec_env LOGNAME)" = alice ]
    [ "$(rec_env NO_PWD)" = TRUE ]
    [ "$(rec_env GUI_ENABLED)" = TRUE ]
    [ "$(rec_env GUI_HOST)" = 127.0.0.9 ]
    [ "$(rec_env SEC_clerk)" = yes ]
    [ "$(rec_env Printer)" = lp1 ]
}
