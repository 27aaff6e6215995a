// Rewrites an analysed loop into one that its loop constant ends: the count goes into the constant, and the exit IF,
// its exiting arm and the break leave the block graph. Every refusal comes before the first change.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/ir_numbering/induction_cycles.h"
#include "compiler/passes/structure/queries.h"
#include "compiler/passes/structure/region_copy.h"
#include "compiler/passes/unroll/unroll_loops.h"

namespace yub::sc {
namespace {

// Past this many values that leave the loop, the copy of the blocks before the test is weighed against the limits of
// unrolling.
constexpr int32_t kFreeExitValues = 30;

int32_t SizeOf(ScBlock* first, const ScBlock* last) {
    int32_t size = 0;
    for (ScBlock* block = first; block && block != last->next; block = block->next) {
        size += first->cfg->Target().EstimateBlockSize(*block);
    }
    return size;
}

// Whether the first reader of `value` is in the block after the loop. Without user lists, a value read once is read
// there when one of that block's instructions has it as a source.
bool IsReadAfterLoop(const ScInst* value, const ScBlock* post) {
    if (!post) {
        return false;
    }
    if (post->cfg->KeepsUseLists()) {
        return !value->users.Empty() && value->users[0]->block == post;
    }
    for (const ScInst* inst : post->Insts()) {
        for (int i : inst->SrcIndices()) {
            if (inst->GetOperandDef(i) == value) {
                return true;
            }
        }
    }
    return false;
}

// What an instruction that left the program stands for now.
ScInst* Replacement(ScInst* def) {
    while (def && !def->IsLinked() && def->Dst().def) {
        def = def->Dst().def;
    }
    return def;
}

}  // namespace

void ScCountedLoopPass::BypassBlock(ScBlock* block) {
    block->BypassBlock(block->GetPred(0), block->GetSucc(0));
}

void ScCountedLoopPass::RemoveBlock(ScBlock* block) {
    block->Unlink();
}

int32_t ScCountedLoopPass::LoopSize(int32_t trips) const {
    auto* loop = loopHeader->As<ScLoopHeader>();
    int32_t exitValues = 0;
    for (const ScInst* inst : loopHeader->Insts()) {
        const ScInst* back = inst->IsLinked() && inst->IsPhi() ? inst->GetOperandDef(2) : nullptr;
        exitValues += back && inst->UseCount() == 1 && IsReadAfterLoop(inst, loop->postFooter) &&
                      view->Dominates(back->block, exitIf);
    }
    if (exitValues <= kFreeExitValues) {
        return 0;
    }
    const int32_t body = SizeOf(loopHeader->next, loop->footer->GetPred(0));
    const int32_t program = SizeOf(cfg.FirstBlock(), cfg.LastBlock());
    return UnrollExceedsLimits(*loop, trips, body, program) ? -1 : 0;
}

// Code in the arms of the exit IF or between it and the end of the body runs on every trip but the last.
bool ScCountedLoopPass::HasCodeAfterTest() const {
    const ScBlock* end = loopHeader->As<ScLoopHeader>()->footer;
    for (const ScBlock* block = exitIf->next; block && block != end; block = block->next) {
        if (!block->IsEmpty()) {
            return true;
        }
    }
    return false;
}

// Whether leaving through the header after one more whole trip gives every value after the loop what the break took:
// the header's exit carries the break's own value, or a header phi that the back edge gives that value. A value set
// again after the test is carried round the loop in place of the break's, even when the instruction that sets it was
// hoisted out of the loop and left no code behind the test.
bool ScCountedLoopPass::HeaderCarriesBreakValues() const {
    const ScBlock* post = loopHeader->As<ScLoopHeader>()->postFooter;
    const int k = post->PredIndex(exitBreak);
    if (k < 0 || post->NumPreds() != 2) {
        return false;
    }
    for (const ScInst* phi : post->Insts()) {
        if (!phi->IsLinked() || !phi->IsPhi()) {
            continue;
        }
        const ScInst* taken = phi->GetOperandDef(k + 1);
        const ScInst* carried = phi->GetOperandDef(2 - k);
        if (taken == carried) {
            continue;
        }
        if (!carried || carried->block != loopHeader || !carried->IsPhi() || carried->GetOperandDef(2) != taken) {
            return false;
        }
    }
    return true;
}

bool ScCountedLoopPass::Convert(bool exitOnFalse) {
    auto* loop = loopHeader->As<ScLoopHeader>();
    if (!boundConstant || !initConstant) {
        // The later stages read no count that is not a constant.
        return false;
    }
    int32_t trips = stepKind == StepKind::Integer ? TripCountInt(exitOnFalse) : TripCountFloat(exitOnFalse);
    if (trips < 0 || trips >= kMaxTrips || LoopSize(trips) < 0) {
        return false;
    }
    // What the removed blocks hold must not be lost: the break and the IF footer must be empty.
    if (!exitBreak->IsEmpty() || !exitIf->footer || !exitIf->footer->IsEmpty() || exitIf->footer->NumPreds() != 1 ||
        exitIf->footer->NumSuccs() != 1 || exitIf->NumPreds() != 1 || exitIf->NumSuccs() != 2) {
        return false;
    }
    const bool after = HasCodeAfterTest() || !HeaderCarriesBreakValues();
    ScBlock* beforeTest = exitIf->GetPred(0);
    // Without blocks before the test there is nothing for the last trip to run, and no place to take values from.
    if (after && beforeTest == loopHeader) {
        return false;
    }
    // Those blocks are copied after the loop, and a copy of a call would be a caller that the subroutine's entry phis
    // do not know.
    const auto calls = [](const ScBlock* block) { return block->IsCallBlock(); };
    if (after && std::ranges::any_of(BlocksBetween(loopHeader->next, beforeTest), calls)) {
        return false;
    }
    if (!after) {
        ++trips;
    }
    ScInst* oldCount = loop->control->GetOperandDef(1);
    if (!loop->SetCountLiteral(static_cast<uint32_t>(trips))) {
        return false;
    }
    // The loop instruction reads the new literal now, and no longer the old one.
    if (!cfg.KeepsUseLists() && loop->control->GetOperandDef(1) != oldCount) {
        loop->control->GetOperandDef(1)->AddUse();
        if (oldCount && oldCount->UseCount() > 0) {
            oldCount->DropUse();
        }
    }
    --loop->breakCount;
    loop->noCounter = false;
    loop->isRep = true;
    loop->control->ChangeOpcode(IrOp::CountedLoop);
    loop->knownIterations = trips;
    loop->valueType = stepKind == StepKind::Integer ? CounterType::Integer : CounterType::Float;
    loop->initValue = initValue;
    loop->stepValue = stepValue;

    RegionCopy* copy = nullptr;
    if (after) {
        CopyBlocksBeforeTest(copy);
    }
    ReplacePostLoopMerges(copy);
    RemoveExitStructure();
    if (mergesReplaced) {
        ForwardSources();
        mergesReplaced = false;
    }
    return true;
}

// The last trip runs up to the test: the blocks before it are copied after the loop, reading what the header's phis
// hold when the count runs out.
bool ScCountedLoopPass::CopyBlocksBeforeTest(RegionCopy*& copy) {
    auto* loop = loopHeader->As<ScLoopHeader>();
    ScBlock* post = loop->postFooter;
    ScBlock* s = post->GetSucc(0);
    ScBlock* e = exitIf->GetPred(0);
    copy = cfg.compiler.GetPassArena().New<RegionCopy>(BlocksBetween(loopHeader->next, e), post);
    for (ScBlock* block : copy->Blocks()) {
        block->nestLevel = std::max(0, block->nestLevel - 1);
        for (ScInst* inst : block->Insts()) {
            for (int i : inst->SrcIndices()) {
                inst->RedirectSrc(i, copy->CopyOf(std::exchange(inst->Src(i).def, nullptr)));
            }
        }
    }
    ScBlock::RemoveEdge(post, s);
    ScBlock::AddEdge(post, copy->First());
    copy->First()->idom = post;
    ScBlock* last = copy->Last();
    if (s->PredIndex(last) < 0) {
        ScBlock::AddEdge(last, s);
    }
    s->idom = last;
    return true;
}

// Without a copy the last trip runs whole and the loop leaves through its header, which carries the values the break
// took. With one, the last trip ends at the test: a value that left through the break is its copy from that trip, or,
// made outside the copied blocks (a header phi or a value from before the loop), still what it was at the break. The
// header's own exit may carry another value there: where a copy was forwarded, the break can take one variable's phi
// for another.
void ScCountedLoopPass::ReplacePostLoopMerges(const RegionCopy* copy) {
    ScBlock* post = loopHeader->As<ScLoopHeader>()->postFooter;
    const int k = post->PredIndex(exitBreak);
    for (ScInst* phi : post->Snapshot(cfg.compiler.GetPassArena())) {
        if (!phi->IsLinked() || !phi->IsPhi()) {
            continue;
        }
        ScInst* v = copy ? copy->CopyOf(phi->GetOperandDef(k + 1)) : phi->GetOperandDef(2 - k);
        phi->Dst().def = v;
        phi->Unlink(cfg.KeepsUseLists(), false);
        mergesReplaced = true;
    }
}

void ScCountedLoopPass::RemoveExitStructure() {
    auto* loop = loopHeader->As<ScLoopHeader>();
    IfFooterBlock* footer = exitIf->footer;
    ScBlock* afterFooter = footer->GetSucc(0);
    ScBlock* armEnd = footer->GetPred(0);
    BypassBlock(footer);
    afterFooter->idom = armEnd;
    RemoveBlock(footer);

    ScBlock::RemoveEdge(exitBreak, loop->postFooter);
    for (ScBlock* block = exitBreak; block != exitIf;) {
        ScBlock* pred = block->GetPred(0);
        ScBlock::RemoveEdge(pred, block);
        RemoveBlock(block);
        block = pred;
    }

    ScBlock* remaining = exitIf->GetSucc(0);
    remaining->idom = exitIf->GetPred(0);
    BypassBlock(exitIf);
    for (ScBlock* block : cfg.Blocks()) {
        if (auto* inner = block->As<ScIfHeader>(); inner && inner->outerIf == exitIf) {
            inner->outerIf = exitIf->outerIf;
        }
    }
    if (exitCond) {
        if (exitCond->IsRoot()) {
            cfg.WorkSetRemove(exitCond);
        }
        exitCond->Unlink(cfg.KeepsUseLists(), false);
        exitIf->cond = nullptr;
    }
    RemoveBlock(exitIf);
}

// Sources that read a replaced phi read its replacement.
void ScCountedLoopPass::ForwardSources() {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            for (int i : inst->SrcIndices()) {
                ScInst* def = inst->GetOperandDef(i);
                if (def && !def->IsLinked()) {
                    ScInst* now = Replacement(def);
                    inst->ReplaceOperandDef(i, now);
                    if (now && !cfg.KeepsUseLists()) {
                        now->AddUse();
                    }
                }
            }
        }
    }
}

}  // namespace yub::sc
