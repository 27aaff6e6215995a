/*
 * Exercises the driver's memory manager and the allocations, rings, pools and upload buffers built
 * on it, against a simulated kernel and GPU held in one fixture. The fixture's callbacks back
 * allocations with plain bytes keyed by handle, and its host methods answer from two counters: the
 * number of the open recording and the number of the last one the GPU finished. A test marks an
 * object with Use, closes the recording with Submit and completes the work with Finish, then reads
 * handles, addresses and allocation counts to see what was freed, kept or reused. Switches for
 * deferring, caching and batching are set before the manager starts. The segment and tiling code
 * tests need no device.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "driver/memory/allocation.h"
#include "driver/memory/allocation_info.h"
#include "driver/memory/pools/object_pool.h"
#include "driver/memory/pools/upload_buffer_pool.h"
#include "driver/memory/ring_buffer.h"
#include "driver/memory/sub_range_allocation.h"
#include "sim/kmd/adapter_models.h"

namespace yub {
namespace {

// The smallest plain object the tests make: one page in a single system segment. Tests copy it and
// change the field they are about, so a new default here reaches nearly all of them.
constexpr GpuCreateDesc kPage{.size = 4096, .options = MemoryOption::CpuAccess, .segments = {Segment::SystemUncached}};

// A device with one command buffer, whose submissions finish when the test says so.
class MemoryTest : public testing::Test, MemoryHost {
protected:
    MemoryTest() {
        // The callbacks below capture nothing and find the running test through this pointer, so
        // it has to be set before the manager can call them.
        current = this;
        gpu.caps.supportsVirtualAddresses = 0;
        // Releases go straight to the kernel unless a test turns one of these on, which lets each
        // test look at one mechanism by itself.
        settings.deferRelease = settings.releaseCache = settings.batchDeallocations = false;
        settings.trimIntervalMs = 0;
        callbacks.allocate = [](auto, ddi::AllocateArgs* args) {
            // The limit counts live allocations, not all that were ever made, so a deallocation
            // makes room for the next request.
            if (current->allocations.size() >= current->allocationLimit) {
                return kOutOfMemory;
            }
            // Handles start at 1 and are not given out twice, so a test can tell a fresh
            // allocation from a reused one by its number. The backing is 65536 bytes whatever size
            // was asked for.
            current->allocations[args->allocations->allocation = ++current->lastHandle].resize(1 << 16);
            EXPECT_EQ(args->privateDataSize, 64u);
            // The first word of the private data is the index of the GPU that makes the
            // allocation.
            current->allocatingGpus.push_back(static_cast<const uint32_t*>(args->privateData)[0]);
            return kOk;
        };
        callbacks.deallocate = [](auto, const ddi::AllocationSet* set) {
            current->deallocationCounts.push_back(set->count);
            for (ddi::AllocationHandle handle : std::span(set->allocations, set->count)) {
                // Erasing has to remove exactly one entry; a handle that is unknown or already
                // freed fails the test here.
                EXPECT_EQ(current->allocations.erase(handle), 1u);
                // A handle whose use no test has noted reads as 0, which is below the first
                // recording, 1, and passes. Submission is enough for a free; the GPU need not have
                // finished.
                EXPECT_LT(current->lastUse[handle], current->recording) << "freed while a recording uses it";
            }
            return kOk;
        };
        callbacks.lock = [](auto, ddi::LockArgs* args) {
            // An unknown handle makes at() throw, so a lock on freed memory can't go unnoticed.
            args->data = current->allocations.at(args->allocation).data();
            return kOk;
        };
        callbacks.unlock = [](auto, const ddi::UnlockArgs*) { return kOk; };
    }

    void TearDown() override {
        // Stopping comes first because objects held back, cached or batched still own memory; the
        // check then finds what leaked. Some tests have never started the manager and one has
        // already stopped it, so Stop has to bear both.
        manager.Stop();
        EXPECT_TRUE(allocations.empty());
    }

    GpuMemoryPtr Create(const GpuCreateDesc& desc = kPage) { return CreateObjectByType(manager, desc); }
    // A ring of 1 KB of a fixed size, in pages of 4 KB of which the budget allows three.
    GpuMemoryPtr CreateSmallRing() {
        // The ring settings have to be in place before the object is created. With 1 KB steps,
        // three pages of 4 KB give 3 * 4 = 12 different positions.
        settings.constantRingSize = 4096;
        settings.ringBudget = 3 * 4096;
        GpuCreateDesc desc = kPage;
        desc.size = 1024;
        desc.options.Set({MemoryOption::Ring, MemoryOption::FixedSize});
        return Create(desc);
    }
    // Work is tracked in slot 0 alone, which is also the one id that the host methods below look
    // at.
    void Use(GpuMemoryObject& object) const { object.SetSlotSubmissionId(0, recording); }
    void Submit() { ++recording; }
    // Everything submitted is complete, but the open recording is not: with recording at 3,
    // finished becomes 2.
    void Finish() { finished = recording - 1; }

    static inline MemoryTest* current;
    // Lock hands out pointers into these vectors. They stay valid while other entries come and go,
    // so tests may compare mapped addresses for as long as the allocation lives.
    std::map<ddi::AllocationHandle, std::vector<std::byte>> allocations;
    // The recording that last used each, where a test keeps count.
    std::map<ddi::AllocationHandle, uint32_t> lastUse;
    size_t allocationLimit = 1000;
    std::vector<uint32_t> allocatingGpus;
    // The number of allocations in each call.
    std::vector<uint32_t> deallocationCounts;
    ddi::AllocationHandle lastHandle = 0;
    uint32_t recording = 1;
    uint32_t finished = 0;
    // The GPU finishes what was submitted when the driver asks for the so-manyth time; 0 leaves it to the test.
    uint32_t queries = 0;
    // The query counter is raised before it is compared, so its first value is 1 and a 0 here
    // doesn't match it.
    uint32_t finishAtQuery = 0;

    sim::GpuRecords gpu = sim::DescribeGpu(sim::kDefaultAdapter, 0);
    DriverSettings settings;
    // Zeroed at first; the constructor fills in four entries, and a test that needs another one
    // sets it itself.
    ddi::DeviceCallbacks callbacks{};
    // Declared last, so that it is built after the members it is given and destroyed before them.
    // Tests change settings, capabilities and callbacks afterwards and count on the manager seeing
    // the change.
    GpuMemoryManager manager{{*this, callbacks, {}, settings, gpu.info, gpu.caps}};

private:
    bool IsSubmissionDone(const SubmissionIds& ids) override {
        if (++queries == finishAtQuery) {
            Finish();
        }
        return ids[0] <= finished;
    }
    void WaitSubmissions(const SubmissionIds& ids) override {
        // Work still being recorded is submitted before it counts as finished. Waiting for 1 while
        // 1 is open moves recording to 2 and finished to 1; without the flush, later uses in
        // recording 1 would look complete at once.
        FlushIfRecording(ids, true);
        // The maximum keeps an old id from moving the GPU's progress backwards.
        finished = std::max(finished, ids[0]);
    }
    bool FlushIfRecording(const SubmissionIds& ids, bool flush) override {
        const bool isRecording = ids[0] == recording;
        // Adds one only when the id is the open recording and a flush was asked for. The result
        // tells whether it was being recorded, with or without the flush.
        recording += isRecording && flush;
        return isRecording;
    }
    // No test here expects a paging fence, so a call is itself a failure.
    void SetPagingFence(uint32_t, uint64_t) override { ADD_FAILURE(); }
    HResult Escape(std::span<std::byte>, bool) override { return kFail; }
};

// The first of the class options that a descriptor holds decides the class; without one, and without a dedicated
// allocation, nothing is made.
TEST_F(MemoryTest, TheOptionsChooseTheClassInTheirOrder) {
    settings.constantRingSize = 4096;
    settings.ringBudget = 3 * 4096;
    // The case with ReserveAddresses needs an address range from the kernel; this hands out a
    // fixed one at 4 GB, which nothing reads or writes.
    callbacks.reserveGpuAddress = [](auto, ddi::ReserveGpuAddressArgs* args) {
        args->address = uint64_t{1} << 32;
        return kOk;
    };
    callbacks.freeGpuAddress = [](auto, const ddi::FreeGpuAddressArgs*) { return kOk; };
    enum class Made { Nothing, Wrapper, SubRange, Ring, Allocation };
    auto classOf = [](GpuMemoryObject* object) {
        // The order of the questions matters little to the result but a null object has to be
        // caught first, since the next question calls through the pointer.
        return !object                                           ? Made::Nothing
               : object->AsWrapper()                             ? Made::Wrapper
               : dynamic_cast<GpuSubRangeAllocation*>(object)    ? Made::SubRange
               : dynamic_cast<GpuRingBuffer*>(object)            ? Made::Ring
               : dynamic_cast<GpuAllocation*>(object) != nullptr ? Made::Allocation
                                                                 : Made::Nothing;
    };
    using enum MemoryOption;
    struct Case {
        FlagSet<MemoryOption> options;
        Made made;
    };
    for (const Case& c : {
             // The options of a row are added to the CpuAccess of the page. Rows that name several
             // classes show the precedence: wrapper before sub-range, sub-range before ring, ring
             // before a dedicated allocation.
             Case{{ExternallyVisible, AddressesOnly, Ring}, Made::Wrapper},
             Case{{ExternalOnly}, Made::Wrapper},
             Case{{AddressesOnly, Ring, ReserveAddresses}, Made::SubRange},
             Case{{Ring, NoSubAllocation}, Made::Ring},
             Case{{NoSubAllocation}, Made::Allocation},
             Case{{NoDedicatedAllocation, NoSubAllocation}, Made::Nothing},
         }) {
        GpuCreateDesc desc = kPage;
        desc.options.Set(c.options);
        const GpuMemoryPtr object = Create(desc);
        EXPECT_EQ(classOf(object.get()), c.made) << c.options.Bits();
    }
    GpuCreateDesc shared = kPage;
    shared.options.Set({ExternalOnly, ExternalMarker});
    const GpuMemoryPtr wrapper = Create(shared);
    ASSERT_TRUE(wrapper && wrapper->AsWrapper());
    EXPECT_FALSE(wrapper->AsWrapper()->isSurface);
    EXPECT_TRUE(wrapper->AsWrapper()->isMarker);
    EXPECT_FALSE(wrapper->AsWrapper()->HasBusAddress());
    // The wrapper's allocation is the newest one made, so its handle equals the last one given
    // out.
    EXPECT_EQ(wrapper->GetAllocationHandle(), lastHandle) << "the wrapper stands for its own allocation";
}

TEST(SegmentListTest, PackedListsSkipUnknownCodesAndPrioritiesTakeTheirLevelFromTheHighNibble) {
    using enum Segment;
    // Read from the lowest four bits: 3 is SystemUncached, 1 is LocalVisible, 5 is no segment and
    // is dropped, and 0 adds nothing.
    EXPECT_EQ(UnpackNibbleList(0x0513), (SegmentList{SystemUncached, LocalVisible}));
    EXPECT_EQ(UnpackNibbleList(0x13), (SegmentList{SystemUncached, LocalVisible}));
    // A zero nibble is skipped and does not end the list: 2, 1, 0, 4 still gives three segments.
    EXPECT_EQ(UnpackNibbleList(0x4012).Count(), 3u);
    EXPECT_EQ(UnpackNibbleList(0).Count(), 0u);
    // Packing is the inverse, as the settings hold a list: the first segment in the lowest four bits.
    EXPECT_EQ(PackSegments({LocalInvisible, LocalVisible, SystemUncached, SystemCached}), 0x4312u);
    EXPECT_EQ(UnpackNibbleList(PackSegments({SystemCached, LocalVisible})), (SegmentList{SystemCached, LocalVisible}));
    // Packing 1, 3, 4 leaves no gap and gives 0x431, while 0x4301 has a zero between them; both
    // unpack to the same list.
    EXPECT_EQ(UnpackNibbleList(PackSegments({LocalVisible, SystemUncached, SystemCached})), UnpackNibbleList(0x4301));

    SegmentList list{LocalInvisible, SystemCached, LocalInvisible};
    // Removes both occurrences, not just the first, and keeps the rest in order.
    list.Remove(LocalInvisible);
    EXPECT_EQ(list, SegmentList{SystemCached});
    EXPECT_FALSE(list.IsOnlyLocal());
    list.Remove(SystemCached);
    EXPECT_TRUE(list.IsOnlyLocal()) << "an empty list";
    EXPECT_TRUE((SegmentList{LocalVisible, LocalInvisible}.IsOnlyLocal()));

    // The low nibble lands in bits 8 to 11, and the high nibble picks the top byte: 0x2F gives
    // 0x50 on top and F00 below. High nibbles 1 to 4 rise through 0x28, 0x50, 0xA0 and 0xC8, while
    // 0 and 5 both give 0x78, which lies between the levels of 2 and 3.
    EXPECT_EQ(EncodeNibbleClassWord(0x2F), 0x50000F00u);
    EXPECT_EQ(EncodeNibbleClassWord(0x07), 0x78000700u);
    EXPECT_EQ(EncodeNibbleClassWord(0x13), 0x28000300u);
    EXPECT_EQ(EncodeNibbleClassWord(0x30), 0xA0000000u);
    EXPECT_EQ(EncodeNibbleClassWord(0x41), 0xC8000100u);
    EXPECT_EQ(EncodeNibbleClassWord(0x52), 0x78000200u);
}

TEST(AllocationInfoTest, TilingCodesMapBackToTheirTileModes) {
    // The kernel-mode driver's codes for the driver's tile modes, and the way back when a resource is opened.
    constexpr std::pair<uint32_t, uint32_t> kModeAndCode[] = {{0, 9},   {2, 3},  {3, 10}, {4, 11},  {5, 12},
                                                              {7, 14},  {8, 4},  {9, 15}, {10, 16}, {13, 19},
                                                              {17, 23}, {19, 7}, {20, 8}, {21, 24}};
    // Each pair is checked both ways. Modes whose code does not lead back to them are left out of
    // the table and checked below.
    for (auto [mode, code] : kModeAndCode) {
        EXPECT_EQ(MapSubresourceTypeCode(mode), code) << mode;
        EXPECT_EQ(MapOpenTypeCode(code), mode == 0 ? 0u : mode) << code;
    }
    EXPECT_EQ(MapSubresourceTypeCode(6), 16u) << "modes 6 and 10 share a code, which opens as mode 10";
    EXPECT_EQ(MapSubresourceTypeCode(18), 2u) << "a code that opens as no mode";
    EXPECT_EQ(MapSubresourceTypeCode(1), 1u);
    // Mode 22 shares code 1 with mode 1, so it opens as mode 1.
    EXPECT_EQ(MapSubresourceTypeCode(22), 1u);
    EXPECT_EQ(MapOpenTypeCode(1), 1u);
    // Codes 2 and 25 open as 0, the same answer as code 9 gives for the real mode 0, so a result
    // of 0 does not tell the two apart.
    EXPECT_EQ(MapOpenTypeCode(2), 0u);
    EXPECT_EQ(MapOpenTypeCode(25), 0u);
}

// A resource of three subresources, which its traits make a render target or not.
class ThreeSubresources final : public MemoryResource {
public:
    explicit ThreeSubresources(bool isTarget) { traits_.isTarget = isTarget; }
    Traits MemoryTraits() const override { return traits_; }
    ddi::ResourceSummary Summary() const override { return {}; }
    // The width carries the position, so that a record found in the wrong place of the buffer
    // shows itself.
    ddi::SubresourceInfo DescribeSubresource(uint32_t position) const override { return {.width = position + 1}; }

private:
    Traits traits_;
};

TEST_F(MemoryTest, TheAllocationInformationOrdersTheSegmentsThatTheAdapterHas) {
    using enum Segment;
    const ThreeSubresources texture(false), target(true);
    struct Case {
        SegmentList wanted;
        const MemoryResource* resource;
        std::array<uint8_t, 4> order;  // Empty when the build fails.
        uint32_t segmentBits;
    };
    // Bit n stands for the segment with code n + 1: bits 0, 2 and 3 are LocalVisible,
    // SystemUncached and SystemCached, and the clear bit 1 is LocalInvisible.
    gpu.caps.segments = FlagSet<ddi::MemorySegment>::FromBits(0b1101);  // No invisible local memory.
    gpu.caps.allowsSingleSegment = 0;
    for (const Case& c : {
             // The rows cover, in turn: no wanted segment on the adapter, so the build fails; a
             // texture, whose first segment is entered twice; a target that starts in local
             // memory, whose order stops after that segment although the bits keep all three; a
             // target that starts in system memory, which keeps its second choice; and a missing
             // segment that is dropped. In the last row the bits also hold LocalVisible, which the
             // order does not list.
             Case{{LocalInvisible}, nullptr, {}, 0},
             Case{{LocalVisible, SystemCached}, &texture, {1, 1, 4, 0}, 0b1001},
             Case{{LocalVisible, SystemCached, SystemUncached}, &target, {1, 1, 0, 0}, 0b1101},
             Case{{SystemCached, LocalVisible}, &target, {4, 4, 1, 0}, 0b1001},
             Case{{LocalInvisible, SystemUncached}, nullptr, {3, 0, 0, 0}, 0b0101},
         }) {
        GpuCreateDesc desc = kPage;
        desc.segments = c.wanted;
        desc.resource = c.resource;
        desc.subresourceCount = c.resource ? 3 : 0;
        std::vector<std::byte> buffer(GetAllocationInfoSize(manager.Environment(), desc));
        // The fixed part takes 196 bytes and each subresource record 96, so three records give 196
        // + 3 * 96 = 484. The size is the same whether or not the build then succeeds.
        EXPECT_EQ(buffer.size(), c.resource ? 484u : 196u);
        const bool built = BuildAllocationInfo(manager.Environment(), desc, buffer);
        EXPECT_EQ(built, (c.order != std::array<uint8_t, 4>{})) << c.wanted.Count();
        if (!built) {
            continue;
        }
        ddi::AllocationInfo info;
        // Copied out because the byte buffer holds no object of this type that could be read in
        // place.
        std::memcpy(&info, buffer.data(), sizeof info);
        EXPECT_EQ(info.header.segmentOrder, c.order) << c.wanted.Count();
        EXPECT_EQ(info.header.segmentOrderCopy, c.order);
        // The segment bits are the lowest four of the placement word; the rest is masked away.
        EXPECT_EQ(info.header.placement & 0xF, c.segmentBits);
        EXPECT_EQ(info.subresourceCount, desc.subresourceCount);
    }

    GpuCreateDesc withRecords = kPage;
    withRecords.resource = &texture;
    withRecords.subresourceCount = 3;
    MemoryEnvironment withTail = manager.Environment();
    withTail.allocationInfoHasTail = true;
    size_t withoutTail = 0;
    // The third argument receives the size up to the tail: 484 of the 760 bytes, which leaves 276
    // for the tail.
    std::vector<std::byte> buffer(GetAllocationInfoSize(withTail, withRecords, &withoutTail));
    ASSERT_EQ(buffer.size(), 760u);
    EXPECT_EQ(withoutTail, 484u);
    // One byte too few is refused outright, not filled in part.
    EXPECT_FALSE(BuildAllocationInfo(withTail, withRecords, std::span(buffer).first(759)));
    ASSERT_TRUE(BuildAllocationInfo(withTail, withRecords, buffer));
    ddi::AllocationInfo info;
    std::memcpy(&info, buffer.data(), sizeof info);
    EXPECT_EQ(info.tailOffset, 484u);
    uint32_t tailSize = 0;
    std::memcpy(&tailSize, &buffer[484], sizeof tailSize);
    EXPECT_EQ(tailSize, 276u);
    ddi::SubresourceInfo third;
    // Records follow the fixed part directly, so the third starts at 196 + 2 * 96 = 388. Its width
    // of 3 is position 2 plus one.
    std::memcpy(&third, &buffer[196 + 2 * sizeof third], sizeof third);
    EXPECT_EQ(third.width, 3u);

    // A buffer larger than needed is accepted. The tail is placed from the end, at 800 - 276 =
    // 524, not straight after the records at 484, so a reader has to follow tailOffset.
    buffer.assign(800, std::byte{});
    ASSERT_TRUE(BuildAllocationInfo(withTail, withRecords, buffer));
    std::memcpy(&info, buffer.data(), sizeof info);
    EXPECT_EQ(info.size, 800u);
    EXPECT_EQ(info.tailOffset, 800u - 276) << "the tail ends the buffer";
    std::memcpy(&tailSize, &buffer[800 - 276], sizeof tailSize);
    EXPECT_EQ(tailSize, 276u);
}

TEST_F(MemoryTest, WhatIsStillRecordedOutlivesItsRelease) {
    settings.deferRelease = true;
    manager.Start();
    // ReleaseObject takes over the raw pointer, hence the release() of the smart pointer. True
    // means that the object is gone.
    EXPECT_TRUE(ReleaseObject(Create().release())) << "nothing records it";
    GpuMemoryObject* recorded = Create().release();
    Use(*recorded);
    // False means that the manager now owns the object; the test keeps no claim to it and must not
    // free it.
    EXPECT_FALSE(ReleaseObject(recorded)) << "the manager holds it back";
    manager.Kick();
    // The recording that uses the object is still open, so a kick has to leave the object alone
    // and must not submit on its behalf.
    EXPECT_EQ(allocations.size(), 1u);
    EXPECT_EQ(recording, 1u) << "the release forced a submission";

    // Submission alone lets the object go. Nothing calls Finish here, so finished is still 0 when
    // the memory is freed.
    Submit();
    manager.Kick();
    EXPECT_TRUE(allocations.empty());
}

// A release that finds more objects held back than the limit first gives up those that nothing records any more.
TEST_F(MemoryTest, AReleaseIntoAQueueOverItsLimitDrainsTheQueueFirst) {
    settings.deferRelease = true;
    settings.releaseQueueLimit = 2;
    manager.Start();
    // The third release finds two objects held, which is not more than the limit of 2, so it joins
    // them without a drain.
    for (int i = 0; i < 3; ++i) {
        GpuMemoryObject* recorded = Create().release();
        Use(*recorded);
        EXPECT_FALSE(ReleaseObject(recorded)) << i;
    }
    EXPECT_EQ(allocations.size(), 3u) << "the queue holds one more than its limit";

    // Closes recording 1, which frees the first three from their only user. The fourth is used in
    // recording 2 and so can't go with them when its release finds three held and drains the
    // queue.
    Submit();
    GpuMemoryObject* fourth = Create().release();
    Use(*fourth);
    EXPECT_FALSE(ReleaseObject(fourth));
    EXPECT_EQ(allocations.size(), 1u) << "only the fourth is still held back";
}

// At teardown what is held back is destroyed as it stands, without being asked to release itself again.
TEST_F(MemoryTest, StoppingDestroysTheHeldBackObjectsWithoutReleasingThemAgain) {
    struct Counts {
        int releases = 0;
        int destructions = 0;
    };
    // An object that a recording keeps using.
    class Recorded final : public GpuMemoryObject {
    public:
        explicit Recorded(Counts& counts) : counts_(counts) {}
        ~Recorded() override { ++counts_.destructions; }
        bool Release() override {
            ++counts_.releases;
            return true;
        }
        uint64_t GetSize() const override { return 4096; }
        uint64_t GetGpuAddress() const override { return 0; }
        ddi::AllocationHandle GetAllocationHandle() const override { return 0; }
        // Busy and recording for good, so the manager can find no moment to let it go by itself.
        bool IsBusy() const override { return true; }
        void Wait() override {}
        bool FlushIfRecording(bool) override { return true; }
        uint32_t GetSlotSubmissionId(uint32_t) const override { return 0; }
        void SetSlotSubmissionId(uint32_t, uint32_t) override {}
        bool CacheSlotValue(uint32_t, uint32_t, uint32_t&) override { return false; }

    private:
        Counts& counts_;
    };
    settings.deferRelease = true;
    manager.Start();
    Counts counts;
    UniquePtr<Recorded> recorded = New<Recorded>(counts);
    ASSERT_TRUE(recorded && manager.DeferRelease(*recorded, false));
    // Given up only after the manager has accepted it. If the deferral failed, the assertion above
    // would leave it with the smart pointer, which would destroy it.
    recorded.release();
    // Stopped here and not left to TearDown, because the object's destructor writes to counts,
    // which ends with the test body.
    manager.Stop();
    EXPECT_EQ(counts.destructions, 1);
    EXPECT_EQ(counts.releases, 0);
}

// Once a frame the manager hands its batches over: every 20th frame, and in idle frames at the idle period.
TEST_F(MemoryTest, FramesKickTheBatchesAtTheirPeriods) {
    settings.batchDeallocations = true;
    settings.deallocationThread = false;
    settings.immediateDeallocationSize = 0x10000;
    manager.Start();
    struct Case {
        uint32_t frame;
        uint32_t idleFrames;
        uint32_t idlePeriod;
        bool kicks;
    };
    // The rows in words: 20 and 40 are multiples of 20 and kick without regard to idling; 0 idle
    // frames do not count as a multiple of the period 3; 6 is one and 7 is not; and a period of 0
    // turns idle kicks off.
    for (const Case& c : {Case{20, 0, 0, true}, Case{40, 1, 0, true}, Case{21, 0, 3, false}, Case{21, 6, 3, true},
                          Case{21, 7, 3, false}, Case{21, 6, 0, false}}) {
        // Changed while the manager runs; the next tick has to go by the new value.
        settings.idleKickPeriod = c.idlePeriod;
        Create().reset();
        ASSERT_EQ(allocations.size(), 1u) << "the deallocation waits in a batch";
        manager.FrameTick(c.frame, c.idleFrames);
        EXPECT_EQ(allocations.empty(), c.kicks) << c.frame << " " << c.idleFrames << " " << c.idlePeriod;
        // Empties the batch when the tick did not, so that the next row starts with no
        // allocations.
        manager.FlushAll();
    }
}

// Deallocations wait in batches, except where the memory has to go back at once.
TEST_F(MemoryTest, LargeAndCallerMemoryIsDeallocatedAtOnce) {
    settings.batchDeallocations = true;
    settings.immediateDeallocationSize = 0x10000;
    manager.Start();
    alignas(4096) static std::array<std::byte, 4096> callerMemory;
    struct Case {
        uint64_t size;
        void* userMemory;
        bool isAtOnce;
    };
    // The limit itself counts as large: 0x10000 goes at once, as does 0x20000. One page would
    // wait, unless it is the caller's own memory, which goes at once whatever its size.
    for (const Case& c : {Case{4096, nullptr, false}, Case{0x10000, nullptr, true},
                          Case{4096, callerMemory.data(), true}, Case{0x20000, nullptr, true}}) {
        // A small object of the row before may still sit in a batch and would make this row's
        // count wrong.
        manager.FlushAll();
        GpuCreateDesc desc = kPage;
        desc.size = c.size;
        desc.userMemory = c.userMemory;
        GpuMemoryPtr object = Create(desc);
        ASSERT_TRUE(object) << c.size;
        object.reset();
        EXPECT_EQ(allocations.empty(), c.isAtOnce) << c.size;
    }
}

TEST_F(MemoryTest, TheKernelDriverIsToldWhichGpuMakesAnAllocation) {
    GpuCreateDesc second = kPage;
    // Bits 1 and 2 are set; the lowest one names the GPU that allocates, so the kernel is told
    // index 1. Without a mask it is told 0.
    second.creationGpuMask = 0b110;
    const GpuMemoryPtr onFirst = Create(), onSecond = Create(second);
    ASSERT_TRUE(onFirst && onSecond);
    EXPECT_EQ(allocatingGpus, (std::vector<uint32_t>{0, 1}));
}

TEST_F(MemoryTest, TheCacheReusesOnlyIdleAllocationsOfTheSameShape) {
    settings.releaseCache = true;
    manager.Start();
    // The temporary dies at the end of the line, so handle 1 enters the cache while recording 1
    // still uses it.
    Use(*Create());
    Submit();
    const GpuMemoryPtr whileBusy = Create();
    // The cached allocation has the right shape but is submitted and unfinished, so a new one is
    // made. It stays alive in whileBusy and is no candidate below.
    EXPECT_EQ(whileBusy->GetAllocationHandle(), 2u);

    Finish();
    GpuCreateDesc larger = kPage;
    larger.size *= 2;
    // Handle 1 is idle by now, but a request for 8192 bytes does not take a cached 4096.
    EXPECT_EQ(Create(larger)->GetAllocationHandle(), 3u);
    EXPECT_EQ(Create()->GetAllocationHandle(), 1u);
}

// Without the thread, a batch goes to the kernel when the next one is begun; a call with a whole batch's worth goes
// at once.
TEST_F(MemoryTest, ABatchGoesWhenItIsFullAndALargeCallGoesAtOnce) {
    settings.batchDeallocations = true;
    settings.deallocationThread = false;
    settings.immediateDeallocationSize = 0x10000;
    manager.Start();
    std::vector<GpuMemoryPtr> objects(101);
    for (GpuMemoryPtr& object : objects) {
        object = Create();
    }
    for (size_t i = 0; i < 100; ++i) {
        objects[i].reset();
    }
    // One hundred deallocations fill the batch without sending it.
    EXPECT_TRUE(deallocationCounts.empty());
    // The 101st needs a new batch, which sends the full one. It then waits alone, and is the one
    // allocation left.
    objects[100].reset();
    EXPECT_EQ(deallocationCounts, std::vector<uint32_t>{100});
    EXPECT_EQ(allocations.size(), 1u);

    std::vector<ddi::AllocationHandle> handles(100);
    for (ddi::AllocationHandle& handle : handles) {
        // Entered in the simulated kernel directly, with no object behind them, so that the
        // callback finds the handles it is told to free.
        allocations[handle = ++lastHandle];
    }
    EXPECT_EQ(manager.Deallocate({{}, 100, handles.data()}), kOk);
    // The call with 100 handles goes by itself and does not take the waiting one along.
    EXPECT_EQ(deallocationCounts, (std::vector<uint32_t>{100, 100}));
    EXPECT_EQ(allocations.size(), 1u);
}

TEST_F(MemoryTest, TheCacheKeepsTheNewestAllocations) {
    settings.releaseCache = true;
    manager.Start();
    std::vector<GpuMemoryPtr> objects(GpuMemoryManager::kCacheLimit + 1);
    for (GpuMemoryPtr& object : objects) {
        object = Create();
    }
    // The test counts on the elements being destroyed from front to back: handle 1 is released
    // first and pushed out when the cache overflows, and the last handle is the newest.
    objects.clear();
    EXPECT_EQ(allocations.size(), GpuMemoryManager::kCacheLimit);
    EXPECT_FALSE(allocations.contains(1)) << "the first released goes first";
    EXPECT_EQ(Create()->GetAllocationHandle(), GpuMemoryManager::kCacheLimit + 1) << "the newest is reused first";
}

TEST_F(MemoryTest, BatchedDeallocationsMakeRoomWhenMemoryRunsOut) {
    settings.batchDeallocations = true;
    settings.deallocationThread = false;
    // Below the 100 that fill a batch, so the batch can't empty itself in time. A refused
    // allocation has to make the manager send the waiting deallocations and try again.
    allocationLimit = 60;
    manager.Start();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(Create()) << i;
    }
    // Were the whole batch sent at each refusal, 1000 = 16 * 60 + 40 would leave 40 waiting. The
    // check asks only for more than one.
    EXPECT_GT(allocations.size(), 1u) << "nothing was batched";
}

// The kernel-mode driver keeps what submitted work uses, so the driver may free an allocation once its recordings are
// submitted; it may hand one out again only once that work has finished.
TEST_F(MemoryTest, MemoryInUseIsNeitherFreedNorReused) {
    settings.deferRelease = settings.releaseCache = settings.batchDeallocations = true;
    settings.deallocationThread = false;
    manager.Start();
    std::vector<GpuMemoryPtr> live;
    // A fixed seed makes a failure repeatable.
    std::mt19937 random(3);
    for (int step = 0; step < 5000; ++step) {
        switch (random() % 6) {
        case 0: {
            GpuCreateDesc desc = kPage;
            // Two sizes, 4096 and 8192, so that the cache holds shapes that must not be mixed up.
            desc.size *= 1 + random() % 2;
            GpuMemoryPtr object = Create(desc);
            ASSERT_TRUE(object);
            // The stricter half of the rule, checked where memory is handed out; the half about
            // freeing is checked in the deallocate callback. A new handle reads as 0 and passes.
            ASSERT_LE(lastUse[object->GetAllocationHandle()], finished) << "handed out while the GPU may use it";
            live.push_back(std::move(object));
            break;
        }
        case 1:
            if (!live.empty()) {
                GpuMemoryObject& object = *live[random() % live.size()];
                Use(object);
                // Noted by handle and not by object, because the memory outlives the object when
                // the cache passes it on.
                lastUse[object.GetAllocationHandle()] = recording;
            }
            break;
        case 2:
            if (!live.empty()) {
                // Moves a random element to the end so that it can be popped, which releases
                // objects in an order unlike that of their creation.
                std::swap(live[random() % live.size()], live.back());
                live.pop_back();
            }
            break;
        case 3: Submit(); break;
        case 4: Finish(); break;
        default: manager.Kick(); break;
        }
    }
    live.clear();
}

TEST_F(MemoryTest, ADiscardNeverGivesMemoryThatTheGpuMayRead) {
    const GpuMemoryPtr ring = CreateSmallRing();

    // Keyed by address and local to the test; it hides the fixture's map of the same name, which
    // is keyed by handle.
    std::map<std::byte*, uint32_t> lastUse;
    for (int i = 0; i < 100; ++i) {
        std::byte* bytes = ring->Map(MapFlag::Discard);
        ASSERT_TRUE(bytes);
        // The exchange checks the previous use of this address and notes the present one in one
        // step. Nothing calls Finish, so after twelve steps the GPU moves on only when the ring
        // waits for it.
        ASSERT_LE(std::exchange(lastUse[bytes], recording), finished) << i;
        Use(*ring);
        Submit();
    }
    EXPECT_EQ(allocations.size(), 3u);
    // All 12 positions were used, and the budget of three pages was not exceeded over 100
    // discards.
    EXPECT_EQ(lastUse.size(), 12u);
}

// A ring steps by its request rounded up to the request's alignment: 1000 bytes at 256 take 1024.
TEST_F(MemoryTest, ARingStepsByItsAlignedRequest) {
    settings.constantRingSize = 4096;
    settings.ringBudget = 3 * 4096;
    GpuCreateDesc desc = kPage;
    desc.size = 1000;
    desc.alignment = 256;
    desc.options.Set({MemoryOption::Ring, MemoryOption::FixedSize});
    const GpuMemoryPtr ring = Create(desc);
    ASSERT_TRUE(ring);
    const uint64_t first = ring->GetGpuAddress();
    // Three steps reach 1024, 2048 and 3072. A fourth would leave the 4096 byte page, and the
    // distance to the first address would mean nothing.
    for (uint64_t step = 1; step < 4; ++step) {
        Use(*ring);
        Submit();
        ASSERT_TRUE(ring->Map(MapFlag::Discard));
        EXPECT_EQ(ring->GetGpuAddress() - first, step * 1024) << step;
    }
}

TEST_F(MemoryTest, AdvanceAndMapStepsOnlyPastMemoryInUse) {
    const GpuMemoryPtr ring = CreateSmallRing();

    // Memory that no command uses is mapped where it stands.
    std::byte* idle = AdvanceAndMap(*ring, {}, nullptr);
    ASSERT_TRUE(idle);
    // A second call returns the same place, since nothing has used it in between.
    EXPECT_EQ(AdvanceAndMap(*ring, {}, nullptr), idle);
    std::map<std::byte*, uint32_t> lastUse;
    for (int i = 0; i < 40; ++i) {
        Use(*ring);
        Submit();
        std::byte* bytes = AdvanceAndMap(*ring, {}, nullptr);
        ASSERT_TRUE(bytes);
        // The place just submitted is in use, so the ring must have moved on.
        EXPECT_NE(bytes, idle) << i;
        ASSERT_LE(std::exchange(lastUse[bytes], recording), finished) << i;
        idle = bytes;
    }
    // Without waiting, a ring whose every step the GPU still reads has nothing to give.
    for (int i = 0; i < 12; ++i) {
        Use(*ring);
        Submit();
        static_cast<void>(AdvanceAndMap(*ring, MapFlag::DoNotWait, nullptr));
    }
    Use(*ring);
    Submit();
    EXPECT_FALSE(AdvanceAndMap(*ring, MapFlag::DoNotWait, nullptr));

    // An object that does not rotate maps nothing.
    const GpuMemoryPtr plain = Create(kPage);
    EXPECT_FALSE(AdvanceAndMap(*plain, {}, nullptr));
}

// A map that the kernel-mode driver refuses fails the call, even where the call may wait; it is not tried for ever.
TEST_F(MemoryTest, AdvanceAndMapGivesUpWhenTheKernelRefusesTheMap) {
    const GpuMemoryPtr ring = CreateSmallRing();
    ASSERT_TRUE(ring);
    const auto lock = callbacks.lock;
    // Static because the callback captures nothing. It is reset for each run, as its value would
    // survive when the test is repeated in one process.
    static int refusals;
    refusals = 0;
    callbacks.lock = [](auto, ddi::LockArgs*) {
        ++refusals;
        return kFail;
    };
    Use(*ring);
    Submit();
    EXPECT_EQ(AdvanceAndMap(*ring, {}, nullptr), nullptr);
    EXPECT_EQ(refusals, 2) << "once, and once more when the memory was idle";
    // The refusal must not leave the ring unusable: with the old callback back, the next call maps
    // again.
    callbacks.lock = lock;
    EXPECT_NE(AdvanceAndMap(*ring, {}, nullptr), nullptr);
}

TEST_F(MemoryTest, APoolGrowsToItsLimitAndThenWaitsForTheGpu) {
    MemObjectPool pool(manager);
    // Starts with one object and may grow to two, so the loop below makes it allocate once more.
    ASSERT_EQ(pool.Init(kPage, 1, 2), kOk);
    for (int i = 0; i < 2; ++i) {
        GpuMemoryPtr object = pool.Acquire();
        ASSERT_TRUE(object);
        Use(*object);
        pool.Retire(std::move(object));
    }
    Submit();
    // At the limit with both objects in use, the pool returns null and does not block; the caller
    // tries again later.
    EXPECT_FALSE(pool.Acquire());
    Finish();
    EXPECT_TRUE(pool.Acquire());
    // The object acquired last was one of the two, not a third.
    EXPECT_EQ(lastHandle, 2u);
}

// Retired objects come back in the order they were retired, and one that the GPU still uses holds back those behind
// it, idle or not.
TEST_F(MemoryTest, APoolTakesBackItsObjectsInOrder) {
    MemObjectPool pool(manager);
    ASSERT_EQ(pool.Init(kPage, 2, 2), kOk);
    GpuMemoryPtr busy = pool.Acquire();
    GpuMemoryPtr idle = pool.Acquire();
    ASSERT_TRUE(busy && idle);
    const GpuMemoryObject* const first = busy.get();
    Use(*busy);
    Submit();
    pool.Retire(std::move(busy));
    pool.Retire(std::move(idle));
    // The object behind was never used, but the pool looks at the front first and stops there.
    EXPECT_FALSE(pool.Recycle());
    EXPECT_FALSE(pool.Acquire());
    Finish();
    EXPECT_EQ(pool.Acquire().get(), first);
    EXPECT_EQ(lastHandle, 2u);
}

// Ranges are aligned within an object; one that does not fit moves on to another object (the GPU still uses the
// first), and one larger than any object is refused after that one try and leaves the fresh object for the next range.
TEST_F(MemoryTest, SubAllocatedRangesAreAlignedAndMoveOnWhenFull) {
    MemObjectPool pool(manager);
    // No objects in advance and three at most: one each for the first range, the moved range and
    // the fresh one.
    ASSERT_EQ(pool.Init(kPage, 0, 3), kOk);
    MemSubAllocator ranges(pool);
    const auto first = ranges.Allocate(1, 4);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->offset, 0u);
    const auto aligned = ranges.Allocate(16, 256);
    ASSERT_TRUE(aligned);
    // The first range ends at 1, which rounds up to 256. The size stays the 16 that was asked for.
    EXPECT_EQ(std::tuple(aligned->object, aligned->offset, aligned->size), std::tuple(first->object, 256u, 16u));

    // Marks the object as in use; otherwise the pool could hand the same one out again when the
    // allocator moves on.
    Use(*first->object);
    // The next free byte is 256 + 16 = 272, and 272 + 3840 = 4112 is past the end at 4096.
    const auto moved = ranges.Allocate(4096 - 256, 4);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->object, first->object);
    EXPECT_EQ(moved->offset, 0u);

    Use(*moved->object);
    EXPECT_FALSE(ranges.Allocate(2 * 4096, 4));
    const auto fresh = ranges.Allocate(8, 8);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->object, moved->object);
    EXPECT_NE(fresh->object, first->object);
    EXPECT_EQ(fresh->offset, 0u);
}

TEST_F(MemoryTest, WithoutMemoryAnUploadBufferIsReusedOnlyIfItFitsAndAfterAWait) {
    // One allocation uses up all the memory, so every later request has to live with the first
    // buffer.
    allocationLimit = 1;
    UploadBufferPool pool(manager, 8, UploadBufferPool::Kind::Commands);
    const std::byte* first = pool.Acquire(4096).data();
    Use(*pool.Current());
    // The buffer belongs to the open recording, so the pool gives up and does not force a
    // submission.
    EXPECT_TRUE(pool.Acquire(4096).empty());
    Submit();
    // Waiting would not help here: the one buffer is too small.
    EXPECT_TRUE(pool.Acquire(8192).empty());
    EXPECT_EQ(pool.Acquire(4096).data(), first);
    // The test did not call Finish, so progress to 1 shows that the pool waited for the buffer's
    // submission.
    EXPECT_EQ(finished, 1u);
    UploadBufferPool empty(manager, 8, UploadBufferPool::Kind::Commands);
    // The first pool still holds the one allocation, so the limit applies to this pool too.
    EXPECT_TRUE(empty.Acquire(4096).empty()) << "a pool without memory and without buffers has none to give";
}

// A buffer that the GPU is done with comes back from the front of the pool; one of another size gets new memory, and
// a pool that never reuses makes a buffer for every request.
TEST_F(MemoryTest, IdleUploadBuffersAreReusedUnlessThePoolNeverReuses) {
    UploadBufferPool pool(manager, 8, UploadBufferPool::Kind::Commands);
    const std::byte* first = pool.Acquire(4096).data();
    Use(*pool.Current());
    Submit();
    Finish();
    EXPECT_EQ(pool.Acquire(4096).data(), first);
    EXPECT_EQ(lastHandle, 1u);
    Use(*pool.Current());
    Submit();
    Finish();
    EXPECT_EQ(pool.Acquire(8192).size(), 8192u);
    EXPECT_EQ(lastHandle, 2u);
    // Handle 2 was made but only one allocation is alive: the 4096 byte buffer was freed, not kept
    // for a later request.
    EXPECT_EQ(allocations.size(), 1u) << "the memory of the wrong size stayed";

    UploadBufferPool fresh(manager, UploadBufferPool::kNeverReuse, UploadBufferPool::Kind::Commands);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(fresh.Acquire(4096).empty());
        Use(*fresh.Current());
        Submit();
        Finish();
    }
    // Three new buffers besides the one of the first pool, although each was idle before the next
    // request.
    EXPECT_EQ(allocations.size(), 4u);
}

// At its keep count the pool waits for the oldest buffer and takes it again once the GPU is done with it; a GPU that
// never finishes makes the pool grow after about two seconds of polls.
TEST_F(MemoryTest, AnUploadPoolAtItsKeepCountWaitsForTheOldestBuffer) {
    UploadBufferPool pool(manager, 2, UploadBufferPool::Kind::Commands);
    const std::byte* first = pool.Acquire(4096).data();
    // Leaves both buffers in submitted work. The second one is acquired in the first round only,
    // which brings the pool to its keep count.
    for (int i = 0; i < 2; ++i) {
        Use(*pool.Current());
        Submit();
        if (i == 0) {
            ASSERT_FALSE(pool.Acquire(4096).empty());
        }
    }
    // The GPU finishes in the middle of the pool's polling, at the 20th question from now, as no
    // other thread could do it for the test.
    finishAtQuery = queries + 20;
    EXPECT_EQ(pool.Acquire(4096).data(), first);
    EXPECT_EQ(allocations.size(), 2u);
    EXPECT_GE(queries, finishAtQuery) << "it took the oldest without waiting";

    finishAtQuery = 0;
    UploadBufferPool stuck(manager, 1, UploadBufferPool::Kind::Commands);
    ASSERT_FALSE(stuck.Acquire(4096).empty());
    Use(*stuck.Current());
    Submit();
    const uint32_t before = queries;
    EXPECT_FALSE(stuck.Acquire(4096).empty());
    // Two buffers of the first pool, the stuck one, and the one the pool made after giving up.
    EXPECT_EQ(allocations.size(), 4u);
    EXPECT_GT(queries - before, 2000u);
}

// A buffer of free batches comes back with an empty batch.
TEST_F(MemoryTest, AReusedBufferOfBatchesIsHandedOutEmpty) {
    UploadBufferPool pool(manager, 8, UploadBufferPool::Kind::FreeBatches);
    std::span<std::byte> bytes = pool.Acquire(4096);
    ASSERT_FALSE(bytes.empty());
    const uint64_t one = 1;
    // The batch begins with a 64 bit count; a nonzero one stands for frees that the next user must
    // not find.
    std::memcpy(bytes.data(), &one, sizeof one);
    Use(*pool.Current());
    Submit();
    Finish();
    std::span<std::byte> again = pool.Acquire(4096);
    ASSERT_EQ(again.data(), bytes.data());
    // Set to a wrong value first, so that the check depends on what is read from the buffer.
    uint64_t count = 1;
    std::memcpy(&count, again.data(), sizeof count);
    EXPECT_EQ(count, 0u);
}

// A trim carries out a batch of frees only once the GPU has finished with the work that may still use the addresses.
TEST_F(MemoryTest, TrimmingLeavesTheBatchesOfBuffersInUse) {
    UploadBufferPool pool(manager, 8, UploadBufferPool::Kind::FreeBatches);
    auto fillBatch = [&] {
        std::span<std::byte> bytes = pool.Acquire(4096);
        // A fatal assertion can't be used here, because it returns nothing and this lambda returns
        // a pointer.
        EXPECT_FALSE(bytes.empty());
        const uint64_t count = 1;
        std::memcpy(bytes.data(), &count, sizeof count);
        Use(*pool.Current());
        return bytes.data();
    };
    auto countOf = [](const std::byte* batch) {
        uint64_t count = 0;
        std::memcpy(&count, batch, sizeof count);
        return count;
    };
    const std::byte* older = fillBatch();
    Submit();
    // The older buffer is still in use by the GPU, so this has to be a second one.
    const std::byte* newer = fillBatch();
    pool.Trim();
    ASSERT_EQ(allocations.size(), 2u) << "a buffer that the GPU still uses went";
    EXPECT_EQ(countOf(older), 1u) << "the GPU still runs the submission that carries it";
    EXPECT_EQ(countOf(newer), 1u) << "a command buffer still records it";
    // Now both are submitted but neither is finished, and the trim must still leave the batch
    // alone.
    Submit();
    pool.Trim();
    EXPECT_EQ(countOf(newer), 1u);
    Finish();
    pool.Trim();
    // The newer buffer stays in the pool with its batch emptied. The older one is freed, so its
    // bytes must not be read any more.
    EXPECT_EQ(countOf(newer), 0u);
    EXPECT_EQ(allocations.size(), 1u) << "the older buffer went once idle";
}

}  // namespace
}  // namespace yub
