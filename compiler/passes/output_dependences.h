#pragma once

#include "compiler/ir/block.h"

namespace yub::sc {

// Flags the instructions and blocks that decide the position-like outputs, and the outputs that a later stage computes
// those from: InstFlag::FeedsOutput and BlockFlag::FeedsOutput. No flag is ever cleared.
void MarkOutputDependences(ScCfg& cfg);

// Flags all that some instructions depend on: the definitions of their sources, and the conditions, loops, jumps and
// calls that decide whether they run.
class DependenceMarker {
public:
    DependenceMarker(Arena& arena, InstFlag instFlag, BlockFlag blockFlag)
        : instFlag_(instFlag), blockFlag_(blockFlag), insts_(arena), blocks_(arena) {}

    // Takes null too.
    void Mark(ScInst* inst);
    // What the instruction depends on is marked, but not the instruction.
    void StartFrom(ScInst* inst) { insts_.PushBack(inst); }
    void MarkDependences();

private:
    void Mark(ScBlock* block);
    void MarkIfConditional(ScBlock* block);
    void VisitInst(const ScInst& inst);
    void VisitBlock(const ScBlock& block);

    const InstFlag instFlag_;
    const BlockFlag blockFlag_;
    ArenaVector<ScInst*> insts_;
    ArenaVector<ScBlock*> blocks_;
};

}  // namespace yub::sc
