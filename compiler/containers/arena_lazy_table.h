#pragma once

// A chained hash table that holds each key once, in an arena, for lookups only.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "compiler/containers/arena.h"
#include "compiler/containers/hash.h"

namespace yub::sc {

// The buckets are cleared where first used: a bit for each bucket tells whether its chain head was written, so a new
// table clears one bit row in place of its whole array of heads. The table looks keys up only, never walks its
// elements, so the order of a chain is nobody's business, and a key may be hashed by its address. It starts with the
// buckets it is given, rounded up to a power of two, and doubles them when its elements outnumber them.
template <typename Key, typename Value, typename Hash, typename Equal>
class ArenaLazyTable {
public:
    struct Slot {
        Key key;
        Value value;
        Slot* next;
        uint32_t hash;  // Kept, as the hash of a key may take a while: a chain is searched, and grown, by it.
    };

    ArenaLazyTable(uint32_t buckets, Hash hash, Equal equal, Arena& arena) : hash_(hash), equal_(equal), arena_(arena) {
        MakeBuckets(std::bit_ceil(std::max(buckets, 64u)));
    }

    // The slot of a stored key equal to `key`, or null.
    Slot* Find(const Key& key) const { return Find(key, HashOf(key)); }

    // The slot of the key, filed with `value` when no equal key is stored; true when it was filed.
    std::pair<Slot*, bool> TryEmplace(const Key& key, const Value& value) {
        const uint32_t hash = HashOf(key);
        if (Slot* found = Find(key, hash)) {
            return {found, false};
        }
        if (count_ == mask_ + 1) {
            Grow();
        }
        auto* slot = static_cast<Slot*>(arena_.AllocUnsetArray(1, sizeof(Slot)));
        ::new (slot) Slot{key, value, nullptr, hash};
        Link(slot);
        ++count_;
        return {slot, true};
    }

private:
    static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_copyable_v<Value>);

    uint32_t HashOf(const Key& key) const { return static_cast<uint32_t>(hash_(key)); }

    Slot* Find(const Key& key, uint32_t hash) const {
        const uint32_t bucket = hash & mask_;
        if (!IsUsed(used_, bucket)) {
            return nullptr;
        }
        for (Slot* slot = heads_[bucket]; slot; slot = slot->next) {
            if (slot->hash == hash && equal_(slot->key, key)) {
                return slot;
            }
        }
        return nullptr;
    }

    static bool IsUsed(const uint64_t* used, uint32_t bucket) {
        return ((used[bucket / 64] >> (bucket % 64)) & 1) != 0;
    }

    void Link(Slot* slot) {
        const uint32_t bucket = slot->hash & mask_;
        uint64_t& word = used_[bucket / 64];
        const uint64_t bit = uint64_t{1} << (bucket % 64);
        slot->next = (word & bit) != 0 ? heads_[bucket] : nullptr;
        heads_[bucket] = slot;
        word |= bit;
    }

    void MakeBuckets(uint32_t count) {
        heads_ = static_cast<Slot**>(arena_.AllocUnsetArray(count, sizeof(Slot*)));
        used_ = static_cast<uint64_t*>(arena_.AllocZeroed(count / 64, sizeof(uint64_t)));
        mask_ = count - 1;
    }

    void Grow() {
        Slot** const heads = heads_;
        const uint64_t* const used = used_;
        const uint32_t count = mask_ + 1;
        MakeBuckets(count * 2);
        for (uint32_t bucket = 0; bucket < count; ++bucket) {
            if (!IsUsed(used, bucket)) {
                continue;
            }
            for (Slot* slot = heads[bucket]; slot;) {
                Slot* const next = slot->next;
                Link(slot);
                slot = next;
            }
        }
    }

    Hash hash_;
    Equal equal_;
    Arena& arena_;
    Slot** heads_ = nullptr;
    uint64_t* used_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t count_ = 0;
};

// The hash of a key by its address, for a table that is never walked.
struct ArenaAddressHash {
    size_t operator()(const void* key) const {
        const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
        return Hash32Shift(static_cast<uint32_t>(bits ^ (bits >> 32)));
    }
};

}  // namespace yub::sc
