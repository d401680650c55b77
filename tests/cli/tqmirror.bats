#!/usr/bin/env bats
# tqmirror: a target table brought in line with a source table by key, or
# an application's copy of a table with its distribution copy.
load helper
bats_require_minimum_version 1.5.0

setup() {
    setup_velkor
    setup_app
    printf "DBCOLS='Code\tName\tQty'\nDBKEY=Code\n" > dict/src.dc
    # The target's own DBKEY names another column: the source's is used.
    printf "DBCOLS='Code\tName\tQty\tNote'\nDBKEY=Name\n" > dict/dst.dc
    # k twice (the second is ignored); s1 s2 s3 are not in the target; the
    # row without a key takes no part.
    printf 'a\tApple\t1\nb\tBanana\t\nk\tKiwi\t3\nk\tKiwi2\t4\ns1\tS1\t1\ns2\tS2\t2\ns3\tS3\t3\n\tNone\t0\n' > db/src
    printf 'b\tOld\t9\tn1\nx\tX\t5\tn2\na\tA\t0\tn3\n\tE\t1\tn4\nk\tK\t0\tn5\n' > db/dst
    cp db/dst dst.orig
}

teardown() {
    [ -z "${holder:-}" ] || kill "$holder" 2>/dev/null || true
    teardown_velkor
}

unchanged() { cmp db/dst dst.orig && [ "$(ls -A db | tr '\n' ' ')" = "dst src " ]; }

@test "matched rows updated, unmatched marked, the rest appended last first" {
    run --separate-stderr tqmirror src dst
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    [ "$stderr" = 'tqmirror: WARNING: Duplicate entry in table src - Code="k" - 2nd ignored' ]
    [ "$(cat db/dst)" = "b${T}Banana${T}${T}n1
?x${T}X${T}5${T}n2
a${T}Apple${T}1${T}n3
?${T}E${T}1${T}n4
k${T}Kiwi${T}3${T}n5
s3${T}S3${T}3${T}
s2${T}S2${T}2${T}
s1${T}S1${T}1${T}" ]
    [ "$(ls -A db | tr '\n' ' ')" = "dst src " ]

    # Run again: ?x and ? are not looked up and stay; nothing is appended.
    cp db/dst once
    run --separate-stderr tqmirror src dst
    [ "$status" -eq 0 ]
    cmp db/dst once

    # Two target rows with the duplicated key both take the first one's values.
    printf 'k\tA\t0\tn\nk\tB\t0\tn\n' > db/dst
    run --separate-stderr tqmirror -i src dst
    [ "$status" -eq 0 ]
    [ "$(cat db/dst)" = "k${T}Kiwi${T}3${T}n
k${T}Kiwi${T}3${T}n" ]
}

@test "-D drops unmatched rows and rows without a key; -n keeps target values for empty ones" {
    run tqmirror -D src dst
    [ "$status" -eq 0 ]
    [ "$(cut -f1 db/dst | tr '\n' ' ')" = "b a k s3 s2 s1 " ]
    cp dst.orig db/dst
    run tqmirror -n src dst
    [ "$status" -eq 0 ]
    [ "$(sed -n 1p db/dst)" = "b${T}Banana${T}9${T}n1" ]
}

@test "-i appends nothing, marks nothing and runs no sort; -d fills unmapped columns from the environment" {
    echo "DBSORT='--no-such-option'" >> dict/dst.dc
    run tqmirror -i src dst
    [ "$status" -eq 0 ]
    [ "$(cat db/dst)" = "b${T}Banana${T}${T}n1
x${T}X${T}5${T}n2
a${T}Apple${T}1${T}n3
${T}E${T}1${T}n4
k${T}Kiwi${T}3${T}n5" ]

    sed -i '$d' dict/dst.dc
    cp dst.orig db/dst
    Note=from-env Qty=ignored run tqmirror -d -r src dst
    [ "$status" -eq 0 ]
    [ "$(sed -n '6,$p' db/dst)" = "s3${T}S3${T}3${T}from-env
s2${T}S2${T}2${T}from-env
s1${T}S1${T}1${T}from-env" ]
    [ "$(sed -n 5p db/dst)" = "k${T}Kiwi${T}3${T}n5" ]

    # An environment value that would break its row is refused.
    cp dst.orig db/dst
    Note=$'two\nlines' run --separate-stderr tqmirror -d src dst
    [ "$status" -eq 1 ]
    [ "${stderr##*$'\n'}" = 'tqmirror: Value for column "Note" holds the separator or a newline' ]
    unchanged
}

@test "keys as operands: the key text of several columns; the source's DBKEY, never the caller's" {
    printf "DBCOLS='Code\tDate\tQty'\n" > dict/s2.dc
    printf "DBCOLS='Code\tDate\tQty'\n" > dict/t2.dc
    printf 'a\t1\t10\na\t2\t20\n' > db/s2
    printf 'a\t2\t0\na\t3\t0\n' > db/t2
    run tqmirror s2 t2 Code Date
    [ "$status" -eq 0 ]
    [ "$(cat db/t2)" = "a${T}2${T}20
?a${T}3${T}0
a${T}1${T}10" ]

    # The target's dictionary has DBKEY, the caller too: neither counts.
    printf "DBKEY=Code\n" >> dict/t2.dc
    DBKEY=Code run --separate-stderr tqmirror s2 t2
    [ "$status" -eq 1 ]
    [ "$stderr" = "tqmirror: No key specified." ]
    printf "DBKEY=''\n" >> dict/s2.dc
    run --separate-stderr tqmirror s2 t2
    [ "$status" -eq 1 ]
    [ "$stderr" = "tqmirror: No key specified." ]
}

@test "a source from standard input; a source with another separator" {
    { echo ": !DB; DBSEP=','; DBCOLS='Code,Qty,Name';"; printf 'a,7,Ant\nz,8,Zed\nz,9,Zed2\n'; } > in
    run --separate-stderr tqmirror - dst Code < in
    [ "$status" -eq 0 ]
    [ "$stderr" = 'tqmirror: WARNING: Duplicate entry in table <stdin> - Code="z" - 2nd ignored' ]
    [ "$(sed -n 3p db/dst)" = "a${T}Ant${T}7${T}n3" ]
    [ "$(sed -n '$p' db/dst)" = "z${T}Zed${T}8${T}" ]

    # A value holding the target's separator would break its row.
    cp dst.orig db/dst
    printf ": !DB; DBSEP=','; DBCOLS='Code,Name';\na,A\tpple\n" > in
    run --separate-stderr tqmirror - dst Code < in
    [ "$status" -eq 1 ]
    [ "$stderr" = 'tqmirror: Value for column "Name" holds the separator or a newline' ]
    unchanged
}

@test "DBSORT re-sorts the rows, sort run without a shell; a failing sort leaves the target" {
    echo "DBSORT=\"-t '$T' +1 -2\"" >> dict/dst.dc
    run tqmirror src dst
    [ "$status" -eq 0 ]
    [ "$(cut -f2 db/dst | tr '\n' ' ')" = "Apple Banana E Kiwi S1 S2 S3 X " ]
    [ "$(ls -A db | tr '\n' ' ')" = "dst src " ]

    cp dst.orig db/dst
    # Words that a shell would run; an option sort refuses; an open quote.
    for dbsort in "'-k \$(touch ran)'" "--no-such-option" "\"'-t\""; do
        echo "DBSORT=$dbsort" >> dict/dst.dc
        run --separate-stderr tqmirror src dst
        [ "$status" -eq 1 ]
        [ "${stderr##*$'\n'}" = "tqmirror: Sort failed." ]
        unchanged
        [ ! -e ran ]
    done
    echo "DBSORT=+1" >> dict/dst.dc
    run --separate-stderr env PATH=/nonexistent "$(command -v tqmirror)" src dst
    [ "$status" -eq 1 ]
    [ "${stderr##*$'\n'}" = "tqmirror: Sort failed." ]
    unchanged
}

@test "a failed write of the copy: Write error, status 1, target unchanged" {
    awk 'BEGIN { for (i = 1; i <= 5000; i++) printf "r%05d\tname of row %d\t%d\tnote\n", i, i, i }' > db/dst
    cp db/dst dst.orig
    run sh -c 'ulimit -f 100 && trap "" XFSZ && exec tqmirror src dst'
    [ "$status" -eq 1 ]
    [[ "$output" == *"tqmirror: Write error - File too large"* ]] || { echo "$output"; false; }
    unchanged
}

@test "a target held by another lock identity is not written; our own lock is no bar" {
    sleep 60 3>&- &
    holder=$!
    printf 'testhost\t%d\tdst\n' "$holder" > db/@dst
    run --separate-stderr tqmirror -w 0 src dst
    [ "$status" -eq 1 ]
    [ "$stderr" = 'tqmirror: Can'"'"'t access table "dst" - Table is locked' ]
    cmp db/dst dst.orig
    # The source stream's header cannot lend the command the holder's identity.
    { printf ": !DB; DBSEP='\t'; DBCOLS='Code\tName\tQty'; DBKEY=Code; DBLOCKID=%d;\n" "$holder"
      cat db/src; } > src.stream
    run --separate-stderr tqmirror -w 0 - dst < src.stream
    [ "$status" -eq 1 ]
    [ "$stderr" = 'tqmirror: Can'"'"'t access table "dst" - Table is locked' ]
    cmp db/dst dst.orig
    DBLOCKID=$holder run tqmirror -w 0 src dst
    [ "$status" -eq 0 ]
    [ "$(sed -n 2p db/dst)" = "?x${T}X${T}5${T}n2" ]
}

@test "errors: usage, a target of -, missing tables and key columns" {
    for args in "" "-x src dst" "-w"; do
        run --separate-stderr tqmirror $args
        [ "$status" -eq 1 ]
        [ "${stderr##*$'\n'}" = "Usage: tqmirror [-DdinrUu] [-w <waittime>] <table1> [<table2>]" ]
    done
    run --separate-stderr tqmirror src -
    [ "$status" -eq 1 ]
    [ "$stderr" = 'tqmirror: Only the first table can be "-".' ]
    run --separate-stderr tqmirror src dst Code Date
    [ "$status" -eq 1 ]
    [ "$stderr" = 'tqmirror: Unknown column "Date" in table "src"' ]
    printf "DBCOLS='Id\tName'\n" > dict/dst.dc
    run --separate-stderr tqmirror src dst
    [ "$status" -eq 1 ]
    [ "$stderr" = 'tqmirror: Unknown column "Code" in table "dst"' ]
    for args in "nosuch dst" "src nosuch"; do
        run --separate-stderr tqmirror $args
        [ "$status" -eq 1 ]
        [[ "$stderr" == *"Can't access table \"nosuch\""* ]]
    done
    unchanged
}

# One-table mode: the application's copy in app/db, the distribution copy
# in app/distrib.db, both found through APPL_PATH.
one_table_setup() {
    unset DBDIR DBTABDIR
    export APPL_PATH=$TEST_DIR/app
    mkdir -p app/dict app/db app/distrib.db
    printf "DBCOLS='Item\tPrice\tUnit'\nDBKEY=Item\n" > app/dict/prices.dc
    printf 'apple\t3\tkg\npear\t4\t\nfig\t\tbox\n\t1\tnone\nplum\t6\tkg\n' > app/distrib.db/prices
    printf 'pear\t5\tkg\nfig\t2\t\nkiwi\t9\tkg\n' > app/db/prices
}

@test "one table: rows the distribution adds are appended, nothing else changes by default" {
    one_table_setup
    run tqmirror prices
    [ "$status" -eq 0 ]
    # The row with an empty key takes part as well.
    [ "$(cat app/db/prices)" = "pear${T}5${T}kg
fig${T}2${T}
kiwi${T}9${T}kg
plum${T}6${T}kg
${T}1${T}none
apple${T}3${T}kg" ]
}

@test "one table: -u fills empty fields, -U takes the non-empty values" {
    one_table_setup
    run tqmirror -u -i prices
    [ "$status" -eq 0 ]
    [ "$(cat app/db/prices)" = "pear${T}5${T}kg
fig${T}2${T}box
kiwi${T}9${T}kg" ]
    printf 'pear\t5\tkg\nfig\t2\t\nkiwi\t9\tkg\n' > app/db/prices
    run tqmirror -U -i prices
    [ "$status" -eq 0 ]
    [ "$(cat app/db/prices)" = "pear${T}4${T}kg
fig${T}2${T}box
kiwi${T}9${T}kg" ]
}

@test "one table: without an own copy nothing changes; DBTABDIR is restored; virtual tables refused" {
    one_table_setup
    rm app/db/prices
    cp app/distrib.db/prices distrib.orig
    run tqmirror prices
    [ "$status" -eq 0 ]
    cmp app/distrib.db/prices distrib.orig
    [ -z "$(ls -A app/db)" ]
    [ "$(ls -A app/distrib.db)" = prices ]

    # The target is found along the caller's DBTABDIR again.
    mkdir app/mine
    printf 'pear\t5\tkg\n' > app/mine/prices
    DBTABDIR=+:mine:distrib.db run tqmirror -i -U prices
    [ "$status" -eq 0 ]
    [ "$(cat app/mine/prices)" = "pear${T}4${T}kg" ]

    printf "DBCOLS='Item\tPrice'\nDBKEY=Item\nDBTABFILE='!cat \$APPL_PATH/distrib.db/prices'\n" > app/dict/prices.dc
    run --separate-stderr tqmirror prices
    [ "$status" -eq 1 ]
    [ "$stderr" = "tqmirror: Table cannot be virtual" ]
}
