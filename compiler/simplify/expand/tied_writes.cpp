// Two partial writes of one register that compute the same operation on the same values, r.x = a + b followed by
// r.y = a + b tied to it, become one write r.xy = a + b. The later write takes the earlier one's channels; its
// remaining channels still come from what the earlier write was tied to.

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/expand.h"

namespace yub::sc {
namespace {

// Each channel is computed from the same channel of the sources' swizzles, so that the channels of two writes can
// be joined. The target table leaves the two-channel dot product plus scalar unmarked, though it reads s1.xy, s2.xy
// and s3.z whatever it writes.
bool ReadsOwnChannels(const ScInst& inst) {
    const OpCategory category = inst.opInfo->GetCategory();
    return category == OpCategory::PerChannel || category == OpCategory::Float16;
}

bool WritesWAlone(const ScInst& inst) {
    return inst.writeMask.Written() == ChannelFlags::Only(kChannelW);
}

// Which source of `earlier` pairs with source `index` of `inst`.
int PairedSource(int index, bool crossed) {
    return crossed && index <= 2 ? 3 - index : index;
}

bool SourcesPair(const ScInst& inst, const ScInst& earlier, bool crossed) {
    for (int i : inst.OwnSrcIndices()) {
        const int j = PairedSource(i, crossed);
        if (!inst.GetOperandDef(i) || inst.GetOperandDef(i) != earlier.GetOperandDef(j) ||
            inst.SrcNegate(i) != earlier.SrcNegate(j) || inst.SrcAbs(i) != earlier.SrcAbs(j)) {
            return false;
        }
    }
    return true;
}

// Whether the sources pair crossed; nothing when they do not pair at all.
std::optional<bool> Pairing(const ScInst& inst, const ScInst& earlier, const TargetOpcodeTable& table) {
    if (SourcesPair(inst, earlier, false)) {
        return false;
    }
    if (inst.NumSrcs() >= 2 && table.IsCommutative(inst.Opcode()) && SourcesPair(inst, earlier, true)) {
        return true;
    }
    return std::nullopt;
}

}  // namespace

bool ScExpand::WChannelPairingOk(const ScInst& inst, const ScInst& earlier, ScCfg& cfg) {
    return !cfg.compiler.IsFlagOn(Option::SplitOffLastChannel) || WritesWAlone(inst) == WritesWAlone(earlier);
}

bool ScExpand::TiedWriteCompatible(const ScInst& inst, const ScInst& earlier, ScCfg& cfg) {
    const TargetOpcodeTable& table = cfg.Target().GetOpcodeTable();
    const FlagSet<OpProperty> properties = table[inst.Opcode()].props;
    return properties.Has(OpProperty::VectorAlu) && !properties.Has(OpProperty::CrossChannel) &&
           ReadsOwnChannels(inst) && earlier.Opcode() == inst.Opcode() && !inst.HasExtraSrcs() &&
           !earlier.HasExtraSrcs() && (inst.writeMask.Written() & earlier.writeMask.Written()).Empty() &&
           inst.Saturates() == earlier.Saturates() && inst.outShift == earlier.outShift &&
           WChannelPairingOk(inst, earlier, cfg) && Pairing(inst, earlier, table).has_value();
}

bool ScExpand::MergeTiedPartialWrite(ScInst& inst, ScCfg& cfg) {
    ScInst* earlier = inst.GetTiedDef();
    if (!earlier || !TiedWriteCompatible(inst, *earlier, cfg)) {
        return false;
    }
    const bool crossed = *Pairing(inst, *earlier, cfg.Target().GetOpcodeTable());
    ++cfg.expandStatistics.partialWritesMerged;
    for (int c : earlier->writeMask.Written()) {
        for (int i : inst.OwnSrcIndices()) {
            inst.SetSrcSwizzleComp(i, c, earlier->GetSrcSwizzleComp(PairedSource(i, crossed), c));
        }
        inst.writeMask[c] = earlier->writeMask[c];
    }
    const int tiedIndex = inst.srcCount;
    ScInst* below = earlier->GetTiedDef();
    Swizzle belowSwizzle = below ? earlier->GetSrcSwizzle(earlier->srcCount) : kUnusedSwizzle;
    for (int c : inst.writeMask.Written()) {
        belowSwizzle[c] = kSelectNone;
    }
    if (cfg.KeepsUseLists()) {
        inst.ReplaceOperandDef(tiedIndex, below, true);
    } else {
        earlier->DropUse();
        if (below) {
            below->AddUse();
        }
        inst.SetOperandDef(tiedIndex, below);
    }
    if (below) {
        const OperandRecord& from = earlier->Src(earlier->srcCount);
        OperandRecord& tied = inst.Src(tiedIndex);
        tied.value = from.value;
        tied.kind = from.kind;
        tied.number = from.number;
        tied.swizzle = belowSwizzle;
    } else {
        inst.RemoveOperand(tiedIndex);
        inst.ClearFlag(InstFlag::TiedSrc);
    }
    earlier->RemoveIfUnused();
    return true;
}

}  // namespace yub::sc
