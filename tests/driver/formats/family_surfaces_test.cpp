/*
 * Checks the dither surface and the surface cache on emulated chips, whose host counts GPU blocks,
 * requests and mappings and can make a chosen call fail. Setting a fail index to the current call
 * count selects the very next call, so a test sets it right before the step that is to fail and
 * then repeats that step to see it recover. Leaks show as a changed number of blocks or a mapping
 * still open. Table contents are read back from the emulated GPU memory at the address in the
 * returned descriptor.
 */
#include <gtest/gtest.h>

#include <set>

#include "driver/formats/family_surface_cache.h"
#include "tests/driver/formats/chip_fixture.h"

namespace yub::iop {
namespace {

using addr::TileMode;
using testing::kFamily120;
using testing::kFamily130;
using SurfacesTest = testing::ChipTest;

TEST_F(SurfacesTest, DitherSurfaceHoldsTheOrderedOffsetsOnce) {
    Open(kFamily120);
    InternalOpRecord record;
    InitInternalOpRecord(*device_, record);
    record.state = state_;
    ASSERT_EQ(device_->PrepareDitherSurface(record), OpStatus::Done);
    // A reference into the state, so it shows what the call above stored there.
    const SurfaceDesc& dither = state_->prepDesc;
    ASSERT_NE(dither.allocation, 0u);
    EXPECT_EQ(dither.format, PixelFormat::R32Float);
    auto at = [&](uint32_t x, uint32_t y) {
        // The pitch counts elements, so a texel is pitch * y + x floats from the start. The 64-bit
        // factor keeps the sum from being cut to 32 bits.
        return host_.gpu.Read<float>(dither.offset + (uint64_t{dither.pitch} * y + x) * 4);
    };
    // Computed in double and rounded to float once, because the texels are compared exactly. Entry
    // 0 gives -0.495 * 0.03125 = -0.01546875.
    auto value = [](uint32_t entry) { return static_cast<float>((entry / 256.5 - 0.495) * 0.03125); };
    EXPECT_EQ(at(0, 0), -0.01546875f);
    EXPECT_EQ(at(15, 15), value(85));
    // The entries of the first two rows, in order of x. They are whole numbers from 0 to 255 that
    // value() turns into the stored offsets.
    const uint32_t firstRows[2][16] = {{0, 128, 32, 160, 8, 136, 40, 168, 2, 130, 34, 162, 10, 138, 42, 170},
                                       {192, 64, 224, 96, 200, 72, 232, 104, 194, 66, 226, 98, 202, 74, 234, 106}};
    std::set<float> values;
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            values.insert(at(x, y));
            if (y < 2) {
                EXPECT_EQ(at(x, y), value(firstRows[y][x])) << x << ", " << y;
            }
        }
    }
    // As many different values as there are texels, 16 * 16, so none occurs twice.
    EXPECT_EQ(values.size(), 256u);
    const size_t allocations = host_.gpuRequests.size();
    // The second call finds the surface in the state and asks for no more memory.
    ASSERT_EQ(device_->PrepareDitherSurface(record), OpStatus::Done);
    EXPECT_EQ(host_.gpuRequests.size(), allocations);
}

// A failed allocation or mapping leaves nothing behind, and the next operation tries again.
TEST_F(SurfacesTest, DitherSurfaceFailuresRetry) {
    Open(kFamily130);
    InternalOpRecord record;
    InitInternalOpRecord(*device_, record);
    record.state = state_;
    // Counted before the first attempt, so that a block left behind by either failure shows.
    const size_t blocks = host_.gpuBlocks.size();
    host_.failGpuAllocAt = host_.gpuAllocCalls;
    EXPECT_NE(device_->PrepareDitherSurface(record), OpStatus::Done);
    EXPECT_EQ(state_->prepDesc.allocation, 0u);
    // This time the memory is granted and only the mapping fails, so there is a block to give
    // back. prepDesc must not keep its handle, or the next call would take the surface for
    // finished.
    host_.failMapAt = host_.mapCalls;
    EXPECT_EQ(device_->PrepareDitherSurface(record), OpStatus::Incomplete);
    EXPECT_EQ(state_->prepDesc.allocation, 0u);
    EXPECT_EQ(host_.gpuBlocks.size(), blocks);
    EXPECT_EQ(device_->PrepareDitherSurface(record), OpStatus::Done);
    EXPECT_EQ(host_.mapped, 0);
}

// A dithered copy reads the dither surface as its second source. When the surface cannot be made, the copy ends
// with that failure and writes nothing, rather than sampling a surface at address 0; the next copy tries again.
TEST_F(SurfacesTest, ADitheredCopyWithoutItsDitherSurfaceFails) {
    Open(kFamily130);
    SurfaceDesc source = Linear(64, 16, 64);
    SurfaceDesc target = Blank(64, 16, 64);
    const InternalOpRect rect{0, 0, 64, 16};
    // Makes a new record for each attempt, since running one may repoint its sources and
    // rectangles. The surfaces and the rectangle are shared by both attempts.
    auto copy = [&] {
        InternalOpRecord record;
        InitInternalOpRecord(*device_, record);
        record.state = state_;
        record.flags = op_flag::kPrepareFirst;
        record.srcSurfaces = &source;
        record.srcCount = 1;
        record.dstSurfaces = &target;
        record.dstCount = 1;
        record.rectCount = 1;
        record.srcRects = &rect;
        record.dstRects = &rect;
        return record;
    };
    host_.failGpuAllocAt = host_.gpuAllocCalls;
    InternalOpRecord record = copy();
    // The status of the allocation comes through unchanged as the status of the copy.
    EXPECT_EQ(device_->Execute(record), OpStatus::OutOfMemory);
    EXPECT_TRUE(host_.Written().empty());
    EXPECT_EQ(state_->prepDesc.allocation, 0u);
    record = copy();
    EXPECT_EQ(device_->Execute(record), OpStatus::Done);
    EXPECT_NE(state_->prepDesc.allocation, 0u);
}

class CacheTest : public testing::ChipTest {
protected:
    // Hands the entry out only when the cache reports Done and gives null otherwise. The status
    // stays in status_, so a test can tell a refusal from other failures. Later calls may free or
    // replace an entry's memory, so what is compared afterwards is copied out first.
    CacheEntry* Acquire(CacheKind kind, const SurfaceDesc& request, uint32_t subKind = 0,
                        const SurfaceDesc* extra = nullptr) {
        CacheEntry* entry = nullptr;
        status_ = state_->surfaceCache->Acquire(kind, {.request = &request, .extra = extra, .subKind = subKind}, entry);
        return status_ == OpStatus::Done ? entry : nullptr;
    }
    // A tiled 32-bit depth surface, which the kinds below use for its size; the entry's own format
    // can differ from it.
    SurfaceDesc Request(uint32_t width, uint32_t height) {
        SurfaceDesc request = Tiled(width, height, TileMode::Thin2D);
        request.format = PixelFormat::D32Float;
        return request;
    }
    OpStatus status_ = OpStatus::Done;
};

TEST_F(CacheTest, ScratchKindsShareMemoryThatOnlyGrows) {
    Open(kFamily130);
    const CacheEntry* small = Acquire(CacheKind::ByteScratchA, Request(64, 64));
    ASSERT_TRUE(small);
    // Taken before the next call, which frees this block.
    const uint32_t first = small->surface.allocation;
    const CacheEntry* large = Acquire(CacheKind::ByteScratchA, Request(256, 256));
    ASSERT_TRUE(large);
    EXPECT_NE(large->surface.allocation, first);
    EXPECT_EQ(host_.gpuBlocks.count(first), 0u) << "the smaller block was freed";
    // Fewer texels than 256 x 256, so it fits in the block at hand and no new one is made. The
    // entry has the one-byte format of its kind, not the depth format of the request.
    const CacheEntry* smaller = Acquire(CacheKind::ByteScratchA, Request(128, 32));
    ASSERT_TRUE(smaller);
    EXPECT_EQ(smaller->surface.allocation, large->surface.allocation);
    EXPECT_EQ(smaller->surface.format, PixelFormat::R8Uint);

    const CacheEntry* wide = Acquire(CacheKind::WideScratch, Request(40, 24));
    ASSERT_TRUE(wide) << static_cast<int>(status_);
    // The size is kept as asked, without padding 40 or 24 upwards.
    EXPECT_EQ(wide->surface.pitch, 40u);
    EXPECT_EQ(wide->surface.rowsPerSlice, 24u);

    std::set<uint32_t> handles;
    for (uint32_t index = 0; index < kIndexedScratchCount; ++index) {
        // The index is passed as the sub-kind, and each one has memory of its own, so the set ends
        // up with as many handles as there are indices.
        const CacheEntry* indexed = Acquire(CacheKind::IndexedScratch, Request(64, 64), index);
        ASSERT_TRUE(indexed);
        EXPECT_EQ(indexed->surface.format, index == 4 ? PixelFormat::R8G8Uint : PixelFormat::R32Uint);
        handles.insert(indexed->surface.allocation);
    }
    EXPECT_EQ(handles.size(), kIndexedScratchCount);

    const CacheEntry* depth = Acquire(CacheKind::DepthStencilScratch, Request(64, 64));
    ASSERT_TRUE(depth);
    // Both planes lie in one block.
    EXPECT_EQ(depth->surface.stencilPlane.allocation, depth->surface.allocation);
    EXPECT_EQ(depth->surface.tileClass, 1u);

    // No host call is made to fail here, so Incomplete is the cache's own answer to this pair of
    // surfaces.
    EXPECT_FALSE(Acquire(CacheKind::PairedSurface, Request(64, 64), 0, &depth->surface));
    EXPECT_EQ(status_, OpStatus::Incomplete);
}

// A growth that fails lets the kind's shared memory go: an entry made before it is not handed out again without
// memory, but built anew, which asks for the memory again.
TEST_F(CacheTest, AFailedGrowthLeavesNoEntryWithoutMemory) {
    Open(kFamily130);
    for (CacheKind kind : {CacheKind::ByteScratchA, CacheKind::DepthMetaScratch}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const SurfaceDesc small = Request(64, 64);
        ASSERT_TRUE(Acquire(kind, small));
        // Set between the two requests: the small one already has its memory, and the larger one
        // needs a new block and does not get it.
        host_.failGpuAllocAt = host_.gpuAllocCalls;
        EXPECT_FALSE(Acquire(kind, Request(2048, 2048)));
        const CacheEntry* again = Acquire(kind, small);
        ASSERT_TRUE(again);
        EXPECT_NE(again->surface.allocation, 0u);
        // A non-zero handle alone could be a stale one, so it is also looked up among the live
        // blocks.
        EXPECT_EQ(host_.gpuBlocks.count(again->surface.allocation), 1u);
    }
}

TEST_F(CacheTest, DepthMetadataIsSizedInRowsOf2048Bytes) {
    Open(kFamily130);
    const CacheEntry* scratch = Acquire(CacheKind::DepthMetaScratch, Request(300, 200));
    ASSERT_TRUE(scratch) << static_cast<int>(status_);
    // A reference to the latest request, read only before the next Acquire, which may add another.
    const GpuAllocRequest& asked = host_.gpuRequests.back();
    EXPECT_EQ(asked.size % 16384, 0u);
    // 512 elements of 4 bytes make a row of 2048 bytes, and 8 such rows make 16384 bytes, the unit
    // of the size. The rows together must not reach past the memory asked for.
    EXPECT_EQ(scratch->surface.width, 512u);
    EXPECT_EQ(scratch->surface.rowsPerSlice % 8, 0u);
    EXPECT_LE(uint64_t{scratch->surface.rowsPerSlice} * 2048, asked.size);

    const CacheEntry* attached = Acquire(CacheKind::DepthMetaAttached, Request(300, 200));
    ASSERT_TRUE(attached) << static_cast<int>(status_);
    EXPECT_EQ(attached->surface.fastClearPlane.allocation, scratch->surface.allocation) << "one block for both";
    EXPECT_EQ(attached->surface.fastClearPlane.blockWidth, 8u);
}

// The size class of a request: set only when the chip gives a divisor and the area over it is below 0x80000
// (768 x 768 is not, a quarter of it is).
TEST_F(CacheTest, DepthMetadataCarriesTheSizeClassOfTheRequest) {
    Open(kFamily130);
    struct Case {
        uint32_t divisor;
        uint32_t side;
        uint32_t sizeClass;
    };
    // 96 * 96 = 9216 is below 0x80000 = 524288, while 1024 * 1024 = 1048576 is not. 768 * 768 =
    // 589824 passes only once it is divided by 4, giving 147456. A divisor of 0 gives no class
    // even for the smallest side.
    for (const Case& c : {Case{0, 64, 0}, Case{1, 96, 1}, Case{1, 1024, 0}, Case{4, 768, 1}}) {
        device_->sizeClassDivisor = c.divisor;
        const SurfaceDesc request = Request(c.side, c.side);
        const CacheEntry* attached = Acquire(CacheKind::DepthMetaAttached, request);
        ASSERT_TRUE(attached) << static_cast<int>(status_);
        ASSERT_GE(uint64_t{request.pitch} * request.rowsPerSlice, uint64_t{c.side} * c.side);
        // The class is bit 0 alone; other flags may be set beside it.
        EXPECT_EQ(attached->surface.metaFlags & 1, c.sizeClass) << c.divisor << ", " << c.side;
    }
}

// The table of a surface's colour-mask nibbles: every word names an element inside the 16-bit view, and a table
// that cannot be written gives its memory back.
TEST_F(CacheTest, DepthMetadataTableNamesElementsOfTheView) {
    Open(kFamily130);
    const SurfaceDesc request = Request(128, 128);
    const size_t blocks = host_.gpuBlocks.size();
    // The block is allocated before the mapping fails, so this goes through the path that has to
    // release it.
    host_.failMapAt = host_.mapCalls;
    EXPECT_FALSE(Acquire(CacheKind::DepthMetaTable, request));
    EXPECT_EQ(host_.gpuBlocks.size(), blocks);

    const CacheEntry* table = Acquire(CacheKind::DepthMetaTable, request);
    ASSERT_TRUE(table) << static_cast<int>(status_);
    EXPECT_EQ(host_.mapped, 0);
    uint32_t viewPitch = 0;
    uint32_t viewHeight = 0;
    // The size query is called on the family's own cache type. The cast is unchecked and holds
    // only while the device opened here keeps such a cache.
    auto& cache = static_cast<FamilySurfaceCache&>(*state_->surfaceCache);
    ASSERT_EQ(cache.ComputeColorMaskViewSize(request, &viewPitch, &viewHeight), OpStatus::Done);
    // The last request is the table's own, so nothing may be allocated between Acquire and this
    // line.
    const uint32_t words = host_.gpuRequests.back().size / 4;
    // Without a word the loop below would pass without checking anything.
    ASSERT_GT(words, 0u);
    for (uint32_t word : host_.gpu.ReadArray<uint32_t>(table->surface.offset, words)) {
        // The low 16 bits are the column and the bits from 18 up are the row.
        ASSERT_LT(word & 0xFFFF, viewPitch);
        ASSERT_LT(word >> 18, viewHeight);
    }
}

// A table as large as the metadata surface holds each texel's metadata address / 4; one half as large samples
// every second texel of it.
TEST_F(CacheTest, AddressTablesSampleTheMetadataSurface) {
    Open(kFamily130);
    SurfaceDesc metadata = Request(64, 64);
    auto linearTable = [&](uint32_t side) {
        SurfaceDesc table;
        table.width = table.height = side;
        // Linear and without a tile index, so the layout follows from the mode given here.
        table.tilingMode = TileMode::LinearAligned;
        table.tileModeIndex = addr::kNoTileIndex;
        return table;
    };
    const CacheEntry* full = Acquire(CacheKind::AddressTable, linearTable(64), 0, &metadata);
    ASSERT_TRUE(full) << static_cast<int>(status_);
    // Copied, because further requests follow and the table is compared with until the end.
    const SurfaceDesc fullTable = full->surface;
    auto word = [&](const SurfaceDesc& table, uint32_t x, uint32_t y) {
        return host_.gpu.Read<uint32_t>(table.offset + (uint64_t{table.pitch} * y + x) * 4);
    };
    // Works out the expected addresses apart from the cache: the library first resolves the tile
    // index to a tiling, then lays out the metadata, and is then asked for the address of one
    // texel at a time.
    addr::LayoutOutput surfaceLayout;
    ASSERT_EQ(library_->ComputeSurfaceLayout({.tiling = {.tileIndex = metadata.tileModeIndex},
                                              .bitsPerElement = 32,
                                              .samples = 1,
                                              .width = 8,
                                              .height = 8,
                                              .slices = 1},
                                             surfaceLayout),
              addr::Status::Ok);
    addr::MetaAddrInput input;
    input.surface.tiling = surfaceLayout.tiling;
    // The resolved tiling is passed in full, so the index is taken out.
    input.surface.tiling.tileIndex = addr::kNoTileIndex;
    input.surface.pitch = metadata.width;
    input.surface.height = metadata.height;
    input.surface.slices = 1;
    addr::MetaLayoutOutput layout;
    ASSERT_EQ(library_->ComputeMeta32Layout({.surface = input.surface}, layout), addr::Status::Ok);
    // The addresses depend on the padded size of the metadata, so the layout's pitch and height
    // replace those of the surface before any address is asked for.
    input.surface.pitch = layout.pitch;
    input.surface.height = layout.height;
    // Steps of 7 and 5 keep the number of queries small and still land on changing positions
    // within the 8 x 8 blocks.
    for (uint32_t y = 0; y < 64; y += 7) {
        for (uint32_t x = 0; x < 64; x += 5) {
            input.coord = {x, y, 0, 0};
            addr::AddressOutput address;
            ASSERT_EQ(library_->Meta32AddrFromCoord(input, address), addr::Status::Ok);
            // The table stores 32-bit word numbers: byte address 0x40 is stored as 0x10.
            EXPECT_EQ(word(fullTable, x, y), Low32(address.address.byte >> 2)) << x << ", " << y;
        }
    }
    const CacheEntry* half = Acquire(CacheKind::AddressTable, linearTable(32), 0, &metadata);
    ASSERT_TRUE(half);
    for (uint32_t y = 0; y < 32; y += 3) {
        for (uint32_t x = 0; x < 32; x += 3) {
            EXPECT_EQ(word(half->surface, x, y), word(fullTable, 2 * x, 2 * y));
        }
    }

    // A table that cannot be written gives its memory back.
    const size_t blocks = host_.gpuBlocks.size();
    host_.failMapAt = host_.mapCalls;
    EXPECT_FALSE(Acquire(CacheKind::AddressTable, linearTable(16), 0, &metadata));
    EXPECT_EQ(host_.gpuBlocks.size(), blocks);
    // Asked for again, the table is built and written, not found in the entry that failed.
    const CacheEntry* retry = Acquire(CacheKind::AddressTable, linearTable(16), 0, &metadata);
    ASSERT_TRUE(retry);
    EXPECT_EQ(host_.gpuBlocks.count(retry->surface.allocation), 1u);
    // A side of 16 over 64 texels takes every fourth one, so (3, 5) is (12, 20) of the full table.
    EXPECT_EQ(word(retry->surface, 3, 5), word(fullTable, 12, 20));

    // A table maps into the metadata of one surface: one of the same size for another surface is built for that.
    const SurfaceDesc larger = Request(128, 128);
    const CacheEntry* largerFull = Acquire(CacheKind::AddressTable, linearTable(128), 0, &larger);
    ASSERT_TRUE(largerFull);
    const SurfaceDesc largerTable = largerFull->surface;
    // As large as the half table above, but 128 / 32 = 4 texels apart and for another surface, so
    // it has to be a different entry.
    const CacheEntry* quarter = Acquire(CacheKind::AddressTable, linearTable(32), 0, &larger);
    ASSERT_TRUE(quarter);
    EXPECT_NE(quarter, half);
    for (uint32_t y = 0; y < 32; y += 3) {
        for (uint32_t x = 0; x < 32; x += 3) {
            EXPECT_EQ(word(quarter->surface, x, y), word(largerTable, 4 * x, 4 * y));
        }
    }
}

TEST_F(CacheTest, NothingIsLaidOutWithoutTheAddressLibrary) {
    Open(kFamily120);
    device_->surfaceAddressLibrary = nullptr;
    // Counted so that the refusal is seen to come before any memory is asked for, not after a
    // block was taken and returned.
    const size_t asked = host_.gpuRequests.size();
    for (CacheKind kind : {CacheKind::ColorMaskView, CacheKind::DepthMetaTable, CacheKind::DepthMetaScratch,
                           CacheKind::ByteScratchA, CacheKind::WideScratch, CacheKind::LinearScratch}) {
        EXPECT_FALSE(Acquire(kind, Request(64, 64)));
        EXPECT_EQ(status_, OpStatus::Incomplete);
    }
    EXPECT_EQ(host_.gpuRequests.size(), asked);
}

}  // namespace
}  // namespace yub::iop
