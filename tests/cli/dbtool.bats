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
