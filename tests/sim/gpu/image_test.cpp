/*
 * Runs image instructions on the simulated core and compares the registers and memory they leave
 * with texel numbers worked out by hand. Since a texel holds its own index, a loaded value tells
 * which texel was addressed. Query puts the descriptor, sampler and address in registers, encodes
 * one instruction, runs it and returns the result. The sampler and the start state keep their
 * changes from one query to the next, so the order of steps within a test matters.
 */
#include <cstring>
#include <numeric>

#include "tests/sim/gpu/core_fixture.h"

namespace yub::sim {
namespace {

using enum HwImageType;

constexpr test::ElementFormat kUints{HwDataFormat::X32, HwNumberFormat::Uint};

// The image is in s0-s7 and the sampler in s8-s11. Each texel holds its own index in memory.
class Images : public CoreTest {
protected:
    ImageDescriptor Numbered(const test::ImageShape& shape) {
        Words indices(1024);
        std::iota(indices.begin(), indices.end(), 0);
        return test::Image(memory.Upload(indices), shape, kUints);
    }

    // Returns as many registers from v1 on as dmask has bits, after forcing at least one. The
    // caller's data, address and sampler fields are overwritten. An empty address leaves v20
    // onward as the test set them.
    Words Query(McEncoder::Opcode op, const ImageDescriptor& image, const Words& address, ImageAccess access = {}) {
        SetSgprs(0, image.words);
        SetSgprs(8, sampler.words);
        SetVgprs(20, address);
        access.data = 1;
        access.address = 20;
        access.samplerQuad = 2;
        access.dmask = std::max(access.dmask, 1u);
        e.EncodeMimg(op, access);
        Run();
        return Vgprs(1, std::popcount(access.dmask));
    }

    SamplerDescriptor sampler = test::PointSampler();
};

INSTANTIATE_TEST_SUITE_P(Generations, Images, testing::ValuesIn(kMcGenerations));

TEST_P(Images, LoadsFollowTheLinearLayout) {
    // Level 0 is 6 x 3 x 3; level 1 is 3 x 1, padded to 4 x 1 x 4.
    ImageDescriptor array = Numbered({.type = Array2D, .width = 6, .height = 3, .depth = 3, .levels = 3});
    // Level 0 has rows of 6 and slices of 18, so this is 2 * 18 + 6 + 5 = 47. Level 1 starts at 54
    // and its slice 1 at 58, which puts x 2 at 60; x 3 lies in the padding and reads 0.
    EXPECT_EQ(Query(ImageLoad, array, {5, 1, 2}, {.da = true}), Words{47});
    EXPECT_EQ(Query(ImageLoadMip, array, {2, 0, 1, 1}, {.da = true}), Words{60});
    EXPECT_EQ(Query(ImageLoadMip, array, {3, 0, 1, 1}, {.da = true}), Words{0});
    EXPECT_EQ(Query(ImageGetResinfo, array, {1}, {.dmask = 15, .da = true}), (Words{3, 1, 3, 3}));
    EXPECT_EQ(Query(ImageGetResinfo, array, {3}, {.dmask = 9}), (Words{0, 3}));
    array.Set(image_field::kBaseLevel, 2).Set(image_field::kBaseSlice, 1);
    EXPECT_EQ(Query(ImageLoad, array, {0, 0}), Words{71});

    ImageDescriptor samples = Numbered({.type = MultisampledArray, .width = 2, .height = 2, .depth = 2, .samples = 4});
    EXPECT_EQ(Query(ImageLoad, samples, {1, 0, 1, 3}, {.da = true}), Words{29});
    EXPECT_EQ(Query(ImageLoad, {}, {}, {.dmask = 15}), (Words{0, 0, 0, 0}));
}

TEST_P(Images, TheTilingIndexChoosesTheLayout) {
    ImageDescriptor image = Numbered({.width = 8, .height = 8, .levels = 3}).Set(image_field::kTilingIndex, 8);
    EXPECT_THROW(Query(ImageLoad, image, {0, 0}), GpuFault);
    core.Settings().imageLayouts[8] = std::make_shared<LinearLayout>(256);
    // Each level fills 256 bytes, or 64 texels: level 1 as 4 rows of 16, level 2 as 2 rows of 32.
    // Level 2 thus starts at 128, and (1, 1) adds one row and one texel.
    EXPECT_EQ(Query(ImageLoadMip, image, {1, 1, 2}), Words{64 + 16 * 4 + 32 + 1});
}

// A fragment mask reads as its raw bits: one component of 8, 16 or 32 bits, or two of 32 for masks of 64 bits.
TEST_P(Images, FragmentMasksLoadTheirBits) {
    struct Case {
        HwDataFormat format;
        uint32_t bytes;
    };
    constexpr Case kCases[] = {
        {HwDataFormat::FragmentMask2S1F, 1},  {HwDataFormat::FragmentMask4S2F, 1}, {HwDataFormat::FragmentMask4S4F, 1},
        {HwDataFormat::FragmentMask16S1F, 2}, {HwDataFormat::FragmentMask8S2F, 2}, {HwDataFormat::FragmentMask16S2F, 4},
        {HwDataFormat::FragmentMask8S4F, 4},  {HwDataFormat::FragmentMask8S8F, 4}, {HwDataFormat::FragmentMask16S4F, 8},
        {HwDataFormat::FragmentMask16S8F, 8},
    };
    std::vector<uint8_t> bytes(64);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0x41});
    const uint64_t address = memory.Allocate(bytes.size());
    memory.WriteBytes(address, bytes.data(), bytes.size());
    for (const Case& c : kCases) {
        SCOPED_TRACE(+ToUnderlying(c.format));
        const ImageDescriptor masks = test::Image(address, {.width = 4}, {c.format, HwNumberFormat::Uint});
        uint64_t expected = 0;
        std::memcpy(&expected, bytes.data() + 2 * c.bytes, c.bytes);
        const Words loaded = Query(ImageLoad, masks, {2, 0}, {.dmask = 3});
        EXPECT_EQ(loaded[0], static_cast<uint32_t>(expected));
        EXPECT_EQ(loaded[1], c.bytes == 8 ? static_cast<uint32_t>(expected >> 32) : 0u);
    }
}

TEST_P(Images, StoresAndAtomics) {
    ImageDescriptor volume = Numbered({.type = Image3D, .width = 2, .height = 2, .depth = 2});
    start.exec = 0b11;
    SetVgprs(1, {500});
    Query(ImageStore, volume, {0, 1, 1});
    Query(ImageStore, volume, {0, 0, 2});
    HwOp add = AtomicHwOpcode(GetParam(), ImageAtomicU32, McAtomicOp::Add);
    // Both lanes add 500 to texel 7, so memory ends at 1007 while lane 0 returns the 7 from
    // before. The store to slice 2 was past the depth, so texel 8 keeps its number.
    EXPECT_EQ(Query(add, volume, {1, 1, 1}, {.glc = true}), Words{7});
    EXPECT_EQ(memory.ReadArray<uint32_t>(volume.Address() + 24, 3), (Words{500, 1007, 8}));
}

TEST_P(Images, PointSampling) {
    using enum HwAddressMode;
    ImageDescriptor image = Numbered({.width = 4, .height = 4, .levels = 3});
    for (auto [mode, texel] : {std::pair{Wrap, 6u}, {Mirror, 5u}, {Clamp, 4u}, {Border, 1u}}) {
        sampler = test::PointSampler(mode).Set(sampler_field::kBorderColorType, HwBorderColorType::OpaqueWhite);
        // -0.3 * 4 = -1.2 falls in column -2, and 0.3 * 4 in row 1, whose texels start at 4.
        // Wrapping gives column 2, mirroring 1 and clamping 0; the white border reads as the
        // integer 1.
        EXPECT_EQ(Query(ImageSampleLz, image, {F32(-0.3), F32(0.3)}), Words{texel});
    }
    sampler = test::PointSampler();
    HwOp withOffset = SampleHwOpcode(GetParam(), ImageSampleL, {.texelOffset = true});
    // The offsets come first, a byte apart: 0x3F is -1 in x as a six-bit number, 0x01 is 1 in y.
    // Level 1 starts at 16, and column 1 - 1 of row 0 + 1 is texel 18.
    EXPECT_EQ(Query(withOffset, image, {0x013F, F32(0.9), 0, F32(1.2)}), Words{18});
    EXPECT_EQ(Query(ImageSampleD, image, {F32(1), 0, 0, 0, 0, 0}), Words{20});
    Query(ImageGather4Lz, image, {F32(0.5), F32(0.25)});
    EXPECT_EQ(Vgprs(1, 4), (Words{5, 6, 2, 1}));

    ImageDescriptor cubes = Numbered({.type = Cube, .width = 2, .height = 2, .depth = 12});
    // Face coordinates run from 1 to 2, so these give column 1 of row 0. 8 + 3 means face 3 of
    // cube 1, which is layer 6 + 3 = 9.
    EXPECT_EQ(Query(ImageSampleLz, cubes, {F32(1.75), F32(1.25), F32(8 + 3)}), Words{9 * 4 + 1});

    ImageDescriptor depth = test::Image(memory.Upload(Words{F32(0.5)}), {}, {HwDataFormat::X32});
    sampler.Set(sampler_field::kCompareFunc, HwCompareFunc::Less);
    HwOp compare = SampleHwOpcode(GetParam(), ImageSampleLz, {.compare = true});
    EXPECT_EQ(Query(compare, depth, {F32(0.25), 0, 0}), Words{F32(1)});

    sampler.Set(sampler_field::kMagFilter, HwFilter::Linear);
    EXPECT_THROW(Query(ImageSampleLz, image, {0, 0}), GpuFault);
}

TEST_P(Images, TheLevelFollowsFromTheQuad) {
    ImageDescriptor image = Numbered({.width = 4, .height = 4, .levels = 3});
    start.exec = 0b0010;
    // Only lane 1 executes, but the level comes from its difference to lane 0: 0.5 of 4 texels is
    // 2, which picks level 1, where u 0.5 is column 1 and the texel 16 + 1.
    SetVgpr(20, [](uint32_t lane) { return F32(lane % 2 * 0.5f); });
    SetVgprs(21, {0});
    Query(ImageSample, image, {});
    EXPECT_EQ(result.vgprs[1][1], 17u);

    e.EncodeVop1(VMovB32, 30, V(20));
    e.EncodeVop1(VMovB32, 31, V(21));
    e.EncodeMimg(ImageSample, {.data = 1, .address = 30, .samplerQuad = 2, .dmask = 1});
    EXPECT_NE(FaultOfRun().find("v30 is unwritten in lane 0"), std::string::npos);

    // Lanes that part of a quad takes along to the sample may leave theirs unwritten; the others may not.
    for (const auto& [takenAlong, expected] : {std::pair{LaneMask{0b1101}, ""}, {LaneMask{0b1100}, "lane 0"}}) {
        // The moves write lane 1 alone. 0b1101 excuses the other three lanes of the quad, while
        // 0b1100 leaves out lane 0, which the fault then names.
        core.Settings().unwrittenExchangeLanes = takenAlong;
        e.EncodeVop1(VMovB32, 30, V(20));
        e.EncodeVop1(VMovB32, 31, V(21));
        e.EncodeMimg(ImageSample, {.data = 1, .address = 30, .samplerQuad = 2, .dmask = 1});
        const std::string fault = FaultOfRun();
        EXPECT_TRUE(*expected ? fault.find(expected) != std::string::npos : fault.empty()) << fault;
    }
}

}  // namespace
}  // namespace yub::sim
