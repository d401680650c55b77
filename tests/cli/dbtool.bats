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
