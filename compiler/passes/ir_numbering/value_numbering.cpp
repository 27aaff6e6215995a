/*
 * Numbers the values of a program so that instructions with equal results can be found, folded or
 * removed. The pass walks the blocks along their predecessors and hands each finished component to
 * the scope, which sweeps a loop in trial tables until its numbers repeat and then once more in
 * settled ones. An instruction has its sources forwarded, gets a key, is looked up and numbered,
 * and goes if an earlier equal can stand for it. Reachability, second numbering and motion are
 * modes set before a run. EndRun comes last, as it frees the pass and the scope.
 */
#include "compiler/passes/ir_numbering/value_numbering.h"

#include <algorithm>
#include <bit>
#include <ranges>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/compare_condition.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/ir_numbering/value_motion.h"
#include "compiler/passes/ir_numbering/vn_constant_folds.h"
#include "compiler/simplify/numbering/number_and_simplify.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/simplifier.h"

namespace yub::sc {
namespace {

void ClearKeys(ScInst& inst) {
    // Each of the two numberings has its own key list per instruction, so clearing during the
    // second leaves the keys of the first alone.
    if (ArenaVector<ScVnKey*>* keys = inst.vnKeys[inst.Cfg()->secondNumbering]) {
        keys->Clear();
    }
}

bool SameDst(const ScVnKey& a, const ScVnKey& b) {
    return std::ranges::equal(a.dst, b.dst,
                              [](const VnChannel& x, const VnChannel& y) { return x.number == y.number; });
}

// Every source of a non-phi must have a key, else two reads of different unknown values would look equal.
bool HasUnknownSource(const ScVnKey& key) {
    const ScInst& inst = *key.inst;
    if (inst.IsPhi()) {
        return false;
    }
    const int own = std::min<int>(inst.NumSrcs(), static_cast<int>(key.rows.Size()) - 1);
    // Index 0 is the destination, so sources start at 1. A source without a key does no harm when
    // none of its channels are read.
    for (int i = 1; i <= own; ++i) {
        if (!key.SrcKey(i) && !key.readChannels.ValueAt(i).Empty()) {
            return true;
        }
    }
    return false;
}

// An instruction that another may stand for: its destination is a plain register and nothing but its value counts.
bool IsReplaceable(const ScInst& inst) {
    return inst.HasRenamableDst() && !inst.flags.HasAny({InstFlag::Immovable, InstFlag::Root}) &&
           !inst.IsExportLike() && !inst.HasFlag(InstFlag::FeedsOutput);
}

// Whether the IF's test holds, when its value is a constant: IFs test a value for zero, or not zero.
std::optional<bool> DecidedCondition(const ScVnKey& key) {
    using enum CompareCondition;
    const CompareCondition condition = key.inst->Payload().condition;
    const std::optional<uint32_t> bits = key.GetSrcUniformConstant(1);
    if (!bits) {
        return std::nullopt;
    }
    const bool asFloat = condition == FloatEqual || condition == FloatNotEqual;
    // The bits 0x80000000 are negative zero: zero for a float test, not zero for an integer one. A
    // NaN is not equal to zero, so FloatNotEqual holds for it.
    const bool zero = asFloat ? std::bit_cast<float>(*bits) == 0.0f : *bits == 0;
    switch (condition) {
    case FloatEqual:
    case Zero:
    case IntEqual: return zero;
    case FloatNotEqual:
    case NonZero:
    case IntNotEqual: return !zero;
    // Other conditions stay undecided even on a constant, and both arms then count as reachable.
    default: return std::nullopt;
    }
}

void RemoveInFavourOf(ScInst& inst, ScInst& by) {
    // The removed instruction keeps a link to its substitute. Readers are not rewritten here;
    // ForwardSources does that when it next meets them.
    inst.Dst().def = &by;
    inst.Unlink(inst.Cfg()->KeepsUseLists(), true);
}

void ForwardAllSources(ScCfg& cfg, ScVnScope& scope) {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            scope.ForwardSources(*inst);
        }
    }
}

ScVnPass& MakePass(ScCfg& cfg) {
    return *cfg.compiler.GetAnalysisArena().New<ScVnPass>(cfg);
}

// Leaves the container as the driver's steps expect it after a run.
void EndRun(ScCfg& cfg, ScVnScope& scope) {
    // Readers must be forwarded while the removed instructions and their links still exist. The
    // arena release at the end also frees the pass and the scope, so callers copy their results
    // out before they call this.
    ForwardAllSources(cfg, scope);
    cfg.vnScope = nullptr;
    ReleaseVnTables(cfg);
    cfg.compiler.GetAnalysisArena().ReleaseAll();
}

}  // namespace

// The scope.

ScVnScope::ScVnScope(ScCfg& cfg)
    : cfg(cfg), compiler(cfg.compiler), tables(CreateVnTables(cfg)), instCount(cfg.CountInsts()) {
    motion_ = compiler.GetAnalysisArena().New<ScVnMotionState>(cfg, instCount);
}

bool ScVnScope::IsOptimistic() const {
    return tables.InTrial();
}

bool ScVnScope::IsRewriteBlocked() const {
    // While code is to move, the motion state does the removing instead. The second numbering only
    // reads the program, and trial numbers may still prove wrong, so neither may change
    // instructions.
    return motion || cfg.secondNumbering || IsOptimistic();
}

ValueNumber ScVnScope::LastNumber() const {
    return tables.LastNumber();
}

void ScVnScope::SetLastNumber(ValueNumber last) {
    tables.SetLastNumber(last);
}

ValueNumber ScVnScope::NewNumber() {
    return tables.FreshNumber();
}

void ScVnScope::ForwardSources(ScInst& inst) {
    for (int i : inst.SrcIndices()) {
        ScInst* def = inst.GetOperandDef(i);
        if (!def || def->IsLinked()) {
            continue;
        }
        ScInst* live = FollowReplacements(def);
        if (!live || live == def) {
            continue;
        }
        // The tied source takes the last source index and has its own setter.
        if (inst.HasTiedSrc() && i == inst.srcCount) {
            inst.SetTiedDef(live);
        } else {
            inst.ReplaceOperandDef(i, live);
        }
        // Without use lists the new reader is added to the count by hand.
        if (!cfg.KeepsUseLists()) {
            live->AddUse();
        }
    }
}

// Null means that simplification removed the instruction, so there is nothing left to number.
// Otherwise the key is recomputed after a rewrite, since it was built from the old operands.
ScVnKey* ScVnScope::BuildKey(ScInst& inst) {
    ScVnKey* key = ScVnKey::Create(&inst);
    key->Build();
    if (SimplifyKeyed(inst, *key) && inst.IsLinked()) {
        key->Recompute();
    }
    if (inst.IsLinked() && !IsOptimistic() && !cfg.secondNumbering && compiler.AttemptRow().simplify) {
        FinishKeyFolding(*key);
    }
    return inst.IsLinked() ? key : nullptr;
}

void ScVnScope::FinishKeyFolding(ScVnKey& key) {
    SimplifyState result;
    // Once the constant fold has succeeded or the instruction is gone, the later steps have
    // nothing to do. A multiply that its own rule handled also ends here, with its key brought up
    // to date.
    if (ScSimplifier::FoldConstantChannels(key, result) || !key.inst->IsLinked()) {
        return;
    }
    // Of the opcodes' own rules, only that of the integer multiply runs here, and not where code moves.
    if (key.inst->Is(IrOp::MulLoI32) && !motion) {
        const SimplifyResult rule = compiler.GetOpInfo(IrOp::MulLoI32)->Simplify(key, result, compiler);
        if (rule != SimplifyResult::NoRule) {
            if (key.inst->IsLinked()) {
                key.Recompute();
            }
            return;
        }
    }
    ScSimplifier::RecordSettledChannels(key, result);
}

void ScVnScope::DecideIf(ScVnKey& key) {
    auto& header = static_cast<ScIfHeader&>(*key.inst->block);
    // Reset first, because an earlier trial may have found a constant that this sweep no longer
    // sees.
    header.takenArm = TakenArm::Unknown;
    if (const std::optional<bool> holds = DecidedCondition(key)) {
        header.takenArm = *holds ? TakenArm::Then : TakenArm::Else;
    }
}

bool ScVnScope::SimplifyKeyed(ScInst& inst, ScVnKey& key) {
    ScBlock& block = *inst.block;
    // Runs in trials too, ahead of the test that holds back rewrites, since UpdateReachability
    // needs the decision for the arms in the same sweep.
    if (reachability && inst.Is(IrOp::IfValue) && block.IsIfHeader() && static_cast<ScIfHeader&>(block).cond == &inst) {
        DecideIf(key);
    }
    // Rewrites wait for the settled tables of a run that may make them.
    if (IsOptimistic() || IsRewriteBlocked() || !compiler.AttemptRow().simplify) {
        return false;
    }
    bool changed = ScSimplifier::ResolveConstantIndices(key);
    changed |= ScSimplifier::CanonicalizeSwizzles(key);
    if (!inst.IsLinked()) {
        return true;
    }
    // The steps below read the key, so it has to match the instruction as the first two steps left
    // it.
    if (changed) {
        key.Recompute();
    }
    // A merge with one reachable way in is not folded here: see Lookup.
    changed |= ScSimplifier::CleanUpMove(key);
    changed |= ScSimplifier::SubstituteLiterals(key);
    if (!inst.IsPhi()) {
        changed |= ScSimplifier::FoldIndexMoves(key);
    }
    return changed;
}

// Answers a source index that counts from 1, or 0 when the merge has no reachable way in, or
// several. If predecessor 0 is unreachable and predecessor 1 is reachable, the answer is 2.
int ScVnScope::SoleReachableWayIn(const ScInst& inst) const {
    const ScBlock& block = *inst.block;
    if (!reachability || !inst.IsPhi() || !(block.IsIfFooter() || block.IsPostLoopFooter())) {
        return 0;
    }
    int reachable = 0;
    int last = -1;
    for (int p = 0; p < block.NumPreds(); ++p) {
        if (const ScBlock* pred = block.GetPred(p); pred && pred->reachable) {
            ++reachable;
            last = p;
        }
    }
    return reachable == 1 && last + 1 <= inst.srcCount && inst.GetOperandDef(last + 1) ? last + 1 : 0;
}

void ScVnScope::NumberOpaque(ScVnKey& key) {
    key.result = {};
    key.entries = {};
    // Each channel gets an entry of its own, so the result equals no other value.
    for (int c : kAllChannels) {
        key.entries[c] = &tables.NewEntry(&key, c);
        key.result[c].number = key.entries[c]->number;
    }
}

ScVnKey* ScVnScope::Lookup(ScVnKey& key) {
    // A merge with one reachable way in holds what comes that way. It stays, and with it the unreachable arm, until
    // the IF on the settled condition is folded: its readers could not read that value where the arm still leads.
    if (const int way = SoleReachableWayIn(*key.inst)) {
        key.result = {};
        key.entries = {};
        for (int c : kAllChannels) {
            // The merge takes over the numbers of the one source that counts, channel by channel.
            // A channel without a number gets a fresh one, so that it matches nothing by accident.
            const ValueNumber number = key.SrcNumber(way, c);
            key.result[c].number = number != kNoNumber ? number : tables.FreshNumber();
            key.entries[c] = tables.FindVnEntry(key.result[c].number);
        }
        return nullptr;
    }
    // A loop that never settled carries values that nothing else is known to equal.
    const bool unsettled = unsettled_ && key.inst->IsPhi() && key.inst->block->IsLoopHeader();
    if (unsettled || HasUnknownSource(key)) {
        NumberOpaque(key);
        return nullptr;
    }
    ScVnKey* equal = LookupExpression(key, true, true);
    // The last equal key listed is the one that later lookups find: the one that dominates most of what follows.
    if (equal && IsListedExpression(*key.inst) && !equal->inst->Dominates(key.inst)) {
        tables.InsertExpression(&key);
    }
    return equal;
}

// The earlier instruction must still be in place, write the same channels with the same numbers
// and dominate this one. Phis must share a block as well, because phis of different blocks choose
// by different ways in.
bool ScVnScope::RemoveIfRedundant(ScVnKey& key, const ScVnKey* equal) {
    ScInst& inst = *key.inst;
    if (!equal || IsRewriteBlocked()) {
        return false;
    }
    ScInst& earlier = *equal->inst;
    if (&earlier == &inst || !earlier.IsLinked() || !IsReplaceable(inst) || !IsReplaceable(earlier) ||
        earlier.writeMask != inst.writeMask || !SameDst(key, *equal) || key.fixedDst != equal->fixedDst ||
        !earlier.Dominates(&inst) || (inst.IsPhi() && earlier.block != inst.block)) {
        return false;
    }
    for (const VnChannel& channel : key.dst) {
        // One such channel is enough to keep the instruction, although SameDst found the marks
        // equal.
        if (channel.number == kAnyNumber) {
            return false;
        }
    }
    RemoveInFavourOf(inst, earlier);
    ++removed;
    return true;
}

bool ScVnScope::IsUnnumbered(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail);
}

bool ScVnScope::NumberInst(ScInst& inst) {
    if (!inst.IsLinked() || IsUnnumbered(inst)) {
        return false;
    }
    ForwardSources(inst);
    // The definitions of what a non-phi reads were numbered before it in this sweep.
    if (!inst.IsPhi() && !IsRewriteBlocked() && compiler.AttemptRow().simplify) {
        FoldVnConstants(cfg, inst);
    }
    ScVnKey* key = BuildKey(inst);
    if (!key) {
        return true;
    }
    const ScVnKey* old = inst.GetVnKey();
    const ScVnKey* equal = Lookup(*key);
    key->NumberCarriedChannels();
    key->NumberDstChannels();
    // The old key comes from the previous trial, as keys are cleared once per component and not
    // between sweeps. Without one, as in the first trial, the instruction counts as changed, so a
    // loop takes at least two trials to settle if the limit allows.
    bool changed = !old || !SameDst(*old, *key);
    if (RemoveIfRedundant(*key, equal)) {
        return true;
    }
    if (motion && !IsOptimistic() && Motion().EliminateRedundant(inst, *this)) {
        ++removed;
        changed = true;
    }
    return changed;
}

void ScVnScope::NumberComponent(ScVnPass& pass, int count) {
    tables.EndTrials();
    // A lone block depends on nothing that is numbered later, so one sweep in the settled tables
    // is enough.
    if (count == 1) {
        bool flag = false;
        if (pass.UpdateReachability(0, flag)) {
            pass.NumberBlock(0);
        }
        return;
    }
    const ValueNumber start = LastNumber();
    ValueNumber high = start;
    bool reach = false;
    bool changed = true;
    int trial = 0;
    for (; changed && trial < kMaxTrials; ++trial) {
        tables.BeginTrial();
        // Each trial starts from the same number, so equal sweeps give equal numbers and the
        // comparison in NumberInst can come out unchanged. With a start of 40, both the first and
        // the second trial hand out 41 first.
        SetLastNumber(start);
        changed = false;
        reach = false;
        for (int i = 0; i < count; ++i) {
            if (pass.UpdateReachability(i, reach)) {
                changed |= pass.NumberBlock(i);
            }
        }
        // A block that became reachable or unreachable calls for another trial even when no number
        // changed.
        changed |= reach;
        high = std::max(high, LastNumber());
    }
    trials += trial;
    tables.EndTrials();
    // The settled sweep goes on above the highest number of all trials: if they ended at 47 and
    // 45, the next fresh number lies beyond 47.
    SetLastNumber(high);
    // Still true only when the trials ran out. Lookup then gives the phis of loop headers numbers
    // of their own, since equalities found so far may not hold.
    unsettled_ = changed;
    for (int i = 0; i < count; ++i) {
        if (pass.UpdateReachability(i, reach)) {
            pass.NumberBlock(i);
        }
    }
    unsettled_ = false;
    // Not cleared before the settled sweep, so it also reports a block whose reachability changed
    // only there.
    MarkRepeat(reach);
    if (motion) {
        // A header's phis read values from the end of the loop, which were numbered after them and
        // may have been removed since. Only now are those replacements known.
        for (int i = 0; i < count; ++i) {
            ScBlock& block = *pass.Member(i);
            bool flag = false;
            if (block.IsLoopHeader() && pass.UpdateReachability(i, flag)) {
                Motion().ForwardPhiSources(block);
            }
        }
    }
}

// The pass.

ScVnPass::ScVnPass(ScCfg& cfg)
    : ScBlockSccWalker(cfg.compiler, cfg.compiler.GetAnalysisArena()),
      scope(*cfg.compiler.GetAnalysisArena().New<ScVnScope>(cfg)),
      cfg(cfg),
      listPosition_(cfg.compiler.GetAnalysisArena()) {
    // The motion state forwards through this pointer, so it has to stay set from here until
    // EndRun.
    cfg.vnScope = &scope;
}

void ScVnPass::ClearBlockNumbers(const ScBlock& block) {
    for (ScInst* inst : block.Insts()) {
        ClearKeys(*inst);
    }
}

void ScVnPass::Prepare() {
    componentCounter = 1;
    removedBefore_ = scope.removed;
    reachChanged_ = false;
    int32_t position = 0;
    for (ScBlock* block : cfg.Blocks()) {
        // With reachability on, only the entries start as reachable and the other blocks have to
        // be reached from them. Otherwise all blocks count as reachable.
        block->reachable = !scope.reachability || block->IsEntry() || block->IsSubrEntry();
        IndexOf(block) = 0;
        listPosition_.At(block->id) = position++;
        ++componentCounter;
        ClearBlockNumbers(*block);
        for (ScInst* inst : block->Insts()) {
            inst->sequence = 0;
        }
    }
    ScCfgGraphView view(cfg);
    view.ComputeDominators();
    // The motion state asks for dominance while blocks are being numbered, so its view must be
    // ready before the walk starts.
    if (scope.motion) {
        scope.Motion().pass.BuildDominance(scope.dominators);
    }
}

void ScVnPass::WalkAll() {
    ArenaVector<ScBlock*> blocks(cfg.compiler.GetAnalysisArena());
    for (ScBlock* block : cfg.Blocks()) {
        blocks.PushBack(block);
    }
    // Edges lead to predecessors, so starting at the end of the list finishes the blocks that lead
    // to a block before the block itself. Definitions outside a loop are thus numbered before
    // their readers.
    for (ScBlock* block : blocks | std::views::reverse) {
        if (IndexOf(block) == 0) {
            Run(block);
        }
    }
}

int ScVnPass::LastEdgeIndex(ScBlock* block) {
    // A post-loop footer gets one edge more, to the footer of its loop, so that the whole loop is
    // numbered before the code behind it. With two predecessors, edges 0 and 1 are theirs and edge
    // 2 is the extra one.
    return block->NumPreds() - 1 + (block->IsPostLoopFooter() ? 1 : 0);
}

ScBlock* ScVnPass::EdgeTarget(ScBlock* block, int edge) {
    if (edge < block->NumPreds()) {
        return block->GetPred(edge);
    }
    const ScLoopHeader* header = static_cast<const LoopFooterBlock*>(block)->header;
    return header ? header->footer : nullptr;
}

void ScVnPass::ComponentDone() {
    const int count = static_cast<int>(members.Size());
    if (count > 1) {
        // The walk finishes the members of a loop in an order of its own; sorting by list position
        // makes each sweep follow program order.
        std::ranges::sort(members, [&](const ScBlock* a, const ScBlock* b) {
            return listPosition_.ValueAt(a->id) < listPosition_.ValueAt(b->id);
        });
    }
    for (ScBlock* block : members) {
        ClearBlockNumbers(*block);
    }
    scope.NumberComponent(*this, count);
}

// Sets `flag` on a change and never clears it, so that a caller can gather the changes of a whole
// sweep. The answer tells whether the block is to be numbered at all.
bool ScVnPass::UpdateReachability(int member, bool& flag) {
    if (!scope.reachability) {
        return true;
    }
    ScBlock& block = *members[member];
    if (block.IsEntry() || block.IsSubrEntry()) {
        return true;
    }
    const ScBlock* from = nullptr;
    for (int p = 0; p < block.NumPreds() && !from; ++p) {
        if (const ScBlock* pred = block.GetPred(p); pred && pred->reachable) {
            from = pred;
        }
    }
    bool reachable = from != nullptr;
    if (from && from->NumSuccs() > 1 && from->IsIfHeader()) {
        const auto& header = static_cast<const ScIfHeader&>(*from);
        // An IF whose test is known reaches only the arm taken: with takenArm at Else, the THEN
        // arm is unreachable although its header can be reached.
        reachable = header.takenArm == TakenArm::Unknown ||
                    (header.takenArm == TakenArm::Then && &block == header.thenArm) ||
                    (header.takenArm == TakenArm::Else && &block == header.elseArm);
    }
    if (block.reachable != reachable) {
        block.reachable = reachable;
        flag = true;
        reachChanged_ = true;
    }
    unreachableSeen |= !reachable;
    return reachable;
}

bool ScVnPass::NumberBlock(int member) {
    ScBlock& block = *members[member];
    scope.currentBlock = &block;
    if (scope.motion && !scope.IsOptimistic()) {
        // The marks cover the whole block before its first instruction is considered for removal.
        scope.Motion().CountLocalUses(block);
    }
    bool changedHere = false;
    // Numbering can unlink instructions, also ones further on, so a snapshot is walked and each
    // instruction is checked again.
    for (ScInst* inst : block.Snapshot(cfg.compiler.GetAnalysisArena())) {
        if (inst->IsLinked()) {
            changedHere |= scope.NumberInst(*inst);
        }
    }
    return changedHere;
}

// The runs.

int32_t NumberValues(ScCfg& cfg, bool shadow) {
    ScVnPass& pass = MakePass(cfg);
    pass.RunAll();
    if (shadow) {
        // Readers are led to live definitions before the second run builds its keys.
        ForwardAllSources(cfg, pass.scope);
        // The second numbering follows constants through addresses, which the first one's keys know nothing of.
        pass.scope.tables.ForgetKeys();
        cfg.secondNumbering = true;
        pass.RunAll();
        cfg.secondNumbering = false;
    }
    // Only the first run adds to this count, since rewrites are blocked in the second. It is read
    // before EndRun frees the scope.
    const int32_t removed = pass.scope.removed;
    EndRun(cfg, pass.scope);
    return removed;
}

bool NumberValuesForReachability(ScCfg& cfg) {
    ScVnPass& pass = MakePass(cfg);
    pass.scope.reachability = true;
    pass.RunAll();
    // Each further run starts again from the entries; the mark for unreachable blocks is cleared,
    // so that it describes the last run alone.
    while (pass.scope.repeat) {
        pass.unreachableSeen = false;
        pass.scope.reachability = true;
        pass.scope.repeat = false;
        pass.RunAll();
    }
    const bool changed = pass.Changed();
    EndRun(cfg, pass.scope);
    return changed;
}

int32_t NumberValuesWithMotion(ScCfg& cfg) {
    ScVnPass& pass = MakePass(cfg);
    // Both modes must be set before the run, because Prepare reads them to build the motion pass's
    // dominance view.
    pass.scope.motion = true;
    pass.scope.dominators = true;
    pass.RunAll();
    // The motion pass places a representative by its readers, so those of the removed instructions
    // must name it before the moves start. It works on the dominance view of the numbering run,
    // which stays valid because only instructions move, not blocks.
    ForwardAllSources(cfg, pass.scope);
    ScVnMotionPass& motion = pass.scope.Motion().pass;
    motion.RunAll();
    pass.scope.motion = false;
    pass.scope.dominators = false;
    const int32_t removed = pass.scope.removed;
    EndRun(cfg, pass.scope);
    return removed;
}

}  // namespace yub::sc
