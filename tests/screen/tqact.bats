#!/usr/bin/env bats
# tqact on a terminal without a method: the user chooses it with the real
# tqpicker over the meth_list table, and the chosen method runs through the
# stand-in actrun.
load screen_helper

@test "tqact lets the user choose the method with tqpicker, then runs it" {
    cp -R "$FIXTURES/methods" app
    mkdir -p qv/bin
    ln -s "$VELKOR_SOURCE/tests/stand-ins/actrun" qv/bin/actrun
    export APPL_PATH=$TEST_DIR/app QVhome=$TEST_DIR/qv ACTRUN_LOG=$TEST_DIR/log LOGNAME=tester
    unset GUI_ENABLED DISPLAY METHDIR TITLE
    # The terminal on descriptor 3 alone: the method's output goes to out.
    screen_start sh -c 'tqact orders 3>&1 >out'
    screen_wait 'Please choose the method'
    screen_wait '^\+ Edit +approve +Approve the orders'
    screen_wait '^  Print +approve'
    # The third method of the list: note, of the class Edit.
    screen_keys Down Down
    screen_wait '^\+ Edit +note'
    screen_keys Enter
    screen_wait_exit
    [ "$(cat out)" = noted ]
    grep -Fxq 'arg note' log
    grep -Fxq 'arg Note on the orders' log
    grep -Fxq 'env INTERACTIVE=TRUE' log
}
