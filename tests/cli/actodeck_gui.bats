#!/usr/bin/env bats
# The GUI build of actodeck against the stand-in server: the window and
# its method menu, "method" messages run through the stand-in actrun with
# a dialog of their own, view changes, re-reads, asynchronous runs,
# terminal-window runs through panelrun, the icon view, Properties, Help
# and hostile requests.  The stub's rules play the window.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    mkdir -p app/db app/dict app/method qv/bin qv/GUI/bin
    ln -s "$VELKOR_SOURCE/tests/stand-ins/actrun" qv/bin/actrun
    printf 'K%s|%s|%s\n' 1 One 1 2 Two 2 3 Three 3 4 Four 4 5 Five 5 6 Six 6 > app/db/items
    printf '%s\n' "DBSEP='|'" "DBCOLS='Key|Name|Qty'" "DBHDR='Key|Name|Quantity'" "DBFMT='5s|12s|8n'" \
        "DBKEY='Key'" > app/dict/items.dc
    # name title class command message flags (4 unused) hotkey (3 unused)
    # group viewcond extra
    meth() {
        local IFS=$'\t'
        printf '%s\t%s\t%s\t%s\t\t%s\t\t\t\t\t%s\t\t\t\t%s\t%s\t%s\n' "$@"
    }
    {
        meth add 'Add a row' Edit true '' '' 0 '' ''
        meth delete 'Delete rows' Edit 'echo gone >&2' choose_single,read '' 10 '' ''
        meth show 'Show $table' Edit 'echo shown >&2' choose,read,prompt,keep_chosen '' 10 '' '-accel F3'
        meth remove_row 'Remove rows' Rows true choose,default remove_Row 0 'test -z "$ENABLE_REMOVE"' ''
        meth fail 'Fail' Rows 'exit 4' ellipsis,top_only '' 0 '' ''
        meth view 'New view' Rows "echo 'AD_TITLE=\"%New \$table\"; AD_KEEP=2; ENABLE_REMOVE=1; DIM=1'" \
            set_env,refresh '' 0 '' ''
        meth dimmed 'Dimmed' Rows true '' '' 0 'test -n "$DIM"' ''
        meth insert 'Insert a row' Rows "sed -i '1i K0|Zero|0' \"\$APPL_PATH/db/items\"" refresh '' 0 '' ''
        meth async 'In the background' Rows 'echo "$DBLOCKID $$" > "$APPL_PATH/async.out"' \
            gui_async,keep_chosen '' 0 '' ''
        meth tty 'In a terminal' Rows 'printf "%s\n" "$PATH" > "$APPL_PATH/path.out"' \
            needtty,choose,read '' 0 '' ''
        meth path 'Show PATH' Rows 'printf "%s\n" "$PATH" > "$APPL_PATH/plain.out"' '' '' 0 '' ''
        meth peek 'Peek' Rows true choose_optional,read '' 0 '' ''
    } > app/method/items.me
    export APPL_PATH=$TEST_DIR/app QVhome=$TEST_DIR/qv ACTRUN_LOG=$TEST_DIR/log
    unset METHDIR TITLE NOCONFIRM PRINTCMD DBPRINT LPDEST PRINTER DIM ENABLE_REMOVE
}

teardown() {
    stop_guistub
    teardown_velkor
}

# serve RULE...: the stub with these rules, without a port file.
serve() {
    stub_rules '%s\n' "$@"
    start_guistub -n -r "$TEST_DIR/rules" -v "${VER:-7}"
}
# deck ARG...: the GUI build, reaching the stub by host and port.
deck() {
    GUI_HOST=127.0.0.1 GUI_PORT=$STUB_PORT GUI_VERSION=${VER:-7} \
        run timeout 20 setsid -w "$VELKOR_GUI_BIN/actodeck" "$@"
}
# talk [N]: what went over connection N (1) once the client has gone.
talk() {
    wait_transcript "${1:-1} * eof" >/dev/null
    sed -n "s/^${1:-1} \\([<>:?]\\) /\\1 /p" "$STUB_TRANSCRIPT"
}
# The runs actrun logged: their argument lines and chosen variables.
runs() { [ -f log ] && grep -E '^(actrun|arg |env (GUI_DIALOG|GUI_GEOM|NOCONFIRM|NODATA|me_read)=|row K)' log; }
HEAD='Key   Name         Quantity'
# ended STATUS: the client's status, else its output and the transcript.
ended() {
    [ "$status" -eq "$1" ] && return 0
    echo "status $status: $output" >&2
    cat "$STUB_TRANSCRIPT" >&2
    return 1
}

@test "the window and its method menu at versions 7, 6 and 3; Glyphdeck with its bars" {
    local menu7='{{Edit {{Add} {} - "Add a row"} {{Delete} {} -cs "Delete rows"} {{Show} {} -C "Show items" -accel F3}} {Rows {{Remove row} {7 R} -CdD "Remove rows"} {{Fail...} {} -T "Fail"} {{View} {} - "New view"} {{Dimmed} {} - "Dimmed"} {{Insert} {} - "Insert a row"} {{Async} {} - "In the background"} {{Tty} {} -C "In a terminal"} {{Path} {} - "Show PATH"} {{Peek} {} -Co "Peek"}} }'
    local menu3='{{Edit {{Add} -1 x none} {{Delete} -1 x single x s} {{Show} -1 x multi}} {Rows {{Remove row} 7 R multi} {{Fail...} -1 x none} {{View} -1 x none} {{Dimmed} -1 x none} {{Insert} -1 x none} {{Async} -1 x none} {{Tty} -1 x multi} {{Path} -1 x none} {{Peek} -1 x multi}} }'
    local v want
    for v in 7 6 3; do
        case $v in
        7) want="Actodeck #auto -HeadLen 1 -KeepLen 6  -name \"items\" -cols 27 -DataWidth 27 -Printer \"\" -menu $menu7 -title \"Untitled\"" ;;
        6) want="Actodeck #auto -HeadLen 1 -KeepLen 6  -name \"items\" -cols 27 -DataWidth 27 -menu $menu7 -title \"Untitled\"" ;;
        3) want="Actodeck #auto -HeadLen 1 -KeepLen 6  -name \"items\" -menu $menu3 -title \"Untitled\"" ;;
        esac
        VER=$v serve "after /^$HEAD\$/ %exit"
        VER=$v deck items
        ended 0
        diff -u <(printf '%s\n' "> $want" '< actodeck0' ": $HEAD" '< %exit') \
            <(talk | sed 's/ -hostname testhost.*//')
        stop_guistub
        rm "$STUB_TRANSCRIPT"
    done
    # The icon view: no header line, the bars switched off by -b and -m;
    # under a master window only a -t title is passed on.
    serve 'after /Glyphdeck/ %exit'
    GUI_MASTER=.top deck -I -b -m -t Icons items
    ended 0
    diff -u <(printf '%s\n' "> Glyphdeck #auto  -name \"items\" -menu $menu7 -ButtonBar 0 -MenuBar 0 -title \"Icons\" -hostname testhost -master \".top\"" \
        '< glyphdeck0' '< %exit') <(talk | sed 's/ -version 2 .*//')
    stop_guistub
    rm "$STUB_TRANSCRIPT"
    serve 'after /Actodeck/ %exit'
    GUI_MASTER=.top TITLE=Mine deck items
    ended 0
    talk | grep -q "^> Actodeck #auto .*} } -hostname testhost -master \".top\" -version 2 "
}

@test "icon columns the table lacks end the program with the unknown-column message" {
    icon_table
    local args
    for args in '-i nosuch' '-x nosuch' '-y Name,nosuch' '-v nosuch'; do
        serve 'after /Glyphdeck #auto/ %SendData 0 15'
        deck $args icons
        ended 1
        [ "$output" = 'actodeck: Unknown column "nosuch" in table "icons"' ]
        stop_guistub
    done
    # DBSHOW's columns, at the first Properties request.
    sed -i "s/^DBSHOW=.*/DBSHOW='Key nosuch'/" app/dict/icons.dc
    serve 'after /Glyphdeck #auto/ %Properties 0'
    deck icons
    ended 1
    [ "$output" = 'actodeck: Unknown column "nosuch" in table "icons"' ]
}

@test "the menu is sent again when the method list file changes; a list without classes is {}" {
    serve "after /^$HEAD\$/ %SendData 0 1" 'after /NewMenu/@1 %SendData 0 1' 'after /NewMenu/@2 %exit'
    (
        sleep 1.5
        printf 'only\tOnly one\tMisc\ttrue\n' > app/method/items.me
        touch -d '+5 seconds' app/method/items.me
        sleep 1.5
        printf 'noclass\tNo class\t\ttrue\n' > app/method/items.me
        touch -d '+10 seconds' app/method/items.me
    ) &
    deck -R 1 items
    wait
    ended 0
    talk | grep NewMenu > got
    diff -u - got <<'OUT'
> actodeck0 NewMenu {{Misc {{Only} {} - "Only one"}} }
> actodeck0 NewMenu {}
OUT
}

@test "method messages: the dialog, the variables, the rows, the method's errors and EndMethod" {
    serve "after /^$HEAD\$/ %method 1 +10+20 1 0 1" \
        'after /EndMethod 0$/@1 %method 2 +1+2 1 0 4 5' \
        'after /EndMethod -1$/@1 %method 3 +0+0 0 1 0' \
        'after /EndMethod 1$/@1 %method 4 +0+0 0 1' \
        'after /EndMethod 4$/ %method 11 +0+0 0 1' 'after /EndMethod 0$/@2 %exit'
    deck items
    ended 0
    talk 1 | grep -E '^> ' | sed 1d > got
    diff -u - got <<'OUT'
> actodeck0 configure -me_dialog dialog0
> actodeck0 EndMethod 0
> actodeck0 configure -me_dialog dialog1
> actodeck0 EndMethod -1
> actodeck0 configure -me_dialog dialog2
> actodeck0 EndMethod 1
> actodeck0 configure -me_dialog dialog3
> actodeck0 EndMethod 4
> actodeck0 configure -me_dialog dialog4
> actodeck0 EndMethod 0
OUT
    for n in 2 3 4 5; do talk $n | sed 's/ -client \$client//'; done > got
    diff -u - got <<'OUT'
> Dialog #auto -hostname testhost -title "Delete rows" -geom "+10+20"
< dialog0
: gone
> Dialog #auto -hostname testhost -title "Show items" -geom "+1+2"
< dialog1
: shown
> Dialog #auto -hostname testhost -title "Remove rows" -geom "+0+0"
< dialog2
: Method "remove_row" cannot be run in this view
> Dialog #auto -hostname testhost -title "Fail" -geom "+0+0"
< dialog3
OUT
    # The disabled method ran nothing; the prompt mode and the rows by
    # data index.
    runs > got
    diff -u - got <<'OUT'
actrun
arg items
arg delete
arg Delete rows
arg 
arg READ
env GUI_DIALOG=dialog0
env GUI_GEOM=+10+20
env NOCONFIRM=TRUE
env me_read=TRUE
row K2|Two|2
actrun
arg items
arg show
arg Show items
arg MULTI
arg READ
env GUI_DIALOG=dialog1
env GUI_GEOM=+1+2
env NOCONFIRM=TRUE
env me_read=TRUE
row K5|Five|5
row K6|Six|6
actrun
arg items
arg fail
arg Fail
arg 
arg 
env GUI_DIALOG=dialog3
env GUI_GEOM=+0+0
actrun
arg items
arg peek
arg Peek
arg 
arg 
env GUI_DIALOG=dialog4
env GUI_GEOM=+0+0
env NODATA=TRUE
OUT
}

@test "a set_env method: the dialog posted off, ChangeView, EnableDisable and the forced re-read" {
    for VER in 7 6; do
        serve "after /^$HEAD\$/@1 %method 5 +0+0 0 0" "after /^$HEAD\$/@2 %SendData 0 2" \
            'after /^K2 /@1 %exit'
        deck items
        ended 0
        talk 2 | sed -n '1s/ -client \$client//p' > got
        talk 1 | grep -E '^> a' >> got
        if [ $VER = 7 ]; then posted=' -posted 0'; else posted=; fi
        diff -u - got <<OUT
> Dialog #auto -hostname testhost -title "New view" -geom "+0+0"$posted
> actodeck0 configure -me_dialog dialog0
> actodeck0 ChangeView "New items" 19
> actodeck0 EnableDisable { {Rows {Remove row}}} { {Rows {Dimmed}}}
> actodeck0 EndMethod 0
> actodeck0 ListCurselection
> actodeck0 ListRefresh
> actodeck0 SendData 0 2 {}
OUT
        stop_guistub
        rm "$STUB_TRANSCRIPT"
    done
}

@test "a refresh method: the table is read again and the widget's selection found again by key" {
    serve "after /^$HEAD\$/@1 %method 7 +0+0 0 0" 'reply /ListCurselection/ 2 3' \
        "after /^$HEAD\$/@2 %SendData 0 4" 'after /^K3 /@1 %exit'
    deck items
    ended 0
    talk | sed -n '/ListCurselection/,$p' > got
    diff -u - got <<OUT
> actodeck0 ListCurselection
< 2 3
> actodeck0 ListRefresh
< 
: $HEAD
< %SendData 0 4
> actodeck0 SendData 0 4 {3 4 }
< 
: K0    Zero                0
: K1    One                 1
: K2    Two                 2
: K3    Three               3
< %exit
OUT
}

@test "gui_async: EndMethod after 2 seconds, DBLOCKID the runner's process id, reaped at the next request" {
    serve "after /^$HEAD\$/ %method 8 +0+0 0 0" 'after /EndMethod/ %SendData 0 1'
    local start=$SECONDS
    GUI_HOST=127.0.0.1 GUI_PORT=$STUB_PORT GUI_VERSION=7 timeout 20 setsid -w "$VELKOR_GUI_BIN/actodeck" items &
    wait_transcript '1 > actodeck0 EndMethod -1' 10
    [ $((SECONDS - start)) -ge 2 ]
    wait_transcript '1 : K1    One                 1'
    read -r lockid runner < app/async.out
    [ -n "$lockid" ] && [ "$lockid" = "$runner" ]
    # No zombie is left: the runner was collected before SendData was served.
    [ -z "$(ps -o stat= -p "$runner")" ]
    ! grep -q 'me_dialog' "$STUB_TRANSCRIPT"
    # The server goes, and so does the program.
    stop_guistub
    wait
}

@test "needtty: panelrun in a terminal window with the rows on descriptor 4, the title passed through unchanged" {
    ln -s "$VELKOR_GUI_BIN/panelrun" qv/GUI/bin/panelrun
    export PATH="$QVhome/GUI/bin:$VELKOR_SOURCE/tests/stand-ins:$PATH" XTERM_LOG=$TEST_DIR/xterm.log
    export TTL='a $(touch pwned) `touch pwned2` "q" '\''s'\'' \'
    sed -i 's/^tty\tIn a terminal\t/tty\t$TTL\t/' app/method/items.me
    serve "after /^$HEAD\$/ %method 9 +0+0 0 0 1 2" 'after /EndMethod/@1 %method 10 +0+0 0 0' \
        'after /EndMethod/@2 %exit'
    deck items
    ended 0
    [ ! -e pwned ] && [ ! -e pwned2 ] && [ ! -e app/pwned ]
    local sh=/bin/sh
    [ -x /bin/QVsh ] && sh=/bin/QVsh
    local q="'\\''"
    diff -u - "$XTERM_LOG" <<OUT
-ut
-n
items
-T
$TTL
-e
$sh
-c
(\$QVhome/bin/actrun 'items' 'tty' 'a \$(touch pwned) \`touch pwned2\` "q" ${q}s${q} \\' '' 'READ') <&4 4<&- 2>&6 6<&-
OUT
    runs | grep -v '^env' | sed -n '1,8p' > got
    diff -u - got <<OUT
actrun
arg items
arg tty
arg $TTL
arg 
arg READ
row K2|Two|2
row K3|Three|3
OUT
    # PATH loses the GUI bin directory in the terminal run only.
    ! grep -q "$QVhome/GUI/bin" app/path.out
    grep -q "$VELKOR_SOURCE/tests/stand-ins" app/path.out
    grep -q "^$QVhome/GUI/bin:" app/plain.out
}

# The icon table: an icon value a command could be made of, a hidden
# value, a width-0 column.
icon_table() {
    printf '%s\n' "DBSEP='|'" "DBCOLS='Key|Name|_IcOn_|Description|_IcOnVaR_|_HiGhLiGhT_|Secret'" \
        "DBFMT='5s|12s|8s|20s|4s|1s|0s'" "DBKEY='Key'" "DBSHOW='Key Name,Secret Description'" > app/dict/icons.dc
    printf '%s\n' 'K1|One|"q[$x|First row|v1|b|s1' 'K2|_HiDe_||Second row|||s2' > app/db/icons
    printf 'look\tLook\tView\ttrue\n' > app/method/icons.me
}

@test "icon view: the data in answer to SendData, Properties with DBSHOW, hidden values and an icon to quote" {
    icon_table
    serve 'after /^$/ %Properties 0' 'after /Glyphdeck #auto/ %SendData 0 15' 'after /RowProperties/@1 %Properties 1' \
        'after /RowProperties/@2 %Properties 999' 'after /RowProperties/@3 %exit'
    deck -y 'Name, Key' icons
    ended 0
    talk | sed '1s/ -hostname testhost.*//' | cat -A > got
    diff -u - got <<'OUT'
> Glyphdeck #auto  -name "icons" -menu {{View {{Look} {} - "Look"}} } -ButtonBar 1 -MenuBar 1 -title "Untitled"$
< glyphdeck0$
< %SendData 0 15$
> glyphdeck0 SendData "{Name} {Key}" "12^I5"$
< $
: "q[$x^Ib^IFirst row^Iv1^I^IOne         ^IK1   $
: default^I^ISecond row^I^I^I            ^IK2   $
: $
< %Properties 0$
> glyphdeck0 RowProperties "{Key} {Name} {Description}" "K1   ^IOne         ^IFirst row           ^I" "\"q\[\$x"$
< $
< %Properties 1$
> glyphdeck0 RowProperties "{Key} {Description}" "K2   ^ISecond row          ^I" "default"$
< $
< %Properties 999$
> glyphdeck0 RowProperties "" "" ""$
< $
< %exit$
OUT
}

@test "Properties with -p: the view's columns; a version-6 server gets the table view" {
    icon_table
    VER=6 serve "after /^Key   Description/ %Properties 0" 'after /RowProperties/ %exit'
    VER=6 deck -I -p icons Key Description
    ended 0
    talk | grep -E '^> (Actodeck|actodeck0 RowProperties)' | sed 's/ -name .*//; s/\t/^I/g' > got
    diff -u - got <<'OUT'
> Actodeck #auto -HeadLen 1 -KeepLen 6 
> actodeck0 RowProperties "{Key} {Description}" "K1   ^IFirst row           ^I" ""
OUT
}

@test "hostile requests run nothing and are answered EndMethod 1; the server closing ends with status 10" {
    local long
    long="%method 1 +0+0 0 0 $(printf '9%.0s' $(seq 32740))"
    serve "after /^$HEAD\$/ %method 99 +0+0 0 0" 'after /EndMethod 1$/@1 %method 1 +0+0 0 0 999' \
        "after /EndMethod 1\$/@2 $long" 'after /EndMethod 1$/@3 %method 1 +0+0 0 0 1x' \
        'after /EndMethod 1$/@4 %Properties 999' 'after /RowProperties/ %method 0 +0+0 0 0' \
        'after /EndMethod 0$/ %SendData 0 1' 'close /actodeck0 SendData/'
    deck items
    ended 10
    wait_transcript '1 * close'
    grep -E '^1 > a' "$STUB_TRANSCRIPT" | sed 's/^1 //' > got
    diff -u - got <<'OUT'
> actodeck0 EndMethod 1
> actodeck0 EndMethod 1
> actodeck0 EndMethod 1
> actodeck0 EndMethod 1
> actodeck0 RowProperties "" "" ""
> actodeck0 configure -me_dialog dialog0
> actodeck0 EndMethod 0
> actodeck0 SendData 0 1 {}
OUT
    [ "$(grep -c '^actrun$' log)" = 1 ] && grep -qx 'arg add' log
}

@test "Help starts browser with the file, the window as master and the place" {
    mkdir bin
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" "$GUI_MASTER" "$GUI_GEOM" > "%s/browser.out"\n' "$TEST_DIR" > bin/browser
    chmod +x bin/browser
    export PATH="$TEST_DIR/bin:$PATH"
    serve "after /^$HEAD\$/ %Help items.html 10 20" "after /^$HEAD\$/ %exit"
    deck items
    ended 0
    for i in $(seq 100); do [ -s browser.out ] && break; sleep 0.05; done
    diff -u - browser.out <<'OUT'
items.html
actodeck0
+10+20
OUT
}

@test "AD_LABEL from a set_env method gives the icon view new label columns" {
    icon_table
    printf 'relabel\tRelabel\tView\techo AD_LABEL=Description\t\tset_env\n' > app/method/icons.me
    serve 'after /Glyphdeck #auto/ %method 0 +0+0 0 1' 'after /EndMethod/ %SendData 0 15' 'after /^$/ %exit'
    deck icons
    ended 0
    talk | grep -E '^> glyphdeck0 (ChangeView|SendData)|^: ' | sed 's/\t/^I/g' > got
    diff -u - got <<'OUT'
> glyphdeck0 ChangeView "" -1
> glyphdeck0 SendData "{Description}" "20"
: "q[$x^Ib^IFirst row^Iv1^I^IFirst row           
: default^I^ISecond row^I^I^ISecond row          
: 
OUT
}
