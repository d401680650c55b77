#!/usr/bin/env bats
# tqorder: the header first, then the system's sort over the rows.
load helper
bats_require_minimum_version 1.5.0

HDR=": !DB; DBSEP='$T'; DBCOLS='Name${T}City${T}Qty'; DBFMT='10s${T}8${T}5n';"

setup() {
    setup_velkor
    setup_app
    printf "DBCOLS='Name\tCity\tQty'\nDBFMT='10s\t8\t5n'\n" > dict/stock.dc
    printf 'pear\tOslo\t10\napple\tRome\t9\nfig\tOslo\t100\nplum\tBern\t9\n' > db/stock
    { echo "$HDR"; cat db/stock; } > stock.stream
}

@test "without operands standard input is sorted by its first column" {
    run tqorder < stock.stream
    [ "$status" -eq 0 ]
    [ "$output" = "$HDR
apple${T}Rome${T}9
fig${T}Oslo${T}100
pear${T}Oslo${T}10
plum${T}Bern${T}9" ]
}

@test "keys in the order given; number columns numeric; flags passed to sort" {
    run tqorder stock City Qty,r
    [ "$status" -eq 0 ]
    [ "$output" = "$HDR
plum${T}Bern${T}9
fig${T}Oslo${T}100
pear${T}Oslo${T}10
apple${T}Rome${T}9" ]
    run tqorder -h stock Qty Name,r
    [ "$status" -eq 0 ]
    [ "$output" = "plum${T}Bern${T}9
apple${T}Rome${T}9
pear${T}Oslo${T}10
fig${T}Oslo${T}100" ]
}

@test "a column without a format sorts as text" {
    printf "DBCOLS='A${T}B'\n" > dict/plain.dc
    printf 'x\t10\ny\t9\nz\t100\n' > db/plain
    run tqorder -h plain B
    [ "$status" -eq 0 ]
    [ "$output" = "x${T}10
z${T}100
y${T}9" ]
}

@test "-u keeps one row of each run of equal keys" {
    run tqorder -h -u stock Qty
    [ "$status" -eq 0 ]
    [ "${#lines[@]}" -eq 3 ]
    [ "${lines[0]#*${T}*${T}}" = 9 ]
    [ "${lines[1]}" = "pear${T}Oslo${T}10" ]
    [ "${lines[2]}" = "fig${T}Oslo${T}100" ]
}

@test "the header stays on top of rows that sort before it" {
    printf ' blank\tX\t1\n0zero\tY\t2\n!bang\tZ\t3\n' > db/stock
    run tqorder stock
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "$HDR" ]
    [ "${lines[1]}" = " blank${T}X${T}1" ]
    [ "${lines[2]}" = "!bang${T}Z${T}3" ]
    [ "${lines[3]}" = "0zero${T}Y${T}2" ]
}

@test "a key that is no column is refused before anything is written" {
    run --separate-stderr tqorder stock Name Cost,r
    [ "$status" -eq 1 ]
    [ "$output" = "" ]
    [ "$stderr" = "tqorder: Column Cost doesn't exist" ]
}

@test "stream rows are handed to sort unread, from a pipe, a file and a command" {
    # Enough rows that any read-ahead past the header would lose some.
    awk -v T="$T" 'BEGIN { for (i = 3000; i >= 1; i--) printf "n%05d%s%s%s%d\n", i, T, "c", T, i }' > rows
    { echo "$HDR"; cat rows; } > big.stream
    sort -t"$T" -k1,1 rows > want
    cat big.stream | tqorder -h > got1
    tqorder -h @big.stream Name > got2
    tqorder -h '!cat big.stream' Name > got3
    tqorder -h - < big.stream > got4
    cmp want got1 && cmp want got2 && cmp want got3 && cmp want got4
}

@test "a blank-separated table with comments goes to sort through a feeder" {
    printf "DBTYPE=1\nDBSEP=' '\nDBCOLS='Name City Qty'\nDBFMT='10s 8 5n'\n" > dict/notes.dc
    printf '# stock list\npear   Oslo 10\n\n  apple Rome 9 # cheap\nfig Oslo 100\n' > db/notes
    run tqorder notes Qty,r
    [ "$status" -eq 0 ]
    [ "$output" = ": !DB; DBSEP=' '; DBCOLS='Name City Qty'; DBFMT='10s 8 5n';
fig Oslo 100
pear Oslo 10
apple Rome 9" ]
}

@test "the traditional keys work whatever POSIX version the environment asks for" {
    for v in 199209 200112 200809; do
        run env POSIXLY_CORRECT=1 _POSIX2_VERSION=$v tqorder -h stock Qty,r
        [ "$status" -eq 0 ]
        [ "${lines[0]}" = "fig${T}Oslo${T}100" ]
        [ "${lines[3]#*${T}*${T}}" = 9 ]
    done
}

@test "a table without rows gives the header alone" {
    rm db/stock
    export APPL_DB=$TEST_DIR/db
    run tqorder stock Qty
    [ "$status" -eq 0 ]
    [ "$output" = "$HDR" ]
    run tqorder -h stock
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
}

@test "failures: no table, no sort, sort's own status, usage" {
    run tqorder nosuch
    [ "$status" -eq 1 ]
    [[ "$output" == *'Can'"'"'t access table "nosuch"'* ]]

    run --separate-stderr env PATH=/nonexistent "$(command -v tqorder)" -h stock
    [ "$status" -eq 1 ]
    [ "$stderr" = "tqorder: Couldn't exec SORT" ]

    # A flag sort does not know: sort's message and status come through.
    run tqorder -h stock Name,Q
    [ "$status" -eq 2 ]
    [[ "$output" == sort:* ]]

    run tqorder -x stock
    [ "$status" -eq 1 ]
    [ "${lines[-1]}" = "Usage: tqorder [-h] [-u] <table> <col1>[,opts1] <col2>[,opts2] ..." ]
}
