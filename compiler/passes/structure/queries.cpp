/*
 * Answers questions about structure by walking the block graph in two directions. WalkBack goes up
 * through first predecessors and is shared by the searches for an enclosing block, which differ in
 * where they stop. StepOutwards and FindRegionEnd go forward and use SkipStructure to pass over
 * whole structures. Nothing here changes an edge or keeps a result, so an answer holds only until
 * the graph is next edited.
 */
#include "compiler/passes/structure/queries.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {
namespace {

bool IsFooter(const ScBlock& block) {
    return block.IsIfFooter() || block.IsLoopFooter() || block.IsPostLoopFooter() || block.IsJumpTableFooter();
}

bool EndsFunction(const ScBlock& block) {
    return block.IsExit() || block.IsSubrExit() || &block == block.cfg->hsEpilogueBlock;
}

struct Opener {
    ScBlock* block = nullptr;
    ScBlock* child = nullptr;  // The successor that the walk came from.
};

// Walks back to the first enclosing block that is wanted, or else to the function's entry.
template <typename Predicate>
Opener WalkBack(ScBlock* block, Predicate wanted) {
    while (block && !block->As<ScFunctionEntry>()) {
        // Going from a footer straight to its header keeps the walk out of structures that merely
        // precede the block. It also means that a footer, even a loop's, counts as outside its own
        // structure.
        ScBlock* child = IsFooter(*block) ? block->StructureHeader() : block;
        block = child ? child->GetPred(0) : nullptr;
        if (block && wanted(*block)) {
            return {block, child};
        }
    }
    // No child tells the caller that nothing matched; `block` is then the function's entry, or
    // null if the predecessors ran out.
    return {block, nullptr};
}

template <typename Predicate>
EnclosingIf FindIf(ScBlock* block, Predicate wanted) {
    const Opener found =
        WalkBack(block, [&](const ScBlock& b) { return b.IsIfHeader() && wanted(*b.As<ScIfHeader>()); });
    ScIfHeader* header = found.block ? found.block->As<ScIfHeader>() : nullptr;
    // The walk leaves an arm through its first block, so comparing that with `thenArm` tells the
    // two arms apart. Without a header `fromThen` is false, and Arm() must not be called.
    return {header, header && found.child == header->thenArm};
}

// The next block on the way out of all structures.
ScBlock* StepOutwards(ScBlock* block) {
    return block->IsLoopFooter() ? SkipStructure(block->StructureHeader()) : SkipStructure(block)->GetSucc(0);
}

}  // namespace

ScBlock* FindEnclosingHeader(ScBlock* block) {
    return WalkBack(block, [](const ScBlock& b) { return b.IsIfHeader() || b.IsLoopHeader(); }).block;
}

EnclosingIf FindEnclosingIf(ScBlock* block) {
    return FindIf(block, [](const ScIfHeader&) { return true; });
}

EnclosingIf FindEnclosingCase(ScBlock* block) {
    return FindIf(block, [](const ScIfHeader& header) { return header.isCase; });
}

EnclosingJumpTable FindEnclosingJumpTable(ScBlock* block) {
    const Opener found = WalkBack(block, [](const ScBlock& b) { return b.IsJumpTable(); });
    ScJumpTable* table = found.block ? found.block->As<ScJumpTable>() : nullptr;
    return {table, table ? table->CaseIndex(found.child) : -1};
}

ScSubrEntryBlock* FindEnclosingSubrEntry(ScBlock* block) {
    const Opener found = WalkBack(block, [](const ScBlock& b) { return b.IsSubrEntry(); });
    return found.child ? found.block->As<ScSubrEntryBlock>() : nullptr;
}

ScBlock* SkipStructure(ScBlock* block) {
    if (auto* header = block->As<ScIfHeader>()) {
        return header->footer;
    }
    if (auto* loop = block->As<ScLoopHeader>()) {
        return loop->postFooter;
    }
    if (auto* table = block->As<ScJumpTable>()) {
        return table->footer;
    }
    return block;
}

RegionEnd FindRegionEnd(ScBlock* start, const ScBlock* stop) {
    ScBlock* last = start;
    ScBlock* end = last->GetSucc(0);
    // For A, a whole IF, B and then the enclosing footer, `last` moves from A to the inner IF's
    // footer to B, and `end` is the enclosing footer. If nothing lies between, `last` stays at
    // `start`.
    while (end && end != stop && !IsFooter(*end) && !end->As<ScLoopJumpBlock>() && !EndsFunction(*end)) {
        last = SkipStructure(end);
        end = last->GetSucc(0);
    }
    return {end, last};
}

ScBlock* FindScopeEnd(int32_t scopeId, ScBlock* block) {
    for (; block && !EndsFunction(*block); block = StepOutwards(block)) {
        const auto* inlineEnd = block->As<ScInlineFuncEndBlock>();
        if (inlineEnd && static_cast<int32_t>(inlineEnd->callee) == scopeId) {
            break;
        }
    }
    return block;
}

ScBlock* FindFlagInitBlock(ScBlock* block, const ScBlock* end) {
    ScBlock* outermost = nullptr;
    // Structures that are merely passed are stepped over whole, so a footer met here belongs to
    // one that is being left, and the last one met is the outermost. `end` must lie on this path,
    // or the walk runs off the graph.
    for (; block != end; block = StepOutwards(block)) {
        if (IsFooter(*block)) {
            outermost = block->StructureHeader();
        }
    }
    return outermost ? outermost->GetPred(0) : nullptr;
}

ArenaVector<ScBlock*> BlocksBetween(ScBlock* first, const ScBlock* last) {
    ArenaVector<ScBlock*> blocks(first->compiler->GetPassArena());
    for (ScBlock* block = first; block != last->next; block = block->next) {
        blocks.PushBack(block);
    }
    return blocks;
}

}  // namespace yub::sc
