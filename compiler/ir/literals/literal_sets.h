#pragma once

#include <cstdint>
#include <span>

#include "compiler/containers/arena_hash_set.h"
#include "compiler/ir/literal.h"
#include "compiler/ir/swizzle.h"

namespace yub::sc {

class ScInst;

// A literal instruction, and the swizzle that reads the components asked for out of it.
struct LiteralInstRef {
    ScInst* inst = nullptr;
    Swizzle swizzle;
};

// Finds a literal instruction by any subset of its components, in any order.
class LiteralSets {
public:
    explicit LiteralSets(Arena& arena) : entries_(arena, 64) {}

    // The linked literal that was entered last among those that hold all the components; no instruction if none does.
    LiteralInstRef Find(std::span<const LiteralComponent> components) const;
    // Enters the literal under each subset of its components, ahead of every other literal.
    void InsertLiteralSubsets(ScInst& literal);
    void Remove(ScInst& literal);

private:
    // A subset is known by its size and the sum of its bits, which does not depend on the order.
    struct Subset {
        uint32_t size = 0;
        uint32_t sum = 0;

        bool operator==(const Subset&) const = default;
    };
    struct Entry {
        Subset subset;
        ScInst* literal = nullptr;
    };
    struct Probe {
        Subset subset;
        std::span<const LiteralComponent> components;
    };
    struct Traits {
        static uint32_t Hash(const auto& item) { return Hash32Shift(item.subset.sum) + item.subset.size; }
        static bool Equal(const Entry& stored, const Entry& key) {
            return stored.subset == key.subset && stored.literal == key.literal;
        }
        static bool Equal(const Entry& stored, const Probe& key);
    };

    template <typename Visit>
    static void ForEachSubset(ScInst& literal, Visit visit);

    ArenaHashSet<Entry, Traits> entries_;
    // The literal that InsertLiteralSubsets entered last, and its components then.
    const ScInst* newest_ = nullptr;
    LiteralComponents newestComponents_{};
};

}  // namespace yub::sc
