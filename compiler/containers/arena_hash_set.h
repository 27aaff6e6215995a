#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "compiler/containers/arena_vector.h"
#include "compiler/containers/hash.h"

namespace yub::sc {

// Tells a hash table how to hash and compare. Integers and enums have this default; a table of pointers brings its
// own traits, which hash ids or contents and never the address, because passes iterate these tables.
template <typename T>
struct HashTraits {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
    static uint32_t Hash(T value) { return Hash32Shift(static_cast<uint32_t>(value)); }
    static bool Equal(T stored, T key) { return stored == key; }
};

namespace detail {

// The elements of one bucket, in the arena of its set, which every call that may grow it is given. An empty bucket is
// all zero bytes, so the arena's memory, which reads as zero, is a row of empty buckets without any construction.
template <typename Element>
class HashBucket {
public:
    static_assert(std::is_trivially_copyable_v<Element> && std::is_trivially_destructible_v<Element>);

    uint32_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    Element* Data() const { return data_; }
    Element& operator[](uint32_t index) const { return data_[index]; }
    Element& Back() const { return data_[size_ - 1]; }
    Element* begin() const { return data_; }
    Element* end() const { return data_ + size_; }

    void Clear() { size_ = 0; }
    void PushBack(Arena& arena, const Element& element) {
        Reserve(arena, size_ + 1);
        data_[size_++] = element;
    }
    void PushFront(Arena& arena, const Element& element) {
        Reserve(arena, size_ + 1);
        std::copy_backward(data_, data_ + size_, data_ + size_ + 1);
        data_[0] = element;
        ++size_;
    }
    void RemoveAt(uint32_t index) {
        std::copy(data_ + index + 1, data_ + size_, data_ + index);
        --size_;
    }

private:
    // As an ArenaVector grows.
    void Reserve(Arena& arena, uint32_t count) {
        if (count <= capacity_) [[likely]] {
            return;
        }
        const uint32_t capacity = std::bit_ceil(std::max(count, uint32_t{2}));
        auto* block = static_cast<Element*>(arena.AllocUnsetArray(capacity, sizeof(Element)));
        std::copy(data_, data_ + size_, block);
        data_ = block;
        capacity_ = capacity;
    }

    Element* data_;
    uint32_t size_;
    uint32_t capacity_;
};

// The buckets that the set and the map share. Their growth rule and order decide the order of the compiler's output.
template <typename Element, typename HashOfElement>
class HashBuckets {
public:
    using Bucket = HashBucket<Element>;

    // Buckets in rising order, each from its last element to its first.
    class Iterator {
    public:
        using value_type = Element;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(std::span<Bucket> buckets) : rest_(buckets) { SkipExhausted(); }

        Element& operator*() const { return (*bucket_)[left_ - 1]; }
        Iterator& operator++() {
            --left_;
            SkipExhausted();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return left_ == 0; }

    private:
        void SkipExhausted() {
            for (; left_ == 0 && !rest_.empty(); rest_ = rest_.subspan(1)) {
                bucket_ = &rest_.front();
                left_ = bucket_->Size();
            }
        }

        std::span<Bucket> rest_;
        Bucket* bucket_ = nullptr;
        uint32_t left_ = 0;
    };

    HashBuckets(Arena& arena, uint32_t requestedBuckets) : arena_(&arena) {
        MakeBuckets(std::bit_ceil(requestedBuckets));
    }
    HashBuckets(const HashBuckets&) = delete;
    HashBuckets(HashBuckets&&) = default;
    HashBuckets& operator=(HashBuckets&&) = default;

    uint32_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    uint32_t BucketCount() const { return static_cast<uint32_t>(buckets_.size()); }

    Iterator begin() const {
        ReadyAll();
        return Iterator(buckets_);
    }
    std::default_sentinel_t end() const { return {}; }

    void Clear() {
        for (uint32_t index = 0; index < BucketCount(); ++index) {
            if (IsReady(index)) {
                buckets_[index].Clear();
            }
        }
        size_ = 0;
    }

protected:
    Bucket& BucketOf(uint32_t hash) const {
        const auto index = static_cast<uint32_t>(hash & (buckets_.size() - 1));
        if (ready_) [[unlikely]] {
            Ready(index);
        }
        return buckets_[index];
    }

    Arena& GetArena() const { return *arena_; }

    void NoteAdded(const Bucket& bucket) {
        if (size_ > 4 * BucketCount() || bucket.Size() > BucketCount()) {
            Rehash();
        }
        ++size_;
    }

    void RemoveFrom(Bucket& bucket, const Element* element) {
        bucket.RemoveAt(static_cast<uint32_t>(element - bucket.Data()));
        --size_;
    }

private:
    // From this many buckets on, a bucket is cleared when it is first reached rather than with all the others when
    // the set is made: a set that is made large for the programs that need it, and holds a few elements, clears a bit
    // row in place of its whole array. The buckets and their order are the same either way.
    static constexpr size_t kLazyBucketCount = 256;

    // Empty buckets: memory that reads as zero, or, in a large set, a row of bits that tells which buckets were
    // cleared.
    void MakeBuckets(size_t count) {
        static_assert(std::is_trivially_default_constructible_v<Bucket>);
        if (count < kLazyBucketCount) {
            buckets_ = {static_cast<Bucket*>(arena_->AllocZeroed(count, sizeof(Bucket))), count};
            ready_ = nullptr;
            return;
        }
        // The bits follow the buckets in one block: an array too large for a chunk takes a chunk of its own size,
        // which nothing else follows into.
        const size_t words = count / 64;
        auto* block = static_cast<std::byte*>(arena_->AllocUnset(count * sizeof(Bucket) + words * sizeof(uint64_t)));
        buckets_ = {reinterpret_cast<Bucket*>(block), count};
        ready_ = reinterpret_cast<uint64_t*>(block + count * sizeof(Bucket));
        std::fill_n(ready_, words, uint64_t{0});
    }

    bool IsReady(uint32_t index) const { return !ready_ || ((ready_[index / 64] >> (index % 64)) & 1) != 0; }

    void Ready(uint32_t index) const {
        uint64_t& word = ready_[index / 64];
        const uint64_t bit = uint64_t{1} << (index % 64);
        if ((word & bit) == 0) {
            buckets_[index] = Bucket{};
            word |= bit;
        }
    }

    // Before a walk of all the buckets.
    void ReadyAll() const {
        if (ready_) {
            for (uint32_t index = 0; index < BucketCount(); ++index) {
                Ready(index);
            }
            ready_ = nullptr;
        }
    }

    void Rehash() {
        ReadyAll();
        const std::span<Bucket> old = buckets_;
        MakeBuckets(2 * old.size());
        for (Bucket& bucket : old) {
            for (const Element& element : bucket) {
                BucketOf(HashOfElement::Hash(element)).PushBack(*arena_, element);
            }
        }
    }

    Arena* arena_;
    std::span<Bucket> buckets_;
    // Null once every bucket is cleared.
    mutable uint64_t* ready_ = nullptr;
    uint32_t size_ = 0;
};

template <typename Key, typename Value>
struct HashPair {
    Key key;
    Value value;
};

template <typename Traits>
struct HashOfPair {
    static uint32_t Hash(const auto& pair) { return Traits::Hash(pair.key); }
};

}  // namespace detail

// A hash set of small values, usually pointers. Traits may overload Hash and Equal for keys of another type.
template <typename T, typename Traits = HashTraits<T>>
class ArenaHashSet : public detail::HashBuckets<T, Traits> {
public:
    explicit ArenaHashSet(Arena& arena, uint32_t requestedBuckets = 16)
        : detail::HashBuckets<T, Traits>(arena, requestedBuckets) {}

    // As the constructor, but never with fewer than two buckets.
    static ArenaHashSet InitDoubling(Arena& arena, uint32_t requestedBuckets) {
        return ArenaHashSet(arena, std::max(requestedBuckets, uint32_t{2}));
    }

    // The equal element that was inserted last, or T{}.
    template <typename Key = T>
    T Find(const Key& key) const {
        const T* element = Locate(key);
        return element ? *element : T{};
    }

    template <typename Key = T>
    bool Contains(const Key& key) const {
        return Locate(key) != nullptr;
    }

    // Does not look for an equal element.
    void Insert(T element) {
        auto& bucket = this->BucketOf(Traits::Hash(element));
        bucket.PushBack(this->GetArena(), element);
        this->NoteAdded(bucket);
    }

    // Removes the element that Find gives, if any.
    template <typename Key = T>
    void Remove(const Key& key) {
        if (const T* element = Locate(key)) {
            this->RemoveFrom(this->BucketOf(Traits::Hash(key)), element);
        }
    }

    // Makes `element` the newest of its equals, as Remove and then Insert would. Where it is the newest of its bucket
    // already, it stays where it is, and the growth that Insert might have started waits for a later Insert. That
    // changes no search, as equal elements share a bucket and keep their order when the buckets grow; but a walk of
    // the whole set may meet the elements in another order, so it is for sets that are only searched.
    void Renew(T element) {
        const auto& bucket = this->BucketOf(Traits::Hash(element));
        if (!bucket.Empty() && Traits::Equal(bucket.Back(), element)) {
            return;
        }
        Remove(element);
        Insert(element);
    }

private:
    template <typename Key>
    const T* Locate(const Key& key) const {
        const auto& bucket = this->BucketOf(Traits::Hash(key));
        for (uint32_t i = bucket.Size(); i-- > 0;) {
            if (Traits::Equal(bucket[i], key)) {
                return &bucket[i];
            }
        }
        return nullptr;
    }
};

// Iterates as {key, value} pairs.
template <typename Key, typename Value, typename Traits = HashTraits<Key>>
class ArenaHashMap : public detail::HashBuckets<detail::HashPair<Key, Value>, detail::HashOfPair<Traits>> {
public:
    explicit ArenaHashMap(Arena& arena, uint32_t requestedBuckets = 16)
        : ArenaHashMap::HashBuckets(arena, requestedBuckets) {}

    // The value inserted last for the key, or Value{}.
    Value Find(const Key& key) const {
        for (const auto& pair : this->BucketOf(Traits::Hash(key))) {
            if (Traits::Equal(pair.key, key)) {
                return pair.value;
            }
        }
        return Value{};
    }

    // Adds the pair in front of the key's other pairs, unless this very pair is there.
    void Insert(const Key& key, const Value& value) {
        auto& bucket = this->BucketOf(Traits::Hash(key));
        auto same = [&](const auto& pair) { return Traits::Equal(pair.key, key) && pair.value == value; };
        if (std::none_of(bucket.begin(), bucket.end(), same)) {
            bucket.PushFront(this->GetArena(), {key, value});
            this->NoteAdded(bucket);
        }
    }

    // Returns the value that it replaces, or Value{}.
    Value Set(const Key& key, const Value& value) {
        auto& bucket = this->BucketOf(Traits::Hash(key));
        for (uint32_t i = bucket.Size(); i-- > 0;) {
            if (Traits::Equal(bucket[i].key, key)) {
                return std::exchange(bucket[i].value, value);
            }
        }
        bucket.PushBack(this->GetArena(), {key, value});
        this->NoteAdded(bucket);
        return Value{};
    }
};

}  // namespace yub::sc
