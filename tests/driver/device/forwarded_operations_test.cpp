#include <gtest/gtest.h>

#include "driver/core/heap.h"
#include "driver/device/resources/device_resource.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/memory_object.h"
#include "tests/driver/device/fake_device_fixture.h"

namespace yub {
namespace {

using ForwardedOperationsTest = test::FakeDeviceFixture;

DeviceResource* Buffer(DeviceLayer& top, uint32_t creationFlags = 0) {
    SubresourceExtent extent{};
    FillSubresourceExtents(1, 1, 256, 1, 1, &extent);
    ResourceRequest request = {.extents = &extent,
                               .kind = ResourceKind::Buffer,
                               .placement = placement::kDefault,
                               .creationFlags = creationFlags,
                               .mipLevels = 1,
                               .arraySize = 1,
                               .sampleCount = 1};
    return top.CreateResource(&request);
}

// Each operation that the device base hands on whole, the hook it reaches, and what a device without a hardware layer
// answers (0 also for those that give nothing).
struct HandedOn {
    uint32_t entry;
    uint32_t hook;
    uint32_t answer;
};
constexpr uint32_t kFailWord = 0x80004005;
constexpr HandedOn kHandedOn[] = {
    {72, 329, 0},          {241, 375, 0},         {225, 359, 0},         {226, 360, 0},         {227, 361, 0},
    {228, 362, 0},         {229, 363, 0},         {230, 364, 0},         {231, 365, 0},         {232, 366, 0},
    {233, 367, 0},         {234, 368, 0},         {235, 369, 0},         {236, 370, 0},         {237, 371, 0},
    {238, 372, 0},         {239, 373, 0},         {240, 374, 0},         {247, 397, kFailWord}, {248, 398, kFailWord},
    {249, 399, 0},         {250, 400, kFailWord}, {257, 416, 0},         {266, 378, 0},         {268, 380, kFailWord},
    {269, 381, kFailWord}, {270, 382, kFailWord}, {272, 384, 0},         {274, 386, kFailWord}, {275, 388, kFailWord},
    {276, 387, kFailWord}, {277, 389, kFailWord}, {280, 390, kFailWord}, {281, 393, kFailWord}, {283, 404, kFailWord},
    {284, 405, kFailWord}, {285, 406, kFailWord}, {286, 407, kFailWord}, {287, 408, kFailWord}, {288, 409, kFailWord},
};

// Memory of a subresource that says whether the two resource-memory operations apply to it. The test keeps it, so
// the subresource that owns it does not destroy it.
class TakingMemory final : public GpuMemoryObject {
public:
    bool Release() override { return false; }
    uint64_t GetSize() const override { return 256; }
    uint64_t GetGpuAddress() const override { return 0x10000; }
    ddi::AllocationHandle GetAllocationHandle() const override { return {}; }
    bool IsBusy() const override { return false; }
    void Wait() override {}
    bool FlushIfRecording(bool) override { return false; }
    uint32_t GetSlotSubmissionId(uint32_t) const override { return 0; }
    void SetSlotSubmissionId(uint32_t, uint32_t) override {}
    bool CacheSlotValue(uint32_t, uint32_t, uint32_t&) override { return false; }
    uint32_t TakesResourceMemoryOp245() const override { return first; }
    uint32_t TakesResourceMemoryOp246() const override { return second; }

    uint32_t first = 0;
    uint32_t second = 0;
};

// A device without a hardware layer of its own answers every operation that it passes on with the fixed result of
// its hooks, through the whole chain.
TEST_F(ForwardedOperationsTest, ADeviceWithoutAHardwareLayerRefusesThem) {
    OpenWithFakes();
    test::FakeDevice& device = CreateDevice();
    DeviceResource* buffer = Buffer(Entry(DeviceOp::CreateResource));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Entry(DeviceOp::CreateExtraQueue).CreateExtraQueue(), 0u);
    EXPECT_EQ(device.CmdBuf(ToUnderlying(CmdBufSlot::Extra)), nullptr);
    EXPECT_EQ(Entry(DeviceOp::SendResourceIdentity).SendResourceIdentity(5, buffer), kFail);
    EXPECT_EQ(Entry(DeviceOp::SendResourceIdentity).SendResourceIdentity(5, nullptr), kInvalidArg);
    EXPECT_EQ(Entry(DeviceOp::EnterCommandMode).EnterCommandMode(0, 1), kFail);
    EXPECT_FALSE(device.CommandModeEnabled());
    const ExtraAllocations extra{};
    EXPECT_EQ(Entry(DeviceOp::SetCommandModeAllocations).SetCommandModeAllocations(&extra), kFail);
    Entry(DeviceOp::LeaveCommandMode).LeaveCommandMode();
    ShaderDebugImage image;
    const uint32_t request[1] = {0};
    EXPECT_EQ(Entry(DeviceOp::GetShaderDebugElf).GetShaderDebugElf(request, &image), kFail);
    EXPECT_EQ(image.image, nullptr);
    Entry(DeviceOp::FreeDriverBlock).FreeDriverBlock(nullptr);
    Entry(DeviceOp::DestroyResource).DestroyResource(buffer);
}

// Every operation goes from the top of the chain, with the caller's record unchanged, to its own hook, and the device
// base answers it with the fixed result of that hook.
TEST_F(ForwardedOperationsTest, EachOperationReachesItsHookWithTheCallersRecord) {
    OpenWithFakes();
    test::FakeDevice& device = CreateDevice();
    EXPECT_EQ(std::size(kHandedOn), std::size(kHardwareOperations));
    for (const HandedOn& pair : kHandedOn) {
        const auto op = static_cast<DeviceOp>(pair.entry);
        std::array<uint32_t, 4> record = {1, 2, 3, 4};
        device.hookCalls.clear();
        EXPECT_EQ(Entry(op).HardwareOperation(op, record.data()), pair.answer) << pair.entry;
        ASSERT_EQ(device.hookCalls.size(), 1u) << pair.entry;
        EXPECT_EQ(device.hookCalls[0].hook, pair.hook) << pair.entry;
        EXPECT_EQ(device.hookCalls[0].arguments, record.data()) << pair.entry;
        EXPECT_EQ(record, (std::array<uint32_t, 4>{1, 2, 3, 4})) << pair.entry;
    }
    // An operation of another kind is refused before any hook runs.
    device.hookCalls.clear();
    EXPECT_EQ(Entry(DeviceOp::Draw).HardwareOperation(DeviceOp::Draw, nullptr), static_cast<uint32_t>(kInvalidArg));
    EXPECT_EQ(device.HardwareOperation(DeviceOp::GetShaderDebugElf, nullptr), static_cast<uint32_t>(kInvalidArg));
    EXPECT_TRUE(device.hookCalls.empty());
}

// The two operations reach the hardware layer only when the memory of the resource's first subresource answers 1.
TEST_F(ForwardedOperationsTest, ResourceMemoryOperationsAskTheMemory) {
    TakingMemory taking;
    OpenWithFakes();
    test::FakeDevice& device = CreateDevice();
    DeviceResource* buffer = Buffer(Entry(DeviceOp::CreateResource));
    ASSERT_NE(buffer, nullptr);
    uint32_t a = 0;
    uint32_t b = 0;
    auto run = [&](DeviceResource* resource) {
        device.hookCalls.clear();
        Entry(DeviceOp::ResourceMemoryOp245).ResourceMemoryOp245(resource, &a);
        Entry(DeviceOp::ResourceMemoryOp246).ResourceMemoryOp246(resource, &a, &b);
        std::vector<uint32_t> hooks;
        for (const test::FakeDevice::HookCall& call : device.hookCalls) {
            EXPECT_EQ(call.resource, resource);
            EXPECT_EQ(call.arguments, &a);
            EXPECT_EQ(call.second, call.hook == 396 ? &b : nullptr);
            hooks.push_back(call.hook);
        }
        return hooks;
    };
    // The driver's own memory takes neither; nor does a missing resource.
    EXPECT_TRUE(run(buffer).empty());
    EXPECT_TRUE(run(nullptr).empty());
    buffer->GetSubresource(0)->TakeAllocation(GpuMemoryPtr(&taking));
    struct Case {
        uint32_t first;
        uint32_t second;
        std::vector<uint32_t> hooks;
    };
    for (const Case& c : {Case{1, 0, {395}}, Case{0, 1, {396}}, Case{1, 1, {395, 396}}, Case{2, 3, {}}}) {
        taking.first = c.first;
        taking.second = c.second;
        EXPECT_EQ(run(buffer), c.hooks) << c.first << c.second;
    }
    Entry(DeviceOp::DestroyResource).DestroyResource(buffer);
}

// The word comes from the memory of the second primary surface, or of the first when there is no second.
TEST_F(ForwardedOperationsTest, PrimaryMemoryWordComesFromTheSecondPrimarySurface) {
    OpenWithFakes();
    test::FakeDevice& device = CreateDevice();
    DeviceLayer& top = Entry(DeviceOp::ReadPrimaryMemoryWord);
    uint32_t word = 99;
    EXPECT_EQ(top.ReadPrimaryMemoryWord(&word), 0u);
    EXPECT_EQ(word, 0u);
    // A planar resource that is not itself primary is the second primary surface.
    DeviceResource* planar = Buffer(Entry(DeviceOp::CreateResource), creation_flag::kPlanar);
    ASSERT_NE(planar, nullptr);
    ASSERT_EQ(device.PrimarySurface(DeviceBase::kPlanarNonPrimary), planar);
    planar->GetSubresource(0)->Allocation()->SetReportedWord(0x1234);
    word = 99;
    EXPECT_EQ(top.ReadPrimaryMemoryWord(&word), 0u);
    EXPECT_EQ(word, 0x1234u);
    // A null out pointer gets nothing written.
    EXPECT_EQ(top.ReadPrimaryMemoryWord(nullptr), 0u);
    Entry(DeviceOp::DestroyResource).DestroyResource(planar);
    word = 99;
    EXPECT_EQ(top.ReadPrimaryMemoryWord(&word), 0u);
    EXPECT_EQ(word, 0u);
}

// The extra engine's buffer is made once, when the hardware has the engine and the setting allows it, and registered
// as the operation writer's extra queue; a buffer that cannot be registered is not kept.
TEST_F(ForwardedOperationsTest, ExtraQueueIsMadeOnceAndRegistered) {
    struct Case {
        const char* setting;
        uint32_t support;
        HResult attach;
        uint32_t answer;
        bool made;
    };
    for (const Case& c : {Case{"1", 1, kOk, 1, true}, Case{"1", 0, kOk, 0, false}, Case{"0", 1, kOk, 1, false},
                          Case{"1", 1, kFail, 0, false}, Case{"1", 2, kOk, 2, false}}) {
        SetSetting("NUV", "8e3d4fb3b96199a084ec85b9527d5c3242481821", c.setting);
        const auto& factory = dynamic_cast<const test::FakeFactory&>(OpenWithFakes().Factory());
        test::FakeDevice& device = CreateDevice();
        device.extraQueueSupport = c.support;
        auto& ops = dynamic_cast<test::FakeInternalOps&>(*device.InternalOps());
        ops.attached.clear();
        ops.attachResult = c.attach;
        const uint32_t slot = ToUnderlying(CmdBufSlot::Extra);
        EXPECT_EQ(Entry(DeviceOp::CreateExtraQueue).CreateExtraQueue(), c.answer) << c.support << c.setting;
        DeviceCmdBuf* made = device.CmdBuf(slot);
        EXPECT_EQ(made != nullptr, c.made) << c.support << c.setting;
        if (c.made) {
            EXPECT_EQ(factory.requests.back().slot, slot);
            EXPECT_EQ(factory.requests.back().kind, 1u);
            ASSERT_EQ(ops.attached.size(), 1u);
            EXPECT_EQ(ops.attached[0], (std::pair<uint32_t, DeviceCmdBuf*>{InternalOpClient::kExtraQueue, made}));
            // A second call finds the buffer there.
            const size_t requests = factory.requests.size();
            EXPECT_EQ(Entry(DeviceOp::CreateExtraQueue).CreateExtraQueue(), 1u);
            EXPECT_EQ(device.CmdBuf(slot), made);
            EXPECT_EQ(factory.requests.size(), requests);
        }
        device_.reset();
    }
}

}  // namespace
}  // namespace yub
