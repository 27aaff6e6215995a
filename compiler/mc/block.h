#pragma once

#include <cstdint>
#include <span>

#include "compiler/containers/arena_vector.h"
#include "compiler/containers/intrusive_list.h"
#include "compiler/mc/inst.h"
#include "compiler/mc/region.h"

namespace yub::sc {

class McFunc;

enum class McBlockFlag : uint8_t {
    WholeQuad = 1u << 0,   // Runs for every lane of a quad that has a live one; no code is moved into it.
    LoopMark = 1u << 1,    // Holds an access with McFlag::NeedsLoopMark.
    Required = 1u << 2,    // Whether it runs decides the value of a required instruction.
    AlwaysRuns = 1u << 3,  // Dominates the end of the program.
};

// A block's place in the dominator or the post-dominator tree.
struct McTreeLinks {
    McBlock* parent = nullptr;
    McBlock* firstChild = nullptr;
    McBlock* nextSibling = nullptr;
};

// Ties together the blocks made from one IR block where its lowering splits it: the block a part was split from, the
// first part split from a block, and the next part with the same parent.
struct McPartLinks {
    McBlock* parent = nullptr;
    McBlock* firstPart = nullptr;
    McBlock* nextPart = nullptr;
};

// A basic block of machine instructions: phis and the other prologue pseudo-instructions first, exit operations last.
class McBlock : public IntrusiveNode<McBlock>, public McAnnotated {
public:
    McBlock(McFunc& func, uint32_t number);

    FlagSet<McBlockFlag> flags;
    McSourcePos sourcePos;
    McRegion* region = nullptr;
    McTreeLinks dom;
    McTreeLinks postDom;
    McPartLinks parts;
    McAnnotated passData;  // For a pass that runs while another's Info is in use.

    // Each edge is in the lists of both its ends. Source i of a phi comes from predecessor i.
    ArenaVector<McBlock*> succs;
    ArenaVector<McBlock*> preds;
    // The jumps that only the wave as a whole takes, outside the structured shape.
    ArenaVector<McBlock*> auxSuccs;
    ArenaVector<McBlock*> auxPreds;

    McFunc& Func() const { return func_; }
    uint32_t Number() const { return number_; }

    // Instructions. A walk may remove the instruction that it stands on, and does not see what it inserts beside it.

    auto Insts() const { return insts_.Forward(); }
    auto InstsReversed() const { return insts_.Backward(); }
    bool Empty() const { return insts_.Empty(); }
    McInst* FirstInst() const { return insts_.First(); }
    McInst* LastInst() const { return insts_.Last(); }
    McInst* GetTerminator() const;
    // These three give null when the place is the end of the block.
    McInst* FirstNonPhi() const;
    McInst* FirstAfterPseudoOps() const;
    McInst* FirstExitOp() const;

    // Before null is at the end.
    void InsertBefore(McInst* position, McInst* inst);
    void InsertAfter(McInst* position, McInst* inst) { InsertBefore(position->Next(), inst); }
    void Append(McInst* inst) { InsertBefore(nullptr, inst); }
    void Prepend(McInst* inst) { InsertBefore(FirstInst(), inst); }
    void InsertInstAtTop(McInst* inst) { InsertBefore(FirstNonPhi(), inst); }
    void InsertInstAfterPseudoOps(McInst* inst) { InsertBefore(FirstAfterPseudoOps(), inst); }
    void InsertInstBeforeExitOps(McInst* inst) { InsertBefore(FirstExitOp(), inst); }
    void InsertInstBeforeTerminator(McInst* inst) { InsertBefore(GetTerminator(), inst); }
    void Remove(McInst* inst);
    // Moves `first` and all that follow it in their block to the end of this one.
    void AppendTail(McInst* first);

    // Edges. Null or -1 for what is not there.

    uint32_t NumSuccs() const { return succs.Size(); }
    uint32_t NumPreds() const { return preds.Size(); }
    McBlock* GetSucc(uint32_t i) const { return succs.ValueAt(i); }
    McBlock* GetPred(uint32_t i) const { return preds.ValueAt(i); }
    int IndexOfSucc(const McBlock* block) const { return succs.IndexOf(block); }
    int IndexOfPred(const McBlock* block) const { return preds.IndexOf(block); }
    // One side of an edge only.
    void ReplaceSucc(McBlock* old, McBlock* replacement);
    void ReplacePred(McBlock* old, McBlock* replacement);
    // Nothing if the edge is there.
    void AddEdge(McBlock* to);
    void AddAuxEdge(McBlock* to);
    void RemoveEdge(McBlock* to);
    void RetargetEdge(McBlock* old, McBlock* to);
    // A new block on the edge to `to`, laid out right after this block or right before that one. Both trees stay
    // right; the block has no region yet.
    McBlock* SplitEdge(McBlock* to, bool placeAfterThis);
    // Takes in the next block of the layout if control simply runs on into it, within one region.
    bool MergeWithNext();

    // Calls.

    McRoutine* Callee() const { return callee_; }
    // Enters the block among the routine's call sites: at `index`, or last.
    void LinkCallSite(McRoutine* callee, int index = -1);
    void UnlinkCallSite();
    // The other block takes this one's place among its callee's call sites.
    void PassCallSiteTo(McBlock* other);

    // Trees. A child goes to the end of its new parent's children, and leaves those of its old one.

    void SetDomParent(McBlock* parent);
    void SetPostDomParent(McBlock* parent);
    // Also of itself.
    bool IsDomAncestorOf(const McBlock* block) const;
    bool IsPostDomAncestorOf(const McBlock* block) const;

    // A walk that marks blocks starts with McFunc::NextEpoch.
    bool IsMarkCurrent() const;
    void Mark();
    void ClearMark() { mark_ = 0; }

    // Its part in its region.

    bool IsRegionHead() const { return region && region->head == this; }
    bool IsRegionEnd() const { return region && region->end == this; }
    bool IsRoutineEntry() const { return IsRegionHead() && region->IsRoutine(); }
    bool IsRoutineExit() const { return IsRegionEnd() && region->IsRoutine(); }
    bool IsMainEntry() const { return IsRoutineEntry() && region->As<McRoutine>()->isMain; }
    bool IsLoopHead() const { return IsRegionHead() && region->IsLoop(); }
    bool IsLoopExit() const { return IsRegionEnd() && region->IsLoop(); }
    bool IsLoopLatch() const { return region && region->IsLoop() && region->As<McLoopRegion>()->latch == this; }
    bool IsIfHead() const { return IsRegionHead() && region->IsTwoWay(); }
    bool IsIfEnd() const { return IsRegionEnd() && region->IsTwoWay(); }
    McBlock* ElseSuccessor() const { return IsIfHead() ? GetSucc(1) : nullptr; }
    bool JumpsToLatch() const;
    bool IsBreakBlock() const;
    McRoutine* Routine() const { return region ? region->EnclosingRoutine() : nullptr; }
    uint32_t LoopDepth() const { return region ? region->LoopDepth() : 0; }
    // The exit of its routine.
    bool DominatesExit() const;
    // The nearest if or loop that decides whether it runs; null at the top of a routine.
    McBlock* EnclosingHeader() const;
    // The head of the nearest two-way region around it that it neither heads nor joins, and whether it lies on the
    // path that leaves that head by its second successor; null when there is none.
    McBlock* EnclosingBranchHead(bool& onSecondArm) const;

private:
    McFunc& func_;
    uint32_t number_;
    uint32_t mark_ = 0;
    McRoutine* callee_ = nullptr;
    IntrusiveList<McInst> insts_;
};

// Next to an instruction that is in a block.
inline void InsertInstBefore(McInst* position, McInst* inst) {
    position->Block()->InsertBefore(position, inst);
}

inline void InsertInstAfter(McInst* position, McInst* inst) {
    position->Block()->InsertAfter(position, inst);
}

}  // namespace yub::sc
