// The frame of every draw and dispatch: when it is skipped, what is brought up to date before the hardware layer
// writes it, and what is counted afterwards.

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/usage_tracker.h"

namespace yub {

// Resources that are kept from draws are never drawn into outputs that are not.
void DeviceBase::RunDraw(DrawKind kind, const DrawArguments& arguments) {
    if (policies_.Has(ResourcePolicy::KeepFlaggedFromDraws) && bindings_.unflaggedOutputCount > 0) {
        for (uint32_t stage = 0; stage < ToUnderlying(BindStage::Compute); ++stage) {
            if (bindings_.stages[stage].flaggedViewCount > 0) {
                return;
            }
        }
    }
    PrepareDispatch();
    if (UsageTracker* tracker = Tracker()) {
        tracker->ResolvePending();
    }
    WriteDraw(kind, arguments);
    AfterDraw();
}

void DeviceBase::Draw(uint32_t vertexCount, uint32_t firstVertex) {
    RunDraw(DrawKind::Draw, {.words = {vertexCount, firstVertex}});
}

void DeviceBase::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, uint32_t baseVertex) {
    RunDraw(DrawKind::DrawIndexed, {.words = {indexCount, firstIndex, baseVertex}});
}

void DeviceBase::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
                               uint32_t firstInstance) {
    RunDraw(DrawKind::DrawInstanced, {.words = {vertexCount, instanceCount, firstVertex, firstInstance}});
}

void DeviceBase::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex,
                                      uint32_t baseVertex, uint32_t firstInstance) {
    RunDraw(DrawKind::DrawIndexedInstanced,
            {.words = {indexCount, instanceCount, firstIndex, baseVertex, firstInstance}});
}

void DeviceBase::DrawAuto() {
    RunDraw(DrawKind::DrawAuto, {});
}

bool DeviceBase::SkipsFlaggedDispatch() const {
    return policies_.Has(ResourcePolicy::KeepFlaggedFromDraws) && bindings_.unflaggedComputeUavCount > 0 &&
           bindings_.Stage(BindStage::Compute).flaggedViewCount > 0;
}

// A dispatch brings no saved or dirty state up to date beyond what the compute preparation does.
void DeviceBase::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
    if (SkipsFlaggedDispatch() || !bindings_.Stage(BindStage::Compute).shader || x == 0 || y == 0 || z == 0) {
        return;
    }
    PrepareDispatch();
    if (UsageTracker* tracker = Tracker()) {
        tracker->ResolvePending();
    }
    WriteDraw(DrawKind::Dispatch, {.words = {x, y, z}});
    AfterDraw();
}

// The argument buffer counts as used for the time of the dispatch.
void DeviceBase::RunIndirectDispatch(DrawKind kind, DeviceResource* arguments, uint32_t offset) {
    if (SkipsFlaggedDispatch() || !bindings_.Stage(BindStage::Compute).shader) {
        return;
    }
    ReissueState();
    if (dirtyA_ != 0 || dirtyB_ != 0) {
        EmitState();
    }
    UsageTracker* tracker = Tracker();
    Subresource* first = arguments ? arguments->GetSubresource(0) : nullptr;
    if (!tracker) {
        FlushPendingResource(arguments);
    } else {
        if (first) {
            tracker->AddSubresourceUsage(*first, UsageKind::IndirectArguments, 0);
        }
        tracker->ResolvePending();
    }
    WriteDraw(kind, {.buffer = arguments, .offset = offset});
    AfterDraw();
    if (tracker && first) {
        tracker->RemoveSubresourceUsage(*first, UsageKind::IndirectArguments, 0);
    }
}

void DeviceBase::DispatchIndirect(DeviceResource* arguments, uint32_t offset) {
    RunIndirectDispatch(DrawKind::DispatchIndirect, arguments, offset);
}

void DeviceBase::DispatchIndirectSecond(DeviceResource* arguments, uint32_t offset) {
    RunIndirectDispatch(DrawKind::DispatchIndirectSecond, arguments, offset);
}

void DeviceBase::DispatchIndirectThird(DeviceResource* arguments, uint32_t offset) {
    RunIndirectDispatch(DrawKind::DispatchIndirectThird, arguments, offset);
}

}  // namespace yub
