#!/usr/bin/env bats
# tqpage on a real terminal: the screen's rows, titles, highlights, the
# moves of the pager keys, going to a page, small screens and signals.
# The line-drawing arrows show as the terminal's alternate-character-set
# letters: "," left, "+" right.
load screen_helper

# The tables: "stock" (a dictionary title and key, a highlight column),
# "wide" (ten columns, wider than the screen) and "many" (200 rows).
make_tables() {
    mkdir -p dict db
    cat >dict/stock.dc <<'DC'
DBSEP='|'
DBCOLS='Part|Name|State|Qty'
DBHDR='Part|Name|State|Quantity'
DBFMT='6s|12s|8s|5n'
DBKEY='Part'
DBTITLE='Stock at $SITE'
DC
    printf '%s\n' 'P1|Bolt|0|10' 'P2|Nut|1|20' 'P3|Washer|3|30' 'P4|Hinge|6|40' \
        'P5|Lock|in stock|50' 'P6|Pin|a-b|60' >db/stock
    printf '%s\n' "DBSEP='|'" "DBCOLS='K|c1|c2|c3|c4|c5|c6|c7|c8|c9'" \
        "DBFMT='4s|20s|20s|20s|20s|20s|20s|20s|20s|20s'" >dict/wide.dc
    for r in 1 2 3; do
        printf 'R%d' $r
        for c in 1 2 3 4 5 6 7 8 9; do printf '|col%d-row%d' $c $r; done
        echo
    done >db/wide
    printf '%s\n' "DBSEP='|'" "DBCOLS='N|Text'" "DBFMT='5n|20s'" >dict/many.dc
    for i in $(seq 1 200); do printf '%d|line %d\n' $i $i; done >db/many
    export APPL_PATH=$TEST_DIR SITE=North
}

# shaded ROWS SGR TEXT: a row of the captured ROWS (capture-pane -e)
# begins with TEXT drawn in the attributes SGR (e.g. "1;7" bold reverse)
# and back to normal right after it.
shaded() {
    grep -qE $'^(\e\\[[0-9;]*m)*\e\\[([0-9]+;)*'"$2"$'m(\e\\[39m\e\\[49m)?'"$3"$'\e\\[0m' <<<"$1"
}

# The soft-key row of the pager family.
SOFT_KEYS="  Help              Exit    Search            Print    Go to"

@test "the screen: title, status, header, blank row, data rows and soft keys; F3 leaves" {
    make_tables
    export DBTITLE='Not this one'
    screen_start tqpage stock
    screen_wait 'P6'
    [ "$(screen_row 0)" = "Scroll                           Stock at North" ]
    [ "$(screen_row 1)" = "$(printf '%68sPage: 1' '')" ]
    [ "$(screen_row 2)" = "Part   Name         State    Quant" ]
    [ "$(screen_row 3)" = "" ]
    [ "$(screen_row 4)" = "P1     Bolt         0           10" ]
    [ "$(screen_row 9)" = "P6     Pin          a-b         60" ]
    [ "$(screen_row 10)" = "" ]
    [ "$(screen_row 22)" = "" ]
    [ "$(screen_row 23)" = "$SOFT_KEYS" ]
    # The title row is reversed, the header bold.
    screen_capture -e | sed -n 1p | grep -q $'^\e\\[7mScroll'
    # (The bold of the page number goes on into the header row.)
    screen_capture -e | tr '\n' '~' | grep -qE $'Page: \e\\[1m1~Part   Name'
    ! screen_capture -e | sed -n 5p | grep -q $'\e\\[1m'
    screen_keys F3
    screen_wait_exit
}

@test "titles: -t, a stream's own title without its commands, the operand, none for a stream" {
    make_tables
    # (-D: no printing, so no "Print" soft key.)
    screen_start tqpage -h -D -t "Given" stock Part
    screen_wait 'P6'
    [ "$(screen_row 0)" = "$(printf '%68sPage: 1' '')" ]
    [ "$(screen_row 1)" = "Part" ]
    [ "$(screen_row 23)" = "  Help              Exit    Search                     Go to" ]
    screen_keys C-d
    screen_wait_exit

    unset DBTITLE
    rm dict/stock.dc
    printf '%s\n' "DBSEP='|'" "DBCOLS='Part|Name|State|Qty'" >dict/stock.dc
    screen_start tqpage stock Name
    screen_wait 'Washer'
    [[ "$(screen_row 0)" == "Scroll"*" stock" ]]
    screen_keys F3
    screen_wait_exit

    # A stream's header is outside input: its title's commands never run.
    printf ': !DB; DBCOLS=a; DBTITLE='"'"'Stream `touch ran`'"'"';\nx\n' >stream
    screen_start sh -c 'tqpage <stream'
    screen_wait '^x'
    [ "$(screen_row 0)" = 'Scroll                         Stream `touch ran`' ]
    [ ! -e ran ]
    screen_keys F3
    screen_wait_exit

    TITLE="From TITLE" screen_start sh -c 'printf ": !DB; DBCOLS=x;\na\nb\n" | tqpage -'
    screen_wait '^b'
    [ "$(screen_row 0)" = "Scroll                             From TITLE" ]
    screen_keys F3
    screen_wait_exit
}

@test "highlight codes shade the kept part: 0 none, 1 dim, 3 underline, 6 bold reverse, words bold, others none" {
    make_tables
    screen_start tqpage -l State stock
    screen_wait 'P6'
    rows=$(screen_capture -e | sed -n 5,10p)
    ! grep -q $'P1\e' <<<"$rows"
    shaded "$rows" 2 P2
    shaded "$rows" 4 P3
    shaded "$rows" "1;7" P4
    shaded "$rows" 1 P5
    [ "$(sed -n 6p <<<"$rows")" = 'P6     Pin          a-b         60' ]
    screen_keys F3
    screen_wait_exit

    # Mapped values: one not listed gets no highlight.
    screen_start tqpage -l 'Name:Bolt=3,Nut=6' stock
    screen_wait 'P6'
    rows=$(screen_capture -e | sed -n 5,7p)
    shaded "$rows" 4 P1
    shaded "$rows" "1;7" P2
    ! grep -q $'P3\e' <<<"$rows"
    screen_keys F3
    screen_wait_exit
}

@test "a wide table moves right stop by stop to its last and back, with the edge marks" {
    make_tables
    screen_start tqpage wide
    screen_wait 'col4-row3'
    [ "$(screen_row 1)" = "$(printf '%68sPage: 1    +' '')" ]
    screen_keys Left
    screen_wait 'At Left Edge'
    screen_keys Right
    screen_wait '^R1   col4-row1            col5-row1'
    [ "$(screen_row 1)" = ",$(printf '%67sPage: 1    +' '')" ]
    [ "$(screen_row 2)" = "K    c4                   c5                   c6                   c7" ]
    screen_keys Right
    screen_wait '^R1   col7-row1            col8-row1            col9-row1$'
    [ "$(screen_row 1)" = ",$(printf '%67sPage: 1' '')" ]
    screen_keys Right
    screen_wait 'At Right Edge'
    screen_keys Left
    screen_wait '^R1   col4-row1'
    # The message went with the next key.
    [ "$(screen_row 22)" = "" ]
    screen_keys C-h
    screen_wait '^R1   col1-row1'
    [ "$(screen_row 1)" = "$(printf '%68sPage: 1    +' '')" ]
    screen_keys F3
    screen_wait_exit
}

@test "pages and screens: next, previous, the limits, and go to a page typed with too many digits" {
    make_tables
    screen_start tqpage many
    screen_wait '^ +18 line 18$'
    [ "$(screen_row 21)" = "   18 line 18" ]
    screen_keys C-b
    screen_wait 'At First Page'
    screen_keys Up
    screen_wait 'At First Screen'
    screen_keys Space
    screen_wait '^ +19 line 19$'
    [ "$(screen_row 1)" = "$(printf '%68sPage: 2' '')" ]
    screen_keys NPage
    screen_wait 'Page: 3'
    screen_keys PPage
    screen_wait '^ +19 line 19$'
    screen_keys Up
    screen_wait '^ +1 line 1$'
    screen_keys Down Down Down
    screen_keys F6
    screen_wait '^Go to page: 1'
    screen_type 999999
    screen_wait '^Go to page: 99999$'
    screen_keys Enter
    screen_wait '^ +200 line 200$'
    [ "$(screen_row 1)" = "$(printf '%68sPage: 12' '')" ]
    [ "$(screen_row 22)" = "" ]
    screen_keys C-f
    screen_wait 'At Last Page'
    screen_keys Down
    screen_wait 'At Last Screen'
    screen_keys F6 9 Enter
    screen_wait '^ +145 line 145$'
    screen_keys F6 1 Enter
    screen_wait '^ +1 line 1$'
    screen_keys F6 Enter
    screen_wait 'At First Page'
    # Unbound keys beep and change nothing; F3 in the prompt gives it up.
    screen_keys x F6 F3 F3
    screen_wait_exit
}

@test "the screen goes to descriptor 3 when it is a terminal, else to /dev/tty when standard output is not one" {
    make_tables
    for redirect in '>out' '3>&1 >out'; do
        screen_start sh -c "tqpage stock $redirect"
        screen_wait 'P6' || { echo "with $redirect"; false; }
        screen_keys F3
        screen_wait_exit
        [ ! -s out ]
    done
}

@test "a screen too small for one row" {
    make_tables
    screen_start sh -c 'stty rows 5 && tqpage stock'
    screen_wait_file screen.rc .
    [ "$(cat screen.rc)" -eq 1 ]
    [ "$(cat screen.err)" = "tqpage: Screen too small or RecLen or HeadLen too big." ]
    screen_start sh -c 'stty rows 7 && tqpage stock'
    screen_wait '^P1 '
    screen_keys F3
    screen_wait_exit
}

@test "SIGINT and SIGTERM end with status 10 and the terminal's modes as before; an ignored SIGINT stays ignored" {
    make_tables
    for sig in INT TERM; do
        screen_start sh -c 'stty -g >before; sh -c "echo \$\$ >pid; exec tqpage stock"; echo $? >status; stty -g >after'
        screen_wait 'P6'
        kill -$sig "$(cat pid)"
        screen_wait_file status . 3
        [ "$(cat status)" -eq 10 ]
        screen_wait_file after . 3
        cmp before after
    done
    screen_start sh -c 'trap "" INT; echo $$ >pid; exec tqpage stock'
    screen_wait 'P6'
    kill -INT "$(cat pid)"
    sleep 0.2
    screen_row 9 | grep -q P6
    screen_keys F3
    screen_wait_exit
}

@test "a stream from a command is read no further than the page shown" {
    cat >gen <<'SH'
i=0
echo ': !DB; DBCOLS=n;'
pad=$(printf '%0100d' 0)
while [ $i -lt 100000 ]; do i=$((i+1)); echo "$i|$pad"; echo $i >count.tmp; mv count.tmp count; done
SH
    screen_start tqpage '!sh gen'
    screen_wait '^18[|]0'
    # The command fills the pipe and then waits for a reader.
    local before=0 after
    for _ in $(seq 50); do
        sleep 0.1
        after=$(cat count)
        [ "$after" = "$before" ] && break
        before=$after
    done
    [ "$after" = "$before" ] && [ "$after" -lt 5000 ]
    screen_keys F3
    screen_wait_exit 10
}
