/*
 * Keeps usage records up to date as bindings come and go, and queues the owners whose memory state
 * does not satisfy their uses. Uses of a whole resource go to the resource's record, others to the
 * records of single subresources, and the two are merged when a state is resolved. ResolvePending
 * drains the queues through the derived class's Resolve, while AddUsageBatch resolves its uses
 * immediately. A record's queued flag must match its owner's presence in a queue, since both
 * queueing and removal rely on it.
 */
#include "driver/device/usage_tracker.h"

#include <array>
#include <optional>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/object_factory.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"

namespace yub {
namespace {

constexpr uint64_t kResolvedResource = 0xFFFFFFFF;

// Turns a batch code into a usage kind by table position. Codes 2 and 3 are the shader views of
// the last two of the six stages, kinds 7 and 8; codes 9, 10 and those past 13 give nothing, and
// the caller skips the use.
std::optional<UsageKind> BatchKind(uint32_t code) {
    using enum UsageKind;
    constexpr std::array<std::optional<UsageKind>, 14> kKinds = {
        RenderTarget,
        DepthStencil,
        static_cast<UsageKind>(ToUnderlying(StageViews) + 4),
        static_cast<UsageKind>(ToUnderlying(StageViews) + 5),
        ComputeUav,
        CommandRead,
        CommandWrite,
        EngineFetchRead,
        EngineFetchWrite,
        std::nullopt,
        std::nullopt,
        RenderEverySurface,
        RenderAndFetch,
        RenderAndFetchColorMeta,
    };
    return code < kKinds.size() ? kKinds[code] : std::nullopt;
}

}  // namespace

UniquePtr<UsageTracker> UsageTracker::Create(DeviceBase& device) {
    UniquePtr<UsageTracker> tracker(device.Factory().CreateUsageTracker(device));
    if (tracker && !tracker->Init()) {
        tracker.reset();
    }
    return tracker;
}

UsageTracker::~UsageTracker() {
    // The flags are cleared through the owners, so every queued owner and its record must still
    // exist when the tracker is destroyed.
    for (Subresource* subresource : subresourceQueue_) {
        subresource->Usage()->queued = false;
    }
    subresourceQueue_.Clear();
    for (DeviceResource* resource : resourceQueue_) {
        resource->Usage()->queued = false;
    }
    resourceQueue_.Clear();
}

bool UsageTracker::NeedsResolving(const UsageRecord& record) const {
    // Required 0x6 with current 0x2 leaves 0x4 missing, so the record needs resolving. Extra
    // current bits do no harm unless they are in alwaysResolve_.
    return !record.queued && ((record.required & ~record.current) != 0 || (alwaysResolve_ & record.current) != 0);
}

void UsageTracker::AddSubresourceUsage(Subresource& subresource, UsageKind kind, uint32_t slot) {
    UsageRecord* record = subresource.Usage();
    if (!record) {
        return;
    }
    AddUsage(&subresource, *record, kind, slot, subresource.IdentityWord());
    if (NeedsResolving(*record)) {
        QueueSubresource(subresource);
    }
}

void UsageTracker::RemoveSubresourceUsage(Subresource& subresource, UsageKind kind, uint32_t slot) {
    // Removing a use leaves the queues alone; an owner already queued stays there until it is
    // resolved or its record is forgotten.
    if (UsageRecord* record = subresource.Usage()) {
        RemoveUsage(&subresource, *record, kind, slot);
    }
}

void UsageTracker::AddRangeUsage(DeviceResource& resource, const SubresourceRange& range, UsageKind kind,
                                 uint32_t slot) {
    if (range.wholeResource) {
        // The use is counted once, in the resource's record, with subresource 0 standing for the
        // whole. Removal has to pass the same kind of range, because wholeResource decides which
        // record is changed.
        Subresource* first = resource.GetSubresource(0);
        if (UsageRecord* record = resource.Usage()) {
            AddUsage(first, *record, kind, slot, first ? first->IdentityWord() : 0);
            if (NeedsResolving(*record)) {
                QueueResource(resource);
            }
        }
        return;
    }
    const uint32_t mips = resource.Description().mipLevels;
    for (uint32_t slice = range.firstSlice; slice < range.firstSlice + range.sliceCount; ++slice) {
        for (uint32_t mip = range.firstMip; mip < range.firstMip + range.mipCount; ++mip) {
            // Subresources are numbered slice by slice: with 5 mips, slice 2 and mip 1 give 11.
            // Those without a record are passed over.
            Subresource* subresource = resource.GetSubresource(mips * slice + mip);
            UsageRecord* record = subresource ? subresource->Usage() : nullptr;
            if (!record) {
                continue;
            }
            AddUsage(subresource, *record, kind, slot, subresource->IdentityWord());
            if (NeedsResolving(*record)) {
                QueueSubresource(*subresource);
            }
        }
    }
}

void UsageTracker::RemoveRangeUsage(DeviceResource& resource, const SubresourceRange& range, UsageKind kind,
                                    uint32_t slot) {
    if (range.wholeResource) {
        if (UsageRecord* record = resource.Usage()) {
            RemoveUsage(resource.GetSubresource(0), *record, kind, slot);
        }
        return;
    }
    const uint32_t mips = resource.Description().mipLevels;
    for (uint32_t slice = range.firstSlice; slice < range.firstSlice + range.sliceCount; ++slice) {
        for (uint32_t mip = range.firstMip; mip < range.firstMip + range.mipCount; ++mip) {
            Subresource* subresource = resource.GetSubresource(mips * slice + mip);
            if (UsageRecord* record = subresource ? subresource->Usage() : nullptr) {
                RemoveUsage(subresource, *record, kind, slot);
            }
        }
    }
}

// Without a node the subresource stays unqueued; its next use queues it again.
void UsageTracker::QueueSubresource(Subresource& subresource) {
    UsageRecord* record = subresource.Usage();
    // The flag is tested before the push and set only once it succeeds, so an owner is in the list
    // at most once. ForgetRecord depends on this, as it takes out a single node.
    if (record && !record->queued && subresourceQueue_.PushFront(&subresource)) {
        record->queued = true;
    }
}

void UsageTracker::QueueResource(DeviceResource& resource) {
    UsageRecord* record = resource.Usage();
    if (record && !record->queued && resourceQueue_.PushFront(&resource)) {
        record->queued = true;
    }
}

UsageState UsageTracker::StateOf(const Subresource& subresource) const {
    const UsageRecord& own = *subresource.Usage();
    const UsageRecord* parent = subresource.Resource().Usage();
    // A subresource must also meet what its whole resource is used for: own 0x1 and parent 0x4
    // require 0x5. The subresource must have a record; the resource may have none.
    return {.current = own.current, .required = own.required | (parent ? parent->required : 0)};
}

void UsageTracker::Settle(Subresource& subresource, const UsageState& state) {
    subresource.Usage()->current = state.current;
    if (UsageRecord* parent = subresource.Resource().Usage()) {
        // The resource's state keeps only the bits that its settled subresources share: 0x7 and
        // then 0x3 leave 0x3. This step can only clear bits.
        parent->current &= state.current;
    }
}

void UsageTracker::ResolvePending() {
    for (auto* node = resourceQueue_.Head(); node;) {
        // Read before the node can be removed below, so that the walk can go on.
        auto* next = node->next;
        DeviceResource& resource = *node->value;
        UsageRecord& record = *resource.Usage();
        // Starts with the low 32 bits set, so that the AND in Settle narrows it to what the
        // subresources have in common.
        record.current = kResolvedResource;
        bool done = true;
        const ResourceDescription& description = resource.Description();
        for (uint32_t slice = 0; slice < description.arraySize; ++slice) {
            for (uint32_t mip = 0; mip < description.mipLevels; ++mip) {
                Subresource* subresource = resource.GetSubresource(description.mipLevels * slice + mip);
                if (!subresource || !subresource->Usage()) {
                    continue;
                }
                UsageState state = StateOf(*subresource);
                const bool resolved = Resolve(subresource, state);
                Settle(*subresource, state);
                // Resolve has already run by this point, so one unfinished subresource does not
                // keep the rest from being resolved. It does keep the resource queued for the next
                // call.
                done = done && resolved;
            }
        }
        if (done) {
            resourceQueue_.Remove(node);
            record.queued = false;
        }
        node = next;
    }
    for (auto* node = subresourceQueue_.Head(); node;) {
        auto* next = node->next;
        Subresource& subresource = *node->value;
        UsageState state = StateOf(subresource);
        const bool resolved = Resolve(&subresource, state);
        Settle(subresource, state);
        if (resolved) {
            subresourceQueue_.Remove(node);
            subresource.Usage()->queued = false;
        }
        node = next;
    }
}

// The uses of a batch are resolved at once through a record of their own; the subresource's own record keeps only the
// resulting state.
void UsageTracker::AddUsageBatch(std::span<const UsageBatchEntry> entries) {
    // Entries beyond the eighth are dropped, which keeps the indices within the fixed array.
    entries = entries.first(std::min<size_t>(entries.size(), UsageBatchEntry::kMaxEntries));
    std::array<bool, UsageBatchEntry::kMaxEntries> done{};
    for (size_t first = 0; first < entries.size(); ++first) {
        Subresource* subresource = entries[first].subresource;
        if (done[first] || !subresource || !subresource->Usage()) {
            continue;
        }
        UsageRecord* batch = NewRecord();
        if (!batch) {
            continue;
        }
        UsageRecord& own = *subresource->Usage();
        // The batch record takes over the real current state but none of the standing
        // requirements, so Resolve sees only what the batch asks for.
        batch->current = own.current;
        // Gathers all entries for this subresource, adjacent or not, so that it is resolved once
        // for their combined needs.
        for (size_t entry = first; entry < entries.size(); ++entry) {
            if (entries[entry].subresource != subresource) {
                continue;
            }
            if (const std::optional<UsageKind> kind = BatchKind(entries[entry].code)) {
                AddUsage(subresource, *batch, *kind, entries[entry].slot, entries[entry].identity);
            }
            done[entry] = true;
        }
        UsageState state = {.current = batch->current, .required = batch->required};
        static_cast<void>(Resolve(subresource, state));
        Settle(*subresource, state);
        const UsageRecord* parent = subresource->Resource().Usage();
        // The batch may have moved the memory away from what the standing bindings need. If they
        // require 0x1 and the batch leaves 0x2, bit 0x1 is missing and the subresource is queued.
        // NeedsResolving would not do here, as it leaves out the parent's requirements.
        const uint64_t required = own.required | (parent ? parent->required : 0);
        if (!own.queued && ((required & ~state.current) != 0 || (alwaysResolve_ & state.current) != 0)) {
            QueueSubresource(*subresource);
        }
        DrvHeapFree(batch);
    }
}

void UsageTracker::ForgetRecord(UsageRecord* record) {
    if (!record) {
        return;
    }
    if (record->queued) {
        // A record does not know its owner, so the queues are searched for the one whose Usage()
        // returns it. The owner must therefore still hold the record during this call.
        for (auto* node = subresourceQueue_.Head(); node; node = node->next) {
            if (node->value->Usage() == record) {
                subresourceQueue_.Remove(node);
                record->queued = false;
                break;
            }
        }
    }
    // Still set only if the first search found nothing, in which case the owner is looked for
    // among the resources.
    if (record->queued) {
        for (auto* node = resourceQueue_.Head(); node; node = node->next) {
            if (node->value->Usage() == record) {
                resourceQueue_.Remove(node);
                record->queued = false;
                break;
            }
        }
    }
    DrvHeapFree(record);
}

}  // namespace yub
