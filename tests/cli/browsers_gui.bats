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

@test "tqarrange: moves across pages, a move naming no row is skipped, accept writes every row in the new order" {
    serve 'after /^  n name$/ %SendData 0 15' \
        'after /^ 15 r15$/ %move 2 31' 'after /^ 15 r15$/ %move 41 1' \
        'after /^ 15 r15$/ %move 40 1' 'after /^ 15 r15$/ %accept'
    gui tqarrange - < t40
    [ "$status" -eq 0 ]
    { printf ": !DB; DBSEP='\t'; DBCOLS='n\tname'; DBFMT='3n\t8s';\n"
      for i in 40 1 $(seq 3 31) 2 $(seq 32 39); do printf '%d\tr%d\n' "$i" "$i"; done; } > want
    diff -u want <(printf '%s\n' "$output")
    talk | head -1 > got
    diff -u - got <<'OUT'
> Order #auto -HeadLen 1 -KeepLen 4  -cols 12 -DataWidth 12 -title "Place the items in the required order" -hostname testhost -version 2 -protocol 1 -client $client
OUT
    # a table that fits one page: its rows and width; exit writes DBEXIT 3
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
    printf ": !DB; DBCOLS='n\tname'; DBFMT='3n\t30s';\n1\tr1\n2\tlonger\n" > two
    serve 'after /^  n name$/ %exit'
    gui tqarrange - < two
    [ "$status" -eq 3 ] && [ "$output" = ": !DB; DBEXIT=3;" ]
    talk | head -1 > got
    diff -u - got <<'OUT'
> Order #auto -HeadLen 1 -KeepLen 4  -cols 10 -DataWidth 10 -rows 3 -VertBar 0 -title "Place the items in the required order" -hostname testhost -version 2 -protocol 1 -client $client
OUT
}

@test "tqpage: -Printer quoted, print through the command, a command that fails early, -D" {
    { printf ": !DB; DBCOLS='n\tname'; DBFMT='3n\t8s';\n"
      seq 200000 | awk '{ print $1 "\tr" $1 }'; } > big
    # LPDEST empty: PRINTER is used; its quote and bracket are escaped
    export LPDEST= PRINTER='a"b[c$d'
    serve 'reply /PrintEnd/ ok' 'after /^  n name$/ %print dlg 1 3' 'after /PrintEnd/ %exit'
    DBPRINT='cat > printed' gui tqpage - < t40
    [ "$status" -eq 0 ] && [ -z "$output" ]
    printf '  n name\n  2 r2\n  3 r3\n  4 r4\n' | diff -u - printed
    talk | grep -v '^: ' > got
    diff -u - got <<'OUT'
> Scroll #auto -HeadLen 1 -KeepLen 4  -cols 12 -DataWidth 12 -Printer "a\"b\[c\$d" -hostname testhost -version 2 -protocol 1 -client $client
< scroll0
< %print dlg 1 3
> dlg PrintEnd 0 "Print complete."
< ok
< %exit
OUT
    # a command that stops reading at once ends in PrintEnd 1, not SIGPIPE
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
    serve 'reply /PrintEnd/ ok' 'after /^  n name$/ %SendData 0 1' \
        'after /^  1 r1$/ %print dlg 0 200000' 'after /PrintEnd/ %exit'
    DBPRINT=false gui tqpage -D -t Big - < big
    [ "$status" -eq 0 ]
    talk | grep '^>' > got
    diff -u - got <<'OUT'
> Scroll #auto -HeadLen 1 -KeepLen 4  -cols 12 -DataWidth 12 -Printer "a\"b\[c\$d" -print_enabled 0 -title "Big" -hostname testhost -version 2 -protocol 1 -client $client
> scroll0 SendData 0 1 {}
> dlg PrintEnd 1 "Print failed. Please exit & check for error messages."
OUT
}

# A report of three pages with a header line each: the first page ends at
# a form feed, overstrikes on pages 1 and 2.
report() {
    printf 'Title 1\nalpha\nB\bBeta line\ngamma\f' > report
    printf 'Title 2\nEpsilon\n_\bz_\bz zeta\nETA here\ntheta\n' >> report
    printf 'Title 3\niota\n' >> report
}

@test "scroll -p: RptScroll pages, the last page for a page past the end, EndRSData, searches, RSprint, an unknown request" {
    report
    serve 'data /^RptScroll/ 0' 'after /^RptScroll/ %SendRSPage 1' \
        'after /^gamma$/ %SendRSPage 9' 'after /^iota$/ %SendRSPage 4' \
        'after /EndRSData/ %RSsearch 0 0 1 1 >eta' \
        'after /RSEndSearch 1 3/ %RSsearch 1 1 2 4 >eta' \
        'after /RSEndSearch 2 4/ %RSsearch 1 0 2 4 >eta' \
        'after /RSEndSearch 2 5/ %RSsearch 0 0 1 1 >ZETA' \
        'after /RSEndSearch 2 3/ %RSsearch 0 0 3 2 >alpha' \
        'after /RSEndSearch 4 -1/@1 %RSsearch 1 0 1 1 >a(' \
        'after /RSEndSearch 4 -1/@2 %RSprint dlg 1 3' \
        'reply /PrintEnd/ ok' 'after /PrintEnd/ %bogus word'
    PRINTCMD='cat > printed' gui scroll -p 5 -H 1 report
    [ "$status" -eq 1 ]
    [ "$output" = "scroll: Unexpected message from GUI server bogus" ]
    diff -u - <(talk | cat -v) <<'OUT'
> RptScroll #auto -HeadLen 1 -KeepLen 0 -PageLen 5  -name "report" -Printer "" -title "report" -hostname testhost -version 2 -protocol 1 -client $client
< rptscroll0
< %SendRSPage 1
> rptscroll0 SendRSPage 1 4 9
< 
: Title 1
: alpha
: B^HBeta line
: gamma
< %SendRSPage 9
> rptscroll0 SendRSPage 3 2 7
< 
: Title 3
: iota
< %SendRSPage 4
> rptscroll0 EndRSData
< 
< %RSsearch 0 0 1 1 >eta
> rptscroll0 RSEndSearch 1 3 1 4
< 
< %RSsearch 1 1 2 4 >eta
> rptscroll0 RSEndSearch 2 4 0 3
< 
< %RSsearch 1 0 2 4 >eta
> rptscroll0 RSEndSearch 2 5 2 5
< 
< %RSsearch 0 0 1 1 >ZETA
> rptscroll0 RSEndSearch 2 3 3 7
< 
< %RSsearch 0 0 3 2 >alpha
> rptscroll0 RSEndSearch 4 -1 0 0
< 
< %RSsearch 1 0 1 1 >a(
> rptscroll0 RSEndSearch 4 -1 0 0
< 
< %RSprint dlg 1 3
> dlg PrintEnd 0 "Print complete."
< ok
< %bogus word
OUT
    printf 'Title 1\nalpha\nB\bBeta line\ngamma\n\fTitle 2\nEpsilon\n_\bz_\bz zeta\nETA here\ntheta\nTitle 3\niota\n' |
        diff -u - printed
}

@test "scroll: -p on a version 4 server pages by the window, lines cleaned; -v shows control characters" {
    report
    serve 'after /^Title 1$/ %SendData 0 15' 'after /^iota$/ %exit'
    VER=4 gui scroll -p 5 -H 1 report
    [ "$status" -eq 0 ]
    diff -u - <(talk | cat -v) <<'OUT'
> Scroll #auto -HeadLen 1 -KeepLen 0  -name "report" -rows 11 -VertBar 0 -title "report" -hostname testhost -version 2 -protocol 1 -client $client
< scroll0
: Title 1
< %SendData 0 15
> scroll0 SendData 0 10
< 
: alpha
: Beta line
: gamma
: Title 2
: Epsilon
: zz zeta
: ETA here
: theta
: Title 3
: iota
< %exit
OUT
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
    printf 'a\tb\001c\n' | {
        serve 'after /^Scroll/ %SendData 0 15' 'after /\^Ac$/ %exit'
        TITLE=Shown gui scroll -H 0 -v
    }
    [ "$status" -eq 0 ]
    talk | cat -v | sed -n '1p;/^: /p' > got
    diff -u - got <<'OUT'
> Scroll #auto -HeadLen 0 -KeepLen 0  -rows 1 -VertBar 0 -Printer "" -title "Shown" -hostname testhost -version 2 -protocol 1 -client $client
: a       b^Ac
OUT
}

@test "the server closing the connection ends the program with status 10" {
    printf 'head\none\ntwo\n' > two
    serve 'after /^head$/ %SendData 0 5' 'close /SendData 0/'
    gui choose two
    [ "$status" -eq 10 ]
}

@test "tqpicker -R: an idle window reloads; the widget's selection is found again by key" {
    mkdir -p dict db
    printf '%s\n' "DBSEP='|'" "DBCOLS='Id|Name'" "DBFMT='4s|10s'" "DBKEY='Id'" > dict/t.dc
    for i in $(seq 30); do printf 'k%d|name %d\n' "$i" "$i"; done > db/t
    export APPL_PATH=$TEST_DIR
    serve 'after /^Id   Name$/@1 %SendData 0 15' 'reply /ListCurselection/ 3 4' \
        'after /ListRefresh/ %SendData 0 15' 'after /^k13  name 13$/@2 %accept 5 6'
    ( sleep 1.2; { printf 'k0|name 0\nkx|name x\n'; cat db/t; } > db/t.new && mv db/t.new db/t ) &
    gui tqpicker -m -R 1 t
    wait
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'k3|name 3\nk4|name 4')" ]
    talk | grep '^>' > got
    diff -u - got <<'OUT'
> Choose #auto -HeadLen 1 -KeepLen 5  -name "t" -cols 15 -DataWidth 15 -multiple 1 -title "Please select the item(s)" -hostname testhost -version 2 -protocol 1 -client $client
> choose0 SendData 0 15 {}
> choose0 ListCurselection
> choose0 ListRefresh
> choose0 SendData 0 15 {5 6 }
OUT
}

@test "GUI_MASTER: the window is made inside its master and takes only a -t title; SIGTERM ends with status 10" {
    printf 'head\none\ntwo\n' > two
    serve 'after /^head$/ %exit'
    GUI_MASTER=w1 TITLE=Ignored gui choose two
    [ "$status" -eq 3 ]
    GUI_MASTER=w1 gui choose -t Mine two
    [ "$status" -eq 3 ]
    wait_transcript "2 * eof" >/dev/null
    grep '^[12] > Choose' "$STUB_TRANSCRIPT" > got
    diff -u - got <<'OUT'
1 > Choose w1.#auto -HeadLen 1 -KeepLen 0  -name "two" -rows 3 -VertBar 0 -hostname testhost -version 2 -protocol 1 -client $client
2 > Choose w1.#auto -HeadLen 1 -KeepLen 0  -name "two" -rows 3 -VertBar 0 -title "Mine" -hostname testhost -version 2 -protocol 1 -client $client
OUT
    # a window that waits for requests ends on SIGTERM
    GUI_HOST=127.0.0.1 GUI_PORT=$STUB_PORT GUI_VERSION=8 "$VELKOR_GUI_BIN/tqpage" - < t40 &
    pid=$!
    wait_transcript "3 :   n name"
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 10 ]
}
