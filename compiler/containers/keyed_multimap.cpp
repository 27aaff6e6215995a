/*
 * Files records under a key, flags out-of-range indices as each is built, and copies or marks all
 * of one key's records together.
 */
#include "compiler/containers/keyed_multimap.h"

#include <ranges>

namespace yub::sc {
namespace {

constexpr int32_t kIndexLimit = 32;
constexpr uint32_t kLastKind = 3;

auto RecordsOf(auto& records, uint32_t key) {
    auto [first, last] = records.equal_range(key);
    return std::ranges::subrange(first, last) | std::views::values;
}

}  // namespace

void KeyedMultimap::AddRecord(uint32_t key, uint32_t kind, int32_t first, int32_t second, uint32_t value) {
    // Kind 0 ignores `second`: 5 and 40 give false for kind 0 but true for kind 2. Kinds above 3
    // are never flagged.
    bool aboveLimit = kind <= kLastKind && (first >= kIndexLimit || (kind != 0 && second >= kIndexLimit));
    Add(key, {kind, aboveLimit, first, second, value, false});
}

uint32_t KeyedMultimap::CollectAll(uint32_t key, ArenaVector<Record>& found) const {
    found.Clear();
    for (const Record& record : RecordsOf(records_, key)) {
        found.PushBack(record);
    }
    return found.Size();
}

void KeyedMultimap::CopyRecords(uint32_t fromKey, uint32_t toKey) {
    // Snapshot first: with equal keys, each added record would land inside the range being walked,
    // which would then never end.
    ArenaVector<Record> found(records_.get_allocator().GetArena());
    CollectAll(fromKey, found);
    for (const Record& record : found) {
        Add(toKey, record);
    }
}

void KeyedMultimap::MarkAll(uint32_t key) {
    for (Record& record : RecordsOf(records_, key)) {
        record.marked = true;
    }
}

}  // namespace yub::sc
