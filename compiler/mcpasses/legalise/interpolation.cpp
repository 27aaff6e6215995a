// Interpolation. The coordinates go into vector registers, and the packed 16-bit interpolation becomes one for each
// half.

#include "compiler/core/compiler.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"

namespace yub::sc {
namespace {

using enum McOp;

bool IsParameterCode(uint32_t value) {
    for (InterpParam param : {InterpParam::P10, InterpParam::P20, InterpParam::P0}) {
        if (value == ToUnderlying(param)) {
            return true;
        }
    }
    return false;
}

// What a half of the packed form takes over from it.
void CopyHalfAttributes(const McInterpInst& from, McInterpInst& to) {
    to.omod = from.omod;
    to.denormMode = from.denormMode;
    to.roundMode = from.roundMode;
    to.minMaxMode = from.minMaxMode;
    to.halfMode = from.halfMode;
    to.clamp = from.clamp;
}

}  // namespace

void McLoweringVisitor::VisitInterp(McInterpInst& inst) {
    LegalizeSrcSlices(inst);
    if (inst.Is(VInterpMovF32)) {
        if (!inst.SrcIsImm(1) || !IsParameterCode(inst.SrcImm(1))) {
            changed = true;
        }
        return;
    }
    if (inst.Is(VInterpP1lvF16, VInterpP2F16) && legalizeOperands) {
        MoveUnlessVgpr(inst, 2);
    }
    if (inst.Is(VInterpP1llF16, VInterpP1F32, VInterpP2F32, VInterpP1lvF16, VInterpP2F16) && legalizeOperands) {
        MoveUnlessVgpr(inst, 1);
    }
    if (!inst.Is(VPkInterpP2F16)) {
        return;
    }

    // Sources of the packed form: the attribute's two halves, the two results of the first step, the coordinate and
    // the primitive mask.
    constexpr uint32_t kHalfSrcs[2][4] = {{0, 4, 2, 5}, {1, 4, 3, 5}};
    McInterpInst& low = *Make(VInterpP2F16)->As<McInterpInst>();
    FreshDst(low, 0, McOperandKind::VirtualVector, 4);
    for (uint32_t k = 0; k < 4; ++k) {
        low.CopySrcFrom(k, inst, kHalfSrcs[0][k]);
    }
    low.highHalf = inst.highHalf;
    CopyHalfAttributes(inst, low);
    InsertInstBefore(&inst, &low);

    // The high half is written into the result of the low one.
    McInterpInst& high = *Make(VInterpP2F16)->As<McInterpInst>();
    high.SetDstOperand(0, inst.GetDst());
    high.dstByteOffset = 2;
    high.dstWidth = 2;
    for (uint32_t k = 0; k < 4; ++k) {
        high.CopySrcFrom(k, inst, kHalfSrcs[1][k]);
    }
    high.SetSrc(high.FixedSrcCount(), low.GetDst());
    high.highHalf = inst.highHalfOfUpper;
    CopyHalfAttributes(inst, high);
    InsertInstBefore(&inst, &high);
    Replace(inst, high);
    // The halves take their operands as the single instructions do.
    low.Accept(*this);
    high.Accept(*this);
}

}  // namespace yub::sc
