#pragma once

#include <cstdint>

#include "platform/ddi/entry.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

namespace yub::ddi {

struct TileCoordinate;
struct TileRegionSize;

template <typename Result, typename... Args>
using QueueEntry = Entry<Result, QueueHandle, Args...>;

struct QueueTable {
    QueueEntry<HResult, uint32_t /*count*/, const CommandListHandle*> executeCommandLists;
    QueueEntry<HResult, void*, void*> reserved1;
    QueueEntry<HResult, void*, void*> reserved2;
    QueueEntry<HResult, ResourceHandle, uint32_t /*regionCount*/, const TileCoordinate*, const TileRegionSize*,
               HeapHandle, uint32_t /*rangeCount*/, const uint32_t* /*rangeFlags*/, const uint32_t* /*heapStarts*/,
               const uint32_t* /*tileCounts*/, uint32_t /*flags*/>
        updateTileMappings;
    QueueEntry<HResult, ResourceHandle /*to*/, const TileCoordinate*, ResourceHandle /*from*/, const TileCoordinate*,
               const TileRegionSize*, uint32_t /*flags*/>
        copyTileMappings;
    // The runtime does the signalling and the waiting itself.
    QueueEntry<void, void* /*operation*/> signalFence;
    QueueEntry<void, void* /*operation*/> waitForFence;
};
YUB_DDI_SLOT_COUNT(QueueTable, 7);

}  // namespace yub::ddi
