/*
 * Picks the code generator's routine for a block from the block's kind. Kinds that are emitted as
 * nothing but their instructions share one routine, while IF headers, loop headers and jump tables
 * are passed on as their derived type. The switch has no default, so a kind without a case here
 * would fall out of it and emit nothing.
 */
#include "compiler/ir/code_generator.h"
#include "compiler/ir/structured_blocks.h"

namespace yub::sc {

void ScBlock::Emit(ScCodeGenContext& context) {
    ScCodeGenerator& generator = context.generator;
    switch (Kind()) {
    case BlockKind::Simple:
    case BlockKind::Entry:
    case BlockKind::Exit:
    case BlockKind::InlineFuncEnd:
    case BlockKind::Any:
    case BlockKind::Mirror: return generator.EmitInsts(*this);
    case BlockKind::IfHeader: return generator.EmitIfHeader(*As<ScIfHeader>());
    case BlockKind::IfHeaderShort: return generator.EmitIfHeaderS(*As<ScIfHeader>());
    case BlockKind::IfFooter: return generator.EmitIfFooter(*this);
    // The short IF is closed before the footer's instructions go out, so that they land outside
    // it.
    case BlockKind::IfFooterShort: generator.EndIfS(); return generator.EmitInsts(*this);
    case BlockKind::LoopHeader: return generator.EmitLoopHeader(*As<ScLoopHeader>());
    case BlockKind::LoopFooter: return generator.EmitLoopFooter(*this);
    case BlockKind::PostLoopFooter: return generator.EmitPostLoopFooter(*this);
    case BlockKind::Break: return generator.EmitBreak(*this);
    case BlockKind::Continue: return generator.EmitContinue(*this);
    case BlockKind::JumpTable: return generator.EmitJumpTable(*As<ScJumpTable>());
    case BlockKind::JumpTableFooter: return generator.EmitJumpTableFooter(*this);
    case BlockKind::Call: return generator.EmitCallBlock(*this);
    case BlockKind::SubrEntry: return generator.EmitSubrEntry(*this);
    case BlockKind::SubrExit: return generator.EmitSubrExit(*this);
    case BlockKind::Barrier: return generator.EmitBarrier(*this);
    }
}

}  // namespace yub::sc
