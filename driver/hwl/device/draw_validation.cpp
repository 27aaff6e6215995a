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
#include "driver/hwl/state/view_images.h"
#include "support/not_built.h"

namespace yub {
namespace {

constexpr uint32_t Ctx(uint32_t reg) {
    return packets::kContextRegBase + reg;
}

// The first scissor register of each viewport's pair.
constexpr uint32_t kScissorRegister = 0x94;
constexpr uint32_t kTargetControlRegister = 0x202;
constexpr uint32_t kDepthControlRegister = 0x003;
constexpr uint32_t kExportControlRegister = 0x293;

// Of the export-control word.
constexpr BitFlag<27> kExportFlag{};
// Of a scissor corner word.
constexpr BitField<0, 15> kCornerX{};
constexpr BitField<16, 15> kCornerY{};
// The most that a corner holds.
constexpr int32_t kMaxCorner = 16384;

// Truncated toward zero; denormals and NaN count as zero.
int32_t TruncateCoordinate(float value) {
    if (std::fpclassify(value) != FP_NORMAL) {
        return 0;
    }
    return static_cast<int32_t>(std::trunc(std::clamp(value, -1.0e9f, 1.0e9f)));
}

uint32_t Corner(int32_t x, int32_t y) {
    return kCornerX(static_cast<uint32_t>(std::clamp(x, 0, kMaxCorner))) |
           kCornerY(static_cast<uint32_t>(std::clamp(y, 0, kMaxCorner)));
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
    if (bound_.renderTargetCount != 0 || d & (dirty::kStreamOutTargets | dirty::kDepthView | dirty::kDepthStencil)) {
        NOT_BUILT("the stream-output, render-target and depth state of a draw");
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

void HwlDevice::CommitViewportRects() {
    const HwlShaderState& state = *shaderState_;
    // Only a shader that writes the viewport index reaches the other viewports.
    const bool writesIndex = state.GeometryObject() ? WritesViewportIndex(state.GeometryObject(), true)
                                                    : WritesViewportIndex(state.VertexObject(), false);
    const uint32_t count = writesIndex ? std::max(bound_.viewportCount, bound_.scissorCount) : 1;
    HwlCmdBuf& buffer = Primary();
    for (uint32_t i = 0; i < std::min(count, HwlScissorImage::kRectangles); ++i) {
        const HwlViewport& viewport = bound_.viewports[i];
        const HwlRect plain = {.left = TruncateCoordinate(viewport.x),
                               .top = TruncateCoordinate(viewport.y),
                               .right = TruncateCoordinate(viewport.x + viewport.width),
                               .bottom = TruncateCoordinate(viewport.y + viewport.height)};
        const HwlRect& scissor = bound_.scissors[i];
        const HwlRect clipped = {.left = std::max(plain.left, scissor.left),
                                 .top = std::max(plain.top, scissor.top),
                                 .right = std::min(plain.right, scissor.right),
                                 .bottom = std::min(plain.bottom, scissor.bottom)};
        scissorImage_->plain[i] = {.topLeft = Corner(plain.left, plain.top) | HwlScissorImage::kTopLeftFlag,
                                   .bottomRight = Corner(plain.right, plain.bottom)};
        scissorImage_->clipped[i] = {.topLeft = Corner(clipped.left, clipped.top) | HwlScissorImage::kTopLeftFlag,
                                     .bottomRight = Corner(clipped.right, clipped.bottom)};
        const HwlScissorImage::Rectangle& chosen =
            scissorImage_->useClipped ? scissorImage_->clipped[i] : scissorImage_->plain[i];
        const uint32_t values[] = {chosen.topLeft, chosen.bottomRight};
        buffer.WriteRegs(packets::Type3Header(packets::Opcode::SetContextReg, 4), packets::kContextRegBase,
                         Ctx(kScissorRegister + 2 * i), values);
    }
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
