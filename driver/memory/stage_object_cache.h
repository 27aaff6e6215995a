#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/lock.h"
#include "platform/sync.h"

namespace yub {

class DeviceBase;
class DeviceChild;
struct ShaderCreateDesc;
struct StreamOutputDesc;

// The table of one stage kind: 512 buckets of 64 bytes, each holding three entries and the address of its overflow
// bucket. Overflow buckets are carved from chunks of 1024 bytes. A key of 0 marks an empty entry.
class StageTable {
public:
    static constexpr uint32_t kBucketCount = 512;
    static constexpr uint32_t kEntriesPerBucket = 3;
    static constexpr uint32_t kChunkBytes = 1024;

    struct Entry {
        uint64_t key = 0;
        uintptr_t value = 0;
    };

    StageTable() = default;
    ~StageTable();
    StageTable(const StageTable&) = delete;
    StageTable& operator=(const StageTable&) = delete;

    // False when memory is short.
    bool Init();
    // The entry of the key, claimed when new (`inserted` then true); null when an overflow bucket cannot be made.
    Entry* FindOrInsert(uint64_t key, bool& inserted);
    Entry* Find(uint64_t key);
    // Moves the last entry of the key's chain over the key's; true when the key was there.
    bool Remove(uint64_t key);

    static uint32_t BucketIndex(uint64_t key) { return (static_cast<uint32_t>(key) >> 6) & (kBucketCount - 1); }

private:
    struct alignas(64) Bucket {
        std::array<Entry, kEntriesPerBucket> entries;
        Bucket* overflow;
        uint64_t reserved;
    };
    static_assert(sizeof(Bucket) == 64);

    struct Chunk {
        Chunk* next;
        uint32_t used;
    };
    static constexpr uint32_t kChunkHeader = 64;
    static constexpr uint32_t kBucketsPerChunk = kChunkBytes / sizeof(Bucket);

    Bucket* NewBucket();

    void* raw_ = nullptr;
    Bucket* buckets_ = nullptr;
    Chunk* firstChunk_ = nullptr;
    Chunk* currentChunk_ = nullptr;
    uint32_t chunkCount_ = 0;
};

// Shares the pipeline stage objects of a device between the pipelines that repeat the same shader. Each stage kind
// that is cached has a table of its own, guarded by its own lock; a stage is listed under the hash of its program
// and counts its users.
class StageObjectCache {
public:
    static constexpr uint32_t kStageKindCount = 6;
    // An entry whose object another thread is still creating.
    static constexpr uint32_t kInCreation = 0xBADBAD11;

    // Why an object was made outside the cache.
    enum class Uncached : uint32_t {
        NoTable = 1,
        UncacheableRequest = 2,
        NotShared = 3,
        TableFull = 4,
        CreationFailed = 5,
    };

    // Bit 0 caches pixel stages, 1 vertex, 2 geometry, 3 compute, 4 hull, 5 domain. Null when memory is short.
    static UniquePtr<StageObjectCache> Create(DeviceBase& device, uint32_t kindFlags);

    explicit StageObjectCache(DeviceBase& device) : device_(device) {}

    // A stage object of the kind (0 compute, 1 vertex, 2 geometry, 3 pixel, 4 hull, 5 domain) for the request: the
    // shared one of the same program, or a new one. `argument` is the runtime's word for the initialisation; a
    // `flag` of 1 asks for an object of the caller's own. Fills the request's key. Null when the object cannot be
    // made.
    DeviceChild* Acquire(ShaderCreateDesc& request, uint32_t argument, uint32_t kind, uint32_t flag,
                         const StreamOutputDesc* streamOutput = nullptr);
    // Drops one user of what Acquire gave, and destroys it after the last.
    void Release(DeviceChild& object);

    bool Caches(uint32_t kind) const { return kind < kStageKindCount && tables_[kind]; }
    DeviceBase& Device() const { return device_; }

private:
    DeviceChild* CreateObject(ShaderCreateDesc& request, uint32_t argument, uint32_t kind,
                              const StreamOutputDesc* streamOutput);

    std::array<UniquePtr<StageTable>, kStageKindCount> tables_;
    DeviceBase& device_;
    std::array<LockCs, kStageKindCount> locks_;
    // Woken when a creation that others wait for ends.
    std::array<platform::ConditionVariable, kStageKindCount> created_;
};

}  // namespace yub
