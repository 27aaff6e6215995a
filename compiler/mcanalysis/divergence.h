#pragma once

#include <cstdint>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class McBlock;
class McFunc;
class McInst;
class OperandMultimap;

// Finds the instructions whose results may differ between the lanes of a wave. Divergence starts at the lanes' own
// inputs and spreads to whatever reads a divergent result; a divergent branch also makes the phis where its arms join
// divergent, and the branches that it controls. The analysis lives in the pass arena, and never takes a mark back.
class DivergenceAnalysis {
public:
    DivergenceAnalysis(McFunc& func, const OperandMultimap& uses);

    // Takes every branch on a lane mask for a divergent one, whatever its mask holds: the execution-mask lowering runs
    // both ways of such a branch under masks. Before Run.
    void TreatLaneBranchesAsDivergent() { laneBranchesDiverge_ = true; }
    // Builds the function's dominator and post-dominator trees anew.
    void Run();
    // For a function whose blocks already have both trees.
    void RunWithCurrentTrees();
    // Judges an instruction that was made or changed after Run. Its readers are not looked at again.
    void Update(const McInst& inst);

    bool IsDivergent(const McInst& inst) const;

    // Only these are ever marked: branches on a lane's condition, and what defines a vector or a lane mask.
    static bool IsCandidate(const McInst& inst);
    // Divergent whatever it reads.
    static bool IsSource(const McInst& inst);

private:
    struct BlockInfo {
        explicit BlockInfo(Arena& arena) : frontier(arena), dependents(arena), postDomChildren(arena) {}

        ArenaVector<McBlock*> frontier;
        // The blocks whose running its branch decides.
        ArenaVector<McBlock*> dependents;
        // All lanes meet at a barrier, so that its block's branch is taken by all or none.
        bool hasBarrier = false;
        bool queued = false;
        // Lanes that went different ways meet here.
        bool joined = false;
        // Its place in a depth-first walk of the post-dominator tree: the blocks that it post-dominates are numbered
        // from `postDomFirst` up to `postDomEnd`.
        ArenaVector<McBlock*> postDomChildren;
        uint32_t postDomFirst = 0;
        uint32_t postDomEnd = 0;
    };

    BlockInfo& Info(const McBlock* block) const;
    void BuildFrontiers();
    void NumberPostDominatorTree();
    // Whether `a` is `b` or post-dominates it, after NumberPostDominatorTree.
    bool PostDominates(const McBlock* a, const McBlock* b) const;
    void BuildControlDependence();
    void MarkSources();
    void Propagate();
    void PropagateToReaders(const McInst& inst);
    void PropagateToDependents(const McBlock* block);
    void MarkJoinPhis(const McBlock* branching);
    void MarkAndQueue(McInst* inst);
    void Mark(const McInst& inst);

    McFunc& func_;
    const OperandMultimap& uses_;
    Arena& arena_;
    // By block number, and by instruction id.
    ArenaVector<BlockInfo*> blocks_;
    ArenaStdVector<bool> marked_;
    ArenaVector<McInst*> instWork_;
    ArenaVector<McBlock*> blockWork_;
    bool laneBranchesDiverge_ = false;
};

}  // namespace yub::sc
