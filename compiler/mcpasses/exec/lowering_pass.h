#pragma once

#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"

namespace yub::sc {

// The state that the files of the EXEC-mask lowering share. Every write of EXEC makes an operand of its own, but all
// name the one register: reading any of them reads the mask in force.
class ExecMaskLoweringPass {
public:
    explicit ExecMaskLoweringPass(McFunc& func);

    void Run();

private:
    // The masks of a loop, each made when first needed.
    struct OpenLoop {
        McInst* save = nullptr;          // The lanes that entered it.
        McInst* breakMask = nullptr;     // Those that have not left it.
        McInst* continueMask = nullptr;  // Those that have not ended this iteration.
    };

    // exec_mask_lowering.cpp
    McInst* GatherPrologue(McBlock* entry, McInst*& liveMask);
    void BracketAllLanesRegion();
    void BracketWholeQuadBlock(McBlock* block);
    void NarrowToOwnMasks(McBlock* block);
    void NarrowAround(McInst* inst, uint32_t maskSrc);
    void LowerRegionPart(McBlock* block);
    void LowerBreakIfPart(McBlock* block, McRegion* region);

    static McDst ExecDst() { return McDst::Fixed(McOperandKind::Exec); }
    McValue Exec() const { return execDef_; }
    // The EXEC operand in force at `inst` of `block`: the nearest one it or an instruction before it writes or reads,
    // in the block and then in the blocks that dominate it, else that of the current definition.
    McOperand* ExecOperandAt(McBlock* block, McInst* inst) const;
    McInst* NewExecSave(McBuilder b) const;
    static McInst* NewExecRestore(McBuilder b, const McValue& saved);
    McInst* NewWqmExec(McBuilder b) const;
    static McInst* AppendBranch(McBlock* block, McBlock* target);
    void EnterRegion(const McRegion* region, bool divergent, McInst* save = nullptr);
    void LeaveRegion(const McRegion* region);
    // Whether some lanes of the innermost loop may be waiting elsewhere in it.
    bool InDivergentContext() const;

    // ifs.cpp
    void LowerIf(McRegion* region);
    void LowerUniformRegion(McRegion* region, McInst* test);
    void LowerDivergentRegion(McRegion* region, McInst* test);
    McOperand* GetExecSave(McInst* test) const;
    static void LowerUniformIf(McInst* test, McBlock* falseTarget);
    void LowerSwitch(McSwitchRegion* region);
    static void LowerFunctionEnd(McRoutine* routine);

    // loops.cpp
    static bool IsCountedBreak(const McRegion& region);
    void LowerLoopHeader(McLoopRegion* loop);
    void SkipIfNoLanes(McLoopRegion* loop) const;
    McInst* SaveAroundLoop(McLoopRegion* loop) const;
    void LowerBreak(McLoopRegion* loop, McBlock* block);
    void LowerContinue(McLoopRegion* loop, McBlock* block);
    static void GoOnWithoutLanes(McBlock* block, McBlock* target);
    void FinishLoop(McLoopRegion* loop);
    void RemaskAfterJoin(McBlock* block);

    // live_mask.cpp
    void StartLiveMask(McInst* liveMask, McInst* prologueEnd);
    void LowerLiveMaskUses(McBlock* block);
    void LowerKill(McInst* kill) const;
    static void DropLiveMaskUses(McBlock* block);

    // loop_masks.cpp
    void MergeMasksThatLeaveLoops();
    McOperand* MergeOverIterations(McOperand* mask, McLoopRegion* outermost) const;

    McFunc& func_;
    ScCompiler& compiler_;
    // Of a pixel shader. With either, EXEC can hold lanes that must leave no trace.
    bool wholeQuadMode_ = false;
    bool hasHelperLanes_ = false;
    McInst* execDef_ = nullptr;
    ArenaVector<OpenLoop> loops_;
    ArenaVector<bool> divergence_;  // Of each open region.
    uint32_t divergentCount_ = 0;
};

}  // namespace yub::sc
