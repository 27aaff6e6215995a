/*
 * Runs operation records through PrepareRecord, and in one case through Execute, and checks what
 * preparation rewrites: the path, the rectangles, the surface descriptors, the source list and the
 * colours. The fixture owns the descriptors and the rectangle while the records only point at
 * them, so a test may still change them after building its record, up to the call that prepares
 * it. Preparation changes some of those descriptors in place, which is why a test that prepares
 * again first has LinearCopy reset them. The last two tests call UseDetailRects and
 * CheckHighFlagsOp directly on records filled in by hand.
 */
#include <gtest/gtest.h>

#include <bit>
#include <optional>

#include "driver/formats/create_info.h"
#include "driver/formats/internal_op_state.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop {
namespace {

using testing::OpHost;

// A one-row linear buffer of bytes.
SurfaceDesc Buffer(uint32_t bytes, uint64_t offset, PixelFormat format = PixelFormat::R8Uint) {
    // Width and pitch take the number as it is, whatever the format, so it counts bytes only for
    // one-byte formats. Buffer(24, 0, R16Sint) is 24 elements wide.
    SurfaceDesc surface;
    surface.width = surface.pitch = bytes;
    surface.height = surface.rowsPerSlice = 1;
    surface.samples = 1;
    surface.format = format;
    surface.offset = offset;
    return surface;
}

class Preparation : public testing::OpDeviceTest {
protected:
    // Each test starts on a device without extra options. One that needs them calls Open again
    // before it builds its record, since InitInternalOpRecord reads the device that is open at
    // that moment.
    Preparation() { Open(0); }
    void Open(uint32_t options) {
        InternalOpCreateInfo info = host_.Info();
        // Added to the flags that the host's info already carries, not put in their place.
        info.optionFlags |= options;
        OpenDevice(info);
    }

    // A copy of `bytes` bytes between two buffers.
    InternalOpRecord LinearCopy(uint32_t bytes, uint64_t srcOffset, uint64_t dstOffset) {
        // The record keeps the addresses of these members, so a second call also changes what an
        // earlier record points at. Both rectangle lists are the one rect_, which makes source and
        // destination ranges equal from the start.
        source_ = Buffer(bytes, srcOffset);
        destination_ = Buffer(bytes, dstOffset);
        rect_ = {0, 0, static_cast<int32_t>(bytes), 1};
        InternalOpRecord record;
        InitInternalOpRecord(*device_, record);
        record.state = state_;
        record.srcSurfaces = &source_;
        record.srcCount = 1;
        record.dstSurfaces = &destination_;
        record.dstCount = 1;
        record.rectCount = 1;
        record.srcRects = &rect_;
        record.dstRects = &rect_;
        return record;
    }

    // A clear of rectangle rect_ of destination_.
    InternalOpRecord BufferClear() {
        // Only addresses are taken here: destination_ and rect_ need their values before the
        // record is prepared, not before this call.
        InternalOpRecord record;
        InitInternalOpRecord(*device_, record);
        record.kind = OpKind::Clear;
        record.state = state_;
        record.dstSurfaces = &destination_;
        record.dstCount = 1;
        record.rectCount = 1;
        record.dstRects = &rect_;
        return record;
    }

    // Copied out so that lists compare by value. dstRects has to hold at least rectCount entries.
    std::vector<InternalOpRect> Rects(const InternalOpRecord& record) const {
        return {record.dstRects, record.dstRects + record.rectCount};
    }

    SurfaceDesc source_;
    SurfaceDesc destination_;
    InternalOpRect rect_;
};

TEST_F(Preparation, SplitsLongLinearRangesIntoRows) {
    // One more than a row of 16384 plus 3617: the rectangles are left, top, right, bottom, so {0,
    // 1, 3617, 2} is the rest on the second row, and 16384 + 3617 = 20001 elements remain to be
    // done.
    InternalOpRecord record = LinearCopy(20001, 0, 0);
    ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
    EXPECT_EQ(record.path, 0u);
    EXPECT_EQ(Rects(record), (std::vector<InternalOpRect>{{0, 0, 16384, 1}, {0, 1, 3617, 2}}));
    // Source and destination are split alike, so both sides share one list.
    EXPECT_EQ(record.srcRects, record.dstRects);
    EXPECT_EQ(record.remaining, 20001u);
    EXPECT_EQ(destination_.pitch, 16384u);
    EXPECT_EQ(device_->GetTilingMode(destination_), addr::TileMode::LinearAligned);

    // The first preparation left a pitch of 16384 in destination_, so the surfaces are built anew.
    // 32769 is 2 * 16384 + 1: the full rows join in one rectangle two rows high, and the last
    // element gets a rectangle of its own on row 2.
    record = LinearCopy(32769, 0, 0);
    ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
    EXPECT_EQ(Rects(record), (std::vector<InternalOpRect>{{0, 0, 16384, 2}, {0, 2, 1, 3}}));
    EXPECT_EQ(record.remaining, 32769u);
}

TEST_F(Preparation, FoldsOffsetsAndWidensAlignedCopies) {
    InternalOpRecord record = LinearCopy(4096 + 32, 0x1'0000'0010, 0x1'0000'0020);
    // Set after LinearCopy, which would overwrite it. The range starts at byte 32 and is 4096
    // bytes long.
    rect_ = {32, 0, 4096 + 32, 1};
    ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
    // The left edge moves into the address: 0x20 + 32 = 0x40 here and 0x10 + 32 = 0x30 for the
    // source, with the part above 32 bits kept. Both sums and the length are multiples of 16, so
    // the copy can run in 16-byte elements, 4096 / 16 = 256 of them.
    EXPECT_EQ(destination_.offset, 0x1'0000'0040u);
    EXPECT_EQ(source_.offset, 0x1'0000'0030u);
    EXPECT_EQ(destination_.format, PixelFormat::R32G32B32A32Uint);
    EXPECT_EQ(source_.format, PixelFormat::R32G32B32A32Uint);
    EXPECT_EQ(record.dstRects[0], (InternalOpRect{0, 0, 256, 1}));
    EXPECT_EQ(destination_.pitch, 256u);
    EXPECT_TRUE(record.runState & op_run::kViewChanged);
    // The offsets keep the range from being split: the compute path takes it.
    EXPECT_EQ(record.path, 3u);
    // The folded rectangle is a copy; the one the caller passed keeps its left edge of 32.
    EXPECT_EQ(rect_, (InternalOpRect{32, 0, 4096 + 32, 1}));

    // Different formats stay as they are.
    record = LinearCopy(4096, 0x100, 0x100);
    // Both formats have one byte per element, and offsets and length are still multiples of 16, so
    // the difference in format is all that stops the widening.
    source_.format = PixelFormat::R8Unorm;
    ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
    EXPECT_EQ(destination_.format, PixelFormat::R8Uint);
}

// Only a single rectangle is folded into a linear buffer's address: the state keeps one copy, and a list of them
// stays as the caller gave it.
TEST_F(Preparation, LinearRangesOfSeveralRectanglesAreNotFolded) {
    destination_ = Buffer(64, 0x100);
    const std::array<InternalOpRect, 2> rects = {{{8, 0, 16, 1}, {32, 0, 48, 1}}};
    InternalOpRecord record = BufferClear();
    record.rectCount = 2;
    record.dstRects = rects.data();
    ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
    // Compared by address: the record still points at the caller's own list. Folding the first
    // rectangle would have shown as an offset of 0x108.
    EXPECT_EQ(record.dstRects, rects.data());
    EXPECT_EQ(Rects(record), (std::vector<InternalOpRect>(rects.begin(), rects.end())));
    EXPECT_EQ(destination_.offset, 0x100u);
}

TEST_F(Preparation, WidenedFillsRepeatTheirValueOverTheWholeElement) {
    destination_ = Buffer(64, 0);
    rect_ = {0, 0, 64, 1};
    // The value is given as already converted, one word per channel. 64 bytes become 64 / 16 = 4
    // elements, and each 32-bit channel then covers four of the old one-byte elements, so 0xAB
    // turns into 0xABABABAB.
    const std::array<uint32_t, 4> value = {0xAB, 0xAB, 0xAB, 0xAB};
    InternalOpRecord record = BufferClear();
    record.runState |= op_run::kConvertedColor;
    record.convertedColor = value.data();
    ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
    EXPECT_EQ(destination_.format, PixelFormat::R32G32B32A32Uint);
    EXPECT_EQ(record.dstRects[0], (InternalOpRect{0, 0, 4, 1}));
    // The input array is const, so the repeated value lies elsewhere and convertedColor has been
    // pointed at it.
    EXPECT_EQ(std::vector<uint32_t>(record.convertedColor, record.convertedColor + 4),
              std::vector<uint32_t>(4, 0xABABABAB));
}

// Integer clears take their colour as floats and are given it as integers of the format's width, saturated.
TEST_F(Preparation, IntegerClearColorsBecomeIntegersOfTheFormat) {
    struct Case {
        PixelFormat format;
        std::array<float, 4> color;
        std::optional<std::array<uint32_t, 4>> converted;
    };
    // Fractions are cut toward zero, 2.9 to 2 and 1.75 to 1, and values outside the range stop at
    // its ends, 300 at 255 and -40000 at -32768. Signed results are sign-extended to 32 bits, so
    // -3 is 0xFFFFFFFD and -32768 is 0xFFFF8000.
    const Case cases[] = {
        {PixelFormat::R8Uint, {2.9f, 300.0f, -1.0f, 0.0f}, {{2, 255, 0, 0}}},
        {PixelFormat::R16Sint, {-3.0f, 40000.0f, 1.75f, -40000.0f}, {{0xFFFFFFFD, 32767, 1, 0xFFFF8000}}},
        // Other formats keep the colour as it was given.
        {PixelFormat::R8Unorm, {1.0f, 0.0f, 0.0f, 0.0f}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        destination_ = Buffer(24, 0, c.format);
        // Three elements are 3 or 6 bytes, no whole number of 16-byte elements, so the clear is
        // not widened and the converted words show the conversion alone.
        rect_ = {0, 0, 3, 1};
        InternalOpRecord record = BufferClear();
        record.flags |= op_flag::kClearColor;
        // The record carries the colour as words, so the floats are passed by their bits.
        const auto color = std::bit_cast<std::array<uint32_t, 4>>(c.color);
        record.color = color.data();
        ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
        // The colour as given stays readable beside the converted one.
        EXPECT_EQ(std::vector<uint32_t>(record.color, record.color + 4),
                  std::vector<uint32_t>(color.begin(), color.end()));
        if (!c.converted) {
            EXPECT_FALSE(record.runState & op_run::kConvertedColor);
            continue;
        }
        ASSERT_TRUE(record.runState & op_run::kConvertedColor);
        EXPECT_EQ(std::vector<uint32_t>(record.convertedColor, record.convertedColor + 4),
                  std::vector<uint32_t>(c.converted->begin(), c.converted->end()));
    }
}

TEST_F(Preparation, ChoosesTheComputePathAndRefusesModes) {
    InternalOpRecord record = LinearCopy(64, 0x100, 0x100);
    record.kind = OpKind::MetadataPlaneCopy;
    // More than one row per slice, unlike the plain buffers that LinearCopy sets up. The call
    // below resets this, so it is set again there.
    destination_.rowsPerSlice = source_.rowsPerSlice = 4;
    ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
    EXPECT_EQ(record.path, 3u);

    record = LinearCopy(64, 0x100, 0x100);
    destination_.rowsPerSlice = source_.rowsPerSlice = 4;
    record.mode = 2;
    // Asked through Execute, so the refusal is seen as the status of the whole operation.
    EXPECT_EQ(device_->Execute(record), OpStatus::NotSupported);

    record = LinearCopy(64, 0x100, 0x100);
    record.flags |= op_flag::kNoBufferShortcut;
    record.mode = 1;
    EXPECT_EQ(device_->PrepareRecord(record), OpStatus::NotSupported);
}

// Without a library to describe the depth surface's metadata plane, a whole depth clear is left to draw: the fill
// would otherwise run over the depth surface itself.
TEST_F(Preparation, ClearsOfWholeDepthSurfacesStayDrawnWithoutALibrary) {
    Open(option_flag::kDepthMetadataClear);
    SurfaceDesc depth;
    depth.width = 64;
    depth.height = 32;
    depth.format = PixelFormat::D32Float;
    depth.tileModeIndex = 2;
    // A non-zero allocation gives the surface a metadata plane, so together with the option and
    // the full-size rectangle only the library is missing for a clear by fill.
    depth.fastClearPlane.allocation = 9;
    const InternalOpRect whole{0, 0, 64, 32};
    InternalOpRecord record;
    InitInternalOpRecord(*device_, record);
    record.kind = OpKind::Clear;
    record.state = state_;
    record.flags = op_flag::kClearDepth | 1 << 1;
    record.depthSurface = &depth;
    record.rectCount = 1;
    record.dstRects = &whole;
    record.mode = 1;
    ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
    EXPECT_EQ(record.path, 0u);
    // The record still names the depth surface and the caller's rectangle and has gained no colour
    // destination, so nothing was redirected.
    EXPECT_EQ(record.dstSurfaces, nullptr);
    EXPECT_EQ(record.depthSurface, &depth);
    EXPECT_EQ(record.dstRects, &whole);
    EXPECT_EQ(depth.width, 64u);
}

// The sources that an operation reads in place of its one source are copies in the state: the destination or the
// prepared surface beside it, a luminance source read as two channels, and the depth and stencil planes of a depth
// source. The caller's descriptors stay as they were.
TEST_F(Preparation, SourcesAreReplacedByTheStateCopiesTheyNeed) {
    constexpr uint32_t kStencilAllocation = 9;
    constexpr int32_t kStencilInPlanesIndex = 1;
    SurfaceDesc depth = Buffer(64, 0x100, PixelFormat::D32FloatS8Uint);
    depth.height = depth.rowsPerSlice = 8;
    depth.allocation = 3;
    depth.addressKey = 4;
    depth.tileModeIndex = kStencilInPlanesIndex;
    // Allocation, offset and key all differ from those of the depth plane (3, 0x100 and 4), so a
    // stencil copy that kept any of them would show.
    depth.stencilPlane = {kStencilAllocation, 0x8000, 5};
    // The stencil case below rests on this table entry, so the value is checked first.
    ASSERT_EQ(device_->GetMicroField(kStencilInPlanesIndex), 2u);
    SurfaceDesc luminance = Buffer(64, 0x200, PixelFormat::L8A8Unorm);
    luminance.height = luminance.rowsPerSlice = 8;
    // Filled in by hand, since preparation takes prepDesc as it finds it. Each descriptor in this
    // test has an offset of its own, 0x100 to 0x400, which tells where a source was copied from.
    state_->prepDesc = Buffer(16, 0x300, PixelFormat::R32Uint);

    struct Source {
        PixelFormat format;
        uint32_t allocation;
        uint64_t offset;
    };
    struct Case {
        const char* what;
        OpKind kind;
        uint32_t flags;
        const SurfaceDesc* source;
        // Whether the sources are expected in the state's copies or still in source_ itself.
        bool copied;
        std::vector<Source> sources;
    };
    const Case cases[] = {
        {"source and destination",
         OpKind::Copy,
         op_flag::kSourceAndDestination,
         &luminance,
         true,
         {{PixelFormat::L8A8Unorm, 0, 0x200}, {PixelFormat::R8Uint, 0, 0x400}}},
        {"prepared surface",
         OpKind::Copy,
         op_flag::kPrepareFirst,
         &luminance,
         true,
         {{PixelFormat::L8A8Unorm, 0, 0x200}, {PixelFormat::R32Uint, 0, 0x300}}},
        {"luminance read as two channels",
         OpKind::SmallParameterBlockDraw,
         1 << 12,
         &luminance,
         true,
         {{PixelFormat::R8G8Unorm, 0, 0x200}}},
        {"luminance of another kind", OpKind::Copy, 1 << 12, &luminance, false, {{PixelFormat::L8A8Unorm, 0, 0x200}}},
        {"depth and its stencil plane",
         OpKind::Copy,
         0,
         &depth,
         true,
         {{PixelFormat::D32Float, 3, 0x100}, {PixelFormat::I8Uint, kStencilAllocation, 0x8000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SurfaceDesc source = *c.source;
        InternalOpRecord record = LinearCopy(64, 0, 0);
        // Replaces the contents that LinearCopy put in; the record keeps pointing at the same
        // members.
        source_ = source;
        destination_ = Buffer(64, 0x400);
        destination_.height = destination_.rowsPerSlice = 8;
        record.kind = c.kind;
        record.flags = c.flags;
        ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
        // Checked before the loop, which indexes both lists by this count.
        ASSERT_EQ(record.srcCount, c.sources.size());
        EXPECT_EQ(record.srcSurfaces, c.copied ? state_->DescCopies() : &source_);
        for (uint32_t i = 0; i < record.srcCount; ++i) {
            EXPECT_EQ(record.srcSurfaces[i].format, c.sources[i].format) << i;
            EXPECT_EQ(record.srcSurfaces[i].allocation, c.sources[i].allocation) << i;
            EXPECT_EQ(record.srcSurfaces[i].offset, c.sources[i].offset) << i;
        }
        EXPECT_EQ(source_.format, source.format);
        EXPECT_EQ(source_.offset, source.offset);
    }
    // Reads what the last case left behind, so the depth case has to stay at the end of the list.
    EXPECT_EQ(state_->descCopies[1].addressKey, 5u) << "the stencil plane's own key";

    // The depth case ran after the luminance ones and did not overwrite it.
    EXPECT_EQ(state_->srcFormat, PixelFormat::L8A8Unorm) << "the luminance format is remembered";

    // A depth source without a table entry keeps its format and its one plane in both copies.
    depth.tileModeIndex = SurfaceDesc::kNoTableEntry;
    InternalOpRecord record = LinearCopy(64, 0, 0);
    source_ = depth;
    destination_.height = destination_.rowsPerSlice = 8;
    ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
    ASSERT_EQ(record.srcCount, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(record.srcSurfaces[i].format, PixelFormat::D32FloatS8Uint) << i;
        EXPECT_EQ(record.srcSurfaces[i].allocation, 3u) << i;
    }
}

TEST_F(Preparation, DetailRectanglesReplaceASingleRectangle) {
    std::vector<InternalOpRect> detail(1025, InternalOpRect{0, 0, 1, 1});
    const InternalOpRect single{0, 0, 8, 8};
    for (uint32_t count : {1024u, 1025u}) {
        InternalOpRecord record;
        record.rectCount = 1;
        record.dstRects = &single;
        record.clipRectCount = count;
        record.clipRects = detail.data();
        device_->UseDetailRects(record);
        // 1024 is the largest list taken; one rectangle more and the record stays as it was. The
        // two lists trade places, so the single rectangle goes on as the clip.
        const bool swapped = count == 1024;
        EXPECT_EQ(record.rectCount, swapped ? 1024u : 1u);
        EXPECT_EQ(record.dstRects, swapped ? detail.data() : &single);
        EXPECT_EQ(record.clipRects, swapped ? &single : detail.data());
    }
}

TEST(CheckHighFlagsOp, ExemptsOnlyItsKind) {
    InternalOpRecord record;
    // All bits below bit 7, the highest value that does not count. 0x80 is the first that does,
    // unless the kind is 25.
    record.flags = 0x7F;
    EXPECT_EQ(CheckHighFlagsOp(record), 0u);
    record.flags = 0x80;
    EXPECT_EQ(CheckHighFlagsOp(record), 1u);
    record.kind = OpKind{25};
    EXPECT_EQ(CheckHighFlagsOp(record), 0u);
}

}  // namespace
}  // namespace yub::iop
