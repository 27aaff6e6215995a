#include "driver/core/gpu/buddy_allocator.h"

#include <algorithm>

namespace yub {

bool BuddyAllocator::Init() {
    return levels_[kLargestOrder].PushBack({0, {true, true}});
}

BuddyAllocator::Result BuddyAllocator::Allocate(unsigned order, uint32_t& offset) {
    if (order > kLargestOrder) {
        return Result::Full;
    }
    HeapVector<BuddyPair>& level = levels_[order];
    for (BuddyPair& pair : level) {
        for (uint32_t half : {0, 1}) {
            if (std::exchange(pair.isFree[half], false)) {
                offset = pair.offset + (half << order);
                return Result::Allocated;
            }
        }
    }
    const Result result = Allocate(order + 1, offset);
    if (result == Result::Allocated && !level.PushBack({offset, {false, true}})) {
        Free(offset);
        return Result::OutOfMemory;
    }
    return result;
}

// Blocks of several orders can start at one offset; all but the smallest are split.
void BuddyAllocator::Free(uint32_t offset) {
    for (unsigned order = 0; order <= kLargestOrder; ++order) {
        HeapVector<BuddyPair>& level = levels_[order];
        const uint32_t blockSize = uint32_t{1} << order;
        BuddyPair* pair = std::ranges::find(level, offset & ~blockSize, &BuddyPair::offset);
        if (pair == level.end()) {
            continue;
        }
        pair->isFree[offset != pair->offset] = true;
        if (order == kLargestOrder || !pair->isFree[0] || !pair->isFree[1]) {
            return;
        }
        offset = pair->offset;
        level.Erase(pair - level.begin());
    }
}

}  // namespace yub
