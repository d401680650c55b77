#!/usr/bin/env bats
# demo/run without a terminal: every step's command succeeds and shows what
# its line says; the copy it worked on is left in place, the demo's own
# files are not touched.
load helper

@test "the demo explains each step, runs it, and leaves its copy for the user" {
    before=$(cd "$VELKOR_SOURCE/demo" && find . -type f -exec cksum {} + | sort)
    run "$VELKOR_SOURCE/demo/run" "$VELKOR_BUILD" "$TEST_DIR/copy" < /dev/null
    printf '%s\n' "$output"
    [ "$status" -eq 0 ]
    # Each command is shown after one line of words on what it shows.
    local i prev= steps=0
    for i in "${!lines[@]}"; do
        if [[ ${lines[i]} == '$ '* ]]; then
            steps=$((steps + 1))
            [ -n "$prev" ] && [[ $prev != '$ '* ]]
        fi
        prev=${lines[i]}
    done
    [ "$steps" -ge 8 ]
    # The first step explains the header line.
    [[ "$output" == *'": !DB; ..."'*DBSEP*DBCOLS*DBHDR*DBFMT*'$ tqcolumns parts'* ]]
    expect=(
        ": !DB; DBSEP='|'; DBCOLS='Part|Name|Price|Stock'; DBHDR='Part|Description|Price|Stock'; DBFMT='6s|20s|8n2|5n';"
        "P210   Door handle             35"
        "O1004|Millbrook Fitters|P120|Washer 6mm|2000"
        "O0958  Harbour Joinery    P100    1200 14/10/25  "
        "1004      Millbrook Fitters P120   2000      01/12/26"
        "P200   Hinge, brass             3.40   119"
        "Change P200: stock 120 -> 119"
        'tqsetfield: Can'"'"'t access table "parts" - Table is locked'
        "P300: stock cannot go below 0"
        "P300|Cabinet lock|18.50|12"
        "P200|Hinge, brass|3.40|219"
        "P300   Cabinet lock            18.50   112"
        "Change P300: stock 12 -> 112"
        "The demo application was copied to $TEST_DIR/copy; look at it or run the commands again there (with APPL_PATH=$TEST_DIR/copy and QVhome=$TEST_DIR/copy)."
    )
    for i in "${expect[@]}"; do
        printf '%s\n' "${lines[@]}" | grep -qxF -- "$i" || { echo "missing: $i"; false; }
    done
    # The lock step and the refused commit show their failures as status 1.
    [ "$(printf '%s\n' "${lines[@]}" | grep -cx 'status 1')" -eq 2 ]
    # The report lists the customers in order.
    [ "$(printf '%s\n' "${lines[@]}" | grep -n 'Harbour Joinery   P300' | cut -d: -f1)" -lt \
      "$(printf '%s\n' "${lines[@]}" | grep -n 'Kestrel Homes     P200' | cut -d: -f1)" ]
    # The copy stays, with the demo's changes and no lock left behind.
    # The method restock ran twice through tqact: on P200 by its key, then
    # on the rows of the parts with less than 100 in stock.
    [ "$(grep '^P200|' copy/db/parts)" = "P200|Hinge, brass|3.40|219" ]
    [ "$(grep '^P300|' copy/db/parts)" = "P300|Cabinet lock|18.50|112" ]
    [ "$(cat copy/stock.log)" = "$(printf '%s\n' 'Change P200: stock 120 -> 119' 'Change P200: stock 119 -> 219' \
        'Change P210: stock 35 -> 135' 'Change P300: stock 12 -> 112')" ]
    [ -z "$(ls copy/db | grep '^[@%]')" ]
    [ ! -e copy/run ]
    [ "$(cd "$VELKOR_SOURCE/demo" && find . -type f -exec cksum {} + | sort)" = "$before" ]
}

@test "a second run starts again from a fresh copy" {
    "$VELKOR_SOURCE/demo/run" "$VELKOR_BUILD" copy < /dev/null > /dev/null
    echo leftover > copy/leftover
    run "$VELKOR_SOURCE/demo/run" "$VELKOR_BUILD" copy < /dev/null
    [ "$status" -eq 0 ]
    [ ! -e copy/leftover ]
    [ "$(head -n 1 copy/stock.log)" = "Change P200: stock 120 -> 119" ]
    [ "$(wc -l < copy/stock.log)" -eq 4 ]
}

@test "without built programs the demo says so" {
    run "$VELKOR_SOURCE/demo/run" "$TEST_DIR/nobuild" copy
    [ "$status" -eq 1 ]
    [ "$output" = "demo/run: no programs in $TEST_DIR/nobuild/bin; build them first (make demo builds and runs)" ]
    [ ! -e copy ]
}
