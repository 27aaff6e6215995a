#pragma once

// The loop passes see the IR as a graph of values: each instruction is a node, and each value source an edge to the
// instruction that defines it. Its strongly connected components are the cycles that loops carry. This base class
// walks that graph, puts a component's loop-header phi first, and tells whether a component is a basic induction
// variable: one phi in a loop header that starts from a value defined before the loop and is advanced once each trip
// by one add whose other operand does not change inside the loop.
//
// Needs SSA form with def links and the structured loop blocks; leaves the IR as it is.

#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/ir_numbering/scc_walker.h"

namespace yub::sc {

class ScCfg;

class ScCountedLoopPass : public ScInstSccWalker {
public:
    explicit ScCountedLoopPass(ScCfg& cfg);

    // Whether the component just finished is an induction variable; leaves `step` and `headerMerge` set.
    bool IsInductionCycle();

    static bool IsStepOpcode(const ScInst& inst);
    // A move without output modifier, whose source is unmodified unless it is a phi.
    static bool IsCopyLike(const ScInst& inst);
    static bool IsPlainCopy(const ScInst& inst) { return IsCopyLike(inst) && !inst.HasTiedSrc(); }
    // A two-source phi of a loop header that does not read itself round the loop.
    static bool IsHeaderMerge(const ScInst& inst);
    static bool IsSelfMerge(const ScInst& inst);
    // Does not change inside the loop of `headerMerge`: defined before it, or copied from a literal.
    bool IsInvariant(const ScInst* value, const ScInst* headerMerge) const;

protected:
    bool EdgeFilter(ScInst* inst, int edge) override;
    void WalkAll() override;
    int FirstEdgeIndex(ScInst*) override { return 1; }
    int LastEdgeIndex(ScInst* inst) override { return inst->srcCount; }
    ScInst* EdgeTarget(ScInst* inst, int edge) override;
    void AddMember(ScInst* inst, int position, int count) override;

    // Gives the blocks a fresh dominator tree and the instructions their walk order. With `markAddresses`, the
    // definitions that feed memory addresses get InstFlag::FeedsAddress.
    void PrepareGraph(bool markAddresses);
    void ClearComponentState();
    void SetHeaderOfMembers(ScInst* header);

    ScCfg& cfg;
    ScCfgGraphView* view = nullptr;
    ScInst* step = nullptr;
    ScInst* headerMerge = nullptr;
    ScBlock* loopHeader = nullptr;
    int ivChannel = -1;
    int backEdgeChannel = -1;
    bool changed = false;

private:
    bool TakeHeaderMerge(ScInst* inst);
    bool ClassifyMember(ScInst* member);
    bool IsMember(const ScInst* def) { return def && IsInHeaderGroup(def); }
};

}  // namespace yub::sc
