#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pager_screen.h"

using namespace velkor;

namespace {

// Pages of a text store read from memory (items_per_page lines each,
// form feeds breaking them early when paging by form feed).
class PrintOut : public testing::Test {
protected:
    void load(const std::string& text, int per_page, bool ff) {
        pager_configure(pager_program::scroll);
        pager.items_per_page = per_page;
        pager.head_len = 0;
        pager.ff_paging = ff;
        data_ = text;
        pager.text = fmemopen(data_.data(), data_.size(), "r");
        ASSERT_TRUE(text_read_line());
        pager_read_to_page(100);
    }
    std::string print(int first, int last, int* pages = nullptr) {
        char* buf = nullptr;
        std::size_t len = 0;
        FILE* f = open_memstream(&buf, &len);
        const int n = pager_print_write(f, first, last);
        std::fclose(f);
        if (pages) *pages = n;
        std::string s(buf, len);
        std::free(buf);
        return s;
    }
    void TearDown() override { pager_close(); }
    std::string data_;
};

TEST_F(PrintOut, AShortPageIsFollowedByAFormFeedExceptTheLastOfTheRange) {
    load("a\nb\fc\nd\ne\nf\ng\n", 3, true);
    ASSERT_EQ(pager.npages, 3);  // [a b] [c d e] [f g]
    int n = 0;
    EXPECT_EQ(print(0, 2, &n), "a\nb\n\fc\nd\ne\nf\ng\n");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(print(0, 0), "a\nb\n");  // the last of the range: no form feed
    EXPECT_EQ(print(1, 2), "c\nd\ne\nf\ng\n");
}

TEST_F(PrintOut, HeaderLinesComeFirst) {
    load("x\ny\n", 5, false);
    pager.header = {"Head one", "Head two"};
    EXPECT_EQ(print(0, 0), "Head one\nHead two\nx\ny\n");
}

}  // namespace
