#pragma once

#include "compiler/passes/dominators/dominator_tour.h"
#include "compiler/passes/dominators/graph_view.h"

namespace yub::sc {

class McBlock;
class McFunc;

// A machine function as seen from the entries of its routines or, against the edges, from their exits.
class BlockGraphView : public GraphView<McBlock> {
protected:
    BlockGraphView(McFunc& func, bool backward);

private:
    Blocks Out(const McBlock* block) const override;
    Blocks In(const McBlock* block) const override;
    void ClearTree() override;
    void SetTreeParent(McBlock* parent, McBlock* block) override;
    uint32_t IdLimit() const override;

    McFunc& func_;
    bool backward_;
};

// Its dominators are the blocks' `dom`.
class ForwardBlockView final : public BlockGraphView {
public:
    explicit ForwardBlockView(McFunc& func) : BlockGraphView(func, false) {}
};

// Its dominators are the blocks' `postDom`.
class BackwardBlockView final : public BlockGraphView {
public:
    explicit BackwardBlockView(McFunc& func) : BlockGraphView(func, true) {}
};

// Both replace the tree that the blocks hold.
void ComputeDominators(McFunc& func);
void ComputePostDominators(McFunc& func);

// Answers questions about the dominator or the post-dominator tree that the blocks hold. Lives in the pass arena.
class DomTree final : public DominatorTour<McBlock> {
public:
    explicit DomTree(McFunc& func, bool postDom = false);

    // Before the first question, and whenever the tree has changed.
    void Build();

private:
    void AppendChildren(const McBlock* block, ArenaVector<McBlock*>& children) const override;

    McFunc& func_;
    bool postDom_;
};

}  // namespace yub::sc
