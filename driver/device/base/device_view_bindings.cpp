// The device's setters of views: shader-resource views by stage, the compute stage's unordered-access views, and the
// output views (render targets, the depth-stencil view and the unordered-access views after the render targets).

#include <algorithm>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/usage_tracker.h"
#include "support/bits.h"

namespace yub {
namespace {

UsageKind ViewsKind(BindStage stage) {
    return static_cast<UsageKind>(ToUnderlying(UsageKind::StageViews) + ToUnderlying(stage));
}

bool IsFlagged(const View* view) {
    const DeviceResource* resource = ResourceOfView(view);
    return resource && (resource->Flags() & resource_flag::kFlagged);
}

bool IsUnflagged(const View* view) {
    const DeviceResource* resource = ResourceOfView(view);
    return resource && !(resource->Flags() & resource_flag::kFlagged);
}

bool Rebinds(const View* view) {
    return view && (BindingFlagsOfView(*view) & kViewRebinds);
}

bool IsOutputUav(const View* view) {
    return view && (BindingFlagsOfView(*view) & kViewIsOutputUav);
}

UsageKind OutputKind(const View& view) {
    return BindingFlagsOfView(view) & kViewIsOutputUav ? UsageKind::OutputUav : UsageKind::RenderTarget;
}

// Without a tracker the device counts the output uses of a resource itself; the end of one is noted on it.
void CountOutputUse(DeviceResource* resource, bool starts) {
    if (!resource) {
        return;
    }
    if (starts) {
        ++resource->OutputUses();
        return;
    }
    if (resource->OutputUses() != 0) {
        --resource->OutputUses();
    }
    resource->SetState(DeviceResource::kDeferredWork, true);
}

template <typename Count>
void Adjust(Count& count, bool add, bool remove) {
    count = count + (add ? 1 : 0) - (remove ? 1 : 0);
}

// Whether binding `view` where `old` is bound is left out: it is the same view, which does not ask to be bound again,
// and the filter is on. Another view moves the count of unflagged views.
bool SkipsBinding(const View* view, const View* old, bool filter, uint32_t& unflaggedCount) {
    if (view == old) {
        return !Rebinds(view) && filter;
    }
    Adjust(unflaggedCount, IsUnflagged(view), IsUnflagged(old));
    return false;
}

}  // namespace

void DeviceBase::SetShaderResources(BindStage stage, uint32_t first, uint32_t count, View* const* views) {
    StageBindings& block = bindings_.Stage(stage);
    UsageTracker* tracker = Tracker();
    for (uint32_t k = 0; k < count && first + k < StageBindings::kViews; ++k) {
        const uint32_t slot = first + k;
        View* view = views[k];
        View* old = block.views[slot];
        if (view == old && redundancyFilter_) {
            continue;
        }
        if (view != old) {
            Adjust(block.flaggedViewCount, view && IsFlagged(view), old && IsFlagged(old));
        }
        if (old && tracker) {
            tracker->RemoveViewUsage(*old, ViewsKind(stage), slot);
        }
        block.views[slot] = view;
        if (view) {
            block.viewCount = std::max(block.viewCount, slot + 1);
            MarkViewUsed(*view);
            if (tracker) {
                tracker->AddViewUsage(*view, ViewsKind(stage), slot);
            } else {
                FlushViewPending(*view, 1);
            }
        }
        OnShaderResourceChanged(stage, slot);
    }
}

void DeviceBase::SetUnorderedAccessViews(View* const* views, const uint32_t* initialCounts, uint32_t first,
                                         uint32_t count) {
    BindingState& state = bindings_;
    UsageTracker* tracker = Tracker();
    for (uint32_t k = 0; k < count && first + k < BindingState::kComputeUavs; ++k) {
        const uint32_t slot = first + k;
        View* view = views[k];
        const uint32_t initial = initialCounts ? initialCounts[k] : 0;
        View* old = state.computeUavs[slot];
        NoteDrawWrites();
        if (!tracker) {
            // Counted up and down before the comparison: a view bound again still notes the end of a use.
            if (view) {
                CountOutputUse(ResourceOfView(view), true);
            }
            if (old) {
                CountOutputUse(ResourceOfView(old), false);
            }
        }
        if (SkipsBinding(view, old, redundancyFilter_, state.unflaggedComputeUavCount)) {
            continue;
        }
        OnComputeUavChanging(view, slot);
        if (old && tracker) {
            tracker->RemoveViewUsage(*old, UsageKind::ComputeUav, slot);
        }
        if (view) {
            state.computeUavCount = std::max(state.computeUavCount, slot + 1);
            if (tracker) {
                tracker->AddViewUsage(*view, UsageKind::ComputeUav, slot);
            }
        }
        BeforeComputeUavStored(view);
        state.computeUavs[slot] = view;
        OnComputeUavChanged(old, view, slot, initial);
    }
}

void DeviceBase::SetRenderTarget(View* view, uint32_t slot, uint32_t initialCount) {
    if (slot >= BindingState::kOutputSlots) {
        return;
    }
    BindingState& state = bindings_;
    UsageTracker* tracker = Tracker();
    View* old = state.outputs[slot];
    NoteDrawWrites();
    if (!tracker && old != view) {
        if (IsOutputUav(view)) {
            CountOutputUse(ResourceOfView(view), true);
        }
        if (IsOutputUav(old)) {
            CountOutputUse(ResourceOfView(old), false);
        }
    }
    if (SkipsBinding(view, old, redundancyFilter_, state.unflaggedOutputCount)) {
        return;
    }
    OnOutputChanging(view, slot);
    if (tracker && old) {
        tracker->RemoveViewUsage(*old, OutputKind(*old), slot);
    }
    state.outputs[slot] = view;
    if (view) {
        state.outputCount = std::max(state.outputCount, slot + 1);
        if (tracker) {
            tracker->AddViewUsage(*view, OutputKind(*view), slot);
        }
    }
    OnOutputChanged(old, slot, initialCount);
}

void DeviceBase::SetDepthStencilView(View* view) {
    NoteDrawWrites();
    View* old = bindings_.depthStencilView;
    if (view == old && redundancyFilter_) {
        return;
    }
    if (UsageTracker* tracker = Tracker()) {
        if (old) {
            tracker->RemoveViewUsage(*old, UsageKind::DepthStencil, 0);
        }
        if (view) {
            tracker->AddViewUsage(*view, UsageKind::DepthStencil, 0);
        }
    }
    bindings_.depthStencilView = view;
    OnDepthStencilViewChanged();
}

void DeviceBase::ClearOutputSlot(uint32_t slot) {
    if (slot >= BindingState::kOutputSlots) {
        return;
    }
    BindingState& state = bindings_;
    UsageTracker* tracker = Tracker();
    View* old = state.outputs[slot];
    NoteDrawWrites();
    if (!tracker && IsOutputUav(old)) {
        CountOutputUse(ResourceOfView(old), false);
    }
    if (!old && redundancyFilter_) {
        return;
    }
    if (IsUnflagged(old)) {
        --state.unflaggedOutputCount;
    }
    OnOutputChanging(nullptr, slot);
    if (tracker && old) {
        tracker->RemoveViewUsage(*old, OutputKind(*old), slot);
    }
    state.outputs[slot] = nullptr;
    OnOutputChanged(old, slot, 0);
}

void DeviceBase::SetRenderTargets(View* const* views, uint32_t count, uint32_t clearCount, View* depthStencil) {
    BindingState& state = bindings_;
    const DeviceResource* depthResource = ResourceOfView(depthStencil);
    // A resource without a sample count leaves the count open for the render targets to fix.
    bool fixed = depthResource && depthResource->Description().sampleCount != 0;
    state.sampleCount = fixed ? depthResource->Description().sampleCount : 1;
    state.sampleQuality = fixed ? depthResource->Description().sampleQuality : 0;
    state.renderTargetCount = 0;
    count = std::min(count, BindingState::kRenderTargets);
    for (uint32_t slot = 0; slot < count; ++slot) {
        if (const DeviceResource* resource = ResourceOfView(views[slot])) {
            ++state.renderTargetCount;
            const ResourceDescription& description = resource->Description();
            if (fixed && description.sampleCount != state.sampleCount) {
                // Targets of different sample counts leave every output unbound.
                count = 0;
                clearCount = BindingState::kRenderTargets;
                depthStencil = nullptr;
                state.sampleCount = 1;
                state.sampleQuality = 0;
                break;
            }
            if (!fixed) {
                state.sampleCount = description.sampleCount;
                state.sampleQuality = description.sampleQuality;
                fixed = true;
            }
        }
        SetRenderTarget(views[slot], slot, 0);
    }
    for (uint32_t slot = count; slot < count + clearCount; ++slot) {
        ClearOutputSlot(slot);
    }
    SetDepthStencilView(depthStencil);
}

void DeviceBase::SetOutputViews(View* const* views, const uint32_t* initialCounts, uint32_t first, uint32_t count,
                                uint32_t previousFirst, uint32_t previousCount) {
    for (uint32_t slot = previousFirst; slot < first; ++slot) {
        ClearOutputSlot(slot);
    }
    for (uint32_t k = 0; k < count; ++k) {
        SetRenderTarget(views[k], first + k, initialCounts[k]);
    }
    for (uint32_t slot = first + count; slot < previousFirst + previousCount; ++slot) {
        ClearOutputSlot(slot);
    }
}

void DeviceBase::UnbindStageView(BindStage stage, uint32_t slot) {
    View* const none = nullptr;
    SetShaderResources(stage, slot, 1, &none);
}

void DeviceBase::UnbindComputeUav(uint32_t slot) {
    View* const none = nullptr;
    SetUnorderedAccessViews(&none, nullptr, slot, 1);
}

void DeviceBase::UnbindView(View& view) {
    BindingState& state = bindings_;
    const bool filter = std::exchange(redundancyFilter_, false);
    for (uint32_t stage = 0; stage < kBindStageCount; ++stage) {
        for (uint32_t slot = 0; slot < StageBindings::kViews; ++slot) {
            if (state.stages[stage].views[slot] == &view) {
                UnbindStageView(static_cast<BindStage>(stage), slot);
            }
        }
    }
    for (uint32_t slot = 0; slot < BindingState::kComputeUavs; ++slot) {
        if (state.computeUavs[slot] == &view) {
            UnbindComputeUav(slot);
        }
    }
    for (uint32_t slot = 0; slot < BindingState::kOutputSlots; ++slot) {
        if (state.outputs[slot] == &view) {
            ClearOutputSlot(slot);
        }
    }
    if (state.depthStencilView == &view) {
        SetDepthStencilView(nullptr);
    }
    redundancyFilter_ = filter;
}

}  // namespace yub
