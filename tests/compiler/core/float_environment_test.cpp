#include <gtest/gtest.h>

#include <cfenv>

#include "compiler/core/float_environment.h"

namespace yub::sc {
namespace {

// A compile rounds its folds to nearest whatever mode the application has set, and hands the application's back.
TEST(CompileFloatEnvironmentTest, RoundsToNearestAndRestoresTheCallersMode) {
    const int saved = std::fegetround();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        volatile double one = 1, three = 3, ten = 10;
        {
            const CompileFloatEnvironment environment;
            EXPECT_EQ(std::fegetround(), FE_TONEAREST) << mode;
            // A third rounds to nearest below it, a tenth above it.
            EXPECT_EQ(one / three, 0x1.5555555555555p-2) << mode;
            EXPECT_EQ(one / ten, 0x1.999999999999ap-4) << mode;
        }
        EXPECT_EQ(std::fegetround(), mode);
    }
    std::fesetround(saved);
}

}  // namespace
}  // namespace yub::sc
