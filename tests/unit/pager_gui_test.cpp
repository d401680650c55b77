#include "pager_gui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "env.h"
#include "gui.h"
#include "guistub.h"

using namespace velkor;

namespace {

// Pages of 15 lines over a text held in memory, each line "lN".
void lines(int n, std::string& data, bool first_read = true) {
    pager_configure(pager_program::choose);
    data.clear();
    for (int i = 0; i < n; ++i) data += "l" + std::to_string(i) + "\n";
    pager.text = fmemopen(data.data(), data.size(), "r");
    pager.items_per_page = 15;
    pager.head_len = 0;
    if (first_read) text_read_line();
}

}  // namespace

TEST(GuiSelectionList, SelectedLinesThenHighlightGroupsInOrderOfFirstAppearance) {
    std::string data;
    lines(40, data);
    pager_read_to_page(1);
    const std::string one = "1", b = "b";
    pager.pages[0].items[0].hilite = &one;
    pager.pages[0].items[2].hilite = &one;
    pager.pages[0].items[1].hilite = &b;
    pager.pages[0].items[3].selected = 1;
    pager.pages[1].items[1].selected = 1;  // data index 16
    pager.pages[1].items[1].hilite = &b;
    EXPECT_EQ(gui_selection_list(0, 0, 1, 14), "{4 17 } {{{1} 1 3} {{b} 2 17} }");
    // a range without marks or codes
    EXPECT_EQ(gui_selection_list(0, 4, 0, 9), "{}");
    // the range's own lines only
    EXPECT_EQ(gui_selection_list(1, 1, 1, 1), "{17 } {{{b} 17} }");
    pager_close();
}

TEST(GuiLocateLine, ReadsOnAndClampsToTheLastLine) {
    std::string data;
    lines(40, data);
    int page = 0, item = 0;
    EXPECT_TRUE(gui_locate_line(29, page, item));
    EXPECT_EQ(page, 1);
    EXPECT_EQ(item, 14);
    EXPECT_FALSE(gui_locate_line(100, page, item));
    EXPECT_EQ(page, 2);
    EXPECT_EQ(item, 9);
    EXPECT_FALSE(gui_locate_line(-1, page, item));
    pager_close();
}

// The widget asks for 15 lines from 0: the store reads ahead to the page
// of data index 29.  A later range is read on demand.
TEST(GuiLoop, SendDataReadsAheadOneMoreScreenful) {
    gui_stub stub({}, "after /^Choose / %SendData 0 15\n"
                      "after /^choose0 SendData 0 15$/ %exit\n", false);
    ASSERT_TRUE(stub.start());
    velkor::setenv("GUI_HOST", "127.0.0.1");
    velkor::setenv("GUI_PORT", stub.port_text().c_str());
    velkor::setenv("GUI_VERSION", "8");
    std::string data;
    lines(100, data, false);
    ASSERT_EQ(gui_pager_init(), 1);
    EXPECT_EQ(pager.npages, 1);
    EXPECT_EQ(gui_loop(), 0);
    EXPECT_EQ(pager.npages, 2);
    gui_send_data(30, 15);
    EXPECT_TRUE(stub.wait_for("1 > choose0 SendData 30 15"));
    gui_cleanup();
}
