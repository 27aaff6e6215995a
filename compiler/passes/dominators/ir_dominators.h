#pragma once

#include "compiler/passes/dominators/dominator_tour.h"
#include "compiler/passes/dominators/graph_view.h"

namespace yub::sc {

class ScBlock;
class ScCfg;

// The IR's blocks as seen from the entry block. In this order: ComputeDominators fills the blocks' `idom` and
// `domChildren`; BuildDomTour allows Dominates; BuildLcaTable allows NearestCommonDominator.
class ScCfgGraphView final : public GraphView<ScBlock>, private DominatorTour<ScBlock> {
public:
    explicit ScCfgGraphView(ScCfg& cfg);

    // Also refreshes the container's block orders and the blocks' `dfsNumber`.
    void NumberBlocks() override;
    // Fills the blocks' `domFrontier`, in which a block may be listed more than once.
    void ComputeFrontiers();

    // Also fills the blocks' `regionHead` and `domDepth`, which starts anew in each subroutine.
    void BuildDomTour();
    // False across functions. A subroutine's entry belongs to none.
    bool Dominates(const ScBlock* a, const ScBlock* b) const;
    using DominatorTour::BuildLcaTable;
    using DominatorTour::NearestCommonDominator;

private:
    Blocks Out(const ScBlock* block) const override;
    Blocks In(const ScBlock* block) const override;
    void ClearTree() override;
    void SetTreeParent(ScBlock* parent, ScBlock* block) override;
    uint32_t IdLimit() const override;
    void AppendChildren(const ScBlock* block, ArenaVector<ScBlock*>& children) const override;

    ScCfg& cfg_;
};

// Gives the blocks their dominator tree and their dominance frontiers.
void ComputeDominanceFrontiers(ScCfg& cfg);

}  // namespace yub::sc
