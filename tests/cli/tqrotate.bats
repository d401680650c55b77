#!/usr/bin/env bats
# tqrotate: key values become columns, one output row per run of equal
# pivot values.
load helper
bats_require_minimum_version 1.5.0

setup() {
    setup_velkor
    setup_app
    printf "DBCOLS='Region\tMonth\tQty'\nDBFMT='8s\t5s\t8n'\n" > dict/sales.dc
    printf 'N\tJan\t5\nN\tFeb\t7\nS\tJan\t3\n' > db/sales
}

@test "keys sorted into columns; a group without a key's row gets the empty cell" {
    run --separate-stderr tqrotate -k Month -p Region sales
    [ "$status" -eq 0 ]
    [ "$stderr" = "" ]
    [ "$output" = ": !DB; DBSEP='$T'; DBCOLS='Region${T}Qty_1${T}Qty_2'; DBHDR='Region${T}Qty(Feb)${T}Qty(Jan)'; DBFMT='8s${T}18n${T}18n';
N${T}7${T}5
S${T}${T}3" ]
}

@test "several pivots and value columns, runs of rows, replaced cells, the -n text" {
    printf "DBCOLS='Shop\tYear\tItem\tQty\tCost\tNote'\nDBHDR='Shop\tYear\tItem\tQuantity\tCost\tNote'\nDBFMT='6s\t4n\t6s\t25n\t40n2\tt'\n" > dict/stock.dc
    # A, 2024 comes back after B: a second run gives a second row.  The
    # second A/2025 pear row replaces the first.
    printf 'A\t2024\tpear\t1\t1.50\tx\nA\t2024\tfig\t2\t2.00\tx\nB\t2024\tfig\t3\t3.00\tx\nA\t2024\tplum\t4\t4.00\tx\nA\t2025\tpear\t5\t5.00\tx\nA\t2025\tpear\t6\t6.00\tx\n' > db/stock
    run tqrotate -n 0 -k Item -p "Shop${T} Year" stock Qty Cost
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP='$T'; DBCOLS='Shop${T}Year${T}Qty_1${T}Cost_1${T}Qty_2${T}Cost_2${T}Qty_3${T}Cost_3'; DBHDR='Shop${T}Year${T}Quantity(fig)${T}Cost(fig)${T}Quantity(pear)${T}Cost(pear)${T}Quantity(plum)${T}Cost(plum)'; DBFMT='6s${T}4n${T}30n${T}40n2${T}30n${T}40n2${T}30n${T}40n2';" ]
    [ "${lines[1]}" = "A${T}2024${T}2${T}2.00${T}1${T}1.50${T}0${T}0" ]
    [ "${lines[2]}" = "B${T}2024${T}3${T}3.00${T}0${T}0${T}0${T}0" ]
    [ "${lines[3]}" = "A${T}2024${T}0${T}0${T}0${T}0${T}4${T}4.00" ]
    [ "${lines[4]}" = "A${T}2025${T}0${T}0${T}6${T}6.00${T}0${T}0" ]
    [ "${#lines[@]}" -eq 5 ]
}

@test "value columns by default: every other column in table order; widths widened" {
    printf "DBCOLS='A\tK\tB\tP\tC\tD\tE'\nDBFMT='8s\t3s\t19n\t4s\t20s\tx\t0s'\n" > dict/w.dc
    printf '1\tk\t2\tp\t3\t4\t5\n' > db/w
    run tqrotate -k K -p P w
    [ "$status" -eq 0 ]
    # 8 and 19 gain 10, 20 becomes 30; a format without a width and the
    # width 0 stay as they are.
    [ "${lines[0]}" = ": !DB; DBSEP='$T'; DBCOLS='P${T}A_1${T}B_1${T}C_1${T}D_1${T}E_1'; DBHDR='P${T}A(k)${T}B(k)${T}C(k)${T}D(k)${T}E(k)'; DBFMT='4s${T}18s${T}29n${T}30s${T}x${T}0s';" ]
    [ "${lines[1]}" = "p${T}1${T}2${T}3${T}4${T}5" ]
}

@test "a table without formats gives a header without DBFMT" {
    printf ": !DB; DBSEP=','; DBCOLS='R,M,Q';\nN,b,1\nN,a,2\n" > s
    run tqrotate -k M -p R - < s
    [ "$status" -eq 0 ]
    [ "$output" = ": !DB; DBSEP=','; DBCOLS='R,Q_1,Q_2'; DBHDR='R,Q(a),Q(b)';
N,2,1" ]
}

@test "keys that differ in case are separate keys, next to each other" {
    printf 'N\tjan\t1\nN\tFeb\t2\nN\tJan\t3\nN\tapr\t4\n' > db/sales
    run tqrotate -k Month -p Region sales
    [ "$status" -eq 0 ]
    [[ "${lines[0]}" == *"DBHDR='Region${T}Qty(apr)${T}Qty(Feb)${T}Qty(jan)${T}Qty(Jan)'"* ]]
    [ "${lines[1]}" = "N${T}4${T}2${T}1${T}3" ]
}

@test "a key holding a quote reaches the next reader's labels whole" {
    printf "N\tit's\t5\nN\t\$(touch ran)\t6\n" > db/sales
    run tqrotate -k Month -p Region sales
    [ "$status" -eq 0 ]
    printf '%s\n' "${lines[@]}" > out
    run tqcolumns - < out
    [ "$status" -eq 0 ]
    [ ! -e ran ]
    # Read back through the table store: the labels are the key values.
    run sh -c 'tqcolumns - Qty_1 Qty_2 < out | head -1'
    [ "$output" = ": !DB; DBSEP='$T'; DBCOLS='Qty_1${T}Qty_2'; DBHDR='Qty(\$(touch ran))${T}Qty(it'\\''s)'; DBFMT='18n${T}18n';" ]
    [ ! -e ran ]
}

@test "too many key values: one warning, the accepted keys' columns, refused rows dropped" {
    # One pivot and one value column: 510 keys fit in 511 columns.
    awk 'BEGIN { for (i = 1; i <= 600; i++) printf "N\tk%03d\t%d\n", i, i; print "S\tk001\t9"; print "S\tk599\t9" }' > db/sales
    run --separate-stderr tqrotate -k Month -p Region sales
    [ "$status" -eq 0 ]
    [ "$stderr" = "tqrotate: WARNING: Too many columns - some key values have been lost" ]
    [ "${#lines[@]}" -eq 3 ]
    [[ "${lines[0]}" == *"${T}Qty_510'; DBHDR="*"${T}Qty(k510)'; DBFMT="* ]]
    [ "$(tr "$T" '\n' <<<"${lines[1]}" | wc -l)" -eq 511 ]
    [ "$(cut -f 511 <<<"${lines[1]}")" = 510 ]
    [ "${lines[2]}" = "S${T}9$(printf '\t%.0s' $(seq 509))" ]

    # Long key values reach the header estimate first: 16384 bytes.
    awk 'BEGIN { for (i = 1; i <= 200; i++) printf "N\t%0100d\t%d\n", i, i }' > db/sales
    run --separate-stderr tqrotate -k Month -p Region sales
    [ "$status" -eq 0 ]
    [ "$stderr" = "tqrotate: WARNING: Too many columns - some key values have been lost" ]
    # (6 + 1) + n * (3 + 3) + n * 100 < 16384 holds for n up to 154.
    [ "$(tr "$T" '\n' <<<"${lines[1]}" | wc -l)" -eq 155 ]
}

@test "no key accepted: one set of value columns for an empty key value" {
    : > db/sales
    run tqrotate -k Month -p Region sales
    [ "$status" -eq 0 ]
    [ "$output" = ": !DB; DBSEP='$T'; DBCOLS='Region${T}Qty_1'; DBHDR='Region${T}Qty()'; DBFMT='8s${T}18n';" ]
}

@test "errors: usage, too many pivots, unknown names, a table that cannot be opened" {
    for args in "-p Region sales" "-k Month sales" "-k Month -p '' sales" "-x -k Month -p Region sales"; do
        eval "run --separate-stderr tqrotate $args"
        [ "$status" -eq 1 ]
        [ "${stderr##*$'\n'}" = "Usage: tqrotate [-n] -k <key-col> -p <pivot-cols> <table> [col...]" ]
    done
    run --separate-stderr tqrotate -k Month -p "$(echo p{1..21})" sales
    [ "$status" -eq 1 ]
    [ "$stderr" = "tqrotate: Too many pivot columns (-p) - maximum 20" ]
    while IFS='|' read -r args message; do
        eval "run --separate-stderr tqrotate $args"
        [ "$status" -eq 1 ]
        [ "$output" = "" ]
        [ "$stderr" = "tqrotate: $message" ]
    done <<'EOF'
-k Mon -p Region sales|Unknown key column - Mon
-k Month -p 'Region Reg' sales|Unknown pivot column - Reg
-k Month -p Region sales Qty Qt|Unknown column - Qt
EOF
    run --separate-stderr tqrotate -k Month -p Region nosuch
    [ "$status" -eq 2 ]
    [[ "$stderr" == *"Can't access table \"nosuch\""* ]]
}
