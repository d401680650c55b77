#!/usr/bin/env bats
# termdesc: terminfo entries compiled into a private directory and printed
# in terminfo source form; the system's xterm entry against the same
# capabilities read through Python's curses binding.
load helper

setup() {
    setup_velkor
    command -v tic >/dev/null || skip "no tic"
    export TERMINFO=$TEST_DIR/ti
    unset TERMINFO_DIRS
    # tiny: a small entry; nosize: no lines or cols; nostr: no strings;
    # esc: one string with every escape; wide: a 3000-byte string.
    {
        printf '%s\n' 'tiny|tiny test terminal,' \
            '	am, xenl,' \
            '	cols#100, lines#30, it#0,' \
            '	bel=^G, cup=\E[%i%p1%d;%p2%dH, kbs=^?, clear=\E[H\E[2J,' \
            'nosize|no lines or cols,' \
            '	am,' \
            '	bel=^G,' \
            'nostr|no strings,' \
            '	bw, xon,' \
            '	cols#80, colors#0,' \
            'esc|every escape,' \
            '	u0=\b\t\n^K\f\r\E\s\0^?^A^_^[\201\377\\\^\,a~:,'
        printf 'wide|a long string,\n\tu1='
        printf '\\201%.0s' $(seq 3000)
        printf ',\n'
    } > entries.src
    tic -o "$TERMINFO" entries.src
}

TINY='tiny|tiny test terminal,
	am,
	xenl,
	cols#100,
	it#0,
	lines#30,
	bel=^G,
	clear=\E[H\E[2J,
	cup=\E[%i%p1%d;%p2%dH,
	kbs=^?,'

@test "termdesc prints an entry's capabilities in list order, named on the command line or by TERM" {
    run termdesc tiny
    [ "$status" -eq 0 ] && [ "$output" = "$TINY" ]
    TERM=tiny run termdesc
    [ "$status" -eq 0 ] && [ "$output" = "$TINY" ]
    # The operand wins over TERM; further operands are ignored.
    TERM=nosize run termdesc tiny nostr
    [ "$status" -eq 0 ] && [ "$output" = "$TINY" ]
}

@test "termdesc prints the entry's lines and cols, not the environment's or the window's" {
    LINES=7 COLUMNS=9 run termdesc tiny
    [ "$output" = "$TINY" ]
    LINES=7 COLUMNS=9 run termdesc nosize
    [ "$output" = 'nosize|no lines or cols,
	am,
	bel=^G,' ]
    # Standard output on a terminal of 50 rows and 132 columns.
    command -v script >/dev/null || skip "no script to run a pseudo-terminal"
    LINES=7 COLUMNS=9 script -qc 'stty rows 50 cols 132; termdesc tiny; termdesc nosize' /dev/null </dev/null > tty.out
    [ "$(tr -d '\r' < tty.out)" = "$TINY
nosize|no lines or cols,
	am,
	bel=^G," ]
}

@test "termdesc escapes strings; an entry without strings" {
    run termdesc esc
    [ "$status" -eq 0 ]
    [ "$output" = 'esc|every escape,
	u0=\b\t\n\v\f\r\E\s\0^?^A^_\E\201\377\^,a~:,' ]
    run termdesc nostr
    [ "$output" = 'nostr|no strings,
	bw,
	xon,
	colors#0,
	cols#80,' ]
    run termdesc wide
    [ "$status" -eq 0 ] && [ "${#lines[@]}" -eq 2 ]
    [ "${lines[1]}" = "	u1=$(printf '\\201%.0s' $(seq 3000))," ]
    [ "${#lines[1]}" -eq $((12000 + 5)) ]
}

@test "termdesc reports a terminal it cannot load" {
    run termdesc nosuch
    [ "$status" -eq 1 ] && [ "$output" = "'nosuch': unknown terminal type." ]
    run env -u TERM termdesc
    [ "$status" -eq 1 ] && [ "$output" = "TERM environment variable not set." ]
}

@test "termdesc shows the system's xterm entry as curses reads it" {
    unset TERMINFO
    infocmp xterm >/dev/null 2>&1 || skip "no xterm entry on this system"
    python3 -c 'import curses' 2>/dev/null || skip "no curses binding for Python"
    run termdesc xterm
    [ "$status" -eq 0 ]
    names=$(infocmp -1 xterm | grep -v '^#' | head -n 1)
    [ "${lines[0]}" = "xterm|${names##*|}" ]
    [ "${#lines[@]}" -gt 100 ]
    python3 "$VELKOR_SOURCE/tests/cli/termcaps.py" xterm > want
    termdesc xterm | tail -n +2 | diff want -
}
