#include "compiler/il/non_local_values.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {
namespace {

ScInst* InputLayoutInst(const ScCfg& cfg) {
    switch (cfg.compiler.Stage()) {
    case ShaderStage::Vertex: return cfg.io.vertexInputLayoutInst;
    case ShaderStage::Pixel: return cfg.io.pixelInputLayoutInst;
    case ShaderStage::Geometry: return cfg.io.geometryInputLayoutInst;
    default: return nullptr;
    }
}

bool ReadsIndexedInput(const ScInst& inst) {
    if (inst.HasOpFlag(OpFlag::Project)) {
        return inst.DstKind() == OperandKind::TempIndexed && !inst.Payload().indexOnly;
    }
    return inst.Is(IrOp::LoopIndex) && inst.DstKind() == OperandKind::InputLoopIndexed;
}

void MarkNonLocal(ScCfg& cfg, ScOperand& value) {
    cfg.nonLocalTemps->SetBit(value.tempIndex);
    value.flags.Set(ValueFlag::NonLocal);
}

// `lastWriter` has, for each temporary, the last block so far to write it.
void ScanInstReads(ScCfg& cfg, const ScInst& inst, std::span<const ScBlock*> lastWriter) {
    for (int index : inst.SrcIndices()) {
        ScOperand* value = inst.SrcValue(index);
        if (!value) {
            continue;
        }
        if (value->tempIndex >= 0) {
            const bool isStoredData = index == 1 && inst.HasOpFlag(OpFlag::IndexedStore);
            if (isStoredData || lastWriter[value->tempIndex] != inst.block) {
                MarkNonLocal(cfg, *value);
            }
        } else if (value->kind == OperandKind::Memory) {
            cfg.readsMemValue = true;
            value->flags.Set(ValueFlag::NonLocal);
        }
    }
    const ScOperand* written = inst.HasDst() && !inst.HasFlag(InstFlag::ExternalDst) ? inst.GetDst() : nullptr;
    if (written && written->tempIndex >= 0) {
        lastWriter[written->tempIndex] = inst.block;
    }
}

}  // namespace

void FindNonLocalValues(ScCfg& cfg) {
    ScCompiler& compiler = cfg.compiler;
    const uint32_t size = std::max(compiler.ir.nextValueId, static_cast<uint32_t>(compiler.ir.nextTempIndex));
    cfg.nonLocalTemps = BitSet::Create(cfg.arena, size);
    const auto lastWriter = compiler.GetPassArena().NewArray<const ScBlock*>(size);
    const ScInst* layout = InputLayoutInst(cfg);

    ScBlock* function = nullptr;
    for (ScBlock* block : cfg.Blocks()) {
        function = block->As<ScFunctionEntry>() ? block : function;
        block->scopeRoot = function;
        for (ScInst* inst : block->Insts()) {
            if (layout && ReadsIndexedInput(*inst)) {
                inst->PushSrc(layout->GetDst());
            }
            ScanInstReads(cfg, *inst, lastWriter);
        }
    }
}

}  // namespace yub::sc
