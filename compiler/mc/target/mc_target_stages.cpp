// The steps that the machine-instruction targets add to a compile.

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/target/mc_target.h"
#include "support/not_built.h"

namespace yub::sc {

void McTarget::DeclareInterfaceVar(const InterfaceDecl&) {
    NOT_BUILT("interface declarations");
}

void McTarget::DeclareStreamOutput(uint32_t, const InterfaceDecl&) {
    NOT_BUILT("stream output declarations");
}

ScInst* McTarget::ConstFileDeclaration() {
    return NOT_BUILT("the declaration of the constant file's buffer");
}

ScInst* McTarget::LowerInterpolatedInput(ScInst&, int32_t) {
    return NOT_BUILT("interpolating an input into a temporary");
}

void McTarget::AfterIlTranslation(ScCfg&) {
    NOT_BUILT("the stage set-up of the IR");
}

void McTarget::CompletePositionExport(ScInst*, ScCfg&) {
    NOT_BUILT("completing the position export");
}

void McTarget::CompactColorExports(ScCfg&) {
    NOT_BUILT("renumbering the colour exports");
}

void McTarget::LowerInputInterpolation(ScCfg&) {
    NOT_BUILT("input interpolation lowering");
}

void McTarget::RunStageTargetPasses(ScCfg&) {
    NOT_BUILT("stage input assignment");
}

void McTarget::LateLowering(ScCfg&) {
    NOT_BUILT("finishing the attribute evaluations");
}

ScCodeGenerator* McTarget::CreateCodeGenerator() {
    return compiler_.GetPassArena().New<HwStageLowering>(compiler_);
}

void McTarget::EmitShader() {
    compiler_.GetLayout().Build(compiler_.Output());
}

}  // namespace yub::sc
