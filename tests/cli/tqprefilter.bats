#!/usr/bin/env bats
# tqprefilter: the table copied with "_SeL_" marking the rows whose value
# in one column is listed.
load helper
bats_require_minimum_version 1.5.0

HDR=": !DB; DBSEP='$T'; DBCOLS='Name${T}City${T}Qty'; DBFMT='10s${T}8${T}5n';"
SEL=": !DB; DBSEP='$T'; DBCOLS='Name${T}City${T}Qty${T}_SeL_'; DBFMT='10s${T}8${T}5n${T}0s';"

setup() {
    setup_velkor
    setup_app
    printf "DBCOLS='Name\tCity\tQty'\nDBFMT='10s\t8\t5n'\n" > dict/stock.dc
    printf 'pear\tOslo\t10\napple\tRome\t9\nfig\t\t100\nplum\tBern\t9\n' > db/stock
    { echo "$HDR"; cat db/stock; } > stock.stream
}

@test "operand lists mark the rows with a listed value" {
    run tqprefilter stock City Bern,Oslo Lima
    [ "$status" -eq 0 ]
    [ "$output" = "$SEL
pear${T}Oslo${T}10${T}1
apple${T}Rome${T}9${T}0
fig${T}${T}100${T}0
plum${T}Bern${T}9${T}1" ]
    # From a stream on standard input, a value no row holds marks nothing.
    run tqprefilter - Name kiwi < stock.stream
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "$SEL" ]
    [ "${lines[1]}" = "pear${T}Oslo${T}10${T}0" ]
    [ "${lines[4]}" = "plum${T}Bern${T}9${T}0" ]
}

@test "every character of -s separates; empty pieces are dropped" {
    run tqprefilter -s ';' stock Name 'pear;Oslo;;fig;' ';'
    [ "$status" -eq 0 ]
    [ "$output" = "$SEL
pear${T}Oslo${T}10${T}1
apple${T}Rome${T}9${T}0
fig${T}${T}100${T}1
plum${T}Bern${T}9${T}0" ]
    run tqprefilter -s ':/' stock Qty ':9/10:'
    [ "$(printf '%s\n' "${lines[@]:1}" | cut -f4 | tr -d '\n')" = 1101 ]
    # With the default separator a comma list can't name the empty value.
    run tqprefilter stock City ,,
    [ "$output" = "$HDR
$(cat db/stock)" ]
}

@test "-r reads whole lines from standard input; an empty line is the empty value" {
    run tqprefilter -r stock City ignored,Rome <<< "Bern

Lima"
    [ "$status" -eq 0 ]
    [ "$output" = "$SEL
pear${T}Oslo${T}10${T}0
apple${T}Rome${T}9${T}0
fig${T}${T}100${T}1
plum${T}Bern${T}9${T}1" ]
    run tqprefilter -r stock Name <<< "pear,plum"
    [ "$(printf '%s\n' "${lines[@]:1}" | cut -f4 | tr -d '\n')" = 0000 ]
}

@test "no value at all copies the table unchanged, without _SeL_" {
    run tqprefilter stock City
    [ "$status" -eq 0 ]
    [ "$output" = "$(cat stock.stream)" ]
    run tqprefilter -r stock City < /dev/null
    [ "$status" -eq 0 ]
    [ "$output" = "$(cat stock.stream)" ]
    run tqprefilter - Qty < stock.stream
    [ "$output" = "$(cat stock.stream)" ]
}

@test "short rows get empty fields, extra fields are dropped" {
    printf 'pear\nfig\tOslo\t100\textra\n' > db/stock
    run tqprefilter stock Name fig
    [ "$status" -eq 0 ]
    [ "$output" = "$SEL
pear${T}${T}${T}0
fig${T}Oslo${T}100${T}1" ]
}

@test "failures: unknown column, no table, -r with the table on standard input, usage" {
    run --separate-stderr tqprefilter stock Cost 1
    [ "$status" -eq 1 ]
    [ "$output" = "" ]
    [ "$stderr" = 'tqprefilter: Unknown column "Cost" in table "stock"' ]

    run --separate-stderr tqprefilter - Cost 1 < stock.stream
    [ "$status" -eq 1 ]
    [ "$stderr" = 'tqprefilter: Unknown column "Cost" in table "-"' ]

    run tqprefilter nosuch Name a
    [ "$status" -eq 1 ]
    [[ "$output" == *'Can'"'"'t access table "nosuch"'* ]]

    run --separate-stderr tqprefilter -r - Name < stock.stream
    [ "$status" -eq 1 ]
    [ "$output" = "" ]
    [ "$stderr" = 'tqprefilter: -r reads the values from standard input: the table can'"'"'t be "-"' ]

    for args in "stock" "" "-x stock Name"; do
        run tqprefilter $args
        [ "$status" -eq 1 ]
        [ "${lines[-1]}" = "Usage: tqprefilter [-r] [-s sep] table Column [valuelist ...]" ]
    done
}

@test "a write error on standard output is reported, not lost" {
    [ -w /dev/full ] || skip "no /dev/full"
    run sh -c 'tqprefilter stock City Oslo > /dev/full'
    [ "$status" -eq 1 ]
    [[ "$output" == *"Write error - No space left on device"* ]]
}
