#pragma once

#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/ir/shader_decls.h"
#include "support/assert.h"

namespace yub::sc {

// The records of a shader's unordered-access views, by number, as a vector that grows on access would hold them. The
// records of the views that are chosen at run time lie from the target's view count on, far above those that a shader
// declares; the numbers between them only ever hold empty records. So the records below `indexedBase` and those from
// it are kept apart, and the numbers between take no memory: a shader that picks a view at run time need not make and
// walk a thousand empty records at each compile.
class UavDeclTable {
public:
    UavDeclTable(Arena& arena, uint32_t indexedBase) : low_(arena), high_(arena), indexedBase_(indexedBase) {}

    // One past the highest number that a record was made for.
    uint32_t Size() const { return high_.Empty() ? low_.Size() : indexedBase_ + high_.Size(); }

    // Makes the records through `number`, as empty ones, where they were not made yet.
    ResourceDecl& At(uint32_t number) {
        return number < indexedBase_ ? low_.At(number) : high_.At(number - indexedBase_);
    }

    // What At would give, without making a record.
    ResourceDecl ValueAt(uint32_t number) const {
        return number < indexedBase_ ? low_.ValueAt(number) : high_.ValueAt(number - indexedBase_);
    }

    // A record that must exist.
    ResourceDecl& operator[](uint32_t number) {
        YUB_ASSERT(number < Size());
        return At(number);
    }
    const ResourceDecl& operator[](uint32_t number) const {
        YUB_ASSERT(number < Size());
        if (number >= indexedBase_) {
            return high_[number - indexedBase_];
        }
        return number < low_.Size() ? low_[number] : kEmpty;
    }

    void Resize(uint32_t size) {
        if (size <= indexedBase_) {
            high_.Clear();
            low_.Resize(size);
        } else {
            high_.Resize(size - indexedBase_);
        }
    }

    // Calls `visit`(number, record) in the order of the numbers, for every record below Size() but the empty ones
    // between the declared views and those chosen at run time.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (uint32_t number = 0; number < low_.Size(); ++number) {
            visit(number, low_[number]);
        }
        for (uint32_t i = 0; i < high_.Size(); ++i) {
            visit(indexedBase_ + i, high_[i]);
        }
    }

private:
    static constexpr ResourceDecl kEmpty{};

    ArenaVector<ResourceDecl> low_;
    ArenaVector<ResourceDecl> high_;
    uint32_t indexedBase_;
};

}  // namespace yub::sc
