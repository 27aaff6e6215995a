#include "compiler/patterns/mixed_precision.h"

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

McVopInst& Vop(McInst* inst) {
    return *inst->AsVectorAlu();
}

// Source `half` of the mixed multiply-add reads the converted value as half precision, with the conversion's
// modifiers; each source in `others` takes the modifiers of the root's source that was bound to it.
void MixSources(PatternMatch& match, uint32_t half, std::initializer_list<std::pair<uint32_t, uint32_t>> others) {
    const McInst& convert = *match.SrcInst(0);
    const McInst& root = *match.SrcInst(1);
    McInst& mix = *match.DstInst(0);
    mix.SetSrcNegated(half, convert.SrcNegated(0));
    mix.SetSrcAbs(half, convert.SrcAbs(0));
    mix.SetSrcPartialMark(half, McExtension::None);
    mix.SetSrcAccessSize(half, 2);
    for (const auto& [to, from] : others) {
        const uint32_t r = match.MapOperand(1, from);
        mix.SetSrcNegated(to, root.SrcNegated(r));
        mix.SetSrcAbs(to, root.SrcAbs(r));
        const McExtension partial = root.SrcPartialReadKind(r);
        const bool narrow = mix.GetSrcAccessSize(to) < mix.GetSrcWidth(to);
        mix.SetSrcPartialMark(to, narrow ? partial : McExtension::None);
    }
    Vop(&mix).roundMode = convert.AsVectorAlu()->roundMode;
    mix.FoldSrcModifiersToConst(half);
}

}  // namespace

bool SameRoundingCheck(PatternMatch& match) {
    return match.SrcInst(0)->AsVectorAlu()->roundMode == match.SrcInst(1)->AsVectorAlu()->roundMode;
}

void MixFirstSourceApply(PatternMatch& match) {
    MixSources(match, 0, {{1, 1}, {2, 2}});
}

void MixSecondSourceApply(PatternMatch& match) {
    MixSources(match, 1, {{0, 0}, {2, 2}});
}

void MixThirdSourceApply(PatternMatch& match) {
    MixSources(match, 2, {{0, 0}, {1, 1}});
}

void MixAddApply(PatternMatch& match) {
    MixSources(match, 0, {{2, 1}});
}

void MixMulApply(PatternMatch& match) {
    MixSources(match, 0, {{1, 1}});
}

bool PackedHalfWidenCheck(PatternMatch& match) {
    const McInst& packed = *match.SrcInst(0);
    const McInst& widen = *match.SrcInst(1);
    for (uint32_t i = 0; i < 6; ++i) {
        if (packed.GetSrc(i) && packed.GetSrc(i)->IsImmediate()) {
            return false;
        }
    }
    if (widen.SrcNegated(0) || widen.SrcAbs(0) || widen.AsVectorAlu()->denormMode != DenormMode::AllowBoth) {
        return false;
    }
    if (!match.AllUsersHaveOpcode(packed, McOp::VCvtF32F16)) {
        return false;
    }
    return match.AllUsersAreCubeOps(widen) || match.AllUsersHaveOpcode(widen, McOp::Merge);
}

void PackedHalfWidenApply(PatternMatch& match) {
    const McVopInst& packed = *match.SrcInst(0)->AsVectorAlu();
    McInst& mix = *match.DstInst(0);
    Vop(&mix).roundMode = packed.roundMode;
    Vop(&mix).denormMode = packed.denormMode;
    for (uint32_t i = 0; i < 3; ++i) {
        mix.SetSrcAccessSize(i, 2);
    }
}

void WidenedMadApply(PatternMatch& match) {
    const McInst& mad = *match.SrcInst(0);
    McInst& mix = *match.DstInst(0);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t from = match.MapOperand(0, i);
        if (mad.GetSrc(from) && mad.GetSrc(from)->IsImmediate()) {
            // The half-precision constant with its modifiers, as a single-precision one without them.
            uint32_t bits = static_cast<uint32_t>(mad.SrcImm64(from)) & 0xFFFF;
            bits &= mad.SrcAbs(from) ? 0x7FFFu : 0xFFFFu;
            bits ^= mad.SrcNegated(from) ? 0x8000u : 0u;
            mix.SetSrcImm(i, HalfBitsToFloatBits(bits));
            mix.SetSrcNegated(i, false);
            mix.SetSrcAbs(i, false);
        } else {
            mix.SetSrcAccessSize(i, 2);
        }
    }
    Vop(&mix).denormMode = mad.AsVectorAlu()->denormMode;
    Vop(&mix).roundMode = mad.AsVectorAlu()->roundMode;
}

}  // namespace yub::sc
