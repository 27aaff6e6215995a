#include <cstring>
#include <thread>

#include "driver/memory/allocation.h"
#include "driver/memory/pools/fenced_entry_ring.h"
#include "driver/memory/sub_allocation_view.h"
#include "driver/memory/sub_range_allocation.h"
#include "driver/memory/va_space.h"
#include "support/align.h"
#include "tests/driver/memory/kernel_fixture.h"

namespace yub::test {
namespace {

constexpr uint64_t kTile = 0x10000;
constexpr GpuCreateDesc kBuffer{
    .size = 2 * kTile, .options = MemoryOption::CpuAccess, .segments = {Segment::SystemUncached}};

using PagingTest = KernelMemoryFixture;

TEST_F(PagingTest, AnAllocationHasTheKernelsAddressOnEveryGpuOfItsMask) {
    ASSERT_TRUE(Manager().UsesGpuVa());
    const GpuMemoryPtr buffer = CreateObjectByType(Manager(), kBuffer);
    ASSERT_TRUE(buffer);
    const uint64_t address = buffer->GetGpuAddress();
    EXPECT_EQ(kernel.Memory().MappedFrom(address).size(), kBuffer.size);

    uint64_t onTwo = 0;
    VaRange reserved;
    EXPECT_EQ(Manager().AssignGpuVa(buffer->GetAllocationHandle(), kBuffer.size, 0, 0b11, onTwo, reserved), kOk);
    EXPECT_EQ(onTwo, address);
    EXPECT_EQ(reserved.size, 0u);

    faults.FailNth(0, sim::Callback::CreatePagingQueue);
    uint64_t refused = 1;
    EXPECT_NE(Manager().AssignGpuVa(buffer->GetAllocationHandle(), kBuffer.size, 0, 0b101, refused, reserved), kOk);
    EXPECT_EQ(refused, 0u);
}

// The kernel aligns addresses to pages only; an allocation that asks for more is placed in addresses of its own, which
// show its memory and go with it.
TEST_F(PagingTest, AllocationsAlignedBeyondAPageStartAtTheirAlignment) {
    for (const uint32_t alignment : {0x20000u, 0x40000u, 0x80000u}) {
        GpuCreateDesc desc = kBuffer;
        desc.alignment = alignment;
        GpuMemoryPtr buffer = CreateObjectByType(Manager(), desc);
        ASSERT_TRUE(buffer);
        const uint64_t address = buffer->GetGpuAddress();
        EXPECT_EQ(address % alignment, 0u) << std::hex << address;
        ASSERT_FALSE(kernel.Memory().MappedFrom(address).empty());
        auto* cpu = reinterpret_cast<uint32_t*>(buffer->Map({}));
        ASSERT_NE(cpu, nullptr);
        cpu[5] = alignment;
        EXPECT_EQ(kernel.Memory().Read<uint32_t>(address + 20), alignment);
        cpu[kBuffer.size / 4 - 1] = 7;
        EXPECT_EQ(kernel.Memory().Read<uint32_t>(address + kBuffer.size - 4), 7u);
        buffer->Unmap();
        buffer.reset();
        Manager().FlushAll();
        EXPECT_TRUE(kernel.Memory().MappedFrom(address).empty()) << "the reserved addresses outlive the allocation";
    }
}

TEST_F(PagingTest, AnEarlierPagingFenceNeverReplacesALaterOne) {
    std::vector<GpuMemoryPtr> buffers;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(CreateObjectByType(Manager(), kBuffer));  // Each moves the kernel's paging fence on.
    }
    Manager().RecordPagingFence(0, 3);
    Manager().RecordPagingFence(0, 2);
    EXPECT_EQ(pagingFences, (std::vector<std::pair<uint32_t, uint64_t>>{{0, 3}}));
    EXPECT_EQ(Manager().LastPagingFence(0), 3u);

    Manager().WaitPagingFence(0, 3);
    EXPECT_EQ(cpuWaits, 0u) << "a fence that has been reached was waited for";

    Manager().DestroyPagingQueues();
    EXPECT_EQ(Manager().LastPagingFence(0), 0u);
    EXPECT_NE(Manager().PagingQueue(0), 0u);
}

TEST_F(PagingTest, TheMappingReportNamesPagesAndPlace) {
    const ddi::MapGpuAddressArgs mapping{.baseAddress = 0x123456789000, .pageCount = 0x1'0000'0002};
    EXPECT_EQ(Manager().SendMappingEscape(mapping, 7), kOk);
    const auto sent = EscapesOf<ddi::ReportMappingRequest>(ddi::EscapeCode::ReportMapping);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(escapes.back().size(), 272u);
    uint32_t words[68];
    std::memcpy(words, escapes.back().data(), sizeof words);
    EXPECT_EQ(words[32], 64u);
    EXPECT_EQ(words[34], 64u);
    EXPECT_EQ(words[35], 7u);
    EXPECT_EQ(words[36], 2u);
    EXPECT_EQ(words[37], 1u);
    EXPECT_EQ(Join64(words[38], words[39]), mapping.baseAddress);
    EXPECT_EQ(words[50], 64u);
    EXPECT_EQ(words[51], 64u);
}

// A reserved range shows the tiles of the allocations mapped into it, and nothing once they are gone.
TEST_F(PagingTest, TilesOfAReservedRangeShowTheirBackingUntilItGoes) {
    GpuMemoryPtr range = CreateObjectByType(
        Manager(), {.size = 3 * kTile, .options = {MemoryOption::AddressesOnly, MemoryOption::ReserveAddresses}});
    ASSERT_TRUE(range);
    auto& tiles = static_cast<GpuSubRangeAllocation&>(*range);
    const uint64_t base = tiles.GetGpuAddress();
    GpuMemoryPtr backing = CreateObjectByType(Manager(), kBuffer);
    ASSERT_TRUE(backing);
    auto* words = reinterpret_cast<uint32_t*>(backing->Map(kMapPersistently));
    ASSERT_TRUE(words);
    words[kTile / 4] = 0xC0FFEE;

    ASSERT_EQ(tiles.MapPages(2 * kTile, kTile, backing->GetAllocationHandle(), kTile), kOk);
    EXPECT_EQ(kernel.Memory().Read<uint32_t>(base + 2 * kTile), 0xC0FFEEu);
    kernel.Memory().Write<uint32_t>(base + 2 * kTile + 4, 0xBEEF);
    EXPECT_EQ(words[kTile / 4 + 1], 0xBEEFu);
    EXPECT_TRUE(kernel.Memory().MappedFrom(base).empty()) << "a tile that was never mapped";
    EXPECT_NE(tiles.MapPages(3 * kTile, kTile, backing->GetAllocationHandle(), 0), kOk) << "past the range";

    backing->Unmap();
    backing.reset();
    EXPECT_TRUE(kernel.Memory().MappedFrom(base + 2 * kTile).empty());
    range.reset();
    EXPECT_EQ(kernel.Fault(), std::nullopt);
}

// The manager's own thread hands the batches over while other threads free allocations.
TEST_F(PagingTest, BatchesGoToTheKernelFromTheBackgroundThread) {
    settings.batchDeallocations = settings.deallocationThread = true;
    Restart();
    auto churn = [&] {
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(CreateObjectByType(Manager(), kBuffer));
            if (i % 50 == 0) {
                Manager().Kick();
            }
        }
    };
    std::thread other(churn);
    churn();
    other.join();
    Manager().Stop();
    EXPECT_EQ(kernel.LiveAllocations(), 0u);
}

// Ranges of the window of GPU addresses that the driver assigns itself.
class VaSpaceTest : public KernelMemoryFixture, VaClient {
protected:
    static constexpr uint32_t kReservedBelow = 0x10000;

    VaSpaceTest() { gpu.caps.interopAddressing = 1; }
    ~VaSpaceTest() override { Manager().BindInteropSpace(nullptr); }

    VaSpace& Space() {
        if (!space_) {
            EXPECT_EQ(ranges_.Init(), VaStatus::Ok);
            space_ = New<VaSpace>(Manager(), ranges_, kReservedBelow);
            Manager().BindInteropSpace(space_.get());
        }
        return *space_;
    }

    // Takes pages of the main heap until there are none.
    std::vector<VaRange> Exhaust() {
        std::vector<VaRange> taken;
        for (VaRange range; Space().Allocate(ddi::kPageSize, ddi::kPageSize, range) == kOk;) {
            taken.push_back(range);
        }
        return taken;
    }

    void ExpectMainHeap(bool absolute, uint64_t first, uint64_t end) {
        ddi::GpuCaps::kAbsoluteInteropAddresses.Set(gpu.caps.interopAddressLayout, absolute);
        ASSERT_EQ(Space().Init(), kOk);
        const std::vector<VaRange> taken = Exhaust();
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.front().address, first);
        EXPECT_EQ(taken.back().End(), AlignUp(end, uint64_t{ddi::kPageSize}));
        EXPECT_EQ(taken.size(), AlignUp(end - first, uint64_t{ddi::kPageSize}) / ddi::kPageSize);
        for (VaRange range : taken) {
            Space().Free(range);
        }
    }

    VaManager ranges_{*this, {.span = {0, uint64_t{1} << 33}}};

private:
    uint32_t CreateBacking(uint64_t) override { return 1; }
    bool ReleaseChunk(uint32_t) override { return true; }
    bool EvictChunk(uint32_t) override { return true; }
    bool RestoreChunk(uint32_t) override { return true; }

    UniquePtr<VaSpace> space_;
};

// Layout A counts from the window's start and keeps the addresses below kReservedBelow; layout B uses the window's
// own addresses.
TEST_F(VaSpaceTest, TheMainHeapOfLayoutAFillsTheWindowAboveTheReservedAddresses) {
    ExpectMainHeap(false, kReservedBelow, windowEnd - windowFirst);
}

TEST_F(VaSpaceTest, TheMainHeapOfLayoutBFillsTheWindow) {
    ExpectMainHeap(true, windowFirst, windowEnd);
}

// Asking for the window again lays the heaps out afresh: the fences around the window go with the main heap.
TEST_F(VaSpaceTest, TheWindowCanBeLaidOutAgain) {
    for (bool absolute : {false, true}) {
        ddi::GpuCaps::kAbsoluteInteropAddresses.Set(gpu.caps.interopAddressLayout, absolute);
        ASSERT_EQ(Space().Init(), kOk);
        ASSERT_EQ(Space().Init(), kOk) << "layout " << (absolute ? "B" : "A");
        const std::vector<VaRange> taken = Exhaust();
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.front().address, absolute ? windowFirst : kReservedBelow);
        for (VaRange range : taken) {
            Space().Free(range);
        }
    }
}

TEST_F(VaSpaceTest, AWindowThatCannotBeAskedForLaysOutNothing) {
    escapeResult = kFail;
    EXPECT_EQ(Space().Init(), kFail);
    VaRange range;
    EXPECT_EQ(Space().Allocate(ddi::kPageSize, ddi::kPageSize, range), kFail);
}

TEST_F(VaSpaceTest, APlacedRangeOverATakenOneFails) {
    ASSERT_EQ(Space().Init(), kOk);
    VaHeap* heap = Space().CreateHeap(4 * ddi::kPageSize);
    ASSERT_TRUE(heap);
    // Address 0 asks for any place, so the heap's first page cannot be asked for.
    VaRange first{heap->ranges.Span().address + ddi::kPageSize, 2 * ddi::kPageSize};
    ASSERT_EQ(Space().AllocateAt(heap, first), kOk);
    VaRange overlapping{first.address + ddi::kPageSize, 2 * ddi::kPageSize};
    EXPECT_EQ(Space().AllocateAt(heap, overlapping), kFail);
    EXPECT_EQ(overlapping, VaRange{}) << "a failure still reported a range";

    // Once the heap is full the manager answers "no space" (8), which is a failure too.
    VaRange last{first.End(), ddi::kPageSize};
    ASSERT_EQ(Space().AllocateAt(heap, last), kOk);
    VaAllocation lowest;
    ASSERT_EQ(ranges_.Allocate({.size = ddi::kPageSize, .alignment = ddi::kPageSize, .heap = heap}, lowest),
              VaStatus::Ok);
    VaRange again{last.address, ddi::kPageSize};
    VaAllocation probe;
    ASSERT_EQ(ranges_.Allocate({.size = again.size, .fixedAddress = again.address, .heap = heap}, probe),
              VaStatus::NoSpace);
    EXPECT_EQ(Space().AllocateAt(heap, again), kFail);
    EXPECT_EQ(again, VaRange{});
    Space().DestroyHeap(heap);
}

// A batch of deferred frees goes only once as many frees were announced; one that comes early frees nothing and
// says so.
TEST_F(VaSpaceTest, ABatchIsFreedOnlyAfterItsFreesWereAnnounced) {
    struct : ::yub::VaClient {
        uint32_t CreateBacking(uint64_t) override { return 1; }
        bool ReleaseChunk(uint32_t) override { return true; }
        bool EvictChunk(uint32_t) override { return true; }
        bool RestoreChunk(uint32_t) override { return true; }
    } client;
    VaManager deferred{client, {.span = {0, uint64_t{1} << 33}, .defersFrees = true}};
    ASSERT_EQ(deferred.Init(), VaStatus::Ok);
    VaSpace space(Manager(), deferred, kReservedBelow);
    const VaAllocDesc desc{.size = ddi::kPageSize, .fixedAddress = 1u << 20};
    VaAllocation first, second, again;
    ASSERT_EQ(deferred.Allocate(desc, first), VaStatus::Ok);
    ASSERT_EQ(deferred.Allocate({.size = ddi::kPageSize, .fixedAddress = 2u << 20}, second), VaStatus::Ok);
    const VaDeferredFree frees[] = {{.range = first.range}, {.range = second.range}};

    space.AnnounceFree();
    EXPECT_EQ(space.FreeBatch(frees), VaStatus::InvalidArgument);
    EXPECT_EQ(deferred.Allocate(desc, again), VaStatus::AddressTaken) << "an early batch freed its range";
    space.AnnounceFree();
    EXPECT_EQ(space.FreeBatch(frees), VaStatus::Ok);
    EXPECT_EQ(deferred.Allocate(desc, again), VaStatus::Ok);
    EXPECT_EQ(space.FreeBatch(std::span(frees, 1)), VaStatus::InvalidArgument) << "the announced frees were used up";
}

TEST_F(VaSpaceTest, AnAssignedAddressIsReportedAndGivenBackWhenTheReportFails) {
    ASSERT_EQ(Space().Init(), kOk);
    GpuCreateDesc desc = kBuffer;
    desc.options.Set(MemoryOption::AssignInteropAddress);
    GpuMemoryPtr buffer = CreateObjectByType(Manager(), desc);
    ASSERT_TRUE(buffer);
    uint64_t address = 0;
    EXPECT_EQ(buffer->AssignGpuVirtualAddress(address), kOk);
    const uint64_t first = address;
    EXPECT_GE(address, kReservedBelow);
    const auto reports = EscapesOf<ddi::AssignAddressesHead>(ddi::EscapeCode::AssignAddresses);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(escapes.back().size(), 264u);
    ddi::AddressAssignment entry;
    std::memcpy(&entry, escapes.back().data() + sizeof(ddi::AssignAddressesHead), sizeof entry);
    EXPECT_EQ(entry.allocation, buffer->GetAllocationHandle());
    EXPECT_EQ(entry.address.Value(), address);
    EXPECT_EQ(entry.size, kBuffer.size);

    escapeResult = kFail;
    GpuMemoryPtr unreported = CreateObjectByType(Manager(), desc);
    ASSERT_TRUE(unreported);
    EXPECT_EQ(unreported->AssignGpuVirtualAddress(address), kFail);
    EXPECT_EQ(address, 0u);
    escapeResult = kOk;
    const std::vector<VaRange> rest = Exhaust();
    EXPECT_EQ(rest.front().address, first + kBuffer.size) << "the unreported range was kept";
}

TEST_F(VaSpaceTest, ARecordingListsEachBoundAllocationOnce) {
    struct Referrer : AllocationReferrer {
        bool ReferenceAllocation(GpuMemoryObject& allocation, uint32_t index) override {
            if (listed.size() == room) {
                return false;
            }
            listed.emplace_back(allocation.GetAllocationHandle(), index);
            return true;
        }
        size_t room = SIZE_MAX;
        std::vector<std::pair<ddi::AllocationHandle, uint32_t>> listed;
    } referrer;
    std::vector<GpuMemoryPtr> buffers;
    uint32_t entry = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        buffers.push_back(CreateObjectByType(Manager(), kBuffer));
        ASSERT_TRUE(Space().Bind(*buffers.back(), entry));
        EXPECT_EQ(entry, i);
    }
    Space().Unbind(1);
    VaReferenceMask mask;
    // A referrer out of room leaves the rest unmarked, to be listed once there is room.
    referrer.room = 2;
    Space().ReferenceAll(referrer, mask);
    EXPECT_EQ(mask.written, 2u);
    EXPECT_FALSE(mask.IsWritten(3));
    referrer.room = SIZE_MAX;
    Space().ReferenceAll(referrer, mask);
    std::vector<std::pair<ddi::AllocationHandle, uint32_t>> expected;
    for (uint32_t i : {5, 4, 3, 2, 0}) {
        expected.emplace_back(buffers[i]->GetAllocationHandle(), 1);
    }
    EXPECT_EQ(referrer.listed, expected);
    Space().ReferenceAll(referrer, mask);
    EXPECT_EQ(referrer.listed.size(), 5u) << "listed twice";

    ASSERT_TRUE(Space().Bind(*buffers[1], entry));
    EXPECT_EQ(entry, 1u);
    Space().ReferenceAll(referrer, mask);
    EXPECT_EQ(referrer.listed.back(), std::pair(buffers[1]->GetAllocationHandle(), 1u));
    EXPECT_EQ(referrer.listed.size(), 6u);

    Space().Unbind(2);
    std::array<ddi::AllocationHandle, 3> handles{};
    EXPECT_EQ(Space().CollectHandles(handles), 3u);
    EXPECT_EQ(handles, (std::array{buffers[0]->GetAllocationHandle(), buffers[1]->GetAllocationHandle(),
                                   buffers[3]->GetAllocationHandle()}));
}

TEST_F(VaSpaceTest, ViewsShareOneMappingUntilTheLastLetsGo) {
    GpuMemoryPtr buffer = CreateObjectByType(Manager(), kBuffer);
    SharedMapping mapping{buffer.get()};
    std::byte* first = Space().GetBaseAndAdvance(mapping, 0, 256);
    ASSERT_TRUE(first);
    EXPECT_EQ(Space().GetBaseAndAdvance(mapping, 256, 256), first + 256);
    Space().ReleaseMapping(mapping, 256);
    EXPECT_EQ(mapping.base, first);
    Space().ReleaseMapping(mapping, 256);
    EXPECT_EQ(mapping.base, nullptr);
    EXPECT_TRUE(Space().GetBaseAndAdvance(mapping, 0, 256));
    Space().ReleaseMapping(mapping, 256);
}

TEST_F(VaSpaceTest, AViewIsAPieceOfItsParentAndSharesItsMapping) {
    GpuMemoryPtr buffer = CreateObjectByType(Manager(), kBuffer);
    ASSERT_TRUE(buffer);
    SharedMapping mapping{buffer.get()};
    struct Case {
        uint64_t offset;
        uint64_t size;
        HResult expected;
    };
    for (const Case& c : {Case{0, kBuffer.size, kOk}, Case{kTile, kTile, kOk}, Case{kTile, kTile + 1, kInvalidArg},
                          Case{kBuffer.size, 0, kInvalidArg}, Case{~uint64_t{0}, 2, kInvalidArg}}) {
        GpuSubAllocationView view(Manager());
        GpuCreateDesc desc = kBuffer;
        desc.size = c.size;
        EXPECT_EQ(view.Initialize(desc, mapping, c.offset), c.expected) << c.offset << " + " << c.size;
    }

    Space();
    GpuCreateDesc desc = kBuffer;
    desc.size = kTile;
    GpuMemoryPtr low = CreateSubAllocationView(Manager(), desc, mapping, 0);
    GpuMemoryPtr high = CreateSubAllocationView(Manager(), desc, mapping, kTile);
    ASSERT_TRUE(low && high);
    EXPECT_EQ(high->GetGpuAddress(), buffer->GetGpuAddress() + kTile);
    EXPECT_EQ(high->GetAllocationHandle(), buffer->GetAllocationHandle());
    EXPECT_EQ(high->GetSize(), kTile);

    EXPECT_EQ(low->Map(MapFlag::Discard), nullptr);
    std::byte* lowBytes = low->Map({});
    ASSERT_TRUE(lowBytes);
    std::byte* highBytes = high->Map({});
    EXPECT_EQ(highBytes, lowBytes + kTile);
    EXPECT_EQ(low->Map({}), lowBytes) << "a second map of one view";
    std::memset(highBytes, 0x5A, 4);
    uint32_t word = 0;
    ASSERT_TRUE(buffer->ReadBack(std::span(&word, 1), kTile / 4));
    EXPECT_EQ(word, 0x5A5A5A5Au);
    low->Unmap();
    low->Unmap();
    EXPECT_EQ(mapping.base, lowBytes) << "one view's unmap took the other's mapping";
    high.reset();
    EXPECT_EQ(mapping.base, nullptr) << "the last view let go, and the parent stays mapped";
}

// The view lists its parent for each submission, so neither is given up or written over while the GPU uses them.
TEST_F(VaSpaceTest, AViewThatTheGpuUsesKeepsItsParentBusyAndIsWaitedFor) {
    Space();
    GpuMemoryPtr buffer = CreateObjectByType(Manager(), kBuffer);
    ASSERT_TRUE(buffer);
    SharedMapping mapping{buffer.get()};
    GpuCreateDesc desc = kBuffer;
    desc.size = kTile;
    GpuMemoryPtr view = CreateSubAllocationView(Manager(), desc, mapping, kTile);
    ASSERT_TRUE(view);

    uint32_t index = 7;
    EXPECT_FALSE(view->CacheSlotValue(0, recording, index));
    index = 9;
    EXPECT_TRUE(view->CacheSlotValue(0, recording, index));
    EXPECT_EQ(index, 7u) << "the parent was listed twice in one submission";
    Submit();
    EXPECT_TRUE(view->IsBusy());
    EXPECT_TRUE(buffer->IsBusy());

    ASSERT_TRUE(view->Map(MapFlag::NoOverwrite));
    EXPECT_TRUE(view->IsBusy()) << "a map that does not overwrite waited";
    view->Unmap();
    ASSERT_TRUE(view->Map({}));
    EXPECT_FALSE(view->IsBusy());
    EXPECT_FALSE(buffer->IsBusy());
    view->Unmap();
}

// A bound sub-allocator places what it takes in its parent, one tile after the other; what it refuses, or has no room
// for, gets an allocation of its own unless the descriptor forbids one.
TEST_F(PagingTest, ASubAllocatorPlacesWhatItTakesAndTheRestIsAllocatedAlone) {
    struct TileAllocator final : GpuVaSubAllocator {
        bool Accepts(const GpuCreateDesc& desc) override { return desc.size <= kTile; }
        bool Place(const GpuCreateDesc&, SharedMapping*& parent, uint64_t& offset) override {
            if (next + kTile > kBuffer.size) {
                return false;
            }
            parent = &mapping;
            offset = std::exchange(next, next + kTile);
            return true;
        }
        SharedMapping mapping;
        uint64_t next = 0;
    };
    GpuMemoryPtr buffer = CreateObjectByType(Manager(), kBuffer);
    ASSERT_TRUE(buffer);
    TileAllocator tiles;
    tiles.mapping.memory = buffer.get();
    Manager().BindSubAllocator(&tiles);

    enum class Made { Nothing, View, Allocation };
    struct Case {
        uint64_t size;
        FlagSet<MemoryOption> options;
        Made made;
        uint64_t offset = 0;
    };
    using enum MemoryOption;
    std::vector<GpuMemoryPtr> made;
    for (const Case& c : {Case{kTile, {}, Made::View, 0}, Case{kTile, {NoSubAllocation}, Made::Allocation},
                          Case{kTile, {SpecialPlacement}, Made::Allocation}, Case{2 * kTile, {}, Made::Allocation},
                          Case{kTile, {NoDedicatedAllocation}, Made::View, kTile}, Case{kTile, {}, Made::Allocation},
                          Case{kTile, {NoDedicatedAllocation}, Made::Nothing}}) {
        GpuCreateDesc desc = kBuffer;
        desc.size = c.size;
        desc.options.Set(c.options);
        GpuMemoryPtr object = CreateObjectByType(Manager(), desc);
        const Made kind = !object                                             ? Made::Nothing
                          : dynamic_cast<GpuSubAllocationView*>(object.get()) ? Made::View
                                                                              : Made::Allocation;
        EXPECT_EQ(kind, c.made) << c.size << " " << c.options.Bits();
        if (kind == Made::View) {
            EXPECT_EQ(object->GetGpuAddress(), buffer->GetGpuAddress() + c.offset);
        } else if (kind == Made::Allocation) {
            EXPECT_NE(object->GetAllocationHandle(), buffer->GetAllocationHandle());
        }
        made.push_back(std::move(object));
    }

    tiles.next = 0;
    Manager().DisableGpuVa();
    GpuCreateDesc small = kBuffer;
    small.size = kTile;
    EXPECT_FALSE(dynamic_cast<GpuSubAllocationView*>(CreateObjectByType(Manager(), small).get()))
        << "outside GPU virtual-address mode";
    made.clear();
}

TEST(EscapeBatchTest, ThePacketGrowsByAnEntryAndRefusesThe1025th) {
    struct Host : MemoryHost {
        bool IsSubmissionDone(const SubmissionIds&) override { return true; }
        void WaitSubmissions(const SubmissionIds&) override {}
        bool FlushIfRecording(const SubmissionIds&, bool) override { return false; }
        void SetPagingFence(uint32_t, uint64_t) override {}
        HResult Escape(std::span<std::byte> request, bool hardwareAccess) override {
            sizes.push_back(request.size());
            std::memcpy(&head, request.data(), sizeof head);
            EXPECT_TRUE(hardwareAccess);
            return kOk;
        }
        std::vector<size_t> sizes;
        ddi::AssignAddressesHead head;
    } host;
    EscapeBatch batch(false);
    EXPECT_EQ(batch.SendDriverEscape(host, 0), kOk);
    EXPECT_TRUE(host.sizes.empty()) << "an empty batch was sent";
    for (uint32_t count : {1u, 3u}) {
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(batch.Add({i + 1, {i, 0}, 0, 4096}), kOk);
        }
        ASSERT_EQ(batch.SendDriverEscape(host, 9), kOk);
        EXPECT_EQ(host.sizes.back(), 264 + 20 * (count - 1));
        EXPECT_EQ(host.head.inputSize, 64 + 20 * (count - 1));
        EXPECT_EQ(host.head.count, count);
        EXPECT_EQ(host.head.defaultAllocation, 9u);
    }
    for (uint32_t i = 0; i < EscapeBatch::kCapacity; ++i) {
        ASSERT_EQ(batch.Add({1, {0, 0}, 0, 0}), kOk);
    }
    EXPECT_EQ(batch.Add({1, {0, 0}, 0, 0}), kFail);
}

// A ring of four entries of four words, whose GPU fills are recorded.
class EntryRingTest : public KernelMemoryFixture {
protected:
    struct Fill {
        uint32_t offset, value, size;
        bool operator==(const Fill&) const = default;
    };

    class Ring : public FencedEntryRing {
    public:
        Ring(EntryRingTest& test) : FencedEntryRing(test.Manager()), test_(test) {}

    private:
        void FillOnGpu(uint32_t offset, uint32_t value, uint32_t size) override {
            test_.gpuFills.push_back({offset, value, size});
        }
        uint32_t RecordingSubmission() const override { return test_.recording; }
        bool IsSubmissionDone(uint32_t id) const override { return id <= test_.finished; }

        EntryRingTest& test_;
    };

    EntryRingTest() {
        EXPECT_EQ(ring.Init({.segments = {Segment::SystemUncached}, .fillValue = kFill, .entrySize = 16}), kOk);
    }

    bool HoldsFill(uint32_t entry) {
        return std::ranges::all_of(ring.Entry(entry), [](uint32_t word) { return word == kFill; });
    }
    void Scribble() {
        for (uint32_t entry = 0; entry < ring.EntryCount(); ++entry) {
            std::ranges::fill(ring.Entry(entry), 0);
        }
    }

    static constexpr uint32_t kFill = 0xAB;
    std::vector<Fill> gpuFills;
    Ring ring{*this};
};

TEST_F(EntryRingTest, AFillThatWrapsGoesToTheCpuUnlessTheGpuMayStillReadItsLastEntry) {
    ASSERT_EQ(ring.EntryCount(), 4u);
    EXPECT_TRUE(HoldsFill(0) && HoldsFill(3));
    Scribble();
    ring.Fill(3, 3);
    EXPECT_TRUE(HoldsFill(3) && HoldsFill(0) && HoldsFill(1));
    EXPECT_FALSE(HoldsFill(2));
    EXPECT_TRUE(gpuFills.empty());

    ring.MarkEntries(1, 1);
    Scribble();
    ring.Fill(3, 3);
    EXPECT_EQ(gpuFills, (std::vector<Fill>{{48, kFill, 16}, {0, kFill, 32}}));
    EXPECT_FALSE(HoldsFill(3)) << "the CPU wrote what the GPU may still read";

    // More entries than the ring has fill it once, and no fill reaches past its end.
    gpuFills.clear();
    ring.MarkEntries(0, 4);
    ring.Fill(1, 9);
    EXPECT_EQ(gpuFills, (std::vector<Fill>{{16, kFill, 48}, {0, kFill, 16}}));

    Submit();
    Finish();
    gpuFills.clear();
    ring.Fill(3, 3);
    EXPECT_TRUE(gpuFills.empty());
    EXPECT_TRUE(HoldsFill(1));
}

}  // namespace
}  // namespace yub::test
