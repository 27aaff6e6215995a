#pragma once

#include <cstdint>

#include "driver/core/heap_vector.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/hresult.h"
#include "platform/ddi/records/objects.h"

namespace yub {

class HwlSurface;

// The kernel allocations of a residency list: a heap's only when it is shared, a query heap's when it has memory.
struct ResidencyList {
    // The runtime takes this many allocations a call.
    static constexpr uint32_t kBatch = 256;

    // False without memory.
    bool Gather(const ddi::ResidencyArgs& args);

    HeapVector<ddi::AllocationHandle> allocations;
    // The surfaces of the resources with memory, whose metadata must be filled once they are resident.
    HeapVector<const HwlSurface*> surfaces;
    // A surface has metadata: making the list resident waits until the fill has run.
    bool needsWait = false;
};

}  // namespace yub
