// The validation that runs before every draw and dispatch. It turns the two dirty words into hardware state and
// clears them: what no setter marked is not written again. When only tables of the graphics stages changed, a light
// path uploads them and writes nothing else.

#include <algorithm>
#include <bit>
#include <cmath>

#include "driver/core/numeric/conversions.h"
#include "driver/device/base/binding_state.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/state/target_helpers.h"
#include "driver/hwl/state/view_images.h"
#include "driver/hwl/surface/hwl_device_resource.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/view/hwl_device_views.h"
#include "driver/pipeline/states/state_blocks.h"

namespace yub {
namespace {

// What target 1 takes of the first target's info word under a dual-source blend: its kind and number type. Without
// the blend, an unbound target 1 has its info word cleared.
constexpr uint32_t kDualSourceInfoMask = 0x77C;
constexpr uint32_t kSecondTarget = 1;
constexpr uint32_t kSecondTargetInfo = packets::kColourTarget0.info + kSecondTarget * packets::kColourTargetStride;

// Truncated toward zero; denormals and NaN count as zero.
int32_t TruncateCoordinate(float value) {
    if (std::fpclassify(value) != FP_NORMAL) {
        return 0;
    }
    return static_cast<int32_t>(std::trunc(std::clamp(value, -1.0e9f, 1.0e9f)));
}

bool ObjectWritesViewportIndex(const HwlShaderObject* object, bool geometry) {
    if (!object || !object->IsCompiled()) {
        return false;
    }
    const auto& outputs = geometry ? object->Output().geometry.outputs : object->Output().vertex.outputs;
    return std::ranges::any_of(outputs.Rows(), [](const sc::ScOutputSlot& slot) {
        return slot.usage == sc::InterfaceUsage::ViewportArrayIndex;
    });
}

// The depth metadata of the view's resource; null for a resource without it.
HwlDepthMetadata* DepthMetadataOf(HwlDeviceDepthStencilView& view) {
    const auto* resource = dynamic_cast<const HwlDeviceResource*>(view.Resource());
    const HwlResource* metadata = resource ? resource->Metadata() : nullptr;
    return metadata ? metadata->SurfaceC() : nullptr;
}

// The fewest channels that target 0's export may send under a dual-source blend: its colour channels. With fewer, the
// colour path is off.
constexpr uint32_t kDualSourceFewestChannels = 3;

// How many channels an export format sends to its target.
uint32_t ExportedChannels(uint32_t format) {
    switch (static_cast<sc::ColourExportFormat>(format)) {
    case sc::ColourExportFormat::None: return 0;
    case sc::ColourExportFormat::Red32: return 1;
    case sc::ColourExportFormat::RedGreen32:
    case sc::ColourExportFormat::RedAlpha32: return 2;
    default: return 4;
    }
}

// The hardware view bound to a target slot; null for none or a slot beyond the targets.
const HwlRenderTargetView* TargetViewIn(const BindingState& bindings, uint32_t slot) {
    if (slot >= HwlBoundState::kRenderTargets) {
        return nullptr;
    }
    const auto* view = dynamic_cast<const HwlDeviceRenderTargetView*>(bindings.outputs[slot]);
    return view ? view->Hardware() : nullptr;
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
        RecheckCounterQueryFlag();
    } else {
        FullValidate();
    }
    if (viewRefresh_ != 0) {
        RefreshViews();
    }
    dirtyA_ = 0;
    dirtyB_ = 0;
}

void HwlDevice::FullValidate() {
    const uint32_t d = dirtyA_;
    CommitStreamOutAndTargets();
    // The depth view and its metadata first, then the state that tests against them.
    if (d & (dirty::kDepthView | dirty::kDepthStencil)) {
        if (d & dirty::kDepthView) {
            CommitDepthView();
        }
        CommitDepthCompareState();
        if (d & dirty::kDepthStencil) {
            CommitDepthStencil();
        }
    }
    if (d & (dirty::kRenderTargets | dirty::kDepthView | dirty::kBlend)) {
        CommitTargetsAndBlend();
    }
    if ((d & (dirty::kRenderTargets | dirty::kDepthView | dirty::kRasterizer)) == 0 &&
        (dirtyB_ & dirty::kSampleState) == 0) {
        RecheckCounterQueryFlag();
    } else if (bound_.rasterizer && bound_.rasterizer->ForcedSampleCount() != 0) {
        // A rasteriser that keeps its own sample count places those samples itself, whatever the targets hold.
        WriteMsaaState(bound_.rasterizer->ForcedSampleCount(), static_cast<int32_t>(chip_.samplePatternMode),
                       activeOcclusionQueries_ > 0);
    } else if (Bindings().sampleCount > 1) {
        // Multisampled targets take the positions of their count; nothing else places them for the draw.
        WriteMsaaState(Bindings().sampleCount, static_cast<int32_t>(chip_.samplePatternMode),
                       activeOcclusionQueries_ > 0);
    }
    shaderState_->Commit();
    if (d & (dirty::kPixelShader | dirty::kRenderTargets | dirty::kDepthView | dirty::kBlend | dirty::kDepthStencil)) {
        DecideExportFlag();
    }
    CommitOutputControl();
    // A vertex or geometry stage that starts or stops writing the viewport index changes which viewports are in use,
    // also when the viewports stay as they were.
    const bool stagesChanged = (d & (dirty::kVertexShader | dirty::kGeometryShader)) != 0;
    if ((d & dirty::kViewports) ||
        (stagesChanged && ChipSettings().guardBandAdjust && WritesViewportIndex() != viewportImage_->useAllViewports)) {
        CommitViewportRects();
    }
    CommitRasterizerBits();
}

// The multisample writes take the counting bit from their caller; whatever they left, the depth block counts samples
// exactly while an occlusion query is open.
void HwlDevice::RecheckCounterQueryFlag() {
    const bool counting = (images_.depthCount & HwlRegisterImages::kOcclusionCounting) != 0;
    if (counting != (activeOcclusionQueries_ > 0)) {
        images_.depthCount ^= HwlRegisterImages::kOcclusionCounting;
        HwlCmdBuf& buffer = Primary();
        buffer.Reserve(packets::kRegisterPacketDwords, 0);
        buffer.WriteContextReg(packets::kCountControl, images_.depthCount);
    }
}

bool HwlDevice::WritesViewportIndex() const {
    const HwlShaderState& state = *shaderState_;
    return state.GeometryObject() ? ObjectWritesViewportIndex(state.GeometryObject(), true)
                                  : ObjectWritesViewportIndex(state.VertexObject(), false);
}

// Without depth bounds, the reference that the device layer bound with the state.
void HwlDevice::CommitDepthStencil() {
    if (bound_.depthStencil) {
        bound_.depthStencil->Emit(Primary(), static_cast<uint8_t>(Bindings().stencilReference), std::nullopt);
    }
}

// Each stream-output slot takes the device layer's buffer, or goes unbound, and all of them the strides of the bound
// geometry stage's declaration. Render targets that the runtime does not write from the CPU count as written.
void HwlDevice::CommitStreamOutAndTargets() {
    const uint32_t d = dirtyA_;
    const BindingState& bindings = Bindings();
    // A geometry stage of other strides rewrites the targets' descriptors; their offsets stay where they are.
    if (d & (dirty::kStreamOutTargets | dirty::kGeometryShader) && streamOutTargets_) {
        for (uint32_t slot = 0; d & dirty::kStreamOutTargets && slot < HwlStreamOutTargets::kTargets; ++slot) {
            const StreamOutTarget& target = bindings.streamOutTargets[slot];
            const Subresource* subresource = target.buffer ? target.buffer->GetSubresource(0) : nullptr;
            if (subresource && subresource->Allocation()) {
                streamOutTargets_->SetTarget(slot, subresource->Allocation(), Low32(subresource->Surface().totalSize),
                                             target.offset);
            } else {
                streamOutTargets_->UnbindTarget(slot);
            }
        }
        const HwlPipelineStage* geometry = bound_.stages[ToUnderlying(DdiStage::Geometry)];
        const HwlStreamOutDecl* declaration = geometry ? geometry->StreamOut() : nullptr;
        streamOutTargets_->WriteAll(declaration ? std::span<const uint32_t>(declaration->strides)
                                                : std::span<const uint32_t>());
    }
    if (d & dirty::kRenderTargets) {
        for (uint32_t slot = 0; slot < HwlBoundState::kRenderTargets; ++slot) {
            View* view = dynamic_cast<HwlDeviceRenderTargetView*>(bindings.outputs[slot]);
            if (view && view->Resource() && view->Resource()->Description().flags & desc_flag::kNotDynamic) {
                view->MarkWritten();
            }
        }
    }
}

// The blend state takes the device's sample mask, replicated over the bound sample count, and its blend factor. Each
// bound render target is bound to its slot with the blend state's words of the slot; the slots left are unbound.
// A draw that writes only through unordered-access views at a forced sample count has no target samples to mask: all
// of the rasteriser's samples run.
void HwlDevice::CommitTargetsAndBlend() {
    if (bound_.blend) {
        const auto& outputs = Bindings().outputs;
        const auto first = std::ranges::find_if(outputs, [](const View* view) { return view != nullptr; });
        const bool everySample = first != outputs.end() && IsUnorderedTarget(*first) && bound_.rasterizer &&
                                 bound_.rasterizer->ForcedSampleCount() != 0;
        bound_.blend->SetSampleMask(everySample ? packets::kEverySample : bound_.sampleMask, Bindings().sampleCount);
        bound_.blend->SetBlendConstants(bound_.blendFactor);
        bound_.blend->Emit(Primary());
    }
    const BindingState& bindings = Bindings();
    uint32_t bound = 0;
    // The render targets may leave slots empty between them; unordered-access views follow them.
    for (uint32_t slot = 0; slot < HwlBoundState::kRenderTargets; ++slot) {
        auto* view = dynamic_cast<HwlDeviceRenderTargetView*>(bindings.outputs[slot]);
        HwlRenderTargetView* target = view ? view->Hardware() : nullptr;
        if (!target) {
            continue;
        }
        target->Bind(slot);
        target->WriteInfo(slot, bound_.blend ? bound_.blend->PatternCodes()[slot] : 0,
                          bound_.blend ? bound_.blend->TargetWords()[slot] : 0);
        bound |= 1u << slot;
    }
    uint32_t left = boundTargetMask_ & ~bound;
    uint32_t remaining = boundTargetMask_ | bound;
    while (left != 0) {
        const auto slot = static_cast<uint32_t>(std::countr_zero(left));
        remaining = UnbindColorTarget(*this, slot, remaining);
        left &= left - 1;
    }
    boundTargetMask_ = bound;
    bound_.renderTargetCount = static_cast<uint32_t>(std::popcount(bound));
}

// The bound depth view becomes the depth target, with the depth metadata of its resource; without one the no-depth
// state goes out, also when no depth target was bound before: its screen scissor is the only one that opens the
// whole screen again after an internal operation that drew with its own.
void HwlDevice::CommitDepthView() {
    auto* view = dynamic_cast<HwlDeviceDepthStencilView*>(Bindings().depthStencilView);
    depthTarget_.metadata = nullptr;
    if (HwlDepthStencilView* depth = view ? view->Hardware() : nullptr) {
        depth->Bind(depthTarget_);
        if (HwlDepthMetadata* metadata = DepthMetadataOf(*view)) {
            metadata->BindDepth();
        }
    } else {
        HwlDepthStencilView::Unbind(*this, depthTarget_);
    }
}

// The bound depth metadata compares the blocks that a clear left with the stencil test of the bound state.
void HwlDevice::CommitDepthCompareState() {
    auto* view = dynamic_cast<HwlDeviceDepthStencilView*>(Bindings().depthStencilView);
    HwlDepthMetadata* metadata = view && depthTarget_.metadata ? DepthMetadataOf(*view) : nullptr;
    if (!metadata || !bound_.depthStencil) {
        return;
    }
    const DepthStencilStateDesc& desc = static_cast<const DepthStencilState&>(*bound_.depthStencil).Desc();
    metadata->UpdateCompareState(
        {.enabled = desc.stencilEnable != 0,
         .frontFunction = desc.front.function,
         .backFunction = desc.back.function,
         .readMask = static_cast<uint8_t>(DepthStencilStateDesc::kStencilReadMask.Get(desc.stencilMasks)),
         .reference = static_cast<uint8_t>(Bindings().stencilReference)});
}

void HwlDevice::CommitViewportRects() {
    // Only a shader that writes the viewport index reaches the other viewports.
    const bool writesIndex = WritesViewportIndex();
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

// The colour control turns the colour path on when the pixel stage's colour reaches a bound target that the blend
// state writes, with the blend state's logic operation as its raster operation. A dual-source blend sends the second
// colour to target 1, which takes the format of the first target; target 0 then needs three channels at least.
void HwlDevice::CommitOutputControl() {
    const uint32_t d = dirtyA_;
    if (d & (dirty::kPixelShader | dirty::kRenderTargets | dirty::kBlend)) {
        const HwlBlendState* blend = bound_.blend;
        const HwlPixelShader* pixel =
            bound_.stages[ToUnderlying(DdiStage::Pixel)] ? shaderState_->PixelObject() : nullptr;
        const uint32_t channels = pixel && pixel->IsCompiled() ? pixel->Output().pixel.colourChannelMask : 0;
        const bool colourOn = pixel && boundTargetMask_ != 0 && blend && blend->TargetMask() != 0 && channels != 0;
        uint32_t& control = images_.colourControl;
        if (colourOn) {
            packets::kColourMode.Set(control, ToUnderlying(packets::ColourMode::Normal));
            packets::kColourRop3.Set(control,
                                     blend->LogicOpEnabled() ? LogicOpToRop3(blend->LogicOp()) : packets::kRop3Copy);
        } else {
            packets::kColourMode.Set(control, ToUnderlying(packets::ColourMode::Disabled));
        }
        HwlCmdBuf& buffer = Primary();
        if (blend && blend->DualSource()) {
            if (const HwlRenderTargetView* first =
                    TargetViewIn(Bindings(), static_cast<uint32_t>(std::countr_zero(boundTargetMask_)))) {
                buffer.Reserve(packets::kRegisterPacketDwords, 0);
                buffer.WriteContextReg(kSecondTargetInfo, first->cbInfo & kDualSourceInfoMask);
            }
            // The pixel object's formats of its current code, which follow the bound targets.
            const uint32_t formats =
                pixel && pixel->ExportFormats() != HwlPixelShader::kNoExportFormats ? pixel->ExportFormats() : 0;
            if (ExportedChannels(packets::TargetNibble(formats, 0)) < kDualSourceFewestChannels) {
                packets::kColourMode.Set(control, ToUnderlying(packets::ColourMode::Disabled));
            }
        } else if (!TestBit(boundTargetMask_, kSecondTarget)) {
            buffer.Reserve(packets::kRegisterPacketDwords, 0);
            buffer.WriteContextReg(kSecondTargetInfo, 0);
        }
        EmitOutputControl();
    } else if (d & (dirty::kDepthView | dirty::kDepthStencil)) {
        Primary().WriteContextReg(packets::kModeControl, exportControl_);
    }
}

void HwlDevice::EmitOutputControl() {
    HwlCmdBuf& buffer = Primary();
    buffer.WriteContextReg(packets::kColourControl, images_.colourControl);
    buffer.WriteContextReg(packets::kDepthOverride, images_.depthOverride);
    buffer.WriteContextReg(packets::kModeControl, exportControl_);
}

// Whether the pixel stage's colour may go unexported: only when nothing that the draw leaves behind depends on it.
// kExportDroppedUnlessCounting also keeps it while occlusion queries count; kExportDroppedBehindDepth lets a depth
// test that can reject samples stand in for the colour of targets whose blend has no operation.
void HwlDevice::DecideExportFlag() {
    const uint32_t mode = chip_.exportFlagMode;
    if (mode != HwlChipSettings::kExportDroppedUnlessCounting && mode != HwlChipSettings::kExportDroppedBehindDepth) {
        packets::kModeControlExportFlag.Set(exportControl_, mode == HwlChipSettings::kExportAlwaysDropped);
        return;
    }
    packets::kModeControlExportFlag.Set(exportControl_, MayDropPixelExport(mode));
}

bool HwlDevice::MayDropPixelExport(uint32_t mode) const {
    // A shader that writes memory must run in full.
    const HwlPixelShader* pixel = shaderState_->PixelObject();
    if (pixel && pixel->UavSlotMask() != 0) {
        return false;
    }
    const bool countsSamples = mode == HwlChipSettings::kExportDroppedUnlessCounting && activeOcclusionQueries_ > 0;
    const HwlDepthStencilState* depth = bound_.depthStencil;
    const bool depthBound = depthTarget_.view != nullptr;
    const uint32_t tests = depth ? depth->TestFlags() : 0;
    bool depthTesting = false;
    if (depthBound && (tests & (HwlDepthStencilState::kDepthTest | HwlDepthStencilState::kStencilTest)) != 0) {
        if (countsSamples) {
            return false;
        }
        depthTesting = true;
    }
    // Without samples to count, a depth target that the state changes needs the shader's discards.
    if (!countsSamples && depthBound &&
        (!depth ||
         (depth->TargetUseWord() & HwlDepthStencilState::kLeavesTarget) != HwlDepthStencilState::kLeavesTarget)) {
        return false;
    }
    if (bound_.renderTargetCount == 0) {
        return true;
    }
    const bool depthStandsIn = mode == HwlChipSettings::kExportDroppedBehindDepth && depthBound && depth &&
                               (tests & HwlDepthStencilState::kDepthRejects) != 0;
    const HwlBlendState* blend = bound_.blend;
    const uint32_t unwritten = blend ? blend->UnwrittenTargetMask() : 0;
    for (uint32_t slot = 0; slot < HwlBoundState::kRenderTargets; ++slot) {
        if ((boundTargetMask_ >> slot & 1) == 0) {
            continue;
        }
        const bool blends = blend && blend->TargetColourOp(slot) != 0;
        if ((blends || !depthStandsIn) && ((unwritten >> slot & 1) == 0 || depthTesting)) {
            return false;
        }
    }
    return true;
}

// A draw whose primitives nothing reads, with neither a pixel stage nor depth or stencil work or with no rasterized
// stream, leaves the rasteriser out; the clip word also follows whether the vertices carry the viewport index.
void HwlDevice::CommitRasterizerBits() {
    HwlRasterizerState* rasterizer = bound_.rasterizer;
    if (!rasterizer) {
        return;
    }
    bool changed = rasterizer->SetDiscard(!IsRasterizing());
    if (dirtyA_ & (dirty::kVertexShader | dirty::kGeometryShader)) {
        const HwlShaderState& state = *shaderState_;
        const bool fromVertices = state.GeometryObject() ? ObjectWritesViewportIndex(state.GeometryObject(), true) &&
                                                               (state.PixelViewportIndexWord() & 1) == 0
                                                         : ObjectWritesViewportIndex(state.VertexObject(), false);
        changed |= rasterizer->SetVertexViewportIndex(fromVertices);
    }
    if (changed || dirtyA_ & dirty::kRasterizer) {
        rasterizer->Emit(Primary());
    }
}

}  // namespace yub
