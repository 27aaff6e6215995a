// The passes over the machine code, from the freshly lowered function to the assembled program.

#include <cstdio>
#include <new>
#include <string>

#include "compiler/core/driver/pass_runner.h"
#include "compiler/core/driver/special_input.h"
#include "compiler/emit/assembler.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/allocation_check.h"
#include "compiler/mcpasses/access/access_merging.h"
#include "compiler/mcpasses/back_end_hooks.h"
#include "compiler/mcpasses/branch_ranges.h"
#include "compiler/mcpasses/calls/call_lowering.h"
#include "compiler/mcpasses/calls/stack_alloc_lowering.h"
#include "compiler/mcpasses/cleanup/branch_cleanup.h"
#include "compiler/mcpasses/cleanup/copy_forwarding.h"
#include "compiler/mcpasses/cleanup/move_reuse.h"
#include "compiler/mcpasses/cleanup/skip_branch_fill.h"
#include "compiler/mcpasses/dead_code.h"
#include "compiler/mcpasses/exec/exec_cleanup.h"
#include "compiler/mcpasses/exec/exec_mask_lowering.h"
#include "compiler/mcpasses/expand/expand_visitor.h"
#include "compiler/mcpasses/float_mode.h"
#include "compiler/mcpasses/lds_pairing.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/loops/counted_loops.h"
#include "compiler/mcpasses/loops/d16_stores.h"
#include "compiler/mcpasses/loops/strength_reduction.h"
#include "compiler/mcpasses/memory_tokens/memory_tokens.h"
#include "compiler/mcpasses/narrow_image_results.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/mcpasses/regalloc/allocator.h"
#include "compiler/mcpasses/register_budget.h"
#include "compiler/mcpasses/sched/scheduler.h"
#include "compiler/mcpasses/store_range_masks.h"
#include "compiler/mcpasses/subdword/sub_dword_packing.h"
#include "compiler/mcpasses/value_numbering/value_numbering.h"
#include "compiler/passes/dominators/mc_dominators.h"

namespace yub::sc {
namespace {

// Holds the machine function by reference from construction on, so that function must already
// exist by then. The passes run through passes_, whose AfterPass call may abort the compile; an
// abort jumps out of Run and does not come back, so the later phases can rely on the earlier ones
// having finished.
class BackEndDriver {
public:
    explicit BackEndDriver(ScCompiler& compiler)
        : compiler_(compiler), func_(compiler.GetMcFunc()), passes_(compiler, CodeForm::Machine) {}

    // Values are numbered twice, because the expansion brings in instructions that the first run
    // could not see. The phases after AllocateRegisters must keep to the registers it assigned.
    void Run() {
        PrepareFunction();
        OptimiseLoops();
        NumberValues(false);
        OptimiseBeforeExpansion();
        Expand();
        NumberValues(true);
        Legalise();
        LowerControlFlow();
        AllocateRegisters();
        OptimiseAllocatedCode();
        Assemble();
    }

private:
    bool IsOn(Option option) const { return compiler_.IsFlagOn(option); }

    void EliminateDeadCode() {
        passes_.Run("mc-dead-code", [&] { sc::EliminateDeadCode(func_); });
    }

    // Such a shader is compiled as a function that returns its position.
    bool IsDispatchDrawVertexShader() const {
        // A vertex shader that runs as the local or export hardware stage keeps its exports, even
        // with the option on.
        const HwStage hwStage = compiler_.ClientHwInfo().stage;
        return IsOn(Option::DispatchDraw) && compiler_.Stage() == ShaderStage::Vertex && hwStage != HwStage::Local &&
               hwStage != HwStage::Export;
    }

    void PrepareFunction() {
        // Stays false unless the hook runs and reports a change, so other shaders skip the extra
        // dead-code pass.
        bool changed = false;
        if (IsDispatchDrawVertexShader()) {
            passes_.RunKeepingArena("exports-to-return", [&] { changed = compiler_.backEnd.hooks->PrepareFunction(); });
        }
        if (changed) {
            EliminateDeadCode();
        }
        passes_.RunKeepingArena("special-input", [&] { PrepareSpecialInput(func_); });
        func_.inBackEnd = true;
    }

    // The counted-loop pass takes over the block view and the dominator tree of the strength reduction, when that ran.
    void OptimiseLoops() {
        // Both stay null when strength reduction is off, and the counted-loop pass is then handed
        // null for both. When it is on, they point at objects that must outlive the local
        // reduction object, which is why the pass arena is kept here.
        ForwardBlockView* blockView = nullptr;
        DomTree* domTree = nullptr;
        passes_.RunKeepingArenaIf(Option::ReduceStrength, "reduce-strength", [&] {
            StrengthReductionPass reduction(func_);
            reduction.Run();
            blockView = reduction.blockView;
            domTree = reduction.domTree;
        });
        if (IsOn(Option::FindCountedLoops)) {
            // Declared outside the two steps because unrolling works on what Run found.
            // UnrollLoops must therefore come second, and on the same object.
            CountedLoopPass counted(func_);
            counted.blockView = blockView;
            counted.domTree = domTree;
            passes_.RunKeepingArena("counted-loops", [&] { counted.Run(); });
            passes_.RunKeepingArenaIf(Option::UnrollLoops, "unroll-loops",
                                      [&] { unrolledLoops_ = static_cast<uint32_t>(counted.UnrollLoops()); });
        }
    }

    // Any one of the three options is enough to start the numbering, and the settings then limit
    // what it does. With only ReuseDominatingValues on, for example, dominance, sameChainStores
    // and place are false and scoped is true, so Number is followed by ReuseScoped alone. The
    // argument secondRun changes just the pass name and one setting.
    void NumberValues(bool secondRun) {
        if (IsOn(Option::GlobalCodeMotion) || IsOn(Option::NumberValuesGlobally) ||
            IsOn(Option::ReuseDominatingValues)) {
            passes_.RunKeepingArena(secondRun ? "number-values-late" : "number-values", [&] {
                McVnSettings settings;
                settings.dominance = IsOn(Option::GlobalCodeMotion) || IsOn(Option::NumberValuesGlobally);
                settings.sameChainStores = IsOn(Option::NumberValuesGlobally);
                settings.place = IsOn(Option::GlobalCodeMotion);
                settings.scoped = IsOn(Option::ReuseDominatingValues);
                settings.secondRun = secondRun;
                McValueNumbering numbering(compiler_.GetMcFunc(), settings);
                const bool unreachable = numbering.Number();
                // Blocks are removed only if the numbering found unreachable ones; otherwise the
                // right-hand side is not evaluated and the dominators stay as they are.
                const bool blocksRemoved =
                    unreachable && compiler_.GetMcFunc().RemoveUnreachableBlocks(*numbering.ReachableBlocks());
                if (blocksRemoved) {
                    // Removing blocks makes the old dominator information stale, so it is computed
                    // again before code is placed. Place is told of the removal as well.
                    ComputeDominators(compiler_.GetMcFunc());
                }
                if (IsOn(Option::GlobalCodeMotion)) {
                    numbering.Place(blocksRemoved);
                }
                if (IsOn(Option::ReuseDominatingValues)) {
                    numbering.ReuseScoped();
                }
            });
        }
        passes_.RunKeepingArenaIf(Option::RemoveLoopSkipEdges, "loop-skip-edges", [&] { func_.RemoveLoopSkipEdges(); });
        // The option and the wish for debug code govern only this clean-up. The dead-code runs in
        // PrepareFunction and Expand do not ask for either.
        if (IsOn(Option::EliminateDeadCode) && !compiler_.WantsDebugCode()) {
            EliminateDeadCode();
        }
    }

    void OptimiseBeforeExpansion() {
        passes_.Run("narrow-image-results", [&] {
            // One context serves both calls: the marking records which result dwords are used, and
            // the narrowing then goes by that record, so the two cannot change places.
            McNarrowingContext narrowing{func_};
            MarkUsedResultDwords(narrowing);
            NarrowImageResults(narrowing);
        });
        // The option alone is not enough; the hardware must take packed D16 data too.
        if (IsOn(Option::PackD16BufferStores) && compiler_.GetHwInfo().PacksD16Data()) {
            passes_.Run("pack-d16-stores", [&] { PackD16BufferStores(compiler_).Run(); });
        }
        passes_.RunIf(Option::ConvertMachineIfs, "convert-ifs", [&] { func_.ConvertIfsToSelects(); });
    }

    // The peephole patterns and the access merging see the code between the two expansions.
    void Expand() {
        BackEndHooks* hooks = compiler_.backEnd.hooks;
        if (hooks && hooks->WantsLayoutUpdate()) {
            passes_.RunKeepingArena("update-layout", [&] { hooks->UpdateLayout(); });
        }
        passes_.Run("expand-early", [&] { RunExpandVisitor(func_, *McEarlyExpandVisitor::Create(compiler_)); });
        passes_.Run("lower-calls", [&] { LowerCalls(func_); });
        // Stays false when the option is off, so the finishing step below is skipped as well.
        bool tokensChanged = false;
        passes_.RunIf(Option::OptimiseMemoryTokens, "memory-tokens",
                      [&] { tokensChanged = MemTokenPass(compiler_).Run(); });
        // Runs between the token pass and its finishing step, so that reads which have become dead
        // no longer count as uses when the private arrays are checked.
        EliminateDeadCode();
        if (tokensChanged) {
            passes_.RunKeepingArena("finish-memory-tokens", [&] { ReleasePrivateArraysIfUnused(compiler_); });
        }
        passes_.RunIf(Option::Peephole, "peephole", [&] { RunPeephole(func_); });
        // The tracker itself lives in the pass arena, which RunIf releases after the pass, so no
        // pointer to it may be kept.
        passes_.RunIf(Option::MergeMemoryAccesses, "merge-accesses",
                      [&] { compiler_.GetPassArena().New<StoreTrackerPass>(compiler_)->Run(); });
        passes_.Run("expand-late", [&] { RunExpandVisitor(func_, *McLateExpandVisitor::Create(compiler_)); });
        passes_.RunIf(Option::StoreCoalesceWorkaround, "store-range-masks", [&] { AddBufferStoreRangeMasks(func_); });
    }

    void Legalise() {
        // What the pairing leaves in the pass arena stays there until the release that follows
        // legalise.
        passes_.RunKeepingArenaIf(Option::PairLdsAccesses, "pair-lds", [&] { PairLdsAccesses(func_); });
        passes_.Run("legalise", [&] { McLoweringVisitor::Create(compiler_)->Run(); });
        passes_.RunIf(Option::ReorderInstructions, "schedule", [&] { ScheduleBeforeAllocation(compiler_); });
        passes_.RunIf(Option::ReuseMoves, "reuse-moves", [&] { ReuseMoves(func_); });
    }

    void LowerControlFlow() {
        passes_.Run("lower-exec", [&] { LowerExecMask(func_); });
        passes_.Run("clean-exec", [&] { CleanUpExec(func_, ExecCleanupMode::BeforeAllocation); });
        if (BackEndHooks* hooks = compiler_.backEnd.hooks) {
            // Both layout calls form one step, so the check after the pass sees the code only when
            // the second has finished.
            passes_.RunKeepingArena("finish-layout", [&] {
                hooks->FinishLayout();
                hooks->FinishLayoutLate();
            });
        }
        passes_.Run("branch-ranges", [&] { WidenFarBranches(func_); });
        passes_.Run("float-mode", [&] { InsertFloatModeWrites(func_); });
    }

    void AllocateRegisters() {
        passes_.RunIf(Option::KeepLaneMasksInVcc, "assign-vcc", [&] { func_.AllocateVcc(); });
        passes_.RunIf(Option::PackSubDwordRegisters, "pack-sub-dwords", [&] { SubDwordPackingPass(compiler_).Run(); });
        // Taken directly before the allocation, after the VCC assignment and the sub-dword
        // packing, so that these changes are not mistaken for the allocator's. The record is read
        // again after Run has released the pass arena and therefore must not live there. Without
        // assertions it is null and the check is skipped.
        const McValueRecord* before = YUB_ASSERTIONS ? &RecordValues(func_) : nullptr;
        passes_.Run("allocate-registers", [&] { RunRegisterAllocator(func_); });
        if (before) {
            CheckAllocation(*before);
        }
        // From here on, nothing may use an analysis made before the allocation that lives in this
        // arena. The check above comes first, while such memory is still valid.
        compiler_.GetAnalysisArena().ReleaseAll();
        passes_.RunIf(Option::ScheduleAfterAllocation, "schedule-late", [&] { ScheduleAfterAllocation(compiler_); });
        if (func_.hasCalls) {
            passes_.RunIf(Option::CallStack, "lower-stack", [&] { LowerStackAlloc(func_); });
        }
        passes_.Run("clean-exec-late", [&] { CleanUpExec(func_, ExecCleanupMode::AfterAllocation); });
    }

    // Every reader must find its value where the allocation put it.
    void CheckAllocation(const McValueRecord& before) {
        if (!AllocationIsSound(before)) {
            compiler_.Abort(ScStatus::VerificationFailed);
        }
    }

    // The scratch arena is closed before the report is written and before the caller can abort. An
    // abort from inside the inner block would jump past the destructor of the arena.
    bool AllocationIsSound(const McValueRecord& before) const {
        bool sound;
        {
            Arena scratch(compiler_);
            sound = AllocatedValuesAreSound(func_, before, scratch);
        }
        if (!sound) {
            ReportUnsoundAllocation(before);
        }
        return sound;
    }

    // The text lives on the heap: it is made only once the allocation has been found unsound, and no arena memory is
    // taken while any of it lives, so no jump can leave it behind. Without heap memory the report is short.
    void ReportUnsoundAllocation(const McValueRecord& before) const {
        try {
            const std::string faults = CheckAllocatedValues(func_, before);
            std::fprintf(stderr, "After allocate-registers:\n%s\n%s", faults.c_str(), PrintMc(func_).c_str());
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "After allocate-registers: the allocation is unsound\n");
        }
    }

    // Reads flags that the allocator and the later passes leave behind, so it gives a useful
    // answer only after AllocateRegisters. Without an allocator the answer is no.
    bool MayPromoteScratch() const {
        // A function with calls uses stack frames only if the call stack is on and noStackFrame is
        // clear; calls alone do not rule out the promotion.
        const bool usesStackFrames = func_.hasCalls && IsOn(Option::CallStack) && !func_.noStackFrame;
        if (func_.spillCodeEmitted || func_.spillRegisterSetUsed || usesStackFrames) {
            return false;
        }
        // Private memory is in use once the program reads the scratch set-up or spill code reaches memory.
        const McRegAllocator* allocator = compiler_.backEnd.allocator;
        // Scalar spills count only if they go to memory. If the set-up is not read, no vector was
        // spilled and scalar spills stay out of memory, the result is false.
        return allocator && (allocator->scratchSetupIsRead || allocator->spillCodeWritten.vector ||
                             (allocator->spillCodeWritten.scalar && allocator->spillsScalarsToMemory));
    }

    void OptimiseAllocatedCode() {
        if (IsOn(Option::PromoteScratchArrays) && MayPromoteScratch()) {
            passes_.Run("register-budget", [&] { RunRegisterBudget(compiler_); });
        }
        passes_.RunIf(Option::CleanUpBranches, "clean-branches", [&] { CleanUpBranches(func_); });
        passes_.RunIf(Option::FillSkipBranchLatency, "fill-skip-branches", [&] { FillExecSkipLatency(func_); });
        passes_.RunIf(Option::ForwardRegisterCopies, "forward-copies", [&] { ForwardRegisterCopies(func_); });
    }

    void Assemble() {
        passes_.Run("assemble", [&] {
            // A true result means failure. The abort leaves the lambda by a jump, so neither
            // AfterPass nor the arena release runs for this pass.
            if (AssembleShader(compiler_)) {
                compiler_.Abort(ScStatus::OperandNotEncodable);
            }
        });
    }

    // The members are references, a small runner and a counter. They own nothing, so an abort that
    // jumps past the destructor of the driver leaks nothing.
    ScCompiler& compiler_;
    McFunc& func_;
    const PassRunner passes_;
    // Code motion wants to know.
    uint32_t unrolledLoops_ = 0;
};

}  // namespace

void ScCompiler::RunBackEnd() {
    BackEndDriver(*this).Run();
}

}  // namespace yub::sc
