#!/usr/bin/env bats
# Row selection: tqfilter and tqrow, in the program and through awk.
load helper
bats_require_minimum_version 1.5.0

TAB=$'\t'

setup() {
    setup_velkor
    export APPL_PATH=$TEST_DIR
    mkdir dict db
    printf "DBCOLS='Code\tPart\tQty\tNote'\n" > dict/parts.dc
    printf '%s\n' "5${TAB}Axle${TAB}12${TAB}front" "05${TAB}Bolt${TAB}3${TAB}zinc" \
        "7${TAB}Arm${TAB}40${TAB}a/b" "8${TAB}Cog${TAB}10${TAB}x\"y" > db/parts
    printf "DBCOLS='Code\tPart\tQty\tNote'\n" > dict/empty.dc
    : > db/empty
    printf "DBCOLS='Code\tPart\tQty\tNote'\n" > dict/nodata.dc
    HDR=": !DB; DBSEP='${TAB}'; DBCOLS='Code${TAB}Part${TAB}Qty${TAB}Note';"
    { echo "$HDR"; cat db/parts; } > parts.stream
    # Every awk the machine has: the awk-path tests run under each.
    AWKS=awk
    for a in mawk gawk; do command -v "$a" >/dev/null && AWKS="$AWKS $a"; done
    # A wrapper that records its arguments and standard input, then runs
    # the real awk over that input.
    cat > awkwrap <<EOF
#!/bin/sh
printf '%s\n' "\$@" > "$TEST_DIR/awk.args"
cat > "$TEST_DIR/awk.stdin"
exec "\$REAL_AWK" "\$@" < "$TEST_DIR/awk.stdin"
EOF
    chmod +x awkwrap
}

# Parts of the rows chosen, one line: "tqfilter -h parts COND Part".
parts() { tqfilter -h parts "$1" Part | paste -sd' ' -; }

@test "simple conditions are matched in the program" {
    # status, chosen parts, condition; awk is out of reach.
    export DBAWKPATH=/nonexistent/awk
    while IFS=";" read -r st want cond; do
        run parts "$cond"
        [ "$output" = "$want" ] || { echo "[$cond] gave [$output], want [$want]"; false; }
        run tqfilter -h parts "$cond"
        [ "$status" -eq "$st" ] || { echo "[$cond] status $status, want $st"; false; }
    done <<EOF
0;Axle;Code == 5
0;Bolt;Code == 05
0;Axle Arm Cog;Part != "Bolt"
0;Axle Arm;Part ~ /^A/
0;Bolt Cog;Part ~ "o"
0;Arm;Part ~ /^A/ && Qty == 40
0;Bolt Cog;Code == 05 || Part == "Cog"
0;Axle Bolt Arm Cog;
0;Arm;Note ~ [/a/b/]
0;Cog;Note == ["x"y"]
0;Cog;Note == "x\\"y"
0;Arm;Note ~ /a\\/b/
1;;Part == "axle"
1;;Qty == 12.0
EOF
}

@test "the in-program path writes the header and the rows as read" {
    run --separate-stderr env DBAWKPATH=/nonexistent tqfilter parts 'Code == 7'
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "$HDR" ]
    [ "${lines[1]}" = "7${TAB}Arm${TAB}40${TAB}a/b" ]
    [ "${#lines[@]}" -eq 2 ]
    # Output columns: in the order given, repeats allowed, header to match.
    run tqfilter parts 'Code == 7 || Code == 8' Note Code Note
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = ": !DB; DBSEP='${TAB}'; DBCOLS='Note${TAB}Code${TAB}Note';" ]
    [ "${lines[1]}" = "a/b${TAB}7${TAB}a/b" ]
    [ "${lines[2]}" = "x\"y${TAB}8${TAB}x\"y" ]
}

@test "other conditions go to awk, under every awk the machine has" {
    export DBAWKPATH=$TEST_DIR/awkwrap
    for REAL_AWK in $AWKS; do
        export REAL_AWK
        while IFS=";" read -r st want cond; do
            rm -f awk.args
            run parts "$cond"
            [ "$output" = "$want" ] || { echo "$REAL_AWK [$cond] gave [$output], want [$want]"; false; }
            [ -f awk.args ] || { echo "[$cond] did not reach awk"; false; }
            run tqfilter -h parts "$cond"
            [ "$status" -eq "$st" ] || { echo "$REAL_AWK [$cond] status $status, want $st"; false; }
        done <<EOF
0;Axle Arm;Qty > 10
0;Axle Arm Cog;Qty > 10 || Part == "Cog" && Code == 8
1;;Qty > 10 && Part == "Cog" || Code == 9
0;Axle Arm Cog;Code < Qty
0;Axle Bolt;Code == 5 || Qty > 100
0;Bolt;Code == 5 && Part == "Bolt" && Qty+0 > 1
0;Arm;Note ~ [/a/b/] || Qty > 100
0;Cog;Note == ["x"y"] || Qty > 100
1;;Qty > 100
0;Axle Arm Cog;Qty >= 10
0;Bolt Cog;Part !~ /^A/ || Qty > 100
0;Axle Bolt Arm;Part ~ /^[AB]/ || Qty > 100
0;Arm;Note ~ /[\/]/ || Qty > 100
0;Axle Arm;(Part ~ /^A/) == 1 && Qty != 3
EOF
    done
}

@test "a condition that awk would read as more than a test of the row is refused" {
    # Division (awk runs what the scanner took for a pattern's text), a
    # pattern where awk reads none, assignments; awk is never started.
    export DBAWKPATH=$TEST_DIR/awkwrap REAL_AWK=awk
    slash='Misplaced "/" in Condition (a pattern stands only after "~" or "!~").'
    assign='Misplaced "=" in Condition ("==" compares).'
    bracket='Misplaced "/" in Condition (it closes a pattern inside a bracket expression).'
    incr='Misplaced "++" in Condition.' decr='Misplaced "--" in Condition.'
    while IFS=";" read -r msg cond; do
        rm -f awk.args
        run --separate-stderr tqfilter parts "$cond"
        [ "$status" -eq 1 ] || { echo "[$cond] status $status"; false; }
        [ "$output" = "" ] && [ ! -e awk.args ] || { echo "[$cond] reached awk: [$output]"; false; }
        [ "$stderr" = "tqfilter: ${!msg}" ] || { echo "[$cond] said [$stderr]"; false; }
        [ ! -e INJECTED ]
    done <<'EOF'
slash;1 / (system("echo INJECTED >INJECTED")+1) / 1
slash;Part == "x" || 1 / (system("id >INJECTED")+1) / "1"
slash;Qty > 0 && 1 / ((getline < "/etc/passwd") + 1) / 1
slash;Note == [/a/b/]
slash;Part == /Axle/
slash;/Axle/
assign;Part = "D1"
assign;Part == "Axle" || Part = "D1"
assign;Qty += 1
assign;Qty <== 12
assign;Qty !== 12
incr;Qty++ > 0
decr;Qty - -1 > 0
bracket;(Part ~ /[/ ] ~ /) || system("echo INJECTED >INJECTED") || (Part ~ /[ ~ / ]/)
bracket;Part ~ /^[]/ || Qty > 1
bracket;Part ~ /[[:alpha:]/ || Qty > 1
bracket;Part ~ /[[.].]/ || Qty > 1
EOF
    # A slash in a bracket expression is written escaped.
    run tqfilter -h parts 'Note ~ /[a][\/]/ || Qty > 100' Part
    [ "$output" = Arm ]
}

@test "the awk program text and the rows awk is given" {
    export DBAWKPATH=$TEST_DIR/awkwrap REAL_AWK=awk
    run tqfilter parts 'Qty > 10 && Part ~ /^A/' Part
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf '%s\n' ": !DB; DBSEP='${TAB}'; DBCOLS='Part';" Axle Arm)" ]
    printf '%s\n' "-F${TAB}" 'BEGIN { OFS=FS; c=1; n=0 }' '$3>10&&$2~/^A/ { print $2; c=0 }' 'END { exit c }' > want
    diff want awk.args
    diff db/parts awk.stdin

    run tqfilter -r2 parts 'Note ~ [/a/b/] || Code > Qty'
    printf '%s\n' "-F${TAB}" 'BEGIN { OFS=FS; c=1; n=2 }' \
        '$4~/a\/b/||$1>$3 { print; if (--n == 0) { c=0; exit } }' 'END { exit c }' > want
    diff want awk.args
    run tqfilter parts 'Qty > 1' Note Code
    [ "$(sed -n 3p awk.args)" = '$3>1 { print $4,$1; c=0 }' ]
}

@test "the scanner's translation of conditions for awk" {
    printf '#!/bin/sh\nprintf "%%s\\n" "$2" | sed -n "2s/ { print.*//p"\n' > showawk
    chmod +x showawk
    export DBAWKPATH=$TEST_DIR/showawk
    while IFS=";" read -r cond want; do
        run tqfilter -h parts "$cond"
        [ "$output" = "$want" ] || { echo "[$cond] gave [$output], want [$want]"; false; }
    done <<'EOF'
Qty>=10&&!(Part=="x");$3>=10&&!($2=="x")
Part ~ /a\/b/ || Note ~ [/a/b/] && Code == -1.5;$2~/a\/b/||$4~/a\/b/&&$1==-1.5
Note == ["say "hi""] || Qty > 1;$4=="say \"hi\""||$3>1
Part == "a\"b\\c" || Qty>1;$2=="a\"b\\c"||$3>1
Code == 1 | Qty & 2;$1==1|$3&2
Part == "x  y" ,Qty;$2=="x  y",$3
Qty - 1 > 2. && Code==-;$3-1>2.&&$1==-
[1] == Code;[1]==$1
Code ~ 5 ~;$1~5~
EOF
}

@test "tqrow writes the first matching row alone" {
    export DBAWKPATH=$TEST_DIR/awkwrap REAL_AWK=awk
    for cond in 'Part ~ /^A/' 'Qty > 10'; do
        run tqrow parts "$cond"
        [ "$status" -eq 0 ]
        [ "$output" = "5${TAB}Axle${TAB}12${TAB}front" ]
        run tqrow parts "$cond" Part
        [ "$output" = Axle ]
    done
    for cond in 'Part == "None"' 'Qty > 100'; do
        run tqrow parts "$cond"
        [ "$status" -eq 1 ]
        [ "$output" = "" ]
    done
    # -r still sets the limit, and -h is the default.
    run tqrow -r2 parts 'Part ~ /^A/' Part
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'Axle\nArm')" ]
}

@test "a row limit: reached is success, fewer matches is status 1" {
    export DBAWKPATH=$TEST_DIR/awkwrap REAL_AWK=awk
    for cond in 'Part != "Bolt"' 'Qty > 5'; do
        run tqfilter -h -r2 parts "$cond" Part
        [ "$status" -eq 0 ]
        [ "$output" = "$(printf 'Axle\nArm')" ]
        run tqfilter -h -r3 parts "$cond" Part
        [ "$status" -eq 0 ]
        run tqfilter -h -r4 parts "$cond" Part
        [ "$status" -eq 1 ]
        [ "$output" = "$(printf 'Axle\nArm\nCog')" ]
    done
}

@test "tables without rows give the header and status 1" {
    for t in empty nodata; do
        for cond in '' 'Code == 1' 'Code > 1'; do
            run tqfilter "$t" "$cond"
            [ "$status" -eq 1 ]
            [ "$output" = "$HDR" ]
        done
    done
    # A pattern is compiled at the first row that tests it.
    run tqfilter -h empty 'Part ~ /(/'
    [ "$status" -eq 1 ]
    [ "$output" = "" ]
}

@test "stream input on standard input takes both paths" {
    export DBAWKPATH=$TEST_DIR/awkwrap
    for REAL_AWK in $AWKS; do
        export REAL_AWK
        run tqfilter - 'Part ~ /^A/' Part < parts.stream
        [ "$status" -eq 0 ]
        [ "$output" = "$(printf '%s\n' ": !DB; DBSEP='${TAB}'; DBCOLS='Part';" Axle Arm)" ]
        rm -f awk.stdin
        run tqfilter - 'Qty > 10' Part < parts.stream
        [ "$status" -eq 0 ]
        [ "$output" = "$(printf '%s\n' ": !DB; DBSEP='${TAB}'; DBCOLS='Part';" Axle Arm)" ]
        # awk read on the same descriptor, from the first row.
        diff db/parts awk.stdin
        # A stream from a pipe, and a stream file given after "@" (fed by a
        # child process).
        run sh -c "cat parts.stream | tqfilter -h - 'Code > 6' Part"
        [ "$output" = "$(printf 'Arm\nCog')" ]
        run tqfilter -h @parts.stream 'Code > 6' Part
        [ "$status" -eq 0 ]
        [ "$output" = "$(printf 'Arm\nCog')" ]
        diff db/parts awk.stdin
    done
}

@test "a blank-separated table: awk splits at every blank, as the program does" {
    printf "DBSEP=' '\nDBCOLS='a b c'\n" > dict/sp.dc
    printf '%s\n' 'x  z' 'x y z' ' y z' > db/sp
    printf "DBTYPE=1\nDBSEP=' '\nDBCOLS='a b c'\n" > dict/t1.dc
    printf '%s\n' '# a comment' 'p   q r  # note' '' 's t u' > db/t1
    export DBAWKPATH=$TEST_DIR/awkwrap
    for REAL_AWK in $AWKS; do
        export REAL_AWK
        run tqfilter -h sp 'c == "z" && b == ""'
        [ "$output" = "x  z" ]
        run tqfilter -h sp 'c == "z" && b <= ""'
        [ "$output" = "x  z" ]
        [ "$(sed -n 2p awk.args)" = 'BEGIN { OFS=FS; FS="[ ]"; c=1; n=0 }' ]
        [ "$(sed -n 1p awk.args)" = "-F " ]
        run tqfilter -h sp 'a == "" || a < ""' c b a
        [ "$output" = "z y " ]
        # Blank-separated text with comments goes through the feeder child,
        # as rows of single blanks.
        run tqfilter -h t1 'b >= "q"'
        [ "$status" -eq 0 ]
        [ "$output" = "$(printf 'p q r\ns t u')" ]
    done
}

@test "unknown columns, a missing quote and a bad pattern" {
    while IFS=";" read -r msg args; do
        eval "run --separate-stderr tqfilter $args"
        [ "$status" -eq 1 ]
        [ "$output" = "" ]
        [ "$stderr" = "tqfilter: $msg" ] || { echo "[$args] said [$stderr]"; false; }
    done <<EOF
Unknown column "Nope" in table "parts";parts 'Nope == 1'
Unknown column "length" in table "parts";parts 'length(Part) > 3'
Unknown column "Qtty" in table "parts";parts 'Qty > 3 || Part == "x" && Qtty == 1'
Unknown column "Nope" in table "parts";parts '' Part Nope
Unknown column "Nope" in table "-";- 'Nope == 1' < parts.stream
Missing Quote in Condition.;parts 'Part == "Axle'
Missing Quote in Condition.;parts 'Note ~ [/a/b/ || Qty > 1'
Missing Quote in Condition.;parts 'Part == "x\\"'
EOF
    run --separate-stderr tqfilter -h parts 'Code == 5 || Part ~ /(/' Part
    [ "$status" -eq 1 ]
    [ "$output" = "Axle" ]
    [ "$stderr" = "tqfilter: Bad regular expression" ]
}

@test "usage errors and tables that cannot be opened" {
    for args in '' 'parts' '-x parts ""' '-r0 parts ""' '-rx parts ""' '-r -1 parts ""' '-r5x parts ""'; do
        eval "run tqfilter $args"
        [ "$status" -eq 1 ]
        [ "${lines[-1]}" = "Usage: tqfilter [-hl] [-rN] <table> <condition> [col1 col2...]" ]
    done
    run tqrow
    [ "$output" = "Usage: tqrow [-hl] [-rN] <table> <condition> [col1 col2...]" ]
    run tqfilter -l -h parts 'Code == 8' Part
    [ "$status" -eq 0 ]
    [ "$output" = Cog ]
    run tqfilter nosuch ''
    [ "$status" -eq 1 ]
    [[ "$output" == "tqfilter: Can't access table \"nosuch\""* ]]
}

@test "a stream that carries DBEXIT passes it on" {
    for cond in 'Code == 5' 'Code > 5'; do
        run --separate-stderr sh -c "printf ': !DB; DBEXIT=2;\n' | tqfilter - '$cond'"
        [ "$status" -eq 2 ]
        [ "$output" = ": !DB; DBEXIT=2;" ]
    done
    # Beyond what an exit status holds: 255, the value passed on as read.
    for value in 256 512 99999999999; do
        run --separate-stderr sh -c "printf ': !DB; DBEXIT=$value;\n' | tqfilter - ''"
        [ "$status" -eq 255 ]
        [ "$output" = ": !DB; DBEXIT=$value;" ]
    done
}

@test "awk that cannot be started, and output that cannot be written" {
    run --separate-stderr env DBAWKPATH=/nonexistent/awk tqfilter -h parts 'Qty > 1'
    [ "$status" -eq 1 ]
    [ "$stderr" = "tqfilter: Couldn't exec /nonexistent/awk - No such file or directory" ]
    run --separate-stderr sh -c "tqfilter parts '' > /dev/full"
    [ "$status" -eq 1 ]
    [ "$stderr" = "tqfilter: Write error - No space left on device" ]
}

@test "awk is named by the caller or the dictionary, never by a stream header" {
    export REAL_AWK=awk
    printf "DBCOLS='Code\tPart\tQty\tNote'\nDBAWKPATH=$TEST_DIR/awkwrap\n" > dict/viaawk.dc
    cp db/parts db/viaawk
    run tqfilter -h viaawk 'Qty > 10' Part
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'Axle\nArm')" ]
    [ -f awk.args ]
    rm awk.args
    { echo ": !DB; DBSEP='${TAB}'; DBCOLS='Code${TAB}Part${TAB}Qty${TAB}Note'; DBAWKPATH=/bin/false;"
      cat db/parts; } > sneaky.stream
    run tqfilter -h - 'Qty > 10' Part < sneaky.stream
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'Axle\nArm')" ]
    DBAWKPATH=$TEST_DIR/awkwrap run tqfilter -h - 'Qty > 10' Part < sneaky.stream
    [ "$output" = "$(printf 'Axle\nArm')" ]
    [ -f awk.args ]
}
