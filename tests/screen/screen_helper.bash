# Helpers for the full-screen tests: the program runs in a detached tmux
# session of 80x24 on a private tmux server (its socket in the test's
# temporary directory, no status line, no user configuration); keys go in
# with send-keys, the screen comes back with capture-pane.  Load it with
# `load screen_helper`; setup and teardown come with it (the CLI helper's
# private directory, C locale and PATH, plus the tmux server, killed in
# teardown).
#
#   screen_start CMD [ARG...]  runs the command in the pane of a new
#                              session (the previous one is ended; its
#                              size SCREEN_COLS x SCREEN_ROWS, default
#                              80x24) with
#                              TERM=$SCREEN_TERM (default screen); its
#                              standard error goes to $TEST_DIR/screen.err,
#                              its exit status to $TEST_DIR/screen.rc;
#                              the program gets the test's environment as
#                              it is at this call (export TERMINFO etc.
#                              first)
#   screen_keys KEY...         send-keys with tmux key names (Enter, Left,
#                              BTab, F5, C-a, Escape, BSpace, DC, ...);
#                              0xNN sends that one byte as it is (0x7f
#                              DEL, 0x1d ^], ...)
#   screen_type TEXT           sends the text literally
#   screen_capture [-e]        the screen, one line a row (-e: with the
#                              attributes as escape sequences)
#   screen_row N               row N (from 0) of the screen, without
#                              trailing blanks
#   screen_cursor              the cursor as "x,y" (from 0)
#   screen_wait PATTERN [SECS] polls (every 20 ms, at most SECS seconds,
#                              default 5) until a row matches the grep -E
#                              pattern; on time-out (or when the server is
#                              gone) prints the screen and fails
#   screen_wait_gone PATTERN [SECS]  the same until no row matches
#   screen_wait_file FILE PATTERN [SECS]  the same for a line of a file
#   screen_tty                 the pane's terminal device (writing to it
#                              puts text on the screen behind the
#                              program's back)
#   screen_wait_exit [SECS]    waits until the program ended; fails unless
#                              it ended with status 0 (the status is in
#                              $screen_status, its standard error is shown)
load ../cli/helper

SCREEN_TERM=${SCREEN_TERM:-screen}

# The test's directory and its own tmux server; a test file with a setup of
# its own calls this first.
screen_setup() {
    setup_velkor
    unset TMUX TMUX_PANE
    SCREEN_SERVERS=0
    SCREEN_SOCKET=$TEST_DIR/tmux.0
    printf '%s\n' 'set -g status off' 'set -g remain-on-exit on' 'set -g history-limit 0' \
        >"$TEST_DIR/tmux.conf"
}

setup() { screen_setup; }

teardown() {
    local sock
    for sock in "$TEST_DIR"/tmux.[0-9]*; do
        [ -S "$sock" ] && tmux -S "$sock" kill-server 2>/dev/null
    done
    teardown_velkor
}

_tmux() { tmux -S "$SCREEN_SOCKET" -f "$TEST_DIR/tmux.conf" "$@"; }

screen_start() {
    local cmd="" arg
    for arg in "$@"; do cmd+=" $(printf '%q' "$arg")"; done
    rm -f "$TEST_DIR/screen.rc"
    # Each program gets a server of its own on a new socket.
    _tmux kill-server 2>/dev/null || true
    SCREEN_SOCKET=$TEST_DIR/tmux.$((++SCREEN_SERVERS))
    _tmux new-session -d -x "${SCREEN_COLS:-80}" -y "${SCREEN_ROWS:-24}" -c "$TEST_DIR" \
        "cd $(printf '%q' "$TEST_DIR") && export TERM=$SCREEN_TERM PATH=$(printf '%q' "$PATH") &&$cmd 2>screen.err; echo \$? >screen.rc.tmp && mv screen.rc.tmp screen.rc"
}

screen_keys() {
    local keys=() k
    for k in "$@"; do
        if [[ $k =~ ^0x[0-9a-fA-F]{2}$ ]]; then
            [ ${#keys[@]} -eq 0 ] || _tmux send-keys -t 0 "${keys[@]}"
            keys=()
            _tmux send-keys -t 0 -H "${k#0x}"
        else
            keys+=("$k")
        fi
    done
    [ ${#keys[@]} -eq 0 ] || _tmux send-keys -t 0 "${keys[@]}"
}
screen_type() { _tmux send-keys -t 0 -l "$1"; }
screen_capture() { _tmux capture-pane -t 0 -p "$@"; }
screen_row() { _tmux capture-pane -t 0 -p -S "$1" -E "$1" | sed 's/ *$//'; }
screen_cursor() { _tmux display-message -t 0 -p '#{cursor_x},#{cursor_y}'; }

screen_wait() {
    local pattern=$1 secs=${2:-5} i
    local screen
    for ((i = 0; i < secs * 50; i++)); do
        screen=$(screen_capture) || break
        grep -qE -- "$pattern" <<<"$screen" && return 0
        sleep 0.02
    done
    echo "screen_wait: no row matches '$pattern' after ${secs}s; the screen:" >&2
    screen_capture >&2
    return 1
}

screen_wait_gone() {
    local pattern=$1 secs=${2:-5} i screen
    for ((i = 0; i < secs * 50; i++)); do
        screen=$(screen_capture) || break
        grep -qE -- "$pattern" <<<"$screen" || return 0
        sleep 0.02
    done
    echo "screen_wait_gone: a row still matches '$pattern' after ${secs}s; the screen:" >&2
    screen_capture >&2
    return 1
}

screen_tty() { _tmux display-message -t 0 -p '#{pane_tty}'; }

screen_wait_file() {
    local file=$1 pattern=$2 secs=${3:-5} i
    for ((i = 0; i < secs * 50; i++)); do
        [ -f "$file" ] && grep -qE -- "$pattern" "$file" && return 0
        sleep 0.02
    done
    echo "screen_wait_file: no line of $file matches '$pattern' after ${secs}s:" >&2
    cat "$file" >&2 2>/dev/null
    return 1
}

screen_wait_exit() {
    local secs=${1:-5} i
    for ((i = 0; i < secs * 50; i++)); do
        if [ -f "$TEST_DIR/screen.rc" ]; then
            screen_status=$(cat "$TEST_DIR/screen.rc")
            [ "$screen_status" -eq 0 ] && return 0
            echo "screen_wait_exit: status $screen_status; standard error:" >&2
            cat "$TEST_DIR/screen.err" >&2
            return 1
        fi
        sleep 0.02
    done
    echo "screen_wait_exit: still running after ${secs}s; the screen:" >&2
    screen_capture >&2
    return 1
}
