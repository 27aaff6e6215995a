/*
 * Carries the IL's request for precise channels over to an IR instruction just before the caller
 * emits it. The instruction is left alone, flagged whole, or divided into a flagged copy emitted
 * here and a remainder that the caller must still emit.
 */
#include "compiler/il/direct/precise_split.h"

#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

// Makes `inst` read copies of the sources that hold any of `overwritten`, channels of its own destination.
void SaveOverwrittenSources(const IrBuilder& b, ScInst& inst, ChannelFlags overwritten) {
    for (int index : inst.OwnSrcIndices()) {
        const OperandRecord& src = inst.Src(index);
        const bool readsDst = src.kind == inst.DstKind() && src.number == inst.DstNumber();
        if (readsDst && inst.GetSrcChannelsUsed(index).Meets(overwritten)) {
            const IrReg saved = b.NewTemp();
            // The move copies whole channels in place, before either half writes the register.
            b.Mov(saved.Write(WriteMask(inst.GetSrcChannelsUsed(index))), IrReg::Of(src));
            inst.SetOperand(index, saved.value);
        }
    }
}

}  // namespace

void SplitByChannelMask(IlTranslator& t, ScInst& inst) {
    const TargetOpcodeTable& opcodes = t.target.GetOpcodeTable();
    if (t.preciseChannels.Empty() || inst.writeMask == kWriteNone ||
        opcodes.TestMask(inst.Opcode(), OpProperty::Integer)) {
        return;
    }
    if (opcodes.TestMask(inst.Opcode(), OpProperty::DataShare)) {
        // These are flagged whole, whichever channels are precise.
        return inst.SetFlag(InstFlag::Precise);
    }

    const ChannelFlags computed = WriteMaskToChannelFlags(inst.writeMask);
    const ChannelFlags precise = computed & t.preciseChannels;
    const bool oneValue = opcodes.TestMask(inst.Opcode(), {OpProperty::OneChannel, OpProperty::ScalarResult});
    // An instruction with one value for several channels is not divided by channel, so it stays
    // unmarked.
    if (precise.Empty() || (oneValue && !WriteMaskIsSingleChannel(inst.writeMask))) {
        return;
    }
    if (precise == computed) {
        return inst.SetFlag(InstFlag::Precise);
    }

    ScInst* preciseCopy = inst.Clone();
    preciseCopy->writeMask = WriteMaskIntersect(inst.writeMask, WriteMask(precise));
    preciseCopy->SetFlag(InstFlag::Precise);
    inst.writeMask = WriteMaskMinus(inst.writeMask, preciseCopy->writeMask);
    // The copy runs first. If r0.xy is computed from r0.yx and only x is precise, the remainder
    // would read the new r0.x for y, so the old value is saved before the copy is emitted.
    SaveOverwrittenSources(t.Here(), inst, preciseCopy->writeMask.Written());
    t.EmitInst(preciseCopy);
}

}  // namespace yub::sc
