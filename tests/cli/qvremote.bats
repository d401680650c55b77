#!/usr/bin/env bats
# QVremote, the remote command runner, inside the sandbox of the session
# tests (its accounts and hosts file).  The communication methods of the
# fixture run the command here, through the shell, as a remote shell would
# there.

load helper
load sessions

setup() {
    setup_velkor
    sessions_setup
    local h=$SBX/halcyn
    printf "DBSEP='\t'\nDBCOLS='Hostname\tComm_method'\n" > "$h/dict/hostinfo.dc"
    printf "DBSEP='\t'\nDBCOLS='Comm_method\tExec_cmd\tStat_ok'\n" > "$h/dict/comm_meth.dc"
    printf '%s\n' "client${T}direct" "far.other.lan${T}marker" "delta${T}nomarker" "onlyfq${T}direct" \
        "stranger.test.lan${T}" "nowhere${T}direct" "x.other.lan${T}missing" "alpha.test.lan${T}blank" \
        "trapper${T}trapping" "envhost${T}envdump" > "$h/db/hostinfo"
    cat > "$h/db/comm_meth" <<EOF
direct${T}eval "sh -c '\$Command'"${T}yes
marker${T}eval "sh -c '\$Command'"; echo "\$MAGIC\$?" >&2${T}no
nomarker${T}eval "sh -c '\$Command'"${T}no
rsh${T}echo "rsh to \$Host as \$User"${T}
blank${T}${T}yes
trapping${T}trap 'echo trapped > "\$SBX/trapped"; exit 7' INT; sleep 30 & echo ready > "\$SBX/ready"; wait${T}no
envdump${T}env > "\$SBX/methenv"${T}yes
EOF
    printf '127.0.1.5 onlyfq.test.lan\n127.0.1.6 trapper\n127.0.1.7 envhost.test.lan envhost\n' >> "$SBX/etc/hosts"
    chmod -R go-w "$SBX/halcyn"
    mkdir -p "$TEST_DIR/probe"
    cp "$VELKOR_SOURCE/tests/stand-ins/hostprobe" "$TEST_DIR/probe/"
}

# qv [VAR=VALUE...] -- ARG...: QVremote in the sandbox with only these
# variables (and a PATH with the stand-in hostprobe).
qv() {
    local vars=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
    shift
    run sandbox env -i PATH="$TEST_DIR/probe:/usr/bin:/bin" HOSTNAME=alpha SBX="$SBX" "${vars[@]}" \
        "$VELKOR_BIN/QVremote" "$@"
}

# The method's environment as envdump recorded it.
menv() { sed -n "s/^$1=//p" "$SBX/methenv"; }

@test "the local host: the command runs here, no table read" {
    rm -r "$SBX/halcyn/dict"
    qv -- localhost 'echo out; echo err >&2; exit 3'
    [ "$status" -eq 3 ]
    [ "$output" = "out
err" ]
    qv -- -c -l bob alpha 'exit 0'
    [ "$status" -eq 0 ]
    qv HOSTNAME=beta -- beta 'echo "$0"'
    [ "$output" = /bin/QVsh ]
}

@test "-S locally: the command inside a session through hlc" {
    mkdir "$TEST_DIR/rbin"
    printf '#!/bin/sh\nprintf "[%%s]" "$@"; echo\n' > "$TEST_DIR/rbin/hlc"
    chmod 755 "$TEST_DIR/rbin/hlc"
    # The command reaches hlc as it was given, its quotes intact.
    local quoted="[echo 'it's']"
    local_session() {
        run sandbox env -i PATH="$TEST_DIR/rbin:/usr/bin:/bin" HOSTNAME=alpha LOGNAME=alice "$@" \
            "$VELKOR_BIN/QVremote" -S localhost "echo 'it's'"
        [ "$status" -eq 0 ]
    }
    local_session
    [ "$output" = "[-CS][-u][alice][halcyn][-c]$quoted" ]
    local_session "FULLNAME=Alice Smith"
    [ "$output" = "[-CS][-u][alice][-fAlice Smith][halcyn][-c]$quoted" ]
    local_session APPL_NAME=payroll
    [ "$output" = "[-CS][-u][alice][payroll][-c]$quoted" ]
}

@test "the method's variables" {
    qv -- envhost "echo 'a' \"b\""
    [ "$status" -eq 0 ]
    [ "$(menv MAGIC)" = "#!QV!# " ]
    [ "$(menv Command)" = "echo '\''a'\'' \"b\"" ]
    [ "$(menv User)" = halcyn ]
    [ "$(menv Host)" = envhost.test.lan ]
    [ "$(menv GUI_ENABLED)" = FALSE ]
    [ "$(menv APPL_PATH)" = "$SBX/halcyn/local:$SBX/halcyn" ]
    ! grep -q '^QV_OPTS=' "$SBX/methenv" || false
    qv QV_OPTS=-x GUI_ENABLED=true GUI_HOST=10.0.0.5 GUI_PORT=6001 APPL_HOME="$SBX/halcyn" -- -S -l bob envhost x
    [ "$(menv User)" = bob ]
    [ "$(menv QV_OPTS)" = -S ]
    [ "$(menv GUI_ENABLED)" = TRUE ]
    [ "$(menv GUI_HOST)" = 10.0.0.5 ]
    ! grep -q '^APPL_PATH=' "$SBX/methenv" || false
}

@test "the GUI server for the remote side: a port file of the user's, another's passed over" {
    local display=$((RANDOM % 50000 + 1000))
    local file="/tmp/.QVgui_testhost:$display.0"
    printf '6123\n' > "$file"
    chmod 644 "$file"
    qv GUI_ENABLED=true HOSTNAME=testhost DISPLAY=":$display" -- envhost x
    [ "$(menv GUI_ENABLED)" = TRUE ]
    [ "$(menv GUI_PORT)" = 6123 ]
    [ "$(menv GUI_HOST)" = testhost ]
    chown 1001 "$file"
    qv GUI_ENABLED=true HOSTNAME=testhost DISPLAY=":$display" -- envhost x
    rm -f "$file"
    [ "$(menv GUI_ENABLED)" = FALSE ]
    ! grep -q '^GUI_PORT=' "$SBX/methenv" || false
}

@test "a status-returning method gives the command's status" {
    qv -- client 'echo "it'"'"'s"; exit 4'
    [ "$status" -eq 4 ]
    [ "$output" = "it's" ]
    # An unqualified name known only with the domain.
    qv DOMAINNAME=test.lan -- onlyfq 'exit 5'
    [ "$status" -eq 5 ]
    qv -- onlyfq 'exit 5'
    [ "$status" -eq 255 ]
    [ "$output" = "QVremote: Unknown host onlyfq" ]
    # An empty method is rsh.
    qv -- stranger.test.lan 'x'
    [ "$status" -eq 0 ]
    [ "$output" = "rsh to stranger.test.lan as halcyn" ]
}

@test "the marker: its status, the lines before it, the marker text without a digit, a marker above 255" {
    local case cmd want out
    while IFS='|' read -r cmd want out; do
        qv -- far.other.lan "$cmd"
        [ "$status" -eq "$want" ]
        [ "$output" = "$(printf "$out")" ]
    done <<'EOF'
echo one >&2; echo two >&2; exit 0|0|one\ntwo
exit 12|12|
printf '%s\n' "$MAGIC" "${MAGIC}x" "#!QV!#x" >&2; exit 3|3|#!QV!#x
echo "${MAGIC}300" >&2; sleep 0|255|
echo "${MAGIC}7" >&2; echo later >&2; exit 1|7|
EOF
}

@test "without a marker: the two messages and 255" {
    qv -- delta 'echo lost >&2; exit 1'
    [ "$status" -eq 255 ]
    [ "$output" = 'lost
QVremote: Couldn'"'"'t connect to host "delta"' ]
    qv -- delta 'exit 0'
    [ "$status" -eq 255 ]
    [ "$output" = 'QVremote: Couldn'"'"'t establish remote exit status from host "delta"' ]
}

@test "error output: drained after the marker, long lines whole, a marker only at a line's start" {
    qv -- far.other.lan 'echo "${MAGIC}0" >&2; head -c 300000 /dev/zero | tr "\0" x >&2; echo >&2'
    [ "$status" -eq 0 ]
    [ -z "$output" ]
    qv -- far.other.lan 'head -c 20000 /dev/zero | tr "\0" y >&2; echo >&2; exit 0'
    [ "$status" -eq 0 ]
    [ "${#lines[0]}" -eq 20000 ]
    qv -- far.other.lan 'head -c 8191 /dev/zero | tr "\0" z >&2; echo "${MAGIC}5" >&2; exit 0'
    [ "$status" -eq 0 ]
    [ "${#lines[0]}" -eq $((8191 + 8)) ]
}

@test "-c probes the host with hostprobe" {
    local log=$TEST_DIR/probe.log
    qv HOSTPROBE_LOG="$log" "HOSTPROBE_LINE=client.test.lan : 0.05 ms" -- -c client 'exit 6'
    [ "$status" -eq 6 ]
    [ "$(cat "$log")" = "-vigilo -c 1 -t 4 client.test.lan" ]
    local case line st msg
    while IFS='|' read -r line st msg; do
        if [ "$line" = NONE ]; then
            qv HOSTPROBE_STATUS="$st" -- -c client 'exit 6'
        else
            qv HOSTPROBE_STATUS="$st" "HOSTPROBE_LINE=$line" -- -c client 'exit 6'
        fi
        [ "$status" -eq 255 ]
        [ "$output" = "QVremote: $msg" ]
    done <<'EOF'
client.test.lan : - |0|Cannot connect to host client.test.lan
client.test.lan : 1 |1|HOSTPROBE failed
ab|0|HOSTPROBE failed
NONE|0|Cannot run HOSTPROBE
EOF
}

@test "the tables' messages and the usage" {
    qv -- unknown.host x
    [ "$status" -eq 255 ]
    [ "$output" = 'QVremote: Host "unknown.host" is not in the "hostinfo" table' ]
    qv -- x.other.lan x
    [ "$status" -eq 255 ]
    [ "$output" = 'QVremote: Method "missing" not in the "comm_meth" table. Please check that the
entry for host "x.other.lan" in the "hostinfo" table is correct.' ]
    qv -- alpha.test.lan x
    [ "$status" -eq 255 ]
    [ "$output" = 'QVremote: No Exec_cmd defined for Communications Method "blank". Please
check that the "comm_meth" table entry is correct.' ]
    qv -- nowhere x
    [ "$status" -eq 255 ]
    [ "$output" = "QVremote: Unknown host nowhere" ]
    local args
    for args in "" "host" "host cmd more" "-x host cmd"; do
        qv -- $args
        [ "$status" -eq 255 ]
        [ "${lines[${#lines[@]}-1]}" = "Usage: QVremote [-cS] [-l <user>] <Host> <Command>" ]
    done
    sed -i '/^halcyn:/d' "$SBX/etc/passwd"
    qv -- client x
    [ "$status" -eq 255 ]
    [ "$output" = "QVremote: User halcyn not found. Cannot locate the HLCmanager database." ]
}

@test "an interrupt during a marker run reaches the method's shell; status 10 at once" {
    run sandbox env -i PATH=/usr/bin:/bin HOSTNAME=alpha SBX="$SBX" bash -c '
        set -m
        "$0" trapper "sleep 30" 2>/dev/null &
        pid=$!
        for i in $(seq 200); do [ -s "$SBX/ready" ] && break; sleep 0.05; done
        start=$(date +%s)
        kill -INT $pid
        wait $pid
        echo "status $? after $(( $(date +%s) - start ))s"' "$VELKOR_BIN/QVremote"
    local took
    took=$(sed -n 's/^status 10 after \([0-9]*\)s$/\1/p' <<<"$output")
    [ -n "$took" ]
    [ "$took" -le 2 ]
    [ "$(cat "$SBX/trapped")" = trapped ]
}
