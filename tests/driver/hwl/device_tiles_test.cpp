#include <gtest/gtest.h>

#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/chip_base.h"
#include "driver/device/tiles/tile_pool.h"
#include "driver/device/tiles/tile_record.h"
#include "tests/driver/hwl/linear_device_fixture.h"

// Tiled resources of the device base: their tiles, and their mappings as the simulated kernel-mode driver keeps them.
namespace yub {
namespace {

constexpr auto kRgba8 = ddi::DxgiFormat::R8G8B8A8Unorm;
constexpr uint64_t kTile = 65536;
constexpr uint32_t kMiB = 1 << 20;

using Page = sim::KernelDriver::MappedPage;

class TilesTest : public test::LinearDeviceTest {
protected:
    TilesTest() {
        // The simulated runtime reserves the addresses of large resources only.
        Hardware().GetAdapter().Chip().Settings().largeTiledResourceMiB = 0;
    }

    // 512 by 512 texels in tiles of 128 by 128: 16, 4 and 1 tiles for the first three mips, then one packed tile.
    DeviceResource* Tiled() {
        return Create(ResourceKind::Texture2d, 512, 512, 4, 2, kRgba8, bind::kShaderResource,
                      resource_flag::kNeedsBacking);
    }

    HResult Map(DeviceResource* resource, std::span<const ddi::TileCoordinate> starts,
                std::span<const ddi::TileRegionSize> sizes, TilePool* pool, std::span<const uint32_t> flags,
                std::span<const uint32_t> poolStarts, std::span<const uint32_t> counts) {
        const TileMappingUpdate request = {.resource = resource,
                                           .regionCount = static_cast<uint32_t>(starts.size()),
                                           .starts = starts.data(),
                                           .sizes = sizes.data(),
                                           .pool = pool,
                                           .rangeCount = static_cast<uint32_t>(counts.size()),
                                           .rangeFlags = flags.data(),
                                           .poolStarts = poolStarts.data(),
                                           .rangeTileCounts = counts.data()};
        return Top(DeviceOp::UpdateTileMappings).UpdateTileMappings(&request);
    }

    // The kernel-mode driver's view of a tile of subresource 0.
    std::optional<Page> PageOf(DeviceResource* resource, uint32_t subresource, uint32_t x, uint32_t y,
                               uint32_t across) {
        return Kernel().PageMapping(resource->GetSubresource(subresource)->GpuAddress() + (y * across + x) * kTile);
    }

    TilePool* Pool() {
        const TilePoolDesc desc = {.size = 32 * kMiB};
        return Top(DeviceOp::CreateTilePool).CreateTilePool(&desc);
    }
};

TEST_F(TilesTest, ATiledResourcesTilesAreCountedMipByMipWithThePackedMipsLast) {
    DeviceResource* texture = Tiled();
    ASSERT_NE(texture, nullptr);
    const TileRecord& tiles = *texture->Tiling();
    EXPECT_EQ(tiles.TileWidth(), 128u);
    EXPECT_EQ(tiles.TileHeight(), 128u);
    EXPECT_EQ(tiles.FirstPackedMip(), 3u);
    EXPECT_EQ(tiles.PackedTileCount(), 1u);
    EXPECT_EQ(tiles.TilesPerSlice(), 22u);
    EXPECT_EQ(tiles.TableSize(), 44u);
    EXPECT_EQ(Hardware().TiledResourceCount(), 1u);
    PackedMipInfo packed;
    Top(DeviceOp::GetPackedMips).GetPackedMips(texture, &packed);
    EXPECT_EQ(packed.packedMips, 1u);
    EXPECT_EQ(packed.packedTiles, 1u);

    struct Case {
        ddi::TileCoordinate coordinate;
        uint32_t index;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0},  {{3, 3, 0, 0}, 15}, {{1, 1, 0, 1}, 19}, {{0, 0, 0, 2}, 20},
        {{0, 0, 0, 3}, 21}, {{2, 1, 0, 4}, 28}, {{0, 0, 0, 7}, 43},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tiles.TileIndex(c.coordinate), c.index) << c.index;
        EXPECT_EQ(tiles.TileCoordinate(c.index), c.coordinate) << c.index;
    }
    for (const ddi::TileCoordinate outside : {ddi::TileCoordinate{4, 0, 0, 0}, ddi::TileCoordinate{0, 2, 0, 1},
                                              ddi::TileCoordinate{1, 0, 0, 3}, ddi::TileCoordinate{0, 0, 0, 8}}) {
        EXPECT_EQ(tiles.TileIndex(outside), TileRecord::kNoTile);
    }
    // The packed tiles of a slice follow the address of its first packed mip.
    EXPECT_EQ(tiles.TileAddress(43), texture->GetSubresource(7)->GpuAddress());
    Destroy(texture);
    EXPECT_EQ(Hardware().TiledResourceCount(), 0u);
}

TEST_F(TilesTest, MappingsReachTheKernelDriverAndCopiesOfThemEqualTheSource) {
    DeviceResource* source = Tiled();
    DeviceResource* destination = Tiled();
    TilePool* pool = Pool();
    ASSERT_TRUE(source && destination && pool);
    const ddi::AllocationHandle chunk = pool->ChunkAt(0).memory->GetAllocationHandle();

    // A box of four tiles from pool tile 10 on, and the packed tile of slice 1 to pool tile 100.
    const ddi::TileCoordinate starts[] = {{1, 1, 0, 0}, {0, 0, 0, 7}};
    const ddi::TileRegionSize sizes[] = {{.tileCount = 4, .useBox = 1, .width = 2, .height = 2, .depth = 1},
                                         {.tileCount = 1}};
    const uint32_t flags[] = {0, 0};
    ASSERT_EQ(Map(source, starts, sizes, pool, flags, std::array{10u, 100u}, std::array{4u, 1u}), kOk)
        << Kernel().Fault().value_or("");
    EXPECT_EQ(PageOf(source, 0, 1, 1, 4), (Page{chunk, 10 * kTile}));
    EXPECT_EQ(PageOf(source, 0, 2, 1, 4), (Page{chunk, 11 * kTile}));
    EXPECT_EQ(PageOf(source, 0, 1, 2, 4), (Page{chunk, 12 * kTile}));
    EXPECT_EQ(PageOf(source, 0, 2, 2, 4), (Page{chunk, 13 * kTile}));
    EXPECT_EQ(PageOf(source, 7, 0, 0, 0), (Page{chunk, 100 * kTile}));
    EXPECT_EQ(PageOf(source, 0, 0, 0, 4), std::nullopt);
    EXPECT_EQ(Kernel().MappedPages(), 5u);
    EXPECT_EQ(pool->ChunkAt(0).useCount, 5u);
    EXPECT_EQ(pool->References(), 1u);

    // A tile mapped again moves from its old pool tile; a single tile can back a whole range.
    const ddi::TileCoordinate again[] = {{1, 1, 0, 0}, {0, 0, 0, 1}};
    const ddi::TileRegionSize againSizes[] = {{.tileCount = 1}, {.tileCount = 4}};
    const uint32_t reuse[] = {0, ddi::kTileRangeReuseSingle};
    ASSERT_EQ(Map(source, again, againSizes, pool, reuse, std::array{20u, 7u}, std::array{1u, 4u}), kOk);
    EXPECT_EQ(PageOf(source, 0, 1, 1, 4), (Page{chunk, 20 * kTile}));
    for (uint32_t tile = 0; tile < 4; ++tile) {
        EXPECT_EQ(PageOf(source, 1, tile % 2, tile / 2, 2), (Page{chunk, 7 * kTile})) << tile;
    }
    EXPECT_EQ(pool->ChunkAt(0).useCount, 9u);

    // The copy takes the source's pool and gives every tile the source's page.
    const TileMappingCopy copy = {.destination = destination, .source = source};
    ASSERT_EQ(Top(DeviceOp::CopyTileMappings).CopyTileMappings(&copy), kOk);
    EXPECT_EQ(destination->Tiling()->Pool(), pool);
    EXPECT_EQ(pool->References(), 2u);
    const TileRecord& from = *source->Tiling();
    const TileRecord& to = *destination->Tiling();
    for (uint32_t index = 0; index < from.TableSize(); ++index) {
        EXPECT_EQ(to.MappingOf(index), from.MappingOf(index)) << index;
        EXPECT_EQ(Kernel().PageMapping(to.TileAddress(index)), Kernel().PageMapping(from.TileAddress(index))) << index;
    }
    EXPECT_EQ(Kernel().MappedPages(), 18u);
    EXPECT_EQ(pool->ChunkAt(0).useCount, 18u);

    // A null range unmaps.
    const uint32_t null[] = {ddi::kTileRangeNull};
    ASSERT_EQ(Map(source, std::span(starts, 1), std::span(sizes, 1), pool, null, std::array{0u}, std::array{4u}), kOk);
    EXPECT_EQ(PageOf(source, 0, 1, 1, 4), std::nullopt);
    EXPECT_EQ(PageOf(source, 0, 2, 2, 4), std::nullopt);
    EXPECT_EQ(pool->ChunkAt(0).useCount, 14u);

    Destroy(source);
    Destroy(destination);
    EXPECT_EQ(Kernel().MappedPages(), 0u);
    EXPECT_EQ(pool->References(), 0u);
    Top(DeviceOp::ReleaseTilePool).ReleaseTilePool(pool);
    EXPECT_FALSE(Kernel().Fault().has_value()) << *Kernel().Fault();
}

// A call that changes more mappings than a batch holds sends each full batch of replaced mappings before the new
// mappings that replace them, so every tile ends on its new pool tile. The phase flags leave the mappings alone when
// they ask for the commit phase only.
TEST_F(TilesTest, MappingsBeyondOneBatchEndOnTheirNewTilesAndThePhaseFlagsChooseTheWork) {
    // 64 by 32 tiles of 128 by 128 texels.
    constexpr uint32_t kAcross = 64;
    constexpr uint32_t kTiles = kAcross * 32;
    DeviceResource* texture = Create(ResourceKind::Texture2d, kAcross * 128, 32 * 128, 1, 1, kRgba8,
                                     bind::kShaderResource, resource_flag::kNeedsBacking);
    TilePool* pool = Pool();
    ASSERT_TRUE(texture && pool);
    ASSERT_EQ(texture->Tiling()->TableSize(), kTiles);
    const ddi::AllocationHandle chunk = pool->ChunkAt(0).memory->GetAllocationHandle();
    const ddi::TileCoordinate start[] = {{0, 0, 0, 0}};
    const ddi::TileRegionSize size[] = {{.tileCount = kTiles}};
    const auto mapAll = [&](uint32_t poolTile, uint32_t phases) {
        const uint32_t reuse = ddi::kTileRangeReuseSingle;
        const uint32_t count = kTiles;
        const TileMappingUpdate request = {.resource = texture,
                                           .regionCount = 1,
                                           .starts = start,
                                           .sizes = size,
                                           .pool = pool,
                                           .rangeCount = 1,
                                           .rangeFlags = &reuse,
                                           .poolStarts = &poolTile,
                                           .rangeTileCounts = &count,
                                           .flags = phases};
        return Top(DeviceOp::UpdateTileMappings).UpdateTileMappings(&request);
    };
    const auto tilesOn = [&](uint32_t poolTile) {
        uint32_t count = 0;
        for (uint32_t tile = 0; tile < kTiles; ++tile) {
            count += PageOf(texture, 0, tile % kAcross, tile / kAcross, kAcross) == Page{chunk, poolTile * kTile};
        }
        return count;
    };

    ASSERT_EQ(mapAll(5, 0), kOk);
    EXPECT_EQ(tilesOn(5), kTiles);
    ASSERT_EQ(mapAll(6, 0), kOk);
    EXPECT_EQ(tilesOn(6), kTiles);
    EXPECT_EQ(Kernel().MappedPages(), kTiles);
    EXPECT_EQ(pool->ChunkAt(0).useCount, kTiles);

    ASSERT_EQ(mapAll(7, TileRecord::kOnlyCommitPhase), kOk);
    EXPECT_EQ(tilesOn(6), kTiles);
    ASSERT_EQ(mapAll(7, TileRecord::kOnlyMappingPhase), kOk);
    EXPECT_EQ(tilesOn(7), kTiles);
    ASSERT_EQ(mapAll(8, TileRecord::kOnlyCommitPhase | TileRecord::kOnlyMappingPhase), kOk);
    EXPECT_EQ(tilesOn(8), kTiles);

    Destroy(texture);
    EXPECT_EQ(Kernel().MappedPages(), 0u);
    EXPECT_EQ(pool->ChunkAt(0).useCount, 0u);
    Top(DeviceOp::ReleaseTilePool).ReleaseTilePool(pool);
    EXPECT_FALSE(Kernel().Fault().has_value()) << *Kernel().Fault();
}

// The kernel-mode driver applies a change of mappings with the next submission that lists the pool; the first command
// buffer makes that submission at once.
TEST_F(TilesTest, AChangeOfMappingsIsSubmittedAtOnceWithThePoolListed) {
    DeviceResource* texture = Tiled();
    TilePool* pool = Pool();
    ASSERT_TRUE(texture && pool);
    GpuMemoryObject& chunk = *pool->ChunkAt(0).memory;
    const uint64_t before = Kernel().Submissions();
    ASSERT_EQ(chunk.GetSlotSubmissionId(0), 0u);
    const ddi::TileCoordinate start[] = {{0, 0, 0, 0}};
    const ddi::TileRegionSize size[] = {{.tileCount = 1}};
    const uint32_t flags[] = {0};
    ASSERT_EQ(Map(texture, start, size, pool, flags, std::array{3u}, std::array{1u}), kOk);
    EXPECT_EQ(Kernel().Submissions(), before + 1);
    EXPECT_NE(chunk.GetSlotSubmissionId(0), 0u);
    EXPECT_FALSE(Kernel().Fault().has_value()) << *Kernel().Fault();
    Destroy(texture);
    Top(DeviceOp::ReleaseTilePool).ReleaseTilePool(pool);
}

// The mappings made before a null range reach the kernel-mode driver first; a refusal of that submission is the
// call's result, though what follows it succeeds.
TEST_F(TilesTest, ARefusedSubmissionBetweenRangesFailsTheCall) {
    DeviceResource* texture = Tiled();
    TilePool* pool = Pool();
    ASSERT_TRUE(texture && pool);
    const ddi::TileCoordinate start[] = {{0, 0, 0, 0}};
    const ddi::TileRegionSize size[] = {{.tileCount = 4}};
    const uint32_t flags[] = {0, ddi::kTileRangeNull};
    runtimeAdapter->Faults().FailNth(0, sim::Callback::Escape);
    EXPECT_TRUE(Failed(Map(texture, start, size, pool, flags, std::array{0u, 0u}, std::array{2u, 2u})));
    EXPECT_EQ(runtimeAdapter->Faults().Refused(), sim::Callback::Escape);
    runtimeAdapter->Faults().Clear();
    // Without the refusal the same call succeeds.
    EXPECT_EQ(Map(texture, start, size, pool, flags, std::array{0u, 0u}, std::array{2u, 2u}), kOk);
    Destroy(texture);
    Top(DeviceOp::ReleaseTilePool).ReleaseTilePool(pool);
}

TEST_F(TilesTest, RegionsOutsideTheTablesAreRefusedAndChangeNothing) {
    DeviceResource* texture = Tiled();
    DeviceResource* plain = Create(ResourceKind::Texture2d, 64, 64, 1, 1, kRgba8, bind::kShaderResource);
    TilePool* pool = Pool();
    ASSERT_TRUE(texture && plain && pool);
    const uint32_t flags[] = {0};
    struct Case {
        ddi::TileCoordinate start;
        ddi::TileRegionSize size;
    };
    const Case cases[] = {
        {{4, 0, 0, 0}, {.tileCount = 1}},
        {{0, 0, 0, 8}, {.tileCount = 1}},
        {{1, 0, 0, 7}, {.tileCount = 1}},
        // Runs past the end of the table.
        {{0, 0, 0, 7}, {.tileCount = 2}},
        {{3, 3, 0, 0}, {.tileCount = 4, .useBox = 1, .width = 2, .height = 2, .depth = 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Map(texture, std::span(&c.start, 1), std::span(&c.size, 1), pool, flags, std::array{0u},
                      std::array{c.size.tileCount}),
                  kInvalidArg);
    }
    const ddi::TileCoordinate start{};
    const ddi::TileRegionSize size{.tileCount = 1};
    EXPECT_EQ(Map(plain, std::span(&start, 1), std::span(&size, 1), pool, flags, std::array{0u}, std::array{1u}),
              kInvalidArg);
    const TileMappingUpdate twoWithoutArrays = {.resource = texture, .regionCount = 2, .pool = pool};
    EXPECT_EQ(Top(DeviceOp::UpdateTileMappings).UpdateTileMappings(&twoWithoutArrays), kInvalidArg);
    const TileMappingCopy fromUnpooled = {.destination = texture, .source = plain};
    EXPECT_EQ(Top(DeviceOp::CopyTileMappings).CopyTileMappings(&fromUnpooled), kInvalidArg);
    EXPECT_EQ(Kernel().MappedPages(), 0u);
    EXPECT_EQ(pool->ChunkAt(0).useCount, 0u);
    Destroy(texture);
    Destroy(plain);
    Top(DeviceOp::ReleaseTilePool).ReleaseTilePool(pool);
}

// Tile data goes through a buffer a tile at a time: a tile of texels fills the tile's rectangle from its 64 KiB of
// the buffer, and a packed tile fills each packed mip that lies in it from the bytes at the mip's place in the tile.
// (The memory of a tiled resource has no CPU mapping here, so the fills are seen as the subresources take them.)
TEST_F(TilesTest, TilesTakeTheirDataFromBuffersATileAtATimeThePackedTilesToo) {
    // 512 by 512 in ten mips: mips 3 to 9 are packed, a tile each in this layout.
    DeviceResource* texture =
        Create(ResourceKind::Texture2d, 512, 512, 10, 1, kRgba8, bind::kShaderResource, resource_flag::kNeedsBacking);
    DeviceResource* buffer =
        Create(ResourceKind::Buffer, 16 * kTile, 1, 1, 1, ddi::DxgiFormat::Unknown, bind::kShaderResource);
    TilePool* pool = Pool();
    ASSERT_TRUE(texture && buffer && pool);
    const TileRecord& tiles = *texture->Tiling();
    ASSERT_EQ(tiles.FirstPackedMip(), 3u);
    ASSERT_EQ(tiles.PackedTileCount(), 7u);
    const auto copyFromBuffer = [&](const ddi::TileCoordinate& start, uint32_t count, uint64_t offset) {
        Counts().bufferFills.clear();
        const TileCopyRequest request = {.resource = texture,
                                         .start = start,
                                         .size = {.tileCount = count},
                                         .buffer = buffer,
                                         .offset = offset,
                                         .flags = TileCopyRequest::kFromBuffer};
        Top(DeviceOp::CopyTiles).CopyTiles(&request);
        return Counts().bufferFills;
    };
    using Fills = std::vector<test::HookCounts::BufferFill>;
    EXPECT_EQ(copyFromBuffer({2, 1, 0, 0}, 2, kTile), (Fills{{0, kTile}, {0, 2 * kTile}}));
    Fills packed;
    for (uint32_t mip = 3; mip < 10; ++mip) {
        const uint64_t inPacked = texture->GetSubresource(mip)->GpuAddress() - texture->GetSubresource(3)->GpuAddress();
        packed.push_back({mip, static_cast<uint32_t>(2 * kTile + inPacked)});
    }
    EXPECT_EQ(copyFromBuffer({0, 0, 0, 3}, 7, 2 * kTile), packed);
    // One packed tile: the mip whose bytes lie in it.
    EXPECT_EQ(copyFromBuffer({2, 0, 0, 3}, 1, 0), (Fills{{packed[2].subresource, 0}}));

    // The packed tiles take CPU data only all together.
    std::vector<std::byte> data(7 * kTile);
    TileUpdateRequest update = {
        .resource = texture, .start = {0, 0, 0, 3}, .size = {.tileCount = 7}, .data = data.data()};
    EXPECT_EQ(Top(DeviceOp::UpdateTiles).UpdateTiles(&update), kOk);
    for (const ddi::TileRegionSize size :
         {ddi::TileRegionSize{.tileCount = 6},
          ddi::TileRegionSize{.tileCount = 1, .useBox = 1, .width = 1, .height = 1, .depth = 1}}) {
        update.size = size;
        EXPECT_EQ(Top(DeviceOp::UpdateTiles).UpdateTiles(&update), kInvalidArg);
    }
    update.start = {1, 0, 0, 3};
    update.size = {.tileCount = 6};
    EXPECT_EQ(Top(DeviceOp::UpdateTiles).UpdateTiles(&update), kInvalidArg);
    // A run of unpacked tiles may not reach into the packed ones.
    update.start = {0, 0, 0, 2};
    update.size = {.tileCount = 2};
    EXPECT_EQ(Top(DeviceOp::UpdateTiles).UpdateTiles(&update), kInvalidArg);
    Destroy(texture);
    Destroy(buffer);
    Top(DeviceOp::ReleaseTilePool).ReleaseTilePool(pool);
    EXPECT_FALSE(Kernel().Fault().has_value()) << *Kernel().Fault();
}

// A tiled resource takes copies only once it has a pool to map its tiles into.
TEST_F(TilesTest, CopiesIntoATiledResourceWaitForItsPool) {
    DeviceResource* texture = Tiled();
    DeviceResource* buffer =
        Create(ResourceKind::Buffer, kTile, 1, 1, 1, ddi::DxgiFormat::Unknown, bind::kShaderResource);
    ASSERT_TRUE(texture && buffer);
    const ddi::Box box = {0, 0, 0, 16, 1, 1};
    const auto copy = [&] {
        Counts().bufferFills.clear();
        Top(DeviceOp::CopyTextureRegion).CopyTextureRegion(texture, 0, 0, 0, 0, buffer, 0, &box);
        return Counts().bufferFills;
    };
    using Fills = std::vector<test::HookCounts::BufferFill>;
    EXPECT_EQ(copy(), Fills{});
    TilePool* pool = Pool();
    ASSERT_NE(pool, nullptr);
    const ddi::TileCoordinate start[] = {{0, 0, 0, 0}};
    const ddi::TileRegionSize size[] = {{.tileCount = 1}};
    const uint32_t flags[] = {0};
    ASSERT_EQ(Map(texture, start, size, pool, flags, std::array{0u}, std::array{1u}), kOk);
    EXPECT_EQ(copy(), (Fills{{0, 0}}));
    Destroy(texture);
    Destroy(buffer);
    Top(DeviceOp::ReleaseTilePool).ReleaseTilePool(pool);
    EXPECT_FALSE(Kernel().Fault().has_value()) << *Kernel().Fault();
}

// Samples widen a tile: four samples double both sides.
TEST_F(TilesTest, SamplesWidenTheTile) {
    struct Case {
        uint32_t samples;
        uint32_t width;
        uint32_t height;
    };
    for (const Case c : {Case{1, 128, 128}, Case{2, 256, 128}, Case{4, 256, 256}, Case{8, 512, 256}}) {
        DeviceResource* texture = Create(ResourceKind::Texture2d, 1024, 1024, 1, 1, kRgba8, bind::kRenderTarget,
                                         resource_flag::kNeedsBacking, c.samples);
        ASSERT_NE(texture, nullptr) << c.samples;
        EXPECT_EQ(texture->Tiling()->TileWidth(), c.width) << c.samples;
        EXPECT_EQ(texture->Tiling()->TileHeight(), c.height) << c.samples;
        Destroy(texture);
    }
}

}  // namespace
}  // namespace yub
