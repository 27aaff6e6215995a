// Arithmetic that is no single machine instruction, or whose operands lie otherwise than the IR has them.

#include "compiler/lower/hwstage/alu/alu.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"

namespace yub::sc {
namespace {

// The set and select forms of a comparison share a condition. An opcode that is not listed gives
// NotEqual, so another comparison lowered through here needs a case of its own.
McCond ConditionOfSelect(const ScInst& inst) {
    switch (inst.Opcode()) {
    case IrOp::SelectEqF32:
    case IrOp::SetEqF32: return McCond::Equal;
    case IrOp::SelectGtF32:
    case IrOp::SetGtF32: return McCond::Greater;
    case IrOp::SelectGeF32:
    case IrOp::SetGeF32: return McCond::GreaterEqual;
    default: return McCond::NotEqual;
    }
}

}  // namespace

// The carry is the second result of the machine add, a lane mask, and that is what the IR channel
// is bound to. The sum is still defined because the instruction writes it, but it is bound to
// nothing here.
void LowerCarryOut(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    for (int c : inst.writeMask.Written()) {
        McInst& sum = CreateLike(lowering, inst, MachineOpcodeOf(lowering, inst));
        b.Define(&sum, 0, McDst::Vector());
        BindChannel(lowering, inst, c, b.Define(&sum, 1, McDst::LaneMask()));
        LowerSrc(lowering, inst, 1, sum, 0, c);
        LowerSrc(lowering, inst, 2, sum, 1, c);
        b.Insert(&sum);
    }
}

// The select forms test source 1 against zero and pick source 2 or 3; the others compare sources 1
// and 2 and give 1.0 or 0.0. SelectGtF32 of 0.5, 7 and 9 gives 7, while SetGtF32 of 0.5 and 7
// gives 0.0.
void LowerCompareSelect(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    const bool selects = inst.Is(IrOp::SelectEqF32, IrOp::SelectGeF32, IrOp::SelectGtF32);
    for (int c : inst.writeMask.Written()) {
        const auto source = [&](int src) { return SrcValue(lowering, inst, src, c); };
        const McValue left = source(1);
        const McValue holds = b.CompareF32(ConditionOfSelect(inst), left, selects ? 0.0f : source(2));
        // This has to come before the select is built, as Last() would then no longer be the
        // compare.
        CopyAttributesToStep(lowering, inst, *b.Last());

        const McValue ifTrue = selects ? source(2) : 1.0f;
        McValue result = b.Select(holds, ifTrue, selects ? source(3) : 0.0f);
        // A select has no output modifiers.
        if (inst.HasOutputModifiers()) {
            result = b.Move(result);
            CopyInstAttributes(lowering, inst, *b.Last());
        }
        BindChannel(lowering, inst, c, result.operand);
    }
}

// The channel number indexes the opcodes, so their order is fixed: x takes VCubetcF32 and w takes
// VCubeidF32.
void LowerCubeCoords(HwStageLowering& lowering, const ScInst& inst) {
    constexpr McOp kOpcodes[] = {McOp::VCubetcF32, McOp::VCubescF32, McOp::VCubemaF32, McOp::VCubeidF32};
    for (int c : inst.writeMask.Written()) {
        McInst& lowered = CreateLike(lowering, inst, kOpcodes[c]);
        LowerDst(lowering, inst, lowered, c);
        // The source is the direction's z, z, x and y.
        for (int position : {kChannelZ, kChannelW, kChannelX}) {
            // Positions z, w and x of the source hold the direction's x, y and z, which thus
            // become operands 0, 1 and 2.
            LowerSrc(lowering, inst, 1, lowered, lowered.NumSrcs(), position);
        }
        lowering.Builder().Insert(&lowered);
    }
}

void LowerDoubleMove(HwStageLowering& lowering, const ScInst& inst) {
    const ChannelFlags written = inst.writeMask.Written();
    // One full pair is enough to send the whole instruction down the 64-bit path. A mask such as x
    // or yz has none, and its halves are moved one dword at a time.
    if (written.Contains("xy") || written.Contains("zw")) {
        return LowerWideInst(lowering, inst);
    }
    for (int c : written) {
        McInst& move = CreateLike(lowering, inst, McOp::VMovB32);
        LowerDst(lowering, inst, move, c);
        // The sign is in the upper half.
        const bool isUpper = c % 2 != 0;
        move.AssignSrc(0, isUpper ? SrcValue(lowering, inst, 1, kChannelY) : SrcVector(lowering, inst, 1, "x"));
        lowering.Builder().Insert(&move);
    }
}

}  // namespace yub::sc
