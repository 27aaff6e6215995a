/*
 * Opens a device on the adapter model given by the test parameter and leaves it ready for draws
 * whose results are read straight from simulated memory. A test binds the target through
 * BindTargetAndStates, makes shaders with Stage, fills the target with a marker through Unwrite,
 * draws and submits, and then compares what Written returns. Objects made on the way are kept in
 * members, and TearDown unbinds them before it destroys them.
 */
#pragma once

// Draws of the device interface on each simulated adapter: shaders assembled and built for the hardware layer, a
// target of 32-bit integers that keeps every bit the pixel stage writes, and the states that every such draw needs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "driver/device/base/device_base.h"
#include "driver/device/base/device_child_creation.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/base/state_objects.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/resource_records.h"
#include "driver/device/resources/view.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_device_shaders.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/state/target_helpers.h"
#include "sim/kmd/adapter_models.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {

class DeviceDrawTest : public HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    using Texel = std::array<uint32_t, 4>;
    static constexpr uint32_t kVersion11_2 = 0xB0010;
    static constexpr std::string_view kUsageTrackerSetting = "b8b503e632848ae158bdeb3949459152acd6673d";
    static constexpr uint32_t kFillSolid = 3;
    static constexpr uint32_t kCullNone = 1;
    static constexpr uint32_t kWholeScreen = 0x40004000;
    static constexpr std::array<float, 4> kNoBlendFactor{};
    // The target's size.
    static constexpr uint32_t kWidth = 32;
    static constexpr uint32_t kHeight = 8;
    // What the target holds where no primitive was drawn.
    static constexpr Texel kUnwritten = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};

    void SetUp() override {
        SetSetting("NUV", kUsageTrackerSetting, "0");
        OpenHwl(GetParam());
        runtimeAdapter->Kernel().RunDraws(true);
        ddi_ = &DdiDevice::From(CreateDevice(kOk, kVersion11_2).Handle());
        device_ = &dynamic_cast<HwlDevice&>(*ddi_->Hardware());
        // The start state is recorded first, so the scissor writes after it are the ones in force
        // at the draw.
        device_->InitialState()->EmitStart();
        device_->Primary().WriteContextReg(packets::kScreenScissor, 0);
        device_->Primary().WriteContextReg(packets::kScreenScissor + 1, kWholeScreen);
        ResetScissor(*device_);
    }
    // SetUp may have stopped before there was a device, hence the early return. Otherwise stages,
    // layout, targets and states are unbound first, because the device would else go on referring
    // to objects that are destroyed below.
    void TearDown() override {
        if (!device_) {
            return;
        }
        DeviceBase& ops = *device_;
        for (BindStage stage :
             {BindStage::Vertex, BindStage::Hull, BindStage::Domain, BindStage::Geometry, BindStage::Pixel}) {
            ops.SetShader(stage, nullptr);
        }
        ops.SetInputLayout(nullptr);
        ops.SetRenderTargets(nullptr, 0, BindingState::kRenderTargets, nullptr);
        ops.SetRasterizerState(nullptr);
        ops.SetDepthStencilState(nullptr, 0);
        ops.SetBlendState(nullptr, kNoBlendFactor.data(), ~0u);
        for (DeviceChild* shader : shaders_) {
            shader->Destroy();
        }
        if (layout_) {
            Delete(layout_);
        }
        // The view was made over a resource listed in made_, so it goes before the resources.
        if (rtv_) {
            ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(rtv_);
        }
        for (DeviceResource* resource : made_) {
            ddi_->EntryLayer(DeviceOp::DestroyResource)->DestroyResource(resource);
        }
        Delete(rasterizer_);
        Delete(blend_);
        Delete(depthState_);
    }

    DeviceResource* Make(ResourceKind kind, ddi::DxgiFormat format, uint32_t width, uint32_t height, uint32_t bind) {
        // The request holds a pointer into this inner vector. Growing the outer vector moves the
        // inner ones but keeps their buffers, so addresses handed out earlier stay valid.
        extents_.emplace_back(1);
        FillSubresourceExtents(1, 1, width, height, 1, extents_.back().data());
        ResourceRequest request = {.extents = extents_.back().data(),
                                   .kind = kind,
                                   .placement = placement::kDefault,
                                   .bind = bind,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = format,
                                   .sampleCount = 1};
        DeviceResource* resource = ddi_->EntryLayer(DeviceOp::CreateResource)->CreateResource(&request);
        EXPECT_NE(resource, nullptr);
        if (resource) {
            made_.push_back(resource);
        }
        return resource;
    }

    // Assembles the source, creates the shader object and sees to it that its hardware stage has
    // code. Returns null only when the object could not be created; a failed build is recorded as
    // a test failure and the object is still returned.
    DeviceChild* Stage(DdiStage stage, const std::string& source) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(source);
        DeviceChild* child = CreateDeviceChild(*device_, stage, {.program = tokens.data()}, 0, false);
        EXPECT_NE(child, nullptr) << source;
        if (!child) {
            return nullptr;
        }
        // Listed before the build, so that TearDown destroys it even when the build fails.
        shaders_.push_back(child);
        HwlPipelineStage* hardware = HardwareStageOf(child);
        EXPECT_NE(hardware, nullptr);
        // Translation runs when the object has no IL record yet, and the build is skipped when
        // creation already left code in the hardware stage.
        if (hardware && (child->IlRecord() || child->TranslateDxbc(tokens) == 1) && hardware->Code().Empty()) {
            EXPECT_EQ(BuildStageFromShader(*child, *hardware), 1) << source;
        }
        return child;
    }

    // The target, solid fill without culling, no blending and no depth, and the viewport and scissor of the whole
    // target, all bound.
    DeviceResource* BindTargetAndStates() {
        DeviceResource* target =
            Make(ResourceKind::Texture2d, ddi::DxgiFormat::R32G32B32A32Uint, kWidth, kHeight, bind::kRenderTarget);
        if (!target) {
            return nullptr;
        }
        const ViewRequest request = {.resource = target,
                                     .format = ddi::DxgiFormat::R32G32B32A32Uint,
                                     .dimension = ViewDimension::Texture2d,
                                     .ranges = {0, 0, 1, 0}};
        rtv_ = ddi_->EntryLayer(DeviceOp::CreateRenderTargetView)->CreateRenderTargetView(&request);
        rasterizer_ = CreateRasterizerState(*device_, {.fillMode = kFillSolid, .cullMode = kCullNone}, {});
        BlendStateDesc blend{};
        blend.targets[0] = {.unread = {0, 0, 0xF}};
        blend_ = CreateBlendState(*device_, blend, {});
        depthState_ = CreateDepthStencilState(*device_, DepthStencilStateDesc{}, {});
        // Whatever was made before the failure stays in the members and is left to TearDown.
        if (!rtv_ || !rasterizer_ || !blend_ || !depthState_) {
            ADD_FAILURE() << "the target's view or a state could not be made";
            return nullptr;
        }
        DeviceBase& ops = *device_;
        // The two counts add up to kRenderTargets: one view here and the remaining slots, where
        // TearDown passes 0 and the full number.
        ops.SetRenderTargets(&rtv_, 1, BindingState::kRenderTargets - 1, nullptr);
        ops.SetRasterizerState(rasterizer_);
        ops.SetDepthStencilState(depthState_, 0);
        ops.SetBlendState(blend_, kNoBlendFactor.data(), ~0u);
        const HwlViewport viewport = {.width = kWidth, .height = kHeight};
        const HwlRect scissor = {.right = kWidth, .bottom = kHeight};
        device_->SetViewports(0, std::span(&viewport, 1));
        device_->SetScissorRects(0, std::span(&scissor, 1));
        return target;
    }

    // The texels of the target other than those left unwritten, in order.
    std::vector<Texel> Written(const DeviceResource& target) {
        // Memory is read directly and nothing is submitted, so the draws must have finished before
        // this is called.
        const Subresource& level = *target.GetSubresource(0);
        // The count comes from the size of the whole surface, so padding beyond the 32 * 8 = 256
        // texels of the target is read too. Unwrite marks that as well, and it drops out below.
        std::vector<Texel> texels(level.Surface().totalSize / sizeof(Texel));
        runtimeAdapter->Kernel().Memory().ReadBytes(level.GpuAddress(), texels.data(), texels.size() * sizeof(Texel));
        // A texel is dropped when its four components equal the marker, so a shader under test
        // must not output that value.
        std::erase(texels, kUnwritten);
        // Sorted by value, the result does not depend on the tiling of the surface, but it no
        // longer tells where a texel was.
        std::ranges::sort(texels);
        return texels;
    }
    // Takes effect at once and not in command order, so draws recorded earlier but not yet run
    // would still write over the marker.
    void Unwrite(const DeviceResource& target) {
        const Subresource& level = *target.GetSubresource(0);
        const std::vector<Texel> texels(level.Surface().totalSize / sizeof(Texel), kUnwritten);
        runtimeAdapter->Kernel().Memory().WriteBytes(level.GpuAddress(), texels.data(), texels.size() * sizeof(Texel));
    }

    DdiDevice* ddi_ = nullptr;
    HwlDevice* device_ = nullptr;
    std::vector<std::vector<SubresourceExtent>> extents_;
    std::vector<DeviceResource*> made_;
    std::vector<DeviceChild*> shaders_;
    // No method here sets it. A test that makes an input layout stores it here to have it unbound
    // and deleted by TearDown.
    ElementLayout* layout_ = nullptr;
    View* rtv_ = nullptr;
    RasterizerState* rasterizer_ = nullptr;
    BlendState* blend_ = nullptr;
    DepthStencilState* depthState_ = nullptr;
};

}  // namespace yub::test
