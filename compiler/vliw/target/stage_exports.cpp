// What the VLIW targets do with the outputs and the fixed inputs of a stage once the program is translated.

#include "compiler/passes/stage_exports.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/stage/editing.h"
#include "compiler/mc/target/stage/setup_steps.h"
#include "compiler/mc/target/translation_rewrites.h"
#include "compiler/passes/export_resources.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

// Where the client asks that scattered writes keep to the pixels still alive, what a discard leaves is read by the
// next discard and, through global memory, by every access of it after the discard: so no write to global memory
// moves ahead of a discard before it, and the write's valid-pixel mode sees the discard's result.
void OrderGlobalMemoryAfterKills(ScCfg& cfg) {
    if (!cfg.compiler.IsFlagOn(Option::ValidPixelModeForScatter)) {
        return;
    }
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (!inst->IsLinked() || !inst->HasOpFlag(OpFlag::Kill) || inst->DstKind() != OperandKind::Kill) {
                continue;
            }
            ScOperand* kills = inst->GetDst();
            InstCursor::After(*inst).Emit(IrOp::Project, IrReg(OperandKind::GlobalMemory, 0), {IrSrc(kills)});
            PushBoundSrc(*inst, kills);
        }
    }
}

}  // namespace

// Only the rasteriser needs a whole position. It gets (0, 0, 0, 1) from a shader that writes none.
void VliwTarget::CompletePositionExport(ScInst* positionExport, ScCfg& cfg) {
    if (!FeedsRasterizer()) {
        return;
    }
    if (!positionExport) {
        positionExport = cfg.valueTable->GetOrCreate(OperandKind::PositionExport, 0)->GetInterfaceInst();
        positionExport->EditPayload().io.outputFlags.Set(OutputFlag::NoStreamOut);
    }
    FillPositionChannels(*positionExport);
}

// The rasteriser takes the point size and the two array indices in one export, and the depth block the depth, the
// stencil value and the sample mask in another; the export words tell what each carries by the channels it writes.
void VliwTarget::AfterIlTranslation(ScCfg& cfg) {
    switch (compiler_.Stage()) {
    case ShaderStage::Vertex:
        Stage0Hook(cfg);
        LowerSpecialInsts(cfg);
        MergeRtaVpaOutputs(cfg);
        MergeEfIntoEsOutput(cfg);
        break;
    case ShaderStage::Pixel:
        FixPixelInputs(cfg);
        LowerSpecialInsts(cfg);
        Stage1HookB(cfg);
        MergeDepthStencilMaskOutputs(cfg);
        SeparateSampleIndexInput(cfg);
        break;
    case ShaderStage::Geometry:
        ClearStage2Word();
        if (cfg.HasFlag(CfgFlag::MultipleStreams)) {
            Stage2HookB();
            ResolveOpcode273(cfg);
        }
        Stage2HookA();
        EmitStage2Setup(cfg);
        break;
    case ShaderStage::Hull: Stage4Hook(); break;
    case ShaderStage::Domain:
        Stage5Hook();
        MergeRtaVpaOutputs(cfg);
        break;
    default: break;
    }
    AfterIlStageHook();
    if (IsStage0ModeB()) {
        Stage0ModeBHook();
    }
    OrderGlobalMemoryAfterKills(cfg);
    SubstituteClientConstants(cfg);
    SplitSharedMemoryAccesses(cfg);
}

// A vertex shader whose client asks for it passes the primitive id on, in x of one more output after all that the
// shader declares; a pixel shader whose client says so reads it from there.
void VliwTarget::LowerSpecialInsts(ScCfg& cfg) {
    if (ReadsPassedPrimitiveId()) {
        ReadPrimitiveIdFromStageBefore(cfg);
        return;
    }
    if (!PassesPrimitiveId()) {
        return;
    }
    AddPrimitiveIdOutput(cfg);
}

void VliwTarget::RunStageTargetPasses(ScCfg& cfg) {
    switch (compiler_.Stage()) {
    case ShaderStage::Vertex: AssignSpecialRegs(cfg); [[fallthrough]];
    case ShaderStage::Domain: return ScanStageExports(cfg);
    case ShaderStage::Pixel: return AssignStageInputs(cfg);
    default: return;
    }
}

// Notes the outputs that go with the position, and where the outputs are indexed, gives every export but the
// position-like ones its slot by the number that the shader declared it with.
void VliwTarget::ScanStageExports(ScCfg& cfg) {
    for (ScInst* output : cfg.exitBlock->Insts()) {
        if (!output->IsExportLike()) {
            continue;
        }
        for (int c = 0; c < kNumChannels && output->writeMask.Writes(c); ++c) {
            const Semantic semantic = output->Payload().io.tags[c].semantic;
            stageFacts_.writesPointSize |= semantic == Semantic::PointSize;
            stageFacts_.writesRenderTargetIndex |= semantic == Semantic::RenderTargetIndex;
            stageFacts_.writesViewportIndex |= semantic == Semantic::ViewportIndex;
        }
    }
    stageFacts_.writesMiscExport =
        stageFacts_.writesPointSize || stageFacts_.writesRenderTargetIndex || stageFacts_.writesViewportIndex;
    if (!cfg.io.ioFlags.HasAny({IoFlag::VaryingsLoopIndexed, IoFlag::VaryingsIndexed})) {
        return;
    }
    for (ScInst* output : cfg.exitBlock->Insts()) {
        if (output->IsExportLike() && !IsPositionLike(output->DstKind())) {
            output->SetOperandNumKind(0, output->Payload().io.declaredNumber, OperandKind::Slot);
        }
    }
}

// The vertex inputs take the free registers from r1 up, in the order of their declarations.
void VliwTarget::AssignSpecialRegs(ScCfg& cfg) {
    int32_t reg = 1;
    for (ScInst* input : cfg.entryBlock->Insts()) {
        if (!input->Is(IrOp::VertexInput) || input->HasFlag(InstFlag::FixedRegister)) {
            continue;
        }
        while (reg < RegisterCount() && !cfg.freeRegs->TestBit(reg)) {
            ++reg;
        }
        if (reg >= RegisterCount()) {
            compiler_.Abort(ScStatus::TooManyInputs);
        }
        cfg.freeRegs->ClearBit(reg);
        cfg.flags.Set(CfgFlag::RegisterTaken);
        input->SetOperandNumKind(0, reg, input->DstKind());
        input->SetFlag(InstFlag::FixedRegister);
    }
}

}  // namespace yub::sc
