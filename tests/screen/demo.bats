#!/usr/bin/env bats
# The demo application on a terminal: demo/run ends in its main menu, and
# the road of one request runs from a menu option through a method's form
# and a table change to the option's audit line.
load screen_helper

# A copy of the demo application in the test's directory, as demo/run
# makes it.
demo_copy() {
    cp -RL "$VELKOR_SOURCE/demo" app && rm app/run
    export APPL_PATH=$TEST_DIR/app QVhome=$TEST_DIR/app APPL_NAME=demo
}

@test "on a terminal the demo ends in its main menu; Browse parts opens the parts table" {
    screen_start "$VELKOR_SOURCE/demo/run" "$VELKOR_BUILD" "$TEST_DIR/copy"
    screen_wait 'Demo application' 20
    screen_wait 'Browse parts'
    if [ -x "$VELKOR_BIN/actodeck" ]; then
        screen_keys Enter
        screen_wait 'P300 +Cabinet lock' 10
        screen_keys F3
        screen_wait 'Browse parts'
        grep -q "0${T}Browse parts\$" copy/menu.trail
    fi
    screen_keys F3
    screen_wait_exit 10
    # The menu ran on the demo's copy, after the last step.
    [ "$(grep '^P200|' copy/db/parts)" = "P200|Hinge, brass|3.40|219" ]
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
