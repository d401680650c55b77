#!/usr/bin/env bats
# glyphfetch: the checks before any work, the icon lines a remote GUI
# server gets, and the icon reset.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    export QVhome=$TEST_DIR/qvhome
    ICONS=$QVhome/GUI/icons
    mkdir -p "$ICONS/sub"
    printf '/* XPM */\nstatic char *a[] = {\n};\n' > "$ICONS/a.xpm"
    printf 'x1\nx2' > "$ICONS/sub/x.xpm"
    LONG=$(printf '"%.0s' $(seq 600))
    printf '%s\n' "$LONG" > "$ICONS/long.xpm"
    echo no > "$ICONS/.xpm"
    echo no > "$ICONS/b.txt"
    echo no > "$ICONS/c.xpm.bak"
}

teardown() {
    stop_guistub
    teardown_velkor
}

# remote [OPTION...]: a server reached as one on another host.
remote() {
    start_guistub -n "$@"
    export GUI_HOST=127.0.0.1 GUI_PORT=$STUB_PORT
}

fetch() { run timeout 20 setsid -w glyphfetch "$@"; }

# The lines of connection 1 after the download was announced.
sent() { sed -n '/^1 < $/,$ s/^1 : //p' "$STUB_TRANSCRIPT"; }

@test "glyphfetch: the checks before any work, in order, each status 1" {
    local q=$QVhome
    unset QVhome
    fetch a.xpm
    [ "$status" -eq 1 ]
    [ "$output" = "glyphfetch: QVhome not set" ]
    QVhome= fetch -r
    [ "$output" = "glyphfetch: QVhome not set" ]
    QVhome=$TEST_DIR/none fetch -ar
    [ "$status" -eq 1 ]
    [ "$output" = "glyphfetch: Cannot access directory $TEST_DIR/none/GUI/icons - No such file or directory" ]
    export QVhome=$q
    fetch a.xpm
    [ "$status" -eq 1 ]
    [ "$output" = "glyphfetch: Cannot download - GUI is running on the local host" ]
    GUI_HOST=testhost fetch -a
    [ "$output" = "glyphfetch: Cannot download - GUI is running on the local host" ]
    fetch -ar
    [ "$status" -eq 1 ]
    [ "$output" = "glyphfetch: The -a option cannot be used with -r" ]
    fetch -x
    [ "$status" -eq 1 ]
    [ "${lines[1]}" = "Usage: glyphfetch [-ar] [iconfile]..." ]
    # nothing was sent anywhere
    [ ! -e "$STUB_TRANSCRIPT" ]
}

@test "glyphfetch: each icon by its name after the first slash, its lines whole; a missing file skipped" {
    remote
    fetch sub/x.xpm missing.xpm long.xpm
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "Downloading sub/x.xpm" ]
    [ "${lines[1]}" = "glyphfetch: Cannot open icon file missing.xpm - No such file or directory" ]
    [ "${lines[2]}" = "Downloading long.xpm" ]
    grep -qxF '1 > info commands ::Tools::DownloadIcons' "$STUB_TRANSCRIPT"
    grep -qxF '1 > Tools::DownloadIcons $client' "$STUB_TRANSCRIPT"
    [ "$(sent)" = "$(printf '@IMAGE@ x.xpm\nx1\nx2\n@IMAGE@ long.xpm\n%s\n@IMAGE@' "$LONG")" ]
    grep -qxF '1 < done' "$STUB_TRANSCRIPT"
}

@test "glyphfetch -a: the directory's .xpm files, not .xpm alone or other endings" {
    remote
    fetch -a ignored.xpm
    [ "$status" -eq 0 ]
    [ "$(sent | grep '^@IMAGE@')" = "$(printf '@IMAGE@ a.xpm\n@IMAGE@ long.xpm\n@IMAGE@')" ]
    sent | grep -qxF 'static char *a[] = {'
}

@test "glyphfetch: a server without the download command, or one that refuses it" {
    stub_rules 'reply /^info commands ::Tools::DownloadIcons$/\n'
    remote -r "$TEST_DIR/rules"
    fetch a.xpm
    [ "$status" -eq 1 ]
    [ "$output" = "glyphfetch: Icon downloading is not supported by this GUI version" ]
    ! grep -q 'Tools::DownloadIcons \$client' "$STUB_TRANSCRIPT"
    stop_guistub

    stub_rules 'reply /^Tools::DownloadIcons/ Icon store full %%s %%d\n'
    remote -r "$TEST_DIR/rules"
    fetch a.xpm
    [ "$status" -eq 1 ]
    [ "$output" = "glyphfetch: Icon store full %s %d" ]
    ! grep -q '^1 : ' "$STUB_TRANSCRIPT"
}

@test "glyphfetch -r: the names in braces, none as {}; an error answer; the warning without the command" {
    fetch_r() { run timeout 20 setsid -w glyphfetch -r "$@"; }
    # a reset may go to a local server
    start_guistub
    fetch_r a.xpm b.xpm
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
    grep -qxF '1 > info commands ::Tools::ResetIcons' "$STUB_TRANSCRIPT"
    grep -qxF '1 > Tools::ResetIcons {a.xpm b.xpm}' "$STUB_TRANSCRIPT"
    fetch_r
    [ "$status" -eq 0 ]
    grep -qxF '2 > Tools::ResetIcons {}' "$STUB_TRANSCRIPT"
    stop_guistub

    stub_rules 'reply /^Tools::ResetIcons/ no such icon\n'
    start_guistub -r "$TEST_DIR/rules"
    fetch_r a.xpm
    [ "$status" -eq 1 ]
    [ "$output" = "glyphfetch: no such icon" ]
    stop_guistub

    stub_rules 'reply /^info commands ::Tools::ResetIcons$/\n'
    : > "$STUB_TRANSCRIPT"
    start_guistub -r "$TEST_DIR/rules"
    fetch_r a.xpm
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = "glyphfetch: WARNING: Icon reset is not supported by this GUI version" ]
    [ "${lines[1]}" = "glyphfetch: You must restart the GUI for the new icon(s) to be used" ]
    ! grep -q '> Tools::ResetIcons' "$STUB_TRANSCRIPT"
}
