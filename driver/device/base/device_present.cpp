// The generation-independent frame of draws and presents: what is counted after a draw, which surface a present
// shows, how its work is flushed and handed to the runtime, and how many presented frames may be in flight.

#include <algorithm>

#include "driver/core/log/debug_log.h"
#include "driver/core/system/timing.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/view.h"

namespace yub {
namespace {

constexpr uint32_t kPresentRingSize = 3;

ddi::AllocationHandle HandleOf(const Subresource* subresource) {
    return subresource && subresource->Allocation() ? subresource->Allocation()->GetAllocationHandle() : 0;
}

bool IsFlaggedSource(const DeviceResource& resource) {
    return resource.Flags() & resource_flag::kFlagged;
}

}  // namespace

void DeviceBase::CountDraws(DeviceCmdBuf& buffer, uint32_t count) {
    drawsSinceFlush_ += count;
    const uint32_t limit = Settings().flushAfterDraws;
    if (limit != 0 && drawsSinceFlush_ >= limit) {
        buffer.Flush(FlushReason::DrawLimit);
        drawsSinceFlush_ = 0;
    }
}

void DeviceBase::AfterDraw() {
    CountDraws(*CmdBuf(CmdBufSlot::Main), 1);
    noDrawSincePresent_ = false;
    drawSeen_ = true;
}

// What the draws since the last copy, resolve or present wrote: the bound output, unordered-access and depth-stencil
// views and the stream-output targets.
void DeviceBase::NoteDrawWrites() {
    if (!drawSeen_) {
        return;
    }
    for (uint32_t slot = 0; slot < std::min(bindings_.outputCount, BindingState::kOutputSlots); ++slot) {
        if (View* view = bindings_.outputs[slot]) {
            view->MarkWritten();
        }
    }
    for (uint32_t slot = 0; slot < std::min(bindings_.computeUavCount, BindingState::kComputeUavs); ++slot) {
        if (View* view = bindings_.computeUavs[slot]) {
            view->MarkWritten();
        }
    }
    if (bindings_.depthStencilView) {
        bindings_.depthStencilView->MarkWritten();
    }
    for (const StreamOutTarget& target : bindings_.streamOutTargets) {
        if (Subresource* first = target.buffer ? target.buffer->GetSubresource(0) : nullptr) {
            first->SetClearState(Subresource::ClearState::Written);
        }
    }
    drawSeen_ = false;
}

void DeviceBase::DeferResourceWork(DeviceResource& resource, uint32_t kind) {
    const DeferredEntry entry = {
        .handler = [](void* context, DeviceResource& target,
                      uint32_t entryKind) { static_cast<DeviceBase*>(context)->RunDeferredWork(target, entryKind); },
        .context = this,
        .kind = kind,
        .resource = &resource};
    DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main);
    if (!main || !main->AddDeferred(entry)) {
        RunDeferredWork(resource, kind);
    }
}

void DeviceBase::FlushPendingResource(DeviceResource* resource) {
    if (!resource || Tracker()) {
        return;
    }
    const bool pending = resource->PendingCount() != 0 ||
                         (resource->State() & (DeviceResource::kPendingWork | DeviceResource::kDeferredWork));
    if (!pending) {
        return;
    }
    for (uint32_t index = 0; index < resource->SubresourceCount(); ++index) {
        Subresource& subresource = *resource->GetSubresource(index);
        subresource.RunPending();
        if (!Tracker()) {
            subresource.SetFlag(Subresource::kPending, false);
        }
    }
    resource->SetState(DeviceResource::kDeferredWork, false);
}

HResult DeviceBase::Present(const PresentRecord* record) {
    if (!record) {
        return kInvalidArg;
    }
    DbgLog(LogEvent::DeviceBeginPresent, frameCount_);
    const int64_t start = QpcNowMs();
    HResult result = kFail;
    if (record->sourceCount >= 2) {
        result = PresentMany(*record);
    } else if (record->listCount != 0 || record->list) {
        result = PresentList(*record);
    } else {
        result = PresentOne(*record);
    }
    DbgLog(LogEvent::DeviceEndPresent, frameCount_, QpcNowMs() - start);
    FrameTick();
    return result;
}

// A multisampled source is shown through its single-sampled resolve copy.
Subresource* DeviceBase::ResolveForPresent(DeviceResource& resource, uint32_t view) {
    Subresource* shown = resource.GetSubresource(view);
    DeviceResource* resolved = resource.CompanionOf(DeviceResource::Companion::Resolve);
    if (shown && resource.Description().sampleCount > 1 && resolved) {
        if (Subresource* target = resolved->GetSubresource(view)) {
            ResolveRecord record = {.destination = target, .source = shown, .format = resolved->Description().format};
            NoteDrawWrites();
            ResolveHook(record);
            target->SetClearState(Subresource::ClearState::Written);
            shown = target;
        }
    }
    return shown;
}

// The runtime-facing device learns the display mode pair, once until it is forgotten, where the platform has it.
void DeviceBase::AskModePair() {
    const DriverSettings& settings = Settings();
    if (GetAdapter().Info().Gpu().features.Has(ddi::GpuFeature::PlatformServices) && settings.displayModes &&
        settings.queryDisplayModePair) {
        Device().QueryModePair();
    }
}

HResult DeviceBase::PresentOne(const PresentRecord& record) {
    if (!record.source) {
        return kInvalidArg;
    }
    DeviceResource& source = *record.source;
    if (policies_.Has(ResourcePolicy::RefuseFlaggedPresents) && IsFlaggedSource(source) &&
        !(record.flags & PresentRecord::kAllowFlagged)) {
        return kFail;
    }
    // A source of more than one slice presents a stereo pair, of which either view may go alone.
    constexpr uint32_t kStereoViews = 2;
    uint32_t views = std::min(source.Description().arraySize, kStereoViews);
    uint32_t firstView = 0;
    if (record.flags & PresentRecord::kFirstViewOnly) {
        views = 1;
    } else if ((record.flags & PresentRecord::kSecondViewOnly) && views == kStereoViews) {
        firstView = 1;
    }
    HResult hookResult = kOk;
    Subresource* shown = nullptr;
    for (uint32_t view = firstView; view < views; ++view) {
        MarkPresentSource(source, view);
        Subresource* subresource = ResolveForPresent(source, view);
        if (!subresource) {
            return kInvalidArg;
        }
        if (!(record.flags & PresentRecord::kNoOverlay) && powerFlags_.Has(PowerFlag::Primary)) {
            RunPresentOverlay(&source, view);
        }
        hookResult = PresentHook(*subresource);
        if (GetAdapter().Info().Gpu().features.Has(ddi::GpuFeature::Restricted) && Settings().presentFromCopy) {
            if (DeviceResource* copy = GetPresentCopy(source)) {
                subresource = copy->GetSubresource(view);
            }
        }
        if (!shown) {
            shown = subresource;
        }
    }
    ddi::PresentArgs args{};
    args.source = HandleOf(shown);
    args.presentContext = record.presentContext;
    AskModePair();
    const uint32_t mode = Device().GetModePair().mode;
    if (mode != ModePair::kNone && mode != ModePair::kNative && companionSurface_ && !record.destination && shown) {
        if (Subresource* companion = companionSurface_->GetSubresource(0)) {
            PresentToCompanion(*shown, *companion, mode);
            args.source = HandleOf(companion);
        }
    }
    if (record.destination) {
        args.destination = HandleOf(record.destination->GetSubresource(record.destinationIndex));
    }
    return FinishPresent(record, source, args, hookResult);
}

HResult DeviceBase::PresentMany(const PresentRecord& record) {
    if (!record.sources) {
        return kInvalidArg;
    }
    HResult hookResult = kOk;
    for (uint32_t index = 0; index < record.sourceCount; ++index) {
        DeviceResource* source = record.sources[index];
        if (!source || !source->GetSubresource(0)) {
            return kInvalidArg;
        }
        const bool refused = policies_.Has(ResourcePolicy::RefuseFlaggedPresents) && IsFlaggedSource(*source) &&
                             !(record.flags & PresentRecord::kAllowFlagged);
        if (refused || source->Description().sampleCount > 1) {
            return kInvalidArg;
        }
        MarkPresentSource(*source, 0);
        if (!(record.flags & PresentRecord::kNoOverlay)) {
            RunPresentOverlay(source, 0);
        }
        hookResult = PresentHook(*source->GetSubresource(0));
        if (hookResult != kOk) {
            return hookResult;
        }
    }
    DeviceResource& first = *record.sources[0];
    ddi::PresentArgs args{};
    args.source = HandleOf(first.GetSubresource(0));
    args.presentContext = record.presentContext;
    // The pair is asked for as by a single present, though no companion stands in for several sources.
    AskModePair();
    if (record.destination) {
        args.destination = HandleOf(record.destination->GetSubresource(record.destinationIndex));
    }
    return FinishPresent(record, first, args, hookResult);
}

HResult DeviceBase::PresentList(const PresentRecord& record) {
    if (record.listCount == 0 || !record.list) {
        return kFail;
    }
    HeapVector<ddi::PresentListArgs::Item> items;
    if (!items.Reserve(record.listCount)) {
        return kOutOfMemory;
    }
    for (uint32_t index = 0; index < record.listCount; ++index) {
        const PresentRecord::ListEntry& entry = record.list[index];
        if (!entry.source) {
            return kInvalidArg;
        }
        MarkPresentSource(*entry.source, 0);
        Subresource* shown = ResolveForPresent(*entry.source, 0);
        if (!shown) {
            return kInvalidArg;
        }
        if (const HResult result = PresentHook(*shown); result != kOk) {
            return result;
        }
        static_cast<void>(items.PushBack({HandleOf(shown), entry.subresource}));
    }
    DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main);
    const ddi::PresentListArgs args = {.presentContext = record.presentContext,
                                       .context = main ? main->Context() : ddi::ContextHandle{},
                                       .count = static_cast<uint32_t>(items.size()),
                                       .items = items.data()};
    const ddi::DeviceCallbacks& callbacks = Device().Callbacks();
    return callbacks.presentList ? callbacks.presentList(Device().RuntimeHandle(), &args) : kFail;
}

HResult DeviceBase::FinishPresent(const PresentRecord& record, DeviceResource& source, ddi::PresentArgs& args,
                                  HResult hookResult) {
    const bool synced = lastWaited_ || (record.flags & PresentRecord::kSyncedSlot);
    DeviceCmdBuf* used = CmdBuf(synced ? ToUnderlying(CmdBufSlot::Synced) : ToUnderlying(CmdBufSlot::Main));
    if (!used) {
        used = CmdBuf(CmdBufSlot::Main);
    }
    args.context = used ? used->Context() : ddi::ContextHandle{};
    const bool modeOn = mode_.modeFlags & ModeRecord::kModeOn;
    if (modeOn) {
        RegisterListAction(register_list_action::kPresent);
        ++frameCounter_;
    }
    DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main);
    main->Flush(FlushReason::Present);
    const DriverSettings& settings = Settings();
    if (!modeOn) {
        if (settings.maxFramesInFlight != 0) {
            ThrottlePresent(settings.maxFramesInFlight);
        }
    } else {
        PaceFrame();
    }
    presentRing_[ringIndex_] = main->RecordingId();
    ringIndex_ = (ringIndex_ + 1) % kPresentRingSize;

    // An answer of the hardware layer's own for the shown view stands in for the runtime's.
    HResult result = hookResult != kOk ? hookResult : kFail;
    if (!(record.flags & PresentRecord::kNoRuntimeCall)) {
        if (hookResult == kOk) {
            const ddi::DeviceCallbacks& callbacks = Device().Callbacks();
            result = callbacks.present ? callbacks.present(Device().RuntimeHandle(), &args) : kFail;
        }
        if (record.flags & PresentRecord::kClearSource) {
            ClearFirstSubresource(source);
            main->Flush(FlushReason::Present);
            if (DeviceCmdBuf* syncedBuffer = CmdBuf(CmdBufSlot::Synced)) {
                if (Subresource* first = source.GetSubresource(0); first && first->Allocation()) {
                    syncedBuffer->EmitAllocationPacket(*first->Allocation());
                }
            }
        }
        if ((record.flags & PresentRecord::kAllowFlagged) && record.allowedWord == 0 && !modeOn) {
            AfterPresentHook();
        }
    }
    return result;
}

// The fill of the whole subresource with zeros, which no repeated-clear check skips.
void DeviceBase::ClearFirstSubresource(DeviceResource& resource) {
    Subresource* first = resource.GetSubresource(0);
    if (!first) {
        return;
    }
    const ddi::Box whole = first->FullExtents();
    ClearBox box = {0,
                    0,
                    0,
                    static_cast<int32_t>(whole.right),
                    static_cast<int32_t>(whole.bottom),
                    static_cast<int32_t>(std::max(whole.back, 1u))};
    ClearRecord record;
    record.boxes = &box;
    record.boxCount = 1;
    record.format = resource.Description().format;
    first->CpuClear(record);
}

// At most three presented frames are in flight.
void DeviceBase::ThrottlePresent(uint32_t frames) {
    const uint32_t back = std::min(frames, kPresentRingSize);
    WaitSet ids{};
    ids[0] = presentRing_[(ringIndex_ + kPresentRingSize - back) % kPresentRingSize];
    WaitSubmissionsTimed(ids, Settings().presentWaitTimeoutMs != 0);
}

// The overlay needs a setting that the settings loading never reads, so no device has one.
void DeviceBase::RunPresentOverlay(DeviceResource*, uint32_t) {}

DeviceResource* DeviceBase::GetPresentCopy(DeviceResource& resource) {
    Subresource* first = resource.GetSubresource(0);
    if (!first || !(first->Surface().flags & SurfaceDesc::kTiled)) {
        return nullptr;
    }
    DeviceResource*& copy = resource.CompanionOf(DeviceResource::Companion::Present);
    if (!copy) {
        const SurfaceDesc& surface = first->Surface();
        SubresourceExtent extent;
        FillSubresourceExtents(1, 1, surface.width, surface.height, surface.depth, &extent);
        const ResourceRequest request = {.extents = &extent,
                                         .mipLevels = 1,
                                         .arraySize = 1,
                                         .format = resource.Description().format,
                                         .sampleCount = resource.Description().sampleCount,
                                         .sampleQuality = resource.Description().sampleQuality};
        copy = CreateResourceFromDesc(&request);
    }
    if (copy) {
        CopyDesc whole;
        whole.destination = copy->GetSubresource(0);
        whole.source = first;
        whole.destinationBox = first->FullExtents();
        whole.sourceBox = whole.destinationBox;
        whole.word = 1;
        CopyRegion(whole);
    }
    return copy;
}

void DeviceBase::PresentToCompanion(Subresource& source, Subresource& companion, uint32_t mode) {
    DeviceBase* hardware = Device().Hardware();
    (hardware ? hardware : this)->CompanionHook(companion, source, mode);
    companion.SetClearState(Subresource::ClearState::Written);
}

void DeviceBase::RunDeferredWork(DeviceResource& resource, uint32_t kind) {
    for (uint32_t index = 0; index < resource.SubresourceCount(); ++index) {
        Subresource& subresource = *resource.GetSubresource(index);
        subresource.RunPending();
        if (!Tracker()) {
            subresource.SetFlag(Subresource::kPending, false);
        }
    }
    resource.SetState(DeviceResource::kDeferredWork, false);
    if (kind == Subresource::kWrittenNotification) {
        for (uint32_t index = 0; index < resource.SubresourceCount(); ++index) {
            resource.GetSubresource(index)->SetClearState(Subresource::ClearState::Written);
        }
    }
}

}  // namespace yub
