/*
 * Passes a recorder's calls on to a hardware command list, after checking the arguments that the
 * list takes by reference or that need a place in the user data. Most recording calls return
 * nothing, so a refused one is left out of the list and its error is kept until Close reports it;
 * Reset clears it. Pools and other recorders arrive as base classes and are cast down without a
 * check, so they must be of the kinds defined here.
 */
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"

#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/queue_submitter.h"
#include "driver/pipeline/hwl/services/hwl_services.h"

namespace yub {
namespace {

HwlStream StreamOf(const HwlCmdList& list) {
    return static_cast<HwlStream>(list.CurrentStream());
}

uint32_t CapabilitiesOf(const HwlCmdList& list) {
    return list.IsChained() ? uint32_t{HwlListRecorder::kCapabilityChaining} : 0u;
}

// Where a root argument goes, by the layout's record of the parameter; none for a record that the layout did not
// place.
bool PlaceOf(const HwlDescriptorLayout* layout, uint32_t parameter, HwlRootPlace& place) {
    // The parameter indexes the slot table directly, so a number past its end is refused before
    // the table is read.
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

// Kept apart from the constructor, which could not return the failure of this step.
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
    // The caller owns the recorder from here on and ends it with Release; without a list no
    // recorder is made.
    return list ? New<HwlCmdListRecorder>(std::move(list), desc.listType).release() : nullptr;
}

// The base class is initialised first, so it reads the list while the parameter still holds it.
// The member owned_ is declared before list_, which can therefore take its pointer.
HwlCmdListRecorder::HwlCmdListRecorder(UniquePtr<HwlCmdList> list, HwlListType type)
    : HwlListRecorder(type, StreamOf(*list), CapabilitiesOf(*list)), owned_(std::move(list)), list_(owned_.get()) {}

// Here owned_ stays null, so destroying the recorder leaves the list alive; the list must outlive
// the recorder.
HwlCmdListRecorder::HwlCmdListRecorder(HwlCmdList& list, HwlListType type)
    : HwlListRecorder(type, StreamOf(list), CapabilitiesOf(list)), list_(&list) {}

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

// Clears the stored failure first, so that Close reports only what goes wrong from here on.
HResult HwlCmdListRecorder::Reset(HwlListPool* pool) {
    error_ = kOk;
    if (!pool) {
        return kInvalidArg;
    }
    return ToHresult(list_->Reset(&static_cast<HwlChunkListPool&>(*pool).Chunks()));
}

HResult HwlCmdListRecorder::Close() {
    // The list is closed even when an earlier call has failed; that earlier failure then goes
    // before the list's own result.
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

void HwlCmdListRecorder::SetPipeline(HwlGfxPso* pipeline) {
    if (!pipeline) {
        // The list is not called at all, so the refused pipeline changes nothing in it; the
        // failure shows only at Close.
        Fail(kInvalidArg);
        return;
    }
    list_->SetPipeline(*pipeline);
}

void HwlCmdListRecorder::SetComputePipeline(HwlComputePso* pipeline) {
    if (!pipeline) {
        Fail(kInvalidArg);
        return;
    }
    list_->SetComputePipeline(*pipeline);
}

// The values go to the user data of the hardware stage that runs the stage in the pipeline; the stream-output
// table's address is read at the vertex stage's base.
void HwlCmdListRecorder::SetGraphicsRootValue(HwlDescriptorLayout* layout, HwlGfxPso* pipeline, uint32_t stage,
                                              uint32_t parameter, std::span<const uint32_t> values) {
    HwlRootPlace place;
    // PlaceOf also proves that the layout is not null and the parameter is in range, on which the
    // read of the slot below rests.
    if (stage >= kGfxStageCount || !PlaceOf(layout, parameter, place)) {
        Fail(kInvalidArg);
        return;
    }
    uint32_t base = 0;
    if (layout->Slots()[parameter].kind == LayoutKind::StreamOutTable) {
        base = HwlCmdList::kApiVsUserDataBase;
    } else if (pipeline) {
        base = pipeline->GetUserDataBase(static_cast<GfxStage>(stage));
    }
    // A base of 0 means that no user data was found for the stage, for example because no pipeline
    // is set. An argument with a spill offset can still be recorded then, but one that lives in
    // registers alone has nowhere to go.
    if (place.spillOffset == HwlRootPlace::kNotSpilled && base == 0) {
        Fail(kInvalidArg);
        return;
    }
    list_->SetGraphicsRootValue(stage, base, place, values);
}

void HwlCmdListRecorder::SetComputeRootValue(HwlDescriptorLayout* layout, uint32_t parameter,
                                             std::span<const uint32_t> values) {
    // No base is looked up: the place in the layout is all that a compute argument needs.
    HwlRootPlace place;
    if (!PlaceOf(layout, parameter, place)) {
        Fail(kInvalidArg);
        return;
    }
    list_->SetComputeRootValue(place, values);
}

void HwlCmdListRecorder::RefreshBlendOptimisation(bool force) {
    list_->RefreshBlendOptimisation(force);
}

void HwlCmdListRecorder::SetPrimitiveState(HwlGfxPso* pipeline, uint32_t primitive, uint32_t controlPoints) {
    if (!pipeline) {
        Fail(kInvalidArg);
        return;
    }
    list_->SetPrimitiveState(*pipeline, primitive, controlPoints);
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
    // A refused bundle leaves its status, turned into an HResult, for Close to report.
    if (const HwlStatus status = list_->ExecuteBundle(ListOf(bundle), markers); status != HwlStatus::Ok) {
        Fail(ToHresult(status));
    }
}

void HwlCmdListRecorder::PatchRecordedPackets(const HwlSlotRecord& record) {
    // Only the fence part is handed on; the slot number is not used here.
    list_->TakeSubmitFence(record.fence);
}

void HwlCmdListRecorder::ExecuteChained(HwlListRecorder& next) {
    list_->ExecuteChained(ListOf(next));
}

void HwlCmdListRecorder::ClearChain(HwlStream stream) {
    list_->ClearChain(ToUnderlying(stream));
}

}  // namespace yub
