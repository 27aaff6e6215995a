// Where a geometry shader's stores land in its ring: each lane's ring holds the vertices it emits one after another,
// and a store writes the place of the vertex that the next emit sends on.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/stage/editing.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

constexpr int kIndexSrc = 2;

bool IsEmitOrStore(const ScInst& inst) {
    return inst.Is(IrOp::EmitVertex, IrOp::EmitThenCut, IrOp::StoreGeometryOutput);
}

}  // namespace

uint32_t VliwTarget::RingVertexCapacity(const ScCfg& cfg) {
    return cfg.geometry.chainLimit + 1;
}

// A counter of the ring's registers starts at 0 and moves on by a vertex after every emit; a store adds it to the
// index of the register it writes. Past the declared maximum the counter stays at the spare vertex after the last,
// which no emit sends on, so that the stores of the emits that the draw drops write nothing that is read.
void VliwTarget::EmitStage2Setup(ScCfg& cfg) {
    const ArenaVector<ScInst*> insts = CollectInsts(cfg, IsEmitOrStore);
    uint32_t stride = RingItemRegisters();
    for (const ScInst* inst : insts) {
        if (inst->Is(IrOp::StoreGeometryOutput) && inst->Payload().io.declaredNumber >= 0) {
            stride = std::max(stride, static_cast<uint32_t>(inst->Payload().io.declaredNumber) + 1);
        }
    }
    geometryItemRegisters_ = stride;
    const IrChannel counter = IrBuilder(cfg, cfg.entryBlock).Compute(IrOp::Mov, {uint32_t{0}});
    const uint32_t spare = stride * (RingVertexCapacity(cfg) - 1);
    for (ScInst* inst : insts) {
        if (!inst->IsLinked()) {
            continue;
        }
        if (!inst->Is(IrOp::StoreGeometryOutput)) {
            InstCursor at = InstCursor::After(*inst);
            const IrChannel next = at.Compute(IrOp::AddI32, {counter, stride});
            at.Emit(IrOp::MinU32, counter, {next, spare});
            continue;
        }
        if (inst->srcCount < kIndexSrc) {
            inst->srcCount = kIndexSrc;
            RebindSrc(*inst, kIndexSrc, counter);
        } else {
            const IrChannel index =
                InstCursor::Before(*inst).Compute(IrOp::AddI32, {IrSrc(inst->Src(kIndexSrc)).X(), counter});
            RebindSrc(*inst, kIndexSrc, index);
        }
    }
}

}  // namespace yub::sc
