#!/usr/bin/env bats
# Printing from tqpage and scroll with F5: the range prompt and its
# errors, what reaches the print command (header, pages, form feeds),
# which command runs, a failing or missing command, and -D.
load screen_helper

make_tables() {
    mkdir -p dict db
    printf '%s\n' "DBSEP='|'" "DBCOLS='N|Text'" "DBFMT='5n|10s'" >dict/many.dc
    for i in $(seq 1 60); do printf '%d|line %d\n' $i $i; done >db/many
    export APPL_PATH=$TEST_DIR
    unset TITLE DBPRINT PRINTCMD
}

# print FROM TO: F5 and the two numbers.
print_range() {
    screen_keys F5
    screen_wait '^Print pages - From:'
    screen_type "$1"
    screen_keys Enter
    [ -z "$2" ] && return
    screen_wait 'To:'
    screen_type "$2"
    screen_keys Enter
}

@test "tqpage: the current page by default, the label line first, DBPRINT before PRINTCMD" {
    make_tables
    printf '%s\n' "DBPRINT='cat > dbprint.out'" >>dict/many.dc
    PRINTCMD='cat > printcmd.out' screen_start tqpage many
    screen_wait 'line 18'
    screen_keys F5
    screen_wait '^Print pages - From: 1'
    screen_keys Enter
    screen_wait 'To: 1'
    screen_keys F5
    screen_wait '^1 page sent to the printer\.$'
    [ ! -e printcmd.out ]
    [ "$(wc -l <dbprint.out)" = 19 ]
    [ "$(sed -n 1p dbprint.out)" = "    N Text" ]
    [ "$(sed -n 19p dbprint.out)" = "   18 line 18" ]
    # From 2 to 9 on a 4-page table prints pages 2 to 4.
    print_range 2 9
    screen_wait '^3 pages sent to the printer\.$'
    [ "$(sed -n 2p dbprint.out)" = "   19 line 19" ]
    [ "$(tail -n 1 dbprint.out)" = "   60 line 60" ]
    [ "$(wc -l <dbprint.out)" = 43 ]
    screen_keys F3
    screen_wait_exit
}

@test "the range errors" {
    make_tables
    PRINTCMD='cat > out' screen_start tqpage many
    screen_wait 'line 18'
    print_range 9
    screen_wait '^There are only 4 pages!$'
    print_range 3 2
    screen_wait '^"From" page must not be greater than "To" page$'
    # Abandoning the entry clears the prompt.
    screen_keys F5
    screen_wait '^Print pages - From:'
    screen_keys F3
    screen_wait_gone 'Print pages'
    [ ! -e out ]
    screen_keys F3
    screen_wait_exit
    printf 'head\none\n' >small
    PRINTCMD='cat > out' screen_start scroll small
    screen_wait '^one$'
    print_range 2
    screen_wait '^There is only 1 page!$'
    screen_keys F3
    screen_wait_exit
}

@test "scroll prints its whole input as read; PRINTCMD only, DBPRINT ignored" {
    { echo 'the head'; seq 1 100 | sed 's/^/text	with tab /'; printf 'over\bstrike\n'; } >text
    DBPRINT='cat > wrong' PRINTCMD='cat > out' screen_start scroll text
    screen_wait 'tab 18'
    print_range 1 99999
    screen_wait '^6 pages sent to the printer\.$'
    cmp text out
    [ ! -e wrong ]
    screen_keys F3
    screen_wait_exit
}

@test "a page broken by a form feed is followed by one; full pages are not" {
    { echo head; printf 'a\nb\fc\nd\n'; } >text
    PRINTCMD='cat > out' screen_start scroll -p 40 text
    screen_wait '^b$'
    print_range 1 2
    screen_wait 'pages sent to the printer'
    [ "$(od -c out | sed 's/  */ /g')" = "$(printf 'head\na\nb\n\fc\nd\n' | od -c | sed 's/  */ /g')" ]
    screen_keys F3
    screen_wait_exit
}

@test "a command that stops reading fails the print; the program goes on" {
    seq 1 200000 >big
    PRINTCMD=false screen_start scroll big
    screen_wait '^19$'
    print_range 1 99999
    screen_wait '^Print failed\. Please exit & check for error messages\.$' 20
    screen_keys Space
    screen_wait '^37$'
    screen_keys F3
    screen_wait_exit
}

@test "no PRINTCMD: lp -s, through the stand-in or missing with its error after the screen" {
    make_tables
    mkdir bin
    ln -s "$VELKOR_SOURCE/tests/stand-ins/lp" bin/lp
    LP_ARGS=$TEST_DIR/lp.args LP_DATA=$TEST_DIR/lp.data PATH="$TEST_DIR/bin:$PATH" screen_start tqpage many
    screen_wait 'line 18'
    print_range 1 1
    screen_wait '^1 page sent to the printer\.$'
    [ "$(cat lp.args)" = "-s" ]
    [ "$(wc -l <lp.data)" = 19 ]
    screen_keys F3
    screen_wait_exit
    LP_STATUS=3 PATH="$TEST_DIR/bin:$PATH" screen_start tqpage many
    screen_wait 'line 18'
    print_range 1 1
    screen_wait '^Print failed'
    screen_keys F3
    screen_wait_exit
    # Without any lp the shell's complaint waits until the screen is gone.
    screen_start tqpage many
    screen_wait 'line 18'
    print_range 1 1
    screen_wait '^Print failed'
    ! screen_capture | grep -q 'not found'
    screen_keys F3
    screen_wait_exit
    grep -q 'lp' screen.err
}

@test "a stream header cannot choose the print command" {
    unset DBPRINT
    PRINTCMD='cat > out' screen_start sh -c \
        "printf ': !DB; DBCOLS=N; DBPRINT=\"touch pwned\"; PRINTCMD=\"touch pwned\";\na\nb\n' | tqpage -"
    screen_wait '^b'
    print_range 1 1
    screen_wait 'page sent to the printer'
    [ ! -e pwned ]
    [ "$(cat out)" = "$(printf 'N\na\nb')" ]
    screen_keys F3
    screen_wait_exit
}

@test "-D: F5 beeps and soft key 5 is blank" {
    make_tables
    PRINTCMD='cat > out' screen_start tqpage -D many
    screen_wait 'line 18'
    [[ "$(screen_row 23)" != *Print* ]]
    screen_keys F5
    sleep 0.3
    ! screen_capture | grep -q 'Print pages'
    screen_keys F3
    screen_wait_exit
    PRINTCMD='cat > out' screen_start tqpage many
    screen_wait 'line 18'
    [[ "$(screen_row 23)" == *Print* ]]
    screen_keys F3
    screen_wait_exit
}
