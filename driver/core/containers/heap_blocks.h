#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace yub {

// A block of the private heap with its data behind a small header, kept in singly linked lists.
struct HeapBlock {
    HeapBlock* next = nullptr;
    std::byte* start = nullptr;
    std::byte* end = nullptr;

    size_t Capacity() const { return static_cast<size_t>(end - start); }
    std::span<std::byte> Data() const { return {start, end}; }
};

// A zeroed block with room for `size` bytes; null without memory, or when header and data together pass 32 bits.
HeapBlock* AllocateHeapBlock(size_t size);
// Frees every block of the list and empties it.
void FreeBlockList(HeapBlock*& head);

// The two lists of blocks that an owner keeps.
struct HeapBlockLists {
    HeapBlock* first = nullptr;
    HeapBlock* second = nullptr;
};
void FreeBlockLists(HeapBlockLists& lists);

// Keeps blocks that were given back, to hand out again.
class BlockCache {
public:
    BlockCache() = default;
    ~BlockCache() { FreeBlockList(cached_); }
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The newest cached block when it has room for `size` bytes, zeroed; else the cache is emptied and a new block
    // is made. Null without memory.
    HeapBlock* Get(size_t size);
    // The cache takes the block; null is ignored.
    void Return(HeapBlock* block);

private:
    HeapBlock* cached_ = nullptr;  // Newest first.
};

}  // namespace yub
