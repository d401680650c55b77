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
serve() {
    if [ -s "$TEST_DIR/rules" ]; then start_guistub -r "$TEST_DIR/rules" "$@"; else start_guistub "$@"; fi
}

# rules: the rules file from standard input.
rules() { cat > "$TEST_DIR/rules"; }

# gp ARGS: the GUI build in a session of its own; sets rc, out and err.
gp() {
    gui_run timeout 20 "$VELKOR_GUI_BIN/prompt" "$@" </dev/null >out 2>err && rc=0 || rc=$?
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
