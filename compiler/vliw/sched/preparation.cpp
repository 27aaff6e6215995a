// The walks over the whole shader before any block is scheduled: written channels, which values cross blocks, the
// constant lines, and the fixed registers live at each block.

#include <numeric>
#include <optional>

#include "compiler/containers/bit_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/passes/output_dependences.h"
#include "compiler/vliw/sched/scheduler.h"

namespace yub::sc {
namespace {

// The kind comes from the definer's destination when source 1 has a definer, and from the operand
// itself otherwise. Source 1 must exist, so callers that can meet an instruction without sources
// test srcCount first.
OperandKind FirstSrcKindOf(const ScInst& inst) {
    const ScInst* def = inst.GetOperandDef(1);
    return def ? def->DstKind() : inst.Src(1).kind;
}

// Has a destination of a register kind that takes a register.
bool WritesRegisterValue(const ScInst& inst) {
    return inst.HasDst() && IsRegisterKind(inst.DstKind()) &&
           !inst.flags.HasAny({InstFlag::ExternalDst, InstFlag::NotAllocated}) && !inst.HasOpFlag(OpFlag::Undefined);
}

bool IsSrKind(OperandKind kind) {
    return kind == OperandKind::SharedReg || kind == OperandKind::SharedRegIndexed;
}

}  // namespace

// Works in three walks whose order matters. The first finishes all CrossesBlocks marks, since a
// reader in a later block can still mark a definition. The second joins tied values and copies
// into classes with a union-find. The third writes each class's answer back and then splits the
// queue reads, which rely on that answer.
void VliwScheduler::PrepareInsts() {
    Arena& arena = PassArena();
    const size_t ids = compiler_->ir.nextInstId;
    // Both arrays are indexed by instruction id and sized before SplitQueueRead clones anything.
    // The clones are inserted before the instruction being visited, so the forward walk never
    // looks them up here.
    std::span<uint32_t> parent = arena.NewArray<uint32_t>(ids);
    std::span<uint8_t> global = arena.NewArray<uint8_t>(ids);
    // Definitions that no walk reaches stand alone.
    std::iota(parent.begin(), parent.end(), 0u);
    constantLineCount_ = 0;
    for (ScBlock* block : cfg_->Blocks()) {
        for (ScInst* inst = block->headMarker; inst; inst = inst->next) {
            if (!inst->IsLinked()) {
                continue;
            }
            parent[inst->id] = inst->id;
            global[inst->id] = 0;
            if (block->IsAny()) {
                inst->SetFlag(InstFlag::CrossesBlocks);
            }
            // What a call leaves in memory is there already: only a register is copied.
            if (inst->Is(IrOp::CallReturn) && inst->WritesMemoryKind()) {
                inst->SetFlag(kPseudoInstFlags);
            } else if (inst->Is(IrOp::CallReturn)) {
                inst->SetOpcode(IrOp::Mov);
            }
            if (inst->HasOpFlag(OpFlag::Project) &&
                (inst->DstKind() == OperandKind::ConstCache || inst->DstKind() == OperandKind::ConstCacheLoopIndexed)) {
                constantLineCount_ = std::max(constantLineCount_, ConstantLineOf(*inst) + 1);
            }
            if (inst->IsPhi()) {
                inst->SetFlag(InstFlag::CrossesBlocks);
            }
            for (int j = 1; j <= inst->srcCount; ++j) {
                ScInst* def = inst->GetOperandDef(j);
                // A phi marks its sources even when they are defined in its own block, because it
                // takes them along an incoming edge and not from the instructions before it.
                if (def && (inst->IsPhi() || def->block != block)) {
                    def->SetFlag(InstFlag::CrossesBlocks);
                }
            }
        }
    }
    // Finds the root of a class, then points every entry on the way straight at it. With 7 -> 5 ->
    // 2, find(7) returns 2 and leaves parent[7] = 2; parent[5] is 2 already, which ends the second
    // loop.
    auto find = [&](uint32_t x) {
        uint32_t root = x;
        while (parent[root] != root) {
            root = parent[root];
        }
        while (parent[x] != root) {
            x = std::exchange(parent[x], root);
        }
        return root;
    };
    // The lower root survives: joining roots 4 and 9 sets parent[9] = 4. The crossing mark is the
    // OR of both classes and both instructions, so one crossing member is enough to mark the
    // class, whatever the order of the joins.
    auto unite = [&](const ScInst& a, const ScInst& b) {
        const uint32_t ra = find(a.id);
        const uint32_t rb = find(b.id);
        const uint8_t value =
            global[ra] || global[rb] || a.HasFlag(InstFlag::CrossesBlocks) || b.HasFlag(InstFlag::CrossesBlocks);
        global[ra] = global[rb] = value;
        parent[std::max(ra, rb)] = std::min(ra, rb);
    };
    for (ScBlock* block : cfg_->Blocks()) {
        for (ScInst* inst = block->headMarker; inst; inst = inst->next) {
            if (!inst->IsLinked()) {
                continue;
            }
            if (inst->HasTiedSrc()) {
                if (const ScInst* tied = inst->GetTiedDef()) {
                    unite(*inst, *tied);
                }
            } else if (inst->HasOpFlag(OpFlag::Move) && inst->IsPlainMove() && !inst->HasFlag(InstFlag::ExternalDst) &&
                       !IsSrKind(inst->DstKind()) && inst->srcCount >= 1 && inst->GetOperandDef(1) &&
                       !IsSrKind(FirstSrcKindOf(*inst)) && !IsConstantKind(FirstSrcKindOf(*inst))) {
                // A copy without a definer has no class to join; it must still keep its own crossing.
                unite(*inst, *inst->GetOperandDef(1));
            } else if (inst->HasFlag(InstFlag::CrossesBlocks)) {
                // The mark goes to the root, not to the instruction's own entry, because an
                // earlier join may have put it in a class already. Later joins read only the marks
                // of roots.
                global[find(inst->id)] = 1;
            }
        }
    }
    // In a pixel shader, what the address of a fetch depends on must run on every pixel of a quad, the pixels that
    // only help to find the derivatives too: FeedsFetch marks it, and a fetch clause without such a fetch runs on the
    // valid pixels only.
    std::optional<DependenceMarker> fetchAddresses;
    if (compiler_->IsFlagOn(Option::MarkPixelFetches) && compiler_->Stage() == ShaderStage::Pixel) {
        fetchAddresses.emplace(PassArena(), InstFlag::FeedsFetch, BlockFlag::FeedsFetch);
    }
    for (ScBlock* block : cfg_->Blocks()) {
        for (ScInst* inst = block->headMarker; inst; inst = inst->next) {
            if (!inst->IsLinked()) {
                continue;
            }
            // This replaces the flag for every linked instruction, so a member that does not cross
            // by itself gains it from its class. It must come before SplitQueueRead, which tests
            // the flag to decide whether a tie needs a copy.
            inst->SetFlag(InstFlag::CrossesBlocks, global[find(inst->id)] != 0);
            if (inst->HasOpFlag(OpFlag::LdsRead) || (inst->HasOpFlag(OpFlag::Project) && inst->srcCount >= 1 &&
                                                     FirstSrcKindOf(*inst) == OperandKind::Lds)) {
                SplitQueueRead(inst);
            }
            if (fetchAddresses && (inst->HasOpFlag(OpFlag::Fetch) || inst->Is(IrOp::SetBufferIndex))) {
                fetchAddresses->Mark(inst->GetOperandDef(1));
            }
        }
    }
    if (fetchAddresses) {
        // Runs once, after the walk has handed over all fetch addresses and split the queue reads,
        // so the dependences are followed through the new moves.
        fetchAddresses->MarkDependences();
    }
}

// A clone placed before the instruction takes over the read and writes one queue entry in x. The
// instruction itself becomes a move from that entry, so its existing readers still find their
// value in the same definition and the same channels.
void VliwScheduler::SplitQueueRead(ScInst* inst) {
    const bool track = cfg_->KeepsUseLists();
    ScInst* previous = nullptr;
    // The tie comes off before cloning, so neither the queue read nor the later copy inherits it.
    // It is put back on the final move at the end.
    if (inst->HasTiedSrc()) {
        previous = inst->GetTiedDef();
        inst->RemoveTiedSrc(track);
    }
    const ChannelFlags written = inst->writeMask.Written();
    ScInst* queue = inst->Clone();
    queue->RegisterAsUser();
    inst->block->InsertInstBefore(inst, queue);
    // The queue entry is read by a move in this same block, whatever the class of the original
    // result says.
    queue->ClearFlag(InstFlag::CrossesBlocks);
    queue->SetOperandNumKind(0, static_cast<int32_t>(queue->id), OperandKind::LdsQueue);
    queue->writeMask = WriteMask("x");

    // Points source 1 at a new definer. The queue holds its value in x, so a broadcast read for
    // mask yw gives the swizzle 4, 0, 4, 0, where 4 reads nothing. A copy holds each channel in
    // place, so the same mask gives 4, 1, 4, 3. Modifiers of the old operand are cleared, as they
    // do not belong to the new one.
    auto readFrom = [&](ScInst* def, OperandKind kind, bool broadcast) {
        inst->ReplaceOperandDef(1, def, track);
        inst->SetOperandNumKind(1, static_cast<int32_t>(def->id), kind);
        Swizzle swizzle;
        for (int c = 0; c < 4; ++c) {
            swizzle[c] = static_cast<uint8_t>(!written.Has(c) ? 4 : broadcast ? 0 : c);
        }
        inst->SetSrcSwizzle(1, swizzle);
        inst->SetSrcNegate(1, false);
        inst->SetSrcAbs(1, false);
    };
    // The move keeps source 1 only. The other definers are released while their operands still
    // count as sources, so kept use lists hold no entry for a dropped operand. The clone still has
    // them, including the value that orders the read.
    for (int j = inst->srcCount; j >= 2; --j) {
        inst->ReplaceOperandDef(j, nullptr, track);
    }
    inst->SetOpcodeAndTrim(IrOp::Mov);
    // A projection may carry these marks, but the move it turns into has to issue.
    inst->ClearFlag({InstFlag::NoIssue, InstFlag::Pseudo});
    inst->srcCount = 1;
    // The move's source reads the queue; its kind is the queue mark.
    readFrom(queue, OperandKind::LdsQueue, true);
    // Where the move keeps its tie as an edge of the graph, the copy takes the tie: a move tied to the move of an
    // earlier read could otherwise wait for a read that the full queue holds back, and the queue never drains.
    const bool tieIsEdge = inst->HasFlag(InstFlag::CrossesBlocks) ||
                           !compiler_->AttemptRow().schedulerAssignsRegisters ||
                           !compiler_->IsFlagOn(Option::ChooseChannelsOfTiedWrites);
    // The chain becomes queue, copy, move. The copy is cloned once the move reads the queue, so it
    // has the broadcast swizzle and no tie and can drain the queue at once. The move then reads
    // the copy channel by channel and alone waits for the tied value.
    if (previous && tieIsEdge) {
        ScInst* copy = inst->Clone();
        copy->RegisterAsUser();
        copy->SetOperandNumKind(0, static_cast<int32_t>(copy->id), OperandKind::Temp);
        inst->block->InsertInstBefore(inst, copy);
        readFrom(copy, OperandKind::Temp, false);
    }
    if (previous) {
        inst->SetTiedDef(previous, track);
    }
}

// Follows the tied chain from a read value to the first definition in a fixed register and marks
// that register live. An ordinary read passes a phiIndex below 1 and marks the block's live-in
// set; a phi passes its source number, counted from 1, and marks the live-out set of the block
// that source comes from.
void VliwScheduler::MarkRegRead(ScInst* def, ChannelFlags channels, ScBlock* block, int phiIndex) {
    if (!IsRegisterKind(def->DstKind()) || channels.Empty()) {
        return;
    }
    while (def) {
        if (def->HasFlag(InstFlag::FixedRegister)) {
            const int32_t r = def->DstNumber();
            if (r < 0 || r >= regCount_) {
                return;
            }
            BitVector* set = nullptr;
            if (phiIndex < 1) {
                // Phi source j belongs to predecessor j - 1, or at a subroutine entry to caller j
                // - 1. A source without such a block marks nothing.
                set = RegsOf(*block).liveIn;
            } else if (block->IsSubrEntry()) {
                auto& callers = block->As<ScSubrEntryBlock>()->callers;
                if (static_cast<uint32_t>(phiIndex - 1) < callers.Size()) {
                    set = RegsOf(*callers[phiIndex - 1]).liveOut;
                }
            } else if (ScBlock* pred = block->GetPred(phiIndex - 1)) {
                set = RegsOf(*pred).liveOut;
            }
            if (set) {
                set->SetBit(static_cast<size_t>(r));
            }
            return;
        }
        // Channels written here are settled; the rest come from the tied value. For a read of xy
        // from a definition that writes x, only y is followed further, and the walk ends once no
        // channel is left.
        channels = channels.Without(def->writeMask.Written());
        if (!def->HasTiedSrc() || channels.Empty()) {
            return;
        }
        def = def->GetTiedDef();
    }
}

// Seeds the sets from the reads of each block, then joins them backwards over the flow graph until
// nothing changes. Registers are only ever added to a set, so the iteration ends. regCount_ and
// the FixedRegister flags must be final before the call.
void VliwScheduler::ComputeRegLiveness() {
    const auto preorder = cfg_->GetDfsPreorder();
    Arena& arena = PassArena();
    // All sets are created before any read is marked, because a phi sets bits in the sets of other
    // blocks.
    for (ScBlock* block : preorder) {
        BlockRegs& regs = RegsOf(*block);
        regs.liveIn = BitVector::Create(arena, static_cast<size_t>(regCount_));
        regs.liveOut = BitVector::Create(arena, static_cast<size_t>(regCount_));
        block->visitMark = cfg_->markEpoch;
    }
    ++cfg_->markEpoch;
    for (ScBlock* block : preorder) {
        for (ScInst* inst : block->Insts()) {
            const int count = inst->NumSrcs();
            for (int j = 1; j <= count; ++j) {
                if (ScInst* def = inst->GetOperandDef(j)) {
                    const Swizzle swizzle = inst->GetSrcSwizzle(j);
                    ChannelFlags read;
                    for (int c = 0; c < 4; ++c) {
                        // Component 4 or above reads nothing, so an operand with swizzle 0, 0, 2,
                        // 4 reads x and z only.
                        if (swizzle[c] < 4) {
                            read.Add(swizzle[c]);
                        }
                    }
                    MarkRegRead(def, read, block, inst->IsPhi() ? j : -1);
                }
            }
            const OperandKind first = inst->srcCount >= 1 ? FirstSrcKindOf(*inst) : OperandKind::None;
            if (inst->HasOpFlag(OpFlag::Project) &&
                (first == OperandKind::OutputLoopIndexed || first == OperandKind::OutputIndexed) &&
                WritesRegisterValue(*inst) && inst->HasFlag(InstFlag::FixedRegister) && inst->HasTiedSrc()) {
                // Marks every fixed-register definition behind an indexed output, as the index may
                // select any of them. The walk starts at the tied value, leaves the projection
                // itself unmarked, and includes the untied definition that ends the chain.
                for (ScInst* x = inst->GetTiedDef(); x; x = x->GetTiedDef()) {
                    if (WritesRegisterValue(*x) && x->HasFlag(InstFlag::FixedRegister)) {
                        x->SetFlag(InstFlag::IndexedChain);
                    }
                    if (!x->HasTiedSrc()) {
                        break;
                    }
                }
            }
        }
    }
    // Successors, callees and return blocks may lie outside the preorder walk above; they get
    // empty sets on first use.
    auto ensure = [&](ScBlock* block) -> BlockRegs& {
        BlockRegs& regs = RegsOf(*block);
        if (!regs.liveIn) {
            regs.liveIn = BitVector::Create(arena, static_cast<size_t>(regCount_));
            regs.liveOut = BitVector::Create(arena, static_cast<size_t>(regCount_));
        }
        return regs;
    };
    const auto order = cfg_->GetReverseDfsPreorder();
    bool sawCall = false;
    // Phase 1 carries what a subroutine needs at its entry to its callers. Phase 2 adds what is
    // live after each return to the subroutine's exit and carries it back through the body.
    for (int phase = 1; phase <= 2; ++phase) {
        for (bool changed = true; changed;) {
            changed = false;
            for (ScBlock* block : order) {
                if (block->IsExit()) {
                    continue;
                }
                BlockRegs& regs = ensure(block);
                if (!block->IsSubrExit()) {
                    for (ScBlock* succ : block->succs) {
                        if (succ) {
                            regs.liveOut->Or(*ensure(succ).liveIn);
                        }
                    }
                } else if (phase == 2) {
                    for (ScCallBlock* call : block->As<ScSubrExitBlock>()->subrEntry->callers) {
                        if (ScBlock* back = call->GetSucc(0)) {
                            regs.liveOut->Or(*ensure(back).liveIn);
                        }
                    }
                }
                if (block->IsSubrEntry() && phase == 2) {
                    // The entry's live-in set stays as phase 1 left it. Otherwise a register live
                    // after one call would pass through the body and become live at every other
                    // caller.
                    continue;
                }
                if (block->IsCallBlock()) {
                    if (ScBlock* callee = block->As<ScCallBlock>()->subrEntry) {
                        regs.liveOut->Or(*ensure(callee).liveIn);
                    }
                    sawCall = true;
                }
                // Every set has the pass's register count of bits, so whole words are joined at once.
                if (regs.liveIn->Or(*regs.liveOut)) {
                    // Testing live-in is enough, since other blocks read only that set and growth
                    // of live-out is joined into it in the same visit.
                    changed = true;
                }
            }
        }
        if (!sawCall) {
            // Without a call, no return block can add anything in phase 2, so the first result is
            // final.
            break;
        }
    }
}

}  // namespace yub::sc
