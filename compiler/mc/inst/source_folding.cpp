/*
 * Simplifies instruction sources: one method works a constant's partial read and sign modifiers
 * into the constant itself, the other finds the single value that a phi's sources agree on.
 */
#include "compiler/mc/inst_kinds.h"

namespace yub::sc {

void McInst::FoldSrcModifiersToConst(uint32_t i) {
    if (!IsVectorAlu() || !SrcIsImm(i)) {
        return;
    }
    const uint32_t width = GetSrcWidth(i);
    // The partial read is resolved first, because the modifiers act on the sign bit of the
    // extracted value.
    if (const McExtension extension = SrcPartialReadKind(i, true); extension != McExtension::None) {
        const uint32_t value = ExtractSubDwordValue(SrcImm(i), extension, GetSrcByteOffset(i), GetSrcAccessSize(i));
        SetSrcPartialMark(i, McExtension::None);
        SetSrcImm(i, value);
        SetSrcAccessSize(i, width);
        SetSrcByteOffset(i, 0);
    }

    const bool negate = SrcNegated(i);
    const bool abs = SrcAbs(i);
    if ((!negate && !abs) || (width != 2 && width != 4 && width != 8)) {
        return;
    }
    SetSrcNegated(i, false);
    SetSrcAbs(i, false);
    const uint64_t sign = uint64_t{1} << (8 * width - 1);
    // With both modifiers on 4 bytes, 0x40000000 becomes 0xC0000000: abs clears the sign, then
    // negate flips it.
    const uint64_t bits = (SrcImm64(i) & ~(abs ? sign : 0)) ^ (negate ? sign : 0);
    SetSrcConstant(i, bits, width == 8 ? 8 : 4);
}

int McInst::UniquePhiSource() const {
    int unique = -1;
    for (uint32_t i = 0; i < NumSrcs(); ++i) {
        const McOperand* operand = GetSrc(i);
        // A phi that reads its own result adds no new value.
        if (!operand || operand == GetDst()) {
            continue;
        }
        if (unique < 0) {
            unique = static_cast<int>(i);
            continue;
        }
        const bool sameValue =
            operand == GetSrc(unique) || (SrcIsImm(i) && SrcIsImm(unique) && SrcImm64(i) == SrcImm64(unique));
        if (!sameValue || GetSrcByteOffset(i) != GetSrcByteOffset(unique)) {
            return -1;
        }
    }
    // Still -1 when each source was skipped.
    return unique;
}

}  // namespace yub::sc
