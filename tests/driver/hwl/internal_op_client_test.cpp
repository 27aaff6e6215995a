#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/subresource.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/forwarding_object.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/memory_object.h"
#include "driver/memory/staging_buffer_set.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// Buffer fills and copies of the device through the internal-operation writer, run on the simulated GPU.
namespace yub {
namespace {

constexpr uint32_t kVersion11_2 = 0xB0010;

class BufferOpsTest : public test::HwlDeviceTest {
protected:
    BufferOpsTest() {
        OpenHwl<test::HwlFactoryWithInternalOps>();
        runtime_ = &CreateDevice(kOk, kVersion11_2);
        ddi_ = &DdiDevice::From(runtime_->Handle());
    }

    DeviceBase& Hardware() const { return *ddi_->Hardware(); }
    InternalOpClient& Client() const { return *Hardware().InternalOps(); }

    GpuMemoryPtr Buffer(uint32_t bytes) {
        GpuCreateDesc desc{.size = bytes, .alignment = 256};
        desc.options.Set(MemoryOption::CpuAccess);
        desc.segments = {Segment::SystemCached};
        return CreateObjectByType(*Hardware().MemoryManager(), desc);
    }

    static std::vector<uint8_t> Read(GpuMemoryObject& object, uint32_t bytes) {
        std::vector<uint8_t> out(bytes);
        // Read after the wait for the buffer's work; the map itself need not wait.
        const std::byte* data = object.Map(MapFlag::NoOverwrite);
        EXPECT_NE(data, nullptr);
        if (data) {
            std::memcpy(out.data(), data, bytes);
            object.Unmap();
        }
        return out;
    }

    static void Write(GpuMemoryObject& object, const std::vector<uint8_t>& bytes) {
        std::byte* data = object.Map({});
        ASSERT_NE(data, nullptr);
        std::memcpy(data, bytes.data(), bytes.size());
        object.Unmap();
    }

    // A source of `bytes` that count up from `first`, which `pattern` holds, and a target of as many 0xEE bytes.
    void MakeSourceAndTarget(uint32_t bytes, uint8_t first, GpuMemoryPtr& source, GpuMemoryPtr& target,
                             std::vector<uint8_t>& pattern) {
        source = Buffer(bytes);
        target = Buffer(bytes);
        ASSERT_TRUE(source && target);
        pattern.resize(bytes);
        std::iota(pattern.begin(), pattern.end(), first);
        Write(*source, pattern);
        Write(*target, std::vector<uint8_t>(bytes, 0xEE));
    }

    void RunAndWait() {
        DeviceCmdBuf& buffer = *Hardware().CmdBuf(0);
        const uint32_t id = buffer.RecordingId();
        ASSERT_TRUE(buffer.Flush(FlushReason::Main));
        buffer.WaitIdle(id);
    }

    sim::RuntimeDevice* runtime_ = nullptr;
    DdiDevice* ddi_ = nullptr;
};

// The writer reaches memory that has an address on the bus by the second address that its wrapper keeps, and any
// other memory by its own address.
TEST_F(BufferOpsTest, MemoryOnTheBusIsReachedByItsWrappersSecondAddress) {
    GpuCreateDesc desc{.size = 4096,
                       .options = {MemoryOption::CpuAccess, MemoryOption::ExternalOnly, MemoryOption::ExternalMarker}};
    desc.segments = {Segment::SystemCached};
    const GpuMemoryPtr shared = CreateObjectByType(*Hardware().MemoryManager(), desc);
    ASSERT_TRUE(shared && shared->AsWrapper());
    EXPECT_EQ(InternalOpClient::SinkGpuAddress(*shared), shared->GetGpuAddress());
    shared->AsWrapper()->busAddresses = {.surface = 0x7000'0000, .marker = 0x7000'1000};
    shared->AsWrapper()->gpuAddresses = {.surface = 0x9000'0000, .marker = 0x9000'2000};
    EXPECT_EQ(InternalOpClient::SinkGpuAddress(*shared), 0x9000'2000u);
    const GpuMemoryPtr plain = Buffer(4096);
    ASSERT_TRUE(plain);
    EXPECT_EQ(InternalOpClient::SinkGpuAddress(*plain), plain->GetGpuAddress());
}

// On the command processor's copy engine a fill writes its bytes and no byte around them, and a copy moves exactly
// its range.
TEST_F(BufferOpsTest, FillsAndCopiesOnTheCopyEngineMoveExactlyTheirRange) {
    ASSERT_NE(Hardware().InternalOps(), nullptr);
    Client().SetSecondPath(true);
    constexpr uint32_t kBytes = 4096;
    GpuMemoryPtr source, target;
    std::vector<uint8_t> pattern;
    ASSERT_NO_FATAL_FAILURE(MakeSourceAndTarget(kBytes, 3, source, target, pattern));

    ASSERT_TRUE(Client().BufferOpViaSink(*source, 256, {.count = 512, .value = 0x5A}, 0, 0, 0, 0));
    ASSERT_TRUE(Client().BufferCopyViaSink(*source, 128, *target, 1024, 1024, 0, 0, 0, 0, 0));
    RunAndWait();

    std::vector<uint8_t> expectedSource = pattern;
    std::fill_n(expectedSource.begin() + 256, 512, uint8_t{0x5A});
    std::vector<uint8_t> expectedTarget(kBytes, 0xEE);
    std::copy_n(expectedSource.begin() + 128, 1024, expectedTarget.begin() + 1024);
    EXPECT_EQ(Read(*source, kBytes), expectedSource);
    EXPECT_EQ(Read(*target, kBytes), expectedTarget);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A trim of the device gives back the surfaces that the attachments' states prepared, as well as the scratch room;
// the writer's device keeps the memory that its fences write.
TEST_F(BufferOpsTest, AFlushGivesBackWhatTheStatesPrepared) {
    iop::InternalOpState* state = Client().Subsink(0);
    ASSERT_NE(state, nullptr);
    iop::GpuMemRecord prepared;
    ASSERT_EQ(Client().AllocGpuMemory({.size = 4096, .alignment = 256}, prepared), 0u);
    ASSERT_NE(Client().GpuBlock(prepared.handle), nullptr);
    state->prepDesc.allocation = prepared.handle;
    const uint32_t fenceMemory = Client().MainSink()->scratch.handle;
    ASSERT_NE(Client().GetScratch(4), nullptr);

    Client().Flush();
    EXPECT_EQ(state->prepDesc.allocation, 0u);
    EXPECT_EQ(Client().GpuBlock(prepared.handle), nullptr) << "the prepared surface's memory stayed";
    EXPECT_EQ(Client().MainSink()->scratch.handle, fenceMemory);
    EXPECT_NE(Client().GpuBlock(fenceMemory), nullptr);
}

// The placement queries wait for the GPU to have read each resource's memory, and then name that memory.
TEST_F(BufferOpsTest, PlacementsByResourceCopyFromTheMemoryOnTheGpuFirst) {
    Client().SetSecondPath(true);
    GpuMemoryPtr plain = Buffer(8192);
    GpuMemoryPtr memory = Buffer(4096);
    GpuMemoryPtr paired = Buffer(4096);
    ASSERT_TRUE(plain && memory && paired);
    RingQueue<ResourceMemory> resources;
    ASSERT_TRUE(resources.Append(ResourceMemory{plain.get()}));
    ASSERT_TRUE(resources.Append(ResourceMemory{memory.get(), paired.get()}));
    auto& hardware = static_cast<HwlDevice&>(Hardware());
    const uint32_t before = hardware.Primary().LastSubmittedId();
    std::array<uint32_t, 4> first{1, 1, 1, 1}, second{1, 1, 1, 1};
    const std::array<std::span<uint32_t, 4>, 2> placements{first, second};
    EXPECT_EQ(hardware.QueryResourcePlacements(resources, placements), kOk);
    EXPECT_NE(hardware.Primary().LastSubmittedId(), before) << "no copy reached the GPU";
    EXPECT_FALSE(plain->IsBusy());
    EXPECT_FALSE(paired->IsBusy());
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");

    // 4 KiB beside the resources' memory needs 1 MiB: a budget of 1 MiB passes, one of 0 stops before any copy.
    for (const uint32_t budget : {1u, 0u}) {
        runtimeAdapter->Kernel().SetResourceBudget(budget);
        const uint32_t submitted = hardware.Primary().LastSubmittedId();
        EXPECT_EQ(hardware.QueryResourcePlacements(resources, placements), budget != 0 ? kOk : kFail) << budget;
        EXPECT_EQ(hardware.Primary().LastSubmittedId() != submitted, budget != 0) << budget;
    }
    EXPECT_EQ(resources[0].memory, plain.get()) << "the queue keeps its order";
}

// On the writer's default path (its compute programs) the same fill and copy give the same bytes, and a map that
// waits for the buffer's work comes back.
TEST_F(BufferOpsTest, FillsAndCopiesOnTheDefaultPathMoveExactlyTheirRange) {
    ASSERT_NE(Hardware().InternalOps(), nullptr);
    Client().SetSecondPath(false);
    constexpr uint32_t kBytes = 4096;
    GpuMemoryPtr source, target;
    std::vector<uint8_t> pattern;
    ASSERT_NO_FATAL_FAILURE(MakeSourceAndTarget(kBytes, 7, source, target, pattern));

    ASSERT_TRUE(Client().BufferOpViaSink(*source, 256, {.count = 128, .value = 0xA5C3E1F0}, 1 << 2, 0, 0, 0));
    ASSERT_TRUE(Client().BufferCopyViaSink(*source, 128, *target, 1024, 1024, 0, 0, 0, 0, 0));
    // Bytes from an odd offset, an odd count of them.
    ASSERT_TRUE(Client().BufferOpViaSink(*target, 3001, {.count = 77, .value = 0x3C}, 0, 0, 0, 0));
    RunAndWait();

    std::vector<uint8_t> expectedSource = pattern;
    for (uint32_t word = 0; word < 128; ++word) {
        const uint32_t value = 0xA5C3E1F0;
        std::memcpy(expectedSource.data() + 256 + word * 4, &value, 4);
    }
    std::vector<uint8_t> expectedTarget(kBytes, 0xEE);
    std::copy_n(expectedSource.begin() + 128, 1024, expectedTarget.begin() + 1024);
    std::fill_n(expectedTarget.begin() + 3001, 77, uint8_t{0x3C});
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    EXPECT_EQ(Read(*source, kBytes), expectedSource);
    EXPECT_EQ(Read(*target, kBytes), expectedTarget);
    // A map that waits for the GPU's use of the buffer returns once the work is done.
    const std::byte* data = target->Map({});
    EXPECT_NE(data, nullptr);
    if (data) {
        target->Unmap();
    }
}

// An attachment needs a buffer or a word; attaching again, as after a reset, gives each attached buffer a fresh state
// on which the operations run as before.
TEST_F(BufferOpsTest, AttachmentsAreMadeAgainWithTheirBuffersAndStillRun) {
    constexpr uint32_t kThird = 2;
    EXPECT_EQ(Client().Attach(kThird, {}), kInvalidArg);
    EXPECT_EQ(Client().Attach(InternalOpClient::kAttachments, {.buffer = Hardware().CmdBuf(0)}), kInvalidArg);
    ASSERT_EQ(Client().Attach(kThird, {.word = 5, .buffer = Hardware().CmdBuf(0)}), kOk);
    const std::array<iop::InternalOpState*, InternalOpClient::kAttachments> before = {
        Client().Subsink(0), Client().Subsink(1), Client().Subsink(2), Client().Subsink(3)};

    ASSERT_EQ(Client().Reattach(), kOk);
    for (uint32_t index = 0; index < InternalOpClient::kAttachments; ++index) {
        EXPECT_EQ(Client().Subsink(index) != nullptr, before[index] != nullptr) << index;
    }
    EXPECT_EQ(Client().AttachmentAt(0).buffer, Hardware().CmdBuf(0));
    EXPECT_EQ(Client().AttachmentAt(kThird).word, 5u);
    EXPECT_EQ(Client().AttachmentAt(kThird).buffer, Hardware().CmdBuf(0));

    GpuMemoryPtr target = Buffer(256);
    ASSERT_TRUE(target);
    Write(*target, std::vector<uint8_t>(256, 0xEE));
    ASSERT_TRUE(Client().BufferOpViaSink(*target, 0, {.count = 16, .value = 0x11223344}, 1 << 2, 0, kThird, 0));
    RunAndWait();
    std::vector<uint8_t> expected(256, 0xEE);
    for (uint32_t word = 0; word < 16; ++word) {
        const uint32_t value = 0x11223344;
        std::memcpy(expected.data() + word * 4, &value, 4);
    }
    EXPECT_EQ(Read(*target, 256), expected);
    Client().ReleaseSubsink(kThird);
    EXPECT_EQ(Client().Subsink(kThird), nullptr);
    EXPECT_EQ(Client().AttachmentAt(kThird).buffer, nullptr);
}

// Work that stops the GPU leaves the device lost, and a map that waits for that work comes back.
TEST_F(BufferOpsTest, AWaitForTheWorkOfAStoppedGpuComesBack) {
    Client().SetSecondPath(true);
    GpuMemoryPtr target = Buffer(4096);
    ASSERT_TRUE(target);
    ASSERT_TRUE(Client().BufferOpViaSink(*target, 0, {.count = 64, .value = 1}, 0, 0, 0, 0));
    DeviceCmdBuf& buffer = *Hardware().CmdBuf(0);
    // A type-1 header, which the command processor does not take.
    constexpr uint32_t kUnknownPacket = 0x40000000;
    uint32_t* space = buffer.SpaceFor(1);
    ASSERT_NE(space, nullptr);
    *space = kUnknownPacket;
    buffer.CommitSpace(1);
    ASSERT_TRUE(buffer.Flush(FlushReason::Main));
    EXPECT_NE(runtimeAdapter->Kernel().Fault().value_or(""), "");
    const std::byte* data = target->Map({});
    EXPECT_NE(data, nullptr);
    if (data) {
        target->Unmap();
    }
}

// Without a state at the index nothing runs: the dispatchers answer 3, the buffer ops false, the mode stays.
class BufferOpsWithoutStateTest : public test::HwlDeviceTest {};

TEST_F(BufferOpsWithoutStateTest, NothingRunsAndTheDispatchersAnswerThree) {
    OpenHwl<test::HwlFactoryWithInternalOps>();
    sim::RuntimeDevice& runtime = CreateDevice(kOk, kVersion11_2);
    DeviceBase& device = *DdiDevice::From(runtime.Handle()).Hardware();
    InternalOpClient& client = *device.InternalOps();
    GpuCreateDesc desc{.size = 4096, .alignment = 256};
    desc.options.Set(MemoryOption::CpuAccess);
    desc.segments = {Segment::SystemCached};
    GpuMemoryPtr object = CreateObjectByType(*device.MemoryManager(), desc);
    ASSERT_TRUE(object);
    constexpr uint32_t kEmpty = 2;
    ASSERT_EQ(client.Subsink(kEmpty), nullptr);
    iop::MemoryFillRequest fill{.elementCount = 16};
    EXPECT_EQ(client.DispatchOpC(kEmpty, fill), InternalOpClient::kNoSubsink);
    EXPECT_EQ(client.DispatchOpG(kEmpty, 0, fill), InternalOpClient::kNoSubsink);
    EXPECT_FALSE(client.BufferOpViaSink(*object, 0, {.count = 16}, 0, 0, kEmpty, 0));
    EXPECT_FALSE(client.BufferCopyViaSink(*object, 0, *object, 64, 16, 0, 0, kEmpty, 0, 0));
    // A kind past 2 names no buffer to switch.
    EXPECT_EQ(client.SwitchModeForKind(0, 3, false), nullptr);
}

// Each surface operation reaches its translator on the attached state: what it refuses comes back as it answered,
// and on an index without a state nothing runs.
TEST_F(BufferOpsWithoutStateTest, SurfaceOperationsReachTheirTranslators) {
    OpenHwl<test::HwlFactoryWithInternalOps>();
    sim::RuntimeDevice& runtime = CreateDevice(kOk, kVersion11_2);
    InternalOpClient& client = *DdiDevice::From(runtime.Handle()).Hardware()->InternalOps();
    constexpr uint32_t kAttached = 0;
    constexpr uint32_t kEmpty = 2;
    constexpr auto kInvalid = ToUnderlying(iop::OpStatus::InvalidRequest);

    const iop::SurfaceDesc level;
    iop::MipRequest mips{.levelCount = 1, .levels = &level};
    EXPECT_EQ(client.DispatchOpD(kAttached, mips), 0u) << "one level has nothing to make";
    EXPECT_EQ(mips.sliceCount, 1u);
    iop::DepthPlaneRequest planes{.variant = iop::DepthPlaneRequest::kFastClearPlaneVariant};
    EXPECT_EQ(client.DispatchOpE(kAttached, planes), kInvalid) << "no fast-clear plane";
    iop::ResolveRequest resolve{.resolveMode = 0};
    EXPECT_EQ(client.DispatchOpF(kAttached, resolve), 0u);
    iop::MetadataRequest metadata{.subOp = 7};
    EXPECT_EQ(client.DispatchOpI(kAttached, metadata), kInvalid) << "unknown sub-operation";
    iop::PlaneToSurfaceRequest planeToSurface;
    EXPECT_EQ(client.DispatchOpJ(kAttached, planeToSurface), ToUnderlying(iop::OpStatus::Incomplete));
    iop::MultiPassRequest passes;
    passes.source.width = 8;
    passes.destination.width = 16;
    EXPECT_EQ(client.DispatchOpL(kAttached, passes), kInvalid) << "the sizes differ";

    iop::SurfaceToSurfaceRequest surfaceToSurface;
    EXPECT_EQ(client.DispatchOpD(kEmpty, mips), InternalOpClient::kNoSubsink);
    EXPECT_EQ(client.DispatchOpE(kEmpty, planes), InternalOpClient::kNoSubsink);
    EXPECT_EQ(client.DispatchOpF(kEmpty, resolve), InternalOpClient::kNoSubsink);
    EXPECT_EQ(client.DispatchOpI(kEmpty, metadata), InternalOpClient::kNoSubsink);
    EXPECT_EQ(client.DispatchOpJ(kEmpty, planeToSurface), InternalOpClient::kNoSubsink);
    EXPECT_EQ(client.DispatchOpK(kEmpty, surfaceToSurface), InternalOpClient::kNoSubsink);
    EXPECT_EQ(client.DispatchOpL(kEmpty, passes), InternalOpClient::kNoSubsink);
}

// The upload set's buffer gets its resource on first use and hands out aligned space behind the last, starting
// again at the front of a fresh mapping when the rest is too small.
TEST_F(BufferOpsWithoutStateTest, StagingSpaceIsAlignedAndWrapsToTheFront) {
    OpenHwl<test::HwlFactoryWithInternalOps>();
    sim::RuntimeDevice& runtime = CreateDevice(kOk, kVersion11_2);
    DeviceBase& device = *DdiDevice::From(runtime.Handle()).Hardware();
    ASSERT_NE(device.UploadSet(), nullptr);
    StagingBuffer* buffer = device.UploadSet()->Record(StagingBufferSet::kUploadRecord);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->MapForRead(), kFail) << "no resource yet";
    StagingBuffer::Space space;
    EXPECT_EQ(buffer->GetSpace(buffer->size + 1, 4, space), kFail);
    ASSERT_NE(buffer->EnsureResource(), nullptr);
    DeviceResource* resource = buffer->resource;
    EXPECT_EQ(buffer->EnsureResource(), resource);

    ASSERT_EQ(buffer->GetSpace(100, 4, space), kOk);
    EXPECT_EQ(space.offset, 0u);
    std::byte* front = space.cpuAddress;
    ASSERT_NE(front, nullptr);
    std::memset(front, 0x11, 100);
    ASSERT_EQ(buffer->GetSpace(64, 256, space), kOk);
    EXPECT_EQ(space.offset, 256u);
    EXPECT_EQ(space.cpuAddress, front + 256);
    EXPECT_EQ(buffer->writePosition, 320u);
    ASSERT_EQ(buffer->GetSpace(buffer->size - 256, 4, space), kOk);
    EXPECT_EQ(space.offset, 0u) << "the rest was too small";
    EXPECT_EQ(buffer->writePosition, buffer->size - 256);

    ASSERT_EQ(buffer->MapForRead(), kOk);
    ASSERT_NE(buffer->mapping, nullptr);
    EXPECT_EQ(std::to_integer<uint8_t>(buffer->mapping[99]), 0x11u) << "the mapping shows what was written";
    device.UploadSet()->Reset();
    EXPECT_EQ(buffer->resource, nullptr);
    EXPECT_EQ(buffer->mapping, nullptr);
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// A buffer of the descriptor's kind is offered to the kernel once, unmapped; buffers of the default kind never are.
TEST_F(BufferOpsWithoutStateTest, StagingBuffersOfTheDescriptorKindAreOfferedOnce) {
    OpenHwl<test::HwlFactoryWithInternalOps>();
    sim::RuntimeDevice& runtime = CreateDevice(kOk, kVersion11_2);
    DeviceBase& device = *DdiDevice::From(runtime.Handle()).Hardware();
    sim::CallbackFaults& faults = runtimeAdapter->Faults();

    StagingBuffer plain(device, {.size = 4096});
    ASSERT_NE(plain.EnsureResource(), nullptr);
    faults.FailEvery(sim::Callback::Offer);
    plain.Offer();
    EXPECT_FALSE(plain.offered);
    EXPECT_EQ(faults.Refused(), std::nullopt);

    StagingBuffer offered(device, {.flags = StagingDescriptor::kKindFromDescriptor, .size = 4096});
    ASSERT_NE(offered.EnsureResource(), nullptr);
    StagingBuffer::Space space;
    ASSERT_EQ(offered.GetSpace(64, 4, space), kOk);
    offered.Offer();
    EXPECT_TRUE(offered.offered);
    EXPECT_EQ(offered.mapping, nullptr);
    EXPECT_EQ(faults.Refused(), sim::Callback::Offer) << "the kernel was asked";
    faults.Clear();
    faults.FailEvery(sim::Callback::Offer);
    offered.Offer();
    EXPECT_EQ(faults.Refused(), std::nullopt) << "not a second time";
    faults.Clear();
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// A set that keeps the pieces a transfer hands it instead of copying them.
class RecordingStagingSet final : public StagingBufferSet {
public:
    using StagingBufferSet::StagingBufferSet;

    HResult CopyFromStaging(const StagingCopy& copy) override {
        pieces.push_back({copy.box, copy.offset, copy.rowPitch});
        return failAt == pieces.size() ? kFail : kOk;
    }
    HResult CopyToStaging(const StagingCopy& copy) override {
        reads.push_back(copy.box);
        return kOk;
    }

    struct Piece {
        ddi::Box box;
        uint32_t offset;
        uint32_t rowPitch;
    };
    std::vector<Piece> pieces;
    std::vector<ddi::Box> reads;
    size_t failAt = 0;
};

// A transfer goes in whole rows while a row fits the staging buffer, starting again at the front when the rest is
// too small, and in pieces of columns when one row does not fit; a failed piece gives its space back.
TEST_F(BufferOpsWithoutStateTest, TransfersSplitIntoRowsAndColumnsThatFitTheBuffer) {
    OpenHwl<test::HwlFactoryWithInternalOps>();
    sim::RuntimeDevice& runtime = CreateDevice(kOk, kVersion11_2);
    DeviceBase& device = *DdiDevice::From(runtime.Handle()).Hardware();
    RecordingStagingSet set(device);
    const StagingDescriptor descriptor{.size = 4096};
    std::array<const StagingDescriptor*, StagingBufferSet::kSlotCount> descriptors{};
    descriptors[StagingBufferSet::kUploadRecord] = &descriptor;
    ASSERT_EQ(set.Init(descriptors), kOk);
    StagingBuffer& buffer = *set.Record(StagingBufferSet::kUploadRecord);
    EXPECT_EQ(buffer.size, StagingBuffer::kMinimumSize) << "a small descriptor still gives 64 KiB";
    RecordingStagingSet empty(device);
    EXPECT_EQ(empty.Init({}), kFail) << "no descriptor";
    ASSERT_NE(buffer.EnsureResource(), nullptr);

    SurfaceDesc surface{.format = ddi::DxgiFormat::R8G8B8A8Unorm, .width = 30000, .height = 100, .depth = 1};
    Subresource texture(*buffer.resource);
    texture.AttachSurface(surface);

    // 300 elements of 4 bytes make rows of 1280 bytes: 51 of them fit in 64 KiB.
    ASSERT_EQ(set.Transfer({.texture = &texture, .box = {0, 0, 0, 300, 100, 1}}, StagingBufferSet::kUpload), kOk);
    ASSERT_EQ(set.pieces.size(), 2u);
    EXPECT_EQ(set.pieces[0].box, (ddi::Box{0, 0, 0, 300, 51, 1}));
    EXPECT_EQ(set.pieces[1].box, (ddi::Box{0, 51, 0, 300, 100, 1}));
    EXPECT_EQ(set.pieces[0].rowPitch, 1280u);
    EXPECT_EQ(set.pieces[1].offset, 0u) << "the rest after 51 rows held no row";
    EXPECT_TRUE(set.reads.empty());

    const auto restart = [&] {
        set.pieces.clear();
        buffer.Unmap();
        buffer.writePosition = 0;
    };
    // A row of 20000 elements does not fit: it goes in pieces of 16384 columns and the rest.
    restart();
    ASSERT_EQ(set.Transfer({.texture = &texture, .box = {0, 7, 0, 20000, 8, 1}}, StagingBufferSet::kUpload), kOk);
    ASSERT_EQ(set.pieces.size(), 2u);
    EXPECT_EQ(set.pieces[0].box, (ddi::Box{0, 7, 0, 16384, 8, 1}));
    EXPECT_EQ(set.pieces[1].box, (ddi::Box{16384, 7, 0, 20000, 8, 1}));

    // The failing second piece ends the transfer with its error and leaves the write position where it was.
    restart();
    set.failAt = 2;
    EXPECT_EQ(set.Transfer({.texture = &texture, .box = {0, 0, 0, 300, 100, 1}}, StagingBufferSet::kUpload), kFail);
    EXPECT_EQ(set.pieces.size(), 2u);
    EXPECT_EQ(buffer.writePosition, 51u * 1280u);
    // The set has no read-back buffer.
    EXPECT_EQ(set.Transfer({.texture = &texture, .box = {0, 0, 0, 4, 4, 1}}, StagingBufferSet::kReadBack), kInvalidArg);
}

}  // namespace
}  // namespace yub
