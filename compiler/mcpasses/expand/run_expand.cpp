#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/expand/expand_visitor.h"
#include "compiler/passes/dominators/mc_dominators.h"

namespace yub::sc {

McExpandVisitor::McExpandVisitor(ScCompiler& compiler) : compiler(compiler), hwInfo(compiler.GetHwInfo()) {}

McEarlyExpandVisitor* McEarlyExpandVisitor::Create(ScCompiler& compiler) {
    return compiler.GetPassArena().New<McEarlyExpandVisitor>(compiler);
}

McInst* McExpandInst(ScCompiler& compiler, McOp opcode) {
    McInst* inst = CreateMcInst(compiler, opcode);
    inst->SetDst(0, McOperandKind::VirtualVector, NewRegNumber(compiler, McOperandKind::VirtualVector), 4);
    return inst;
}

bool RunExpandVisitor(McFunc& func, McExpandVisitor& visitor) {
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            inst->Accept(visitor);
        }
    }
    if (!visitor.changed) {
        return false;
    }
    ComputeDominators(func);
    return true;
}

}  // namespace yub::sc
