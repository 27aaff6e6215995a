// Which stream each output store of a geometry shader of several streams writes: the stream of the emit that sends
// on the vertex it belongs to. A store is matched with the next emit that follows it, in its block or, past the
// block's end, the first that the blocks after it reach; it is kept when that stream has the output it writes, and
// takes the stream, and removed otherwise, as is a store that no emit follows. Only the blocks that the entry reaches
// are looked at.

#include "compiler/containers/arena_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/stage/editing.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

bool IsStreamMarker(const ScInst& inst) {
    return inst.Is(IrOp::EmitVertex, IrOp::EmitThenCut);
}

// What the walk keeps of a block: the first emit that a vertex stored at its top goes to (its own first emit, or
// that of the blocks after it), whether those blocks disagree, the emit that follows its end, and its stores that no
// emit of its own follows.
struct BlockMarkers {
    const ScInst* marker = nullptr;
    bool ownMarker = false;
    bool conflict = false;
    const ScInst* next = nullptr;
    ArenaVector<ScInst*>* unmatched = nullptr;
};

int32_t StreamOf(const ScInst& marker) {
    return marker.Payload().io.stream;
}

}  // namespace

bool VliwTarget::IsClassSlotUsed(int32_t stream, int32_t reg) const {
    if (stream < 0 || static_cast<uint32_t>(stream) != ExportedStream() || reg < 0) {
        return false;
    }
    return std::ranges::any_of(OutputDecls(),
                               [&](const InterfaceDecl& decl) { return decl.reg == static_cast<uint32_t>(reg); });
}

void VliwTarget::ResolveOpcode273(ScCfg& cfg) {
    Arena& arena = compiler_.GetPassArena();
    uint32_t blockIds = 0;
    for (const ScBlock* block : cfg.Blocks()) {
        blockIds = std::max(blockIds, block->id + 1);
    }
    const std::span<BlockMarkers> state = arena.NewArray<BlockMarkers>(blockIds);
    // The successors of a call do not hold what the subroutine emits, nor those of a subroutine's end what follows
    // its calls: past either, the next emit may be any of the shader's. The emits that are left are all of the
    // exported stream.
    const ScInst* anyMarker = nullptr;
    for (const ScBlock* block : cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (!anyMarker && inst->IsLinked() && IsStreamMarker(*inst)) {
                anyMarker = inst;
            }
        }
    }
    // A store that an emit follows is kept in the emit's stream when the stream has the output.
    const auto resolve = [&](ScInst& store, const ScInst& marker) {
        if (IsClassSlotUsed(StreamOf(marker), store.Payload().io.declaredNumber)) {
            store.EditPayload().io.stream = StreamOf(marker);
        } else {
            EraseInst(store);
        }
    };
    const auto handle = [&](ScBlock& block, bool firstPass) {
        const ScInst* common = nullptr;
        bool conflict = false;
        for (const ScBlock* succ : block.succs) {
            if (!succ) {
                continue;
            }
            const BlockMarkers& after = state[succ->id];
            if (!after.marker) {
                continue;
            }
            if (!common) {
                common = after.marker;
            } else if (StreamOf(*after.marker) != StreamOf(*common)) {
                conflict = true;
            }
            conflict |= after.conflict;
        }
        if (!common && (block.IsCallBlock() || block.IsSubrExit())) {
            common = anyMarker;
        }
        BlockMarkers& here = state[block.id];
        bool changed = false;
        if (firstPass) {
            const ScInst* following = nullptr;
            for (ScInst* inst : block.Snapshot(arena) | std::views::reverse) {
                if (!inst->IsLinked()) {
                    continue;
                }
                if (IsStreamMarker(*inst)) {
                    following = inst;
                } else if (inst->Is(IrOp::StoreGeometryOutput)) {
                    if (following) {
                        resolve(*inst, *following);
                    } else {
                        if (!here.unmatched) {
                            here.unmatched = arena.New<ArenaVector<ScInst*>>(arena);
                        }
                        here.unmatched->PushBack(inst);
                    }
                }
            }
            if (following) {
                here.marker = following;
                here.ownMarker = true;
                here.conflict = false;
                changed = true;
            }
        }
        if (!here.ownMarker && (here.marker != common || here.conflict != conflict)) {
            here.marker = common;
            here.conflict = conflict;
            changed = true;
        }
        if (here.next != common) {
            here.next = common;
            changed = true;
        }
        return changed;
    };

    ArenaVector<ScBlock*> stack(arena);
    for (bool firstPass = true, changed = true; changed; firstPass = false) {
        changed = false;
        const uint32_t epoch = cfg.NewVisitEpoch();
        cfg.entryBlock->visitMark = epoch;
        stack.PushBack(cfg.entryBlock);
        while (!stack.Empty()) {
            ScBlock* top = stack.Back();
            bool pushed = false;
            for (ScBlock* succ : top->succs) {
                if (succ && succ->visitMark != epoch) {
                    succ->visitMark = epoch;
                    stack.PushBack(succ);
                    pushed = true;
                }
            }
            if (!pushed) {
                changed |= handle(*top, firstPass);
                stack.PopBack();
            }
        }
    }
    for (const ScBlock* block : cfg.Blocks()) {
        const BlockMarkers& here = state[block->id];
        if (!here.unmatched) {
            continue;
        }
        for (ScInst* store : *here.unmatched) {
            if (!store->IsLinked()) {
                continue;
            }
            if (here.next) {
                resolve(*store, *here.next);
            } else {
                EraseInst(*store);
            }
        }
    }
}

}  // namespace yub::sc
