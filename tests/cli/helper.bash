# Common set-up for the CLI tests: a private temporary directory, the C
# locale, a fixed host name, the built programs first on PATH.
setup_velkor() {
    export LC_ALL=C HOSTNAME=testhost
    unset POSIXLY_CORRECT APPL_PATH APPL_HOME DBDIR DBTABDIR DBLOCKID
    TEST_DIR=$(mktemp -d "${BATS_TMPDIR:-/tmp}/velkor.XXXXXX")
    export HOME=$TEST_DIR
    cd "$TEST_DIR" || return 1
    export PATH="$VELKOR_BIN:$VELKOR_TEST_BIN:$PATH"
    FIXTURES=$VELKOR_SOURCE/tests/fixtures
}

teardown_velkor() {
    cd / && rm -rf "$TEST_DIR"
}

setup() { setup_velkor; }

# A tab, for the tests' rows and dictionaries.
T=$'\t'

# An application in the test's directory: dictionaries in dict/, data
# files in db/, found through DBDIR and DBTABDIR.
setup_app() {
    export DBDIR=$TEST_DIR/dict DBTABDIR=$TEST_DIR/db
    mkdir dict db
}
teardown() { teardown_velkor; }

# For the row-changing commands' tests, over the table named in TABLE
# (saved beforehand as $TABLE.orig):
# unchanged: the table is as it was and nothing of a write (lock file,
# temporary file) is left beside it.
unchanged() { cmp "db/$TABLE" "$TABLE.orig" && [ "$(ls -A db)" = "$TABLE" ]; }
# table_is TEXT: the table holds exactly TEXT (a printf format).
table_is() { [ "$(cat "db/$TABLE")" = "$(printf "$1")" ]; }

# other_user_programs PROG...: for a test that runs programs as another
# user.  The build tree may lie in a directory only its owner can reach
# (a clone in root's home), so the programs are copied into the test's
# directory, which is opened to everyone, and put first on PATH.  Skips
# the test, with the reason, when another user still cannot run them
# there (a private temporary directory).
other_user_programs() {
    local prog
    chmod 755 "$TEST_DIR"
    mkdir -p "$TEST_DIR/bin-all"
    for prog in "$@"; do cp "$VELKOR_BIN/$prog" "$TEST_DIR/bin-all/" || return 1; done
    chmod 755 "$TEST_DIR/bin-all" "$TEST_DIR/bin-all"/*
    setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$TEST_DIR/bin-all/$1" ||
        skip "another user cannot reach $TEST_DIR (its parent directory is private)"
    PATH=$TEST_DIR/bin-all:$PATH
}
