/*
 * Frames the lowering of one shader to machine instructions. SetupStage fills compiler.backEnd,
 * then lays out the stage, scans the program, builds a machine block for each IR block and places
 * the user data. The block and instruction lowerings run next, sharing their state through this
 * object, and FinishFunction closes what they had to leave open.
 */
#include "compiler/lower/hwstage/hw_stage_lowering.h"

#include "compiler/ir/block.h"
#include "compiler/lower/hwstage/bindings/user_data_layout.h"
#include "compiler/lower/hwstage/finish/finish_steps.h"
#include "compiler/lower/hwstage/setup/setup_steps.h"
#include "compiler/lower/hwstage/system_inputs.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/isa/generation.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mcpasses/back_end_hooks.h"

namespace yub::sc {

// Members are initialised in the order of their declaration in the header, so arena and client
// must stay declared ahead of the members built from them.
HwStageLowering::HwStageLowering(ScCompiler& owner)
    : compiler(owner),
      cfg(owner.GetCfg()),
      target(owner.Target().AsMachine()),
      client(owner.ClientHwInfo()),
      arena(owner.GetPassArena()),
      values(arena),
      bindings(arena),
      userDataEnd(client.firstUserDataRegister),
      memoryParameters(arena),
      pendingSources(arena),
      pendingPairPhis(arena),
      blocks_(arena) {}

McBlock* HwStageLowering::BlockOf(const ScBlock& block) const {
    return blocks_.ValueAt(block.id);
}

void HwStageLowering::MapBlock(const ScBlock& block, McBlock* lowered) {
    blocks_.At(block.id) = lowered;
}

void HwStageLowering::SetupStage() {
    if (compiler.IsFlagOn(Option::PackedMath)) {
        MarkPairPhis(cfg);
    }

    // Only these generations have a hardware description.
    const uint32_t generation = compiler.Generation();
    // Gen13 and Gen16 are both accepted. Abort does not return, so no back-end object is made for
    // another generation.
    if (generation < ToUnderlying(McGeneration::Gen13) || generation > ToUnderlying(McGeneration::Gen16)) {
        compiler.Abort(ScStatus::UnknownChip);
    }

    // The four steps at the end take only this object and reach the function and the layout
    // through the compiler, so these must exist first.
    compiler.mc = {};
    BackEndState& backEnd = compiler.backEnd;
    backEnd.function = compiler.GetFunctionArena().New<McFunc>(compiler);
    backEnd.hwInfo = compiler.GetFunctionArena().New<McHwInfo>(compiler);
    backEnd.hooks = BackEndHooks::Create(compiler);
    backEnd.layout = ShaderRegLayout::Create(compiler);

    // Numbered again once the passes have removed the exports of outputs that nothing writes.
    if (Stage() == ShaderStage::Pixel) {
        target.CompactColorExports(cfg);
    }
    FillStageLayout(*this);
    ScanProgram(*this);
    BuildMachineBlocks(*this);
    LayoutUserData(*this);
}

void HwStageLowering::FinishFunction() {
    AddMissingOutputs(*this);
    // A phi at a loop head is lowered before the value that comes round the back edge, so its
    // source can be filled only now.
    CompletePendingSources(*this);
    CompletePairPhis(*this);
    PlaceSystemInputs(*this);
    LowerSubroutines(*this);
    if (compiler.IsFlagOn(Option::RewriteOutputsOnMachineCode)) {
        KeepDependenceRoots(*this);
    }
}

}  // namespace yub::sc
