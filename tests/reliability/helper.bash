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
