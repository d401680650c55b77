#!/usr/bin/env bats
# tqcolumns, tqtally and tqconcat over small tables.
load helper

setup() {
    setup_velkor
    cp -r "$FIXTURES/stream" app
    mkdir app/db/isdir
    export APPL_PATH=$TEST_DIR/app
    TAB=$(printf '\t')
}

@test "tqcolumns without columns writes the header and every row" {
    run tqcolumns wide
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP='|'; DBCOLS='k|name|qty'; DBHDR='Key|Name|Quantity'; DBFMT='4s|10s|5n';" ]
    [ "${lines[1]}" = "k1|one|5" ]
    [ "${lines[2]}" = "k2|two" ]
    [ "${lines[3]}" = "k3|three|7|surplus" ]
    [ "${#lines[@]}" -eq 4 ]
}

@test "tqcolumns projects columns in the order given, repeats included" {
    run tqcolumns wide qty k qty
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP='|'; DBCOLS='qty|k|qty'; DBHDR='Quantity|Key|Quantity'; DBFMT='5n|4s|5n';" ]
    [ "${lines[1]}" = "5|k1|5" ]
    [ "${lines[2]}" = "|k2|" ]
    [ "${lines[3]}" = "7|k3|7" ]
    # All columns in table order: each row cut or filled up to the columns.
    run tqcolumns -h wide k name qty
    [ "$output" = "$(printf 'k1|one|5\nk2|two|\nk3|three|7')" ]
}

@test "tqcolumns -h leaves out the header; -l has no effect" {
    run tqcolumns -h -l ab b
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'x\ny')" ]
}

@test "a value ending in a backslash keeps the assignments after it" {
    # In single quotes a backslash is an ordinary character, in the
    # dictionary as in the header written from it and read back.
    printf "DBCOLS='a${TAB}b'; DBHDR='one${TAB}dir\\\\'; DBFMT='5s${TAB}5s';\n" > app/dict/bs.dc
    printf "DBSEP='\\\\'\nDBCOLS='a\\\\b'\n" > app/dict/bsep.dc
    printf 'x\ty\n' > app/db/bs
    printf 'x\\y\n' > app/db/bsep
    hdr=": !DB; DBSEP='${TAB}'; DBCOLS='a${TAB}b'; DBHDR='one${TAB}dir\\'; DBFMT='5s${TAB}5s';"
    run tqcolumns bs
    [ "$output" = "$(printf '%s\nx\ty' "$hdr")" ]
    tqcolumns bs > first
    run tqcolumns - b a < first
    [ "${lines[0]}" = ": !DB; DBSEP='${TAB}'; DBCOLS='b${TAB}a'; DBHDR='dir\\${TAB}one'; DBFMT='5s${TAB}5s';" ]
    run tqcolumns bsep b
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf ": !DB; DBSEP='\\\\'; DBCOLS='b';\ny")" ]
}

@test "a named table and its stream round-trip through tqcolumns -" {
    tqcolumns wide > first
    tqcolumns - < first > second
    cmp first second
    tqcolumns @first name > third
    [ "$(sed -n 2p third)" = "one" ]
}

@test "tqcolumns errors: usage, unknown column, table that cannot be opened" {
    run tqcolumns
    [ "$status" -eq 1 ]
    [ "$output" = "Usage: tqcolumns [-h] <table> [col1 col2...]" ]
    run tqcolumns -x wide
    [ "$status" -eq 1 ]
    [ "${lines[-1]}" = "Usage: tqcolumns [-h] <table> [col1 col2...]" ]
    run tqcolumns wide k nosuch
    [ "$status" -eq 1 ]
    [ "$output" = 'tqcolumns: Unknown column "nosuch" in table "wide"' ]
    run tqcolumns nosuchtable
    [ "$status" -eq 1 ]
    [[ "$output" == 'tqcolumns: Can'"'"'t access table "nosuchtable" - No such file or directory' ]]
    run tqcolumns dirtab
    [ "$status" -eq 1 ]
    [[ "$output" == *'Can'"'"'t access table "dirtab"'* ]]
}

@test "a missing data file is an empty table" {
    run tqtally nofile
    [ "$status" -eq 0 ]
    [ "$output" = "0" ]
}

@test "tqtally counts rows of named tables and streams" {
    run tqtally wide
    [ "$output" = "3" ]
    run sh -c 'tqcolumns wide | tqtally'
    [ "$output" = "3" ]
    run sh -c 'tqcolumns wide | tqtally -'
    [ "$output" = "3" ]
    run sh -c 'printf ": !DB; DBSEP=\":\"; DBCOLS=\"a:b\";\n" | tqtally'
    [ "$status" -eq 0 ]
    [ "$output" = "0" ]
}

@test "tqtally errors: two operands, an unreadable table" {
    run tqtally a b
    [ "$status" -eq 1 ]
    [ "$output" = "Usage: tqtally <table>" ]
    run sh -c 'echo "no header" | tqtally'
    [ "$status" -eq 1 ]
    [ "$output" = 'tqtally: Can'"'"'t access table "-" - Missing or bad Data Dictionary information' ]
}

@test "tqconcat writes the union of columns with empty fields for missing ones" {
    run tqconcat ab bc
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP='${TAB}'; DBCOLS='a${TAB}b${TAB}c'; DBFMT='3s${TAB}4n${TAB}10s';" ]
    [ "${lines[1]}" = "1${TAB}x${TAB}" ]
    [ "${lines[2]}" = "2${TAB}y${TAB}" ]
    [ "${lines[3]}" = "${TAB}B1${TAB}C1" ]
    [ "${lines[4]}" = "${TAB}B2${TAB}C2" ]
    [ "${#lines[@]}" -eq 5 ]
}

@test "tqconcat -s joins with its separator; -h drops the header" {
    run tqconcat -h -s : bc ab
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'B1:C1:\nB2:C2:\nx::1\ny::2')" ]
    run tqconcat -s : bc
    [ "${lines[0]}" = ": !DB; DBSEP=':'; DBCOLS='b:c'; DBFMT='10s:10s';" ]
}

@test "tqconcat pads short rows and drops fields beyond a table's columns" {
    run tqconcat -h wide ab
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'k1|one|5||\nk2|two|||\nk3|three|7||\n|||1|x\n|||2|y')" ]
    # Tables with all the union's columns, in order.
    run tqconcat -h wide wide
    [ "$output" = "$(printf 'k1|one|5\nk2|two|\nk3|three|7\nk1|one|5\nk2|two|\nk3|three|7')" ]
    run tqconcat -h bc bc
    [ "$output" = "$(printf 'B1:C1\nB2:C2\nB1:C1\nB2:C2')" ]
}

@test "tqconcat of a stream and a table; columns without formats get 10s" {
    run sh -c 'tqcolumns bc | tqconcat - bc'
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP=':'; DBCOLS='b:c'; DBFMT='10s:10s';" ]
    [ "${#lines[@]}" -eq 5 ]
}

@test "tqconcat errors: usage, first table that cannot be opened ends it" {
    run tqconcat
    [ "$status" -eq 1 ]
    [ "$output" = "Usage: tqconcat [-h] table [table ...]" ]
    run tqconcat ab nosuch
    [ "$status" -eq 1 ]
    [ "$output" = 'tqconcat: Can'"'"'t access table "nosuch" - No such file or directory' ]
}

@test "a DBEXIT stream is passed on with its status by every command" {
    for cmd in "tqcolumns -" "tqcolumns - a" "tqtally" "tqconcat -"; do
        run sh -c "printf ': !DB; DBEXIT=3;\n' | $cmd"
        [ "$status" -eq 3 ]
        [ "$output" = ": !DB; DBEXIT=3;" ]
    done
}

@test "write errors are reported, not lost" {
    [ -w /dev/full ] || skip "no /dev/full"
    run sh -c 'tqcolumns wide > /dev/full'
    [ "$status" -eq 1 ]
    [[ "$output" == *"Write error"* ]]
}
