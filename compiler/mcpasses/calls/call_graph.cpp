/*
 * Builds the graph of calls between routines and derives frame sizes and the deepest stack from
 * it. Build comes first, as it fills the nodes, the entry and unresolvedCall that the other steps
 * read. FrameSize also reads the signatures' areas and spill counts, so those have to be final
 * before sizes or depths are asked for.
 */
#include "compiler/mcpasses/calls/call_graph.h"

#include "compiler/containers/pair_stack.h"
#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/stack_object.h"
#include "compiler/mcanalysis/func_signature.h"
#include "support/align.h"

namespace yub::sc {

uint32_t CallNodeId(const McCallNode& node) {
    return node.signature.id;
}

McCallNode::McCallNode(McFuncSignature& signature, McRoutine* routine) : signature(signature), routine(routine) {}

void McCallNode::AddCallee(Arena& arena, McCallNode& callee) {
    // Repeated calls to one callee share an edge; the depth takes a maximum over callees, so their
    // number does not matter.
    if (callees.Find(callee.signature.id) == callees.end()) {
        callees.InsertUnique(*arena.New<McCallEdge>(callee));
    }
}

McCallGraph::McCallGraph(McFunc& func) : func_(func), arena_(func.Compiler().GetPassArena()) {}

McCallNode* McCallGraph::NodeOf(McRoutine& routine) {
    if (const auto found = nodes.Find(routine.signature->id); found != nodes.end()) {
        return *found;
    }
    McCallNode* node = arena_.New<McCallNode>(*routine.signature, &routine);
    nodes.InsertUnique(*node);
    if (routine.isMain) {
        entry = node;
    }
    return node;
}

void McCallGraph::Build() {
    for (McBlock* block : func_.Blocks()) {
        const McInst* last = block->LastInst();
        if (last && last->IsTerminator() && last->Is(McOp::Call)) {
            McCallNode* caller = NodeOf(*block->Routine());
            if (McRoutine* callee = block->Callee()) {
                caller->AddCallee(arena_, *NodeOf(*callee));
            } else {
                unresolvedCall = true;
            }
        } else if (block->IsMainEntry()) {
            // The main program gets its node even if it calls nothing; otherwise entry would stay
            // null and the depth would come out as 0.
            NodeOf(*block->Routine());
        }
    }
}

uint64_t McCallGraph::FrameSize(const McCallNode& node, uint32_t alignment) const {
    const McFuncSignature& signature = node.signature;
    const uint32_t waveSize = func_.Compiler().GetHwInfo().WaveSize();
    uint32_t extra = 0;
    for (const McStackObject* area : {signature.localArea, signature.callArea}) {
        if (area->size != 0) {
            // Room to align the area's start within the frame.
            extra +=
                static_cast<uint32_t>(area->size) + (area->alignment > alignment ? area->alignment - alignment - 1 : 0);
        }
    }
    const McSpillCounts& spills = signature.spills;
    // A wave's worth of lane slots shares one word. With a wave size of 32, 40 lane slots over a
    // base of 32 give 2 - 1 = 1 word, and 10 slot dwords over a base of 4 give 6. Those 7 words
    // are 28 bytes; with extra 24 and alignment 16 the result is 52 rounded up to 64. The mask
    // needs a power of two as alignment.
    const uint32_t words = (spills.slotDwords - spills.slotDwordsBase) +
                           (DivideRoundingUp(spills.laneSlots, waveSize) - spills.laneSlotsBase / waveSize);
    return (4 * words + alignment + extra - 1) & ~(alignment - 1);
}

void McCallGraph::AssignFrameSizes(uint32_t alignment) {
    const uint64_t waveSize = func_.Compiler().GetHwInfo().WaveSize();
    for (McCallNode* node : nodes) {
        if (!node->routine) {
            continue;
        }
        for (McInst* inst : node->routine->head->Insts()) {
            auto* stack = inst->Is(McOp::StackAlloc) ? inst->As<McStackInst>() : nullptr;
            if (stack && stack->role == StackRole::Frame) {
                // FrameSize counts bytes per lane, the allocation bytes for the whole wave: 64
                // bytes at wave size 32 become 2048.
                stack->SetSrcImm64(1, waveSize * FrameSize(*node, alignment));
                stack->alignment = std::max(alignment, node->signature.callArea->alignment);
            }
        }
    }
}

uint64_t McCallGraph::MaxStackDepth(uint32_t alignment) {
    foundRecursion = false;
    if (!entry) {
        return 0;
    }
    // Each pair is a node on the path and the next of its callees to visit.
    PairStack<McCallNode*, McCallEdgeSet::Iterator> path(arena_);
    path.Push(MakePair(entry, entry->FirstCallee()));
    entry->SetOnPath(true);
    while (!path.Empty()) {
        McCallNode* node = path.Back().first;
        McCallEdgeSet::Iterator& next = *decltype(path)::IteratorOf(path.Back());
        if (next == node->callees.end()) {
            uint64_t deepest = 0;
            for (const McCallEdge* edge : node->callees) {
                // A callee still on the path has no depth yet. Leaving it out makes this depth too
                // small, but foundRecursion is then set and the fixed bound is returned instead.
                if (!edge->callee.IsOnPath()) {
                    deepest = MaxU64(deepest, edge->callee.GetDepth());
                }
            }
            node->SetDepth(deepest + FrameSize(*node, alignment));
            node->SetOnPath(false);
            path.Pop();
            continue;
        }
        McCallNode& callee = (*next)->callee;
        if (callee.HasDepth()) {
            ++next;
        } else if (callee.IsOnPath()) {
            // A call back into a routine that has not returned, itself included.
            foundRecursion = true;
            ++next;
        } else {
            // The parent's iterator stays on this edge. Once the callee is popped, the parent
            // meets it again, finds its depth known and moves on. If main (32) calls A (64) and A
            // calls B (16), the depths become 16, 80 and 112.
            path.Push(MakePair(&callee, callee.FirstCallee()));
            callee.SetOnPath(true);
        }
    }
    if (unresolvedCall || foundRecursion) {
        func_.Compiler().GetLayout().SetUnboundedStack();
        return kUnboundedDepth;
    }
    return entry->GetDepth();
}

}  // namespace yub::sc
