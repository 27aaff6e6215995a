/*
 * Turns the runtime's list of objects into the kernel allocations behind them, and notes the
 * surfaces whose metadata matter once those are resident. The lists are emptied first, so one
 * ResidencyList can be reused between calls. After a false return they may hold only part of the
 * objects.
 */
#include "driver/pipeline/objects/residency.h"

#include <algorithm>

#include "driver/device/resources/ddi_resource.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/objects/query_heap.h"

namespace yub {

bool ResidencyList::Gather(const ddi::ResidencyArgs& args) {
    allocations.Clear();
    surfaces.Clear();
    needsWait = false;
    if (!allocations.Reserve(args.count)) {
        return false;
    }
    for (uint32_t i = 0; i < args.count; ++i) {
        const ddi::ResidencyObject& entry = args.objects[i];
        HwlGpuMemory* memory = nullptr;
        switch (entry.type) {
        case ddi::ResidencyObjectType::Resource: {
            const auto* resource = static_cast<const DdiResource*>(entry.object);
            memory = resource->Memory();
            if (const HwlSurface* surface = resource->Surface(); memory && surface) {
                if (!surfaces.PushBack(surface)) {
                    return false;
                }
                // Once one surface has a metadata part, the flag stays set for the rest of the
                // list.
                needsWait = needsWait || std::ranges::any_of(surface->metadata, [](const void* part) { return part; });
            }
            break;
        }
        case ddi::ResidencyObjectType::Heap: {
            const auto* heap = static_cast<const DdiHeap*>(entry.object);
            if (heap->Flags() & DdiHeap::Shared) {
                memory = heap->Memory();
            }
            break;
        }
        case ddi::ResidencyObjectType::QueryHeap: memory = static_cast<const QueryHeap*>(entry.object)->Memory(); break;
        }
        // An object without memory or with a zero handle adds nothing, so there can be fewer
        // allocations than objects. An object listed twice is added twice.
        if (memory && memory->Handle() != 0 && !allocations.PushBack(memory->Handle())) {
            return false;
        }
    }
    return true;
}

}  // namespace yub
