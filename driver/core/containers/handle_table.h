#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/core/containers/node_list.h"
#include "driver/core/heap_vector.h"
#include "platform/ddi/hresult.h"
#include "support/flag_set.h"

namespace yub {

enum class HandleTableFlag : uint32_t {
    // New entries go to the tail of their bucket rather than to the head.
    InsertAtTail = 1 << 0,
    // An entry that is found moves to the head of its bucket, or with MoveToTail to the tail.
    MoveOnFind = 1 << 1,
    MoveToTail = 1 << 2,
    // An insertion into a table that has reached its limit first evicts a batch, or with EvictAll everything.
    LimitEntries = 1 << 3,
    EvictAll = 1 << 4,
};

enum class HashKind : uint32_t {
    WholeKey = 0,
    FirstWord = 1,
    // The table holds only the value inserted last, and lookups find nothing.
    SingleEntry = 2,
};

struct HandleTableDesc {
    FlagSet<HandleTableFlag> flags;
    HashKind hashKind = HashKind::WholeKey;
    uint32_t keySize = 0;
    // Zero stands for 64.
    uint32_t evictionBatch = 0;
    uint32_t bucketBits = 0;
    uint32_t entryLimit = 0;
    // Called with the value of each entry that leaves the table.
    void (*release)(void* value) = nullptr;
};

// A hash table from keys of a fixed size, compared as bytes, to pointers. It takes no lock.
class HandleTable {
public:
    // Null without a release callback, and when there is no memory.
    static UniquePtr<HandleTable> Create(const HandleTableDesc& desc);

    explicit HandleTable(const HandleTableDesc& desc) : desc_(desc) {}
    ~HandleTable() { Clear(); }

    uint32_t Count() const { return count_; }

    // A key inserted twice has two entries, of which the one nearer the head is found. When there is no memory the
    // result is kFail, the table is unchanged and the value is not released.
    [[nodiscard]] HResult Insert(void* value, const void* key);

    // Null when absent.
    void* Find(const void* key);

    void Remove(const void* key);
    void RemoveIf(bool (*predicate)(const void* key, void* context), void* context);
    void Clear();

private:
    struct Entry {
        void* value = nullptr;
        HeapVector<std::byte> key;
    };
    using Bucket = NodeList<Entry*>;

    std::span<const std::byte> KeyBytes(const void* key) const;
    size_t BucketIndex(const void* key) const;
    UniquePtr<Entry> NewEntry(void* value, const void* key) const;
    Bucket::Node* FindEntry(const Bucket& bucket, const void* key) const;
    void FreeEntry(Bucket& bucket, Bucket::Node* node);
    void Evict(size_t firstBucket);

    HandleTableDesc desc_;
    uint32_t count_ = 0;
    HeapVector<Bucket> buckets_;
};

}  // namespace yub
