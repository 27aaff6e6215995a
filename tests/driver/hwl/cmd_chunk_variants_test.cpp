#include <vector>

#include "driver/hwl/cmdbuf/pooled_cmd_chunk.h"
#include "driver/hwl/packets/copy_engine_packets.h"
#include "driver/memory/va_space.h"
#include "tests/driver/hwl/cmd_buf_fixture.h"

namespace yub::test {
namespace {

constexpr uint32_t kFlushForTest = 8;

// A buffer whose streams lie in pools of its own, with a shared address space bound to the device's memory.
class SharedSpaceChunkTest : public CmdBufFixture, VaClient {
protected:
    SharedSpaceChunkTest() {
        UseVaMode(false);
        UseVirtualAddresses(true);
        UseGpuVaSubmission(true);
        EXPECT_EQ(ranges_.Init(), VaStatus::Ok);
    }
    ~SharedSpaceChunkTest() override {
        DestroyBuffers();
        manager->BindInteropSpace(nullptr);
    }

    // Binds `count` new allocations to the space, the first of them its own.
    void BindSpace(uint32_t count) {
        space_ = New<VaSpace>(*manager, ranges_, 0);
        manager->BindInteropSpace(space_.get());
        own_ = Allocate(4096);
        ASSERT_TRUE(own_);
        space_->defaultAllocation = own_.get();
        for (uint32_t i = 0; i < count; ++i) {
            BindOne();
        }
    }
    void BindOne() {
        entries_.push_back(Allocate(4096));
        uint32_t entry = 0;
        ASSERT_TRUE(entries_.back() && space_->Bind(*entries_.back(), entry));
    }

    // The patch entries that the chunk wrote for the space, as {allocation handle, slot id}.
    static std::vector<std::pair<ddi::AllocationHandle, uint32_t>> SpacePatches(HwlCmdBuf& buffer) {
        std::vector<std::pair<ddi::AllocationHandle, uint32_t>> found;
        const CmdChunk& chunk = buffer.Chunk();
        for (uint32_t i = 0; i < chunk.PatchesUsed(); ++i) {
            const ddi::PatchLocation& patch = buffer.Space().patchList[i];
            if (ddi::PatchLocation::kKind.Get(patch.slot) == ToUnderlying(ddi::PatchKind::SharedSpaceAllocation)) {
                found.emplace_back(buffer.Space().allocationList[patch.allocationIndex].allocation,
                                   ddi::PatchLocation::kSlotId.Get(patch.slot));
            }
        }
        return found;
    }

    VaManager ranges_{*this, {.span = {0, uint64_t{1} << 33}}};
    UniquePtr<VaSpace> space_;
    GpuMemoryPtr own_;
    std::vector<GpuMemoryPtr> entries_;

private:
    uint32_t CreateBacking(uint64_t) override { return 1; }
    bool ReleaseChunk(uint32_t) override { return true; }
    bool EvictChunk(uint32_t) override { return true; }
    bool RestoreChunk(uint32_t) override { return true; }
};

TEST_F(SharedSpaceChunkTest, ARecordingListsTheSpaceOnceAndAfreshAfterEachSubmission) {
    BindSpace(4);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    CmdChunk& chunk = buffer->Chunk();
    ASSERT_NE(dynamic_cast<PooledCmdChunk*>(&chunk), nullptr);
    EXPECT_EQ(chunk.UnreferencedEntryCount(), 4u);

    chunk.ReferenceVaSpace();
    std::vector<std::pair<ddi::AllocationHandle, uint32_t>> expected = {{own_->GetAllocationHandle(), 0}};
    for (uint32_t i : {3, 2, 1, 0}) {
        expected.emplace_back(entries_[i]->GetAllocationHandle(), 1);
    }
    EXPECT_EQ(SpacePatches(*buffer), expected) << "its own first, then the entries from the highest";
    EXPECT_EQ(chunk.UnreferencedEntryCount(), 0u);
    chunk.ReferenceRemainingEntries();
    EXPECT_EQ(SpacePatches(*buffer).size(), expected.size()) << "an entry listed twice";

    BindOne();
    EXPECT_EQ(chunk.UnreferencedEntryCount(), 1u);
    chunk.ReferenceRemainingEntries();
    expected.emplace_back(entries_[4]->GetAllocationHandle(), 1);
    EXPECT_EQ(SpacePatches(*buffer), expected);

    // The submission carries the space's allocations; the next recording must list them again.
    buffer->WriteNumInstances(2);
    const uint32_t id = buffer->SubmissionId();
    ASSERT_TRUE(buffer->Flush(kFlushForTest));
    buffer->WaitIdle(id);
    EXPECT_TRUE(Succeeded(buffer->Error()));
    EXPECT_EQ(buffer->Chunk().UnreferencedEntryCount(), 5u);
    ExpectNoFault();
}

// An entry that the lists have no room for stays to be listed, and nothing is written past the lists.
TEST_F(SharedSpaceChunkTest, EntriesBeyondTheListsRoomStayUnreferenced) {
    UseChunkSizes(4096, 32);
    BindSpace(60);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    CmdChunk& chunk = buffer->Chunk();
    chunk.ReferenceVaSpace();
    const size_t listed = SpacePatches(*buffer).size();
    EXPECT_GT(listed, 1u);
    EXPECT_LE(chunk.PatchesUsed(), 32u);
    EXPECT_GT(chunk.UnreferencedEntryCount(), 0u) << "the lists had room for every entry";
    EXPECT_EQ(chunk.UnreferencedEntryCount(), 60u - (listed - 1));

    buffer->WriteNumInstances(2);
    const uint32_t id = buffer->SubmissionId();
    ASSERT_TRUE(buffer->Flush(kFlushForTest));
    buffer->WaitIdle(id);
    buffer->Chunk().ReferenceRemainingEntries();
    EXPECT_GT(SpacePatches(*buffer).size(), 0u);
    EXPECT_LT(buffer->Chunk().UnreferencedEntryCount(), 60u);
    ExpectNoFault();
}

// A virtual-address context keeps the space resident by the runtime's calls, so its chunk lists none of it.
TEST_F(SharedSpaceChunkTest, AVirtualAddressContextTracksNoEntries) {
    UseVaMode(true);
    BindSpace(3);
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(dynamic_cast<ListedCmdChunk*>(&buffer->Chunk()), nullptr);
    EXPECT_EQ(buffer->Chunk().UnreferencedEntryCount(), 0u);
    buffer->Chunk().ReferenceVaSpace();
    EXPECT_EQ(buffer->Chunk().UnreferencedEntryCount(), 0u);
}

// The simulated GPU finishes each submission at once, so the pools hold one buffer each: trimming must keep
// the ones that the recording writes into.
TEST_F(SharedSpaceChunkTest, TrimmingKeepsTheBuffersOfTheRecording) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    for (uint32_t round = 0; round < 3; ++round) {
        buffer->WriteNumInstances(round + 1);
        ASSERT_TRUE(buffer->Flush(kFlushForTest));
    }
    GpuMemoryObject* current = buffer->Chunk().StreamAllocation(0);
    GpuMemoryObject* batches = buffer->Chunk().ExtraAllocation();
    ASSERT_TRUE(current && batches);
    const size_t before = kernel.LiveAllocations();
    buffer->Chunk().Trim();
    EXPECT_EQ(kernel.LiveAllocations(), before);
    EXPECT_EQ(buffer->Chunk().StreamAllocation(0), current);
    EXPECT_EQ(buffer->Chunk().ExtraAllocation(), batches);

    buffer->WriteNumInstances(3);
    const uint32_t id = buffer->SubmissionId();
    ASSERT_TRUE(buffer->Flush(kFlushForTest));
    buffer->WaitIdle(id);
    EXPECT_TRUE(Succeeded(buffer->Error()));
    ExpectNoFault();
}

// The render request carries the submission flag for the engines other than the upload and client engines.
class SubmissionFlagTest : public CmdBufFixture {
protected:
    static HResult YUB_DDI_CALL Render(ddi::RuntimeDeviceHandle device, ddi::RenderArgs* args) {
        auto& fixture = *static_cast<SubmissionFlagTest*>(static_cast<CmdBufFixture*>(device.pointer));
        fixture.flags.push_back(args->submissionFlag);
        return fixture.forward(device, args);
    }

    SubmissionFlagTest() {
        forward = callbacks.render;
        callbacks.render = Render;
        queues.firstQueueCapability = true;
    }

    ddi::DeviceCallback<ddi::RenderArgs> forward = nullptr;
    std::vector<bool> flags;
};

TEST_F(SubmissionFlagTest, OnlyTheMainAndOtherEnginesSetTheFlag) {
    for (const auto& [engineKind, flagged] : {std::pair{0u, true}, std::pair{1u, false}}) {
        HwlCmdBuf* buffer = MakeBuffer(engineKind);
        ASSERT_NE(buffer, nullptr) << engineKind;
        flags.clear();
        buffer->WriteNumInstances(2);
        ASSERT_TRUE(buffer->Flush(kFlushForTest)) << engineKind;
        ASSERT_FALSE(flags.empty()) << engineKind;
        EXPECT_EQ(flags.back(), flagged) << engineKind;
    }
}

// Of the engines whose render requests carry the submission flag, those of kinds 3 to 5 are told of each submission
// once it was rendered, unless the device's queues tell no engine; the kernel-mode driver takes one notice for each
// submission to the context and no more.
class EngineNoticeTest : public CmdBufFixture {
protected:
    EngineNoticeTest() {
        queues.firstQueueCapability = queues.secondQueueCapability = queues.queueWord = true;
        queues.notifiesEngines = true;
    }

    // The notices of one flush of a fresh buffer of the kind; the kinds of the copy engines record a copy queue's
    // packets.
    std::vector<Notice> NoticesOfAFlush(uint32_t engineKind) {
        constexpr uint32_t kCopyQueueType = 2;
        const bool copyEngine = engineKind >= 2 && engineKind <= 5;
        notices.clear();
        HwlCmdBuf* buffer = MakeBuffer(engineKind, copyEngine ? kCopyQueueType : 0);
        EXPECT_NE(buffer, nullptr) << engineKind;
        if (buffer) {
            if (copyEngine) {
                *buffer->ReserveAndEmit(1) = copy_engine::kNop;
            } else {
                buffer->WriteNumInstances(2);
            }
            EXPECT_TRUE(buffer->Flush(kFlushForTest)) << engineKind;
        }
        return notices;
    }
};

TEST_F(EngineNoticeTest, TheEnginesOfKindsThreeToFiveThatFlagTheirSubmissionsAreTold) {
    for (const auto& [engineKind, told] : {std::pair{0u, false}, std::pair{1u, false}, std::pair{3u, true},
                                           std::pair{4u, true}, std::pair{11u, false}}) {
        const std::vector<Notice> got = NoticesOfAFlush(engineKind);
        ASSERT_EQ(got.size(), told ? 1u : 0u) << engineKind;
        if (!told) {
            continue;
        }
        HwlCmdBuf& buffer = *slots[engineKind];
        EXPECT_EQ(got[0].engineKind, engineKind);
        EXPECT_EQ(got[0].context, buffer.Context());
        EXPECT_EQ(got[0].result, kOk);
        const sim::KernelDriver::EngineNotices kept = kernel.NoticesOf(buffer.Context());
        EXPECT_EQ(kept.notices, kept.renders) << engineKind;
        EXPECT_EQ(kept.engine, engineKind);
    }
    ExpectNoFault();
}

TEST_F(EngineNoticeTest, NoEngineIsToldWhenTheQueuesSaySo) {
    queues.notifiesEngines = false;
    EXPECT_TRUE(NoticesOfAFlush(3).empty());
    EXPECT_EQ(kernel.NoticesOf(slots[3]->Context()).notices, 0u);
}

TEST_F(EngineNoticeTest, TheKernelDriverRefusesANoticeOfNoSubmission) {
    ASSERT_EQ(NoticesOfAFlush(3).size(), 1u);
    const ddi::ContextHandle context = slots[3]->Context();
    const uint32_t renders = kernel.NoticesOf(context).renders;
    // One notice too many, and one about a context that does not exist.
    for (uint32_t extra = kernel.NoticesOf(context).notices; extra < renders; ++extra) {
        NotifyEngine(3, context);
    }
    notices.clear();
    NotifyEngine(3, context);
    NotifyEngine(3, context + 1000);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].result, kInvalidArg);
    EXPECT_EQ(notices[1].result, kInvalidArg);
    EXPECT_EQ(kernel.NoticesOf(context).notices, renders);
}

// A virtual-address context lists no allocations, but a submission still names to the runtime the memory that may be
// on display and that its commands write, each once, and only for that submission.
class KeptAllocationTest : public CmdBufFixture {
protected:
    KeptAllocationTest() {
        UseVaMode(true);
        UseVirtualAddresses(true);
        UseGpuVaSubmission(true);
    }

    GpuMemoryPtr AllocatePrimary() {
        return CreateObjectByType(*manager, {.size = 4096,
                                             .options = {MemoryOption::CpuAccess, MemoryOption::Primary},
                                             .segments = {Segment::SystemUncached}});
    }
    static void Reference(HwlCmdBuf& buffer, GpuMemoryObject& allocation, ddi::PatchKind kind) {
        ASSERT_EQ(buffer.Reserve(4, 1), 0u);
        buffer.AddAllocationRef(nullptr, &allocation, 0, allocation.GetGpuAddress(), ToUnderlying(kind), 0,
                                ToUnderlying(ddi::PatchKind::None), 0, 0);
    }
};

TEST_F(KeptAllocationTest, ASubmissionNamesTheDisplayableMemoryThatItWritesOnce) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(dynamic_cast<ListedCmdChunk*>(&buffer->Chunk()), nullptr);
    const GpuMemoryPtr written = AllocatePrimary();
    const GpuMemoryPtr read = AllocatePrimary();
    const GpuMemoryPtr plain = Allocate(4096);
    ASSERT_TRUE(written && read && plain);
    EXPECT_TRUE(written->IsKeptWhenWritten());
    EXPECT_FALSE(plain->IsKeptWhenWritten());

    Reference(*buffer, *written, ddi::PatchKind::CopyDataLow);
    Reference(*buffer, *written, ddi::PatchKind::CopyDataLow);
    Reference(*buffer, *read, ddi::PatchKind::IndexBaseLow);
    Reference(*buffer, *plain, ddi::PatchKind::CopyDataLow);
    buffer->WriteNumInstances(2);
    ASSERT_TRUE(buffer->Flush(kFlushForTest));
    EXPECT_EQ(kernel.WrittenPrimaries(), std::vector<ddi::AllocationHandle>{written->GetAllocationHandle()});

    buffer->WriteNumInstances(3);
    ASSERT_TRUE(buffer->Flush(kFlushForTest));
    EXPECT_TRUE(kernel.WrittenPrimaries().empty()) << "the list outlived its submission";
    EXPECT_TRUE(Succeeded(buffer->Error()));
    ExpectNoFault();
}

TEST_F(KeptAllocationTest, EachSubmissionInTheBuffersOwnContextTellsTheDevice) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    for (uint32_t round = 1; round <= 2; ++round) {
        buffer->WriteNumInstances(round + 1);
        ASSERT_TRUE(buffer->Flush(kFlushForTest));
        EXPECT_EQ(queuesSubmitted, std::vector<HwlCmdBuf*>(round, buffer));
    }
}

// One allocation more than the runtime's list holds fails the recording rather than going unnamed.
TEST_F(KeptAllocationTest, MoreDisplayableMemoryThanTheListHoldsFailsTheRecording) {
    HwlCmdBuf* buffer = MakeBuffer();
    ASSERT_NE(buffer, nullptr);
    constexpr size_t kCapacity = std::tuple_size_v<decltype(ddi::SubmitCommandArgs::primaries)>;
    std::vector<GpuMemoryPtr> primaries;
    for (size_t i = 0; i <= kCapacity; ++i) {
        primaries.push_back(AllocatePrimary());
        ASSERT_TRUE(primaries.back());
    }
    for (size_t i = 0; i < kCapacity; ++i) {
        Reference(*buffer, *primaries[i], ddi::PatchKind::CopyDataLow);
    }
    EXPECT_TRUE(Succeeded(buffer->Error()));
    Reference(*buffer, *primaries.back(), ddi::PatchKind::CopyDataLow);
    EXPECT_EQ(buffer->Error(), kInvalidArg);
}

}  // namespace
}  // namespace yub::test
