#pragma once

#include <array>
#include <cstdint>

namespace yub::sc {

// The kinds of rewrite that the opcode descriptors' hooks apply to single instructions.
enum class RewriteKind : uint8_t {
    PairedOperands,
    FoldedKills,
    FoldedSelects,
    SaturateFolds,
    AbsoluteFolds,
    FactoredDots,
    ExpandedCompares,
    LevelZeroSamples,
    CombinedShifts,
    FormedExtracts,
    FusedKills,
    LengthRewrites,
    MaskCompares,
    ShiftedExtracts,
    FoldedBranchCompares,
    ScaledProducts,
    HalvedSums,
    UnitProducts,
    ExpandedPowers,
    DistributedProducts,
    MergedPowers,
    NestedSelects,
    HalfOffsetSelects,
    BranchSelects,
    BranchDifferences,
    BranchValueMoves,
    ScaledDots,
    DotsFromMads,
    kCount,
};

// How often each rewrite applied in a compile.
class RewriteCounts {
public:
    void Count(RewriteKind kind) { ++counts_[static_cast<uint32_t>(kind)]; }
    int32_t Of(RewriteKind kind) const { return counts_[static_cast<uint32_t>(kind)]; }

private:
    std::array<int32_t, static_cast<uint32_t>(RewriteKind::kCount)> counts_{};
};

}  // namespace yub::sc
