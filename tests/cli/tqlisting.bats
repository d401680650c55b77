#!/usr/bin/env bats
# tqlisting: text, comma-separated and spreadsheet listings of a table.
load helper

setup() {
    setup_velkor
    export APPL_PATH=$FIXTURES/print
}

@test "text form: display formats, labels laid out as text, -u dash line" {
    run tqlisting -u stock
    [ "$status" -eq 0 ]
    [ "$output" = "$(cat <<'EOF'
Code Item            Qty Unit pri Day        When              Time              Entered at       
---- -------------- ---- -------- ---------- ----------------- ----------------- -----------------
A1   Bolt, hex        12     3.14 15/03/24   15/03/24-09:30:00 15/03/24-09:30:05 15/03/24-00:00:00
B2   6" nail           3     0.50                                                ????             
C3   Say "hi", go      0    12.00 ????       01/13/24-12:00:00 31/12/24-23:59:00 01/01/24-00:00:01
EOF
)" ]
}

@test "comma form: date texts, times after a blank, quoted cells" {
    run tqlisting -c stock
    [ "$status" -eq 0 ]
    [ "$output" = "$(cat <<'EOF'
Code,Item,Qty,Unit price,Day,When,Time,Entered at
A1,"Bolt, hex",12,3.14,15-Mar-2024,15-Mar-2024 09:30,15-Mar-2024 09:30:05,15-Mar-2024
B2,"6"" nail",3,0.50,????,????,????,????
C3,"Say ""hi"", go",0,12.00,????,????,31-Dec-2024 23:59,01-Jan-2024 00:00:01
EOF
)" ]
}

@test "spreadsheet form: a date-time column takes two cells, When and Time head Date,Time" {
    run tqlisting -s stock
    [ "$status" -eq 0 ]
    [ "$output" = "$(cat <<'EOF'
Code,Item,Qty,Unit price,Day,Date,Time,Date,Time,Entered at,
A1,"Bolt, hex",12,3.14,15-Mar-2024,15-Mar-2024,09:30,15-Mar-2024,09:30:05,15-Mar-2024,
B2,"6"" nail",3,0.50,????,????,????,????,????,????,????
C3,"Say ""hi"", go",0,12.00,????,????,????,31-Dec-2024,23:59,01-Jan-2024,00:00:01
EOF
)" ]
}

@test "the later of -c and -s wins; chosen columns in their order; -h; no dash line in the comma forms" {
    run tqlisting -s -c -u stock Time Code
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "Time,Code" ]
    [ "${lines[1]}" = "15-Mar-2024 09:30:05,A1" ]
    [ "${lines[2]}" = "????,B2" ]
    [ "${#lines[@]}" -eq 4 ]
    run tqlisting -c -s -h stock Time
    [ "$output" = "$(printf '15-Mar-2024,09:30:05\n????,????\n31-Dec-2024,23:59')" ]
    run tqlisting -hu stock Code Qty
    [ "$output" = "$(printf 'A1     12\nB2      3\nC3      0')" ]
}

@test "a table without formats prints its values as they are stored" {
    run tqlisting plain
    [ "$output" = "$(printf 'Name Note\nAnn   two  blanks, a comma\nBob "quoted"')" ]
    run tqlisting -c plain
    [ "$output" = "$(printf 'Name,Note\nAnn,"two  blanks, a comma"\nBob,"""quoted"""')" ]
}

@test "reads a stream from standard input; an incoming DBEXIT ends it with that status, silently" {
    printf ": !DB; DBSEP=','; DBCOLS='A,B'; DBFMT='3s,8d';\nx,20240102\n" > in.tbl
    run tqlisting -c < in.tbl
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'A,B\nx,02-Jan-2024')" ]
    run tqlisting @in.tbl B
    [ "$output" = "$(printf 'B       \n02/01/24')" ]
    run tqlisting - < "$FIXTURES/streams/failed.tbl"
    [ "$status" -eq 2 ]
    [ "$output" = "" ]
}

@test "-l writes each line while the input is still open" {
    mkfifo in out
    tqlisting -l -c < in > out &
    exec 5> in 6< out
    printf ": !DB; DBCOLS='A';\nfirst\n" >&5
    read -t 10 -r head <&6 || true
    read -t 10 -r line <&6 || true
    exec 5>&- 6<&-
    wait
    [ "$head" = "A" ]
    [ "$line" = "first" ]
}

@test "errors: unknown column, table that cannot be opened, usage" {
    run tqlisting stock Code Nope
    [ "$status" -eq 1 ]
    [ "$output" = 'tqlisting: Unknown column "Nope" in table "stock"' ]
    run tqlisting nosuch
    [ "$status" -eq 1 ]
    [[ "$output" == 'tqlisting: Can'"'"'t access table "nosuch"'* ]]
    run tqlisting -x stock
    [ "$status" -eq 1 ]
    [ "${lines[1]}" = "Usage: tqlisting [-hu] [-s|-c] <table> [col ...]" ]
}

@test "output that cannot be written: Write error with the system's text, status 1, in every form" {
    [ -w /dev/full ] || skip "no /dev/full"
    for opts in -u -c -s "-l -h"; do
        run sh -c "tqlisting $opts stock > /dev/full"
        [ "$status" -eq 1 ] || { echo "$opts: status $status"; false; }
        [ "$output" = "tqlisting: Write error - No space left on device" ] || { echo "$opts: $output"; false; }
    done
}
