#!/usr/bin/env bats
# title and pause on a real terminal: the cleared screen with the title
# line in reverse video, and the Return pause with its time-out.  Each
# shell waits for a last Return, so that the pane is still alive (and its
# rows where they were) when the screen is read.
load screen_helper

@test "title on a terminal: screen cleared, the line in reverse video, an empty row under it" {
    screen_start sh -c 'echo old text; title -c 40 -t Hello -n me; echo next; read x'
    screen_wait '^next'
    [ "$(screen_row 0)" = "me               Hello" ]
    [ "$(screen_row 1)" = "" ]
    [ "$(screen_row 2)" = "next" ]
    ! screen_capture | grep -q 'old text'
    # the capture drops the line's trailing blanks, attributes and all
    screen_capture -e | head -1 | grep -qxF $'\e[7mme               Hello'
    screen_keys Enter
    screen_wait_exit

    # the terminal's own width without -c
    screen_start sh -c 'NAME=user title -t Wide; echo next; read x'
    screen_wait '^next'
    [ "$(screen_row 0)" = "$(printf '%-38sWide' user)" ]
    screen_capture -e | head -1 | grep -qxF $'\e[7m'"$(printf '%-38sWide' user)"
    [ "$(screen_row 1)" = "" ]
    screen_keys Enter
    screen_wait_exit
}

@test "title on a terminal without a description: the plain line, nothing cleared" {
    SCREEN_TERM=no-such-terminal screen_start sh -c 'echo old text; title -c 20 -t T -n n; echo next; read x'
    screen_wait '^next'
    [ "$(screen_row 0)" = "old text" ]
    [ "$(screen_row 1)" = "n        T" ]
    [ "$(screen_row 2)" = "" ]
    [ "$(screen_row 3)" = "next" ]
    screen_keys Enter
    screen_wait_exit
}

@test "pause on a terminal: Return answers, -t 1 times out" {
    screen_start sh -c 'pause; echo "answered $?"'
    screen_wait 'Press RETURN To Continue \.\.\.'
    ! screen_capture | grep -q answered
    screen_keys Enter
    screen_wait '^answered 0'
    screen_wait_exit

    screen_start sh -c 'pause -t 1; echo "ended $?"'
    screen_wait 'Press RETURN To Continue \.\.\. timeout!'
    screen_wait '^ended 0' 4
    screen_wait_exit
}
