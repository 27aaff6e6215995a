/*
 * Sends the saved bindings of the hardware device through the layers once more, for the groups
 * that two masks select. ReapplyState is the way in: it either has the runtime refresh the groups,
 * by way of RefreshStateThroughRuntime and its table of entries, or builds a StateReissue and
 * calls the setters itself. Both paths read the same mask bits and keep the same group order, so a
 * change to one has to be matched in the other. The hardware device is told when the work starts
 * and when it ends.
 */
#include <algorithm>
#include <array>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"

// Re-issues the pipeline state that the hardware device keeps, group by group, through the chain from the layer of a
// given kind, so that every layer below it sees the state again. Each group goes to the setter that made it, with
// copies of the saved values, since the setters write the very arrays they would otherwise read.
namespace yub {
namespace {

// The initial counts of unordered-access views that are bound again: keep the counters as they are.
constexpr uint32_t kKeepCount = 0xFFFFFFFF;
constexpr uint32_t kMaxUavs = 64;
// Filled at compile time and passed wherever a setter wants one initial count per view, so it
// needs at least as many entries as the largest number of views sent with it.
constexpr std::array<uint32_t, kMaxUavs> kKeepCounts = [] {
    std::array<uint32_t, kMaxUavs> counts{};
    counts.fill(kKeepCount);
    return counts;
}();

// Each method sends one group: it finds the layer that handles the setter in the forwarding table,
// copies the saved arrays to the stack and makes the call. The object holds only references, so
// the table and the bindings must outlive it.
class StateReissue {
public:
    StateReissue(const ForwardingTable& table, const BindingState& saved) : table_(table), saved_(saved) {}

    DeviceLayer* At(DeviceOp op) const { return table_.At(FunctionIdOf(op)); }
    // The function id comes from the setter and the stage together, so the same setter may lead to
    // different layers for two stages.
    DeviceLayer* AtStage(StageSetter setter, BindStage stage) const {
        return table_.At(FunctionIdOf(StageSetterOp(setter, static_cast<uint32_t>(stage))));
    }

    void Blend() const {
        // The factor would otherwise be passed as a pointer into the saved bindings, which the
        // setter overwrites while it reads.
        const std::array<float, 4> factor = saved_.blendFactor;
        Call(At(DeviceOp::SetBlendState), &DeviceLayer::SetBlendState, saved_.blendState, factor.data(),
             saved_.sampleMask);
    }

    // Render targets come first in the output slots; the unordered-access views begin at the first slot that holds
    // one.
    void Outputs() const {
        // The saved count is clamped to the size of the local array, which bounds both the search
        // below and the two calls.
        const uint32_t count = std::min<uint32_t>(saved_.outputCount, BindingState::kOutputSlots);
        const std::array<View*, BindingState::kOutputSlots> views = saved_.outputs;
        uint32_t firstUav = 0;
        // An empty slot does not end the render targets. With four slots holding target, target,
        // nothing and an unordered-access view, firstUav becomes 3, and the empty slot goes out as
        // a null render target. If no slot holds such a view, firstUav ends up equal to count.
        while (firstUav < count && !(views[firstUav] && (BindingFlagsOfView(*views[firstUav]) & kViewIsOutputUav))) {
            ++firstUav;
        }
        Call(At(DeviceOp::SetRenderTargets), &DeviceLayer::SetRenderTargets, views.data(), firstUav, 0u,
             saved_.depthStencilView);
        // In the example of four slots this is 4 - 3 = 1 view, starting at slot 3. With no
        // unordered-access views it is 0, and the call is still made with an empty range.
        const uint32_t uavs = count - firstUav;
        Call(At(DeviceOp::SetOutputViews), &DeviceLayer::SetOutputViews, views.data() + firstUav, kKeepCounts.data(),
             firstUav, uavs, firstUav, uavs);
    }

    void DepthStencil() const {
        Call(At(DeviceOp::SetDepthStencilState), &DeviceLayer::SetDepthStencilState, saved_.depthStencilState,
             saved_.stencilReference);
    }

    void Shader(BindStage stage) const {
        Call(AtStage(StageSetter::Shader, stage), &DeviceLayer::SetShader, stage, saved_.Stage(stage).shader);
    }

    void Constants(BindStage stage) const {
        const StageBindings& block = saved_.Stage(stage);
        const uint32_t count = std::min(block.constantBufferCount, StageBindings::kConstantBuffers);
        // The saved slots keep buffer, first constant and count side by side, while the setter
        // wants three parallel arrays. Building them also makes the copy that the setter needs;
        // slots from count upward stay null and zero.
        std::array<DeviceResource*, StageBindings::kConstantBuffers> buffers{};
        std::array<uint32_t, StageBindings::kConstantBuffers> firsts{};
        std::array<uint32_t, StageBindings::kConstantBuffers> counts{};
        for (uint32_t slot = 0; slot < count; ++slot) {
            buffers[slot] = block.constantBuffers[slot].buffer;
            firsts[slot] = block.constantBuffers[slot].firstConstant;
            counts[slot] = block.constantBuffers[slot].constantCount;
        }
        Call(AtStage(StageSetter::ConstantBuffers, stage), &DeviceLayer::SetConstantBuffers, stage, 0u, count,
             buffers.data(), firsts.data(), counts.data());
    }

    void Views(BindStage stage) const {
        const StageBindings& block = saved_.Stage(stage);
        // The whole array is copied, though the setter is told to read no more than the clamped
        // view count.
        const std::array<View*, StageBindings::kViews> views = block.views;
        Call(AtStage(StageSetter::ShaderResources, stage), &DeviceLayer::SetShaderResources, stage, 0u,
             std::min(block.viewCount, StageBindings::kViews), views.data());
    }

    void Samplers(BindStage stage) const {
        const StageBindings& block = saved_.Stage(stage);
        const std::array<SamplerState*, StageBindings::kSamplers> samplers = block.samplers;
        Call(AtStage(StageSetter::Samplers, stage), &DeviceLayer::SetSamplers, stage, 0u,
             std::min(block.samplerCount, StageBindings::kSamplers), samplers.data());
    }

    void Buffers() const {
        const uint32_t count = std::min(saved_.vertexBufferCount, BindingState::kVertexBuffers);
        std::array<DeviceResource*, BindingState::kVertexBuffers> buffers{};
        std::array<uint32_t, BindingState::kVertexBuffers> strides{};
        std::array<uint32_t, BindingState::kVertexBuffers> offsets{};
        // Vertex buffers are split into parallel arrays in the same way as constant buffers, with
        // the same clamp on the saved count.
        for (uint32_t slot = 0; slot < count; ++slot) {
            buffers[slot] = saved_.vertexBuffers[slot].buffer;
            strides[slot] = saved_.vertexBuffers[slot].stride;
            offsets[slot] = saved_.vertexBuffers[slot].offset;
        }
        Call(At(DeviceOp::SetVertexBuffers), &DeviceLayer::SetVertexBuffers, 0u, count, buffers.data(), strides.data(),
             offsets.data());
        // The index buffer belongs to the same dirty bit as the vertex buffers, so the two go out
        // together.
        Call(At(DeviceOp::SetIndexBuffer), &DeviceLayer::SetIndexBuffer, saved_.indexBuffer, saved_.indexFormat,
             saved_.indexOffset);
    }

    void InputLayout() const { Call(At(DeviceOp::SetInputLayout), &DeviceLayer::SetInputLayout, saved_.inputLayout); }

    void Topology() const {
        Call(At(DeviceOp::SetPrimitiveTopology), &DeviceLayer::SetPrimitiveTopology, saved_.topology);
    }

    void Rasterizer() const {
        Call(At(DeviceOp::SetRasterizerState), &DeviceLayer::SetRasterizerState, saved_.rasterizerState);
    }

    void Scissors() const {
        const std::array<ScissorRect, BindingState::kScissors> rects = saved_.scissors;
        Call(At(DeviceOp::SetScissorRects), &DeviceLayer::SetScissorRects,
             std::min(saved_.scissorCount, BindingState::kScissors), 0u, rects.data());
    }

    void Viewports() const {
        const std::array<Viewport, BindingState::kViewports> viewports = saved_.viewports;
        Call(At(DeviceOp::SetViewports), &DeviceLayer::SetViewports,
             std::min(saved_.viewportCount, BindingState::kViewports), 0u, viewports.data());
    }

    void StreamOutput() const {
        std::array<DeviceResource*, BindingState::kStreamOutTargets> buffers{};
        std::array<uint32_t, BindingState::kStreamOutTargets> offsets{};
        // There is no saved count for stream-output targets, so every slot is sent, including
        // those without a buffer.
        for (uint32_t index = 0; index < BindingState::kStreamOutTargets; ++index) {
            buffers[index] = saved_.streamOutTargets[index].buffer;
            offsets[index] = saved_.streamOutTargets[index].offset;
        }
        Call(At(DeviceOp::SetStreamOutTargets), &DeviceLayer::SetStreamOutTargets, BindingState::kStreamOutTargets, 0u,
             buffers.data(), offsets.data());
    }

    void ComputeUavs() const {
        const std::array<View*, BindingState::kComputeUavs> views = saved_.computeUavs;
        // The counters are kept here as in Outputs, so binding the views again does not reset
        // them.
        Call(At(DeviceOp::SetUnorderedAccessViews), &DeviceLayer::SetUnorderedAccessViews, views.data(),
             kKeepCounts.data(), 0u, std::min(saved_.computeUavCount, BindingState::kComputeUavs));
    }

private:
    // The arguments are taken by value, so pointers and plain values read from the saved bindings
    // are already copied when the setter starts to overwrite them. Arrays decay to pointers and
    // are not covered by this, hence the local copies in the callers.
    template <typename... Params, typename... Args>
    static void Call(DeviceLayer* layer, void (DeviceLayer::*operation)(Params...), Args... args) {
        // A function without a layer in the table is skipped, and the groups after it still go
        // out.
        if (layer) {
            (layer->*operation)(args...);
        }
    }

    const ForwardingTable& table_;
    const BindingState& saved_;
};

// The groups of one stage, in the order in which they go out.
void ReissueStage(const StateReissue& reissue, BindStage stage, bool shader, bool constants, bool views,
                  bool samplers) {
    if (shader) {
        reissue.Shader(stage);
    }
    if (constants) {
        reissue.Constants(stage);
    }
    if (views) {
        reissue.Views(stage);
    }
    if (samplers) {
        reissue.Samplers(stage);
    }
}

// The runtime's entry for each group, in the order in which the groups are re-issued.
struct RuntimeRefresh {
    // Selects the mask that bits is tested against: the extra mask if true, the state mask if
    // false.
    bool isExtra = false;
    uint32_t bits = 0;  // Any of these.
    uint32_t entry = 0;
    // True for entries that act on a range of slots; these are asked to refresh the whole range.
    bool isRange = false;
};

constexpr uint32_t Bit(uint32_t n) {
    return uint32_t{1} << n;
}

// One bit may stand in two rows: bit 26 of the state mask calls entry 8 over its whole range and
// then entry 9. A row may also hold two bits and is called once if either is set, as with bits 20
// and 21. The same bit number means different things in the two masks: bit 2 leads to entry 1 in
// the state mask and to entry 37 in the extra mask.
constexpr RuntimeRefresh kRuntimeRefreshes[] = {
    {false, Bit(22), 18},       {false, Bit(20) | Bit(21), 17},
    {false, Bit(23), 19},       {false, Bit(12), 11},
    {false, Bit(14), 10, true}, {false, Bit(13), 15, true},
    {false, Bit(15), 16, true}, {false, Bit(26), 8, true},
    {false, Bit(26), 9},        {false, Bit(25), 7},
    {false, Bit(27), 12},       {false, Bit(16), 3},
    {false, Bit(18), 6, true},  {false, Bit(17), 2, true},
    {false, Bit(19), 4, true},  {false, Bit(24), 20},
    {false, Bit(29), 23},       {false, Bit(30), 21},
    {false, Bit(28), 22},       {false, Bit(0), 5},
    {false, Bit(2), 1, true},   {false, Bit(1), 13, true},
    {false, Bit(3), 14, true},  {false, Bit(4), 27},
    {false, Bit(6), 29, true},  {false, Bit(5), 26, true},
    {false, Bit(7), 28, true},  {false, Bit(8), 31},
    {false, Bit(10), 33, true}, {false, Bit(9), 30, true},
    {false, Bit(11), 32, true}, {true, Bit(2), 37},
    {true, Bit(4), 39, true},   {true, Bit(3), 35, true},
    {true, Bit(5), 38, true},   {true, Bit(6), 36, true},
};
// Called after every re-issue, whatever it held.
constexpr uint32_t kRuntimeRefreshEnd = 25;

void RefreshStateThroughRuntime(const ddi::StateRefreshCallbacks& callbacks, ddi::RuntimeDeviceHandle coreLayer,
                                uint32_t stateMask, uint32_t extraMask) {
    auto call = [&](uint32_t entry, bool isRange) {
        // The runtime may leave an entry null, in which case that group is passed over.
        if (auto refresh = callbacks.entries[entry]) {
            refresh(coreLayer, 0, isRange ? ddi::StateRefreshCallbacks::kWholeRange : 0);
        }
    };
    for (const RuntimeRefresh& group : kRuntimeRefreshes) {
        if (((group.isExtra ? extraMask : stateMask) & group.bits) != 0) {
            call(group.entry, group.isRange);
        }
    }
    call(kRuntimeRefreshEnd, false);
}

}  // namespace

// The masks are raw bits that the runtime path tests directly and the local path reads as DirtyA
// and DirtyB flags, so those enums and kRuntimeRefreshes must agree on the numbering. On the
// runtime path, kind serves only for the check that the layer has a table.
void DdiDevice::ReapplyState(LayerKind kind, uint32_t stateMask, uint32_t extraMask) {
    DeviceBase* hardware = Hardware();
    const ForwardingTable* table = OwnTable(kind);
    // Returning before the mark is set means that no exit leaves the hardware device marked as
    // reapplying.
    if (!hardware || !table) {
        return;
    }
    hardware->SetReapplyingState(true);
    // A runtime that offers no re-issue of its own has the state re-issued here.
    if (adapter_.Settings().reapplyStateFromRuntime && stateRefresh_) {
        // Both the setting and the callbacks are needed for this path; with either one absent the
        // local path runs.
        RefreshStateThroughRuntime(*stateRefresh_, coreLayer_, stateMask, extraMask);
    } else {
        const DirtyFlagsA state = DirtyFlagsA::FromBits(stateMask);
        const DirtyFlagsB extra = DirtyFlagsB::FromBits(extraMask);
        // Bindings() is read group by group as the setters run, not captured once at the start,
        // which is why each group copies its own arrays just before its call.
        const StateReissue reissue(*table, hardware->Bindings());
        using enum DirtyA;
        if (state.Has(Blend)) {
            reissue.Blend();
        }
        // Render targets and the depth-stencil view are set by one call, so either bit sends both.
        if (state.HasAny({Outputs, DepthStencilView})) {
            reissue.Outputs();
        }
        if (state.Has(DepthStencilState)) {
            reissue.DepthStencil();
        }
        ReissueStage(reissue, BindStage::Geometry, state.Has(GeometryShader), state.Has(GeometryConstants),
                     state.Has(GeometryViews), state.Has(GeometrySamplers));
        if (state.Has(Buffers)) {
            reissue.Buffers();
        }
        if (state.Has(InputLayout)) {
            reissue.InputLayout();
        }
        if (state.Has(Topology)) {
            reissue.Topology();
        }
        ReissueStage(reissue, BindStage::Pixel, state.Has(PixelShader), state.Has(PixelConstants),
                     state.Has(PixelViews), state.Has(PixelSamplers));
        if (state.Has(Rasterizer)) {
            reissue.Rasterizer();
        }
        if (state.Has(Scissors)) {
            reissue.Scissors();
        }
        if (state.Has(StreamOutput)) {
            reissue.StreamOutput();
        }
        if (state.Has(Viewports)) {
            reissue.Viewports();
        }
        ReissueStage(reissue, BindStage::Vertex, state.Has(VertexShader), state.Has(VertexConstants),
                     state.Has(VertexViews), state.Has(VertexSamplers));
        ReissueStage(reissue, BindStage::Hull, state.Has(HullShader), state.Has(HullConstants), state.Has(HullViews),
                     state.Has(HullSamplers));
        ReissueStage(reissue, BindStage::Domain, state.Has(DomainShader), state.Has(DomainConstants),
                     state.Has(DomainViews), state.Has(DomainSamplers));
        // The compute flags come from the extra mask, unlike those of the other stages.
        ReissueStage(reissue, BindStage::Compute, extra.Has(DirtyB::ComputeShader), extra.Has(DirtyB::ComputeConstants),
                     extra.Has(DirtyB::ComputeViews), extra.Has(DirtyB::ComputeSamplers));
        if (extra.Has(DirtyB::ComputeUavs)) {
            reissue.ComputeUavs();
        }
    }
    // Has to follow the last setter on both paths, so that the hardware device can tell these
    // calls from new state set by the application.
    hardware->SetReapplyingState(false);
}

}  // namespace yub
