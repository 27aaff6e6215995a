/*
 * Shares stage objects by the hash of their program, with one bucketed hash table for each cached
 * kind. Acquire looks the key up under the kind's lock, marks a new entry as in creation, makes
 * the object with the lock released and then publishes it; other threads that want the same key
 * sleep until then. Release counts the users down and takes the entry out before the object is
 * destroyed. Requests that cannot be shared get an object of their own.
 */
#include "driver/memory/stage_object_cache.h"

#include <cstring>
#include <utility>

#include "driver/core/log/debug_log.h"
#include "driver/device/base/bytecode_hash.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/device_child.h"
#include "driver/device/base/device_child_creation.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/object_factory.h"
#include "support/align.h"

namespace yub {
namespace {

// The kind of the table that each bit of the creation flags asks for.
constexpr std::array<uint32_t, StageObjectCache::kStageKindCount> kKindOfFlagBit = {3, 1, 2, 0, 4, 5};

uint64_t ProgramKey(const ShaderCreateDesc& request) {
    // Requests without a program all come under this one key.
    if (!request.program) {
        return ~uint64_t{0};
    }
    // A program's second token is its length in tokens.
    constexpr size_t kProgramLengthToken = 1;
    const size_t bytes = size_t{request.program[kProgramLengthToken]} * sizeof(uint32_t);
    return DeviceBytecodeHash({reinterpret_cast<const std::byte*>(request.program), bytes});
}

// Words of the request that the object keeps beside its program, so that two objects of one program may differ.
bool IsUncacheable(const ShaderCreateDesc& request, const StreamOutputDesc* streamOutput) {
    // The stream-output declaration is not part of the key either: a geometry stage that writes streams is its own.
    return request.keptB != 0 || request.keptC != 0 || request.keptD != 0 || streamOutput != nullptr;
}

}  // namespace

StageTable::~StageTable() {
    for (Chunk* chunk = firstChunk_; chunk;) {
        DrvHeapFree(std::exchange(chunk, chunk->next));
    }
    DrvHeapFree(raw_);
}

bool StageTable::Init() {
    // Zeroed memory is an empty table: key 0 marks free entries and a null overflow address ends a
    // chain. The extra 64 bytes leave room to align the buckets, so `raw_`, not `buckets_`, is
    // what must be freed.
    raw_ = DrvHeapAllocEx(kBucketCount * sizeof(Bucket) + 64, HeapFill::Zero);
    if (!raw_) {
        return false;
    }
    buckets_ = reinterpret_cast<Bucket*>(AlignUp(reinterpret_cast<uintptr_t>(raw_), uintptr_t{64}));
    return true;
}

StageTable::Bucket* StageTable::NewBucket() {
    if (!currentChunk_ || currentChunk_->used == kBucketsPerChunk) {
        auto* chunk = static_cast<Chunk*>(DrvHeapAllocEx(kChunkHeader + kChunkBytes + 64, HeapFill::Zero));
        if (!chunk) {
            return nullptr;
        }
        (currentChunk_ ? currentChunk_->next : firstChunk_) = chunk;
        currentChunk_ = chunk;
        ++chunkCount_;
    }
    // A chunk at 0x1010 has its first bucket at 0x1080, and 16 of them fit. Buckets are not given
    // back singly; one that Remove empties stays in its chain for later keys.
    const uintptr_t start = AlignUp(reinterpret_cast<uintptr_t>(currentChunk_) + kChunkHeader, uintptr_t{64});
    return reinterpret_cast<Bucket*>(start) + currentChunk_->used++;
}

StageTable::Entry* StageTable::FindOrInsert(uint64_t key, bool& inserted) {
    inserted = false;
    // Bits 6 to 14 of the key choose the bucket: 0x12345 goes to bucket 141. The key must not be
    // 0, which would match a free entry.
    Bucket* bucket = &buckets_[BucketIndex(key)];
    while (true) {
        for (Entry& entry : bucket->entries) {
            if (entry.key == key) {
                return &entry;
            }
            // Removal keeps a chain's used entries first, so the first empty one ends the chain.
            if (entry.key == 0) {
                entry = {key, 0};
                inserted = true;
                return &entry;
            }
        }
        if (!bucket->overflow) {
            bucket->overflow = NewBucket();
            if (!bucket->overflow) {
                return nullptr;
            }
        }
        bucket = bucket->overflow;
    }
}

StageTable::Entry* StageTable::Find(uint64_t key) {
    for (Bucket* bucket = &buckets_[BucketIndex(key)]; bucket; bucket = bucket->overflow) {
        for (Entry& entry : bucket->entries) {
            if (entry.key == key) {
                return &entry;
            }
            if (entry.key == 0) {
                return nullptr;
            }
        }
    }
    return nullptr;
}

bool StageTable::Remove(uint64_t key) {
    Entry* found = nullptr;
    Entry* last = nullptr;
    for (Bucket* bucket = &buckets_[BucketIndex(key)]; bucket; bucket = bucket->overflow) {
        for (Entry& entry : bucket->entries) {
            if (entry.key == 0) {
                break;
            }
            if (entry.key == key) {
                found = &entry;
            }
            // Ends as the last used entry of the chain. Removing B from A, B, C, D leaves A, D, C,
            // so a pointer to an entry does not survive a removal.
            last = &entry;
        }
    }
    if (!found) {
        return false;
    }
    *found = *last;
    *last = {};
    return true;
}

UniquePtr<StageObjectCache> StageObjectCache::Create(DeviceBase& device, uint32_t kindFlags) {
    UniquePtr<StageObjectCache> cache = New<StageObjectCache>(device);
    if (!cache) {
        return nullptr;
    }
    for (uint32_t bit = 0; bit < kStageKindCount; ++bit) {
        if (!(kindFlags & (1u << bit))) {
            continue;
        }
        UniquePtr<StageTable> table = New<StageTable>();
        if (!table || !table->Init()) {
            return nullptr;
        }
        // Flags of 3 make the tables of kinds 3 and 1; the other kinds stay without one and
        // Acquire bypasses the cache for them.
        cache->tables_[kKindOfFlagBit[bit]] = std::move(table);
    }
    return cache;
}

DeviceChild* StageObjectCache::CreateObject(ShaderCreateDesc& request, uint32_t argument, uint32_t kind,
                                            const StreamOutputDesc* streamOutput) {
    // Geometry takes this path with or without a stream-output declaration, and `argument` plays
    // no part in it.
    if (kind == ToUnderlying(DdiStage::Geometry)) {
        return CreateStreamOutputShader(device_, request, streamOutput, RuntimeObjectHandle{});
    }
    // The cache's callers report failures in their own terms.
    return CreateDeviceChild(device_, static_cast<DdiStage>(kind), request, argument, false);
}

DeviceChild* StageObjectCache::Acquire(ShaderCreateDesc& request, uint32_t argument, uint32_t kind, uint32_t flag,
                                       const StreamOutputDesc* streamOutput) {
    // Neither key nor count is set here, since the object is not entered in a table.
    auto uncached = [&](Uncached status) {
        DeviceChild* object = CreateObject(request, argument, kind, streamOutput);
        DbgLog(LogEvent::ShaderInstanceMgrSkip, kind, ToUnderlying(status), object);
        return object;
    };
    if (!Caches(kind)) {
        return uncached(Uncached::NoTable);
    }
    if (IsUncacheable(request, streamOutput)) {
        return uncached(Uncached::UncacheableRequest);
    }
    if (flag == 1) {
        return uncached(Uncached::NotShared);
    }
    // A key that the caller already filled in saves the hashing, which is done before the lock is
    // taken.
    if (request.key == 0) {
        request.key = ProgramKey(request);
    }
    const uint64_t key = request.key;
    StageTable& table = *tables_[kind];

    LockGuard guard(locks_[kind]);
    while (true) {
        bool creator = false;
        StageTable::Entry* entry = table.FindOrInsert(key, creator);
        if (!entry) {
            guard.Leave();
            return uncached(Uncached::TableFull);
        }
        if (creator) {
            // The mark goes in before the lock is left, so that a second thread with this key
            // waits instead of making a duplicate. Creation runs unlocked and does not hold up
            // other keys of the kind.
            entry->value = kInCreation;
            guard.Leave();
            DeviceChild* object = CreateObject(request, argument, kind, streamOutput);
            if (object) {
                object->SetCacheKey(key);
                object->CacheRefs().fetch_add(1);
            }
            // A failed creation stores 0, and that entry stays: later requests for the key each
            // make an object of their own.
            LockGuard relock(locks_[kind]);
            // Entries move when others of the chain are removed: look the key up again.
            table.Find(key)->value = reinterpret_cast<uintptr_t>(object);
            // One condition serves the whole kind, so all sleepers wake and each checks its own
            // key.
            created_[kind].WakeAll();
            DbgLog(LogEvent::ShaderInstanceMgrMiss, kind, key);
            return object;
        }
        // Wait under the lock, finding the entry again after each wake, since removals move entries.
        while (entry && entry->value == kInCreation) {
            locks_[kind].Wait(created_[kind]);
            entry = table.Find(key);
        }
        if (!entry) {
            // Made and released again while this thread slept.
            continue;
        }
        if (entry->value == 0) {
            guard.Leave();
            return uncached(Uncached::CreationFailed);
        }
        auto* object = reinterpret_cast<DeviceChild*>(entry->value);
        // Counted under the lock, so that Release cannot destroy the object between the lookup and
        // this step.
        const uint32_t count = object->CacheRefs().fetch_add(1) + 1;
        guard.Leave();
        DbgLog(LogEvent::ShaderInstanceMgrHit, kind, key, count);
        return object;
    }
}

void StageObjectCache::Release(DeviceChild& object) {
    const uint32_t kind = ToUnderlying(object.GetStage());
    uint32_t count = object.CacheRefs().load();
    if (Caches(kind)) {
        LockGuard guard(locks_[kind]);
        // Read again under the lock, as another thread may have changed it since.
        count = object.CacheRefs().load();
        if (count >= 2) {
            object.CacheRefs().fetch_sub(1);
            return;
        }
        // With two users the first Release goes from 2 to 1 and returns; the second goes from 1 to
        // 0 and takes the entry out.
        if (count == 1) {
            object.CacheRefs().store(0);
            const StageTable::Entry* entry = tables_[kind]->Find(object.CacheKey());
            if (entry && entry->value == reinterpret_cast<uintptr_t>(&object)) {
                tables_[kind]->Remove(object.CacheKey());
            }
        }
    }
    // The lock is released by now, and Acquire can no longer find the object.
    object.Destroy();
}

}  // namespace yub
