/*
 * Finds induction variables by grouping instructions into strongly connected components over their
 * source edges and testing whether a component is a header phi advanced by one addition.
 * PrepareGraph must come first: it builds the dominator view and resets the visit indices that
 * WalkAll and the invariance test rely on. WalkAll then starts the walk, EdgeFilter and EdgeTarget
 * tell it which sources to follow, and AddMember collects a component with its phi in front.
 * IsInductionCycle judges the collected members and leaves the phi, the step and the loop header
 * in the pass's fields.
 */
#include "compiler/passes/ir_numbering/induction_cycles.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"

namespace yub::sc {
namespace {

bool IsSrOrSbiKind(OperandKind kind) {
    return kind == OperandKind::SharedReg || kind == OperandKind::SharedRegIndexed;
}

// The kind that a source delivers: its definition's destination kind, or the record's own without one.
OperandKind DeliveredKind(const ScInst& inst, int index) {
    const ScInst* def = inst.GetOperandDef(index);
    return def ? def->DstKind() : inst.SrcKind(index);
}

// The source that holds the address of a memory access, or 0.
int AddressSource(const ScInst& inst) {
    if (inst.Is(IrOp::UavStore)) {
        return 2;
    }
    // A range test on the enum: the buffer loads have to stay contiguous between these two
    // opcodes.
    const bool bufferLoad =
        inst.Opcode() >= IrOp::BufferLoadFormat && inst.Opcode() <= IrOp::BufferLoadStructuredIndexed;
    return bufferLoad || inst.HasOpFlag(OpFlag::UavLoad) ? 1 : 0;
}

bool SrcsUnmodified(const ScInst& inst) {
    for (int i : inst.OwnSrcIndices()) {
        if (inst.SrcHasModifier(i)) {
            return false;
        }
    }
    return true;
}

// A two-source phi of a block of `kind` whose sources have one definition.
bool IsMergeOfOneValue(const ScInst& inst, BlockKind kind) {
    // Source 1 must have a definition, so two sources without one do not count as equal.
    return inst.IsPhi() && inst.srcCount == 2 && inst.block && inst.block->Kind() == kind && inst.GetOperandDef(1) &&
           inst.GetOperandDef(1) == inst.GetOperandDef(2);
}

}  // namespace

ScCountedLoopPass::ScCountedLoopPass(ScCfg& cfg)
    : ScInstSccWalker(cfg.compiler, cfg.compiler.GetPassArena()), cfg(cfg) {}

bool ScCountedLoopPass::IsStepOpcode(const ScInst& inst) {
    return inst.Is(IrOp::AddF32, IrOp::VliwAddF32, IrOp::AddI32);
}

// A phi passes whatever modifier its first source has; another move must read source 1 unmodified.
bool ScCountedLoopPass::IsCopyLike(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Move) && !inst.HasOutputModifiers() && (inst.IsPhi() || !inst.SrcHasModifier(1));
}

bool ScCountedLoopPass::IsHeaderMerge(const ScInst& inst) {
    return inst.IsPhi() && inst.srcCount == 2 && inst.block && inst.block->IsLoopHeader() &&
           inst.GetOperandDef(2) != &inst;
}

// The back edge brings the phi's own value, so the loop leaves it unchanged. IsHeaderMerge rejects
// such a phi.
bool ScCountedLoopPass::IsSelfMerge(const ScInst& inst) {
    return inst.IsPhi() && inst.block && inst.block->IsLoopHeader() && inst.GetOperandDef(2) == &inst;
}

bool ScCountedLoopPass::IsEqualPostLoopMerge(const ScInst& inst) {
    return IsMergeOfOneValue(inst, BlockKind::PostLoopFooter);
}

bool ScCountedLoopPass::IsEqualIfMerge(const ScInst& inst) {
    return IsMergeOfOneValue(inst, BlockKind::IfFooter);
}

// `k` counts from zero and operands from one: k = 0 gives source 1. An index out of range gives
// null.
ScInst* ScCountedLoopPass::SourceDef(const ScInst& inst, int k) {
    return k >= 0 && k < inst.srcCount ? inst.GetOperandDef(k + 1) : nullptr;
}

// Dominance is tested for `value` itself and only across blocks, because a definition in the
// header's own block may change on each trip. Failing that, the value must lead through plain
// moves to a literal, which may be defined anywhere.
bool ScCountedLoopPass::IsInvariant(const ScInst* value, const ScInst* merge) const {
    if (!value) {
        return false;
    }
    if (value->block != merge->block && view->Dominates(value->block, merge->block)) {
        return true;
    }
    while (value->HasOpFlag(OpFlag::Move)) {
        // A modifier, an external or tied destination or a shared register means the move is more
        // than a plain copy. The walk stops there and the move itself is tested.
        if (!SrcsUnmodified(*value) || value->flags.HasAny({InstFlag::ExternalDst, InstFlag::TiedSrc}) ||
            IsSrOrSbiKind(value->DstKind()) || IsSrOrSbiKind(DeliveredKind(*value, 1)) || !value->GetOperandDef(1)) {
            break;
        }
        value = value->GetOperandDef(1);
    }
    return value->IsLiteralDef();
}

bool ScCountedLoopPass::EdgeFilter(ScInst* inst, int edge) {
    // Edges run from the last source to the first: with srcCount 2, edge 1 is source 2 and edge 2
    // is source 1. EdgeTarget has to use the same mapping, and it relies on the checks made here.
    const int index = inst->srcCount - edge + 1;
    return !inst->Is(IrOp::CallReturn) && !inst->HasOpFlag(OpFlag::IndexedLoad) && !inst->HasMemoryDst() &&
           index <= inst->NumSrcs() && !(inst->Is(IrOp::SelectEqI32, IrOp::SelectGeF32) && index == 1) &&
           inst->GetOperandDef(index) != nullptr;
}

ScInst* ScCountedLoopPass::EdgeTarget(ScInst* inst, int edge) {
    return inst->GetOperandDef(inst->srcCount - edge + 1);
}

void ScCountedLoopPass::WalkAll() {
    const auto postorder = view->Postorder();
    for (size_t i = postorder.size(); i-- > 0;) {
        for (ScInst* inst : postorder[i]->Insts()) {
            // Index 0 marks an instruction that no earlier walk has reached, so one already
            // covered is not started again.
            if (inst->IsLinked() && IndexOf(inst) == 0) {
                Run(inst);
            }
        }
    }
}

// The component's phi goes first, and without one the node that closed the component.
void ScCountedLoopPass::AddMember(ScInst* inst, int position, int count) {
    if (count == 1) {
        members.PushBack(inst);
        return;
    }
    if (position == 0) {
        members.PushBack(nullptr);
    }
    // Slot 0 is held open with null until a header phi arrives. For three nodes a, phi, b the list
    // goes [null, a], [phi, a], [phi, a, b]; without a phi, the last node fills the slot.
    if (!members[0] && (IsHeaderMerge(*inst) || position == count - 1)) {
        members[0] = inst;
    } else {
        members.PushBack(inst);
    }
}

void ScCountedLoopPass::PrepareGraph(bool markAddresses) {
    // Old dominator data is cleared before the view computes it again for the present block graph.
    for (ScBlock* block : cfg.Blocks()) {
        block->domChildren.Clear();
        block->idom = nullptr;
        block->domDepth = -1;
    }
    view = cfg.compiler.GetPassArena().New<ScCfgGraphView>(cfg);
    view->ComputeDominators();
    view->BuildDomTour();
    // One above the number of instructions, so that every component's number is above every stack position.
    componentCounter = 1;
    // Instructions are numbered in reverse postorder; every value-numbering run numbers them afresh.
    int32_t sequence = 0;
    const auto postorder = view->Postorder();
    for (size_t i = postorder.size(); i-- > 0;) {
        for (ScInst* inst : postorder[i]->Insts()) {
            if (!inst->IsLinked()) {
                continue;
            }
            IndexOf(inst) = 0;
            inst->sequence = ++sequence;
            ++componentCounter;
            if (!markAddresses) {
                continue;
            }
            const int addressSrc = AddressSource(*inst);
            if (addressSrc != 0 && addressSrc <= inst->srcCount) {
                if (ScInst* def = inst->GetOperandDef(addressSrc)) {
                    def->SetFlag(InstFlag::FeedsAddress);
                }
            }
        }
    }
}

// Has to run before a component is classified: a leftover `step` or `headerMerge` would make
// ClassifyMember refuse the next one.
void ScCountedLoopPass::ClearComponentState() {
    step = nullptr;
    headerMerge = nullptr;
    loopHeader = nullptr;
}

void ScCountedLoopPass::SetHeaderOfMembers(ScInst* header) {
    for (ScInst* member : members) {
        SetHeader(member, header);
    }
}

bool ScCountedLoopPass::TakeHeaderMerge(ScInst* inst) {
    if (inst->HasMemoryDst()) {
        return false;
    }
    ivChannel = inst->writeMask.Written().First();
    // The back edge must feed the same channel that the phi writes first. A phi writing y whose
    // back-edge source is read from x is refused, since the cycle would not advance one single
    // channel.
    backEdgeChannel = SwizzleFirstUsedChannel(inst->GetSrcSwizzle(2));
    if (backEdgeChannel < 0 || backEdgeChannel != ivChannel) {
        return false;
    }
    loopHeader = inst->block;
    headerMerge = inst;
    return true;
}

bool ScCountedLoopPass::ClassifyMember(ScInst* member) {
    if (member->IsPhi() || IsPlainCopy(*member)) {
        // One header phi per component: a second one, such as that of a nested loop, refuses the
        // cycle.
        if (IsHeaderMerge(*member) && (headerMerge || !TakeHeaderMerge(member))) {
            return false;
        }
        for (int i : member->OwnSrcIndices()) {
            const ScInst* def = member->GetOperandDef(i);
            if (!IsMember(def) && !IsInvariant(def, members[0])) {
                return false;
            }
        }
        return true;
    }
    // Whatever is neither phi nor plain copy must be the step, and there can be just one; two
    // additions in a cycle are refused.
    if (step || member->NumSrcs() < 2) {
        return false;
    }
    const ScInst* first = member->GetOperandDef(1);
    const ScInst* second = member->GetOperandDef(2);
    if ((IsMember(first) && IsInvariant(second, members[0])) || (IsMember(second) && IsInvariant(first, members[0]))) {
        step = member;
        return true;
    }
    return false;
}

bool ScCountedLoopPass::IsInductionCycle() {
    // Slot 0 must hold the header phi, because ClassifyMember measures invariance against it.
    if (members.Size() < 2 || !IsHeaderMerge(*members[0])) {
        return false;
    }
    for (ScInst* member : members) {
        if (!IsStepOpcode(*member) && !IsPlainCopy(*member) && !IsHeaderMerge(*member)) {
            return false;
        }
        if (!ClassifyMember(member)) {
            return false;
        }
    }
    // For i = phi(0, i + 1) the members are the phi and the addition, which becomes `step`. A
    // cycle of phis and copies alone never sets it and is no induction.
    return step != nullptr;
}

}  // namespace yub::sc
