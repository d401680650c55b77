#!/usr/bin/env bats
# tqship: the Export window's creation line, the SendData answers and the
# rows as the server receives them.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    touch "$TEST_DIR/rules"
    start_guistub -v 8 -r "$TEST_DIR/rules"
    STOCK=": !DB; DBSEP='|'; DBCOLS='id|name|qty'; DBHDR='Id|Name|Quantity'; DBFMT='4s|10s;colour=red|5n;scale=2';"
    printf '%s\n1|Bolt|10\n2||5\n' "$STOCK" > stock
}

teardown() {
    stop_guistub
    teardown_velkor
}

restart_stub() {
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
    start_guistub -v "${1:-8}" -r "$TEST_DIR/rules"
}
run_ship() { run timeout 10 setsid -w tqship "$@"; }
export_line() { sed -n 's/^1 > Export #auto //p' "$STUB_TRANSCRIPT"; }
data() { sed -n 's/^1 : //p' "$STUB_TRANSCRIPT"; }

@test "tqship: the whole stream without a title, formats cut at the attributes" {
    DBTITLE=Caller run_ship < stock
    [ "$status" -eq 0 ] && [ "$output" = "" ]
    [ "$(export_line)" = '-sepchar "|" -colnames {id name qty} -colhdrs {Id Name Quantity} -colfmts {4s 10s 5n} -hostname testhost -protocol 1 -client $client' ]
    grep -qx '1 > export0 SendData' "$STUB_TRANSCRIPT"
    grep -qx '1 < OK' "$STUB_TRANSCRIPT"
    [ "$(data)" = "$(printf '1|Bolt|10\n2||5\n')" ]
    grep -qx '1 < done' "$STUB_TRANSCRIPT"
}

@test "tqship: chosen columns, repeats, an empty row as one blank, -t and a \"-\" operand" {
    GUI_MASTER=m1 GUI_DIALOG=d1 run_ship -t 'Stock "now"' - name name < stock
    [ "$status" -eq 0 ]
    # the window stands alone: no -dialog or -master
    [ "$(export_line)" = '-sepchar "|" -colnames {name name} -colhdrs {Name Name} -colfmts {10s 10s} -title "Stock \"now\"" -hostname testhost -protocol 1 -client $client' ]
    [ "$(data)" = "$(printf 'Bolt|Bolt\n|\n')" ]
    restart_stub
    run_ship - name < stock
    [ "$status" -eq 0 ]
    [ "$(export_line)" = '-sepchar "|" -colnames {name} -colhdrs {Name} -colfmts {10s} -hostname testhost -protocol 1 -client $client' ]
    [ "$(data)" = "$(printf 'Bolt\n \n')" ]
}

@test "tqship: the title from the dictionary or the operand, not from the caller" {
    mkdir -p dict db
    printf '%s\n' "DBSEP='|'" "DBCOLS='a|b'" "DBTITLE='Parts list'" > dict/parts.dc
    printf '%s\n' "DBSEP='|'" "DBCOLS='a|b'" > dict/bare.dc
    printf 'x|y\n' > db/parts
    printf 'x|y\n' > db/bare
    export APPL_PATH=$TEST_DIR
    DBTITLE=Caller run_ship parts b
    [ "$status" -eq 0 ]
    # a table without formats sends an empty format list
    [ "$(export_line)" = '-sepchar "|" -colnames {b} -colhdrs {b} -colfmts {} -title "Parts list" -hostname testhost -protocol 1 -client $client' ]
    [ "$(data)" = "y" ]
    restart_stub
    DBTITLE=Caller run_ship bare
    [ "$status" -eq 0 ]
    [ "$(export_line)" = '-sepchar "|" -colnames {a b} -colhdrs {a b} -colfmts {} -title "bare" -hostname testhost -protocol 1 -client $client' ]
}

@test "tqship: a separator of a double quote stays inside its quotes" {
    printf ": !DB; DBSEP='\"'; DBCOLS='a\"b';\n1\"2\n" > quoted
    run_ship < quoted
    [ "$status" -eq 0 ]
    [ "$(export_line)" = '-sepchar "\"" -colnames {a b} -colhdrs {a b} -colfmts {} -hostname testhost -protocol 1 -client $client' ]
    [ "$(data)" = '1"2' ]
}

@test "tqship: the server's answers to SendData" {
    while IFS='|' read -r answer want message; do
        printf 'reply /SendData/ %s\n' "$answer" > rules
        restart_stub
        run_ship < stock
        { [ "$status" -eq "$want" ] && [ "$output" = "$message" ]; } || { echo "$answer: $status $output"; false; }
        # no rows after a refusal
        ! grep -q '^1 : ' "$STUB_TRANSCRIPT"
    done <<'CASES'
ERROR|1|
Disk %s full|1|tqship: Disk %s full
CASES
    # the server closing the connection while the answer is awaited
    printf 'close /SendData/\n' > rules
    restart_stub
    run_ship < stock
    [ "$status" -eq 10 ]
}

@test "tqship: usage, unknown column, no table, a version 7 server" {
    run_ship -x
    [ "$status" -eq 1 ] && [ "${lines[-1]}" = "Usage: tqship [-t <title>] [table] [col]..." ]
    run_ship - nosuch < stock
    [ "$status" -eq 1 ] && [ "$output" = 'tqship: Unknown column "nosuch" in table "-"' ]
    run_ship nosuch
    [ "$status" -eq 2 ]
    restart_stub 7
    run_ship < stock
    [ "$status" -eq 1 ] && [ "$output" = "tqship: Deskvane version 8 or later is required - version 7 is running" ]
    ! grep -q Export "$STUB_TRANSCRIPT"
}
