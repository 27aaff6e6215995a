/*
 * Asks about memory budgets and placements by sending request packets through the host's Escape
 * and reading the answers from the same bytes. QueryPlacement translates a value, while
 * QueryResourcePlacement starts from an allocation handle. The functions for several resources
 * build on these two: one copies from each memory object before it asks, the other sends one
 * packet for the whole list and then stores translated placements in the memory objects.
 */
#include "driver/memory/resource_queries.h"

#include <algorithm>
#include <cstring>

namespace yub {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kBudgetBaseBytes = 4096;

template <typename Request>
HResult Send(MemoryHost& host, Request& request) {
    return host.Escape(std::as_writable_bytes(std::span(&request, 1)), false);
}

ddi::Unaligned64 Split(uint64_t value) {
    return {Low32(value), High32(value)};
}

}  // namespace

HResult CheckResourceBudget(MemoryHost& host, RingQueue<ResourceMemory>& resources) {
    ddi::ResourceBudgetRequest request;
    const HResult result = Send(host, request);
    // A failed request counts as a budget of 0. The total starts above zero and is rounded up, so
    // at least 1 MiB is needed and the check then fails.
    const uint64_t budgetMiB = result == kOk ? request.budgetMiB : 0;
    uint64_t total = kBudgetBaseBytes;
    for (size_t i = 0; i < resources.Count(); ++i) {
        const ResourceMemory& resource = resources[i];
        total += resource.memory ? resource.memory->GetSize() : 0;
        total += resource.paired ? resource.paired->GetSize() : 0;
    }
    // Rounds up to whole MiB: one resource of 3 MiB plus the 4096 base bytes needs 4.
    const uint64_t neededMiB = total / kMiB + (total % kMiB != 0);
    return neededMiB <= budgetMiB ? result : kFail;
}

// The first value is both input and output: it is sent, then replaced by its translation. A
// failure leaves both values untouched, and the second is written only when the caller says that
// there is one.
HResult QueryPlacement(MemoryHost& host, bool hasSecondPlacement, PlacementValue& value) {
    ddi::PlacementRequest request{.byValue = 1, .input = Split(value.first)};
    std::ranges::fill(request.filler, ddi::PlacementRequest::kFiller);
    const HResult result = Send(host, request);
    if (result == kOk) {
        value.first = request.first.Value();
        if (hasSecondPlacement) {
            value.second = request.second.Value();
        }
    }
    return result;
}

HResult QueryResourcePlacement(MemoryHost& host, const GpuMemoryObject& memory, std::span<uint32_t, 4> placement) {
    // Here byValue keeps its default and the input carries the allocation handle in its low word,
    // together with the size of the resource.
    ddi::PlacementRequest request{.input = {memory.GetAllocationHandle(), 0}, .resourceSize = Split(memory.GetSize())};
    const HResult result = Send(host, request);
    if (result == kOk) {
        placement[0] = request.first.low;
        placement[1] = request.first.high;
        placement[2] = request.second.low;
        placement[3] = request.second.high;
    }
    return result;
}

HResult QueryResourcePlacements(GpuMemoryManager& manager, RingQueue<ResourceMemory>& resources,
                                std::span<const std::span<uint32_t, 4>> placements, PlacementCopier& copier) {
    static constexpr uint32_t kHelperBytes = 4096;
    static constexpr uint32_t kHelperAlignment = 256;
    // One small helper is the target of all the copies; it is released on return, so the GPU must
    // be done with it by then.
    const GpuMemoryPtr helper = CreateObjectByType(manager, {.size = kHelperBytes,
                                                             .alignment = kHelperAlignment,
                                                             .options = MemoryOption::NoSubAllocation,
                                                             .segments = {Segment::LocalVisible}});
    if (!helper) {
        return kFail;
    }
    copier.FlushMain(PlacementCopier::kFlushBeforeCopies);
    bool copied = true;
    for (size_t i = 0; i < resources.Count(); ++i) {
        for (GpuMemoryObject* memory : {resources[i].memory, resources[i].paired}) {
            // After the first failed copy the rest are skipped, while null entries count as
            // copied.
            copied = copied && (!memory || copier.Copy(*memory, *helper));
        }
    }
    copier.FlushMain(PlacementCopier::kFlushAfterCopies);
    // The wait comes before the check of copied, because copies recorded ahead of a failure may
    // still use the helper.
    copier.WaitMainIdle();
    if (!copied) {
        return kFail;
    }
    HResult result = kOk;
    for (size_t i = 0; i < std::min(placements.size(), resources.Count()); ++i) {
        const ResourceMemory& resource = resources[i];
        // The paired memory takes precedence where a resource has both.
        const GpuMemoryObject* memory = resource.paired ? resource.paired : resource.memory;
        result = memory ? QueryResourcePlacement(manager.Host(), *memory, placements[i]) : kFail;
    }
    return result;
}

HResult QueryResource(MemoryHost& host, const GpuMemoryObject& memory) {
    // The same sequence of head, record and tail as in QueryResources, with room for exactly one
    // record.
    struct {
        ddi::ResourceQueryHead head;
        ddi::ResourceQueryRecord record;
        ddi::ResourceQueryTail tail;
    } request{{}, {.allocation = memory.GetAllocationHandle()}};
    return Send(host, request);
}

// The packet grows by a record for each resource past the first, as its size words say, so that no record runs
// into the words that follow the records.
HResult QueryResources(MemoryHost& host, bool hasSecondPlacement, std::span<const ResourceQueryEntry> entries,
                       RingQueue<ResourceMemory>& resources) {
    const size_t count = resources.Count();
    // Entries and resources are matched by index, so their counts must agree.
    if (entries.size() != count) {
        return kInvalidArg;
    }
    // The tail follows the last record directly: with 3 resources it starts after the head and 3
    // records.
    const size_t tailOffset = sizeof(ddi::ResourceQueryHead) + count * sizeof(ddi::ResourceQueryRecord);
    HeapVector<std::byte> packet;
    if (!packet.Resize(tailOffset + sizeof(ddi::ResourceQueryTail))) {
        return kOutOfMemory;
    }
    std::ranges::fill(packet, std::byte{0});
    ddi::ResourceQueryHead head{.count = static_cast<uint32_t>(count)};
    head.inputSize = head.inputSizeAgain = static_cast<uint32_t>((count + 1) * sizeof(ddi::ResourceQueryRecord));
    std::memcpy(packet.data(), &head, sizeof head);
    for (size_t i = 0; i < count; ++i) {
        const GpuMemoryObject* memory = resources[i].memory;
        // A resource without memory still takes a record, with handle 0, so that later records
        // keep their index.
        const ddi::ResourceQueryRecord record{.allocation = memory ? memory->GetAllocationHandle() : 0,
                                              .tag = entries[i].tag,
                                              .first = entries[i].first,
                                              .second = entries[i].second};
        std::memcpy(&packet[sizeof head + i * sizeof record], &record, sizeof record);
    }
    const ddi::ResourceQueryTail tail;
    std::memcpy(&packet[tailOffset], &tail, sizeof tail);
    const HResult result = host.Escape(std::span(packet.data(), packet.size()), false);
    if (result != kOk) {
        return result;
    }
    for (size_t i = 0; i < count; ++i) {
        // The placements are translated from the caller's entries, not read from the packet that
        // was sent.
        PlacementValue first{entries[i].first.Value()};
        PlacementValue second{entries[i].second.Value()};
        // Both values are translated before either is stored, so a failure leaves this resource
        // unchanged; resources handled earlier keep their new placements.
        if (QueryPlacement(host, hasSecondPlacement, first) != kOk ||
            QueryPlacement(host, hasSecondPlacement, second) != kOk) {
            return kFail;
        }
        if (GpuMemoryObject* memory = resources[i].memory) {
            // Index 0 takes the translation of the entry's first value and index 1 that of its
            // second, each from the first member of its PlacementValue.
            memory->UpdatePlacement(0, first.first);
            if (hasSecondPlacement) {
                memory->UpdatePlacement(1, second.first);
            }
        }
    }
    return result;
}

}  // namespace yub
