/*
 * Checks stencil results at two levels: the arithmetic of one operation on one byte, and the exact
 * bytes that a depth target leaves in simulated GPU memory. The fixture holds the memory, the
 * layout table and the surface addresses, so a test can write through a DepthTarget and then read
 * the raw bytes at offsets worked out by hand. Surfaces are zero-filled, and special layouts or
 * metadata put in place, before the target over them is made. Codes, layouts and slices that the
 * simulator does not accept are expected to surface as GpuFault.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/memory/address/depth_metadata.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/image/image_layout.h"
#include "sim/gpu/raster/render_targets.h"

// The stencil of the depth target: its eight operations, and where it keeps its values beside the depth.
namespace yub::sim {
namespace {

using packets::StencilOperation;

// One row of the operation table. The reference is the same for all rows, so a row carries just
// the old value and the step, which the clamping and wrapping operations add or subtract.
struct OperationCase {
    StencilOperation operation;
    uint8_t value;
    uint8_t step;
    uint8_t expected;
};

TEST(StencilOperations, GiveTheValueThatEachOperationMakes) {
    constexpr uint8_t kReference = 0x5C;
    // The rows sit on the edges of a byte: 0xFE plus 4 would be 0x102 and clamps to 0xFF, 2 minus
    // 4 clamps to 0, while 0xFF plus 1 wraps to 0. Invert flips all eight bits, so 0x37 (0011
    // 0111) becomes 0xC8 (1100 1000).
    const OperationCase cases[] = {
        {StencilOperation::Keep, 0x37, 1, 0x37},           {StencilOperation::Zero, 0x37, 1, 0x00},
        {StencilOperation::Replace, 0x37, 1, kReference},  {StencilOperation::IncrementClamp, 0x37, 1, 0x38},
        {StencilOperation::IncrementClamp, 0xFF, 1, 0xFF}, {StencilOperation::IncrementClamp, 0xFE, 4, 0xFF},
        {StencilOperation::DecrementClamp, 0x37, 1, 0x36}, {StencilOperation::DecrementClamp, 0x00, 1, 0x00},
        {StencilOperation::DecrementClamp, 0x02, 4, 0x00}, {StencilOperation::Invert, 0x37, 1, 0xC8},
        {StencilOperation::IncrementWrap, 0xFF, 1, 0x00},  {StencilOperation::IncrementWrap, 0x37, 2, 0x39},
        {StencilOperation::DecrementWrap, 0x00, 1, 0xFF},  {StencilOperation::DecrementWrap, 0x37, 1, 0x36},
    };
    for (const OperationCase& c : cases) {
        // The unary plus promotes the bytes to int; without it the stream would print them as
        // characters.
        EXPECT_EQ(ApplyStencilOperation(c.operation, c.value, kReference, c.step), c.expected)
            << "operation " << ToUnderlying(c.operation) << " of " << +c.value << " by " << +c.step;
    }
    // Codes 2 and 4 name no operation of the target.
    EXPECT_THROW(ApplyStencilOperation(StencilOperation{2}, 0, 0, 1), GpuFault);
    EXPECT_THROW(ApplyStencilOperation(StencilOperation{4}, 0, 0, 1), GpuFault);
}

// Width, pitch and height of every surface here, in elements. The metadata test relies on 16 by 16
// making four blocks.
constexpr uint32_t kSide = 16;

class StencilPlane : public testing::Test {
protected:
    // Makes a zeroed surface and a target over it, and leaves the addresses in the fixture for the
    // raw reads. A second call replaces those addresses. `elementBytes` has to fit the store and
    // the interleaving: 4 for 24-bit depth with its stencil or for float depth alone, 8 for float
    // depth with its stencil.
    DepthTarget Target(DepthStore store, bool interleaved, uint32_t elementBytes) {
        address_ = memory_.Allocate(kSide * kSide * elementBytes);
        stencilAddress_ = interleaved ? address_ : memory_.Allocate(kSide * kSide);
        // Allocated memory does not start as zeros, and the tests compare whole words, so bits
        // that no write touches need a known value.
        memory_.WriteBytes(address_, std::vector<uint8_t>(kSide * kSide * elementBytes).data(),
                           kSide * kSide * elementBytes);
        // An interleaved stencil lies within the elements that were just zeroed, so just a
        // separate plane needs its own fill.
        if (!interleaved) {
            memory_.WriteBytes(stencilAddress_, std::vector<uint8_t>(kSide * kSide).data(), kSide * kSide);
        }
        return DepthTarget(
            memory_, layouts_,
            {.readAddress = address_,
             .writeAddress = address_,
             .store = store,
             .pitch = kSide,
             .height = kSide,
             .stencil = StencilShape{
                 .readAddress = stencilAddress_, .writeAddress = stencilAddress_, .interleaved = interleaved}});
    }

    GpuMemory memory_;
    ImageLayouts layouts_ = DefaultImageLayouts();
    uint64_t address_ = 0;
    uint64_t stencilAddress_ = 0;
};

TEST_F(StencilPlane, A24BitDepthKeepsItsStencilInTheFourthByteOfItsElement) {
    DepthTarget target = Target(DepthStore::Unorm24, true, 4);
    target.Write(3, 2, 1.0f);
    target.WriteStencil(3, 2, 0xA5, 0xFF);
    // Element (3, 2) is number 2 * 16 + 3 = 35, at byte 140. Depth 1.0 fills the low 24 bits with
    // ones, and the stencil takes the top byte, which is the fourth in little-endian order.
    EXPECT_EQ(memory_.Read<uint32_t>(address_ + 4 * (2 * kSide + 3)), 0xA5FFFFFFu);
    // Each write leaves the other's bits.
    target.Write(3, 2, 0.0f);
    // The last argument is a write mask. The old 0xA5 keeps its bits outside 0x3C, giving 0x81;
    // the new 0x0F supplies its bits inside, giving 0x0C; together they make 0x8D.
    target.WriteStencil(3, 2, 0x0F, 0x3C);
    EXPECT_EQ(memory_.Read<uint32_t>(address_ + 4 * (2 * kSide + 3)), 0x8D000000u);
    EXPECT_EQ(target.ReadStencil(3, 2), 0x8D);
    EXPECT_EQ(target.Read(3, 2), 0.0f);
}

TEST_F(StencilPlane, AFloatDepthWithStencilTakesEightBytesAnElement) {
    DepthTarget target = Target(DepthStore::Float32, true, 8);
    target.Write(1, 1, 0.75f);
    target.WriteStencil(1, 1, 7, 0xFF);
    // Element (1, 1) is number 17, at byte 136; the depth fills its first four bytes and the
    // stencil the byte at 140.
    const uint64_t element = address_ + 8 * (kSide + 1);
    EXPECT_EQ(memory_.Read<float>(element), 0.75f);
    EXPECT_EQ(memory_.Read<uint8_t>(element + 4), 7);
}

TEST_F(StencilPlane, AStencilWithBasesOfItsOwnIsAPlaneOfBytes) {
    DepthTarget target = Target(DepthStore::Float32, false, 4);
    target.Write(5, 4, 0.5f);
    target.WriteStencil(5, 4, 9, 0xFF);
    // Both planes use the element number 4 * 16 + 5 = 69, but the depth scales it by four bytes
    // and the stencil by one.
    EXPECT_EQ(memory_.Read<float>(address_ + 4 * (4 * kSide + 5)), 0.5f);
    EXPECT_EQ(memory_.Read<uint8_t>(stencilAddress_ + 4 * kSide + 5), 9);
}

// Stores each column after the other, so that a surface laid out by it is told apart from a linear one.
class ColumnsLayout final : public ImageLayout {
public:
    uint64_t Address(const Surface& surface, const TexelPosition& position) const override {
        // Uses the height as the distance between columns and ignores pitch and slice, which
        // suffices for the single-slice surface here. Texel (5, 4) goes to element 5 * 16 + 4 =
        // 84, where rows would put it at 69.
        return (uint64_t{position.x} * surface.height + position.y) * surface.elementBytes;
    }
};

// A stencil plane of its own lies by its own tiling index, not the depth's; an index without a layout faults.
TEST_F(StencilPlane, AStencilPlaneOfItsOwnIsLaidOutByItsOwnTilingIndex) {
    // Put in the table before the targets are made, since they are given the table when
    // constructed.
    layouts_[1] = std::make_shared<ColumnsLayout>();
    address_ = memory_.Allocate(kSide * kSide * 4);
    stencilAddress_ = memory_.Allocate(kSide * kSide);
    memory_.WriteBytes(address_, std::vector<uint8_t>(kSide * kSide * 4).data(), kSide * kSide * 4);
    memory_.WriteBytes(stencilAddress_, std::vector<uint8_t>(kSide * kSide).data(), kSide * kSide);
    // Only the stencil's tiling index varies. The depth's is left at its default, which the check
    // below expects to be rows.
    const auto target = [&](uint32_t stencilTiling) {
        return DepthTarget(memory_, layouts_,
                           {.readAddress = address_,
                            .writeAddress = address_,
                            .store = DepthStore::Unorm24,
                            .pitch = kSide,
                            .height = kSide,
                            .stencil = StencilShape{.readAddress = stencilAddress_,
                                                    .writeAddress = stencilAddress_,
                                                    .interleaved = false,
                                                    .tilingIndex = stencilTiling}});
    };
    DepthTarget columns = target(1);
    columns.Write(5, 4, 1.0f);
    columns.WriteStencil(5, 4, 9, 0xFF);
    // The top byte stays zero because the stencil went to its own plane, not into the depth
    // element.
    EXPECT_EQ(memory_.Read<uint32_t>(address_ + 4 * (4 * kSide + 5)), 0xFFFFFFu) << "the depth in rows";
    EXPECT_EQ(memory_.Read<uint8_t>(stencilAddress_ + 5 * kSide + 4), 9) << "the stencil in columns";
    EXPECT_EQ(columns.ReadStencil(5, 4), 9);
    // The missing layout is reported on construction, before anything is read or written.
    EXPECT_THROW(target(2), GpuFault);
}

// A depth target of several slices reads and writes the slice that the draw selects, counted from its view's first,
// in the depth and in a stencil plane of its own; one past the view's last goes to its first. Metadata covers one
// slice.
TEST_F(StencilPlane, EachSliceOfTheViewHoldsItsOwnDepthAndStencil) {
    constexpr uint32_t kSlices = 3;
    constexpr uint32_t kSlice = kSide * kSide;
    // A slice is 256 elements, so slices lie 1024 bytes apart in the depth and 256 bytes apart in
    // the stencil plane.
    address_ = memory_.Allocate(kSlices * kSlice * 4);
    stencilAddress_ = memory_.Allocate(kSlices * kSlice);
    memory_.WriteBytes(address_, std::vector<uint8_t>(kSlices * kSlice * 4).data(), kSlices * kSlice * 4);
    memory_.WriteBytes(stencilAddress_, std::vector<uint8_t>(kSlices * kSlice).data(), kSlices * kSlice);
    DepthTargetShape shape{
        .readAddress = address_,
        .writeAddress = address_,
        .store = DepthStore::Float32,
        .pitch = kSide,
        .height = kSide,
        .stencil = StencilShape{.readAddress = stencilAddress_, .writeAddress = stencilAddress_, .interleaved = false},
        .slices = kSlices,
        .firstSlice = 1};
    DepthTarget target(memory_, layouts_, shape);
    const uint64_t element = 2 * kSide + 3;
    // The pairs are the selected index and the slice expected in memory. With the view starting at
    // 1 of 3 slices, index 2 would be slice 3, so it falls back to slice 1 and overwrites what
    // index 0 wrote there.
    for (const auto& [index, slice] : {std::pair{0u, 1u}, std::pair{1u, 2u}, std::pair{2u, 1u}}) {
        SCOPED_TRACE(index);
        target.SelectSlice(index);
        const float depth = 0.25f * static_cast<float>(index + 1);
        target.Write(3, 2, depth);
        target.WriteStencil(3, 2, static_cast<uint8_t>(index + 1), 0xFF);
        EXPECT_EQ(memory_.Read<float>(address_ + 4 * (slice * kSlice + element)), depth);
        EXPECT_EQ(memory_.Read<uint8_t>(stencilAddress_ + slice * kSlice + element), index + 1);
        EXPECT_EQ(target.Read(3, 2), depth);
    }
    EXPECT_EQ(memory_.Read<float>(address_ + 4 * element), 0.0f) << "slice 0 lies before the view";
    EXPECT_EQ(memory_.Read<uint8_t>(stencilAddress_ + element), 0);

    // Construction with metadata succeeds even for this view; selecting a further slice is what
    // faults.
    shape.metadataAddress = memory_.Allocate(4 * 4);
    DepthTarget withMetadata(memory_, layouts_, shape);
    EXPECT_THROW(withMetadata.SelectSlice(1), GpuFault);
    // A first slice equal to the slice count leaves the view empty, which the constructor refuses.
    shape.firstSlice = kSlices;
    EXPECT_THROW(DepthTarget(memory_, layouts_, shape), GpuFault);
}

TEST_F(StencilPlane, AClearedStencilBlockReadsTheClearValueUntilAWriteExpandsIt) {
    address_ = memory_.Allocate(kSide * kSide * 4);
    const uint64_t metadata = memory_.Allocate(4 * 4);
    memory_.WriteBytes(address_, std::vector<uint8_t>(kSide * kSide * 4).data(), kSide * kSide * 4);
    // Depth held by the surface, stencil cleared, in all four blocks.
    for (uint32_t block = 0; block < 4; ++block) {
        // Clearing the state bits marks the stencil as cleared, while the other bits of the
        // expanded word remain.
        memory_.Write(metadata + 4 * block, depth_meta::kExpandedStencilWord & ~depth_meta::kStencilStateMask);
    }
    // The surface itself holds zeros, so a read of 0x42 can come only from the clear value.
    DepthTarget target(
        memory_, layouts_,
        {.readAddress = address_,
         .writeAddress = address_,
         .store = DepthStore::Unorm24,
         .pitch = kSide,
         .height = kSide,
         .metadataAddress = metadata,
         .stencilMetadata = true,
         .stencil = StencilShape{.readAddress = address_, .writeAddress = address_, .clearValue = 0x42}});
    EXPECT_EQ(target.ReadStencil(9, 9), 0x42);
    // The mask keeps the high half of 0x42 and takes the low half of 0x01, giving 0x41. Merging
    // with the zero in the surface, without expanding first, would give 0x01.
    target.WriteStencil(9, 9, 0x01, 0x0F);
    EXPECT_EQ(target.ReadStencil(9, 9), 0x41);
    // The rest of the block took the clear value; the other blocks stay cleared.
    EXPECT_EQ(memory_.Read<uint8_t>(address_ + 4 * (15 * kSide + 15) + 3), 0x42);
    // Texel (9, 9) lies in the last of the two-by-two blocks of 8 by 8, whose word is at byte 12.
    EXPECT_EQ(depth_meta::StencilState(memory_.Read<uint32_t>(metadata + 12)), depth_meta::kStateExpanded);
    EXPECT_EQ(depth_meta::StencilState(memory_.Read<uint32_t>(metadata)), depth_meta::kStateCleared);
    // A cleared block's bytes in the surface stay stale; its metadata word is what makes it read
    // as 0x42.
    EXPECT_EQ(memory_.Read<uint8_t>(address_ + 3), 0);
}

}  // namespace
}  // namespace yub::sim
