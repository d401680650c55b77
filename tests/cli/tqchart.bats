#!/usr/bin/env bats
# tqchart: the Graph window's creation line and the rows as the server
# receives them, the option checks, streaming with -k/-K and the refresh
# of -R.

load helper
load gui_helper

setup() {
    setup_velkor
    gui_setup
    export TZ=UTC
    unset DB_DATEFMT
    # the data's empty line is answered with a request that ends the chart
    stub_rules 'after /^$/ %%done\n'
    start_guistub -v 7 -r "$TEST_DIR/rules"
    # d: a date x column, two number columns (a colour and a symbol with a
    # scale from the formats), a text column
    SALES=": !DB; DBSEP='|'; DBCOLS='d|a|b|t'; DBHDR='Day|Alpha|Beta|Note'; DBFMT='8d|5n;colour=red|5n;symbol=circle;scale=2|10s';"
}

teardown() {
    stop_guistub
    teardown_velkor
}

# restart_stub [VERSION]: a fresh guistub and transcript over the rules.
restart_stub() {
    stop_guistub
    rm -f "$STUB_TRANSCRIPT"
    start_guistub -v "${1:-7}" -r "$TEST_DIR/rules"
}
run_chart() { run timeout 10 setsid -w tqchart "$@"; }
graph() { sed -n 's/^1 > Graph #auto //p' "$STUB_TRANSCRIPT" | sed 's/ -hostname testhost -protocol 1 -client \$client$//'; }
data() { sed -n 's/^1 : //p' "$STUB_TRANSCRIPT"; }

@test "tqchart: option and column errors, no server needed" {
    stop_guistub
    printf '%s\n1|2|3|x\n' "$SALES" > sales
    while IFS='|' read -r args message; do
        run timeout 10 setsid -w tqchart $args < sales
        [ "$status" -eq 1 ] || { echo "$args: $status"; false; }
        [ "$output" = "$message" ] || { echo "$args: $output"; false; }
    done <<'CASES'
-B x|tqchart: Illegal barchart type: x
-B tack|tqchart: Illegal barchart type: tack
-k x|tqchart: -k requires a numeric parameter greater than 0
-K -1|tqchart: -k requires a numeric parameter greater than 0
-m red|tqchart: -m requires a numeric parameter and color
-m 5|tqchart: -m requires a numeric parameter and color
-p 0|tqchart: Illegal X period (-p): 0
-p 2x|tqchart: Illegal X period (-p): 2x
-R x |tqchart: -R requires a numeric parameter greater than 0
-s 0|tqchart: Illegal Y scale (-y) value: 0
-s a|tqchart: Illegal Y scale (-y) value: a
-w 1.5|tqchart: Illegal bar width (-b): 1.5
-w 0|tqchart: Illegal bar width (-b): 0
-R 5|tqchart: -R option not allowed when reading from STDIN
-R 5 -k 2 sales|tqchart: -R option is incompatible with -k
- zz|tqchart: No such column - zz
- d zz|tqchart: No such column - zz
- d a -p q|tqchart: Illegal symbol (-s): q
- d a -s 0|tqchart: Column a: Illegal scale (-y) value: 0
- d a -z|tqchart: Illegal option: -z
- d t|tqchart: Column t is non-numeric
CASES
    run_chart -r 1:2x < sales
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = "tqchart: Illegal Y range (-r): 1:2x" ]
    [ "${lines[1]}" = "Usage: tqchart [-1BbFklmpRrstTwxy] [table] <x-col> [<y-col> ...]" ]
    run_chart -Z < sales
    [ "$status" -eq 1 ] && [ "${lines[-1]}" = "Usage: tqchart [-1BbFklmpRrstTwxy] [table] <x-col> [<y-col> ...]" ]
    # eleven y columns
    run_chart - d a a a a a a a a a a a < sales
    [ "$status" -eq 1 ] && [ "$output" = 'tqchart: Too many "y" columns - maximum 10' ]
    # no number column for the automatic choice
    printf ": !DB; DBCOLS='x\ty';\n1\t2\n" > plain
    run_chart < plain
    [ "$status" -eq 1 ] && [ "$output" = "tqchart: There are no numeric fields to graph" ]
    # a table that cannot be opened
    run_chart nosuch
    [ "$status" -eq 2 ]
}

@test "tqchart: a date x column as noon epoch seconds, format attributes, bar widths" {
    printf '%s\n20240105|1|3|a\n19650615|x||b\n2024|4|1|c\n20241305|1|1|d\n' "$SALES" > sales
    run_chart -b < sales
    [ "$status" -eq 0 ] && [ "$output" = "" ]
    [ "$(graph)" = "$(printf -- '-type aligned -x_type date -x_label "Day" -y_colours "red\t" -barwidth 69120 -y_names "Alpha\tBeta"')" ]
    grep -qx '1 > graph0 SendData' "$STUB_TRANSCRIPT"
    # b is scaled by 2; a non-number and an empty field are 0; a year alone
    # is the first of January; month 13 sends an empty x
    [ "$(data)" = "$(printf '1704456000\t1\t6\n14299200\t0\t0\n1704110400\t4\t2\n\t1\t2\n')" ]
    restart_stub
    run_chart -B s -p 7 - d a b < sales
    [ "$status" -eq 0 ]
    [ "$(graph)" = "$(printf -- '-type stacked -x_type date -x_label "Day" -y_colours "red\t" -barwidth 483840 -y_names "Alpha\tBeta"')" ]
    # a line chart over dates by default, symbols shown; month-first dates
    restart_stub
    DB_DATEFMT=US run_chart - d b -p cr -c blue -l 'B "2"' a -p c -s 10 < sales
    [ "$status" -eq 0 ]
    [ "$(graph)" = "$(printf -- '-type line -x_type date -datefmt US -x_label "Day" -y_colours "blue\tred" -y_symbols "cross\tcircle" -y_names "B \\"2\\"\tAlpha"')" ]
    [ "$(data | head -1)" = "$(printf '1704456000\t6\t10')" ]
}

@test "tqchart: number and text x columns, -s, -1, -F, -T and the widget options" {
    printf ": !DB; DBCOLS='n\tv\tw'; DBHDR='N\tV\tW'; DBFMT='4n\t6n\t6n';\n1\t1\t3\n2x\t0\t0\n\t5\t-5\n3\t2\t2x\n" > nums
    run_chart -s 100 < nums
    [ "$status" -eq 0 ]
    [ "$(graph)" = "$(printf -- '-type line -x_type number -x_label "N" -y_names "V\tW"')" ]
    # a zero-sum row is sent unscaled; an uncounted field does not count
    [ "$(data)" = "$(printf '1\t25\t75\n\t0\t0\n\t5\t-5\n3\t100\t0\n')" ]
    restart_stub
    # -1: every operand a y column; widget options in command-line order
    run_chart -1 -y 'Y "u"' -r 1:9 -K 3 -x Ex -t 'My chart' -m '5 #f00' -m 2.5,green -w 0.5 -b - v < nums
    [ "$status" -eq 0 ]
    grep -qxF '1 > Graph #auto -type aligned -y_label "Y \"u\"" -y_min 1 -y_max 9 -keep 3 -x_type number -x_label "Ex" -y_markers " {5 {#f00}} {2.5 {green}}" -barwidth 0.5 -y_names "V" -title "My chart" -hostname testhost -protocol 1 -client $client' "$STUB_TRANSCRIPT"
    restart_stub
    run_chart -r 7 - n v < nums
    [ "$(graph)" = "$(printf -- '-type line -y_max 7 -x_type number -x_label "N" -y_names "V"')" ]
    # a text x column: a bar chart without a bar width; -F shows the format
    printf ": !DB; DBCOLS='k\tv'; DBFMT='6n2\t4n';\n3\t1\nab\t2\n" > shown
    restart_stub
    run_chart -F < shown
    [ "$(graph)" = "$(printf -- '-type aligned -x_label "k" -y_names "v"')" ]
    [ "$(data)" = "$(printf '3.00\t1\n0.00\t2\n')" ]
    # -T: the time of reading, a line chart, no x label
    restart_stub
    before=$(date +%s)
    run_chart -T - v < shown
    [ "$status" -eq 0 ]
    [ "$(graph)" = "$(printf -- '-type line -x_type datetime -y_names "v"')" ]
    x=$(data | head -1 | cut -f1)
    [ "$x" -ge "$before" ] && [ "$x" -le "$(date +%s)" ]
}

@test "tqchart: no data, the -n text, a version 6 server" {
    printf '%s\n' "$SALES" > empty
    run_chart < empty
    [ "$status" -eq 1 ] && [ "$output" = "tqchart: No data to graph" ]
    run_chart -n 'Nothing %s here' < empty
    [ "$status" -eq 1 ] && [ "$output" = "Nothing %s here" ]
    restart_stub 6
    printf '%s\n1|2|3|x\n' "$SALES" > sales
    run_chart < sales
    [ "$status" -eq 1 ] && [ "$output" = "tqchart: Deskvane version 7 or later is required - version 6 is running" ]
    ! grep -q 'Graph' "$STUB_TRANSCRIPT"
}

@test "tqchart: an empty server line goes on, another one ends; a closed connection is 10" {
    printf '%s\n20240105|1|3|a\n' "$SALES" > sales
    stub_rules 'after /^$/ \nafter /^$/ %%done\n'
    restart_stub
    run_chart < sales
    [ "$status" -eq 0 ]
    stub_rules 'close /^$/\n'
    restart_stub
    run_chart < sales
    [ "$status" -eq 10 ]
}

@test "tqchart: -k and -K stream the rows from a pipe as KeepData lines" {
    stub_rules ''
    restart_stub
    run timeout 10 setsid -w sh -c "{ printf '%s\n' \"\$0\"; printf '20240105|1|3|a\n'; sleep 1; printf '20240106|2|4|b\n'; } | tqchart -K 5 - d a" "$SALES"
    [ "$status" -eq 0 ]
    grep -q '^1 > Graph #auto -type line -keep 5 -x_type date ' "$STUB_TRANSCRIPT"
    [ "$(grep -c KeepData "$STUB_TRANSCRIPT")" -eq 2 ]
    grep -qxF "$(printf '1 > graph0 KeepData "1704456000\t1"')" "$STUB_TRANSCRIPT"
    grep -qxF "$(printf '1 > graph0 KeepData "1704542400\t2"')" "$STUB_TRANSCRIPT"
    ! grep -q SendData "$STUB_TRANSCRIPT"
    # -k: after the input ends the chart waits for the server's line
    stub_rules 'after /KeepData "1704542400/ %%done\n'
    restart_stub
    run timeout 10 setsid -w sh -c "printf '%s\n20240105|1|3|a\n20240106|2|4|b\n' \"\$0\" | tqchart -k 1 - d a" "$SALES"
    [ "$status" -eq 0 ]
    [ "$(grep -c KeepData "$STUB_TRANSCRIPT")" -eq 2 ]
}

@test "tqchart: -R sends again when the data file changes, not when it stays" {
    mkdir -p dict db
    printf '%s\n' "DBSEP='|'" "DBCOLS='n|v'" "DBFMT='4n|4n'" > dict/pts.dc
    printf '1|2\n' > db/pts
    touch -d '2020-01-01' db/pts
    export APPL_PATH=$TEST_DIR
    stub_rules ''
    restart_stub
    timeout 20 setsid -w tqchart -R 1 pts n v & pid=$!
    wait_transcript '1 : 1	2'
    printf '3|4\n' > db/pts
    wait_transcript '1 : 3	4' 5
    [ "$(grep -c SendData "$STUB_TRANSCRIPT")" -eq 2 ]
    # left alone: no further sending
    sleep 2.5
    [ "$(grep -c SendData "$STUB_TRANSCRIPT")" -eq 2 ]
    kill "$pid"
    wait "$pid" || true
}

@test "tqchart: -R follows the table to a data file found earlier on DBTABDIR" {
    mkdir -p dict db1 db2
    printf '%s\n' "DBSEP='|'" "DBCOLS='n|v'" "DBFMT='4n|4n'" > dict/pts.dc
    printf '1|2\n' > db2/pts
    touch -d '2020-01-01' db2/pts
    export APPL_PATH=$TEST_DIR DBTABDIR='+:db1:db2'
    stub_rules ''
    restart_stub
    timeout 20 setsid -w tqchart -R 1 pts n v & pid=$!
    wait_transcript '1 : 1	2'
    # older than the file it replaces, and still sent: the table moved
    printf '5|6\n' > db1/pts
    touch -d '2019-01-01' db1/pts
    wait_transcript '1 : 5	6' 5
    kill "$pid"
    wait "$pid" || true
}
