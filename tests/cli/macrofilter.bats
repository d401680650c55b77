#!/usr/bin/env bats
# macrofilter: text lines, every directive, sections and their skipping,
# switches, includes, output files, errors with their file and line, and
# the exit status.
load helper

# check OPTIONS INPUT OUT STATUS [ERR]: macrofilter OPTIONS with INPUT on
# standard input (INPUT, OUT and ERR are printf formats) writes exactly
# OUT, exits with STATUS and writes exactly ERR to standard error.
check() {
    printf "$2" > in.txt
    local st=0
    # shellcheck disable=SC2086
    macrofilter $1 < in.txt > out.txt 2> err.txt || st=$?
    local want_out want_err
    want_out=$(printf "$3"; echo .)
    want_err=$(printf "${5:-}"; echo .)
    if [ "$(cat out.txt; echo .)" != "$want_out" ] || [ "$st" -ne "$4" ] ||
        [ "$(cat err.txt; echo .)" != "$want_err" ]; then
        echo "input: $2"
        echo "status $st (want $4); output:"; cat out.txt
        echo "standard error:"; cat err.txt
        return 1
    fi
}

@test "macrofilter copies text lines" {
    check "" '  lead\tblanks\n\nplain $X "q"\n' '  lead\tblanks\n\nplain $X "q"\n' 0
    check "" 'a\nlast' 'a\nlast\n' 0
    # Comments go; "%%" keeps one "%", with the blanks before it; an
    # unknown word is text as it is.
    check "" '%% one\n  %%%%two\n%% \n%%\t\n%%\n%%unknown word\n   %%\n' '  %%two\n%%unknown word\n' 0
    check "" '' '' 0
}

@test "macrofilter conditions: if, elif, else, fi" {
    check "" '%%if true\nA\n%%else\nB\n%%fi\n' 'A\n' 0
    check "" '%%if false\nA\n%%else\nB\n%%fi\n' 'B\n' 0
    check "" '%%if false\na\n%%elif false\nb\n%%elif true\nc\n%%elif true\nd\n%%else\ne\n%%fi\nafter\n' 'c\nafter\n' 0
    check "" '%%if true\na\n%%elif true\nb\n%%else\nc\n%%fi\n' 'a\n' 0
    check "" '%%if false\na\n%%elif false\nb\n%%fi\nz\n' 'z\n' 0
    check "" '%%if !false\nnot\n%%fi\n%%if ! true\nno\n%%fi\n' 'not\n' 0
    # Commands through the shell, their output thrown away; one that
    # cannot run is false.
    X=1 check "" '%%if [ "$X" = 1 ]\nbracket\n%%fi\n%%if test "$X" = 1 && echo noise\nshell\n%%fi\n' 'bracket\nshell\n' 0
    check "" '%%if exit 3\nthree\n%%else\nnot three\n%%fi\n' 'not three\n' 0
    # Nested sections in a skipped part are passed over whole.
    check "" '%%if false\n%%if true\nx\n%%else\ny\n%%fi\n%%switch a\n%%case a\nz\n%%endsw\n%%elif false\n%%else\nw\n%%fi\n' 'w\n' 0
    check "" '%%if true\n%%if false\nx\n%%else\ny\n%%fi\n%%else\n%%if true\nz\n%%fi\n%%fi\n' 'y\n' 0
}

@test "macrofilter switch and case" {
    check "" '%%switch abc\ndropped\n%%case a*\nfirst\n%%case abc\nsecond\n%%endsw\n' 'first\n' 0
    for w in x y xy; do
        W=$w check "" '%%switch $W\n%%case x|y\nxy\n%%case *\nother\n%%endsw\n' "$([ $w = xy ] && echo other || echo xy)\n" 0
    done
    check "" '%%switch q\n%%case a\na\n%%endsw\nafter\n' 'after\n' 0
    # The word is expanded, the patterns are not.
    W=ab check "" '%%switch "$W"\n%%case $W\nliteral\n%%case a?\nwild\n%%endsw\n' 'wild\n' 0
    check "" '%%switch b\n%%case [z-a]\nbad\n%%case b\nb\n%%if true\n%%switch c\n%%case c\nnested\n%%endsw\n%%fi\n%%case *\nnot\n%%endsw\n' 'b\nnested\n' 1 \
        'stdin: line 2 - Bad regular expression in %%case.\n'
}

@test "macrofilter matches directive words as prefixes" {
    check "" '%%iftrue\nA\n%%elsewhere\nB\n%%fine\n%%globe\n%%settle X 1\n%%glob $tle\n%%noglobal\n%%exit\n' 'A\ne\nX 1\n' 0
}

@test "macrofilter arguments: trimming, continuation and its line count, missing parameters" {
    check "" '%%set A \t one  \\\n   two \\\n three  \t\n%%glob [$A]\n%%fi\n' '[one     two  three]\n' 1 \
        'stdin: line 5 - Misplaced %%fi.\n'
    check "" '%%if true \\\n\n  yes\n%%fi\n' '  yes\n' 0
    check "" 'a\n%%set A x\\' 'a\n' 1 'stdin: line 2 - Missing or bad parameter.\n'
    check "" '%%if\nx\n%%fi\n%%switch\n%%case *\ny\n%%endsw\n%%include\n%%set  \n%%case\n%%switch a\n%%case\nz\n%%endsw\n' '' 1 \
        'stdin: line 1 - Missing or bad parameter.\nstdin: line 4 - Missing or bad parameter.\nstdin: line 8 - Missing or bad parameter.\nstdin: line 9 - Missing or bad parameter.\nstdin: line 10 - Misplaced %%case.\nstdin: line 12 - Missing or bad parameter.\n'
}

@test "macrofilter expansion: -g, glob, noglob, set, message" {
    export X=val
    check -g 'a $X "q" \\$X\n' 'a val q $X\n' 0
    check "" 'a $X\n%%glob\nb $X\n%%noglob\nc $X\n%%glob one $X\n' 'a $X\nb val\nc $X\none val\n' 0
    check "" '%%set N  a  $X  \n%%set E\n%%glob [$N][$E]\n%%message to $N\n' '[a  val][]\n' 0 'to a  val\n'
    [ "$(printf '%%set Y 1 2\n%%if [ "$Y" = "1 2" ]\nset\n%%fi\n' | macrofilter)" = set ]
}

@test "macrofilter misplaced directives and an unexpected end" {
    check "" '%%elif x\n%%else\n%%fi\n%%case y\n%%endsw\ngoes on\n' 'goes on\n' 1 \
        'stdin: line 1 - Misplaced %%elif.\nstdin: line 2 - Misplaced %%else.\nstdin: line 3 - Misplaced %%fi.\nstdin: line 4 - Misplaced %%case.\nstdin: line 5 - Misplaced %%endsw.\n'
    check "" '%%if true\n%%if true\nA\n' 'A\n' 1 'stdin: line 3 - Unexpected EOF - missing %%fi or %%endsw.\n'
    check "" '%%switch a\n%%case b\n' '' 1 'stdin: line 2 - Unexpected EOF - missing %%fi or %%endsw.\n'
    check "" '%%if false\n%%else\n%%else\n%%fi\n' '' 1 'stdin: line 3 - Misplaced %%else.\n'
    # After a section that ran, the rest up to %fi is skipped, else and all.
    check "" '%%if true\n%%else\n%%else\n%%fi\n' '' 0
}

@test "macrofilter exit" {
    check "" 'a\n%%exit 3\nb\n' 'a\n' 3
    check "" '%%set S 4\n%%exit $S\n' '' 4
    check "" '%%exit\nb\n' '' 0
    check "" '%%fi\n%%exit 3\n' '' 1 'stdin: line 1 - Misplaced %%fi.\n'
    # Ended inside an output file: the file is complete.
    check "" '%%output f\nin f\n%%exit 5\n' '' 5
    [ "$(cat f)" = "in f" ]
}

@test "macrofilter output files" {
    # An output name that expands to nothing is standard output.
    check "" 'a\n%%output f1\nb\n%%output $F\nc\n%%output\nd\n' 'a\nc\nd\n' 0
    [ "$(cat f1)" = b ]
    F=f2 check "" '%%output f1\nb\n%%output $F\nc\n%%output\n' '' 0
    [ "$(cat f1)" = b ] && [ "$(cat f2)" = c ]
    check "" '%%output f1\nx\n%%output nodir/f\ny\n' 'y\n' 1 "stdin: line 3 - Couldn't open output file 'nodir/f'\n"
    [ "$(cat f1)" = x ]
}

@test "macrofilter includes: as named, along -I, with their own names and line counts" {
    mkdir a b c
    printf 'in b\n%%fi\n' > b/inc
    printf 'in c\n' > c/inc
    printf 'in a\n' > a/only
    printf 'here\n' > inc
    # As named first, then along -I in order, for every include.
    check "-I a:b" '%%include inc\n%%include only\n' 'here\nin a\n' 0
    rm inc
    check "-I a:b:c" '%%include inc\n%%include inc\nend\n%%fi\n' 'in b\nin b\nend\n' 1 \
        'b/inc: line 2 - Misplaced %%fi.\nb/inc: line 2 - Misplaced %%fi.\nstdin: line 4 - Misplaced %%fi.\n'
    D=c check "-I a -I b" '%%include $D/inc\n%%include inc\n%%include nope\n' 'in c\nin b\n' 1 \
        "b/inc: line 2 - Misplaced %%fi.\nstdin: line 3 - Couldn't open include file 'nope'\n"
    # A section does not reach into or out of an included file.
    printf '%%if true\nopen\n' > c/open
    check "-I c" '%%include open\nafter\n%%fi\n' 'open\nafter\n' 1 \
        'c/open: line 2 - Unexpected EOF - missing %%fi or %%endsw.\nstdin: line 3 - Misplaced %%fi.\n'
    # An output file set inside an include stays after it.
    printf '%%output f\n' > c/out
    check "-I c" 'a\n%%include out\nb\n%%output\nc\n' 'a\nc\n' 0
    [ "$(cat f)" = b ]
}

@test "macrofilter stops a file that includes itself" {
    printf 'x\n%%include self\ny\n' > self
    run macrofilter self
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = "self: line 2 - Couldn't open include file 'self'" ]
    [ "$(grep -c '^x$' <<<"$output")" -eq 64 ]
    [ "$(grep -c '^y$' <<<"$output")" -eq 64 ]
    [ "${#lines[@]}" -eq 129 ]
}

@test "macrofilter nests sections to any depth" {
    for cond in true false; do
        awk -v c=$cond 'BEGIN { for (i = 0; i < 100000; i++) print "%if " c
                                print "%switch a\n%case a\nx\n%endsw"
                                for (i = 0; i < 100000; i++) print "%fi" }' > deep
        run macrofilter deep
        [ "$status" -eq 0 ] && [ "$output" = "$([ $cond = true ] && echo x)" ]
    done
}

@test "macrofilter keeps long lines whole" {
    long=$(head -c 5000 /dev/zero | tr '\0' 'x')
    check "" "$long\n%%if true\n$long\n%%fi\n" "$long\n$long\n" 0
    X=v check -g "$long \$X\n%%glob $long\n" "$long v\n$long\n" 0
    # A continued argument of any length.
    X=v check "" "%%set L $long\\\\\n$long\n%%glob \$L\n" "$long$long\n" 0
}

@test "macrofilter input file, options and write errors" {
    printf 'a\n%%fi\n' > in
    st=0
    macrofilter in >out 2>err || st=$?
    [ "$st" -eq 1 ] && [ "$(cat out)" = a ] && [ "$(cat err)" = "in: line 2 - Misplaced %fi." ]
    run macrofilter nofile
    [ "$status" -eq 2 ] && [ "$output" = "macrofilter: Couldn't open nofile - No such file or directory" ]
    mkdir dir
    run macrofilter dir
    [ "$status" -eq 2 ] && [ "$output" = "macrofilter: Couldn't open dir - Is a directory" ]
    run macrofilter in in
    [ "$status" -eq 1 ] && [ "$output" = "Usage: macrofilter [-g] [-I <include-path>] [input-file]" ]
    run macrofilter -x in
    [ "$status" -eq 1 ] && [ "${lines[1]}" = "Usage: macrofilter [-g] [-I <include-path>] [input-file]" ]
    # Options end at the first operand.
    run macrofilter in -g
    [ "$status" -eq 1 ] && [ "$output" = "Usage: macrofilter [-g] [-I <include-path>] [input-file]" ]

    run bash -c 'echo a | macrofilter > /dev/full'
    [ "$status" -eq 1 ] && [ "$output" = "macrofilter: Write error - No space left on device" ]
    run bash -c 'printf "%%output /dev/full\na\n%%output\nb\n" | macrofilter'
    [ "$status" -eq 1 ] && [ "$output" = "macrofilter: Write error - No space left on device" ]
    run bash -c 'printf "%%output /dev/full\na\n" | macrofilter'
    [ "$status" -eq 1 ] && [ "$output" = "macrofilter: Write error - No space left on device" ]
}
