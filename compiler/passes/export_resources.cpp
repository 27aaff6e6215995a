/*
 * Runs the target's stage passes and, on a VLIW target, the relocation of inputs, then ties the
 * exit block's exports to two fresh resource instructions that count them.
 */
#include "compiler/passes/export_resources.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/input_relocation.h"

namespace yub::sc {
namespace {

ScInst* AddResource(ScCfg& cfg, IrOp opcode, OperandKind kind) {
    ScInst* resource = ScInst::Create(opcode, &cfg.compiler);
    resource->SetOperandNumKind(0, 0, kind);
    // At the top, so that both resources stand ahead of the exports that take them as a source.
    cfg.exitBlock->InsertInstAtTop(resource);
    return resource;
}

}  // namespace

bool IsPositionLike(OperandKind kind) {
    using enum OperandKind;
    return kind == PositionExport || kind == PointSizeExport || kind == EdgeFlagExport || kind == ClipDistance ||
           kind == CullDistance;
}

void BindExportResources(ScCfg& cfg) {
    const ScCompiler& compiler = cfg.compiler;
    cfg.Target().RunStageTargetPasses(cfg);
    if (cfg.Target().IsVliw() && compiler.AttemptRow().relocateInputs) {
        RelocateInputsToScratch(cfg);
    }

    const IrOp opcode = compiler.Stage() == ShaderStage::Pixel ? IrOp::ColorResource : IrOp::ParameterResource;
    ScInst* parameters = cfg.exports.icResourceInst = AddResource(cfg, opcode, OperandKind::ParameterResource);
    ScInst* positions = cfg.exports.pResourceInst =
        AddResource(cfg, IrOp::PositionResource, OperandKind::PositionResource);
    for (ScInst* inst : cfg.exitBlock->Insts()) {
        if (inst->IsExportLike()) {
            // Parameters and colours share the second resource; its opcode alone tells a pixel
            // shader from the other stages.
            ScInst* resource = IsPositionLike(inst->DstKind()) ? positions : parameters;
            inst->PushSrcDef(resource);
            ++resource->EditPayload().immediate;
        }
    }
    for (ScInst* resource : {positions, parameters}) {
        // Turns the count into the number less one: three exports give 2 and one gives 0. Without
        // exports the clamp makes 0 of -1, so none and one look alike here.
        resource->EditPayload().immediate = std::max(resource->Payload().immediate - 1, 0);
    }
    cfg.flags.Set(CfgFlag::ExportResourcesBound);
}

}  // namespace yub::sc
