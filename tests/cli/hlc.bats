#!/usr/bin/env bats
# hlc, the session launcher: each case runs the set-user-id copy in a fresh
# sandbox (tests/cli/sessions.bash) and reads what the recorder standing in
# for HLCstartup was started with.

load helper
load sessions

setup() {
    setup_velkor
    sessions_setup
}

PATH_SAFE=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

@test "an ordinary user's link without arguments: a root-run session with her closed roles" {
    run_hlc alice payroll TERM=vt100 LOGNAME=alice USER=alice
    [ "$status" -eq 0 ]
    [ -z "$output" ]
    [ "$(rec args)" = "HLCstartup payroll" ]
    [ "$(rec uid)" = "0 0 0" ]
    [ "$(rec gid)" = "0 0 0" ]
    [ "$(rec groups)" = 0 ]
    diff <(rec_envs) - <<EOF
APPL_DB=$SBX/v1/db
APPL_HOME=$SBX/v1
APPL_TITLE=Velkor 1.0
APPL_VERSION=1.0
DOMAINNAME=test.lan
FULLNAME=Alice Smith
HLC_VERSION=1.0
HOME=/home/alice
HOSTNAME=alpha
LOGNAME=alice
OS=Linux
OSversion=2.2
PATH=$PATH_SAFE
POSIXLY_CORRECT=true
Printer=lp1
QVhome=$SBX/v1
SEC_APP_edit=yes
SEC_audit=yes
SEC_clerk=yes
SEC_report=yes
SEC_viewer=yes
SHELL=/bin/bash
TERM=vt100
USER=alice
EOF
}

@test "an ordinary user's command session runs as her, with her groups and NO_PWD" {
    run_hlc alice payroll TERM=vt100 -- -c ls
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup -c payroll -c ls" ]
    [ "$(rec uid)" = "1001 1001 1001" ]
    [ "$(rec gid)" = "1001 1001 1001" ]
    [ "$(rec groups)" = "1001 2001" ]
    [ "$(rec_env NO_PWD)" = TRUE ]
    [ "$(rec_env LOGNAME)" = alice ]
    # -c without operands after it is a command session all the same.
    run_hlc alice payroll -- -c
    [ "$(rec args)" = "HLCstartup payroll -c" ]
    [ "$(rec uid)" = "1001 1001 1001" ]
}

@test "the real user id decides who an ordinary caller is, whatever LOGNAME and USER say" {
    local vars
    for vars in "LOGNAME=bob USER=bob" "LOGNAME=root" "USER=carol" "LOGNAME=ghost USER=alice"; do
        run_hlc alice payroll $vars -- -c x
        [ "$status" -eq 0 ]
        [ "$(rec_env LOGNAME)" = alice ]
        [ "$(rec_env USER)" = alice ]
        [ "$(rec uid)" = "1001 1001 1001" ]
    done
    # A user id without an entry is refused.
    run_hlc 1500 payroll
    [ "$status" -eq 1 ]
    [ "$output" = "payroll: User ID 1500 is not in the password file!" ]
    [ ! -s "$REC" ]
}

@test "-s in the application's arguments: twice is allowed, a third is recursion" {
    run_hlc alice payroll -- -s -s
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup payroll -s -s" ]
    run_hlc alice payroll -- -s -ss
    [ "$status" -eq 1 ]
    [ "$output" = "payroll: Infinite recursion detected" ]
    [ ! -s "$REC" ]
    # An option the scan does not know is a usage error.
    run_hlc alice payroll -- -x
    [ "$status" -eq 1 ]
    [ "${lines[1]}" = "Usage: payroll [-D] [-d dbname] [-v version] [appl ..]" ]
}

@test "database names: .db added, APPL_DB inside the version, -D needs -d, nothing outside" {
    local case name want
    for case in "mine:mine.db" "mine.db:mine.db" "a/b:a/b.db"; do
        name=${case%%:*} want=${case#*:}
        run_hlc alice hlc -- -d "$name" payroll
        [ "$status" -eq 0 ]
        [ "$(rec args)" = "HLCstartup -d $want payroll" ]
        [ "$(rec_env APPL_DB)" = "$SBX/v1/$want" ]
    done
    run_hlc alice hlc -- -D -d demo payroll
    [ "$status" -eq 0 ]
    [ "$(rec_env DBDEMO)" = TRUE ]
    [ "$(rec uid)" = "1001 1001 1001" ]
    no_env NO_PWD
    run_hlc alice hlc -- -D payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: Cannot use normal DB directory in demo mode" ]
    for name in /abs .. ../other a/../../x a/..; do
        for caller in alice root; do
            run_hlc $caller hlc -- -d "$name" payroll
            [ "$status" -eq 1 ]
            [ "$output" = 'hlc: DB directory must be relative to $APPL_HOME' ]
            [ ! -s "$REC" ]
        done
    done
}

@test "an ordinary caller has only -D, -d and -v, and TERM is only a terminal" {
    local opt
    for opt in "-u bob" -S -C -R -a; do
        run_hlc alice hlc -- $opt payroll
        [ "$status" -eq 1 ]
        [ ! -s "$REC" ]
        [ "${lines[1]}" = "Usage: hlc [-D] [-d dbname] [-v version] [appl ..]" ]
    done
    run_hlc alice payroll TERM=bob:payroll:vt100
    [ "$status" -eq 0 ]
    [ "$(rec_env TERM)" = bob:payroll:vt100 ]
    [ "$(rec_env LOGNAME)" = alice ]
}

@test "a copy that is not set-user-id says so" {
    run sandbox setpriv --reuid alice --regid alice --init-groups env -i ASAN_OPTIONS=detect_leaks=0 "$SBX/bin/hlc"
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: $SBX/bin/hlc must be installed SETUID root" ]
}

@test "root: the user and application in TERM, hlc's own options ignored" {
    run_hlc root hlc TERM=alice:payroll:vt100 -- -S
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup payroll" ]
    [ "$(rec_env TERM)" = vt100 ]
    [ "$(rec_env LOGNAME)" = alice ]
    [ "$(rec uid)" = "0 0 0" ]
    [ "$(rec_env NO_PWD)" = TRUE ]
    [ "$(rec_env SEC_clerk)" = yes ]
    no_env NO_SEC
    # user:term names the user only; the options are parsed.
    run_hlc root hlc TERM=bob:vt220 -- -d x payroll
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup -d x.db payroll" ]
    [ "$(rec_env LOGNAME)" = bob ]
}

@test "root: -c, -a and -d in their order, then the application's arguments" {
    run_hlc root hlc -- -d mine payroll -c ls -l
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup -c -a -d mine.db payroll -c ls -l" ]
    [ "$(rec uid)" = "0 0 0" ]
    [ "$(rec_env NO_PWD)" = TRUE ]
    no_env LOGNAME
    no_env SEC_clerk
    run_hlc root hlc -- -p payroll
    [ "$(rec args)" = "HLCstartup -a payroll" ]
    no_env NO_PWD
    # The administrative form's -a takes no argument.
    run_hlc root QVadmin -- -a pgm arg
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup -a pgm arg" ]
}

@test "versions: -v, HLC_VERSION, the halcyn application and the messages" {
    run_hlc root hlc -- -v 2.0 halcyn
    [ "$status" -eq 0 ]
    [ "$(rec args "$SBX/v2/bin/record")" = "HLCstartup -a halcyn -u 2.0" ]
    [ ! -s "$REC" ]
    REC=$SBX/v2/bin/record
    [ "$(rec_env APPL_HOME)" = "$SBX/v2" ]
    [ "$(rec_env HLC_VERSION)" = 2.0 ]
    [ "$(rec_env APPL_TITLE)" = "Velkor 2.0" ]
    REC=$SBX/v1/bin/record
    run_hlc alice payroll HLC_VERSION=2.0
    [ "$status" -eq 0 ]
    [ -s "$SBX/v2/bin/record" ]
    run_hlc alice payroll HLC_VERSION=
    [ "$status" -eq 0 ]
    [ "$(rec_env HLC_VERSION)" = 1.0 ]
    # halcyn without a version asked for gets no -u.
    run_hlc root hlc -- halcyn
    [ "$(rec args)" = "HLCstartup -a halcyn" ]
    run_hlc root hlc -- -v 9.9 payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: Halcyn version 9.9 does not exist" ]
    run_hlc root hlc -- -v 3.0 payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: Directory is not defined for halcyn-3.0" ]
    sed -i "s/${T}yes${T}Velkor/${T}no${T}Velkor/" "$SBX/halcyn/db/applictn"
    run_hlc root payroll
    [ "$status" -eq 1 ]
    [ "$output" = 'payroll: Cannot find default "halcyn" version in the application table' ]
}

@test "root: -S runs as the login name's user with the caller's capabilities" {
    run_hlc root hlc LOGNAME=alice SEC_OWN=yes SEC_clerk= -- -S payroll
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup payroll" ]
    [ "$(rec uid)" = "1001 1001 1001" ]
    [ "$(rec groups)" = "1001 2001" ]
    [ "$(rec_env NO_SEC)" = TRUE ]
    [ "$(rec_env SEC_OWN)" = yes ]
    [ "$(rec_env SEC_clerk)" = "" ]
    no_env Printer
    # USER stands in for an empty LOGNAME; without either there is no user.
    run_hlc root hlc LOGNAME= USER=carol -- -S payroll
    [ "$status" -eq 0 ]
    [ "$(rec uid)" = "1003 1003 1003" ]
    run_hlc root hlc -- -S payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: LOGNAME not set" ]
    run_hlc root hlc LOGNAME=ghost -- -S payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: unknown user - ghost" ]
    run_hlc root hlc LOGNAME=alice -- -a -S payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: -a not allowed with -S" ]
    run_hlc root hlc LOGNAME=alice -- -a -D -d x payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: -a not allowed with -S" ]
}

@test "root: -u names the user; the group's row, then DEFAULT, else Permission denied" {
    run_hlc root hlc SEC_STALE=yes NO_SEC=TRUE -- -u bob payroll
    [ "$status" -eq 0 ]
    [ "$(rec uid)" = "0 0 0" ]
    [ "$(rec_env SHELL)" = /bin/QVsh ]
    [ "$(rec_env FULLNAME)" = "Bob Jones" ]
    [ "$(rec_env Printer)" = lp2 ]
    [ "$(rec_envs | grep ^SEC_ | paste -sd' ')" = "SEC_APP_edit=yes SEC_audit=yes SEC_clerk=yes SEC_report=yes SEC_viewer=yes" ]
    no_env NO_SEC
    # carol's DEFAULT row gives guest, which the later guest row closes
    # through report; -f names her.
    run_hlc root hlc -- -u carol -f "C. Doe" payroll
    [ "$status" -eq 0 ]
    [ "$(rec_env Printer)" = lp0 ]
    [ "$(rec_env FULLNAME)" = "C. Doe" ]
    [ "$(sed -n 's/^env=\(SEC_[^=]*\)=.*/\1/p' "$REC" | paste -sd' ')" = "SEC_guest SEC_report SEC_clerk SEC_viewer SEC_APP_edit SEC_audit" ]
    sed -i '/^DEFAULT/d' "$SBX/v1/db/hlc_user"
    run_hlc root hlc -- -u carol payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: Permission denied." ]
    [ ! -s "$REC" ]
    printf "DBSEP='\t'\nDBCOLS='User\tRoles'\n" > "$SBX/v1/dict/hlc_user.dc"
    run_hlc root hlc -- -u alice payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: Missing columns from HLC_USER table!" ]
}

@test "root: a user without a password entry" {
    # Root-run, the entry's variables missing; the roles need an entry.
    run_hlc root hlc HOME=/root -- -u ghost payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: unknown user - ghost" ]
    printf 'ghost\tclerk\tlp9\n' >> "$SBX/v1/db/hlc_user"
    run_hlc root hlc HOME=/root -- -u ghost -f Ghost payroll
    [ "$status" -eq 0 ]
    [ "$(rec_env LOGNAME)" = ghost ]
    [ "$(rec_env FULLNAME)" = Ghost ]
    no_env HOME
    no_env SHELL
    run_hlc root hlc -- -u ghost -S payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: unknown user - ghost" ]
}

@test "GUI_ENABLED is TRUE only when allowed and there is a display" {
    local case gui display want
    for case in "-|-|-" "-|:1|TRUE" "true|:1|TRUE" "TRUE|:1|TRUE" "|:1|TRUE" "false|:1|-" \
        "yes|:1|-" "TRUE|-|-" "TRUE||-"; do
        IFS='|' read -r gui display want <<<"$case"
        local vars=(LOGNAME=alice)
        [ "$gui" = - ] || vars+=("GUI_ENABLED=$gui")
        [ "$display" = - ] || vars+=("DISPLAY=$display")
        run_hlc root payroll "${vars[@]}"
        [ "$status" -eq 0 ]
        if [ "$want" = - ]; then no_env GUI_ENABLED; else [ "$(rec_env GUI_ENABLED)" = "$want" ]; fi
    done
}

@test "host and domain names: resolved, unresolved, dotted, none" {
    local case host domain want_host want_domain
    for case in "alpha|test.lan|alpha|test.lan" "alpha|(none)|alpha|test.lan" "beta|corp.lan|beta|corp.lan" \
        "beta|(none)|beta|-" "beta||beta|-" "gamma.dev.lan|corp.lan|gamma|dev.lan" \
        "delta.x.lan|corp.lan|delta|x.lan" "||localhost|-"; do
        IFS='|' read -r host domain want_host want_domain <<<"$case"
        : > "$REC"
        run sandbox --host "$host" --domain "$domain" env -i DOMAINNAME=stale "$SBX/suid/payroll"
        [ "$status" -eq 0 ]
        [ "$(rec_env HOSTNAME)" = "$want_host" ]
        if [ "$want_domain" = - ]; then no_env DOMAINNAME; else [ "$(rec_env DOMAINNAME)" = "$want_domain" ]; fi
    done
}

@test "-C takes the login name, disarms -c and is for root and halcyn only" {
    run_hlc root hlc LOGNAME=halcyn -- -C payroll -c ls
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup -c payroll -c ls" ]
    [ "$(rec uid)" = "0 0 0" ]
    [ "$(rec_env LOGNAME)" = halcyn ]
    [ "$(rec_env NO_PWD)" = TRUE ]
    run_hlc halcyn hlc LOGNAME=halcyn -- -C payroll -c ls
    [ "$status" -eq 0 ]
    [ "$(rec uid)" = "0 0 0" ]
    run_hlc root hlc LOGNAME=alice -- -C payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: Permission denied." ]
    [ ! -s "$REC" ]
    run_hlc root hlc -- -C payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: LOGNAME not set" ]
    # halcyn's -c without -C makes it an ordinary caller: its own session.
    run_hlc halcyn payroll -- -c ls
    [ "$status" -eq 0 ]
    [ "$(rec uid)" = "900 900 900" ]
}

@test "-R and -r: the permission check with and without a known user" {
    run_hlc root QVadmin -- -r pgm
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup -a halcyn -r pgm" ]
    run_hlc root QVadmin -- -u toor -R
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup halcyn -R" ]
    local user
    for user in alice ghost; do
        run_hlc root QVadmin -- -u $user -R
        [ "$status" -eq 1 ]
        [ "$output" = "QVadmin: Permission denied." ]
        [ ! -s "$REC" ]
    done
    # In an application's arguments they are accepted and have no effect.
    run_hlc root hlc -- payroll -R -r -C -v 2
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup -a payroll -R -r -C -v 2" ]
}

@test "QVadmin: qvadmin's form, passes every operand on" {
    run_hlc qvadmin QVadmin -- -d x pgm a b
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup -a -d x.db pgm a b" ]
    [ "$(rec uid)" = "0 0 0" ]
    # qvadmin is no halcyn: -R needs root.
    run_hlc qvadmin QVadmin -- -R
    [ "$status" -eq 1 ]
    [ "$output" = "QVadmin: Permission denied." ]
    run_hlc root QVadmin -- -R
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup -a halcyn -R" ]
    run_hlc halcyn QVadmin -- -R
    [ "$status" -eq 1 ]
    [ "${lines[1]}" = "Usage: QVadmin [-D] [-d dbname] [-v version] [appl ..]" ]
    run_hlc root QVadmin -- -x
    [ "$status" -eq 1 ]
    [ "${lines[1]}" = "Usage: QVadmin [-RapD] [-d dbname] [-v version] [pgm]" ]
    run_hlc root hlc -- -x
    [ "$status" -eq 1 ]
    [ "${lines[1]}" = "Usage: hlc [-apD] [-d dbname] [-u user] [-v version] [appl ..]" ]
}

@test "missing accounts, a missing start-up program" {
    run_hlc root hlc -- payroll
    [ "$status" -eq 0 ]
    sed -i '/^qvadmin:/d' "$SBX/etc/passwd"
    run_hlc root QVadmin
    [ "$status" -eq 1 ]
    [ "$output" = "QVadmin: User qvadmin doesn't exist!" ]
    sed -i '/^halcyn:/d' "$SBX/etc/passwd"
    run_hlc root payroll
    [ "$status" -eq 1 ]
    [ "$output" = "payroll: User halcyn doesn't exist!" ]
    sessions_accounts
    rm "$SBX/v1/bin/HLCstartup"
    run_hlc alice payroll
    [ "$status" -eq 1 ]
    [ "$output" = "payroll: Couldn't exec HLCstartup - No such file or directory" ]
}

@test "an ordinary caller's environment: only what the session keeps" {
    run_hlc alice payroll TERM=vt100 PATH=/evil IFS=x ENV=/evil/env BASH_ENV=/evil/env SHELLOPTS=xtrace \
        'PS4=$(id)' LD_LIBRARY_PATH=/evil HOSTALIASES=/evil DBDIR=/evil APPL_PATH=/evil DBTABDIR=/evil \
        EDITOR=vi LANG=../../evil LC_MESSAGES=/evil LC_CTYPE=C.UTF-8 LANGUAGE=de TZ=Europe/Berlin \
        GUI_HOST=10.0.0.1 GUI_PORT=6001 GUI_VERSION=3 DISPLAY=:1 SEC_clerk=yes HOME=/x SHELL=/x FULLNAME=x
    [ "$status" -eq 0 ]
    diff <(rec_envs | grep -v -e '^APPL_' -e '^QVhome=' -e '^HLC_VERSION=' -e '^SEC_' -e '^OS') - <<EOF
DISPLAY=:1
DOMAINNAME=test.lan
FULLNAME=Alice Smith
GUI_ENABLED=TRUE
GUI_HOST=10.0.0.1
GUI_PORT=6001
GUI_VERSION=3
HOME=/home/alice
HOSTNAME=alpha
LANGUAGE=de
LC_CTYPE=C.UTF-8
LOGNAME=alice
PATH=$PATH_SAFE
POSIXLY_CORRECT=true
Printer=lp1
SHELL=/bin/bash
TERM=vt100
TZ=Europe/Berlin
USER=alice
EOF
    local tz
    for tz in /etc/localtime :Europe/Berlin ../../x Europe/../x; do
        run_hlc alice payroll "TZ=$tz"
        [ "$status" -eq 0 ]
        no_env TZ
    done
    # Root keeps the caller's environment.
    run_hlc root payroll EDITOR=vi PATH=/usr/bin:/bin LOGNAME=alice
    [ "$(rec_env EDITOR)" = vi ]
    [ "$(rec_env PATH)" = /usr/bin:/bin ]
}

@test "argument zero: missing, a login shell's dash, names that are options" {
    local zero
    for zero in "" "-"; do
        run sandbox call_as alice env -i "$SBX/bin/argzero" "$SBX/suid/hlc" "$zero"
        [ "$status" -eq 1 ]
        [ "$output" = "hlc: Missing program name" ]
    done
    run sandbox call_as alice env -i "$SBX/bin/argzero" --none "$SBX/suid/hlc"
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: Missing program name" ]
    run sandbox call_as alice env -i "$SBX/bin/argzero" "$SBX/suid/hlc" -hlc payroll
    [ "$status" -eq 0 ]
    [ "$(rec args)" = "HLCstartup payroll" ]
    : > "$REC"
    run sandbox call_as alice env -i "$SBX/bin/argzero" "$SBX/suid/hlc" -payroll -s -s -s
    [ "$status" -eq 1 ]
    [ "$output" = "payroll: Infinite recursion detected" ]
    run sandbox call_as alice env -i "$SBX/bin/argzero" "$SBX/suid/hlc" --R
    [ "$status" -eq 1 ]
    [ "$output" = 'hlc: Illegal application name "-R"' ]
    [ ! -s "$REC" ]
    run_hlc alice hlc -- -- -R
    [ "$status" -eq 1 ]
    [ "$output" = 'hlc: Illegal application name "-R"' ]
    [ ! -s "$REC" ]
    run_hlc root hlc TERM=alice:-R:vt100
    [ "$status" -eq 1 ]
    [ "$output" = 'hlc: Illegal application name "-R"' ]
    [ ! -s "$REC" ]
}

@test "a failing identity switch ends hlc before the start-up program runs" {
    unshare --user --map-root-user true 2>/dev/null || skip "user namespaces are not allowed here"
    run sandbox unshare --user --map-root-user --mount env -i ASAN_OPTIONS=detect_leaks=0 "$SBX/suid/payroll"
    [ "$status" -eq 1 ]
    [ "$output" = "payroll: Cannot switch to user root - Operation not permitted" ]
    [ ! -s "$REC" ]
    run sandbox unshare --user --map-root-user --mount env -i ASAN_OPTIONS=detect_leaks=0 LOGNAME=alice \
        "$SBX/suid/hlc" -S payroll
    [ "$status" -eq 1 ]
    [ "$output" = "hlc: Cannot switch to user alice - Operation not permitted" ]
    [ ! -s "$REC" ]
}
