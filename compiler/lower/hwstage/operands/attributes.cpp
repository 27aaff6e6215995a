// What travels from an IR instruction to its machine instruction besides the operands.

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// CopyInstAttributes walks this table and only sets flags, so a machine flag that came with the
// new instruction survives when its IR flag is absent.
constexpr struct {
    InstFlag ir;
    McFlag machine;
} kFlagPairs[] = {
    {InstFlag::Immovable, McFlag::Volatile},
    {InstFlag::FeedsFetch, McFlag::WritesInactiveLanes},
    {InstFlag::FeedsOutput, McFlag::Required},
    {InstFlag::KeepCopy, McFlag::KeepCopy},
    {InstFlag::PhiCopy, McFlag::NoRematerialize},
    {InstFlag::FlatThreadId, McFlag::DerivedThreadId},
    {InstFlag::ThreadIdInput, McFlag::LocalThreadId},
    {InstFlag::GroupIdInput, McFlag::GroupId},
    {InstFlag::AbsoluteThreadIdInput, McFlag::AbsoluteThreadId},
};

// A request of 0 keeps the mode that the instruction already has. Any other value is cast as it
// is, so the IR numbers must match those of the mode.
template <typename Mode>
void OverrideMode(Mode& mode, uint8_t requested) {
    if (requested != 0) {
        mode = static_cast<Mode>(requested);
    }
}

MinMaxMode MinMaxModeOf(McOp opcode) {
    using enum McOp;
    if (IsOneOf(opcode, VMaxF16, VMaxF64, VMinF16, VMinF64, VPkMaxF16, VPkMinF16)) {
        return MinMaxMode::HalfOrDouble;
    }
    return IsOneOf(opcode, VMaxF32, VMinF32) ? MinMaxMode::Single : MinMaxMode::None;
}

void CopyOutputModifiers(const ScInst& inst, McVopInst& lowered) {
    // Clamp and precise are added to what is already set, while omod is overwritten.
    lowered.clamp |= inst.Saturates();
    lowered.precise |= inst.HasFlag(InstFlag::Precise);
    lowered.omod = static_cast<int8_t>(inst.outShift);
    lowered.minMaxMode = MinMaxModeOf(lowered.Opcode());
    OverrideMode(lowered.roundMode, inst.outRounding);
    OverrideMode(lowered.denormMode, inst.outDenormals);
    OverrideMode(lowered.halfMode, inst.outHalfOverflow);
}

}  // namespace

// Never stands for an opcode that needs no condition code, and CopyInstAttributes then sets none.
// Less is returned for 64-bit integer compares alone.
McCond IrOpcodeModeCode(IrOp opcode) {
    using enum IrOp;
    if (IsOneOf(opcode, CmpEqF32, CmpEqI32, CmpEqF64, CmpEqI64, CmpEqF16, CmpEqI16)) {
        return McCond::Equal;
    }
    if (IsOneOf(opcode, CmpNeF32, CmpNeI32, CmpNeF64, CmpNeI64, CmpNeF16, CmpNeI16)) {
        return McCond::NotEqual;
    }
    if (IsOneOf(opcode, CmpGtF32, CmpGtI32, CmpGtU32, CmpGtF64, CmpGtF16, CmpGtI16, CmpGtU16)) {
        return McCond::Greater;
    }
    if (IsOneOf(opcode, CmpGeF32, CmpGeI32, CmpGeU32, CmpGeF64, CmpGeI64, CmpGeU64, CmpGeF16, CmpGeI16, CmpGeU16)) {
        return McCond::GreaterEqual;
    }
    return IsOneOf(opcode, CmpLtI64, CmpLtU64) ? McCond::Less : McCond::Never;
}

// Aborts the compilation as unsupported when the target has no single machine opcode for the IR
// opcode.
McOp MachineOpcodeOf(const HwStageLowering& lowering, const ScInst& inst) {
    const std::optional<McOp> opcode = lowering.target.GetOpcodeTable()[inst.Opcode()].mcOpcode;
    if (!opcode) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    return *opcode;
}

void CopyInstAttributes(HwStageLowering& lowering, const ScInst& inst, McInst& lowered) {
    if (McVopInst* vop = lowered.AsVectorAlu()) {
        CopyOutputModifiers(inst, *vop);
    }
    for (const auto& [ir, machine] : kFlagPairs) {
        if (inst.HasFlag(ir)) {
            lowered.flags.Set(machine);
        }
    }
    // OrderAccess acts on this flag when the access is inserted.
    if (inst.HasOpFlag(OpFlag::UavLoad, OpFlag::UavWrite) && inst.HasResourceFlag(ResourceFlag::Ordered)) {
        lowered.flags.Set(McFlag::NeedsLoopMark);
    }
    if (inst.IsRoot()) {
        lowering.Func().MarkInst(&lowered);
    }
    if (const McCond cond = IrOpcodeModeCode(inst.Opcode()); cond != McCond::Never) {
        lowered.SetConditionCode(cond);
    }
}

// For an instruction that is one of several standing for `inst`. Output modifiers belong to the
// final result: an omod that doubles would quadruple the value if two steps in a row applied it.
void CopyAttributesToStep(HwStageLowering& lowering, const ScInst& inst, McInst& step) {
    CopyInstAttributes(lowering, inst, step);
    if (McVopInst* vop = step.AsVectorAlu()) {
        vop->clamp = false;
        vop->omod = 0;
    }
}

// The new instruction has its attributes but no operands from `inst`, and it is not yet in a
// block; both are left to the caller.
McInst& CreateLike(HwStageLowering& lowering, const ScInst& inst, McOp opcode) {
    McInst& lowered = *CreateMcInst(lowering.compiler, opcode);
    CopyInstAttributes(lowering, inst, lowered);
    return lowered;
}

}  // namespace yub::sc
