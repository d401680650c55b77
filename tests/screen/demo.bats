#!/usr/bin/env bats
# The demo application on a terminal: demo/run ends in its main menu, and
# the road of one request runs from a menu option through the method
# browser, a method's form and a table change to the option's audit line.
load screen_helper

# A copy of the demo application in the test's directory, as demo/run
# makes it.
demo_copy() {
    cp -RL "$VELKOR_SOURCE/demo" app && rm app/run
    export APPL_PATH=$TEST_DIR/app QVhome=$TEST_DIR/app APPL_NAME=demo
}

@test "the demo ends in its main menu; Browse parts, restock through its form, F3 twice" {
    [ -x "$VELKOR_BIN/actodeck" ] || skip "actodeck is not built"
    screen_start "$VELKOR_SOURCE/demo/run" "$VELKOR_BUILD" "$TEST_DIR/copy"
    screen_wait 'Demo application' 20
    screen_wait '\+ Browse parts'
    screen_keys Enter
    screen_wait 'P300 +Cabinet lock' 10
    # The last step left P200 at 219 and P210 at 135: both chosen, the
    # restock method asks how many came in.
    screen_wait '^\+ P100 '
    screen_keys Down Down Down F5 Down F5
    screen_wait '^\+ P210 '
    screen_keys F8
    screen_wait 'x Restock +x'
    screen_keys R
    screen_wait 'Quantity received'
    screen_keys F7
    screen_type 50
    screen_keys F8
    # The reloaded table, the pointer on the same part.
    screen_wait 'P210 +Door handle +12\.90 +185'
    screen_wait 'P200 +Hinge, brass +3\.40 +269'
    screen_wait '^\+ P210 '
    # A second method gets the row the pointer found again.
    screen_keys F5 F8
    screen_wait 'x Count +x'
    screen_keys C
    screen_wait '1 part\(s\) chosen'
    screen_keys F3
    screen_wait '\+ Browse parts'
    screen_keys F3
    screen_wait_exit 10
    [ "$(grep '^P200|' copy/db/parts)" = "P200|Hinge, brass|3.40|269" ]
    [ "$(tail -2 copy/stock.log)" = "$(printf 'Change P200: stock 219 -> 269\nChange P210: stock 135 -> 185')" ]
    [ "$(cut -f 5- copy/menu.trail)" = "$(printf '0\tBrowse parts')" ]
}

@test "the road of one request: option, chosen row, the method's form, the change, the audit line" {
    demo_copy
    cd app
    printf '%s\n' 'menu Road' 'option Restock a part' 'action tqact -s parts restock' 'clear' 'audit' >road.menu
    screen_start sh -c 'cd app && MENUDIR=. MENU_AUDIT=$PWD/menu.trail exec Menu road'
    screen_wait 'Restock a part'
    screen_keys Enter
    # The runner lets the user choose the row, the method asks for the
    # quantity.
    screen_wait 'P200'
    screen_keys Down Enter
    screen_wait 'Quantity received'
    screen_keys F7
    screen_type 25
    screen_keys F8
    screen_wait 'Restock a part'
    screen_keys F3
    screen_wait_exit
    [ "$(cat stock.log)" = "Change P110: stock 9100 -> 9125" ]
    grep -q '^P110|' db/parts
    [ "$(grep '^P110|' db/parts | cut -d'|' -f4)" = 9125 ]
    [ "$(cut -f 5- menu.trail)" = "0${T}Restock a part" ]
}

@test "without a terminal the demo prints its steps as before" {
    run "$VELKOR_SOURCE/demo/run" "$VELKOR_BUILD" "$TEST_DIR/copy" </dev/null
    [ "$status" -eq 0 ]
    [[ $output == *"Change P300: stock 12 -> 112"* ]]
    [[ $output != *"main menu"* ]]
}
