#!/usr/bin/env bats
# prompt's nested forms in the checking mode, without a terminal: the
# values come back exactly, the separator reaches the nested form, and a
# nested form that fails ends the check.
load helper

setup() {
    setup_velkor
    unset PROMPTDIR TITLE
    cat >inner.pr <<'EOF'
FIELD X
LENGTH 40
FIELD Y
LENGTH 40
EOF
    printf 'FIELD A\nLENGTH 5\nFIELD S\nSUBPROMPT ./inner.pr\n' >outer.pr
}

# pr ARGS: prompt in a session of its own; sets rc, out and err.
pr() {
    setsid -w prompt "$@" </dev/null >out 2>err && rc=0 || rc=$?
    out=$(cat out)
    err=$(cat err)
}

@test "a nested form's values come back byte for byte and run nothing" {
    while IFS= read -r x && IFS= read -r y; do
        __A=a __X=$x __Y=$y pr -u ./outer.pr
        [ "$rc" = 0 ] && [ -z "$err" ] || { echo "X=$x Y=$y: status $rc, $err"; return 1; }
        # The outer form's results: evaluated by the shell, every byte back.
        unset X Y
        eval "$out"
        [ "$X" = "$x" ] && [ "$Y" = "$y" ] || { echo "X=$x Y=$y: got X=$X Y=$Y from $out"; return 1; }
    done <<'EOF'
a\
;Z=`touch ran`;
it's \'q'
$(touch ran) "x\"
\
  leading blanks
a'\''b;c
`touch ran`\`
EOF
    [ ! -e ran ]
    # The one case of the mistaken quoting rule, exactly.
    __A=a __X='a\' __Y=';Z=`touch ran`;' pr -u -n ./outer.pr
    [ "$out" = "A='a';
X='a\';
Y=';Z=\`touch ran\`;';" ]
    [ ! -e ran ]
}

@test "the whole of a nested form's output is evaluated, however long" {
    printf 'FIELD X\nLENGTH 9000\nFIELD Y\nLENGTH 9000\n' >inner.pr
    x=$(head -c 9000 /dev/zero | tr '\0' x)
    y=$(head -c 8999 /dev/zero | tr '\0' y)z
    __A=a __X=$x __Y=$y pr -u ./outer.pr
    [ "$rc" = 0 ]
    eval "$out"
    [ "$Y" = "$y" ]
    [ "${#X}" = 9000 ]
}

@test "the separator reaches the nested form, whatever it is" {
    cat >inner.pr <<'EOF'
FIELD X
LENGTH 20
SET P,Q $X
FIELD P
LENGTH 10
FIELD Q
LENGTH 10
EOF
    for c in '|' '\' '`' '$' '"' "'" ';'; do
        __X="one${c}two" pr -u -n -s"$c" ./outer.pr
        [ "$rc" = 0 ] && [ -z "$err" ] || { echo "separator $c: status $rc, $err"; return 1; }
        printf '%s\n' "$out" | grep -qx "P='one';" && printf '%s\n' "$out" | grep -qx "Q='two';" ||
            { echo "separator $c: $out"; return 1; }
    done
}

@test "-d reaches the nested form; a nested form that fails ends the check with status 1" {
    X=from-env pr -d -u -n ./outer.pr
    [ "$rc" = 0 ]
    printf '%s\n' "$out" | grep -qx "X='from-env';"
    X=from-env pr -u -n ./outer.pr
    printf '%s\n' "$out" | grep -qx "X='';"

    long=$(printf '%041d' 0)
    # -v is passed on: the nested form reports its field and fails.
    __X=$long pr -v ./outer.pr
    [ "$rc" = 1 ] && [ -z "$out" ]
    [ "$err" = "Error in field X:
	Data exceeds field length" ]
    # -u: the nested form would need the terminal; it fails and so does the
    # check, before any later field.
    __X=$long pr -u ./outer.pr
    [ "$rc" = 1 ] && [ -z "$out" ]
    # A nested form that cannot be found counts as a failure too.
    printf 'FIELD S\nSUBPROMPT ./nosuch.pr\nFIELD B\nLENGTH 3\n' >gone.pr
    __B=b pr -u ./gone.pr
    [ "$rc" = 1 ] && [ -z "$out" ]
}

@test "command fields with -d count as done, with -D they must be performed again" {
    printf 'FIELD Go\nACTION touch ran\nNOTNULL\nFIELD B\nLENGTH 3\n' >act.pr
    __B=b pr -v -d -n ./act.pr
    [ "$rc" = 0 ] && [ "$out" = "B='b';" ]
    for opt in -D ""; do
        __B=b pr -v $opt ./act.pr
        [ "$rc" = 1 ] && [ "$err" = "Error in field Go:
	Field cannot be NULL" ] || { echo "$opt: status $rc, $err"; return 1; }
    done
    [ ! -e ran ]
}
