#!/usr/bin/env bats
# tqfuse: two tables one after the other over the union of their columns.

load helper

setup() {
    setup_velkor
    export DBDIR=$FIXTURES/joins/dict DBTABDIR=$FIXTURES/joins/db
    # t1 and t2 share Qty (widths 5 and 8); t2's Name column overwrites
    # the name column; Only1 and Only2 belong to one table each.
    stream t1 "DBCOLS='Id${T}Qty${T}Only1'; DBFMT='4n${T}5n${T}6s';" "k1${T}10${T}x" "k3${T}30${T}z"
    stream t2 "DBCOLS='Code${T}Qty${T}Only2${T}Name'; DBFMT='6s${T}8s${T}7d${T}12s';" "k2${T}20${T}y${T}N2"
}

stream() {
    local f=$1 h=$2
    shift 2
    { printf ': !DB; %s\n' "$h"; printf '%s\n' "$@"; } > "$f"
}

@test "union of columns, framing columns and merged formats" {
    run tqfuse @t1 Id @t2 Code
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP='$T'; DBCOLS='Name${T}Type${T}Id${T}Qty${T}Only1${T}Code${T}Only2${T}Key'; DBFMT='12n${T}5s${T}4n${T}8n${T}6s${T}6s${T}7d${T}0s';" ]
    [ "${lines[1]}" = "k1${T}Id${T}k1${T}10${T}x${T}${T}${T}@k1" ]
    [ "${lines[2]}" = "k3${T}Id${T}k3${T}30${T}z${T}${T}${T}@k3" ]
    [ "${lines[3]}" = "N2${T}Code${T}${T}20${T}${T}k2${T}y${T}k2" ]
    [ "${#lines[@]}" -eq 4 ]
}

@test "options: -M, -n, -t, -k and -h" {
    while IFS='|' read -r opts want; do
        run tqfuse $opts @t1 Id @t2 Code
        [ "$status" -eq 0 ]
        [ "$(echo "$output" | head -2 | tr '\t\n' ':,')" = "$want" ] || { echo "$opts: $output"; false; }
    done <<CASES
-h -M #|k1:Id:k1:10:x:::#k1,k3:Id:k3:30:z:::#k3,
-h -M xyz|k1:Id:k1:10:x:::xk1,k3:Id:k3:30:z:::xk3,
-n Nm -t Ty -k K|: !DB; DBSEP=':'; DBCOLS='Nm:Ty:Id:Qty:Only1:Code:Only2:Name:K'; DBFMT='4n:5s:4n:8n:6s:6s:7d:12s:0s';,k1:Id:k1:10:x::::@k1,
CASES
    # An empty mark ends the marked key before it starts.
    run tqfuse -h -M '' @t1 Id @t2 Code
    [ "${lines[0]}" = "k1${T}Id${T}k1${T}10${T}x${T}${T}${T}" ]
}

@test "table 1's separator, tables without formats, long keys behind the mark" {
    long=$(printf 'k%.0s' $(seq 300))
    stream a "DBSEP='|'; DBCOLS='Ident|V';" "$long|1"
    stream b "DBCOLS='K${T}V';" "b${T}2"
    run tqfuse @a Ident @b K
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP='|'; DBCOLS='Name|Type|Ident|V|K|Key'; DBFMT='10s|6s|10s|10s|10s|0s';" ]
    [ "${lines[1]}" = "$long|Ident|$long|1||@${long:0:255}" ]
    [ "${lines[2]}" = "b|K||2|b|b" ]
}

@test "labels of the input tables are not carried; dictionary tables" {
    run tqfuse items Id codes Code
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP='$T'; DBCOLS='Name${T}Type${T}Id${T}Code${T}Qty${T}Desc${T}Key'; DBFMT='12n${T}5s${T}4n${T}5s${T}5n${T}10s${T}0s';" ]
    [ "${lines[1]}" = "bolt${T}Id${T}1${T}k1${T}10${T}${T}@1" ]
    [ "${lines[5]}" = "A${T}Code${T}${T}k1${T}${T}first a${T}k1" ]
    [ "${#lines[@]}" -eq 10 ]
}

@test "errors: operand count, unknown key column, missing table, write error" {
    usage="Usage: tqfuse [-M char] [-n name] [-k key] [-t type] tab1 key1 tab2 key2"
    for args in "@t1 Id @t2" "@t1 Id @t2 Code extra" "-x @t1 Id @t2 Code" "@t1 Id -h @t2 Code"; do
        run tqfuse $args
        [ "$status" -eq 1 ] || { echo "$args: $status"; false; }
        [ "${lines[-1]}" = "$usage" ] || { echo "$args: $output"; false; }
    done
    run tqfuse @t1 Code @t2 Code
    [ "$status" -eq 1 ]
    [ "$output" = 'tqfuse: Unknown column "Code" in table "-"' ]
    run tqfuse items Id codes Id
    [ "$status" -eq 1 ]
    [ "$output" = 'tqfuse: Unknown column "Id" in table "codes"' ]
    run tqfuse @t1 Id @nothing Code
    [ "$status" -eq 1 ]
    [[ "$output" = 'tqfuse: Can'"'"'t access table "@nothing" - '* ]]
    run sh -c 'tqfuse @t1 Id @t2 Code > /dev/full'
    [ "$status" -eq 1 ]
    [[ "$output" = "tqfuse: Write error - "* ]]
}
