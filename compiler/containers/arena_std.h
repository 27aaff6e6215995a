#pragma once

// The standard containers over an arena; each is constructed from the arena: `ArenaMap<int, int> map(arena)`.
// An order must never come from an address: key ordered containers by ids, and never iterate the unordered ones.

#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/containers/arena.h"

namespace yub::sc {

template <typename T>
using ArenaStdVector = std::vector<T, ArenaAllocator<T>>;

template <typename T>
using ArenaDeque = std::deque<T, ArenaAllocator<T>>;

template <typename Key, typename Less = std::less<Key>>
using ArenaSet = std::set<Key, Less, ArenaAllocator<Key>>;

template <typename Key, typename Value, typename Less = std::less<Key>>
using ArenaMap = std::map<Key, Value, Less, ArenaAllocator<std::pair<const Key, Value>>>;

// Entries of one key stay in the order in which they were added.
template <typename Key, typename Value, typename Less = std::less<Key>>
using ArenaMultimap = std::multimap<Key, Value, Less, ArenaAllocator<std::pair<const Key, Value>>>;

template <typename Key, typename Hash = std::hash<Key>, typename Equal = std::equal_to<Key>>
using ArenaUnorderedSet = std::unordered_set<Key, Hash, Equal, ArenaAllocator<Key>>;

template <typename Key, typename Value, typename Hash = std::hash<Key>, typename Equal = std::equal_to<Key>>
using ArenaUnorderedMap = std::unordered_map<Key, Value, Hash, Equal, ArenaAllocator<std::pair<const Key, Value>>>;

}  // namespace yub::sc
