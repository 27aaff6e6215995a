#pragma once

#include <span>

#include "compiler/containers/bit_vector.h"

namespace yub::sc {

// For each value unit of a file, the registers that it may not take.
class McRaExclusionTable {
public:
    McRaExclusionTable(Arena& arena, uint32_t unitCount, uint32_t registerCount)
        : arena_(arena), rows_(arena.NewArray<BitVector*>(unitCount)), registerCount_(registerCount) {}

    // Null for a unit that may take any.
    const BitVector* Row(uint32_t unit) const { return unit < rows_.size() ? rows_[unit] : nullptr; }
    void Clear();

    // Registers that the file does not have are passed over.
    void ExcludeRange(uint32_t unit, uint32_t first, uint32_t count);
    void ExcludeSet(uint32_t unit, const BitVector& registers);
    // Both units come to exclude what either did.
    void MergeRows(uint32_t a, uint32_t b);
    // Makes `excluded` what any of the units excludes; empty when they do not all lie in the table.
    void UnionInto(uint32_t first, uint32_t count, BitVector& excluded) const;

    // Whether some unit v + k may not take register reg + k, for k below `dwords`.
    bool Conflicts(uint32_t unit, uint32_t dwords, uint32_t reg) const;
    // `occupied` when none of the units excludes anything, else `scratch` made the union of it and their rows.
    const BitVector& MergeInto(uint32_t unit, uint32_t dwords, const BitVector& occupied, BitVector& scratch) const;

private:
    BitVector& EnsureRow(uint32_t unit);

    Arena& arena_;
    std::span<BitVector*> rows_;
    uint32_t registerCount_;
};

}  // namespace yub::sc
