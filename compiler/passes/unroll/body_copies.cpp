#include "compiler/passes/unroll/body_copies.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/structure/builders.h"
#include "compiler/passes/structure/queries.h"
#include "compiler/passes/structure/region_copy.h"
#include "compiler/passes/unroll/counter_operands.h"

namespace yub::sc {
namespace {

// The sources of a header's phi.
constexpr int kFromEntry = 1;
constexpr int kFromBackEdge = 2;

// Adds a way into the phi's block that is like the way `model`, but brings `def`.
void AddPhiSource(ScInst* phi, int model, ScInst* def) {
    const int index = ++phi->srcCount;
    phi->CopyOperandFrom(index, phi, model);
    phi->SetOperandDef(index, nullptr);
    phi->RedirectSrc(index, def);
}

// The phi of a subroutine's entry reads each source at the matching call.
const ScBlock* ReadingBlock(const ScInst* inst, int index) {
    const auto* entry = inst->block->As<ScSubrEntryBlock>();
    return entry && inst->IsPhi() ? entry->callers[index - 1] : inst->block;
}

class BodyCopier {
public:
    explicit BodyCopier(ScLoopHeader& loop)
        : loop_(loop),
          cfg_(*loop.cfg),
          body_(BlocksBetween(loop.next, loop.footer->prev)),
          last_(body_.Back()),
          phis_(body_.GetArena()),
          carried_(body_.GetArena()) {
        for (ScInst* inst : loop.Insts()) {
            if (inst->IsPhi()) {
                phis_.PushBack(inst);
            }
        }
        while (ScInst* inst = loop.footer->FirstInst()) {
            inst->RemoveFromList();
            last_->AppendInst(inst);
        }
    }

    void UnrollFully(int32_t iterations) {
        LiftBodyNesting(&loop_, last_);
        carried_ = PhiSources(kFromEntry);
        MakeCopies(iterations);
        RemapPhiUsesAfterLoop();
        DissolveLoopBlocks();
    }

    void UnrollPartially(int32_t copies) {
        if (loop_.postFooter->NumPreds() > 1) {
            RouteExitUsesThroughPhis();
        }
        carried_ = phis_;
        MakeCopies(copies);
        for (uint32_t i = 0; i < phis_.Size(); ++i) {
            phis_[i]->RedirectSrc(kFromBackEdge, carried_[i]);
        }
    }

    void RemoveBody() {
        last_ = InsertSimpleBefore(&loop_, body_.Front());
        last_->nestLevel = loop_.nestLevel;
        for (ScBlock* block : body_) {
            DiscardBlock(block);
        }
        ScBlock::AddEdge(last_, loop_.footer);
        carried_ = PhiSources(kFromEntry);
        RemapPhiUsesAfterLoop();
        DissolveLoopBlocks();
    }

private:
    bool InSsa() const { return cfg_.IsDefLinked(); }

    ArenaVector<ScInst*> PhiSources(int index) const {
        ArenaVector<ScInst*> sources(body_.GetArena());
        for (const ScInst* phi : phis_) {
            sources.PushBack(phi->GetOperandDef(index));
        }
        return sources;
    }

    // What stands for `def` in the iteration that `copy` runs; the first iteration has no copy.
    ScInst* ValueIn(const RegionCopy* copy, ScInst* def) const {
        if (def && def->block == &loop_ && def->IsPhi()) {
            return carried_[phis_.IndexOf(def)];
        }
        return copy ? copy->CopyOf(def) : def;
    }

    // All phis take their next value at once, as one may read another.
    void CarryAlongBackEdge(const RegionCopy* copy) {
        ArenaVector<ScInst*> next = PhiSources(kFromBackEdge);
        for (ScInst*& def : next) {
            def = ValueIn(copy, def);
        }
        carried_ = std::move(next);
    }

    // The copies are taken from the first iteration, so that one is changed last.
    void MakeCopies(int32_t count) {
        for (ScBlock* block : body_) {
            MaterializeLoopIndexReads(*block);
        }
        CarryAlongBackEdge(nullptr);
        for (int32_t iteration = 1; iteration < count; ++iteration) {
            CopyBody(iteration);
        }
        ResolveCounterOperands(body_, 0);
        if (count > 1) {
            ChainOutputIndexWrites();
        }
    }

    void CopyBody(int32_t iteration) {
        const RegionCopy copy(body_, last_);
        last_->RedirectSucc(loop_.footer, copy.First());
        ScBlock::AddEdge(copy.Last(), loop_.footer);
        if (InSsa()) {
            copy.First()->idom = last_;
            loop_.footer->idom = copy.Last();
            RemapCopiedSources(copy);
        }
        last_ = copy.Last();

        for (ScBlock* block : body_) {
            if (auto* jump = block->As<ScBreakBlock>(); jump && jump->loop == &loop_) {
                LinkCopiedBreak(copy, jump);
            } else if (auto* call = block->As<ScCallBlock>()) {
                ExtendPhis(copy, call->subrEntry, call->subrEntry->callers.IndexOf(call));
            }
        }
        ResolveCounterOperands(copy.Blocks(), iteration);
        CarryAlongBackEdge(&copy);
    }

    void RemapCopiedSources(const RegionCopy& copy) const {
        for (const ScBlock* block : copy.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                for (int i : inst->SrcIndices()) {
                    inst->RedirectSrc(i, ValueIn(&copy, std::exchange(inst->Src(i).def, nullptr)));
                }
                inst->EditPayload().phi.splitLink = copy.CopyOf(inst->Payload().phi.splitLink);
            }
        }
    }

    // The copy of the way into `block` with this index is its newest way in.
    void ExtendPhis(const RegionCopy& copy, const ScBlock* block, int way) const {
        for (ScInst* phi : block->Insts()) {
            if (phi->IsPhi()) {
                AddPhiSource(phi, way + 1, ValueIn(&copy, phi->GetOperandDef(way + 1)));
            }
        }
    }

    void LinkCopiedBreak(const RegionCopy& copy, ScBreakBlock* jump) {
        ScBlock::AddEdge(copy.CopyOf(jump), loop_.postFooter);
        ExtendPhis(copy, loop_.postFooter, loop_.postFooter->PredIndex(jump));
        ++loop_.breakCount;

        const ScCompiler& compiler = cfg_.compiler;
        if (!InSsa() && compiler.IsFlagOn(Option::EliminateBreaks) && compiler.IsFlagOn(Option::UnrollLoopsWithExits)) {
            if (!loop_.checkBreak && !loop_.nestedBreaks.Contains(jump)) {
                loop_.nestedBreaks.PushBack(jump);
            }
            loop_.nestedBreaks.PushBack(copy.CopyOf(jump));
        }
    }

    void ResolveCounterOperands(std::span<ScBlock* const> blocks, int32_t iteration) const {
        if (!HasCounterOperands(loop_)) {
            return;
        }
        const auto counter = static_cast<int32_t>(loop_.InitValue() + int64_t{iteration} * loop_.StepValue());
        for (const ScBlock* block : blocks) {
            for (ScInst* inst : block->Insts()) {
                ResolveRelativeSrcs(*inst, counter);
            }
        }
    }

    // Writes to indexed outputs may hit the same element, so those of the copies, and those of the loop's exit, which
    // come to follow the last copy directly, must keep their order.
    void ChainOutputIndexWrites() const {
        ScInst* previous = nullptr;
        const ScBlock* end = loop_.postFooter->next;
        for (ScBlock* block = loop_.next; block != end; block = SkipStructure(block)->next) {
            for (ScInst* inst : block->Insts()) {
                if (inst->DstKind() != OperandKind::OutputIndexed) {
                    continue;
                }
                if (previous && InSsa()) {
                    inst->PushSrcDef(previous);
                } else if (previous) {
                    inst->PushSrc(previous->GetDst());
                }
                previous = inst;
            }
        }
    }

    // Calls `visit(inst, index, phi's position)` for each source outside the header that reads one of its phis.
    template <typename Visit>
    void ForEachPhiUse(Visit visit) const {
        if (phis_.Empty()) {
            return;
        }
        for (const ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                for (int i : inst->SrcIndices()) {
                    const ScInst* def = inst->GetOperandDef(i);
                    if (block != &loop_ && def && def->block == &loop_ && def->IsPhi()) {
                        visit(inst, i, phis_.IndexOf(def));
                    }
                }
            }
        }
    }

    uint32_t MarkBlocks(std::span<ScBlock* const> blocks) const {
        const uint32_t epoch = cfg_.NewVisitEpoch();
        for (ScBlock* block : blocks) {
            block->visitMark = epoch;
        }
        return epoch;
    }

    // Once there are copies, what a header's phi holds at a break depends on which copy breaks.
    void RouteExitUsesThroughPhis() {
        ScBlock* exit = loop_.postFooter;
        const uint32_t inside = MarkBlocks(BlocksBetween(&loop_, exit->prev));
        ArenaVector<ScInst*> exitPhis(body_.GetArena());
        ForEachPhiUse([&](ScInst* inst, int index, int position) {
            if (ReadingBlock(inst, index)->visitMark == inside || (inst->block == exit && inst->IsPhi())) {
                return;
            }
            if (!exitPhis.At(position)) {
                exitPhis[position] = MakeExitPhi(phis_[position]);
            }
            inst->RedirectSrc(index, exitPhis[position]);
        });
    }

    ScInst* MakeExitPhi(ScInst* headerPhi) const {
        ScInst* phi = headerPhi->Clone();
        phi->Dst().number = phi->WritesPlainRegister() ? static_cast<int32_t>(phi->id) : phi->DstNumber();
        phi->srcCount = 0;
        loop_.postFooter->PrependInst(phi);
        while (phi->srcCount < loop_.postFooter->NumPreds()) {
            AddPhiSource(phi, kFromEntry, headerPhi);
        }
        return phi;
    }

    // The first iteration reads the values that enter the loop, and what follows the loop those that leave it.
    void RemapPhiUsesAfterLoop() const {
        const uint32_t firstIteration = MarkBlocks(body_);
        ForEachPhiUse([&](ScInst* inst, int index, int position) {
            const bool first = ReadingBlock(inst, index)->visitMark == firstIteration;
            inst->RedirectSrc(index, first ? phis_[position]->GetOperandDef(kFromEntry) : carried_[position]);
        });
    }

    // A loop without a counter of its own holds the indexes that are derived from the outer loop's.
    void MoveIndexToOuterLoop(ScInst* index) const {
        if (!loop_.outerLoop) {
            cfg_.compiler.Abort(ScStatus::LoopIndexOutsideLoop);
        }
        index->RemoveFromList();
        loop_.outerLoop->AppendInst(index);
        index->SetSrc1FromDef(loop_.outerLoop->control);
    }

    // The header and its footer go: the block before the loop leads to the first body block, and the last copy to
    // the block by which the header left the loop.
    ScBlock* ConnectUnrolledExit() {
        ScBlock* done = loop_.GetSucc(1);
        DiscardBlock(loop_.footer);
        done->RedirectPred(&loop_, last_);
        loop_.RemoveBlock(loop_.GetPred(0), loop_.GetSucc(0));
        return done;
    }

    void DissolveLoopBlocks() {
        for (ScInst* inst : loop_.Snapshot(body_.GetArena())) {
            if (loop_.isRep && inst->HasOpFlag(OpFlag::LoopIndex)) {
                MoveIndexToOuterLoop(inst);
            } else {
                DiscardInst(inst);
            }
        }
        ScBlock* done = ConnectUnrolledExit();

        ScBlock* post = loop_.postFooter;
        ScBlock* after = InsertSimpleAfter(post, post->GetSucc(0));
        while (ScInst* inst = post->FirstInst()) {
            inst->RemoveFromList();
            after->AppendInst(inst);
        }
        post->RemoveBlock(post->GetPred(0), after);
        if (InSsa()) {
            done->idom = last_;
            after->idom = after->GetPred(0);
        }
    }

    ScLoopHeader& loop_;
    ScCfg& cfg_;
    ArenaVector<ScBlock*> body_;  // Of the first iteration.
    ScBlock* last_;               // Leads to the footer.
    ArenaVector<ScInst*> phis_;
    ArenaVector<ScInst*> carried_;  // What each phi holds at the top of the iteration that comes next.
};

}  // namespace

void UnrollFully(ScLoopHeader& loop, int32_t iterations) {
    BodyCopier(loop).UnrollFully(iterations);
}

void UnrollPartially(ScLoopHeader& loop, int32_t copies) {
    BodyCopier(loop).UnrollPartially(copies);
}

void RemoveZeroTripLoop(ScLoopHeader& loop) {
    BodyCopier(loop).RemoveBody();
}

}  // namespace yub::sc
