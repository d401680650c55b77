#!/usr/bin/env bats
# tqremove: input rows delete equal table rows below the previous match;
# sorted input, the row from the environment, the trigger, failures.
load helper
TABLE=items  # the table that unchanged and table_is look at

# items: rows 41, 42 (twice, equal), 43 with an empty last field, 50.
setup() {
    setup_velkor
    unset DB_OP Id Status Note _Id _Status _Note
    mkdir dict db
    printf "DBCOLS='Id\tStatus\tNote'\nDBSORT='-t \"\t\" +0 -1'\n" > dict/items.dc
    printf '41\topen\tfirst\n42\topen\tsame\n42\topen\tsame\n43\tnew\t\n50\tdone\tlast\n' > db/items
    cp db/items items.orig
}

# rows ROW...: the rows, fields given with "|" for tabs, one a line.
rows() { printf '%s\n' "$@" | tr '|' '\t'; }

# removes EXPECTED_STATUS EXPECTED_TABLE INPUT_ROW...: tqremove over the
# input rows, then the table's rows compared ("=" for unchanged).
removes() {
    local want=$1 table=$2
    shift 2
    run tqremove items < <(rows "$@")
    [ "$status" -eq "$want" ] || { echo "input $*: status $status: $output"; return 1; }
    if [ "$table" = = ]; then
        unchanged || { echo "input $*: table changed"; return 1; }
    else
        [ "$(cat db/items)" = "$(rows $table)" ] || { echo "input $*: table"; cat db/items; return 1; }
        [ "$(ls -A db)" = items ]
    fi
}

@test "input rows delete the first equal table row below the previous match" {
    # One row; two rows; two equal input rows take both equal table rows;
    # a short input row matches a row whose missing fields are empty.
    # Each line: the table afterwards ; the input rows.
    while IFS=';' read -r table inputs; do
        cp items.orig db/items
        removes 0 "$table" $inputs
    done <<'EOF'
42|open|same 42|open|same 43|new| 50|done|last ; 41|open|first
41|open|first 42|open|same 43|new| ; 42|open|same 50|done|last
41|open|first 43|new| 50|done|last ; 42|open|same 42|open|same
41|open|first 42|open|same 42|open|same 50|done|last ; 43|new
EOF
    # No input: the table is rewritten as it was.
    cp items.orig db/items
    run tqremove items </dev/null
    [ "$status" -eq 0 ] && [ -z "$output" ]
    unchanged
}

@test "fields beyond the last column are not compared" {
    printf '60\tx\ty\tbeyond\n' >> db/items
    run tqremove items < <(rows '60|x|y|other' '41|open|first|more')
    [ "$status" -eq 5 ]  # 41 lies above 60
    run tqremove items < <(rows '41|open|first|more' '60|x|y|other')
    [ "$status" -eq 0 ]
    [ "$(cat db/items)" = "$(rows '42|open|same' '42|open|same' '43|new|' '50|done|last')" ]
}

@test "an input row without an equal row below the previous match: status 5, nothing deleted" {
    for inputs in "41|open|first 41|open|FIRST" "43|new| 41|open|first" "42|open|same 42|open|same 42|open|same" \
                  "41|open" "50|done|las" "Id|Status|Note"; do
        run tqremove items < <(rows $inputs)
        [ "$status" -eq 5 ] || { echo "$inputs: $status"; false; }
        [ "$output" = "tqremove: Couldn't find matching row." ] || { echo "$inputs: $output"; false; }
        unchanged
    done
    # A stream header is a row like any other.
    run tqremove items < <(printf ': !DB; DBCOLS='"'"'Id'"'"';\n41\topen\tfirst\n')
    [ "$status" -eq 5 ]
    unchanged
}

@test "-s sorts the input rows with DBSORT first" {
    run tqremove -s items < <(rows '50|done|last' '43|new|' '41|open|first')
    [ "$status" -eq 0 ]
    [ "$(cat db/items)" = "$(rows '42|open|same' '42|open|same')" ]

    # Without DBSORT the input is read as it comes.
    cp items.orig db/items
    printf "DBCOLS='Id\tStatus\tNote'\n" > dict/items.dc
    run tqremove -s items < <(rows '50|done|last' '41|open|first')
    [ "$status" -eq 5 ]
    unchanged

    # sort cannot be started.
    printf "DBCOLS='Id\tStatus\tNote'\nDBSORT='-r'\n" > dict/items.dc
    run env PATH=/nonexistent "$VELKOR_BIN/tqremove" -s items </dev/null
    [ "$status" -eq 1 ]
    [[ $output == "tqremove: Couldn't sort input - "* ]]
    unchanged
}

@test "-e deletes the row named by the column variables" {
    Id=42 Status=open Note=same run tqremove -e items </dev/null
    [ "$status" -eq 0 ]
    [ "$(cat db/items)" = "$(rows '41|open|first' '42|open|same' '43|new|' '50|done|last')" ]
    # An unset variable is an empty field; -s has no effect with -e.
    Id=43 Status=new run tqremove -e -s items
    [ "$status" -eq 0 ]
    [ "$(cat db/items)" = "$(rows '41|open|first' '42|open|same' '50|done|last')" ]
    run tqremove -e items
    [ "$status" -eq 5 ]
}

@test "the trigger runs for each deleted row with DB_OP=Delete and the table row's values" {
    printf "DBCOLS='Id\tStatus\tNote'\nDBTRIG='echo \"\$DB_OP \$Id \$Status \$Note [\${_Id-unset}]\" >> trig.log'\n" > dict/items.dc
    printf '60\tx\ty\tbeyond\n' >> db/items
    run tqremove items < <(rows '42|open|same' '60|x|y|other')
    [ "$status" -eq 0 ]
    [ "$(cat trig.log)" = "Delete 42 open same [unset]
Delete 60 x y [unset]" ]

    # An empty DBTRIG runs nothing and sets no DB_OP.
    printf "DBCOLS='Id\tStatus\tNote'\nDBTRIG=''\n" > dict/items.dc
    run tqremove items < <(rows '41|open|first')
    [ "$status" -eq 0 ]
    [ "$(wc -l < trig.log)" -eq 2 ]
}

@test "a failing trigger: status 1 without a message, table unchanged" {
    printf "DBCOLS='Id\tStatus\tNote'\nDBTRIG='[ \"\$Id\" != 43 ] || exit 3'\n" > dict/items.dc
    run tqremove items < <(rows '41|open|first' '43|new|')
    [ "$status" -eq 1 ] && [ -z "$output" ]
    unchanged
}

@test "usage, options and a locked table" {
    usage='Usage: tqremove [-es] [-w <waittime>] <table>'
    for args in "" "items items" "-a items" "-w"; do
        run tqremove $args </dev/null
        [ "$status" -eq 1 ] && [[ $output == *"$usage" ]] || { echo "$args: $output"; false; }
    done
    run tqremove -n items < <(rows '41|open|first')
    [ "$status" -eq 0 ]

    cp items.orig db/items
    DBLOCKID=$$ tqhold items
    SECONDS=0
    run tqremove -w 0 items < <(rows '41|open|first')
    [ "$status" -eq 1 ] && [ "$SECONDS" -le 1 ]
    [[ $output == *'Can'\''t access table "items" - Table is locked' ]]
    cmp db/items items.orig

    run tqremove nosuch </dev/null
    [ "$status" -eq 1 ]
}

@test "a row of a blank-separated table is deleted; comments and spacing of the others stay" {
    printf "DBTYPE=1\nDBSEP=' '\nDBCOLS='Host Addr'\n" > dict/hosts.dc
    printf "# hosts\nalpha   10.0.0.1   # main\n\nbeta 10.0.0.2\ngamma 10.0.0.3\n" > db/hosts
    run tqremove hosts <<< "beta 10.0.0.2"
    [ "$status" -eq 0 ]
    [ "$(cat db/hosts)" = "$(printf "# hosts\nalpha   10.0.0.1   # main\n\ngamma 10.0.0.3")" ]
}
