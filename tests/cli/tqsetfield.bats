#!/usr/bin/env bats
# tqsetfield: assignments, key values, messages, the trigger and the commit.
load helper
TABLE=items  # the table that unchanged and table_is look at

# items: Id is the key; rows 41, 42, 42 (twice: only the first is changed), 43.
setup() {
    setup_velkor
    mkdir dict db
    printf "DBCOLS='Id\tStatus\tNote'\nDBKEY='Id'\n" > dict/items.dc
    printf '41\topen\tfirst\n42\topen\tsecond\n42\topen\tthird\n43\tnew\n' > db/items
    cp db/items items.orig
}

@test "assignments set the fields of the first row with the key value and commit" {
    run tqsetfield items Status=done 42
    [ "$status" -eq 0 ] && [ -z "$output" ]
    [ "$(cat db/items)" = "$(printf '41\topen\tfirst\n42\tdone\tsecond\n42\topen\tthird\n43\tnew')" ]
    [ "$(ls -A db)" = items ]

    # Empty value, a value holding "=", a column assigned twice (the later
    # value wins), a short row filled up with empty fields.
    run tqsetfield items Status= Note=a=b Note=c=d Status=x Status=y 43
    [ "$status" -eq 0 ]
    [ "$(sed -n 4p db/items)" = "$(printf '43\ty\tc=d')" ]
    run tqsetfield items Status= 41
    [ "$status" -eq 0 ]
    [ "$(sed -n 1p db/items)" = "$(printf '41\t\tfirst')" ]
}

@test "operands that are no assignment are key values" {
    # A first character that is no letter, a hyphen in the name: key values.
    for key in 1st=x my-col=x Status-x; do
        run tqsetfield items "$key"
        [ "$status" -eq 1 ]
        [ "$output" = "tqsetfield: item \"$key\" not found in table \"items\"" ]
    done
    # A name that is no column ends the assignments: two key values for one
    # key column, and the message names the column.
    run tqsetfield items Bogus=x 42
    [ "$status" -eq 1 ]
    [ "$output" = 'tqsetfield: Column "Bogus" does not exist in table "items"' ]
    run tqsetfield items Status=x Bogus=y
    [ "$output" = 'tqsetfield: item "Bogus=y" not found in table "items"' ]
    run tqsetfield items Status=x 41 42
    [ "$status" -eq 1 ]
    [ "$output" = 'tqsetfield: "41 42" - must specify exactly 1 key value(s)' ]
    run tqsetfield items Status=x 99
    [ "$status" -eq 1 ]
    [ "$output" = 'tqsetfield: item "99" not found in table "items"' ]
    unchanged
}

@test "usage errors" {
    usage='Usage: tqsetfield [-e] [-w <waittime>] <table> col1[=val1]... [keycol1...]'
    for args in "" "items" "-n items Status=x 42" "-s items Status=x 42" "-x items 42" "items Status=x"; do
        # shellcheck disable=SC2086
        run tqsetfield $args
        [ "$status" -eq 1 ]
        [ "${lines[${#lines[@]}-1]}" = "$usage" ]
    done
    unchanged
}

@test "-e takes bare names and the key values from the environment" {
    Status=env Note='with blanks' Id=43 run tqsetfield -e items Status Note
    [ "$status" -eq 0 ]
    [ "$(sed -n 4p db/items)" = "$(printf '43\tenv\twith blanks')" ]
    # Unset variables give empty values; an unset key variable is the empty key.
    printf '\tkeyless\n' >> db/items
    cp db/items items.orig
    run env -u Id -u Note Status=set tqsetfield -e items Status Note
    [ "$status" -eq 0 ]
    [ "$(tail -n 1 db/items)" = "$(printf '\tset\t')" ]
    cp db/items items.orig

    Id=42 run tqsetfield -e items Status=x 42
    [ "$status" -eq 1 ]
    [ "$output" = "tqsetfield: Cannot specify key values with -e" ]
    Id=42 run tqsetfield -e items Status Bogus 42
    [ "$output" = 'tqsetfield: Column "Bogus" does not exist in table "items"' ]
    unchanged
}

@test "key columns come from the dictionary alone" {
    printf "DBCOLS='Id\tStatus\tNote'\n" > dict/items.dc
    DBKEY=Id run tqsetfield items Status=x 42
    [ "$status" -eq 1 ]
    [ "$output" = "tqsetfield: No key columns defined for table items" ]
    # A name that is no column, the empty name, a list with one such name.
    for case in "Nothing|42" "|42" "Id\tNone|42 43"; do
        printf "DBCOLS='Id\tStatus\tNote'\nDBKEY='${case%|*}'\n" > dict/items.dc
        # shellcheck disable=SC2086
        run tqsetfield items Status=x ${case#*|}
        [ "$status" -eq 1 ]
        [ "$output" = "tqsetfield: System error - DBKEY incorrect" ]
    done
    printf "DBCOLS='Id\tStatus\tNote'\nDBKEY='a\tb\tc\td\te\tf\tg\th\ti\tj\tk\tl\tm\tn\to\tp\tq'\n" > dict/items.dc
    run tqsetfield items Status=x 1
    [ "$status" -eq 1 ]
    [ "$output" = "tqsetfield: More than 16 key columns defined for table items" ]
    unchanged
}

@test "two key columns are matched in key-list order" {
    printf "DBCOLS='Id\tStatus\tNote'\nDBKEY='Note\tId'\n" > dict/items.dc
    run tqsetfield items Status=hit third 42
    [ "$status" -eq 0 ]
    [ "$(sed -n 2,3p db/items)" = "$(printf '42\topen\tsecond\n42\thit\tthird')" ]
    run tqsetfield items Status=x 42
    [ "$output" = 'tqsetfield: "42" - must specify exactly 2 key value(s)' ]
}

@test "values that would break the row are refused" {
    run tqsetfield items "Note=$(printf 'a\tb')" 42
    [ "$status" -eq 1 ]
    [ "$output" = 'tqsetfield: Value for column "Note" holds the separator or a newline' ]
    run tqsetfield items Status=ok "Note=$(printf 'two\nlines')" 42
    [ "$status" -eq 1 ]
    [ "$output" = 'tqsetfield: Value for column "Note" holds the separator or a newline' ]
    unchanged
}

@test "the trigger sees DB_OP, the new values and the old ones, once" {
    cat >> dict/items.dc <<'EOF'
DBTRIG='echo "$DB_OP|$Id|$Status|$Note|$_Id|$_Status|$_Note|$DBCOLS" >> trig.log; echo out'
EOF
    run tqsetfield items Status=done Note=n 42
    [ "$status" -eq 0 ] && [ "$output" = out ]
    [ "$(cat trig.log)" = "$(printf 'Change|42|done|n|42|open|second|Id\tStatus\tNote')" ]
    [ "$(sed -n 2p db/items)" = "$(printf '42\tdone\tn')" ]
    # The trigger sees the short row's missing fields as empty.
    run tqsetfield items Status=x 43
    [ "$(tail -n 1 trig.log)" = "$(printf 'Change|43|x||43|new||Id\tStatus\tNote')" ]
}

@test "a label ending in a backslash does not swallow the trigger after it" {
    printf "DBCOLS='Id\tStatus\tNote'\nDBKEY='Id'\nDBHDR='Id\tState\tNote\\\\'\nDBTRIG='exit 3'\n" > dict/items.dc
    run tqsetfield items Status=done 42
    [ "$status" -eq 1 ]
    unchanged
}

@test "an empty trigger does not run; a failing one leaves the table as it was" {
    printf "DBTRIG=''\n" >> dict/items.dc
    run tqsetfield items Status=done 42
    [ "$status" -eq 0 ]
    cp db/items items.orig

    printf "DBCOLS='Id\tStatus\tNote'\nDBKEY='Id'\nDBTRIG='exit 3'\n" > dict/items.dc
    run tqsetfield items Status=again 42
    [ "$status" -eq 1 ] && [ -z "$output" ]
    unchanged
}

@test "a table that another holds locked is not written" {
    # The holder's trigger waits (at most ten seconds) for the file go.
    printf "DBTRIG='touch held; i=0; while [ ! -e go ] && [ \$i -lt 500 ]; do sleep 0.02; i=\$((i+1)); done'\n" >> dict/items.dc
    tqsetfield items Status=first 41 3>&- &
    holder=$!
    for _ in $(seq 500); do [ -e held ] && break; sleep 0.02; done
    [ -e held ]
    DBLOCKID=$$ run timeout 10 tqsetfield -w 0 items Status=second 41
    [ "$status" -eq 1 ]
    [ "$output" = 'tqsetfield: Can'"'"'t access table "items" - Table is locked' ]
    touch go
    wait "$holder"
    [ "$(sed -n 1p db/items)" = "$(printf '41\tfirst\tfirst')" ]
    [ "$(ls -A db)" = items ]
}

@test "a DBTYPE 1 table keeps its comments and stores the assigned row" {
    printf "DBTYPE=1\nDBSEP=' '\nDBCOLS='Id Status Note'\nDBKEY=Id\n" > dict/text.dc
    printf '# the items\n41   open   a\n\n42 open b   # kept\n43 new\n' > db/text
    run tqsetfield text Status=done 42
    [ "$status" -eq 0 ]
    printf '# the items\n41   open   a\n\n42 done b\n43 new\n' | cmp - db/text
}

@test "a data file without a final newline" {
    printf '41\topen\n42\topen' > db/items
    run tqsetfield items Status=done 41
    [ "$status" -eq 0 ]
    printf '41\tdone\t\n42\topen\n' | cmp - db/items
    printf '41\topen\n42\topen' > db/items
    run tqsetfield items Status=done 42
    [ "$status" -eq 0 ]
    printf '41\topen\n42\tdone\t\n' | cmp - db/items
}
