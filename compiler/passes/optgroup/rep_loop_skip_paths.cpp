// A repeat loop leaves in two ways: through its BREAK blocks, straight to the block after the loop, and through the
// header's second successor, the exit block, which then goes on to that same block. The header takes the exit block
// both when the count is 0 on entry and when the count runs out, so the phis after the loop take their value from it
// on both of those paths. Removing it keeps results only where neither can happen: a count known to be at least 1, and
// a body that cannot come back to the header (every way through it ends in a break), so that the one trip always
// leaves through a break. Elsewhere the exit block is the loop's ordinary way out and stays.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {
namespace {

bool HasCountOfAtLeastOne(const ScLoopHeader& loop) {
    return loop.control && loop.control->Is(IrOp::CountedLoop) && loop.HasIntegerCounter() &&
           static_cast<uint32_t>(loop.CountLiteral()) != 0;
}

// Nothing that the first block of the body reaches, short of the header, leads to the footer: neither a continue nor
// the end of the body comes back, so the header runs once.
bool RunsOnce(ScCfg& cfg, const ScLoopHeader& loop) {
    if (!loop.footer) {
        return false;
    }
    ArenaVector<ScBlock*> pending(cfg.compiler.GetPassArena());
    ArenaHashSet<uint32_t> seen(cfg.compiler.GetPassArena());
    pending.PushBack(loop.GetSucc(0));
    seen.Insert(loop.id);
    seen.Insert(loop.postFooter->id);
    while (!pending.Empty()) {
        ScBlock* block = pending.PopBack();
        if (block == loop.footer) {
            return false;
        }
        if (seen.Contains(block->id)) {
            continue;
        }
        seen.Insert(block->id);
        for (ScBlock* succ : block->succs) {
            pending.PushBack(succ);
        }
    }
    return true;
}

void DropPhiSource(ScCfg& cfg, ScInst& phi, int index) {
    if (!cfg.KeepsUseLists()) {
        phi.ReleaseSrc(index);
    }
    phi.ClearOperand(index);
    phi.RemoveOperand(index);
}

// All sources read one value, so one of them is enough: the first that does not read the phi itself.
void TurnIntoMove(ScCfg& cfg, ScInst& phi) {
    int keep = 1;
    while (keep < phi.srcCount && phi.GetOperandDef(keep) == &phi) {
        ++keep;
    }
    for (int i = phi.srcCount; i >= 1; --i) {
        if (i != keep) {
            DropPhiSource(cfg, phi, i);
        }
    }
    phi.ChangeOpcode(IrOp::Mov);
    phi.ClearFlag(InstFlag::NoIssue);
    phi.ClearFlag(InstFlag::Pseudo);
}

// The phis of `target` lose the source of the way from `exit`. Those left with one value become moves of it, as long as
// nothing but phis and the block's head comes before them; a move made here counts, so the first one ends the
// conversions. The moves then go below the phis that stay, which keeps the phis at the top of the block.
void DropExitSources(ScCfg& cfg, ScBlock& target, int way) {
    ArenaVector<ScInst*> moves(cfg.compiler.GetPassArena());
    bool onlyPhisBefore = true;
    for (ScInst* phi : target.Snapshot(cfg.compiler.GetPassArena())) {
        if (!phi->IsLinked() || !phi->IsPhi()) {
            continue;
        }
        if (way < phi->srcCount) {
            DropPhiSource(cfg, *phi, way + 1);
        }
        if (phi->prev && !phi->prev->IsPhi()) {
            onlyPhisBefore = onlyPhisBefore && phi->prev->HasOpFlag(OpFlag::BlockHead);
        }
        if (onlyPhisBefore && phi->UniqueSrcDef() && phi->WritesPlainRegister()) {
            TurnIntoMove(cfg, *phi);
            moves.PushBack(phi);
        }
    }
    for (ScInst* move : moves) {
        move->RemoveFromList();
    }
    while (!moves.Empty()) {
        target.InsertInstAtTop(moves.PopBack());
    }
}

// Nothing runs what the exit block holds any more; its sources lose those readers.
void UnlinkInsts(ScCfg& cfg, ScBlock& block) {
    for (ScInst* inst : block.Snapshot(cfg.compiler.GetPassArena())) {
        if (!inst->IsLinked()) {
            continue;
        }
        if (inst->IsRoot()) {
            cfg.WorkSetRemove(inst);
        }
        if (!cfg.KeepsUseLists()) {
            for (int i = 1; i <= inst->srcCount; ++i) {
                inst->ReleaseSrc(i);
            }
        }
        inst->Unlink(cfg.KeepsUseLists(), true);
    }
}

bool RemoveSkipPath(ScCfg& cfg, ScLoopHeader& loop) {
    if (!loop.isRep || loop.breakCount == 0 || loop.NumSuccs() != 2 || !HasCountOfAtLeastOne(loop) ||
        !RunsOnce(cfg, loop)) {
        return false;
    }
    ScBlock* exit = loop.GetSucc(1);
    if (exit->NumPreds() != 1 || exit->NumSuccs() != 1) {
        return false;
    }
    ScBlock* target = exit->GetSucc(0);
    if (target->NumPreds() == 1) {
        return false;
    }
    DropExitSources(cfg, *target, target->PredIndex(exit));
    ScBlock::RemoveEdge(&loop, exit);
    ScBlock::RemoveEdge(exit, target);
    UnlinkInsts(cfg, *exit);
    exit->Unlink();
    return true;
}

}  // namespace

int32_t RemoveRepLoopSkipPaths(ScCfg& cfg) {
    int32_t removed = 0;
    for (ScBlock* block : cfg.Blocks()) {
        if (auto* loop = block->As<ScLoopHeader>(); loop && RemoveSkipPath(cfg, *loop)) {
            ++removed;
        }
    }
    if (removed > 0) {
        cfg.InvalidateBlockOrders();
    }
    return removed;
}

}  // namespace yub::sc
