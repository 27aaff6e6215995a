#pragma once

// A growable array of pairs in an arena, used as an explicit depth-first stack. A full stack moves to a block half as
// large again (at least one pair larger); the old block stays in the arena.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "compiler/containers/arena.h"
#include "support/assert.h"

namespace yub::sc {

template <typename First, typename Second>
struct StackPair {
    First first;
    Second second;
};

template <typename First, typename Second>
StackPair<First, Second> MakePair(First first, Second second) {
    return {first, second};
}

constexpr uint64_t MaxU64(uint64_t a, uint64_t b) {
    return a < b ? b : a;
}

template <typename First, typename Second>
class PairStack {
public:
    using Pair = StackPair<First, Second>;

    explicit PairStack(Arena& arena) : arena_(arena) {}

    uint32_t Size() const { return size_; }
    uint32_t Capacity() const { return capacity_; }
    bool Empty() const { return size_ == 0; }
    Pair& Back() {
        YUB_ASSERT(size_ != 0);
        return data_[size_ - 1];
    }

    void Push(const Pair& pair) {
        if (size_ < capacity_) {
            data_[size_] = pair;
        } else {
            Grow(std::max(capacity_ + capacity_ / 2, size_ + 1), size_, pair);
        }
        ++size_;
    }

    // Moves the pairs to a block of `capacity` pairs with `pair` placed at `at`; the size is the caller's.
    void Grow(uint32_t capacity, uint32_t at, const Pair& pair) {
        YUB_ASSERT(at <= size_ && size_ < capacity);
        Pair* data = arena_.NewArray<Pair>(capacity).data();
        std::copy(data_, data_ + at, data);
        data[at] = pair;
        std::copy(data_ + at, data_ + size_, data + at + 1);
        data_ = data;
        capacity_ = capacity;
    }

    void Pop() {
        YUB_ASSERT(size_ != 0);
        --size_;
    }

    // The second word of a pair: the position it keeps.
    static Second* IteratorOf(Pair& pair) { return &pair.second; }

private:
    Arena& arena_;
    Pair* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

}  // namespace yub::sc
