#include "compiler/patterns/subdword_moves.h"

#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"
#include "compiler/patterns/slices.h"

namespace yub::sc {
namespace {

bool IsVectorRegister(const McOperand* operand) {
    return operand->Is(McOperandKind::VectorReg) || operand->Is(McOperandKind::VirtualVector);
}

// Without sub-dword writes, a narrow read of a value that has no other reader, into a result that has several, costs
// more than the instruction it replaces.
bool SubDwordUseGuard(PatternMatch& match) {
    if (match.Isa().HasFeature(McFeature::SubDword)) {
        return true;
    }
    const McInst& inst = *match.SrcInst(0);
    return !(match.UseCount(inst.GetSrc(0)) <= 1 && match.UseCount(inst.GetDst(0)) > 1);
}

// The narrowed read of source 0 of the new move.
void NarrowRead(McInst& move, uint32_t byteOffset, uint32_t accessSize, bool signExtends) {
    move.SetSrcByteOffset(0, byteOffset);
    move.SetSrcAccessSize(0, accessSize);
    move.SetSrcPartialMark(0, signExtends && accessSize < move.GetSrcWidth(0) ? McExtension::Sign : McExtension::None);
}

// An and or shift by a constant that holds it in its second source, whose first is a vector register.
bool NarrowsRegister(PatternMatch& match) {
    const McInst& inst = *match.SrcInst(0);
    if (inst.SrcIsImm(0) || !SubDwordUseGuard(match)) {
        return false;
    }
    return IsVectorRegister(inst.GetSrc(0)) || match.Isa().HasFeature(McFeature::SubDwordScalarSources);
}

}  // namespace

bool CheckBfeSubDword(PatternMatch& match) {
    if (!SubDwordUseGuard(match) || !IsVectorRegister(match.SrcInst(0)->GetSrc(0))) {
        return false;
    }
    const uint32_t offset = PatternConst(match, 0, 1), width = PatternConst(match, 0, 2);
    return (width == 8 && (offset & 7) == 0) || (width == 16 && (offset & 15) == 0);
}

void ApplyBfeSubDword(PatternMatch& match) {
    const McInst& extract = *match.SrcInst(0);
    const uint32_t offset = PatternConst(match, 0, 1), width = PatternConst(match, 0, 2);
    NarrowRead(*match.DstInst(0), static_cast<uint16_t>(extract.GetSrcByteOffset(0) + ((offset >> 3) & 3)),
               (width >> 3) & 3, extract.Is(McOp::VBfeI32));
}

bool CheckAndSubDword(PatternMatch& match) {
    const uint32_t mask = PatternConst(match, 0, 1);
    return NarrowsRegister(match) && (mask == 0xFF || mask == 0xFFFF);
}

void ApplyAndSubDword(PatternMatch& match) {
    McInst& move = *match.DstInst(0);
    NarrowRead(move, move.GetSrcByteOffset(0), PatternConst(match, 0, 1) == 0xFF ? 1 : 2, false);
}

bool CheckShiftSubDword(PatternMatch& match) {
    const uint32_t amount = PatternConst(match, 0, 1);
    return NarrowsRegister(match) && (amount == 24 || amount == 16);
}

void ApplyShiftSubDword(PatternMatch& match) {
    const McInst& shift = *match.SrcInst(0);
    const uint32_t bytes = PatternConst(match, 0, 1) / 8;
    NarrowRead(*match.DstInst(0), static_cast<uint16_t>(shift.GetSrcByteOffset(0) + bytes), 4 - bytes,
               shift.Is(McOp::VAshrI32));
}

void ApplyMovB16Widen(PatternMatch& match) {
    NarrowRead(*match.DstInst(0), match.DstInst(0)->GetSrcByteOffset(0), 2, false);
}

}  // namespace yub::sc
