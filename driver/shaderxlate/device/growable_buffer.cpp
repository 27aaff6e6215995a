/*
 * Grows a heap block by allocating a larger one, copying the used part over and freeing the old
 * one, so pointers and spans taken earlier die with a growth. The appends compare the free room,
 * capacity minus count, with the request and call GrowBy when it is too small. Capacities are
 * summed in 64 bits and refused before they can wrap. After a failed first allocation a ByteBuffer
 * refuses its appends, while a DwordArray can still get a block from a request for a nonzero
 * number of words.
 */
#include "driver/shaderxlate/device/growable_buffer.h"

#include <algorithm>
#include <cstring>

#include "driver/core/heap.h"

namespace yub {

ByteBuffer::ByteBuffer() : data_(static_cast<uint8_t*>(DrvHeapAlloc(kInitialCapacity))) {
    capacity_ = data_ ? kInitialCapacity : 0;
}

ByteBuffer::~ByteBuffer() {
    DrvHeapFree(data_);
    data_ = nullptr;
}

bool ByteBuffer::GrowBy(uint32_t n) {
    // With capacity 32, an n of 8 gives 64 and an n of 100 gives 132.
    const uint64_t capacity = uint64_t{capacity_} + std::max(capacity_, n);
    auto* block = capacity == 0 || capacity > UINT32_MAX ? nullptr : static_cast<uint8_t*>(DrvHeapAlloc(capacity));
    if (!block) {
        DrvHeapFree(data_);
        data_ = nullptr;
        capacity_ = count_ = 0;
        return false;
    }
    if (data_) {
        std::memcpy(block, data_, count_);
    }
    DrvHeapFree(data_);
    data_ = block;
    capacity_ = static_cast<uint32_t>(capacity);
    return true;
}

bool ByteBuffer::Append(uint8_t byte) {
    if (!data_ || (count_ == capacity_ && !GrowBy(capacity_))) {
        return false;
    }
    data_[count_++] = byte;
    return true;
}

bool ByteBuffer::AppendBytes(const void* source, uint32_t n) {
    if (!source || n == 0 || !data_ || (capacity_ - count_ < n && !GrowBy(n))) {
        return false;
    }
    std::memcpy(data_ + count_, source, n);
    count_ += n;
    return true;
}

void ByteBuffer::Overwrite(uint32_t offset, std::span<const uint8_t> bytes) {
    // The order of the tests matters: once offset is known not to pass count_, the subtraction
    // cannot wrap. A write that does not fit is dropped whole.
    if (data_ && offset <= count_ && bytes.size() <= count_ - offset) {
        std::memcpy(data_ + offset, bytes.data(), bytes.size());
    }
}

DwordArray::DwordArray() : data_(static_cast<uint32_t*>(DrvHeapAlloc(kInitialCapacity * sizeof(uint32_t)))) {
    capacity_ = data_ ? kInitialCapacity : 0;
}

DwordArray::~DwordArray() {
    Release();
}

void DwordArray::Release() {
    DrvHeapFree(data_);
    data_ = nullptr;
    capacity_ = count_ = 0;
}

bool DwordArray::GrowBy(uint32_t n) {
    const uint64_t capacity = uint64_t{capacity_} + n;
    auto* block = capacity == 0 || capacity > UINT32_MAX / sizeof(uint32_t)
                      ? nullptr
                      : static_cast<uint32_t*>(DrvHeapAlloc(capacity * sizeof(uint32_t)));
    if (!block) {
        return false;
    }
    if (data_) {
        std::memcpy(block, data_, count_ * sizeof(uint32_t));
    }
    DrvHeapFree(data_);
    data_ = block;
    capacity_ = static_cast<uint32_t>(capacity);
    return true;
}

bool DwordArray::Append(uint32_t word) {
    // An array without capacity asks to grow by 0, which GrowBy refuses, so the word counts as
    // lost.
    if (count_ == capacity_ && !GrowBy(capacity_)) {
        lost_ = true;
        return false;
    }
    data_[count_++] = word;
    return true;
}

bool DwordArray::AppendBytes(const void* source, uint32_t n) {
    const uint32_t words = n / sizeof(uint32_t);
    // Grows by as many words as the request has bytes, or by the capacity when that is more.
    if ((capacity_ - count_) * uint64_t{sizeof(uint32_t)} < n && !GrowBy(std::max(capacity_, n))) {
        lost_ = true;
        return false;
    }
    if (words != 0) {
        std::memcpy(data_ + count_, source, words * sizeof(uint32_t));
    }
    count_ += words;
    return true;
}

bool DwordArray::InsertAt(uint32_t position, std::span<const uint32_t> words) {
    const auto n = static_cast<uint32_t>(words.size());
    // `words` must lie outside this array, since growing frees the old block before they are
    // copied.
    if (position > count_ || (capacity_ - count_ < n && !GrowBy(std::max(capacity_, n)))) {
        lost_ = true;
        return false;
    }
    // The old and new places of the tail can overlap, hence memmove.
    std::memmove(data_ + position + n, data_ + position, (count_ - position) * sizeof(uint32_t));
    std::copy(words.begin(), words.end(), data_ + position);
    count_ += n;
    return true;
}

}  // namespace yub
