load helper

# The table store end to end: DBEXIT down a pipeline, the descriptor left
# at the first row for a child, tables through their dictionaries.

setup() {
    setup_velkor
    cp -R "$FIXTURES/app" app
    export APPL_PATH=$TEST_DIR/app
}

@test "a stream carrying DBEXIT passes the line on and exits with its status" {
    run dbtool cat "@$FIXTURES/streams/failed.tbl"
    [ "$status" -eq 2 ]
    [ "$output" = ": !DB; DBEXIT=2;" ]
    run sh -c "dbtool cat - < '$FIXTURES/streams/failed.tbl' | dbtool cat -"
    [ "$status" -eq 2 ]
    [ "$output" = ": !DB; DBEXIT=2;" ]
}

@test "with the t modifier a DBEXIT stream exits quietly" {
    run dbtool cat "@$FIXTURES/streams/failed.tbl" rt
    [ "$status" -eq 2 ]
    [ -z "$output" ]
}

@test "the rows after the header reach a child unread, from a pipe and from a file" {
    run sh -c "cat '$FIXTURES/streams/ids.tbl' | dbtool pass cat"
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'Id\tName\n1\tone\n2\ttwo')" ]
    run sh -c "dbtool pass cat < '$FIXTURES/streams/ids.tbl'"
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'Id\tName\n1\tone\n2\ttwo')" ]
}

@test "a table is copied to a stream and read back through a pipeline" {
    run sh -c 'dbtool cat cust | dbtool cat -'
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "$(printf ": !DB; DBSEP='\t'; DBCOLS='Id\tName\tCity'; DBHDR='Number\tCustomer\tTown'; DBFMT='5n\t20s\t15s';")" ]
    [ "${lines[3]}" = "$(printf '3\tGrace Hopper\tArlington')" ]
}

@test "an unknown table is reported with the program's name" {
    run dbtool cat nosuch
    [ "$status" -eq 2 ]
    [ "$output" = 'dbtool: Can'"'"'t access table "nosuch" - No such file or directory' ]
}

@test "a table is rewritten through its temporary file and committed" {
    printf '4\tEdsger Dijkstra\tNuenen\n' | dbtool add cust
    run dbtool cat cust
    [ "$status" -eq 0 ]
    [ "${lines[4]}" = "$(printf '4\tEdsger Dijkstra\tNuenen')" ]
    [ ! -e app/db/%cust ] && [ ! -e app/db/@cust ]
}

# A writer that holds the table's lock while it waits for its input.
start_holder() {
    mkfifo in
    dbtool add cust < in 3>&- &
    holder=$!
    exec 7> in
    for _ in $(seq 100); do [ -e app/db/%cust ] && return 0; sleep 0.05; done
    return 1
}

@test "a table locked by a running writer is refused" {
    start_holder
    run dbtool add cust 0 < /dev/null
    [ "$status" -eq 2 ]
    [ "$output" = 'dbtool: Can'"'"'t access table "cust" - Table is locked' ]
    exec 7>&-
    wait "$holder"
}

@test "terminating a writer removes its lock and temporary file and exits 1" {
    cp app/db/cust saved
    start_holder
    kill -TERM "$holder"
    status=0
    wait "$holder" || status=$?
    [ "$status" -eq 1 ]
    exec 7>&-
    [ ! -e app/db/@cust ] && [ ! -e app/db/%cust ]
    cmp saved app/db/cust
}

@test "a full file system fails the commit and leaves the table as it was" {
    unshare -rm true 2> /dev/null || skip "no user and mount namespaces here"
    cp app/db/cust saved
    run unshare -rm sh -c '
        mount -t tmpfs -o size=64k none app/db || exit 99
        cp saved app/db/cust
        head -c 300000 /dev/zero | tr "\0" x | fold -w 100 | dbtool add cust
        echo "status $?"
        cmp -s saved app/db/cust && echo unchanged
        ls -A app/db'
    [ "${lines[0]}" = "dbtool: Write error - No space left on device" ]
    [ "${lines[1]}" = "status 1" ]
    [ "${lines[2]}" = "unchanged" ]
    [ "${lines[3]}" = "cust" ]
    [ "${#lines[@]}" -eq 4 ]
}

# A sub-table: rows in a variable's list value, edited through the
# temporary file that DB_TMPFILE names.
setup_subtable() {
    printf "DBTYPE=10\nDBCOLS='Id\tName'\nDBTABFILE=PEOPLE\n" > app/dict/people.dc
    export PEOPLE='{1 {Ada Lovelace}} {2 Alan}'
}

@test "a sub-table is read from its variable and written through its temporary file" {
    setup_subtable
    run dbtool cat people
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf ": !DB; DBSEP='\t'; DBCOLS='Id\tName';\n1\tAda Lovelace\n2\tAlan")" ]
    export DB_TMPFILE=$TEST_DIR/rows.tmp
    printf '3\tGrace Hopper\n' | dbtool add people
    [ "$(cat rows.tmp)" = "$(printf '1\tAda Lovelace\n2\tAlan\n3\tGrace Hopper')" ]
    # The file holds the table now: the variable is not written into it again.
    printf '4\tEdsger\n' | dbtool add people
    run dbtool cat people
    [ "${lines[3]}" = "$(printf '3\tGrace Hopper')" ]
    [ "${#lines[@]}" -eq 5 ]
    [ ! -e @rows.tmp ] && [ ! -e %rows.tmp ]
    run dbtool readtmp rows.tmp
    [ "$status" -eq 0 ]
    [ "$output" = "{1 {Ada Lovelace}} {2 Alan} {3 {Grace Hopper}} {4 Edsger}" ]
    # Read back into the variable, the list is the table again.
    PEOPLE=$output
    rm rows.tmp
    run dbtool cat people
    [ "${lines[4]}" = "$(printf '4\tEdsger')" ]
    run dbtool readtmp rows.tmp
    [ "$status" -eq 2 ]
}

@test "a sub-table's own temporary file name comes before DB_TMPFILE" {
    setup_subtable
    export DB_TMPFILE=$TEST_DIR/shared.tmp DB_TMPFILE_people=$TEST_DIR/own.tmp
    printf '3\tx\n' | dbtool add people
    [ ! -e shared.tmp ]
    [ "$(tail -n 1 own.tmp)" = "$(printf '3\tx')" ]
    unset DB_TMPFILE DB_TMPFILE_people
    run dbtool add people < /dev/null
    [ "$status" -eq 2 ]
    [ "$output" = 'dbtool: Can'"'"'t access table "people" - DB_TMPFILE variable not set' ]
}
