#pragma once

// Redundancy elimination by value number across blocks that do not dominate each other, and the code motion that it
// needs. While the last numbering fills its settled tables, every value keeps one representative instruction; a later
// instruction with that value is replaced by it when that is sound: the representative dominates it, or both read
// memory and the representative can be placed where it dominates both. The representative's target then widens to
// the nearest common dominator of the blocks it serves, and the motion pass, which runs after the numbering, moves it
// up there, into the least deeply nested block of the way, with the definitions that it reads in its own arm.

#include <cstdint>

#include "compiler/containers/arena_hash_set.h"
#include "compiler/passes/ir_numbering/scc_walker.h"

namespace yub::sc {

class ScCfg;
class ScCfgGraphView;
class ScVnKey;
class ScVnScope;

class ScVnMotionPass final : public ScBlockSccWalker {
public:
    explicit ScVnMotionPass(ScCfg& cfg);

    // A fresh graph view with its tour and common-dominator table; with `recompute`, dominators computed anew first.
    void BuildDominance(bool recompute);
    bool Dominates(const ScBlock* a, const ScBlock* b) const;
    ScBlock* NearestCommonDominator(ScBlock* a, ScBlock* b) const;

    // The first block above which the instruction cannot go, for all its sources: null for its own block.
    void ComputeEarliest(ScInst& inst);
    ScBlock* Earliest(const ScInst& inst) const { return earliest_.ValueAt(inst.id); }
    ScBlock* EarliestOrOwn(const ScInst& inst) const;
    ScBlock* Target(const ScInst& inst) const { return target_.ValueAt(inst.id); }
    void SetTarget(const ScInst& inst, ScBlock* block) { target_.At(inst.id) = block; }
    // Where the representative can go to serve `to` as well: a block that is no structure block, that the earliest
    // block dominates and that dominates `to`; null when there is none.
    ScBlock* PlacementFor(const ScInst& inst, ScBlock* to) const;
    // Whether every definition that the instruction reads is where `to` can read it, or can go up there with what it
    // reads in turn.
    bool CanBringUpSources(const ScInst& inst, const ScBlock* to) const;

    int32_t moved = 0;

protected:
    void Prepare() override;
    void WalkAll() override;
    void ComponentDone() override;
    bool EdgeFilter(ScBlock* block, int edge) override { return EdgeTarget(block, edge) != nullptr; }
    int FirstEdgeIndex(ScBlock*) override { return 0; }
    int LastEdgeIndex(ScBlock* block) override { return block->NumSuccs() - 1; }
    ScBlock* EdgeTarget(ScBlock* block, int edge) override { return block->GetSucc(edge); }

private:
    void RecordUses(ScInst& inst);
    ScBlock* ComputeLatest(const ScInst& inst);
    ScBlock* ChooseBlock(ScInst& inst, ScBlock* latest);
    void Move(ScInst& inst, ScBlock* to);
    bool CanBringUp(const ScInst& def, const ScBlock* to, int depth) const;
    void BringUpSources(ScInst& inst, ScBlock* to);
    ArenaVector<ScInst*>& UsersOf(const ScInst& inst);

    ScCfg& cfg_;
    ScCfgGraphView* view_ = nullptr;
    ArenaVector<ArenaVector<ScInst*>*> users_;
    ArenaVector<ScBlock*> earliest_;
    ArenaVector<ScBlock*> target_;
    ArenaVector<int32_t> listPosition_;  // By block id.
};

class ScVnMotionState {
public:
    ScVnMotionState(ScCfg& cfg, int32_t instCount);

    // True when the instruction went in favour of another.
    bool EliminateRedundant(ScInst& inst, ScVnScope& scope);
    void ForwardSources(ScInst& inst);
    void ForwardPhiSources(ScBlock& block);
    // Marks the instructions whose every use is by a pinned instruction later in their block.
    void CountLocalUses(ScBlock& block);

    ScVnMotionPass& pass;
    int32_t removed = 0;

private:
    struct ByChannels {
        static uint32_t Hash(const ScVnKey* key);
        static bool Equal(const ScVnKey* a, const ScVnKey* b);
    };

    bool EarliestDominates(const ScInst& y, const ScInst& x) const;
    bool CanReplace(const ScInst& y, const ScInst& x) const;
    bool SameLastSource(const ScInst& y, const ScInst& x) const;
    static bool SameSinglePred(const ScInst& y, const ScInst& x);
    static ScInst* LiveReplacement(ScInst* y);
    void Remove(ScInst& x, ScInst& by);

    ScCfg& cfg_;
    ArenaHashSet<ScVnKey*, ByChannels> representatives_;
    ArenaVector<int32_t> localUses_;  // By instruction id.
    int32_t sequence_ = 1;
};

// The live instruction that a removed one left its readers to; null when there is none.
ScInst* FollowReplacements(ScInst* def);

}  // namespace yub::sc
