// Runs a test body in a forked child (a death test that must exit 0), for
// cases that change process-wide state: the environment's ownership, the
// cached host name or PATH, descriptor limits, signal dispositions.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

template <typename F>
void in_child(F body) {
    EXPECT_EXIT(
        {
            body();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}
