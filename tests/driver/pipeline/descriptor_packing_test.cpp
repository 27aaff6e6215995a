/*
 * Exercises the packing of buffer, image, sampler and export settings into hardware words, then
 * reads most of those words back through independent decoders. The first tests call free lookup
 * and conversion functions with fixed inputs. The rest build a device over a simulated adapter,
 * fill a descriptor from a view or range record, and compare its fields and what the simulator
 * computes from them; image views and buffer views of a level also go back through the device's
 * own decoder. Several tests repeat on two adapter models because the record count of a buffer
 * means different things on them. Descriptors are often reused or filled with junk between calls,
 * so a packer that leaves a word unwritten shows up.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "compiler/mc/isa/mc_isa.h"
#include "driver/core/numeric/conversions.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "sim/gpu/image/element_codec.h"
#include "sim/gpu/image/image_layout.h"
#include "sim/gpu/wave/buffer_view.h"
#include "tests/driver/device/adapter_fixture.h"

namespace yub {
namespace {

using namespace sc;

// Format indices and number types used below.
constexpr uint32_t kRgba8 = 8, kR32 = 16, kRg32 = 17, kRgba32 = 19, kR16 = 13, kRgba16 = 15, kBgra8 = 9;
// These are the number types a view carries in its numberType. The packed words hold
// HwNumberFormat codes instead, so a test that reads a descriptor field has to compare it with
// that enum.
constexpr uint32_t kUnorm = 1, kUint = 3, kFloat = 5, kSrgb = 6;

// Row indices are format indices. The swap tells in which order the present channels lie, so a row
// whose one channel is the fourth (37) differs from a row whose one channel is the first (0),
// although both have a single channel.
TEST(ColorFormatTest, SwapsAndPresentChannelsFollowTheSelectors) {
    const auto rows = BuildColorFormatRows();
    EXPECT_EQ(GetColorSwap(rows, 0), 0u);
    EXPECT_EQ(GetColorSwap(rows, 9), 1u);
    EXPECT_EQ(GetColorSwap(rows, 37), 3u);
    EXPECT_EQ(GetColorSwap(rows, 4), 2u);  // Z Y X 1 of three components.
    // The mask has one bit per channel, lowest first: 8 is bit 3 alone, 15 is all four bits, and 1
    // is the first channel alone.
    EXPECT_EQ(rows[37].presentMask, 8u);
    EXPECT_EQ(rows[8].presentMask, 15u);
    EXPECT_EQ(rows[0].presentMask, 1u);
    // The hardware codes put the channels at 4 (X) to 7 (W) and the constant one at 1. These are
    // the codes that appear again, three bits each, in the format words checked further down.
    EXPECT_EQ(HwlChannelSelectOf(kChannelX), 4u);
    EXPECT_EQ(HwlChannelSelectOf(kChannelOne), 1u);
    EXPECT_EQ(HwlChannelSelectOf(kChannelW), 7u);
    EXPECT_EQ(HwlChannelSelectOf(0x1806), 0u);
    // Four channels of 16 bits make exactly 64, so the limit is inclusive; four of 32 bits make
    // 128 and fail. Index 39 is answered with false as well.
    EXPECT_TRUE(HwlGpuDevice::FormatAtMost64Bits(kRgba16));
    EXPECT_FALSE(HwlGpuDevice::FormatAtMost64Bits(kRgba32));
    EXPECT_FALSE(HwlGpuDevice::FormatAtMost64Bits(39));
    // Both inputs count: rgba8 passes as unorm but not as uint, and format 10 fails even as unorm.
    EXPECT_EQ(IsNormalizedBlendable(rows, kRgba8, kUnorm), 1u);
    EXPECT_EQ(IsNormalizedBlendable(rows, kRgba8, kUint), 0u);
    EXPECT_EQ(IsNormalizedBlendable(rows, 10, kUnorm), 0u);
}

// The export format depends on the format row, the number type and the blend and alpha switches
// together, so the table below varies them separately.
TEST(ColorFormatTest, ExportFormats) {
    const auto rows = BuildColorFormatRows();
    using enum ColourExportFormat;
    constexpr HwlExportSwitches kNone{};
    constexpr HwlExportSwitches kBlendsColour{.blendsColour = true};
    constexpr HwlExportSwitches kWritesAndBlendsAlpha{.writesAlpha = true, .blendsAlpha = true};
    struct Case {
        uint32_t row, type;
        HwlExportSwitches switches;
        ColourExportFormat expected;
    };
    // Cases that share a row differ in type or switches alone, so a changed result points at that
    // input. Rgba16 unorm moves from Unorm16 to All32 once colour is blended, and r32 float moves
    // from Red32 to RedAlpha32 once alpha is written and blended. Rgba8 gets Float16 for both
    // unorm and sRGB.
    const Case cases[] = {
        {kRgba8, kUnorm, kNone, Float16},
        {kRgba16, kUnorm, kNone, Unorm16},
        {kRgba16, kUnorm, kBlendsColour, All32},  // Class 12 gives no export class.
        {kRgba16, kHwlNumberSnorm, kNone, Snorm16},
        {kRgba16, kUint, kNone, Uint16},
        {kRgba16, kHwlNumberSint, kNone, Sint16},
        {kRgba16, kFloat, kNone, Float16},
        {kR32, kFloat, kNone, Red32},  // Class 4, swap 0: export class 1.
        {kR32, kFloat, kWritesAndBlendsAlpha, RedAlpha32},
        {kRgba32, kUint, kNone, All32},
        {kRgba8, kSrgb, kNone, Float16},
        {20, 0, kNone, None},
    };
    for (const Case& c : cases) {
        // The selector returns a plain number, hence the conversion of the expected enum. The
        // failure text leaves out blendsAlpha, which in this table is set exactly where
        // writesAlpha is.
        EXPECT_EQ(SelectExportFormat(rows, c.switches, c.row, c.type), ToUnderlying(c.expected))
            << c.row << " " << c.type << " " << c.switches.blendsColour << c.switches.writesAlpha;
    }
}

TEST(ColorFormatTest, ImageFormatsSampleTablesAndStageBases) {
    // The final argument switches to another data format for the same input: format 10 with type 1
    // gives 9 without it and 38 with it.
    const HwlImageFormatPair ten = MapImageFormat(10, 1, 6, false);
    EXPECT_EQ(ten.dataFormat, 9u);
    EXPECT_EQ(ten.numberFormat, 2u);
    EXPECT_EQ(MapImageFormat(10, 1, 6, true).dataFormat, 38u);
    EXPECT_EQ(MapImageFormat(19, 0, 6, false).dataFormat, 36u);
    EXPECT_EQ(MapImageFormat(1, 0, 0, false).dataFormat, 37u);
    EXPECT_EQ(MapImageFormat(40, 1, 0, false).dataFormat, 30u);
    // An input with no mapping gives 0 in the field checked instead of a neighbouring entry's
    // code.
    EXPECT_EQ(MapImageFormat(63, 12, 0, false).dataFormat, 0u);
    EXPECT_EQ(MapImageFormat(64, 12, 0, false).numberFormat, 0u);

    // The arguments are the sample count and the quality. The first result is the base-two
    // logarithm of the count (4 gives 2, 8 gives 3). The second follows the quality where that is
    // 4 or 16 (giving 2 and 4), so 8 samples at quality 16 yield {3, 4, 3}. The third stops at 3
    // even for 16 samples, and an unsupported count of 32 gives all zeros.
    EXPECT_EQ(GetSampleQualityInfo(4, 20), (HwlSampleQualityInfo{2, 2, 2}));
    EXPECT_EQ(GetSampleQualityInfo(4, 16), (HwlSampleQualityInfo{2, 4, 2}));
    EXPECT_EQ(GetSampleQualityInfo(2, 4), (HwlSampleQualityInfo{1, 2, 1}));
    EXPECT_EQ(GetSampleQualityInfo(8, 16), (HwlSampleQualityInfo{3, 4, 3}));
    EXPECT_EQ(GetSampleQualityInfo(16, 0), (HwlSampleQualityInfo{4, 4, 3}));
    EXPECT_EQ(GetSampleQualityInfo(32, 0), (HwlSampleQualityInfo{0, 0, 0}));

    // The table starts out as 0x5A bytes, so the zeros expected past a pattern's last sample prove
    // that the builder writes the unused entries too.
    std::vector<std::byte> table(kSamplePositionTableBytes, std::byte{0x5A});
    BuildSamplePositionTable(std::span<std::byte, kSamplePositionTableBytes>(table));
    // Each pattern takes 16 entries of 16 bytes, and x and y are the first two floats of an entry.
    // Pattern 7, sample 15 is entry 7 * 16 + 15 = 127, at byte 2032. The copy avoids reading
    // floats through a byte pointer.
    auto position = [&](uint32_t pattern, uint32_t sample) {
        std::array<float, 2> xy;
        std::memcpy(xy.data(), table.data() + (pattern * 16 + sample) * 16, sizeof(xy));
        return xy;
    };
    EXPECT_EQ(position(0, 0), (std::array<float, 2>{0, 0}));
    EXPECT_EQ(position(1, 0), (std::array<float, 2>{0.25f, 0.25f}));
    EXPECT_EQ(position(1, 2), (std::array<float, 2>{0, 0}));  // Past the pattern's samples.
    // Positions are offsets from the pixel's centre in sixteenths, so 6 / 16.0f is exact and can
    // be compared without a tolerance.
    EXPECT_EQ(position(5, 1), (std::array<float, 2>{6 / 16.0f, 6 / 16.0f}));
    EXPECT_EQ(position(7, 15), (std::array<float, 2>{6 / 16.0f, -4 / 16.0f}));

    // The graphics stages' bases lie 0x40 apart, in the order listed here. Compute has no place in
    // that run and gives 0, which a caller has to tell apart from a real base.
    EXPECT_EQ(GetStageUserDataBase(HwStage::Pixel), 0x2C0Cu);
    EXPECT_EQ(GetStageUserDataBase(HwStage::Vertex), 0x2C4Cu);
    EXPECT_EQ(GetStageUserDataBase(HwStage::Geometry), 0x2C8Cu);
    EXPECT_EQ(GetStageUserDataBase(HwStage::Export), 0x2CCCu);
    EXPECT_EQ(GetStageUserDataBase(HwStage::Hull), 0x2D0Cu);
    EXPECT_EQ(GetStageUserDataBase(HwStage::Local), 0x2D4Cu);
    EXPECT_EQ(GetStageUserDataBase(HwStage::Compute), 0u);
}

// The descriptors' fixed-point fields; a rounded half goes up, as in every other fixed-point conversion.
TEST(FixedPointTest, SaturatesAndKeepsTheFieldsBits) {
    // The first two arguments are the integer and fraction bits. With 8 fraction bits 1.5 becomes
    // 1.5 * 256 = 384; the whole field has 12 bits, so 100 saturates at 4095. Negative input and
    // NaN both end at 0 instead of wrapping.
    EXPECT_EQ(FloatToUFixedField(4, 8, 0, 1.5f), 384u);
    EXPECT_EQ(FloatToUFixedField(4, 8, 0, 100.0f), 4095u);
    EXPECT_EQ(FloatToUFixedField(4, 8, 0, -1.0f), 0u);
    EXPECT_EQ(FloatToUFixedField(4, 8, 1, NAN), 0u);
    // Scaled by 256 these are 0.5625 and exactly 0.5, and both become 1; truncation would give 0
    // for each.
    EXPECT_EQ(FloatToUFixedField(4, 8, 1, 1.0f / 512 + 1.0f / 4096), 1u);
    EXPECT_EQ(FloatToUFixedField(4, 8, 1, 1.0f / 512), 1u);
    // The signed field is 14 bits of two's complement, cut to its width so that sign bits don't
    // spill into neighbouring fields. -1 is -256, which leaves 0x3F00; -100 stops at the lowest
    // value, 0x2000, and 100 at the highest, 0x1FFF.
    EXPECT_EQ(FloatToSFixedField(6, 8, 0, -1.0f), 0x3F00u);
    EXPECT_EQ(FloatToSFixedField(6, 8, 0, -100.0f), 0x2000u);
    EXPECT_EQ(FloatToSFixedField(6, 8, 0, 100.0f), 0x1FFFu);
    // The value comes as low word, then high word. With 1 << 8 in the high word the top bit is 32
    // + 8 = 40, and the 5 in the low word no longer matters.
    EXPECT_EQ(Log2Floor64(8, 0), 3u);
    EXPECT_EQ(Log2Floor64(5, 1 << 8), 40u);
}

// Two GPUs, with and without F4, and a surface object to view.
class DescriptorTest : public test::AdapterFixture {
protected:
    // Host memory stands in for GPU memory: an allocation's GPU address is the host pointer
    // itself. That lets a test read what the device wrote, such as the border colour table, by
    // casting the address back.
    static HwlClientCallbacks Callbacks() {
        // The trailing braces zero the bytes, so contents don't depend on what the heap held
        // before. The record and its bytes are two separate allocations, and the address field is
        // the only link from one to the other.
        return {.alloc = [](void*, const HwlAllocRequest& request) -> HwlAllocation* {
                    auto* allocation = new HwlAllocation{};
                    allocation->gpuAddress = reinterpret_cast<uintptr_t>(new std::byte[request.size]{});
                    return allocation;
                },
                .free =
                    [](void*, HwlAllocation* allocation) {
                        // The bytes go first, because their pointer lives in the record deleted
                        // next. They came from an array new, so they need the array delete.
                        delete[] reinterpret_cast<std::byte*>(allocation->gpuAddress);
                        delete allocation;
                    },
                .map = [](void*, HwlAllocation* allocation) -> void* {
                    // The address already is a host pointer, so mapping needs no state and
                    // unmapping has nothing to undo.
                    return reinterpret_cast<void*>(allocation->gpuAddress);
                },
                .unmap = [](void*, HwlAllocation*) {}};
    }

    // Drops the adapter of an earlier call before opening the requested model, then creates the
    // device from the new adapter's caps. The looping tests declare the device inside the loop
    // body, so it is destroyed before the next call resets the adapter it was created from.
    UniquePtr<HwlGpuDevice> Device(const sim::AdapterModel& model) {
        runtimeAdapter.reset();
        return HwlGpuDevice::Create(&Open(model).Ddi().ChipCaps(0), Callbacks());
    }

    // F4 chips count buffer bytes; the others count records of the stride.
    static McIsa IsaOf(const HwlGpuDevice& device) {
        // The simulator has to interpret the record count the way the device wrote it. Read under
        // the other rule, a byte count of 256 with a stride of 16 would pass for 4096 bytes.
        return McIsa(device.Config().gen130OrLater ? McGeneration::Gen15 : McGeneration::Gen14);
    }

    // The address exceeds 32 bits, so losing its high word would be noticed. Its low byte is zero,
    // as image descriptors store addresses shifted right by 8, and bits 8 and 9 are clear, leaving
    // room for a tile swizzle of 3.
    static constexpr uint64_t kBase = 0x12'3456'7800;
};

TEST_F(DescriptorTest, BufferViewsReadBackThroughTheSimulatedGpu) {
    // Two entries with different addresses, so that picking entry 0 where a view asks for entry 1
    // gives a visibly wrong address.
    const HwlPlaneEntry planes[] = {{0x8000'0000}, {0x9000'0000}};
    const HwlSurfaceLevel level{.address = kBase};
    // The resource only refers to the level through a span, so the level has to outlive it.
    HwlSurfaceObject resource{.levels = std::span(&level, 1)};
    resource.planeTables[0] = planes;
    resource.alternateAddress = 0x7000'0000;

    struct Case {
        const char* name;
        HwlBufferView view;
        uint64_t address;       // Of element 0.
        uint32_t stride;        // Of the descriptor.
        uint32_t elementBytes;  // What the shader reads of one element.
        uint32_t elements;      // In bounds.
        uint32_t formatIndex;   // Decoded.
        HwNumberFormat number;
    };
    // Start addresses come from the first element times the size of the view's own element: 3 * 4
    // = 12 for rgba8, 1 * 8 for rg32, 4 * 2 = 8 for the raw view of r16, and 2 * 24 = 48 for the
    // structured one. The last two cases start at element 0 of another allocation, so their
    // addresses show the source alone.
    const Case cases[] = {
        {"typed rgba8", {&resource, kRgba8, kUnorm, 3, 10}, kBase + 12, 4, 4, 10, kRgba8, HwNumberFormat::Unorm},
        {"typed rg32 float", {&resource, kRg32, kFloat, 1, 7}, kBase + 8, 8, 8, 7, kRg32, HwNumberFormat::Float},
        {"raw",
         {&resource, kR16, kUint, 4, 10, 0, HwlBufferView::Raw},
         kBase + 8,
         0,
         4,
         10,
         kR32,
         HwNumberFormat::Uint},
        {"structured",
         {&resource, 0, 0, 2, 5, 24, HwlBufferView::Structured},
         kBase + 48,
         24,
         24,
         5,
         kR32,
         HwNumberFormat::Uint},
        {"from the alternate allocation",
         {&resource, kR32, kUint, 0, 3, 0, HwlBufferView::AlternateAllocation},
         0x7000'0000,
         4,
         4,
         3,
         kR32,
         HwNumberFormat::Uint},
        {"from a plane entry",
         {&resource, kR32, kUint, 0, 3, 0, HwlBufferView::FirstPlaneTable | 1u << HwlBufferView::kPlaneEntryShift},
         0x9000'0000,
         4,
         4,
         3,
         kR32,
         HwNumberFormat::Uint},
    };
    for (const sim::AdapterModel& model : {sim::kAdapterModels[0], sim::kAdapterModels[2]}) {
        UniquePtr<HwlGpuDevice> device = Device(model);
        ASSERT_NE(device, nullptr);
        const McIsa isa = IsaOf(*device);
        sim::GpuMemory memory;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::string(model.name));
            BufferDescriptor descriptor;
            device->PackBufferDescriptor(c.view, descriptor);
            // The raw view reads dwords: its 10 elements of two bytes count as 10 dwords of format 16.
            const bool raw = c.view.flags & HwlBufferView::Raw;
            sim::BufferView view(isa, descriptor, !raw, false, 0, memory);
            EXPECT_EQ(view.Descriptor().Address(), c.address);
            EXPECT_EQ(descriptor.Get(buffer_field::kStride), c.stride);
            // A raw descriptor has stride 0, so an index would not move the address; its elements
            // are reached by byte offset in steps of 4. The other views go by index and let the
            // stride do the multiplying.
            auto addressOf = [&](uint32_t element) {
                return raw ? view.Address({0, uint64_t{element} * 4}, 4) : view.Address({element, 0}, c.elementBytes);
            };
            // Checking the last element and the one after it pins the size exactly. For the raw
            // view, element 9 covers bytes 36 to 39 and is in bounds, while element 10 at byte 40
            // gives no address.
            EXPECT_EQ(addressOf(c.elements - 1), c.address + uint64_t{c.elements - 1} * c.elementBytes);
            EXPECT_EQ(addressOf(c.elements), std::nullopt);

            const sim::ElementCodec codec(descriptor.Get(buffer_field::kDataFormat),
                                          descriptor.Get(buffer_field::kNumberFormat), 0);
            // A structured element of 24 bytes is read as dwords, so its format describes 4 bytes
            // although the stride is 24.
            EXPECT_EQ(codec.Bytes(), c.elementBytes == 24 ? 4u : c.elementBytes);
            EXPECT_EQ(descriptor.Get(buffer_field::kNumberFormat), c.number);

            if (c.view.flags & (HwlBufferView::AlternateAllocation | HwlBufferView::FirstPlaneTable)) {
                continue;  // Decoding measures from level 0.
            }
            HwlDecodedView decoded;
            device->DecodeDescriptor(&resource, descriptor.words, decoded);
            EXPECT_EQ(decoded.flags, HwlDecodedView::Buffer);
            EXPECT_EQ(decoded.formatIndex, c.formatIndex);
            // The decoder counts raw views in dwords: element 4 of two-byte elements is byte 8,
            // hence dword 2.
            EXPECT_EQ(decoded.firstElement, raw ? c.view.firstElement * 2 / 4 : c.view.firstElement);
            EXPECT_EQ(decoded.count, c.elements);
        }
        // Starting from junk words shows that an empty view clears the whole descriptor instead of
        // returning early and leaving old contents.
        BufferDescriptor null;
        null.words = {1, 2, 3, 4};
        device->PackBufferDescriptor({}, null);
        EXPECT_EQ(null, BufferDescriptor{});
    }
}

TEST_F(DescriptorTest, RangesGiveTheirBytes) {
    for (const sim::AdapterModel& model : {sim::kAdapterModels[0], sim::kAdapterModels[2]}) {
        SCOPED_TRACE(model.name);
        UniquePtr<HwlGpuDevice> device = Device(model);
        ASSERT_NE(device, nullptr);
        const McIsa isa = IsaOf(*device);
        const bool gen130OrLater = device->Config().gen130OrLater;
        BufferDescriptor d;

        // The fields are base, byte offset, byte size and stride.
        const HwlBufferRange typed{kBase, 0x40, 256, 16};
        device->PackTypedBuffer(&typed, kRgba32, kFloat, d);
        EXPECT_EQ(d.Address(), kBase + 0x40);
        // Both counts describe the same 256 bytes: the count is in bytes on the newer generation
        // and in records of 16 bytes, 256 / 16 = 16, on the other. The next check confirms that
        // the simulator arrives at 256 either way.
        EXPECT_EQ(d.Get(buffer_field::kRecords), gen130OrLater ? 256u : 16u);
        EXPECT_EQ(sim::BufferBytes(isa, d), 256u);
        // 0xFAC is the identity channel order in three-bit selects: 4 | 5 << 3 | 6 << 6 | 7 << 9.
        // The number format sits above it at bit 12 and the data format at bit 15.
        EXPECT_EQ(d.words[3], 0xFACu | 14u << 15 | 7u << 12);

        device->PackStructuredBuffer(&typed, d);
        EXPECT_EQ(sim::BufferBytes(isa, d), 256u);
        EXPECT_EQ(d.words[3], kRawBufferFormatWord);
        // The descriptor still holds the structured buffer here, so a null range has to overwrite
        // it with the empty descriptor.
        device->PackTypedBuffer(nullptr, kRgba32, kFloat, d);
        EXPECT_EQ(d, BufferDescriptor{});

        device->PackConstantBuffer({kBase, 0x100, 256, 0}, d);
        EXPECT_EQ(d.Address(), kBase + 0x100);
        // The range gives a stride of 0, yet the records are still 16 bytes each, the size of one
        // constant vector: 256 / 16 = 16.
        EXPECT_EQ(d.Get(buffer_field::kRecords), gen130OrLater ? 256u : 16u);
        EXPECT_EQ(sim::BufferBytes(isa, d), 256u);
        EXPECT_EQ(d.words[3], kConstantBufferFormatWord);
        // With no base and no size the result is the empty descriptor; the offset alone must not
        // produce one that points at 0x100.
        device->PackConstantBuffer({0, 0x100, 0, 0}, d);
        EXPECT_EQ(d, BufferDescriptor{});

        // The address arrives as low and high words, and no size is passed: the buffer spans 65536
        // bytes.
        device->PackDefaultConstantBuffer(0x5678'9000, 0x12, d);
        EXPECT_EQ(d.Address(), 0x12'5678'9000u);
        EXPECT_EQ(sim::BufferBytes(isa, d), 65536u);

        std::array<uint32_t, 8> eight;
        eight.fill(0xAB);
        // This packer writes its descriptor into the upper half, words 4 to 7, which is why the
        // lines below copy from there before decoding. The range's size is 0, but the descriptor
        // covers the 4 bytes at its offset.
        device->PackFilledSizeBuffer({kBase, 8, 0, 0}, eight);
        EXPECT_EQ(eight[0], 0xABu);  // Words 0 to 3 stay the caller's.
        std::copy_n(eight.begin() + 4, 4, d.words.begin());
        EXPECT_EQ(d.Address(), kBase + 8);
        EXPECT_EQ(sim::BufferBytes(isa, d), 4u);

        const uint32_t userWords[] = {5, 6, 7, 8};
        // The halves are the other way round from the call above: the descriptor fills words 0 to
        // 3 and the caller's four words follow, so the last of them, 8, ends up in word 7.
        device->PackRingBuffer(0x1000, 0x2, userWords, eight);
        std::copy_n(eight.begin(), 4, d.words.begin());
        EXPECT_EQ(d.Address(), 0x2'0000'1000u);
        EXPECT_TRUE(d.Get(buffer_field::kAddThreadId));
        EXPECT_EQ(eight[3], 0x824FACu);
        EXPECT_EQ(eight[7], 8u);

        const HwlSurfaceLevel level{.address = kBase};
        const HwlSurfaceObject resource{.levels = std::span(&level, 1)};
        // The start is 10 indices of 2 bytes, so the record's address moves by 20, while the size
        // of 64 is passed through unchanged. A null view gives a record with address 0.
        const HwlIndexView index{&resource, kR16, 10, 64, 2};
        const HwlIndexBuffer record = device->PackIndexBufferView(&index);
        EXPECT_EQ(record.typeCode, HwlIndexBuffer::kType16);
        EXPECT_EQ(record.address, kBase + 20);
        EXPECT_EQ(record.size, 64u);
        EXPECT_EQ(device->PackIndexBufferView(nullptr).address, 0u);
    }
}

TEST_F(DescriptorTest, ImageViewsReadBackThroughTheSimulatedGpu) {
    UniquePtr<HwlGpuDevice> device = Device(sim::kDefaultAdapter);
    ASSERT_NE(device, nullptr);
    // Five levels of a 100 × 60 surface of 12 slices.
    std::vector<HwlSurfaceLevel> levels;
    // The levels lie 0x10000 apart and have different tiling indices, so a descriptor that takes
    // the wrong level fails on both. Distinct addresses also let the decoder recognise a level by
    // its address. Level 0 alone has a swizzle.
    uint64_t address = kBase;
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t width = std::max(100u >> i, 1u), height = std::max(60u >> i, 1u);
        levels.push_back({.address = address,
                          .width = width,
                          .height = height,
                          .depth = 1,
                          .pitch = std::bit_ceil(width),
                          .alignedHeight = std::bit_ceil(height),
                          .tilingIndex = 8 + i,
                          .tileSwizzle = i == 0 ? 3u : 0u});
        address += 0x10000;
    }
    // This surface and the two copied from it all refer to the same vector, which must not grow or
    // go away while they are in use.
    HwlSurfaceObject surface{.levels = levels, .arraySize = 12, .mipCount = 5, .formatIndex = kRgba8};
    HwlSurfaceObject wide = surface;
    wide.formatIndex = kRg32;
    HwlSurfaceObject multisampled = surface;
    multisampled.sampleCount = 4;
    multisampled.mipCount = 1;
    multisampled.arraySize = 1;
    multisampled.levels = std::span(levels).first(1);

    struct Case {
        const char* name;
        HwlImageView view;
        HwImageType type;
        uint32_t width, height, depth, pitch, baseLevel, lastLevel, firstSlice, slices, samples, elementBytes;
    };
    using F = HwlImageView;
    // Sizes are those of level 0 unless the view changes them. Blocks divide by 4, so 100 × 60
    // with pitch 128 becomes 25 × 15 with pitch 32. Reading 8-byte elements as dwords doubles
    // width and pitch to 200 and 256, while reinterpreting 4-byte elements as r32 changes nothing.
    // The pitch extent replaces 100 × 60 with the padded 128 × 64. The unordered view describes
    // level 2 as if it were a whole surface of 25 × 15, so its level range is 0 to 0.
    const Case cases[] = {
        {"2d array",
         {&surface, kRgba8, kUnorm, 1, 3, 0.0f, 2, 5, 0, {}, F::TwoDimensional},
         HwImageType::Array2D,
         100,
         60,
         12,
         128,
         1,
         3,
         2,
         5,
         1,
         4},
        {"1d",
         {&surface, kR32, kFloat, 0, 5, 0.0f, 0, 12, 0, {}, F::OneDimensional},
         HwImageType::Array1D,
         100,
         60,
         12,
         128,
         0,
         4,
         0,
         12,
         1,
         4},
        {"cube",
         {&surface, kBgra8, kSrgb, 0, 1, 0.0f, 0, 12, 0, {}, F::Cube},
         HwImageType::Cube,
         100,
         60,
         12,
         128,
         0,
         0,
         0,
         12,
         1,
         4},
        {"unordered level 2",
         {&surface, kRgba8, kUint, 2, 1, 0.0f, 0, 1, 0, {}, F::TwoDimensional | F::UnorderedAccess},
         HwImageType::Array2D,
         25,
         15,
         12,
         32,
         0,
         0,
         0,
         1,
         1,
         4},
        {"pitch extent",
         {&surface, kRgba8, kUnorm, 0, 1, 0.0f, 0, 1, 0, {}, F::TwoDimensional | F::PitchExtent},
         HwImageType::Array2D,
         128,
         64,
         12,
         128,
         0,
         0,
         0,
         1,
         1,
         4},
        {"blocks",
         {&surface, kRg32, kUnorm, 0, 1, 0.0f, 0, 1, 0, {}, F::TwoDimensional | F::Blocks},
         HwImageType::Array2D,
         25,
         15,
         12,
         32,
         0,
         0,
         0,
         1,
         1,
         8},
        {"dwords of an rg32 surface",
         {&wide, kR32, kUint, 0, 1, 0.0f, 0, 1, 0, {}, F::TwoDimensional | F::ReinterpretElement},
         HwImageType::Array2D,
         200,
         60,
         12,
         256,
         0,
         0,
         0,
         1,
         1,
         4},
        {"same-sized elements",
         {&surface, kR32, kUint, 0, 1, 0.0f, 0, 1, 0, {}, F::TwoDimensional | F::ReinterpretElement},
         HwImageType::Array2D,
         100,
         60,
         12,
         128,
         0,
         0,
         0,
         1,
         1,
         4},
        {"4 samples",
         {&multisampled, kRgba8, kUnorm, 1, 3, 0.0f, 0, 1, 0, {}, F::TwoDimensional | F::Multisampled},
         HwImageType::MultisampledArray,
         100,
         60,
         1,
         128,
         0,
         2,
         0,
         1,
         4,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescriptor descriptor;
        device->PackImageDescriptor(c.view, descriptor);
        const sim::Surface read(descriptor);
        EXPECT_EQ(read.type, c.type);
        EXPECT_EQ(read.width, c.width);
        EXPECT_EQ(read.height, c.height);
        EXPECT_EQ(read.depth, c.depth);
        EXPECT_EQ(read.pitch, c.pitch);
        EXPECT_EQ(read.samples, c.samples);
        EXPECT_EQ(read.elementBytes, c.elementBytes);
        EXPECT_EQ(descriptor.Get(image_field::kBaseLevel), c.baseLevel);
        // The last level is inclusive, so three levels from 1 end at 3. A multisampled image has
        // no mip chain and keeps the logarithm of its sample count here: 4 samples give 2,
        // whatever levels the view asks for.
        EXPECT_EQ(descriptor.Get(image_field::kLastLevel), c.lastLevel);
        EXPECT_EQ(descriptor.Get(image_field::kBaseSlice), c.firstSlice);
        // This bound is inclusive too: 5 slices from slice 2 end at slice 6.
        EXPECT_EQ(descriptor.Get(image_field::kLastSlice), c.firstSlice + c.slices - 1);
        // A sampled view keeps the surface's base address and selects levels through the level
        // fields. An unordered view has no level range, so its address, swizzle and tiling index
        // come from the chosen level itself.
        const HwlSurfaceLevel& level =
            c.view.resource->levels[c.view.flags & F::UnorderedAccess ? c.view.mostDetailedMip : 0];
        // The descriptor holds the address without its low 8 bits, and the swizzle shares the
        // lowest bits kept. Level 0's swizzle of 3 therefore reads back as 0x300 added to the
        // address.
        EXPECT_EQ(descriptor.Address(), level.address | uint64_t{level.tileSwizzle} << 8);
        EXPECT_EQ(descriptor.Get(image_field::kTilingIndex), level.tilingIndex);

        HwlDecodedView decoded;
        device->DecodeDescriptor(c.view.resource, descriptor.words, decoded);
        EXPECT_EQ(decoded.flags, HwlDecodedView::Image);
        EXPECT_EQ(decoded.formatIndex, c.view.formatIndex);
        // Number types 0 and 3 share their codes; the first is found.
        EXPECT_EQ(decoded.numberType, c.view.numberType == kUint ? 0u : c.view.numberType);
        // The unordered view is found among the levels by its address.
        EXPECT_EQ(Low32(decoded.firstElement), c.view.flags & F::UnorderedAccess ? 2u : c.baseLevel);
        // For images the decoder packs two numbers into firstElement: the level in the low half
        // and the first slice in the high half.
        EXPECT_EQ(High32(decoded.firstElement), c.firstSlice);
        EXPECT_EQ(decoded.count, c.slices);
    }

    // The channel selects: those of the format, or of the record.
    ImageDescriptor d;
    // Bgra8 stores blue first, so the format's own order reads red from the third stored channel:
    // Z, Y, X, W.
    device->PackImageDescriptor({&surface, kBgra8, kUnorm, 0, 1, 0.5f, 0, 1, 0, {}, F::TwoDimensional}, d);
    EXPECT_EQ(d.Get(image_field::kChannelSelects),
              PackChannelSelects({HwChannelSelect::Z, HwChannelSelect::Y, HwChannelSelect::X, HwChannelSelect::W}));
    // The minimum level of detail has 8 fraction bits: 0.5 * 256 = 128.
    EXPECT_EQ(d.Get(image_field::kMinLod), 128u);
    device->PackImageDescriptor({&surface,
                                 kRgba8,
                                 kUnorm,
                                 0,
                                 1,
                                 0.0f,
                                 0,
                                 1,
                                 0,
                                 {kChannelW, kChannelOne, kChannelZero, kChannelX},
                                 F::TwoDimensional | F::RecordSelects},
                                d);
    EXPECT_EQ(d.Get(image_field::kChannelSelects), PackChannelSelects({HwChannelSelect::W, HwChannelSelect::One,
                                                                       HwChannelSelect::Zero, HwChannelSelect::X}));
    // A missing resource is still packed for an unordered view, and word 3 becomes 512. That is 1
    // << 9, the constant one in the fourth channel select. Without the unordered flag the whole
    // descriptor is empty.
    device->PackImageDescriptor({nullptr, 0, 0, 0, 1, 0.0f, 0, 1, 0, {}, F::UnorderedAccess}, d);
    EXPECT_EQ(d.words, (std::array<uint32_t, 8>{0, 0, 0, 512, 0, 0, 0, 0}));
    device->PackImageDescriptor({nullptr}, d);
    EXPECT_EQ(d, ImageDescriptor{});
}

TEST_F(DescriptorTest, CompressionSamplePatternsAndPlanes) {
    UniquePtr<HwlGpuDevice> device = Device(sim::kDefaultAdapter);
    ASSERT_NE(device, nullptr);
    // The two planes differ in address and tiling index, and the surface below has three different
    // metadata addresses, so each check can tell which of them the packer used.
    const HwlSurfaceLevel level{.address = kBase,
                                .secondPlaneAddress = kBase + 0x40000,
                                .width = 64,
                                .height = 64,
                                .depth = 1,
                                .pitch = 64,
                                .alignedHeight = 64,
                                .tilingIndex = 10,
                                .secondPlaneTilingIndex = 12,
                                .flags = HwlSurfaceLevel::Compressed};
    HwlSurfaceObject surface{.levels = std::span(&level, 1),
                             .sampleCount = 8,
                             .sampleQuality = 16,
                             .formatIndex = kRgba8,
                             .metadataAddress = 0x55'0000,
                             .alternateMetadataAddress = 0x66'0000};
    surface.metadataPlane = {0x77'0000, 20};
    using F = HwlImageView;
    ImageDescriptor d;
    device->PackImageDescriptor({&surface, kRgba8, kUnorm, 0, 1, 0.0f, 0, 1, 0, {}, F::TwoDimensional}, d);
    EXPECT_TRUE(d.Get(image_field::kCompressed));
    EXPECT_TRUE(d.Get(image_field::kAlphaIsMostSignificant));
    // Metadata addresses are stored without their low 8 bits: 0x55'0000 becomes 0x5500.
    EXPECT_EQ(d.Get(image_field::kMetadataAddress), 0x5500u);
    EXPECT_EQ(d.Get(image_field::kSamplePattern), 7u);  // Quality 16 of 8 samples: 16 positions, not the first set.
    // The surface has 8 samples, so this field holds their logarithm, 3, and not a mip level.
    EXPECT_EQ(d.Get(image_field::kLastLevel), 3u);

    // Quality 0 selects the standard pattern for the count, which for 8 samples is 3. The quality
    // of 0xFFFFFFFE tried next falls back to pattern 0.
    surface.sampleQuality = 0;
    device->PackImageDescriptor({&surface, kRgba8, kUnorm, 0, 1, 0.0f, 0, 1, 0, {}, F::TwoDimensional}, d);
    EXPECT_EQ(d.Get(image_field::kSamplePattern), 3u);
    surface.sampleQuality = 0xFFFFFFFE;
    device->PackImageDescriptor({&surface, kRgba8, kUnorm, 0, 1, 0.0f, 0, 1, 0, {}, F::TwoDimensional}, d);
    EXPECT_EQ(d.Get(image_field::kSamplePattern), 0u);

    // The hint is left off only for the colour classes 2 and 3, whose alpha is not the most significant channel.
    for (uint32_t format = 0; format < kHwlFormats; ++format) {
        const uint32_t colorClass = kHwlFormatCodes[format].colorClass;
        device->PackImageDescriptor({&surface, format, kUnorm, 0, 1, 0.0f, 0, 1, 0, {}, F::TwoDimensional}, d);
        EXPECT_EQ(d.Get(image_field::kAlphaIsMostSignificant), colorClass != 2 && colorClass != 3) << format;
    }
    // Makes sure the loop above met at least one format of class 2; otherwise it could pass
    // without ever expecting the hint to be off.
    EXPECT_EQ(kHwlFormatCodes[kR16].colorClass, 2u);

    // The second plane, with the alternate metadata and no alpha hint.
    surface.flags = HwlSurfaceObject::AlternatePlanes;
    // Plane 1 is chosen by the view, whereas the alternate metadata address is chosen by the
    // surface's flag; 0x66'0000 is stored as 0x6600.
    device->PackImageDescriptor({&surface, kRgba8, kUnorm, 0, 1, 0.0f, 0, 1, 1, {}, F::TwoDimensional}, d);
    EXPECT_EQ(d.Address(), kBase + 0x40000);
    EXPECT_EQ(d.Get(image_field::kTilingIndex), 12u);
    EXPECT_EQ(d.Get(image_field::kMetadataAddress), 0x6600u);
    EXPECT_FALSE(d.Get(image_field::kAlphaIsMostSignificant));

    // The metadata plane by itself is single-sampled; an unordered view is never compressed.
    device->PackImageDescriptor(
        {&surface, kR32, kUint, 0, 1, 0.0f, 0, 1, 0, {}, F::TwoDimensional | F::MetadataPlane | F::UnorderedAccess}, d);
    // Address and tiling index come from the metadata plane's own record, not from the level. The
    // surface still has 8 samples and a compressed level, yet the type is a plain array and the
    // metadata address is 0.
    EXPECT_EQ(d.Address(), 0x77'0000u);
    EXPECT_EQ(d.Get(image_field::kTilingIndex), 20u);
    EXPECT_EQ(d.Get(image_field::kType), HwImageType::Array2D);
    EXPECT_FALSE(d.Get(image_field::kCompressed));
    EXPECT_EQ(d.Get(image_field::kMetadataAddress), 0u);

    // The level's swizzle goes with every plane of it.
    HwlSurfaceLevel swizzled = level;
    // The surface is pointed at a swizzled copy because the original level is const; the copy has
    // to live until the last pack below.
    swizzled.tileSwizzle = 3;
    surface.levels = std::span(&swizzled, 1);
    for (const auto& [flags, plane, address] :
         {std::tuple{F::MetadataPlane, 0u, uint64_t{0x77'0000}}, std::tuple{F::UnorderedAccess, 1u, kBase + 0x40000},
          std::tuple{F::UnorderedAccess, 0u, kBase}}) {
        device->PackImageDescriptor({&surface, kR32, kUint, 0, 1, 0.0f, 0, 1, plane, {}, F::TwoDimensional | flags}, d);
        // Word 0 is the low 32 bits of the address shifted right by 8, with the swizzle in its
        // lowest bits. For the base plane, 0x12'3456'7800 gives 0x12345678, and with the swizzle
        // 0x1234567B.
        EXPECT_EQ(d.words[0], static_cast<uint32_t>(address >> 8) | 3u) << flags;
    }
}

TEST_F(DescriptorTest, SamplersAndTheirBorderColours) {
    for (const sim::AdapterModel& model : {sim::kAdapterModels[0], sim::kAdapterModels[2]}) {
        SCOPED_TRACE(model.name);
        UniquePtr<HwlGpuDevice> device = Device(model);
        ASSERT_NE(device, nullptr);
        const bool gen130OrLater = device->Config().gen130OrLater;
        HwlSamplerRecord record{.addressU = 2,
                                .addressV = 6,
                                .addressW = 1,
                                .minFilter = 1,
                                .magFilter = 3,
                                .volumeFilter = 2,
                                .mipFilter = 1,
                                .filterMode = 2,
                                .comparisonPlusOne = 5,
                                .maxAnisotropyCode = 4,
                                .minLod = 1.25f,
                                .maxLod = 100.0f,
                                .lodBias = -2.5f,
                                .borderColorType = 2};
        SamplerDescriptor d;
        // The result tells whether the border colour could be represented. A fixed colour type
        // needs no table entry, so this call succeeds.
        EXPECT_TRUE(device->PackSampler(record, d));
        using namespace sampler_field;
        EXPECT_EQ(d.Get(kAddressU), HwAddressMode::Clamp);
        EXPECT_EQ(d.Get(kAddressV), HwAddressMode::Border);
        EXPECT_EQ(d.Get(kAddressW), HwAddressMode::Mirror);
        EXPECT_EQ(d.Get(kCompareFunc), HwCompareFunc::Greater);
        EXPECT_EQ(d.Get(kMaxAnisotropy), 4u);
        EXPECT_EQ(d.Get(kReduction), HwFilterReduction::Maximum);
        EXPECT_EQ(d.Get(kCompatibilityMode), gen130OrLater);
        EXPECT_EQ(d.Get(kAnisotropyOverride), gen130OrLater);
        // All three level values have 8 fraction bits: 1.25 gives 320 and -2.5 gives -640, read
        // back with its sign. The maximum of 100 is beyond the 12-bit field and saturates at 4095.
        EXPECT_EQ(d.Get(kMinLod), 320u);
        EXPECT_EQ(d.Get(kMaxLod), 4095u);
        EXPECT_EQ(d.Get(kLodBias), -640);
        EXPECT_EQ(d.Get(kMagFilter), HwFilter::AnisotropicLinear);
        EXPECT_EQ(d.Get(kMinFilter), HwFilter::Linear);
        EXPECT_EQ(d.Get(kVolumeFilter), HwMipFilter::Linear);
        EXPECT_EQ(d.Get(kMipFilter), HwMipFilter::Point);
        EXPECT_EQ(d.Get(kPrecisionControls), 7u);
        EXPECT_EQ(d.Get(kBorderColorType), HwBorderColorType::OpaqueWhite);
        EXPECT_EQ(d.Get(kBorderColorIndex), 0u);

        // Comparisons are stored one higher than their function, so 1 means never and the 5 used
        // above means greater. Border type 3 asks for a custom colour, which has to be placed in
        // the device's palette.
        record.comparisonPlusOne = 1;
        record.borderColorType = 3;
        record.borderColor = {0.5f, 0.25f, 0, 1};
        EXPECT_TRUE(device->PackSampler(record, d));
        EXPECT_EQ(d.Get(kCompareFunc), HwCompareFunc::Never);
        EXPECT_EQ(d.Get(kBorderColorType), HwBorderColorType::Palette);
        const uint32_t index = d.Get(kBorderColorIndex);
        // The cast works because the fixture's allocations use host pointers as GPU addresses.
        // Each entry is four floats, so an index is multiplied by 4.
        const auto* table = reinterpret_cast<const float*>(device->BorderColorTable()->gpuAddress);
        EXPECT_EQ(table[index * 4], 0.5f);
        EXPECT_EQ(table[index * 4 + 1], 0.25f);
        // The same colour finds its entry again.
        record.borderColor = {0.5f, 0.25f, 0, 1};
        device->PackSampler(record, d);
        EXPECT_EQ(d.Get(kBorderColorIndex), index);

        // A full table leaves transparent black rather than the index of another colour.
        for (uint32_t i = device->BorderColorCount(); i < HwlGpuDevice::kBorderColors; ++i) {
            // An equal colour would be found and reused without growing the table, so the loop
            // counter goes into the first channel to make each colour new.
            device->FindOrAddBorderColor({i, 7, 7, 7});
        }
        record.borderColor = {0.75f, 0, 0, 0};
        // The call reports failure but still writes a usable sampler, so a caller that ignores the
        // result gets transparent black with index 0.
        EXPECT_FALSE(device->PackSampler(record, d));
        EXPECT_EQ(d.Get(kBorderColorType), HwBorderColorType::TransparentBlack);
        EXPECT_EQ(d.Get(kBorderColorIndex), 0u);
    }
}

// Here the switches are a bit mask instead of the struct used by the free function, and the format
// rows are the device's own. Results agree with the earlier table: rgba16 unorm gives Unorm16, or
// All32 with colour blending. Alpha to coverage likewise moves rgba16 uint from Uint16 to All32,
// and format 39 exports nothing.
TEST_F(DescriptorTest, ExportFormatsComeFromTheDevicesTable) {
    UniquePtr<HwlGpuDevice> device = Device(sim::kDefaultAdapter);
    ASSERT_NE(device, nullptr);
    using enum ColourExportFormat;
    EXPECT_EQ(device->GetExportFormat(kRgba16, kUnorm, 0), ToUnderlying(Unorm16));
    EXPECT_EQ(device->GetExportFormat(kRgba16, kUnorm, export_switch::kBlendsColour), ToUnderlying(All32));
    EXPECT_EQ(device->GetExportFormat(kRgba16, kUint, export_switch::kAlphaToCoverage), ToUnderlying(All32));
    EXPECT_EQ(device->GetExportFormat(39, kUnorm, 0), ToUnderlying(None));
}

}  // namespace
}  // namespace yub
