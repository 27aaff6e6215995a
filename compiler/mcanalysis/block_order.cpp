/*
 * Lists blocks in depth-first order and finds where each block's dominance ends. Each search
 * appends finished blocks to a shared list, and reversing that list once all routines are done
 * gives the reverse post-order. The frontiers come instead from walks up the `dom.parent` links,
 * which must be current.
 */
#include "compiler/mcanalysis/block_order.h"

#include <algorithm>
#include <ranges>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

// Of `region` only, unless that is null.
McBlock* FirstUnmarked(const McBlockList& blocks, const McRegion* region) {
    const auto found = std::ranges::find_if(blocks, [&](const McBlock* block) {
        return block && !block->IsMarkCurrent() && (!region || block->region == region);
    });
    return found == blocks.end() ? nullptr : *found;
}

}  // namespace

uint32_t BlockPostOrder(McBlock* start, const McBlock* stop, McBlockList& order, BlockOrderOptions options) {
    const uint32_t sizeBefore = order.Size();
    McBlockList stack(start->Func().Compiler().GetPassArena());
    const auto push = [&](McBlock* block) {
        block->Mark();
        stack.PushBack(block);
    };
    const auto pushSuccessor = [&](const McBlock* block, const McRegion* region) {
        McBlock* next = FirstUnmarked(block->succs, region);
        if (!next && options.withAuxEdges) {
            next = FirstUnmarked(block->auxSuccs, region);
        }
        if (next) {
            push(next);
        }
    };

    // A new epoch makes the marks of earlier searches stale, so marks a caller still needs do not
    // survive this call.
    start->Func().NextEpoch();
    push(start);
    while (!stack.Empty()) {
        const McBlock* block = stack.Back();
        if (block != stop) {
            // What is pushed first is finished last.
            if (options.regionAware && block->IsLoopHead() && block->NumSuccs() > 1) {
                // With a head H, a body B in its region and an exit E that does not lead to B, B
                // is pushed and then E. They finish as E, B, H, which reverses to H, B, E.
                pushSuccessor(block, block->region);
            }
            pushSuccessor(block, nullptr);
        }
        // Nothing was pushed, so the block is finished. Otherwise it stays and is looked at again
        // for its next unmarked successor.
        if (stack.Back() == block) {
            order.PushBack(stack.PopBack());
        }
    }
    return order.Size() - sizeBefore;
}

McBlockList ReversePostOrder(McFunc& func, BlockOrderOptions options) {
    McBlockList order(func.Compiler().GetPassArena());
    // Walking the routines backwards cancels the final reversal, which turns round the whole list
    // and not just each routine.
    for (McRoutine* routine : std::views::reverse(func.routines)) {
        BlockPostOrder(routine->head, routine->end, order, options);
    }
    std::ranges::reverse(order);
    return order;
}

ArenaVector<McBlockList> ComputeDominanceFrontiers(const McFunc& func, bool withAuxEdges, bool allowSelf) {
    Arena& arena = func.Compiler().GetPassArena();
    ArenaVector<McBlockList> frontiers(arena);
    frontiers.Resize(func.BlockNumberLimit(), McBlockList(arena));

    const auto addToFrontiers = [&](McBlock* join, const McBlockList& preds) {
        for (const McBlock* runner : preds) {
            // In a diamond A to B and C to D, the parent of D is A, so the walks from B and C each
            // add D and stop before A. Walks that meet at a common dominator would add the join
            // twice, hence the search below.
            for (; runner && runner != join->dom.parent && (allowSelf || runner != join); runner = runner->dom.parent) {
                McBlockList& frontier = frontiers[runner->Number()];
                if (!frontier.Contains(join)) {
                    frontier.PushBack(join);
                }
            }
        }
    };
    for (McBlock* block : func.Blocks()) {
        if (block->NumPreds() > 1) {
            addToFrontiers(block, block->preds);
            if (withAuxEdges) {
                addToFrontiers(block, block->auxPreds);
            }
        }
    }
    return frontiers;
}

}  // namespace yub::sc
