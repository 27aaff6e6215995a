// The device's state setters and the changed slots they end in. A setter records the binding; its changed slot
// records what the hardware layer keeps of it, marks the slots that the shader state tracks, and raises the dirty
// bit that tells the draw-time validation what to write.

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/shader/hwl_device_shaders.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/device_services.h"
#include "driver/hwl/state/sampler.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/state/target_helpers.h"
#include "driver/hwl/state/view_images.h"
#include "driver/hwl/surface/hwl_device_resource.h"
#include "driver/hwl/view/hwl_device_views.h"

namespace yub {
namespace {

// The device's own counters: the clock and the time range of the queries.
constexpr uint32_t kFirstDeviceCounter = 0x60000000;
constexpr uint32_t kLastDeviceCounter = 0x60000001;
// Of a counter's number: which one of its kind it is.
constexpr BitField<0, 24> kCounterIndex{};
constexpr uint32_t kCounterTypeUint64 = 3;

// The dirty bit of each stage's shader, and of its constant buffers, by DDI stage number; compute's are in the
// second word.
constexpr std::array<uint32_t, 6> kShaderDirty = {dirty::kComputeShader, dirty::kVertexShader, dirty::kGeometryShader,
                                                  dirty::kPixelShader,   dirty::kHullShader,   dirty::kDomainShader};
constexpr std::array<uint32_t, 6> kConstantsDirty = {dirty::kComputeConstants, 0x4, 0x4000, 0x40000, 0x40, 0x400};

constexpr std::array<DdiStage, kBindStageCount> kDdiStageOf = {DdiStage::Vertex,   DdiStage::Hull,  DdiStage::Domain,
                                                               DdiStage::Geometry, DdiStage::Pixel, DdiStage::Compute};
constexpr uint32_t kSamplerTable = 2;

// An emptied slot reads zeros.
void WriteNullDescriptor(HwlDescriptorTables& tables, uint32_t kindCode, uint32_t slot) {
    const std::array<std::byte, 32> zeros{};
    tables.Write(kindCode, slot, 1, std::span(zeros).first(std::min<size_t>(tables.EntrySize(kindCode), 32)));
}

}  // namespace

void HwlDevice::OnShaderResourceChanged(BindStage bindStage, uint32_t slot) {
    DeviceBase::OnShaderResourceChanged(bindStage, slot);
    const DdiStage stage = kDdiStageOf[ToUnderlying(bindStage)];
    shaderState_->MarkSlot(stage, SlotClass::Resources, slot);
    const StageBindings& bindings = Bindings().Stage(bindStage);
    View* view = slot < bindings.views.size() ? bindings.views[slot] : nullptr;
    const auto* hardware = dynamic_cast<HwlDeviceShaderResourceView*>(view);
    uint32_t samples = 0;
    int32_t quality = 0;
    if (hardware && hardware->Hardware()) {
        hardware->Hardware()->WriteToHeap(ToUnderlying(stage), slot);
        if (const DeviceResource* resource = ResourceOfView(view)) {
            samples = resource->Description().sampleCount;
            quality = static_cast<int32_t>(resource->Description().sampleQuality);
            if (MayNeedViewRefresh(*resource)) {
                viewRefresh_ |= 1u << ToUnderlying(bindStage);
            }
        }
    } else {
        WriteNullDescriptor(*descriptorTables_, ShaderResourceTableKind(ToUnderlying(stage)), slot);
    }
    shaderState_->SetResourceInfo(stage, slot, samples, quality);
}

// Views of the resources that the GPU may write past their metadata (depth and colour targets, and the levels that
// draws below the first make) are written again before the draw, unless the resource's first subresource holds
// only its depth plane past the metadata.
bool HwlDevice::MayNeedViewRefresh(const DeviceResource& resource) const {
    const auto* hardware = dynamic_cast<const HwlDeviceResource*>(&resource);
    if (!hardware) {
        return false;
    }
    const HwlSurfaceDesc desc = hardware->SurfaceDesc();
    const bool written = (desc.flags & (HwlSurfaceDesc::Depth | HwlSurfaceDesc::RenderTarget)) || desc.mipLevels >= 2;
    return written && resource.SubresourceMetadataState(0) != metadata_state::kDepthPlane;
}

// The compute and pixel views of multisampled resources in the slots that have second descriptors are written with
// the metadata state that their reading leaves; the others as they were bound.
void HwlDevice::RefreshViews() {
    for (uint32_t index = 0; index < kBindStageCount; ++index) {
        if (!(viewRefresh_ & 1u << index)) {
            continue;
        }
        const DdiStage stage = kDdiStageOf[index];
        const StageBindings& bindings = Bindings().Stage(static_cast<BindStage>(index));
        for (uint32_t slot = 0; slot < bindings.views.size(); ++slot) {
            View* view = bindings.views[slot];
            const auto* device = dynamic_cast<HwlDeviceShaderResourceView*>(view);
            HwlShaderView* hardware = device ? device->Hardware() : nullptr;
            const DeviceResource* resource = ResourceOfView(view);
            if (!hardware || !resource) {
                continue;
            }
            const bool withState = (stage == DdiStage::Compute || stage == DdiStage::Pixel) &&
                                   slot < chip_.resourceTableSlots && resource->Description().sampleCount > 1;
            if (!withState) {
                hardware->WriteToHeap(ToUnderlying(stage), slot);
                continue;
            }
            MarkSubresourceStates(*this, *view);
            const Subresource* first = view->SubresourceAt(view->Record().firstSlice, view->Record().firstMip);
            hardware->WriteToHeapWithMetadataState(ToUnderlying(stage), slot,
                                                   first ? first->MetadataState() : metadata_state::kUnset);
        }
    }
    viewRefresh_ = 0;
}

HwlShaderView* HwlDevice::UnorderedViewOf(View* view) {
    if (HwlShaderView* hardware = UnorderedTargetView(view)) {
        return hardware;
    }
    auto* device = dynamic_cast<HwlDeviceShaderResourceView*>(view);
    return device ? device->Hardware() : nullptr;
}

HwlBufferUav* HwlDevice::CounterViewOf(View* view) {
    auto* buffer = dynamic_cast<HwlBufferUav*>(UnorderedViewOf(view));
    return buffer && (buffer->Desc().flags & HwlShaderViewDesc::kCounter) && buffer->CounterView() ? buffer : nullptr;
}

bool HwlDevice::KeepsViewCounters() const {
    return appendCounters_ && ToUnderlying(Device().Level()) >= ToUnderlying(InterfaceLevel::Version11_0);
}

// The room of one counter in the chunk: its load at the chunk's start, and its save at its end.
HwlDevice::ReserveBucket HwlDevice::CounterLoadRoom() const {
    return {.dwords = HwlAppendCounters::kLoadDwords + (queues_.queueWord ? 1 : 0),
            .allocations = HwlAppendCounters::kLoadAllocations};
}

void HwlDevice::CounterViewBound(const HwlBufferUav* old, HwlBufferUav* view, uint32_t slot, uint32_t startCount,
                                 bool compute) {
    if (!view || !KeepsViewCounters()) {
        return;
    }
    if (view != old || startCount != kKeepCount) {
        appendCounters_->LoadCounter(*view->CounterView(), slot,
                                     startCount == kKeepCount ? HwlAppendCounters::kFromMemory : startCount, compute);
    }
    if (!old) {
        const ReserveBucket room = CounterLoadRoom();
        ReserveBucket& bucket = Bucket(ReserveFor::Counters);
        bucket.dwords += room.dwords;
        bucket.allocations += room.allocations;
        Primary().ReserveBudget(StateGroup::GraphicsAllocations, HwlAppendCounters::kSaveDwords,
                                HwlAppendCounters::kSaveAllocations, 0);
    }
}

// Only a counter view's leaving gives its room back: a slot that held none took none.
void HwlDevice::CounterViewLeaving(HwlBufferUav* stored, const HwlBufferUav* next, uint32_t slot, bool compute) {
    if (!stored || !KeepsViewCounters()) {
        return;
    }
    if (stored != next) {
        HwlCounterView& counter = *stored->CounterView();
        appendCounters_->UnbindCounter(counter, slot, compute, &counter);
    }
    if (!next) {
        const ReserveBucket room = CounterLoadRoom();
        ReserveBucket& bucket = Bucket(ReserveFor::Counters);
        bucket.dwords -= std::min(bucket.dwords, room.dwords);
        bucket.allocations -= std::min(bucket.allocations, room.allocations);
        Primary().ReleaseBudget(StateGroup::GraphicsAllocations, HwlAppendCounters::kSaveDwords,
                                HwlAppendCounters::kSaveAllocations);
    }
}

void HwlDevice::OnComputeUavChanging(View* view, uint32_t slot) {
    DeviceBase::OnComputeUavChanging(view, slot);
    View* stored = slot < Bindings().computeUavs.size() ? Bindings().computeUavs[slot] : nullptr;
    CounterViewLeaving(CounterViewOf(stored), CounterViewOf(view), slot, true);
}

void HwlDevice::OnOutputChanging(View* view, uint32_t slot) {
    DeviceBase::OnOutputChanging(view, slot);
    View* stored = slot < Bindings().outputs.size() ? Bindings().outputs[slot] : nullptr;
    CounterViewLeaving(CounterViewOf(stored), CounterViewOf(view), slot, false);
}

// A compute unordered-access slot lives in the global table of compute views, whose copy the dispatch reads; a slot
// that is not one of them stands for all.
void HwlDevice::OnComputeUavChanged(View* old, View* view, uint32_t slot, uint32_t initialCount) {
    DeviceBase::OnComputeUavChanged(old, view, slot, initialCount);
    shaderState_->MarkStageChanged(DdiStage::Compute);
    shaderState_->MarkGlobalEntries(UnorderedViewsTableOf(ToUnderlying(DdiStage::Compute)),
                                    slot < 64 ? uint64_t{1} << slot : ~uint64_t{0});
    if (HwlShaderView* hardware = UnorderedViewOf(view)) {
        hardware->WriteToHeap(ToUnderlying(DdiStage::Compute), slot);
    } else if (slot < BindingState::kComputeUavs) {
        WriteNullDescriptor(*descriptorTables_, UnorderedAccessTableKind(ToUnderlying(DdiStage::Compute)), slot);
    }
    CounterViewBound(CounterViewOf(old), CounterViewOf(view), slot, initialCount, true);
}

// The colour targets themselves are written by the validation; an emptied slot reads zeros in the pixel stage's
// table of views, and an unordered-access view entering or leaving a slot changes what the stages read.
void HwlDevice::OnOutputChanged(View* old, uint32_t slot, uint32_t initialCount) {
    DeviceBase::OnOutputChanged(old, slot, initialCount);
    View* view = slot < Bindings().outputs.size() ? Bindings().outputs[slot] : nullptr;
    const uint32_t kind = UnorderedAccessTableKind(ToUnderlying(DdiStage::Pixel));
    if (HwlShaderView* target = UnorderedTargetView(view)) {
        target->WriteToHeap(ToUnderlying(DdiStage::Pixel), slot);
    } else if (!view && slot < BindingState::kOutputSlots) {
        WriteNullDescriptor(*descriptorTables_, kind, slot);
    }
    if (IsUnorderedTarget(view) || IsUnorderedTarget(old)) {
        shaderState_->MarkStageChanged(DdiStage::Pixel);
        if (Device().Level() >= InterfaceLevel::Version11_1) {
            for (DdiStage stage : {DdiStage::Vertex, DdiStage::Hull, DdiStage::Domain, DdiStage::Geometry}) {
                shaderState_->MarkStageChanged(stage);
            }
        }
        shaderState_->MarkGlobalEntries(UnorderedViewsTableOf(ToUnderlying(DdiStage::Pixel)),
                                        uint64_t{1} << (slot & 63));
    }
    CounterViewBound(CounterViewOf(old), CounterViewOf(view), slot, initialCount, false);
}

void HwlDevice::OnSamplerChanged(BindStage bindStage, uint32_t slot) {
    DeviceBase::OnSamplerChanged(bindStage, slot);
    const DdiStage stage = kDdiStageOf[ToUnderlying(bindStage)];
    shaderState_->MarkSlot(stage, SlotClass::Samplers, slot);
    const StageBindings& bindings = Bindings().Stage(bindStage);
    const auto* sampler =
        slot < bindings.samplers.size() ? dynamic_cast<const HwlSampler*>(bindings.samplers[slot]) : nullptr;
    const uint32_t kindCode = HwlDescriptorTables::KindCode(ToUnderlying(stage), kSamplerTable);
    uint32_t& border = borderSamplers_[ToUnderlying(stage)];
    const uint32_t bit = slot < 32 ? 1u << slot : 0;
    if (!sampler) {
        border &= ~bit;
        WriteNullDescriptor(*descriptorTables_, kindCode, slot);
        return;
    }
    const sc::HwBorderColorType type = sampler->Words().Get(sc::sampler_field::kBorderColorType);
    const bool fixedBorder = type == sc::HwBorderColorType::OpaqueBlack || type == sc::HwBorderColorType::OpaqueWhite;
    border = fixedBorder ? border | bit : border & ~bit;
    // A compute sampler bound in the drained mode takes the mode's border, as those bound before it did.
    if (stage == DdiStage::Compute && InDrainedMode() && sampler->HasPaletteBorder()) {
        sampler->WriteWithBlackBorder(slot);
        return;
    }
    descriptorTables_->Write(kindCode, slot, 1, std::as_bytes(std::span(sampler->Words().words)));
}

namespace {

// The memory of a buffer bound by the device layer, and where the buffer starts in it; null when it has none.
std::pair<GpuMemoryObject*, uint64_t> BufferMemory(const DeviceResource* buffer) {
    const Subresource* subresource = buffer ? buffer->GetSubresource(0) : nullptr;
    GpuMemoryObject* memory = subresource ? subresource->Allocation() : nullptr;
    return {memory, memory ? subresource->GpuAddress() - memory->GetGpuAddress() : 0};
}

}  // namespace

// The slot's descriptor goes into the descriptor tables, which the fetch program reads through the vertex-buffer table.
void HwlDevice::OnVertexBufferChanged(uint32_t slot) {
    DeviceBase::OnVertexBufferChanged(slot);
    shaderState_->MarkSlot(DdiStage::Vertex, SlotClass::VertexBuffers, slot);
    if (inputAssembler_) {
        const VertexBufferSlot& binding = Bindings().vertexBuffers[slot];
        const auto [memory, start] = BufferMemory(binding.buffer);
        inputAssembler_->SetVertexBuffer(memory, static_cast<uint32_t>(start + binding.offset), binding.stride, slot);
        inputAssembler_->WriteVertexBuffer(slot);
    }
    dirtyA_ |= dirty::kVertexBuffers;
}

void HwlDevice::OnIndexBufferChanged() {
    DeviceBase::OnIndexBufferChanged();
    if (inputAssembler_) {
        const BindingState& bindings = Bindings();
        const auto [memory, start] = BufferMemory(bindings.indexBuffer);
        inputAssembler_->SetIndexBuffer(memory, bindings.indexFormat,
                                        static_cast<uint32_t>(start + bindings.indexOffset));
        // Programmed at once: otherwise only the next chunk would, and indexed draws before it read the old buffer.
        inputAssembler_->EmitIndexState();
    }
}

// The buffer goes into the stage's constant-buffer table; the shader state learns that the slot changed.
void HwlDevice::OnConstantBufferChanged(BindStage bindStage, uint32_t slot) {
    DeviceBase::OnConstantBufferChanged(bindStage, slot);
    const DdiStage stage = kDdiStageOf[ToUnderlying(bindStage)];
    if (constantBuffers_ && slot < HwlConstantBuffers::kFirstInternalSlot) {
        const ConstantBufferBinding& binding = Bindings().Stage(bindStage).constantBuffers[slot];
        const auto [memory, start] = BufferMemory(binding.buffer);
        constantBuffers_->SetBufferRange(ToUnderlying(stage), slot, memory, start, binding.firstConstant,
                                         binding.constantCount);
        constantBuffers_->WriteBuffer(ToUnderlying(stage), slot);
    }
    ConstantBufferChanged(stage, slot);
}

// The viewports and scissor rectangles that the device layer keeps, in the hardware layer's form.
void HwlDevice::OnViewportsChanged(uint32_t first, uint32_t count) {
    DeviceBase::OnViewportsChanged(first, count);
    const BindingState& bindings = Bindings();
    const uint32_t end = std::min(first + count, HwlBoundState::kViewports);
    for (uint32_t i = first; i < end; ++i) {
        const std::array<float, 6>& v = bindings.viewports[i].values;
        bound_.viewports[i] = {.x = v[0], .y = v[1], .width = v[2], .height = v[3], .minDepth = v[4], .maxDepth = v[5]};
    }
    bound_.viewportCount = std::max(bound_.viewportCount, end);
    ViewportsChanged(first, count);
}

void HwlDevice::OnViewportsCleared(uint32_t first, uint32_t count) {
    DeviceBase::OnViewportsCleared(first, count);
    ViewportsCleared(first, count);
}

void HwlDevice::OnScissorChanged(uint32_t index) {
    DeviceBase::OnScissorChanged(index);
    if (index < HwlBoundState::kViewports) {
        const std::array<int32_t, 4>& r = Bindings().scissors[index].values;
        bound_.scissors[index] = {.left = r[0], .top = r[1], .right = r[2], .bottom = r[3]};
        bound_.scissorCount = std::max(bound_.scissorCount, index + 1);
    }
    ScissorsChanged();
}

void HwlDevice::OnConditionChanged() {
    DeviceBase::OnConditionChanged();
    ApplyCondition();
}

// With a condition the query predicates the main buffer's draws, dispatches and copies, whose packets then carry
// the predicate bit; without one, or with a query that holds nothing to predicate on, they run unconditionally.
void HwlDevice::ApplyCondition() {
    HwlCmdBuf& buffer = Primary();
    const BindingState& bindings = Bindings();
    if (bindings.condition && bindings.condition->Predicate(bindings.conditionValue, true)) {
        buffer.PredicateBit() = 1;
        return;
    }
    buffer.PredicateBit() = 0;
    buffer.Reserve(packets::kPacketDwords<packets::Opcode::SetPredication>, HwlCmdBuf::kSetPredicationAllocations);
    buffer.WriteSetPredication(nullptr, 0, false, ToUnderlying(packets::PredicationOperation::Off), false, false);
}

// The space that ApplyCondition takes.
Query::PredicationSpace HwlDevice::ConditionEstimate() const {
    const Query* condition = Bindings().condition;
    const Query::PredicationSpace space = condition ? condition->PredicationEstimate() : Query::PredicationSpace{};
    if (space.dwords != 0) {
        return space;
    }
    return {.dwords = packets::kPacketDwords<packets::Opcode::SetPredication>,
            .allocations = HwlCmdBuf::kSetPredicationAllocations};
}

// The targets are read through the global table of stream output by the stages that can write it.
void HwlDevice::OnStreamOutTargetChanged(uint32_t index) {
    DeviceBase::OnStreamOutTargetChanged(index);
    for (DdiStage stage : {DdiStage::Vertex, DdiStage::Domain, DdiStage::Geometry}) {
        shaderState_->MarkStageChanged(stage);
    }
    shaderState_->MarkGlobalEntries(GlobalTable::StreamOut, ~uint64_t{0});
    dirtyA_ |= dirty::kStreamOutTargets;
}

void HwlDevice::GetCounterInfo(CounterInfo& info) const {
    info = {.lastDeviceCounter = kLastDeviceCounter, .simultaneousCounters = 0, .parallelUnits = 1};
}

uint32_t HwlDevice::CheckCounter(uint32_t counter, uint32_t* type, uint32_t* activeCounters, uint32_t* units,
                                 const uint32_t* unitsLength) const {
    if (counter < kFirstDeviceCounter || kCounterIndex.Get(counter) > kCounterIndex.Get(kLastDeviceCounter)) {
        return 0;
    }
    if (type) {
        *type = kCounterTypeUint64;
    }
    if (activeCounters) {
        *activeCounters = 0;
    }
    if (units && unitsLength) {
        *units = 1;
    }
    return 1;
}

void HwlDevice::SetPrimitiveTopology(uint32_t topology) {
    bound_.topology = topology;
    TopologyChanged();
}

void HwlDevice::BindShaderStage(DdiStage stage, HwlPipelineStage* object) {
    bound_.stages[ToUnderlying(stage)] = object;
    ShaderChanged(stage);
}

void HwlDevice::OnShaderChanged(BindStage stage) {
    DeviceBase::OnShaderChanged(stage);
    static constexpr DdiStage kStages[] = {DdiStage::Vertex,   DdiStage::Hull,  DdiStage::Domain,
                                           DdiStage::Geometry, DdiStage::Pixel, DdiStage::Compute};
    BindShaderStage(kStages[ToUnderlying(stage)], HardwareStageOf(Bindings().Stage(stage).shader));
}

void HwlDevice::SetViewports(uint32_t first, std::span<const HwlViewport> viewports) {
    const uint32_t end = std::min<uint32_t>(first + static_cast<uint32_t>(viewports.size()), HwlBoundState::kViewports);
    for (uint32_t i = first; i < end; ++i) {
        bound_.viewports[i] = viewports[i - first];
    }
    bound_.viewportCount = std::max(bound_.viewportCount, end);
    ViewportsChanged(first, end > first ? end - first : 0);
}

void HwlDevice::SetScissorRects(uint32_t first, std::span<const HwlRect> rects) {
    const uint32_t end = std::min<uint32_t>(first + static_cast<uint32_t>(rects.size()), HwlBoundState::kViewports);
    for (uint32_t i = first; i < end; ++i) {
        bound_.scissors[i] = rects[i - first];
    }
    bound_.scissorCount = std::max(bound_.scissorCount, end);
    ScissorsChanged();
}

void HwlDevice::BindRasterizerState(HwlRasterizerState* state) {
    bound_.rasterizer = state;
    RasterizerStateChanged();
}

void HwlDevice::OnRasterizerStateChanged() {
    DeviceBase::OnRasterizerStateChanged();
    bound_.rasterizer = static_cast<HwlRasterizerState*>(Bindings().rasterizerState);
    RasterizerStateChanged();
}

// The device layer keeps the blend factor as floats; the blenders take their bits.
void HwlDevice::OnBlendStateChanged() {
    DeviceBase::OnBlendStateChanged();
    const BindingState& bindings = Bindings();
    bound_.blend = static_cast<HwlBlendState*>(bindings.blendState);
    bound_.sampleMask = bindings.sampleMask;
    std::array<uint32_t, 4> factor{};
    std::ranges::transform(bindings.blendFactor, factor.begin(), [](float f) { return std::bit_cast<uint32_t>(f); });
    SetBlendFactor(factor);
}

void HwlDevice::ForgetStateObject(const StateObject& state) {
    if (bound_.rasterizer == &state) {
        bound_.rasterizer = nullptr;
    }
    if (bound_.blend == &state) {
        bound_.blend = nullptr;
    }
    if (bound_.depthStencil == &state) {
        bound_.depthStencil = nullptr;
    }
}

void HwlDevice::OnInputLayoutChanged() {
    DeviceBase::OnInputLayoutChanged();
    bound_.inputLayout = Bindings().inputLayout;
}

void HwlDevice::OnDepthStencilStateChanged() {
    DeviceBase::OnDepthStencilStateChanged();
    bound_.depthStencil = static_cast<HwlDepthStencilState*>(Bindings().depthStencilState);
}

void HwlDevice::SetBlendFactor(const std::array<uint32_t, 4>& factor) {
    bound_.blendFactor = factor;
    BlendFactorChanged();
}

void HwlDevice::ShaderChanged(DdiStage stage) {
    const uint32_t index = ToUnderlying(stage);
    (stage == DdiStage::Compute ? dirtyB_ : dirtyA_) |= kShaderDirty[index];
}

void HwlDevice::ConstantBufferChanged(DdiStage stage, uint32_t slot) {
    shaderState_->MarkSlot(stage, SlotClass::ConstantBuffers, slot);
    (stage == DdiStage::Compute ? dirtyB_ : dirtyA_) |= kConstantsDirty[ToUnderlying(stage)];
}

void HwlDevice::TopologyChanged() {
    shaderState_->SetTopology(bound_.topology);
    dirtyA_ |= dirty::kTopology;
}

// The viewport registers themselves are the viewport image's; the scissor rectangles that follow from the
// viewports are written by the validation.
void HwlDevice::ViewportsChanged(uint32_t, uint32_t) {
    dirtyA_ |= dirty::kViewports;
}

void HwlDevice::ViewportsCleared(uint32_t first, uint32_t count) {
    const uint32_t end = std::min(first + count, HwlViewportImage::kViewports);
    for (uint32_t i = first; i < end; ++i) {
        viewportImage_->transform[i] = {};
        viewportImage_->depthRange[i] = {.zMin = 0.0f, .zMax = 0.0f};
        bound_.viewports[i] = {.minDepth = 0.0f, .maxDepth = 0.0f};
    }
    dirtyA_ |= dirty::kViewports;
}

// Scissor rectangles that the application sets clip what the viewports give, unless a bound rasterizer state turns
// its scissor off.
void HwlDevice::ScissorsChanged() {
    if (!bound_.rasterizer) {
        scissorImage_->useClipped = true;
    }
    dirtyA_ |= dirty::kViewports;
}

void HwlDevice::RasterizerStateChanged() {
    if (bound_.rasterizer) {
        scissorImage_->useClipped = (bound_.rasterizer->Flags() & HwlRasterizerState::ScissorEnable) != 0;
    }
    dirtyA_ |= dirty::kRasterizer | dirty::kViewports;
}

void HwlDevice::BlendFactorChanged() {
    dirtyA_ |= dirty::kBlend;
}

}  // namespace yub
