# Common set-up for the reliability scenarios: the CLI tests' private
# directory and environment, and tables to write.
# shellcheck source=../cli/helper.bash
source "$BATS_TEST_DIRNAME/../cli/helper.bash"

# make_big ROWS: table big (Id Val Text, key Id) with ROWS rows whose Val
# is A; the rows are also kept in ref.A.
make_big() {
    mkdir -p dict db
    printf "DBCOLS='Id\tVal\tText'\nDBKEY='Id'\n" > dict/big.dc
    awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) printf "%06d\tA\tsome text of row %d\n", i, i }' > db/big
    cp db/big ref.A
}

# ref_with ID VAL FILE: ref.A with the Val of row ID set to VAL.
ref_with() {
    awk -v id="$1" -v v="$2" 'BEGIN { FS = OFS = "\t" } $1 == id { $2 = v } { print }' ref.A > "$3"
}

# Nothing of a write is left in db/ but the data files named.
only_data() {
    [ "$(ls -A db | tr '\n' ' ')" = "$* " ] || { echo "left in db: $(ls -A db | tr '\n' ' ')"; return 1; }
}

# wait_for CMD...: polls CMD every 20 ms for at most ten seconds.
wait_for() {
    local i
    for i in $(seq 500); do "$@" && return 0; sleep 0.02; done
    return 1
}

# sleep_ms MS: sleeps that many milliseconds.
sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }

now_ms() { date +%s%3N; }

# uninterrupted_span FILE START: START B and START A each run to their end
# (FILE becomes ref.B, then ref.A again); $span is the first run's time in
# milliseconds (at least 1), the span to spread kills over.
uninterrupted_span() {
    local file=$1 start=$2 t0
    t0=$(now_ms)
    "$start" B
    wait "$child"
    span=$(($(now_ms) - t0))
    cmp "$file" ref.B
    "$start" A
    wait "$child"
    cmp "$file" ref.A
    [ "$span" -gt 0 ] || span=1
}

# kill_rounds ROUNDS FILE START PAUSE [group]: ROUNDS times, START NEXT
# starts a writer (its process id in $child) that turns FILE from the
# state it is in (ref.A or ref.B) into the other one, PAUSE ROUND waits
# (and sets $delay to say how long), and the writer is killed with SIGKILL
# (with "group", its whole process group).  After each kill FILE is the old
# or the new table, and the writer was killed or had finished.  Sets
# $state to the table's last state and $killed to the number killed.
kill_rounds() {
    local rounds=$1 file=$2 start=$3 pause=$4 group=${5:-} i next rc
    state=A killed=0
    for i in $(seq "$rounds"); do
        next=B
        [ "$state" = B ] && next=A
        "$start" "$next"
        "$pause" "$i"
        if [ "$group" = group ]; then
            kill -KILL -- "-$child" 2>/dev/null || true
        else
            kill -KILL "$child" 2>/dev/null || true
        fi
        rc=0
        wait "$child" || rc=$?
        if cmp -s "$file" "ref.$next"; then
            state=$next
        else
            cmp "$file" "ref.$state" || { echo "$file is neither old nor new after a kill ($delay)"; return 1; }
        fi
        # Either the writer was killed, or it finished; it never gave up.
        [ "$rc" -eq 137 ] || [ "$rc" -eq 0 ] || { echo "writer ended with $rc after $delay"; return 1; }
        [ "$rc" -eq 137 ] && killed=$((killed + 1))
    done
    echo "killed $killed of $rounds writers"
}
