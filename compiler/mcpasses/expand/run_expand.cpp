// The walk of an expansion pass, and the lookup of its dispatch tables.

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/dispatch.h"
#include "compiler/mcpasses/expand/expand_visitor.h"
#include "compiler/passes/dominators/mc_dominators.h"

namespace yub::sc {

McExpandVisitor::McExpandVisitor(ScCompiler& compiler) : compiler(compiler), hwInfo(compiler.GetHwInfo()) {}

// Both ranges fetch the next element before they hand out the current one, so an expansion may unlink its
// instruction or move it, with what follows it, into a block of its own; blocks that it makes are not walked.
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

bool DispatchExpansion(McExpandVisitor& visitor, McInst& inst, std::span<const McExpandRoute> routes) {
    for (const McExpandRoute& route : routes) {
        if (!inst.Is(route.opcode)) {
            continue;
        }
        if (route.gate == McGate::WithoutEncoding && visitor.hwInfo.HasHwOpcode(route.opcode)) {
            return false;
        }
        route.expand(visitor, inst);
        visitor.changed = true;
        return true;
    }
    return false;
}

}  // namespace yub::sc
