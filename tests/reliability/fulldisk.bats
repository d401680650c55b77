#!/usr/bin/env bats
# A full disk while the temporary copy is written: "Write error" with the
# system's text, status 1, the table unchanged, nothing left behind.
load helper

# About 190 KB of rows.
ROWS=5000

@test "a full file system: Write error, status 1, table unchanged" {
    unshare -rm true 2>/dev/null || skip "no user and mount namespaces here (unshare -rm)"
    make_big "$ROWS"
    mv db/big big.data
    # Inside the namespace db/ is a tmpfs that holds the table once but
    # not a second copy of it.
    unshare -rm sh -c '
        mount -t tmpfs -o size=256k tmpfs db || exit 99
        cp big.data db/big || exit 98
        tqsetfield big Val=B 004000 2> err
        echo $? > rc
        cmp db/big big.data > cmp 2>&1 && echo same > cmp
        ls -A db > left
    '
    [ "$(cat rc)" -eq 1 ]
    grep -q "Write error - No space left on device" err || { cat err; false; }
    [ "$(cat cmp)" = same ]
    [ "$(cat left)" = big ]
}

@test "a file-size limit: Write error, status 1, table unchanged" {
    make_big "$ROWS"
    # 100 KB: the data file can be read, its copy cannot be written; the
    # limit's signal is ignored, so the write fails with EFBIG.
    run sh -c 'ulimit -f 100 && trap "" XFSZ && exec tqsetfield big Val=B 004000'
    [ "$status" -eq 1 ]
    [[ "$output" == *"Write error - File too large"* ]] || { echo "$output"; false; }
    cmp db/big ref.A
    only_data big
}
