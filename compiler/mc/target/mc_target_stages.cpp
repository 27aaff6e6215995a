// The steps that the machine-instruction targets add to a compile.

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/interpolation.h"
#include "compiler/mc/target/stage/setup_steps.h"
#include "compiler/mc/target/translation_rewrites.h"
#include "compiler/passes/stage_exports.h"

namespace yub::sc {
namespace {

void SetUpVertexStage(ScCfg& cfg) {
    ExportPrimitiveId(cfg);
    MergeRtaVpaOutputs(cfg);
    MergeEfIntoEsOutput(cfg);
    PairExitOutputs(cfg);
    // Last, so that the LDS stores are made from the outputs as the steps above leave them.
    if (cfg.Target().VertexFeedsHull()) {
        StoreExitOutputsToLds(cfg);
    }
}

void SetUpDomainStage(ScCfg& cfg) {
    // Done before the other steps, so that they work on a body that has already been duplicated.
    if (cfg.Target().OffchipMode() == TessOffchipMode::Dynamic) {
        DuplicateBodyForLds(cfg);
    }
    ExportPrimitiveId(cfg);
    MergeRtaVpaOutputs(cfg);
    if (cfg.compiler.IsFlagOn(Option::NullWaveWorkaround)) {
        GuardBodyByLdsFlag(cfg);
    }
    PairExitOutputs(cfg);
}

void SetUpGeometryStage(ScCfg& cfg, McTarget& target) {
    // Must come first, since the declarations below depend on which streams it settles on. A
    // shader without multiple streams skips those declarations and goes straight to the vertex
    // count.
    target.SelectStreams();
    if (cfg.HasFlag(CfgFlag::MultipleStreams)) {
        target.DeclareSelectedStreams();
        AssignStoresToStreams(cfg);
    }
    CountEmittedVertices(cfg);
}

void SetUpPixelStage(ScCfg& cfg) {
    BuildPixelSpecialInputs(cfg);
    SeparatePrimitiveIdInput(cfg);
    ConvertDepthExport(cfg);
    PackExportPair(cfg);
    MergeDepthStencilMaskOutputs(cfg);
    SeparateSampleIndexInput(cfg);
    PairInterpolatedInputs(cfg);
}

}  // namespace

// The stage's own steps run first, so the four common steps at the end also cover the instructions
// that those add. Compute and hull shaders get only the common steps.
void McTarget::AfterIlTranslation(ScCfg& cfg) {
    switch (compiler_.Stage()) {
    case ShaderStage::Vertex: SetUpVertexStage(cfg); break;
    case ShaderStage::Domain: SetUpDomainStage(cfg); break;
    case ShaderStage::Geometry: SetUpGeometryStage(cfg, *this); break;
    case ShaderStage::Pixel: SetUpPixelStage(cfg); break;
    case ShaderStage::Compute:
    case ShaderStage::Hull: break;
    }
    OrderKills(cfg);
    SplitSharedMemoryAccesses(cfg);
    AddDescriptorOperands(cfg);
    SubstituteClientConstants(cfg);
}

// Only the rasteriser needs a whole position. It gets (0, 0, 0, 1) from a shader that writes none.
void McTarget::CompletePositionExport(ScInst* positionExport, ScCfg& cfg) {
    if (!FeedsRasterizer()) {
        return;
    }
    if (!positionExport) {
        positionExport = cfg.valueTable->GetOrCreate(OperandKind::PositionExport, 0)->GetInterfaceInst();
        // The shader wrote no position, so this made-up one must not turn up in the stream output.
        positionExport->EditPayload().io.outputFlags.Set(OutputFlag::NoStreamOut);
    }
    // Runs for the shader's own export too, not just for one made above.
    FillPositionChannels(*positionExport);
}

void McTarget::LowerInputInterpolation(ScCfg& cfg) {
    LowerInterpolatedInputUses(cfg);
    LowerAttributeEvaluations(cfg);
}

ScInst* McTarget::ConstFileDeclaration() {
    // A reference to the cached pointer, so that the assignment below updates the cache. The
    // declaration is made again if it has been unlinked since the last call, and callers therefore
    // get one that is in the program.
    ScInst*& declaration = shader.constFileDeclaration;
    if (!declaration || !declaration->IsLinked()) {
        declaration = ScInst::Create(IrOp::DeclareResource, &compiler_);
        declaration->SetOperandNumKind(0, ConstFileBuffer(), OperandKind::ConstBuffer);
        declaration->EditPayload().resource.number = ConstFileBuffer();
        compiler_.GetCfg().entryBlock->AppendInst(declaration);
    }
    return declaration;
}

ScCodeGenerator* McTarget::CreateCodeGenerator() {
    // Allocated in the pass arena, so the caller must not delete it or use it after that arena is
    // released.
    return compiler_.GetPassArena().New<HwStageLowering>(compiler_);
}

void McTarget::EmitShader() {
    compiler_.GetLayout().Build(compiler_.Output());
}

}  // namespace yub::sc
