#!/usr/bin/env bats
# tqadd: rows appended, or merged or sorted into place through sort, the
# trigger for each added row, the messages and statuses.
load helper
TABLE=book  # the table that unchanged and table_is look at

SORT="DBSORT=\"-t'$T' +0 -1\""

# book: Key Title, in Key order.
setup() {
    setup_velkor
    setup_app
    dict
    printf 'b\tTwo\nd\tFour\n' > db/book
    cp db/book book.orig
}

# dict LINE...: the book dictionary with these lines after DBCOLS.
dict() {
    { printf "DBCOLS='Key\tTitle'\n"; printf '%s\n' "$@"; } > dict/book.dc
}

# The last line reports the failed sort.  When rows are written to sort
# through a pipe, a sort that has already gone may be noticed as the
# broken pipe first.
sort_failed() {
    local last=${lines[${#lines[@]}-1]}
    [ "$last" = "tqadd: Sort failed." ] && return
    [ -n "$1" ] && [ "$last" = "tqadd: Couldn't write to SORT process - Broken pipe" ]
}

@test "without DBSORT rows are appended in input order, never glued to another row" {
    run tqadd book < <(printf 'z\tLast\na\tFirst\tand more\nc\tno newline')
    [ "$status" -eq 0 ] && [ -z "$output" ]
    table_is 'b\tTwo\nd\tFour\nz\tLast\na\tFirst\tand more\nc\tno newline\n'
    [ "$(ls -A db)" = book ]
    # A data file whose last row lacks its newline gets one first.
    printf 'b\tTwo' > db/book
    run tqadd book <<< "e${T}Five"
    [ "$status" -eq 0 ]
    table_is 'b\tTwo\ne\tFive\n'
    # No data file yet: the rows are the table, created under APPL_DB.
    rm db/book
    APPL_DB=$TEST_DIR/db run tqadd book <<< "e${T}Five"
    [ "$status" -eq 0 ]
    table_is 'e\tFive\n'
}

@test "with DBSORT rows are merged into place, sorted first with -s, appended with -a" {
    dict "$SORT"
    # name: options | input | the table afterwards
    cases=(
        "|a One,c Three,e Five|a One,b Two,c Three,d Four,e Five"
        "-s|e Five,a One,c Three|a One,b Two,c Three,d Four,e Five"
        "-a|e Five,a One|b Two,d Four,e Five,a One"
        "-a -s|e Five,a One|b Two,d Four,a One,e Five"
        "-n -w 1|c Three|b Two,c Three,d Four"
    )
    for c in "${cases[@]}"; do
        IFS='|' read -r opts input want <<< "$c"
        input=${input// /$T}
        want=${want// /$T}
        cp book.orig db/book
        # shellcheck disable=SC2086
        printf '%s\n' "${input//,/$'\n'}" | tqadd $opts book || { echo "case $c: status $?"; false; }
        [ "$(cat db/book)" = "${want//,/$'\n'}" ] || { echo "case $c:"; cat db/book; false; }
        [ "$(ls -A db)" = book ]
    done
    # An empty or missing data file: the input alone is merged or sorted.
    for prep in ': > db/book' 'rm db/book'; do
        eval "$prep"
        APPL_DB=$TEST_DIR/db run tqadd -s book <<< "c${T}Three
a${T}One"
        [ "$status" -eq 0 ]
        table_is 'a\tOne\nc\tThree\n'
    done
}

@test "-e adds one row from the column variables, also through sort" {
    Key=c Title='Three, env' run tqadd -e book < /dev/null
    [ "$status" -eq 0 ]
    table_is 'b\tTwo\nd\tFour\nc\tThree, env\n'
    cp book.orig db/book
    dict "$SORT"
    # -e switches -s off: the one row is merged into place.
    Key=c Title='Three' run tqadd -e -s book < /dev/null
    [ "$status" -eq 0 ]
    table_is 'b\tTwo\nc\tThree\nd\tFour\n'
    cp db/book book.orig
    Key=a run tqadd -e book < /dev/null
    [ "$status" -eq 0 ]
    table_is 'a\t\nb\tTwo\nc\tThree\nd\tFour\n'
    cp db/book book.orig
    for bad in "x${T}y" $'x\ny'; do
        Key=a Title=$bad run tqadd -e book < /dev/null
        [ "$status" -eq 1 ]
        [ "$output" = 'tqadd: Value for column "Title" holds the separator or a newline' ]
        unchanged
    done
}

@test "the trigger runs for each added row; a failure commits nothing" {
    for how in "" "$SORT"; do
        dict "$how" "DBTRIG='echo \"\$DB_OP \$Key \$Title\" >> trig.log'"
        rm -f trig.log
        cp book.orig db/book
        run tqadd book <<< "c${T}Three${T}extra
e${T}Five"
        [ "$status" -eq 0 ]
        [ "$(cat trig.log)" = "Add c Three
Add e Five" ]
        # After a trigger run the row is the table's columns.
        if [ -z "$how" ]; then
            table_is 'b\tTwo\nd\tFour\nc\tThree\ne\tFive\n'
        else
            table_is 'b\tTwo\nc\tThree\nd\tFour\ne\tFive\n'
        fi
    done
    cp book.orig db/book
    for how in "" "$SORT"; do
        for trig in 'exit 3' 'kill -KILL $$'; do
            dict "$how" "DBTRIG='[ \"\$Key\" = c ] || $trig'"
            run tqadd book <<< "c${T}Three
e${T}Five"
            [ "$status" -eq 1 ] && [ -z "$output" ]
            unchanged
        done
    done
}

@test "a sort that fails, is killed, is missing or stops reading commits nothing" {
    mkdir bin
    printf '#!/bin/sh\nkill -KILL $$\n' > bin/sort
    chmod +x bin/sort
    input="c${T}Three"
    for trig in "" "DBTRIG=true"; do
        dict "DBSORT='--no-such-option'" "$trig"
        run tqadd book <<< "$input"
        [ "$status" -eq 1 ] && sort_failed "$trig"
        unchanged
        dict "$SORT" "$trig"
        PATH=$TEST_DIR/bin:$PATH run tqadd book <<< "$input"
        [ "$status" -eq 1 ] && [ "${#lines[@]}" -eq 1 ] && sort_failed "$trig"
        unchanged
        PATH=/nonexistent run "$VELKOR_BIN/tqadd" book <<< "$input"
        [ "$status" -eq 1 ] && [ "$output" = "tqadd: Sort failed." ]
        unchanged
    done
    # A sort that goes away while rows are still written to it: the
    # command reports the broken pipe, it is not ended by SIGPIPE.
    dict "DBSORT='--no-such-option'" "DBTRIG=true"
    run tqadd book < <(yes "a${T}$(printf '%4000s' row)" | head -n 100)
    [ "$status" -eq 1 ] && sort_failed pipe
    unchanged
    # -a -s: sorted input that cannot be had.
    dict "$SORT"
    PATH=/nonexistent run "$VELKOR_BIN/tqadd" -a -s book <<< "$input"
    [ "$status" -eq 1 ] && [ "$output" = "tqadd: Couldn't sort input - No such file or directory" ]
    unchanged
}

@test "usage errors" {
    for args in "" "book book" "-x book"; do
        # shellcheck disable=SC2086
        run tqadd $args < /dev/null
        [ "$status" -eq 1 ]
        [ "${lines[${#lines[@]}-1]}" = "Usage: tqadd [-aes] [-w <waittime>] <table>" ]
    done
    unchanged
}

@test "the demo's parts get a new part sorted into place" {
    cp -r "$VELKOR_SOURCE/demo" demo
    unset DBDIR DBTABDIR
    export APPL_PATH=$TEST_DIR/demo
    run tqadd parts <<< "P115|Lock washer M6|0.03|800"
    [ "$status" -eq 0 ]
    [ "$(sed -n 3p demo/db/parts)" = "P115|Lock washer M6|0.03|800" ]
    sort -c -t'|' -k1,1 demo/db/parts
    [ "$(wc -l < demo/db/parts)" -eq $(($(wc -l < "$VELKOR_SOURCE/demo/db/parts") + 1)) ]
}
