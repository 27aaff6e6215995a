#include "driver/core/containers/ptr_stack.h"

#include <utility>

#include "driver/core/heap.h"

namespace yub {

HwlStatus PtrStack::Push(void* value) {
    // An empty stack has no current block.
    if (!current_ || top_ + 1 == kBlockSlots) {
        Block* block = spare_;
        spare_ = nullptr;
        if (!block) {
            block = static_cast<Block*>(DrvHeapAllocEx(sizeof(Block), HeapFill::None));
            if (!block) {
                return HwlStatus::OutOfMemory;
            }
        }
        block->previous = current_;
        block->next = nullptr;
        if (current_) {
            current_->next = block;
        } else {
            first_ = block;
        }
        current_ = block;
        block->slots[0] = value;
        top_ = 0;
    } else {
        current_->slots[++top_] = value;
    }
    ++count_;
    return HwlStatus::Ok;
}

HwlStatus PtrStack::Pop(void*& value) {
    if (count_ == 0) {
        return HwlStatus::Unavailable;
    }
    value = current_->slots[top_];
    --count_;
    if (top_ > 0 && count_ > 0) {
        --top_;
        return HwlStatus::Ok;
    }
    Block* emptied = current_;
    current_ = emptied->previous;
    if (current_) {
        current_->next = nullptr;
        top_ = kBlockSlots - 1;
    } else {
        first_ = nullptr;
        top_ = 0;
    }
    if (!spare_) {
        spare_ = emptied;
    } else {
        DrvHeapFree(emptied);
    }
    return HwlStatus::Ok;
}

void PtrStack::Destroy() {
    for (Block* block = first_; block;) {
        DrvHeapFree(std::exchange(block, block->next));
    }
    DrvHeapFree(std::exchange(spare_, nullptr));
    first_ = current_ = nullptr;
    count_ = 0;
    top_ = 0;
}

}  // namespace yub
