// The wait marks of the second lineage's memory accesses. A write to memory (a boundary) is acknowledged only when it
// asks for it, and a later read of memory that it may have written must wait for that acknowledgement: the write gets
// its wait-after mark, the read its wait-before mark. Accesses are told apart by their output index, the view they
// access (0-11); global memory, where the one raw or structured view of a program lies from dword 0, and the arena
// views 8-10 alias every view, so that they count as index 8.

#include "compiler/vliw/target/memory_waits.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/subroutine_blocks.h"

namespace yub::sc {

namespace {

// Sets the wait flags in one of two ways, chosen by an option: a walk that treats each block by
// itself, or a dataflow walk repeated over all blocks until the saved state settles. Both sort
// instructions into writes and waiting reads with the same two predicates. The dataflow walk
// starts a block from the merged end states of its predecessors, carries the last writes and a bit
// set of written views through it, and saves the result for its successors. Flags are set while
// the rounds still run and nothing here clears them, so a mark from an early round stays. A
// separate scan records on the graph whether a write also returns a result.
constexpr int32_t kAnyView = 8;
constexpr int32_t kNoIndex = -1;
// Also the forced limit: a write that finds this many recent writes since the last wait is marked
// without comparing addresses.
constexpr uint32_t kRecentCount = 8;

bool InAliasRange(int32_t index) {
    return index >= 8 && index <= 10;
}

bool ReadsGlobalMemory(const ScInst& inst) {
    for (int s = 1; s <= inst.NumSrcs(); ++s) {
        if (inst.SrcKind(s) == OperandKind::GlobalMemory) {
            return true;
        }
    }
    return false;
}

// The codes of the running state.
enum class WaitCode : int { Unknown = 0, Satisfied = 1, NoPredecessor = 2, Armed = 3 };

void MarkBoundaryWait(ScInst& boundary) {
    boundary.SetFlag(InstFlag::WaitAfter);
}

void MarkWaiting(ScInst& inst) {
    inst.SetFlag(InstFlag::Waits);
    inst.SetFlag(InstFlag::WaitBefore);
}

// Erasing first keeps the list free of duplicates, which the settled test in MarkMemoryWaits
// relies on when it compares lengths and membership.
void AppendMoving(std::vector<ScInst*>& list, ScInst* inst) {
    std::erase(list, inst);
    list.push_back(inst);
}

void AppendMoving(std::vector<int32_t>& list, int32_t value) {
    std::erase(list, value);
    list.push_back(value);
}

}  // namespace

// Returns 0-11 for a known view, kAnyView for global memory and for views above 11, and kNoIndex
// when the instruction names no resource. Global memory is tested first, so its resource index is
// never consulted. Callers must rule out kNoIndex before they shift by the result.
int32_t GetOutputIndex(const ScInst& inst) {
    if ((inst.HasOpFlag(OpFlag::IndexedStore) && inst.DstKind() == OperandKind::GlobalMemory) ||
        (inst.HasOpFlag(OpFlag::IndexedLoad, OpFlag::ExtendedLoad) && ReadsGlobalMemory(inst))) {
        return kAnyView;
    }
    const int32_t view = inst.ResourceIndex();
    if (view < 0) {
        return kNoIndex;
    }
    return view <= 11 ? view : kAnyView;
}

bool IsWaitBoundary(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::UavWrite) ||
           (inst.HasOpFlag(OpFlag::IndexedStore) && inst.DstKind() == OperandKind::GlobalMemory);
}

bool NeedsWait(const ScInst& inst) {
    // An access that both writes and reads counts as a write only, so the walks never handle one
    // instruction in both roles.
    if (IsWaitBoundary(inst)) {
        return false;
    }
    if (inst.HasOpFlag(OpFlag::UavLoad, OpFlag::UavLoadRaw)) {
        return true;
    }
    if (inst.HasOpFlag(OpFlag::TextureUnit, OpFlag::BufferLoad) && inst.HasResourceFlag(ResourceFlag::Uav)) {
        return true;
    }
    return inst.HasOpFlag(OpFlag::IndexedLoad, OpFlag::ExtendedLoad) && ReadsGlobalMemory(inst);
}

void MarkMemoryWaitsSimple(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        // Each block starts armed because nothing is known of the writes before it: its first
        // waiting read is marked even if no write precedes it here. For write A, read B, read C,
        // write D, the marks fall on A and B, C needs none, and D is marked at the end of the
        // block.
        bool armed = true;
        ScInst* last = nullptr;
        for (ScInst* inst : block->Insts()) {
            if (!inst->IsLinked()) {
                continue;
            }
            if (IsWaitBoundary(*inst)) {
                if (InAliasRange(GetOutputIndex(*inst))) {
                    // Here last is still the previous write, so the pair is ordered: that one is
                    // acknowledged before this one starts. It must be read before the assignment
                    // below.
                    if (last) {
                        last->SetFlag(InstFlag::WaitAfter);
                    }
                    inst->SetFlag(InstFlag::WaitBefore);
                }
                last = inst;
                armed = true;
            } else if (NeedsWait(*inst) && armed) {
                armed = false;
                if (last) {
                    MarkBoundaryWait(*last);
                }
                MarkWaiting(*inst);
            }
        }
        // Still armed means that no read has waited since the last write, so the write is
        // acknowledged for the sake of the blocks that follow.
        if (armed && last) {
            MarkBoundaryWait(*last);
        }
    }
}

// Joins the saved end state of one predecessor into the running state: lists and view bits are
// united, and the higher code wins. It only adds, so the caller can call it for any number of
// predecessors in turn, starting from an empty state.
int MergeWaitState(const ScBlock* block, int code, std::vector<ScInst*>& pending, std::vector<int32_t>& lastIndices,
                   uint32_t& indices, WaitStateTable& table) {
    WaitState& saved = table.states[block];
    for (ScInst* inst : saved.pending) {
        AppendMoving(pending, inst);
    }
    for (int32_t index : saved.lastIndices) {
        AppendMoving(lastIndices, index);
    }
    indices |= saved.indices;
    return std::max(code, saved.code);
}

// Splits an address of the form (base + offsetB) >> offsetA and returns the definition of the
// base; without a constant addend offsetB is 0. For (r + 16) >> 2 it gives r, 2 and 16. The
// offsets mean something only when the result is not null. Single-channel definitions are required
// so that one constant describes the whole address.
ScInst* GetAddressKey(const ScInst& inst, int64_t& offsetA, int64_t& offsetB) {
    ScInst* shift = inst.NumSrcs() >= 2 ? inst.GetOperandDef(2) : nullptr;
    if (!shift || !shift->Is(IrOp::ShrU32) || !shift->HasSingleChannelDst()) {
        return nullptr;
    }
    LiteralComponent count;
    if (!shift->GetSrcScalarConstant(2, shift->writeMask, count)) {
        return nullptr;
    }
    offsetA = count.bits;
    ScInst* sum = shift->GetOperandDef(1);
    LiteralComponent addend;
    if (sum && sum->Is(IrOp::AddI32) && sum->HasSingleChannelDst() && sum->GetSrcScalarConstantMasked(2, addend)) {
        offsetB = addend.bits;
        return sum->GetOperandDef(1);
    }
    offsetB = 0;
    return sum;
}

// Answers true unless one of the tests below rules a conflict out, so an address that cannot be
// analysed costs a wait and does not lose one.
bool MayConflict(const ScInst& a, const ScInst& b) {
    if (a.Is(IrOp::UavStore) != b.Is(IrOp::UavStore)) {
        return false;
    }
    if (a.Opcode() != b.Opcode()) {
        return true;
    }
    // Writes at constant addresses: other addresses, or the same one with channels that neither shares.
    LiteralComponent aAddress;
    LiteralComponent bAddress;
    if (IsWaitBoundary(a) && IsWaitBoundary(b) && a.NumSrcs() >= 2 && b.NumSrcs() >= 2 &&
        a.GetSrcScalarConstant(2, WriteMask("x"), aAddress) && b.GetSrcScalarConstant(2, WriteMask("x"), bAddress)) {
        if (aAddress.bits != bAddress.bits) {
            return false;
        }
        // At the same constant address, a write of xy and one of zw touch different channels and
        // need no order between them.
        bool shared = false;
        for (int c = 0; c < kNumChannels; ++c) {
            shared = shared || (a.writeMask.Writes(c) && b.writeMask.Writes(c));
        }
        if (!shared) {
            return false;
        }
    }
    // Writes at other dwords of one base.
    int64_t aOffsetA = 0, aOffsetB = 0, bOffsetA = 0, bOffsetB = 0;
    const ScInst* aBase = GetAddressKey(a, aOffsetA, aOffsetB);
    const ScInst* bBase = GetAddressKey(b, bOffsetA, bOffsetB);
    // The same base definition and shift with different addends: r >> 2 and (r + 16) >> 2 have
    // addends 0 and 16 and are kept apart. Equal addends, or bases that differ, prove nothing and
    // fall through to true.
    if (aBase && bBase && aBase == bBase && aOffsetA == bOffsetA && aOffsetB != bOffsetB) {
        return false;
    }
    return true;
}

void MarkMemoryWaits(ScCfg& cfg) {
    MarkMemoryWaits(cfg, cfg.compiler.IsFlagOn(Option::WriteAfterWriteWorkaround));
}

void MarkMemoryWaits(ScCfg& cfg, bool recentOn) {
    WaitStateTable table;
    bool changed = true;
    while (changed) {
        changed = false;
        for (ScBlock* block : cfg.Blocks()) {
            int code = static_cast<int>(WaitCode::Unknown);
            std::vector<ScInst*> pending;
            std::vector<int32_t> lastIndices;
            uint32_t indices = 0;
            int32_t last = kNoIndex;
            const auto merge = [&](const ScBlock* from) {
                code = MergeWaitState(from, code, pending, lastIndices, indices, table);
            };
            // A subroutine's entry takes its state from all of its callers, so its marks must hold
            // for every call.
            if (block->IsSubrEntry()) {
                for (const ScCallBlock* call : block->As<ScSubrEntryBlock>()->callers) {
                    merge(call);
                }
            } else {
                for (int p = 0; p < block->NumPreds(); ++p) {
                    const ScBlock* pred = block->GetPred(p);
                    if (!pred) {
                        continue;
                    }
                    merge(pred);
                    if (pred->IsCallBlock()) {
                        const auto* call = pred->As<ScCallBlock>();
                        // The block after a call joins the state at the call with the state at the
                        // callee's exit, so writes made inside the subroutine are still pending
                        // here.
                        if (call->subrEntry && call->subrEntry->subrExit) {
                            merge(call->subrEntry->subrExit);
                        }
                    }
                }
            }
            // No predecessor has brought a state yet, as at the program's entry or before a loop's
            // back edge has been walked. A later round merges again from the updated table.
            if (code == static_cast<int>(WaitCode::Unknown)) {
                code = static_cast<int>(WaitCode::NoPredecessor);
            }
            // The recent writes; with the option on the list counts as full at the start of every block, so that the
            // first write of an armed block always gets its marks.
            std::vector<ScInst*> recent;
            bool recentFull = recentOn;
            const auto forgetRecent = [&] {
                recent.clear();
                recentFull = false;
            };
            const auto appendRecent = [&](ScInst* inst) {
                recent.push_back(inst);
                if (recent.size() > kRecentCount) {
                    recent.erase(recent.begin());
                }
            };

            for (ScInst* inst : block->Insts()) {
                if (!inst->IsLinked()) {
                    continue;
                }
                const bool armed = code == static_cast<int>(WaitCode::Armed);
                if (IsWaitBoundary(*inst) && recentOn && armed) {
                    const bool conflict =
                        recentFull || recent.size() == kRecentCount ||
                        std::ranges::any_of(recent, [&](const ScInst* other) { return MayConflict(*other, *inst); });
                    if (conflict) {
                        inst->SetFlag(InstFlag::WaitBefore);
                        for (ScInst* boundary : pending) {
                            MarkBoundaryWait(*boundary);
                        }
                        forgetRecent();
                    }
                    const int32_t index = GetOutputIndex(*inst);
                    if (index >= 0 && !InAliasRange(index)) {
                        indices |= 1u << index;
                    }
                    appendRecent(inst);
                    // The newest write stands for the ones before it, so pending holds several
                    // writes only where paths have joined.
                    pending = {inst};
                } else if (IsWaitBoundary(*inst)) {
                    const int32_t index = GetOutputIndex(*inst);
                    if (InAliasRange(index)) {
                        const bool conflict =
                            last == kNoIndex
                                ? std::ranges::any_of(lastIndices, [&](int32_t other) { return other != index; })
                                : last != index;
                        if (conflict) {
                            inst->SetFlag(InstFlag::WaitBefore);
                            for (ScInst* boundary : pending) {
                                boundary->SetFlag(InstFlag::WaitAfter);
                            }
                            forgetRecent();
                        }
                        last = index;
                        lastIndices = {index};
                    } else if (index >= 0) {
                        indices |= 1u << index;
                    }
                    if (!armed) {
                        code = static_cast<int>(WaitCode::Armed);
                        forgetRecent();
                    }
                    if (recentOn) {
                        appendRecent(inst);
                    }
                    pending = {inst};
                } else if (NeedsWait(*inst) && armed) {
                    const int32_t index = GetOutputIndex(*inst);
                    // After a write to view 3, indices is 0b1000: a read of view 3 waits, while a
                    // read of view 5 passes and leaves the state armed for later reads. The
                    // kNoIndex test comes first because a shift by -1 is undefined.
                    const bool waits = index != kNoIndex && (InAliasRange(index) || (indices >> index & 1));
                    if (waits) {
                        MarkWaiting(*inst);
                        for (ScInst* boundary : pending) {
                            MarkBoundaryWait(*boundary);
                        }
                        // The wait covers what was written so far, so later reads need no further
                        // wait until another write arms the state again.
                        pending.clear();
                        indices = 0;
                        code = static_cast<int>(WaitCode::Satisfied);
                        forgetRecent();
                    }
                }
            }

            WaitState& saved = table.states[block];
            if (saved.code != code) {
                saved.code = code;
                changed = true;
            } else if (!changed) {
                const bool sameLength = saved.pending.size() == pending.size();
                const bool allKept = std::ranges::all_of(pending, [&](ScInst* inst) {
                    return std::ranges::find(saved.pending, inst) != saved.pending.end();
                });
                changed = !sameLength || !allKept;
            }
            saved.pending = pending;
            saved.lastIndices = lastIndices;
            saved.indices = indices;
        }
    }
}

void MarkOutputReads(ScCfg& cfg) {
    // Cleared first so that a repeated run does not keep an old answer; the first linked write
    // with a destination settles it.
    cfg.ackSequence = false;
    for (const ScBlock* block : cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (inst->IsLinked() && inst->HasOpFlag(OpFlag::UavWrite) && inst->HasFlag(InstFlag::HasDst)) {
                cfg.ackSequence = true;
                return;
            }
        }
    }
}

void MarkVliwMemoryWaits(ScCfg& cfg) {
    if (cfg.compiler.IsFlagOn(Option::SimpleMemoryWaits)) {
        MarkMemoryWaitsSimple(cfg);
    } else {
        MarkMemoryWaits(cfg);
    }
}

}  // namespace yub::sc
