#pragma once

#include <cstdint>

#include "platform/ddi/hresult.h"
#include "platform/ddi/records/tiles.h"

namespace yub {

class CommandList;
class DdiHeap;
class DdiResource;

// The queue's and the list's operations on the tiles of reserved resources.
namespace TileMapping {

// Maps tiles of the resource's regions to tiles of the heap's ranges, or unmaps them. Without a heap every range
// that is not skipped unmaps its tiles.
HResult Update(const void* queue, const DdiResource& resource, uint32_t regionCount, const ddi::TileCoordinate* starts,
               const ddi::TileRegionSize* sizes, const DdiHeap* heap, uint32_t rangeCount, const uint32_t* rangeFlags,
               const uint32_t* heapStarts, const uint32_t* rangeTileCounts, uint32_t flags);

// Gives the destination's tiles the mappings of the source's.
HResult Copy(const void* queue, const DdiResource& destination, const ddi::TileCoordinate& destinationStart,
             const DdiResource& source, const ddi::TileCoordinate& sourceStart, const ddi::TileRegionSize* size,
             uint32_t flags);

// Copies the data of a region's tiles to or from a buffer, one region copy per tile.
void CopyTiles(CommandList& list, const DdiResource& resource, const ddi::TileCoordinate& start,
               const ddi::TileRegionSize& size, const DdiResource& buffer, uint64_t offset, bool fromBuffer);

}  // namespace TileMapping
}  // namespace yub
