/*
 * Keeps each level of the binding tree as a vector of pointers sorted by key, which lookups search
 * by bisection. Groups and slots share the same templates: a lookup gives null for a missing key,
 * while a creating call inserts the record where the search ends. Classes are instead indexed by
 * id and made on first use.
 */
#include "compiler/lower/hwstage/bindings/binding_tables.h"

namespace yub::sc {
namespace {

// With keys 2, 5 and 9, key 5 gives position 1, key 6 gives 2 and key 10 gives 3, the end.
template <typename Record>
uint32_t PositionOf(const ArenaVector<Record*>& records, uint32_t key) {
    return static_cast<uint32_t>(std::ranges::lower_bound(records, key, {}, &Record::key) - records.begin());
}

template <typename Record>
Record* Find(const ArenaVector<Record*>& records, uint32_t key) {
    Record* record = records.ValueAt(PositionOf(records, key));
    return record && record->key == key ? record : nullptr;
}

template <typename Record, typename... Args>
Record& GetOrCreate(ArenaVector<Record*>& records, uint32_t key, Args&... args) {
    if (Record* record = Find(records, key)) {
        return *record;
    }
    // Only pointers shift on insertion, so references to older records stay valid.
    return *records.InsertAt(PositionOf(records, key), records.GetArena().template New<Record>(key, args...));
}

}  // namespace

BindingSlot* BindingGroup::FindSlot(uint32_t key) const {
    return Find(slots, key);
}

BindingSlot& BindingGroup::GetOrCreateSlot(uint32_t key) {
    return GetOrCreate(slots, key, *this);
}

BindingGroup* BindingClass::FindGroup(uint32_t key) const {
    return Find(groups, key);
}

BindingGroup& BindingClass::GetOrCreateGroup(uint32_t key) {
    return GetOrCreate(groups, key, *this, groups.GetArena());
}

BindingGroup* BindingTables::FindClassGroup(ResourceClass id, uint32_t key) const {
    return FindClass(id) ? FindClass(id)->FindGroup(key) : nullptr;
}

BindingClass& BindingTables::GetOrCreateClass(ResourceClass id) {
    BindingClass*& root = roots_[static_cast<uint32_t>(id)];
    if (!root) {
        root = arena_.New<BindingClass>(id, arena_);
    }
    return *root;
}

ArenaVector<BindingClass*> BindingTables::Classes() const {
    ArenaVector<BindingClass*> classes(arena_);
    classes.Append(roots_);
    // Drops the null roots of classes that were never created.
    classes.RemoveIf(std::logical_not());
    return classes;
}

}  // namespace yub::sc
