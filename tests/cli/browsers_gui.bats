#!/usr/bin/env bats
# The GUI builds of tqpicker, tqarrange, tqpage, choose and scroll against
# the stand-in server: the window each creates, the widget's requests and
# the answers line by line, the results and the exit statuses.  The stub's
# rules play the widget: each request follows the last line of the answer
# before it.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    # 40 rows: 15 lines a page with the header line
    { printf ": !DB; DBCOLS='n\tname'; DBFMT='3n\t8s';\n"
      for i in $(seq 40); do printf '%d\tr%d\n' "$i" "$i"; done; } > t40
    # a last row mark for the rules: the 40th row as the widget gets it
    LAST=' 40 r40'
}

teardown() {
    stop_guistub
    teardown_velkor
}

# serve RULE...: the stub with these rules, without a port file.
serve() {
    stub_rules '%s\n' "$@"
    start_guistub -n -r "$TEST_DIR/rules"
}
# gui PROGRAM ARG...: the GUI build, reaching the stub by host and port.
gui() {
    local prog=$1
    shift
    GUI_HOST=127.0.0.1 GUI_PORT=$STUB_PORT GUI_VERSION=${VER:-8} \
        run timeout 10 setsid -w "$VELKOR_GUI_BIN/$prog" "$@"
}
# talk: what went over the connection once the client has gone: ">"
# commands, ":" data lines, "<" the stub's lines.
talk() {
    wait_transcript "1 * eof" >/dev/null
    sed -n 's/^1 \([<>:?]\) /\1 /p' "$STUB_TRANSCRIPT"
}
# window: the creation line's class and own options.
window() { talk | sed -n 's/^> \([A-Za-z]* #auto.*\) -hostname testhost.*/\1/p; s/^> \([A-Za-z]* #auto.*\) -title .*/\1/p'; }

@test "tqpicker: window, SendData with read-ahead clamping and EndData, exit with -H" {
    serve 'after /^  n name$/ %SendData 0 15' \
        'after /^ 15 r15$/ %SendData 100 15' \
        'after /EndData 0$/@1 %SendData 35 15' \
        "after /^$LAST\$/ %SendData 10 0" \
        'after /EndData 0$/@2 %exit'
    gui tqpicker -H - < t40
    [ "$status" -eq 3 ]
    [ "$output" = ": !DB; DBEXIT=3;" ]
    diff -u - <(talk) <<'OUT'
> Choose #auto -HeadLen 1 -KeepLen 4  -cols 12 -DataWidth 12 -title "Please select an item" -hostname testhost -version 2 -protocol 1 -client $client
< choose0
:   n name
< %SendData 0 15
> choose0 SendData 0 15 {}
< 
:   1 r1
:   2 r2
:   3 r3
:   4 r4
:   5 r5
:   6 r6
:   7 r7
:   8 r8
:   9 r9
:  10 r10
:  11 r11
:  12 r12
:  13 r13
:  14 r14
:  15 r15
< %SendData 100 15
> choose0 EndData 0
< 
< %SendData 35 15
> choose0 SendData 35 5 {}
< 
:  36 r36
:  37 r37
:  38 r38
:  39 r39
:  40 r40
< %SendData 10 0
> choose0 EndData 0
< 
< %exit
OUT
}

# 20 rows; rows 2 and 18 start selected, rows 1 and 3 have the highlight
# code 1, row 2 the code b.
sel_table() {
    { printf ": !DB; DBCOLS='n\tname\t_SeL_\t_HiGhLiGhT_'; DBFMT='3n\t8s\t1s\t1s';\n"
      for i in $(seq 20); do
          s=0; h=
          case $i in 2|18) s=1 ;; esac
          case $i in 1|3) h=1 ;; 2) h=b ;; esac
          printf '%d\tr%d\t%s\t%s\n' "$i" "$i" "$s" "$h"
      done; } > sel
}

@test "tqpicker -m: selections and highlight groups, accept with -H writes the rows named and the preselected rows never sent" {
    sel_table
    serve 'after /^  n name$/ %SendData 0 15' 'after /^ 15 r15$/ %accept 2 4 99'
    gui tqpicker -m -H - -d n name < sel
    [ "$status" -eq 0 ]
    diff -u - <(printf '%s\n' "$output") <<OUT
: !DB; DBSEP='$T'; DBCOLS='n${T}name${T}_HiGhLiGhT_'; DBFMT='3n${T}8s${T}1s';
2${T}r2${T}b
4${T}r4${T}
18${T}r18${T}
OUT
    talk | sed -n '1p;/^> choose0 SendData/p' > got
    diff -u - got <<'OUT'
> Choose #auto -HeadLen 1 -KeepLen 4  -cols 12 -DataWidth 12 -multiple 1 -title "Please select the item(s)" -hostname testhost -version 2 -protocol 1 -client $client
> choose0 SendData 0 15 {2 } {{{1} 1 3} {{b} 2} }
OUT
    # a version 4 server: no columns option, no highlight groups
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
    serve 'after /^  n name$/ %SendData 0 15' 'after /^ 15 r15$/ %exit'
    VER=4 gui tqpicker -M - -d n name < sel
    [ "$status" -eq 3 ]
    talk | sed -n '1p;/^> choose0 SendData/p' > got
    diff -u - got <<'OUT'
> Choose #auto -HeadLen 1 -KeepLen 4  -multiple 2 -title "Please select the item(s)" -hostname testhost -version 2 -protocol 1 -client $client
> choose0 SendData 0 15 {2 }
OUT
}

@test "choose: window with header lines, SendData without a list, accept writes the lines named in order" {
    printf 'head1\nhead2\na\tb\nline2\nline3\n' > lines
    serve 'after /^head2$/ %SendData 0 14' 'after /^line3$/ %accept 4 3 9'
    gui choose -H 2 -m -w 40 lines
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'line3\nline2')" ]
    diff -u - <(talk) <<'OUT'
> Choose #auto -HeadLen 2 -KeepLen 0  -name "lines" -cols 40 -DataWidth 40 -rows 5 -VertBar 0 -multiple 1 -title "Please select the line(s)" -hostname testhost -version 2 -protocol 1 -client $client
< choose0
: head1
: head2
< %SendData 0 14
> choose0 SendData 0 3
< 
: a       b
: line2
: line3
< %accept 4 3 9
OUT
    # exit: status 3, nothing written
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
    serve 'after /^head2$/ %exit'
    gui choose -H 2 lines
    [ "$status" -eq 3 ] && [ -z "$output" ]
}

@test "choose and tqpicker: a single line needs no connection; a refused connection is fatal" {
    # nothing listens on the port
    STUB_PORT=1
    printf 'head\nonly\n' > one
    gui choose one
    [ "$status" -eq 0 ] && [ "$output" = only ]
    printf ": !DB; DBCOLS='a';\nx\n" > onerow
    gui tqpicker -H - < onerow
    [ "$status" -eq 0 ] && [ "$output" = "$(printf ": !DB; DBSEP='\t'; DBCOLS='a';\nx")" ]
    printf 'head\none\ntwo\n' > two
    gui choose two
    [ "$status" -eq 1 ]
    [ "$output" = "choose: could not connect to remote GUI server" ]
}
