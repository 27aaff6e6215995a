/*
 * Runs the internal draw operation on a device of the simulated GPU and judges it from three
 * sides: the decoded packets that reached the kernel, the bindings the device holds afterwards,
 * and the views the operation keeps. The fixture makes the device and the textures, and a test
 * then creates an operation, calls Run on a target and a source, and waits for idle before it
 * looks at faults or at the trace. Recording has to be switched on before Run, since the pass
 * counts are checked against the draws found in the trace. Draws are recorded but not executed,
 * except in the last test, which turns execution on.
 */
#include "driver/hwl/internal_draw_op.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/chip_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/resource_records.h"
#include "driver/device/resources/view.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/initial_state.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// The device's edge smoothing draws its passes on the command processor with the device's own state operations
// and leaves the device's render state as it found it.
namespace yub {
namespace {

using sim::DecodedPacket;

// Bottom right of a scissor that takes in every pixel.
constexpr uint32_t kWholeScreen = 0x40004000;
// An offset within the context registers, so packets::kContextRegBase must be added before the
// register is read.
constexpr uint32_t kTargetMaskRegister = 0x8E;

class InternalDrawOpTest : public test::HwlDeviceTest {
protected:
    void SetUp() override {
        OpenHwl();
        // With execution off, a test can check packets and bindings without first setting up all
        // the state that a real draw reads.
        runtimeAdapter->Kernel().RunDraws(false);
        device_ = &HardwareOf(CreateDevice(kOk));
    }
    void TearDown() override {
        // The device has to be alive still, as it destroys what it created. Anything created in a
        // test must therefore be in resources_ by now.
        for (DeviceResource* resource : resources_) {
            device_->DestroyResource(resource);
        }
    }

    // Makes a texture of one level and one slice, four rows high, that can be bound both as render
    // target and as shader resource, so one helper serves for targets and sources. A failed
    // creation is recorded without ending the test and gives null, so callers assert on the result
    // before they use it.
    DeviceResource* Texture(ddi::DxgiFormat format, uint32_t width = 8) {
        SubresourceExtent extent{};
        // One level times one slice is one subresource, so a single extent is enough. The request
        // only points at it, so it must outlive the creation call.
        FillSubresourceExtents(1, 1, width, 4, 1, &extent);
        const ResourceRequest request = {.extents = &extent,
                                         .kind = ResourceKind::Texture2d,
                                         .placement = placement::kDefault,
                                         .bind = bind::kRenderTarget | bind::kShaderResource,
                                         .mipLevels = 1,
                                         .arraySize = 1,
                                         .format = format,
                                         .sampleCount = 1};
        DeviceResource* resource = static_cast<DeviceBase&>(*device_).CreateResourceFromDesc(&request);
        EXPECT_NE(resource, nullptr);
        if (resource) {
            resources_.push_back(resource);
        }
        return resource;
    }
    // The reference leads to the adapter's own settings, not to a copy, so a write here is seen by
    // the operation through the device.
    HwlChipSettings& Chip() { return static_cast<HwlChipSettings&>(device_->GetAdapter().Chip().Settings()); }

    // The pixel programs that the draws of the trace ran, by the address that each found in the registers.
    static std::vector<uint32_t> PixelProgramsOfDraws(const std::vector<DecodedPacket>& trace) {
        constexpr uint32_t kPixelProgramAddress = 0x8;
        // Carries the latest address forward, because a draw packet does not name its program.
        // Writes and draws in the order A, draw, draw, B, draw give A, A, B; a draw ahead of any
        // write gives 0.
        uint32_t address = 0;
        std::vector<uint32_t> draws;
        for (const DecodedPacket& packet : trace) {
            // The first body word is the register offset and the second its value, hence the size
            // check. Only a packet that starts at this very register counts.
            if (packet.opcode == packets::Opcode::SetShaderReg && packet.body.size() >= 2 &&
                packet.body[0] == kPixelProgramAddress) {
                address = packet.body[1];
            } else if (packet.opcode == packets::Opcode::DrawAuto) {
                draws.push_back(address);
            }
        }
        return draws;
    }

    HwlDevice* device_ = nullptr;
    std::vector<DeviceResource*> resources_;
};

TEST_F(InternalDrawOpTest, PassesRunEachWithItsOwnProgramAndTheRenderStateComesBack) {
    DeviceResource* target = Texture(ddi::DxgiFormat::R8G8B8A8Unorm);
    DeviceResource* source = Texture(ddi::DxgiFormat::R8G8B8A8Unorm);
    ASSERT_TRUE(target && source);
    DeviceBase& base = *device_;
    // Topology and viewport get recognisable values, each viewport number different, so that a
    // lost or swapped field shows after Run. Everything else stays unbound, which is why zero and
    // null are the restored state below.
    base.SetPrimitiveTopology(4);
    const Viewport viewport = {{1.0f, 2.0f, 3.0f, 4.0f, 0.25f, 0.75f}};
    base.SetViewports(1, 0, &viewport);

    UniquePtr<InternalDrawOp> op = InternalDrawOp::Create(*device_, InternalDrawOp::kModeStencil);
    ASSERT_NE(op, nullptr);
    runtimeAdapter->Kernel().KeepTrace(true);
    // One operation serves both rounds, so the chip setting has to take effect at Run and not at
    // creation: 1 must give four passes, 0 three.
    for (const auto& [fourthPass, passes] : {std::pair(1u, 4u), std::pair(0u, 3u)}) {
        Chip().internalDrawFourthPass = fourthPass;
        // The result is dropped on purpose, so that the take after the flush holds this round's
        // draws only.
        runtimeAdapter->Kernel().TakeTrace();
        op->Run(*target, *source);
        device_->FlushAndWaitIdle();
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        EXPECT_EQ(op->PassesDrawn(), passes);
        const std::vector<uint32_t> programs = PixelProgramsOfDraws(runtimeAdapter->Kernel().TakeTrace());
        ASSERT_EQ(programs.size(), passes);
        // A set drops duplicates: four draws with programs A, B, C, C would leave three entries
        // and fail against four passes.
        EXPECT_EQ(std::set<uint32_t>(programs.begin(), programs.end()).size(), passes);
        // Every channel of every target is written.
        EXPECT_EQ(Register(packets::kContextRegBase + kTargetMaskRegister), 0xFFFFFFFFu);

        // The target is written in the sRGB form of its format, through the stencil of the operation.
        ASSERT_NE(op->TargetView(), nullptr);
        EXPECT_EQ(op->TargetView()->Record().format, ddi::DxgiFormat::R8G8B8A8UnormSrgb);
        EXPECT_NE(op->DepthStencilView(), nullptr);

        const BindingState& b = base.Bindings();
        EXPECT_EQ(device_->Bound().topology, 4u);
        EXPECT_EQ(b.viewportCount, 1u);
        EXPECT_EQ(b.viewports[0].values, viewport.values);
        EXPECT_EQ(b.renderTargetCount, 0u);
        EXPECT_EQ(b.depthStencilView, nullptr);
        EXPECT_EQ(b.Stage(BindStage::Vertex).shader, nullptr);
        EXPECT_EQ(b.Stage(BindStage::Pixel).shader, nullptr);
        EXPECT_EQ(b.Stage(BindStage::Pixel).views[0], nullptr);
        EXPECT_EQ(b.blendState, nullptr);
        EXPECT_EQ(b.depthStencilState, nullptr);
    }
    runtimeAdapter->Kernel().KeepTrace(false);
}

TEST_F(InternalDrawOpTest, ViewsFollowTheTargetAndItsFormat) {
    // The 8-bit formats here move to their sRGB form, while the float format maps to itself.
    EXPECT_EQ(InternalDrawViewFormat(ddi::DxgiFormat::R8G8B8A8Unorm), ddi::DxgiFormat::R8G8B8A8UnormSrgb);
    EXPECT_EQ(InternalDrawViewFormat(ddi::DxgiFormat::B8G8R8A8Unorm), ddi::DxgiFormat::B8G8R8A8UnormSrgb);
    EXPECT_EQ(InternalDrawViewFormat(ddi::DxgiFormat::B8G8R8X8Unorm), ddi::DxgiFormat::B8G8R8X8UnormSrgb);
    EXPECT_EQ(InternalDrawViewFormat(ddi::DxgiFormat::R16G16B16A16Float), ddi::DxgiFormat::R16G16B16A16Float);

    DeviceResource* first = Texture(ddi::DxgiFormat::B8G8R8A8Unorm);
    DeviceResource* second = Texture(ddi::DxgiFormat::R16G16B16A16Float);
    ASSERT_TRUE(first && second);
    // Without the stencil mode there is no depth-stencil texture; another target has views of its own.
    UniquePtr<InternalDrawOp> op = InternalDrawOp::Create(*device_, 0);
    ASSERT_NE(op, nullptr);
    // Target and source may be the same resource here, as only the views matter to this test.
    op->Run(*first, *first);
    ASSERT_NE(op->TargetView(), nullptr);
    EXPECT_EQ(op->TargetView()->Record().format, ddi::DxgiFormat::B8G8R8A8UnormSrgb);
    EXPECT_EQ(op->DepthStencilView(), nullptr);
    View* kept = op->TargetView();
    op->Run(*first, *first);
    // A second run on the same target must reuse the view, so the pointer itself is compared.
    EXPECT_EQ(op->TargetView(), kept);
    op->Run(*second, *second);
    ASSERT_NE(op->TargetView(), nullptr);
    EXPECT_EQ(op->TargetView()->Record().format, ddi::DxgiFormat::R16G16B16A16Float);
    device_->FlushAndWaitIdle();
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A buffer, or a source of another size than the target, gets no passes, and the render state is the caller's again
// all the same.
TEST_F(InternalDrawOpTest, ResourcesThatAreNotTwoTexturesOfOneSizeDrawNothing) {
    SubresourceExtent extent{};
    FillSubresourceExtents(1, 1, 256, 1, 1, &extent);
    const ResourceRequest request = {.extents = &extent,
                                     .kind = ResourceKind::Buffer,
                                     .placement = placement::kDefault,
                                     .bind = bind::kShaderResource,
                                     .mipLevels = 1,
                                     .arraySize = 1,
                                     .sampleCount = 1};
    DeviceResource* buffer = static_cast<DeviceBase&>(*device_).CreateResourceFromDesc(&request);
    ASSERT_NE(buffer, nullptr);
    // This buffer does not come from Texture, so it has to be listed for TearDown by hand.
    resources_.push_back(buffer);
    DeviceResource* wide = Texture(ddi::DxgiFormat::R8G8B8A8Unorm, 16);
    DeviceResource* narrow = Texture(ddi::DxgiFormat::R8G8B8A8Unorm, 8);
    ASSERT_TRUE(wide && narrow);
    DeviceBase& base = *device_;
    base.SetPrimitiveTopology(4);
    UniquePtr<InternalDrawOp> op = InternalDrawOp::Create(*device_, InternalDrawOp::kModeStencil);
    ASSERT_NE(op, nullptr);
    runtimeAdapter->Kernel().KeepTrace(true);
    // The buffer is paired with itself, so its size matches and only its kind can rule it out. The
    // textures differ only in width, 16 against 8, and go in both orders, so a check of one
    // direction would not be enough.
    for (const auto& [target, source] : {std::pair(buffer, buffer), std::pair(wide, narrow), std::pair(narrow, wide)}) {
        runtimeAdapter->Kernel().TakeTrace();
        op->Run(*target, *source);
        device_->FlushAndWaitIdle();
        EXPECT_EQ(op->PassesDrawn(), 0u);
        EXPECT_TRUE(PixelProgramsOfDraws(runtimeAdapter->Kernel().TakeTrace()).empty());
        EXPECT_EQ(device_->Bound().topology, 4u);
        EXPECT_EQ(base.Bindings().renderTargetCount, 0u);
    }
    runtimeAdapter->Kernel().KeepTrace(false);
}

TEST_F(InternalDrawOpTest, OfferedOnlyWhereBothFeatureWordsAreOne) {
    EXPECT_TRUE(InternalDrawOp::IsSupported(*device_));
    // The first word stays one, so the refusal must come from the second alone.
    Chip().internalDrawFeatures = {1, 0};
    EXPECT_FALSE(InternalDrawOp::IsSupported(*device_));
    Chip().internalDrawFeatures = {1, 1};
}

// The graphics pipe of the simulated GPU runs the passes of the plain mode (it has no stencil test yet): the
// programs compile, and every register that the draws read is written.
TEST_F(InternalDrawOpTest, ThePlainPassesRunOnTheGraphicsPipe) {
    DeviceResource* target = Texture(ddi::DxgiFormat::R8G8B8A8Unorm);
    DeviceResource* source = Texture(ddi::DxgiFormat::R8G8B8A8Unorm);
    ASSERT_TRUE(target && source);
    // The start state goes out before the scissor is written, and both before Run, because the
    // draws are executed in this test and read those registers.
    device_->InitialState()->EmitStart();
    // The device's start-up state has no screen scissor of its own yet.
    device_->Primary().WriteContextReg(packets::kScreenScissor, 0);
    // Each half of the value is 0x4000, or 16384, far beyond the 8 by 4 target, so no pixel is cut
    // off.
    device_->Primary().WriteContextReg(packets::kScreenScissor + 1, kWholeScreen);
    runtimeAdapter->Kernel().RunDraws(true);
    runtimeAdapter->Kernel().KeepTrace(true);
    UniquePtr<InternalDrawOp> op = InternalDrawOp::Create(*device_, 0);
    ASSERT_NE(op, nullptr);
    op->Run(*target, *source);
    device_->FlushAndWaitIdle();
    // With execution on, this also covers faults raised while the programs run, not just those
    // from reading the packets.
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    EXPECT_EQ(PixelProgramsOfDraws(runtimeAdapter->Kernel().TakeTrace()).size(), InternalDrawOp::kPixelPasses);
    runtimeAdapter->Kernel().KeepTrace(false);
}

}  // namespace
}  // namespace yub
