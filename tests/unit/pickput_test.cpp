#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scroll.h"

using namespace velkor;

namespace {

// Rows r1..rN in pages of per_page items.
void store(int rows, int per_page) {
    pager_configure(pager_program::tqarrange);
    pager.items_per_page = per_page;
    pager.pages.clear();
    pager.pages.resize((rows + per_page - 1) / per_page);
    pager.npages = static_cast<int>(pager.pages.size());
    for (int r = 0; r < rows; ++r) {
        pager_page& pg = pager.pages[r / per_page];
        if (!pg.items) pg.items.reset(new pager_line[per_page + 1]);
        const std::string s = "r" + std::to_string(r + 1);
        pg.items[r % per_page].text.reset(new char[s.size() + 1]);
        std::memcpy(pg.items[r % per_page].text.get(), s.c_str(), s.size() + 1);
    }
}

// The put-down of tqarrange: the picked row saved, the rest shifted, the
// row put at the target.
void move(int fp, int fi, int tp, int ti) {
    pager_line saved = std::move(pager.pages[fp].items[fi]);
    pick_move_item(fp, fi, tp, ti);
    pager.pages[tp].items[ti] = std::move(saved);
}

// The pages as "r1 r2 r3|r4 ...".
std::string order() {
    std::string s;
    for (int p = 0; p < pager.npages; ++p) {
        if (p) s += '|';
        for (int i = 0; i < pager.items_per_page && pager.pages[p].items[i].text; ++i) {
            if (i) s += ' ';
            s += pager.pages[p].items[i].text.get();
        }
    }
    return s;
}

TEST(PickMove, TheRowLandsAtTheTargetAndTheRowsBetweenShift) {
    struct Case {
        int rows, per_page, fp, fi, tp, ti;
        const char* want;
    } cases[] = {
        {5, 10, 0, 1, 0, 4, "r1 r3 r4 r5 r2"},        // later on the same page
        {5, 10, 0, 4, 0, 1, "r1 r5 r2 r3 r4"},        // earlier on the same page
        {5, 10, 0, 2, 0, 2, "r1 r2 r3 r4 r5"},        // the same row
        {7, 3, 0, 1, 1, 2, "r1 r3 r4|r5 r6 r2|r7"},   // onto the next page
        {10, 3, 0, 0, 3, 0, "r2 r3 r4|r5 r6 r7|r8 r9 r10|r1"},  // across several pages
        {10, 3, 3, 0, 0, 1, "r1 r10 r2|r3 r4 r5|r6 r7 r8|r9"},  // back across several pages
        {8, 3, 2, 1, 1, 0, "r1 r2 r3|r8 r4 r5|r6 r7"},          // back one page
        {13, 3, 0, 1, 2, 2, "r1 r3 r4|r5 r6 r7|r8 r9 r2|r10 r11 r12|r13"},
    };
    for (const Case& c : cases) {
        store(c.rows, c.per_page);
        move(c.fp, c.fi, c.tp, c.ti);
        EXPECT_EQ(order(), c.want) << c.fp << "," << c.fi << " -> " << c.tp << "," << c.ti;
    }
}

}  // namespace
