#include "driver/pipeline/hwl/services/cmd_list_recorder.h"

#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/queue_submitter.h"
#include "driver/pipeline/hwl/services/hwl_services.h"
#include "support/not_built.h"

namespace yub {
namespace {

HwlListStream StreamOf(const HwlCmdList& list) {
    return static_cast<HwlListStream>(list.CurrentStream());
}

uint32_t CapabilitiesOf(const HwlCmdList& list) {
    return list.IsChained() ? uint32_t{HwlListRecorder::kCapabilityChaining} : 0u;
}

// Where a root argument goes, by the layout's record of the parameter; none for a record that the layout did not
// place.
bool PlaceOf(const HwlDescriptorLayout* layout, uint32_t parameter, HwlRootPlace& place) {
    if (!layout || parameter >= HwlDescriptorLayout::kSlotCount) {
        return false;
    }
    const LayoutSlot& slot = layout->Slots()[parameter];
    if (slot.userDataOffset == LayoutSlot::kUnplaced) {
        return false;
    }
    place = {.userDataOffset = slot.userDataOffset, .spillOffset = slot.spillOffset};
    return true;
}

}  // namespace

HwlChunkListPool::HwlChunkListPool(HwlDeviceServices& owner, uint32_t chunkSize, bool bundles, uint32_t gpu)
    : HwlListPool(owner, chunkSize, bundles, gpu),
      pool_(owner.Context(), chunkSize, bundles ? uint32_t{HwlChunkPool::Bundle} : 0u, 0, gpu) {}

HResult HwlChunkListPool::Init() {
    return pool_.CreateSubAllocators();
}

void HwlChunkListPool::Recycle() {
    pool_.Recycle();
}

HwlCmdListRecorder* HwlCmdListRecorder::Create(HwlGpuDevice& device, const HwlRecorderDesc& desc) {
    if (!desc.pool) {
        return nullptr;
    }
    HwlChunkPool& pool = static_cast<HwlChunkListPool&>(*desc.pool).Chunks();
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(device, &pool, ToUnderlying(desc.listType), desc.initMode);
    return list ? New<HwlCmdListRecorder>(std::move(list), desc.listType).release() : nullptr;
}

HwlCmdListRecorder::HwlCmdListRecorder(UniquePtr<HwlCmdList> list, HwlListType type)
    : HwlListRecorder(type, StreamOf(*list), CapabilitiesOf(*list)), list_(std::move(list)) {}

void HwlCmdListRecorder::Fail(HResult result) {
    if (error_ == kOk) {
        error_ = result;
    }
}

void HwlCmdListRecorder::Release() {
    Delete(this);
}

// The list starts recording when it is made, and again at each reset.
HResult HwlCmdListRecorder::Begin() {
    return list_->GetState() == HwlCmdStreams::State::Recording ? kOk : ToHresult(list_->Open());
}

HResult HwlCmdListRecorder::Reset(HwlListPool* pool) {
    error_ = kOk;
    if (!pool) {
        return kInvalidArg;
    }
    return ToHresult(list_->Reset(&static_cast<HwlChunkListPool&>(*pool).Chunks()));
}

HResult HwlCmdListRecorder::Close() {
    const HResult closed = ToHresult(list_->Close());
    return error_ != kOk ? error_ : closed;
}

void HwlCmdListRecorder::SetDescriptorLayout(uint32_t stage, HwlDescriptorLayout* layout) {
    if (stage >= kHwlStageIndices) {
        Fail(kInvalidArg);
        return;
    }
    list_->SetDescriptorLayout(stage, layout);
}

void HwlCmdListRecorder::SetPipeline(HwlGfxPso*) {
    Fail(NOT_BUILT("binding graphics pipelines on the hardware command list"));
}

void HwlCmdListRecorder::SetComputePipeline(HwlComputePso* pipeline) {
    if (!pipeline) {
        Fail(kInvalidArg);
        return;
    }
    list_->SetComputePipeline(*pipeline);
}

void HwlCmdListRecorder::SetGraphicsRootValue(HwlDescriptorLayout*, HwlGfxPso*, uint32_t, uint32_t,
                                              std::span<const uint32_t>) {
    Fail(NOT_BUILT("graphics root arguments, which need the user-data bases of graphics pipelines"));
}

void HwlCmdListRecorder::SetComputeRootValue(HwlDescriptorLayout* layout, uint32_t parameter,
                                             std::span<const uint32_t> values) {
    HwlRootPlace place;
    if (!PlaceOf(layout, parameter, place)) {
        Fail(kInvalidArg);
        return;
    }
    list_->SetComputeRootValue(place, values);
}

// The codes come from a bound graphics pipeline, and none can be bound yet.
void HwlCmdListRecorder::RefreshBlendOptimisation(bool) {}

void HwlCmdListRecorder::SetPrimitiveState(HwlGfxPso*, uint32_t, uint32_t) {
    Fail(NOT_BUILT("the primitive state of graphics pipelines"));
}

void HwlCmdListRecorder::Draw(uint32_t vertices, uint32_t instances, uint32_t firstVertex, uint32_t firstInstance,
                              bool predicated) {
    list_->Draw(vertices, instances, firstVertex, firstInstance, predicated);
}

void HwlCmdListRecorder::DrawIndexed(uint32_t indices, uint32_t instances, uint32_t firstIndex, int32_t baseVertex,
                                     uint32_t firstInstance, bool predicated) {
    list_->DrawIndexed(indices, instances, firstIndex, baseVertex, firstInstance, predicated);
}

void HwlCmdListRecorder::Dispatch(uint32_t x, uint32_t y, uint32_t z, bool predicated) {
    list_->Dispatch(x, y, z, predicated);
}

void HwlCmdListRecorder::ResetGraphicsUserData() {
    list_->ResetGraphicsUserData();
}

void HwlCmdListRecorder::ResetComputeUserData() {
    list_->ResetComputeUserData();
}

// Markers live in the bundle's slots, which the calling list takes over.
void HwlCmdListRecorder::ExecuteBundle(HwlListRecorder& bundle, bool markers) {
    if (const HwlStatus status = list_->ExecuteBundle(ListOf(bundle), markers); status != HwlStatus::Ok) {
        Fail(ToHresult(status));
    }
}

void HwlCmdListRecorder::PatchRecordedPackets(const HwlSlotRecord& record) {
    list_->TakeSubmitFence(record.fence);
}

void HwlCmdListRecorder::ExecuteChained(HwlListRecorder& next) {
    list_->ExecuteChained(ListOf(next));
}

void HwlCmdListRecorder::ClearChain(HwlListStream stream) {
    list_->ClearChain(ToUnderlying(stream));
}

}  // namespace yub
