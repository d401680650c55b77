#include <gtest/gtest.h>

#include "prompt.h"

using namespace velkor::forms;

TEST(PromptKeyword, Placeholder) { EXPECT_EQ(match_keyword("fi"), Keyword::Field); }
