// The machine path between the SSA construction and the back end: the passes over the IR, and its lowering. Afterwards
// the machine function exists and the IR is gone.

#include "compiler/core/driver/shared_passes.h"
#include "compiler/emit/debug/debug_info.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/code_generator.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/func.h"
#include "compiler/passes/channels/channel_passes.h"
#include "compiler/passes/fetches/place_fetches.h"
#include "compiler/passes/schedule_blocks.h"
#include "compiler/passes/scratch_lowering.h"

namespace yub::sc {
namespace {

bool HasIfOrRepeat(const ScCfg& cfg) {
    for (const ScBlock* block : cfg.Blocks()) {
        const ScLoopHeader* loop = block->As<ScLoopHeader>();
        if (block->IsIfHeader() || (loop && loop->isRep)) {
            return true;
        }
    }
    return false;
}

// Simple programs this short gain nothing from the peephole pass.
bool IsSmallShader(const ScCompiler& compiler) {
    constexpr int32_t kSmallPixelShader = 5;
    constexpr int32_t kSmallVertexShader = 20;
    const ScCfg& cfg = compiler.GetCfg();
    const bool small = (compiler.Stage() == ShaderStage::Pixel && cfg.loweredInstCount < kSmallPixelShader) ||
                       (compiler.Stage() == ShaderStage::Vertex && cfg.loweredInstCount < kSmallVertexShader);
    return small && !HasIfOrRepeat(cfg);
}

}  // namespace

void ScCompiler::RunOptPasses() {
    const PassRunner passes(*this, CodeForm::Ir);
    if (IsFlagOn(Option::SplitChannels)) {
        RunChannelPasses(*this, false, false);
        passes.RunKeepingArenaIf(Option::PackedMath, "pair-channels", [&] { PairChannelInsts(*cfg_); });
    }
    if (IsFlagOn(Option::EliminateDeadCode)) {
        RunDeadCodePass(*this);
    }
    passes.RunKeepingArenaIf(Option::NumberValuesAndPlaceFetches, "place-fetches", [&] { PlaceFetches(*cfg_); });
    cfg_->flags.Clear(CfgFlag::UseListsKept);
    RunEmptyBlockPass(*this);
    if (!IsFlagOn(Option::RewriteOutputsOnMachineCode)) {
        RunOutputDependencePass(*this);
    }
    if (IsFlagOn(Option::RewriteGeometryProgram)) {
        RunExportChainPass(*this);
    }
    RunInputCopyPass(*this);
    // Where derivatives go through shared memory, a slot of it was claimed for them.
    if (cfg_->scratchLoweringOffset >= 0) {
        passes.RunKeepingArena("lane-differences", [&] { ExpandLaneDifferences(*cfg_); });
    }
    // The order of each block that keeps the fewest values live, last before the IR is lowered.
    passes.RunKeepingArenaIf(Option::ScheduleForMinimumRegisters, "schedule-blocks", [&] { ScheduleBlocks(*cfg_); });

    LowerToMachineCode();
    ReleaseIr();
}

void ScCompiler::LowerToMachineCode() {
    functionArena_ = &machineArena_;
    if (WantsDebugInfo()) {
        backEnd.debugInfo = GetFunctionArena().New<DebugInfo>(*this);
    }
    const PassRunner passes(*this, CodeForm::Machine);
    passes.RunKeepingArena("lower", [&] { EmitBlocks(*cfg_); });
    if (IsFlagOn(Option::SkipPeepholeOnSmallShaders) && IsSmallShader(*this)) {
        ClearEnabledFlag(Option::Peephole);
    }
    if (IsFlagOn(Option::RewriteOutputsOnMachineCode) && HasVertexOutputs(stage_)) {
        passes.RunKeepingArena("required-instructions", [&] { GetMcFunc().MarkRequiredInsts(); });
    }
}

void ScCompiler::ReleaseIr() {
    cfg_ = nullptr;
    for (Arena* arena : {&frontEndArena_, &irArena_, &orderArena_, &passArena_}) {
        arena->ReleaseAll();
    }
}

}  // namespace yub::sc
