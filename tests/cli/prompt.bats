#!/usr/bin/env bats
# prompt: description errors, results, start values and the checking mode,
# all run without a controlling terminal.
load helper

setup() {
    setup_velkor
    mkdir -p app/prompt
    export APPL_PATH=$PWD/app
    unset PROMPTDIR TITLE
}

# form NAME: the description on standard input becomes app/prompt/NAME.pr.
form() { cat > "app/prompt/$1.pr"; }

# pr ARGS: prompt in a session of its own (no controlling terminal), with
# standard input from $IN (default /dev/null); sets rc, out and err.
pr() {
    setsid -w prompt "$@" <"${IN:-/dev/null}" >out 2>err && rc=0 || rc=$?
    out=$(cat out)
    err=$(cat err)
}

# expect STATUS STDOUT STDERR [NAME=value ...] -- ARGS: one case of a table.
expect() {
    local want_rc=$1 want_out=$2 want_err=$3
    shift 3
    local envs=()
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    setsid -w env "${envs[@]}" prompt "$@" </dev/null >out 2>err && rc=0 || rc=$?
    if [ "$rc" != "$want_rc" ] || [ "$(cat out)" != "$want_out" ] || [ "$(cat err)" != "$want_err" ]; then
        printf 'case: %s -- %s\nstatus %s, wanted %s\nstdout: %s\nwanted: %s\nstderr: %s\nwanted: %s\n' \
            "${envs[*]}" "$*" "$rc" "$want_rc" "$(cat out)" "$want_out" "$(cat err)" "$want_err"
        return 1
    fi
}

@test "description errors: line, field and message on standard error, status 2, nothing on standard output" {
    while IFS='|' read -r desc want; do
        [ -n "$desc" ] || continue
        printf '%b' "$desc" > d.pr
        IN=d.pr pr -
        if [ "$rc" != 2 ] || [ -n "$out" ] || [ "$err" != "$want" ]; then
            printf 'desc: %s\nstatus %s, stdout: %s\nstderr: %s\nwanted: %s\n' "$desc" "$rc" "$out" "$err" "$want"
            return 1
        fi
    done <<'EOF'
bogus\n|Prompt: Error at line 1 - Bad keyword
FIELD A\nLENGTH 3\nhe x\n|Prompt: Error at line 3, field A - Bad keyword
TITLE\nFIELD A\n|Prompt: Error at line 1 - Missing title
FIELD 1A\n|Prompt: Error at line 1 - Bad field name
FIELD A\nLENGTH 1\nFIELD\n|Prompt: Error at line 3 - Bad field name
FIELD A-B\n|Prompt: Error at line 1 - Bad field name
PROMPT x\n|Prompt: Error at line 1 - Misplaced or duplicate PROMPT
FIELD A\nPROMPT x\nPROMPT y\n|Prompt: Error at line 3, field A - Misplaced or duplicate PROMPT
FIELD A\nPROMPT\n|Prompt: Error at line 2, field A - Missing prompt string
FIELD A\nLENGTH 3\nLENGTH 3\n|Prompt: Error at line 3, field A - Misplaced or duplicate LENGTH
FIELD A\nFORMAT 10 echo\nLENGTH 3\n|Prompt: Error at line 3, field A - Misplaced or duplicate LENGTH
FIELD A\nMAINTAIN ed\nLENGTH 3\n|Prompt: Error at line 3, field A - Misplaced or duplicate LENGTH
FIELD A\nLENGTH 0\n|Prompt: Error at line 2, field A - Illegal LENGTH
FIELD A\nLENGTH 32768\n|Prompt: Error at line 2, field A - Illegal LENGTH
FIELD A\nLENGTH x\n|Prompt: Error at line 2, field A - Illegal LENGTH
FIELD A\nFORMAT 0\n|Prompt: Error at line 2, field A - Illegal LENGTH
FIELD A\nFORMAT 5\nFORMAT 5\n|Prompt: Error at line 3, field A - Misplaced or duplicate FORMAT
FIELD A\nLENGTH 2\nHEIGHT 0\n|Prompt: Error at line 3, field A - Illegal HEIGHT
FIELD A\nLENGTH 2\nHEIGHT 2\nHEIGHT 2\n|Prompt: Error at line 4, field A - Misplaced or duplicate HEIGHT
GAP\n|Prompt: Error at line 1 - Misplaced GAP
ACTION true\n|Prompt: Error at line 1 - Misplaced ACTION
SUBPROMPT sub\n|Prompt: Error at line 1 - Misplaced SUBPROMPT
EDIT vi\n|Prompt: Error at line 1 - Misplaced EDIT
MAINTAIN ed\n|Prompt: Error at line 1 - Misplaced MAINTAIN
FIELD A\nLOCAL\nLOCAL\n|Prompt: Error at line 3, field A - Misplaced or duplicate LOCAL
FIELD A\nHIDDEN\nHIDDEN\n|Prompt: Error at line 3, field A - Misplaced or duplicate HIDDEN
FIELD A\nLENGTH 1\nHOME\nFIELD B\nLENGTH 1\nHOME\n|Prompt: Error at line 6, field B - Misplaced or duplicate HOME
FIELD A\nLENGTH 1\nDISPLAY\nDISPLAY true\n|Prompt: Error at line 4, field A - Misplaced or duplicate DISPLAY
FIELD A\nLENGTH 1\nDISPLAY true\nDISPLAY\n|Prompt: Error at line 4, field A - Misplaced or duplicate DISPLAY
WHEN true\n|Prompt: Error at line 1 - Misplaced WHEN
FIELD A\nWHEN\n|Prompt: Error at line 2, field A - Missing WHEN condition
FIELD A\nDEFAULT x\nDEFAULT y\n|Prompt: Error at line 3, field A - Misplaced or duplicate DEFAULT
FIELD A\nDEFAULT\n|Prompt: Error at line 2, field A - Missing DEFAULT string
FIELD A\nENTRY\n|Prompt: Error at line 2, field A - missing ENTRY string
FIELD A\nENTRY x\nENTRY y\n|Prompt: Error at line 3, field A - Misplaced or duplicate ENTRY
FIELD A\nHELP\n|Prompt: Error at line 2, field A - Missing HELP string
FIELD A\nHELP x\nHELP y\n|Prompt: Error at line 3, field A - Misplaced or duplicate HELP
FIELD A\nCHOOSE\n|Prompt: Error at line 2, field A - Missing CHOOSE string
FIELD A\nCHOOSE x\nCHOOSE y\n|Prompt: Error at line 3, field A - Misplaced or duplicate CHOOSE
FIELD A\nLENGTH 1\nSELECT a\nRADIO b\n|Prompt: Error at line 4, field A - Misplaced or duplicate SELECT/RADIO
FIELD A\nSELECT\n|Prompt: Error at line 2, field A - Missing SELECT string
FIELD A\nRADIO\n|Prompt: Error at line 2, field A - Missing RADIO string
FIELD A\nLENGTH 1\nLOOKUP 0 x\nmsg\n|Prompt: Error at line 3, field A - Invalid LOOKUP field length
FIELD A\nLENGTH 1\nINFO x\n|Prompt: Error at line 3, field A - Invalid INFO field length
FIELD A\nLENGTH 1\nLOOKUP 5 x\n|Prompt: Error at line 3, field A - Unexpected EOF
FIELD A\nLENGTH 1\nINFO 5\nLOOKUP 5\nm\n|Prompt: Error at line 4, field A - Misplaced or duplicate LOOKUP/INFO
FIELD A\nNOTNULL\nNOTNULL true\n|Prompt: Error at line 3, field A - Misplaced or duplicate NOTNULL
FIELD A\nNULLVAL\nNULLVAL\n|Prompt: Error at line 3, field A - Misplaced or duplicate NULLVAL
FIELD A\nNODEFAULT\nNODEFAULT\n|Prompt: Error at line 3, field A - Misplaced or duplicate NODEFAULT
FIELD A\nSKIP true\nSKIP true\n|Prompt: Error at line 3, field A - Misplaced or duplicate SKIP
FIELD A\nSKIP\n|Prompt: Error at line 2, field A - Missing SKIP condition
FIELD A\nACTION\n|Prompt: Error at line 2, field A - Missing command after ACTION
FIELD A\nSUBPROMPT\n|Prompt: Error at line 2, field A - missing sub-prompt file
FIELD A\nEDIT\n|Prompt: Error at line 2, field A - Missing command after EDIT
FIELD A\nMAINTAIN\n|Prompt: Error at line 2, field A - Missing command after MAINTAIN
EXPORT\n|Prompt: Error at line 1 - Missing EXPORT variables
ICON\n|Prompt: Error at line 1 - Missing icon
DOCUMENTATION\n|Prompt: Error at line 1 - Missing file name
VERIFY true\nmsg\n|Prompt: Error at line 1 - Misplaced VERIFY
FIELD A\nVERIFY\n|Prompt: Error at line 2, field A - Missing VERIFY condition
FIELD A\nLENGTH 1\nVERIFY true\n|Prompt: Error at line 3, field A - Unexpected EOF
MATCH x\nmsg\n|Prompt: Error at line 1 - Misplaced MATCH
FIELD A\nMATCH\n|Prompt: Error at line 2, field A - Missing MATCH string
FIELD A\nMATCH !\n|Prompt: Error at line 2, field A - Missing MATCH string
FIELD A\nMATCH a(\nmsg\n|Prompt: Error at line 2, field A - Bad MATCH string
WARNING true\nmsg\n|Prompt: Error at line 1 - Misplaced WARNING
FIELD A\nWARNING\n|Prompt: Error at line 2, field A - Missing WARNING condition
ABORT x true\n|Prompt: Error at line 1 - Bad ABORT code
ABORT 3\n|Prompt: Error at line 1 - Missing ABORT condition
SET\n|Prompt: Error at line 1 - Missing SET field
SET A\n|Prompt: Error at line 1 - Missing SET value
SETIF\n|Prompt: Error at line 1 - Missing SETIF condition
SETIF true\n|Prompt: Error at line 1 - Unexpected EOF
SETIF true\nA\n|Prompt: Error at line 2 - Missing SET value
CLEAR\n|Prompt: Error at line 1 - Missing CLEAR field
TOUCH\n|Prompt: Error at line 1 - Missing TOUCH field
UNTOUCH\n|Prompt: Error at line 1 - Missing UNTOUCH field
FIELD A\nPROMPT x\n|Prompt: Error at line 2, field A - No LENGTH specified
FIELD A\nSUBPROMPT x\nDEFAULT y\nFIELD B\n|Prompt: Error at line 4, field A - default is not supported in this field type.
FIELD A\nLENGTH 2\nHEIGHT 2\nSELECT a\n|Prompt: Error at line 4, field A - Multi-line SELECT fields are not supported.
# only a comment\n\n|Prompt: Error - No Fields specified!
EOF
}

@test "description limits: arguments of 512 characters, keywords of 80, the 251st statement" {
    long=$(printf '%0512d' 0)
    printf 'FIELD A\nPROMPT %s\n' "$long" > d.pr
    IN=d.pr pr -
    [ "$rc" = 2 ] && [ "$err" = "Prompt: Error at line 2, field A - Argument too long" ] && [ -z "$out" ]
    printf 'FIELD A\nPROMPT %s\nLENGTH 1\n' "${long%0}" > d.pr
    IN=d.pr pr -u -
    [ "$rc" = 0 ] && [ "$out" = "A=''; export A;" ]

    printf 'FIELD A\nLENGTH 1\nf%079d\n' 0 > d.pr
    IN=d.pr pr -
    [ "$rc" = 2 ] && [ "$err" = "Prompt: Error at line 3, field A - Bad keyword" ]

    { echo 'FIELD A'; echo 'LENGTH 1'; for i in $(seq 250); do echo 'ABORT 1 false'; done; echo 'CLEAR Y'; } > d.pr
    IN=d.pr pr -
    [ "$rc" = 2 ] && [ "$err" = "Prompt: Error at line 253, field A - Too many field exit statments" ]
}

@test "results: quoting, -n, -1, -l, -N, -P; the order fields, then export names, each name once a list" {
    form res <<'EOF'
FIELD A
LENGTH 60
FIELD L
LENGTH 3
LOCAL
DEFAULT loc
FIELD E
LENGTH 3
FIELD GO
ACTION true
EXPORT A OUTSIDE
EOF
    local v="it's a b"
    expect 0 "A='it'\\''s a b'; export A;
E=''; export E;
A='it'\\''s a b'; export A;
OUTSIDE='o'; export OUTSIDE;" "" A="$v" OUTSIDE=o -- -d -u res
    expect 0 "A='it'\\''s a b';
E='';
A='it'\\''s a b';
OUTSIDE='o';" "" A="$v" OUTSIDE=o -- -d -u -n res
    expect 0 "A='x'; export A; E=''; export E; A='x'; export A; OUTSIDE='o'; export OUTSIDE; " "" A=x OUTSIDE=o -- -d -u -1 res
    expect 0 "{A {it's a b}} {E} {A {it's a b}} {OUTSIDE o} " "" A="$v" OUTSIDE=o -- -d -u -l res
    expect 0 "{A x} {A x} " "" A=x -- -d -u -l -N res
    expect 0 "A='x';
A='x';" "" A=x -- -d -u -N -P res
    expect 0 "A='x'; E=''; A='x'; OUTSIDE='o'; " "" A=x OUTSIDE=o -- -u -d -P -n -1 res
    # Without -d the export names are removed first.
    expect 0 "A=''; E=''; A=''; OUTSIDE=''; " "" A=x OUTSIDE=o -- -u -n -1 res
}

@test "results evaluate back to every value byte for byte in dash and bash, running nothing" {
    form res <<'EOF'
FIELD A
LENGTH 200
EXPORT B
EOF
    export A="it's \`touch bq\` \$(touch cs); touch semi \\ \\\\n \"q\" 'x'
second line	tab"
    export B="\$(touch cs2)'\\''"
    for sh in dash bash; do
        for opts in "-d -u" "-d -u -n" "-d -u -1" "-d -u -P"; do
            rm -f got
            $sh -c 'out=$(setsid -w prompt '"$opts"' res </dev/null) || exit 9
                   wa=$A wb=$B; unset A B
                   eval "$out"
                   [ "$A" = "$wa" ] && [ "$B" = "$wb" ] && echo same > got'
            [ "$(cat got)" = same ] || { echo "$sh $opts"; return 1; }
        done
    done
    [ ! -e bq ] && [ ! -e cs ] && [ ! -e cs2 ] && [ ! -e semi ]
}

@test "-d and -D: brace values are data, NAME=value arguments expand, -D values must pass the checks" {
    form md <<'EOF'
FIELD N
LENGTH 5
MATCH ^[0-9]+$
Not a number
FIELD K
LENGTH 5
NODEFAULT
DEFAULT kd
FIELD R
LENGTH 5
NOTNULL
DEFAULT rd
FIELD SHOW
LENGTH 5
DISPLAY default
EOF
    export HOME
    expect 0 "N='abc'; K='kd'; R='rd'; SHOW=''; " "" N=abc K=x -- -d -v -n -1 md
    expect 1 "" $'Error in field N:\n\tNot a number' N=abc -- -D -v -n -1 md
    expect 0 "N='12'; K='kd'; R='rd'; SHOW=''; " "" N=12 R= -- -D -v -n -1 md
    expect 0 "N='12'; K='kd'; R='x y'; SHOW=''; " "" -- -d -v -n -1 md '{N 12}' '{R {x y}}' '{K 1 2}'
    expect 0 "N='\$HOME'; K='kd'; R='rd'; SHOW=''; " "" -- -d -v -n -1 md '{N $HOME}'
    expect 0 "N='$HOME'; K='kd'; R='hi'; SHOW=''; " "" -- -d -v -n -1 md 'N=$HOME' 'R=`echo hi`'
    # The field variables are removed before the values apply.
    expect 0 "N=''; K='kd'; R='rd'; SHOW=''; " "" N=77 -- -d -v -n -1 md 'R=rd'
    # A DISPLAY default field is display-only under -d alone.
    expect 1 "" $'Error in field SHOW:\n\tField cannot be changed' __SHOW=1 -- -d -v md
    expect 0 "N=''; K='kd'; R='rd'; SHOW='1'; " "" __SHOW=1 -- -v -n -1 md
}

@test "checking mode: presets, MATCH, VERIFY, the default rule, NOTNULL, ENTRY, WARNING, SKIP" {
    form chk <<'EOF'
FIELD NUM
LENGTH 4
MATCH ^[0-9]*$
Digits only, not $NUM
FIELD CODE
LENGTH 3
MATCH !^x
No x codes
FIELD QTY
LENGTH 3
DEFAULT 200
VERIFY [ "$QTY" -lt 100 ]
Too many: $QTY
FIELD NOTE
LENGTH 8
NOTNULL
ENTRY none
WARNING [ "$NOTE" != odd ]
Odd note $NOTE
ABORT 6 true
FIELD LOCKED
LENGTH 3
DISPLAY
FIELD FIXED
LENGTH 3
DEFAULT abc
SKIP true
EOF
    # r NUM CODE QTY NOTE: the results expected
    r() { printf "NUM='%s'; CODE='%s'; QTY='%s'; NOTE='%s'; LOCKED=''; FIXED='abc'; " "$@"; }
    base=$(r '' '' 200 none)
    expect 0 "$base" "" -- -u -n -1 chk
    expect 0 "$(r 12 '' 200 none)" "" __NUM='12  ' -- -v -n -1 chk
    expect 1 "" $'Error in field NUM:\n\tDigits only, not 1a' __NUM=1a -- -v chk
    expect 1 "" $'Error in field NUM:\n\tDigits only, not $X' __NUM='$X' -- -v chk
    expect 1 "" $'Error in field NUM:\n\tData exceeds field length' __NUM=12345 -- -v chk
    expect 1 "" $'Error in field NUM:\n\tData contains illegal characters' __NUM=$'1\t2' -- -v chk
    expect 1 "" $'Error in field CODE:\n\tNo x codes' __CODE=xab -- -v chk
    expect 0 "$(r '' abx 200 none)" "" __CODE=abx -- -v -n -1 chk
    expect 0 "$base" "" __QTY=200 -- -v -n -1 chk
    expect 1 "" $'Error in field QTY:\n\tToo many: 150' __QTY=150 -- -v chk
    expect 0 "$(r '' '' 50 none)" "" __QTY=50 -- -v -n -1 chk
    expect 1 "" $'Error in field NOTE:\n\tField cannot be NULL' __NOTE= -- -v chk
    expect 0 "$(r '' '' 200 odd)" "Odd note odd" __NOTE=odd -- -v -n -1 chk
    expect 1 "" $'Error in field LOCKED:\n\tField cannot be changed' __LOCKED=1 -- -v chk
    expect 0 "$base" "" __FIXED=abc -- -v -n -1 chk
    expect 1 "" $'Error in field FIXED:\n\tField cannot be changed' __FIXED=xyz -- -v chk
    expect 1 "" $'Error in field FIXED:\n\tField cannot be changed' __FIXED=xyz -- -u chk
}

@test "checking mode: an unknown field ends -v before any field and -u after the loop" {
    form chk <<'EOF'
FIELD A
LENGTH 8
WARNING [ "$A" != odd ]
Odd value $A
EOF
    expect 1 "" $'Error in field NOPE:\n\tField does not exist' __NOPE=1 __A=odd -- -v chk
    expect 1 "" $'Odd value odd\nError in field NOPE:\n\tField does not exist' __NOPE=1 __A=odd -- -u chk
    # A form with a sub-prompt, or run as one, takes names it does not know.
    expect 0 "A='odd';" "Odd value odd" __NOPE=1 __A=odd -- -v -P chk
}

@test "checking mode: SET pieces, CLEAR, TOUCH and statements on empty NULLVAL fields" {
    form set <<'EOF'
FIELD PAIR
LENGTH 20
SET X,Y,FIRST $PAIR
FIELD FIRST
LENGTH 5
FIELD EMPTY
LENGTH 1
NULLVAL
SET Z was-empty
FIELD GONE
LENGTH 5
DEFAULT gone
FIELD WIPE
LENGTH 1
CLEAR GONE [ "$WIPE" = y ]
EXPORT X Y Z
EOF
    expect 0 "PAIR='a'; FIRST=''; EMPTY=''; GONE='gone'; WIPE=''; X='a'; Y=''; Z='was-empty'; " "" \
        __PAIR=a -- -v -n -1 -s , set
    expect 0 "PAIR='a,b'; FIRST=''; EMPTY=''; GONE='gone'; WIPE=''; X='a'; Y='b'; Z='was-empty'; " "" \
        __PAIR=a,b -- -v -n -1 -s , set
    expect 0 "PAIR='a,b,c,d'; FIRST='c'; EMPTY=''; GONE='gone'; WIPE=''; X='a'; Y='b'; Z='was-empty'; " "" \
        __PAIR=a,b,c,d -- -v -n -1 -s , set
    expect 0 "PAIR='a,b'; FIRST=''; EMPTY=''; GONE=''; WIPE='y'; X='a,b'; Y=''; Z='was-empty'; " "" \
        __PAIR=a,b __WIPE=y -- -v -n -1 set
}

@test "checking mode: TOUCH makes a field be checked again, UNTOUCH counts one as checked" {
    form touch <<'EOF'
FIELD T
LENGTH 3
DEFAULT abc
TOUCH T
MATCH ^x
Needs an x
FIELD U
LENGTH 3
UNTOUCH V [ "$U" = ok ]
FIELD V
LENGTH 3
NOTNULL
EOF
    expect 1 "" $'Error in field V:\n\tField cannot be NULL' -- -v touch
    expect 0 "T='abc'; U='ok'; V=''; " "" __U=ok -- -v -n -1 touch
    expect 1 "" $'Error in field T:\n\tNeeds an x' __T=abc __U=ok -- -v touch
}

@test "checking mode: select lists and lookups" {
    form sel <<'EOF'
FIELD COLOR
LENGTH 50
SELECT red\tA warm colour\nblue\ngreen
FIELD SECRET
LENGTH 10
HIDDEN
SELECT alpha\nbeta
FIELD CITY
LENGTH 10
LOOKUP 20 `[ "$CITY" = paris ] && echo France`
Unknown city $CITY
EOF
    expect 0 "COLOR='red'; SECRET=''; CITY=''; " "" __COLOR=red -- -v -n -1 sel
    expect 0 "COLOR='green'; SECRET='beta'; CITY='paris'; " "" __COLOR=green __SECRET=beta __CITY=paris -- -v -n -1 sel
    expect 1 "" $'Error in field COLOR:\n\t"re" is not a valid value' __COLOR=re -- -v sel
    expect 1 "" $'Error in field COLOR:\n\tNot a valid value' __COLOR=$(printf '%045d' 0) -- -v sel
    expect 1 "" $'Error in field COLOR:\n\t"x\'y" is not a valid value' __COLOR="x'y" -- -v sel
    expect 1 "" $'Error in field SECRET:\n\tNot a valid value' __SECRET=gamma -- -v sel
    expect 1 "" $'Error in field CITY:\n\tUnknown city rome' __CITY=rome -- -v sel
}

@test "ABORT before the first field exits with its status and prints nothing, with or without -u" {
    form abort <<'EOF'
ABORT 5 [ "$STOP" = yes ]
FIELD A
LENGTH 1
ABORT 6 true
EOF
    expect 5 "" "" STOP=yes -- abort
    expect 5 "" "" STOP=yes -- -u abort
    expect 0 "A=''; export A;" "" STOP=no -- -u abort
}

@test "usage errors and descriptions that cannot be opened leave (exit 1) on standard output" {
    pr -x
    [ "$rc" = 1 ] && [ "$out" = "(exit 1)" ]
    [ "$(tail -n 1 err)" = "Usage: prompt [-1aDdlnNuv] [-t Title] [-s'C'] [Desc-file]" ]
    pr -u nope
    [ "$rc" = 1 ] && [ "$out" = "(exit 1)" ] && [ "$err" = 'prompt: could not open "nope"' ]
}

@test "descriptions along PROMPTDIR, the application path in order, standard input and commands" {
    mkdir -p a1/prompt a2/prompt custom
    printf 'FIELD ONE\nLENGTH 1\n' > a1/prompt/w.pr
    printf 'FIELD TWO\nLENGTH 1\n' > a2/prompt/w.pr
    printf 'FIELD THREE\nLENGTH 1\n' > custom/w.pr
    printf 'FIELD FOUR\nLENGTH 1\n' > four.txt
    export APPL_PATH=$PWD/a1:$PWD/a2
    pr -u -n w
    [ "$out" = "ONE='';" ]
    PROMPTDIR= pr -u -n w.pr
    [ "$out" = "ONE='';" ]
    APPL_PATH=$PWD/a2:$PWD/a1 pr -u -n w
    [ "$out" = "TWO='';" ]
    PROMPTDIR=$PWD/nothere:$PWD/custom pr -u -n w
    [ "$out" = "THREE='';" ]
    pr -u -n '!cat four.txt'
    [ "$out" = "FOUR='';" ]
    IN=four.txt pr -u -n
    [ "$out" = "FOUR='';" ]
    IN=four.txt pr -u -n -
    [ "$out" = "FOUR='';" ]
}
