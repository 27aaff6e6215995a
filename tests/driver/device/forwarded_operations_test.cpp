#include <gtest/gtest.h>

#include "driver/core/heap.h"
#include "driver/device/resources/device_resource.h"
#include "driver/memory/internal_op_client.h"
#include "tests/driver/device/fake_device_fixture.h"

namespace yub {
namespace {

using ForwardedOperationsTest = test::FakeDeviceFixture;

DeviceResource* Buffer(DeviceLayer& top) {
    SubresourceExtent extent{};
    FillSubresourceExtents(1, 1, 256, 1, 1, &extent);
    ResourceRequest request = {.extents = &extent,
                               .kind = ResourceKind::Buffer,
                               .placement = placement::kDefault,
                               .mipLevels = 1,
                               .arraySize = 1,
                               .sampleCount = 1};
    return top.CreateResource(&request);
}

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
