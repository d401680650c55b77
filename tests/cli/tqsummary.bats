#!/usr/bin/env bats
# tqsummary: reports from a table with a report file.
load helper

setup() {
    setup_velkor
    export APPL_PATH=$FIXTURES/print
}

@test "header line, fields in place and as variables, ranges, a value over its blank area" {
    run tqsummary -f people people
    [ "$status" -eq 0 ]
    [ "$output" = "$(cat <<'EOF'
People of @the "report"
N=Ann  |C=B1       |R=B1234  |Q=7   |
  An     owner=Jo Smith cmd=<Jo Smith> at @home
N=Bob  |C=Y9       |R=Y99    |Q=12  |
  Bo     owner=O'Brien cmd=<O'Brien> at @home
N=Christoph>       |R=       |Q=0   |
  Ch     owner=$HOME cmd=<$HOME> at @home
EOF
)" ]
}

@test "-g expands the header lines; -H sets how many there are" {
    run tqsummary -g -f people people
    [ "${lines[0]}" = "People of @the report" ]
    run tqsummary -H 2 -e -l -f people.rp people
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = 'People of @the "report"' ]
    [ "${lines[1]}" = "N=@Name|C=@Code:2-3|R=@Code:2|Q=@Qty|" ]
    [ "${lines[2]}" = "  An     owner=Jo Smith cmd=<Jo Smith> at @home" ]
    [ "${#lines[@]}" -eq 5 ]
}

@test "values written in place are taken literally: no command runs, quotes stay" {
    run tqsummary -H 0 -f notes people
    [ "$status" -eq 0 ]
    [ "$output" = "$(cat <<'EOF'
Ann        : plain                          Jo Smith        |
Bob        : `touch pwned`                  O'Brien         |
Christoph> : it's 'quoted' "twice"          $HOME           |
EOF
)" ]
    [ ! -e pwned ]
}

@test "the template keeps the full expansion; the table comes from standard input" {
    cat > t.rp <<'EOF'
#
Items
# a comment between the header and the template
- @Item $X `printf '%s' "$Item"` '$Item' \@
# for @Item|
EOF
    printf ": !DB; DBCOLS='Item\tX'; DBFMT='8r\t3s';\nab\tx\n" > in.tbl
    export REPDIR=.
    run tqsummary -f t < in.tbl
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'Items\n- ab    x ab $Item  @\n# for ab   |')" ]
}

@test "report files are found along REPDIR, default +:report" {
    mkdir -p app/report rep
    printf 'from app\n@Name\n' > app/report/r.rp
    printf 'from rep\n@Name\n' > rep/r.rp
    APPL_PATH=$PWD/app:$FIXTURES/print run tqsummary -f r people
    [ "${lines[0]}" = "from app" ]
    REPDIR=rep run tqsummary -f r people
    [ "${lines[0]}" = "from rep" ]
    [ "${lines[1]}" = "Ann  " ]
}

@test "failures: report file missing, unnamed, short or naming no column; table not opened" {
    run tqsummary -f nosuch people
    [ "$status" -eq 1 ]
    [ "$output" = 'tqsummary: could not open "nosuch"' ]
    run tqsummary people
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = "tqsummary: report file not specified." ]
    [ "${lines[1]}" = "Usage: tqsummary [-g] [-H nn] -f report" ]
    export REPDIR=.
    printf '# nothing but\nthe header\n# and comments\n' > short.rp
    run sh -c 'tqsummary -f short people 2>err'
    [ "$status" -eq 1 ]
    [ "$output" = "the header" ]
    [ "$(cat err)" = "tqsummary: Bad report file" ]
    printf 'head\n@Name $Nope\n' > bad.rp
    run sh -c 'tqsummary -f bad people 2>&1 >/dev/null'
    [ "$status" -eq 1 ]
    [ "$output" = 'tqsummary: Unknown column "Nope" in table "people"' ]
    run tqsummary -f bad nosuch
    [ "$status" -eq 1 ]
    [[ "$output" == 'tqsummary: Can'"'"'t access table "nosuch"'* ]]
}

@test "output that cannot be written: Write error with the system's text, status 1" {
    [ -w /dev/full ] || skip "no /dev/full"
    run sh -c 'tqsummary -f people people > /dev/full'
    [ "$status" -eq 1 ]
    [ "$output" = "tqsummary: Write error - No space left on device" ]
}
