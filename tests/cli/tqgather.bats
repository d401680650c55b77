#!/usr/bin/env bats
# tqgather: consecutive rows with equal keys become one row whose list
# column joins their values.
load helper
bats_require_minimum_version 1.5.0

setup() {
    setup_velkor
    setup_app
    printf "DBCOLS='K\tV\tN'\nDBHDR='Key\tValue\tNote'\nDBFMT='4s\t6s\t3n'\n" > dict/kv.dc
    printf 'k1\ta\tfirst\nk1\tb\tsecond\nk2\tc\tthird\n' > db/kv
}

@test "consecutive rows with equal keys are gathered; the header has no labels" {
    run tqgather kv K V
    [ "$status" -eq 0 ]
    [ "$output" = ": !DB; DBSEP='$T'; DBCOLS='K${T}V'; DBFMT='4s${T}120s';
k1${T}a,b
k2${T}c" ]
    # Only neighbours collapse.
    printf 'k1\ta\t1\nk2\tb\t2\nk1\tc\t3\n' > db/kv
    run tqgather -h kv K V
    [ "$output" = "k1${T}a
k2${T}b
k1${T}c" ]
}

@test "-a keeps every column, taken from the first row of each group" {
    run tqgather -a -s ' + ' -w 30 kv K V
    [ "$status" -eq 0 ]
    [ "$output" = ": !DB; DBSEP='$T'; DBCOLS='K${T}V${T}N'; DBFMT='4s${T}30s${T}3n';
k1${T}a + b${T}first
k2${T}c${T}third" ]
}

@test "every key column must agree; -l is accepted" {
    printf 'k1\ta\tx\nk1\tb\tx\nk1\tc\ty\nk1\t\ty\nk2\td\ty\n' > db/kv
    run tqgather -h -l kv K N V
    [ "$status" -eq 0 ]
    [ "$output" = "k1${T}x${T}a,b
k1${T}y${T}c,
k2${T}y${T}d" ]
}

@test "a list column without a format width; a table without rows; a stream" {
    printf "DBCOLS='K\tV'\n" > dict/plain.dc
    printf 'k\tx\nk\ty\n' > db/plain
    run tqgather plain K V
    [ "$status" -eq 0 ]
    [ "$output" = ": !DB; DBSEP='$T'; DBCOLS='K${T}V'; DBFMT='${T}200s';
k${T}x,y" ]
    : > db/plain
    run tqgather plain K V
    [ "$output" = ": !DB; DBSEP='$T'; DBCOLS='K${T}V'; DBFMT='${T}200s';" ]
    run sh -c 'tqcolumns kv | tqgather -h - K V'
    [ "$output" = "k1${T}a,b
k2${T}c" ]
}

@test "a collected list longer than 16383 characters is an error" {
    awk 'BEGIN { for (i = 0; i < 4; i++) printf "k\t%04095d\t1\n", i }' > db/kv
    run tqgather -h kv K V
    [ "$status" -eq 0 ]
    [ "${#output}" -eq $((2 + 4 * 4096 - 1)) ]
    awk 'BEGIN { printf "j\tx\t1\n"; for (i = 0; i < 5; i++) printf "k\t%04095d\t1\n", i }' > db/kv
    run -1 --separate-stderr tqgather -h kv K V
    [ "$stderr" = 'tqgather: List of column "V" longer than 16383 characters' ]
    [ "$output" = "j${T}x" ]
}

@test "usage errors, unknown columns and tables" {
    run -1 tqgather kv K
    [ "$output" = "Usage: tqgather [-ah] [-s sep] [-w wid] table keycol [keycol..] listcol" ]
    run -1 tqgather -w x kv K V
    [ "$output" = "Usage: tqgather [-ah] [-s sep] [-w wid] table keycol [keycol..] listcol" ]
    run -1 tqgather kv Zip V
    [ "$output" = 'tqgather: Unknown column "Zip" in table "kv"' ]
    run -1 tqgather kv K Zip
    [ "$output" = 'tqgather: Unknown column "Zip" in table "kv"' ]
    run -1 tqgather nosuch K V
    [ "$output" = 'tqgather: Can'"'"'t access table "nosuch" - No such file or directory' ]
    [ -w /dev/full ] || skip "no /dev/full"
    run -1 sh -c 'tqgather kv K V > /dev/full'
    [ "$output" = "tqgather: Write error - No space left on device" ]
}
