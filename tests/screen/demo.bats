#!/usr/bin/env bats
# demo/run on a terminal: after its steps it opens the parts table in the
# method browser, where restocking the chosen parts changes their stock and
# the reloaded table keeps the pointer on the same part.
load screen_helper

@test "on a terminal the demo ends in actodeck, where restock changes the chosen parts" {
    [ -x "$VELKOR_BIN/actodeck" ] || skip "actodeck is not built"
    screen_start "$VELKOR_SOURCE/demo/run" "$VELKOR_BUILD" "$TEST_DIR/copy"
    screen_wait 'P300 +Cabinet lock' 20
    # The last step left P200 at 219 and P210 at 135.
    screen_wait '^\+ P100 '
    screen_keys Down Down Down F5 Down F5
    screen_wait '^\+ P210 '
    screen_keys F8
    screen_wait 'x Restock +x'
    screen_keys R
    screen_wait 'P210 +Door handle +12\.90 +235'
    screen_wait 'P200 +Hinge, brass +3\.40 +319'
    screen_wait '^\+ P210 '
    screen_keys F3
    screen_wait_exit 10
    [ "$(grep '^P200|' copy/db/parts)" = "P200|Hinge, brass|3.40|319" ]
}
