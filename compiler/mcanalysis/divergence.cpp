/*
 * Finds the instructions whose results or branch decisions can differ between lanes, by spreading
 * marks from sources until nothing new is marked. Marks travel from a per-lane result to its
 * readers, and from a divergent lane branch to the phis where its paths meet and to the blocks
 * whose execution depends on it. The block records with frontiers, control dependence and barriers
 * are filled in before the spreading starts, and the dominator and post-dominator trees must be
 * current before that. Marks are only ever added, so each instruction is queued at most once and
 * the work ends.
 */
#include "compiler/mcanalysis/divergence.h"

#include <algorithm>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mcanalysis/operand_multimap.h"
#include "compiler/passes/dominators/mc_dominators.h"

namespace yub::sc {
namespace {

bool IsMaskKind(McOperandKind kind) {
    using enum McOperandKind;
    return kind == VirtualLaneMask || kind == Exec || kind == Vcc || kind == LiveMask;
}

bool IsPerLane(const McOperand* operand) {
    return operand &&
           (operand->IsVectorKind() || operand->Is(McOperandKind::ScratchToken) || IsMaskKind(operand->kind));
}

bool IsLaneBranch(const McInst& inst) {
    return inst.Is(McOp::IfThBit0, McOp::IfThBit1, McOp::SCbranchFork);
}

bool IsControlFlow(const McInst& inst) {
    return inst.Kind() == McKind::Control || inst.Kind() == McKind::ScalarBranch || inst.Kind() == McKind::Sopp;
}

// Scalar code can give each lane another bit, from anything that is not a mask of equal bits.
bool MakesUnevenMask(const McInst& inst) {
    // All zeros or all ones gives every lane the same bit. A constant such as 5 sets lanes 0 and 2
    // alone, so it counts as uneven.
    if (inst.Is(McOp::SMovB64) && inst.SrcIsImm(0)) {
        return inst.SrcImm64(0) != 0 && inst.SrcImm64(0) != UINT64_MAX;
    }
    // A mask computed purely from other masks is no source in itself. It becomes divergent when
    // one of those masks does.
    return std::ranges::any_of(inst.Srcs(),
                               [](const McSrcEntry& src) { return !src.operand || !IsMaskKind(src.operand->kind); });
}

}  // namespace

DivergenceAnalysis::DivergenceAnalysis(McFunc& func, const OperandMultimap& uses)
    : func_(func),
      uses_(uses),
      arena_(func.Compiler().GetPassArena()),
      blocks_(arena_),
      marked_(arena_),
      instWork_(arena_),
      blockWork_(arena_) {}

// This filter guards every mark, so an instruction with only scalar results stays unmarked unless
// it is a lane branch or a ballot.
bool DivergenceAnalysis::IsCandidate(const McInst& inst) {
    return IsLaneBranch(inst) || inst.Has(McFlag::Ballot) || std::ranges::any_of(inst.Dsts(), IsPerLane);
}

bool DivergenceAnalysis::IsSource(const McInst& inst) {
    // For these mask writers the answer is final, and the list of opcodes below is not consulted.
    if (IsMaskKind(inst.GetDstKind()) && (inst.Is(McOp::SMovB64) || inst.IsScalarUnit())) {
        return MakesUnevenMask(inst);
    }
    const auto* buffer = inst.TryAs<McBufferInst>();
    return inst.Is(McOp::Call, McOp::InitArgs, McOp::InitOpnd, McOp::SysInput, McOp::Undefined, McOp::LaneId,
                   McOp::VMbcntHiU32B32, McOp::VMbcntLoU32B32) ||
           inst.IsInterp() || inst.IsAtomic() || (buffer && buffer->privateAccess);
}

bool DivergenceAnalysis::IsDivergent(const McInst& inst) const {
    // An id past the end belongs to an instruction that has not been marked, and it reads as
    // uniform.
    return inst.Id() < marked_.size() && marked_[inst.Id()];
}

void DivergenceAnalysis::Run() {
    ComputeDominators(func_);
    ComputePostDominators(func_);
    RunWithCurrentTrees();
}

void DivergenceAnalysis::RunWithCurrentTrees() {
    for (McBlock* block : func_.Blocks()) {
        blocks_.At(block->Number()) = arena_.New<BlockInfo>(arena_);
    }
    marked_.resize(func_.Compiler().mc.nextInstId);
    BuildFrontiers();
    BuildControlDependence();
    MarkSources();
    Propagate();
}

// Judges one instruction from the marks of its operands' definitions and passes nothing on to its
// readers. In a chain of new instructions, the definitions therefore have to be updated before
// their users. A mark already set is not taken back.
void DivergenceAnalysis::Update(const McInst& inst) {
    const auto readsDivergent = [this](const McSrcEntry& src) {
        return src.operand && !src.operand->IsImmediateKind() && src.operand->def && IsDivergent(*src.operand->def);
    };
    const BlockInfo* block = inst.Block() ? blocks_.ValueAt(inst.Block()->Number()) : nullptr;
    const bool joinsLanes = inst.IsPhi() && block && block->joined;
    if (IsCandidate(inst) && (IsSource(inst) || joinsLanes || std::ranges::any_of(inst.Srcs(), readsDivergent))) {
        Mark(inst);
    }
}

DivergenceAnalysis::BlockInfo& DivergenceAnalysis::Info(const McBlock* block) const {
    return *blocks_[block->Number()];
}

void DivergenceAnalysis::BuildFrontiers() {
    for (McBlock* join : func_.Blocks()) {
        if (join->NumPreds() < 2) {
            continue;
        }
        for (McBlock* pred : join->preds) {
            // A loop head can enter its own frontier here, and joins may be listed twice. The
            // `joined` flag makes the repeats harmless.
            for (McBlock* block = pred; block && block != join->dom.parent; block = block->dom.parent) {
                Info(block).frontier.PushBack(join);
            }
        }
    }
}

// A walk up the tree for every edge would take time in the depth of the tree, which grows with the length of a
// program of many branches one after the other.
void DivergenceAnalysis::NumberPostDominatorTree() {
    for (McBlock* block : func_.Blocks()) {
        if (const McBlock* parent = block->postDom.parent) {
            Info(parent).postDomChildren.PushBack(block);
        }
    }
    // Each block gets the range from its own number to one past its last descendant. If root R has
    // children A and B, and A has child C, the ranges are R 0 to 4, A 1 to 3, C 2 to 3 and B 3 to
    // 4. Numbering runs on across roots, so separate trees never overlap.
    uint32_t next = 0;
    ArenaVector<std::pair<McBlock*, uint32_t>> path(arena_);  // Each block with the number of children walked.
    for (McBlock* root : func_.Blocks()) {
        if (root->postDom.parent) {
            continue;
        }
        Info(root).postDomFirst = next++;
        path.PushBack({root, 0});
        while (!path.Empty()) {
            auto& [block, walked] = path.Back();
            BlockInfo& info = Info(block);
            if (walked == info.postDomChildren.Size()) {
                info.postDomEnd = next;
                path.PopBack();
                continue;
            }
            // The count must go up before the push below, which may move the storage that `walked`
            // refers to.
            McBlock* child = info.postDomChildren[walked++];
            Info(child).postDomFirst = next++;
            path.PushBack({child, 0});
        }
    }
}

bool DivergenceAnalysis::PostDominates(const McBlock* a, const McBlock* b) const {
    const BlockInfo& x = Info(a);
    const BlockInfo& y = Info(b);
    // A block post-dominates itself by this test, as the first comparison allows equality.
    return x.postDomFirst <= y.postDomFirst && y.postDomFirst < x.postDomEnd;
}

void DivergenceAnalysis::BuildControlDependence() {
    NumberPostDominatorTree();
    for (McBlock* branching : func_.Blocks()) {
        for (McBlock* succ : branching->succs) {
            // A successor that is reached whichever way the branch goes does not depend on it.
            if (PostDominates(succ, branching)) {
                continue;
            }
            // For a branch A to B and C that meet again in D, the walks record B and C and stop at
            // D, the post-dominator parent of A.
            for (McBlock* block = succ; block && block != branching->postDom.parent; block = block->postDom.parent) {
                Info(branching).dependents.PushBack(block);
            }
        }
    }
}

void DivergenceAnalysis::MarkSources() {
    for (McBlock* block : func_.Blocks()) {
        for (McInst* inst : block->Insts()) {
            if (IsSource(*inst) || (laneBranchesDiverge_ && IsLaneBranch(*inst))) {
                MarkAndQueue(inst);
            }
            // This has to be known for all blocks before the spreading starts, since a barrier
            // stops it.
            Info(block).hasBarrier |= inst->IsBarrierFence();
        }
    }
}

void DivergenceAnalysis::Propagate() {
    while (!instWork_.Empty() || !blockWork_.Empty()) {
        // Blocks wait until no instruction is left. The order does not change the result, because
        // marks only accumulate.
        if (instWork_.Empty()) {
            PropagateToDependents(blockWork_.PopBack());
            continue;
        }
        McInst* inst = instWork_.PopBack();
        PropagateToReaders(*inst);
        if (IsLaneBranch(*inst)) {
            MarkJoinPhis(inst->Block());
            blockWork_.PushBack(inst->Block());
        }
    }
}

void DivergenceAnalysis::PropagateToReaders(const McInst& inst) {
    for (const McOperand* dst : inst.Dsts()) {
        // Divergence does not leave through a scalar result, so the readers of a marked ballot's
        // scalar value are not marked on its account.
        if (IsPerLane(dst)) {
            for (const McUse& use : uses_.UsesOf(dst)) {
                MarkAndQueue(use.inst);
            }
        }
    }
}

void DivergenceAnalysis::PropagateToDependents(const McBlock* block) {
    for (McBlock* dependent : Info(block).dependents) {
        BlockInfo& info = Info(dependent);
        // A block with a barrier is treated as uniformly executed: its last instruction is not
        // marked from here, and its own dependents are not reached through it.
        if (info.hasBarrier) {
            continue;
        }
        if (McInst* last = dependent->LastInst(); last && IsControlFlow(*last)) {
            MarkAndQueue(last);
        }
        // Control dependence can be circular in loops, and this flag keeps a dependent from being
        // queued this way again.
        if (!std::exchange(info.queued, true)) {
            blockWork_.PushBack(dependent);
        }
    }
}

void DivergenceAnalysis::MarkJoinPhis(const McBlock* branching) {
    for (const McBlock* succ : branching->succs) {
        for (McBlock* join : Info(succ).frontier) {
            // The flag outlives the run, so that `Update` can recognise a new phi in this block as
            // divergent.
            if (std::exchange(Info(join).joined, true)) {
                continue;
            }
            // A phi can differ between lanes even if its inputs are uniform: with 1 from one side
            // and 2 from the other, the value depends on the path a lane took. The walk relies on
            // phis standing at the front of the block.
            for (McInst* inst = join->FirstInst(); inst && inst->IsPhi(); inst = inst->Next()) {
                MarkAndQueue(inst);
            }
        }
    }
}

void DivergenceAnalysis::MarkAndQueue(McInst* inst) {
    if (!IsDivergent(*inst) && IsCandidate(*inst)) {
        Mark(*inst);
        instWork_.PushBack(inst);
    }
}

void DivergenceAnalysis::Mark(const McInst& inst) {
    if (inst.Id() >= marked_.size()) {
        // Room for half as many ids again avoids a resize for every new instruction: with 1000 as
        // the next id, the size becomes 1500.
        marked_.resize(func_.Compiler().mc.nextInstId * 3 / 2);
    }
    marked_[inst.Id()] = true;
}

}  // namespace yub::sc
