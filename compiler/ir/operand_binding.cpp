// Ties operand records, which start out as a kind and a number, to their value objects, and unties them again.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {
namespace {

ScOperand* ValueOf(ScCfg& cfg, const OperandRecord& record) {
    return record.value ? record.value : cfg.valueTable->GetOrCreate(record.kind, record.number);
}

ScOperand* CarrierOf(ScOperand* value, WriteMask mask) {
    ScOperand* carrier = value->ResolveForMask(mask);
    return carrier ? carrier : value;
}

void BindDestination(ScCfg& cfg, ScInst& inst) {
    ScOperand* named = ValueOf(cfg, inst.Dst());
    ScOperand* written = CarrierOf(named, inst.writeMask);
    written->AddRef(&inst);
    inst.SetDst(written);

    ScInst* output = written != named ? named->GetInterfaceInst() : nullptr;
    if (!output) {
        return;
    }
    // A geometry shader passes an output on for every vertex, so not from the exit block.
    if (cfg.compiler.Stage() == ShaderStage::Geometry) {
        if (output->block) {
            output->RemoveFromList();
        }
        inst.block->InsertInstAfter(&inst, output);
    }
    if (named->IsExport()) {
        output->srcPos = kSyntheticPos;
    }
}

void BindIlLiteral(ScCfg& cfg, ScInst& inst, int index) {
    const int32_t number = inst.Src(index).number;
    const LiteralValueRef literal = cfg.literalValues.Find(number);
    if (!literal.value) {
        cfg.compiler.Abort(ScStatus::UndeclaredLiteral, number);
    }
    inst.SetOperand(index, literal.value);
    inst.SetSrcSwizzle(index, SwizzleCompose(literal.swizzle, inst.GetSrcSwizzle(index)));
}

void BindSource(ScCfg& cfg, ScInst& inst, int index) {
    OperandRecord& src = inst.Src(index);
    if (src.kind == OperandKind::Literal && src.number >= 0) {
        BindIlLiteral(cfg, inst, index);
        return;
    }
    if (src.def && !src.value && src.kind >= OperandKind::Unset) {
        return;  // Named by its definition alone.
    }
    if (src.kind == OperandKind::SpriteCoord) {
        src.number = cfg.compiler.NextNegativeId();
    }
    ScOperand* value = CarrierOf(ValueOf(cfg, src), kWriteNone);
    value->AddUser(index, &inst);
    inst.SetOperand(index, value);
}

}  // namespace

void ScInst::BindOperands() {
    if (HasDst()) {
        BindDestination(*Cfg(), *this);
    }
    for (int index : SrcIndices()) {
        BindSource(*Cfg(), *this, index);
    }
}

void ScCfg::DropSourceValues() {
    for (ScBlock* block : Blocks()) {
        for (ScInst* inst : block->Insts()) {
            // The keys name the values that go now, and live in the pass arena, which goes after this pass.
            inst->vnKeys = {};
            if (inst->IsPhi()) {
                continue;
            }
            for (int index : inst->SrcIndices()) {
                inst->SetOperandNumKind(index, -1, OperandKind::None);
                inst->Src(index).value = nullptr;
            }
        }
    }
    valueTable->DestroyAll();
    flags.Set(CfgFlag::ValuesDropped);
}

}  // namespace yub::sc
