#pragma once

#include <type_traits>

#include "driver/core/heap_vector.h"

namespace yub {

// A first-in, first-out queue that grows when it is full. It has no lock.
template <typename T>
class RingQueue {
public:
    size_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }

    // 0 is the oldest.
    T& operator[](size_t position) {
        YUB_ASSERT(position < count_);
        return slots_[(head_ + position) % slots_.size()];
    }
    T& Front() { return (*this)[0]; }
    T& Back() { return (*this)[count_ - 1]; }

    // False when there is no memory, or for a null pointer, which the queue never holds; the item is then still the
    // caller's.
    [[nodiscard]] bool Append(T&& item) {
        if constexpr (std::is_pointer_v<T>) {
            if (item == nullptr) {
                return false;
            }
        }
        if (count_ == slots_.size() && !Grow()) {
            return false;
        }
        ++count_;
        Back() = std::move(item);
        return true;
    }

    // False when there is no memory. Until the queue holds `capacity` items, appending then takes none.
    [[nodiscard]] bool Reserve(size_t capacity) { return capacity <= slots_.size() || Resize(capacity); }

    // T{} when the queue is empty.
    T Pop() {
        if (Empty()) {
            return T{};
        }
        T item = std::exchange(Front(), T{});
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return item;
    }

private:
    static constexpr size_t kFirstCapacity = 16;
    static constexpr size_t kGrowth = 128;

    // Capacities run 16, 128, 256, 384 and so on.
    bool Grow() {
        const size_t capacity = slots_.size();
        return Resize(capacity == 0 ? kFirstCapacity : capacity == kFirstCapacity ? kGrowth : capacity + kGrowth);
    }

    bool Resize(size_t capacity) {
        HeapVector<T> larger;
        if (!larger.Resize(capacity)) {
            return false;
        }
        for (size_t position = 0; position < count_; ++position) {
            larger[position] = std::move((*this)[position]);
        }
        slots_.Swap(larger);
        head_ = 0;
        return true;
    }

    HeapVector<T> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace yub
