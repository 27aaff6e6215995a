/*
 * Breaks instructions that write several channels into parts that write fewer. A phi becomes four
 * parts linked through splitLink, and an operation becomes a chain of partial writes linked by
 * tied sources. In both cases the original instruction stays last and keeps the highest channels,
 * with the clones placed before it, so existing readers still refer to the end of the chain.
 */
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/channels/channel_passes.h"

namespace yub::sc {
namespace {

// A copy of `inst`, placed before it, that writes only `channels`.
ScInst* ClonePart(ScInst& inst, ChannelFlags channels) {
    ScInst* part = inst.Clone();
    part->writeMask = SwizzleSelectByMask(inst.writeMask, channels);
    if (inst.HasRenamableDst()) {
        part->Dst().number = static_cast<int32_t>(part->id);
    }
    inst.block->InsertInstBefore(&inst, part);
    return part;
}

void SplitPhi(ScInst& phi) {
    // The full mask lets each clone select its channel, so the phi is narrowed to w only after the
    // loop. Each clone copies the link set so far: x links to nothing, y to x, z to y, and the phi
    // itself to z.
    phi.writeMask = kWriteAll;
    phi.EditPayload().phi.splitLink = nullptr;
    for (int c : {kChannelX, kChannelY, kChannelZ}) {
        phi.EditPayload().phi.splitLink = ClonePart(phi, ChannelFlags::Only(c));
    }
    phi.writeMask = "w";
}

// Leaves `channels` to an earlier instruction of their own.
void SplitOff(ScInst& inst, ChannelFlags channels) {
    // The clone is made before the tie changes, so it keeps the former tied definition. Splitting
    // xyz twice gives z tied to y, y tied to x, and x tied to whatever came before.
    inst.SetTiedDef(ClonePart(inst, channels), false);
    inst.writeMask = SwizzleSelectByMask(inst.writeMask, ~channels);
}

void SplitIntoScalars(ScInst& inst) {
    if (inst.WrittenChannelCount() < 2) {
        return;
    }
    while (inst.WrittenChannelCount() > 1) {
        SplitOff(inst, ChannelFlags::Only(inst.writeMask.Written().First()));
    }
    inst.ClearUnreadSrcComponents();
}

bool IsSplittable(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Alu) && (inst.WritesPlainRegister() || inst.WritesSrOrSbi()) &&
           inst.compiler->Target().GetOpcodeTable().LowerClassOf(inst.Opcode()) == LowerClass::Ordinary;
}

// The target computes two channels of it in one register.
bool HasPackedForm(const ScInst& inst) {
    using enum IrOp;
    const IrOp op = inst.Opcode();
    const OpCategory category = inst.opInfo->GetCategory();
    return (category == OpCategory::Float16 || category == OpCategory::Int16) &&
           (IsInRange(op, AddF16, MinF16) || IsInRange(op, Shl16, SubI16) || IsInRange(op, MulU16, MadI16) ||
            IsInRange(op, Reserved769, Reserved771) ||
            inst.Is(CvtF32ToF16, FmaF16, MadF16, SqrtF16, FractF16, RoundEvenF16, DivF16, DivIeeeF16, AddU16, SubU16));
}

void SplitOperation(ScInst& inst, bool fullScalarise, bool splitLastChannel) {
    const ChannelFlags written = inst.writeMask.Written();
    if (fullScalarise) {
        SplitIntoScalars(inst);
    } else if (splitLastChannel) {
        if (written.Has(kChannelW) && written.Meets("xyz")) {
            SplitOff(inst, "xyz");
        }
    } else if (written.Count() > 2 && HasPackedForm(inst) && inst.compiler->IsFlagOn(Option::PackedMath)) {
        // With more than two channels written, both xy and zw have at least one, so neither side
        // ends up empty: xyzw becomes xy and zw, and xyz becomes xy and z.
        SplitOff(inst, "xy");
    }
}

}  // namespace

void SplitChannels(ScCfg& cfg, bool fullScalarise, bool splitLastChannel) {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->IsPhi() && inst->HasRenamableDst()) {
                SplitPhi(*inst);
            } else if (IsSplittable(*inst)) {
                SplitOperation(*inst, fullScalarise, splitLastChannel);
            }
        }
    }
}

}  // namespace yub::sc
