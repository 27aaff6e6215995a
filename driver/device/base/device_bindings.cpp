// The device's pipeline-state setters that take no views, the state-change notifications, the re-application of
// bindings after a resource's memory changed and the trimming of the bound counts.
//
// While the redundancy filter is on, a setter skips an item equal to the stored one. Every change ends in one
// notification. Slot numbers beyond the binding state's arrays are dropped rather than written past them.

#include <algorithm>
#include <cstring>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/query.h"
#include "driver/device/base/state_objects.h"
#include "driver/device/ddi_device.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/device/usage_tracker.h"
#include "support/bits.h"

namespace yub {
namespace {

// Of a resource's flag word: it takes a smallest level of detail.
constexpr uint32_t kAcceptsMinLod = 1 << 3;
// An offset of this value, together with an unchanged buffer, is what lets SetStreamOutTargets
// skip a target. Any other offset counts as a new position and is applied even when the buffer is
// the same.
constexpr uint32_t kKeepOffset = 0xFFFFFFFF;
// The initial count of a view that is bound again, which keeps the count that it has.
constexpr uint32_t kKeepInitialCount = 0xFFFFFFFF;

uint32_t StageIndex(BindStage stage) {
    return ToUnderlying(stage);
}

// Adds the stage's index to the first per-stage kind, so the constants kinds of the tracker must
// be consecutive and in the order of BindStage. Reordering either enumeration alone would charge
// usage to the wrong stage.
UsageKind ConstantsKind(BindStage stage) {
    return static_cast<UsageKind>(ToUnderlying(UsageKind::StageConstants) + StageIndex(stage));
}

// The dirty bits of one stage. The four masks belong to a single word, dirtyB_ when inWordB is set
// and dirtyA_ otherwise, so a mask must not be applied without looking at inWordB.
struct StageBits {
    uint32_t shader;
    uint32_t views;
    uint32_t constants;
    uint32_t samplers;
    bool inWordB;
};

// Indexed by StageIndex, so the rows must stand in the numeric order of BindStage. A new stage
// needs its row at the matching position, not merely at the end.
constexpr StageBits kStageBits[kBindStageCount] = {
    {ToUnderlying(DirtyA::VertexShader), ToUnderlying(DirtyA::VertexViews), ToUnderlying(DirtyA::VertexConstants),
     ToUnderlying(DirtyA::VertexSamplers), false},
    {ToUnderlying(DirtyA::HullShader), ToUnderlying(DirtyA::HullViews), ToUnderlying(DirtyA::HullConstants),
     ToUnderlying(DirtyA::HullSamplers), false},
    {ToUnderlying(DirtyA::DomainShader), ToUnderlying(DirtyA::DomainViews), ToUnderlying(DirtyA::DomainConstants),
     ToUnderlying(DirtyA::DomainSamplers), false},
    {ToUnderlying(DirtyA::GeometryShader), ToUnderlying(DirtyA::GeometryViews), ToUnderlying(DirtyA::GeometryConstants),
     ToUnderlying(DirtyA::GeometrySamplers), false},
    {ToUnderlying(DirtyA::PixelShader), ToUnderlying(DirtyA::PixelViews), ToUnderlying(DirtyA::PixelConstants),
     ToUnderlying(DirtyA::PixelSamplers), false},
    {ToUnderlying(DirtyB::ComputeShader), ToUnderlying(DirtyB::ComputeViews), ToUnderlying(DirtyB::ComputeConstants),
     ToUnderlying(DirtyB::ComputeSamplers), true},
};

// The order in which a replaced resource's by-value bindings are written again.
constexpr BindStage kRebindOrder[] = {BindStage::Vertex,  BindStage::Hull,     BindStage::Domain,
                                      BindStage::Compute, BindStage::Geometry, BindStage::Pixel};

// One more than the last slot at or below `count` that is still bound; 0 when none is.
template <typename Slots, typename IsBound>
uint32_t TrimmedCount(uint32_t count, const Slots& slots, IsBound isBound) {
    // Walks down from the top and stops at the first bound slot, so gaps below it stay counted.
    // With count 5 and only slots 0 and 2 bound, slots 4 and 3 are dropped and the result is 3.
    // Testing count before the slot keeps the index from wrapping below 0.
    while (count != 0 && !isBound(slots[count - 1])) {
        --count;
    }
    return count;
}

// Compares bytes, not values: in a float field 0.0 and -0.0 differ, while two NaNs with the same
// bits are equal. A false difference costs only a repeated write.
bool SameViewport(const Viewport& a, const Viewport& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Notifications.

void DeviceBase::OnInputLayoutChanged() {
    // Like the other notifications, this only raises a bit. The work is put off until
    // PrepareDispatch finds one of the two words non-zero and calls EmitState, so several changes
    // before that collapse into one bit.
    dirtyA_ |= ToUnderlying(DirtyA::InputLayout);
}

// The slot is not recorded. Vertex buffers and the index buffer share this one bit, so whoever
// consumes it cannot tell from the bit which binding changed.
void DeviceBase::OnVertexBufferChanged(uint32_t) {
    dirtyA_ |= ToUnderlying(DirtyA::Buffers);
}

void DeviceBase::OnIndexBufferChanged() {
    dirtyA_ |= ToUnderlying(DirtyA::Buffers);
}

void DeviceBase::OnTopologyChanged() {
    dirtyA_ |= ToUnderlying(DirtyA::Topology);
}

// The range is dropped here, and a cleared range raises the same bit as a changed one.
void DeviceBase::OnViewportsChanged(uint32_t, uint32_t) {
    dirtyA_ |= ToUnderlying(DirtyA::Viewports);
}

void DeviceBase::OnViewportsCleared(uint32_t, uint32_t) {
    dirtyA_ |= ToUnderlying(DirtyA::Viewports);
}

// The stage selects both the mask and the word it goes into; compute is the one stage whose bits
// live in dirtyB_.
void DeviceBase::OnShaderChanged(BindStage stage) {
    const StageBits& bits = kStageBits[StageIndex(stage)];
    (bits.inWordB ? dirtyB_ : dirtyA_) |= bits.shader;
}

void DeviceBase::OnShaderResourceChanged(BindStage stage, uint32_t) {
    const StageBits& bits = kStageBits[StageIndex(stage)];
    (bits.inWordB ? dirtyB_ : dirtyA_) |= bits.views;
}

void DeviceBase::OnConstantBufferChanged(BindStage stage, uint32_t) {
    const StageBits& bits = kStageBits[StageIndex(stage)];
    (bits.inWordB ? dirtyB_ : dirtyA_) |= bits.constants;
}

void DeviceBase::OnSamplerChanged(BindStage stage, uint32_t) {
    const StageBits& bits = kStageBits[StageIndex(stage)];
    (bits.inWordB ? dirtyB_ : dirtyA_) |= bits.samplers;
}

void DeviceBase::OnStreamOutTargetChanged(uint32_t) {
    dirtyA_ |= ToUnderlying(DirtyA::StreamOutput);
}

void DeviceBase::OnComputeUavChanged(View*, View*, uint32_t, uint32_t) {
    dirtyB_ |= ToUnderlying(DirtyB::ComputeUavs);
}

void DeviceBase::OnOutputChanged(View*, uint32_t, uint32_t) {
    dirtyA_ |= ToUnderlying(DirtyA::Outputs);
}

// The bit tells that some resource's smallest level changed, not which one; the value itself is
// kept in the resource.
void DeviceBase::OnResourceMinLodChanged(DeviceResource*) {
    dirtyB_ |= ToUnderlying(DirtyB::MinLod);
}

void DeviceBase::OnBlendStateChanged() {
    dirtyA_ |= ToUnderlying(DirtyA::Blend);
}

void DeviceBase::OnDepthStencilViewChanged() {
    dirtyA_ |= ToUnderlying(DirtyA::DepthStencilView);
}

void DeviceBase::OnDepthStencilStateChanged() {
    dirtyA_ |= ToUnderlying(DirtyA::DepthStencilState);
}

void DeviceBase::OnRasterizerStateChanged() {
    dirtyA_ |= ToUnderlying(DirtyA::Rasterizer);
}

void DeviceBase::OnConditionChanged() {
    dirtyA_ |= ToUnderlying(DirtyA::Condition);
}

void DeviceBase::OnScissorChanged(uint32_t) {
    dirtyA_ |= ToUnderlying(DirtyA::Scissors);
}

// What the setters share.

namespace {

// Without a usage tracker the device runs a bound resource's pending operations itself.
void PrepareResource(DeviceResource& resource) {
    // The state bit on the whole resource is a cheap early out, which spares the walk over the
    // subresources on the usual bind.
    if (!(resource.State() & DeviceResource::kPendingWork)) {
        return;
    }
    for (uint32_t index = 0; index < resource.SubresourceCount(); ++index) {
        Subresource& subresource = *resource.GetSubresource(index);
        if (subresource.Flags() & Subresource::kPending) {
            subresource.RunPending();
            // The pending flag is cleared here only when the subresource's device has no tracker.
            // With a tracker the flag is left as RunPending leaves it.
            if (!subresource.Device().Tracker()) {
                subresource.SetFlag(Subresource::kPending, false);
            }
        }
    }
}

// A buffer that is bound: the tracker learns of the change of buffer, and the new one is marked and prepared.
void ChangeBufferUse(UsageTracker* tracker, DeviceResource* old, DeviceResource* buffer, UsageKind kind,
                     uint32_t slot) {
    // Does nothing when the buffer stays the same, so a change of offset or stride alone leaves
    // the recorded usage as it is. Callers must run this before they overwrite the stored binding,
    // because that is where the old buffer comes from.
    if (!tracker || old == buffer) {
        return;
    }
    // A buffer is represented by its subresource 0 in the tracker. The old usage of the slot is
    // removed before the new one is added, and either side may be null: binding from empty only
    // adds, unbinding only removes.
    if (Subresource* first = old ? old->GetSubresource(0) : nullptr) {
        tracker->RemoveSubresourceUsage(*first, kind, slot);
    }
    if (Subresource* first = buffer ? buffer->GetSubresource(0) : nullptr) {
        tracker->AddSubresourceUsage(*first, kind, slot);
    }
}

// The mark is set with or without a tracker, but pending operations are run at once only when
// there is none. Setters call this after storing the binding, and only for a buffer that is not
// null.
void MarkBufferBound(UsageTracker* tracker, DeviceResource& buffer) {
    if (Subresource* first = buffer.GetSubresource(0)) {
        first->MarkUsed();
    }
    if (!tracker) {
        PrepareResource(buffer);
    }
}

}  // namespace

// Setters.

void DeviceBase::SetPrimitiveTopology(uint32_t topology) {
    // With the filter off, an equal value is still stored and announced. That is how a caller can
    // force state out again.
    if (topology != bindings_.topology || !redundancyFilter_) {
        bindings_.topology = topology;
        OnTopologyChanged();
    }
}

void DeviceBase::SetInputLayout(ElementLayout* layout) {
    if (layout != bindings_.inputLayout || !redundancyFilter_) {
        bindings_.inputLayout = layout;
        OnInputLayoutChanged();
    }
}

void DeviceBase::SetVertexBuffers(uint32_t first, uint32_t count, DeviceResource* const* buffers,
                                  const uint32_t* strides, const uint32_t* offsets) {
    UsageTracker* tracker = Tracker();
    // The second condition cuts the range at the end of the array: first = kVertexBuffers - 1 with
    // count 3 sets the last slot and drops the other two.
    for (uint32_t k = 0; k < count && first + k < BindingState::kVertexBuffers; ++k) {
        const uint32_t slot = first + k;
        // Missing stride or offset arrays stand for zeros, which is what UnbindResource relies on
        // when it passes null for both.
        const VertexBufferSlot binding = {
            .buffer = buffers[k], .stride = strides ? strides[k] : 0, .offset = offsets ? offsets[k] : 0};
        VertexBufferSlot& stored = bindings_.vertexBuffers[slot];
        // Buffer, stride and offset are compared together, so the same buffer at another offset is
        // a change.
        if (binding == stored && redundancyFilter_) {
            continue;
        }
        // Must come before the assignment below, which destroys the only record of the buffer that
        // leaves the slot.
        ChangeBufferUse(tracker, stored.buffer, binding.buffer, UsageKind::VertexBuffer, slot);
        stored = binding;
        if (binding.buffer) {
            // The count only grows here: binding slot 3 while the count is 1 makes it 4. Setting a
            // slot to null leaves the count as it was, and TrimInputCounts lowers it later.
            bindings_.vertexBufferCount = std::max(bindings_.vertexBufferCount, slot + 1);
            MarkBufferBound(tracker, *binding.buffer);
        }
        OnVertexBufferChanged(slot);
    }
}

void DeviceBase::SetIndexBuffer(DeviceResource* buffer, uint32_t format, uint32_t offset) {
    BindingState& state = bindings_;
    if (buffer == state.indexBuffer && format == state.indexFormat && offset == state.indexOffset &&
        redundancyFilter_) {
        return;
    }
    UsageTracker* tracker = Tracker();
    // The index buffer has a single binding, hence the fixed slot 0 in the tracker.
    ChangeBufferUse(tracker, state.indexBuffer, buffer, UsageKind::IndexBuffer, 0);
    state.indexBuffer = buffer;
    state.indexFormat = format;
    state.indexOffset = offset;
    if (buffer) {
        // Only raised here. Unbinding leaves it set until TrimInputCounts derives it again from
        // the pointer.
        state.indexBufferSet = true;
        MarkBufferBound(tracker, *buffer);
    }
    OnIndexBufferChanged();
}

void DeviceBase::SetShader(BindStage stage, DeviceChild* shader) {
    StageBindings& block = bindings_.Stage(stage);
    // Hull and domain shaders are passed on even when nothing changed, and so is a shader of any
    // stage on a device with the tessellation level. The filter therefore works only for the
    // remaining stages on lower devices.
    const bool alwaysApplied = stage == BindStage::Hull || stage == BindStage::Domain;
    const bool newerDevice = Device().HasTessellationLevel();
    if (!alwaysApplied && shader == block.shader && redundancyFilter_ && !newerDevice) {
        return;
    }
    block.shader = shader;
    // A shader set this way has no interfaces, so a list left by SetShaderWithInterfaces must not
    // carry over. Only the count is reset; the arrays stay allocated for the next Assign.
    block.interfaces.count = 0;
    OnShaderChanged(stage);
}

// Never filtered, since the interface lists may differ while the shader is the same.
void DeviceBase::SetShaderWithInterfaces(BindStage stage, DeviceChild* shader, uint32_t count,
                                         const uint32_t* instances, const uint32_t* second) {
    StageBindings& block = bindings_.Stage(stage);
    // With a count of 0 the two arrays are not touched, so the caller may pass null for them.
    if (count == 0) {
        block.interfaces.count = 0;
    } else {
        block.interfaces.Assign(count, instances, second);
    }
    block.shader = shader;
    OnShaderChanged(stage);
}

void InterfaceList::Assign(uint32_t newCount, const uint32_t* newInstances, const uint32_t* newSecond) {
    // The arrays grow but do not shrink: after a list of 8, a list of 3 is copied into the same
    // memory. The old contents need not survive growth, because both arrays are rewritten in full
    // below.
    if (newCount > capacity) {
        Free();
        capacity = newCount;
        instances = static_cast<uint32_t*>(DrvHeapAlloc(size_t{newCount} * sizeof(uint32_t)));
        second = static_cast<uint32_t*>(DrvHeapAlloc(size_t{newCount} * sizeof(uint32_t)));
    }
    // If either allocation fails, both are given up. Free also puts capacity back to 0, so that
    // the next Assign allocates again instead of trusting a capacity without memory behind it; the
    // list is then empty.
    if (!instances || !second) {
        Free();
        return;
    }
    std::copy_n(newInstances, newCount, instances);
    std::copy_n(newSecond, newCount, second);
    count = newCount;
}

// The pointers become null as they are released, so a second Free cannot release the same memory
// again. Capacity and count go to 0 with them, because Assign decides by capacity whether the
// arrays can be reused.
void InterfaceList::Free() {
    DrvHeapFree(std::exchange(instances, nullptr));
    DrvHeapFree(std::exchange(second, nullptr));
    capacity = 0;
    count = 0;
}

void DeviceBase::SetConstantBuffers(BindStage stage, uint32_t first, uint32_t count, DeviceResource* const* buffers,
                                    const uint32_t* firstConstants, const uint32_t* constantCounts) {
    StageBindings& block = bindings_.Stage(stage);
    UsageTracker* tracker = Tracker();
    // A range needs both arrays. If either is missing, the other is ignored and each buffer is
    // bound whole, from constant 0 with kWholeCount.
    const bool ranged = firstConstants && constantCounts;
    for (uint32_t k = 0; k < count && first + k < StageBindings::kConstantBuffers; ++k) {
        const uint32_t slot = first + k;
        const ConstantBufferBinding binding = {
            .buffer = buffers[k],
            .firstConstant = ranged ? firstConstants[k] : 0,
            .constantCount = ranged ? constantCounts[k] : ConstantBufferBinding::kWholeCount};
        ConstantBufferBinding& stored = block.constantBuffers[slot];
        // The range is part of the comparison, so moving the window within the same buffer is a
        // change. It then updates the binding, but leaves the usage in the tracker alone.
        if (binding == stored && redundancyFilter_) {
            continue;
        }
        // The kind names the stage and the slot is counted within it, so one buffer bound to two
        // stages has two separate usages.
        ChangeBufferUse(tracker, stored.buffer, binding.buffer, ConstantsKind(stage), slot);
        stored = binding;
        if (binding.buffer) {
            block.constantBufferCount = std::max(block.constantBufferCount, slot + 1);
            MarkBufferBound(tracker, *binding.buffer);
        }
        OnConstantBufferChanged(stage, slot);
    }
}

void DeviceBase::SetSamplers(BindStage stage, uint32_t first, uint32_t count, SamplerState* const* samplers) {
    StageBindings& block = bindings_.Stage(stage);
    for (uint32_t k = 0; k < count && first + k < StageBindings::kSamplers; ++k) {
        const uint32_t slot = first + k;
        SamplerState* sampler = samplers[k];
        // A pixel-stage sampler may stand for a companion that the sampler object keeps.
        if (stage == BindStage::Pixel && sampler && sampler->Override()) {
            sampler = sampler->Override();
        }
        // The comparison comes after the substitution, because the slot stores the companion.
        // Comparing the sampler as passed in would miss the match on every repeated call.
        if (sampler == block.samplers[slot] && redundancyFilter_) {
            continue;
        }
        block.samplers[slot] = sampler;
        if (sampler) {
            block.samplerCount = std::max(block.samplerCount, slot + 1);
            OnSamplerChanged(stage, slot);
        }
    }
}

// Applies the target without consulting the filter, so that a repeated call with the same buffer
// still takes effect. RebindResource needs this; the tracker sees no change in that case, but the
// offset is stored and the notification raised.
void DeviceBase::SetStreamOutTarget(DeviceResource* buffer, uint32_t offset, uint32_t index) {
    if (index >= BindingState::kStreamOutTargets) {
        return;
    }
    NoteDrawWrites();
    StreamOutTarget& target = bindings_.streamOutTargets[index];
    ChangeBufferUse(Tracker(), target.buffer, buffer, UsageKind::StreamOutput, index);
    target = {buffer, offset};
    OnStreamOutTargetChanged(index);
}

void DeviceBase::SetStreamOutTargets(uint32_t count, uint32_t clearCount, DeviceResource* const* buffers,
                                     const uint32_t* offsets) {
    // Skipping targets takes both the general filter and its own setting, unlike the other
    // setters, which look at the filter alone.
    const bool filterTargets = redundancyFilter_ && Settings().filterStreamOutputTargets;
    for (uint32_t index = 0; index < count && index < BindingState::kStreamOutTargets; ++index) {
        const uint32_t offset = offsets ? offsets[index] : 0;
        if (filterTargets && offset == kKeepOffset && buffers[index] == bindings_.streamOutTargets[index].buffer) {
            continue;
        }
        SetStreamOutTarget(buffers[index], offset, index);
    }
    UsageTracker* tracker = Tracker();
    // Clears the targets that follow those just set: count 1 and clearCount 3 set slot 0 and clear
    // slots 1 to 3, as far as the array reaches. Slots already empty are passed over while the
    // filter is on.
    for (uint32_t index = count; index < count + clearCount && index < BindingState::kStreamOutTargets; ++index) {
        StreamOutTarget& target = bindings_.streamOutTargets[index];
        if (!target.buffer && redundancyFilter_) {
            continue;
        }
        NoteDrawWrites();
        Subresource* first = target.buffer ? target.buffer->GetSubresource(0) : nullptr;
        // The usage is removed before the target is reset, while the buffer can still be reached.
        if (tracker && first) {
            tracker->RemoveSubresourceUsage(*first, UsageKind::StreamOutput, index);
        }
        target = {};
        OnStreamOutTargetChanged(index);
    }
}

void DeviceBase::SetRasterizerState(RasterizerState* state) {
    if (state != bindings_.rasterizerState || !redundancyFilter_) {
        bindings_.rasterizerState = state;
        if (state) {
            OnRasterizerStateChanged();
        }
    }
}

void DeviceBase::SetViewports(uint32_t count, uint32_t clearCount, const Viewport* viewports) {
    count = std::min(count, BindingState::kViewports);
    // Clamped against what the first clamp left over, so count + clearCount cannot pass the end of
    // the array in the loops below.
    clearCount = std::min(clearCount, BindingState::kViewports - count);
    bindings_.viewportCount = count;
    uint32_t unchanged = 0;
    bool differs = !redundancyFilter_;
    for (uint32_t index = 0; index < count; ++index) {
        Viewport& stored = bindings_.viewports[index];
        // Only the leading run of equal viewports is skipped. After the first difference the rest
        // is written without comparing, which keeps the changed part one contiguous range. With 4
        // viewports of which the second differs, unchanged is 1 and the notification covers 3
        // viewports from index 1.
        if (!differs && SameViewport(stored, viewports[index])) {
            ++unchanged;
            continue;
        }
        differs = true;
        stored = viewports[index];
    }
    uint32_t cleared = clearCount;
    // The comparison starts afresh for the cleared part, so a change among the set viewports does
    // not force the clearing of ones that are already zero.
    differs = !redundancyFilter_;
    for (uint32_t index = count; index < count + clearCount; ++index) {
        Viewport& stored = bindings_.viewports[index];
        if (!differs && SameViewport(stored, Viewport{})) {
            --cleared;
            continue;
        }
        differs = true;
        stored = {};
    }
    if (count != unchanged) {
        OnViewportsChanged(unchanged, count - unchanged);
    }
    if (cleared != 0) {
        OnViewportsCleared(count, cleared);
    }
}

void DeviceBase::SetScissorRects(uint32_t count, uint32_t, const ScissorRect* rects) {
    count = std::min(count, BindingState::kScissors);
    for (uint32_t index = 0; index < count; ++index) {
        bindings_.scissors[index] = rects[index];
        OnScissorChanged(index);
    }
    // Takes the maximum, so a shorter call leaves the later rectangles stored and still counted.
    // Setting 4 and then 2 keeps the count at 4.
    bindings_.scissorCount = std::max(bindings_.scissorCount, count);
}

void DeviceBase::SetBlendState(BlendState* state, const float* blendFactor, uint32_t sampleMask) {
    // Without a factor the blend is by ones.
    std::array<float, 4> factor = {1, 1, 1, 1};
    if (blendFactor) {
        std::copy_n(blendFactor, factor.size(), factor.begin());
    }
    BindingState& stored = bindings_;
    // The factor is compared by value, so a NaN component is never equal to the stored one and the
    // state is set again each time.
    if (state == stored.blendState && factor == stored.blendFactor && sampleMask == stored.sampleMask &&
        redundancyFilter_) {
        return;
    }
    stored.blendState = state;
    stored.blendFactor = factor;
    stored.sampleMask = sampleMask;
    if (state) {
        OnBlendStateChanged();
    }
}

void DeviceBase::SetDepthStencilState(DepthStencilState* state, uint32_t stencilReference) {
    // The reference value belongs to the same binding: a new reference with the same state object
    // is a change.
    if (state == bindings_.depthStencilState && stencilReference == bindings_.stencilReference && redundancyFilter_) {
        return;
    }
    bindings_.depthStencilState = state;
    bindings_.stencilReference = stencilReference;
    if (state) {
        OnDepthStencilStateChanged();
    }
}

void DeviceBase::SetCondition(Query* object, uint32_t value) {
    if (object == bindings_.condition && value == bindings_.conditionValue && redundancyFilter_) {
        return;
    }
    // Tested before the pointer is replaced, since afterwards the old object is out of reach. A
    // change of value alone keeps the object as the condition and does not tell it to leave.
    if (bindings_.condition && bindings_.condition != object) {
        // The object that stops being the condition is told so.
        bindings_.condition->LeaveCondition();
    }
    bindings_.condition = object;
    bindings_.conditionValue = value;
    OnConditionChanged();
}

void DeviceBase::SetResourceMinLod(DeviceResource* resource, float minLod) {
    // A resource that cannot be read by shaders, or does not take a smallest level, is ignored
    // without a notification. Nothing is stored in that case either.
    if (!resource || !(resource->Description().bind & bind::kShaderResource) || !(resource->Flags() & kAcceptsMinLod)) {
        return;
    }
    // An unordered comparison counts as a change.
    if (!(resource->MinLod() == minLod) || !redundancyFilter_) {
        resource->MinLod() = minLod;
        OnResourceMinLodChanged(resource);
    }
}

// The universal queue carries the whole pipeline state, a compute queue the compute groups, a copy queue none; a queue
// of any other type is given everything.
const std::array<DeviceBase::QueueStateRecord, 4> DeviceBase::kQueueStateRecords = {{
    {.state = ~0u, .extra = ~0u},
    {.extra = ToUnderlying(DirtyB::ComputeShader) | ToUnderlying(DirtyB::ComputeViews) |
              ToUnderlying(DirtyB::ComputeConstants) | ToUnderlying(DirtyB::ComputeSamplers) |
              ToUnderlying(DirtyB::ComputeUavs)},
    {},
    {.state = ~0u, .extra = ~0u},
}};

void DeviceBase::ReapplyQueueState(uint32_t queueCase) {
    // Cases beyond the table use its last record, so a case of 7 reads record 3.
    const QueueStateRecord& record = kQueueStateRecords[std::min<size_t>(queueCase, kQueueStateRecords.size() - 1)];
    // Requests accumulate by OR until ReissueState takes them, so several queues asking before the
    // next dispatch give one reapplication of the union.
    pendingState_.fetch_or(record.state, std::memory_order_relaxed);
    pendingExtra_.fetch_or(record.extra, std::memory_order_relaxed);
}

void DeviceBase::ReapplyAllState() {
    // Pending requests are dropped first because the full masks below already cover them. Left in
    // place, they would cause a second reapplication at the next ReissueState.
    pendingState_.store(0, std::memory_order_relaxed);
    pendingExtra_.store(0, std::memory_order_relaxed);
    Device().ReapplyState(Kind(), ~0u, ~0u);
}

void DeviceBase::ReissueState() {
    if (Settings().reapplyStateOnEveryDraw) {
        ReapplyAllState();
        return;
    }
    // The exchange reads and clears in one step, so a request that arrives just after it is kept
    // for the next call. A separate load and store could erase such a request.
    const uint32_t state = pendingState_.exchange(0, std::memory_order_relaxed);
    const uint32_t extra = pendingExtra_.exchange(0, std::memory_order_relaxed);
    if (state != 0 || extra != 0) {
        Device().ReapplyState(Kind(), state, extra);
    }
}

void DeviceBase::PrepareDispatch() {
    // Runs before the dirty words are tested, so that any bits raised while state is reapplied go
    // out with this dispatch.
    ReissueState();
    if (dirtyA_ != 0 || dirtyB_ != 0) {
        EmitState();
    }
}

// Rebinding and trimming.

void DeviceBase::RebindResource(DeviceResource& resource) {
    BindingState& state = bindings_;
    const uint32_t bindFlags = resource.Description().bind;
    if (state.indexBuffer == &resource) {
        OnIndexBufferChanged();
    }
    // The bind flags decide which arrays are searched at all, which avoids scanning six stages for
    // a resource that could not be there.
    if (bindFlags & bind::kVertexBuffer) {
        for (uint32_t slot = 0; slot < state.vertexBufferCount; ++slot) {
            if (state.vertexBuffers[slot].buffer == &resource) {
                OnVertexBufferChanged(slot);
            }
        }
    }
    if (bindFlags & bind::kConstantBuffer) {
        for (BindStage stage : kRebindOrder) {
            const StageBindings& block = state.Stage(stage);
            // Searching up to the count is enough, because SetConstantBuffers raises the count
            // past every slot that receives a buffer.
            for (uint32_t slot = 0; slot < block.constantBufferCount; ++slot) {
                if (block.constantBuffers[slot].buffer == &resource) {
                    OnConstantBufferChanged(stage, slot);
                }
            }
        }
    }
    if (bindFlags & bind::kShaderResource) {
        for (BindStage stage : kRebindOrder) {
            const StageBindings& block = state.Stage(stage);
            for (uint32_t slot = 0; slot < block.viewCount; ++slot) {
                if (block.views[slot] && ResourceOfView(block.views[slot]) == &resource) {
                    OnShaderResourceChanged(stage, slot);
                }
            }
        }
    }
    const uint32_t outputBinds = bind::kStreamOutput | bind::kRenderTarget | bind::kDepthStencil;
    const bool multimedia = resource.State() & DeviceResource::kMultimedia;
    // This return must stay ahead of the exchange below, so that the filter is never left off.
    if (!multimedia && !(bindFlags & outputBinds)) {
        return;
    }
    // The same objects are about to be bound to the same slots, which a setter with the filter on
    // would take for redundant and skip.
    const bool filter = std::exchange(redundancyFilter_, false);
    if (multimedia) {
        // The multimedia views are created before the outputs are bound again, so that rebinding
        // comes after them.
        if (KwoDevice* kwo = GetKwoDevice()) {
            kwo->CreateSubresourceViews(resource);
        }
    }
    if (bindFlags & bind::kStreamOutput) {
        for (uint32_t index = 0; index < BindingState::kStreamOutTargets; ++index) {
            const StreamOutTarget target = state.streamOutTargets[index];
            if (target.buffer == &resource) {
                // The stored offset is passed again along with the buffer, so the target is issued
                // exactly as it was recorded.
                SetStreamOutTarget(target.buffer, target.offset, index);
            }
        }
    }
    if (bindFlags & bind::kRenderTarget) {
        for (uint32_t slot = 0; slot < state.outputCount; ++slot) {
            if (View* view = state.outputs[slot]; view && ResourceOfView(view) == &resource) {
                SetRenderTarget(view, slot, kKeepInitialCount);
            }
        }
    }
    if (View* view = state.depthStencilView; view && ResourceOfView(view) == &resource) {
        SetDepthStencilView(view);
    }
    // Restores the earlier value rather than true, so a caller that had already switched the
    // filter off finds it off.
    redundancyFilter_ = filter;
}

// The setters only raise these counts, so without trimming they would stay at the highest slot
// ever bound. Constant buffers need a test of their own, as their slots are structures with a
// buffer inside and not pointers.
void DeviceBase::TrimStageCounts(StageBindings& stage) {
    auto isSet = [](const auto* object) { return object != nullptr; };
    stage.viewCount = TrimmedCount(stage.viewCount, stage.views, isSet);
    stage.constantBufferCount = TrimmedCount(stage.constantBufferCount, stage.constantBuffers,
                                             [](const ConstantBufferBinding& binding) { return binding.buffer; });
    stage.samplerCount = TrimmedCount(stage.samplerCount, stage.samplers, isSet);
}

void DeviceBase::TrimInputCounts() {
    BindingState& state = bindings_;
    // A count of 0 stays 0, meaning that no vertex buffer was ever set. Otherwise 1 is the floor:
    // a count of 4 with all four slots empty trims to 0 and is then raised to 1.
    if (state.vertexBufferCount != 0) {
        // A count of one stays, with or without a buffer in slot 0.
        state.vertexBufferCount =
            std::max(1u, TrimmedCount(state.vertexBufferCount, state.vertexBuffers,
                                      [](const VertexBufferSlot& binding) { return binding.buffer; }));
    }
    state.indexBufferSet = state.indexBuffer != nullptr;
}

void DeviceBase::TrimOutputCounts() {
    auto isSet = [](const View* view) { return view != nullptr; };
    bindings_.outputCount = TrimmedCount(bindings_.outputCount, bindings_.outputs, isSet);
    // Compute's unordered views are trimmed here and not in TrimStageCounts, since they are kept
    // in the binding state itself and not in a stage's block.
    bindings_.computeUavCount = TrimmedCount(bindings_.computeUavCount, bindings_.computeUavs, isSet);
}

void DeviceBase::TrimBindings() {
    const bool newerLevel = Device().Level() >= InterfaceLevel::Version11_0;
    const bool newerTier = Device().Tier() >= FeatureTier::Level11_0;
    for (BindStage stage : {BindStage::Vertex, BindStage::Geometry, BindStage::Pixel}) {
        TrimStageCounts(bindings_.Stage(stage));
    }
    // Stages that the device does not offer are left out, and their counts stay as they are.
    if (Device().HasTessellationLevel()) {
        TrimStageCounts(bindings_.Stage(BindStage::Hull));
        TrimStageCounts(bindings_.Stage(BindStage::Domain));
    }
    // Compute is available from tier 11_0 on. Below that it needs both the 11_0 interface and an
    // adapter that offers compute on lower tiers.
    if (newerTier || (newerLevel && GetAdapter().HasComputeOnLowerTiers())) {
        TrimStageCounts(bindings_.Stage(BindStage::Compute));
    }
    TrimInputCounts();
    TrimOutputCounts();
}

// A resource that goes while bound would leave the device holding a pointer to freed memory; its bindings and those
// of its views are set to null through the setters, so that the hardware layer and the tracker hear of it.
void DeviceBase::UnbindResource(DeviceResource& resource) {
    BindingState& state = bindings_;
    // With the filter off, no setter can take the null for redundant and skip it.
    const bool filter = std::exchange(redundancyFilter_, false);
    DeviceResource* const none = nullptr;
    // Searches the whole array and not just the bound count, so that no pointer to the resource is
    // missed whatever the counts say.
    for (uint32_t slot = 0; slot < BindingState::kVertexBuffers; ++slot) {
        if (state.vertexBuffers[slot].buffer == &resource) {
            // The address of the null pointer serves as an array of one buffer. The setter removes
            // the tracker usage, so this has to run while the resource and its subresource 0 still
            // exist.
            SetVertexBuffers(slot, 1, &none, nullptr, nullptr);
        }
    }
    if (state.indexBuffer == &resource) {
        SetIndexBuffer(nullptr, 0, 0);
    }
    for (uint32_t stage = 0; stage < kBindStageCount; ++stage) {
        StageBindings& block = state.stages[stage];
        for (uint32_t slot = 0; slot < StageBindings::kConstantBuffers; ++slot) {
            if (block.constantBuffers[slot].buffer == &resource) {
                SetConstantBuffers(static_cast<BindStage>(stage), slot, 1, &none, nullptr, nullptr);
            }
        }
        for (uint32_t slot = 0; slot < StageBindings::kViews; ++slot) {
            // Views are matched by the resource they look at, so several different views of it are
            // all found.
            if (block.views[slot] && ResourceOfView(block.views[slot]) == &resource) {
                UnbindStageView(static_cast<BindStage>(stage), slot);
            }
        }
    }
    for (uint32_t index = 0; index < BindingState::kStreamOutTargets; ++index) {
        if (state.streamOutTargets[index].buffer == &resource) {
            SetStreamOutTarget(nullptr, 0, index);
        }
    }
    for (uint32_t slot = 0; slot < BindingState::kComputeUavs; ++slot) {
        if (state.computeUavs[slot] && ResourceOfView(state.computeUavs[slot]) == &resource) {
            UnbindComputeUav(slot);
        }
    }
    for (uint32_t slot = 0; slot < BindingState::kOutputSlots; ++slot) {
        if (state.outputs[slot] && ResourceOfView(state.outputs[slot]) == &resource) {
            ClearOutputSlot(slot);
        }
    }
    if (state.depthStencilView && ResourceOfView(state.depthStencilView) == &resource) {
        SetDepthStencilView(nullptr);
    }
    redundancyFilter_ = filter;
}

}  // namespace yub
