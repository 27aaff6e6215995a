// The state a command list records: pipeline, root signatures and arguments, fixed-function state and targets. Most
// of it goes to the hardware list at once; root arguments, the topology and the scissors are kept dirty and sent just
// before the work that uses them, so that a draw with unchanged state sends nothing of them.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "driver/device/command_list/command_list.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/context_services.h"
#include "driver/pipeline/descriptor_layout.h"
#include "driver/pipeline/hwl/gfx_pipeline_desc.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/internal_ops.h"
#include "driver/pipeline/hwl/list_recorder.h"
#include "driver/pipeline/pipeline_record.h"
#include "support/bits.h"

namespace yub {
namespace {

// Keeps a copy of the state that a list has been given and turns it into calls on the hardware
// list. Setters compare with that copy where they can, then either send at once or set bits in
// dirty_, graphicsDirty_ and computeDirty_; PrepareDraw and the Apply methods send what is marked
// and clear the bits. Internal operations change hardware state behind the copy, so the Restore
// methods send or mark it again afterwards. A bundle notes the pipeline and signatures it starts
// from; the calling list installs these before the bundle runs and adopts the bundle's final state
// after it.
constexpr uint32_t kComputeSlot = DescriptorLayout::kComputeStage;
// The order in which the graphics layouts are bound.
constexpr std::array<uint32_t, 5> kGraphicsLayoutOrder = {0, 1, 2, 4, 3};
constexpr uint32_t kFirstPatchList = 33;
constexpr uint32_t kLastPatchList = 64;
constexpr uint32_t kIndexFormat32 = 42;

// The runtime's topologies below the patch lists, by their number: the class that a pipeline is made for, and the
// primitive type that the hardware draws (0 for none).
struct TopologyRow {
    uint32_t topology;
    HwlTopologyClass primitiveClass;
    uint32_t hwPrimitive;
};
using packets::PrimitiveType;
constexpr uint32_t Hw(PrimitiveType type) {
    return ToUnderlying(type);
}

constexpr TopologyRow kTopologies[] = {
    {0, kNoTopology, 0},
    {1, kPointTopology, Hw(PrimitiveType::PointList)},
    {2, kLineTopology, Hw(PrimitiveType::LineList)},
    {3, kLineTopology, Hw(PrimitiveType::LineStrip)},
    {4, kTriangleTopology, Hw(PrimitiveType::TriangleList)},
    {5, kTriangleTopology, Hw(PrimitiveType::TriangleStrip)},
    {10, kLineTopology, Hw(PrimitiveType::LineListAdjacency)},
    {11, kLineTopology, Hw(PrimitiveType::LineStripAdjacency)},
    {12, kTriangleTopology, Hw(PrimitiveType::TriangleListAdjacency)},
    {13, kTriangleTopology, Hw(PrimitiveType::TriangleStripAdjacency)},
};

const TopologyRow* FindTopology(uint32_t topology) {
    for (const TopologyRow& row : kTopologies) {
        if (row.topology == topology) {
            return &row;
        }
    }
    return nullptr;
}

// Shifting a 64-bit value by 64 is undefined, so a full count is handled apart. A count of 3 gives
// binary 111, and a count of 0 gives 0.
uint64_t LowBits64(uint32_t count) {
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// Subnormal values flush to a signed zero before they are truncated.
int32_t ToRectEdge(float value) {
    if (std::fabs(value) < std::numeric_limits<float>::min()) {
        return 0;
    }
    // Written as a negated comparison so that NaN lands here too and becomes the minimum;
    // converting NaN or an out-of-range float to an integer would be undefined.
    if (!(value > -2147483648.0f)) {
        return std::numeric_limits<int32_t>::min();
    }
    if (!(value < 2147483648.0f)) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

}  // namespace

uint32_t TopologyToPrimitiveClass(uint32_t topology) {
    if (topology >= kFirstPatchList && topology <= kLastPatchList) {
        return kPatchTopology;
    }
    const TopologyRow* row = FindTopology(topology);
    return row ? row->primitiveClass : kNoTopology;
}

uint32_t TopologyToHwPrimitive(uint32_t topology) {
    if (topology >= kFirstPatchList && topology <= kLastPatchList) {
        return Hw(PrimitiveType::Patch);
    }
    const TopologyRow* row = FindTopology(topology);
    return row ? row->hwPrimitive : 0;
}

uint32_t TopologyControlPoints(uint32_t topology) {
    // 33 stands for one control point and 64 for 32: topology 35 gives 35 - 32 = 3.
    return topology >= kFirstPatchList && topology <= kLastPatchList ? topology - (kFirstPatchList - 1) : 0;
}

HwlInternalOps& CommandList::InternalOps() const {
    return *context_.InternalOps(node_);
}

// The stencil reference shares a register word with bytes that come from the pipeline, so the word
// has to go again when either of them changes. The pipeline is a parameter because
// OnPipelineChange sends the word for the next pipeline while pipeline_ still holds the previous
// one.
void CommandList::SendDepthStencilWord(const PipelineRecord& pipeline) {
    gpuDevice_->WriteStencilRefMask(packets::kStencilReference.With(pipeline.depthStencilBytes, stencilReference_),
                                    *hwList_);
}

void CommandList::SetPipelineState(const PipelineRecord* pipeline) {
    if (!pipeline) {
        return;
    }
    // A list with the compute flag but not the direct flag ignores a graphics pipeline, without an
    // error.
    const bool computeOnly = (queueFlags_ & ToUnderlying(ddi::QueueFlag::Compute)) != 0 &&
                             (queueFlags_ & ToUnderlying(ddi::QueueFlag::Direct)) == 0;
    if (computeOnly && pipeline->Graphics(node_)) {
        return;
    }
    // Setting the current pipeline again sends nothing, even when an internal operation has
    // displaced it: kDirtyGraphicsPipeline stays set and PrepareDraw puts the pipeline back.
    if (pipeline == pipeline_) {
        return;
    }
    // The bundle's first pipeline; PrepareBundleExecution makes it the calling list's before the
    // bundle runs.
    if (!pipeline_ && IsBundle()) {
        bundleInitialPipeline_ = pipeline;
    }
    const PipelineRecord* previous = pipeline_;
    OnPipelineChange(previous, pipeline);
    if (HwlGfxPso* graphics = pipeline->Graphics(node_)) {
        hwList_->SetPipeline(graphics);
    } else if (HwlComputePso* compute = pipeline->Compute(node_)) {
        hwList_->SetComputePipeline(compute);
    }
    pipeline_ = pipeline;
    dirty_ &= ~kDirtyGraphicsPipeline;
    // Stages that the previous pipeline lacked may have arguments that no draw has sent yet, as a
    // draw sends only the stages of its pipeline. With stage bits 10001 before and 10111 now, in
    // binary, 00110 is added.
    if (previous && previous->Graphics(node_) && State(BindPoint::Graphics).signature && pipeline->Graphics(node_)) {
        const uint32_t added = pipeline->flags & ~previous->flags & PipelineRecord::kStageFlags;
        ApplyGraphicsRootArguments(added);
    }
}

// Handles the state that depends on a pipeline but is sent apart from it. The stencil word goes
// out once at most: sent records that a difference already caused it, so the graphics branch does
// not repeat it.
void CommandList::OnPipelineChange(const PipelineRecord* previous, const PipelineRecord* next) {
    bool sent = false;
    if (previous) {
        if (!next) {
            return;
        }
        if (previous->depthStencilBytes != next->depthStencilBytes) {
            SendDepthStencilWord(*next);
            sent = true;
        }
        if ((previous->flags ^ next->flags) & PipelineRecord::kRasterizerMultisample) {
            dirty_ |= kDirtyScissors;
        }
    }
    if (next->Graphics(node_)) {
        // A topology that was skipped for not matching the old pipeline may match this one, so it
        // is tried again.
        dirty_ |= kDirtyTopology;
        if (!sent) {
            SendDepthStencilWord(*next);
        }
    }
}

void CommandList::BindGraphicsLayouts(const DescriptorLayout* signature) {
    for (uint32_t slot : kGraphicsLayoutOrder) {
        hwList_->SetDescriptorLayout(slot, signature ? signature->HwLayout(slot) : nullptr);
    }
}

void CommandList::BindComputeLayout(const DescriptorLayout* signature) {
    hwList_->SetDescriptorLayout(kComputeSlot, signature ? signature->HwLayout(kComputeSlot) : nullptr);
}

bool CommandList::ChangeRootSignature(BindPoint bindPoint, const DescriptorLayout* signature) {
    BindPointState& state = State(bindPoint);
    if (signature == state.signature) {
        return false;
    }
    // Skipping BeginRootSignature for a bundle's first signature leaves its parameters unmarked,
    // so the bundle does not send zeros over arguments that the calling list has set.
    if (state.signature || !IsBundle()) {
        if (signature) {
            BeginRootSignature(bindPoint, *signature);
        }
    } else {
        state.bundleInitialSignature = signature;
    }
    state.signature = signature;
    return true;
}

void CommandList::SetGraphicsRootSignature(const DescriptorLayout* signature) {
    if (ChangeRootSignature(BindPoint::Graphics, signature)) {
        BindGraphicsLayouts(signature);
    }
}

void CommandList::SetComputeRootSignature(const DescriptorLayout* signature) {
    if (ChangeRootSignature(BindPoint::Compute, signature)) {
        BindComputeLayout(signature);
    }
}

void CommandList::BeginRootSignature(BindPoint bindPoint, const DescriptorLayout& signature) {
    BindPointState& state = State(bindPoint);
    // Only the parameters of the new signature are cleared and marked. The masks are assigned and
    // not merged, so bits beyond those parameters are dropped: a signature of 5 parameters gives
    // mask 31.
    const uint32_t count = std::min(signature.ClampedParameterCount(), kMaxRootParameters);
    for (uint32_t parameter = 0; parameter < count; ++parameter) {
        state.slots[parameter] = {};
    }
    if (bindPoint == BindPoint::Compute) {
        dirty_ |= kDirtyComputeRoot;
        computeDirty_ = LowBits64(count);
    } else {
        // Each stage has its own mask, since a parameter may be sent for one stage while another,
        // not in the current pipeline, still waits for it.
        graphicsDirty_.fill(LowBits64(count));
    }
    // Zeroed addresses match the zeroed slots. A kept address would make TakeRootViewAddress skip
    // the same view under the new signature and leave its slot empty.
    state.viewAddresses = {};
}

bool CommandList::CheckRootParameter(BindPoint bindPoint, uint32_t parameter, uint32_t offset, uint32_t count) {
    const DescriptorLayout* signature = State(bindPoint).signature;
    // The offset is tested first, so that the subtraction cannot wrap. Offset 60 with 5 words
    // fails, as 64 - 60 = 4. Without a signature only the fixed limits apply here;
    // MarkRootParameter then raises the error.
    const bool inside = parameter < kMaxRootParameters &&
                        (!signature || parameter < signature->ClampedParameterCount()) && offset <= kSlotWords &&
                        count <= kSlotWords - offset;
    if (!inside) {
        SetError(kInvalidArg);
    }
    return inside;
}

void CommandList::MarkRootParameter(BindPoint bindPoint, uint32_t parameter) {
    // The shift is defined only for parameters below 64, which CheckRootParameter has made certain
    // of.
    const uint64_t bit = uint64_t{1} << parameter;
    if (bindPoint == BindPoint::Compute) {
        computeDirty_ |= bit;
        dirty_ |= kDirtyComputeRoot;
    } else {
        for (uint64_t& mask : graphicsDirty_) {
            mask |= bit;
        }
    }
    if (!State(bindPoint).signature) {
        SetError(kInvalidArg);
    }
}

void CommandList::SetRootTable(BindPoint bindPoint, uint32_t parameter, uint64_t handle) {
    if (!CheckRootParameter(bindPoint, parameter, 0, 2)) {
        return;
    }
    std::array<uint32_t, kSlotWords>& slot = State(bindPoint).slots[parameter];
    // A table's slot holds the descriptor handle, low word first.
    constexpr size_t kHandleLowWord = 0;
    constexpr size_t kHandleHighWord = 1;
    // An equal handle is skipped. After BeginRootSignature the slot holds zeros with its dirty
    // bits set, so a first handle of 0 is still sent.
    if (slot[kHandleLowWord] == Low32(handle) && slot[kHandleHighWord] == High32(handle)) {
        return;
    }
    slot[kHandleLowWord] = Low32(handle);
    slot[kHandleHighWord] = High32(handle);
    MarkRootParameter(bindPoint, parameter);
}

void CommandList::SetRootDescriptor(BindPoint bindPoint, uint32_t parameter, const HwlShortDescriptor& descriptor) {
    if (!CheckRootParameter(bindPoint, parameter, 0, descriptor.size())) {
        return;
    }
    std::copy(descriptor.begin(), descriptor.end(), State(bindPoint).slots[parameter].begin());
    MarkRootParameter(bindPoint, parameter);
}

void CommandList::SetRootConstants(BindPoint bindPoint, uint32_t parameter, std::span<const uint32_t> values,
                                   uint32_t offset) {
    if (!CheckRootParameter(bindPoint, parameter, offset, static_cast<uint32_t>(values.size()))) {
        return;
    }
    uint32_t* words = State(bindPoint).slots[parameter].data() + offset;
    // Only the words given are compared, and an empty span counts as equal. Returning here leaves
    // dirty bits that are already set alone, so a pending send is not lost.
    if (std::equal(values.begin(), values.end(), words)) {
        return;
    }
    std::copy(values.begin(), values.end(), words);
    MarkRootParameter(bindPoint, parameter);
}

bool CommandList::TakeRootViewAddress(BindPoint bindPoint, uint32_t parameter, uint64_t address) {
    if (!CheckRootParameter(bindPoint, parameter, 0, 4)) {
        return false;
    }
    // The address is compared instead of the descriptor, which saves building one for an unchanged
    // view.
    uint64_t& known = State(bindPoint).viewAddresses[parameter];
    if (known == address) {
        return false;
    }
    known = address;
    return true;
}

void CommandList::SetRootBufferView(BindPoint bindPoint, uint32_t parameter, uint64_t address) {
    if (!TakeRootViewAddress(bindPoint, parameter, address)) {
        return;
    }
    constexpr uint32_t kElementSize = 16;
    constexpr uint32_t kNumberType = 3;
    // A root view carries an address but no length, so the range takes the largest size that 32
    // bits can give.
    const HwlBufferRange range = {.address = address, .offset = 0, .size = ~uint32_t{0}, .stride = 0};
    HwlShortDescriptor descriptor{};
    gpuDevice_->BuildBufferDescriptor(range, kElementSize, kNumberType, descriptor);
    SetRootDescriptor(bindPoint, parameter, descriptor);
}

void CommandList::SetRootConstantBufferView(BindPoint bindPoint, uint32_t parameter, uint64_t address) {
    if (!TakeRootViewAddress(bindPoint, parameter, address)) {
        return;
    }
    HwlShortDescriptor descriptor{};
    gpuDevice_->BuildConstantBufferDescriptor(address, descriptor);
    SetRootDescriptor(bindPoint, parameter, descriptor);
}

// Sends, for each stage in the mask, the parameters whose dirty bits are set, and clears those
// bits, also for parameters that the stage does not use. Stages outside the mask keep theirs until
// a pipeline with that stage comes.
void CommandList::ApplyGraphicsRootArguments(uint32_t stageMask) {
    const DescriptorLayout* signature = State(BindPoint::Graphics).signature;
    HwlGfxPso* graphics = pipeline_ ? pipeline_->Graphics(node_) : nullptr;
    for (uint32_t stage = 0; stage < kGraphicsStageSlots; ++stage) {
        if (!TestBit(stageMask, stage)) {
            continue;
        }
        uint64_t& mask = graphicsDirty_[stage];
        // Without a signature the bits stay set, as nothing tells where the values go.
        if (!signature) {
            continue;
        }
        while (mask != 0) {
            // The lowest set bit is the next parameter: mask 10010 gives 1, and clearing that bit
            // leaves 10000, which gives 4.
            const uint32_t parameter = static_cast<uint32_t>(std::countr_zero(mask));
            const DescriptorLayout::InputSlot& binding = signature->Slots()[parameter][stage];
            if (binding.Used()) {
                const auto& slot = State(BindPoint::Graphics).slots[parameter];
                hwList_->SetGraphicsRootValue(signature->HwLayout(stage), graphics, stage, binding.slotRecord,
                                              std::span(slot.data(), std::min(binding.dwords, kSlotWords)));
            }
            mask &= mask - 1;
        }
    }
}

void CommandList::ApplyComputeRootArguments() {
    // The flag lets a call without changed arguments leave at once; it is set together with bits
    // of computeDirty_ and cleared with them.
    if (!(dirty_ & kDirtyComputeRoot)) {
        return;
    }
    if (const DescriptorLayout* signature = State(BindPoint::Compute).signature) {
        for (uint64_t mask = computeDirty_; mask != 0; mask &= mask - 1) {
            const uint32_t parameter = static_cast<uint32_t>(std::countr_zero(mask));
            const DescriptorLayout::InputSlot& binding = signature->Slots()[parameter][kComputeSlot];
            if (binding.Used()) {
                const auto& slot = State(BindPoint::Compute).slots[parameter];
                hwList_->SetComputeRootValue(signature->HwLayout(kComputeSlot), binding.slotRecord,
                                             std::span(slot.data(), std::min(binding.dwords, kSlotWords)));
            }
        }
    }
    dirty_ &= ~kDirtyComputeRoot;
    computeDirty_ = 0;
}

void CommandList::ResetRootArguments() {
    // The hardware user data and the recorded slots are reset together and the dirty bits dropped,
    // so that both sides agree and nothing is pending. Lists that record no draw state skip the
    // graphics half.
    if (RecordsDrawState()) {
        hwList_->ResetGraphicsUserData();
        graphicsDirty_ = {};
        State(BindPoint::Graphics).slots = {};
        State(BindPoint::Graphics).viewAddresses = {};
    }
    hwList_->ResetComputeUserData();
    dirty_ &= ~kDirtyComputeRoot;
    computeDirty_ = 0;
    State(BindPoint::Compute).slots = {};
    State(BindPoint::Compute).viewAddresses = {};
}

void CommandList::SetPrimitiveTopology(uint32_t topology) {
    if (topology != topology_) {
        topology_ = topology;
        dirty_ |= kDirtyTopology;
    }
}

void CommandList::SendTopology() {
    // Nothing is sent when the topology's class differs from the pipeline's, for instance a patch
    // list under a triangle pipeline. PrepareDraw clears the dirty bit even so; a new topology or
    // a new graphics pipeline sets it again.
    if (pipeline_ && TopologyToPrimitiveClass(topology_) == pipeline_->topologyType) {
        hwList_->SetPrimitiveState(pipeline_->Graphics(node_), TopologyToHwPrimitive(topology_),
                                   TopologyControlPoints(topology_));
    }
}

void CommandList::SendViewports() {
    gpuDevice_->SetViewports(std::span(viewports_.data(), viewportEmitCount_), viewportClearCount_, *hwList_);
}

void CommandList::SetViewports(std::span<const ddi::Viewport> viewports) {
    const uint32_t count = std::min(static_cast<uint32_t>(viewports.size()), kMaxRectangles);
    // A single viewport of zero size is ignored: the viewports set before it stay in force.
    if (count == 1 && viewports[0].width == 0 && viewports[0].height == 0) {
        return;
    }
    // Before the first call after a start, all 16 slots are taken as filled. Setting 2 viewports
    // first clears 14; setting 1 next clears 1, and 3 after that clears none.
    const uint32_t previous = viewportsSet_ ? viewportCount_ : kMaxRectangles;
    viewportClearCount_ = previous > count ? previous - count : 0;
    viewportEmitCount_ = count;
    std::copy_n(viewports.begin(), count, viewports_.begin());
    viewportsSet_ = true;
    SendViewports();
    // The scissors are cut to the viewports when they are sent, so new viewports change them.
    dirty_ |= kDirtyScissors;
    viewportCount_ = count;
    for (uint32_t i = 0; i < count; ++i) {
        const ddi::Viewport& viewport = viewports[i];
        // Right and bottom edges come from the float sum, truncated once: x 10.5 and width 20.5
        // give left 10 and right 31.
        viewportRects_[i] = {ToRectEdge(viewport.x), ToRectEdge(viewport.y), ToRectEdge(viewport.x + viewport.width),
                             ToRectEdge(viewport.y + viewport.height)};
    }
}

void CommandList::SetScissors(std::span<const ddi::Rect> rectangles) {
    const uint32_t count = std::min(static_cast<uint32_t>(rectangles.size()), kMaxRectangles);
    scissorCount_ = count;
    scissorClearCount_ = kMaxRectangles - count;
    std::copy_n(rectangles.begin(), count, scissors_.begin());
    dirty_ |= kDirtyScissors;
}

void CommandList::ApplyScissors() {
    const uint32_t common = std::min(scissorCount_, viewportCount_);
    const uint32_t count = std::max(scissorCount_, viewportCount_);
    std::array<ddi::Rect, kMaxRectangles> sent;
    for (uint32_t i = 0; i < count; ++i) {
        const ddi::Rect& scissor = scissors_[i];
        const ddi::Rect& viewport = viewportRects_[i];
        if (i < common) {
            // The intersection of both: a scissor from 0 to 500 and a viewport from 100 to 300
            // give 100 to 300.
            sent[i] = {std::max(scissor.left, viewport.left), std::max(scissor.top, viewport.top),
                       std::min(scissor.right, viewport.right), std::min(scissor.bottom, viewport.bottom)};
        } else {
            sent[i] = scissorCount_ > viewportCount_ ? scissor : viewport;
        }
    }
    gpuDevice_->SetScissors(std::span(sent.data(), scissorCount_), scissorClearCount_, *hwList_);
}

void CommandList::SetBlendFactor(const float* factor) {
    std::array<float, 4> values{};
    if (factor) {
        std::copy_n(factor, 4, values.begin());
    }
    gpuDevice_->WriteBlendConstants(values, *hwList_);
}

void CommandList::SetStencilReference(uint32_t reference) {
    // Compared after masking, as only the masked bits are stored; a reference that differs just
    // above them changes nothing.
    if ((reference & packets::kStencilAllBits) == stencilReference_) {
        return;
    }
    stencilReference_ = reference & packets::kStencilAllBits;
    // Without a pipeline the value is only kept, and the first graphics pipeline sends it.
    if (pipeline_) {
        SendDepthStencilWord(*pipeline_);
    }
}

void CommandList::SetRenderTargets(uint32_t count, const ddi::CpuDescriptor* views, bool singleRange) {
    const uint32_t size = std::min(gpuDevice_->RenderTargetDescriptorSize(), kMaxDescriptorBytes);
    count = views ? std::min(count, kRenderTargetSlots) : 0;
    const bool send = RecordsDrawState();
    for (uint32_t slot = 0; slot < kRenderTargetSlots; ++slot) {
        std::array<std::byte, kMaxDescriptorBytes>& target = renderTargets_[slot];
        // Slots past the count are zeroed and sent too, so that targets of an earlier call do not
        // stay bound. The copies also let RestoreGraphicsState bind the targets again after an
        // internal operation.
        target = {};
        if (slot < count) {
            // With a single range the descriptors lie one after another from the first one: slot 3
            // is read at 3 times the descriptor size. Otherwise each slot has its own pointer,
            // where null leaves the slot zeroed.
            const auto* source = singleRange ? static_cast<const std::byte*>(views[0]) + slot * size
                                             : static_cast<const std::byte*>(views[slot]);
            if (source) {
                std::memcpy(target.data(), source, size);
            }
        }
        if (send) {
            gpuDevice_->SetRenderTargets(std::span(target.data(), size), slot, 1, *hwList_);
        }
    }
    if (count != 0) {
        hwList_->RefreshBlendOptimisation(true);
    }
}

void CommandList::SetDepthStencilView(const void* descriptor) {
    if (!RecordsDrawState()) {
        return;
    }
    SendDepthStencilView(descriptor);
    if (descriptor) {
        // Copied, since RestoreGraphicsState reads the descriptor later, when the caller's memory
        // may hold something else.
        std::memcpy(depthStencilCopy_.data(), descriptor,
                    std::min(gpuDevice_->DepthStencilDescriptorSize(), kMaxDescriptorBytes));
        depthStencilView_ = depthStencilCopy_.data();
    } else {
        depthStencilView_ = nullptr;
    }
}

void CommandList::ForgetDepthStencilView() {
    if (RecordsDrawState()) {
        SendDepthStencilView(nullptr);
        depthStencilView_ = nullptr;
    }
}

void CommandList::SendDepthStencilView(const void* descriptor) {
    gpuDevice_->SetDepthStencilView(descriptor, *hwList_);
    depthStateSent_ = true;
}

void CommandList::EnsureDepthState() {
    if (!depthStateSent_ && RecordsDrawState()) {
        SendDepthStencilView(nullptr);
    }
}

void CommandList::SetIndexBuffer(const ddi::IndexBufferView* view) {
    if (!RecordsDrawState()) {
        return;
    }
    HwlIndexBufferRecord record;
    if (view) {
        // The view gives bytes and the record takes a count of indices: 1000 bytes hold 250 at 32
        // bits or 500 at 16. Formats other than 42 count as 16-bit.
        const bool wide = view->format == static_cast<ddi::DxgiFormat>(kIndexFormat32);
        record = {.typeCode = wide ? HwlIndexBufferRecord::k32Bit : HwlIndexBufferRecord::k16Bit,
                  .address = view->address,
                  .count = view->size / (wide ? 4 : 2)};
    }
    if (record == indexBuffer_) {
        return;
    }
    indexBuffer_ = record;
    gpuDevice_->SetIndexBuffer(record, *hwList_);
}

void CommandList::SetVertexBuffers(const ddi::VertexBufferView* views, uint32_t first, uint32_t count) {
    // The test of first keeps the subtraction below from wrapping; first 30 with 5 views then
    // gives 2 slots, 30 and 31.
    if (!RecordsDrawState() || count == 0 || first >= kVertexBufferSlots) {
        return;
    }
    count = std::min(count, kVertexBufferSlots - first);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = first + i;
        HwlVertexBufferRecord& known = vertexBuffers_[slot];
        HwlShortDescriptor descriptor{};
        if (views && views[i].address != 0) {
            const ddi::VertexBufferView& view = views[i];
            if (known.address == view.address && known.size == view.size && known.stride == view.stride) {
                continue;
            }
            gpuDevice_->BuildVertexBufferDescriptor(
                {.address = view.address, .size = view.size, .stride = std::max(view.stride, 1u)}, descriptor);
            // Holds the stride as the caller gave it, not the raised value: the comparison above
            // uses the caller's stride, and a view of stride 0 would otherwise be sent on each
            // call.
            known = {.address = view.address, .size = view.size, .stride = view.stride};
        } else {
            // A missing view or a zero address gives the slot an empty descriptor, and forgets the
            // record so that the next real view is sent.
            gpuDevice_->BuildVertexBufferDescriptor({.stride = 1}, descriptor);
            known = {};
        }
        gpuDevice_->SetVertexBuffer(descriptor, slot, *hwList_);
    }
}

void CommandList::SetStreamOutputTargets(const ddi::StreamOutputBufferView* views, uint32_t first, uint32_t count) {
    constexpr uint32_t kMaxTargets = 4;
    count = std::min(count, kMaxTargets);
    std::array<HwlStreamOutTarget, kMaxTargets> targets{};
    HwlGpuServices& builder = *context_.GpuDevice(0);
    for (uint32_t i = 0; i < count; ++i) {
        std::array<uint32_t, 6> words{};
        if (views) {
            static_assert(sizeof(ddi::StreamOutputBufferView) == sizeof words);
            std::memcpy(words.data(), &views[i], sizeof words);
        }
        builder.BuildStreamOutTarget(words, targets[i]);
    }
    gpuDevice_->SetStreamOutTargets(std::span(targets.data(), count), first, *hwList_);
}

void CommandList::SetDescriptorHeap(ddi::DescriptorHeapType type, DescriptorHeap* heap) {
    if (ToIndex(type) < heaps_.size()) {
        heaps_[ToIndex(type)] = heap;
    }
}

// A pipeline must be set, as pipeline_ is read without a test. A displaced pipeline goes back
// before the root arguments, since those are laid out by the pipeline in the hardware list.
void CommandList::PrepareDraw() {
    EnsureDepthState();
    if (dirty_ & kDirtyGraphicsPipeline) {
        hwList_->SetPipeline(pipeline_->Graphics(node_));
        dirty_ &= ~kDirtyGraphicsPipeline;
    }
    if (dirty_ & kDirtyTopology) {
        SendTopology();
        dirty_ &= ~kDirtyTopology;
    }
    if (dirty_ & kDirtyScissors) {
        ApplyScissors();
        dirty_ &= ~kDirtyScissors;
    }
    ApplyGraphicsRootArguments(pipeline_->flags & PipelineRecord::kStageFlags);
}

// Puts back what an internal draw changed, from the copies this object keeps. Targets, stencil
// word, viewports, pipeline and topology go out at once; scissors and root arguments are marked
// dirty and wait for the next draw.
void CommandList::RestoreGraphicsState() {
    gpuDevice_->SetInternalOpMode(*hwList_, false);
    const uint32_t size = std::min(gpuDevice_->RenderTargetDescriptorSize(), kMaxDescriptorBytes);
    if (RecordsDrawState()) {
        for (uint32_t slot = 0; slot < kRenderTargetSlots; ++slot) {
            gpuDevice_->SetRenderTargets(std::span(renderTargets_[slot].data(), size), slot, 1, *hwList_);
        }
        SendDepthStencilView(depthStencilView_);
    }
    if (pipeline_) {
        SendDepthStencilWord(*pipeline_);
    }
    SendViewports();
    // The internal operation also set its own scissors.
    dirty_ |= kDirtyScissors;
    if (pipeline_ && pipeline_->Graphics(node_)) {
        hwList_->SetPipeline(pipeline_->Graphics(node_));
        dirty_ &= ~kDirtyGraphicsPipeline;
        SendTopology();
    }
    if (const DescriptorLayout* signature = State(BindPoint::Graphics).signature) {
        const uint64_t all = LowBits64(signature->ClampedParameterCount());
        // The operation drew with stages of its own: the vertex and pixel stages' arguments go again.
        graphicsDirty_[ToUnderlying(GfxStage::Vertex)] |= all;
        graphicsDirty_[ToUnderlying(GfxStage::Pixel)] |= all;
    }
    hwList_->RefreshBlendOptimisation(true);
}

void CommandList::RestoreComputeState() {
    if (!IsCopyList()) {
        gpuDevice_->SetInternalOpMode(*hwList_, false);
    }
    if (pipeline_ && pipeline_->Compute(node_)) {
        hwList_->SetComputePipeline(pipeline_->Compute(node_));
    } else if (pipeline_ && pipeline_->Graphics(node_)) {
        // The operation's compute pipeline took the list's graphics pipeline out of the hardware list, whose layout
        // the next draw writes its root arguments and vertex buffers by: the draw sets it again.
        dirty_ |= kDirtyGraphicsPipeline;
    }
    // The internal operation may have written any of the compute user data.
    if (const DescriptorLayout* signature = State(BindPoint::Compute).signature) {
        dirty_ |= kDirtyComputeRoot;
        computeDirty_ |= LowBits64(signature->ClampedParameterCount());
    }
}

// Runs on the calling list before a bundle. The bundle's draws rely on state that this list has
// recorded, so the pipeline, scissors and root arguments still dirty here are sent now and not
// left to this list's next draw.
void CommandList::PrepareBundleExecution(const CommandList& bundle) {
    if (bundle.bundleInitialPipeline_ && bundle.bundleInitialPipeline_ != pipeline_) {
        if (HwlGfxPso* graphics = bundle.bundleInitialPipeline_->Graphics(node_)) {
            hwList_->SetPipeline(graphics);
        }
        pipeline_ = bundle.bundleInitialPipeline_;
        dirty_ &= ~kDirtyGraphicsPipeline;
    }
    const bool graphics = pipeline_ && pipeline_->Graphics(node_);
    if (graphics) {
        // The bundle may draw before this list has bound a depth target, so the depth registers
        // are written here.
        EnsureDepthState();
    }
    if (graphics && (dirty_ & kDirtyGraphicsPipeline)) {
        hwList_->SetPipeline(pipeline_->Graphics(node_));
        dirty_ &= ~kDirtyGraphicsPipeline;
    }
    if (graphics && (dirty_ & kDirtyScissors)) {
        ApplyScissors();
        dirty_ &= ~kDirtyScissors;
    }
    const DescriptorLayout* graphicsSignature = bundle.State(BindPoint::Graphics).bundleInitialSignature;
    // Installing the signature zeroes its slots and marks them dirty, so it has to come before the
    // arguments are applied.
    if (graphicsSignature && graphicsSignature != State(BindPoint::Graphics).signature) {
        SetGraphicsRootSignature(graphicsSignature);
    }
    if (pipeline_) {
        ApplyGraphicsRootArguments(pipeline_->flags & PipelineRecord::kStageFlags);
    }
    const DescriptorLayout* computeSignature = bundle.State(BindPoint::Compute).bundleInitialSignature;
    if (computeSignature && computeSignature != State(BindPoint::Compute).signature) {
        SetComputeRootSignature(computeSignature);
    }
    ApplyComputeRootArguments();
}

// Makes the calling list's records match what the bundle left behind, so that later setters
// compare against the right values. Slots are copied, not sent; only a changed signature has its
// layouts bound again.
void CommandList::AdoptBundleState(const CommandList& bundle) {
    if (const DescriptorLayout* signature = bundle.State(BindPoint::Graphics).signature) {
        BindPointState& state = State(BindPoint::Graphics);
        if (signature != state.signature) {
            if (IsBundle() && !state.signature) {
                state.bundleInitialSignature = signature;
            } else {
                BeginRootSignature(BindPoint::Graphics, *signature);
            }
            state.signature = signature;
            BindGraphicsLayouts(signature);
        }
        // Comes after BeginRootSignature, because that zeroes the slots and marks them all, and
        // the copy has to overwrite both.
        CopyBindPointState(BindPoint::Graphics, bundle);
    }
    if (const DescriptorLayout* signature = bundle.State(BindPoint::Compute).signature) {
        SetComputeRootSignature(signature);
        State(BindPoint::Compute).slots = bundle.State(BindPoint::Compute).slots;
        dirty_ = bundle.dirty_;
        computeDirty_ = bundle.computeDirty_;
        graphicsDirty_ = bundle.graphicsDirty_;
    }
    topology_ = bundle.topology_;
    stencilReference_ = bundle.stencilReference_;
    if (bundle.pipeline_) {
        pipeline_ = bundle.pipeline_;
    }
}

void CommandList::CopyBindPointState(BindPoint bindPoint, const CommandList& source) {
    State(bindPoint).slots = source.State(bindPoint).slots;
    if (bindPoint == BindPoint::Graphics) {
        vertexBuffers_ = source.vertexBuffers_;
        indexBuffer_ = source.indexBuffer_;
    }
    // The dirty state is copied as a whole, the bits of the other bind point among them, whichever
    // bind point was asked for.
    dirty_ = source.dirty_;
    graphicsDirty_ = source.graphicsDirty_;
    computeDirty_ = source.computeDirty_;
}

// Needs a hardware list, as it unbinds the layouts in it. The sticky error is left for Reset to
// clear.
void CommandList::ClearState() {
    pipeline_ = nullptr;
    bundleInitialPipeline_ = nullptr;
    topology_ = 0;
    stencilReference_ = 0;
    viewportCount_ = 0;
    scissorCount_ = 0;
    scissorClearCount_ = 0;
    scissors_ = {};
    viewportRects_ = {};
    for (BindPointState& state : bindPoints_) {
        state.signature = nullptr;
        state.bundleInitialSignature = nullptr;
    }
    BindGraphicsLayouts(nullptr);
    BindComputeLayout(nullptr);
    flushDone_ = false;
    renderTargets_ = {};
    depthStencilView_ = nullptr;
    depthStencilCopy_ = {};
    depthStateSent_ = false;
    // Makes the next SetViewports clear all the slots that it does not fill.
    viewportsSet_ = false;
    viewportEmitCount_ = 0;
    viewportClearCount_ = 0;
    viewports_ = {};
    for (BindPointState& state : bindPoints_) {
        state.slots = {};
        state.viewAddresses = {};
    }
    vertexBuffers_ = {};
    indexBuffer_ = kNoIndexBuffer;
    dirty_ = 0;
    graphicsDirty_ = {};
    computeDirty_ = 0;
    presenting_ = false;
}

}  // namespace yub
