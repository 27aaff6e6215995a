/*
 * Drives the hardware layer's hazard tracker on each simulated adapter model and judges it mostly
 * by the packets that the simulated kernel traced. A test adds a usage to a record, resolves it
 * and removes it again; resolving compares what the record wants with what it has done, and writes
 * the cache flushes or fence waits that the change needs. Reading the trace flushes the device and
 * takes the packets out, so a check sees just the work since the one before. The later tests look
 * at the records' masks and queues, or reach the tracker through a subresource of the device base.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/device/usage_tracker.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/state/hazard_tracker.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/segment_list.h"
#include "tests/driver/hwl/traced_device_fixture.h"

namespace yub {
namespace {

using packets::Opcode;
using sim::DecodedPacket;

// Usage kinds: a plain read view, a write through the main surface, a write that keeps the resource busy, and a
// write of surface B.
constexpr uint32_t kRead = ToUnderlying(UsageKind::VertexBuffer);
constexpr uint32_t kWrite = ToUnderlying(UsageKind::RenderTarget);
constexpr uint32_t kBusyWrite = ToUnderlying(UsageKind::StreamOutput);
constexpr uint32_t kSecondPlaneWrite = ToUnderlying(UsageKind::ComputeUav);

constexpr uint32_t kEngineBit = 1u << 31;

class HazardTest : public test::HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    void SetUp() override {
        OpenHwl(GetParam());
        device_ = &HardwareOf(CreateDevice(kOk));
        // The cast gives null when the device runs another kind of tracker; the assertion then
        // ends the set-up and the test body does not run.
        tracker_ = dynamic_cast<HwlHazardTracker*>(device_->Tracker());
        ASSERT_NE(tracker_, nullptr);
        memory_ = CreateObjectByType(device_->MemoryManager(),
                                     {.size = 0x10000, .alignment = 256, .segments = UnpackNibbleList(0x12)});
        second_ = CreateObjectByType(device_->MemoryManager(),
                                     {.size = 0x1000, .alignment = 256, .segments = UnpackNibbleList(0x12)});
        ASSERT_NE(memory_, nullptr);
        ASSERT_NE(second_, nullptr);
        // The range starts 0x100 bytes into the block, so a flush that ignored the offset would
        // show a base one 256-byte unit too low.
        resource_.main = {memory_.get(), 0x100, 0x4000};
        // The resource keeps a pointer to the fixture's record, so tests start afresh by assigning
        // an empty record in place.
        resource_.record = &record_;
        runtimeAdapter->Kernel().KeepTrace(true);
    }
    // The blocks go back while their device is still open; the base fixture's destructor closes
    // the devices and then counts the heap.
    void TearDown() override {
        runtimeAdapter->Kernel().KeepTrace(false);
        memory_.reset();
        second_.reset();
    }

    // Runs what the tracker wrote and gives the packets of one opcode.
    std::vector<std::vector<uint32_t>> Run(Opcode opcode) {
        // Packets reach the trace once they are submitted and run, so the flush has to come before
        // the trace is taken.
        device_->FlushAndWaitIdle();
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        return test::Bodies(runtimeAdapter->Kernel().TakeTrace(), opcode);
    }
    // The surface-sync packets that the hazard tracker wrote, without the two of the flush that ends the test's work.
    std::vector<std::vector<uint32_t>> TrackerSyncs() {
        std::vector<std::vector<uint32_t>> syncs = Run(Opcode::SurfaceSync);
        // Word 1 of the body is the size in 256-byte units: a range of 0x4000 bytes gives 0x40,
        // while all ones marks the flush's sync of everything.
        std::erase_if(syncs, [](const std::vector<uint32_t>& body) { return body[1] == 0xFFFFFFFF; });
        return syncs;
    }
    // Word 2 of a surface-sync body holds the address in 256-byte units; the blocks are aligned to
    // 256, so the shift loses nothing for offsets that are multiples of it.
    uint32_t Base(const GpuMemoryObject& memory, uint64_t offset) const {
        return static_cast<uint32_t>((memory.GetGpuAddress() + offset) >> 8);
    }

    HwlDevice* device_ = nullptr;
    HwlHazardTracker* tracker_ = nullptr;
    GpuMemoryPtr memory_;
    GpuMemoryPtr second_;
    // Holds the usages wanted by the current bindings (`want`) beside those already resolved
    // (`done`).
    HwlUsageRecord record_;
    HwlTrackedResource resource_;
};

INSTANTIATE_TEST_SUITE_P(, HazardTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// A write followed by a read of the same range flushes that range's caches before the read, on the draw engine.
TEST_P(HazardTest, AReadAfterAWriteFlushesTheWrittenRange) {
    tracker_->AddUsage(resource_, record_, kWrite, 0, memory_.get());
    EXPECT_TRUE(tracker_->ResolveHazards(resource_, record_));
    // The write's binding ends before the read begins, yet the next resolve must still flush: the
    // record remembers the write after its usage is gone.
    tracker_->RemoveUsage(resource_, record_, kWrite, 0, memory_.get());
    EXPECT_TRUE(TrackerSyncs().empty());

    tracker_->AddUsage(resource_, record_, kRead, 0, memory_.get());
    EXPECT_TRUE(tracker_->ResolveHazards(resource_, record_));
    const std::vector<std::vector<uint32_t>> syncs = TrackerSyncs();
    ASSERT_EQ(syncs.size(), 1u);
    // The write-back of the written caches, and the invalidation that the read's caches need after a write.
    EXPECT_EQ(syncs[0][0], kEngineBit | 0x3FC0 | 0x2000000);
    // 0x4000 bytes are 0x40 units, the main range alone and not the whole block of 0x10000.
    EXPECT_EQ(syncs[0][1], 0x4000u >> 8);
    EXPECT_EQ(syncs[0][2], Base(*memory_, 0x100));

    // A second read finds the caches coherent.
    tracker_->AddUsage(resource_, record_, kRead, 1, memory_.get());
    EXPECT_TRUE(tracker_->ResolveHazards(resource_, record_));
    EXPECT_TRUE(TrackerSyncs().empty());
}

// The same write and read run twice over a resource of two parts. Adjacent parts share one sync
// whose size is the sum, and separate parts get one sync each, the main part's first.
TEST_P(HazardTest, ASeparateSecondPartGetsAPacketOfItsOwnAndAnAdjacentOneWidensTheRange) {
    resource_.hasSecondPart = true;
    resource_.secondPart = {second_.get(), 0, 0x800};
    for (bool separate : {false, true}) {
        // Without a fresh record the second round would start from the usages that the first one
        // had resolved.
        record_ = {};
        resource_.secondPartSeparate = separate;
        tracker_->AddUsage(resource_, record_, kWrite, 0, memory_.get());
        tracker_->ResolveHazards(resource_, record_);
        tracker_->RemoveUsage(resource_, record_, kWrite, 0, memory_.get());
        tracker_->AddUsage(resource_, record_, kRead, 0, memory_.get());
        tracker_->ResolveHazards(resource_, record_);
        const std::vector<std::vector<uint32_t>> syncs = TrackerSyncs();
        if (separate) {
            ASSERT_EQ(syncs.size(), 2u);
            EXPECT_EQ(syncs[0][1], 0x4000u >> 8);
            EXPECT_EQ(syncs[1][1], 0x800u >> 8);
            // The second packet has a base of its own, at the start of the other block.
            EXPECT_EQ(syncs[1][2], Base(*second_, 0));
        } else {
            ASSERT_EQ(syncs.size(), 1u);
            // 0x4000 + 0x800 bytes make 0x48 units. Just the size of the second part counts here,
            // although the test keeps it in another block.
            EXPECT_EQ(syncs[0][1], (0x4000u + 0x800) >> 8);
        }
    }
}

// Writing the second plane after the main surface's write waits for the GPU at the end of the pipe, through the
// tracker's fence, before going on.
TEST_P(HazardTest, ASecondPlaneWriteAfterAMainWriteWaitsOnTheFence) {
    resource_.aux[1] = {second_.get(), 0, 0x1000};
    tracker_->AddUsage(resource_, record_, kWrite, 0, memory_.get());
    tracker_->ResolveHazards(resource_, record_);
    tracker_->RemoveUsage(resource_, record_, kWrite, 0, memory_.get());
    // The packets are thrown away: this empties the trace, so that the waits found below come
    // after the second plane's usage was added.
    Run(Opcode::Nop);

    tracker_->AddUsage(resource_, record_, kSecondPlaneWrite, 0, second_.get());
    tracker_->ResolveHazards(resource_, record_);
    const std::vector<std::vector<uint32_t>> waits = Run(Opcode::WaitRegMem);
    ASSERT_FALSE(waits.empty());
    // Only the first wait is compared, since the tracker writes its own ahead of the flush that
    // ends `Run`. Word 1 is the low half of the fence's address and word 3 the value waited for.
    EXPECT_EQ(waits[0][1], static_cast<uint32_t>(tracker_->Fence()->GetGpuAddress()));
    EXPECT_EQ(waits[0][3], tracker_->FenceValue());
    EXPECT_EQ(tracker_->FenceValue(), 1u);
}

// A false result from resolving is a report, not an error: the record wants a usage that keeps the
// resource busy, and the answer turns true again once that binding is removed. An empty record
// resolves to true, with no usage marked done and no packet.
TEST_P(HazardTest, AWantedBusyUsageReportsTheResourceBusyAndNothingWantedWritesNothing) {
    EXPECT_TRUE(tracker_->ResolveHazards(resource_, record_));
    EXPECT_EQ(record_.done, HwlUsageMask{});
    EXPECT_TRUE(TrackerSyncs().empty());

    tracker_->AddUsage(resource_, record_, kBusyWrite, 0, memory_.get());
    EXPECT_FALSE(tracker_->ResolveHazards(resource_, record_));
    tracker_->RemoveUsage(resource_, record_, kBusyWrite, 0, memory_.get());
    EXPECT_TRUE(tracker_->ResolveHazards(resource_, record_));
}

TEST_P(HazardTest, CountedUsagesStayUntilTheLastBindingGoesAndUnknownKindsChangeNothing) {
    // Two bindings of one kind in slots 0 and 1 leave the same mask as one. Removing slot 1 must
    // not clear it, and removing slot 0, the last, must.
    for (uint32_t kind : {kRead, kBusyWrite, 18u}) {
        record_ = {};
        tracker_->AddUsage(resource_, record_, kind, 0, memory_.get());
        const HwlUsageMask once = record_.want;
        tracker_->AddUsage(resource_, record_, kind, 1, memory_.get());
        tracker_->RemoveUsage(resource_, record_, kind, 1, memory_.get());
        EXPECT_EQ(record_.want, once) << kind;
        tracker_->RemoveUsage(resource_, record_, kind, 0, memory_.get());
        EXPECT_NE(record_.want, once) << kind;
    }
    record_ = {};
    // Kinds without a usage of their own must be ignored, however large the number, rather than
    // set a stray bit in the mask.
    for (uint32_t kind : {27u, 28u, 1000u}) {
        tracker_->AddUsage(resource_, record_, kind, 0, memory_.get());
    }
    EXPECT_EQ(record_.want, HwlUsageMask{});
}

TEST_P(HazardTest, SwappedAndPropagatedRecordsThatLackAWantedUsageAreQueuedOnce) {
    HwlUsageRecord other, subA, subB;
    HwlUsageRecord* subsA[] = {&subA};
    HwlUsageRecord* subsB[] = {&subB};
    // Both start as copies of the fixture's resource and differ in the records they point to,
    // which is what the swap works on.
    HwlTrackedResource a = resource_, b = resource_;
    a.record = &record_;
    a.subrecords = subsA;
    b.record = &other;
    b.subrecords = subsB;
    // One record has done the colour write that the other wants, so the swap satisfies the second
    // and neither needs queueing.
    record_.done = {hwl_usage::kColorTarget, 0};
    other.want = {hwl_usage::kColorTarget, 0};
    subA.want = {hwl_usage::kVertexRead, 0};
    tracker_->SwapUsage(a, b);
    // `other` now has what it wants; the record that lost its done usage does not want it.
    EXPECT_EQ(other.done.lo, hwl_usage::kColorTarget);
    EXPECT_TRUE(tracker_->DirtyRecords().Empty());
    // subA's want moved to subB, which lacks it.
    ASSERT_EQ(tracker_->PendingRecords().Count(), 1u);
    EXPECT_EQ(*tracker_->PendingRecords().begin(), &subB);
    // The flag on the record tells that it already stands in the queue.
    EXPECT_TRUE(subB.queued);

    // The record now wants a usage that the propagated `done` mask lacks, so it goes on the dirty
    // list.
    record_.want = {hwl_usage::kComputeWrite, 0};
    tracker_->PropagateUsage(b, a);
    EXPECT_EQ(record_.done.lo, hwl_usage::kColorTarget);
    ASSERT_EQ(tracker_->DirtyRecords().Count(), 1u);
    // Repeating the call finds the record still lacking its usage but already listed, so the count
    // stays at 1.
    tracker_->PropagateUsage(b, a);
    EXPECT_EQ(tracker_->DirtyRecords().Count(), 1u);
}

TEST_P(HazardTest, ForcedFlushBitsComeFromTheSettingsAndTheCaller) {
    // Bits 0 and 3 may already be on from the settings, so they are masked out of the first
    // comparison. The caller's two low bits, 3, then turn on exactly these two, 0x9.
    EXPECT_EQ(tracker_->ForcedMask() & ~0x9u, HwlHazardTracker::kForcedUsages);
    tracker_->AddForcedFlushBits(3);
    EXPECT_EQ(tracker_->ForcedMask(), HwlHazardTracker::kForcedUsages | 0x9u);
}

// The device base's bindings reach the tracker through its own records: a render target's write, then a read view
// of the same subresource, flushes that subresource's range when the base resolves what is queued.
TEST_P(HazardTest, TheDeviceBasesUsesOfASubresourceFlushItsRange) {
    DdiDevice& ddi = DdiDevice::From(devices_.back()->Handle());
    std::vector<SubresourceExtent> extents(2);
    FillSubresourceExtents(1, 2, 64, 64, 1, extents.data());
    ResourceRequest request = {.extents = extents.data(),
                               .kind = ResourceKind::Texture2d,
                               .placement = placement::kDefault,
                               .bind = bind::kShaderResource | bind::kRenderTarget,
                               .mipLevels = 2,
                               .arraySize = 1,
                               .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                               .sampleCount = 1};
    DeviceResource* texture = ddi.EntryLayer(DeviceOp::CreateResource)->CreateResource(&request);
    ASSERT_NE(texture, nullptr);
    // The second level, 32 by 32 texels, is used so that a flush of the whole texture from its
    // first level would be told from one of the viewed subresource.
    Subresource& level = *texture->GetSubresource(1);
    ASSERT_NE(level.Usage(), nullptr);
    const uint64_t levelAddress = level.Allocation()->GetGpuAddress() + level.Surface().offset;
    // Submits what the creation wrote and empties the trace before the counted part begins.
    Run(Opcode::Nop);

    tracker_->AddSubresourceUsage(level, UsageKind::RenderTarget, 0);
    tracker_->ResolvePending();
    tracker_->RemoveSubresourceUsage(level, UsageKind::RenderTarget, 0);
    EXPECT_TRUE(TrackerSyncs().empty());
    EXPECT_EQ(level.Usage()->required, 0u) << "the target's usage ends with its binding";

    tracker_->AddSubresourceUsage(level, UsageKind::StageViews, 0);
    // Adding the usage just queues the record; the flush is written when the queue is resolved,
    // which also clears the flag.
    EXPECT_TRUE(level.Usage()->queued);
    tracker_->ResolvePending();
    EXPECT_FALSE(level.Usage()->queued);
    const std::vector<std::vector<uint32_t>> syncs = TrackerSyncs();
    ASSERT_EQ(syncs.size(), 1u);
    // Only the write-back bits are compared here; the rest of the word is left open.
    EXPECT_EQ(syncs[0][0] & 0x3FC0u, 0x3FC0u);
    // The size rounds up to whole units: 4096 bytes give 16 and 4097 give 17, so the last partial
    // unit is flushed too.
    EXPECT_EQ(syncs[0][1], static_cast<uint32_t>((level.Surface().totalSize + 255) >> 8));
    EXPECT_EQ(syncs[0][2], static_cast<uint32_t>(levelAddress >> 8));

    // A second read view of the subresource finds it coherent; removing one keeps the other's usage.
    tracker_->AddSubresourceUsage(level, UsageKind::StageViews, 1);
    tracker_->ResolvePending();
    EXPECT_TRUE(TrackerSyncs().empty());
    constexpr uint64_t kReadViewUsage = hwl_usage::kVertexRead;
    tracker_->RemoveSubresourceUsage(level, UsageKind::StageViews, 1);
    EXPECT_EQ(level.Usage()->required & kReadViewUsage, kReadViewUsage);
    tracker_->RemoveSubresourceUsage(level, UsageKind::StageViews, 0);
    EXPECT_EQ(level.Usage()->required & kReadViewUsage, 0u);
    // The test made the texture itself, so it must destroy it before the fixture compares the
    // heap's block count.
    ddi.EntryLayer(DeviceOp::DestroyResource)->DestroyResource(texture);
}

}  // namespace
}  // namespace yub
