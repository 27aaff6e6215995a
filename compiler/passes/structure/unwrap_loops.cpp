#include "compiler/passes/structure/unwrap_loops.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "compiler/passes/structure/builders.h"
#include "compiler/passes/structure/queries.h"

namespace yub::sc {
namespace {

bool RunsAtLeastOnce(const ScLoopHeader& loop) {
    return loop.noCounter || (loop.HasIntegerCounter() && loop.CountLiteral() > 0);
}

// The break that ends the body, if it is the loop's only jump.
ScBlock* FindSinglePassExit(ScLoopHeader& loop) {
    // What reads the counter needs the header.
    if (loop.breakCount <= 0 || !RunsAtLeastOnce(loop) || loop.hasConstCount) {
        return nullptr;
    }
    ScBlock* end = FindRegionEnd(&loop).end;
    if (!end || !end->IsBreak()) {
        return nullptr;
    }
    const auto leavesLoop = [&](const ScBlock* block) { return block->StructureHeader() == &loop; };
    return std::ranges::any_of(BlocksBetween(&loop, end->prev), leavesLoop) ? nullptr : end;
}

void Unwrap(ScLoopHeader* loop, ScBlock* exit) {
    ScBlock* first = loop->GetSucc(0);
    ScBlock* last = exit->GetPred(0);
    if (first != exit) {
        LiftBodyNesting(loop, last);
        ScBlock* before = loop->GetPred(0);
        before->ReplaceSucc(loop, first);
        first->ReplacePred(loop, before);
        last->ReplaceSucc(exit, loop);
        loop->ReplacePred(before, last);
        exit->ReplacePred(last, loop);
        loop->ReplaceSucc(first, exit);
        MoveBlocksAfter(loop, loop, last);
    }
    DeleteRegion(loop, loop->postFooter);
}

}  // namespace

bool UnwrapSingleIterationLoops(ScCfg& cfg) {
    if (!cfg.compiler.IsFlagOn(Option::UnwrapLoops)) {
        return false;
    }
    for (ScBlock* block = cfg.LastBlock(); block;) {
        auto* loop = std::exchange(block, block->prev)->As<ScLoopHeader>();
        if (ScBlock* exit = loop ? FindSinglePassExit(*loop) : nullptr) {
            Unwrap(loop, exit);
            ++cfg.unwrappedLoops;
        }
    }
    return cfg.unwrappedLoops > 0;
}

}  // namespace yub::sc
