// The validation that runs before every draw and dispatch. It turns the two dirty words into hardware state and
// clears them: what no setter marked is not written again. When only tables of the graphics stages changed, a light
// path uploads them and writes nothing else.

#include <algorithm>
#include <cmath>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/state/target_helpers.h"
#include "driver/hwl/state/view_images.h"
#include "support/not_built.h"

namespace yub {
namespace {

constexpr uint32_t Ctx(uint32_t reg) {
    return packets::kContextRegBase + reg;
}

constexpr uint32_t kTargetControlRegister = 0x202;
constexpr uint32_t kDepthControlRegister = 0x003;
constexpr uint32_t kExportControlRegister = 0x293;

// Of the export-control word.
constexpr BitFlag<27> kExportFlag{};

// Truncated toward zero; denormals and NaN count as zero.
int32_t TruncateCoordinate(float value) {
    if (std::fpclassify(value) != FP_NORMAL) {
        return 0;
    }
    return static_cast<int32_t>(std::trunc(std::clamp(value, -1.0e9f, 1.0e9f)));
}

bool WritesViewportIndex(const HwlShaderObject* object, bool geometry) {
    if (!object || !object->IsCompiled()) {
        return false;
    }
    const auto& outputs = geometry ? object->Output().geometry.outputs : object->Output().vertex.outputs;
    return std::ranges::any_of(outputs.Rows(), [](const sc::ScOutputSlot& slot) {
        return slot.usage == sc::InterfaceUsage::ViewportArrayIndex;
    });
}

}  // namespace

bool HwlDevice::HasChangedState() const {
    return dirtyA_ != 0 || dirtyB_ != 0 || (shaderState_ && shaderState_->ChangeMask() != 0);
}

void HwlDevice::ValidateState() {
    const uint32_t heavyFirst = dirtyA_ & ~dirty::kLightFirst;
    const uint32_t heavySecond = dirtyB_ & ~dirty::kLightSecond;
    if (heavyFirst == 0 && heavySecond == 0) {
        if (shaderState_->ChangeMask() != 0) {
            shaderState_->UploadTables(true);
            shaderState_->ClearChangeMask();
        }
    } else {
        FullValidate();
    }
    dirtyA_ = 0;
    dirtyB_ = 0;
}

void HwlDevice::FullValidate() {
    const uint32_t d = dirtyA_;
    const bool depthViewBound = Bindings().depthStencilView != nullptr;
    if (bound_.renderTargetCount != 0 || d & (dirty::kStreamOutTargets | dirty::kDepthView) ||
        (d & dirty::kDepthStencil && depthViewBound)) {
        NOT_BUILT("the stream-output, render-target and depth-view state of a draw");
    }
    if (d & dirty::kDepthStencil) {
        CommitDepthStencil();
    }
    if (d & (dirty::kRenderTargets | dirty::kDepthView | dirty::kBlend)) {
        CommitTargetsAndBlend();
    }
    shaderState_->Commit();
    if (d & (dirty::kPixelShader | dirty::kRenderTargets | dirty::kDepthView | dirty::kBlend | dirty::kDepthStencil)) {
        DecideExportFlag();
    }
    CommitOutputControl();
    if (d & dirty::kViewports) {
        CommitViewportRects();
    }
    CommitRasterizerBits();
}

// Without depth bounds, the reference that the device layer bound with the state.
void HwlDevice::CommitDepthStencil() {
    if (bound_.depthStencil) {
        bound_.depthStencil->Emit(Primary(), static_cast<uint8_t>(Bindings().stencilReference), std::nullopt);
    }
}

// The blend state takes the device's sample mask, replicated over the bound sample count, and its blend factor.
void HwlDevice::CommitTargetsAndBlend() {
    if (!bound_.blend) {
        return;
    }
    bound_.blend->SetSampleMask(bound_.sampleMask, Bindings().sampleCount);
    bound_.blend->SetBlendConstants(bound_.blendFactor);
    bound_.blend->Emit(Primary());
}

void HwlDevice::CommitViewportRects() {
    const HwlShaderState& state = *shaderState_;
    // Only a shader that writes the viewport index reaches the other viewports.
    const bool writesIndex = state.GeometryObject() ? WritesViewportIndex(state.GeometryObject(), true)
                                                    : WritesViewportIndex(state.VertexObject(), false);
    const uint32_t count =
        std::min(writesIndex ? std::max(bound_.viewportCount, bound_.scissorCount) : 1, HwlScissorImage::kRectangles);
    viewportImage_->Update(0, std::max(count, 1u), bound_.viewports);
    viewportImage_->useAllViewports = writesIndex;
    for (uint32_t i = 0; i < count; ++i) {
        const HwlViewport& viewport = bound_.viewports[i];
        const HwlRect plain = {.left = TruncateCoordinate(viewport.x),
                               .top = TruncateCoordinate(viewport.y),
                               .right = TruncateCoordinate(viewport.x + viewport.width),
                               .bottom = TruncateCoordinate(viewport.y + viewport.height)};
        const HwlRect& scissor = bound_.scissors[i];
        scissorImage_->SetPlain(i, plain);
        scissorImage_->SetClipped(i, {.left = std::max(plain.left, scissor.left),
                                      .top = std::max(plain.top, scissor.top),
                                      .right = std::min(plain.right, scissor.right),
                                      .bottom = std::min(plain.bottom, scissor.bottom)});
    }
    viewportImage_->EmitTransforms(0, std::max(count, 1u));
    viewportImage_->EmitGuardBand();
    scissorImage_->Emit();
}

void HwlDevice::CommitOutputControl() {
    const uint32_t d = dirtyA_;
    if (d & (dirty::kPixelShader | dirty::kRenderTargets | dirty::kBlend)) {
        EmitOutputControl();
    } else if (d & (dirty::kDepthView | dirty::kDepthStencil)) {
        Primary().WriteContextReg(Ctx(kExportControlRegister), exportControl_);
    }
}

void HwlDevice::EmitOutputControl() {
    HwlCmdBuf& buffer = Primary();
    buffer.WriteContextReg(Ctx(kTargetControlRegister), images_.context201);
    buffer.WriteContextReg(Ctx(kDepthControlRegister), images_.context003);
    buffer.WriteContextReg(Ctx(kExportControlRegister), exportControl_);
}

void HwlDevice::DecideExportFlag() {
    const uint32_t mode = chip_.exportFlagMode;
    if (mode != 1 && mode != 2) {
        kExportFlag.Set(exportControl_, mode == 3);
        return;
    }
    // With no depth view bound and no counter query active, a draw without render targets reads nothing back.
    if (bound_.renderTargetCount != 0) {
        NOT_BUILT("the export flag of draws with render targets");
        return;
    }
    kExportFlag.Set(exportControl_, true);
}

void HwlDevice::CommitRasterizerBits() {
    if (bound_.rasterizer && dirtyA_ & dirty::kRasterizer) {
        bound_.rasterizer->Emit(Primary());
    }
}

}  // namespace yub
