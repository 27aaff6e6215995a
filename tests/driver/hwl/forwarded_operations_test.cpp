#include <gtest/gtest.h>

#include <array>
#include <set>

#include "driver/core/heap.h"
#include "driver/device/ddi_device.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

namespace yub {
namespace {

using ForwardedOperationsTest = test::HwlDeviceTest;

// The device base passes the operations through the chain to the hardware device's control slots: the special
// command mode with the allocations that only it takes, the shader debug image and the release of driver blocks.
TEST_F(ForwardedOperationsTest, ReachTheHardwareDevicesControlSlots) {
    OpenHwl();
    const sim::RuntimeDevice& runtimeDevice = CreateDevice(kOk);
    HwlDevice& device = HardwareOf(runtimeDevice);
    DdiDevice& ddi = DdiDevice::From(runtimeDevice.Handle());
    auto top = [&](DeviceOp op) -> DeviceLayer& { return *ddi.EntryLayer(op); };

    ExtraAllocations extra{};
    extra.values = {1, 2, 3, 4, 5, 6};
    extra.flags = 9;
    EXPECT_EQ(top(DeviceOp::SetCommandModeAllocations).SetCommandModeAllocations(&extra), kFail);
    for (uint32_t mode : {0u, 1u}) {
        EXPECT_EQ(top(DeviceOp::EnterCommandMode).EnterCommandMode(7, mode), kOk) << mode;
        EXPECT_TRUE(device.CommandModeEnabled());
        EXPECT_TRUE(device.InCommandMode());
        EXPECT_EQ(top(DeviceOp::SetCommandModeAllocations).SetCommandModeAllocations(nullptr), kInvalidArg);
        EXPECT_EQ(top(DeviceOp::SetCommandModeAllocations).SetCommandModeAllocations(&extra), kOk);
        EXPECT_EQ(device.Extra().values, extra.values);
        EXPECT_EQ(device.Extra().flags, 9u);
        top(DeviceOp::LeaveCommandMode).LeaveCommandMode();
        EXPECT_FALSE(device.CommandModeEnabled());
        EXPECT_FALSE(device.InCommandMode());
        EXPECT_EQ(device.Extra().flags, 0u);
        EXPECT_EQ(top(DeviceOp::SetCommandModeAllocations).SetCommandModeAllocations(&extra), kFail);
    }

    // A request for anything but the compute shader is not the device's to answer; without a compute shader bound
    // there is no image.
    const uint32_t other[1] = {1};
    ShaderDebugImage image;
    EXPECT_EQ(top(DeviceOp::GetShaderDebugElf).GetShaderDebugElf(other, &image), kNotImpl);
    const uint32_t compute[1] = {0};
    EXPECT_EQ(top(DeviceOp::GetShaderDebugElf).GetShaderDebugElf(compute, &image), kFail);
    // A block of the private heap goes back to it; the fixture finds nothing left.
    top(DeviceOp::FreeDriverBlock).FreeDriverBlock(DrvHeapAlloc(64));
    top(DeviceOp::FreeDriverBlock).FreeDriverBlock(nullptr);
    // The hardware has no extra engine to offer.
    EXPECT_EQ(top(DeviceOp::CreateExtraQueue).CreateExtraQueue(), 0u);
}

// The operations that the device base hands on whole: the hardware device answers 1 to those behind hooks 378 and 416
// and keeps the device base's answer for the others.
TEST_F(ForwardedOperationsTest, HandedOnOperationsGetTheHardwareDevicesAnswers) {
    OpenHwl();
    const sim::RuntimeDevice& runtimeDevice = CreateDevice(kOk);
    DdiDevice& ddi = DdiDevice::From(runtimeDevice.Handle());
    constexpr uint32_t kFailWord = 0x80004005;
    const std::set<uint32_t> fails = {247, 248, 250, 268, 269, 270, 274, 275, 276,
                                      277, 280, 281, 283, 284, 285, 286, 287, 288};
    const std::set<uint32_t> ones = {257, 266};
    uint32_t walked = 0;
    for (uint32_t slot = 225; slot <= 288; ++slot) {
        const auto op = static_cast<DeviceOp>(slot);
        if (!FindHardwareOperation(op)) {
            continue;
        }
        ++walked;
        std::array<uint32_t, 2> record = {5, 6};
        const uint32_t expected = ones.contains(slot) ? 1u : fails.contains(slot) ? kFailWord : 0u;
        EXPECT_EQ(ddi.EntryLayer(op)->HardwareOperation(op, record.data()), expected) << slot;
        EXPECT_EQ(record, (std::array<uint32_t, 2>{5, 6})) << slot;
    }
    EXPECT_EQ(walked, 39u);

    // The three auxiliary words are kept, and mark the depth-stencil state for the next state flush.
    HwlDevice& device = HardwareOf(runtimeDevice);
    device.ValidateState();
    ASSERT_FALSE(device.DirtyWordA().Has(DirtyA::DepthStencilState));
    ddi.EntryLayer(DeviceOp::SetAuxiliaryTriple)->SetAuxiliaryTriple(7, 8, 9);
    EXPECT_EQ(device.Auxiliary().triple, (std::array<uint32_t, 3>{7, 8, 9}));
    EXPECT_TRUE(device.DirtyWordA().Has(DirtyA::DepthStencilState));
}

void InteropAddressing(sim::GpuRecords& gpu) {
    gpu.caps.interopAddressing = 1;
}

// The hardware device offers the compute library; the adapter decides whether it is there.
TEST_F(ForwardedOperationsTest, HardwareDeviceOffersTheComputeLibrary) {
    for (bool addressing : {false, true}) {
        OpenHwl(sim::kDefaultAdapter, addressing ? InteropAddressing : nullptr);
        const sim::RuntimeDevice& runtimeDevice = CreateDevice(kOk);
        DdiDevice& ddi = DdiDevice::From(runtimeDevice.Handle());
        EXPECT_EQ(ddi.EntryLayer(DeviceOp::IsComputeInteropSupported)->IsComputeInteropSupported(),
                  addressing ? 1u : 0u);
    }
}

}  // namespace
}  // namespace yub
