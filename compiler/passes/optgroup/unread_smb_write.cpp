// The last write of a scratch buffer's memory state is dead when nothing indexes registers afterwards to read it: an
// indexed register read is the only instruction that looks at the state that such a write leaves.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {

bool RemoveUnreadSmbWrite(ScCfg& cfg) {
    cfg.smbReadSeen = false;
    ScInst* lastWrite = nullptr;
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->IsLoadOp()) {
                cfg.smbReadSeen = true;
                break;
            }
            if (inst->HasFlag(InstFlag::ExternalDst) && inst->DstKind() == OperandKind::Scratch) {
                lastWrite = inst;
            }
        }
    }
    if (cfg.smbReadSeen || !lastWrite) {
        return cfg.smbReadSeen;
    }
    lastWrite->ClearFlag(InstFlag::Root);
    // The geometry stage keeps the entry; only the flag goes.
    if (cfg.compiler.Stage() != ShaderStage::Geometry) {
        cfg.WorkSetRemove(lastWrite);
    }
    lastWrite->Unlink(cfg.KeepsUseLists(), true);
    return false;
}

}  // namespace yub::sc
