/*
 * Calls the driver's resource, heap, tile mapping and residency entry points on a fake device
 * context and checks the memory requests and address updates that the context records. Most tests
 * create objects through the fixture and issue one call, then read the newest record with
 * `back()`, so a check belongs right after the call it describes. Some write to the context's
 * settings or budget, which the driver reads on its next call. Layout input, tile batches and view
 * records are also tested directly, without going through the device table.
 */
#include <gtest/gtest.h>

#include "driver/device/tiles/tile_batch.h"
#include "driver/pipeline/objects/residency.h"
#include "driver/pipeline/resource_layout.h"
#include "tests/driver/device/ddi_object_fixture.h"

namespace yub {
namespace {

using namespace test;
using Kind = ddi::AddressUpdate::Kind;

class ResourceTest : public DdiObjectTest {
protected:
    // Dereferences the object at once, so the handle must come from a creation that succeeded.
    const DdiResource& Resource(ddi::ResourceHandle handle) { return *ObjectOf<DdiResource>(handle); }

    // A 256 x 256 texture takes 2 x 2 tiles of 64 KiB per slice at its first mip; the tile counts
    // and box sizes in the tests below rest on this. The hint is static because the description
    // stores only its address and is returned by value: a local hint would be gone by the time the
    // caller used it.
    static ddi::ResourceDesc Reserved(uint16_t mips = 1, uint16_t slices = 1) {
        static const ddi::LayoutHint kHint = {FakeDeviceContext::kReservedHint, 1};
        ddi::ResourceDesc desc = Texture2D(256, 256, mips, slices);
        desc.hint = &kHint;
        return desc;
    }
};

TEST_F(ResourceTest, HeapsAndCommittedPlacedAndReservedResources) {
    // A heap smaller than what the resource needs grows to it.
    ddi::HeapDesc small = *Committed();
    // 64 KiB holds only the first mip. The second starts at 0x10000, so the request has to grow to
    // 0x20000.
    small.size = 0x10000;
    small.alignment = 0x10000;
    const ddi::ResourceHandle committed = CreateResource(Texture2D(64, 64, 2, 1), &small);
    EXPECT_EQ(Context().requests.back().size, 0x20000u);
    EXPECT_EQ(Context().requests.back().memoryFlags, 0x312u);
    EXPECT_EQ(Context().requests.back().flags, 0x426u);

    const ddi::HeapHandle heap = CreateHeap(0x100000);
    ddi::ResourceDesc placed = Buffer(4096);
    placed.heap = heap;
    placed.heapOffset = 0x30000;
    const ddi::ResourceHandle inHeap = CreateResource(placed);
    const DdiHeap& heapObject = *ObjectOf<DdiHeap>(heap);
    EXPECT_EQ(Resource(inHeap).GpuAddress(), heapObject.Memory()->GpuAddress() + 0x30000);
    EXPECT_EQ(Call(&ddi::DeviceTable::getResourceAddress, inHeap), Resource(inHeap).GpuAddress());
    // Placing a resource also links it to its heap, which can be walked from its first resource.
    EXPECT_EQ(heapObject.FirstResource(), &Resource(inHeap));

    const ddi::ResourceHandle reserved = CreateResource(Reserved(3));
    // No heap is passed, yet the resource owns memory.
    EXPECT_EQ(Resource(reserved).Flags() & (DdiResource::Reserved | DdiResource::OwnsMemory),
              DdiResource::Reserved | DdiResource::OwnsMemory);
    const TilingInfo& tiling = *Resource(reserved).Tiling();
    // 256 x 256 takes four tiles; the mips of 128 x 128 and 64 x 64 take one each, six in all.
    EXPECT_EQ(tiling.TotalTiles(), 4u + 1 + 1);
    EXPECT_EQ(Resource(committed).Surface()->mipCount, 2u);

    // A heap in a pool that does not exist, and a format beyond the table, are bad arguments.
    ddi::HeapDesc noPool = *Committed();
    noPool.pool = ddi::MemoryPool{7};
    CreateResource(Texture2D(4, 4), &noPool, kInvalidArg);
    CreateResource(Texture2D(4, 4, 1, 1, ddi::DxgiFormat{116}), Committed(), kInvalidArg);
    ddi::HeapDesc absentNode = *Committed();
    // Mask 2 has only bit 1 set, so it leaves out the first node, the one that the heaps created
    // elsewhere in these tests name with mask 1.
    absentNode.creationNodeMask = 2;
    CreateResource(Texture2D(4, 4), &absentNode, kInvalidArg);

    ddi::ResourceAllocationInfo info{};
    const ddi::ResourceDesc bad = Texture2D(4, 4, 1, 1, ddi::DxgiFormat{116});
    Call(&ddi::DeviceTable::getAllocationInfo, &bad, &info);
    // The failure is read from the size, which is all ones, and not from a returned status.
    EXPECT_EQ(info.size, ~uint64_t{0});
    const ddi::ResourceDesc good = Texture2D(4, 4, 1, 3);
    Call(&ddi::DeviceTable::getAllocationInfo, &good, &info);
    // Three slices of 0x10000 each.
    EXPECT_EQ(info.size, 0x30000u);
    EXPECT_EQ(info.swizzle, 5u + 256);

    ddi::SubresourceLayout layout{};
    Call(&ddi::DeviceTable::getSubresourceLayout, committed, 0u, &layout);
    EXPECT_EQ(layout.offset, 0u);
    Call(&ddi::DeviceTable::getSubresourceLayout, committed, 1u, &layout);
    EXPECT_EQ(layout.offset, 0x10000u);
    // The second mip is 32 x 32 and has 32 rows of 256 bytes, so its depth pitch is 8192. Using
    // the first mip's 64 rows would give 16384.
    EXPECT_EQ(layout.rowPitch, 256u);
    // The second mip's own rows, not the first's.
    EXPECT_EQ(layout.depthPitch, 256u * 32);
}

// Where local heaps count against a budget, a heap that fits is counted until it goes; one that does not is made
// of the kind beyond the budget and is not counted.
TEST_F(ResourceTest, LocalHeapsBeyondTheBudgetAreOfTheirOwnKindAndNotCounted) {
    // The reference is to the context's own settings, so the driver sees the change. The test puts
    // the value back at its end.
    auto& settings = const_cast<HwlDeviceSettings&>(Context().Settings());
    settings.budgetLocalHeaps = true;
    // The budget has room for one heap of 0x100000 but not two: the second would bring the total
    // to 0x200000, above 0x180000.
    Context().budget = 0x180000;
    const ddi::HeapHandle fits = CreateHeap(0x100000);
    EXPECT_EQ(Context().requests.back().memoryFlags, 0x312u);
    EXPECT_EQ(ObjectOf<DdiHeap>(fits)->Flags() & DdiHeap::CountsAgainstBudget, DdiHeap::CountsAgainstBudget);
    const ddi::HeapHandle beyond = CreateHeap(0x100000);
    EXPECT_EQ(Context().requests.back().memoryFlags, 0x123u);
    EXPECT_EQ(ObjectOf<DdiHeap>(beyond)->Flags() & DdiHeap::CountsAgainstBudget, 0u);
    EXPECT_EQ(Context().reserved, 0x100000u);
    // The heap that was not counted goes first. The total ends at zero only if its destruction
    // gives nothing back and that of the counted heap gives back exactly 0x100000.
    for (const ddi::HeapHandle heap : {beyond, fits}) {
        Call(&ddi::DeviceTable::destroyHeapAndResource, heap, ddi::ResourceHandle{});
        // Clears the slot so that the test's storage keeps no pointer to a destroyed heap.
        StorageOf<DdiHeap>(heap) = nullptr;
    }
    EXPECT_EQ(Context().reserved, 0u);
    settings.budgetLocalHeaps = false;
}

// The memory of a heap is of the kind that its pool and CPU page property give; a page property adds CPU access, the
// heap's shared and no-buffers flags add theirs. An alignment below what the resource needs is refused.
TEST_F(ResourceTest, HeapsTakeTheirMemoryKindAndRequestFlagsFromTheirDescription) {
    using ddi::HeapDesc;
    // `kind` is compared with the request's memory flags and `flags` with its request flags.
    // Against the base of 0x426, a nonzero page property sets bit 0, giving 0x427, and denying
    // buffers adds 0x200, giving 0x627. The page property's value also matters for the kind: in
    // the unknown pool 2 gives kind 4, while 3 gives the same kind as 0.
    const struct {
        ddi::MemoryPool pool;
        uint32_t pageProperty;
        uint32_t heapFlags;
        uint32_t kind;
        uint32_t flags;
    } kCases[] = {
        {ddi::MemoryPool::Unknown, 0, 0, 3, 0x426},
        {ddi::MemoryPool::Unknown, 2, 0, 4, 0x427},
        {ddi::MemoryPool::Unknown, 3, HeapDesc::kFlagDenyBuffers, 3, 0x627},
        {ddi::MemoryPool::Local, 0, 0, 0x312, 0x426},
        {ddi::MemoryPool::Local, 2, 0, 65, 0x427},
        {ddi::MemoryPool::Local, 1, HeapDesc::kFlagDenyBuffers, 49, 0x627},
    };
    for (const auto& c : kCases) {
        CreateHeap({.size = 0x10000,
                    .alignment = 0x10000,
                    .pool = c.pool,
                    .cpuPageProperty = c.pageProperty,
                    .flags = c.heapFlags,
                    .creationNodeMask = 1,
                    .visibleNodeMask = 1});
        EXPECT_EQ(Context().requests.back().memoryFlags, c.kind) << c.kind;
        EXPECT_EQ(Context().requests.back().flags, c.flags) << c.kind;
    }

    ddi::HeapDesc loose = *Committed();
    loose.size = 0x100000;
    // The size is ample, so the alignment alone can cause the refusal. The same description passes
    // once the alignment is raised to 64 KiB.
    loose.alignment = 0x1000;
    CreateResource(Texture2D(64, 64), &loose, kInvalidArg);
    loose.alignment = 0x10000;
    CreateResource(Texture2D(64, 64), &loose);
}

TEST_F(ResourceTest, LayoutInputTakesUsageFromTheFlagsAndTheSettings) {
    HwlDeviceSettings settings;
    settings.colorCompressionMask = 2;
    settings.readableCompressionMask = 0xF;
    // One input is filled three times. The exact comparisons of `usage` therefore also show that
    // each call replaces what the previous one left: bits 0x1 and 0x100 of the first target are
    // absent from the depth result.
    HwlLayoutInput input;
    ddi::ResourceDesc target = Texture2D(16, 16, 1, 1, ddi::DxgiFormat{28});
    target.flags = ddi::ResourceDesc::RenderTarget | ddi::ResourceDesc::UnorderedAccess;
    target.sampleCount = 4;
    ASSERT_EQ(DdiResource::BuildLayoutInput(nullptr, target, settings, input), HwlStatus::Ok);
    EXPECT_EQ(input.usage, 0x1u | 0x100 | 0x400 | 0x200 | 0x4 | 0x40);
    EXPECT_EQ(input.dataFormat, 8u);
    EXPECT_EQ(input.dimension, 2u);

    ddi::ResourceDesc depth = Texture2D(16, 16, 1, 1, ddi::DxgiFormat{20});
    depth.flags = ddi::ResourceDesc::DepthStencil;
    ASSERT_EQ(DdiResource::BuildLayoutInput(nullptr, depth, settings, input), HwlStatus::Ok);
    EXPECT_EQ(input.usage, 0x2u | 0x80 | 0x200 | 0x20);

    // The description has one field for both depth and slice count. As a volume, its 6 becomes the
    // depth and the array size falls to 1.
    ddi::ResourceDesc volume = Texture2D(16, 16, 1, 6);
    volume.dimension = ddi::ResourceDimension::Texture3D;
    volume.layout = 3;
    // With shader access and compression denied, bit 0x200, set in both results above, is gone and
    // 0x4000 appears.
    volume.flags = ddi::ResourceDesc::DenyShaderResource | ddi::ResourceDesc::DenyCompression;
    ASSERT_EQ(DdiResource::BuildLayoutInput(nullptr, volume, settings, input), HwlStatus::Ok);
    EXPECT_EQ(input.depth, 6u);
    EXPECT_EQ(input.arraySize, 1u);
    EXPECT_EQ(input.layout, 0u);
    EXPECT_EQ(input.usage, 0x40u | 0x4000);
}

TEST_F(ResourceTest, TileMappingsMergeNeighboursAndUnmapWithoutAHeap) {
    const ddi::ResourceHandle reserved = CreateResource(Reserved(1));
    const ddi::HeapHandle heap = CreateHeap(0x100000);
    const ddi::QueueHandle queue = CreateQueue();
    const ddi::AllocationHandle allocation = ObjectOf<DdiHeap>(heap)->Memory()->Handle();
    const uint64_t base = Resource(reserved).Tiling()->Subresource(0).gpuAddress;

    // Two neighbouring tiles to two neighbouring heap tiles: one change of 128 KiB.
    const ddi::TileCoordinate start = {0, 0, 0, 0};
    const ddi::TileRegionSize two = {.tileCount = 2};
    const uint32_t heapStart = 3;
    // The flags and counts of the ranges may be null: the single range then is an ordinary one and
    // covers the whole region, here heap tiles 3 and 4. Starts are counted in tiles, so 3 becomes
    // byte offset 0x30000.
    ASSERT_EQ(Queues().updateTileMappings(queue, reserved, 1, &start, &two, heap, 1, nullptr, &heapStart, nullptr, 0),
              kOk);
    ASSERT_EQ(Context().updateBatches.size(), 1u);
    ASSERT_EQ(Context().updateBatches[0].size(), 1u);
    const ddi::AddressUpdate& map = Context().updateBatches[0][0];
    EXPECT_EQ(map.kind, Kind::Map);
    EXPECT_EQ(map.address, base);
    EXPECT_EQ(map.size, 0x20000u);
    EXPECT_EQ(map.allocation, allocation);
    EXPECT_EQ(map.allocationOffset, 3u * 0x10000);

    // A box of 2 x 2 with one reused heap tile, the second row skipped.
    const ddi::TileRegionSize box = {.tileCount = 4, .useBox = 1, .width = 2, .height = 2, .depth = 1};
    // The ranges use up the box's tiles in order, row by row. The first two tiles both get heap
    // tile 9, and the last two keep the mapping they had; the start given for the skipped range
    // has no effect.
    const uint32_t flags[2] = {ddi::kTileRangeReuseSingle, ddi::kTileRangeSkip};
    const uint32_t starts[2] = {9, 0};
    const uint32_t counts[2] = {2, 2};
    ASSERT_EQ(Queues().updateTileMappings(queue, reserved, 1, &start, &box, heap, 2, flags, starts, counts, 0), kOk);
    // The two mapped tiles are neighbours in address but share one heap offset. A merged change
    // would advance the offset along with the address and map the second tile to heap tile 10, so
    // they stay separate.
    ASSERT_EQ(Context().updateBatches.back().size(), 2u);
    EXPECT_EQ(Context().updateBatches.back()[0].allocationOffset, 9u * 0x10000);
    EXPECT_EQ(Context().updateBatches.back()[1].address, base + 0x10000);

    // Without a heap the tiles are unmapped.
    ASSERT_EQ(Queues().updateTileMappings(queue, reserved, 1, &start, &two, ddi::HeapHandle{}, 1, nullptr, &heapStart,
                                          nullptr, 0),
              kOk);
    ASSERT_EQ(Context().updateBatches.back().size(), 1u);
    EXPECT_EQ(Context().updateBatches.back()[0].kind, Kind::Unmap);
    EXPECT_EQ(Context().updateBatches.back()[0].size, 0x20000u);

    // More regions than starts, and more tiles than the resource has, are bad arguments.
    EXPECT_EQ(Queues().updateTileMappings(queue, reserved, 2, nullptr, &two, heap, 1, nullptr, &heapStart, nullptr, 0),
              kInvalidArg);
    // With one mip and one slice the resource has just four tiles.
    const ddi::TileRegionSize tooMany = {.tileCount = 9};
    EXPECT_EQ(
        Queues().updateTileMappings(queue, reserved, 1, &start, &tooMany, heap, 1, nullptr, &heapStart, nullptr, 0),
        kInvalidArg);
}

// Copying tiles 0 to 2 onto 1 to 3 in ascending order would overwrite tile 1 before it is read,
// and tile 0's mapping would spread to all three targets. Starting from the last tile reads each
// source before it is replaced.
TEST_F(ResourceTest, CopiedMappingsWithinAResourceGoBackwardsWhenTheyOverlap) {
    const ddi::ResourceHandle reserved = CreateResource(Reserved(1, 2));
    const ddi::QueueHandle queue = CreateQueue();
    const TilingInfo& tiling = *Resource(reserved).Tiling();
    const ddi::TileCoordinate from = {0, 0, 0, 0};
    const ddi::TileCoordinate to = {1, 0, 0, 0};
    const ddi::TileRegionSize three = {.tileCount = 3};
    ASSERT_EQ(Queues().copyTileMappings(queue, reserved, &to, reserved, &from, &three, 0), kOk);
    const std::vector<ddi::AddressUpdate>& batch = Context().updateBatches.back();
    ASSERT_EQ(batch.size(), 1u);
    // Tiles 2, 1 and 0 to 3, 2 and 1, merged into one change.
    EXPECT_EQ(batch[0].kind, Kind::Copy);
    // The copies are added from the highest tile down, so the merged change must begin at the
    // lowest tile, the last one added.
    EXPECT_EQ(batch[0].address, tiling.TileAddress(from));
    EXPECT_EQ(batch[0].copyDestination, tiling.TileAddress(to));
    EXPECT_EQ(batch[0].size, 3u * 0x10000);

    // Flat indices and coordinates agree.
    for (uint32_t index = 0; index < tiling.TotalTiles(); ++index) {
        EXPECT_EQ(tiling.TileIndex(tiling.TileCoordinate(index)), index);
    }
    // The first mip is two tiles wide, so x = 2 is outside. It must be reported as such and not
    // wrap to the start of the next row.
    EXPECT_EQ(tiling.TileIndex({2, 0, 0, 0}), TilingInfo::kNotInside);
}

TEST_F(ResourceTest, TileBatchesMergeOnlyNeighbours) {
    TileBatch batch(Context(), nullptr, 0);
    EXPECT_TRUE(batch.AddUnmap(0x30000));
    // Lies just before the previous unmap, so it joins at the front: the change now starts at
    // 0x20000 and covers 0x20000 bytes, up to 0x40000. The next unmap, at 0x50000, leaves a gap of
    // one tile and stays apart.
    EXPECT_TRUE(batch.AddUnmap(0x20000));
    EXPECT_TRUE(batch.AddUnmap(0x50000));
    EXPECT_TRUE(batch.AddMap(0x100000, 7, 0, 0x10000));
    // Address and heap offset both continue the previous map, but the allocation differs, which is
    // enough to keep the two apart.
    EXPECT_TRUE(batch.AddMap(0x110000, 8, 0x10000, 0x10000));
    ASSERT_EQ(batch.Count(), 4u);
    EXPECT_EQ(batch.At(0).address, 0x20000u);
    EXPECT_EQ(batch.At(0).size, 0x20000u);
    EXPECT_EQ(batch.At(3).allocation, 8u);
    EXPECT_EQ(batch.Submit(), kOk);
    // Submitting empties the batch.
    EXPECT_EQ(batch.Count(), 0u);
}

// A change joins an earlier neighbour only when no change in between sets or reads its addresses: joining moves it
// before them, and a tile unmapped and mapped again in one batch would end unmapped.
TEST_F(ResourceTest, TileBatchesMergeNoChangeAcrossOneThatTouchesIt) {
    TileBatch batch(Context(), nullptr, 0);
    EXPECT_TRUE(batch.AddMap(0x200000, 7, 0, 0x10000));
    EXPECT_TRUE(batch.AddUnmap(0x210000));
    // Continues the first map in address, allocation and offset, yet must stay third. Joined to
    // the first it would run before the unmap of the same tile.
    EXPECT_TRUE(batch.AddMap(0x210000, 7, 0x10000, 0x10000));
    ASSERT_EQ(batch.Count(), 3u);
    EXPECT_EQ(batch.At(2).kind, Kind::Map);
    EXPECT_EQ(batch.At(2).address, 0x210000u);
    EXPECT_EQ(batch.At(0).size, 0x10000u);

    // A copy does not join across a change of its destination, nor across a change of a tile it reads.
    EXPECT_TRUE(batch.AddCopy(0x300000, 0x400000));
    EXPECT_TRUE(batch.AddMap(0x410000, 7, 0x80000, 0x10000));
    // Source and destination both continue the first copy, but the map just before sets 0x410000.
    // Joining would move this write ahead of that map, which would then win.
    EXPECT_TRUE(batch.AddCopy(0x310000, 0x410000));
    EXPECT_TRUE(batch.AddUnmap(0x320000));
    // Here the source is what matters: 0x320000 has just been unmapped, and a copy moved ahead of
    // the unmap would read the old mapping.
    EXPECT_TRUE(batch.AddCopy(0x320000, 0x420000));
    ASSERT_EQ(batch.Count(), 8u);

    // Changes of other addresses in between do not keep neighbours apart.
    EXPECT_TRUE(batch.AddMap(0x500000, 9, 0, 0x10000));
    EXPECT_TRUE(batch.AddUnmap(0x700000));
    // Joins the map at index 8 across the unmap of 0x700000, which touches neither its address nor
    // the heap range. The count grows by two for three calls.
    EXPECT_TRUE(batch.AddMap(0x510000, 9, 0x10000, 0x10000));
    ASSERT_EQ(batch.Count(), 10u);
    EXPECT_EQ(batch.At(8).size, 0x20000u);
    EXPECT_EQ(batch.Submit(), kOk);
}

TEST_F(ResourceTest, ResidencyListsHoldTheAllocationsThatCanMove) {
    const ddi::ResourceHandle buffer = CreateResource(Buffer(4096), Committed());
    const ddi::HeapHandle privateHeap = CreateHeap(0x10000);
    // This heap lives in storage local to the test, so the test destroys it itself before the
    // storage goes out of scope.
    Storage<ddi::HeapHandle> shared;
    ddi::HeapDesc desc = *Committed();
    desc.size = 0x10000;
    desc.alignment = 0x10000;
    desc.flags = ddi::HeapDesc::kFlagShared;
    ASSERT_EQ(Call(&ddi::DeviceTable::createHeapAndResource, &desc, shared.handle(), ddi::RuntimeResourceHandle{},
                   nullptr, ddi::ResourceHandle{}),
              kOk);
    // The type beside each pointer has to match the object, since one field holds resources and
    // heaps alike.
    const ddi::ResidencyObject objects[] = {{StorageOf<DdiResource>(buffer), ddi::ResidencyObjectType::Resource},
                                            {StorageOf<DdiHeap>(privateHeap), ddi::ResidencyObjectType::Heap},
                                            {StorageOf<DdiHeap>(shared.handle()), ddi::ResidencyObjectType::Heap}};
    const ddi::ResidencyArgs args = {.count = 3, .objects = objects};
    ResidencyList list;
    ASSERT_TRUE(list.Gather(args));
    // Three objects give two allocations, in the order of the objects: the heap without the shared
    // flag is left out.
    ASSERT_EQ(list.allocations.size(), 2u);
    EXPECT_EQ(list.allocations[0], ObjectOf<DdiResource>(buffer)->Memory()->Handle());
    EXPECT_EQ(list.allocations[1], ObjectOf<DdiHeap>(shared.handle())->Memory()->Handle());
    // Only resources have surfaces whose metadata residency fills; a buffer has none, so nothing waits.
    ASSERT_EQ(list.surfaces.size(), 1u);
    EXPECT_EQ(list.surfaces[0], ObjectOf<DdiResource>(buffer)->Surface());
    EXPECT_FALSE(list.needsWait);

    // Without explicit residency making resident does nothing, and succeeds.
    auto& settings = const_cast<HwlDeviceSettings&>(Context().Settings());
    settings.explicitResidency = false;
    ddi::ResidencyArgs call = args;
    EXPECT_EQ(Call(&ddi::DeviceTable::makeResident, &call), kOk);
    EXPECT_EQ(Call(&ddi::DeviceTable::evict, &call), kOk);
    settings.explicitResidency = true;
    Call(&ddi::DeviceTable::destroyHeapAndResource, shared.handle(), ddi::ResourceHandle{});
}

TEST_F(ResourceTest, HeapsMapAndUnmap) {
    const ddi::HeapHandle heap = CreateHeap(0x10000);
    void* data = nullptr;
    EXPECT_EQ(Call(&ddi::DeviceTable::mapHeap, heap, &data), kOk);
    EXPECT_NE(data, nullptr);
    Call(&ddi::DeviceTable::unmapHeap, heap);
    // Each map must be matched by an unmap, which leaves the fake memory's count at zero. The cast
    // relies on the fake context handing out `FakeGpuMemory`.
    EXPECT_EQ(static_cast<FakeGpuMemory*>(ObjectOf<DdiHeap>(heap)->Memory())->maps, 0);
    // `data` still holds the address from the first mapping, so the null check after this call
    // shows that a failing map clears the output.
    EXPECT_EQ(Call(&ddi::DeviceTable::mapHeap, ddi::HeapHandle{}, &data), kFail);
    EXPECT_EQ(data, nullptr);
}

// The compact view record keeps the four words, turns the slice markers into their 16-bit forms and moves the
// one-dimensional and cube flags to bits 0 and 3.
TEST(ViewRecord, PacksTheSliceMarkersAndTheDimensionFlags) {
    struct Case {
        uint32_t slice;
        uint32_t flags;
        uint16_t packedSlice;
        uint32_t packedFlags;
    };
    for (const Case& c :
         {Case{7, 0, 7, 0}, Case{0xFFFFFFFF, HwlViewDescription::Cube, 65535, HwlPackedViewRecord::Cube},
          Case{0xFFFFFFFE, HwlViewDescription::OneDimensional, 65534, HwlPackedViewRecord::OneDimensional},
          Case{70000, 3, 65533, HwlPackedViewRecord::OneDimensional | HwlPackedViewRecord::Cube}}) {
        // The extra 0xF0 sets flags that have no place in the record. They must not leak into the
        // packed flags, which for the first case stay 0.
        const HwlViewDescription description{.words = {1, 2, 3, 4}, .arraySlice = c.slice, .flags = c.flags | 0xF0};
        const HwlPackedViewRecord record = HwlPackViewRecord(description);
        EXPECT_EQ(record.words, description.words);
        EXPECT_EQ(record.arraySlice, c.packedSlice) << c.slice;
        EXPECT_EQ(record.flags, c.packedFlags) << c.slice;
    }
}

}  // namespace
}  // namespace yub
