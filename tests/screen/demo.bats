#!/usr/bin/env bats
# demo/run on a terminal: after its steps it opens the parts table in the
# table pager, which F3 leaves.  Without a built tqpage there is nothing to
# see, and the test is skipped.
load screen_helper

@test "on a terminal the demo ends in the table pager, and F3 leaves it" {
    [ -x "$VELKOR_BIN/tqpage" ] || skip "tqpage is not built"
    screen_start "$VELKOR_SOURCE/demo/run" "$VELKOR_BUILD" "$TEST_DIR/copy"
    screen_wait 'P300 +Cabinet lock' 20
    screen_keys F3
    screen_wait_exit 10
    # The pager was opened on the demo's copy, after the last step.
    [ "$(grep '^P200|' copy/db/parts)" = "P200|Hinge, brass|3.40|219" ]
}
