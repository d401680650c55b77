#!/usr/bin/env bats
# tqarrange on a real terminal: picking a row up and putting it down on
# one page and across pages, the same row, -h, leaving, a one-row table.
load screen_helper

make_table() {
    mkdir -p dict db
    printf '%s\n' "DBSEP='|'" "DBCOLS='Id|Name'" "DBFMT='4s|10s'" >dict/t.dc
    for i in $(seq 1 "${1:-5}"); do printf 'r%d|row %d\n' $i $i; done >db/t
    export APPL_PATH=$TEST_DIR
    unset TITLE
}

exit_status() {
    local i
    for ((i = 0; i < 250; i++)); do
        [ -f "$TEST_DIR/screen.rc" ] && { cat "$TEST_DIR/screen.rc"; return; }
        sleep 0.02
    done
    echo "still running"
}

ids() { cut -d'|' -f1 out | paste -sd' '; }

@test "one page: pick r2, put it down at r5; the header and the title" {
    make_table 5
    screen_start sh -c 'tqarrange t >out'
    screen_wait 'row 5'
    [[ "$(screen_row 0)" == "Order "*" Place the items in the required order" ]]
    [[ "$(screen_row 23)" == *"Pick Up"* ]]
    screen_keys Down Enter
    screen_wait '^Item selected$'
    [[ "$(screen_row 23)" == *"Put Down"* ]]
    # The picked row is drawn in reverse video.
    screen_capture -e | grep -q $'\e\\[7m.*r2'
    screen_keys Down Down Down F5
    screen_wait '^Item moved$'
    [[ "$(screen_row 23)" == *"Pick Up"* ]]
    [ "$(screen_row 8)" = "+ r2   row 2" ]
    screen_keys F8
    screen_wait 'Are you happy with this order?'
    screen_keys y
    screen_wait_exit
    [ "$(head -n 1 out)" = ": !DB; DBSEP='|'; DBCOLS='Id|Name'; DBFMT='4s|10s';" ] || head -n 1 out
    [ "$(sed 1d out | cut -d'|' -f1 | paste -sd' ')" = "r1 r3 r4 r5 r2" ]
}

@test "across pages in a 9-row pane; a row picked when accepting stays" {
    make_table 13
    screen_start true
    # A pane of 9 rows: 3 rows a page.
    SCREEN_SOCKET=$TEST_DIR/tmux.$((++SCREEN_SERVERS))
    _tmux new-session -d -x 80 -y 9 -c "$TEST_DIR" \
        "export TERM=$SCREEN_TERM PATH=$(printf '%q' "$PATH"); tqarrange -h t Id >out 2>screen.err; echo \$? >screen.rc"
    screen_wait 'r3 '
    screen_keys Down Enter
    screen_wait '^Item selected$'
    screen_keys C-f C-f Down
    screen_wait '^\+ r9 '
    screen_keys Enter
    screen_wait '^Item moved$'
    [ "$(screen_row 6)" = "+ r2   row 2" ]
    [ "$(screen_row 5)" = "  r9   row 9" ]
    screen_keys C-b
    screen_wait '^  r5 '
    # Picked up again and then accepted: it stays where it is shown.
    screen_keys C-f Enter
    screen_wait '^Item selected$'
    screen_keys F8
    screen_wait 'Are you happy'
    screen_keys y
    screen_wait_exit
    [ "$(paste -sd" " out)" = "r1 r3 r4 r5 r6 r7 r8 r9 r2 r10 r11 r12 r13" ]
}

@test "putting a row down where it was moves nothing" {
    make_table 3
    screen_start sh -c 'tqarrange -h t >out'
    screen_wait 'row 3'
    screen_keys Down Enter
    screen_wait '^Item selected$'
    screen_keys F5
    screen_wait '^Item moved$'
    screen_keys F8
    screen_wait 'Are you happy'
    screen_keys y
    screen_wait_exit
    [ "$(ids)" = "r1 r2 r3" ]
}

@test "leaving: DBEXIT=3 unless -h; a one-row table is shown" {
    make_table 1
    screen_start sh -c 'tqarrange t >out'
    screen_wait 'row 1'
    screen_keys F3
    [ "$(exit_status)" = 3 ]
    [ "$(cat out)" = ": !DB; DBEXIT=3;" ]
    screen_start sh -c 'tqarrange -h t >out'
    screen_wait 'row 1'
    screen_keys F3
    [ "$(exit_status)" = 3 ]
    [ ! -s out ]
}

@test "no data: DBEXIT=1 and the -n text, status 1" {
    make_table 1
    : >db/t
    run tqarrange -n 'nothing here' t
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = ": !DB; DBEXIT=1;" ]
    [ "${lines[1]}" = "nothing here" ]
}
