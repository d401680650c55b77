# Set-ups and waits the form program's screen tests share.  The pane is
# 80x24 with TERM=screen: the soft labels take the bottom row, the form's
# message line is row 22.
load screen_helper

# desc NAME: the description on standard input becomes ./NAME.pr.
desc() { cat >"$1.pr"; }

# ask ARG...: out=$(prompt ARG...) with standard error on the terminal;
# when it ends, ./res holds the output and a last line "rc=N".
ask() {
    rm -f res
    screen_start sh -c 'exec 2>/dev/tty; out=$(prompt "$@"); rc=$?
        { [ -z "$out" ] || printf "%s\n" "$out"; echo "rc=$rc"; } >res.tmp && mv res.tmp res' sh "$@"
}

# result: waits for ./res and prints it.
result() {
    screen_wait_file res '^rc=' || return 1
    cat res
}

# The message line, and a wait for it to show the text.
msg_is() {
    local i
    for ((i = 0; i < 250; i++)); do
        [ "$(screen_row 22)" = "$1" ] && return 0
        sleep 0.02
    done
    echo "message line: '$(screen_row 22)', expected '$1'" >&2
    return 1
}

# cursor_at ROW,COL: a wait for the cursor to stand there.
cursor_at() {
    local i
    for ((i = 0; i < 250; i++)); do
        [ "$(screen_cursor)" = "$1" ] && return 0
        sleep 0.02
    done
    echo "cursor at $(screen_cursor), expected $1" >&2
    return 1
}
