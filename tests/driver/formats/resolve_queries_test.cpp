/*
 * Exercises two device queries: which sample positions belong to a sample count, and whether a
 * multisampled surface can be resolved straight into another. The fixture lends the device a table
 * of four tile-mode words, and a surface names its tiling by an index into that table. The
 * direct-resolve cases start from a matching pair and change one property at a time, so a failing
 * row points at the rule that broke.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/driver/formats/device_fixture.h"

namespace yub::iop {
namespace {

using enum PixelFormat;

// A narrow chip's tile-mode word: micro-tiling mode in bits 0-1, array mode in bits 2-5.
constexpr uint32_t ModeWord(uint32_t arrayMode, uint32_t micro) {
    // Neither argument is masked, so micro must stay below 4 or it spills into the array mode.
    // ModeWord(4, 2) is 2 | 16 = 18.
    return micro | arrayMode << 2;
}

class ResolveQueries : public ::testing::Test, public testing::DeviceFixture {
protected:
    ResolveQueries() {
        // The device borrows the vector's storage, so words_ must not be resized after this: the
        // count would go stale and the pointer could dangle.
        device.tileModes = words_.data();
        device.tileModeCount = static_cast<int32_t>(words_.size());
    }

    static SurfaceDesc Multisampled(PixelFormat format, int32_t tileIndex) {
        SurfaceDesc surface;
        surface.format = format;
        surface.width = 16;
        surface.height = 16;
        surface.pitch = 16;
        surface.rowsPerSlice = 16;
        surface.tileModeIndex = tileIndex;
        return surface;
    }

    // 0: 2D thin, micro 1; 1: 2D thin, micro 2; 2: 1D thin, micro 1; 3: 1D thick, micro 1.
    std::vector<uint32_t> words_ = {ModeWord(4, 1), ModeWord(4, 2), ModeWord(2, 1), ModeWord(3, 1)};
};

TEST_F(ResolveQueries, SamplePatternsOfBothSets) {
    for (bool alternate : {false, true}) {
        device.optionFlags = alternate ? option_flag::kWideSampleTables : 0;
        EXPECT_EQ(device.GetSamplePattern(3), nullptr);
        EXPECT_EQ(device.GetSamplePattern(32), nullptr);
        const int32_t* two = device.GetSamplePattern(2);
        ASSERT_NE(two, nullptr);
        // Positions are x, y pairs, so two samples take four values and eight samples take
        // sixteen.
        const std::vector<int32_t> expected =
            alternate ? std::vector<int32_t>{-6, -2, 2, 6} : std::vector<int32_t>{-4, 4, 4, -4};
        EXPECT_EQ(std::vector<int32_t>(two, two + 4), expected) << alternate;
        const int32_t* eight = device.GetSamplePattern(8);
        ASSERT_NE(eight, nullptr);
        EXPECT_EQ(eight[0], alternate ? -8 : 1);
        EXPECT_EQ(eight[15], alternate ? 1 : -7);
    }
    // For 16 samples the two sets agree in all 32 values, so the option makes no difference there.
    device.optionFlags = 0;
    const int32_t* standard = device.GetSamplePattern(16);
    device.optionFlags = option_flag::kWideSampleTables;
    const int32_t* alternate = device.GetSamplePattern(16);
    ASSERT_NE(standard, nullptr);
    ASSERT_NE(alternate, nullptr);
    EXPECT_EQ(std::vector<int32_t>(standard, standard + 32), std::vector<int32_t>(alternate, alternate + 32));
    EXPECT_EQ(standard[0], -7);
    EXPECT_EQ(standard[31], 0);
}

TEST_F(ResolveQueries, DirectResolveNeedsMatchingTiledSurfaces) {
    struct Case {
        const char* what;
        PixelFormat sourceFormat;
        int32_t sourceIndex;
        int32_t destinationIndex;
        uint32_t destinationFlags;
        uint32_t destinationWord6;
        bool direct;
    };
    // The rules are not symmetric: a 1D thin surface is accepted as the destination of a 2D source
    // but refused as the source.
    const Case cases[] = {
        {"same 2D surfaces", R8G8B8A8Unorm, 0, 0, 0, 0, true},
        {"destination flag bit 5", R8G8B8A8Unorm, 0, 0, 1u << 5, 0, false},
        {"other micro-tiling mode", R8G8B8A8Unorm, 0, 1, 0, 0, false},
        {"1D thin destination", R8G8B8A8Unorm, 0, 2, 0, 0, true},
        {"1D thin source", R8G8B8A8Unorm, 2, 0, 0, 0, false},
        {"1D thick source", R8G8B8A8Unorm, 3, 0, 0, 0, false},
        {"linear destination", R8G8B8A8Unorm, 0, SurfaceDesc::kNoTableEntry, 0, 0, false},
        {"other word 6", R8G8B8A8Unorm, 0, 0, 0, 1, false},
        {"integer format", R8G8B8A8Uint, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const SurfaceDesc source = Multisampled(c.sourceFormat, c.sourceIndex);
        // The destination takes the source's format, so the integer row fails for being integer
        // and not for a mismatch; the check after the loop covers the mismatch.
        SurfaceDesc destination = Multisampled(c.sourceFormat, c.destinationIndex);
        destination.flags = c.destinationFlags;
        destination.compatibilityWord = c.destinationWord6;
        EXPECT_EQ(device.CanResolveDirectly(source, destination), c.direct) << c.what;
    }
    const SurfaceDesc source = Multisampled(R8G8B8A8Unorm, 0);
    EXPECT_FALSE(device.CanResolveDirectly(source, Multisampled(R8G8B8A8Uint, 0)));
}

}  // namespace
}  // namespace yub::iop
