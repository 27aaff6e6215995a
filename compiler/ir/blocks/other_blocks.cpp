// Jump tables, barriers, subroutines and the blocks of fetch hoisting.

#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"

namespace yub::sc {

ScJumpTable::ScJumpTable(ScCompiler* compiler, ScInst* switchInst)
    : ScBlock(compiler, BlockKind::JumpTable), switchInst(switchInst), cases(GetArena()) {
    AppendInst(switchInst);
}

// The case list is cut or grown to one entry for each of the source's successors. `switchInst` is
// not taken over, as it belongs to the source block.
ScJumpTable::ScJumpTable(const ScJumpTable& from) : ScBlock(from, from.Kind()), cases(from.cases) {
    cases.Resize(from.succs.Size());
}

ScBlock* ScJumpTable::Clone() const {
    return GetArena().New<ScJumpTable>(*this);
}

ScBlock* ScJumpTableFooterBlock::Clone() const {
    return GetArena().New<ScJumpTableFooterBlock>(*this);
}

ScBlock* ScJumpTableFooterBlock::StructureHeader() const {
    return header;
}

BarrierBlock::BarrierBlock(ScCompiler* compiler, ScInst* barrierInst)
    : ScBlock(compiler, BlockKind::Barrier), barrierInst(barrierInst) {
    AppendInst(barrierInst);
}

ScBlock* BarrierBlock::Clone() const {
    return GetArena().New<BarrierBlock>(*this);
}

void ScAnyBlock::RemoveInput(ScInst* inst) {
    inputs.RemoveIf([inst](const ScInst* input) { return input == inst; });
}

void ScAnyBlock::RemoveOutput(ScInst* inst) {
    outputs.RemoveIf([inst](const ScInst* output) { return output == inst; });
}

// Walks up the dominators from the exit, so the marked blocks are those that every path to the
// exit passes through. The `idom` links must be current, and marks from an earlier run are not
// cleared. The entry is marked after the loop, and so gets its flag even when there is no exit.
void ScSubrEntryBlock::MarkStructure() {
    for (ScBlock* block = subrExit; block && block != this; block = block->idom) {
        block->SetFlag(BlockFlag::DominatesSubrExit);
    }
    SetFlag(BlockFlag::DominatesSubrExit);
}

ScBlock* ScCallBlock::Clone() const {
    return GetArena().New<ScCallBlock>(*this);
}

ScBlock* ScInlineFuncEndBlock::Clone() const {
    return GetArena().New<ScInlineFuncEndBlock>(*this);
}

}  // namespace yub::sc
