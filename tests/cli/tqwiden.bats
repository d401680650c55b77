#!/usr/bin/env bats
# tqwiden: one row per list value; the master and group modes that follow
# a tree of rows down to its leaves; cycles.
load helper
bats_require_minimum_version 1.5.0

setup() {
    setup_velkor
    setup_app
    printf "DBCOLS='K\tL\tN'\nDBHDR='Key\tList\tNote'\nDBFMT='5s\t10s\t4n'\n" > dict/lists.dc
    printf 'x\ta, b,c\t1\ny\t\t2\nz\t, ,\t3\nw\t,,a,,  b\t4\n' > db/lists
    # The tree of the examples: P holds Q and R, Q holds S.
    printf "DBCOLS='Name\tItems\tNote'\n" > dict/tree.dc
    printf 'P\tQ R\tp\nQ\tS\tq\nR\t\tr\nS\t\ts\n' > db/tree
}

@test "each list value gives a row; runs of separators count as one" {
    run tqwiden lists L
    [ "$status" -eq 0 ]
    [ "$output" = ": !DB; DBSEP='$T'; DBCOLS='K${T}L${T}N'; DBHDR='Key${T}List${T}Note'; DBFMT='5s${T}10s${T}4n';
x${T}a${T}1
x${T}b${T}1
x${T}c${T}1
y${T}${T}2
w${T}a${T}4
w${T}b${T}4" ]
}

@test "-s sets the separators, -o the output columns; -h and -D leave the header out" {
    printf 'x\ta b;c;;d\t1\n' > db/lists
    run tqwiden -h -s ';' lists L -o L K
    [ "$status" -eq 0 ]
    [ "$output" = "a b${T}x
c${T}x
d${T}x" ]
    run tqwiden -D -s ';' lists L -o N
    [ "$status" -eq 0 ]
    [ "$output" = "1
1
1" ]
    run tqwiden lists L -o N
    [ "${lines[0]}" = ": !DB; DBSEP='$T'; DBCOLS='N'; DBHDR='Note'; DBFMT='4n';" ]
    # An empty separator set: the whole field is one value.
    run tqwiden -h -s '' lists L -o L
    [ "$output" = "a b;c;;d" ]
}

@test "a stream and a sub-table are read like any table" {
    run sh -c 'tqcolumns lists K L | tqwiden -h - L'
    [ "$status" -eq 0 ]
    [ "$output" = "x${T}a
x${T}b
x${T}c
y${T}
w${T}a
w${T}b" ]
    printf "DBTYPE=10\nDBCOLS='K\tL'\nDBTABFILE=ROWS\n" > dict/sub.dc
    ROWS='{k1 {a b}} {k2 {}} {k3 c,d}' run tqwiden -h sub L
    [ "$status" -eq 0 ]
    [ "$output" = "k1${T}a
k1${T}b
k2${T}
k3${T}c
k3${T}d" ]
}

@test "master mode writes every leaf under each root" {
    run tqwiden -m Name tree Items P
    [ "$status" -eq 0 ]
    [ "$output" = ": !DB; DBSEP='$T'; DBCOLS='Name${T}Items${T}Note';
P${T}S${T}s
P${T}R${T}r" ]
    run tqwiden -h -a -m Name tree Items P
    [ "$output" = "P${T}P${T}p
P${T}Q${T}q
P${T}S${T}s
P${T}R${T}r" ]
    # Without roots every row's master value is one, in table order.
    run tqwiden -h -m Name tree Items
    [ "$output" = "P${T}S${T}s
P${T}R${T}r
Q${T}S${T}s
R${T}R${T}r
S${T}S${T}s" ]
}

@test "master mode: items that name no row, roots cut like a list, rows that share a master value" {
    printf 'P\tQ X\tp\nQ\t\tq\n' > db/tree
    run tqwiden -h -m Name tree Items 'P, Y'
    [ "$status" -eq 0 ]
    [ "$output" = "P${T}Q${T}q
P${T}X${T}
Y${T}Y${T}" ]
    run tqwiden -h -i -m Name tree Items 'P, Y'
    [ "$output" = "P${T}Q${T}q" ]
    # The second P row adds its items to the first's and its fields are
    # dropped; as a root it is expanded again.
    printf 'P\tQ\tfirst\nQ\t\tq\nP\tR\tsecond\n' > db/tree
    run tqwiden -h -a -m Name tree Items -o Name Items Note
    [ "$output" = "P${T}P${T}first
P${T}Q${T}q
P${T}R${T}
Q${T}Q${T}q
P${T}P${T}first
P${T}Q${T}q
P${T}R${T}" ]
    printf '' > db/tree
    run tqwiden -m Name tree Items
    [ "$status" -eq 0 ]
    [ "$output" = ": !DB; DBSEP='$T'; DBCOLS='Name${T}Items${T}Note';" ]
}

@test "group mode: marked items are groups, the others values of their row" {
    printf "DBCOLS='Grp\tItems\tN'\n" > dict/groups.dc
    printf 'R\t@G x\tr\nG\ty @H\tg\nH\tz\th\n' > db/groups
    run tqwiden -h -g Grp groups Items R
    [ "$status" -eq 0 ]
    [ "$output" = "R${T}y${T}g
R${T}z${T}h
R${T}x${T}r" ]
    # A marked root is written without its mark; -a writes each group.
    run tqwiden -h -a -g Grp groups Items @R
    [ "$output" = "R${T}R${T}r
R${T}G${T}g
R${T}y${T}g
R${T}H${T}h
R${T}z${T}h
R${T}x${T}r" ]
    printf 'R\t+G @x\tr\nG\ty\tg\n' > db/groups
    run tqwiden -h -g Grp -M +x groups Items R
    [ "$output" = "R${T}y${T}g
R${T}@x${T}r" ]
}

@test "a cycle is cut; -D reports it with status 1" {
    printf 'P\tQ\tp\nQ\tP\tq\n' > db/tree
    run tqwiden -h -m Name tree Items
    [ "$status" -eq 0 ]
    [ -z "$output" ]
    run -1 --separate-stderr tqwiden -D -m Name tree Items
    [ -z "$output" ]
    [ "$stderr" = "recursion detected in P and Q" ]
    printf 'A\tB\nB\tC\nC\tA\nD\tE\nE\tD\nF\t\n' > db/tree
    run -1 --separate-stderr tqwiden -D -m Name tree Items
    [ "$stderr" = "recursion detected in A, B, C, D and E" ]
    # A name that begins a recorded one is not recorded again.
    printf 'AB\tA\nA\tAB\n' > db/tree
    run -1 --separate-stderr tqwiden -D -m Name tree Items
    [ "$stderr" = "recursion detected in AB" ]
    printf 'P\tQ\nQ\t\n' > db/tree
    run -0 --separate-stderr tqwiden -D -m Name tree Items
    [ -z "$output" ] && [ -z "$stderr" ]
}

@test "a subtree reached from several roots writes the same rows each time; a cycle below it is cut as it is reached" {
    # D is shared by B and C; C, E and E2 form a cycle.
    printf 'A\tB C\ta\nB\tD\tb\nC\tD E\tc\nD\tF G\td\nE\tE2\te\nE2\tC\te2\nF\t\tf\nG\t\tg\n' > db/tree
    run tqwiden -h -m Name tree Items
    [ "$status" -eq 0 ]
    [ "$output" = "$(tr '|' '\t' <<'EOF'
A|F|f
A|G|g
A|F|f
A|G|g
B|F|f
B|G|g
C|F|f
C|G|g
D|F|f
D|G|g
E|F|f
E|G|g
E2|F|f
E2|G|g
F|F|f
G|G|g
EOF
)" ]
    run -1 --separate-stderr tqwiden -D -m Name tree Items
    [ "$stderr" = "recursion detected in C, E and E2" ]
}

@test "a chain of a million rows is followed to its end" {
    awk 'BEGIN { for (i = 1; i <= 1000000; i++) printf "n%d\tn%d\n", i, i + 1 }' > db/tree
    run tqwiden -h -m Name tree Items n1
    [ "$status" -eq 0 ]
    [ "$output" = "n1${T}n1000001${T}" ]
}

@test "usage errors and unknown columns" {
    run -1 tqwiden lists
    [ "$output" = "Usage: tqwiden [-m MasterCol [-a]] [-s sep] [-g GroupCol [-M c]] [-hi] table ListCol [MasterValue ...] [-o col...]" ]
    run -1 tqwiden -m Name tree Items P -x N
    run -1 tqwiden -q lists L
    run -1 tqwiden lists L -o K Zip
    [ "$output" = 'tqwiden: Unknown column - "Zip"' ]
    run -1 tqwiden lists Zip
    [ "$output" = 'tqwiden: Unknown column "Zip" in table "lists"' ]
    run -1 tqwiden -g Zip lists L
    [ "$output" = 'tqwiden: Unknown column "Zip" in table "lists"' ]
    run -1 tqwiden nosuch L
    [ "$output" = 'tqwiden: Can'"'"'t access table "nosuch" - No such file or directory' ]
}

@test "a failed write on standard output is reported" {
    [ -w /dev/full ] || skip "no /dev/full"
    run -1 sh -c 'tqwiden lists L > /dev/full'
    [ "$output" = "tqwiden: Write error - No space left on device" ]
    run -1 sh -c 'tqwiden -m K lists L > /dev/full'
    [ "$output" = "tqwiden: Write error - No space left on device" ]
}
