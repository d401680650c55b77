#!/usr/bin/env bats
# A commit that fails at its last steps (the flush of a copy still held
# whole in the output buffer, the rename over the data file) ends every
# row-changing command with "Write error" and status 1, never a crash.
load helper

COMMANDS="tqsetfield tqremove tqadd tqsubst tqamend tqmirror"

# t: Id Val, key Id, three rows; src (the same columns) for tqmirror.
setup() {
    setup_velkor
    setup_app
    printf "DBCOLS='Id\tVal'\nDBKEY=Id\n" > dict/t.dc
    cp dict/t.dc dict/src.dc
    printf '1\ta\n2\tb\n3\tc\n' > t.orig
    printf '1\tx\n4\ty\n' > src.orig
}

# A dead process id.
dead_pid() { sleep 0 & wait $!; echo $!; }

# change CMD: CMD changes a row of t (or adds or removes one).  Before
# the commands that read their input take it, BEFORE_INPUT runs.
change() {
    case $1 in
        tqsetfield) tqsetfield t Val=z 2 ;;
        tqremove) { eval "$BEFORE_INPUT"; printf '2\tb\n'; } | tqremove t ;;
        tqadd) { eval "$BEFORE_INPUT"; printf '4\td\n'; } | tqadd t ;;
        tqsubst) { eval "$BEFORE_INPUT"; printf '2\tz\n'; } | tqsubst t ;;
        tqamend) { eval "$BEFORE_INPUT"; printf '2\tb\n2\tz\n'; } | tqamend t ;;
        tqmirror) { printf ": !DB; DBCOLS='Id\tVal';\n"; eval "$BEFORE_INPUT"; cat src.orig; } | tqmirror - t Id ;;
    esac
}

@test "a full file system at the flush of the commit: Write error, status 1, table unchanged" {
    unshare -rm true 2>/dev/null || skip "no user and mount namespaces here (unshare -rm)"
    export -f change
    export BEFORE_INPUT=: pid
    pid=$(dead_pid)
    for cmd in $COMMANDS; do
        # Inside the namespace db/ is a small tmpfs: the table, a dead
        # holder's lock record and a filler take all its room, so the
        # copy of the few rows fails only when the commit flushes it.
        run unshare -rm bash -c '
            mount -t tmpfs -o size=64k tmpfs db || exit 99
            cp t.orig db/t && cp src.orig db/src || exit 98
            printf "testhost\t%s\tt\n" "$pid" > db/@t
            dd if=/dev/zero of=db/filler bs=4k 2>/dev/null
            change '"$cmd"' 2> err
            echo $? > rc
            rm db/filler
            cmp -s db/t t.orig && echo same > cmp
            ls -A db | tr "\n" " " > left
        '
        [ "$status" -eq 0 ] || { echo "$cmd: set-up failed ($status)"; false; }
        [ "$(cat rc)" -eq 1 ] || { echo "$cmd: status $(cat rc)"; cat err; false; }
        grep -q "^$cmd: Write error - No space left on device" err || { echo "$cmd:"; cat err; false; }
        [ "$(cat cmp 2>/dev/null)" = same ] || { echo "$cmd: table changed"; false; }
        [ "$(cat left)" = "src t " ] || { echo "$cmd: left in db: $(cat left)"; false; }
        rm -f rc cmp left err
    done
}

@test "a rename that fails: Write error, status 1, nothing left of the write" {
    # The data file becomes a directory that is not empty while the
    # command runs: the reader still has the rows, the rename cannot go.
    cat >> dict/t.dc <<'END'
DBTRIG='[ -d db/t ] || { rm db/t && mkdir -p db/t/x; }'
END
    swap() { rm db/t && mkdir -p db/t/x; }
    export -f swap
    # The temporary file is made after the data file was opened, so the
    # command reads the old rows whatever the swap does to the name.
    BEFORE_INPUT='wait_for test -e db/%t; swap'
    export -f wait_for
    for cmd in $COMMANDS; do
        rm -rf db/t && cp t.orig db/t && cp src.orig db/src
        run change "$cmd"
        [ "$status" -eq 1 ] || { echo "$cmd: status $status"; echo "$output"; false; }
        [ "$output" = "$cmd: Write error - Is a directory" ] || { echo "$cmd: $output"; false; }
        [ -d db/t/x ] && [ "$(ls -A db | tr '\n' ' ')" = "src t " ] || { echo "$cmd: left in db: $(ls -A db)"; false; }
    done
}
