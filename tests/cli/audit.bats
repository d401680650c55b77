#!/usr/bin/env bats
# audit: trail lines, trails found through audlist, audit methods from
# audmeth, the command's errors and many writers on one trail.
load helper

setup() {
    setup_velkor
    unset LOGNAME FULLNAME DISPLAY SPOOLDIR AUD_NAME AUD_FILE AUD_METHOD
    TAB=$'\t'
}

# The fields of line N (from 1) of a file, into the array F; empty fields
# are kept.
fields() {
    local line
    line=$(sed -n "${2}p" "$1")
    readarray -t -d "$TAB" F < <(printf '%s' "$line")
}

# The login and full name the password database gives the caller.
my_login() { id -un; }
my_gecos() { getent passwd "$(id -u)" | cut -d: -f5 | cut -d, -f1; }

# Runs audit with no terminal on any standard descriptor.
audit_quiet() { audit "$@" </dev/null >/dev/null 2>&1; }

need_root() { [ "$(id -u)" -eq 0 ] || skip "needs the super-user"; }

@test "a trail line: local time stamp, login, full name, display and the text, tab-joined" {
    export TZ=UTC-14
    before=$(date +%Y%m%d.%H%M%S)
    audit_quiet ./trail "0${TAB}Order entry"
    audit_quiet ./trail
    after=$(date +%Y%m%d.%H%M%S)

    [ "$(wc -l <trail)" -eq 2 ]
    fields trail 1
    [ "${#F[@]}" -eq 6 ]
    [[ ${F[0]} =~ ^[0-9]{8}\.[0-9]{6}$ ]]
    [[ ! ${F[0]} < $before && ! ${F[0]} > $after ]]
    [ "${F[1]}" = "$(my_login)" ]
    [ "${F[2]}" = "$(my_gecos)" ]
    [ "${F[3]}" = "tty??" ]
    [ "${F[4]}" = 0 ] && [ "${F[5]}" = "Order entry" ]

    # Without a text: four fields and no trailing tab.
    line=$(sed -n 2p trail)
    [[ $line =~ ^[0-9]{8}\.[0-9]{6}$TAB[^$TAB]*$TAB[^$TAB]*${TAB}tty\?\?$ ]]
}

@test "the display: a host name loses its domain, a bare screen gets this host's name" {
    while IFS='|' read -r display expected; do
        rm -f trail
        DISPLAY=$display audit_quiet ./trail x
        fields trail 1
        [ "${F[3]}" = "$expected" ] || { echo "DISPLAY=$display gave ${F[3]}"; false; }
    done <<'EOF'
:0|testhost:0
:0.1|testhost:0.1
office.example.com:0.0|office:0.0
office:0|office:0
10.1.2.3:0|10.1.2.3:0
3rd.example.com:1|3rd.example.com:1
x:0.domain|x:0.domain
nocolon|tty??
|tty??
EOF
}

@test "without a display the terminal of standard input names the place" {
    command -v script >/dev/null || skip "no script(1)"
    script -qec "audit $TEST_DIR/trail x" /dev/null >/dev/null
    fields trail 1
    [[ ${F[3]} =~ ^pts/[0-9]+$ ]]
}

@test "a newline or carriage return in the event is written as backslash and n or r: one event, one line" {
    audit_quiet ./trail "0${TAB}Order"$'\n'"20240101.000000${TAB}root${TAB}forged"$'\r\n'
    [ "$(wc -l <trail)" -eq 1 ]
    fields trail 1
    [ "${#F[@]}" -eq 8 ]
    [ "${F[4]}" = 0 ]
    [ "${F[5]}" = 'Order\n20240101.000000' ] && [ "${F[6]}" = root ] && [ "${F[7]}" = 'forged\r\n' ]
}

@test "the super-user's line carries LOGNAME and FULLNAME when they are set" {
    need_root
    LOGNAME=olga FULLNAME="Olga Berg, Sales" audit_quiet ./trail x
    LOGNAME= FULLNAME= audit_quiet ./trail y
    fields trail 1
    [ "${F[1]}" = olga ] && [ "${F[2]}" = "Olga Berg, Sales" ]
    fields trail 2
    [ "${F[1]}" = root ] && [ "${F[2]}" = "$(getent passwd 0 | cut -d: -f5 | cut -d, -f1)" ]

    # The full name falls back to the entry the login names.
    LOGNAME=nobody audit_quiet ./trail z
    fields trail 3
    [ "${F[1]}" = nobody ] && [ "${F[2]}" = "$(getent passwd nobody | cut -d: -f5 | cut -d, -f1)" ]
}

@test "another user's line comes from the password entry, LOGNAME and FULLNAME notwithstanding" {
    if [ "$(id -u)" -eq 0 ]; then
        other_user_programs audit
        mkdir -m 777 open
        LOGNAME=olga FULLNAME=Olga setpriv --reuid=65534 --regid=65534 --clear-groups \
            audit open/trail x </dev/null >/dev/null 2>&1
        fields open/trail 1
        [ "${F[1]}" = nobody ] && [ "${F[2]}" = "$(getent passwd nobody | cut -d: -f5 | cut -d, -f1)" ]

        # A user id without an entry: the number and "?????".
        setpriv --reuid=54321 --regid=54321 --clear-groups audit open/other y </dev/null >/dev/null 2>&1
        fields open/other 1
        [ "${F[1]}" = 54321 ] && [ "${F[2]}" = "?????" ]
    else
        LOGNAME=olga FULLNAME=Olga audit_quiet ./trail x
        fields trail 1
        [ "${F[1]}" = "$(my_login)" ] && [ "${F[2]}" = "$(my_gecos)" ]
    fi
}

@test "an event longer than the line buffer is cut to 1023 bytes at a character's start" {
    audit_quiet ./trail "$(printf 'x%.0s' {1..2000})"
    [ "$(head -1 trail | wc -c)" -eq 1024 ]
    [ "$(wc -l <trail)" -eq 1 ]

    rm trail
    long=$(printf '\303\251%.0s' {1..1000})
    audit_quiet ./trail "$long"
    size=$(head -1 trail | wc -c)
    [ "$size" -ge 1023 ] && [ "$size" -le 1024 ]
    iconv -f UTF-8 -t UTF-8 trail >/dev/null
}

@test "a trail name with a slash is the file itself, whatever audlist and -d say" {
    export APPL_PATH=$FIXTURES/audit
    mkdir logs
    run audit -d logs ./orders "by path"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ "$(cut -f5 orders)" = "by path" ]
    [ ! -e orders.log ] && [ -z "$(ls logs)" ]
}

@test "audlist gives a trail its file; its first row counts and -d does not apply" {
    export APPL_PATH=$FIXTURES/audit
    mkdir logs
    run audit -d logs orders "listed"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ "$(cut -f5 orders.log)" = listed ]
    [ ! -e second.log ] && [ -z "$(ls logs)" ]
}

@test "an unknown trail name goes to the log directory: the last -d, else \$SPOOLDIR/log" {
    export APPL_PATH=$FIXTURES/audit
    mkdir one two spool spool/log
    run audit -d one -d two unlisted "first"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ "$(cut -f5 two/unlisted)" = first ] && [ -z "$(ls one)" ]

    # A listed trail without a file of its own also uses the log directory.
    SPOOLDIR=$TEST_DIR/spool run audit plain "second"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ "$(cut -f5 spool/log/plain)" = second ]

    # Without an application search path and without the environment's
    # account there is no lookup at all, and no complaint.
    unset APPL_PATH
    getent passwd halcyn >/dev/null && skip "this machine has a halcyn account"
    run audit -d two orders "third"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ "$(cut -f5 two/orders)" = third ] && [ ! -e orders.log ]
}

@test "an audit method gets the event in its variables and writes the trail" {
    export APPL_PATH=$FIXTURES/audit DISPLAY=office.example.com:0
    : >stamped.log
    # The text is data: nothing in it reaches the command line.
    text="1${TAB}\$(touch hit) \`touch hit\`; touch hit '"
    run audit stamped "$text"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ ! -e hit ]
    [ "$(wc -l <stamped.log)" -eq 1 ]
    fields stamped.log 1
    [ "${F[0]}" = method ]
    [[ ${F[1]} =~ ^[0-9]{8}\.[0-9]{6}$ ]]
    [ "${F[2]}" = "$(my_login)" ] && [ "${F[3]}" = "$(my_gecos)" ] && [ "${F[4]}" = office:0 ]
    [ "${F[5]}" = 1 ] && [ "${F[6]}" = "\$(touch hit) \`touch hit\`; touch hit '" ]
    [ "${F[7]}" = stamped ] && [ "${F[8]}" = "$TEST_DIR/stamped.log" ] && [ "${F[9]}" = stamp ]

    # Without a text AUD_TEXT is empty; a trail without a file of its own
    # runs its method on the file in the log directory.
    mkdir logs
    run audit -d logs nofile
    [ "$status" -eq 0 ]
    fields logs/nofile 1
    [ "${F[0]}" = method ] && [ -z "${F[5]}" ] && [ "${F[6]}" = nofile ] && [ -z "${F[7]}" ] && [ "${F[8]}" = stamp ]
}

@test "the method's status is audit's status" {
    export APPL_PATH=$FIXTURES/audit
    run audit failing "x"
    [ "$status" -eq 7 ]
    [ "$(cat failing.log)" = failed ]
}

@test "a method still reaches the trail when audit starts with standard output closed" {
    export APPL_PATH=$FIXTURES/audit
    audit stamped "closed" >&-
    fields stamped.log 1
    [ "${F[0]}" = method ] && [ "${F[5]}" = closed ]
}

@test "trail table problems: unknown method, no audmeth, no audlist, a missing column" {
    cp -r "$FIXTURES/audit" app
    export APPL_PATH=$TEST_DIR/app
    run audit ghost "x"
    [ "$status" -eq 1 ]
    [ "$output" = "audit: Unknown audit method: nosuch" ]

    rm app/dict/audmeth.dc
    run audit stamped "x"
    [ "$status" -eq 1 ]
    [ "${lines[-1]}" = "audit: Error reading table audmeth" ]
    # A trail without a method needs no audmeth.
    run audit orders "fine"
    [ "$status" -eq 0 ] && [ "$(cut -f5 orders.log)" = fine ]

    printf "DBCOLS='Name\tFile'\n" >app/dict/audlist.dc
    run audit orders "x"
    [ "$status" -eq 1 ]
    [ "$output" = 'audit: Unknown column "Method" in table "audlist"' ]

    rm app/dict/audlist.dc
    mkdir logs
    run audit -d logs orders "defaulted"
    [ "$status" -eq 0 ]
    [ "${lines[-1]}" = 'audit: Defaulting to audit file $SPOOLDIR/log/orders' ]
    [ "$(cut -f5 logs/orders)" = defaulted ]
}

@test "the environment's account gives the search path when APPL_PATH is unset" {
    need_root
    unshare -m true 2>/dev/null || skip "no mount namespaces"
    mkdir -p home/local/dict home/local/db
    cp -r "$FIXTURES/audit/dict" "$FIXTURES/audit/db" home/
    printf 'method\t%s\n' 'echo "$APPL_PATH"' >home/local/db/audmeth
    cp home/dict/audmeth.dc home/local/dict/
    { echo "halcyn:x:4242:4242:Environment:$TEST_DIR/home:/bin/sh"; cat /etc/passwd; } >passwd
    printf 'viahome\t\tmethod\n' >>home/db/audlist
    unset APPL_PATH
    run unshare -m sh -c 'mount --bind "$1" /etc/passwd && exec audit -d . viahome' sh "$TEST_DIR/passwd"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ "$(cat viahome)" = "$TEST_DIR/home/local:$TEST_DIR/home" ]
}

@test "usage errors: no trail, too many operands, unknown options" {
    while IFS='|' read -r args message; do
        run audit $args
        [ "$status" -eq 1 ] || { echo "audit $args: status $status"; false; }
        [ "${lines[-1]}" = "Usage: audit [-d logdir] audit-trail [text]" ]
        [ -z "$message" ] || [ "${lines[0]}" = "$message" ] || { echo "audit $args: ${lines[0]}"; false; }
    done <<'EOF'
|audit: audit trail not specified
-d logs|audit: audit trail not specified
./trail one two|audit: too many parameters
-x ./trail|
-d|
EOF
    # The trail is opened before the operands are checked.
    [ -e trail ] && [ ! -s trail ]
}

@test "a trail that cannot be opened or written is reported with status 1" {
    mkdir adir
    while IFS='|' read -r trail reason; do
        run audit "$trail" x
        [ "$status" -eq 1 ]
        [ "$output" = "audit: Could not write to audit trail \"$trail\" - $reason" ] || { echo "$output"; false; }
    done <<'EOF'
./missing/trail|No such file or directory
./adir|Is a directory
/dev/full|No space left on device
EOF
    run audit -d ./missing name x
    [ "$status" -eq 1 ]
    [ "$output" = 'audit: Could not write to audit trail "name" - No such file or directory' ]
}

@test "16 writers appending 100 events each leave 1,600 whole lines" {
    pad=$(printf 'p%.0s' {1..800})
    for w in $(seq 1 16); do
        (for e in $(seq 1 100); do audit ./shared "w$w-e$e $pad" </dev/null || exit 1; done) &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p"; done
    [ "$(wc -l <shared)" -eq 1600 ]
    # Every line whole: five fields, its own text, once.
    [ "$(grep -cE "^[0-9]{8}\.[0-9]{6}$TAB[^$TAB]*$TAB[^$TAB]*$TAB[^$TAB]*${TAB}w[0-9]+-e[0-9]+ $pad\$" shared)" -eq 1600 ]
    [ "$(cut -f5 shared | cut -d' ' -f1 | sort -u | wc -l)" -eq 1600 ]
}
