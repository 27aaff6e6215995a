/*
 * Builds the IR in four steps over one shared ScCfg: translation fills it, stage set-up adds
 * exports, control flow is restructured, and operands and registers are completed last. Each step
 * works on the graph as the one before left it, so their order matters. The compiler is notified
 * by name after each of the first three.
 */
#include "compiler/passes/build_from_il.h"

#include "compiler/core/pass_observer.h"
#include "compiler/il/non_local_values.h"
#include "compiler/il/translator.h"
#include "compiler/passes/interface_registers.h"
#include "compiler/passes/scratch_lowering.h"
#include "compiler/passes/stage_exports.h"
#include "compiler/passes/structure/early_exits.h"
#include "compiler/passes/structure/subroutines.h"
#include "compiler/passes/structure/unwrap_loops.h"
#include "compiler/passes/unroll/unroll_loops.h"

namespace yub::sc {
namespace {

void Translate(ScCfg& cfg, IlReader& reader) {
    cfg.Initialize();
    cfg.Target().BeforeIlTranslation();
    IlTranslator(cfg.compiler, reader).Translate();
    if (cfg.compiler.IsFlagOn(Option::EnableRefactoring)) {
        cfg.flags.Set(CfgFlag::RefactoringAllowed);
    }
}

void CompleteStage(ScCfg& cfg) {
    cfg.Target().AfterIlTranslation(cfg);
    // Stages that can feed the rasterizer get their position export completed and pixel shaders a
    // default export; compute and hull get neither.
    switch (cfg.compiler.Stage()) {
    case ShaderStage::Vertex:
    case ShaderStage::Geometry:
    case ShaderStage::Domain: cfg.Target().CompletePositionExport(cfg.exports.positionExportInst, cfg); break;
    case ShaderStage::Pixel: AddDefaultPixelExport(cfg); break;
    case ShaderStage::Compute:
    case ShaderStage::Hull: break;
    }
    SplitExitExports(cfg);
}

void CompleteOperands(ScCfg& cfg) {
    AddImplicitOperands(cfg);
    AssignPixelInputRegs(cfg);
    AssignVertexInputRegs(cfg);
    ApplyRegisterBases(cfg);
    // Runs after the pixel input registers are assigned and the register bases applied, and for no
    // other stage.
    if (cfg.compiler.Stage() == ShaderStage::Pixel) {
        cfg.Target().LowerInputInterpolation(cfg);
    }
    cfg.Target().IgnoreCfg(cfg);
    LowerScratchOps(cfg);
    FindNonLocalValues(cfg);
}

}  // namespace

void BuildFromIl(ScCfg& cfg, IlReader& reader) {
    Translate(cfg, reader);
    cfg.compiler.AfterPass("read-il", CodeForm::Ir);
    CompleteStage(cfg);
    cfg.compiler.AfterPass("set-up-stage", CodeForm::Ir);
    StructureControlFlow(cfg);
    cfg.compiler.AfterPass("structure", CodeForm::Ir);
    CompleteOperands(cfg);
}

void StructureControlFlow(ScCfg& cfg) {
    const ScCompiler& compiler = cfg.compiler;
    EliminateReturns(cfg);
    ProcessSubroutines(cfg);
    if (compiler.UsesMachineBackEnd()) {
        GuardCallDepth(cfg);
    }
    if (compiler.IsFlagOn(Option::EliminateContinues)) {
        EliminateContinues(cfg);
    }
    const bool eliminatesBreaks = compiler.IsFlagOn(Option::EliminateBreaks);
    if (eliminatesBreaks) {
        EliminateBreaks(cfg);
    }
    UnwrapSingleIterationLoops(cfg);
    // UnrollLoops stands first so that it runs whatever the options say. Breaks are eliminated a
    // second time only if it reports a change and both options are on, since copies of a loop body
    // with exits can bring breaks the first pass did not see.
    if (UnrollLoops(cfg) && eliminatesBreaks && compiler.IsFlagOn(Option::UnrollLoopsWithExits)) {
        EliminateBreaks(cfg);
    }
}

}  // namespace yub::sc
