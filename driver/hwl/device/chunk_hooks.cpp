// What a chunk carries over from the one before it. When a fresh chunk starts the command buffer asks for the state
// groups that its next packet depends on; ChunkBegin reserves their room and writes them, ChunkEnd closes them
// before the chunk goes.

#include <algorithm>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/query/hwl_query.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/device_services.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/state/view_images.h"
#include "driver/hwl/view/hwl_depth_stencil_view.h"
#include "driver/hwl/view/hwl_device_views.h"
#include "driver/hwl/view/hwl_render_target_view.h"
#include "driver/hwl/view/hwl_shader_views.h"
#include "platform/ddi/patch_kinds.h"

namespace yub {
namespace {

// The estimate of chip word 358's first mode: a fixed room, whatever is bound.
constexpr uint32_t kFixedEstimate = 1024;
constexpr uint32_t kFixedThirdStream = 16;
// What every estimate of the graphics references counts for the descriptor tables, the device's own buffers and the
// shader objects.
constexpr uint32_t kGraphicsRefsBase = 165;
// Room for the bound state that a chunk without a register shadow writes again: sixteen viewports with their
// scissors, the three state objects, the depth view and eight render targets.
constexpr uint32_t kReemitDwords = 768;
constexpr uint32_t kReemitAllocations = 32;

}  // namespace

// A device that has not set up its state yet has none to give a queue again.
void HwlDevice::QueueSubmitted(HwlCmdBuf& buffer) {
    if (IsStateValid()) {
        ReapplyQueueState(buffer.Config().queueType);
    }
}

uint32_t HwlDevice::CountExtraAllocations() const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < ExtraAllocations::kCount; ++i) {
        count += (extra_.objects[i] != nullptr) + (extra_.values[i] != 0);
    }
    return count + (extra_.flags != 0 ? 2 * ExtraAllocations::kCount : 0);
}

// The memory that a command mode's work reaches besides the bound state stays listed in every chunk while the mode
// lasts.
void HwlDevice::AddExtraAllocationRefs(HwlCmdBuf& buffer) const {
    constexpr auto kind = ToUnderlying(ddi::PatchKind::CommandModeAllocation);
    for (GpuMemoryObject* object : extra_.objects) {
        buffer.AddAllocationRef(nullptr, object, 0, 0, kind, 0, ToUnderlying(ddi::PatchKind::None), 0, 0);
    }
}

bool HwlDevice::HasConstantStream(uint32_t stream) const {
    const HwlCmdBuf* primary = CmdBufInSlot(ToUnderlying(CmdBufSlot::Main));
    return primary && primary->Config().flags.Has(stream == kConstantStream ? CmdBufFlag::ConstantStream
                                                                            : CmdBufFlag::ConstantPreambleStream);
}

uint32_t HwlDevice::BoundShaderResourceCount() const {
    uint32_t count = 0;
    for (uint32_t stage = 0; stage < kBindStageCount; ++stage) {
        count += Bindings().Stage(static_cast<BindStage>(stage)).viewCount;
    }
    return count;
}

// A fresh chunk lists again the memory of every view that the bound state reads or writes.
void HwlDevice::AddViewReferences(HwlCmdBuf& buffer) const {
    const BindingState& bindings = Bindings();
    for (uint32_t stage = 0; stage < kBindStageCount; ++stage) {
        AddStageViewReferences(buffer, static_cast<BindStage>(stage));
    }
    AddComputeUavReferences(buffer);
    for (uint32_t slot = 0; slot < bindings.outputCount; ++slot) {
        const auto* view = dynamic_cast<const HwlDeviceRenderTargetView*>(bindings.outputs[slot]);
        if (view && view->Hardware()) {
            view->Hardware()->AddRefs(buffer, slot);
        }
    }
    if (const auto* depth = dynamic_cast<const HwlDeviceDepthStencilView*>(bindings.depthStencilView);
        depth && depth->Hardware()) {
        depth->Hardware()->AddRefs(buffer);
    }
}

void HwlDevice::AddStageViewReferences(HwlCmdBuf& buffer, BindStage stage) const {
    const StageBindings& block = Bindings().Stage(stage);
    for (uint32_t slot = 0; slot < block.viewCount; ++slot) {
        const auto* view = dynamic_cast<const HwlDeviceShaderResourceView*>(block.views[slot]);
        if (view && view->Hardware()) {
            view->Hardware()->AddRefs(buffer, slot);
        }
    }
}

void HwlDevice::AddComputeUavReferences(HwlCmdBuf& buffer) const {
    const BindingState& bindings = Bindings();
    for (uint32_t slot = 0; slot < bindings.computeUavCount && slot < bindings.computeUavs.size(); ++slot) {
        if (HwlShaderView* view = UnorderedViewOf(bindings.computeUavs[slot])) {
            view->AddRefs(buffer, slot);
        }
    }
}

void HwlDevice::EstimateGraphicsRefs(ChunkEstimate& estimate) const {
    const HwlChipSettings& s = chip_;
    // A view with depth metadata that shaders may read lists that too.
    estimate.allocations += BoundShaderResourceCount() * ((s.readableCompressionMask & kReadableDepth) != 0 ? 3 : 2);
    const uint32_t targetRefs = s.colorMetadata ? (s.colorCompressionMask != 0 ? 4 : 3) : 2;
    // The device layer binds no unordered-access views on this hardware, so they count for one.
    estimate.allocations += bound_.renderTargetCount * targetRefs + 2;
    // The pixel and compute views in the slots of the second tables list their second descriptor's memory too, and
    // that of its fragment metadata where multisampled colour is readable in place.
    if (s.secondViewDescriptors) {
        const uint32_t slots = s.resourceTableSlots;
        const uint32_t views = std::min(Bindings().Stage(BindStage::Pixel).viewCount, slots) +
                               std::min(Bindings().Stage(BindStage::Compute).viewCount, slots);
        estimate.allocations += views * ((s.readableCompressionMask & kReadableMultisampledColour) != 0 ? 2 : 1);
    }
    estimate.allocations += kGraphicsRefsBase;
    if (HasConstantStream(kConstantStream)) {
        estimate.dwords += 5;
        (HasConstantStream(kConstantPreambleStream) ? estimate.thirdDwords : estimate.secondDwords) += 5;
        estimate.allocations += 3;
    }
    const ReserveBucket& counters = Bucket(ReserveFor::Counters);
    estimate.dwords += counters.dwords;
    estimate.allocations += counters.allocations + CountExtraAllocations();
    if (s.flushBeforeReload && s.IsGen120OrLater()) {
        estimate.allocations += 1;
        estimate.dwords += 7;
    }
}

void HwlDevice::EstimateGraphicsState(ChunkEstimate& estimate) const {
    estimate.allocations += 2;
    estimate.dwords += 3 + 10;
    if (chip_.registerShadowMode == kShadowRegisters) {
        estimate.dwords += 15 + 33 + 15 + 13;
        estimate.allocations += 8;
    }
    const Query::PredicationSpace condition = ConditionEstimate();
    estimate.dwords += condition.dwords + 34;
    estimate.allocations += condition.allocations;
}

// Two references for each compute view and unordered-access view that a fresh chunk lists again.
void HwlDevice::EstimateComputeState(ChunkEstimate& estimate) const {
    const uint32_t constantRefs = chip_.registerShadowMode == kShadowRegisters    ? HwlConstantBuffers::kSlots * 2 + 10
                                  : chip_.registerShadowMode == kReemitBoundState ? 40
                                                                                  : 0;
    const BindingState& bindings = Bindings();
    const uint32_t views = bindings.computeUavCount + bindings.Stage(BindStage::Compute).viewCount;
    estimate.allocations += views * 2 + 21 + constantRefs + CountExtraAllocations();
    estimate.dwords += 3;
    if (chip_.registerShadowMode == kShadowRegisters) {
        estimate.dwords += 13;
        estimate.allocations += 2;
    }
    estimate.dwords += 2;
}

void HwlDevice::EstimateChunkSpace(uint32_t groups, ChunkEstimate& estimate) const {
    const HwlChipSettings& s = chip_;
    if (s.spaceEstimateMode == HwlChipSettings::kFixedSpaceEstimate) {
        estimate.dwords += kFixedEstimate;
        estimate.allocations += kFixedEstimate;
        estimate.secondDwords += HasConstantStream(kConstantStream) ? kFixedEstimate : 0;
        estimate.thirdDwords += HasConstantStream(kConstantPreambleStream) ? kFixedThirdStream : 0;
        return;
    }
    if (s.spaceEstimateMode != HwlChipSettings::kCountedSpaceEstimate) {
        return;
    }
    for (StateGroup bucketGroup : {StateGroup::Queries, StateGroup::QueryManager}) {
        if (groups & StateGroupBit(bucketGroup)) {
            const ReserveBucket& bucket =
                Bucket(bucketGroup == StateGroup::Queries ? ReserveFor::Queries : ReserveFor::QueryManager);
            estimate.dwords += bucket.dwords;
            estimate.allocations += bucket.allocations;
        }
    }
    // The query manager's restart of the occlusion counting.
    if (groups & StateGroupBit(StateGroup::QueryManager)) {
        estimate.dwords += HwlQueryManager::kCountingDwords;
    }
    if (groups & StateGroupBit(StateGroup::GraphicsAllocations)) {
        EstimateGraphicsRefs(estimate);
    }
    if (groups & StateGroupBit(StateGroup::GraphicsState)) {
        EstimateGraphicsState(estimate);
    }
    if (groups & StateGroupBit(StateGroup::ComputeState)) {
        EstimateComputeState(estimate);
    }
}

void HwlDevice::BeginChunkQueries(HwlCmdBuf& buffer, uint32_t groups) {
    if (groups & StateGroupBit(StateGroup::Queries)) {
        for (HwlQuery* query : queryManager_.Queries()) {
            query->BeginForChunk();
        }
        queryManager_.Resume();
    }
    if (groups & StateGroupBit(StateGroup::QueryManager) && queryManager_.HoldsQueries() &&
        !(queryManager_.Flags() & HwlQueryManager::kSuspended)) {
        queryManager_.Restart(buffer, queryManager_.CurrentEntry(), true);
    }
}

namespace {

template <typename Counter, size_t kSlots>
std::span<Counter* const> BoundCountersOf(const std::array<View*, kSlots>& views, uint32_t count,
                                          std::array<Counter*, kSlots>& out) {
    size_t n = 0;
    for (uint32_t slot = 0; slot < count && slot < kSlots; ++slot) {
        if (HwlBufferUav* view = HwlDevice::CounterViewOf(views[slot])) {
            out[n++] = view->CounterView();
        }
    }
    return {out.data(), n};
}

}  // namespace

void HwlDevice::SaveBoundCounters() {
    if (!KeepsViewCounters()) {
        return;
    }
    const BindingState& bindings = Bindings();
    std::array<const HwlCounterView*, BindingState::kOutputSlots> graphics{};
    std::array<const HwlCounterView*, BindingState::kComputeUavs> compute{};
    const auto graphicsBound = BoundCountersOf(bindings.outputs, bindings.outputCount, graphics);
    const auto computeBound = BoundCountersOf(bindings.computeUavs, bindings.computeUavCount, compute);
    if (!graphicsBound.empty() || !computeBound.empty()) {
        appendCounters_->SaveAll(graphicsBound, computeBound);
    }
}

void HwlDevice::RestoreBoundCounters() {
    if (!KeepsViewCounters()) {
        return;
    }
    const BindingState& bindings = Bindings();
    std::array<HwlCounterView*, BindingState::kOutputSlots> graphics{};
    std::array<HwlCounterView*, BindingState::kComputeUavs> compute{};
    const auto graphicsBound = BoundCountersOf(bindings.outputs, bindings.outputCount, graphics);
    const auto computeBound = BoundCountersOf(bindings.computeUavs, bindings.computeUavCount, compute);
    // The restore also resets the fence of the saves, which a chunk without counters leaves alone.
    if (!graphicsBound.empty() || !computeBound.empty()) {
        appendCounters_->RestoreAll(graphicsBound, computeBound);
    }
}

void HwlDevice::BeginChunkGraphicsAllocations(HwlCmdBuf& buffer) {
    AddViewReferences(buffer);
    shaderState_->AddReferences(buffer);
    AddExtraAllocationRefs(buffer);
    // The tables' own lists go to the main buffer, which they write.
    if (&buffer == &Primary()) {
        constantBuffers_->AddRefsAll(buffer);
        inputAssembler_->AddRefsAll();
        streamOutTargets_->AddRefsAll();
        // The constant RAM and the counters of the views come back as the last chunk left them.
        RestoreBoundCounters();
        descriptorTables_->Restore();
    }
}

void HwlDevice::BeginChunkGraphicsState(HwlCmdBuf& buffer, bool writesStart) {
    // With a shadow the registers come back from its memory, before the tables write theirs again.
    if (chip_.registerShadowMode == kShadowRegisters && &buffer == &Primary() && registerShadow_) {
        registerShadow_->EmitReload();
        registerShadow_->EmitReloadRest();
    }
    if (writesStart) {
        initialState_->EmitStart();
    }
    // The index buffer's packets are no state of the chunk: each chunk programs them again.
    if (&buffer == &Primary() && inputAssembler_) {
        inputAssembler_->WriteAllVertexBuffers();
    }
    if (chip_.registerShadowMode == kReemitBoundState) {
        shaderState_->ReemitAll();
        if (&buffer == &Primary()) {
            ReemitBoundState();
        }
    } else {
        shaderState_->EmitPrimitiveSetup(buffer);
    }
    // Predication and stream output go on where the last chunk left them.
    if (&buffer == &Primary()) {
        ApplyCondition();
    }
    if (&buffer == &Primary() && streamOutTargets_) {
        LoadStreamOutFilledSizes(*streamOutTargets_);
    }
    buffer.WriteEventWrite(packets::EventType::PipelineStatsStart);
}

void HwlDevice::BeginChunkComputeState(HwlCmdBuf& buffer) {
    AddStageViewReferences(buffer, BindStage::Compute);
    AddComputeUavReferences(buffer);
    constantBuffers_->AddRefsCompute(buffer);
    shaderState_->AddComputeReferences(buffer);
    AddExtraAllocationRefs(buffer);
    if (chip_.registerShadowMode == kShadowRegisters && &buffer == &Primary() && registerShadow_) {
        registerShadow_->EmitComputeReload();
    }
    buffer.WriteEventWrite(packets::EventType::PipelineStatsStart);
}

bool HwlDevice::ChunkBegin(HwlCmdBuf& buffer, uint32_t groups, const GroupSpace& space) {
    if (groups == 0) {
        return true;
    }
    const uint32_t stateGroups = StateGroupBit(StateGroup::GraphicsAllocations) |
                                 StateGroupBit(StateGroup::GraphicsState) | StateGroupBit(StateGroup::ComputeState);
    // A buffer that has just begun starts its registers afresh, and so does every chunk without a shadow to
    // take them back from.
    const bool reset =
        (groups & stateGroups) != 0 &&
        (buffer.PendingReset() || chip_.registerShadowMode != kShadowRegisters || chip_.alwaysResetState);
    // The start-up registers go out again after an internal operation that wrote them, also where the shadow brings
    // back the rest.
    const bool restarts = reset || (startStatePending_ && (groups & StateGroupBit(StateGroup::GraphicsState)));
    const bool writesStart = restarts && &buffer == &Primary() && initialState_;
    if (writesStart) {
        startStatePending_ = false;
    }
    ChunkEstimate estimate;
    EstimateChunkSpace(groups, estimate);
    if (writesStart) {
        estimate.dwords += initialState_->StartDwords();
    }
    if (buffer.ReserveAll(space.dwords[0] + estimate.dwords, space.dwords[1] + estimate.secondDwords,
                          space.dwords[2] + estimate.thirdDwords, space.allocations + estimate.allocations) != 0) {
        return false;
    }
    BeginChunkQueries(buffer, groups);
    if (groups & stateGroups) {
        buffer.ClearPendingReset();
        // The shadow's features name the register groups that it keeps and that its reloads bring back.
        const uint32_t shadowed = &buffer == &Primary() && registerShadow_ ? registerShadow_->Features() : 0;
        buffer.WriteContextControl(reset, shadowed, (groups & StateGroupBit(StateGroup::ComputeState)) == 0, shadowed);
        // After the reloads where the chunk has them, so that the start values are the ones that hold.
        if (writesStart && !(groups & StateGroupBit(StateGroup::GraphicsState))) {
            initialState_->EmitStart();
        }
    }
    if (groups & StateGroupBit(StateGroup::GraphicsAllocations)) {
        BeginChunkGraphicsAllocations(buffer);
    }
    if (groups & StateGroupBit(StateGroup::GraphicsState)) {
        BeginChunkGraphicsState(buffer, writesStart);
    }
    if (groups & StateGroupBit(StateGroup::ComputeState)) {
        BeginChunkComputeState(buffer);
    }
    return true;
}

// The graphics state group goes out again at the main buffer's next packet, in the chunk that the operation wrote
// into as in any later one. Where that re-emission writes the bound state, the validation leaves to it the parts that
// it writes, so that each is written once; the validation writes the rest again.
void HwlDevice::InternalWorkWroteState() {
    // The dirty bits whose whole work, with nothing bound anew, is what the shader state's and ReemitBoundState's
    // re-emission writes: the stages' objects with the vertex inputs and the primitive setup, the targets with the
    // blend state, the depth view and state, the rasteriser and the viewports.
    constexpr uint32_t kReemittedState = dirty::kVertexShader | dirty::kHullShader | dirty::kDomainShader |
                                         dirty::kGeometryShader | dirty::kPixelShader | dirty::kVertexInputs |
                                         dirty::kTopology | dirty::kRenderTargets | dirty::kDepthView | dirty::kBlend |
                                         dirty::kDepthStencil | dirty::kRasterizer | dirty::kViewports;
    const uint32_t before = dirtyA_;
    DeviceBase::InternalWorkWroteState();
    if (chip_.registerShadowMode == kReemitBoundState) {
        dirtyA_ = (dirtyA_ & ~kReemittedState) | (before & kReemittedState);
    }
    startStatePending_ = true;
    Primary().InvalidateState(StateGroupBit(StateGroup::GraphicsState));
}

// The viewports and scissors, the depth-stencil and rasterizer states, the depth view, the blend state with the
// render targets, and the output control.
void HwlDevice::ReemitBoundState() {
    HwlCmdBuf& buffer = Primary();
    buffer.Reserve(kReemitDwords, kReemitAllocations);
    viewportImage_->EmitTransforms(0, HwlViewportImage::kViewports);
    viewportImage_->EmitGuardBand();
    scissorImage_->Emit();
    CommitDepthStencil();
    if (bound_.rasterizer) {
        bound_.rasterizer->Emit(buffer);
    }
    CommitDepthView();
    CommitDepthCompareState();
    CommitTargetsAndBlend();
    EmitOutputControl();
}

void HwlDevice::ChunkEnd(HwlCmdBuf& buffer, uint32_t groups) {
    if (groups & StateGroupBit(StateGroup::GraphicsState)) {
        buffer.WriteEventWrite(packets::EventType::PipelineStatsStop);
        if (&buffer == &Primary() && streamOutTargets_) {
            SaveStreamOutFilledSizes(*streamOutTargets_);
        }
    }
    if ((groups & StateGroupBit(StateGroup::GraphicsAllocations)) && &buffer == &Primary()) {
        descriptorTables_->Save();
        SaveBoundCounters();
    }
    if (groups & StateGroupBit(StateGroup::QueryManager)) {
        queryManager_.Suspend();
    }
    if (groups & StateGroupBit(StateGroup::Queries)) {
        queryManager_.Pause();
        for (HwlQuery* query : queryManager_.Queries()) {
            query->EndForChunk();
        }
    }
    if (groups & StateGroupBit(StateGroup::ComputeState)) {
        buffer.WriteEventWrite(packets::EventType::PipelineStatsStop);
    }
    // Last, in the room that the initial state keeps in the allocation group: what the start sequence reserved of
    // the chip is given back before the chunk ends.
    if ((groups & StateGroupBit(StateGroup::GraphicsAllocations)) && &buffer == &Primary() && initialState_) {
        initialState_->EmitEndSequence();
    }
}

}  // namespace yub
