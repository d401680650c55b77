#!/usr/bin/env bats
# tqsubst: rows replaced by key, the merge pass in table order, sorted and
# environment input, the trigger, the messages and statuses.
load helper
TABLE=stock  # the table that unchanged and table_is look at

# stock: Part Shop Qty, key Part Shop; P1 twice at Oslo.
setup() {
    setup_velkor
    setup_app
    dict "DBKEY='Part${T}Shop'"
    printf 'P1\tBern\t5\nP1\tOslo\t7\nP1\tOslo\t8\nP2\tBern\t1\nP3\tRome\t2\n' > db/stock
    cp db/stock stock.orig
}

# dict LINE...: the stock dictionary with these lines after DBCOLS.
dict() {
    { printf "DBCOLS='Part\tShop\tQty'\n"; printf '%s\n' "$@"; } > dict/stock.dc
}

@test "input rows replace the first rows below the previous match with their key values" {
    # Two rows with the same key replace the first two, in order; a row
    # equal to the table row still replaces it; a last line without its
    # newline is stored with one.
    run tqsubst stock < <(printf 'P1\tOslo\t70\nP1\tOslo\t80\nP3\tRome\t2')
    [ "$status" -eq 0 ] && [ -z "$output" ]
    table_is 'P1\tBern\t5\nP1\tOslo\t70\nP1\tOslo\t80\nP2\tBern\t1\nP3\tRome\t2\n'
    [ "$(ls -A db)" = stock ]

    # Key columns after the table take the place of DBKEY; text beyond the
    # last column is kept when no key column is the last column.
    run tqsubst stock Shop <<< "P9${T}Rome${T}3${T}extra"
    [ "$status" -eq 0 ]
    [ "$(tail -n 1 db/stock)" = "P9${T}Rome${T}3${T}extra" ]
    # ... and dropped when the last column is a key column.
    run tqsubst stock Qty <<< "P7${T}Bern${T}1${T}extra"
    [ "$status" -eq 0 ]
    [ "$(sed -n 4p db/stock)" = "P7${T}Bern${T}1" ]
}

@test "an input row without a match below the previous one gives status 5 and changes nothing" {
    for input in "P1${T}Oslo${T}1
P1${T}Oslo${T}2
P1${T}Oslo${T}3" "P2${T}Bern${T}9
P1${T}Bern${T}9" "P4${T}Bern${T}1" ": !DB; DBSEP='$T';"; do
        run tqsubst stock <<< "$input"
        [ "$status" -eq 5 ]
        [ "$output" = "tqsubst: Couldn't find matching row." ]
        unchanged
    done
}

@test "key column errors and usage errors" {
    run tqsubst stock Part Bogus < /dev/null
    [ "$status" -eq 1 ] && [ "$output" = 'tqsubst: Unknown column "Bogus" in table "stock"' ]
    dict
    run tqsubst stock < /dev/null
    [ "$status" -eq 1 ] && [ "$output" = 'tqsubst: No key specified.' ]
    # An empty DBKEY is one empty name, which is no column.
    dict "DBKEY="
    run tqsubst stock < /dev/null
    [ "$status" -eq 1 ] && [ "$output" = 'tqsubst: Unknown column "" in table "stock"' ]
    # Sixteen key columns are the most.
    run tqsubst stock $(for i in $(seq 17); do echo Part; done) < /dev/null
    [ "$status" -eq 1 ] && [ "$output" = 'tqsubst: More than 16 key columns for table stock' ]
    run tqsubst stock $(for i in $(seq 16); do echo Part; done) <<< "P2${T}x${T}y"
    [ "$status" -eq 0 ]
    cp db/stock stock.orig
    for args in "" "-a stock" "-x stock"; do
        # shellcheck disable=SC2086
        run tqsubst $args < /dev/null
        [ "$status" -eq 1 ]
        [ "${lines[${#lines[@]}-1]}" = "Usage: tqsubst [-es] [-w <waittime>] <table> [col1 col2 ...]" ]
    done
    unchanged
}

@test "-e replaces the row with the column variables' key values" {
    Part=P2 Shop=Bern Qty=10 run tqsubst -e -s -n stock < /dev/null
    [ "$status" -eq 0 ]
    table_is 'P1\tBern\t5\nP1\tOslo\t7\nP1\tOslo\t8\nP2\tBern\t10\nP3\tRome\t2\n'
    cp db/stock stock.orig
    Part=P2 run tqsubst -e stock < /dev/null
    [ "$status" -eq 5 ]
    unchanged
    for bad in "1${T}2" $'1\n2'; do
        Part=P2 Shop=Bern Qty=$bad run tqsubst -e stock < /dev/null
        [ "$status" -eq 1 ]
        [ "$output" = 'tqsubst: Value for column "Qty" holds the separator or a newline' ]
        unchanged
    done
}

@test "-s sorts the input with DBSORT first; without DBSORT it reads the input as it comes" {
    input="P3${T}Rome${T}20
P1${T}Bern${T}50"
    dict "DBKEY=Part" "DBSORT='+0 -1'"
    run tqsubst -s stock <<< "$input"
    [ "$status" -eq 0 ]
    table_is 'P1\tBern\t50\nP1\tOslo\t7\nP1\tOslo\t8\nP2\tBern\t1\nP3\tRome\t20\n'
    cp db/stock stock.orig
    dict "DBKEY=Part" "DBSORT="
    run tqsubst -s stock <<< "$input"
    [ "$status" -eq 5 ]
    unchanged
    # A sort that fails ends the command without a commit.
    dict "DBKEY=Part" "DBSORT='--no-such-option'"
    run tqsubst -s stock <<< "$input"
    [ "$status" -eq 1 ]
    [ "${lines[${#lines[@]}-1]}" = "tqsubst: Sort failed." ]
    unchanged
    dict "DBKEY=Part" "DBSORT='+0 -1'"
    PATH=/nonexistent run "$VELKOR_BIN/tqsubst" -s stock <<< "$input"
    [ "$status" -eq 1 ]
    [ "$output" = "tqsubst: Couldn't sort input - No such file or directory" ]
    unchanged
}

@test "the trigger sees the input row and the replaced row; its row is the table's columns" {
    dict "DBKEY=Part" "DBTRIG='echo \"\$DB_OP \$Part \$Shop \$Qty / \$_Part \$_Shop \$_Qty\" >> trig.log'"
    run tqsubst stock <<< "P1${T}Lund
P3${T}Rome${T}4${T}extra"
    [ "$status" -eq 0 ]
    [ "$(cat trig.log)" = "Change P1 Lund  / P1 Bern 5
Change P3 Rome 4 / P3 Rome 2" ]
    table_is 'P1\tLund\t\nP1\tOslo\t7\nP1\tOslo\t8\nP2\tBern\t1\nP3\tRome\t4\n'

    # A trigger that fails or is killed stops the commit, without a message.
    cp db/stock stock.orig
    for trig in 'exit 3' 'kill -KILL $$'; do
        dict "DBKEY=Part" "DBTRIG='[ \"\$Part\" = P1 ] || $trig'"
        run tqsubst stock <<< "P1${T}x${T}1
P2${T}y${T}2"
        [ "$status" -eq 1 ] && [ -z "$output" ]
        unchanged
    done
}

@test "the demo's orders: rows found by both key columns of DBKEY" {
    cp -r "$VELKOR_SOURCE/demo" demo
    unset DBDIR DBTABDIR
    export APPL_PATH=$TEST_DIR/demo
    run tqsubst orders <<< "O1002|Kestrel Homes|P210|20|20261106"
    [ "$status" -eq 0 ]
    diff <(grep -v 'O1002|Kestrel Homes|P210' "$VELKOR_SOURCE/demo/db/orders") \
        <(grep -v 'O1002|Kestrel Homes|P210' demo/db/orders)
    [ "$(sed -n 4p demo/db/orders)" = "O1002|Kestrel Homes|P210|20|20261106" ]
}
