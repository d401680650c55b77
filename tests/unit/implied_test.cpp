/*
 * Runs close_implied over a table of cases, checking both the list it extends in place and the
 * order in which it calls back for names that have a row.
 */
#include "implied.h"

#include <gtest/gtest.h>

namespace {

using velkor::close_implied;
using velkor::implied_row;
using velkor::vec;

struct closure_case {
    const char* what;
    std::vector<implied_row> rows;
    vec names;
    vec closed;
    vec visited;
};

TEST(CloseImplied, BreadthFirstOnceEachLaterRowWins) {
    const std::vector<closure_case> cases = {
        {"breadth first, in order of discovery",
         {{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"e"}}},
         {"a"},
         {"a", "b", "c", "d", "e"},
         {"a", "b", "c"}},
        {"a cycle ends, each name once", {{"a", {"b"}}, {"b", {"a", "c"}}, {"c", {"a"}}}, {"a"}, {"a", "b", "c"},
         {"a", "b", "c"}},
        {"a name listed twice takes the later row", {{"a", {"b"}}, {"a", {"c"}}}, {"a"}, {"a", "c"}, {"a"}},
        {"a row with no implied names is still an entry", {{"a", {}}, {"x", {"y"}}}, {"a"}, {"a"}, {"a"}},
        {"names without a row are kept and not expanded", {{"b", {"c"}}}, {"z", "b"}, {"z", "b", "c"}, {"b"}},
        {"duplicates given stay; implied names already there are not added", {{"a", {"a", "b"}}}, {"a", "b", "a"},
         {"a", "b", "a"}, {"a", "a"}},
        {"no rows", {}, {"a"}, {"a"}, {}},
        {"no names", {{"a", {"b"}}}, {}, {}, {}},
    };
    for (const closure_case& c : cases) {
        vec names = c.names;
        vec visited;
        // The call appends to its first argument, so the case's own names are copied beforehand.
        // The callback fires per list entry, not per distinct name: with a, b, a given and a row
        // for a only, visited is a, a.
        close_implied(names, c.rows, [&](const std::string& n) { visited.push_back(n); });
        EXPECT_EQ(names, c.closed) << c.what;
        EXPECT_EQ(visited, c.visited) << c.what;
    }
}

}  // namespace
