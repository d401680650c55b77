#!/usr/bin/env bats
# Arborix on a real terminal: an 80x25 pane, where TERM=screen has no
# soft-label hardware, so curses keeps the labels on the bottom row and
# LINES is 24.  Line characters show as tmux prints the alternate
# character set: q horizontal, x vertical, t left tee, m lower-left
# corner, a the checker board.
load screen_helper

setup() {
    screen_setup
    export SCREEN_ROWS=25 MENUDIR=$TEST_DIR APPL_TITLE=Demo
    unset APPL_MENU NOTIMEOUT
    mk main 'menu Main' 'option Alpha' 'action x' 'option Sub' 'submenu sub' 'option Last' 'submenu single'
    mk sub 'menu Sub Menu' 'option One' 'option Two'
    mk single 'menu Single' 'option Only'
}

# mk NAME LINE...: writes NAME.menu, one argument a line.
mk() {
    local name=$1
    shift
    printf '%s\n' "$@" >"$name.menu"
}

sp() { printf '%*s' "$1" ''; }

# The screen with its attributes, without the shifts into and out of the
# line-drawing set.
attrs() { screen_capture -e | tr -d '\016\017' | sed 's/\x1b\[[34]9m//g'; }

# wait_status N: the program ended with status N.
wait_status() {
    local i
    for ((i = 0; i < 250; i++)); do
        [ -f "$TEST_DIR/screen.rc" ] && break
        sleep 0.02
    done
    [ "$(cat "$TEST_DIR/screen.rc")" = "$1" ]
}

# at X,Y: the cursor (on the highlighted title) comes to that cell.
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

@test "the outline: title line, titles with names, connectors and first joints, soft keys" {
    screen_start sh -c 'Arborix main >out'
    screen_wait 'Single'
    [ "$(screen_row 0)" = "Index$(sp 30)Demo Menus" ]
    [ "$(screen_row 1)" = "Main (main)" ]
    [ "$(screen_row 2)" = "  tqqqAlpha" ]
    [ "$(screen_row 3)" = "  tqqqSub Menu (sub)" ]
    [ "$(screen_row 4)" = "  x     tqqqOne" ]
    [ "$(screen_row 5)" = "  x     mqqqTwo" ]
    [ "$(screen_row 6)" = "  x" ]
    [ "$(screen_row 7)" = "  mqqqSingle (single)" ]
    [ "$(screen_row 8)" = "        mqqqOnly" ]
    [ "$(screen_row 9)" = "" ]
    [ "$(screen_row 24)" = "  Help              Exit    Search             Top     Bottom  Scrolbar  Accept" ]
    # The title line in reverse video; the root's title highlighted in bold
    # reverse with its name; other titles bold, their names not.
    attrs | grep -q $'\e\\[7mIndex'
    attrs | grep -q $'\e\\[1mMain (main)'
    attrs | grep -q $'\e\\[1mSub Menu\e\\[0m (sub)'
    at 0,1
    screen_keys Down
    at 6,3
    attrs | grep -q $'\e\\[1;7mSub Menu (sub)'
    # The root's title is drawn again as it was.
    attrs | grep -q $'^\e\\[[0-9;]*1mMain\e\\[0m (main)'
    screen_keys Enter
    wait_status 0
    [ "$(cat out)" = sub ]
}

@test "accept and leave: F8, Return, F3 and control-D; the moves beep at the ends" {
    for keys in "F8:main" "Down Down Enter:single" "Down Down Down Up - Up Up Enter:main" "F3:" "C-d:"; do
        rm -f out
        screen_start sh -c 'Arborix main >out'
        screen_wait 'Single'
        # shellcheck disable=SC2086
        screen_keys ${keys%%:*}
        wait_status 0
        [ "$(cat out)" = "${keys#*:}" ]
    done
    [ ! -s "$TEST_DIR/screen.err" ]
}

@test "search: F4, a pattern in either case, the repeat with an empty first key, F3, no match" {
    screen_start sh -c 'Arborix main >out'
    screen_wait 'Single'
    screen_keys F4
    screen_wait '^Search for:$'
    attrs | grep -q $'\e\\[1mSearch for:'
    screen_type 'MENU|onlX'
    screen_keys BSpace y Enter
    at 6,3
    # The pad covers the search line again.
    screen_wait_gone 'Search for'
    screen_keys F4
    screen_wait '^Search for: MENU\|only$'
    screen_keys Enter
    at 6,7
    screen_keys F4 F4
    at 6,3
    # F3 cancels; a pattern that matches nothing, or does not compile, beeps
    # and stays.
    screen_keys F4 x F3
    at 6,3
    for pattern in nothing-here 'a(b'; do
        screen_keys F4
        screen_type "$pattern"
        screen_keys Enter
        screen_wait_gone 'Search for'
        at 6,3
    done
    screen_keys F8
    wait_status 0
    [ "$(cat out)" = sub ]
}

@test "F1 shows the help box until a key; F7 and -s the scroll bar; F5 and F6" {
    screen_start Arborix main
    screen_wait 'Single'
    screen_keys F1
    screen_wait 'Press any key'
    [ "$(screen_row 1)" = "Main (main)$(sp 15)lqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqk" ]
    [ "$(screen_row 2)" = "  tqqqAlpha$(sp 15)x Key                 Action                         x" ]
    [ "$(screen_row 13)" = "$(sp 26)x ^L or ^R            Redraw the screen              x" ]
    [ "$(screen_row 14)" = "$(sp 26)mqqqqqqqqqqqqqqqqqqqqqqqqqqPress any key to continueqj" ]
    screen_keys x
    screen_wait_gone 'Press any key'
    [ "$(screen_row 2)" = "  tqqqAlpha" ]
    screen_keys F7
    screen_wait '^Main \(main\) +a$'
    [ "$(screen_row 2)" = "  tqqqAlpha$(sp 68)x" ]
    [ "$(screen_row 23)" = "$(sp 79)x" ]
    # The thumb follows the node: row 6 of the 9 tree rows is row 15 of 23.
    screen_keys F6
    at 6,7
    screen_wait "^ {79}a$"
    [ "$(screen_row 16)" = "$(sp 79)a" ]
    [ "$(screen_row 1)" = "Main (main)$(sp 68)x" ]
    screen_keys F5
    at 0,1
    screen_keys F7
    screen_wait_gone ' {20}x$'
    [ "$(screen_row 2)" = "  tqqqAlpha" ]
    screen_keys F3
    wait_status 0

    screen_start Arborix -s main
    screen_wait '^Main \(main\) +a$'
    screen_keys F3
    wait_status 0
}

@test "paging a tree of 60 menus: control-F, control-B, control-T, F6 and the view rules" {
    local i args=('menu Top')
    for ((i = 0; i < 60; i++)); do
        args+=("option To $i" "submenu m$i")
        mk "m$i" "menu Menu $i" "option Item $i"
    done
    mk top "${args[@]}"
    # Menu i's title is on tree row 1 + 3i; 181 tree rows, 23 in view.
    screen_start sh -c 'Arborix top >out'
    screen_wait 'Menu 6 '
    [ "$(screen_row 23)" = "  tqqqMenu 7 (m7)" ]
    screen_keys C-f
    # The last menu whose title was above the bottom row goes to the top.
    screen_wait '^  tqqqMenu 6 \(m6\)$'
    [ "$(screen_row 1)" = "  tqqqMenu 6 (m6)" ]
    at 6,1
    screen_keys C-f
    screen_wait '^  tqqqMenu 13 \(m13\)$'
    [ "$(screen_row 1)" = "  tqqqMenu 13 (m13)" ]
    screen_keys C-b
    screen_wait '^  tqqqMenu 6 \(m6\)$'
    [ "$(screen_row 1)" = "  tqqqMenu 6 (m6)" ]
    # Down within the view does not scroll; control-T puts the node on top.
    screen_keys Down
    at 6,4
    screen_keys C-t
    at 6,1
    [ "$(screen_row 1)" = "  tqqqMenu 7 (m7)" ]
    # F6: the last rows of the tree; Up keeps them while the node shows.
    screen_keys F6
    at 6,21
    [ "$(screen_row 22)" = "        mqqqItem 59" ]
    [ "$(screen_row 23)" = "" ]
    screen_keys Up
    at 6,18
    for ((i = 0; i < 5; i++)); do screen_keys Up; done
    at 6,3
    # Up past the top of the view: the menu after it ends the view.
    screen_keys Up
    at 6,20
    [ "$(screen_row 23)" = "  tqqqMenu 53 (m53)" ]
    screen_keys F5 C-b
    at 0,1
    screen_keys Enter
    wait_status 0
    [ "$(cat out)" = top ]
}

@test "-D: the plain outline for documentation" {
    mk doc 'menu Documented (doc)' 'option Plain (p)' 'conditional no-such-program' 'option Deeper' 'submenu deeper'
    mk deeper 'menu Deeper menu' 'option Inside (x)' 'when false'
    screen_start Arborix -D doc
    screen_wait 'Inside'
    [ "$(screen_row 0)" = "" ]
    [ "$(screen_row 1)" = "Documented" ]
    [ "$(screen_row 2)" = "  tqqqPlain" ]
    [ "$(screen_row 3)" = "  mqqqDeeper menu" ]
    [ "$(screen_row 4)" = "        mqqqInside" ]
    [ "$(screen_row 5)" = "" ]
    [ "$(screen_row 24)" = "" ]
    # No highlight, no soft keys: only the titles are bold.
    ! attrs | grep -q $'\e\\[[0-9;]*7m'
    screen_keys F3
    wait_status 0
}

@test "failures: a menu that cannot be opened, a submenu outside an option, a tree too tall, a cycle, the terminal, usage" {
    screen_start Arborix nowhere
    wait_status 1
    [ "$(cat screen.err)" = 'Arborix: could not open menu "nowhere"' ]

    mk bad 'menu Bad' 'submenu sub'
    screen_start Arborix bad
    wait_status 1
    [ "$(cat screen.err)" = 'Arborix: submenu outside of option' ]

    # A tree taller than a pad can be is refused.
    awk 'BEGIN { print "menu Huge"; for (i = 0; i < 32767; i++) print "option o" i }' >huge.menu
    screen_start Arborix huge
    wait_status 1
    [ "$(cat screen.err)" = 'Arborix: menu tree too large (32768 rows, at most 32767)' ]

    mk loop 'menu Loop' 'option Again' 'submenu loop2'
    mk loop2 'menu Loop two' 'option Back' 'submenu loop'
    screen_start sh -c 'Arborix loop >out'
    screen_wait 'Back'
    [ "$(screen_row 3)" = "        mqqqBack" ]
    screen_keys Down F8
    wait_status 0
    [ "$(cat out)" = loop2 ]

    # The top menu from APPL_MENU.
    APPL_MENU=single screen_start sh -c 'Arborix >out'
    screen_wait 'Only'
    screen_keys F8
    wait_status 0
    [ "$(cat out)" = single ]

    screen_start env -u TERM Arborix main
    wait_status 1
    [ "$(cat screen.err)" = 'Arborix: TERM is not set or is null' ]
    screen_start env TERM=no-such-term Arborix main
    wait_status 1
    [ "$(cat screen.err)" = 'Arborix: unknown terminal type "no-such-term"' ]

    run Arborix -x
    [ "$status" -eq 1 ]
    [ "${lines[-3]}" = "$(printf '\t-d n\tmaximum menu depth is n')" ]
    [ "${lines[-2]}" = "$(printf '\t-D\tdocumentation format(implies -bcwlhmp)')" ]
    [ "${lines[1]}" = "Usage: Arborix [options] [Menufile]" ]
}

@test "-M: requests from a pipe, replies on standard output" {
    mkfifo req
    screen_start sh -c 'Arborix -M main <req >rep'
    exec 5>req
    echo synchronize >&5
    echo nosuch >&5
    screen_wait 'Single'
    at 0,1
    screen_keys Down Enter
    screen_wait_file rep '^sub$'
    # A request longer than 99 bytes is one request: its first 99 bytes.
    printf 'sub%0150d\n' 0 >&5
    at 0,1
    screen_keys F3
    echo sub >&5
    at 6,3
    screen_keys F3
    # A node's name, an option's text; Exit replies with an empty line.
    echo sub >&5
    at 6,3
    screen_keys F3
    screen_wait_file rep '^$'
    echo Only >&5
    at 6,7
    screen_keys Enter
    screen_wait_file rep '^single$'
    # A name with its extension is not the tree's name: the top.
    echo sub.menu >&5
    at 0,1
    screen_keys F8
    screen_wait_file rep '^main$'
    # Between requests the whole screen is drawn again.
    printf '\e[12;30HGARBAGE' >"$(screen_tty)"
    screen_wait GARBAGE
    printf 'sub\n' >&5
    at 6,3
    screen_wait_gone GARBAGE
    screen_keys Enter
    screen_wait_file rep 'sub$'
    [ "$(cat rep)" = "$(printf 'sub\n\n\n\nsingle\nmain\nsub')" ]
    exec 5>&-
    wait_status 1

    printf 'synchronize\nx\n' >req2
    screen_start sh -c 'Arborix -M nowhere <req2 >rep2'
    wait_status 1
    [ "$(cat rep2)" = '=could not open menu "nowhere"' ]
}
