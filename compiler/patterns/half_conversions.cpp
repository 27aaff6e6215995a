#include "compiler/patterns/half_conversions.h"

#include "compiler/core/compiler.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

bool KeepsLow16(uint64_t mask) {
    return (mask & 0xFFFF) == 0xFFFF;
}

// Whether a half-precision value taken to single precision and back may come back as it was: where the two
// conversions may keep denormals (a mode that leaves it open lets them), or where half-precision values follow no
// denormal mode at all.
bool RoundTripKeepsDenormals(PatternMatch& match) {
    if (!match.Isa().HasF16FloatMode()) {
        return true;
    }
    bool in = false, out = false;
    FloatModeFuse(match.SrcInst(0)->AsVectorAlu()->denormMode, DenormMode::AllowInput, &in);
    FloatModeFuse(match.SrcInst(1)->AsVectorAlu()->denormMode, DenormMode::AllowOutput, &out);
    return in && out;
}

// The vector instruction that defines the half-precision value, when it can be made to flush the denormals it makes.
McVopInst* FlushableSource(PatternMatch& match) {
    const McInst& widen = *match.SrcInst(0);
    const McOperand* value = widen.GetSrc(0);
    if (!value || value->IsImmediateKind() || !value->def) {
        return nullptr;
    }
    McVopInst* def = value->def->AsVectorAlu();
    if (!def || !IsModeSensitiveOpcode(match.Isa(), def->Opcode())) {
        return nullptr;
    }
    bool ok = false;
    FloatModeFuse(def->denormMode, DenormMode::FlushOutput, &ok);
    return ok ? def : nullptr;
}

}  // namespace

bool AndKeepsConvertedHalf(PatternMatch& match) {
    return KeepsLow16(match.SrcInst(1)->SrcImm64(match.MapOperand(1, 1)));
}

bool CheckAndMaskKeepsLow16(PatternMatch& match) {
    return KeepsLow16(match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1)));
}

void KeepConversionModes(PatternMatch& match) {
    McVopInst& widen = *match.DstInst(0)->AsVectorAlu();
    const McVopInst& matched = *match.SrcInst(1)->AsVectorAlu();
    widen.denormMode = matched.denormMode;
    widen.roundMode = matched.roundMode;
}

bool HalfRoundTripIsExact(PatternMatch& match) {
    const McInst& widen = *match.SrcInst(0);
    if (widen.SrcNegated(0) || widen.SrcAbs(0)) {
        return false;
    }
    // Otherwise no denormal may reach the conversions: the value's instruction flushes those it makes, which Apply
    // settles, so that a refused match changes nothing.
    return RoundTripKeepsDenormals(match) || FlushableSource(match);
}

void KeepHalfSlice(PatternMatch& match) {
    const McInst& widen = *match.SrcInst(0);
    McInst& mask = *match.DstInst(0);
    const bool narrow = mask.GetSrcAccessSize(0) < mask.GetSrcWidth(0);
    mask.SetSrcPartialMark(0, narrow ? widen.SrcPartialReadKind(0) : McExtension::None);
    if (!RoundTripKeepsDenormals(match)) {
        McVopInst* def = FlushableSource(match);
        YUB_ASSERT(def);
        def->denormMode = FloatModeFuse(def->denormMode, DenormMode::FlushOutput);
    }
}

bool HalfRoundTripKeepsDenormals(PatternMatch& match) {
    return RoundTripKeepsDenormals(match);
}

bool HalfRoundTripsMayGo(PatternMatch& match) {
    return match.compiler->IsFlagOn(Option::RemoveHalfRoundTrips);
}

}  // namespace yub::sc
