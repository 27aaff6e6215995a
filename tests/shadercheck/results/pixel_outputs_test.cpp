// What the pixel trial accepts for a conservative depth: the value written, or, on the wrong side of the rasterised
// depth, that depth.

#include <gtest/gtest.h>

#include <bit>

#include "tests/support/checker/trial.h"

namespace yub::test {
namespace {

using dxbc::OperandType;

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

TEST(ConservativeDepth, TheWrittenValueOrTheClampToTheRasterisedDepthIsAccepted) {
    constexpr OperandType kGreater = OperandType::OutputDepthGreaterEqual;
    constexpr OperandType kLess = OperandType::OutputDepthLessEqual;
    struct Case {
        OperandType type;
        float written;
        float rasterised;
        float actual;
        bool allowed;
    };
    constexpr Case kCases[] = {
        // On the right side only the written value will do.
        {kGreater, 0.75f, 0.5f, 0.75f, true},
        {kGreater, 0.75f, 0.5f, 0.5f, false},
        {kLess, 0.25f, 0.5f, 0.25f, true},
        {kLess, 0.25f, 0.5f, 0.5f, false},
        // On the wrong side the rasterised depth will do too, and nothing between or beyond.
        {kGreater, 0.25f, 0.5f, 0.5f, true},
        {kGreater, 0.25f, 0.5f, 0.25f, true},
        {kGreater, 0.25f, 0.5f, 0.375f, false},
        {kGreater, 0.25f, 0.5f, 0.625f, false},
        {kLess, 0.75f, 0.5f, 0.5f, true},
        {kLess, 0.75f, 0.5f, 0.75f, true},
        {kLess, 0.75f, 0.5f, 0.625f, false},
        {kLess, 0.75f, 0.5f, 0.25f, false},
        // The clamp of a NaN is the rasterised depth.
        {kGreater, NAN, 0.5f, 0.5f, true},
        {kLess, NAN, 0.5f, 0.5f, true},
        {kLess, NAN, 0.5f, 0.25f, false},
    };
    for (const Case& c : kCases) {
        const reference::Value written =
            std::isnan(c.written) ? reference::Value::Nan() : reference::Value::Float(c.written);
        EXPECT_EQ(ConservativeDepthAllows(c.type, written, c.rasterised, Bits(c.actual)), c.allowed)
            << (c.type == kGreater ? "oDepthGE " : "oDepthLE ") << c.written << " at " << c.rasterised << " as "
            << c.actual;
    }
}

}  // namespace
}  // namespace yub::test
