/*
 * Keeps its elements in one block, where the first size_ places hold live objects and the rest is
 * raw memory. Additions go through Extend, which constructs in place while there is room and
 * otherwise has Reallocate build a larger block. Removals end in Truncate. The construction is
 * passed down as a callable, so that it runs only once its memory is certain, and size_ grows
 * after it.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "driver/core/heap.h"
#include "support/assert.h"

namespace yub {

// A growable array on the private heap. An operation that needs memory returns false (or null) when there is none,
// and then leaves the vector and its own arguments as they were. Copying can fail, so it is spelled Assign.
template <typename T>
class HeapVector {
public:
    using value_type = T;

    HeapVector() = default;
    // The members start out null and zero, so the swap leaves the other vector empty and without a
    // block.
    HeapVector(HeapVector&& other) noexcept { Swap(other); }
    HeapVector& operator=(HeapVector&& other) noexcept {
        // The temporary ends up with the old elements and destroys them at the end of the
        // statement. A vector moved to itself gets its contents back.
        HeapVector(std::move(other)).Swap(*this);
        return *this;
    }
    ~HeapVector() {
        Clear();
        DrvHeapFree(data_);
    }

    // Spelled as the standard library does, so that a vector is a range and converts to a span.
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    size_t Capacity() const { return capacity_; }

    T& operator[](size_t index) {
        YUB_ASSERT(index < size_);
        return data_[index];
    }
    const T& operator[](size_t index) const {
        YUB_ASSERT(index < size_);
        return data_[index];
    }
    T& Front() { return (*this)[0]; }
    const T& Front() const { return (*this)[0]; }
    T& Back() { return (*this)[size_ - 1]; }
    const T& Back() const { return (*this)[size_ - 1]; }

    [[nodiscard]] bool Reserve(size_t capacity) {
        // Never shrinks. There are no new elements, so the callable does nothing.
        return capacity <= capacity_ || Reallocate(capacity, [](T*) {});
    }

    // New elements are value-initialised.
    [[nodiscard]] bool Resize(size_t size) {
        if (size <= size_) {
            Truncate(size);
            return true;
        }
        size_t count = size - size_;
        return Extend(count, [&](T* place) { std::uninitialized_value_construct_n(place, count); });
    }

    template <typename... Args>
    [[nodiscard]] T* EmplaceBack(Args&&... args) {
        // The pointer holds until the next reallocation, which moves the elements to another
        // block.
        return Extend(1, [&](T* place) { std::construct_at(place, std::forward<Args>(args)...); }) ? &Back() : nullptr;
    }
    [[nodiscard]] bool PushBack(const T& value) { return EmplaceBack(value); }
    [[nodiscard]] bool PushBack(T&& value) { return EmplaceBack(std::move(value)); }

    [[nodiscard]] bool Append(std::span<const T> values) {
        return Extend(values.size(), [&](T* place) { std::uninitialized_copy(values.begin(), values.end(), place); });
    }

    [[nodiscard]] bool Assign(std::span<const T> values) {
        // Built aside, so that a failure leaves this vector alone and the values may be part of
        // it.
        HeapVector copy;
        if (!copy.Append(values)) {
            return false;
        }
        Swap(copy);
        return true;
    }

    template <typename Value = T>
    [[nodiscard]] bool Insert(size_t index, Value&& value) {
        YUB_ASSERT(index <= size_);
        if (!EmplaceBack(std::forward<Value>(value))) {
            return false;
        }
        // The value was appended first, before anything shifted, so it may refer to an element of
        // this vector. Inserting X at 1 into A B C gives A B C X, and the rotation makes that A X
        // B C.
        std::rotate(begin() + index, end() - 1, end());
        return true;
    }

    T PopBack() {
        T value = std::move(Back());
        Truncate(size_ - 1);
        return value;
    }

    void Erase(size_t index, size_t count = 1) {
        YUB_ASSERT(index <= size_ && count <= size_ - index);
        // Without this test, a count of 0 would move each later element onto itself. Erase(1, 2)
        // on A B C D E moves D and E down to places 1 and 2, then truncates to 3.
        if (count > 0) {
            std::move(begin() + index + count, end(), begin() + index);
            Truncate(size_ - count);
        }
    }

    template <typename Predicate>
    void EraseIf(Predicate predicate) {
        Truncate(std::remove_if(begin(), end(), predicate) - begin());
    }

    // Truncate and Clear keep the capacity.
    void Truncate(size_t size) {
        YUB_ASSERT(size <= size_);
        std::destroy(begin() + size, end());
        size_ = size;
    }
    void Clear() { Truncate(0); }

    void Swap(HeapVector& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    // Keeps the byte size from overflowing and the difference of two element pointers within
    // ptrdiff_t.
    static constexpr size_t MaxSize() { return PTRDIFF_MAX / sizeof(T); }

    template <typename Construct>
    bool Extend(size_t count, Construct construct) {
        // Both limits are tested by subtraction, because size_ + count could wrap. Doubling makes
        // repeated appends cheap: a full vector of 4 grows to 8 for one more element, but to 14
        // for ten more.
        if (count <= capacity_ - size_) {
            construct(end());
        } else if (count > MaxSize() - size_ || !Reallocate(std::max(size_ + count, 2 * capacity_), construct)) {
            return false;
        }
        size_ += count;
        return true;
    }

    // The new elements are made before the old ones move, as they may be copies of them.
    template <typename Construct>
    bool Reallocate(size_t capacity, Construct constructNew) {
        static_assert(alignof(T) <= platform::kHeapAlignment);
        if (capacity > MaxSize()) {
            return false;
        }
        T* data = static_cast<T*>(DrvHeapAllocEx(capacity * sizeof(T), HeapFill::None));
        if (!data) {
            return false;
        }
        // Placed at size_, right behind where the old elements will land.
        constructNew(data + size_);
        std::uninitialized_move(begin(), end(), data);
        std::destroy(begin(), end());
        // On the first growth the old block is null, which DrvHeapFree ignores.
        DrvHeapFree(std::exchange(data_, data));
        capacity_ = capacity;
        return true;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace yub
