#!/usr/bin/env bats
# Files planted where a table's data file or lock file belongs: a FIFO, a
# device, a symbolic link.  The message names what is there, not a
# permission, a lock or a seek.
load helper

setup() {
    setup_velkor
    setup_app
    printf "DBCOLS='A\tB'\nDBKEY=A\n" > dict/t.dc
    printf '1\ta\n' > db/t
    cp db/t t.orig
    mkfifo fifo
}

@test "a FIFO or a device as the data file is not a regular file, for reading and for writing" {
    for file in "$TEST_DIR/fifo" /dev/null; do
        printf "DBCOLS='A\tB'\nDBKEY=A\nDBTABFILE=%s\n" "$file" > dict/p.dc
        run tqfilter p ''
        [ "$status" -eq 1 ] && [ "$output" = 'tqfilter: Can'\''t access table "p" - Not a regular file' ] ||
            { echo "$file: $output"; false; }
        run tqsetfield p B=x 1
        [ "$status" -eq 1 ] && [ "$output" = 'tqsetfield: Can'\''t access table "p" - Not a regular file' ] ||
            { echo "$file: $output"; false; }
    done
    [ -p fifo ] && [ "$(ls -A db)" = t ]
}

@test "a symbolic link or a FIFO at the lock path is named as such, and nothing is written through it" {
    touch target
    ln -s "$TEST_DIR/target" db/@t
    # In a shared (sticky) directory, a link of another user.
    if [ "$(id -u)" -eq 0 ]; then chmod 1777 db && chown -h 65534 db/@t; fi
    for cmd in "tqsetfield -w 0 t B=x 1" "tqhold -w 0 t" "tqrelease t"; do
        run $cmd
        [ "$status" -eq 1 ] || { echo "$cmd: status $status"; false; }
        [[ $output == *' table "t" - Lock file is a symbolic link' ]] || { echo "$cmd: $output"; false; }
    done
    [ ! -s target ] && [ -L db/@t ] && cmp db/t t.orig

    rm db/@t && mkfifo db/@t
    run timeout 10 tqsetfield -w 0 t B=x 1
    [ "$status" -eq 1 ]
    [ "$output" = 'tqsetfield: Can'\''t access table "t" - Lock file is not a regular file' ]
    run timeout 10 tqhold -w 0 t
    [ "$output" = 'tqhold: Couldn'\''t lock table "t" - Lock file is not a regular file' ]
    [ -p db/@t ] && cmp db/t t.orig
}
