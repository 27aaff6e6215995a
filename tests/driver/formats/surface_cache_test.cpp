/*
 * Drives the cache through Acquire and checks when an entry is reused, evicted or built again, and
 * which memory it ends up naming. The cache under test has its Build and Release replaced by
 * recorders, so a test tells a hit from a miss by whether the build count moved. The fixture
 * installs the allocation hooks, sends GPU frees into a list, and empties the cache before the
 * hooks go. Serials and handles depend on the order of calls inside one test; each test starts
 * with a fresh fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/surface_cache.h"

namespace yub::iop {
namespace {

struct Allocations {
    static void* Allocate(const SystemAllocRequest* request) {
        // The refusal is good for one call: the flag clears itself, so later allocations,
        // including those of other tests, succeed again.
        if (failNext) {
            failNext = false;
            return nullptr;
        }
        ++live;
        return std::calloc(1, request->size);
    }
    static void Free(void* block) {
        --live;
        std::free(block);
    }
    static inline int live = 0;
    static inline bool failNext = false;
};

// Builds every kind, giving each built entry the serial number of its build, and records the releases.
class CountingCache : public InternalSurfaceCache {
public:
    using InternalSurfaceCache::InternalSurfaceCache;
    using InternalSurfaceCache::MemoryOf;
    using InternalSurfaceCache::SetUseCounter;

    std::vector<CacheKind> builds;
    std::vector<uint32_t> releasedSerials;
    // Any value but Done makes Build return it at once, leaving the entry untouched.
    OpStatus buildStatus = OpStatus::Done;
    uint32_t nextHandle = 100;

protected:
    OpStatus Build(CacheKind kind, const CacheRequest& request, CacheEntry& entry) override {
        // Recorded before the status check, so a build that is told to fail still counts.
        builds.push_back(kind);
        if (buildStatus != OpStatus::Done) {
            return buildStatus;
        }
        // The attached depth metadata lies in memory that the cache holds; a build makes it when there is none.
        if (GpuMemRecord& memory = *MemoryOf(CacheKind::DepthMetaAttached);
            kind == CacheKind::DepthMetaAttached && memory.handle == 0) {
            // The address is derived from the handle to make it distinct: handle 100 gives
            // 0x64000, and handle 101 gives 0x65000.
            memory = {nextHandle, 0, uint64_t{nextHandle} << 12};
            ++nextHandle;
        }
        entry.key = {request.request->pitch, request.request->rowsPerSlice};
        entry.surface.width = request.request->width;
        entry.surface.height = request.request->height;
        entry.surface.fragments = request.request->fragments;
        // The count already includes this build, so the first entry gets serial 1.
        entry.surface.libraryWord = static_cast<uint32_t>(builds.size());
        entry.surface.flags = 0x1F;
        return OpStatus::Done;
    }
    void Release(CacheKind, CacheEntry& entry) override {
        // An entry whose first key word is zero is passed over, which keeps unused entries out of
        // the list.
        if (entry.key[0] != 0) {
            releasedSerials.push_back(entry.surface.libraryWord);
        }
    }
};

class SurfaceCacheTest : public ::testing::Test {
protected:
    SurfaceCacheTest() {
        SetLibraryAllocator(Allocations::Allocate, Allocations::Free);
        // The callback captures nothing, so it finds the fixture's list through the client handle.
        device_.clientHandle = this;
        device_.gpuMemEnabled = true;
        device_.callbacks.freeGpuMemory = [](ClientHandle client, uint32_t handle) {
            static_cast<SurfaceCacheTest*>(client)->freed_.push_back(handle);
            return 0u;
        };
    }
    // Releasing here, in the body, matters: the recording override of Release is still in place,
    // freed_ still exists for the callback to write to, and blocks obtained from Allocate go back
    // through Free before the hooks are removed.
    ~SurfaceCacheTest() override {
        cache_.ReleaseAll();
        SetLibraryAllocator(nullptr, nullptr);
    }

    static SurfaceDesc Sized(uint32_t pitch, uint32_t rows) {
        SurfaceDesc surface;
        surface.pitch = pitch;
        surface.rowsPerSlice = rows;
        return surface;
    }

    // Uses EXPECT because an ASSERT cannot return from a function with a result. After a failure
    // the test goes on with whatever Acquire left in the pointer, null if it wrote nothing.
    CacheEntry* Get(CacheKind kind, const SurfaceDesc& request) {
        CacheEntry* entry = nullptr;
        EXPECT_EQ(cache_.Acquire(kind, {&request}, entry), OpStatus::Done);
        return entry;
    }

    InternalOpDevice device_;
    CountingCache cache_{device_};
    std::vector<uint32_t> freed_;
};

TEST_F(SurfaceCacheTest, ReusesEvictsTheOldestAndRebuilds) {
    // Sixteen distinct keys fill the kind. They start at 1 because an all-zero key would match an
    // unused entry and build nothing.
    for (uint32_t i = 1; i <= 16; ++i) {
        Get(CacheKind::WideScratch, Sized(i, 8));
    }
    Get(CacheKind::WideScratch, Sized(1, 8));  // Now the oldest is the second.
    EXPECT_EQ(cache_.builds.size(), 16u);
    // The seventeenth key finds no room. Pitch 1 was just used again, so pitch 2, with serial 2,
    // is the one to go, and asking for it afterwards costs build 18.
    CacheEntry* seventeenth = Get(CacheKind::WideScratch, Sized(17, 8));
    EXPECT_EQ(cache_.releasedSerials, std::vector<uint32_t>{2});
    EXPECT_EQ(seventeenth->surface.libraryWord, 17u);
    Get(CacheKind::WideScratch, Sized(2, 8));
    EXPECT_EQ(cache_.builds.size(), 18u);
    // Another kind has entries of its own.
    Get(CacheKind::ByteScratchA, Sized(1, 8));
    EXPECT_EQ(cache_.builds.size(), 19u);
}

TEST_F(SurfaceCacheTest, AnEmptyKeyMatchesAnUnusedEntry) {
    // The key {0, 0} equals that of an entry never filled, so the lookup is a hit and Build is not
    // called, yet the entry is still stamped with the current use.
    CacheEntry* entry = Get(CacheKind::DepthMetaTable, Sized(0, 0));
    EXPECT_TRUE(cache_.builds.empty());
    EXPECT_EQ(entry->lastUse, cache_.UseCounter());
}

TEST_F(SurfaceCacheTest, TheWrappingCounterReleasesEverything) {
    Get(CacheKind::ColorMaskView, Sized(4, 4));
    *cache_.MemoryOf(CacheKind::LinearScratch) = {77, 0, 0x1000};
    // The next use takes the counter to 0. The release comes before the lookup, so the same key
    // misses and is built a second time.
    cache_.SetUseCounter(0xFFFFFFFF);
    Get(CacheKind::ColorMaskView, Sized(4, 4));
    EXPECT_EQ(cache_.releasedSerials, std::vector<uint32_t>{1});
    EXPECT_EQ(cache_.builds.size(), 2u);
    EXPECT_EQ(freed_, std::vector<uint32_t>{77});
    EXPECT_EQ(cache_.MemoryOf(CacheKind::LinearScratch)->handle, 0u);
}

// The depth-stencil scratch takes the metadata plane of the attached entry. When its own lookup wraps the use
// counter, everything is released, the plane's memory among it: the scratch names the plane made again, and it is
// an entry that the cache keeps.
TEST_F(SurfaceCacheTest, AScratchAcquiredAsTheCounterWrapsNamesNoFreedPlane) {
    const SurfaceDesc request = Sized(64, 32);
    // Two uses away from the wrap: the attached entry's lookup reaches 0xFFFFFFFF and makes plane
    // 100, then the scratch's own lookup wraps, frees 100, and the plane is made again as 101.
    cache_.SetUseCounter(0xFFFFFFFE);
    CacheEntry* scratch = Get(CacheKind::DepthStencilScratch, request);
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(freed_, std::vector<uint32_t>{100});
    const GpuMemRecord& plane = *cache_.MemoryOf(CacheKind::DepthMetaAttached);
    EXPECT_EQ(plane.handle, 101u);
    EXPECT_EQ(scratch->surface.fastClearPlane.allocation, plane.handle);
    EXPECT_EQ(scratch->surface.fastClearPlane.offset, plane.address);

    EXPECT_EQ(Get(CacheKind::DepthStencilScratch, request), scratch);
    EXPECT_EQ(std::ranges::count(cache_.builds, CacheKind::DepthStencilScratch), 1);
}

TEST_F(SurfaceCacheTest, FailuresAndMissingArguments) {
    CacheEntry* entry = nullptr;
    EXPECT_EQ(cache_.Acquire(CacheKind::WideScratch, {}, entry), OpStatus::Incomplete);
    // This kind reports OutOfMemory whatever went wrong, here a missing request and below a build
    // that returned InvalidRequest.
    EXPECT_EQ(cache_.Acquire(CacheKind::DepthMetaAttached, {}, entry), OpStatus::OutOfMemory);
    const SurfaceDesc request = Sized(8, 8);
    // A paired surface needs a second surface besides the request.
    EXPECT_EQ(cache_.Acquire(CacheKind::PairedSurface, {&request}, entry), OpStatus::Incomplete);
    cache_.buildStatus = OpStatus::InvalidRequest;
    EXPECT_EQ(cache_.Acquire(CacheKind::WideScratch, {&request}, entry), OpStatus::InvalidRequest);
    EXPECT_EQ(cache_.Acquire(CacheKind::DepthMetaAttached, {&request}, entry), OpStatus::OutOfMemory);
    EXPECT_EQ(entry, nullptr);
    // The build status goes back to Done, so only the refused allocation can fail this call. The
    // kind is one not acquired earlier in this test.
    Allocations::failNext = true;
    cache_.buildStatus = OpStatus::Done;
    EXPECT_EQ(cache_.Acquire(CacheKind::LinearScratch, {&request}, entry), OpStatus::OutOfMemory);
    // Without the gate the memory is dropped, not freed.
    *cache_.MemoryOf(CacheKind::IndexedScratch, 3) = {5, 0, 0};
    device_.gpuMemEnabled = false;
    cache_.ReleaseAll();
    EXPECT_TRUE(freed_.empty());
    EXPECT_EQ(cache_.MemoryOf(CacheKind::IndexedScratch, 3)->handle, 0u);
}

TEST_F(SurfaceCacheTest, EntriesTakeTheMemoryOfTheirKind) {
    SurfaceDesc request = Sized(64, 32);
    request.allocation = 9;
    request.offset = 0x900;
    request.addressKey = 3;
    request.fastClearPlane.allocation = 10;
    request.fastClearPlane.offset = 0xA00;
    *cache_.MemoryOf(CacheKind::DepthMetaScratch) = {20, 0, 0x2000};
    *cache_.MemoryOf(CacheKind::DepthStencilScratch) = {21, 0, 0x2100};
    *cache_.MemoryOf(CacheKind::IndexedScratch, 4) = {22, 0, 0x2200};

    // The view takes the request's fast-clear plane, 10 at 0xA00, and not the request's own
    // allocation 9.
    const CacheEntry* view = Get(CacheKind::ColorMaskView, request);
    EXPECT_EQ(view->surface.allocation, 10u);
    EXPECT_EQ(view->surface.offset, 0xA00u);

    CacheEntry* indexed = nullptr;
    // The last argument, 4, picks the same record as the index given to MemoryOf above.
    ASSERT_EQ(cache_.Acquire(CacheKind::IndexedScratch, {&request, nullptr, nullptr, 4}, indexed), OpStatus::Done);
    EXPECT_EQ(indexed->surface.allocation, 22u);

    const CacheEntry* scratch = Get(CacheKind::DepthStencilScratch, request);
    EXPECT_EQ(scratch->surface.allocation, 21u);
    EXPECT_EQ(scratch->surface.stencilPlane.allocation, 21u);
    EXPECT_EQ(scratch->surface.stencilPlane.offset, 0x2100u);
    // From the attached entry: its metadata plane, which lies in the shared depth metadata.
    EXPECT_EQ(scratch->surface.fastClearPlane.allocation, 20u);
    // The sum is 0x1B | 0x04 = 0x1F, the flags that Build stored.
    EXPECT_EQ(scratch->surface.flags, 0x1Bu | (0x1Fu & ~0x1Bu));

    // Surface and stencil stay in the request's allocation 9; only the metadata plane comes from
    // the cache's memory. The scratch already acquired this entry for the same request, so this is
    // a hit and the build count stays at one.
    const CacheEntry* attached = Get(CacheKind::DepthMetaAttached, request);
    EXPECT_EQ(attached->surface.allocation, 9u);
    EXPECT_EQ(attached->surface.stencilPlane.allocation, 9u);
    EXPECT_EQ(attached->surface.stencilPlane.addressKey, 3u);
    EXPECT_EQ(attached->surface.fastClearPlane.offset, 0x2000u);
    EXPECT_EQ(std::ranges::count(cache_.builds, CacheKind::DepthMetaAttached), 1);
}

TEST_F(SurfaceCacheTest, SomeKindsKeyOnFurtherOrOtherWords) {
    // A fragment-mask view is rebuilt for another fragment count of the same size.
    SurfaceDesc request = Sized(8, 8);
    request.fragments = 2;
    Get(CacheKind::FragmentMaskView, request);
    Get(CacheKind::FragmentMaskView, request);
    EXPECT_EQ(cache_.builds.size(), 1u);
    request.fragments = 4;
    Get(CacheKind::FragmentMaskView, request);
    EXPECT_EQ(cache_.builds.size(), 2u);

    // An address table is keyed by the width and height, not the pitch and rows, and by the layout of the surface
    // it maps into, its extra argument, which it needs.
    SurfaceDesc table = Sized(0, 0);
    table.width = 64;
    table.height = 32;
    const SurfaceDesc metadata = Sized(64, 32);
    SurfaceDesc otherTiling = metadata;
    otherTiling.tileModeIndex = 3;
    CacheEntry* entry = nullptr;
    EXPECT_EQ(cache_.Acquire(CacheKind::AddressTable, {&table}, entry), OpStatus::Incomplete);
    // Changing only the pitch from 0 to 99 is a hit and the count stays at 3; a width of 65 makes
    // it 4, and another tile mode in the target surface makes it 5.
    for (auto [pitch, width, into, builds] : {std::tuple{0u, 64u, &metadata, 3u},
                                              {99u, 64u, &metadata, 3u},
                                              {99u, 65u, &metadata, 4u},
                                              {99u, 65u, &otherTiling, 5u}}) {
        table.pitch = pitch;
        table.width = width;
        ASSERT_EQ(cache_.Acquire(CacheKind::AddressTable, {&table, nullptr, into}, entry), OpStatus::Done);
        EXPECT_EQ(cache_.builds.size(), builds) << pitch << " " << width;
    }
}

TEST_F(SurfaceCacheTest, PairedSurfacesKeyOnBoth) {
    const SurfaceDesc request = Sized(16, 16);
    SurfaceDesc second = Sized(8, 8);
    CacheEntry* entry = nullptr;
    ASSERT_EQ(cache_.Acquire(CacheKind::PairedSurface, {&request, &second}, entry), OpStatus::Done);
    // The build here keeps only the first key; the second is set by hand.
    entry->secondKey = {8, 8};
    ASSERT_EQ(cache_.Acquire(CacheKind::PairedSurface, {&request, &second}, entry), OpStatus::Done);
    EXPECT_EQ(cache_.builds.size(), 1u);
    // Both sizes are unchanged, so this one flag of the second surface is enough to miss.
    second.fastClearPlane.flags = 1;
    ASSERT_EQ(cache_.Acquire(CacheKind::PairedSurface, {&request, &second}, entry), OpStatus::Done);
    EXPECT_EQ(cache_.builds.size(), 2u);
}

}  // namespace
}  // namespace yub::iop
