// tqarrange's ordering: a row is picked up and put down at the pointer,
// the rows between shifting one place toward its old place.
#include <utility>
#include <vector>

#include "pager_screen.h"

namespace velkor {

namespace {

pager_line* items_of(int page) { return pager.pages[page].items.get(); }

// The last place of a page.  Every page but the last is full; the
// picked row's place may be empty meanwhile, so the last page is scanned
// from its end.
int last_of(int page) {
    int last = pager.items_per_page - 1;
    if (page == pager.npages - 1)
        while (last > 0 && !items_of(page)[last].text) --last;
    return last;
}

}  // namespace

void pick_shift_down(int page, int first, int last) {
    pager_line* items = items_of(page);
    for (int i = last; i > first; --i) items[i] = std::move(items[i - 1]);
}

void pick_shift_up(int page, int first, int last) {
    pager_line* items = items_of(page);
    for (int i = first; i < last; ++i) items[i] = std::move(items[i + 1]);
}

void pick_move_item(int fp, int fi, int tp, int ti) {
    const int head = pager.page_head;
    if (tp == fp) {
        if (ti < fi) pick_shift_down(fp, ti, fi);
        else if (ti > fi) pick_shift_up(fp, fi, ti);
    } else if (tp < fp) {
        pick_shift_down(fp, head, fi);
        for (int p = fp - 1; p >= tp; --p) {
            const int last = last_of(p);
            items_of(p + 1)[head] = std::move(items_of(p)[last]);
            pick_shift_down(p, p == tp ? ti : head, last);
        }
    } else {
        // The last places are taken before any slot is freed.
        std::vector<int> last(tp - fp + 1);
        for (int p = fp; p <= tp; ++p) last[p - fp] = last_of(p);
        pick_shift_up(fp, fi, last[0]);
        for (int p = fp + 1; p <= tp; ++p) {
            items_of(p - 1)[last[p - 1 - fp]] = std::move(items_of(p)[head]);
            pick_shift_up(p, head, p == tp ? ti : last[p - fp]);
        }
    }
}

void pick_put() {
    const int idx = pager_current_index();
    if (idx < 0 || !pager_item(pager.cur_page, idx)) {
        beep();
        return;
    }
    const char* message;
    if (pager.picked_page < 0) {
        pager.picked_page = pager.cur_page;
        pager.picked_index = idx;
        message = "Item selected";
        slk_set(5, "Put Down", 1);
    } else {
        pager_line saved = std::move(items_of(pager.picked_page)[pager.picked_index]);
        pick_move_item(pager.picked_page, pager.picked_index, pager.cur_page, idx);
        items_of(pager.cur_page)[idx] = std::move(saved);
        pager.picked_page = pager.picked_index = -1;
        message = "Item moved";
        slk_set(5, "Pick Up", 1);
    }
    slk_noutrefresh();
    const int first = pager.first_line;
    pager.first_line = -1;
    pager_show(pager.cur_page, first, pager.offset, idx);
    pager_message(message);
}

}  // namespace velkor
