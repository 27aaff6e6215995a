#include <bit>

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The concrete modes 1-4 that a mode admits, a bit each.
constexpr uint8_t kModeSets[10] = {0, 0b0001, 0b0010, 0b0100, 0b1000, 0b1111, 0b0011, 0b1100, 0b0101, 0b1010};

// The denormal handling of the inputs only.
constexpr DenormMode kInputClass[10] = {
    DenormMode::Unset, DenormMode::FlushInput, DenormMode::AllowInput, DenormMode::FlushInput, DenormMode::AllowInput,
    DenormMode::Any,   DenormMode::Any,        DenormMode::Any,        DenormMode::FlushInput, DenormMode::AllowInput};

uint32_t Code(DenormMode mode) {
    return static_cast<uint32_t>(mode);
}

}  // namespace

bool FloatModeCompat(DenormMode mode, DenormMode admitting) {
    if (mode == DenormMode::Unset || admitting == DenormMode::Unset) {
        return mode == admitting;
    }
    return (kModeSets[Code(mode)] & ~kModeSets[Code(admitting)]) == 0;
}

DenormMode FloatModeFuse(DenormMode a, DenormMode b, bool* ok) {
    if (a == DenormMode::Unset || b == DenormMode::Unset) {
        if (ok) {
            *ok = a == b;
        }
        return DenormMode::Unset;
    }
    const uint8_t meet = kModeSets[Code(a)] & kModeSets[Code(b)];
    for (uint32_t code = 1; code < 10; ++code) {
        if (meet != 0 && kModeSets[code] == meet) {
            if (ok) {
                *ok = true;
            }
            return static_cast<DenormMode>(code);
        }
    }
    if (ok) {
        *ok = false;
    }
    return DenormMode::Unset;
}

DenormMode FloatModeCombine(DenormMode first, DenormMode second) {
    // The inputs are those of the first operation, the result that of the second.
    bool ok = false;
    const DenormMode mode = FloatModeFuse(kInputClass[Code(first)], second, &ok);
    return ok ? mode : second;
}

void PatternCombineMulModifiers(const McInst& multiply, uint32_t i, const McInst& reader, uint32_t j, McInst& target) {
    const bool readerAbs = j < 8 && reader.SrcAbs(j);
    const bool readerNeg = j < 8 && reader.SrcNegated(j);
    const bool factorNeg = i < 8 && multiply.SrcNegated(i);
    const bool factorAbs = i < 8 && multiply.SrcAbs(i);
    target.SetSrcNegated(0, readerAbs ? readerNeg : factorNeg != readerNeg);
    target.SetSrcAbs(0, factorAbs || readerAbs);
    target.FoldSrcModifiersToConst(0);
}

bool IsWideWholeFloat(const McInst& inst, uint32_t i) {
    using enum McOp;
    if (inst.SrcIsImm(i)) {
        const uint32_t bits = inst.SrcImm(i);
        const uint32_t exponent = (bits >> 23) & 0xFF;
        return bits == 0 || (exponent >= 150 && exponent != 255);
    }
    if (inst.GetSrc(i) == nullptr || inst.SrcNegated(i) || inst.SrcAbs(i)) {
        // A modifier turns +0.0 into -0.0; the magnitude test alone is not enough for it.
        return false;
    }
    const McInst* def = inst.SrcDef(i);
    if (!def || inst.GetSrc(i)->IsImmediateKind() || inst.SrcPartialReadKind(i) != McExtension::None) {
        return false;
    }
    const auto all = [&](std::initializer_list<uint32_t> srcs) {
        for (uint32_t k : srcs) {
            if (!IsWideWholeFloat(*def, k)) {
                return false;
            }
        }
        return true;
    };
    switch (def->Opcode()) {
    case VTruncF32:
    case VRndneF32:
    case VCeilF32:
    case VFloorF32:
    case VCvtF32I32:
    case VCvtF32U32:
    case VCvtF32Ubyte0:
    case VCvtF32Ubyte1:
    case VCvtF32Ubyte2:
    case VCvtF32Ubyte3:
    case VCubeidF32: return def->NumDsts() == 1 && !def->TryAs<McVopInst>()->HasOutputModifiers();
    case VAddF32:
    case VSubF32:
    case VMulF32:
    case VMulLegacyF32:
    case VMaxF32:
    case VMaxLegacyF32:
    case VMinF32:
    case VMinLegacyF32: return !def->TryAs<McVopInst>()->HasOutputModifiers() && all({0, 1});
    case VCndmaskB32: return all({1, 2});
    default: return false;
    }
}

}  // namespace yub::sc
