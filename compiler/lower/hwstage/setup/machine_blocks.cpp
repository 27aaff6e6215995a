// The blocks of the IR lie in the order of the source: a construct's blocks are together, and every edge but those back
// to a loop's head leads forward.

#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/setup/setup_steps.h"
#include "compiler/lower/layout/stage_layouts.h"

namespace yub::sc {
namespace {

// Appends one machine block per IR block in the IR's order, so the machine blocks follow the
// source order that the later steps here walk by.
void CreateBlocks(HwStageLowering& lowering) {
    // In a pixel shader this is the value that ScanProgram leaves in the layout, so the scan has
    // to come first.
    const bool needsQuads =
        lowering.Stage() != ShaderStage::Pixel || lowering.Layout().As<PixelRegLayout>().wholeQuadMode;
    for (ScBlock* block : lowering.cfg.Blocks()) {
        McBlock* lowered = lowering.Func().AppendBlock();
        lowered->sourcePos = LowerSourcePos(block->headMarker->srcPos);
        lowered->flags.Set(McBlockFlag::WholeQuad, needsQuads && block->IsAny() && !block->IsEmpty());
        lowering.MapBlock(*block, lowered);
    }
}

bool OpensConstruct(const ScBlock& block) {
    return block.IsEntry() || block.IsSubrEntry() || block.IsIfHeader() || block.IsLoopHeader() || block.IsJumpTable();
}

// A loop ends at the block after it, not at its footer, which lies inside. Openers and closers
// must pair up exactly, or the stack in CreateRegions gets out of step.
bool ClosesConstruct(const ScBlock& block) {
    return block.IsExit() || block.IsSubrExit() || block.IsIfFooter() || block.IsPostLoopFooter() ||
           block.IsJumpTableFooter();
}

// `leftByJump`: a break or continue leaves the construct.
McRegion* CreateRegion(HwStageLowering& lowering, const ScBlock& header, bool leftByJump, McBlock* end) {
    McFunc& func = lowering.Func();
    Arena& arena = func.GetArena();
    McBlock* head = lowering.BlockOf(header);
    if (header.IsIfHeader()) {
        if (leftByJump) {
            return arena.New<McBreakIfRegion>(head, end);
        }
        return arena.New<McIfRegion>(head, end);
    }
    if (const ScLoopHeader* loop = header.As<ScLoopHeader>()) {
        // The footer comes before the end block and is no end of a region itself, so the region
        // has to be told of it.
        return arena.New<McLoopRegion>(head, end, lowering.BlockOf(*loop->footer));
    }
    if (header.IsJumpTable()) {
        func.hasSwitches = true;
        return arena.New<McSwitchRegion>(head, end);
    }
    // Of the blocks that OpensConstruct accepts, only the entries of the main program and of
    // subroutines are left.
    McRoutine* routine = arena.New<McRoutine>(head, end);
    routine->isMain = header.IsEntry();
    if (const ScSubrEntryBlock* subroutine = header.As<ScSubrEntryBlock>()) {
        routine->label = static_cast<int32_t>(subroutine->label);
    }
    func.routines.PushBack(routine);
    return routine;
}

// Gives the two ends of each construct their region. Beside the headers of the open constructs a stack of flags
// tells which of them a break or continue leaves.
void CreateRegions(HwStageLowering& lowering) {
    ArenaVector<ScBlock*> open(lowering.arena);
    ArenaByteVector leftByJump(lowering.arena);
    for (ScBlock* block : lowering.cfg.Blocks()) {
        if (block->IsBreak() || block->IsContinue()) {
            // Marks each construct up to the nearest loop, which itself stays unmarked. With
            // entry, loop and if open, a break marks index 2 and stops at index 1: the if becomes
            // a McBreakIfRegion. CreateRegion reads the mark for ifs only.
            for (uint32_t i = open.Size(); i > 0 && !open[i - 1]->IsLoopHeader(); --i) {
                leftByJump[i - 1] = 1;
            }
        } else if (OpensConstruct(*block)) {
            open.PushBack(block);
            leftByJump.PushBack(0);
        } else if (ClosesConstruct(*block)) {
            const bool left = leftByJump.PopBack() != 0;
            McRegion* region = CreateRegion(lowering, *open.PopBack(), left, lowering.BlockOf(*block));
            region->head->region = region->end->region = region;
        }
    }
}

void NestRegions(McFunc& func) {
    McRegion* innermost = nullptr;
    for (McBlock* block : func.Blocks()) {
        if (block->IsRegionHead()) {
            block->region->parent = innermost;
            if (McLoopRegion* loop = block->region->TryAs<McLoopRegion>()) {
                // Read before `innermost` moves on to this loop, so it is the depth around it. A
                // routine's entry comes before its loops, so there is a region to ask.
                loop->depth = innermost->LoopDepth() + 1;
            }
            innermost = block->region;
        } else if (block->IsRegionEnd()) {
            // The end block keeps the region that it closes; the blocks after it belong to the
            // parent.
            innermost = innermost->parent;
        } else {
            block->region = innermost;
        }
    }
}

void ConnectBlocks(HwStageLowering& lowering) {
    for (ScBlock* block : lowering.cfg.Blocks()) {
        McBlock* lowered = lowering.BlockOf(*block);
        // A subroutine's entry gets no edges from its callers. Calls are linked below instead,
        // which keeps each routine's dominators its own.
        if (!lowered->IsRoutineEntry()) {
            for (ScBlock* pred : block->preds) {
                lowering.BlockOf(*pred)->AddEdge(lowered);
            }
        }
        if (ScCallBlock* call = block->As<ScCallBlock>()) {
            const ScSubrEntryBlock& callee = *call->subrEntry;
            // The callee may lie later in the list, but CreateRegions has already made every
            // routine. The call site's number is its place among the callee's callers.
            lowered->LinkCallSite(lowering.BlockOf(callee)->Routine(), callee.callers.IndexOf(call));
            lowering.Func().hasCalls = true;
        }
    }
}

McBlock* CommonDominator(McBlock* a, McBlock* b) {
    // A dominator comes before what it dominates, so the block with the higher number climbs. For
    // the arms 2 and 3 of an if headed by 1, first 3 and then 2 climbs to 1.
    while (a != b) {
        McBlock*& later = a->Number() > b->Number() ? a : b;
        later = later->dom.parent;
    }
    return a;
}

// A block that cannot be reached gets none.
void FindDominators(McFunc& func) {
    for (McBlock* block : func.Blocks()) {
        McBlock* dominator = nullptr;
        for (McBlock* pred : block->preds) {
            // One pass in order is enough. The source of a back edge has no dominator yet and is
            // skipped, as is a block that cannot be reached; a routine's entry has none either but
            // counts.
            if (pred->dom.parent || pred->IsRoutineEntry()) {
                dominator = dominator ? CommonDominator(dominator, pred) : pred;
            }
        }
        block->SetDomParent(dominator);
    }
    // What dominates the exit lies on every path to it, so the walk marks the exit and its
    // dominators, but not the arm of an if.
    for (McBlock* block = func.ExitBlock(); block; block = block->dom.parent) {
        block->flags.Set(McBlockFlag::AlwaysRuns);
    }
}

}  // namespace

void BuildMachineBlocks(HwStageLowering& lowering) {
    CreateBlocks(lowering);
    CreateRegions(lowering);
    NestRegions(lowering.Func());
    ConnectBlocks(lowering);
    FindDominators(lowering.Func());
}

}  // namespace yub::sc
