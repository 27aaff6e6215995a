// The orders in which passes visit the blocks. The depth-first ones are cached until the graph changes.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "support/assert.h"

namespace yub::sc {
namespace {

// Computes the block orders of an ScCfg. One depth-first walk from the entry block yields both the
// preorder and the postorder, and the reverse preorder is derived from the preorder on demand. An
// empty cached order means that it has yet to be computed. The weight order reads the weight of
// each block, so ComputeBlockWeights has to run before BuildWeightOrder.
constexpr int32_t kEntryWeight = 4;

// A loop quadruples how often a block runs, and an arm of an IF halves it.
int32_t WeightAfter(const ScBlock& block, const ScBlock& succ) {
    // Weights are logarithmic: adding 1 doubles the expected frequency. From weight 4, a deeper
    // loop gets 6 and an IF arm 3. The first case that fits wins, so an edge from an IF header
    // into a deeper loop adds 2.
    if (block.nestLevel < succ.nestLevel) {
        return block.weight + 2;
    }
    if (succ.IsPostLoopFooter()) {
        return succ.StructureHeader()->weight;
    }
    if (block.IsIfHeader()) {
        return std::max(block.weight - 1, 0);
    }
    return block.weight + (succ.IsIfFooter() ? 1 : 0);
}

}  // namespace

void ScCfg::InvalidateBlockOrders() {
    dfsPreorder_ = reverseDfsPreorder_ = dfsPostorder_ = weightOrder_ = {};
}

ScCfg::BlockOrder ScCfg::CopyOrder(BlockOrder order) {
    // The source may be a pass-arena list, as in ComputeDfsOrders, so the cache keeps its own copy
    // in the graph's arena.
    std::span<ScBlock*> copy = arena.NewArray<ScBlock*>(order.size());
    std::ranges::copy(order, copy.begin());
    return copy;
}

void ScCfg::SetDfsPreorder(BlockOrder order) {
    dfsPreorder_ = CopyOrder(order);
    // The reverse order is derived from the old preorder and would no longer match it.
    reverseDfsPreorder_ = {};
}

void ScCfg::SetDfsPostorder(BlockOrder order) {
    dfsPostorder_ = CopyOrder(order);
}

// Also numbers the blocks in preorder, from 1.
void ScCfg::ComputeDfsOrders() {
    struct Visit {
        ScBlock* block;
        int nextSucc;
    };
    ArenaVector<ScBlock*> preorder(compiler.GetPassArena());
    ArenaVector<ScBlock*> postorder(compiler.GetPassArena());
    ArenaVector<Visit> path(compiler.GetPassArena());
    const uint32_t epoch = NewVisitEpoch();
    auto enter = [&](ScBlock* block) {
        block->visitMark = epoch;
        preorder.PushBack(block);
        block->dfsNumber = static_cast<int32_t>(preorder.Size());
        path.PushBack({block, 0});
    };

    enter(entryBlock);
    while (!path.Empty()) {
        Visit& visit = path.Back();
        if (visit.nextSucc == visit.block->NumSuccs()) {
            postorder.PushBack(path.PopBack().block);
        } else if (ScBlock* succ = visit.block->GetSucc(visit.nextSucc++); succ && succ->visitMark != epoch) {
            enter(succ);
        }
    }
    SetDfsPreorder(preorder);
    SetDfsPostorder(postorder);
}

ScCfg::BlockOrder ScCfg::GetDfsPreorder() {
    if (dfsPreorder_.empty()) {
        ComputeDfsOrders();
    }
    return dfsPreorder_;
}

ScCfg::BlockOrder ScCfg::GetDfsPostorder() {
    if (dfsPostorder_.empty()) {
        // This replaces the preorder too, even one that SetDfsPreorder stored.
        ComputeDfsOrders();
    }
    return dfsPostorder_;
}

ScCfg::BlockOrder ScCfg::GetReverseDfsPreorder() {
    if (reverseDfsPreorder_.empty()) {
        const BlockOrder preorder = GetDfsPreorder();
        std::span<ScBlock*> reversed = arena.NewArray<ScBlock*>(preorder.size());
        std::ranges::reverse_copy(preorder, reversed.begin());
        reverseDfsPreorder_ = reversed;
    }
    return reverseDfsPreorder_;
}

void ScCfg::ComputeBlockWeights() {
    ArenaVector<ScBlock*> queue(compiler.GetPassArena());
    entryBlock->weight = kEntryWeight;
    queue.PushBack(entryBlock);
    for (uint32_t front = 0; front < queue.Size(); ++front) {
        const ScBlock& block = *queue[front];
        for (ScBlock* succ : block.succs) {
            // Weight 0 stands for a block not reached yet; a nonzero weight is kept, whichever
            // edge set it.
            if (succ && succ->weight == 0) {
                succ->weight = std::min(WeightAfter(block, *succ), kMaxBlockWeight);
                queue.PushBack(succ);
            }
        }
    }
}

ScCfg::BlockOrder ScCfg::BuildWeightOrder() {
    Arena& pass = compiler.GetPassArena();
    // A bucket sort with one bucket per weight, heaviest first. Blocks listed as A(4), B(3), C(3),
    // D(4) come out as D, A, C, B.
    std::array<ArenaVector<ScBlock*>*, kMaxBlockWeight + 1> buckets{};
    for (ArenaVector<ScBlock*>*& bucket : buckets) {
        bucket = pass.New<ArenaVector<ScBlock*>>(pass);
    }
    int32_t count = 0;
    for (ScBlock* block : Blocks()) {
        YUB_ASSERT(block->weight >= 0 && block->weight <= kMaxBlockWeight);
        buckets[static_cast<size_t>(block->weight)]->PushBack(block);
        ++count;
    }
    // Blocks of one weight come out in the reverse of their list order.
    std::span<ScBlock*> order = compiler.GetOrderArena().NewArray<ScBlock*>(static_cast<size_t>(count));
    size_t next = 0;
    for (int32_t weight = kMaxBlockWeight; weight >= 0; --weight) {
        ArenaVector<ScBlock*>& bucket = *buckets[static_cast<size_t>(weight)];
        while (!bucket.Empty()) {
            order[next++] = bucket.PopBack();
        }
    }
    weightOrder_ = order;
    return weightOrder_;
}

}  // namespace yub::sc
