// The texts of Menu's GUI front end: button labels of submenus, the
// actions that start Menu itself, the command of a terminal window, the
// shell window's title and the process ids ExitClient may hang up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guitext.h"
#include "menu.h"

using namespace velkor::menus;

TEST(GuiText, SubmenuButtonsCapitaliseEachWordOfTheBaseName) {
    EXPECT_EQ(submenu_button("sub/stock_room.menu"), "Stock_Room");
    EXPECT_EQ(submenu_button("orders"), "Orders");
    // Only the final .menu is dropped, so .v1 stays and counts as a word; the y after the digit 2
    // stays small.
    EXPECT_EQ(submenu_button("a/b/x2y-zed.v1.menu"), "X2y-Zed.V1");
}

TEST(GuiText, MenuActionsCarryTheBarAndShellSwitches) {
    // The second argument works inversely: -s appears when it is false.
    EXPECT_EQ(exec_menu_action(false, true, "sub/c"), "exec Menu sub/c");
    EXPECT_EQ(exec_menu_action(true, true, "bar"), "exec Menu -b bar");
    EXPECT_EQ(exec_menu_action(true, false, "bar"), "exec Menu -b -s bar");
}

TEST(GuiText, TheTerminalWindowsCommandByTheFlags) {
    const struct {
        unsigned flags;
        // The shell applies redirections left to right: 3 must copy the old stdout before >&4
        // moves it, and 4 may close only after 2 has copied it. With OPT_PAUSE alone, the
        // parentheses keep an exit in the command from skipping the pause.
        const char* command;
    } cases[] = {
        {0, "LOGNAME=bob ; export LOGNAME; { a; b; } 3>&1"},
        {OPT_WINDOW, "LOGNAME=bob ; export LOGNAME; { a; b; } 3>&1 2>&4 4>&-"},
        {OPT_WINDOW | OPT_PAUSE, "LOGNAME=bob ; export LOGNAME; { a; b; } 3>&1 >&4 2>&4 4>&-"},
        {OPT_PAUSE, "LOGNAME=bob ; export LOGNAME; (a; b) 3>&1; pause"},
    };
    for (const auto& c : cases) EXPECT_EQ(needtty_command("a; b", c.flags, "bob"), c.command) << c.flags;
    EXPECT_EQ(needtty_command("a", 0, nullptr), "LOGNAME= ; export LOGNAME; { a; } 3>&1");
}

TEST(GuiText, ShellWindowTitle) {
    EXPECT_EQ(shell_window_title("Demo", "h1"), "Demo Shell (host h1)");
    EXPECT_EQ(shell_window_title("", "h1"), "Shell (host h1)");
    EXPECT_EQ(shell_window_title(nullptr, "h1"), "Shell (host h1)");
}

TEST(GuiText, ExitClientTakesOnlyDecimalIdsAboveOne) {
    // Signs and trailing letters reject the whole word, and 2147483648, one above the largest
    // 32-bit pid_t, is dropped instead of wrapping. To kill(), 0 or -5 would mean a process group.
    EXPECT_EQ(exit_client_ids(" 0 1 -5 1x abc +7 2\t345 99999999999 2147483647 2147483648 "),
              (std::vector<pid_t>{2, 345, 2147483647}));
    EXPECT_TRUE(exit_client_ids("").empty());
}
