#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/ddi/records/tiles.h"
#include "tests/driver/dll/table_fixture.h"

// Reserved resources through the tables alone: their tiles mapped to a heap, unmapped and copied by the queue, as the
// kernel-mode driver's page mappings and the bytes that the simulated GPU reads through them show.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;

constexpr uint64_t kTile = 65536;

class TiledResources : public test::DirectListTest {
protected:
    void OpenWithHeap(uint32_t heapTiles) {
        Open();
        const ddi::HeapDesc desc = {.size = heapTiles * kTile,
                                    .alignment = kTile,
                                    .pool = ddi::MemoryPool::Local,
                                    .creationNodeMask = 1,
                                    .visibleNodeMask = 1};
        heap_ = device_->CreateHeap(desc);
        ASSERT_TRUE(heap_);
        // A buffer over the whole heap shows where its bytes are.
        ddi::ResourceDesc whole = test::BufferDesc(heapTiles * kTile);
        whole.heap = heap_;
        heapBuffer_ = device_->CreateInHeapOrReserved(whole);
        ASSERT_TRUE(heapBuffer_);
        ddi::ResourceAllocationInfo info{};
        device_->Call(&DeviceTable::getExistingAllocationInfo, heapBuffer_, &info, &heapAllocation_);
        ASSERT_NE(heapAllocation_, 0u);
    }

    // Maps `count` tiles from `first` on, in tile order, to heap tiles from `heapTile` on; unmaps them without a heap.
    HResult Map(ddi::ResourceHandle resource, ddi::TileCoordinate first, uint32_t count, ddi::HeapHandle heap,
                uint32_t heapTile) {
        const ddi::TileRegionSize size = {.tileCount = count};
        return device_->QueueTable().updateTileMappings(queue_, resource, 1, &first, &size, heap, 1, nullptr, &heapTile,
                                                        &count, 0);
    }

    std::optional<sim::KernelDriver::MappedPage> PageAt(uint64_t address) {
        return device_->Kernel().ReservedPage(address);
    }
    sim::KernelDriver::MappedPage HeapPage(uint32_t tile) const { return {heapAllocation_, tile * kTile}; }

    void Write(uint64_t address, const std::vector<uint8_t>& bytes) {
        device_->Kernel().Memory().WriteBytes(address, bytes.data(), bytes.size());
    }

    ddi::HeapHandle heap_{};
    ddi::ResourceHandle heapBuffer_{};
    ddi::AllocationHandle heapAllocation_ = 0;
};

INSTANTIATE_TEST_SUITE_P(, TiledResources, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(i * 13 + seed + (i >> 9));
    }
    return out;
}

TEST_P(TiledResources, AReservedBufferReadsTheHeapTilesItIsMappedTo) {
    OpenWithHeap(4);
    const ddi::ResourceHandle reserved = device_->CreateInHeapOrReserved(test::BufferDesc(3 * kTile));
    ASSERT_TRUE(reserved);
    const uint64_t address = device_->AddressOf(reserved);
    ASSERT_NE(address, 0u);
    EXPECT_EQ(address % kTile, 0u);
    EXPECT_FALSE(PageAt(address));

    // Tiles 0 and 1 of the buffer to heap tiles 3 and 1, in two ranges.
    const ddi::TileCoordinate start = {0, 0, 0, 0};
    const ddi::TileRegionSize two = {.tileCount = 2};
    const uint32_t heapStarts[] = {3, 1};
    const uint32_t counts[] = {1, 1};
    ASSERT_EQ(device_->QueueTable().updateTileMappings(queue_, reserved, 1, &start, &two, heap_, 2, nullptr, heapStarts,
                                                       counts, 0),
              kOk);
    EXPECT_EQ(PageAt(address), HeapPage(3));
    EXPECT_EQ(PageAt(address + kTile), HeapPage(1));
    EXPECT_FALSE(PageAt(address + 2 * kTile));

    const std::vector<uint8_t> pattern = Pattern(4 * kTile, 5);
    Write(device_->AddressOf(heapBuffer_), pattern);
    const ddi::ResourceHandle readback = device_->CreateBuffer(2 * kTile);
    ASSERT_TRUE(readback);
    list_->Call(&CommandListTable::copyBufferRegion, readback, uint64_t{0}, reserved, uint64_t{0}, 2 * kTile);
    Run();
    std::vector<uint8_t> expected(pattern.begin() + 3 * kTile, pattern.end());
    expected.insert(expected.end(), pattern.begin() + kTile, pattern.begin() + 2 * kTile);
    EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(readback), 2 * kTile), expected);

    // The mapping of tile 0 copied onto tile 2: both read heap tile 3.
    const ddi::TileCoordinate third = {2, 0, 0, 0};
    const ddi::TileRegionSize one = {.tileCount = 1};
    ASSERT_EQ(device_->QueueTable().copyTileMappings(queue_, reserved, &third, reserved, &start, &one, 0), kOk);
    EXPECT_EQ(PageAt(address + 2 * kTile), HeapPage(3));

    // Unmapped without a heap, the pages are gone.
    ASSERT_EQ(Map(reserved, start, 3, ddi::HeapHandle{}, 0), kOk);
    for (uint64_t tile = 0; tile < 3; ++tile) {
        EXPECT_FALSE(PageAt(address + tile * kTile)) << tile;
    }
    EXPECT_EQ(device_->Kernel().Fault().value_or(""), "");
}

// A tile of a reserved texture copied in from rows in a buffer lands in the heap tile that it is mapped to, and
// copied out it gives the rows back, at the buffer offsets given; the other heap tiles stay as they were.
TEST_P(TiledResources, CopiedTilesMoveBetweenTheHeapAndABuffer) {
    OpenWithHeap(4);
    ddi::ResourceDesc desc =
        test::DescOf({.width = 256, .height = 256, .format = ddi::DxgiFormat::R8G8B8A8Unorm, .layout = 2});
    desc.flags = ddi::ResourceDesc::UnorderedAccess;
    const ddi::ResourceHandle reserved = device_->CreateInHeapOrReserved(desc);
    ASSERT_TRUE(reserved);
    // Tile (1, 0) of level 0 to heap tile 2.
    const ddi::TileCoordinate tile = {1, 0, 0, 0};
    ASSERT_EQ(Map(reserved, tile, 1, heap_, 2), kOk);
    constexpr uint64_t kOffset = 256;
    const ddi::ResourceHandle upload = device_->CreateBuffer(kOffset + kTile);
    const ddi::ResourceHandle readback = device_->CreateBuffer(kOffset + kTile);
    ASSERT_TRUE(upload && readback);
    const std::vector<uint8_t> pattern = Pattern(kOffset + kTile, 9);
    Write(device_->AddressOf(upload), pattern);
    Write(device_->AddressOf(heapBuffer_), std::vector<uint8_t>(4 * kTile, 0));
    Write(device_->AddressOf(readback), std::vector<uint8_t>(kOffset + kTile, 0));

    const ddi::TileRegionSize one = {.tileCount = 1};
    list_->Call(&CommandListTable::copyTiles, reserved, &tile, &one, upload, kOffset,
                uint32_t{ddi::kTileCopyFromBuffer});
    const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::UnorderedAccess};
    list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
    list_->Call(&CommandListTable::copyTiles, reserved, &tile, &one, readback, kOffset, 0u);
    Run();

    const std::vector<uint8_t> back = device_->Read<uint8_t>(device_->AddressOf(readback), kOffset + kTile);
    EXPECT_TRUE(std::all_of(back.begin(), back.begin() + kOffset, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(back.begin() + kOffset, back.end(), pattern.begin() + kOffset));
    // The heap tile holds the tile's bytes, in whatever order the tile lays its texels out.
    std::vector<uint8_t> heap = device_->Read<uint8_t>(device_->AddressOf(heapBuffer_), 4 * kTile);
    std::vector<uint8_t> expected(pattern.begin() + kOffset, pattern.end());
    std::vector<uint8_t> landed(heap.begin() + 2 * kTile, heap.begin() + 3 * kTile);
    std::ranges::sort(expected);
    std::ranges::sort(landed);
    EXPECT_TRUE(landed == expected);
    heap.erase(heap.begin() + 2 * kTile, heap.begin() + 3 * kTile);
    EXPECT_TRUE(std::all_of(heap.begin(), heap.end(), [](uint8_t b) { return b == 0; }));
}

TEST_P(TiledResources, TileMappingsOutsideTheResourceAreRefused) {
    OpenWithHeap(4);
    // A size short of whole tiles takes the last one whole.
    const ddi::ResourceHandle reserved = device_->CreateInHeapOrReserved(test::BufferDesc(2 * kTile - 100));
    ASSERT_TRUE(reserved);
    // More tiles than the resource has: the two that it has are mapped, and the call fails.
    EXPECT_EQ(Map(reserved, {0, 0, 0, 0}, 3, heap_, 0), kInvalidArg);
    EXPECT_EQ(PageAt(device_->AddressOf(reserved) + kTile), HeapPage(1));
    // A placed buffer has no tiles to map.
    EXPECT_EQ(Map(heapBuffer_, {0, 0, 0, 0}, 1, heap_, 0), kInvalidArg);
}

// A 512 × 512 texture of 4-byte texels in tiles of 128 × 128: 16 tiles for level 0, 4 for level 1, 1 for level 2,
// and the levels from 64 × 64 down packed into a tail; the GPU copies texels in and out of it.
TEST_P(TiledResources, AReservedTextureCountsItsTilesAndMapsThemLevelByLevel) {
    OpenWithHeap(32);
    ddi::ResourceDesc desc =
        test::DescOf({.width = 512, .height = 512, .format = ddi::DxgiFormat::R8G8B8A8Unorm, .mips = 10, .layout = 2});
    desc.flags = ddi::ResourceDesc::UnorderedAccess;
    const ddi::ResourceHandle reserved = device_->CreateInHeapOrReserved(desc);
    ASSERT_TRUE(reserved);
    uint32_t packedMips = 0;
    uint32_t packedTiles = 0;
    device_->Call(&DeviceTable::getMipPacking, reserved, &packedMips, &packedTiles);
    EXPECT_EQ(packedMips, 7u);
    EXPECT_GE(packedTiles, 1u);
    // With every level a whole tile or more, nothing is packed.
    ddi::ResourceDesc wholeTiles = desc;
    wholeTiles.mipLevels = 3;
    const ddi::ResourceHandle unpacked = device_->CreateInHeapOrReserved(wholeTiles);
    ASSERT_TRUE(unpacked);
    uint32_t unpackedMips = 5;
    uint32_t tailTiles = 0;
    device_->Call(&DeviceTable::getMipPacking, unpacked, &unpackedMips, &tailTiles);
    EXPECT_EQ(unpackedMips, 0u);
    const uint32_t tiles = 16 + 4 + 1 + packedTiles;
    ASSERT_LE(tiles, 32u);

    // Level 0 before it is mapped: its tiles have no pages.
    const uint64_t address = device_->AddressOf(reserved);
    EXPECT_FALSE(PageAt(address));
    ASSERT_EQ(Map(reserved, {0, 0, 0, 0}, tiles, heap_, 0), kOk);
    for (uint32_t tile = 0; tile < 21; ++tile) {
        EXPECT_EQ(PageAt(address + tile * kTile), HeapPage(tile)) << tile;
    }
    // The second tile of level 1 follows the first.
    ASSERT_EQ(Map(reserved, {1, 0, 0, 1}, 1, heap_, 31), kOk);
    EXPECT_EQ(PageAt(address + 17 * kTile), HeapPage(31));
    ASSERT_EQ(Map(reserved, {1, 0, 0, 1}, 1, heap_, 17), kOk);

    // Level 0 through GPU copies: texels in, texels out, and each of its 64 KB tiles holds the 128 × 128 texels of
    // its place in the level, in the heap tile that it is mapped to.
    constexpr uint32_t kSide = 512;
    constexpr uint32_t kTileSide = 128;
    constexpr uint32_t kRowPitch = kSide * 4;
    std::vector<uint32_t> texels(kSide * kSide);
    for (uint32_t i = 0; i < texels.size(); ++i) {
        texels[i] = i;
    }
    const ddi::ResourceHandle upload = device_->CreateBuffer(kRowPitch * kSide);
    const ddi::ResourceHandle readback = device_->CreateBuffer(kRowPitch * kSide);
    ASSERT_TRUE(upload && readback);
    device_->Kernel().Memory().WriteBytes(device_->AddressOf(upload), texels.data(), texels.size() * 4);
    ddi::TextureCopyLocation uploadRows{.resource = upload, .type = ddi::CopyLocationType::PlacedFootprint};
    uploadRows.footprint = {.offset = 0,
                            .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                            .width = kSide,
                            .height = kSide,
                            .depth = 1,
                            .rowPitch = kRowPitch};
    ddi::TextureCopyLocation readbackRows = uploadRows;
    readbackRows.resource = readback;
    ddi::TextureCopyLocation level0{.resource = reserved, .type = ddi::CopyLocationType::SubresourceIndex};
    level0.subresource = 0;
    list_->Call(&CommandListTable::copyTextureRegion, &level0, 0u, 0u, 0u, &uploadRows,
                static_cast<const ddi::Box*>(nullptr));
    const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::UnorderedAccess};
    list_->Call(&CommandListTable::resourceBarriers, 1u, &barrier);
    list_->Call(&CommandListTable::copyTextureRegion, &readbackRows, 0u, 0u, 0u, &level0,
                static_cast<const ddi::Box*>(nullptr));
    Run();
    EXPECT_EQ(device_->Kernel().Fault().value_or(""), "");
    EXPECT_EQ(device_->Read<uint32_t>(device_->AddressOf(readback), texels.size()), texels);
    for (uint32_t tile = 0; tile < 16; ++tile) {
        std::vector<uint32_t> held = device_->Read<uint32_t>(device_->AddressOf(heapBuffer_) + tile * kTile, kTile / 4);
        std::ranges::sort(held);
        std::vector<uint32_t> expected;
        for (uint32_t y = 0; y < kTileSide; ++y) {
            const uint32_t row = (tile / 4 * kTileSide + y) * kSide + tile % 4 * kTileSide;
            for (uint32_t x = 0; x < kTileSide; ++x) {
                expected.push_back(row + x);
            }
        }
        EXPECT_EQ(held, expected) << "tile " << tile;
    }
}

}  // namespace
}  // namespace yub
