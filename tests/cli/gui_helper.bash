# Helpers for the tests of GUI programs and of the stand-in server
# guistub; load after helper (load helper; load gui_helper).
#
#   gui_setup                     a display of the test's own, GUI variables cleared
#   start_guistub [OPTION...]     starts guistub (transcript, port file), waits for it
#   stub_rules FORMAT [ARG...]    writes the rules file $TEST_DIR/rules (printf)
#   wait_transcript LINE [SECS]   waits (bounded) for an exact transcript line
#   stop_guistub                  ends it with SIGTERM
#   make_qvhome                   a QVhome whose GUI/server/Deskvane is guistub
#   gui_run CMD [ARG...]          runs a GUI client in a session of its own
#
# A GUI client whose server closes the connection sends SIGTERM to its
# whole process group: run every client with gui_run (setsid -w), never in
# the test's own group.  As root with LOGNAME set the client starts the
# server through idswap, so gui_setup unsets LOGNAME.

gui_setup() {
    # Port files live in /tmp and process ids repeat across namespaces: a
    # random display number keeps tests apart where /tmp is shared.
    export DISPLAY=":$((RANDOM % 50000 + 1000))"
    GUI_DISPLAY_NAME="testhost$DISPLAY.0"
    export GUI_ENABLED=true
    unset LOGNAME GUI_HOST GUI_PORT GUI_VERSION GUI_GEOM GUI_DIALOG GUI_MASTER GUI_TOPLEV QVhome
    STUB_TRANSCRIPT=$TEST_DIR/transcript
    STUB_PID=
}

stub_rules() { printf "$@" > "$TEST_DIR/rules"; }

# Starts guistub with the test's transcript and a port-out file; waits
# until it has written its port file (or, with -n, is listening).
start_guistub() {
    rm -f "$TEST_DIR/stub.port"
    "$VELKOR_TEST_BIN/guistub" -t "$STUB_TRANSCRIPT" -P "$TEST_DIR/stub.port" "$@" &
    STUB_PID=$!
    local ready="= portfile" i
    case " $* " in *" -n "*|*" -w "*) ready="= port " ;; esac
    for i in $(seq 500); do
        [ -s "$TEST_DIR/stub.port" ] && grep -q "^$ready" "$STUB_TRANSCRIPT" 2>/dev/null && break
        sleep 0.01
    done
    STUB_PORT=$(cat "$TEST_DIR/stub.port")
    [ -n "$STUB_PORT" ]
}

stop_guistub() {
    if [ -n "$STUB_PID" ]; then
        kill "$STUB_PID" 2>/dev/null
        wait "$STUB_PID" 2>/dev/null
        STUB_PID=
    fi
}

# wait_transcript LINE [SECONDS]: the exact line appears in the transcript.
wait_transcript() {
    local i n=$(( ${2:-5} * 100 ))
    for i in $(seq "$n"); do
        grep -qxF -- "$1" "$STUB_TRANSCRIPT" 2>/dev/null && return 0
        sleep 0.01
    done
    echo "no transcript line: $1" >&2
    cat "$STUB_TRANSCRIPT" >&2
    return 1
}

make_qvhome() {
    export QVhome=$TEST_DIR/qvhome
    mkdir -p "$QVhome/GUI/server"
    ln -s "$VELKOR_TEST_BIN/guistub" "$QVhome/GUI/server/Deskvane"
}

gui_run() { setsid -w "$@"; }
