#pragma once

#include <cstdint>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/arena_vector.h"

namespace yub::sc {

// Small records by instruction id. They follow an instruction into its clones, and the assembler marks those whose
// instruction it emits.
class KeyedMultimap {
public:
    struct Record {
        uint32_t kind;  // Kind 0 has one index, kinds 1 to 3 have two.
        bool aboveLimit;
        int32_t first;
        int32_t second;
        uint32_t value;
        bool marked;
    };

    explicit KeyedMultimap(Arena& arena) : records_(arena) {}
    static KeyedMultimap* Create(Arena& arena) { return arena.New<KeyedMultimap>(arena); }

    void AddRecord(uint32_t key, uint32_t kind, int32_t first, int32_t second, uint32_t value);
    void Add(uint32_t key, const Record& record) { records_.emplace(key, record); }
    // Replaces the contents of `found` by the key's records, oldest first, and returns their number.
    uint32_t CollectAll(uint32_t key, ArenaVector<Record>& found) const;
    void CopyRecords(uint32_t fromKey, uint32_t toKey);
    void MarkAll(uint32_t key);

    auto begin() const { return records_.begin(); }
    auto end() const { return records_.end(); }

private:
    ArenaMultimap<uint32_t, Record> records_;
};

}  // namespace yub::sc
