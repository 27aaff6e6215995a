#include "support/assert.h"

#include <gtest/gtest.h>

namespace yub {
namespace {

TEST(AssertionFailedDeathTest, NamesTheConditionAndPlaceThenAborts) {
    EXPECT_DEATH(AssertionFailed("count == 4", "place.cpp", 12), "^place.cpp:12: assertion failed: count == 4\n");
#if YUB_ASSERTIONS
    const int count = 3;
    EXPECT_DEATH(YUB_ASSERT(count == 4), "assert_test.cpp:[0-9]+: assertion failed: count == 4");
    YUB_ASSERT(count == 3);
#endif
}

}  // namespace
}  // namespace yub
