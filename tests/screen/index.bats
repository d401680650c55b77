#!/usr/bin/env bats
# Menu's Index key (F4) on an 80x25 pane: the menu-tree viewer Arborix
# kept beside Menu, one request and one reply a key press.
load screen_helper

setup() {
    screen_setup
    export SCREEN_ROWS=25 MENUDIR=$TEST_DIR APPL_NAME=demo APPL_TITLE=Demo
    unset MENU_SHELL MENU_AUDIT NOTIMEOUT
    mk main 'menu Main' 'option Stock' 'submenu stock' 'option Orders' 'submenu orders'
    mk stock 'menu Stock' 'option Count' 'submenu none' 'option Deeper' 'submenu deeper'
    mk deeper 'menu Deeper' 'option Bottom' 'submenu none'
    mk orders 'menu Orders' 'option List' 'submenu none'
}

mk() {
    local name=$1
    shift
    printf '%s\n' "$@" >"$name.menu"
}

# The process ids of Menu (the pane's shell's child) and of its viewer.
menu_pid() { pgrep -x -P "$(_tmux display-message -t 0 -p '#{pane_pid}')" Menu; }
viewer_pid() { pgrep -P "$(menu_pid)" -x Arborix; }

at() {
    local i
    for ((i = 0; i < 250; i++)); do
        [ "$(screen_cursor)" = "$1" ] && return 0
        sleep 0.02
    done
    echo "cursor at $(screen_cursor), not $1" >&2
    screen_capture >&2
    return 1
}

# The Menu screen of a level: its name at the left of the title row.
level() { screen_wait "^$1 +[A-Z]"; }

@test "F4 starts one viewer on the top menu; Down and Enter open the menu chosen as a level" {
    screen_start Menu main
    level main
    [ -z "$(viewer_pid)" ]
    screen_keys F4
    screen_wait 'Building menu hierarchy|Main \(main\)'
    at 0,1
    local viewer
    viewer=$(viewer_pid)
    [ -n "$viewer" ]
    [ "$(tr '\0' ' ' </proc/"$viewer"/cmdline)" = "Arborix -M main " ]
    screen_keys Down Down Enter
    level deeper
    screen_wait '\+ Bottom'
    # The soft keys are Menu's again.
    [ "$(screen_row 24)" = "  Help              Exit    Index              Top     Shell             Accept" ]
    # F4 from the level shown: the same viewer, starting at its node.
    screen_keys F4
    at 12,5
    [ "$(viewer_pid)" = "$viewer" ]
    # Exit leaves the menu as it was, repainted whole.
    screen_keys F3
    level deeper
    screen_wait '^ +\+ Bottom$'
    ! screen_capture | grep -q 'Main (main)'
    # Top from the chosen level goes back to the top menu.
    screen_keys F5
    level main
    screen_keys F4
    at 0,1
    screen_keys Down Enter
    level stock
    # From level 2 to a menu at level 3: Top there ends level 2 as well.
    screen_keys F4
    at 6,2
    screen_keys Down Enter
    level deeper
    screen_keys F5
    level main
    screen_keys F3
    screen_wait_exit
    # The viewer ended with Menu and was reaped.
    ! kill -0 "$viewer" 2>/dev/null
}

@test "a viewer killed from outside: the message, then a new viewer; reaped by Menu" {
    screen_start Menu main
    level main
    screen_keys F4
    at 0,1
    screen_keys F3
    level main
    local first
    first=$(viewer_pid)
    kill -9 "$first"
    screen_keys F4
    screen_wait 'Error talking to the Index Server - try Index again to attempt to restart it'
    screen_wait 'Press any key to continue'
    # Menu waited for it: no process, not even a zombie, is left.
    [ -z "$(ps -o pid= -p "$first")" ]
    [ -z "$(viewer_pid)" ]
    screen_keys x
    screen_wait_gone 'Error talking'
    screen_keys F4
    at 0,1
    [ -n "$(viewer_pid)" ]
    [ "$(viewer_pid)" != "$first" ]
    screen_keys Down F8
    level stock
    screen_keys F3 F3
    screen_wait_exit
}

@test "PATH without Arborix: Error exec failed, and the next F4 tries again" {
    mkdir bin
    ln -s "$(command -v Menu)" bin/Menu
    PATH=$TEST_DIR/bin:/usr/bin:/bin screen_start Menu main
    level main
    screen_keys F4
    screen_wait 'Error exec failed'
    [ "$(screen_row 22)" = "x Error exec failed" ]
    [ -z "$(viewer_pid)" ]
    screen_keys x
    screen_wait_gone 'exec failed'
    screen_keys F4
    screen_wait 'Error exec failed'
    screen_keys x
    screen_keys F3
    screen_wait_exit
}

@test "-I: F4 beeps and starts nothing; a top menu the viewer cannot read" {
    screen_start Menu -I main
    level main
    [ "$(screen_row 24)" = "  Help              Exit                       Top     Shell             Accept" ]
    screen_keys F4
    sleep 0.3
    [ -z "$(viewer_pid)" ]
    level main
    screen_keys F3
    screen_wait_exit

    # Menu expands the top menu's name; the viewer takes it as written.
    TOP=main screen_start Menu '$TOP'
    level main
    screen_keys F4
    screen_wait 'Error could not open menu "\$TOP"'
    screen_keys x
    screen_wait_gone 'Error could not'
    [ -z "$(viewer_pid)" ]
    screen_keys F3
    screen_wait_exit
}
