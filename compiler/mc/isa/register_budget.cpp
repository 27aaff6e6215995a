/*
 * Converts between the registers or local memory that waves use and the number of waves a SIMD can
 * hold. Counts are rounded up to the allocation granule when waves are derived from them, and down
 * when they are derived from waves, so the allocation still fits. The methods only read the
 * budget's fields and can be called in any order.
 */
#include "compiler/mc/isa/register_budget.h"

#include <algorithm>

#include "support/align.h"

namespace yub::sc {
namespace {

constexpr uint32_t kMaxWaves = McIsa::MaxWavesPerSimd();
constexpr uint32_t kVgprGranule = 4;
constexpr uint32_t kSgprGranule = 8;
constexpr uint32_t kFixedSgprAllocation = 96;
constexpr uint32_t kTrapSgprs = 16;
constexpr uint32_t kLayoutBAddressableSgprs = 102;

}  // namespace

uint32_t RegisterBudget::MaxVgprs(uint32_t wavesPerGroup) const {
    uint32_t wavesPerSimd = std::max(DivideRoundingUp(wavesPerGroup, McIsa::SimdsPerCu()), 1u);
    uint32_t share = std::min(vgprLimit, McIsa::VgprCount()) / wavesPerSimd;
    // The inner min keeps the unsigned subtraction from wrapping when the client keeps back more
    // than the share. A share of 25 less 3 gives 22, rounded down to 20.
    return AlignDown(share - std::min(share, clientVgprs), kVgprGranule);
}

std::optional<uint32_t> RegisterBudget::MaxSgprs(bool usesFlatScratch) const {
    bool layoutA = isa.Layout() == McLayout::A;
    uint32_t offered = layoutA ? std::min(sgprLimit, McIsa::SgprCount()) : sgprLimit;
    uint32_t taken = clientSgprs + SpecialSgprs(usesFlatScratch);
    if (offered < taken) {
        return std::nullopt;
    }
    // Layout B applies its cap after the subtraction: 108 offered and 2 taken leave 106, cut to
    // 102.
    uint32_t count = layoutA ? offered - taken : std::min(offered - taken, kLayoutBAddressableSgprs);
    if (fixedSgprAllocation && count > kFixedSgprAllocation - (trapRegisters ? kTrapSgprs : 0)) {
        return std::nullopt;
    }
    return count;
}

uint32_t RegisterBudget::SpecialSgprs(bool usesFlatScratch) const {
    // Pairs from the top down: VCC, on layout B the replay pair, then flat scratch.
    bool layoutB = isa.Layout() == McLayout::B;
    if (usesFlatScratch && isa.HasFlatScratch()) {
        // On layout B flat scratch lies below the replay pair, so that pair counts even without
        // replayable access.
        return layoutB ? 6 : 4;
    }
    return layoutB && replayableMemoryAccess ? 4 : 2;
}

uint32_t RegisterBudget::WavesForVgprs(uint32_t count) const {
    if (count > vgprLimit) {
        return 1;
    }
    return count == 0 ? kMaxWaves : std::min(kMaxWaves, McIsa::VgprCount() / AlignUp(count, kVgprGranule));
}

uint32_t RegisterBudget::WavesForSgprs(uint32_t count) const {
    count = std::min(count, sgprLimit);
    if (count == 0) {
        return kMaxWaves;
    }
    // A count of 20 takes 24 registers, or 40 with the trap registers.
    uint32_t allocated =
        fixedSgprAllocation ? kFixedSgprAllocation : AlignUp(count, kSgprGranule) + (trapRegisters ? kTrapSgprs : 0);
    return std::min(kMaxWaves, isa.SgprFileSize() / allocated);
}

uint32_t RegisterBudget::WavesForLds(uint32_t bytesPerGroup, uint32_t wavesPerGroup) const {
    if (bytesPerGroup == 0 || bytesPerGroup >= isa.LdsSizeBytes()) {
        return kMaxWaves;
    }
    uint32_t groups = isa.LdsSizeBytes() / bytesPerGroup;
    return std::min(kMaxWaves, DivideRoundingUp(groups * wavesPerGroup, McIsa::SimdsPerCu()));
}

uint32_t RegisterBudget::VgprsForWaves(uint32_t waves) const {
    if (waves == 0) {
        return vgprLimit;
    }
    // Zero waves sets no target, and a target above kMaxWaves counts as kMaxWaves.
    return std::min(AlignDown(McIsa::VgprCount() / std::min(waves, kMaxWaves), kVgprGranule), vgprLimit);
}

uint32_t RegisterBudget::SgprsForWaves(uint32_t waves) const {
    if (waves == 0) {
        return sgprLimit;
    }
    return std::min(AlignDown(isa.SgprFileSize() / std::min(waves, kMaxWaves), kSgprGranule), sgprLimit);
}

}  // namespace yub::sc
