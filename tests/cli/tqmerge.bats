#!/usr/bin/env bats
# tqmerge: join of two tables, table 2 held in memory, table 1 streamed.

load helper

setup() {
    setup_velkor
    export DBDIR=$FIXTURES/joins/dict DBTABDIR=$FIXTURES/joins/db
}

# stream FILE HEADER-ASSIGNMENTS ROW...: writes a table stream.
stream() {
    local f=$1 h=$2
    shift 2
    { printf ': !DB; %s\n' "$h"; printf '%s\n' "$@"; } > "$f"
}

@test "default join column: first of table 2 also in table 1; chain order last row first" {
    # Code precedes Name in codes, so the join is on Code; k1 has rows
    # "first a", "first b", "first c" in codes.
    run tqmerge items codes
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP='$T'; DBCOLS='Id${T}Name${T}Qty${T}Code${T}Desc${T}Name'; DBHDR='Number${T}Item${T}Quantity${T}Code${T}Desc${T}Name'; DBFMT='4n${T}12s${T}5n${T}5s${T}${T}';" ]
    [ "${lines[1]}" = "1${T}bolt${T}10${T}k1${T}first c${T}D" ]
    [ "${lines[2]}" = "1${T}bolt${T}10${T}k1${T}first a${T}A" ]
    [ "${lines[3]}" = "1${T}bolt${T}10${T}k1${T}first b${T}B" ]
    [ "${lines[4]}" = "2${T}nut${T}20${T}k2${T}second${T}C" ]
    [ "${#lines[@]}" -eq 5 ]
}

@test "labels and formats of the first table are not inherited by the second" {
    # codes has neither DBHDR nor DBFMT: its columns carry their names as
    # labels and no formats, whichever order the tables come in.
    run tqmerge codes items Code
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP='$T'; DBCOLS='Desc${T}Name${T}Code${T}Id${T}Name${T}Qty'; DBHDR='Desc${T}Name${T}Code${T}Number${T}Item${T}Quantity'; DBFMT='${T}${T}${T}4n${T}12s${T}5n';" ]
    [ "${lines[1]}" = "first a${T}A${T}k1${T}1${T}bolt${T}10" ]
    # Without a join column the first of items' columns in codes is Name.
    run tqmerge -h codes items
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
}

@test "outer join and empty join values: -n and -N" {
    # items row 3 has an empty Code, row 4 the code k9 that codes lacks;
    # codes has one row with an empty Code.
    while IFS='|' read -r opts want; do
        run tqmerge -h $opts items codes -o Id Desc
        [ "$status" -eq 0 ]
        [ "$(echo "$output" | tr '\t\n' ':,')" = "$want" ] || { echo "$opts: $output"; false; }
    done <<'CASES'
|1:first c,1:first a,1:first b,2:second,
-n|1:first c,1:first a,1:first b,2:second,3:,4:,
-N|1:first c,1:first a,1:first b,2:second,3:blank,
-n -N|1:first c,1:first a,1:first b,2:second,3:blank,4:,
CASES
}

@test "explicit join columns, -o lists and -p" {
    stream t1 "DBSEP='|'; DBCOLS='Id|Name|Ref';" "1|one|a" "2|two|b" "3|three|a"
    stream t2 "DBCOLS='Key${T}Name${T}Text';" "a${T}alpha${T}x" "b${T}beta${T}y"
    # Two names: Ref in table 1, Key in table 2.  Name comes from table 1.
    run tqmerge @t1 @t2 Ref Key -o Name Text Key
    [ "$status" -eq 0 ]
    [ "$output" = ": !DB; DBSEP='|'; DBCOLS='Name|Text|Key';
one|x|a
two|y|b
three|x|a" ]
    # One name followed by -o: Name in both tables; no partner, no row.
    run tqmerge -h @t1 @t2 Name -o Id
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    # The default list with a prefix: table 1's separator throughout.
    run tqmerge -p x_ @t1 @t2 Ref Key
    [ "${lines[0]}" = ": !DB; DBSEP='|'; DBCOLS='Id|Name|Ref|x_Name|x_Text';" ]
    [ "${lines[1]}" = "1|one|a|alpha|x" ]
    # -l is accepted and ignored.
    run tqmerge -l -h @t1 @t2 Ref Key -o Id
    [ "$output" = $'1\n2\n3' ]
}

@test "tables from standard input and from a command" {
    stream in "DBCOLS='K${T}V';" "b${T}2" "a${T}1"
    run tqmerge -h - "!printf ': !DB; DBCOLS=\"K${T}W\";\na${T}x\n'" < in
    [ "$status" -eq 0 ]
    [ "$output" = "1${T}a${T}x" ]
}

@test "errors: no join column, unknown columns, usage, tables that cannot be opened" {
    stream a "DBCOLS='X${T}Y';" "1${T}2"
    run tqmerge @a codes
    [ "$status" -eq 1 ]
    [ "$output" = "tqmerge: No matching join column." ]
    run tqmerge items codes Qty
    [ "$status" -eq 1 ]
    [ "$output" = 'tqmerge: Unknown column "Qty" in table "codes"' ]
    run tqmerge items codes Code -o Id Nope
    [ "$status" -eq 1 ]
    [ "$output" = 'tqmerge: Unknown column - "Nope"' ]
    run tqmerge items @missing
    [ "$status" -eq 1 ]
    [[ "$output" = 'tqmerge: Can'"'"'t access table "@missing" - '* ]]
    usage="Usage: tqmerge [-hnNp] <table1> <table2> [jcol1 [jcol2]] [-o col...]"
    # Options end at the first operand: a trailing -h is one operand too many.
    for args in "items" "items codes Code -o" "items codes -o" "items codes Code Code Id" "items codes -h" "-x items codes"; do
        run tqmerge $args
        [ "$status" -eq 1 ] || { echo "$args: $status"; false; }
        [ "${lines[-1]}" = "$usage" ] || { echo "$args: $output"; false; }
    done
}

@test "a write error is reported with status 1" {
    run sh -c 'tqmerge items codes > /dev/full'
    [ "$status" -eq 1 ]
    [[ "$output" = "tqmerge: Write error - "* ]]
}
