// Moves what a loop computes from values defined outside it to a lighter block above the loop, and turns a discard
// that always fires in an arm of an IF into a discard on the IF's condition before the IF.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/compare_condition.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/structure/queries.h"

namespace yub::sc {
namespace {

// The discard that fires under each condition of a value test; None where there is none.
constexpr IrOp kConditionKill[] = {
    IrOp::KillEqF32, IrOp::KillNeF32, IrOp::KillGtF32, IrOp::KillGeF32, IrOp::None,      IrOp::None,
    IrOp::KillEqI32, IrOp::KillNeI32, IrOp::KillEqI32, IrOp::KillNeI32, IrOp::KillGtI32, IrOp::KillGeI32,
    IrOp::None,      IrOp::None,      IrOp::KillGtU32, IrOp::KillGeU32, IrOp::None,      IrOp::None,
};

// Climbs from header to header, stepping over those of IFs, so the first loop met is the innermost
// one around the block.
ScLoopHeader* EnclosingLoop(ScBlock* block) {
    for (ScBlock* header = FindEnclosingHeader(block); header; header = FindEnclosingHeader(header)) {
        if (auto* loop = header->As<ScLoopHeader>()) {
            return loop;
        }
        // The climb ends at a function's entry, so a loop in the caller does not count as
        // enclosing a subroutine's blocks.
        if (header->IsEntry() || header->IsSubrEntry()) {
            return nullptr;
        }
    }
    return nullptr;
}

// What the instruction computes may depend on when it runs, or running it changes something besides its value.
bool DependsOnPlace(const ScInst& inst) {
    return inst.ReadsMemoryKind() || inst.WritesMemoryKind() ||
           (inst.HasOpFlag(OpFlag::IndexedLoad) && !inst.Is(IrOp::LoadConstant)) ||
           inst.HasOpFlag(OpFlag::Kill, OpFlag::Export, OpFlag::GeometryOutput, OpFlag::UavLoad, OpFlag::UavLoadRaw,
                          OpFlag::UavWrite, OpFlag::Lds, OpFlag::Gds, OpFlag::IndexedStore, OpFlag::FenceOrTimer,
                          OpFlag::Timer, OpFlag::GlobalWaveSync, OpFlag::VliwLocalRead, OpFlag::VliwLocalWrite,
                          OpFlag::Derivative, OpFlag::NeedsQuad, OpFlag::Project);
}

// Operand 0 is the destination, which is looked at only where the instruction has one. An index by
// the loop counter on either side names a different register on each trip.
bool ReadsLoopCounter(const ScInst& inst) {
    for (int i = 0; i <= inst.srcCount; ++i) {
        if ((i > 0 || inst.HasDst()) && inst.OperandIndexInfo(i).indexRole == IndexRole::LoopCounter) {
            return true;
        }
    }
    return false;
}

bool CopiesLiteral(const ScInst& inst, int index) {
    const ScInst* def = inst.GetOperandDef(index);
    return def && def->IsLiteralDef();
}

class InvariantHoisting {
public:
    explicit InvariantHoisting(ScCfg& cfg)
        : cfg_(cfg), sourceBlocks_(cfg.compiler.GetPassArena()), crossed_(cfg.compiler.GetPassArena()) {}

    // Visits the dominator tree from the top, so a block comes after its dominators and a chain
    // moves in one run: once `b = a + 1` has left the loop, `c = b * 2` finds its source outside
    // as well.
    void Run() {
        ArenaVector<ScBlock*> stack(cfg_.compiler.GetPassArena());
        stack.PushBack(cfg_.entryBlock);
        while (!stack.Empty()) {
            ScBlock* block = stack.PopBack();
            VisitBlock(*block);
            // Pushed last to first, so that the children are popped in their own order.
            for (size_t i = block->domChildren.Size(); i-- > 0;) {
                stack.PushBack(block->domChildren[i]);
            }
        }
    }

private:
    void VisitBlock(ScBlock& block) {
        // Without a loop, or in a block that is not simple, only the discard rewrite below is
        // tried.
        ScLoopHeader* loop = block.nestLevel > 0 && block.IsSimple() ? EnclosingLoop(&block) : nullptr;
        // Both rewrites relink instructions into other blocks, so the walk goes over a snapshot
        // and then skips what is no longer linked in this block.
        for (ScInst* inst : block.Snapshot(cfg_.compiler.GetPassArena())) {
            if (!inst->IsLinked() || inst->block != &block) {
                continue;
            }
            if (!RewriteConstantKill(*inst) && loop) {
                Hoist(*inst, block, *loop);
            }
        }
    }

    // A discard in an IF's arm that always fires discards exactly where the IF takes that arm.
    bool RewriteConstantKill(ScInst& inst) {
        if (!inst.HasOpFlag(OpFlag::Kill) || inst.DstKind() != OperandKind::Kill ||
            !inst.Is(IrOp::KillEqI32, IrOp::KillNeI32)) {
            return false;
        }
        LiteralComponent a;
        LiteralComponent b;
        // Goes on only where the discard is certain to fire: KillEqI32 of 3 and 3 passes, as does
        // KillNeI32 of 3 and 4, while KillNeI32 of 3 and 3 never fires and is left alone.
        if (!inst.GetSrcScalarConstant(1, kWriteAll, a) || !inst.GetSrcScalarConstant(2, kWriteAll, b) ||
            (a.bits == b.bits) != inst.Is(IrOp::KillEqI32)) {
            return false;
        }
        const EnclosingIf enclosing = FindEnclosingIf(inst.block);
        ScIfHeader* header = enclosing.header;
        // Only in the arm's own block does the discard run whenever the arm does.
        if (!header || enclosing.Arm() != inst.block || header->NumPreds() != 1 || !header->GetPred(0)->IsSimple() ||
            !header->cond || !header->cond->HasOpFlag(OpFlag::IfValue)) {
            return false;
        }
        // What orders the discard after others must not come from inside the IF.
        for (int i = 3; i <= inst.srcCount; ++i) {
            const ScInst* def = inst.GetOperandDef(i);
            if (def && (def->block == header || def->block == header->thenArm || def->block == header->elseArm)) {
                return false;
            }
        }
        // A write that ran ahead of the discard in its arm would follow it after the move, and
        // discarded lanes would lose it. A write in either arm therefore stops the rewrite.
        for (const ScBlock* arm : {header->thenArm, header->elseArm}) {
            for (const ScInst* other : arm->Insts()) {
                if (other->HasOpFlag(OpFlag::UavWrite, OpFlag::LdsWrite, OpFlag::LdsReturn, OpFlag::GdsWrite,
                                     OpFlag::GdsReturn) ||
                    other->WritesMemoryKind()) {
                    return false;
                }
            }
        }
        // The branch condition describes the THEN arm, so a discard in the ELSE arm needs its
        // negation.
        CompareCondition code = header->cond->Payload().condition;
        if (!enclosing.fromThen) {
            code = NegateCondition(code);
        }
        // The range test must come first, since the condition is the index into the table; an
        // entry of None means that no discard can express it.
        if (code >= CompareCondition::None || kConditionKill[static_cast<size_t>(code)] == IrOp::None) {
            return false;
        }
        ScBlock* from = inst.block;
        // Before the IF: at the end of the block before it, or, where the header computes the tested value, just
        // before the branch.
        const ScInst* tested = header->cond->GetOperandDef(1);
        ScBlock* before = tested && tested->block == header ? header : header->GetPred(0);
        inst.SetOpcode(kConditionKill[static_cast<size_t>(code)]);
        for (int i : {1, 2}) {
            inst.ReleaseSrc(i);
        }
        // The discard now reads the very operand that the branch tests, which gives that value one
        // more reader to count. The old sources were released first, while their records were
        // still in place.
        inst.SetOperandRecord(1, header->cond->Src(1));
        if (ScInst* def = inst.GetOperandDef(1)) {
            def->AddUse();
        }
        // A float zero has all bits clear, so the same literal serves the integer discards too.
        inst.SetSrcFloatLiteral(2, 0.0f);
        inst.RemoveFromList();
        if (before == header) {
            header->InsertInstBefore(header->cond, &inst);
        } else {
            before->AppendInst(&inst);
        }
        from->SetFlag(BlockFlag::HasKill, from->HasKill());
        before->SetFlag(BlockFlag::HasKill);
        return true;
    }

    // On success sourceBlocks_ holds the block of each source, which Hoist reads next; after a
    // refusal its contents mean nothing.
    bool MayHoist(const ScInst& inst, const ScLoopHeader& loop) {
        if (!inst.HasDst() || !HasKindFlag(inst.DstKind(), KindFlag::Register) || inst.srcCount == 0 ||
            inst.flags.HasAny({InstFlag::ExternalDst, InstFlag::Immovable, InstFlag::NotAllocated}) ||
            inst.HasOpFlag(OpFlag::Undefined) || inst.Is(IrOp::Phi, IrOp::CallReturn) || inst.IsRoot() ||
            DependsOnPlace(inst) || (inst.next && inst.next->HasOpFlag(OpFlag::Project))) {
            return false;
        }
        if (ReadsLoopCounter(inst) && !inst.HasOpFlag(OpFlag::CountedLoop)) {
            return false;
        }
        // A copy of a literal stays in the loop, although its value never changes.
        if ((inst.HasOpFlag(OpFlag::Move) && CopiesLiteral(inst, 1)) ||
            (inst.Is(IrOp::LoadConstant) && CopiesLiteral(inst, 2))) {
            return false;
        }
        sourceBlocks_.Clear();
        for (int i : inst.SrcIndices()) {
            const ScInst* def = inst.GetOperandDef(i);
            // A source without a known definition, from another function, or defined at or below
            // the loop header rules the move out. Those already hoisted pass, as their block is
            // now the one above.
            if (!def || !def->block || def->block->scopeRoot != inst.block->scopeRoot || loop.Dominates(def->block)) {
                return false;
            }
            sourceBlocks_.PushBack(def->block);
        }
        return true;
    }

    void Hoist(ScInst& inst, ScBlock& block, ScLoopHeader& loop) {
        if (!MayHoist(inst, loop)) {
            return;
        }
        // The lowest nesting level among the sources is the best the instruction can reach: from
        // level 3 with sources at levels 1 and 2, depth is 1.
        int32_t depth = block.nestLevel;
        for (const ScBlock* source : sourceBlocks_) {
            depth = std::min(depth, source->nestLevel);
        }
        if (depth == block.nestLevel) {
            return;
        }
        crossed_.Clear();
        ScBlock* target = nullptr;
        // The last simple block passed on the way up, for when the walk has to stop at a block
        // that cannot take the instruction.
        ScBlock* candidate = loop.idom;
        for (ScBlock* at = loop.idom; at; at = at->idom) {
            if (at->nestLevel <= depth && at->IsSimple()) {
                target = at;
                break;
            }
            // Climbing past a source's block would put the instruction ahead of its operand. In
            // the example above, the walk stops at the level 2 source even though depth is 1.
            if (std::ranges::find(sourceBlocks_, at) != sourceBlocks_.end()) {
                target = at->IsSimple() ? at : candidate;
                break;
            }
            if (auto* header = at->As<ScLoopHeader>()) {
                crossed_.PushBack(header);
            } else if (at->IsSimple()) {
                candidate = at;
            }
        }
        // The candidate may be the loop's immediate dominator, whatever its kind, so the target is
        // tested again here. Equal nesting or equal weight gains nothing, and the instruction
        // stays.
        if (!target || !(target->IsSimple() || target->IsEntry()) || target->nestLevel >= block.nestLevel ||
            target->weight >= block.weight || ReadByCrossedMerge(inst)) {
            return;
        }
        inst.RemoveFromList();
        // At the end of the target it follows any source defined in that same block.
        target->AppendInst(&inst);
        if (!target->IsEntry() && !inst.srcPos.IsSet() && !cfg_.HasFlag(CfgFlag::Translated)) {
            inst.srcPos = {cfg_.position.line, cfg_.position.tokenEnd};
        }
        ++cfg_.hoistedInstCount;
    }

    // Looks for a phi, in a crossed loop's header or the block after its footer, that takes this
    // value; such a value stays where it is.
    bool ReadByCrossedMerge(const ScInst& inst) const {
        for (const ScLoopHeader* header : crossed_) {
            for (const ScBlock* block :
                 {static_cast<const ScBlock*>(header), static_cast<const ScBlock*>(header->postFooter)}) {
                if (!block) {
                    continue;
                }
                for (const ScInst* phi : block->Insts()) {
                    if (!phi->IsPhi()) {
                        continue;
                    }
                    for (int i : phi->SrcIndices()) {
                        if (phi->GetOperandDef(i) == &inst) {
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    ScCfg& cfg_;
    ArenaVector<ScBlock*> sourceBlocks_;
    ArenaVector<ScLoopHeader*> crossed_;
};

}  // namespace

// Instructions move but blocks do not, so the dominator tree, nesting levels and weights that the
// walk relies on stay valid throughout. They must be up to date before the call.
void ScCfg::HoistLoopInvariants() {
    InvariantHoisting(*this).Run();
}

}  // namespace yub::sc
