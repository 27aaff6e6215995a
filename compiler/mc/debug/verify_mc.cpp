/*
 * Collects the faults of one function into a list. Run first records which blocks and instructions
 * are in the layout, then compares edges and regions against that record. Only if this finds no
 * fault does it build Dominators and look at the instructions, since those checks follow the
 * edges. Both entry points at the end share this path: IsSoundMc asks whether the list is empty,
 * and VerifyMc turns it into text.
 */
#include "compiler/mc/debug/verify_mc.h"

#include <algorithm>

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

// The dominators of the blocks that can be reached from the first block or from the entry of a routine.
class Dominators {
public:
    // Block numbers index nodes_ directly, so it is sized by the number limit and not by how many
    // blocks are in the layout.
    Dominators(const McFunc& func, Arena& arena) : nodes_(func.BlockNumberLimit(), arena) {
        ArenaStdVector<const McBlock*> postorder(arena);
        for (const McBlock* block : func.Blocks()) {
            // A routine entry that an earlier walk has already reached stays in that walk's tree
            // and does not become a root.
            if (block == func.FirstBlock() || block->IsRoutineEntry()) {
                AddPostorder(block, postorder, arena);
            }
        }
        // Reverse postorder visits a block before its successors except along back edges. A loop
        // can therefore change a parent that was already computed, and the passes repeat until one
        // changes nothing.
        for (bool changed = true; changed;) {
            changed = false;
            for (auto block = postorder.rbegin(); block != postorder.rend(); ++block) {
                changed |= Update(*block);
            }
        }
    }

    // Code that never runs may read anything, and a subroutine may read what its callers have defined.
    bool MayRead(const McBlock* reader, const McBlock* definer) const {
        const McBlock* root = NodeOf(reader).root;
        // A definer that was never reached has no root and falls through to the climb. That ends
        // at the reader's root without meeting it, so live code may not read what dead code
        // defines.
        if (!root || (NodeOf(definer).root && NodeOf(definer).root != root)) {
            return true;
        }
        // The climb has to stop at the root, which is its own parent and would otherwise be
        // visited forever.
        while (reader != definer && reader != root) {
            reader = NodeOf(reader).parent;
        }
        return reader == definer;
    }

private:
    struct Node {
        // The block whose walk reached this one first; null if none did.
        const McBlock* root = nullptr;
        // The immediate dominator, as far as it is known; null until the first Update that finds a
        // usable predecessor. A root names itself.
        const McBlock* parent = nullptr;
        size_t postNumber = 0;
    };

    Node& NodeOf(const McBlock* block) { return nodes_[block->Number()]; }
    const Node& NodeOf(const McBlock* block) const { return nodes_[block->Number()]; }

    // A depth-first walk with an explicit path, where each entry holds a block and the index of
    // the successor to try next. A block gets its number when its successors run out, so the root
    // gets the highest number of its tree.
    void AddPostorder(const McBlock* root, ArenaStdVector<const McBlock*>& postorder, Arena& arena) {
        if (NodeOf(root).root) {
            return;
        }
        NodeOf(root) = {root, root};
        ArenaStdVector<std::pair<const McBlock*, uint32_t>> path(arena);
        path.emplace_back(root, 0);
        while (!path.empty()) {
            auto [block, succIndex] = path.back();
            ++path.back().second;
            if (const McBlock* succ = block->GetSucc(succIndex); !succ) {
                NodeOf(block).postNumber = postorder.size();
                postorder.push_back(block);
                path.pop_back();
            } else if (!NodeOf(succ).root) {
                // Set when the block is pushed, not when it is finished, so that a second edge or
                // a back edge cannot push it again.
                NodeOf(succ).root = root;
                path.emplace_back(succ, 0);
            }
        }
    }

    // The nearest common dominator of two blocks of one tree. Parents have higher numbers than
    // their children, so the side with the lower number climbs: with 2 and 5, the block numbered 2
    // is replaced by its parent, until both sides meet, at the root if not before.
    const McBlock* Common(const McBlock* a, const McBlock* b) const {
        while (a != b) {
            const McBlock*& lower = NodeOf(a).postNumber < NodeOf(b).postNumber ? a : b;
            lower = NodeOf(lower).parent;
        }
        return a;
    }

    bool Update(const McBlock* block) {
        Node& node = NodeOf(block);
        if (node.root == block) {
            return false;
        }
        const McBlock* parent = nullptr;
        for (const McBlock* pred : block->preds) {
            // Skips predecessors that are unreachable, that have no parent yet, as at a back edge
            // in the first pass, or that belong to another root's tree.
            if (NodeOf(pred).parent && NodeOf(pred).root == node.root) {
                parent = parent ? Common(parent, pred) : pred;
            }
        }
        return std::exchange(node.parent, parent) != parent;
    }

    ArenaStdVector<Node> nodes_;
};

// A fault of a block, or of an instruction and maybe one of its operands.
struct McFault {
    // Null for a fault of an instruction; inst is null for a fault of a block.
    const McBlock* block;
    const McInst* inst;
    const McOperand* operand;
    const char* what;
};

// Everything that the checks keep lives in the arena, so that they can run in the middle of a compile.
class Verifier {
public:
    Verifier(const McFunc& func, Arena& arena)
        : func_(func),
          arena_(arena),
          inLayout_(func.BlockNumberLimit(), false, arena),
          positions_(arena),
          faults_(arena) {}

    const ArenaStdVector<McFault>& Run() {
        // This must finish for all blocks before any edge is checked, because an edge may lead to
        // a block further down the layout.
        for (const McBlock* block : func_.Blocks()) {
            Check(!inLayout_[block->Number()], *block, "its number is used twice");
            inLayout_[block->Number()] = true;
            for (const McInst* inst : block->Insts()) {
                positions_.emplace(inst, positions_.size());
            }
        }
        for (const McBlock* block : func_.Blocks()) {
            CheckEdges(*block, &McBlock::succs, &McBlock::preds);
            CheckEdges(*block, &McBlock::preds, &McBlock::succs);
            CheckEdges(*block, &McBlock::auxSuccs, &McBlock::auxPreds);
            CheckEdges(*block, &McBlock::auxPreds, &McBlock::auxSuccs);
            CheckRegion(*block);
        }
        // Dominance means nothing in a broken graph.
        if (faults_.empty()) {
            CheckInsts();
        }
        return faults_;
    }

private:
    using EdgeList = ArenaVector<McBlock*> McBlock::*;

    bool Check(bool holds, const McBlock& block, const char* fault) {
        if (!holds) {
            faults_.push_back({.block = &block, .inst = nullptr, .operand = nullptr, .what = fault});
        }
        return holds;
    }

    bool Check(bool holds, const McInst& inst, const char* fault, const McOperand* operand = nullptr) {
        if (!holds) {
            faults_.push_back({.block = nullptr, .inst = &inst, .operand = operand, .what = fault});
        }
        return holds;
    }

    bool InLayout(const McBlock* block) const {
        // The owner is compared before the lookup, because a number of another function's block
        // could hit an unrelated entry or lie past the end.
        return block && &block->Func() == &func_ && inLayout_[block->Number()];
    }

    void CheckEdges(const McBlock& block, EdgeList own, EdgeList mirror) {
        for (const McBlock* other : block.*own) {
            if (Check(InLayout(other), block, "an edge leads to no block of the function")) {
                // Counts are compared, not mere presence: a block with two edges to the same
                // successor must appear twice among that successor's predecessors.
                Check(std::ranges::count(block.*own, other) == std::ranges::count(other->*mirror, &block), block,
                      "an edge is recorded at one end only");
            }
        }
    }

    void CheckRegion(const McBlock& block) {
        if (block.IsRegionHead()) {
            const McBlock* end = block.region->end;
            Check(InLayout(end) && end->region && end->region->IsEnclosedBy(block.region), block,
                  "the end of its region is gone or lies in another");
        }
        if (block.IsLoopHead()) {
            Check(InLayout(block.region->As<McLoopRegion>()->latch), block, "the latch of its loop is gone");
        }
        Check(!block.Callee() || block.Callee()->callSites.Contains(&block), block, "its callee does not list it");
    }

    void CheckInsts() {
        Dominators dominators(func_, arena_);
        for (const McBlock* block : func_.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                // The other checks are skipped after this fault, as they rely on Block() being the
                // block that was walked.
                if (Check(inst->Block() == block && inst->IsLive(), *inst, "is dead or names another block")) {
                    CheckPlace(*inst);
                    CheckDsts(*inst);
                    for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                        CheckSrc(*inst, i, dominators);
                    }
                }
            }
        }
        for (const McInst* inst : func_.MarkedInsts()) {
            Check(positions_.contains(inst), *inst, "is marked but in no block");
        }
    }

    void CheckPlace(const McInst& inst) {
        const McBlock& block = *inst.Block();
        if (inst.IsPhi()) {
            Check(!inst.Prev() || inst.Prev()->IsProloguePseudoOp(), inst, "is not at the top of its block");
            // A routine's entry is reached by calls and not by edges: with three call sites, its
            // phis need three sources, whatever its predecessors.
            uint32_t ways = block.IsRoutineEntry() ? block.Routine()->callSites.Size() : block.NumPreds();
            Check(inst.NumSrcs() == ways, inst, "has not one source for each way into its block");
        }
        Check(!inst.IsBranch() || !inst.Next() || inst.Next()->IsExitOp(), inst, "is not at the end of its block");
    }

    void CheckDsts(const McInst& inst) {
        for (const McOperand* dst : inst.Dsts()) {
            if (dst && !dst->IsImmediateKind()) {
                // An operand has one def, so a record that two instructions list as a destination
                // fails here for at least one of them.
                Check(dst->def == &inst, inst, "names another definition", dst);
            }
        }
    }

    void CheckSrc(const McInst& inst, uint32_t i, const Dominators& dominators) {
        const McOperand* src = inst.GetSrc(i);
        if (src && src->Is(McOperandKind::BlockRef)) {
            Check(!src->block || InLayout(src->block), inst, "is gone", src);
        }
        if (!src || !src->IsVirtual()) {
            return;
        }
        const McInst* def = src->def;
        // The definition must be in the layout and list this very record exactly once. The lookup
        // comes before the read of its destinations, and the return keeps the checks below from
        // using a missing definition.
        if (!Check(def && positions_.contains(def) && std::ranges::count(def->Dsts(), src) == 1, inst,
                   "has no definition in the function", src)) {
            return;
        }
        // A read of 4 bytes at offset 4 ends at 8: it fits a register of 2 dwords, but not one of
        // 1 dword, which ends at 4.
        Check(inst.GetSrcByteOffset(i) + inst.GetSrcAccessSize(i) <= 4 * static_cast<int>(src->Dwords()), inst,
              "is read past its end", src);

        // A phi reads at the end of the predecessor.
        const McBlock* reader = inst.IsPhi() ? inst.Block()->GetPred(i) : inst.Block();
        // Order matters only within one block. The comparison is strict, so an instruction that
        // reads its own result fails, while a phi may read a value defined below it in a loop.
        bool inOrder = inst.IsPhi() || def->Block() != reader || positions_.at(def) < positions_.at(&inst);
        // A phi source with no matching predecessor has no reader block, and dominance is not
        // checked for it.
        Check(!reader || (inOrder && dominators.MayRead(reader, def->Block())), inst,
              "is not dominated by its definition", src);
    }

    const McFunc& func_;
    Arena& arena_;
    ArenaStdVector<bool> inLayout_;
    ArenaUnorderedMap<const McInst*, size_t> positions_;
    ArenaStdVector<McFault> faults_;
};

}  // namespace

bool IsSoundMc(const McFunc& func, Arena& arena) {
    return Verifier(func, arena).Run().empty();
}

std::string VerifyMc(const McFunc& func) {
    Arena arena(func.Compiler());
    // The checks are done before any text exists.
    Verifier verifier(func, arena);
    const ArenaStdVector<McFault>& faults = verifier.Run();
    std::string text;
    for (const McFault& fault : faults) {
        if (fault.block) {
            text += "B" + std::to_string(fault.block->Number()) + ": ";
        } else {
            // The wording of an instruction fault lacks its subject, so the instruction and the
            // operand, if any, are printed in front of it. A marked instruction that is in no
            // block gets no block number.
            text += (fault.inst->Block() ? "B" + std::to_string(fault.inst->Block()->Number()) + ": " : "") +
                    PrintMc(*fault.inst) + ": " + (fault.operand ? PrintMc(*fault.operand) + " " : "");
        }
        text += fault.what;
        text += "\n";
    }
    return text;
}

}  // namespace yub::sc
