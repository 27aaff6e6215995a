#include "compiler/mcpasses/calls/stack_alloc_lowering.h"

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/calls/call_graph.h"
#include "compiler/mcpasses/regalloc/allocator.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "support/align.h"

namespace yub::sc {
namespace {

// Frames start, and the stack pointer moves, in steps of this many bytes per lane.
constexpr uint32_t kFrameAlignment = 16;

class StackAllocLowering {
public:
    StackAllocLowering(McFunc& func, uint32_t stackBase, bool hasStack)
        : compiler_(func.Compiler()),
          waveSize_(compiler_.GetHwInfo().WaveSize()),
          stackBase_(stackBase),
          hasStack_(hasStack) {}

    // Returns whether `inst` was a stack instruction.
    bool Rewrite(McInst& inst) {
        auto* stack = inst.TryAs<McStackInst>();
        if (!stack || !inst.Is(McOp::StackAlloc, McOp::StackDealloc)) {
            return false;
        }
        if (inst.Block()->IsMainEntry() && stack->role == StackRole::PointerSetup) {
            if (!hasStack_) {
                McInst* zero = Follow(inst, McOp::SMovB32, inst.GetDst());
                zero->SetSrcImm(0, 0);
                inst.RemoveAndDestroy();
                return true;
            }
            // The stack lies above all other scratch memory.
            inst.SetSrcImm(1, waveSize_ * stackBase_);
            stack->alignment = kFrameAlignment;
        }
        const auto size = static_cast<uint32_t>(inst.SrcImm64(1));
        McInst* moved = nullptr;
        if (size == 0) {
            moved = Follow(inst, McOp::SMovB32, inst.GetDst());
            moved->AssignSrc(0, inst.Src(0));
        } else {
            moved = Follow(inst, inst.Is(McOp::StackAlloc) ? McOp::SAddU32 : McOp::SSubU32, inst.GetDst());
            moved->AssignSrc(0, inst.Src(0));
            moved->SetSrcImm(1, size);
        }
        if (inst.Is(McOp::StackAlloc) && stack->alignment > kFrameAlignment) {
            // Rounds the new stack pointer up to the alignment, which counts bytes per lane.
            const uint32_t mask = waveSize_ * stack->alignment - 1;
            McInst* rounded = Realign(*moved, McOp::SAddU32, mask);
            Realign(*rounded, McOp::SAndn2B32, mask);
        }
        inst.RemoveAndDestroy();
        return true;
    }

private:
    // A new instruction right after `previous` that takes over `dst`.
    McInst* Follow(McInst& previous, McOp opcode, McOperand* dst) const {
        McInst* next = CreateMcInst(compiler_, opcode);
        next->SetDstOperand(0, dst);
        InsertInstAfter(&previous, next);
        return next;
    }

    // Takes over `previous`'s result, which goes on into the same register, and applies `mask` to it.
    McInst* Realign(McInst& previous, McOp opcode, uint32_t mask) const {
        McOperand* dst = previous.GetDst();
        McInst* next = Follow(previous, opcode, dst);
        McOperand* intermediate = previous.SetDst(0, dst->kind, dst->number, dst->size);
        next->AssignSrc(0, McValue(intermediate));
        next->SetSrcImm(1, mask);
        return next;
    }

    ScCompiler& compiler_;
    uint32_t waveSize_;
    uint32_t stackBase_;  // Bytes per lane.
    bool hasStack_;
};

}  // namespace

bool LowerStackAlloc(McFunc& func) {
    ScCompiler& compiler = func.Compiler();
    ShaderRegLayout& layout = compiler.GetLayout();
    McCallGraph graph(func);
    graph.Build();
    graph.AssignFrameSizes(kFrameAlignment);
    const uint64_t depth = graph.MaxStackDepth(kFrameAlignment);

    const uint32_t scratchEnd = layout.ScratchEnd();
    const uint32_t stackBase = AlignUp(4 * scratchEnd, kFrameAlignment);
    const bool hasStack = depth != 0;
    if (hasStack) {
        // The region starts where the others end, so it covers the padding up to the stack's base too.
        const uint32_t dwords = (stackBase / 4 - scratchEnd) + (static_cast<uint32_t>(depth) >> 2);
        layout.AddScratchRegion(dwords, 1);
    } else {
        func.noStackFrame = true;
    }

    StackAllocLowering lowering(func, stackBase, hasStack);
    bool changed = false;
    for (const McRoutine* routine : func.routines) {
        for (McBlock* block : {routine->end, routine->head}) {
            for (McInst* inst : block->InstsReversed()) {
                changed |= lowering.Rewrite(*inst);
            }
        }
    }

    if (layout.ScratchEnd() == 0 && compiler.backEnd.allocator) {
        DropReservedScalars(*compiler.backEnd.allocator, false, true);
    }
    return changed;
}

}  // namespace yub::sc
