#!/usr/bin/env bats
# scroll on a real terminal: the header and page heads of -p, form-feed
# paging, squeezing, overstrikes and -v, the horizontal scroll of text,
# small screens and signals while a command's output is read.
load screen_helper

# A report of three pages of 66 lines, each beginning with three header
# lines.
make_report() {
    local p l
    for p in 1 2 3; do
        printf 'Report page %d\nColumns here\n-----\n' $p
        for l in $(seq 4 66); do printf 'p%d line %d\n' $p $l; done
    done >report
}

status_row() { printf '%46sLine: %-4sColumn: %-4sPage: %s' '' "$1" "$2" "$3" | sed 's/ *$//'; }

@test "the first line is the header; the data starts after a blank row" {
    seq 1 100 | sed 's/^/text /' >text
    screen_start scroll text
    screen_wait '^text 19$'
    [[ "$(screen_row 0)" == "Scroll "*" text" ]]
    [ "$(screen_row 1)" = "$(printf '%56sColumn: 1   Page: 1' '')" ]
    [ "$(screen_row 2)" = "text 1" ]
    [ "$(screen_row 3)" = "" ]
    [ "$(screen_row 4)" = "text 2" ]
    [ "$(screen_row 21)" = "text 19" ]
    screen_keys Space
    screen_wait '^text 20$'
    [ "$(screen_row 2)" = "text 1" ]
    screen_keys F3
    screen_wait_exit
}

@test "-p 66 -H 3: each page's own head, Line:, screen down and up across pages" {
    make_report
    screen_start scroll -p 66 -H 3 report
    screen_wait '^p1 line 4$'
    [ "$(screen_row 1)" = "$(status_row 4 1 1)" ]
    [ "$(screen_row 2)" = "Report page 1" ]
    [ "$(screen_row 4)" = "-----" ]
    [ "$(screen_row 5)" = "p1 line 4" ]
    [ "$(screen_row 21)" = "p1 line 20" ]
    screen_keys Down Down Down
    screen_wait '^p1 line 55$'
    [ "$(screen_row 1)" = "$(status_row 55 1 1)" ]
    [ "$(screen_row 16)" = "p1 line 66" ]
    [ "$(screen_row 17)" = "" ]
    screen_keys Down
    screen_wait '^Report page 2$'
    [ "$(screen_row 1)" = "$(status_row 4 1 2)" ]
    [ "$(screen_row 5)" = "p2 line 4" ]
    screen_keys Up
    screen_wait '^Report page 1$'
    [ "$(screen_row 5)" = "p1 line 55" ]
    screen_keys Up
    screen_wait '^p1 line 38$'
    screen_keys C-b
    screen_wait '^p1 line 4$'
    screen_keys C-b
    screen_wait 'At First Page'
    screen_keys F6 3 Enter
    screen_wait '^Report page 3$'
    screen_keys Down Down Down Down
    screen_wait 'At Last Screen'
    screen_keys F3
    screen_wait_exit
}

@test "-p without -H: no header, every page from the top of the screen; form feeds end pages" {
    { printf 'one\ntwo\fthree\n'; seq 1 30; printf 'last\f'; } >ff
    screen_start scroll -p 66 ff
    screen_wait '^two$'
    [ "$(screen_row 2)" = "one" ]
    [ "$(screen_row 3)" = "two" ]
    [ "$(screen_row 4)" = "" ]
    screen_keys Down
    screen_wait '^three$'
    [ "$(screen_row 2)" = "three" ]
    [ "$(screen_row 1)" = "$(status_row 1 1 2)" ]
    screen_keys NPage
    screen_wait 'At Last Page'
    screen_keys F3
    screen_wait_exit

    # Pages that fit the screen do not page at a form feed.
    screen_start scroll -p 10 ff
    screen_wait '^two$'
    [ "$(screen_row 4)" = "three" ]
    [ "$(screen_row 1)" = "$(printf '%56sColumn: 1   Page: 1' '')" ]
    screen_keys F3
    screen_wait_exit
}

@test "-s shows one empty line of a run and none at a page top" {
    printf 'head\nA\n\n\n\nB\n\n' >sparse
    for i in $(seq 1 17); do echo "x$i"; done >>sparse
    printf '\n\n\nC\n' >>sparse
    screen_start scroll -s sparse
    screen_wait '^B$'
    [ "$(screen_row 4)" = "A" ]
    [ "$(screen_row 5)" = "" ]
    [ "$(screen_row 6)" = "B" ]
    [ "$(screen_row 7)" = "" ]
    [ "$(screen_row 8)" = "x1" ]
    screen_keys Space
    screen_wait '^C$'
    [ "$(screen_row 4)" = "x15" ]
    screen_keys Space
    screen_wait 'At Last Screen'
    screen_keys F3
    screen_wait_exit
}

@test "overstrikes show bold and underlined; -v shows control characters" {
    printf 'Head\nB\bBo\bol\bld and _\bu_\bn\bnd\x01e\tend\n' >fmt
    screen_start scroll fmt
    screen_wait 'end$'
    [ "$(screen_row 4)" = "Bold and und0e  end" ]
    # The header is bold, and the bold goes on (the capture shows only
    # changes) to the end of "Bol"; u is underlined, n also bold.
    screen=$(screen_capture -e | tr '\n' '~')
    grep -qE $'Page: \e\\[1m1~Head~~Bol\e\\[0m' <<<"$screen"
    grep -qE $'d and \e\\[4mu\e\\[1mn\e\\[0m' <<<"$screen"
    screen_keys F3
    screen_wait_exit

    printf 'Head\nB\bB\x01\x7f\xe9\tend\n' >ctl
    screen_start scroll -v ctl
    screen_wait 'end$'
    [ "$(screen_row 4)" = "B^HB^A^?~^i     end" ]
    screen_keys F3
    screen_wait_exit
}

@test "long lines scroll right and left by the width less an eighth, with Column:" {
    { echo head; printf 'L%0200d\n' 0; } >long
    # Lines are cut at the width of a line (150 by default).
    screen_start scroll long
    screen_wait '^L0000'
    [ "$(screen_row 1)" = "$(printf '%56sColumn: 1   Page: 1    +' '')" ]
    screen_keys Right
    screen_wait 'Column: 71'
    [ "$(screen_row 1)" = ",$(printf '%55sColumn: 71  Page: 1' '')" ]
    [ "$(screen_row 4)" = "$(printf '%080d' 0)" ]
    screen_keys Right
    screen_wait 'At Right Edge'
    screen_keys F3
    screen_wait_exit

    screen_start scroll -w 250 long
    screen_wait '^L0000'
    screen_keys Right
    screen_wait 'Column: 71'
    [ "$(screen_row 1)" = ",$(printf '%55sColumn: 71  Page: 1    +' '')" ]
    screen_keys Right
    screen_wait 'Column: 122'
    [ "$(screen_row 1)" = ",$(printf '%55sColumn: 122 Page: 1' '')" ]
    [ "$(screen_row 4)" = "$(printf '%080d' 0)" ]
    screen_keys Right
    screen_wait 'At Right Edge'
    screen_keys Left
    screen_wait 'Column: 52'
    screen_keys Left
    screen_wait 'Column: 1 '
    [ "$(screen_row 4)" = "L$(printf '%079d' 0)" ]
    screen_keys Left
    screen_wait 'At Left Edge'
    screen_keys F3
    screen_wait_exit
}

@test "-k leaving no room, and a screen too small for -r" {
    seq 1 5 >five
    screen_start scroll -k 80 five
    screen_wait_file screen.rc .
    [ "$(cat screen.rc)" -eq 1 ]
    [ "$(cat screen.err)" = "scroll: KeepLen (-k) too large for this screen (max 79)" ]
    screen_start sh -c 'stty rows 8 && scroll -r 4 five'
    screen_wait_file screen.rc .
    [ "$(cat screen.rc)" -eq 1 ]
    [ "$(cat screen.err)" = "scroll: Screen too small or RecLen or HeadLen too big." ]
}

# Waits until the program whose pid is in the file pid runs a child
# named $1.
wait_child() {
    local _
    screen_wait_file pid .
    for _ in $(seq 100); do
        ps -o comm= --ppid "$(cat pid)" 2>/dev/null | grep -qxE "$1" && return 0
        sleep 0.05
    done
    return 1
}

@test "SIGTERM ends promptly while a page is read from a command that stalls, also tail -f" {
    screen_start sh -c 'stty -g >before; sh -c "echo \$\$ >pid; exec scroll \"!printf \\\"h\\\\na\\\\n\\\"; exec sleep 100\""; echo $? >status; stty -g >after'
    wait_child sleep
    sleep 0.2
    kill -TERM "$(cat pid)"
    screen_wait_file status . 3
    [ "$(cat status)" -eq 10 ]
    screen_wait_file after . 3
    cmp before after

    seq 1 5 >log
    screen_start sh -c 'echo $$ >pid; exec scroll "!tail -f log"'
    wait_child 'sh|tail'
    sleep 0.2
    kill -TERM "$(cat pid)"
    screen_wait_file screen.rc . 3
    [ "$(cat screen.rc)" -eq 10 ]
}
