/*
 * Checks the pure logic behind joining and fusing two tables, with columns, keys and formats
 * written inline. The merge half turns operands into a plan of column indexes, writes header lines
 * for chosen output columns, and indexes key values to row chains. The fuse half lays out the
 * union of two tables' columns, picks a width for each, and maps input columns to output
 * positions. Columns and rows count from 0, while a merge_col names its table as 1 or 2.
 */
#include "join.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace velkor;

namespace {

using fault = merge_plan::fault;
using ops = std::vector<std::string_view>;

// Name and Code occur in both tables but in opposite order: Name is 1 and Code 2 here, Code 0 and
// Name 2 in T2. That lets the default join test tell which table's order decides; reordering
// either list changes most expected indexes below.
const vec T1 = {"Id", "Name", "Code", "Qty"};
const vec T2 = {"Code", "Desc", "Name"};

merge_plan plan(const ops& operands) { return merge_plan_for(T1, T2, operands); }

TEST(MergePlan, DefaultJoinColumnIsFirstOfTable2InTable1) {
    // Code comes before Name in table 2, so Code is the join column even
    // though Name comes first in table 1.
    for (const ops& o : {ops{}, ops{"-o", "Id"}}) {
        merge_plan p = plan(o);
        ASSERT_EQ(p.error, fault::none);
        EXPECT_EQ(p.join1, 2);
        EXPECT_EQ(p.join2, 0);
    }
    merge_plan p = merge_plan_for({"A", "B"}, {"C", "D"}, ops{});
    EXPECT_EQ(p.error, fault::no_join_column);
}

TEST(MergePlan, DefaultOutputColumns) {
    merge_plan p = plan({});
    ASSERT_EQ(p.error, fault::none);
    // Table 1's columns come first without its join column (Id, Name, Qty), then the join column
    // Code from table 1, then table 2 without its own Code. Name is not the join column, so it
    // appears once from each table. need1 and need2 are the highest index used plus one: 3 + 1 = 4
    // and 2 + 1 = 3.
    const std::vector<merge_col> want = {{1, 0}, {1, 1}, {1, 3}, {1, 2}, {2, 1}, {2, 2}};
    EXPECT_EQ(p.out, want);
    EXPECT_EQ(p.need1, 4);
    EXPECT_EQ(p.need2, 3);
}

TEST(MergePlan, ExplicitJoinColumns) {
    struct Case {
        ops operands;
        int join1, join2;
    };
    // One name before -o is looked up in both tables; with two, the first belongs to table 1 and
    // the second to table 2. Id and Code thus give index 0 in each, although the names differ.
    const std::vector<Case> cases = {
        {{"Name"}, 1, 2},
        {{"Name", "-o", "Id"}, 1, 2},
        {{"Code", "Name"}, 2, 2},
        {{"Id", "Code", "-o", "Qty"}, 0, 0},
    };
    for (const Case& c : cases) {
        merge_plan p = plan(c.operands);
        ASSERT_EQ(p.error, fault::none) << c.operands[0];
        EXPECT_EQ(p.join1, c.join1) << c.operands[0];
        EXPECT_EQ(p.join2, c.join2) << c.operands[0];
    }
}

TEST(MergePlan, Faults) {
    struct Case {
        ops operands;
        fault error;
        std::string column;
    };
    // Table 1 is checked before table 2: Nope is in neither and is reported as unknown_join1,
    // while Qty, which only table 1 has, gets as far as unknown_join2. The column text is filled
    // for unknown names and stays empty for usage errors.
    const std::vector<Case> cases = {
        {{"Qty"}, fault::unknown_join2, "Qty"},
        {{"Desc"}, fault::unknown_join1, "Desc"},
        {{"Code", "Qty"}, fault::unknown_join2, "Qty"},
        // A bad join column is found before the shape of what follows.
        {{"Nope", "-o"}, fault::unknown_join1, "Nope"},
        {{"Code", "-o"}, fault::usage, ""},
        {{"-o"}, fault::usage, ""},
        {{"Code", "Name", "Id"}, fault::usage, ""},
        {{"Code", "Name", "-x", "Id"}, fault::usage, ""},
        {{"-x", "Id"}, fault::usage, ""},
        {{"-o", "Id", "Nope"}, fault::unknown_output, "Nope"},
    };
    for (const Case& c : cases) {
        merge_plan p = plan(c.operands);
        EXPECT_EQ(p.error, c.error) << c.operands[0] << " " << c.operands.size();
        EXPECT_EQ(p.column, c.column) << c.operands[0];
    }
}

TEST(MergePlan, OutputColumnsPreferTable1) {
    merge_plan p = plan({"-o", "Desc", "Name", "Code"});
    ASSERT_EQ(p.error, fault::none);
    const std::vector<merge_col> want = {{2, 1}, {1, 1}, {1, 2}};
    EXPECT_EQ(p.out, want);
    EXPECT_EQ(p.need1, 3);  // join column Code, index 2
    EXPECT_EQ(p.need2, 2);
}

TEST(MergePlan, OutputListLimit) {
    // The operands are string views into these strings, so names must outlive o and keep its
    // elements in place. The list starts one over the limit; dropping one operand leaves exactly
    // MERGE_MAXCOLS. Repeating Id is accepted, since output columns need not be distinct.
    std::vector<std::string> names(MERGE_MAXCOLS + 1, "Id");
    ops o = {"-o"};
    for (const auto& n : names) o.push_back(n);
    EXPECT_EQ(plan(o).error, fault::usage);
    o.pop_back();
    merge_plan p = plan(o);
    EXPECT_EQ(p.error, fault::none);
    EXPECT_EQ(p.out.size(), MERGE_MAXCOLS);
}

TEST(MergeHeader, NamesLabelsFormats) {
    const vec n1 = {"Id", "Code"}, f1 = {"5n", "4s"};
    // Only one format is given for two columns, so Desc has none and leaves an empty field between
    // two separators in the fmt line below.
    const vec n2 = {"Code", "Desc"}, l2 = {"Kode", "Description"}, f2 = {"6s"};
    const table_cols t1{&n1, &n1, &f1, 2, false};
    const table_cols t2{&n2, &l2, &f2, 1, true};
    const std::vector<merge_col> out = {{1, 0}, {1, 1}, {2, 1}, {2, 0}};

    // The prefix goes on table 2's column names but not on its labels, and table 1's names stay
    // bare. One table with labels is enough for a hdr line; table 1 then supplies its names as
    // labels.
    merge_header_text h = merge_header(t1, t2, out, "t2_", '|');
    EXPECT_EQ(h.cols, "Id|Code|t2_Desc|t2_Code");
    EXPECT_TRUE(h.with_hdr);
    EXPECT_EQ(h.hdr, "Id|Code|Description|Kode");
    EXPECT_TRUE(h.with_fmt);
    EXPECT_EQ(h.fmt, "5n|4s||6s");

    // Neither table has labels or formats: neither list is written.
    const table_cols b1{&n1, &n1, &f1, 0, false};
    const table_cols b2{&n2, &n2, &f2, 0, false};
    h = merge_header(b1, b2, out, "", '\t');
    EXPECT_EQ(h.cols, "Id\tCode\tDesc\tCode");
    EXPECT_FALSE(h.with_hdr);
    EXPECT_FALSE(h.with_fmt);
}

// Collects the rows of one key by following the index until it returns a negative row; an absent
// key gives an empty list.
std::vector<int> chain(const merge_index& ix, std::string_view key) {
    std::vector<int> rows;
    for (int r = ix.first(key); r >= 0; r = ix.next(r)) rows.push_back(r);
    return rows;
}

TEST(MergeIndex, ChainStartsWithLastRowThenTableOrder) {
    const std::vector<std::string_view> keys = {"k1", "k2", "k1", "k1", "", "k2", "k1"};
    merge_index ix;
    ix.build(keys);
    EXPECT_EQ(chain(ix, "k1"), (std::vector<int>{6, 0, 2, 3}));
    EXPECT_EQ(chain(ix, "k2"), (std::vector<int>{5, 1}));
    EXPECT_EQ(chain(ix, ""), (std::vector<int>{4}));
    EXPECT_EQ(ix.first("k3"), -1);
    EXPECT_EQ(ix.first("k"), -1);
}

TEST(FuseFormats, WidthDigitsAndWiden) {
    EXPECT_EQ(fmt_width_digits("12n2"), "12");
    EXPECT_EQ(fmt_width_digits("007s"), "7");
    EXPECT_EQ(fmt_width_digits("s"), "0");
    EXPECT_EQ(fmt_width_digits(""), "0");

    struct Case {
        const char *out, *col, *want;
    };
    // The result keeps everything of out after its width and takes the larger of the two widths:
    // 8n2;x=1 with 10 becomes 10n2;x=1. The last pair differs only in its final digit and is too
    // large for a signed 64-bit integer, so widths must be compared without converting them to
    // one.
    const std::vector<Case> cases = {
        {"5n", "8s", "8n"},
        {"8n", "5s", "8n"},
        {"8n2;x=1", "10", "10n2;x=1"},
        {"9s", "10s", "10s"},  // compared as numbers, not as texts
        {"10s", "9s", "10s"},
        {"s", "4n", "4s"},     // no width counts as 0
        {"4n", "d", "4n"},
        {"", "6", "6"},
        {"05s", "6", "6s"},
        {"12345678901234567890s", "12345678901234567891n", "12345678901234567891s"},
    };
    for (const Case& c : cases) EXPECT_EQ(fuse_widen(c.out, c.col), c.want) << c.out << " " << c.col;
}

TEST(FuseColumns, UnionFramingAndFormats) {
    const vec n1 = {"Id", "Qty", "Name", "Only1"}, f1 = {"4s", "5n", "12s", "3"};
    const vec n2 = {"Code", "Qty", "Only2", "Type"}, f2 = {"6s", "8s", "7d", "20s"};
    const table_cols t1{&n1, &n1, &f1, 4, false};
    const table_cols t2{&n2, &n2, &f2, 4, false};

    fuse_layout l = fuse_columns(t1, 0, t2, 0, "Name", "Type", "Key");
    EXPECT_EQ(l.names, (vec{"Name", "Type", "Id", "Qty", "Only1", "Code", "Only2", "Key"}));
    // Name: table 1's key format widened by its Name column; Type: Code
    // is the longer key name; Qty takes table 2's width, table 1's type.
    EXPECT_EQ(l.formats, (vec{"12s", "20s", "4s", "8n", "3", "6s", "7d", "0s"}));
    // Entry i is the output position of input column i. Qty is shared, so both maps send it to 3.
    // Table 1's Name and table 2's Type land in the leading columns 0 and 1 instead of getting
    // columns of their own.
    EXPECT_EQ(l.map1, (std::vector<int>{2, 3, 0, 4}));
    EXPECT_EQ(l.map2, (std::vector<int>{5, 3, 6, 1}));
    EXPECT_EQ(l.key_col, 7);
}

TEST(FuseColumns, TypeWidthAndMissingFormats) {
    const vec n1 = {"Id", "A"};
    const vec n2 = {"Code", "A", "B"}, f2 = {"6s", "9n"};
    const table_cols t1{&n1, &n1, nullptr, 0, false};
    const table_cols t2{&n2, &n2, &f2, 2, false};

    fuse_layout l = fuse_columns(t1, 0, t2, 0, "N", "T", "K");
    EXPECT_EQ(l.names, (vec{"N", "T", "Id", "A", "Code", "B", "K"}));
    // Table 1 has no formats: its key column and Id get the default; A
    // takes table 2's format; B has none in table 2 either.
    EXPECT_EQ(l.formats, (vec{FUSE_DEFAULT_FORMAT, "5s", FUSE_DEFAULT_FORMAT, "9n", "6s", FUSE_DEFAULT_FORMAT, "0s"}));
}

}  // namespace
