/*
 * Builds the IR instructions that action programs ask for and emits them through the translator.
 * An instruction is first made, with its opcode form and destination settled, and then goes out
 * through Finish or, for one value shared by the channels, through ComputeWhole. A write to the IL
 * destination can also queue a follow-up in `translator.after`, which RunActionProgram flushes
 * after the program returns. Once the translator is at a jump, instructions are still made but no
 * longer emitted.
 */
#include "compiler/il/actions/action_run.h"

#include "compiler/il/direct/precise_split.h"
#include "compiler/il/operands/translate_operand.h"

namespace yub::sc {

ChannelFlags ActionRun::Written() const {
    return ChannelFlags::Where([this](int c) { return inst.Dst().WriteMode(c) == IlWriteMode::Write; });
}

IlRelation ActionRun::GetRelation() const {
    const IlRelation relation = inst.Get(il::alu::kRelation);
    if (relation > IlRelation::Less) {
        translator.compiler.Abort(ScStatus::Unsupported);
    }
    return relation;
}

ScInst* ActionRun::Make(IrOp opcode, const IrDst& dst, Srcs srcs) const {
    // Both must hold: a nonzero control field on the IL instruction and a compiler that requires
    // IEEE behaviour; otherwise the opcode stays as given.
    const bool ieee = inst.Control() != 0 && translator.compiler.RequiresIeee();
    return translator.Here().Make(ieee ? IeeeFormOf(opcode) : opcode, dst, srcs);
}

ScInst* ActionRun::Make(IrOp opcode, IlDestination dst, Srcs srcs) const {
    // Made with an empty destination, which TranslateDst then settles from the IL destination and
    // the mask.
    ScInst* made = Make(opcode, IrDst(), srcs);
    if (ScInst* followUp = TranslateDst(translator, *made, dst.within)) {
        // Goes to the front, ahead of what the operands queued: with A waiting, a follow-up F
        // gives F, A.
        translator.after.InsertAt(0, followUp);
    }
    return made;
}

void ActionRun::Finish(ScInst* made) const {
    if (!translator.AtJump()) {
        SplitByChannelMask(translator, *made);
        translator.EmitInst(made);
    }
}

// Only the written channels of the temporary get a value: for a destination that writes x and z,
// its y and w must not be read.
IrReg ActionRun::Compute(IrOp opcode, Srcs srcs) const {
    const IrReg result = NewTemp();
    Emit(opcode, result.Write(WriteMask(Written())), srcs);
    return result;
}

IrReg ActionRun::ComputeEach(IrOp opcode, const IrSrc& a, std::optional<IrSrc> b) const {
    const IrReg result = NewTemp();
    // One instruction per written channel, each reading that same channel of its sources, so x and
    // z written make two.
    for (int c : Written()) {
        if (b) {
            Emit(opcode, result.At(c), {a.At(c), b->At(c)});
        } else {
            Emit(opcode, result.At(c), {a.At(c)});
        }
    }
    return result;
}

IrReg ActionRun::ComputeWhole(IrOp opcode, WriteMask mask, Srcs srcs) const {
    const IrReg result = NewTemp();
    ScInst* made = Make(opcode, result.Write(mask), srcs);
    made->SetFlag(InstFlag::Precise, !translator.preciseChannels.Empty());
    // Not split by the precise channels: its one value is read by all of them. Dropped at a jump, as Finish drops.
    if (!translator.AtJump()) {
        translator.EmitInst(made);
    }
    return result;
}

}  // namespace yub::sc
