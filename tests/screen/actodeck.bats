#!/usr/bin/env bats
# actodeck on a terminal: method runs through the stand-in actrun (what it
# was given, what the browser does after it), reselection by key, error
# lines, the method menu and the Options pop-up, view variables, the
# settings table, start-up methods, descriptor 3 and start-up errors.
load screen_helper

# The fixture application in app/, the stand-in runner in qv/bin/, its log
# in log.
deck_app() {
    cp -R "$FIXTURES/actodeck" app
    mkdir -p qv/bin
    ln -s "$VELKOR_SOURCE/tests/stand-ins/actrun" qv/bin/actrun
    export APPL_PATH=$TEST_DIR/app QVhome=$TEST_DIR/qv ACTRUN_LOG=$TEST_DIR/log LOGNAME=tester
    unset METHDIR TITLE NOCONFIRM PRINTCMD DBPRINT
}

# The number of runs logged so far.
runs() {
    local n=0
    [ -f log ] && n=$(grep -c '^end$' log)
    echo "${n:-0}"
}
# wait_runs N: until N runs are logged and the screen is back.
wait_runs() {
    local i
    for ((i = 0; i < 250; i++)); do
        [ "$(runs)" -ge "$1" ] && break
        sleep 0.02
    done
    [ "$(runs)" -ge "$1" ] || { echo "only $(runs) runs logged" >&2; return 1; }
    screen_wait_gone 'please wait'
}
# The last run's block of the log.
last_run() { awk '/^actrun$/ { block = "" } { block = block $0 "\n" } END { printf "%s", block }' log; }
# The rows the last run received (without the stream header).
last_rows() { last_run | sed -n 's/^row \(K[0-9]*\)|.*/\1/p' | tr '\n' ' '; }

@test "the run table: refusals, rows and variables, the choice cleared or kept, the table re-read or not" {
    deck_app
    screen_start actodeck items
    screen_wait '^\+ K1 +One +1$'
    # A choose method without chosen rows is refused; choose_optional runs
    # without rows and with NODATA.
    screen_keys P
    screen_wait '^Method "pick" requires one or more items to be chosen$'
    screen_keys L
    wait_runs 1
    last_run | grep -Fxq 'arg '
    last_run | grep -Fxq 'env NODATA=TRUE'
    ! last_run | grep -q '^row '
    # K2, then K1: the rows go in page order, after the stream header.
    screen_keys Down F5 Up F5
    screen_keys S
    screen_wait '^Method "single" requires exactly one item to be chosen$'
    screen_keys K
    wait_runs 2
    diff <(last_run | grep -E '^(arg|env|row|fd3)') - <<EOF
arg items
arg keep
arg Keep the choice
arg 
arg READ
env AD_TITLE=Untitled
env DBROW=\$Key|\$Name|\$Qty
env INTERACTIVE=TRUE
env METHID=$(last_run | sed -n 's/^env METHID=//p')
env me_command=true
env me_form=items.pr
env me_read=TRUE
env table=items
fd3 terminal
row : !DB; DBSEP='|'; DBCOLS='Key|Name|Qty'; DBHDR='Key|Name|Quantity'; DBFMT='5s|12s|8n';
row K1|One|1
row K2|Two|2
EOF
    # keep_chosen and a cancelled run (status 3) leave the choice; a
    # plain choose method clears it.
    screen_keys C
    wait_runs 3
    screen_keys L
    wait_runs 4
    [ "$(last_rows)" = "K1 K2 " ]
    screen_keys P
    wait_runs 5
    screen_keys L
    wait_runs 6
    [ -z "$(last_rows)" ]
    # refresh: re-read at once.
    screen_keys Down F5 B
    wait_runs 7
    screen_wait '^\+ K2 +Two +22$'
    # update with status 1: re-read because the file changed.
    screen_keys U
    wait_runs 8
    screen_wait '^  K4 +Four +44$'
    # refresh and set_env with no output: nothing is re-read.
    screen_keys Q
    wait_runs 9
    grep -q '^K5|Five|55$' app/db/items
    screen_wait '^  K5 +Five +5$'
    # Disabled by its view condition.
    screen_keys D
    screen_wait '^Method "dimmed" cannot be run in this view$'
    [ "$(runs)" = 9 ]
    screen_keys F3
    screen_wait_exit
}

@test "reselection: the current and chosen rows are found by key after a reload" {
    deck_app
    screen_start actodeck items
    screen_wait '^\+ K1 '
    screen_keys Down Down F5 Down Down F5 Up Up
    screen_wait '^\+ K3 '
    # A row inserted above the current one.
    screen_keys I
    wait_runs 1
    screen_wait '^  K0 +Zero +0$'
    screen_wait '^\+ K3 '
    screen_keys L
    wait_runs 2
    [ "$(last_rows)" = "K3 K5 " ]
    # A chosen row deleted: it is no longer chosen.
    screen_keys M
    wait_runs 3
    screen_wait_gone 'K3 +Three'
    screen_keys L
    wait_runs 4
    [ "$(last_rows)" = "K5 " ]
}

@test "error lines: one on the message line, several in the box; a runner that cannot run" {
    deck_app
    screen_start actodeck items
    screen_wait '^\+ K1 '
    screen_keys O
    screen_wait '^just one problem$'
    screen_keys F
    screen_wait '^x problem 1'
    screen_wait '^x problem 5'
    # At the bottom, over the message line, as wide as the screen.
    [ "$(screen_row 16)" = "l$(printf 'q%.0s' $(seq 78))k" ]
    [ "$(screen_row 22)" = "m$(printf 'q%.0s' $(seq 52))Press any key to continueqj" ]
    screen_keys x
    screen_wait_gone 'problem'
    # Twenty lines: a windowful of fifteen, then the rest.
    screen_keys E
    screen_wait '^x problem 15 '
    ! screen_capture | grep -q 'problem 16'
    screen_keys x
    screen_wait '^x problem 20 '
    screen_keys x
    screen_wait_gone 'problem'
    screen_wait '^  K6 +Six'
    rm qv/bin/actrun
    screen_keys O
    screen_wait "^actodeck: Couldn't exec ACTRUN - No such file or directory$"
}

@test "the method menu: classes, labels, the first highlight, moves, hotkeys, F3" {
    deck_app
    export METHDIR=$TEST_DIR/app/menu
    screen_start actodeck items
    screen_wait '^\+ K1 '
    screen_keys F8
    screen_wait 'x Edit +x Report +x'
    screen_wait 'x Alpha +x Run it +x'
    screen_wait 'x Rename +x Report +x'
    screen_wait 'x Remark\.\.\. +x +x'
    # The last default choose method is highlighted first.
    screen_wait '^Rename title$'
    local k want
    for k in Down:Remark Down:Run_it Down:Report Down:Alpha Up:Report Left:Rename Right:Report Right:Rename \
        r:Remark r:Run_it r:Report r:Rename; do
        screen_keys "${k%%:*}"
        want=${k#*:}
        screen_wait "^${want/_/ } title$"
    done
    # An upper-case letter runs the next method with that hotkey letter
    # and closes the menu.
    screen_keys A
    wait_runs 1
    last_run | grep -Fxq 'arg alpha'
    screen_wait_gone 'x Alpha'
    # Over the table an upper-case letter runs the first method with it.
    screen_keys R
    screen_wait '^Method "rename" requires one or more items to be chosen$'
    screen_keys F8
    screen_wait 'x Alpha'
    screen_keys F3
    screen_wait_gone 'x Alpha'
    screen_wait '^  Help +Exit +Search +Select +Go to +Options +Menu$'
    # Enter chooses the current row alone and offers the menu for it, its
    # highlight where it was left.
    screen_keys F5 Down Enter
    screen_wait '^Alpha title$'
    screen_keys r
    screen_wait '^Rename title$'
    screen_keys Enter
    wait_runs 2
    last_run | grep -Fxq 'arg rename'
    [ "$(last_rows)" = "K2 " ]
}

@test "the method menu: -C filters the classes; none left, and a class too tall" {
    deck_app
    export METHDIR=$TEST_DIR/app/menu
    screen_start actodeck -C REPORT items
    screen_wait '^\+ K1 '
    screen_keys F8
    screen_wait 'x Report +x'
    ! screen_capture | grep -q 'Edit'
    screen_keys F3
    screen_keys F3
    screen_wait_exit
    screen_start actodeck -C nothing items
    screen_wait '^\+ K1 '
    screen_keys F8
    screen_wait '^No methods defined\.$'
    screen_keys F3
    screen_wait_exit
    # With TERM=screen the soft keys take the bottom row: 23 lines.
    METHDIR=$TEST_DIR/app/tall screen_start actodeck items
    screen_wait '^\+ K1 '
    screen_keys F8
    for i in $(seq 250); do [ -f screen.rc ] && break; sleep 0.02; done
    [ "$(cat screen.rc)" = 1 ]
    grep -Fxq 'actodeck: Too many methods in one class to display (max 17)' screen.err
}

@test "the method menu: wider than the screen, it scrolls sideways to the highlighted class" {
    deck_app
    export METHDIR=$TEST_DIR/app/wide
    screen_start actodeck items
    screen_wait '^\+ K1 '
    screen_keys F8
    screen_wait '^lqq.*qqq$'
    screen_wait 'x First +x'
    ! screen_capture | grep -q 'Sixth'
    screen_keys Right Right Right Right Right
    screen_wait '^Sixth title$'
    screen_wait 'x Sixth +x$'
    ! screen_capture | grep -q 'First'
    screen_keys Left Left Left Left Left
    screen_wait '^First title$'
    screen_wait 'x First +x'
}

@test "Options: confirmation and multiple prompting reach the next run; Print data" {
    deck_app
    export PRINTCMD='cat > printed'
    screen_start actodeck items
    screen_wait '^\+ K1 '
    screen_keys F7
    screen_wait 'x Confirm actions\? +yes x'
    screen_wait 'x Multiple prompt\? +no  x'
    screen_keys Enter Down y
    screen_wait 'x Confirm actions\? +no  x'
    screen_wait 'x Multiple prompt\? +yes x'
    screen_keys F3
    screen_wait_gone 'x Options'
    screen_keys A
    wait_runs 1
    last_run | grep -Fxq 'arg MULTI'
    last_run | grep -Fxq 'env NOCONFIRM=TRUE'
    # The highlight starts on the first item again.
    screen_keys F7 Down Down Enter
    screen_wait '^Print pages - From: 1'
    screen_keys Enter
    screen_wait 'To: 1'
    screen_keys Enter
    screen_wait '^1 page sent to the printer\.$'
    [ "$(sed -n 2p printed)" = "K1    One                 1" ]
    screen_keys Up Up y F7
    screen_wait_gone 'x Options'
    screen_keys A
    wait_runs 2
    ! last_run | grep -q NOCONFIRM
}

@test "view variables: AD_COLS, AD_KEEP, AD_TITLE, AD_REFRESH" {
    deck_app
    screen_start actodeck items
    screen_wait '^  Key +Name +Quantity$'
    screen_keys V
    screen_wait '^  Name +Key$'
    screen_wait 'The new view'
    screen_wait '^\+ One +K1$'
    screen_keys W
    screen_wait '^  Key +Name +Quantity$'
    screen_wait '^\+ K1 +One +1$'
    # Without an interval a change of the file shows only after AD_REFRESH.
    sed -i 's/^K6|Six|6$/K6|Six|66/' app/db/items
    touch -d '+3 seconds' app/db/items
    screen_keys T
    screen_wait '^  K6 +Six +66$' 5
}

@test "the settings table and the method list are read again when their files change" {
    deck_app
    screen_start actodeck -R 1 -E settings items
    screen_wait '^\+ K1 '
    screen_keys L
    wait_runs 1
    last_run | grep -Fxq 'env AD_NOTE=first'
    printf 'AD_NOTE|second\n' >app/db/settings
    touch -d '+3 seconds' app/db/settings
    printf 'note\tNoted\tRows\ttrue\t\t\t\t\t\t\tNote\n' >>app/method/items.me
    touch -d '+3 seconds' app/method/items.me
    sleep 2.5
    screen_keys N
    wait_runs 2
    last_run | grep -Fxq 'arg note'
    last_run | grep -Fxq 'env AD_NOTE=second'
}

@test "start-up methods: by name, a hidden one, one that fails; descriptor 3 for the methods" {
    deck_app
    export METHDIR=$TEST_DIR/app/startup
    screen_start actodeck items
    screen_wait '^  Name$'
    screen_wait '^\+ One$'
    screen_keys F3
    screen_wait_exit
    # A choose method is not run at start-up.
    screen_start actodeck -S needrows items
    screen_wait '^\+ K1 '
    [ ! -e app/ran-needrows ]
    screen_keys F3
    screen_wait_exit
    # By name: the hidden one does not run then.  Descriptor 3 closed and
    # standard output a file: the screen goes to the terminal, and the
    # terminal is descriptor 3 for the methods.
    screen_start sh -c 'exec actodeck -S titled items 3>&- >out'
    screen_wait 'Started up'
    screen_wait '^\+ K1 +One +1$'
    last_run | grep -Fxq 'fd3 terminal'
    screen_keys F3
    screen_wait_exit
    [ ! -s out ]
    screen_start actodeck -S failing items
    for i in $(seq 250); do [ -f screen.rc ] && break; sleep 0.02; done
    [ "$(cat screen.rc)" = 1 ]
}

@test "rows and output of any size: a method that writes before it reads, one that never reads" {
    deck_app
    # A runner that hands standard input on untouched.
    rm qv/bin/actrun
    printf '#!/bin/sh\nexec sh -c "$me_command"\n' >qv/bin/actrun
    chmod +x qv/bin/actrun
    printf '%s\n' "DBSEP='|'" "DBCOLS='Key|Text'" "DBKEY='Key'" >app/dict/big.dc
    { printf 'B1|'; head -c 100000 /dev/zero | tr '\0' r; printf '\nB2|short\n'; } >app/db/big
    {
        printf 'flood\tFlood\tIo\thead -c 300000 /dev/zero | tr "\\0" x; head -c 300000 /dev/zero | tr "\\0" y >&2; echo >&2; cat >/dev/null; echo "read all" >&2\t\tchoose,read,set_env\t\t\t\t\tFlood\n'
        printf 'skip\tSkip\tIo\techo "read nothing" >&2\t\tchoose,read\t\t\t\t\tSkip\n'
    } >app/method/big.me
    screen_start actodeck big
    screen_wait '^\+ B1 '
    screen_keys F5 F
    screen_wait 'x read all' 10
    screen_keys x
    screen_wait_gone 'read all'
    screen_keys F5 S
    screen_wait '^read nothing$' 10
}

@test "usage and start-up errors" {
    deck_app
    printf '%s\n' ": !DB; DBSEP='|'; DBCOLS='Variable|Value';" 'AD_NOTE|x' >notes
    local case rc msg
    while IFS='|' read -r rc msg args; do
        # shellcheck disable=SC2086
        screen_start actodeck $args
        for i in $(seq 250); do [ -f screen.rc ] && break; sleep 0.02; done
        [ "$(cat screen.rc)" = "$rc" ] || { echo "actodeck $args: status $(cat screen.rc)"; false; }
        [ -z "$msg" ] || grep -Fxq -- "$msg" screen.err || { echo "actodeck $args:"; cat screen.err; false; }
    done <<'EOF'
1|Usage: actodeck [-CIFTivxyEkKlRt] <table> [col...]|
1|Usage: actodeck [-CIFTivxyEkKlRt] <table> [col...]|-k -1 items
1|Usage: actodeck [-CIFTivxyEkKlRt] <table> [col...]|-Z items
1|actodeck: -R requires a numeric parameter greater than 0|-R x items
1|actodeck: Table "-" not allowed|-
1|actodeck: Unknown column "Nope" in table "items"|items Key Nope
1|actodeck: Unknown column "Nope" in table "items"|-K Nope items
2||-E nosuch items
1|actodeck: Settings (-s) cannot be a virtual table|-E @notes items
1|actodeck: Unknown column Var in table settings|-E settings,Var items
1|actodeck: Unknown column Val in table settings|-E settings,Variable,Val items
1|actodeck: Method "nope" does not exist|-S nope items
EOF
    # -R 0 is accepted as off; the GUI-only options are accepted.
    screen_start actodeck -R 0 -I -T -b -m -p -i Key -x Name -y Name -v Key items
    screen_wait '^\+ K1 '
    screen_keys F3
    screen_wait_exit
}
