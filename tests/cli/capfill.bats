#!/usr/bin/env bats
# capfill: the capabilities that the SEC_ variables imply through appl_cap,
# as shell assignments.

load helper

setup() {
    setup_velkor
    setup_app
    printf "DBSEP='\t'\nDBCOLS='Capability\tCapabilities'\n" > dict/appl_cap.dc
}

# rows ROW...: appl_cap's rows, "NAME<tab>IMPLIED" each.
rows() { printf '%s\n' "$@" > db/appl_cap; }

# capfill_in VAR=VALUE... [-- ARG...]: capfill with only these variables.
capfill_in() {
    local vars=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
    [ "${1:-}" = -- ] && shift
    run env -i DBDIR="$DBDIR" DBTABDIR="$DBTABDIR" "${vars[@]}" "$VELKOR_BIN/capfill" "$@"
}

# The assignment line of each name.
lines_for() { local n; for n in "$@"; do printf '%s=yes; export %s;\n' "$n" "$n"; done; }

@test "implied capabilities not yet granted are printed, in order of discovery" {
    rows "CLERK${T}VIEW EDIT" "VIEW${T}" "EDIT${T}REPORT LOST" "REPORT${T}CLERK VIEW"
    capfill_in SEC_CLERK=yes
    [ "$status" -eq 0 ]
    # LOST has no row: neither printed nor expanded; the cycle ends.
    [ "$output" = "$(lines_for SEC_VIEW SEC_EDIT SEC_REPORT)" ]
    # A name both granted and implied is not printed, but still expanded.
    capfill_in SEC_CLERK=yes SEC_EDIT=yes
    [ "$output" = "$(lines_for SEC_VIEW SEC_REPORT)" ]
}

@test "what is collected: upper-case names with a value, never CONFIG" {
    rows "CLERK${T}VIEW" "VIEW${T}" "clerk${T}LOW" "LOW${T}" "CONFIG${T}CFG" "CFG${T}" "EMPTY${T}E2" "E2${T}"
    local vars
    for vars in "SEC_clerk=yes" "SEC_CONFIG=yes" "SEC_EMPTY=" "SEC_=yes" "OTHER_CLERK=yes"; do
        capfill_in $vars
        [ "$status" -eq 0 ]
        [ -z "$output" ]
    done
    # A later row of the same name counts; CLERK implying a name without
    # a row prints nothing.
    rows "CLERK${T}VIEW" "VIEW${T}" "CLERK${T}GONE"
    capfill_in SEC_CLERK=yes
    [ "$status" -eq 0 ]
    [ -z "$output" ]
}

@test "an application prefix: SEC_APP_ names without it, other names whole" {
    rows "CLERK${T}VIEW" "VIEW${T}" "OTHER_X${T}Y" "Y${T}"
    capfill_in SEC_APP_CLERK=yes SEC_OTHER_X=yes -- APP
    [ "$status" -eq 0 ]
    # OTHER_X has a row of its own, so it is written with the prefix too.
    [ "$output" = "$(lines_for SEC_APP_OTHER_X SEC_APP_VIEW SEC_APP_Y)" ]
    # Granted under the prefixed name: not printed again.
    capfill_in SEC_APP_CLERK=yes SEC_APP_VIEW=yes -- APP
    [ -z "$output" ]
}

@test "no table, no rows, nothing collected" {
    capfill_in SEC_CLERK=yes
    [ "$status" -eq 1 ]
    [ "$output" = 'capfill: Can'"'"'t access table "appl_cap" - APPL_DB is not defined' ]
    rows
    : > db/appl_cap
    capfill_in SEC_CLERK=yes
    [ "$status" -eq 0 ]
    [ -z "$output" ]
    # Without a collected name no table is opened at all.
    rm -r dict db
    capfill_in SEC_clerk=yes
    [ "$status" -eq 0 ]
    [ -z "$output" ]
}

@test "names that are not shell identifiers are reported, not printed, still expanded" {
    rows "CLERK${T}\$(id>pwned) \`id>pwned2\` 9LIVES" "\$(id>pwned)${T}LATE" "\`id>pwned2\`${T}" "9LIVES${T}" "LATE${T}"
    mkdir eval && cd eval
    run env -i DBDIR="$DBDIR" DBTABDIR="$DBTABDIR" SEC_CLERK=yes PATH="$VELKOR_BIN:/usr/bin:/bin" sh -c 'out=$(capfill 2>../err) && eval "$out" && echo "$out" && env'
    [ "$status" -eq 0 ]
    [ "$(grep export <<<"$output")" = "$(lines_for SEC_9LIVES SEC_LATE)" ]
    grep -qx SEC_LATE=yes <<<"$output"
    [ "$(cat ../err)" = 'capfill: Bad capability name "$(id>pwned)"
capfill: Bad capability name "`id>pwned2`"' ]
    [ -z "$(ls -A)" ]
}

@test "usage: one operand of letters, digits and _" {
    rows "CLERK${T}VIEW" "VIEW${T}"
    local arg
    for arg in "A-B" "a b" '$(id)' "APP;" "-x"; do
        capfill_in SEC_CLERK=yes -- "$arg"
        [ "$status" -eq 1 ]
        [ "${lines[${#lines[@]}-1]}" = "Usage: capfill [appl-prefix]" ]
    done
    capfill_in SEC_CLERK=yes -- APP OTHER
    [ "$status" -eq 1 ]
    [ "$output" = "Usage: capfill [appl-prefix]" ]
    capfill_in SEC_App_2_CLERK=yes -- App_2
    [ "$status" -eq 0 ]
    [ "$output" = "$(lines_for SEC_App_2_VIEW)" ]
}
