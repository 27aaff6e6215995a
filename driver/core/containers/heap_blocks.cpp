#include "driver/core/containers/heap_blocks.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "driver/core/heap.h"

namespace yub {

HeapBlock* AllocateHeapBlock(size_t size) {
    if (size > std::numeric_limits<uint32_t>::max() - sizeof(HeapBlock)) {
        return nullptr;
    }
    void* memory = DrvHeapAlloc(sizeof(HeapBlock) + size);
    if (!memory) {
        return nullptr;
    }
    auto* block = ::new (memory) HeapBlock;
    block->start = reinterpret_cast<std::byte*>(block + 1);
    block->end = block->start + size;
    return block;
}

void FreeBlockList(HeapBlock*& head) {
    for (HeapBlock* block = std::exchange(head, nullptr); block;) {
        DrvHeapFree(std::exchange(block, block->next));
    }
}

void FreeBlockLists(HeapBlockLists& lists) {
    FreeBlockList(lists.first);
    FreeBlockList(lists.second);
}

HeapBlock* BlockCache::Get(size_t size) {
    if (cached_ && cached_->Capacity() >= size) {
        HeapBlock* block = std::exchange(cached_, cached_->next);
        block->next = nullptr;
        std::ranges::fill(block->Data(), std::byte{0});
        return block;
    }
    FreeBlockList(cached_);
    return AllocateHeapBlock(size);
}

void BlockCache::Return(HeapBlock* block) {
    if (block) {
        block->next = std::exchange(cached_, block);
    }
}

}  // namespace yub
