#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"

namespace yub {

// A hash map of a fixed number of buckets, each with room for a few entries and a chain of overflow buckets. The
// buckets are allocated once, apart from the map, so that a map that cannot get them is known before it is used.
// A key equal to Key{} marks an empty entry and cannot be stored.
template <typename Key, typename Value, uint32_t kEntriesPerBucket, typename Hash>
class BucketHashMap {
public:
    struct Entry {
        Key key{};
        Value value{};
    };

    // The count is rounded up to a power of two.
    explicit BucketHashMap(uint32_t bucketCount) : bucketCount_(std::bit_ceil(std::max(bucketCount, 1u))) {}

    [[nodiscard]] bool AllocBuckets() { return buckets_.Resize(bucketCount_); }

    // Null when the key is absent.
    Value* Find(const Key& key) {
        for (Bucket* bucket = &BucketOf(key); bucket; bucket = bucket->overflow.get()) {
            for (Entry& entry : bucket->entries) {
                if (entry.key == key) {
                    return &entry.value;
                }
            }
        }
        return nullptr;
    }

    // The entry of the key, made with a default value when it was absent; null without memory or buckets.
    Entry* Insert(const Key& key, bool& inserted) {
        inserted = false;
        if (buckets_.empty() || key == Key{}) {
            return nullptr;
        }
        Bucket* bucket = &BucketOf(key);
        Entry* free = nullptr;
        for (Bucket* b = bucket; b; b = b->overflow.get()) {
            for (Entry& entry : b->entries) {
                if (entry.key == key) {
                    return &entry;
                }
                if (!free && entry.key == Key{}) {
                    free = &entry;
                }
            }
            bucket = b;
        }
        if (!free) {
            bucket->overflow = New<Bucket>();
            if (!bucket->overflow) {
                return nullptr;
            }
            free = &bucket->overflow->entries[0];
        }
        free->key = key;
        free->value = Value{};
        ++count_;
        inserted = true;
        return free;
    }

    bool Remove(const Key& key) {
        for (Bucket* bucket = buckets_.empty() ? nullptr : &BucketOf(key); bucket; bucket = bucket->overflow.get()) {
            for (Entry& entry : bucket->entries) {
                if (entry.key == key) {
                    entry = {};
                    --count_;
                    return true;
                }
            }
        }
        return false;
    }

    uint32_t BucketCount() const { return bucketCount_; }
    uint32_t Count() const { return count_; }

private:
    struct Bucket {
        std::array<Entry, kEntriesPerBucket> entries{};
        UniquePtr<Bucket> overflow;
    };

    Bucket& BucketOf(const Key& key) { return buckets_[Hash{}(key) & (bucketCount_ - 1)]; }

    uint32_t bucketCount_;
    uint32_t count_ = 0;
    HeapVector<Bucket> buckets_;
};

}  // namespace yub
