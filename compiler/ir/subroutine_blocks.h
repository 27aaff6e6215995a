#pragma once

#include "compiler/ir/block.h"

// Subroutine bodies follow the exit block in the block list. No edge joins a call to its callee.

namespace yub::sc {

class ScCallBlock;
class ScSubrExitBlock;

class ScSubrEntryBlock : public ScFunctionEntry {
public:
    ScSubrEntryBlock(ScCompiler* compiler, uint32_t label)
        : ScFunctionEntry(compiler, BlockKind::SubrEntry), label(label), callers(GetArena()) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsSubrEntry(); }

    // Flags the blocks that every call runs through.
    void MarkStructure();

    uint32_t label;
    ScSubrExitBlock* subrExit = nullptr;
    ArenaVector<ScCallBlock*> callers;       // A phi here has one source for each.
    ScSubrEntryBlock* substitute = nullptr;  // When set, new calls bind to it.
    int32_t recordIndex = 0;                 // Its number in the call graph.
};

class ScSubrExitBlock : public ScBlock {
public:
    ScSubrExitBlock(ScCompiler* compiler, ScSubrEntryBlock* subrEntry)
        : ScBlock(compiler, BlockKind::SubrExit), subrEntry(subrEntry) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsSubrExit(); }

    ScSubrEntryBlock* subrEntry;
};

class ScCallBlock : public ScBlock {
public:
    ScCallBlock(ScCompiler* compiler, uint32_t callee) : ScBlock(compiler, BlockKind::Call), callee(callee) {}
    ScCallBlock(const ScCallBlock& from) : ScBlock(from, from.Kind()), callee(from.callee), subrEntry(from.subrEntry) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsCallBlock(); }

    ScBlock* Clone() const override;

    uint32_t callee;  // The subroutine's label.
    ScSubrEntryBlock* subrEntry = nullptr;
    int32_t callDepth = 1;  // Grows as the calls around it are inlined.
};

// Ends the body of a subroutine that the IL reader inlined; that body's returns lead here.
class ScInlineFuncEndBlock : public ScBlock {
public:
    ScInlineFuncEndBlock(ScCompiler* compiler, uint32_t callee)
        : ScBlock(compiler, BlockKind::InlineFuncEnd), callee(callee) {}
    ScInlineFuncEndBlock(const ScInlineFuncEndBlock& from) : ScBlock(from, from.Kind()), callee(from.callee) {}
    static bool IsKindOf(const ScBlock& block) { return block.IsInlineFuncEnd(); }

    ScBlock* Clone() const override;

    uint32_t callee;
};

}  // namespace yub::sc
