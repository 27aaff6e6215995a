// The widening of half-precision bits that pattern Checks fold with, against the vertex fetch's own.

#include <gtest/gtest.h>

#include "compiler/patterns/match.h"
#include "tests/support/gpu/vertex_fetch.h"

namespace yub::sc {
namespace {

TEST(HalfBits, EveryHalfWidensExactlyAndTheUpperBitsAreIgnored) {
    for (uint32_t half = 0; half <= 0xFFFF; ++half) {
        const uint32_t expected = test::HalfToFloatBits(static_cast<uint16_t>(half));
        ASSERT_EQ(HalfBitsToFloatBits(half), expected) << std::hex << half;
        ASSERT_EQ(HalfBitsToFloatBits(0xABCD0000 | half), expected) << std::hex << half;
    }
    // A denormal, a signalling NaN's payload and an infinity, as given.
    EXPECT_EQ(HalfBitsToFloatBits(0x0001), 0x33800000u);
    EXPECT_EQ(HalfBitsToFloatBits(0x7D00), 0x7FA00000u);
    EXPECT_EQ(HalfBitsToFloatBits(0xFC00), 0xFF800000u);
}

}  // namespace
}  // namespace yub::sc
