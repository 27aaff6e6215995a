#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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
// all zero bytes, so clearing memory makes a row of empty buckets without any construction.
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
        explicit Iterator(const HashBuckets& set) : set_(&set) { SkipExhausted(); }

        Element& operator*() const { return (*bucket_)[left_ - 1]; }
        Iterator& operator++() {
            --left_;
            SkipExhausted();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return left_ == 0; }

    private:
        // A group that no search or insertion has reached holds nothing.
        void SkipExhausted() {
            while (left_ == 0 && next_ < set_->bucketCount_) {
                if (!set_->IsCleared(next_)) {
                    next_ += kGroupBuckets;
                    continue;
                }
                bucket_ = &set_->buckets_[next_++];
                left_ = bucket_->Size();
            }
        }

        const HashBuckets* set_ = nullptr;
        size_t next_ = 0;
        Bucket* bucket_ = nullptr;
        uint32_t left_ = 0;
    };

    HashBuckets(Arena& arena, uint32_t requestedBuckets) : arena_(&arena) {
        NewBuckets(std::bit_ceil(requestedBuckets));
    }
    HashBuckets(const HashBuckets&) = delete;
    HashBuckets(HashBuckets&&) = default;
    HashBuckets& operator=(HashBuckets&&) = default;

    uint32_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    uint32_t BucketCount() const { return bucketCount_; }

    Iterator begin() const { return Iterator(*this); }
    std::default_sentinel_t end() const { return {}; }

    // The buckets keep the room they have.
    void Clear() {
        for (size_t first = 0; first < bucketCount_; first += kGroupBuckets) {
            if (IsCleared(first)) {
                for (Bucket& bucket : GroupAt(first)) {
                    bucket.Clear();
                }
            }
        }
        size_ = 0;
    }

protected:
    Bucket& BucketOf(uint32_t hash) const {
        const size_t index = hash & (bucketCount_ - 1);
        if (!IsCleared(index)) [[unlikely]] {
            ClearGroupOf(index);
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
    // The buckets are cleared a group at a time, where a search or an insertion first reaches the group, as the arena
    // clears its chunks: a set of many buckets that holds few elements clears few of them. A bit for each group tells
    // which have been.
    static constexpr size_t kGroupBuckets = 8;
    static constexpr size_t kGroupsAWord = 64;

    // Buckets that no group of has been cleared yet. The bits of the first groups are kept in the set itself, those of
    // the others (in sets of more than 512 buckets) in words after the buckets.
    void NewBuckets(size_t count) {
        static_assert(std::is_trivially_default_constructible_v<Bucket> && alignof(Bucket) >= alignof(uint64_t));
        const size_t moreWords = MoreWords(count);
        auto* const memory =
            static_cast<std::byte*>(arena_->AllocUnsetArray(1, count * sizeof(Bucket) + moreWords * 8));
        buckets_ = reinterpret_cast<Bucket*>(memory);
        bucketCount_ = static_cast<uint32_t>(count);
        std::memset(static_cast<void*>(MoreCleared()), 0, moreWords * sizeof(uint64_t));
        firstCleared_ = 0;
    }
    static size_t MoreWords(size_t count) {
        const size_t groups = (count + kGroupBuckets - 1) / kGroupBuckets;
        return groups > kGroupsAWord ? groups / kGroupsAWord - 1 : 0;
    }
    uint64_t* MoreCleared() const { return reinterpret_cast<uint64_t*>(buckets_ + bucketCount_); }

    // The word that holds the bit of the group, and the bit.
    std::pair<uint64_t*, uint64_t> ClearedBitOf(size_t group) const {
        const uint64_t bit = uint64_t{1} << (group % kGroupsAWord);
        return group < kGroupsAWord ? std::pair{&firstCleared_, bit}
                                    : std::pair{&MoreCleared()[group / kGroupsAWord - 1], bit};
    }
    bool IsCleared(size_t index) const {
        const auto [word, bit] = ClearedBitOf(index / kGroupBuckets);
        return (*word & bit) != 0;
    }
    // The group from bucket `first` on.
    std::span<Bucket> GroupAt(size_t first) const {
        return {buckets_ + first, std::min(kGroupBuckets, bucketCount_ - first)};
    }
    // Empty buckets are all zero bytes. Out of line, as it runs once a group.
    [[gnu::noinline]] void ClearGroupOf(size_t index) const {
        const size_t group = index / kGroupBuckets;
        const std::span<Bucket> buckets = GroupAt(group * kGroupBuckets);
        std::memset(static_cast<void*>(buckets.data()), 0, buckets.size_bytes());
        const auto [word, bit] = ClearedBitOf(group);
        *word |= bit;
    }

    void Rehash() {
        const std::span<Bucket> old(buckets_, bucketCount_);
        const uint64_t oldFirstCleared = firstCleared_;
        const uint64_t* const oldMoreCleared = MoreCleared();
        NewBuckets(2 * old.size());
        for (size_t index = 0; index < old.size(); ++index) {
            const size_t group = index / kGroupBuckets;
            const uint64_t word = group < kGroupsAWord ? oldFirstCleared : oldMoreCleared[group / kGroupsAWord - 1];
            if ((word >> (group % kGroupsAWord) & 1) == 0) {
                continue;
            }
            for (const Element& element : old[index]) {
                BucketOf(HashOfElement::Hash(element)).PushBack(*arena_, element);
            }
        }
    }

    Arena* arena_;
    Bucket* buckets_ = nullptr;
    uint32_t bucketCount_ = 0;
    uint32_t size_ = 0;
    mutable uint64_t firstCleared_ = 0;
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
