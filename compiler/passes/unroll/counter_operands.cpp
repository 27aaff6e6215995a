/*
 * Rewrites operands that are addressed through the loop counter. MaterializeLoopIndexReads goes
 * over a block before it is copied, so that the copies inherit its loads, and ResolveRelativeSrcs
 * then gives each copy its own registers for a known counter. Both handle the linked form, where
 * operands point at defining instructions, and the value form, where they must be bound to values.
 */
#include "compiler/passes/unroll/counter_operands.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

void LoadThroughIndex(ScInst& inst, int index) {
    ScCfg& cfg = *inst.Cfg();
    const int32_t buffer = cfg.Target().ConstFileBuffer();
    ScInst* load = ScInst::Create(IrOp::LoadConstant, &cfg.compiler);
    load->EditPayload().resource.number = buffer;
    if (!load->srcPos.IsSet()) {
        load->srcPos = inst.srcPos;
    }
    inst.block->InsertInstBefore(&inst, load);
    if (cfg.IsDefLinked()) {
        load->SetFreshTempDst();
        load->SetSrc1FromDef(cfg.Target().ConstFileDeclaration());
        // The load takes over the old operand before the instruction is pointed at the load; the
        // other way round, the load would read itself.
        load->ReplaceOperandDef(2, inst.GetOperandDef(index));
        inst.ReplaceOperandDef(index, load);
        load->SetUseCount(1);
    } else {
        load->SetDst(cfg.NewTemp());
        load->SetOperand(1, cfg.valueTable->GetOrCreate(OperandKind::ConstBuffer, buffer));
        load->SetOperand(2, inst.SrcValue(index));
        load->BindOperands();
        inst.ReleaseSrc(index);
        inst.SetOperand(index, load->GetDst());
        load->GetDst()->AddUser(index, &inst);
    }
}

OperandKind DirectKind(const ScCfg& cfg, IndexedFile file) {
    switch (file) {
    case IndexedFile::Const: return OperandKind::FloatConst;
    case IndexedFile::Output: return cfg.io.varyingKind;
    case IndexedFile::Input:
        return cfg.compiler.Stage() == ShaderStage::Pixel ? cfg.io.varyingKind : OperandKind::VertexInput;
    default: return OperandKind::Temp;
    }
}

// Whether it did so.
bool ResolveOperand(ScInst& inst, int index, int32_t counter) {
    const OperandKindInfo& info = inst.OperandIndexInfo(index);
    if (info.indexRole != IndexRole::LoopCounter || info.kind == OperandKind::LoopCounter) {
        return false;
    }
    const OperandKind kind = DirectKind(*inst.Cfg(), info.indexedFile);
    // The operand's own index is the offset: index 4 with a counter of 7 names register 11.
    // Operand 0 is the destination and keeps its index in the instruction.
    const int32_t number = (index == 0 ? inst.dstIndex : inst.OperandRegIndex(index)) + counter;
    if (index > 0) {
        inst.BindSrcNumber(index, kind, number);
    } else {
        inst.Dst().value = nullptr;
        inst.SetOperandNumKind(0, number, kind);
    }
    return true;
}

}  // namespace

bool HasCounterOperands(const ScLoopHeader& loop) {
    return !loop.isRep && !loop.noCounter;
}

void MaterializeLoopIndexReads(ScBlock& block) {
    const TargetRoot& target = block.cfg->Target();
    if (target.HasLoopRelativeAddressing()) {
        return;
    }
    // The constant file must lie below the tables of descriptors.
    if (target.ConstFileBuffer() >= kResourceTableBuffer) {
        block.compiler->Abort(ScStatus::InvalidProgram);
    }
    for (ScInst* inst : block.Insts()) {
        for (int i : inst->SrcIndices()) {
            // In the value form a load made here holds the counter-addressed operand itself, so
            // without the exemption for loads it would be wrapped again.
            if (inst->SrcKind(i) == OperandKind::ConstLoopIndexed && !inst->Is(IrOp::LoadConstant)) {
                LoadThroughIndex(*inst, i);
            }
        }
    }
}

void ResolveRelativeSrcs(ScInst& inst, int32_t counter) {
    if (inst.HasOpFlag(OpFlag::LoopIndex)) {
        return;
    }
    bool changed = false;
    // Starts at 0, so the destination is resolved too. The values are bound once, after all
    // operands have their new numbers.
    for (int i = 0; i <= inst.srcCount; ++i) {
        changed |= ResolveOperand(inst, i, counter);
    }
    if (changed && !inst.Cfg()->IsDefLinked()) {
        inst.BindOperands();
    }
}

}  // namespace yub::sc
