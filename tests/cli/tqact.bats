#!/usr/bin/env bats
# tqact: finding the method, the checks, values and keys, the rows word and
# prompt mode, the variables handed to the method runner; run with the
# stand-in actrun, which records what it was given in ACTRUN_LOG.
load helper

setup() {
    setup_velkor
    cp -R "$FIXTURES/methods" app
    mkdir -p qv/bin fakebin
    ln -s "$VELKOR_SOURCE/tests/stand-ins/actrun" qv/bin/actrun
    export TEST_DIR APPL_PATH=$TEST_DIR/app QVhome=$TEST_DIR/qv ACTRUN_LOG=$TEST_DIR/log LOGNAME=tester
    unset USER GUI_ENABLED DISPLAY METHDIR INTERACTIVE NODATA DBKEY DBMETH OK SEC_ADMIN
    # A recording chooser in place of tqpicker: the method choice prints
    # PICK_OUT (printf %b) and exits with PICK_STATUS, or acts as PICK_MODE
    # says; the row choice of actrun prints a stream header and one row.
    cat > fakebin/tqpicker <<'EOF'
#!/bin/sh
printf '%s\n' "$*" >> "$TEST_DIR/picker.args"
if [ "$1" = -H ]; then
    printf ": !DB; DBCOLS='Order\tCustomer\tStatus';\n1001\tAcme\tnew\n"
    exit "${ROWS_STATUS:-0}"
fi
if [ "$#" -ne 5 ] || [ "$1" != -ft ] || [ "$2" != 'Please choose the method' ] || [ "$3" != meth_list ] ||
    [ "$4" != Class ] || [ "$5" != Method ]; then
    echo "tqpicker: unexpected arguments: $*" >&2
    exit 99
fi
case ${PICK_MODE:-} in
signal) kill -TERM $$ ;;
flood) printf '%b' "$PICK_OUT"; head -c 300000 /dev/zero | tr '\0' x; echo ;;
*) printf '%b' "${PICK_OUT:-}" ;;
esac
exit "${PICK_STATUS:-0}"
EOF
    chmod +x fakebin/tqpicker
    export PATH="$TEST_DIR/fakebin:$PATH"
}

# tqact without a terminal: descriptor 3 (bats' own) closed, no input.
act() { tqact "$@" 3>&- </dev/null; }
# The recorded argument N (1 to 5) of the last run.
arg() { sed -n "$(($1 + 1))p" "$ACTRUN_LOG" | sed 's/^arg //'; }
# logged LINE...: each line is in the log.
logged() {
    local l
    for l in "$@"; do
        grep -Fxq -- "$l" "$ACTRUN_LOG" || { echo "not in the log: $l"; cat "$ACTRUN_LOG"; return 1; }
    done
}
# not_logged PATTERN...: no line of the log matches.
not_logged() {
    local p
    for p in "$@"; do
        ! grep -q -- "$p" "$ACTRUN_LOG" || { echo "in the log: $p"; cat "$ACTRUN_LOG"; return 1; }
    done
}

@test "operands and options give the method runner its prompt mode and rows word" {
    # options and operands | method's title | prompt mode | rows word | a line of the log
    while IFS='|' read -r args title prompt rows line; do
        rm -f "$ACTRUN_LOG"
        eval "set -- $args"
        act "$@" >/dev/null || { echo "failed: $args"; return 1; }
        [ "$(arg 3)|$(arg 4)|$(arg 5)" = "$title|$prompt|$rows" ] ||
            { echo "case: $args"; cat "$ACTRUN_LOG"; return 1; }
        [ -z "$line" ] || logged "$line" || { echo "case: $args"; return 1; }
    done <<'EOF'
-c orders approve 1002|Approve the orders|CHECK|COMMAND|col Customer=Bolt Works
-c -r orders approve|Approve the orders|CHECK|READ|env me_read=TRUE
-c orders show|Show the orders|||
-c -r orders show|Show the orders|||
-c orders opt|Optional rows|||env NODATA=TRUE
-c -r orders opt|Optional rows||READ|
-c -r orders pick1|Pick one||READ|
-c orders note|Note on the orders|CHECK||
-c -m orders ask x=1|Ask for values|CHECK||env __x=1
-c orders Edit/approve 1001|Approve the orders|CHECK|COMMAND|col Order=1001
-c orders Edit.approve 1001|Approve the orders|CHECK|COMMAND|
-c orders Edit:approve 1001|Approve the orders|CHECK|COMMAND|
-c orders Edit-approve 1001|Approve the orders|CHECK|COMMAND|
-c orders 'Edit!approve' 1001|Approve the orders|CHECK|COMMAND|
-c orders Print/approve 1001|Approve for print||COMMAND|
-c alias approve 1003|Approve the orders|CHECK|COMMAND|col Status=held
-c lines approve 1002 'Bolt Works'|Default approve||COMMAND|col Customer=Bolt Works
EOF
}

@test "interactive: the rows word and prompt mode for a user who can choose" {
    export GUI_ENABLED=true DISPLAY=:0
    while IFS='|' read -r args prompt rows line; do
        rm -f "$ACTRUN_LOG"
        eval "set -- $args"
        act "$@" >/dev/null || { echo "failed: $args"; return 1; }
        [ "$(arg 4)|$(arg 5)" = "$prompt|$rows" ] || { echo "case: $args"; cat "$ACTRUN_LOG"; return 1; }
        logged "env INTERACTIVE=TRUE" ${line:+"$line"} || { echo "case: $args"; return 1; }
    done <<'EOF'
orders approve|CHECK|MULTI|row 1001	Acme	new
orders pick1||SINGLE|
-m orders pick1||SINGLE|
-s orders approve|CHECK|SINGLE|
-m orders approve|CHECK|MULTI|
-r orders approve|CHECK|READ|
orders opt|||env NODATA=TRUE
-m orders opt||MULTI|
orders ask|SINGLE||
-m orders ask|MULTI||
-m orders ask1|SINGLE||
EOF
    # The row choice went to the chooser as the runner asks for it.
    grep -Fxq -- '-H -m -- orders' picker.args
    grep -Fxq -- '-H -- orders' picker.args
}

@test "interactive only with a terminal on standard output or descriptor 3, or a GUI with a display" {
    run script -qec "tqact orders approve </dev/null" /dev/null
    [ "$status" -eq 0 ]
    logged "env INTERACTIVE=TRUE" "arg MULTI"
    rm -f "$ACTRUN_LOG"
    run script -qec "tqact orders approve 3>&1 >/dev/null </dev/null" /dev/null
    [ "$status" -eq 0 ]
    logged "env INTERACTIVE=TRUE" "arg MULTI" "fd3 terminal"
    # A GUI session without a display, even on a terminal; and -c.
    for cmd in "GUI_ENABLED=True tqact orders approve" "tqact -c orders approve"; do
        run script -qec "$cmd </dev/null" /dev/null
        [[ $output == *'tqact: Method "approve" requires item(s) to be chosen'* ]] || { echo "$cmd: $output"; false; }
    done
    # Not interactive: INTERACTIVE from the caller is removed.
    rm -f "$ACTRUN_LOG"
    INTERACTIVE=TRUE act orders show
    not_logged '^env INTERACTIVE'
}

@test "every refusal has its message and status 1" {
    while IFS='|' read -r args message; do
        eval "set -- $args"
        run act "$@"
        # A bad option gets getopt's own line before the usage line.
        [ "$status" -eq 1 ] && [ "${lines[${#lines[@]}-1]}" = "$message" ] ||
            { echo "case: $args: $status: $output"; return 1; }
    done <<'EOF'
|Usage: tqact [-cmqrs] <table> <method> [col1=val1]... [keycol1]...
-x orders show|Usage: tqact [-cmqrs] <table> <method> [col1=val1]... [keycol1]...
-c orders|tqact: No method specified.
-c orders ''|tqact: No method specified.
-c orders nosuch|tqact: Method "nosuch" doesn't exist
-c orders edit/approve|tqact: Method "edit/approve" doesn't exist
-c orders Other/approve|tqact: Method "Other/approve" doesn't exist
-c orders tool|tqact: Method "tool" can only be run under DB_ACTODECK
-c orders secret|tqact: Permission denied.
-c orders broken|tqact: Permission denied.
-c orders guarded|tqact: Permission denied.
-c orders show x=1|tqact: Values cannot be set or changed for method "show"
-c orders ask|tqact: Cannot prompt for new values when not interactive
-c orders approve|tqact: Method "approve" requires item(s) to be chosen
-c -s orders approve|tqact: Cannot choose item(s) when not interactive
-c -m orders pick1|tqact: Cannot choose item(s) when not interactive
-c orders show 1002|tqact: Cannot specify key for method "show"
-c orders approve 1002 1003|tqact: "1002 1003" - must specify exactly 1 key value(s)
-c lines approve 1002|tqact: "1002" - must specify exactly 2 key value(s)
-c orders approve 100|tqact: item "100" not found in table "orders"
-c lines approve 1002 Bolt|tqact: item "1002 Bolt" not found in table "lines"
-c lost approve|tqact: Couldn't open method list for table lost - No such file or directory
EOF
    [ ! -e "$ACTRUN_LOG" ]
    run act -c nosuch show
    [ "$status" -eq 1 ] && [[ $output == *'Can'\''t access table "nosuch"'* ]]
    run env -u LOGNAME tqact -c orders mine 3>&-
    [ "$status" -eq 1 ] && [ "$output" = "tqact: LOGNAME not set - cannot run method" ]
    QVhome=$TEST_DIR/none run act -c orders show
    [ "$status" -eq 1 ] && [ "$output" = "tqact: Couldn't exec ACTRUN - No such file or directory" ]
}

@test "access, conditions and the SELF user" {
    SEC_ADMIN=yes act -c orders secret
    OK=1 act -c orders guarded
    act -c orders mine && logged "env me_user=tester"
    rm -f "$ACTRUN_LOG"
    env -u LOGNAME USER=other tqact -c orders mine 3>&- && logged "env me_user=other"
}

@test "the me_* variables: set from the method, empty ones removed, me_msg dropped by -q" {
    me_msg=stale me_precmd=stale act -c -r orders full
    logged "env me_command=echo full" "env me_msg=Full run" "env me_form=full.pr" "env me_precmd=pre" \
        "env me_audit=aud" "env me_startcmd=start" "env me_endcmd=end" "env me_user=alice" \
        "env me_useronly=TRUE" "env me_dirty=TRUE" "env me_confirm=TRUE" "env me_update=TRUE" \
        "env me_lock=TRUE" "env me_read=TRUE" "env table=orders" "env DBROW=\$Order	\$Customer	\$Status"
    rm -f "$ACTRUN_LOG"
    me_msg=stale me_precmd=stale me_lock=TRUE act -c -q orders show
    logged "env me_command=cat" "env me_form=orders.pr"
    not_logged '^env me_msg' '^env me_precmd' '^env me_lock' '^env me_read' '^env me_user'
}

@test "values: __NAME always, NAME for a method without choose; values and keys are data" {
    act -c orders approve status=OK 1002
    logged "env __status=OK"
    not_logged '^env status='
    # A set method drops the caller's __ variables first.
    rm -f "$ACTRUN_LOG"
    __old=1 run act -c orders note 'status=$(touch pwned)' 'x=`touch pwned`'
    [ "$status" -eq 0 ] && [ "$output" = noted ]
    logged 'env __status=$(touch pwned)' 'env __x=`touch pwned`'
    not_logged '^env __old'
    [ "$(printenv status)" = "" ]
    [ ! -e pwned ]
    # A name that is no assignment starts the key values.
    run act -c orders approve '1x=2'
    [ "$output" = 'tqact: item "1x=2" not found in table "orders"' ]
}

@test "which method list: the dictionary's DBMETH, not the caller's; DFLT_METH; METHDIR" {
    DBMETH=evil act -c orders approve 1001
    [ "$(arg 3)" = "Approve the orders" ]
    # The dictionary's DBMETH names a missing list: DFLT_METH is no fallback.
    run act -c lost approve 1001
    [ "$status" -eq 1 ]
    mkdir elsewhere && printf 'approve\tFrom elsewhere\tEdit\ttrue\t\tchoose\n' > elsewhere/orders.me
    rm -f "$ACTRUN_LOG"
    METHDIR=$TEST_DIR/elsewhere act -c orders approve 1001
    [ "$(arg 3)" = "From elsewhere" ]
}

@test "a table stream neither chooses the method list nor runs its title's commands" {
    printf ": !DB; DBCOLS='Order\tCustomer\tStatus'; DBKEY=Order; DBMETH=evil; DBTITLE='\`touch ran\` list';\n1001\tAcme\tnew\n" > s
    run act -c @s approve 1001
    [ "$status" -eq 0 ]
    [ "$(arg 3)" = "Default approve" ]
    logged "col Customer=Acme"
    run act -c @s title
    [ "$output" = '`touch ran` list' ] && [ ! -e ran ] && [ ! -e wrong-list ]
    # A dictionary's title is expanded in full.
    run act -c orders title
    [ "$output" = "Orders of the day" ]
}

@test "rows from a stream on standard input reach the method unchanged" {
    run sh -c "tqfilter orders 'Status == \"new\"' | tqact -c -r orders pick1 3>&-"
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf ": !DB; DBSEP='\t'; DBCOLS='Order\tCustomer\tStatus';\n1001\tAcme\tnew\n1002\tBolt Works\tnew")" ]
    logged "row 1002	Bolt Works	new"
    # The method's status and standard error are tqact's.
    run act -c orders fail
    [ "$status" -eq 7 ] && [ "$output" = failing ]
}

@test "choosing the method with tqpicker" {
    export GUI_ENABLED=true DISPLAY=:0
    # chooser output | method run (title) | rows word
    while IFS='|' read -r out title rows; do
        rm -f "$ACTRUN_LOG"
        PICK_OUT=$out act orders >/dev/null || { echo "failed: $out"; return 1; }
        [ "$(arg 3)|$(arg 5)" = "$title|$rows" ] || { echo "case: $out"; cat "$ACTRUN_LOG"; return 1; }
    done <<'EOF'
Edit\tapprove\n|Approve the orders|MULTI
Print\tapprove\n|Approve for print|MULTI
\tadd-row\n|Add a row|
Edit\ta_method_with_a_long_name\n|The long one|
report\tshow\nEdit\tapprove\n|Show the orders|
EOF
    PICK_MODE=flood PICK_OUT='report\tshow\n' act orders
    run env PICK_OUT='Edit\tnone\n' tqact orders 3>&- </dev/null
    [ "$status" -eq 1 ] && [ "$output" = 'tqact: Method "Edit/none" doesn'\''t exist' ]
    # Nothing chosen: the chooser's status, 10 for a signal.
    rm -f "$ACTRUN_LOG"
    PICK_STATUS=3 run act orders
    [ "$status" -eq 3 ] && [ -z "$output" ]
    PICK_MODE=signal run act orders
    [ "$status" -eq 10 ]
    [ ! -e "$ACTRUN_LOG" ]
}

@test "the stand-in runner: its usage, and the chooser's status when rows are not chosen" {
    run "$QVhome/bin/actrun" orders show
    [ "$status" -eq 1 ] && [[ $output == usage:* ]]
    export GUI_ENABLED=true DISPLAY=:0
    ROWS_STATUS=3 run act orders approve
    [ "$status" -eq 3 ]
}
