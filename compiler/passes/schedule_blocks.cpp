// The list is built bottom-up: the instructions that nothing in the block reads go to the bottom, and each time one is
// placed, the definitions that it was the last to read become ready. Of the ready ones, the one with the smallest key
// is placed next, above the others, so that reading forward a larger key comes earlier.

#include "compiler/passes/schedule_blocks.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"

namespace yub::sc {
namespace {

struct ScheduleNode {
    ScInst* inst = nullptr;
    int32_t users = 0;  // Readers in the block that are not placed yet, and the next instruction that keeps its order.
    float height = 0.0f;        // Values live while the instruction is computed.
    float bonus = 0.0f;         // The share of a register that the result takes: 1 / readers, for a register result.
    uint32_t number = 0;        // In the block's order.
    bool orderedAfter = false;  // One of the users is the next instruction that keeps its order.

    float Key() const { return height - bonus; }
};

bool ScheduleKeyGreater(const ScheduleNode* a, const ScheduleNode* b) {
    return a->Key() > b->Key();
}

// Touches memory that a shader can write, or does more than compute its value. No source records the order of two
// such instructions (a load and a later store of its address read the same memory state), so they keep the order
// they have. Constant buffers are only read.
bool KeepsItsOrder(const ScInst& inst) {
    if (inst.IsPhi() || inst.HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail) || inst.Is(IrOp::LoadConstant)) {
        return false;
    }
    return inst.IsRoot() || inst.ReadsMemoryKind() || inst.WritesMemoryKind() || inst.HasMemoryDst() ||
           inst.HasOpFlag(OpFlag::Lds, OpFlag::Gds, OpFlag::FenceOrTimer, OpFlag::UavLoad, OpFlag::UavWrite,
                          OpFlag::VliwLocalRead, OpFlag::VliwLocalWrite, OpFlag::Kill, OpFlag::Export,
                          OpFlag::GeometryOutput, OpFlag::IndexedLoad, OpFlag::IndexedStore, OpFlag::UavLoadRaw,
                          OpFlag::Fetch);
}

class BlockScheduler {
public:
    BlockScheduler(ScBlock& block, Arena& arena)
        : block_(block), nodes_(arena), numbers_(arena), temporary_(arena), orderedBefore_(arena) {}

    void Run() {
        CountUsers();
        ArenaVector<ScheduleNode*> roots(temporary_.GetArena());
        ComputeHeights(roots);
        ScInst* end = block_.tailMarker;
        ScInst* first = end;
        for (ScheduleNode* root : roots) {
            root->inst->RemoveFromList();
            first = ScheduleInsertReady(root->inst, first, end);
        }
        while (first != end) {
            ScInst* placed = first;
            first = placed->next;
            placed->RemoveFromList();
            block_.InsertInstBefore(end, placed);
            if (first == end) {
                first = placed;
            }
            ForEachBlockDef(*placed, [&](ScInst* def) { Release(NodeOf(def)); });
            if (ScheduleNode* before = orderedBefore_.ValueAt(NodeOf(placed)->number)) {
                Release(before);
            }
            for (ScheduleNode* node : temporary_) {
                node->inst->RemoveFromList();
                first = ScheduleInsertReady(node->inst, first, placed);
            }
            temporary_.Clear();
            end = placed;
        }
    }

private:
    // Each live definition in this block of a source, once however many sources read it.
    template <typename Visit>
    void ForEachBlockDef(const ScInst& inst, Visit visit) {
        for (int i : inst.SrcIndices()) {
            ScInst* def = inst.GetOperandDef(i);
            if (!def || !def->IsLinked() || def->block != &block_) {
                continue;
            }
            bool seen = false;
            for (int j = 1; j < i && !seen; ++j) {
                seen = inst.GetOperandDef(j) == def;
            }
            if (!seen) {
                visit(def);
            }
        }
    }

    ScheduleNode* NodeOf(const ScInst* inst) const { return nodes_[numbers_.ValueAt(inst->id)]; }

    // One reader fewer; the node is ready when it has none left.
    void Release(ScheduleNode* node) {
        if (--node->users == 0 && !node->inst->IsPhi()) {
            temporary_.PushBack(node);
        }
    }

    // Definitions come before their readers in the block, so each already has its node.
    // Each instruction that keeps its order counts as a reader of the one before it.
    void CountUsers() {
        ScheduleNode* lastOrdered = nullptr;
        for (ScInst* inst : block_.Insts()) {
            if (!inst->IsLinked()) {
                continue;
            }
            const uint32_t number = nodes_.Size();
            numbers_.At(inst->id) = number;
            ScheduleNode* node = nodes_.GetArena().New<ScheduleNode>(ScheduleNode{inst});
            node->number = number;
            nodes_.PushBack(node);
            ForEachBlockDef(*inst, [&](ScInst* def) { ++NodeOf(def)->users; });
            if (KeepsItsOrder(*inst)) {
                orderedBefore_.At(number) = lastOrdered;
                if (lastOrdered) {
                    ++lastOrdered->users;
                    lastOrdered->orderedAfter = true;
                }
                lastOrdered = node;
            }
        }
    }

    void ComputeHeights(ArenaVector<ScheduleNode*>& roots) {
        for (ScheduleNode* node : nodes_) {
            const ScInst& inst = *node->inst;
            ForEachBlockDef(inst, [&](ScInst* def) { temporary_.PushBack(NodeOf(def)); });
            SortByKey(temporary_);
            float live = 0.0f;
            for (const ScheduleNode* def : temporary_) {
                live = std::max(def->height, def->bonus + live);
            }
            node->height = live;
            // Of the readers only those of the value share its register.
            const int32_t readers = node->users - (node->orderedAfter ? 1 : 0);
            if (inst.WritesPlainRegister() && readers > 0) {
                node->bonus = 1.0f / static_cast<float>(readers);
            }
            temporary_.Clear();
            if (node->users == 0 && !inst.HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail) && !inst.IsPhi()) {
                roots.PushBack(node);
            }
        }
    }

    // Ascending by key, by the Shell sort with the gaps 1, 4, 13, 40, ...: the order of equal keys is part of the
    // estimate.
    static void SortByKey(ArenaVector<ScheduleNode*>& list) {
        const uint32_t count = list.Size();
        uint32_t gap = 1;
        while (3 * gap + 1 < count) {
            gap = 3 * gap + 1;
        }
        for (; count > 1 && gap > 0; gap /= 3) {
            for (uint32_t i = gap; i < count; ++i) {
                ScheduleNode* moving = list[i];
                uint32_t j = i;
                for (; j >= gap && ScheduleKeyGreater(list[j - gap], moving); j -= gap) {
                    list[j] = list[j - gap];
                }
                list[j] = moving;
            }
        }
    }

    // Links the instruction into the run [from, to), which stays ordered by ascending key, before the first member
    // whose key is not smaller; answers the run's new first member.
    ScInst* ScheduleInsertReady(ScInst* inst, ScInst* from, ScInst* to) {
        const float key = NodeOf(inst)->Key();
        ScInst* position = from;
        while (position != to && NodeOf(position)->Key() < key) {
            position = position->next;
        }
        block_.InsertInstBefore(position, inst);
        return position == from ? inst : from;
    }

    ScBlock& block_;
    ArenaVector<ScheduleNode*> nodes_;
    ArenaVector<uint32_t> numbers_;  // By instruction id: the node.
    ArenaVector<ScheduleNode*> temporary_;
    ArenaVector<ScheduleNode*> orderedBefore_;  // By node number: the instruction before it that keeps its order.
};

}  // namespace

void ScheduleBlocks(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        if (!block->IsEmpty()) {
            BlockScheduler(*block, cfg.compiler.GetPassArena()).Run();
        }
    }
}

}  // namespace yub::sc
