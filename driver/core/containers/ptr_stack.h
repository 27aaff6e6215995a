#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/core/hwl_status.h"

namespace yub {

// A stack of pointers in blocks of 256, which keeps one emptied block for reuse, so that a stack that rises and falls
// across a block's edge does not allocate each time. It has no lock. The values are dropped, never released.
class PtrStack {
public:
    static constexpr size_t kBlockSlots = 256;

    PtrStack() = default;
    ~PtrStack() { Destroy(); }
    PtrStack(const PtrStack&) = delete;
    PtrStack& operator=(const PtrStack&) = delete;

    uint32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }

    // OutOfMemory when no block could be had.
    [[nodiscard]] HwlStatus Push(void* value);
    // Unavailable, with `value` untouched, when the stack is empty.
    HwlStatus Pop(void*& value);
    // Frees every block.
    void Destroy();

    // For tests of the block reuse.
    bool HasSpareBlock() const { return spare_ != nullptr; }

private:
    struct Block {
        Block* previous;
        Block* next;
        void* slots[kBlockSlots];
    };

    uint32_t count_ = 0;
    Block* first_ = nullptr;
    Block* current_ = nullptr;
    // The slot of the top value within the current block.
    size_t top_ = 0;
    Block* spare_ = nullptr;
};

}  // namespace yub
