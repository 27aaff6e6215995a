#include "compiler/patterns/half_packing.h"

#include "compiler/mc/inst/memory.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// Whether each byte of the selector's low word picks byte `lo`, `lo + 1`, `lo`, `lo + 1` of a source, from either of
// the two, which are one value.
bool SelectorRepeatsHalf(uint32_t selector, uint32_t lo) {
    const uint32_t wanted[4] = {lo, lo + 1, lo, lo + 1};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t byte = (selector >> (8 * i)) & 0xFF;
        if (byte != wanted[i] && byte != wanted[i] + 4) {
            return false;
        }
    }
    return true;
}

// The denormal modes of the two conversions, reduced to their inputs where half-precision results follow no mode.
std::pair<DenormMode, DenormMode> HalfConversionModes(PatternMatch& match) {
    DenormMode low = match.SrcInst(0)->AsVectorAlu()->denormMode;
    DenormMode high = match.SrcInst(1)->AsVectorAlu()->denormMode;
    if (!match.Isa().HasF16FloatMode()) {
        low = ModeInputOnly(low);
        high = ModeInputOnly(high);
    }
    return {low, high};
}

}  // namespace

void KeepPackModes(PatternMatch& match) {
    // The packing conversions matched in the pattern's modes, which the new one keeps.
    match.DstInst(0)->AsVectorAlu()->CopyModifiersFrom(*match.SrcInst(0)->AsVectorAlu());
}

bool PermCopiesLowHalf(PatternMatch& match) {
    return SelectorRepeatsHalf(match.SrcInst(1)->SrcImm(2), 0);
}

bool PermCopiesHighHalf(PatternMatch& match) {
    return SelectorRepeatsHalf(match.SrcInst(1)->SrcImm(2), 2);
}

bool TruncatedHalvesMeet(PatternMatch& match) {
    // Only conversions that round toward zero, as the packing one does.
    for (uint32_t i = 0; i < 2; ++i) {
        if (match.SrcInst(i)->AsVectorAlu()->roundMode != McRounding::TowardZero) {
            return false;
        }
    }
    const auto [low, high] = HalfConversionModes(match);
    bool ok = false;
    FloatModeFuse(low, high, &ok);
    return ok;
}

void PackTruncatedHalves(PatternMatch& match) {
    const auto [low, high] = HalfConversionModes(match);
    McVopInst& pack = *match.DstInst(0)->AsVectorAlu();
    pack.CopyModifiersFrom(*match.SrcInst(0)->AsVectorAlu());
    pack.roundMode = McRounding::NearestEven;
    pack.denormMode = FloatModeFuse(low, high);
}

bool StoresPackedHalves(PatternMatch& match) {
    if (!match.Isa().PacksD16Data()) {
        return false;
    }
    const McInst& merge = *match.SrcInst(4);
    if ((merge.GetDst(0)->size + 3) / 4 != 4) {
        return false;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t size = merge.GetSrcAccessSize(i);
        if (size < 1 || size > 4) {
            return false;
        }
    }
    return true;
}

void StoreHalves(PatternMatch& match) {
    McInst& store = *match.DstInst(3);
    CopyImageAttributes(*match.SrcInst(5), store);
    store.As<McImageInst>()->d16 = true;
}

}  // namespace yub::sc
