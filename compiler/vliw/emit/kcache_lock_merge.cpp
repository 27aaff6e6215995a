// Merging the constant-cache locks of an ALU clause into those of the clause before it, so that the two clauses
// share one clause word.

#include <array>

#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/select_codes.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

using vliw::VliwSelect;

namespace {

// The select of the first constant of each lock slot.
constexpr std::array<int32_t, 4> kLockBase = {VliwSelect::kKcacheBank0, VliwSelect::kKcacheBank1,
                                              VliwSelect::kKcacheBank2, VliwSelect::kKcacheBank3};
// The locks of one clause word; the second word carries locks 2 and 3.
constexpr uint32_t kLocksPerWord = 2;
// Mode 3 locks a fixed form that merges only with an equal lock.
constexpr int32_t kFixedLockMode = 3;
constexpr int32_t kWideLockMode = 2;

}  // namespace

bool KcacheLocksOverlap(int32_t modeA, int32_t bufferA, int32_t firstA, int32_t modeB, int32_t bufferB,
                        int32_t firstB) {
    if (modeA == 0 || modeB == 0 || bufferA != bufferB) {
        return false;
    }
    const auto sizeA = static_cast<int32_t>(VliwAssembler::KcacheLockSize(modeA));
    const auto sizeB = static_cast<int32_t>(VliwAssembler::KcacheLockSize(modeB));
    // Locks of the same first constant are one lock, not an overlap.
    return firstA != firstB && firstB < firstA + sizeA && firstA < firstB + sizeB;
}

bool VliwAssembler::MergeKcacheLocks(const vliw::VliwWord64& a, const vliw::VliwWord64* b, VliwKcacheLocks& merged,
                                     std::array<int32_t, 4>& offset) const {
    const vliw::VliwFieldAccessors& f = *fields_;
    constexpr uint32_t n = kLockBase.size();
    if (prevSawOpcode350) {
        for (uint32_t i = 0; i < n; ++i) {
            if (kcacheMode[i] != 0 && kcacheIndex[i] != 0) {
                return false;
            }
        }
    }
    // Without a second word the previous clause has no locks 2 and 3; the merged clause may still take them.
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t* word = j < kLocksPerWord ? a.w : (b ? b->w : nullptr);
        const uint32_t slot = j % kLocksPerWord;
        merged.mode[j] = word ? static_cast<int32_t>(f.KcacheMode(word, slot)) : 0;
        merged.buffer[j] = word ? static_cast<int32_t>(f.KcacheBank(word, slot)) : 0;
        merged.first[j] = word ? static_cast<int32_t>(f.KcacheAddr(word, slot)) * 16 : 0;
        // Neither generation's clause words carry a lock's index.
        merged.index[j] = 0;
    }
    offset.fill(0);
    if (target.NeedsKcacheOverlapCheck()) {
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                if (KcacheLocksOverlap(merged.mode[j], merged.buffer[j], merged.first[j], kcacheMode[i],
                                       kcacheBuffer[i], kcacheFirst[i])) {
                    return false;
                }
            }
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (kcacheMode[i] == 0) {
            continue;
        }
        bool found = false;
        for (uint32_t j = 0; j < n && !found; ++j) {
            if (merged.mode[j] == 0 || merged.buffer[j] != kcacheBuffer[i] || merged.index[j] != kcacheIndex[i]) {
                continue;
            }
            if (kcacheMode[i] == kFixedLockMode) {
                if (merged.mode[j] == kFixedLockMode && merged.first[j] == kcacheFirst[i]) {
                    offset[i] = kLockBase[j] - kLockBase[i];
                    found = true;
                }
                continue;
            }
            const auto size = static_cast<int32_t>(KcacheLockSize(kcacheMode[i]));
            const auto sizeJ = static_cast<int32_t>(KcacheLockSize(merged.mode[j]));
            if (merged.first[j] <= kcacheFirst[i] && kcacheFirst[i] + size <= merged.first[j] + sizeJ) {
                offset[i] = kLockBase[j] - kLockBase[i];
                if (kcacheFirst[i] != merged.first[j] || kcacheMode[i] == kWideLockMode) {
                    offset[i] += kcacheFirst[i] - merged.first[j];
                    merged.mode[j] = kWideLockMode;
                }
                found = true;
            }
        }
        if (found) {
            continue;
        }
        uint32_t free = n;
        for (uint32_t j = 0; j < n && free == n; ++j) {
            if (merged.mode[j] == 0) {
                free = j;
            }
        }
        if (free == n) {
            return false;
        }
        offset[i] = kLockBase[free] - kLockBase[i];
        merged.mode[free] = kcacheMode[i];
        merged.buffer[free] = kcacheBuffer[i];
        merged.first[free] = kcacheFirst[i];
        merged.index[free] = kcacheIndex[i];
    }
    return true;
}

void VliwAssembler::RebaseKcacheSelect(uint32_t* word, int source, const std::array<int32_t, 4>& offset) const {
    const vliw::VliwFieldAccessors& f = *fields_;
    if (source < 0 || source > 2) {
        return;
    }
    const uint32_t select = source == 0 ? f.Src0Sel(word) : source == 1 ? f.Src1Sel(word) : f.Src2Sel(word);
    const auto sel = static_cast<int32_t>(select);
    for (int32_t slot = 3; slot >= 0; --slot) {
        const int32_t base = kLockBase[static_cast<size_t>(slot)];
        if (offset[static_cast<size_t>(slot)] != 0 && sel >= base &&
            sel < base + static_cast<int32_t>(VliwSelect::kKcacheBankSize)) {
            const auto moved = static_cast<uint32_t>(sel + offset[static_cast<size_t>(slot)]);
            if (source == 0) {
                f.SetSrc0Sel(word, moved);
            } else if (source == 1) {
                f.SetSrc1Sel(word, moved);
            } else {
                f.SetSrc2Sel(word, moved);
            }
            return;
        }
    }
}

}  // namespace yub::sc
