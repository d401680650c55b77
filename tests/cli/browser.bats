#!/usr/bin/env bats
# browser: documents along the doc path shown in Browser windows, the
# window's requests (rules inject them after the end marker) and -u.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
}

teardown() {
    stop_guistub
    teardown_velkor
}

# talk: the connections' lines in the transcript (no heading).
talk() { grep -E '^[0-9]+ [*><:?] ?' "$STUB_TRANSCRIPT" | grep -v '^[0-9]* \* eof$'; }
browse() { run timeout 10 setsid -w browser "$@"; }
# after_doc N TEXT: the server sends TEXT after the Nth document.
after_doc() { printf 'after /^_EnD_oF_dAtA_$/@%s %s\n' "$1" "$2" >> "$TEST_DIR/rules"; }

@test "browser: usage, an empty document with -n, a missing one" {
    browse -x
    [ "$status" -eq 1 ] && [ "${lines[-1]}" = "Usage: browser [-u <url>]|[-n <msg>] file|-" ]
    browse a b c
    [ "$status" -eq 1 ] && [ "$output" = "Usage: browser [-u <url>]|[-n <msg>] file|-" ]
    # no server is needed for either
    unset DISPLAY
    browse -n "Nothing to read" /dev/null
    [ "$status" -eq 1 ] && [ "$output" = "Nothing to read" ]
    browse -n "" - < /dev/null
    [ "$status" -eq 1 ] && [ "$output" = "" ]
    browse nosuch
    [ "$status" -eq 1 ] && [ "$output" = "browser: Cannot open nosuch" ]
    # a link's name is a file name, never a command
    browse '!touch ran'
    [ "$status" -eq 1 ] && [ "$output" = "browser: Cannot open !touch ran" ] && [ ! -e ran ]
}

@test "browser: a version-6 server is refused" {
    start_guistub -v 6
    echo text > doc
    browse ./doc
    [ "$status" -eq 1 ]
    [ "$output" = "browser: Deskvane version 7 or later is required - version 6 is running" ]
}

@test "browser: the document's lines as the server receives them, then exit" {
    after_doc 1 '%exit'
    start_guistub -r "$TEST_DIR/rules"
    printf 'a\tb\bc  \n\n%s\nlast' "$(printf 'x%.0s' $(seq 8200))" > doc
    GUI_GEOM=+1+2 browse ./doc
    [ "$status" -eq 0 ] && [ "$output" = "" ]
    run talk
    want="1 * open
1 > Browser #auto -hostname testhost -geom \"+1+2\" -protocol 1 -client \$client
1 < browser0
1 > browser0 SendData
1 < 
1 : a       c
1 : 
1 : $(printf 'x%.0s' $(seq 8191))
1 : xxxxxxxxx
1 : last
1 : _EnD_oF_dAtA_
1 < %exit"
    [ "$output" = "$want" ]
}

@test "browser: standard input, and an empty document without -n" {
    after_doc 1 '%exit'
    after_doc 2 '%exit'
    start_guistub -r "$TEST_DIR/rules"
    echo "from the pipe" > doc
    browse < doc
    [ "$status" -eq 0 ]
    run talk
    [ "${lines[5]}" = "1 : from the pipe" ] && [ "${lines[6]}" = "1 : _EnD_oF_dAtA_" ]
    : > "$STUB_TRANSCRIPT"
    browse - < /dev/null
    [ "$status" -eq 0 ]
    run talk
    [ "${lines[3]}" = "2 > browser1 SendData" ] && [ "${lines[5]}" = "2 : _EnD_oF_dAtA_" ]
}

@test "browser: the lookup along the application path's doc directories" {
    mkdir -p app1/doc app2/doc
    echo html > app2/doc/intro.html
    echo txt > app1/doc/intro.txt
    export APPL_PATH=$TEST_DIR/app1:$TEST_DIR/app2
    after_doc 1 '%exit'
    after_doc 2 '%exit'
    start_guistub -r "$TEST_DIR/rules"
    # an extension earlier in the list wins over an earlier base directory
    browse intro
    [ "$status" -eq 0 ]
    talk | grep -qx '1 : html'
    rm app2/doc/intro.html
    browse intro
    [ "$status" -eq 0 ]
    talk | grep -qx '2 : txt'
}

@test "browser: LinkData and SendData requests" {
    mkdir -p app/doc
    echo linked > app/doc/there.txt
    echo second > app/doc/other
    export APPL_PATH=$TEST_DIR/app
    after_doc 1 '%LinkData missing'
    printf '%s\n' 'after /NoSuchFile "missing"/ %LinkData /abs/missing' \
        'after |NoSuchFile "/abs| %LinkData [x] $y"' \
        'after |NoSuchFile "\\\[x| %LinkData there' >> rules
    after_doc 2 '%Unknown request'
    after_doc 2 'a reply nobody waits for'
    after_doc 2 '%SendData other'
    after_doc 3 '%exit'
    start_guistub -r "$TEST_DIR/rules"
    echo first > doc
    browse ./doc
    [ "$status" -eq 0 ]
    run talk
    want="1 * open
1 > Browser #auto -hostname testhost -protocol 1 -client \$client
1 < browser0
1 > browser0 SendData
1 < 
1 : first
1 : _EnD_oF_dAtA_
1 < %LinkData missing
1 > browser0 NoSuchFile \"missing\" \"$TEST_DIR/app\"
1 < 
1 < %LinkData /abs/missing
1 > browser0 NoSuchFile \"/abs/missing\" \"\"
1 < 
1 < %LinkData [x] \$y\"
1 > browser0 NoSuchFile \"\\[x] \\\$y\\\"\" \"$TEST_DIR/app\"
1 < 
1 < %LinkData there
1 > browser0 SendData
1 < 
1 : linked
1 : _EnD_oF_dAtA_
1 < %Unknown request
1 < a reply nobody waits for
1 < %SendData other
2 * open
2 > Browser #auto -hostname testhost -protocol 1 -client \$client
2 < browser1
2 > browser1 SendData
2 < 
2 : second
2 : _EnD_oF_dAtA_
2 < %exit"
    [ "$output" = "$want" ] || { diff <(echo "$want") <(echo "$output"); false; }
}

@test "browser: an error request ends with its text, a lost server with 10" {
    after_doc 1 '%error boom'
    start_guistub -r "$TEST_DIR/rules"
    echo text > doc
    browse ./doc
    [ "$status" -eq 1 ] && [ "$output" = "browser: boom" ]
    stop_guistub
    printf 'close /^_EnD_oF_dAtA_$/\n' > rules
    start_guistub -r "$TEST_DIR/rules"
    browse ./doc
    [ "$status" -eq 10 ]
}

@test "browser -u: version gates, the replies and the URL as one word" {
    for v in 7 8 9; do
        : > "$STUB_TRANSCRIPT"
        rm -f rules
        start_guistub -v "$v"
        browse -u 'http://x/a b'
        stop_guistub
        case $v in
        7) [ "$status" -eq 1 ]
           [ "$output" = "browser: Deskvane version 8 or later is required - version 7 is running" ] ;;
        8) [ "$status" -eq 0 ] && [ "$output" = "" ]
           grep -qxF '1 > expr {[info commands exec_file] == "" ? 1: [exec_file {http://x/a b}]}' "$STUB_TRANSCRIPT" ;;
        9) [ "$status" -eq 0 ]
           grep -qxF '1 > Browser::InvokeSystemBrowser {http://x/a b}' "$STUB_TRANSCRIPT" ;;
        esac
    done
    for case in "1:Browser invocation not supported on this GUI server" \
                "2:Browser has not been configured on the GUI server"; do
        printf 'reply /InvokeSystemBrowser/ %s\n' "${case%%:*}" > rules
        start_guistub -v 9 -r "$TEST_DIR/rules"
        browse -u http://x
        stop_guistub
        [ "$status" -eq 1 ] && [ "$output" = "browser: ${case#*:}" ]
    done
    # words that would be commands stay text
    : > "$STUB_TRANSCRIPT"
    start_guistub -v 9
    browse -u 'x;exit'
    browse -u 'http://x/{a} [b]$c;d\e"f g'
    [ "$status" -eq 0 ]
    run talk
    [ "${lines[1]}" = '1 > Browser::InvokeSystemBrowser {x;exit}' ]
    [ "${lines[4]}" = '2 > Browser::InvokeSystemBrowser http://x/\{a\}\ \[b\]\$c\;d\\e\"f\ g' ]
}
