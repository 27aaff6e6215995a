/*
 * Answers questions about a decoded instruction from its opcode alone, or from the opcode and a
 * source's index; operands are never looked at. One group tells how the instruction opens or
 * closes control flow, the other which number type its sources and result have. Several answers
 * are ranges of IlOp, so they depend on the order of its enumerators.
 */
#include "compiler/il/decode/il_inst.h"

namespace yub::sc {

using enum IlOp;

namespace {

template <typename... Ops>
bool IsAny(IlOp op, Ops... candidates) {
    return ((op == candidates) || ...);
}

// Both ends count. An opcode inserted between them in the enum joins the range without any change
// here.
bool IsBetween(IlOp op, IlOp first, IlOp last) {
    return first <= op && op <= last;
}

// Takes doubles and gives doubles.
bool IsDoubleArithmetic(IlOp op) {
    return IsAny(op, FrexpF64, AddF64, SubF64, MulF64, FmaF64, DivF64, MaxF64, MinF64, MovF64, SelectF64, RcpF64,
                 RcpEstimateF64, SqrtIeeeF64, FrexpExponentF64, FrexpMantissaF64);
}

// An address, texel coordinates, or the data of an integer atomic.
bool IsIntegerMemorySrc(IlOp op, unsigned index) {
    const IlWords words = GetIlOpShape(op).words;
    if (words == IlWords::Uav || words == IlWords::BufferLoad || IsAny(op, Load, LoadSampleMap)) {
        // Source 0 is an integer for all the opcodes let in above, later sources only for the
        // atomics.
        return index == 0 || IsBetween(op, UavAdd, UavCompareExchange) ||
               IsAny(op, UavInc, UavDec, UavIncRtn, UavDecRtn);
    }
    return IsBetween(op, LdsAdd, LdsCompareExchange) || (IsAny(op, LdsLoadVector, LdsStoreVector) && index < 2);
}

}  // namespace

unsigned IlInst::MatrixRowCount() const {
    // The second number in the name is the row count, so Matrix3x4 has 4 rows.
    switch (Op()) {
    case Matrix4x4:
    case Matrix3x4: return 4;
    case Matrix4x3:
    case Matrix3x3: return 3;
    case Matrix3x2: return 2;
    default: return 1;
    }
}

bool IlInst::IsIfOpener() const {
    return IsAny(Op(), IfCompare, IfBool, IfZero, IfNonZero);
}

bool IlInst::IsLoopOpener() const {
    return IsAny(Op(), Loop, CountedLoop);
}

bool IlInst::IsStructureOpener() const {
    return IsIfOpener() || IsLoopOpener() || IsAny(Op(), Else, Label, Switch);
}

bool IlInst::IsStructureCloser() const {
    // Else also counts as an opener, since it ends one branch and starts the other. A switch label
    // counts only as a closer.
    return IsSwitchLabel() || IsAny(Op(), Else, End, EndIf, EndLoop, EndMain, EndBody, EndSwitch);
}

bool IlInst::IsSwitchLabel() const {
    return IsAny(Op(), Case, Default);
}

bool IlInst::WritesDouble() const {
    // These write a double but do not take only doubles, which keeps them out of
    // IsDoubleArithmetic.
    return IsDoubleArithmetic(Op()) || IsAny(Op(), LdexpF64, CvtF32ToF64, CvtI32ToF64, CvtU32ToF64);
}

bool IlInst::IsDoubleSrc(unsigned index) const {
    // LdexpF64 mixes types: source 0 is a double, and source 1 is an integer in IsIntegerSrc.
    return IsDoubleArithmetic(Op()) || (Op() == LdexpF64 && index == 0) ||
           IsAny(Op(), CmpNeF64, CmpEqF64, CmpGeF64, CmpLtF64, CvtF64ToF32, CvtF64ToI32, CvtF64ToU32);
}

// The bit-counting, bit-field and masked-SAD operations read integers too: a negated source is their two's complement.
bool IlInst::IsIntegerSrc(unsigned index) const {
    return IsBetween(Op(), Not, MulHiU32) || (Op() == LdexpF64 && index == 1) || IsIntegerMemorySrc(Op(), index) ||
           IsAny(Op(), CvtI32ToF32, CvtU32ToF32, CvtI32ToF64, CvtU32ToF64, AddCarry, SubBorrow, MadU24, MulU24, MadI24,
                 MulI24, MulHiI24, MulHiU24) ||
           IsAny(Op(), CountBits, FirstBit, BitExtractI32, BitExtractU32, BitInsert, ReverseBits, MaskedSadU8);
}

bool IlInst::HasNarrowIntegerSrcs() const {
    return IsBetween(Op(), CvtI16ToF16, MadI16);
}

bool IlInst::IsTypedUavAccess(IlOp op) {
    return IsAny(op, UavLoad, UavStore, UavStoreMasked, UavLoadMip, UavStoreMip);
}

bool IlInst::IsRawUavAccess(IlOp op) {
    return IsAny(op, UavLoadRaw, UavStoreRaw) || IsBetween(op, UavLoadI8, UavStore16);
}

}  // namespace yub::sc
