#!/usr/bin/env bats
# tqamend: one whole row replaced, the re-sort decision, the trigger, the
# messages and statuses.
load helper
TABLE=staff  # the table that unchanged and table_is look at

# staff: Id Name Dept, in the order of Name; rows Ann, Bob (twice), Cy
# (whose Dept is missing).
setup() {
    setup_velkor
    setup_app
    dict "DBKEY=Id"
    printf '1\tAnn\tops\n2\tBob\tdev\n2\tBob\tdev\n3\tCy\n' > db/staff
    cp db/staff staff.orig
}

# dict LINE...: the staff dictionary with these lines after DBCOLS.
dict() {
    { printf "DBCOLS='Id\tName\tDept'\n"; printf '%s\n' "$@"; } > dict/staff.dc
}

@test "the first row equal to the old row is replaced; missing fields are empty, extra text dropped" {
    run tqamend staff <<< "2${T}Bob${T}dev
2${T}Bob${T}qa${T}extra"
    [ "$status" -eq 0 ] && [ -z "$output" ]
    table_is '1\tAnn\tops\n2\tBob\tqa\n2\tBob\tdev\n3\tCy\n'
    [ "$(ls -A db)" = staff ]

    # An old row without the field the table row lacks matches it; text
    # beyond the last column of the old row is not compared.  Only the
    # first two lines are read.
    run tqamend -n -w 1 staff <<< "3${T}Cy${T}${T}ignored
3${T}Cy${T}hr
4${T}never${T}read"
    [ "$status" -eq 0 ]
    table_is '1\tAnn\tops\n2\tBob\tqa\n2\tBob\tdev\n3\tCy\thr\n'

    # A new row equal to the old one rewrites the table unchanged.
    cp db/staff staff.orig
    run tqamend staff <<< "1${T}Ann${T}ops
1${T}Ann${T}ops"
    [ "$status" -eq 0 ]
    unchanged
}

@test "no matching row, too little input and usage errors change nothing" {
    for input in "2${T}Bob${T}ops
2${T}Bob${T}x" "2${T}Bob
2${T}Bob${T}x"; do
        run tqamend staff <<< "$input"
        [ "$status" -eq 5 ]
        [ "$output" = "tqamend: Couldn't find matching row." ]
        unchanged
    done
    for input in "" "1${T}Ann${T}ops"; do
        run tqamend staff < <(printf '%s' "$input")
        [ "$status" -eq 1 ]
        [ "$output" = "tqamend: Not enough input." ]
        unchanged
    done
    for args in "" "staff staff" "-s staff" "-a staff" "-x staff"; do
        # shellcheck disable=SC2086
        run tqamend $args < /dev/null
        [ "$status" -eq 1 ]
        [ "${lines[${#lines[@]}-1]}" = "Usage: tqamend [-w <waittime>] <table>" ]
    done
    unchanged
}

@test "the table is sorted again only when a column of DBSORTCOLS or DBKEY changed and DBSORT is set" {
    sortopt="DBSORT=\"-t'$T' +1 -2\""
    # name: dictionary lines | old row | new row | the table afterwards
    cases=(
        "DBSORTCOLS=Name;$sortopt|1 Ann ops|1 Zoe ops|2 Bob dev,2 Bob dev,3 Cy,1 Zoe ops"
        "DBSORTCOLS=Name;$sortopt|1 Ann ops|1 Ann qa|1 Ann qa,2 Bob dev,2 Bob dev,3 Cy"
        "DBKEY=Name;$sortopt|1 Ann ops|1 Zoe ops|2 Bob dev,2 Bob dev,3 Cy,1 Zoe ops"
        "DBKEY=Id;$sortopt|1 Ann ops|1 Zoe ops|1 Zoe ops,2 Bob dev,2 Bob dev,3 Cy"
        "DBSORTCOLS=Name|1 Ann ops|1 Zoe ops|1 Zoe ops,2 Bob dev,2 Bob dev,3 Cy"
        "DBSORTCOLS='Name${T}Bogus';$sortopt|1 Ann ops|1 Zoe ops|2 Bob dev,2 Bob dev,3 Cy,1 Zoe ops"
        "DBSORTCOLS=Bogus|1 Ann ops|1 Zoe ops|1 Zoe ops,2 Bob dev,2 Bob dev,3 Cy"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r dl old new want <<< "$c"
        IFS=';' read -ra dictlines <<< "$dl"
        dict "${dictlines[@]}"
        cp staff.orig db/staff
        printf '%s\n%s\n' "${old// /$T}" "${new// /$T}" | tqamend staff || { echo "case $c: status $?"; false; }
        want=${want// /$T}
        [ "$(cat db/staff)" = "${want//,/$'\n'}" ] || { echo "case $c:"; cat db/staff; false; }
    done
}

@test "a key column that is no column fails only when DBSORT is set" {
    for list in "DBSORTCOLS=Bogus" "DBSORTCOLS=''" "DBKEY=Bogus"; do
        dict "$list" "DBSORT='+1 -2'"
        run tqamend staff <<< "1${T}Ann${T}ops
1${T}Ann${T}qa"
        [ "$status" -eq 1 ]
        name=${list#*=}
        name=${name//\'/}
        [ "$output" = "tqamend: Unknown column \"$name\" in table \"staff\"" ]
        unchanged
    done
}

@test "-e takes the new row from the column variables and the old row from the _ variables" {
    Id=2 Name=Bea Dept=dev _Id=2 _Name=Bob _Dept=dev run tqamend -e staff < /dev/null
    [ "$status" -eq 0 ]
    table_is '1\tAnn\tops\n2\tBea\tdev\n2\tBob\tdev\n3\tCy\n'

    # Without the _ variables only a row of empty fields matches.
    cp db/staff staff.orig
    Id=9 run tqamend -e staff < /dev/null
    [ "$status" -eq 5 ]
    unchanged
    printf '\t\t\n' >> db/staff
    Id=9 Dept=x run tqamend -e staff < /dev/null
    [ "$status" -eq 0 ]
    [ "$(tail -n 1 db/staff)" = "9${T}${T}x" ]

    # A new value holding the separator or a newline would break the row.
    cp db/staff staff.orig
    for bad in "a${T}b" $'a\nb'; do
        Id=1 Name="$bad" Dept=ops _Id=1 _Name=Ann _Dept=ops run tqamend -e staff < /dev/null
        [ "$status" -eq 1 ]
        [ "$output" = 'tqamend: Value for column "Name" holds the separator or a newline' ]
        unchanged
    done
}

@test "the trigger sees the new and the old row, once" {
    dict "DBKEY=Id" "DBTRIG='echo \"\$DB_OP \$Id \$Name \$Dept / \$_Id \$_Name \$_Dept\" >> trig.log'"
    run tqamend staff <<< "2${T}Bob${T}dev
2${T}Bo${T}qa"
    [ "$status" -eq 0 ]
    [ "$(cat trig.log)" = "Change 2 Bo qa / 2 Bob dev" ]

    # A trigger that fails or is killed stops the commit, without a message.
    for trig in 'exit 3' 'kill -KILL $$'; do
        cp db/staff staff.orig
        dict "DBTRIG='$trig'"
        run tqamend staff <<< "1${T}Ann${T}ops
1${T}Ann${T}qa"
        [ "$status" -eq 1 ] && [ -z "$output" ]
        unchanged
    done

    # An empty DBTRIG is no trigger, and DB_OP is not set.
    dict "DBTRIG=" "DBSORT='+1 -2'" "DBSORTCOLS=Name"
    mkdir bin
    printf '#!/bin/sh\necho "DB_OP=${DB_OP-unset}" > sort.env\nexec %s "$@"\n' "$(command -v sort)" > bin/sort
    chmod +x bin/sort
    PATH=$TEST_DIR/bin:$PATH run tqamend staff <<< "1${T}Ann${T}ops
1${T}Zed${T}ops"
    [ "$status" -eq 0 ]
    [ "$(cat sort.env)" = "DB_OP=unset" ]
}

@test "a re-sort that fails, is killed or cannot be started commits nothing" {
    mkdir bin
    printf '#!/bin/sh\nkill -KILL $$\n' > bin/sort
    chmod +x bin/sort
    input="1${T}Ann${T}ops
1${T}Zed${T}ops"
    dict "DBSORTCOLS=Name" "DBSORT='--no-such-option'"
    run tqamend staff <<< "$input"
    [ "$status" -eq 1 ]
    [ "${lines[${#lines[@]}-1]}" = "tqamend: Sort failed." ]
    unchanged
    dict "DBSORTCOLS=Name" "DBSORT='+1 -2'"
    PATH=$TEST_DIR/bin:$PATH run tqamend staff <<< "$input"
    [ "$status" -eq 1 ] && [ "$output" = "tqamend: Sort failed." ]
    unchanged
    PATH=/nonexistent run "$VELKOR_BIN/tqamend" staff <<< "$input"
    [ "$status" -eq 1 ] && [ "$output" = "tqamend: Sort failed." ]
    unchanged
}

@test "DBSORT is split into words with quotes and no expansion, and sort runs without a shell" {
    printf '1\tAnn\tops\n2\tBob\tdev\n3\tCy\tqa\n' > db/staff
    dict "DBSORTCOLS=Dept" "DBSORT=\"-t'$T' -k3,3 '-r'\""
    run tqamend staff <<< "3${T}Cy${T}qa
3${T}Cy${T}zz"
    [ "$status" -eq 0 ]
    table_is '3\tCy\tzz\n1\tAnn\tops\n2\tBob\tdev\n'
    cp db/staff staff.orig
    dict "DBSORTCOLS=Dept" "DBSORT='-t\"$T\" -k3,3 \$(touch expanded) \`touch expanded\`'"
    run tqamend staff <<< "3${T}Cy${T}zz
3${T}Cy${T}aa"
    [ "$status" -eq 1 ]
    [ ! -e expanded ]
    unchanged
}

@test "a text table keeps its comments and stores the new fields" {
    printf "DBTYPE=1\nDBCOLS='Day\tRoom\tNote'\n" > dict/notes.dc
    printf '# weekly\nmon   12  call the  office  # urgent\ntue 7 keys\n' > db/notes
    run tqamend notes <<< "mon${T}12${T}call the  office
mon${T}14${T}moved"
    [ "$status" -eq 0 ]
    [ "$(cat db/notes)" = "# weekly
mon${T}14${T}moved
tue 7 keys" ]
}

@test "the demo's parts: a part number that changes moves the row into its place" {
    cp -r "$VELKOR_SOURCE/demo" demo
    unset DBDIR DBTABDIR
    export APPL_PATH=$TEST_DIR/demo
    run tqamend parts <<< "P110|Hex nut M6|0.05|9100
P250|Hex nut M6|0.06|9100"
    [ "$status" -eq 0 ]
    [ "$(grep -n 'Hex nut' demo/db/parts)" = "5:P250|Hex nut M6|0.06|9100" ]
    sort -c -t'|' -k1,1 demo/db/parts
}
