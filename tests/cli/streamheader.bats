#!/usr/bin/env bats
# What a table stream's header may set: the table variables a stream
# carries, nothing that steers the tables and commands that come after it.
load helper

T=$'\t'

setup() {
    setup_velkor
    # The application is the home directory, found without APPL_PATH, so
    # that a header's APPL_PATH, APPL_HOME or HOME would move it.
    mkdir dict db
    printf "DBCOLS='Code\tName'\n" > dict/t.dc
    printf "DBCOLS='Code\tName'\nDBTABFILE=\"!env > $TEST_DIR/seen.env; printf 'v\\\\tvirtual\\\\n'\"\n" > dict/v.dc
    # Another application whose dictionary runs a command when read.
    mkdir -p evil/dict evil/db
    printf "DBCOLS='Code\tName'\nDBTABFILE=\"\`touch $TEST_DIR/RAN\`t\"\n" > evil/dict/t.dc
    printf 'a\tevil\n' > evil/db/t
}

teardown() { teardown_velkor; }

# A stream of one row whose header assigns $1 besides its columns.
stream() { printf ": !DB; DBSEP='\t'; DBCOLS='Code\tName'; DBKEY=Code; %s;\nb\tstream\n" "$1"; }

@test "a header cannot move where the next table's dictionary is found" {
    for set in "DBDIR=$TEST_DIR/evil/dict" "APPL_PATH=$TEST_DIR/evil" "APPL_HOME=$TEST_DIR/evil" \
        "HOME=$TEST_DIR/evil"; do
        stream "$set" > s
        printf 'a\tgood\nb\tgood\n' > db/t
        run tqconcat -h - t < s
        [ "$output" = "$(printf 'b\tstream\na\tgood\nb\tgood')" ] || { echo "[$set] tqconcat: $output"; false; }
        run tqmerge -h - t Code < s
        [ "$output" = "stream${T}b${T}good" ] || { echo "[$set] tqmerge: $output"; false; }
        run tqfuse - Code t Code < s
        [ "${lines[2]}" = "good${T}Code${T}a${T}a" ] || { echo "[$set] tqfuse: $output"; false; }
        run tqmirror - t < s
        [ "$(cat db/t)" = "$(printf '?a\tgood\nb\tstream')" ] || { echo "[$set] tqmirror: $output"; false; }
        [ ! -e RAN ] || { echo "[$set] ran the other dictionary's command"; false; }
        [ "$(cat evil/db/t)" = "a${T}evil" ]
    done
}

@test "a header's other assignments reach neither the program nor the commands it starts" {
    names="SHELLOPTS PS4 BASHOPTS TMPDIR LC_ALL LANG POSIXLY_CORRECT GCONV_PATH DBTABDIR APPL_DB DBDEMO
        DB_TMPFILE DBLOCKID DBTRIG DBSORT DBLOCK PATH LD_PRELOAD SEC_ADMIN TITLE IFS"
    set=
    for n in $names; do set="$set $n='/nowhere \$(touch $TEST_DIR/RAN)';"; done
    stream "${set%;}" > s
    run tqconcat -h - v < s
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf "b\tstream\nv\tvirtual")" ]
    [ ! -e RAN ]
    for n in $names; do
        [ "$(grep "^$n=" seen.env)" = "$(env | grep "^$n=")" ] || { echo "$n: $(grep "^$n=" seen.env)"; false; }
    done
    # The variables a stream carries are set from it.
    printf "DBCOLS='k'\nDBTABFILE=\"!env > $TEST_DIR/seen.env\"\n" > dict/w.dc
    run sh -c "printf ': !DB; DBCOLS=x; DBKEY=x; DBTITLE=\"Two words\";\n' | tqconcat - w"
    [ "$(grep -E '^DB(KEY|TITLE)=' seen.env | sort)" = "$(printf 'DBKEY=x\nDBTITLE=Two words')" ]
}
