#include "driver/core/containers/handle_table.h"

#include <algorithm>
#include <cstring>

#include "driver/core/containers/hash_bytes.h"

namespace yub {
namespace {

constexpr uint32_t kDefaultEvictionBatch = 64;

uint32_t FirstWordOf(std::span<const std::byte> key) {
    uint32_t word = 0;
    std::memcpy(&word, key.data(), std::min(key.size(), sizeof(word)));
    return word;
}

}  // namespace

UniquePtr<HandleTable> HandleTable::Create(const HandleTableDesc& desc) {
    UniquePtr<HandleTable> table = desc.release ? New<HandleTable>(desc) : nullptr;
    if (!table || !table->buckets_.Resize(size_t{1} << desc.bucketBits % 32)) {
        return nullptr;
    }
    return table;
}

HResult HandleTable::Insert(void* value, const void* key) {
    const size_t index = BucketIndex(key);
    Bucket& bucket = buckets_[index];
    UniquePtr<Entry> entry = NewEntry(value, key);
    UniquePtr<Bucket::Node> node = entry ? bucket.AllocNode(entry.get()) : nullptr;
    if (!node) {
        return kFail;
    }
    if (desc_.hashKind == HashKind::SingleEntry) {
        Clear();
    } else if (desc_.flags.Has(HandleTableFlag::LimitEntries) && count_ >= desc_.entryLimit) {
        Evict(index);
    }
    node->value = entry.release();
    bucket.Link(std::move(node), desc_.flags.Has(HandleTableFlag::InsertAtTail) ? bucket.Tail() : nullptr);
    ++count_;
    return kOk;
}

void* HandleTable::Find(const void* key) {
    if (desc_.hashKind == HashKind::SingleEntry) {
        return nullptr;
    }
    Bucket& bucket = buckets_[BucketIndex(key)];
    Bucket::Node* node = FindEntry(bucket, key);
    if (!node) {
        return nullptr;
    }
    if (desc_.flags.Has(HandleTableFlag::MoveOnFind)) {
        bucket.MoveAfter(node, desc_.flags.Has(HandleTableFlag::MoveToTail) ? bucket.Tail() : nullptr);
    }
    return node->value->value;
}

void HandleTable::Remove(const void* key) {
    Bucket& bucket = buckets_[BucketIndex(key)];
    if (Bucket::Node* node = FindEntry(bucket, key)) {
        FreeEntry(bucket, node);
    }
}

void HandleTable::RemoveIf(bool (*predicate)(const void* key, void* context), void* context) {
    for (size_t index = 0; index < buckets_.size() && count_ > 0; ++index) {
        Bucket& bucket = buckets_[index];
        for (Bucket::Node* next = bucket.Head(); next;) {
            Bucket::Node* node = std::exchange(next, next->next);
            if (predicate(node->value->key.data(), context)) {
                FreeEntry(bucket, node);
            }
        }
    }
}

void HandleTable::Clear() {
    RemoveIf([](const void*, void*) { return true; }, nullptr);
}

std::span<const std::byte> HandleTable::KeyBytes(const void* key) const {
    return {static_cast<const std::byte*>(key), desc_.keySize};
}

size_t HandleTable::BucketIndex(const void* key) const {
    if (desc_.hashKind == HashKind::SingleEntry) {
        return 0;
    }
    const uint32_t hash = desc_.hashKind == HashKind::FirstWord ? FirstWordOf(KeyBytes(key)) : HashBytes(KeyBytes(key));
    return hash & (buckets_.size() - 1);
}

UniquePtr<HandleTable::Entry> HandleTable::NewEntry(void* value, const void* key) const {
    UniquePtr<Entry> entry = New<Entry>(Entry{value});
    return entry && entry->key.Assign(KeyBytes(key)) ? std::move(entry) : nullptr;
}

HandleTable::Bucket::Node* HandleTable::FindEntry(const Bucket& bucket, const void* key) const {
    Bucket::Node* node = bucket.Head();
    while (node && !std::ranges::equal(node->value->key, KeyBytes(key))) {
        node = node->next;
    }
    return node;
}

void HandleTable::FreeEntry(Bucket& bucket, Bucket::Node* node) {
    const UniquePtr<Entry> entry(bucket.Remove(node));
    --count_;
    desc_.release(entry->value);
}

// Takes the oldest entries of one bucket after another, beginning with the bucket that is about to grow.
void HandleTable::Evict(size_t firstBucket) {
    const uint32_t batch = desc_.evictionBatch != 0 ? desc_.evictionBatch : kDefaultEvictionBatch;
    if (desc_.flags.Has(HandleTableFlag::EvictAll) || desc_.entryLimit <= batch) {
        Clear();
        return;
    }
    const bool oldestIsHead = desc_.flags.Has(HandleTableFlag::InsertAtTail);
    const uint32_t survivors = count_ - batch;
    for (size_t index = firstBucket; count_ > survivors; index = (index + 1) % buckets_.size()) {
        Bucket& bucket = buckets_[index];
        while (count_ > survivors && !bucket.Empty()) {
            FreeEntry(bucket, oldestIsHead ? bucket.Head() : bucket.Tail());
        }
    }
}

}  // namespace yub
