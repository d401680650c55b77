#!/usr/bin/env bats
# The message box, the Return pause and the line drawing on a real
# terminal, driven through drawtool (tests/progs/drawtool.cpp).  Line
# characters show in the captures as the terminal's alternate-character-set
# letters: q horizontal, x vertical, l k m j corners, t u w v tees, n cross.
load screen_helper

dots() { printf '%*s' "$1" '' | tr ' ' .; }

@test "a waiting box: 29 columns and 3 rows at the top right, bold, waits for a key, restores the caller's handler" {
    screen_start drawtool -l log box -w hi
    screen_wait 'Press any key to continue'
    [ "$(screen_row 0)" = "$(dots 80)" ]
    [ "$(screen_row 1)" = "$(dots 51)lqqqqqqqqqqqqqqqqqqqqqqqqqqqk" ]
    [ "$(screen_row 2)" = "$(dots 51)x hi                        x" ]
    [ "$(screen_row 3)" = "$(dots 51)mqPress any key to continueqj" ]
    [ "$(screen_row 4)" = "$(dots 80)" ]
    screen_capture -e | grep -q $'\e\\[1mhi'
    ! screen_capture | grep -q returned
    screen_keys x
    screen_wait '^returned handler=restored'
    # The text under the box is left for the caller to redraw.
    [ "$(screen_row 2)" = "$(dots 51)x hi                        x" ]
    screen_keys y
    screen_wait_exit
    [ "$(sed -n 2p log)" = "caught=0 restored=1" ]
    [ "$(sed -n 3p log)" = "next key y" ]
}

@test "a box without waiting returns at once after drawing, as wide as its longest line" {
    screen_start drawtool -l log box one three
    screen_wait '^returned handler=restored'
    [ "$(screen_row 1)" = "$(dots 71)lqqqqqqqk" ]
    [ "$(screen_row 2)" = "$(dots 71)x one   x" ]
    [ "$(screen_row 3)" = "$(dots 71)x three x" ]
    [ "$(screen_row 4)" = "$(dots 71)mqqqqqqqj" ]
    [ "$(screen_row 5)" = "$(dots 80)" ]
    screen_keys x
    screen_wait_exit
}

@test "a box too wide or too high for the screen is cut to it" {
    screen_start drawtool -l log box -w "$(printf 'W%.0s' {1..100})"
    screen_wait 'Press any key to continue'
    [ "$(screen_row 1)" = "l$(printf 'q%.0s' {1..78})k" ]
    [ "$(screen_row 2)" = "x $(printf 'W%.0s' {1..76}) x" ]
    [ "$(screen_row 3)" = "m$(printf 'q%.0s' {1..52})Press any key to continueqj" ]
    screen_keys x
    screen_wait '^returned'
    screen_keys x
    screen_wait_exit

    screen_start drawtool -l log box -w $(seq 1 30)
    screen_wait 'Press any key to continue'
    [ "$(screen_row 22)" = "$(dots 51)x 21                        x" ]
    [ "$(screen_row 23)" = "$(dots 51)mqPress any key to continueqj" ]
    screen_keys x
    screen_wait '^returned'
    screen_keys x
    screen_wait_exit
}

@test "the box's alarm ends the wait and the caller's SIGALRM handler comes back" {
    screen_start drawtool -l log box -w hi
    screen_wait 'Press any key to continue'
    screen_wait_file log '^pid '
    kill -ALRM "$(sed -n 's/^pid //p' log)"
    screen_wait '^returned handler=restored'
    screen_keys y
    screen_wait_exit
    [ "$(sed -n 2p log)" = "caught=0 restored=1" ]
    # The caller's next read gets the next key, not the interrupted read.
    [ "$(sed -n 3p log)" = "next key y" ]
}

@test "pause: Return answers, also after typed text; SIGALRM is left ignored" {
    screen_start drawtool -l log pause 0
    screen_wait '^Press RETURN To Continue \.\.\.$'
    screen_keys Enter
    screen_wait '^after$'
    screen_wait_exit
    [ "$(cat log)" = "returned SIGALRM=ignored" ]
    ! screen_capture | grep -q timeout

    screen_start drawtool -l log pause 30
    screen_wait '^Press RETURN To Continue \.\.\.$'
    screen_type 'some text'
    screen_keys Enter
    screen_wait '^after$'
    screen_wait_exit
    [ "$(cat log)" = "returned SIGALRM=ignored" ]
}

@test "pause: time-out writes timeout!; the end of the terminal's input answers" {
    screen_start drawtool -l log pause 1
    screen_wait '^Press RETURN To Continue \.\.\. timeout!$'
    screen_wait '^after$'
    screen_wait_exit
    [ "$(cat log)" = "returned SIGALRM=ignored" ]

    screen_start drawtool -l log pause 30
    screen_wait '^Press RETURN To Continue \.\.\.$'
    screen_keys C-d
    screen_wait '^after$'
    screen_wait_exit
    [ "$(cat log)" = "returned SIGALRM=ignored" ]
    ! screen_capture | grep -q timeout
}

@test "pause without a terminal returns at once" {
    run timeout 5 setsid -w drawtool -l log pause 30 </dev/null
    [ "$status" -eq 0 ]
    [ "$output" = "$(printf 'before\nafter')" ]
    [ "$(cat log)" = "returned SIGALRM=other" ]
}

@test "lines join: crossings, tees where a line ends on another, box corners; refused lines draw nothing" {
    screen_start drawtool -l log lines
    screen_wait '^drawn$'
    diff -u - <(screen_capture | sed 's/ *$//') <<'EOF'

     x         x         lqqqqqqqqqqqqqqk
     x         x         x              x
     x         x         x              tqqqqqq
  qqqnqqq qqqqqu         x              x
     x         x    qqqqqnqqqqqqqqqqqqqqnqqqqq
     x         x         x              x
     x         x         mqqqqqqqqqqqqqqj


  lqqqqqqqqqqk
  x          x
  x          x
  x          x
  mqqqqqqqqqqj


  qqqqqq

                                                            qqqqqqqqqqq


drawn

EOF
    screen_keys x
    screen_wait_exit
    # What the calls returned, and the masks gchar_mask reads back: 0
    # cross, 2 tee pointing left, 8 tee pointing right, 5 and 10 plain
    # lines, 9 3 12 6 corners, 15 no line character.
    [ "$(sed -n 1p log)" = "cross_v=0 cross_h=0 tee_v=0 tee_h=0 box=1 leave=0 through=0 box_win=1 box2=1 clear_box=1 line=0 clear_line=0 same=-1 diagonal=-1 outside=-1 clear_same=-1 bad_box=0 bad_clear_box=0 " ]
    [ "$(sed -n 2p log)" = "4,5=0 4,2=5 4,8=5 1,5=10 7,5=10 4,15=2 1,25=9 1,40=3 7,25=12 7,40=6 3,40=8 5,25=0 5,40=0 5,20=5 17,2=5 17,7=5 17,8=15 10,25=15 19,60=5 20,60=15 w0,0=9 w0,11=3 w4,0=12 w4,11=6 w2,0=10 " ]
}
