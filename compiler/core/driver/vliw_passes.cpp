// The VLIW path: it optimises, schedules and allocates the IR itself, and emits microcode from it.

#include "compiler/core/driver/forward_pixel_selects.h"
#include "compiler/core/driver/shared_passes.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/code_generator.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/liveness.h"
#include "compiler/passes/optgroup/optimization_group.h"
#include "compiler/passes/schedule_blocks.h"
#include "compiler/vliw/sched/scheduler.h"
#include "compiler/vliw/target/operation_expansion.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

// Works on the IR in place and leaves the use lists marked as kept only if the optimization group
// runs.
void Optimise(ScCompiler& compiler, const PassRunner& passes) {
    ScCfg& cfg = compiler.GetCfg();
    if (compiler.IsFlagOn(Option::SplitChannels)) {
        RunChannelPasses(compiler, compiler.IsFlagOn(Option::SplitIntoScalars),
                         compiler.IsFlagOn(Option::SplitOffLastChannel));
    }
    passes.RunKeepingArenaIf(Option::ForwardPixelSelects, "forward-pixel-selects", [&] { ForwardPixelSelects(cfg); });
    // Set before dead code is removed, so the passes from here to the optimization group find the
    // use lists marked as kept.
    cfg.flags.Set(CfgFlag::UseListsKept);
    if (compiler.IsFlagOn(Option::EliminateDeadCode)) {
        RunDeadCodePass(compiler);
    }
    passes.RunKeepingArena("literal-operands", [&] { cfg.RenumberUntypedLiterals(); });
    RunOutputDependencePass(compiler);
    passes.RunKeepingArena("vliw-prepare", [&] { cfg.CollectExportWResources(); });
    RunEmptyBlockPass(compiler);
    if (compiler.IsFlagOn(Option::RunOptimizationGroup)) {
        passes.RunKeepingArena("optimise", [&] { RunOptimizationGroup(cfg); });
    } else {
        // Without the group the promise ends here, before the constant ifs are folded.
        cfg.flags.Clear(CfgFlag::UseListsKept);
    }
    passes.RunKeepingArena("constant-ifs", [&] { cfg.FoldConstantIfs(); });
    RunExportChainPass(compiler);
    RunInputCopyPass(compiler);
}

void Schedule(ScCompiler& compiler, const PassRunner& passes) {
    // After the optimiser, which may make what no word computes, and before the channels are balanced, so that the
    // operations of each sequence take their channels too.
    passes.RunKeepingArena("expand-operations", [&] { VliwExpandOperations(compiler.GetCfg()); });
    passes.RunKeepingArenaIf(Option::VliwLateRewrite, "balance-channels",
                             [&] { BalanceScalarChannels(compiler.GetCfg()); });
    passes.RunKeepingArenaIf(Option::ScheduleForMinimumRegisters, "schedule-blocks",
                             [&] { ScheduleBlocks(compiler.GetCfg()); });
    // Phis are still present while the blocks are scheduled and the barrier blocks inserted; they
    // go last, so the allocator that follows sees none.
    passes.Run("vliw-schedule", [&] {
        VliwScheduler scheduler;
        scheduler.Run(compiler.GetCfg());
    });
    passes.Run("barrier-blocks", [&] { compiler.GetCfg().InsertBarrierBlocks(); });
    passes.Run("eliminate-phis", [&] { compiler.GetCfg().EliminatePhis(); });
}

// Asks for an attempt with fewer registers at once, where the allocator would spill for a long time first.
void CheckRegisterPressure(ScCompiler& compiler) {
    // The planner can rule this retry out. The allocator then gets its chance whatever the
    // pressure, and the live count is not computed.
    if (compiler.RetryPlanner().NoPressureRetry()) {
        return;
    }
    const uint64_t pressure = ComputeMaxLiveCount(compiler.GetCfg());
    // The register count is widened before the multiplication, so the product is not formed in 32
    // bits. With 100 registers and a factor of 3 the limit is 300: a pressure of 300 passes and
    // 301 aborts.
    const int64_t limit = int64_t{compiler.Target().RegisterCount()} * compiler.Limits().registerPressureFactor;
    if (pressure > static_cast<uint64_t>(limit)) {
        compiler.Abort(ScStatus::RegisterPressure);
    }
}

}  // namespace

// Expects the IR in SSA form and leaves it in place after emission, because the caller still has
// to write the shader out and destroy the graph. Registers are allocated only after the pressure
// check, which may abort the attempt.
void ScCompiler::RunVliwPasses() {
    const PassRunner passes(*this, CodeForm::Ir);
    Optimise(*this, passes);
    Schedule(*this, passes);
    CheckRegisterPressure(*this);
    passes.Run("allocate-registers", [&] { target_->AllocateRegisters(*cfg_); });
    passes.RunKeepingArena("number-literals", [&] { cfg_->RenumberConstantLiterals(); });
    // Set only once the renumbering is done, so whoever tests the flag can rely on the numbers.
    cfg_->flags.Set(CfgFlag::LiteralsNumbered);
    // The copies are chained before the if arms are normalised, and the check after the pass sees
    // the result of both.
    passes.RunKeepingArena("chain-phi-copies", [&] {
        cfg_->ChainPhiCopies();
        VliwTarget::NormalizeIfArms(*cfg_);
    });
    passes.RunKeepingArena("pre-emission", [&] { target_->AfterMiddlePasses(*cfg_); });
    passes.Run("emit", [&] { EmitBlocks(*cfg_); });
}

}  // namespace yub::sc
