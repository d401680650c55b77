#!/usr/bin/env bats
# Bad input: malformed rows in the table, odd bytes, values that would
# break a row.  The errors are clear and nothing is lost.
load helper

# The rows as printf formats: short and long rows, empty lines, NUL, high
# and control bytes, CRLF; the last line is written without a newline.
ROWS=('r1\ta' '' 'r2\tb\tc\td\te' '' '' 'r3\t\377\376\t\001\002\000\003\r' 'r4\tx\ty\r' '\t\t'
      '\377k\tv\tw' 'r5\tlast')

# odd_rows [INDEX FORMAT]...: the rows, each given index replaced by the
# format after it, every line ended by a newline.
odd_rows() {
    local -a rows=("${ROWS[@]}")
    while [ $# -gt 0 ]; do rows[$1]=$2; shift 2; done
    local r
    for r in "${rows[@]}"; do printf "$r\\n"; done
}

setup() {
    setup_velkor
    mkdir dict db
    printf "DBCOLS='Id\tVal\tText'\nDBKEY='Id'\n" > dict/odd.dc
    odd_rows | head -c -1 > db/odd
    cp db/odd odd.orig
}

@test "rows of any form around the changed row are kept byte for byte" {
    run tqsetfield odd Val=new r4
    [ "$status" -eq 0 ]
    # Only the last line gains its newline.
    odd_rows 6 'r4\tnew\ty\r' | cmp - db/odd
    only_data odd
}

@test "short, long and binary rows as the changed row" {
    # A short row gets its missing fields; a row holding NUL and control
    # bytes keeps them; a key of high bytes finds its row; a long row is
    # stored with the table's three columns; the unterminated last row.
    run tqsetfield odd Text=filled r1
    [ "$status" -eq 0 ]
    run tqsetfield odd Val=plain r3
    [ "$status" -eq 0 ]
    run tqsetfield odd Val=high "$(printf '\377k')"
    [ "$status" -eq 0 ]
    run tqsetfield odd Val=B r2
    [ "$status" -eq 0 ]
    run tqsetfield odd Val=end r5
    [ "$status" -eq 0 ]
    odd_rows 0 'r1\ta\tfilled' 5 'r3\tplain\t\001\002\000\003\r' 8 '\377k\thigh\tw' 2 'r2\tB\tc' \
        9 'r5\tend\t' | cmp - db/odd
    only_data odd
}

@test "values with the separator or a newline, and bad keys, change nothing" {
    for value in "$(printf 'a\tb')" "$(printf 'two\nlines')" "$(printf '\nx')" "$(printf '\tx')"; do
        run tqsetfield odd "Val=$value" r1
        [ "$status" -eq 1 ]
        [ "$output" = 'tqsetfield: Value for column "Val" holds the separator or a newline' ]
        Val=$value Id=r1 run tqsetfield -e odd Val
        [ "$status" -eq 1 ]
        [ "$output" = 'tqsetfield: Value for column "Val" holds the separator or a newline' ]
        cmp db/odd odd.orig
    done
    for key in r6 "r1 " "$(printf 'r3\t\377')" "$(printf '\377')"; do
        run tqsetfield odd Val=x "$key"
        [ "$status" -eq 1 ]
        [ "$output" = "tqsetfield: item \"$key\" not found in table \"odd\"" ]
        cmp db/odd odd.orig
    done
    only_data odd
}
