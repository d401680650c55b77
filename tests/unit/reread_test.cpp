/*
 * Tests when a pager reloads its data and how it finds its place and marks again afterwards. The
 * refresh rules reach the clock, file times, alarm, reload and condition through the refresh_sys
 * table, which the fixture fills with fakes, so a test moves time by assigning it. All tests work
 * on the one global pager: they configure it first and then set the fields they need. The later
 * tests cover remembered marks and the search for a line that has moved.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scroll.h"

using namespace velkor;

namespace {

// A fake clock, file system and alarm for the refresh rules.
std::time_t fake_now = 0;
// Maps a path to its modification time; a path not in the map is a file that does not exist.
std::map<std::string, std::time_t> fake_files;
// Seconds of each alarm request in order, so back() is the latest; 0 cancels a pending alarm.
std::vector<unsigned> alarms;
int reloads = 0;
bool condition = false;

std::time_t now_fn() { return fake_now; }
bool mtime_fn(const char* path, std::time_t& out) {
    auto it = fake_files.find(path);
    if (it == fake_files.end()) {
        // Sets errno as a failed stat would, so the code can tell a missing file from other
        // errors.
        errno = ENOENT;
        return false;
    }
    out = it->second;
    return true;
}
unsigned alarm_fn(unsigned s) {
    alarms.push_back(s);
    return 0;
}
void reload_fn() { ++reloads; }
int test_fn(const char*) { return condition ? 1 : 0; }

class Refresh : public testing::Test {
protected:
    void SetUp() override {
        saved_ = refresh_sys;
        // Filled by position, so the order must follow the members of refresh_system.
        refresh_sys = {now_fn, mtime_fn, alarm_fn, reload_fn, test_fn};
        pager_configure(pager_program::tqpage);
        fake_now = 1000;
        fake_files.clear();
        alarms.clear();
        reloads = 0;
        condition = false;
    }
    // The table is global; without this, later tests would keep running on the fake clock.
    void TearDown() override { refresh_sys = saved_; }
    // One check at time t.
    void check_at(std::time_t t, bool forced = false) {
        fake_now = t;
        refresh_check(forced);
    }
    refresh_system saved_;
};

TEST_F(Refresh, AFileModifiedInTheCurrentSecondIsReloadedOnceASecondLater) {
    pager.refresh_interval = 5;
    pager.watch_path = "f";
    fake_files["f"] = 900;
    refresh_start();
    // The file's time 900 lies before the start, so the stamp is the start time itself.
    EXPECT_EQ(pager.change_stamp, 1000);
    check_at(1004);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(alarms.back(), 1u);  // the time left, never 0

    fake_files["f"] = 1005;
    // More could be written within the same second, and a reload now would miss it. The stamp
    // drops to 0, the last check stays at 1000, and a one-second alarm brings the next try.
    check_at(1005);  // modified this very second: postponed
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(pager.change_stamp, 0);
    EXPECT_EQ(alarms.back(), 1u);
    EXPECT_EQ(pager.last_check, 1000);

    // The fake alarm sends no signal, so its flag is raised by hand.
    pager.alarm_flag = 1;
    check_at(1006);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(pager.change_stamp, 1006);
    EXPECT_EQ(alarms.back(), 5u);

    // Five seconds after the check at 1006, so a check is due, but the file's time 1005 is older
    // than the stamp.
    check_at(1011);  // not modified again
    EXPECT_EQ(reloads, 1);
    fake_files["f"] = 1012;
    check_at(1016);
    EXPECT_EQ(reloads, 2);
}

TEST_F(Refresh, StartStampsAndAVanishedFile) {
    pager.refresh_interval = 2;
    pager.watch_path = "f";
    fake_files["f"] = 1000;  // modified in the start's second
    refresh_start();
    // One second past the file's own time, so the contents just shown do not count as new.
    EXPECT_EQ(pager.change_stamp, 1001);
    EXPECT_TRUE(pager.always_show);

    fake_files.clear();  // gone: modified now at every check
    check_at(1002);
    EXPECT_EQ(reloads, 0);
    pager.alarm_flag = 1;
    // The missing file counts as modified now, which postponed the reload at 1002; the raised flag
    // lets this check go through.
    check_at(1003);
    EXPECT_EQ(reloads, 1);
    check_at(1005);
    EXPECT_EQ(reloads, 1);  // postponed again
    pager.alarm_flag = 1;
    check_at(1006);
    EXPECT_EQ(reloads, 2);

    pager_configure(pager_program::tqpage);
    pager.watch_path = "missing";
    refresh_start();
    EXPECT_EQ(pager.change_stamp, 0);
}

TEST_F(Refresh, AForcedCheckReloadsAtOnceAndStampsTheNextSecond) {
    pager.refresh_interval = 10;
    pager.watch_path = "f";
    fake_files["f"] = 900;
    refresh_start();
    fake_files["f"] = 1003;
    // Seven seconds before a check is due, and in the file's own second: a forced check waits for
    // neither.
    fake_now = 1003;
    refresh_force(false);
    EXPECT_EQ(reloads, 1);
    // Stamped a second ahead, or the file's time 1003 would count as a change again on the next
    // call.
    EXPECT_EQ(pager.change_stamp, 1004);
    refresh_force(false);  // nothing new
    EXPECT_EQ(reloads, 1);
    refresh_force(true);  // forget: counts as changed
    EXPECT_EQ(reloads, 2);
}

TEST_F(Refresh, AWatchedConditionReloadsWhileItHolds) {
    pager.refresh_interval = 3;
    // The command is not run here; test_fn ignores it and answers from condition.
    pager.watch_command = "[ -s x ]";
    refresh_start();
    check_at(1003);
    EXPECT_EQ(reloads, 0);
    condition = true;
    check_at(1006);
    // Unlike a file change, a condition that still holds triggers again at each check due, hence
    // two reloads.
    check_at(1009);
    EXPECT_EQ(reloads, 2);
}

TEST_F(Refresh, APureIntervalReloadsAtEachCheckDue) {
    // With neither a file nor a command to watch, the elapsed interval alone is the reason to
    // reload.
    pager.refresh_interval = 4;
    refresh_start();
    check_at(1002);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(alarms.back(), 2u);  // the interval less the time since the last check
    check_at(1004);
    EXPECT_EQ(reloads, 1);
}

TEST_F(Refresh, NestedSuspensionsRestoreTheOutermostIntervalOrTheDeferredOne) {
    pager.refresh_interval = 7;
    refresh_start();
    // Suspending returns the interval in force and sets it to 0, so a nested call gets 0. Resuming
    // in reverse order thus leaves refresh off until the outermost value comes back.
    const int outer = refresh_suspend();
    EXPECT_EQ(outer, 7);
    EXPECT_EQ(alarms.back(), 0u);
    const int inner = refresh_suspend();
    EXPECT_EQ(inner, 0);
    refresh_resume(inner);
    EXPECT_EQ(pager.refresh_interval, 0);
    refresh_resume(outer);
    EXPECT_EQ(pager.refresh_interval, 7);

    const int a = refresh_suspend();
    const int b = refresh_suspend();
    // While suspended, a new interval is put aside. Resuming b changes nothing, and resuming a
    // installs 3 in place of the saved 7.
    refresh_set_interval(3);
    EXPECT_EQ(pager.refresh_interval, 0);
    refresh_resume(b);
    EXPECT_EQ(pager.refresh_interval, 0);
    refresh_resume(a);
    EXPECT_EQ(pager.refresh_interval, 3);
    // -1 stands for nothing put aside, as 0 is itself a valid interval.
    EXPECT_EQ(pager.deferred_interval, -1);
    refresh_set_interval(9);
    EXPECT_EQ(pager.refresh_interval, 9);
}

// Rows of a table with columns Id|Name|Other split at "|".
std::vector<std::string_view> row(std::string_view s, std::vector<std::string_view>& out) {
    // The views point into s, so the text must outlive them; the string literals used here do.
    split_views(s, '|', out);
    return out;
}

TEST(Reselect, MatchesByKeyColumnsInOrderAndTakesEachEntryOnce) {
    pager_configure(pager_program::tqpicker);
    pager.table.reset(new db_table);
    pager.table->sep = '|';
    // Compares Id and Other and ignores Name, so a renamed row still finds its mark.
    pager.key_columns = {0, 2};
    // The second argument is the mark handed back on a match. The newline is not part of the last
    // key: "a|q|1" matches this entry below.
    reselect_remember("a|x|1\n", 3);
    reselect_remember("b|y|2", 2);
    reselect_remember("c|z|3", 1);
    std::vector<std::string_view> f;
    EXPECT_EQ(reselect_match(row("a|other|2", f)), 0);  // one key differs
    EXPECT_EQ(reselect_match(row("b|new|2", f)), 2);
    // A match removes its entry, so a duplicate row gets 0 instead of the same mark again.
    EXPECT_EQ(reselect_match(row("b|new|2", f)), 0);    // taken once
    EXPECT_EQ(reselect_match(row("a|q|1", f)), 3);
    EXPECT_EQ(reselect_match(row("c|q|3", f)), 1);
    EXPECT_TRUE(pager.remembered.empty());
    pager.table.reset();
}

TEST(Reselect, WithoutKeyColumnsTheFirstRowsTakeTheMarksInOrder) {
    pager_configure(pager_program::tqpicker);
    reselect_remember("a|x", 1);
    reselect_remember("b|y", 2);
    std::vector<std::string_view> f;
    // Without keys the contents are not compared; the next remembered mark goes to whichever row
    // comes first.
    EXPECT_EQ(reselect_match(row("z|z", f)), 1);
    EXPECT_EQ(reselect_match(row("q|q", f)), 2);
    EXPECT_EQ(reselect_match(row("q|q", f)), 0);
}

// choose's store of text lines, read from memory.
class Refind : public testing::Test {
protected:
    void SetUp() override {
        pager_configure(pager_program::choose);
        // With five lines a page, line n counted from 0 is page n / 5, index n % 5.
        pager.items_per_page = 5;
        pager.head_len = 0;
    }
    void TearDown() override { pager_close(); }
    void input(int before, int after) {
        data_.clear();
        for (int i = 0; i < before; ++i) data_ += "x" + std::to_string(i) + "\n";
        data_ += "old\n";
        for (int i = 0; i < after; ++i) data_ += "y" + std::to_string(i) + "\n";
        // The stream reads straight from data_, which must stay unchanged until the stream is
        // closed; hence a member and not a local.
        pager.text = fmemopen(data_.data(), data_.size(), "r");
        // The first line has to be read before the pages are filled.
        ASSERT_TRUE(text_read_line());
        pager_read_to_page(0);
    }
    std::string data_;
};

TEST_F(Refind, FindsTheLineWithinTenLinesEitherWayAcrossPages) {
    // The old place is page 0 line 1; the line moved 10 forward (page 2).
    input(11, 3);
    int page = 0, index = 1;
    EXPECT_TRUE(refind_line("old", page, index));
    EXPECT_EQ(page, 2);
    EXPECT_EQ(index, 1);

    // Moved 10 back from page 2 line 2 (index 12) to index 2.
    TearDown();
    // The old stream is closed first, because input() rewrites the buffer it reads from.
    SetUp();
    input(2, 20);
    // The search starts from page 2, so the pages up to it have to be loaded.
    pager_read_to_page(2);
    page = 2;
    index = 2;
    EXPECT_TRUE(refind_line("old", page, index));
    EXPECT_EQ(page, 0);
    EXPECT_EQ(index, 2);
}

TEST_F(Refind, ElevenLinesAwayIsNotFound) {
    input(12, 3);
    int page = 0, index = 1;
    EXPECT_FALSE(refind_line("old", page, index));
    EXPECT_EQ(page, 0);
    EXPECT_EQ(index, 1);
}

}  // namespace
