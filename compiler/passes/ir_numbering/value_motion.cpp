/*
 * Lets one instruction stand for equal ones in other blocks, then moves it to where all their
 * readers can reach it. The numbering calls EliminateRedundant in its settled sweeps: it looks the
 * key up among the representatives, unlinks the newcomer if the representative may serve it, and
 * widens the representative's target. Afterwards the motion pass walks successors before
 * predecessors, derives from targets and readers the block that must be dominated, and moves up
 * what does not dominate it yet. Both halves share the dominance view, the earliest blocks and the
 * targets, so BuildDominance has to run before either.
 */
#include "compiler/passes/ir_numbering/value_motion.h"

#include <algorithm>
#include <ranges>

#include "compiler/containers/hash.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/ir_numbering/motion_exclusions.h"
#include "compiler/passes/ir_numbering/value_numbering.h"
#include "compiler/simplify/numbering/vn_key.h"

namespace yub::sc {
namespace {

// Removed instructions point at what replaced them; a chain is never longer than the instructions removed.
constexpr int kMaxReplacementSteps = 1 << 20;
// How many definitions deep an instruction that goes up takes what it reads along; a value made of more stays.
constexpr int kMaxBringUpDepth = 8;

// Must keep its own copy: a copy into a fixed place, or an instruction that others may not stand for.
bool KeepsOwnCopy(const ScInst& inst) {
    return !inst.HasRenamableDst() || inst.flags.HasAny({InstFlag::Immovable, InstFlag::Root}) ||
           inst.HasFlag(InstFlag::FeedsOutput);
}

// A loop header belongs to its loop: it is as deeply nested as the loop's footer, not as the code around the loop.
int32_t NestLevelOf(const ScBlock& block) {
    if (block.IsLoopHeader()) {
        if (const LoopFooterBlock* footer = static_cast<const ScLoopHeader&>(block).footer) {
            return footer->nestLevel;
        }
    }
    return block.nestLevel;
}

// The successor of a structure block is of use only if it still lies above the instruction's old
// block; null tells ChooseBlock to look elsewhere.
ScBlock* FirstSimpleSuccIfDominating(ScBlock& block, const ScBlock& of, const ScVnMotionPass& pass) {
    ScBlock* succ = block.FirstSimpleSucc();
    return succ && pass.Dominates(succ, &of) ? succ : nullptr;
}

}  // namespace

// If a went in favour of b and b in favour of c, a leads to c. A chain that ends in null or
// reaches the step limit gives null, and the caller then has to leave the operand as it is.
ScInst* FollowReplacements(ScInst* def) {
    for (int step = 0; def && !def->IsLinked() && step < kMaxReplacementSteps; ++step) {
        def = def->Dst().def;
    }
    return def && def->IsLinked() ? def : nullptr;
}

// The motion pass.

ScVnMotionPass::ScVnMotionPass(ScCfg& cfg)
    : ScBlockSccWalker(cfg.compiler, cfg.compiler.GetAnalysisArena()),
      cfg_(cfg),
      users_(cfg.compiler.GetAnalysisArena()),
      earliest_(cfg.compiler.GetAnalysisArena()),
      target_(cfg.compiler.GetAnalysisArena()),
      listPosition_(cfg.compiler.GetAnalysisArena()) {}

// Must run before the first dominance query, since view_ is null until then. The tour and the
// table describe the dominator tree, so a recomputation comes ahead of both.
void ScVnMotionPass::BuildDominance(bool recompute) {
    view_ = cfg_.compiler.GetAnalysisArena().New<ScCfgGraphView>(cfg_);
    if (recompute) {
        view_->ComputeDominators();
    }
    view_->BuildDomTour();
    view_->BuildLcaTable();
}

bool ScVnMotionPass::Dominates(const ScBlock* a, const ScBlock* b) const {
    return view_->Dominates(a, b);
}

ScBlock* ScVnMotionPass::NearestCommonDominator(ScBlock* a, ScBlock* b) const {
    return view_->NearestCommonDominator(a, b);
}

// Null in earliest_ stands both for "not computed yet" and for "must not leave its block"; either
// way the instruction's own block is the limit.
ScBlock* ScVnMotionPass::EarliestOrOwn(const ScInst& inst) const {
    ScBlock* earliest = Earliest(inst);
    return earliest ? earliest : inst.block;
}

void ScVnMotionPass::ComputeEarliest(ScInst& inst) {
    ScBlock* earliest = cfg_.entryBlock;
    for (int i : inst.SrcIndices()) {
        const ScInst* def = inst.GetOperandDef(i);
        if (!def || !def->block) {
            continue;
        }
        // As high as the definition could go: it is brought along when the instruction goes above it.
        ScBlock* at = EarliestOrOwn(*def);
        // Blocks that dominate one block lie on a single chain, so the deepest limit is below all
        // the others: with sources limited to depths 2 and 5, depth 5 wins. A limit that does not
        // dominate the instruction, such as that of a phi source from the back edge, is left out.
        if (earliest->domDepth < at->domDepth && Dominates(at, inst.block)) {
            earliest = at;
        }
    }
    // Nothing is placed in a loop header, so the first simple block after it takes over. For an
    // instruction behind the loop that block would lie inside the loop, so null keeps the
    // instruction where it is.
    if (earliest && earliest->IsLoopHeader()) {
        const LoopFooterBlock* post = static_cast<ScLoopHeader*>(earliest)->postFooter;
        earliest = post && Dominates(post, inst.block) ? nullptr : earliest->FirstSimpleSucc();
    }
    if (earliest && IsStructural(*earliest)) {
        earliest = nullptr;
    }
    earliest_.At(inst.id) = earliest;
}

ScBlock* ScVnMotionPass::PlacementFor(const ScInst& inst, ScBlock* to) const {
    const ScBlock* earliest = EarliestOrOwn(inst);
    // Climbs the immediate dominators from `to`, so the first block that fits is also the lowest.
    // The earliest block may be used but not passed, and the scope root has to match the one of
    // the instruction's present block.
    for (ScBlock* block = to; block; block = block->idom) {
        if (!Dominates(earliest, block)) {
            return nullptr;
        }
        if (!IsStructural(*block) && !block->IsEntry() && block->scopeRoot == inst.block->scopeRoot) {
            return block;
        }
        if (block == earliest) {
            return nullptr;
        }
    }
    return nullptr;
}

// A definition that already dominates `to` needs no move and ends the recursion. Direct sources
// start at depth 0, so depths 0 to 7 may move, and a definition at depth 8 must already be in
// place. Phis are refused because their sources are bound to the ways into their block.
bool ScVnMotionPass::CanBringUp(const ScInst& def, const ScBlock* to, int depth) const {
    if (!def.block || Dominates(def.block, to)) {
        return def.block != nullptr;
    }
    if (depth == kMaxBringUpDepth || !def.IsLinked() || def.IsPhi() || IsPinned(def) ||
        !Dominates(EarliestOrOwn(def), to)) {
        return false;
    }
    return std::ranges::all_of(def.SrcIndices(), [&](int i) {
        const ScInst* src = def.GetOperandDef(i);
        return !src || CanBringUp(*src, to, depth + 1);
    });
}

bool ScVnMotionPass::CanBringUpSources(const ScInst& inst, const ScBlock* to) const {
    return std::ranges::all_of(inst.SrcIndices(), [&](int i) {
        const ScInst* src = inst.GetOperandDef(i);
        return !src || CanBringUp(*src, to, 0);
    });
}

// What goes up keeps its order by sequence number, so each definition stays before its readers.
void ScVnMotionPass::BringUpSources(ScInst& inst, ScBlock* to) {
    // Nothing is tested here: CanBringUpSources must have answered true for the same block. A
    // source's own sources go first. A source that several readers share moves once, because
    // afterwards its block is `to`, which dominates itself.
    for (int i : inst.SrcIndices()) {
        ScInst* src = inst.GetOperandDef(i);
        if (src && src->block && !Dominates(src->block, to)) {
            BringUpSources(*src, to);
            Move(*src, to);
        }
    }
}

ArenaVector<ScInst*>& ScVnMotionPass::UsersOf(const ScInst& inst) {
    ArenaVector<ScInst*>*& users = users_.At(inst.id);
    if (!users) {
        users = cfg_.compiler.GetAnalysisArena().New<ArenaVector<ScInst*>>(cfg_.compiler.GetAnalysisArena());
    }
    return *users;
}

// Adds one entry per reading operand, so an instruction that reads a value twice is listed twice
// in a row; ComputeLatest counts on that for phis.
void ScVnMotionPass::RecordUses(ScInst& inst) {
    for (int i : inst.SrcIndices()) {
        if (const ScInst* def = inst.GetOperandDef(i)) {
            UsersOf(*def).PushBack(&inst);
        }
    }
}

ScBlock* ScVnMotionPass::ComputeLatest(const ScInst& inst) {
    // The target stands for the blocks of the equal instructions that were removed; each recorded
    // reader can only widen it upwards. Null at the end means that there is neither a target nor a
    // reader to serve.
    ScBlock* latest = Target(inst);
    const ArenaVector<ScInst*>* users = users_.ValueAt(inst.id);
    if (!users) {
        return latest;
    }
    const ScInst* previous = nullptr;
    int nextRecord = 1;
    for (const ScInst* user : *users) {
        ScBlock* at = user->block;
        if (user->IsPhi()) {
            // A phi reads its source at the end of the way in; repeated entries match its records in order.
            nextRecord = user == previous ? nextRecord + 1 : 1;
            while (nextRecord <= user->srcCount && user->GetOperandDef(nextRecord) != &inst) {
                ++nextRecord;
            }
            // Sources count from 1, predecessors from 0. If a phi reads the value as sources 1 and
            // 3, its first entry gives predecessor 0 and its second entry predecessor 2.
            at = nextRecord <= user->srcCount ? user->block->GetPred(nextRecord - 1) : nullptr;
        }
        previous = user;
        if (at) {
            latest = latest ? NearestCommonDominator(latest, at) : at;
        }
    }
    return latest;
}

ScBlock* ScVnMotionPass::ChooseBlock(ScInst& inst, ScBlock* latest) {
    ScBlock* early = EarliestOrOwn(inst);
    ScBlock* best = latest;
    // The comparison is strict, so the lowest of equally nested blocks is kept: with levels 2, 1,
    // 1 on the way up, the first block of level 1 wins. Stopping at the immediate dominator of the
    // earliest block still lets the earliest block itself be chosen.
    for (ScBlock* block = latest; block && block != early->idom; block = block->idom) {
        if (NestLevelOf(*block) < NestLevelOf(*best)) {
            best = block;
        }
    }
    // A structure block cannot hold the instruction, so a neighbour takes it: the block after a
    // loop header, the block after or else before a barrier, and the block before any other. A
    // neighbour may break dominance, which is why legality is tested only after this step.
    if (best && IsStructural(*best)) {
        if (best->IsLoopHeader()) {
            best = FirstSimpleSuccIfDominating(*best, *inst.block, *this);
        } else if (best->IsBarrier()) {
            ScBlock* succ = FirstSimpleSuccIfDominating(*best, *inst.block, *this);
            best = succ ? succ : best->FirstSimplePred();
        } else {
            best = best->FirstSimplePred();
        }
    }
    if (!best && inst.HasFlag(InstFlag::ValueRepresentative)) {
        best = Earliest(inst);
    }
    // The block must hold the sources and serve every use; else the nearest one on the way up that does.
    const bool legal = best && !IsStructural(*best) && Dominates(early, best) && Dominates(best, latest);
    return legal ? best : PlacementFor(inst, latest);
}

void ScVnMotionPass::Move(ScInst& inst, ScBlock* to) {
    // Asked while the instruction still belongs to its old block.
    const bool down = Dominates(inst.block, to);
    inst.RemoveFromList();
    ScInst* after = nullptr;
    if (!down) {
        // Going up, it lands behind the last instruction whose sequence is not above its own: 9
        // goes between 7 and 12. Going down, it goes to the top, ahead of its readers in that
        // block.
        for (ScInst* at : to->InstsReversed()) {
            if (at->sequence <= inst.sequence) {
                after = at;
                break;
            }
        }
    }
    if (after) {
        to->InsertInstAfter(after, &inst);
    } else {
        to->InsertInstAtTop(&inst);
    }
    ++moved;
}

void ScVnMotionPass::Prepare() {
    componentCounter = 1;
    int32_t position = 0;
    for (ScBlock* block : cfg_.Blocks()) {
        // Index 0 marks a block as not visited, which is what WalkAll tests. The component counter
        // ends one above the number of blocks, so at 6 for five blocks.
        IndexOf(block) = 0;
        listPosition_.At(block->id) = position++;
        ++componentCounter;
    }
}

void ScVnMotionPass::WalkAll() {
    for (ScBlock* block : cfg_.Blocks()) {
        if (IndexOf(block) == 0) {
            Run(block);
        }
    }
}

void ScVnMotionPass::ComponentDone() {
    // A loop is walked from its end back to its header, so that readers move before what they read.
    if (members.Size() > 1) {
        std::ranges::sort(members, [&](const ScBlock* a, const ScBlock* b) {
            return listPosition_.ValueAt(a->id) > listPosition_.ValueAt(b->id);
        });
    }
    Arena& arena = cfg_.compiler.GetAnalysisArena();
    // Readers of the whole component are recorded before anything moves, since in a loop a reader
    // can sit in any member. Readers behind the component were recorded when their own components
    // were done.
    for (ScBlock* block : members) {
        for (ScInst* inst : block->InstsReversed()) {
            RecordUses(*inst);
        }
    }
    for (ScBlock* block : members) {
        // Moves change the block's list, so a snapshot is walked. An instruction that one of its
        // readers has already taken along is no longer in this block and is passed over.
        ArenaVector<ScInst*> insts = block->Snapshot(arena);
        for (ScInst* inst : insts | std::views::reverse) {
            if (!inst->IsLinked() || inst->block != block || IsPinned(*inst)) {
                continue;
            }
            ScBlock* latest = ComputeLatest(*inst);
            // An instruction whose block already dominates all that it serves stays; nothing goes
            // up merely to leave a loop.
            if (!latest || Dominates(inst->block, latest)) {
                continue;
            }
            ScBlock* to = ChooseBlock(*inst, latest);
            // The sources may be unable to reach the preferred block. The nearest placement above
            // the readers is tried next, and if that fails too the instruction stays.
            if (to && !CanBringUpSources(*inst, to)) {
                to = PlacementFor(*inst, latest);
                to = to && CanBringUpSources(*inst, to) ? to : nullptr;
            }
            if (to && to != inst->block) {
                BringUpSources(*inst, to);
                Move(*inst, to);
            }
        }
    }
}

// The state.

ScVnMotionState::ScVnMotionState(ScCfg& cfg, int32_t instCount)
    : pass(*cfg.compiler.GetAnalysisArena().New<ScVnMotionPass>(cfg)),
      cfg_(cfg),
      representatives_(cfg.compiler.GetAnalysisArena(), static_cast<uint32_t>(std::max(instCount, 16))),
      localUses_(cfg.compiler.GetAnalysisArena()) {}

// Numbers 5 and -5 share a hash, and Equal tells them apart. As the numbers decide the bucket, a
// key must have its final numbers before it is inserted.
uint32_t ScVnMotionState::ByChannels::Hash(const ScVnKey* key) {
    uint32_t hash = 0;
    for (const VnChannel& channel : key->dst) {
        hash = Hash32Shift(hash + static_cast<uint32_t>(std::abs(channel.number)));
    }
    return hash;
}

// Equal destinations hold equal values: the four numbers, where they are written and what else names the place.
bool ScVnMotionState::ByChannels::Equal(const ScVnKey* a, const ScVnKey* b) {
    return std::ranges::equal(a->dst, b->dst,
                              [](const VnChannel& x, const VnChannel& y) { return x.number == y.number; }) &&
           a->inst->writeMask == b->inst->writeMask && a->fixedDst == b->fixedDst &&
           a->operation.uniqueTag == b->operation.uniqueTag && a->inst->DstKind() == b->inst->DstKind();
}

void ScVnMotionState::ForwardSources(ScInst& inst) {
    cfg_.vnScope->ForwardSources(inst);
}

void ScVnMotionState::ForwardPhiSources(ScBlock& block) {
    for (ScInst* inst : block.Insts()) {
        if (inst->IsPhi() && inst->srcCount > 0) {
            ForwardSources(*inst);
        }
    }
}

void ScVnMotionState::CountLocalUses(ScBlock& block) {
    for (ScInst* inst : block.InstsReversed()) {
        // Every use is by a pinned instruction after it here: it stays with them. Of the memory reads only buffer
        // loads do; the others may still serve an equal read in another arm. Use counts are no longer kept exact
        // here, so a count of 0 says nothing.
        const int32_t local = localUses_.ValueAt(inst->id);
        const bool mayServeElsewhere = inst->ReadsMemoryKind() && !inst->HasOpFlag(OpFlag::BufferLoad);
        // A value with three uses is marked only when all three were counted below it in this
        // block. With two counted, the third reader may be one that needs it to move.
        if (local > 0 && local == inst->UseCount() && !mayServeElsewhere && !inst->Is(IrOp::UavStore)) {
            inst->SetFlag(InstFlag::PinnedByLocalUses);
        }
        if (IsPinned(*inst) || inst->ReadsMemoryKind()) {
            for (int i : inst->SrcIndices()) {
                if (const ScInst* def = inst->GetOperandDef(i); def && def->block == &block) {
                    ++localUses_.At(def->id);
                }
            }
        }
        localUses_.At(inst->id) = 0;
    }
}

bool ScVnMotionState::EarliestDominates(const ScInst& y, const ScInst& x) const {
    return pass.Dominates(pass.EarliestOrOwn(y), x.block);
}

bool ScVnMotionState::SameSinglePred(const ScInst& y, const ScInst& x) {
    return y.block->NumPreds() == 1 && x.block->NumPreds() == 1 && y.block->GetPred(0) == x.block->GetPred(0);
}

// One store may stand for another when both start from the same last source in blocks that share
// their single predecessor, or when x has y itself as its last source.
bool ScVnMotionState::SameLastSource(const ScInst& y, const ScInst& x) const {
    if (y.GetLastSrcDef() == x.GetLastSrcDef() && SameSinglePred(y, x)) {
        return true;
    }
    return x.GetLastSrcDef() == &y;
}

bool ScVnMotionState::CanReplace(const ScInst& y, const ScInst& x) const {
    if (x.Is(IrOp::UavStore)) {
        return SameLastSource(y, x);
    }
    if (pass.Dominates(y.block, x.block)) {
        return true;
    }
    // Across arms only what reads memory, and only where the representative can be moved to serve both.
    ScBlock* to = pass.NearestCommonDominator(pass.Target(y) ? pass.Target(y) : y.block, x.block);
    ScBlock* at = x.ReadsMemoryKind() && !IsPinned(y) && to ? pass.PlacementFor(y, to) : nullptr;
    return at && pass.CanBringUpSources(y, at);
}

ScInst* ScVnMotionState::LiveReplacement(ScInst* y) {
    return y->IsLinked() ? y : FollowReplacements(y);
}

void ScVnMotionState::Remove(ScInst& x, ScInst& by) {
    // FollowReplacements walks this link to lead readers that still name x to `by`. The mark set
    // below lets ChooseBlock fall back on the earliest block.
    x.Dst().def = &by;
    x.Unlink(cfg_.KeepsUseLists(), true);
    by.SetFlag(InstFlag::ValueRepresentative);
}

bool ScVnMotionState::EliminateRedundant(ScInst& x, ScVnScope& scope) {
    // Sequence numbers follow the order of the settled sweep, and Move relies on them to keep
    // definitions ahead of readers.
    x.sequence = sequence_++;
    // A phi whose sources all name one other definition equals that definition. A phi that reads
    // only itself is left alone, since it would be replaced by itself.
    if (x.IsPhi() && x.srcCount > 0 && x.GetOperandDef(1)) {
        ScInst* only = x.GetOperandDef(1);
        const bool allOne = std::ranges::all_of(x.SrcIndices(), [&](int i) { return x.GetOperandDef(i) == only; });
        if (allOne && only != &x) {
            Remove(x, *only);
            return true;
        }
    }
    ScVnKey* key = x.IsLinked() ? x.GetVnKey() : nullptr;
    if (!key) {
        return false;
    }
    // A pinned instruction neither goes nor becomes a representative. Phis pass, because a phi may
    // still go in favour of an equal one in its own block.
    if (IsPinned(x) && !x.IsPhi()) {
        ForwardSources(x);
        return false;
    }
    if (ScVnKey* r = representatives_.Find(key)) {
        ScInst& y = *r->inst;
        const bool mayGo = !KeepsOwnCopy(x) && (!IsPinned(x) || (x.IsPhi() && x.block == y.block));
        if (&y != &x && mayGo && EarliestDominates(y, x) && CanReplace(y, x)) {
            ScInst* z = LiveReplacement(&y);
            if (z && z != &x) {
                Remove(x, *z);
                if (!pass.Dominates(y.block, x.block)) {
                    // With y in the THEN arm and x in the ELSE arm, the target becomes the block
                    // where the arms part; a further equal instruction outside that IF widens it
                    // again.
                    pass.SetTarget(y, pass.NearestCommonDominator(pass.Target(y) ? pass.Target(y) : y.block, x.block));
                }
                ++removed;
                return true;
            }
        }
        // x stays and y does not dominate it. A store gets fresh numbers, so that both stores
        // remain listed as different values; otherwise x takes y's place as the representative for
        // what follows.
        if (!pass.Dominates(y.block, x.block)) {
            if (x.Is(IrOp::UavStore)) {
                for (VnChannel& channel : key->dst) {
                    channel.number = scope.NewNumber();
                }
            } else {
                representatives_.Remove(r);
            }
            representatives_.Insert(key);
        }
    } else {
        representatives_.Insert(key);
    }
    ForwardSources(x);
    // Computed while the sources' own limits are known; EarliestDominates and PlacementFor read it
    // when x is later asked to stand for another.
    if (!pass.Earliest(x) && !IsPinned(x)) {
        pass.ComputeEarliest(x);
    }
    return false;
}

}  // namespace yub::sc
