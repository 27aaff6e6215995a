#include "compiler/mcpasses/regalloc/exclusion_table.h"

#include <algorithm>

namespace yub::sc {

void McRaExclusionTable::Clear() {
    std::ranges::fill(rows_, nullptr);
}

BitVector& McRaExclusionTable::EnsureRow(uint32_t unit) {
    YUB_ASSERT(unit < rows_.size());
    if (!rows_[unit]) {
        rows_[unit] = BitVector::Create(arena_, registerCount_);
    }
    return *rows_[unit];
}

void McRaExclusionTable::ExcludeRange(uint32_t unit, uint32_t first, uint32_t count) {
    if (first < registerCount_) {
        EnsureRow(unit).SetRange(first, std::clamp<uint32_t>(count, 1, registerCount_ - first));
    }
}

void McRaExclusionTable::ExcludeSet(uint32_t unit, const BitVector& registers) {
    for (uint32_t reg : registers) {
        ExcludeRange(unit, reg, 1);
    }
}

void McRaExclusionTable::MergeRows(uint32_t a, uint32_t b) {
    if (a != b && (Row(a) || Row(b))) {
        EnsureRow(a).Or(EnsureRow(b));
        rows_[b]->Assign(*rows_[a]);
    }
}

void McRaExclusionTable::UnionInto(uint32_t first, uint32_t count, BitVector& excluded) const {
    excluded.ClearAll();
    if (first + count > rows_.size()) {
        return;
    }
    for (const BitVector* row : rows_.subspan(first, count)) {
        if (row) {
            excluded.Or(*row);
        }
    }
}

bool McRaExclusionTable::Conflicts(uint32_t unit, uint32_t dwords, uint32_t reg) const {
    for (uint32_t k = 0; k < dwords; ++k) {
        const BitVector* row = Row(unit + k);
        if (row && reg + k < row->BitCount() && row->TestBit(reg + k)) {
            return true;
        }
    }
    return false;
}

const BitVector& McRaExclusionTable::MergeInto(uint32_t unit, uint32_t dwords, const BitVector& occupied,
                                               BitVector& scratch) const {
    if (unit + dwords > rows_.size()) {
        return occupied;
    }
    const auto rows = rows_.subspan(unit, dwords);
    if (std::ranges::all_of(rows, [](const BitVector* row) { return row == nullptr; })) {
        return occupied;
    }
    scratch.Assign(occupied);
    for (const BitVector* row : rows) {
        if (row) {
            scratch.Or(*row);
        }
    }
    return scratch;
}

}  // namespace yub::sc
