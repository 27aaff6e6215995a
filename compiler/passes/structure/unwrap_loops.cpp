/*
 * Walks the blocks from last to first and dissolves the loops that one pass leaves.
 * FindSinglePassBody proves that the straight path through the body reaches a break, and yields
 * the stretch of blocks before it. Unwrap then hangs that stretch in front of the header and
 * deletes what is left of the loop. All walks follow successor 0 and jump from a structure's
 * header to its footer, so they rely on intact footer links.
 */
#include "compiler/passes/structure/unwrap_loops.h"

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

}  // namespace

bool ContainsLoopExit(const ScIfHeader& header) {
    for (ScBlock* block : {header.thenArm, header.elseArm}) {
        while (block && block != header.footer) {
            if (block->As<ScLoopJumpBlock>()) {
                return true;
            }
            if (const auto* inner = block->As<ScIfHeader>()) {
                if (ContainsLoopExit(*inner)) {
                    return true;
                }
                block = inner->footer;
            } else if (const auto* loop = block->As<ScLoopHeader>()) {
                // Its exits are its own.
                block = loop->postFooter;
            }
            block = block->GetSucc(0);
        }
    }
    return false;
}

bool FindSinglePassBody(ScLoopHeader& loop, ScBlock*& first, ScBlock*& last) {
    // What reads the counter needs the header.
    if (loop.breakCount <= 0 || !RunsAtLeastOnce(loop) || loop.hasConstCount) {
        return false;
    }
    first = loop.GetSucc(0);
    // `last` trails the walk by one block. It starts as the header, so a body that opens with its
    // break gives last == &loop.
    last = &loop;
    for (ScBlock* block = first; block && block != loop.footer;) {
        if (block->IsBreak()) {
            return true;
        }
        if (block->IsContinue() || block->IsJumpTable()) {
            // A switch's cases are not walked.
            return false;
        }
        if (const auto* header = block->As<ScIfHeader>()) {
            if (ContainsLoopExit(*header)) {
                return false;
            }
            last = header->footer;
        } else if (const auto* inner = block->As<ScLoopHeader>()) {
            last = inner->postFooter;
        } else {
            last = block;
        }
        block = last->GetSucc(0);
    }
    return false;
}

namespace {

void Unwrap(ScLoopHeader* loop, ScBlock* first, ScBlock* last) {
    ScBlock* exit = last->GetSucc(0);
    // Equal when the body is the break alone: nothing has to be kept.
    if (first != exit) {
        LiftBodyNesting(loop, last);
        ScBlock* before = loop->GetPred(0);
        // From before -> loop -> first .. last -> exit to before -> first .. last -> loop -> exit.
        // Each edge is changed at both ends, and the header then encloses only the break, so
        // deleting the region spares the body.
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
        // Steps to the previous block first, as Unwrap moves and deletes the loop's header.
        auto* loop = std::exchange(block, block->prev)->As<ScLoopHeader>();
        ScBlock* first = nullptr;
        ScBlock* last = nullptr;
        if (loop && FindSinglePassBody(*loop, first, last)) {
            Unwrap(loop, first, last);
            ++cfg.unwrappedLoops;
        }
    }
    return cfg.unwrappedLoops > 0;
}

}  // namespace yub::sc
