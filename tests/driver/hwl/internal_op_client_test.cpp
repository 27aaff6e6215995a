#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/formats/requests.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/memory_object.h"
#include "driver/memory/staging_buffer_set.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// Buffer fills and copies of the device through the internal-operation writer, run on the simulated GPU.
namespace yub {
namespace {

constexpr uint32_t kVersion11_2 = 0xB0010;

// The hardware layer's factory with its own client of the internal operations.
class RealOpsFactory final : public test::HwlFactoryWithStandInOps {
public:
    explicit RealOpsFactory(UniquePtr<HwlFactory> inner)
        : HwlFactoryWithStandInOps(std::move(inner)), ops_(HwlFactory::Create(offer_)) {}

    InternalOpClient* CreateInternalOpClient(DeviceBase& device) const override {
        return ops_->CreateInternalOpClient(device);
    }

private:
    InterfaceOffer offer_;
    UniquePtr<HwlFactory> ops_;
};

class BufferOpsTest : public test::HwlDeviceTest {
protected:
    BufferOpsTest() {
        OpenHwl<RealOpsFactory>();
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

    void RunAndWait() {
        DeviceCmdBuf& buffer = *Hardware().CmdBuf(0);
        const uint32_t id = buffer.RecordingId();
        ASSERT_TRUE(buffer.Flush(FlushReason::Main));
        buffer.WaitIdle(id);
    }

    sim::RuntimeDevice* runtime_ = nullptr;
    DdiDevice* ddi_ = nullptr;
};

// On the command processor's copy engine a fill writes its bytes and no byte around them, and a copy moves exactly
// its range.
TEST_F(BufferOpsTest, FillsAndCopiesOnTheCopyEngineMoveExactlyTheirRange) {
    ASSERT_NE(Hardware().InternalOps(), nullptr);
    Client().SetSecondPath(true);
    constexpr uint32_t kBytes = 4096;
    GpuMemoryPtr source = Buffer(kBytes);
    GpuMemoryPtr target = Buffer(kBytes);
    ASSERT_TRUE(source && target);
    std::vector<uint8_t> pattern(kBytes);
    std::iota(pattern.begin(), pattern.end(), uint8_t{3});
    Write(*source, pattern);
    Write(*target, std::vector<uint8_t>(kBytes, 0xEE));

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
}

// Without a state at the index nothing runs: the dispatchers answer 3, the buffer ops false, the mode stays.
class BufferOpsWithoutStateTest : public test::HwlDeviceTest {};

TEST_F(BufferOpsWithoutStateTest, NothingRunsAndTheDispatchersAnswerThree) {
    OpenHwl<RealOpsFactory>();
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

// The upload set's buffer gets its resource on first use and hands out aligned space behind the last, starting
// again at the front of a fresh mapping when the rest is too small.
TEST_F(BufferOpsWithoutStateTest, StagingSpaceIsAlignedAndWrapsToTheFront) {
    OpenHwl<RealOpsFactory>();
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
