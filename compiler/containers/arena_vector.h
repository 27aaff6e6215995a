#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

#include "compiler/containers/arena.h"
#include "support/assert.h"

namespace yub::sc {

// The compiler's growable array. At() makes the element exist, so the vector also serves as a sparse table by id.
// Growing abandons the old block in the arena: references into it go stale, though they stay readable.
template <typename T>
class ArenaVector {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    // Needs Init before anything is added.
    ArenaVector() = default;
    explicit ArenaVector(Arena& arena) : arena_(&arena) {}
    ArenaVector(const ArenaVector& other) : arena_(other.arena_) { Append(other); }
    ArenaVector(ArenaVector&& other) noexcept : arena_(other.arena_) { Swap(other); }

    // The elements are copied into this vector's own arena, if it has one.
    ArenaVector& operator=(const ArenaVector& other) {
        if (this != &other) {
            arena_ = arena_ ? arena_ : other.arena_;
            Clear();
            Append(other);
        }
        return *this;
    }
    ArenaVector& operator=(ArenaVector&& other) noexcept {
        if (arena_ && arena_ != other.arena_) {
            return *this = other;
        }
        ArenaVector(std::move(other)).Swap(*this);
        return *this;
    }

    void Init(Arena& arena) { ArenaVector(arena).Swap(*this); }
    Arena& GetArena() const { return *arena_; }

    uint32_t Size() const { return size_; }
    uint32_t Capacity() const { return capacity_; }
    bool Empty() const { return size_ == 0; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }

    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    // An element that must exist.
    T& operator[](uint32_t index) {
        YUB_ASSERT(index < size_);
        return data_[index];
    }
    const T& operator[](uint32_t index) const {
        YUB_ASSERT(index < size_);
        return data_[index];
    }
    T& Front() { return (*this)[0]; }
    const T& Front() const { return (*this)[0]; }
    T& Back() { return (*this)[size_ - 1]; }
    const T& Back() const { return (*this)[size_ - 1]; }

    // Extends the vector with value-initialised elements until `index` exists.
    T& At(uint32_t index) {
        if (index >= size_) [[unlikely]] {
            ExtendThrough(index);
        }
        return data_[index];
    }

    // Element n - 1, for the tables that count from 1; it is made to exist as At makes it.
    T& AtOneBased(uint32_t n) {
        YUB_ASSERT(n > 0);
        return At(n - 1);
    }

    // What At would give, without extending the vector.
    T ValueAt(uint32_t index) const { return index < size_ ? data_[index] : T{}; }

    void PushBack(T value) { EmplaceBack(std::move(value)); }

    template <typename... Args>
    T& EmplaceBack(Args&&... args) {
        Reserve(uint64_t{size_} + 1);
        T* element = ::new (data_ + size_) T(std::forward<Args>(args)...);
        ++size_;
        return *element;
    }

    void Append(std::span<const T> values) {
        Reserve(uint64_t{size_} + values.size());
        std::uninitialized_copy(values.begin(), values.end(), end());
        size_ += static_cast<uint32_t>(values.size());
    }

    T PopBack() {
        YUB_ASSERT(!Empty());
        return std::move(data_[--size_]);
    }

    // Later elements move up by one. An index past the end extends the vector as At does.
    T& InsertAt(uint32_t index, T value = T{}) {
        if (index <= size_) {
            EmplaceBack();
        } else {
            At(index);
        }
        std::move_backward(data_ + index, end() - 1, end());
        return data_[index] = std::move(value);
    }

    // Later elements move down by one. An index past the end changes nothing.
    void RemoveAt(uint32_t index) {
        if (index < size_) {
            std::move(data_ + index + 1, end(), data_ + index);
            --size_;
        }
    }

    // Removes the first element equal to `value`; false if there is none.
    bool Remove(const T& value) {
        int index = IndexOf(value);
        RemoveAt(static_cast<uint32_t>(index));
        return index >= 0;
    }

    template <typename Predicate>
    void RemoveIf(Predicate predicate) {
        size_ = static_cast<uint32_t>(std::remove_if(begin(), end(), predicate) - begin());
    }

    // -1 if no element equals `value`.
    template <typename U = T>
    int IndexOf(const U& value) const {
        const T* found = std::find(begin(), end(), value);
        return found == end() ? -1 : static_cast<int>(found - begin());
    }
    template <typename U = T>
    bool Contains(const U& value) const {
        return IndexOf(value) >= 0;
    }

    void Clear() { size_ = 0; }

    void Resize(uint64_t size, const T& fill = T{}) {
        Reserve(size);
        if (size > size_) {
            std::uninitialized_fill(end(), data_ + size, fill);
        }
        size_ = static_cast<uint32_t>(size);
    }

    void Reserve(uint64_t count) {
        if (count > capacity_) [[unlikely]] {
            Grow(count);
        }
    }
    // Room for `count` elements and no more, for a vector whose size is known before it is filled: Reserve would round
    // the room up to a power of two. Growing past it later doubles as ever.
    void ReserveExactly(uint64_t count) {
        if (count > capacity_) [[unlikely]] {
            Grow(count, true);
        }
    }

    void Swap(ArenaVector& other) {
        std::swap(data_, other.data_);
        std::swap(arena_, other.arena_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    // Kept out of line, so that the common case of At stays small enough to be inlined. Most extensions add the one
    // element past the end, which needs no fill loop; the capacity grows as Resize would grow it.
    [[gnu::noinline]] void ExtendThrough(uint32_t index) {
        if (index == size_) {
            EmplaceBack();
        } else {
            Resize(uint64_t{index} + 1);
        }
    }

    void Grow(uint64_t count, bool exactly = false) {
        YUB_ASSERT(arena_);
        if (count > uint32_t{1} << 31) {
            arena_->Owner().OutOfMemory();
        }
        const uint32_t capacity =
            exactly ? static_cast<uint32_t>(count) : std::bit_ceil(std::max(static_cast<uint32_t>(count), uint32_t{2}));
        T* block = static_cast<T*>(arena_->AllocUnsetArray(capacity, sizeof(T)));
        std::uninitialized_move(begin(), end(), block);
        data_ = block;
        capacity_ = capacity;
    }

    // What a walk over the elements reads comes first; the arena, which only growing reads, is last, so that a record
    // that keeps a vector on its first cache line can leave it on the next.
    T* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    Arena* arena_ = nullptr;
};

// A vector of bytes, which also serves as a stack of flags.
class ArenaByteVector : public ArenaVector<uint8_t> {
public:
    using ArenaVector::ArenaVector;

    // The last byte, or null when there is none.
    uint8_t* Back() { return Empty() ? nullptr : Data() + Size() - 1; }
    const uint8_t* Back() const { return Empty() ? nullptr : Data() + Size() - 1; }

    // Removes the last byte and returns it; its place is left 0. An empty vector stays as it is and gives 0.
    uint8_t PopBack() {
        if (Empty()) {
            return 0;
        }
        uint8_t* last = Back();
        const uint8_t value = *last;
        *last = 0;
        ArenaVector::PopBack();
        return value;
    }
};

}  // namespace yub::sc
