#pragma once

// The value numbering of a def-linked program: instructions that compute the same value get the same numbers, and
// one whose value an instruction that dominates it computes already leaves its block, its readers pointing at that
// earlier instruction. Keys and numbers are the simplifier's (ScVnKey, ScVnTables); this pass orders the work.
//
// The blocks are walked one strongly connected set at a time, each after all the sets it can be reached from. A block
// outside loops is numbered once. A loop is numbered in trial tables, again and again from the same first number,
// until a trial changes no number; then once more in the settled tables that the rest of the program sees. A trial
// assumes that what a loop carries round is what enters it, so values that stay equal in every trip get one number.

#include <cstdint>

#include "compiler/passes/ir_numbering/scc_walker.h"
#include "compiler/simplify/numbering/value_number.h"

namespace yub::sc {

class ScCfg;
class ScCfgGraphView;
class ScVnKey;
class ScVnMotionState;
class ScVnPass;
class ScVnTables;

class ScVnScope {
public:
    // A loop that has not settled after this many trials is numbered without assumptions about what it carries.
    static constexpr int kMaxTrials = 32;

    explicit ScVnScope(ScCfg& cfg);

    // Numbers one instruction; true when one of its numbers changed or it was removed.
    bool NumberInst(ScInst& inst);
    // The markers of a block's ends take no numbers.
    static bool IsUnnumbered(const ScInst& inst);
    void NumberComponent(ScVnPass& pass, int count);
    // Makes every source that reads a removed instruction read what stands in for it.
    void ForwardSources(ScInst& inst);

    bool IsOptimistic() const;
    // Rewrites of the IR wait for the settled tables, and the motion and second numberings make none.
    bool IsRewriteBlocked() const;
    ValueNumber LastNumber() const;
    void SetLastNumber(ValueNumber last);
    ValueNumber NewNumber();
    void MarkRepeat(bool flag) { repeat |= flag; }
    ScVnMotionState& Motion() { return *motion_; }

    ScCfg& cfg;
    ScCompiler& compiler;
    ScVnTables& tables;
    int32_t instCount = 0;
    ScBlock* currentBlock = nullptr;
    // Set by the driver before a run.
    bool motion = false;        // Redundancy elimination across arms and the code motion that it needs.
    bool reachability = false;  // Blocks start unreachable and IFs on settled conditions cut their arms.
    bool repeat = false;        // A loop decided an IF anew: the driver runs again.
    bool dominators = false;    // The motion recomputes the dominator tree first.
    // What the runs did.
    int32_t removed = 0;
    int32_t trials = 0;

private:
    // Builds the key; null when the instruction went while that was done.
    ScVnKey* BuildKey(ScInst& inst);
    // In the settled tables: the channels that the sources decide fold, and an integer multiply tries its own rule.
    void FinishKeyFolding(ScVnKey& key);
    // In the reachability runs an IF header's condition is decided anew from its numbers. In the settled tables of a
    // run that may rewrite, the simplifier's operand stages then run on the key. True when the instruction changed.
    bool SimplifyKeyed(ScInst& inst, ScVnKey& key);
    // The source of a merge whose block has one reachable way in, or 0.
    int SoleReachableWayIn(const ScInst& inst) const;
    void DecideIf(ScVnKey& key);
    ScVnKey* Lookup(ScVnKey& key);
    // Gives the key numbers that no other instruction shares.
    void NumberOpaque(ScVnKey& key);
    bool RemoveIfRedundant(ScVnKey& key, const ScVnKey* equal);

    ScVnMotionState* motion_ = nullptr;
    bool unsettled_ = false;
};

class ScVnPass final : public ScBlockSccWalker {
public:
    explicit ScVnPass(ScCfg& cfg);

    bool NumberBlock(int member);
    bool UpdateReachability(int member, bool& flag);
    ScBlock* Member(int member) const { return members[member]; }

    ScVnScope& scope;
    ScCfg& cfg;
    bool unreachableSeen = false;
    // The last sweep removed an instruction or changed a reachable mark.
    bool Changed() const { return scope.removed != removedBefore_ || reachChanged_; }

protected:
    void Prepare() override;
    void WalkAll() override;
    void ComponentDone() override;
    bool EdgeFilter(ScBlock* block, int edge) override { return EdgeTarget(block, edge) != nullptr; }
    int FirstEdgeIndex(ScBlock*) override { return 0; }
    int LastEdgeIndex(ScBlock* block) override;
    ScBlock* EdgeTarget(ScBlock* block, int edge) override;

private:
    void ClearBlockNumbers(const ScBlock& block);

    ArenaVector<int32_t> listPosition_;  // By block id.
    int32_t removedBefore_ = 0;
    bool reachChanged_ = false;
};

// The runs of the middle end. Each makes its pass in the analysis arena and leaves the container without a scope or
// keys.

// One sweep; with `shadow`, a second one into the instructions' second key lists. Answers what the sweeps removed.
int32_t NumberValues(ScCfg& cfg, bool shadow);
// Sweeps that decide reachability, repeated while a loop decided an IF anew. True when the last sweep changed
// something. Leaves the blocks' `reachable` marks set.
bool NumberValuesForReachability(ScCfg& cfg);
// The last numbering: redundancy elimination across arms and the code motion that it needs. Answers what went.
int32_t NumberValuesWithMotion(ScCfg& cfg);

}  // namespace yub::sc
