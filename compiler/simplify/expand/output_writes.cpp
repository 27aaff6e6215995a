// The doubling rewrite and the merging of partial writes of one output register, which the definition-tree walks of
// the VLIW optimisation group apply to each instruction. Both change the instruction in place, so that its readers
// and the walk that stands on it stay attached.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/expand.h"

namespace yub::sc {
namespace {

// How many definitions the search for a second write follows along the tied partial writes.
constexpr int kOutputMergeSteps = 4;

bool ReadSameValue(const ScInst& inst, int a, int b) {
    return inst.GetOperandDef(a) && inst.GetOperandDef(a) == inst.GetOperandDef(b) &&
           inst.GetSrcSwizzle(a) == inst.GetSrcSwizzle(b) && inst.SrcNegate(a) == inst.SrcNegate(b) &&
           inst.SrcAbs(a) == inst.SrcAbs(b);
}

// The masks that are candidates: every channel but w, or w alone.
bool IsMergeableOutputMask(WriteMask mask) {
    const ChannelFlags written = mask.Written();
    return !written.Has(kChannelW) || written == ChannelFlags::Only(kChannelW);
}

// A definition through which the search does not look for other writes.
bool EndsOutputSearch(const ScInst& def) {
    return def.HasOpFlag(OpFlag::Fetch) || def.IsLiteralDef() ||
           def.Is(IrOp::Input, IrOp::Undefined, IrOp::VertexInput, IrOp::DeclareResource);
}

bool WritesSameRegister(const ScInst& a, const ScInst& b) {
    return a.DstKind() == b.DstKind() && a.DstNumber() == b.DstNumber();
}

// Whether `other` can be folded into `inst`: the same copy of the value, to other channels of the register, with
// nothing in between that writes the register. The channels it reads from `value` must be ones that every partial
// write between `inst`'s source and `value` leaves alone (`shadowed`), so that `inst`'s source holds them too.
bool CanMergeInto(const ScInst& inst, const ScInst& other, const ScInst& value, ChannelFlags shadowed) {
    if (&other == &inst || !other.IsLinked() || other.block != inst.block || !other.HasFlag(InstFlag::ExternalDst) ||
        !WritesSameRegister(inst, other) || other.Opcode() != inst.Opcode() || other.srcCount != 1 ||
        other.GetOperandDef(1) != &value || other.SrcNegate(1) != inst.SrcNegate(1) ||
        other.SrcAbs(1) != inst.SrcAbs(1) || other.Saturates() != inst.Saturates() || other.outShift != inst.outShift ||
        other.UseCount() > 0) {
        return false;
    }
    if (!(other.writeMask.Written() & inst.writeMask.Written()).Empty() ||
        !(other.GetSrcChannelsUsed(1, other.writeMask.Written()) & shadowed).Empty()) {
        return false;
    }
    const bool otherFirst = other.Dominates(&inst);
    const ScInst* from = otherFirst ? &other : &inst;
    const ScInst* to = otherFirst ? &inst : &other;
    for (const ScInst* between = from->next; between && between != to; between = between->next) {
        if (between->IsLinked() && WritesSameRegister(*between, inst) && between->HasFlag(InstFlag::ExternalDst)) {
            return false;
        }
    }
    return true;
}

void Merge(ScInst& inst, ScInst& other, ScCfg& cfg, bool touchSources) {
    ++cfg.expandStatistics.outputWritesMerged;
    // The channels that `other` wrote read what it read, whatever `inst`'s swizzle names for channels it did not
    // write.
    Swizzle swizzle = inst.GetSrcSwizzle(1);
    const Swizzle taken = other.GetSrcSwizzle(1);
    for (int c : other.writeMask.Written()) {
        inst.writeMask[c] = other.writeMask[c];
        swizzle[c] = taken[c];
    }
    inst.SetSrcSwizzle(1, swizzle);
    for (ScInst** slot : cfg.exports.Slots()) {
        if (*slot == &other) {
            *slot = nullptr;
        }
    }
    // The target keeps the export of each colour target, which enables that target: the write that stays takes the
    // place of the one that goes, or the target would be left disabled with its export.
    if (other.DstKind() == OperandKind::ColorExport && inst.DstKind() == OperandKind::ColorExport &&
        inst.HasOpFlag(OpFlag::Export) && other.HasOpFlag(OpFlag::Export)) {
        cfg.Target().NoteColorExport(inst);
    }
    ScInst* value = other.GetOperandDef(1);
    cfg.WorkSetRemove(&other);
    if (touchSources) {
        other.UnlinkDeep(false);
        return;
    }
    other.Unlink(true, false);
    value->DropUse();
}

// The value that the search starts from, and whether the instruction takes part at all.
ScInst* OutputSearchStart(const ScInst& inst, ScCompiler& compiler) {
    if (!inst.IsLinked() || !inst.HasFlag(InstFlag::ExternalDst) || inst.HasTiedSrc() || inst.srcCount != 1 ||
        !IsMergeableOutputMask(inst.writeMask) || !compiler.IsFlagOn(Option::SplitExportsAtLastChannel)) {
        return nullptr;
    }
    return inst.GetOperandDef(1);
}

template <typename FindCandidate>
void MergeAlongTiedWrites(ScInst& inst, ScCfg& cfg, bool touchSources, FindCandidate&& find) {
    ScInst* value = OutputSearchStart(inst, cfg.compiler);
    ChannelFlags shadowed;
    for (int step = 0; value && step < kOutputMergeSteps && !EndsOutputSearch(*value); ++step) {
        if (ScInst* other = find(*value, shadowed)) {
            Merge(inst, *other, cfg, touchSources);
            return;
        }
        if (!value->HasTiedSrc()) {
            return;
        }
        shadowed |= value->writeMask.Written();
        value = value->GetTiedDef();
    }
}

}  // namespace

ScInst* ScExpand::FoldDoubleAdd(ScInst& inst, ScCompiler& compiler) {
    if (!inst.Is(IrOp::AddF32) || inst.HasFlag(InstFlag::FeedsOutput) || compiler.RequiresIeeeFor(inst) ||
        !ReadSameValue(inst, 1, 2) || !compiler.Target().AcceptsOutShift(inst.outShift + 1, IrOp::AddF32)) {
        return &inst;
    }
    ++compiler.GetCfg().expandStatistics.doubledAdds;
    const int16_t shift = inst.outShift;
    inst.ReplaceByMoveOfSrc(1, false);
    inst.outShift = static_cast<int16_t>(shift + 1);
    return &inst;
}

void ScExpand::MergeOutputWrite(ScInst& inst, ScCfg& cfg) {
    if (!cfg.KeepsUseLists()) {
        return;  // The candidates are found through the value's readers.
    }
    MergeAlongTiedWrites(inst, cfg, true, [&](ScInst& value, ChannelFlags shadowed) -> ScInst* {
        for (ScInst* user : value.users) {
            if (CanMergeInto(inst, *user, value, shadowed)) {
                return user;
            }
        }
        return nullptr;
    });
}

void ScExpand::MergeOutputWriteInWorkSet(ScInst& inst, ScCfg& cfg) {
    MergeAlongTiedWrites(inst, cfg, false, [&](ScInst& value, ChannelFlags shadowed) -> ScInst* {
        ScInst* found = nullptr;
        for (ScInst* root : cfg.rootSet) {
            // The earliest by id, so that the choice does not depend on the set's order.
            if (CanMergeInto(inst, *root, value, shadowed) && (!found || root->id < found->id)) {
                found = root;
            }
        }
        return found;
    });
}

}  // namespace yub::sc
