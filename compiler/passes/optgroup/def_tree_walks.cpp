// Two depth-first walks over what the roots depend on (an instruction's children are the definitions of its sources),
// with explicit stacks. Each instruction is visited once per walk, after its sources; a move is handed to the edge
// step each time it is reached, so that every reader of a move sees it. The rewrites themselves belong to the opcode
// descriptors' hooks and to the simplifier.

#include <array>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/optgroup/optimization_group.h"
#include "compiler/simplify/expand/expand.h"

namespace yub::sc {
namespace {

bool IsMoveLike(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Move);
}

bool NeedsExtendedOps(const ScInst& inst) {
    return IsTrailingIndexOpcode(inst.Opcode()) || IsImageOp(inst.Opcode());
}

ArenaVector<ScInst*> LinkedRoots(ScCfg& cfg) {
    ArenaVector<ScInst*> roots(cfg.compiler.GetPassArena());
    for (ScInst* root : cfg.rootSet) {
        if (root->IsLinked()) {
            roots.PushBack(root);
        }
    }
    return roots;
}

// The order in which the sources of an instruction are visited, held in one word: either up to four source indices,
// the next one lowest, with 0xFF for a visited one (the top byte is never 0), or, past four sources, the index of the
// source being visited.
class VisitOrder {
public:
    explicit VisitOrder(uint32_t word = 0) : word_(word) {}

    // The least-read sources first: they are the likelier to be folded into their single reader.
    static VisitOrder For(const ScInst& inst) {
        const int count = std::max(inst.srcCount, 1);
        if (count > 4) {
            return VisitOrder(1);
        }
        const auto uses = [&inst](int index) {
            const ScInst* def = inst.GetOperandDef(index);
            return def ? def->UseCount() : 0;
        };
        std::array<uint8_t, 4> order{kDone, kDone, kDone, kDone};
        for (int k = 0; k < count; ++k) {
            order[k] = static_cast<uint8_t>(k + 1);
        }
        if (count == 2) {
            if (uses(1) >= uses(2)) {
                std::swap(order[0], order[1]);
            }
        } else if (count > 2) {
            for (int pass = 0; pass < count - 1; ++pass) {
                for (int k = 0; k + 1 < count; ++k) {
                    if (uses(order[k]) > uses(order[k + 1])) {
                        std::swap(order[k], order[k + 1]);
                    }
                }
            }
        }
        return VisitOrder(order[0] | order[1] << 8 | order[2] << 16 | static_cast<uint32_t>(order[3]) << 24);
    }

    bool IsCounter() const { return (word_ >> 24) == 0; }

    // The source being visited; 0 when none is.
    int Current() const {
        if (IsCounter()) {
            return static_cast<int>(word_);
        }
        for (int k = 0; k < 4; ++k) {
            if (Byte(k) != kDone) {
                return Byte(k);
            }
        }
        return 0;
    }

    bool HasMore(const ScInst& inst) const {
        if (IsCounter()) {
            return static_cast<int>(word_) != inst.srcCount;
        }
        int left = 0;
        for (int k = 0; k < std::min(std::max(inst.srcCount, 1), 4); ++k) {
            left += Byte(k) != kDone;
        }
        return left > 1;
    }

    // Moves on to the next source and returns it.
    int Advance() {
        if (IsCounter()) {
            return static_cast<int>(++word_);
        }
        for (int k = 0; k < 4; ++k) {
            if (Byte(k) != kDone) {
                word_ |= uint32_t{kDone} << (8 * k);
                return k < 3 && Byte(k + 1) != kDone ? Byte(k + 1) : -1;
            }
        }
        return 0;
    }

private:
    static constexpr uint8_t kDone = 0xFF;

    int Byte(int k) const { return static_cast<int>((word_ >> (8 * k)) & 0xFF); }

    uint32_t word_;
};

// Pushes the order in which the sources of `inst` are to be visited; the first of them.
int PushSrcVisitOrder(const ScInst& inst, ArenaVector<VisitOrder>& orders) {
    orders.PushBack(VisitOrder::For(inst));
    return orders.Back().Current();
}

// Moves the top order on to its next source and returns that source; -1 or 0 when none is left.
int NextSrcToVisit(ArenaVector<VisitOrder>& orders) {
    return orders.Back().Advance();
}

// What both walks share: the stack of the instructions whose sources are being visited, each with the position of
// its visit, and the epoch that marks an instruction visited. `Walk` supplies WalkFrom(root).
template <typename Walk, typename Position>
class DefTreeWalk {
public:
    explicit DefTreeWalk(ScCfg& cfg)
        : cfg_(cfg), nodes_(cfg.compiler.GetPassArena()), positions_(cfg.compiler.GetPassArena()) {}

    // Walks from each root that is still linked when its turn comes.
    void Run() {
        epoch_ = cfg_.NewMarkEpoch();
        for (ScInst* root : LinkedRoots(cfg_)) {
            if (root->IsLinked()) {
                static_cast<Walk*>(this)->WalkFrom(root);
            }
        }
    }

protected:
    void Push(ScInst* node, Position position) {
        nodes_.PushBack(node);
        positions_.PushBack(position);
    }

    void Pop() {
        nodes_.PopBack();
        positions_.PopBack();
    }

    ScCfg& cfg_;
    ArenaVector<ScInst*> nodes_;
    ArenaVector<Position> positions_;
    uint32_t epoch_ = 0;
};

class EdgeRewriteWalk : public DefTreeWalk<EdgeRewriteWalk, VisitOrder> {
public:
    using DefTreeWalk::DefTreeWalk;

    void WalkFrom(ScInst* root) {
        Push(nullptr, VisitOrder());
        ScInst* cur = root;
        bool descending = true;
        while (!nodes_.Empty()) {
            if (descending) {
                if (!cur || (cur->mark == epoch_ && !IsMoveLike(*cur))) {
                    descending = false;
                    continue;
                }
                const bool seen = cur->mark == epoch_;
                cur->mark = epoch_;
                if (cur->GetOperandDef(1) && !seen) {
                    nodes_.PushBack(cur);
                    cur = cur->GetOperandDef(PushSrcVisitOrder(*cur, positions_));
                } else {
                    RewriteDefEdge(*cur, nodes_.Back(), positions_.Back().Current());
                    descending = false;
                }
                continue;
            }
            ScInst* top = nodes_.Back();
            if (!top) {
                Pop();
            } else if (cur && positions_.Back().HasMore(*top)) {
                cur = top->GetOperandDef(NextSrcToVisit(positions_));
                descending = true;
            } else {
                Pop();
                RewriteDefEdge(*top, nodes_.Back(), positions_.Back().Current());
                cur = top;
            }
        }
    }

private:
    void RewriteDefEdge(ScInst& def, ScInst* user, int index) {
        if (!def.IsLinked() || (user && (!user->IsLinked() || index > user->srcCount))) {
            return;
        }
        if (NeedsExtendedOps(def) && !cfg_.Target().SupportsExtendedOps()) {
            cfg_.compiler.Abort(ScStatus::Unsupported);
        }
        if (user && user->GetOperandDef(index) != &def) {
            index = 0;
            for (int i : user->SrcIndices()) {
                if (user->GetOperandDef(i) == &def) {
                    index = i;
                    break;
                }
            }
            if (index == 0) {
                return;
            }
        }
        FoldCompareChain(def, cfg_);
        if (cfg_.Target().SimplifyUse(user, index, def, cfg_) && !IsMoveLike(def)) {
            // Visited again when the walk reaches it once more.
            def.mark = epoch_ - 1;
        }
        if (def.IsLinked()) {
            ScExpand::MergeOutputWriteInWorkSet(def, cfg_);
        }
    }
};

// The counter of each instruction on the stack is the source being visited.
class InstRewriteWalk : public DefTreeWalk<InstRewriteWalk, int> {
public:
    using DefTreeWalk::DefTreeWalk;

    void Run() {
        cfg_.GetDfsPreorder();
        // The regrouping hoists an equal operation until it comes before the one it replaces, up the dominator tree,
        // and the pre-rewrites place a shared operation where it dominates its readers; no rewrite of the walk changes
        // the blocks.
        if (cfg_.compiler.OptimisationLevel() > 0) {
            ScCfgGraphView view(cfg_);
            view.ComputeDominators();
        }
        DefTreeWalk::Run();
    }

    void WalkFrom(ScInst* root) {
        Push(nullptr, 0);
        ScInst* cur = root;
        bool descending = true;
        while (!nodes_.Empty()) {
            if (descending) {
                if (cur && cfg_.compiler.IsFlagOn(Option::FoldDoubleAdds)) {
                    cur = ScExpand::FoldDoubleAdd(*cur, cfg_.compiler);
                }
                if (!cur || cur->mark == epoch_) {
                    descending = false;
                    continue;
                }
                cur->mark = epoch_;
                cfg_.Target().VliwPreRewriteInst(*cur);
                if (!cur->GetOperandDef(1)) {
                    Rewrite(*cur);
                    descending = false;
                } else {
                    Push(cur, 1);
                    cur = cur->GetOperandDef(1);
                }
                continue;
            }
            ScInst* top = nodes_.Back();
            if (!top) {
                Pop();
            } else if (!cur || positions_.Back() >= top->srcCount) {
                Pop();
                Rewrite(*top);
                cur = top;
            } else {
                cur = top->GetOperandDef(++positions_.Back());
                descending = true;
            }
        }
    }

private:
    void Rewrite(ScInst& inst) {
        if (!inst.IsLinked()) {
            return;
        }
        cfg_.Target().ApplyInstRewrites(inst, cfg_);
        if (inst.IsLinked()) {
            ScExpand::MergeOutputWrite(inst, cfg_);
        }
    }
};

}  // namespace

void RewriteDefTree(ScCfg& cfg) {
    EdgeRewriteWalk(cfg).Run();
}

void TargetRewriteDefTree(ScCfg& cfg) {
    InstRewriteWalk(cfg).Run();
    MergeEqualIfs(cfg);
}

}  // namespace yub::sc
