#!/usr/bin/env bats
# The GUI build of prompt against the stand-in server: the window and the
# fields described to it, the requests it serves and the commands it
# answers with, and how a form ends.
load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    mkdir -p app/prompt app/doc
    export APPL_PATH=$PWD/app
    unset PROMPTDIR TITLE PROMPT_MODE
}

teardown() {
    stop_guistub
    teardown_velkor
}

# form NAME: the description on standard input becomes app/prompt/NAME.pr.
form() { cat > "app/prompt/$1.pr"; }

# serve [OPTION...]: guistub with the rules written by rules (or none).
# It stays for 30 seconds after its last connection closed (not 3), so
# that a second prompt of a test, slow to start on a loaded machine, still
# finds it; teardown stops it.
serve() {
    if [ -s "$TEST_DIR/rules" ]; then start_guistub -x 30 -r "$TEST_DIR/rules" "$@"; else start_guistub -x 30 "$@"; fi
}

# rules: the rules file from standard input.
rules() { cat > "$TEST_DIR/rules"; }

# gp ARGS: the GUI build in a session of its own; sets rc, out and err.
# A prompt still running after 20 seconds is told to end, and killed 5
# seconds later if it has not (it ignores SIGTERM once the server is gone),
# so that a hang fails its test instead of the whole run's time limit.
gp() {
    gui_run timeout -k 5 20 "$VELKOR_GUI_BIN/prompt" "$@" </dev/null >out 2>err && rc=0 || rc=$?
    out=$(cat out)
    err=$(cat err)
}

# sent [N]: the command lines the server received on connection N (1).
sent() { sed -n "s/^${1:-1} > //p" "$STUB_TRANSCRIPT"; }

# same WANT: the received lines are exactly WANT (shown both ways when not).
same() {
    if [ "$(sent)" != "$1" ]; then
        printf 'received:\n%s\nwanted:\n%s\nstderr: %s\n' "$(sent)" "$1" "$err"
        return 1
    fi
}

two_fields() {
    form two <<'EOF'
TITLE Two fields
FIELD NAME
PROMPT Name:
LENGTH 10
NOTNULL
FIELD CITY
LENGTH 8
DEFAULT Oslo
HELP Where you live
EOF
}

@test "a form filled in: the window, the opening batch, a move down, acceptance and the results" {
    two_fields
    rules <<'EOF'
after /end_fields/ %move_field d 0 0 1:Bob
after /goto_field 2/ %move_field a 0 0 1:Bergen
EOF
    serve
    gp two
    [ "$rc" = 0 ] && [ -z "$err" ]
    [ "$out" = "NAME='Bob'; export NAME;
CITY='Bergen'; export CITY;" ]
    same 'Prompt #auto -name "two" -title "Two fields" -hostname testhost -protocol 1 -client $client
prompt0 create_field NAME -length 10 -prompt "Name"; prompt0 create_field CITY -length 8 -help "Where you live" -value "Oslo"; prompt0 end_fields; prompt0 goto_field 1 1 0 0; 
prompt0 goto_field 2 0 0 0; '
    # the window opens under GUI_MASTER of its own, the title only with it
    GUI_MASTER=.menu0 gp -h -n two
    [ "$rc" = 0 ]
    [ "$(sent 2 | head -1)" = 'Prompt #auto -hostname testhost -master ".menu0" -protocol 1 -client $client' ]
}

@test "refused moves: badfield on acceptance and beyond a failing field, warnfield once, backward moves unchecked" {
    form checks <<'EOF'
FIELD A
LENGTH 4
NOTNULL
WARNING [ "$A" != odd ]
Odd value for $A
FIELD B
LENGTH 4
NOTNULL
VERIFY [ "$B" != bad ]
B may not be $B
FIELD C
LENGTH 4
EOF
    rules <<'EOF'
after /end_fields/ %move_field a 0 0 0:
after /badfield 1/ %move_field d 0 0 1:odd
after /warnfield/ %move_field 3 0 0 0:odd
after /goto_field 2 1/ %move_field a 0 0 1:bad
after /badfield 2 "B/ %move_field 1 0 0 1:bad
after /goto_field 1 0/ %exit
EOF
    serve
    gp checks
    [ "$rc" = 3 ] && [ -z "$out" ] && [ -z "$err" ]
    same 'Prompt #auto -name "checks" -title "Please fill in the form" -hostname testhost -protocol 1 -client $client
prompt0 create_field A -length 4; prompt0 create_field B -length 4; prompt0 create_field C -length 4; prompt0 end_fields; prompt0 goto_field 1 1 0 0; 
prompt0 badfield 1 "You must enter a value in this field."; 
prompt0 warnfield 1 "Odd value for odd"; 
prompt0 badfield 2 "You must enter a value in this field."; prompt0 goto_field 2 1 0 0; 
prompt0 badfield 2 "B may not be bad"; 
prompt0 goto_field 1 0 0 0; '
}

@test "how a form ends: the server gone 10, no server (exit 1), ABORT closes the connection" {
    two_fields
    form stop <<'EOF'
FIELD A
LENGTH 4
ABORT 4 [ "$A" = stop ]
FIELD B
LENGTH 4
EOF
    rules <<'EOF'
close /create_field NAME/
after /create_field A/ %move_field d 0 0 1:stop
EOF
    # no server at the port: the client's reason, and the line for the caller
    start_guistub -n
    local dead=$STUB_PORT
    stop_guistub
    GUI_HOST=127.0.0.1 GUI_PORT=$dead gp two
    [ "$rc" = 1 ] && [ "$out" = "(exit 1)" ]
    [ "$err" = "prompt: could not connect to remote GUI server" ]
    rm -f "$STUB_TRANSCRIPT"

    serve
    gp two
    [ "$rc" = 10 ] && [ -z "$out" ] && [ -z "$err" ]

    gp stop
    [ "$rc" = 4 ] && [ -z "$out" ] && [ -z "$err" ]
    wait_transcript "2 * eof"
}

@test "requests: unexpected words, malformed and out-of-range moves and an over-long line are passed over" {
    form one <<'EOF'
FIELD A
LENGTH 6
EOF
    long=$(head -c 40000 /dev/zero | tr '\0' x)
    rules <<EOF
after /end_fields/ %bogus 1 2
after /end_fields/ %
after /end_fields/ %move_field d
after /end_fields/ %move_field 2 0 0 1:two
after /end_fields/ %move_field 0 0 0 1:zero
after /end_fields/ %move_field d 0 0 1:ab${long}%exit
after /At last field/ %move_field a 0 0 0:
EOF
    serve
    gp -n one
    [ "$rc" = 0 ]
    [ "$out" = "A='abxxxx';" ]
    [ "$err" = 'prompt: Unexpected request from GUI server "bogus"' ]
}

@test "hidden fields: scrambled only up to 25 characters on servers of version 7, unscrambled before the checks" {
    form hide <<'EOF'
FIELD PIN
LENGTH 25
HIDDEN
MATCH ^s3
PIN must start with s3
FIELD PASS
LENGTH 30
HIDDEN
EOF
    local scrambled
    scrambled=$(pwcrypt s3cret)
    [ ${#scrambled} = 51 ]
    while read -r version pin opts; do
        rm -f "$STUB_TRANSCRIPT"
        rules <<EOF
after /end_fields/ %move_field d 0 0 1:$pin
after /goto_field 2/ %move_field a 0 0 1:plain-and-more-than-25-chars
EOF
        serve -v "$version"
        gp -n -1 hide
        stop_guistub
        [ "$rc" = 0 ] && [ -z "$err" ]
        [ "$out" = "PIN='s3cret'; PASS='plain-and-more-than-25-chars'; " ]
        [ "$(sent | sed -n 2p)" = "prompt0 create_field PIN -length 25 -hidden $opts; prompt0 create_field PASS -length 30 -hidden 1; prompt0 end_fields; prompt0 goto_field 1 1 0 0; " ]
    done <<EOF
7 $scrambled 2
6 s3cret 1
EOF
}

@test "SKIP: disabled at creation, disable and enable as the condition changes, a disabled target answered with stay" {
    form skip <<'EOF'
FIELD A
LENGTH 3
FIELD B
LENGTH 3
SKIP [ "$A" = no ]
EOF
    rules <<'EOF'
after /B -length 3; prompt[0-9] end_fields/ %move_field d 0 0 1:no
after /At last field/ %move_field 2 0 0 1:yes
after /B enable/ %move_field a 0 0 0:
after /-disabled 1/ %move_field 2 5 7 0:
after /stay 2 5 7/ %move_field 2 x 7 0:
after /stay; / %exit
EOF
    serve
    gp -n skip
    [ "$rc" = 0 ] && [ "$out" = "A='yes';
B='';" ]
    [ "$(sent | sed 1,2d)" = 'prompt0.B disable; prompt0 message "At last field"; prompt0 goto_field 1 0 0 0; 
prompt0.B enable; prompt0 goto_field 2 1 0 0; ' ]

    # disabled from the start, moves to it held
    gp -d skip A=no
    [ "$rc" = 3 ]
    [ "$(sent 2 | sed 1d)" = 'prompt1 create_field A -length 3 -value "no"; prompt1 create_field B -length 3 -disabled 1; prompt1 end_fields; prompt1 goto_field 1 0 0 0; 
prompt1 stay 2 5 7; 
prompt1 stay; ' ]

    # -a: a move down from the last field accepts, without "At last field"
    gp -a -n -1 skip
    [ "$rc" = 0 ] && [ "$out" = "A='no'; B=''; " ]
    [ "$(sent 3 | sed -n 3p)" = 'prompt2.B disable; ' ]
}

@test "select lists: sent whole at creation, by command on arrival, on sel_list and on the space how word" {
    form sel <<'EOF'
FIELD COLOR
LENGTH 10
SELECT red\tA warm colour\nblue
FIELD TREE
LENGTH 8
SELECT `printf 'oak\nash'`
EOF
    rules <<'EOF'
after /TREE -length 8 -select_enabled 1; prompt0 end_fields/ %move_field d 0 0 1:blue
after /TREE select ""/ %sel_list ash
after /TREE select "ash"/ %move_field 2 s 0 2:ash
after /TREE select "space"/ %move_field a 0 0 0:
EOF
    serve
    gp -n -1 sel
    [ "$rc" = 0 ] && [ "$out" = "COLOR='blue'; TREE='ash'; " ]
    same "Prompt #auto -name \"sel\" -title \"Please fill in the form\" -hostname testhost -protocol 1 -client \$client
prompt0 create_field COLOR -length 10 -select_enabled 2 -select_list {\"red${T}A warm colour\" \"blue\"}; prompt0 create_field TREE -length 8 -select_enabled 1; prompt0 end_fields; prompt0 goto_field 1 1 0 0; 
prompt0 goto_field 2 1 0 0; prompt0.TREE configure -select_list {\"oak\" \"ash\"}; prompt0.TREE select \"\"; 
prompt0.TREE configure -select_list {\"oak\" \"ash\"}; prompt0.TREE select \"ash\"; 
prompt0 goto_field 2 2 0 0; prompt0.TREE configure -select_list {\"oak\" \"ash\"}; prompt0.TREE select \"space\"; "

    # the item form with another separator, quoted for the server; a list
    # whose quoted form is longer than a command line's buffer goes whole
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
    { printf 'a:x:y\nb[c\n'; printf '[%.0s' $(seq 16370); } > items
    form sep <<'EOF'
FIELD R
LENGTH 4
RADIO `cat items`
EOF
    rules <<'EOF'
after /end_fields/ %exit
EOF
    serve
    gp -s: sep
    [ "$rc" = 3 ]
    local items
    items=$(sent | sed -n 's/^prompt0 create_field R -length 4 -select_enabled 2 -select_list {\(.*\)}; prompt0 end_fields.*/\1/p')
    [ "$items" = "\"a${T}x - y\" \"b\\[c\" \"$(printf '\\[%.0s' $(seq 16370))\"" ]
    [ "$(sent | sed -n 2p | wc -c)" -gt 32768 ]
}

@test "help texts: sent at creation, or at each visit when they change by expansion on servers of version 6 and later" {
    form help <<'EOF'
FIELD A
LENGTH 3
HELP Plain help
FIELD B
LENGTH 3
HELP Help for $WHO
EOF
    rules <<'EOF'
after /end_fields/ %move_field d 0 0 1:x
after /goto_field 2/ %exit
EOF
    export WHO='"you"'
    serve -v 7
    gp help
    [ "$rc" = 3 ]
    [ "$(sent | sed 1d)" = 'prompt0 create_field A -length 3 -help "Plain help"; prompt0 create_field B -length 3; prompt0 end_fields; prompt0 goto_field 1 1 0 0; 
prompt0 goto_field 2 1 0 0 "Help for \"you\""; ' ]
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
    serve -v 5
    gp help
    [ "$rc" = 3 ]
    [ "$(sent | sed 1d)" = 'prompt0 create_field A -length 3 -help "Plain help"; prompt0 create_field B -length 3 -help "Help for \"you\""; prompt0 end_fields; prompt0 goto_field 1 1 0 0; 
prompt0 goto_field 2 1 0 0; ' ]
}

@test "the window's options, frames and every field option in order" {
    form framed <<'EOF'
ICON form.xpm
DOCUMENTATION framed
FIELD A
PROMPT Everything
LENGTH 20
GAP
SKIP true
ENTRY x
CHOOSE echo y
HELP Some help
HIDDEN
SELECT x\ny
DEFAULT x
LOOKUP 12
Not found
FRAME Address of $WHO
FIELD B
LENGTH 20
HEIGHT 2
DISPLAY
FIELD GO
ACTION true
EOF
    touch app/doc/framed.html app/doc/two-p.htm
    rules <<'EOF'
after /end_fields/ %exit
EOF
    serve
    WHO=me PROMPT_MODE=overtype gp -P framed
    [ "$rc" = 3 ]
    same "Prompt #auto -icon \"form.xpm\" -name \"framed\" -SubPrompt 1 -entry_mode Overtype -HelpFile \"$APPL_PATH/doc/framed.html\" -title \"Please fill in the form\" -hostname testhost -protocol 1 -client \$client
prompt0 create_frame {}; prompt0 create_field A -length 20 -prompt \"Everything\" -gap 1 -disabled 1 -entry_enabled 1 -choose_enabled 1 -help \"Some help\" -hidden 2 -select_enabled 2 -select_list {\"x\" \"y\"} -value \"x\" -lookup_enabled 12; prompt0 create_frame {Address of me}; prompt0 create_field B -length 20 -height 2 -display 1; prompt0 create_field GO -length 1 -prompt_enabled 1; prompt0 end_fields; prompt0 goto_field 3 1 0 0; "

    # the form's own document "NAME-p"; -h: no title; a prompt mode of insert
    two_fields
    PROMPT_MODE=insert gp -h two
    [ "$(sent 2 | head -1)" = "Prompt #auto -name \"two\" -HelpFile \"$APPL_PATH/doc/two-p.htm\" -hostname testhost -protocol 1 -client \$client" ]
}

@test "values and lookups: ENTRY on arrival, the lookup request, GUI_MASTER for what the form starts, Help through browser" {
    form vals <<'EOF'
FIELD M
LENGTH 30
ENTRY `echo "under $GUI_MASTER"`
FIELD CODE
LENGTH 4
LOOKUP 12 `[ "$CODE" = AB ] && echo "Code $CODE"`
No such code
EOF
    mkdir bin
    cat > bin/browser <<EOF
#!/bin/sh
echo "\$1 \$GUI_GEOM \$GUI_MASTER \${GUI_DIALOG-unset}" > "$TEST_DIR/browsed"
EOF
    chmod +x bin/browser
    rules <<'EOF'
after /end_fields/ %move_field d 0 0 0:
after /goto_field 2/ %lookup AB
after /"Code AB"/ %lookup ZZ
after /-lookup ""/ %move_field d 0 0 0:
after /badfield 2/ %Help help/main.html 100 200
after /badfield 2/ %exit
EOF
    serve
    GUI_DIALOG=dialog0 PATH=$PWD/bin:$PATH gp vals
    [ "$rc" = 3 ] && [ -z "$out" ] && [ -z "$err" ]
    local i
    for i in $(seq 500); do [ -s browsed ] && break; sleep 0.01; done
    [ "$(cat browsed)" = "help/main.html +100+200 prompt0 unset" ]
    same "Prompt #auto -name \"vals\" -title \"Please fill in the form\" -hostname testhost -dialog \"dialog0\" -protocol 1 -client \$client
prompt0 create_field M -length 30 -entry_enabled 1; prompt0 create_field CODE -length 4 -lookup_enabled 12; prompt0 end_fields; prompt0 goto_field 1 1 0 0; prompt0.M configure -value \"under .prompt0\"; 
prompt0 goto_field 2 1 0 0; 
prompt0.CODE configure -lookup \"Code AB\"; 
prompt0.CODE configure -lookup \"\"; 
prompt0 badfield 2 \"No such code\"; "
}

@test "a form with nothing to enter stays on its dummy field; -u opens on the failed field with its message" {
    form shown <<'EOF'
FIELD A
LENGTH 3
DEFAULT abc
DISPLAY
EOF
    rules <<'EOF'
after /-display 1/ %move_field d 0 0 1:zzz
after /stay/ %move_field a 0 0 0:
after /B may not be/ %move_field d 0 0 1:fine
after /goto_field 2 0 0 0/ %move_field a 0 0 0:
EOF
    serve
    gp shown
    [ "$rc" = 0 ] && [ -z "$out" ] && [ -z "$err" ]
    [ "$(sent | sed 1d)" = 'prompt0 create_field A -length 3 -display 1 -value "abc"; prompt0 end_fields; prompt0 goto_field 1; 
prompt0 stay; ' ]

    form check <<'EOF'
FIELD A
LENGTH 4
FIELD B
LENGTH 4
VERIFY [ "$B" != bad ]
B may not be $B
EOF
    __A=ok __B=bad gp -u -n -1 check
    [ "$rc" = 0 ] && [ "$out" = "A='ok'; B='fine'; " ]
    [ "$(sent 2 | sed -n 2p)" = 'prompt1 create_field A -length 4 -value "ok"; prompt1 create_field B -length 4 -value "bad"; prompt1 end_fields; prompt1 badfield 2 "B may not be bad"; ' ]
}

@test "command fields: a nested form's window under the form's own, MAINTAIN through the prompt request" {
    form outer <<'EOF'
FIELD NAME
LENGTH 8
FIELD MORE
SUBPROMPT inner
EOF
    form inner <<'EOF'
FIELD CITY
LENGTH 8
EOF
    rules <<'EOF'
after /create_field MORE/ %move_field 2 p 0 0:
after /create_field CITY/ %move_field a 0 0 1:Oslo
after /prompt0 stay/ %move_field a 0 0 0:
EOF
    serve
    PATH=$VELKOR_GUI_BIN:$PATH gp -n -1 outer
    [ "$rc" = 0 ] && [ -z "$err" ]
    [ "$out" = "NAME=''; CITY='Oslo'; " ]
    [ "$(sent 1 | sed 1d)" = 'prompt0 create_field NAME -length 8; prompt0 create_field MORE -length 1 -prompt_enabled 1; prompt0 end_fields; prompt0 goto_field 1 1 0 0; 
prompt0 goto_field 2 1 0 0; 
prompt0 stay; ' ]
    [ "$(sent 2 | head -1)" = 'Prompt #auto -SubPrompt 1 -title "Please fill in the form" -hostname testhost -master ".prompt0" -protocol 1 -client $client' ]

    setup_app
    printf "DBTYPE=10\nDBTABFILE=Lines\nDBCOLS='Part\tQty'\n" > dict/lines.dc
    form lines <<'EOF'
FIELD Lines
MAINTAIN printf 'P300\t1\n' | tqadd lines
EOF
    rules <<'EOF'
after /create_field Lines/ %prompt
after /prompt[0-9] goto_field 1 0 0 0/ %move_field a 0 0 0:
EOF
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
    serve
    gp -n lines
    [ "$rc" = 0 ] && [ -z "$err" ]
    [ "$out" = "Lines='{P300 1}';" ]
    [ "$(sent | sed 1d)" = 'prompt0 create_field Lines -length 4095 -prompt_enabled 1; prompt0 end_fields; prompt0 goto_field 1 1 0 0; 
prompt0 goto_field 1 0 0 0; ' ]
}
