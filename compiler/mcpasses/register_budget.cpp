// Promotion of private memory into vector registers after allocation, under a register budget.
//
// Holds before: registers are allocated, no spill code was written, and the private-memory accesses still carry their
// slot tokens (the token's number is the slot of the shader register layout). A slot is promoted whole, into registers
// above the highest one in use, when every access of it is a buffer access of one dword inside the slot and the
// registers fit under the budget of an occupancy level that the shader's costs choose. Loads become moves, select
// chains or indexed register reads; stores become moves and merges, select chains or indexed register writes; the
// token joins of the slot get twins that join the register tuples. Holds after: the promoted slots' accesses are gone,
// the recorded register counts cover the new registers, and without any private-memory access left the slot list is
// empty and the scratch set-up is taken out.
//
// Tuned for the small per-lane arrays of compute and pixel shaders: a few dozen dwords, a handful of accesses.

#include "compiler/mcpasses/register_budget.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/sort.h"
#include "compiler/core/compiler.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/region.h"
#include "compiler/mcpasses/memory_tokens/memory_tokens.h"
#include "compiler/mcpasses/regalloc/allocator.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

using enum McOperandKind;
using enum McOp;

// A promoted access moves exactly one register, so an access of another size keeps its slot in
// memory.
constexpr uint32_t kPromotedAccessBytes = 4;
// Taken when the client's tuning says 0. The limit is compared with the slot's dwords shifted down
// by the address shift, which is the number of elements that an index can pick.
constexpr uint32_t kDefaultSelectChainLimit = 8;
// The model's clocks until a loaded register can be read.
constexpr uint32_t kMemoryLatency = 80;
constexpr uint32_t kLdsLatency = 5;
// Charged for a branch on top of its own cost, in the work that the vector ALU does not do.
constexpr uint32_t kBranchWeight = 4;
// Vector registers followed by the latency model; a register numbered from here up is never waited
// for.
constexpr uint32_t kReadyTableSize = 256;
// The scalar registers that the level test keeps for the indexing code.
constexpr uint32_t kIndexingSgprs = 8;
// Shares of the weighted work that is vector-memory traffic, above which more waves must stay for the promotion.
constexpr double kHeavyMemoryShare = 0.1;
constexpr double kMediumMemoryShare = 0.075;
constexpr double kLightMemoryShare = 0.05;

// The kinds whose value, once moved into a vector register as an address, counts as an index that
// the lanes share.
bool IsScalarSourceKind(McOperandKind kind) {
    return kind == ScalarReg || kind == VirtualScalar || kind == VirtualLaneMask;
}

bool IsJoin(const McInst& inst) {
    // InitOpnd joins nothing, but it gives a slot its first token, and DuplicateJoin makes the
    // tuple's first contents in the same place.
    return inst.Is(Phi, InitOpnd, Merge, MemMerge);
}

// Where the token reaches code that the promotion cannot see through.
bool BlocksPromotion(const McInst& inst) {
    return inst.Is(Call, Fence, STrap, TermOpnd, Killnz, Killz);
}

// One slot of private memory as the pass sees it. The walk creates the record at the first token
// that names the slot; `candidate` starts true and is only ever cleared, so a single unfit access
// is enough to keep the slot in memory.
struct SlotRecord {
    uint32_t slot = 0;
    uint32_t firstDword = 0;
    uint32_t dwords = 0;
    // Stays -1 until AssignSlotRegisters finds room. The tuple is then the run of `dwords`
    // registers from here on, for the rest of the shader.
    int32_t firstVgpr = -1;
    // Sums of AccessWeight, apart for constant and for variable addresses. A nonzero dynWeight
    // also forbids shrinking the slot, since a variable index may reach any of its dwords.
    uint32_t constWeight = 0;
    uint32_t dynWeight = 0;
    bool candidate = true;
    // Where the furthest access with a constant address ends, counted like the instruction's
    // offset from the start of private memory, not from the start of the slot.
    uint32_t endByte = 0;
};

constexpr size_t kSlotTableBuckets = 32;

struct SlotRecordHash {
    size_t operator()(uint32_t slot) const {
        constexpr uint32_t kPrime = 100019;
        return static_cast<size_t>(static_cast<int32_t>(slot % kPrime));
    }
};

// Hangs on an instruction for the length of the pass: WalkForward clears what was there and
// attaches it, the rewrites find the tuple of a token through the record of the token's
// definition, and Finish takes it off again.
struct AccessRecord : McAnnotation {
    SlotRecord* slot = nullptr;
    McOperand* arrayOperand = nullptr;  // The slot's contents after the instruction.
    McInst* duplicate = nullptr;        // The twin of a join, which joins the register tuples.
    bool rewritten = false;             // An instruction may be listed once for each token it touches.
};

// Hangs on a block from OrderBlocks to Finish. A block without one was not reached by the
// ordering, and the liveness queries pass over it.
struct BlockBudgetRecord : McAnnotation {
    McInst* lastM0Writer = nullptr;
    // Noted when the register is live out of the block, from the block itself or else from its
    // dominator; FindVccDef starts from it instead of scanning the dominating block.
    McInst* lastVccWriter = nullptr;
    int32_t orderIndex = -1;
    int32_t visits = 0;
    bool m0LiveIn = false;
    bool vccLiveIn = false;
};

McInst* FindScratchTokenSrc(const McInst& inst) {
    // Gives the definition of the first token source. Null means either that there is no token or
    // that the token has no definition.
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (inst.SrcKind(i) == ScratchToken) {
            return inst.SrcDef(i);
        }
    }
    return nullptr;
}

McOperand* FindScratchTokenDst(const McInst& inst) {
    for (McOperand* dst : inst.Dsts()) {
        if (dst && dst->Is(ScratchToken)) {
            return dst;
        }
    }
    return nullptr;
}

bool WritesM0(const McInst& inst) {
    return std::ranges::any_of(inst.Dsts(), [](const McOperand* d) { return d && (d->Is(M0) || d->Is(VirtualM0)); });
}

bool ReadsM0(const McInst& inst) {
    return std::ranges::any_of(
        inst.Srcs(), [](const McSrcEntry& s) { return s.operand && (s.operand->Is(M0) || s.operand->Is(VirtualM0)); });
}

bool WritesVcc(const McInst& inst) {
    return std::ranges::any_of(inst.Dsts(), [](const McOperand* d) { return d && d->Is(Vcc); });
}

bool ReadsVcc(const McInst& inst) {
    return std::ranges::any_of(inst.Srcs(), [](const McSrcEntry& s) { return s.operand && s.operand->Is(Vcc); });
}

const McOperand* VccDst(const McInst& inst) {
    for (const McOperand* dst : inst.Dsts()) {
        if (dst && dst->Is(Vcc)) {
            return dst;
        }
    }
    return nullptr;
}

bool IsScratchBufferAccess(const McInst& inst) {
    return inst.IsBuffer() && std::ranges::any_of(inst.Srcs(), [](const McSrcEntry& s) {
               return s.operand && s.operand->Is(ScratchToken);
           });
}

uint32_t AccessWeight(const McBlock& block) {
    static constexpr std::array<uint32_t, 8> kPowers{1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    // Ten to the power of the loop depth: an access two loops deep weighs 100. From depth 7 on the
    // weight stays at 10000000, which leaves room in the 32-bit sums. Up to that depth it equals
    // BlockWeight, so ChooseLevel can take one from totals built with the other.
    return kPowers[std::min<uint32_t>(block.LoopDepth(), 7)];
}

double BlockWeight(const McBlock& block) {
    return std::pow(10.0, static_cast<double>(block.LoopDepth()));
}

// The highest register of a file that any operand names, or the allocator's record, whichever is higher.
int32_t HighestRegister(const McFunc& func, const BitVector* used, McOperandKind kind) {
    // Without the allocator's record the search starts from 0, so register 0 counts as taken even
    // when no operand names it.
    int32_t high = used ? static_cast<int32_t>(used->HighestSetBit()) : 0;
    auto note = [&](const McOperand* operand) {
        if (operand && operand->Is(kind) && operand->number >= 0) {
            // An operand covers all its dwords: number 5 with two dwords raises the mark to 6. An
            // operand with no whole dword still covers its one register.
            high = std::max(high, operand->number + static_cast<int32_t>(std::max(operand->Dwords(), 1u)) - 1);
        }
    };
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            for (const McOperand* dst : inst->Dsts()) {
                note(dst);
            }
            for (const McSrcEntry& src : inst->Srcs()) {
                note(src.operand);
            }
        }
    }
    return high;
}

// Runs as analysis, choice and rewrite. Up to MakeArrayOperands the code is only read and
// annotated, so each earlier step may give up through Abandon with the accesses unchanged. What
// the steps share is the slot records, the two high marks, which rise as registers are taken, and
// the two budgets, which ChooseLevel lowers.
class RegisterBudgetPass {
public:
    RegisterBudgetPass(ScCompiler& compiler, McRegAllocator* allocator, RegisterBudgetStats& stats)
        : compiler_(compiler),
          func_(compiler.GetMcFunc()),
          allocator_(allocator),
          hw_(compiler.GetHwInfo()),
          layout_(compiler.GetLayout()),
          arena_(compiler.GetPassArena()),
          stats_(stats),
          slotTable_(kSlotTableBuckets, SlotRecordHash{}, std::equal_to<uint32_t>{},
                     ArenaAllocator<std::pair<const uint32_t, SlotRecord*>>(arena_)),
          slots_(arena_),
          accesses_(arena_),
          order_(arena_) {
        highSgpr_ = HighestRegister(func_, allocator ? allocator->used[RegFile::Scalar] : nullptr, ScalarReg);
        highVgpr_ = HighestRegister(func_, allocator ? allocator->used[RegFile::Vector] : nullptr, VectorReg);
        firstHighSgpr_ = highSgpr_;
        firstHighVgpr_ = highVgpr_;
        // The high marks are register numbers and the budgets are counts, so a register may be
        // taken while its number is below the budget. With a mark of 10 and a budget of 16, a slot
        // of 5 dwords fits, as 15 is below 16, and one of 6 does not.
        sgprBudget_ = static_cast<int32_t>(hw_.MaxSgprs());
        vgprBudget_ = static_cast<int32_t>(hw_.MaxVgprs());
    }

    bool Run() {
        Analyse();
        if (slots_.Empty()) {
            // Giving up still goes through Finish, which clears the annotations and may release
            // the scratch set-up of a shader that has no private access at all.
            return Abandon();
        }
        ShrinkConstantSlots();
        if (std::ranges::none_of(slots_, &SlotRecord::candidate)) {
            return Abandon();
        }
        const uint32_t limit = compiler_.ClientHwInfo().tuning.selectChainLimit;
        selectChainLimit_ = limit == 0 ? kDefaultSelectChainLimit : limit;
        SortSlots();
        // The order matters: ChooseLevel lowers the budgets that the next two test, and the
        // indexing code takes its vector register before the slots take theirs, since a slot with
        // a variable index may be unusable without it.
        if (!ChooseLevel() || !ReserveRoleRegisters() || !AssignSlotRegisters()) {
            return Abandon();
        }
        MakeArrayOperands();
        Rewrite();
        Finish(true);
        UpdateRegisterCounts();
        return true;
    }

private:
    // Analysis.

    void Analyse() {
        OrderBlocks();
        ComputeSpecialLiveIns();
        // Walking the post-order backwards visits a block after its dominator, so the last writers
        // that WalkForward takes over from the dominator are already settled.
        for (int32_t idx = static_cast<int32_t>(order_.Size()) - 1; idx >= 0; --idx) {
            WalkForward(*order_[static_cast<uint32_t>(idx)]);
        }
        RuleOutUnreachableTokens();
    }

    // Depth-first post-order of each routine's blocks, the last routine first; a routine's exit block ends a path.
    void OrderBlocks() {
        // A new epoch makes earlier marks stale, so the marks set below mean visited in this
        // ordering.
        const uint32_t epoch = func_.NextEpoch();
        (void)epoch;
        for (uint32_t r = func_.routines.Size(); r-- > 0;) {
            const McRoutine* routine = func_.routines[r];
            struct Frame {
                McBlock* block;
                uint32_t next;
            };
            ArenaVector<Frame> stack(arena_);
            routine->head->Mark();
            stack.PushBack({routine->head, 0});
            while (!stack.Empty()) {
                Frame& top = stack.Back();
                McBlock* block = top.block;
                // The exit block offers no edges, so a path ends there even when the block has
                // successors. Auxiliary successors are numbered after the ordinary ones.
                const uint32_t edges = block == routine->end ? 0 : block->NumSuccs() + block->auxSuccs.Size();
                McBlock* next = nullptr;
                while (top.next < edges && !next) {
                    const uint32_t e = top.next++;
                    McBlock* succ = e < block->NumSuccs() ? block->GetSucc(e) : block->auxSuccs[e - block->NumSuccs()];
                    if (succ && !succ->IsMarkCurrent()) {
                        next = succ;
                    }
                }
                if (next) {
                    next->Mark();
                    // The push may move the frames, so `top` is not used after it; its edge
                    // counter was advanced before.
                    stack.PushBack({next, 0});
                    continue;
                }
                auto* record = arena_.New<BlockBudgetRecord>();
                // A block gets its index when its successors are done, so the index equals its
                // place in `order_`, on which the jump back to a loop's latch relies.
                record->orderIndex = static_cast<int32_t>(order_.Size());
                block->passData.SetInfo(record);
                order_.PushBack(block);
                stack.PopBack();
            }
        }
    }

    static BlockBudgetRecord* RecordOf(const McBlock* block) {
        return block ? block->passData.Info<BlockBudgetRecord>() : nullptr;
    }

    template <typename F>
    static void ForEachSucc(const McBlock& block, F&& f) {
        for (McBlock* succ : block.succs) {
            if (succ) {
                f(*succ);
            }
        }
        for (McBlock* succ : block.auxSuccs) {
            if (succ) {
                f(*succ);
            }
        }
    }

    void LiveOut(const McBlock& block, bool& m0, bool& vcc) const {
        m0 = vcc = false;
        ForEachSucc(block, [&](const McBlock& succ) {
            // A successor that was not walked yet adds nothing, which makes the first answer
            // inside a loop too small; ComputeSpecialLiveIns repeats the loop for that reason.
            if (const BlockBudgetRecord* r = RecordOf(&succ)) {
                m0 |= r->m0LiveIn;
                vcc |= r->vccLiveIn;
            }
        });
    }

    // The post-order puts a loop's latch before its header, so the loop is walked again until the header settles.
    void ComputeSpecialLiveIns() {
        for (int32_t idx = 0; idx < static_cast<int32_t>(order_.Size()); ++idx) {
            McBlock* block = order_[static_cast<uint32_t>(idx)];
            BlockBudgetRecord* record = RecordOf(block);
            bool m0 = false, vcc = false;
            LiveOut(*block, m0, vcc);
            for (const McInst* inst : block->InstsReversed()) {
                // Going backwards, the write ends liveness before the read starts it again, so an
                // instruction that both reads and writes the register leaves it live above.
                if (WritesM0(*inst)) {
                    m0 = false;
                    m0Referenced_ = true;
                }
                if (WritesVcc(*inst)) {
                    vcc = false;
                }
                if (ReadsM0(*inst)) {
                    m0 = true;
                    m0Referenced_ = true;
                }
                if (ReadsVcc(*inst)) {
                    vcc = true;
                }
            }
            // The first visit counts as a change even when both flags stay false, so a loop is
            // walked at least twice. On later walks the flags can only go from false to true, so
            // the repetition ends.
            const bool changed = record->visits == 0 || m0 != record->m0LiveIn || vcc != record->vccLiveIn;
            record->visits += 1;
            record->m0LiveIn = m0;
            record->vccLiveIn = vcc;
            if (block->IsLoopHead() && changed) {
                const BlockBudgetRecord* latch = RecordOf(block->region->As<McLoopRegion>()->latch);
                if (latch && latch->orderIndex <= idx) {
                    // One less than the latch, because the loop's own step adds one: with the
                    // header at 7 and the latch at 4, idx becomes 3 and the next block is number
                    // 4.
                    idx = latch->orderIndex - 1;
                }
            }
        }
    }

    void WalkForward(McBlock& block) {
        BlockBudgetRecord* record = RecordOf(&block);
        const double w = BlockWeight(block);
        bool m0Out = false, vccOut = false;
        LiveOut(block, m0Out, vccOut);
        std::array<std::pair<uint32_t, uint32_t>, kReadyTableSize> ready{};
        // Two clocks run over the block. A times it as it stands; B leaves out the cost and
        // latency of private loads whose address the lanes share. With costs of 4, such a load and
        // its first reader end at 4 + 80 + 4 = 88 on A and at 4 on B, so 84 clocks are counted as
        // stall.
        uint32_t clockA = 0, clockB = 0;
        auto wait = [&](uint32_t reg) {
            if (reg < kReadyTableSize) {
                clockA = std::max(clockA, ready[reg].first);
                clockB = std::max(clockB, ready[reg].second);
            }
        };
        auto setReady = [&](uint32_t reg, uint32_t a, uint32_t b) {
            if (reg < kReadyTableSize) {
                ready[reg] = {a, b};
            }
        };
        for (McInst* inst : block.Insts()) {
            // Drops what earlier passes hung on the instruction; from here on an annotation found
            // on a walked instruction is an AccessRecord of this pass.
            inst->SetInfo(nullptr);
            bool uniformLoad = false;
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                const McOperand* src = inst->GetSrc(i);
                if (!src) {
                    continue;
                }
                if (src->Is(ScratchToken)) {
                    if (inst->IsLoad()) {
                        if (inst->IsBuffer()) {
                            NoteBufferLoad(*inst, *src);
                            const auto& buffer = *inst->As<McBufferInst>();
                            if (!buffer.indexEnable && !buffer.offsetEnable) {
                                uniformLoad = true;
                            } else if (!IsVectorKind(inst->SrcKind(McBufferInst::kAddressSrc))) {
                                uniformLoad = true;
                                if (IsScalarSourceKind(inst->SrcKind(McBufferInst::kScalarOffsetSrc))) {
                                    // The shared index still has a price in the model without the
                                    // load, so B is charged for it.
                                    clockB += 4;
                                }
                            }
                        } else {
                            RuleOut(*inst, *src);
                        }
                        // The first token settles a load; sources listed behind it add no wait.
                        break;
                    }
                    if (BlocksPromotion(*inst)) {
                        RuleOut(*inst, *src);
                    }
                } else if (src->Is(VectorReg) && !inst->Has(McFlag::IdentityCopy)) {
                    const uint32_t first = static_cast<uint32_t>(src->number) + inst->GetSrcByteOffset(i) / 4;
                    for (uint32_t j = 0; j < (inst->GetSrcAccessSize(i) + 3u) / 4; ++j) {
                        wait(first + j);
                    }
                }
            }
            for (McOperand* dst : inst->Dsts()) {
                if (!dst || !dst->Is(ScratchToken)) {
                    continue;
                }
                // Buffer stores and joins become accesses that the pass can rewrite. An
                // instruction that writes a token and fits no branch here gets no record, and
                // RuleOutUnreachableTokens then refuses the slot whose accesses read that token.
                if (inst->IsStore() && inst->IsBuffer()) {
                    NoteBufferStore(*inst, *dst);
                } else if (inst->IsStore() || inst->IsAtomic() || BlocksPromotion(*inst)) {
                    RuleOut(*inst, *dst);
                } else if (IsJoin(*inst)) {
                    NewAccess(*inst, GetSlotRecord(static_cast<uint32_t>(dst->number)));
                }
            }
            if (vccOut && WritesVcc(*inst)) {
                record->lastVccWriter = inst;
            }
            if (m0Out && WritesM0(*inst)) {
                record->lastM0Writer = inst;
            }
            const uint32_t c = inst->Is(Phi, Merge, MemMerge) ? 0 : inst->Row().cost;
            clockA += c;
            totalCost_ += c * w;
            if (!uniformLoad) {
                clockB += c;
            }
            // Work that the promotion leaves as it is and that runs outside the vector ALU.
            // ChooseLevel weighs it against the stall when only one wave would remain.
            if (!inst->IsVectorAlu() && !IsScratchBufferAccess(*inst)) {
                nonValuCost_ += c * w + (inst->IsBranch() ? kBranchWeight * w : 0.0);
            }
            const McOperand* result = inst->GetDst(0);
            const bool vectorResult = result && result->Is(VectorReg) && result->number >= 0;
            if (inst->IsMemoryAccess() && inst->IsScalarUnit()) {
                scalarMemCost_ += c * w;
            } else if (inst->IsMemoryAccess() && inst->IsVectorUnit()) {
                vecMemCost_ += c * w;
                if (inst->IsLoad() && vectorResult) {
                    for (uint32_t j = 0; j < result->Dwords(); ++j) {
                        // Clock A already holds the load's own cost here, so the latency counts
                        // from the end of the issue. On clock B the result of a shared-address
                        // load is ready at once.
                        setReady(static_cast<uint32_t>(result->number) + j, clockA + kMemoryLatency,
                                 uniformLoad ? 0 : clockB + kMemoryLatency);
                    }
                }
            } else if (inst->IsDs() && vectorResult) {
                for (uint32_t j = 0; j < result->Dwords(); ++j) {
                    setReady(static_cast<uint32_t>(result->number) + j, clockA + kLdsLatency, clockB + kLdsLatency);
                }
            }
        }
        if (clockA > clockB) {
            scratchStall_ += (clockA - clockB) * w;
        }
        // A block that passes the register on without writing it takes over its dominator's last
        // writer.
        if ((m0Out || vccOut) && !block.IsMainEntry()) {
            if (const BlockBudgetRecord* parent = RecordOf(block.dom.parent)) {
                if (m0Out && !record->lastM0Writer) {
                    record->lastM0Writer = parent->lastM0Writer;
                }
                if (vccOut && !record->lastVccWriter) {
                    record->lastVccWriter = parent->lastVccWriter;
                }
            }
        }
    }

    SlotRecord* GetSlotRecord(uint32_t slot) {
        if (const auto found = slotTable_.find(slot); found != slotTable_.end()) {
            return found->second;
        }
        auto* record = arena_.New<SlotRecord>();
        record->slot = slot;
        record->firstDword = SlotFirstDword(layout_, slot);
        // The size of the slot in memory for one lane; ShrinkConstantSlots may cut it later.
        record->dwords = SlotDwords(layout_, slot) * SlotMultiplier(layout_, slot);
        slotTable_.emplace(slot, record);
        slots_.PushBack(record);
        return record;
    }

    AccessRecord* NewAccess(McInst& inst, SlotRecord* slot) {
        auto* access = arena_.New<AccessRecord>();
        access->slot = slot;
        // A second token on the same instruction replaces the record of the first, so both
        // listings in `accesses_` then lead to the later record. The `rewritten` flag keeps the
        // instruction from being rewritten twice.
        inst.SetInfo(access);
        accesses_.PushBack(&inst);
        return access;
    }

    void RuleOut(McInst& inst, const McOperand& token) {
        SlotRecord* slot = GetSlotRecord(static_cast<uint32_t>(token.number));
        // The instruction is listed although the slot stays in memory, so that Finish still meets
        // it and can tell that private memory is in use.
        NewAccess(inst, slot);
        slot->candidate = false;
    }

    void NoteBufferLoad(McInst& inst, const McOperand& token) { NoteBufferAccess(inst, token, false); }
    void NoteBufferStore(McInst& inst, const McOperand& token) { NoteBufferAccess(inst, token, true); }

    void NoteBufferAccess(McInst& inst, const McOperand& token, bool store) {
        SlotRecord* slot = GetSlotRecord(static_cast<uint32_t>(token.number));
        NewAccess(inst, slot);
        if (inst.IsScalarUnit()) {
            slot->candidate = false;
            return;
        }
        const auto& buffer = *inst.As<McBufferInst>();
        const uint32_t weight = AccessWeight(*inst.Block());
        // An address that a move takes from an immediate counts as variable here, although
        // ConstantAddress folds it later, so its slot keeps the full size and the indexing
        // registers are reserved.
        if (buffer.offsetEnable && !inst.SrcIsImm(McBufferInst::kAddressSrc)) {
            slot->dynWeight += weight;
            dynamicIndexSeen_ = true;
            const McInst* def = inst.SrcDef(McBufferInst::kAddressSrc);
            // The two flags speak for the whole shader, slots that stay in memory included.
            // ReserveRoleRegisters picks its layout by them: every index shared, none shared, or a
            // mixture.
            if (def && def->Is(VMovB32)) {
                if (IsScalarSourceKind(def->SrcKind(0))) {
                    noUniformIndex_ = false;
                } else {
                    allIndicesUniform_ = false;
                }
            } else {
                allIndicesUniform_ = false;
            }
        } else {
            const uint32_t size = store ? inst.Row().storeBytes : inst.Row().loadBytes;
            // With an offset of 8, a constant address of 4 and one dword accessed, the end is byte
            // 16.
            uint32_t end = buffer.offset + size;
            if (buffer.offsetEnable) {
                end += inst.SrcImm(McBufferInst::kAddressSrc);
            }
            slot->constWeight += weight;
            slot->endByte = std::max(slot->endByte, end);
        }
        const uint32_t size = store ? inst.Row().storeBytes : inst.Row().loadBytes;
        const auto* load = inst.TryAs<McBufferLoadInst>();
        // Only the plain access of one dword has a register move to turn into. Indexed addressing,
        // a tfe result and a load into LDS do more than that.
        if (size != kPromotedAccessBytes || buffer.indexEnable || buffer.tfe || (load && load->lds)) {
            slot->candidate = false;
        }
        // Keeps the subtraction of the slot's start in the rewrites from going below zero. A
        // constant address is not part of this test; the rewrites take the first dword when the
        // sum lies outside the tuple.
        if (buffer.offset < slot->firstDword * 4 || buffer.offset >= (slot->firstDword + slot->dwords) * 4) {
            slot->candidate = false;
        }
    }

    // Every access of a candidate must find the slot's contents in the record of its token's definition; a token
    // defined where the walk did not go, or by an instruction of another slot, keeps the slot in memory.
    void RuleOutUnreachableTokens() {
        for (McInst* inst : accesses_) {
            const auto* access = inst->Info<AccessRecord>();
            if (!access || !access->slot->candidate) {
                continue;
            }
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                if (inst->SrcKind(i) != ScratchToken) {
                    continue;
                }
                const McInst* def = inst->SrcDef(i);
                const auto* source = def ? def->Info<AccessRecord>() : nullptr;
                // These conditions are what TupleBefore and JoinSources rely on: a definition with
                // a record of the same slot that writes a token itself is one for which
                // MakeArrayOperands makes a tuple.
                if (!source || source->slot != access->slot || !FindScratchTokenDst(*def)) {
                    access->slot->candidate = false;
                }
            }
        }
    }

    void ShrinkConstantSlots() {
        for (SlotRecord* slot : slots_) {
            // A slot at dword 0 with 16 dwords whose last constant access ends at byte 20 shrinks
            // to 5 dwords. For a slot that starts later, endByte includes the start, so the result
            // may be larger than needed but still covers the accesses.
            if (slot->candidate && slot->dynWeight == 0 && slot->endByte < slot->dwords * 4) {
                slot->dwords = (slot->endByte + 3) / 4;
            }
        }
    }

    // Candidates first, the small and the statically addressed before the others.
    void SortSlots() {
        auto before = [](const SlotRecord* a, const SlotRecord* b) {
            if (a->candidate != b->candidate) {
                return a->candidate;
            }
            // Slots that stay in memory are equal among themselves, which the sort needs for a
            // consistent order.
            if (!a->candidate) {
                return false;
            }
            if (a->dwords != b->dwords) {
                return a->dwords < b->dwords;
            }
            if (a->dynWeight != b->dynWeight) {
                return a->dynWeight < b->dynWeight;
            }
            // At equal size and equal variable traffic the slot with more constant traffic goes
            // first, as the registers may run out before the list does.
            return a->constWeight > b->constWeight;
        };
        StableSortInArena(arena_, std::span(slots_.Data(), slots_.Size()), before);
    }

    // The more of the weighted work is vector-memory traffic, the more waves the promotion must leave to be taken.
    bool ChooseLevel() {
        int32_t v = highVgpr_;
        int32_t dyn = 0;
        bool fitted = false;
        for (const SlotRecord* slot : slots_) {
            // A trial packing under the budget before any level is chosen. From a high mark of 20
            // and a budget of 64, slots of 8 and 16 dwords bring v to 44, and one of 32 is passed
            // over because 76 is too much.
            if (!slot->candidate || v + static_cast<int32_t>(slot->dwords) >= vgprBudget_) {
                continue;
            }
            v += static_cast<int32_t>(slot->dwords);
            const double weight = static_cast<double>(slot->constWeight) + slot->dynWeight;
            // Accesses of a slot that fits would no longer be memory traffic, so their weight
            // leaves the sums before the shares are judged.
            vecMemCost_ -= weight;
            totalCost_ -= weight;
            // One more vector register for the index, counted once however many slots need it.
            dyn = slot->dynWeight != 0 ? 1 : dyn;
            fitted = true;
        }
        if (!fitted) {
            return false;
        }
        // `a` is the number of waves that the present registers allow, `b` the number after the
        // promotion with its indexing registers.
        const uint32_t a = hw_.WavesPerSimd(static_cast<uint32_t>(highSgpr_) + 1, static_cast<uint32_t>(highVgpr_) + 1);
        const uint32_t b =
            hw_.WavesPerSimd(static_cast<uint32_t>(highSgpr_) + 1 + kIndexingSgprs, static_cast<uint32_t>(v + dyn) + 1);
        const double total = totalCost_;
        const double vmem = vecMemCost_;
        uint32_t level;
        // With memory traffic at 12 percent of the work, b must be at least 4 to be taken; at 8
        // percent, 3 is enough. Otherwise the level stays at `a`, and the slots must do with the
        // registers that the present occupancy leaves unused.
        if (vmem > kHeavyMemoryShare * total) {
            level = b >= 4 ? b : a;
        } else if (vmem > kMediumMemoryShare * total) {
            level = b >= 3 ? b : a;
        } else if (vmem > kLightMemoryShare * total || scalarMemCost_ > kLightMemoryShare * total) {
            level = b >= 2 ? b : a;
        } else if (b == 1 && nonValuCost_ > scratchStall_) {
            level = a;
        } else {
            level = b;
        }
        // The client's limits stay in force whatever the level would allow.
        vgprBudget_ = std::min(vgprBudget_, static_cast<int32_t>(hw_.VgprsForWaves(level)));
        // Both budgets can only fall here, and the steps that follow test their registers against
        // the lowered values.
        sgprBudget_ = std::min(sgprBudget_, static_cast<int32_t>(hw_.SgprsForWaves(level)));
        chosenLevel_ = level;
        return true;
    }

    // The scalar registers of the indexing code, above all that are in use; pairs start on even numbers.
    bool ReserveRoleRegisters() {
        if (!dynamicIndexSeen_) {
            return true;
        }
        int32_t s = highSgpr_ + 1;
        int32_t last;
        indexSgpr_ = s;
        // With shared indices alone, four roles are needed. From a high mark of 9: index 10,
        // shared index 11, VCC pair 12 and 13, M0 copy 14. From 10: index 11, VCC pair 12 and 13,
        // shared index 14, M0 copy 15. The shared index fills the gap that the pair's alignment
        // would leave.
        if (allIndicesUniform_) {
            s += 1;
            if (s % 2 == 0) {
                vccSavePair_ = s;
                uniformIndexSgpr_ = s + 2;
            } else {
                uniformIndexSgpr_ = s;
                vccSavePair_ = s + 1;
            }
            m0SaveSgpr_ = s + 3;
            last = s + 3;
        } else {
            if (!noUniformIndex_) {
                s += 1;
                uniformIndexSgpr_ = s;
            }
            // With no shared index and a high mark of 9, the index is 10, the M0 copy fills the
            // odd register 11, and the pairs start at 12, 14 and 16, so the last is 17. From 10,
            // the index is 11, the pairs are the same and the M0 copy follows them as 18.
            if (s % 2 == 0) {
                s += 1;
                m0SaveSgpr_ = s;
            }
            arrayPairA_ = s + 1;
            arrayPairB_ = s + 3;
            vccSavePair_ = s + 5;
            last = s + 6;
            if (m0SaveSgpr_ < 0) {
                m0SaveSgpr_ = s + 7;
                last = s + 7;
            }
        }
        if (last >= sgprBudget_) {
            return false;
        }
        if (!allIndicesUniform_) {
            // One vector register holds the index for the accesses whose lanes differ. Raising the
            // mark here makes the slots start above it.
            highVgpr_ += 1;
            indexVgpr_ = highVgpr_;
        }
        return highVgpr_ < vgprBudget_;
    }

    bool AssignSlotRegisters() {
        bool assigned = false;
        for (SlotRecord* slot : slots_) {
            if (!slot->candidate) {
                continue;
            }
            // From a mark of 20, a slot of 4 dwords takes registers 21 to 24. The candidates come
            // in order of size, so once one does not fit, none after it does and they all stay in
            // memory.
            if (highVgpr_ + static_cast<int32_t>(slot->dwords) < vgprBudget_) {
                slot->firstVgpr = highVgpr_ + 1;
                highVgpr_ += static_cast<int32_t>(slot->dwords);
                assigned = true;
                stats_.slotsPromoted += 1;
            } else {
                slot->candidate = false;
            }
        }
        return assigned;
    }

    void MakeArrayOperands() {
        for (McInst* inst : accesses_) {
            auto* access = inst->Info<AccessRecord>();
            // A load writes no token and so gets no tuple. The last test keeps an instruction that
            // is listed twice from getting a second one.
            if (!access || !access->slot->candidate || !FindScratchTokenDst(*inst) || access->arrayOperand) {
                continue;
            }
            auto* tuple = func_.GetArena().New<McOperand>();
            tuple->kind = VectorReg;
            // The tuples of a slot name the same registers; a separate operand for each definition
            // is what lets a reader tell which contents it sees.
            tuple->number = access->slot->firstVgpr;
            tuple->size = static_cast<uint16_t>(access->slot->dwords * 4);
            access->arrayOperand = tuple;
        }
    }

    // Rewrites.

    void Rewrite() {
        // The old accesses stay in the code until Finish, because later rewrites still find tuples
        // through their records. The list follows the walk, so a store comes before the accesses
        // it dominates, and those read the tuple that its chain left behind.
        for (McInst* inst : accesses_) {
            auto* access = inst->Info<AccessRecord>();
            if (!access || !access->slot->candidate || access->rewritten) {
                continue;
            }
            access->rewritten = true;
            if (inst->IsLoad()) {
                RewriteLoad(*inst, *access->slot);
            } else if (inst->IsStore()) {
                RewriteStore(*inst, *access);
            } else if (IsJoin(*inst)) {
                DuplicateJoin(*inst, *access);
            }
        }
        // Comes last because a select chain replaces the store's tuple with its own final one, and
        // a phi at a loop's head may read a store that is rewritten after the phi.
        JoinSources();
    }

    McInst* NewBefore(McInst& position, McOp opcode) {
        McInst* inst = CreateMcInst(compiler_, opcode);
        inst->sourcePos = position.sourcePos;
        InsertInstBefore(&position, inst);
        return inst;
    }

    McOperand* TupleBefore(const McInst& access) const {
        const McInst* def = FindScratchTokenSrc(access);
        const auto* record = def ? def->Info<AccessRecord>() : nullptr;
        YUB_ASSERT(record && record->arrayOperand);
        return record->arrayOperand;
    }

    // The index counts in units of 2^shift dwords when the address is a left shift by a constant. The shift takes
    // the amount's low five bits; a shift by less than a dword reaches every dword.
    static uint32_t ShiftOf(const McInst& access) {
        constexpr uint32_t kShiftAmountMask = 31;
        constexpr uint32_t kDwordShift = 2;
        const McInst* def = access.SrcDef(McBufferInst::kAddressSrc);
        if (IsVectorKind(access.SrcKind(McBufferInst::kAddressSrc)) && def && def->Is(VLshlrevB32) &&
            def->SrcIsImm(0)) {
            // An amount of 4 steps the address by 16 bytes, which gives 2: the index can only
            // reach every fourth dword. An amount of 35 is taken as 3 and gives 1.
            const uint32_t amount = def->SrcImm(0) & kShiftAmountMask;
            return amount > kDwordShift ? amount - kDwordShift : 0;
        }
        return 0;
    }

    // Whether the address is constant, with the constant part added to `byteOff`.
    static bool ConstantAddress(const McInst& access, uint32_t& byteOff) {
        const auto& buffer = *access.As<McBufferInst>();
        if (!buffer.offsetEnable) {
            return true;
        }
        constexpr uint32_t address = McBufferInst::kAddressSrc;
        if (access.SrcIsImm(address)) {
            byteOff += access.SrcImm(address);
            return true;
        }
        // When the answer is false `byteOff` is unchanged and holds the instruction's own offset,
        // which the chain or the index code adds itself.
        const McInst* def = access.SrcDef(address);
        if (def && def->Is(VMovB32) && def->SrcIsImm(0)) {
            byteOff += def->SrcImm(0);
            return true;
        }
        return false;
    }

    bool IsLiteral(uint32_t aligned, uint32_t n, uint32_t q) const {
        // The constants that a chain compares with lie between these two ends; with n = 8, q = 2
        // and a step of 1 they run from -8 to 20. If either end needs a literal, the compares
        // write VCC and a live VCC is saved around the chain; otherwise they can write the spare
        // pair and leave VCC alone.
        return !(hw_.IsInlineConstant(static_cast<uint32_t>(-4 * static_cast<int32_t>(aligned))) &&
                 hw_.IsInlineConstant((n - q - 1) * 4));
    }

    void RewriteLoad(McInst& load, const SlotRecord& slot) {
        McOperand* arr = TupleBefore(load);
        // The destination operand itself is handed to the last new instruction, so the load's
        // readers need no change when the load is removed.
        McOperand* dst = load.GetDst(0);
        uint32_t byteOff = load.As<McBufferInst>()->offset - slot.firstDword * 4;
        const uint32_t s = ShiftOf(load);
        if (ConstantAddress(load, byteOff)) {
            McInst* move = NewBefore(load, VMovB32);
            move->SetDstOperand(0, dst);
            move->SetSrcSlice(0, arr, byteOff < slot.dwords * 4 ? byteOff : 0, 4);
            return;
        }
        const uint32_t n = slot.dwords;
        // A load's chain needs one register for its intermediate results. When none is left under
        // the budget, the indexed form is used, whose registers were reserved beforehand.
        const bool noSelectRegister = selectVgpr_ < 0 && highVgpr_ + 1 >= vgprBudget_;
        // A slot of 32 dwords with an address shift of 4 has 32 >> 2 = 8 elements and stays within
        // the default limit; with a shift of 2 it has 32 and is read by index.
        if ((n >> s) > selectChainLimit_ || noSelectRegister) {
            RewriteIndexedLoad(load, arr, dst, byteOff);
            return;
        }
        stats_.selectChains += 1;
        // The constant offset is parted into whole elements and a place inside the element. With a
        // step of 4 and byteOff = 24, q is 6, aligned 4 and rem 2, so the access can reach dwords
        // 2, 6, 10 and so on, at addresses -16, 0, 16.
        const uint32_t step = 1u << s;
        const uint32_t q = byteOff / 4;
        const uint32_t aligned = q / step * step;
        const uint32_t rem = q - aligned;
        // Only one dword is in reach, so no compare is needed.
        if (step >= n - rem) {
            McInst* move = NewBefore(load, VMovB32);
            move->SetDstOperand(0, dst);
            move->SetSrcSlice(0, arr, byteOff - 4 * aligned, 4);
            return;
        }
        const bool vccLive = IsVccLiveAfter(load);
        const bool literal = IsLiteral(aligned, n, q);
        McInst* save = nullptr;
        // A live VCC is either copied into the pair and restored after the chain, or left alone
        // while the compares write the pair. Both ways use the pair, so the high mark covers it.
        if (vccLive) {
            if (literal) {
                save = SaveVcc(load);
            }
            highSgpr_ = std::max(highSgpr_, vccSavePair_ + 1);
        }
        // Taken at the first chain of a load and shared by the later ones, since a chain's last
        // select writes the load's destination and leaves nothing in this register that is still
        // needed.
        if (selectVgpr_ < 0) {
            highVgpr_ += 1;
            selectVgpr_ = highVgpr_;
        }
        // The first reachable dword is the starting value and has no compare of its own, so an
        // address that matches no later element reads this one.
        McInst* first = NewBefore(load, VMovB32);
        first->SetSrcSlice(0, arr, byteOff - 4 * aligned, 4);
        first->SetDstDefaultSize(0, VectorReg, selectVgpr_);
        McInst* prev = first;
        uint32_t e = step;
        uint32_t k = (step - aligned) * 4;
        while (e < n - rem) {
            // A lane takes the next dword where its address equals k and keeps the earlier choice
            // elsewhere. In the example with a step of 4 and an offset of 24, the first compare is
            // with 0 and picks dword 6.
            McInst* compare = NewCompare(load, k, vccLive && !literal);
            McInst* select = NewBefore(load, VCndmaskB32);
            select->SetSrcSlice(0, compare->GetDst(0), 0, compare->GetDst(0)->size);
            select->SetSrcSlice(1, prev->GetDst(0), 0, 4);
            select->SetSrcSlice(2, arr, byteOff + (e - aligned) * 4, 4);
            e += step;
            // The last select writes the load's own destination, which saves a final move.
            if (e >= n - rem) {
                select->SetDstOperand(0, dst);
            } else {
                select->SetDstDefaultSize(0, VectorReg, selectVgpr_);
            }
            k += 4 * step;
            prev = select;
        }
        if (save) {
            RestoreVcc(*save, load);
        }
    }

    McInst* NewCompare(McInst& position, uint32_t k, bool intoSavePair) {
        McInst* compare = NewBefore(position, VCmpI32);
        compare->SetConditionCode(McCond::Equal);
        if (intoSavePair) {
            compare->SetDst(0, ScalarReg, vccSavePair_, 8);
        } else {
            compare->SetDstDefaultSize(0, Vcc, 0);
        }
        // k may be a negative number in unsigned form; the compare is for equality of 32-bit
        // integers, so the wrapped value matches the same address.
        compare->SetSrcImm(0, k);
        compare->CopySrcFrom(1, position, McBufferInst::kAddressSrc);
        return compare;
    }

    // The scalar dword index of a uniform address, reusing an earlier one where it is still there.
    McValue UniformDwordIndex(McInst& access, McInst& move, uint32_t byteOff) {
        McValue idx;
        // A move that may be dropped and stands right before the access is taken away, and its
        // scalar source is used directly. The source is read before the move is destroyed.
        if (move.Has(McFlag::RemovableCopy) && access.Prev() == &move) {
            idx = move.Src(0);
            move.RemoveAndDestroy();
        } else if (!FindReusableIndex(access, move, idx)) {
            // Reading the first active lane is enough, because the move gave the lanes the same
            // value.
            McInst* read = NewBefore(access, VReadfirstlaneB32);
            read->SetDstDefaultSize(0, ScalarReg, uniformIndexSgpr_);
            read->CopySrcFrom(0, access, McBufferInst::kAddressSrc);
            idx = McValue(read->GetDst(0));
        }
        // The offset is in bytes, so it is added before the shift: an index of 8 and an offset of
        // 12 give 20, and then dword 5.
        if (byteOff != 0) {
            McInst* add = NewBefore(access, SAddI32);
            add->SetDstDefaultSize(0, ScalarReg, indexSgpr_);
            add->AssignSrc(0, idx);
            add->SetSrcImm(1, byteOff);
            idx = McValue(add->GetDst(0));
        }
        // UniformIndexSource steps back over exactly this shift and the add before it, so nothing
        // may be put between them and the array instruction that follows.
        McInst* shift = NewBefore(access, SLshrB32);
        shift->SetDstDefaultSize(0, ScalarReg, indexSgpr_);
        shift->AssignSrc(0, idx);
        shift->SetSrcImm(1, 2);
        return McValue(shift->GetDst(0));
    }

    McInst* UniformIndexMove(const McInst& access) const {
        McInst* def = access.SrcDef(McBufferInst::kAddressSrc);
        // Null sends the access down the path for lanes with different indices. The test is the
        // one NoteBufferAccess used, so the registers for either path have been reserved.
        return def && def->Is(VMovB32) && IsScalarSourceKind(def->SrcKind(0)) ? def : nullptr;
    }

    bool SaveM0(const McInst& access) {
        // Emits nothing: a true answer makes the caller name m0SaveSgpr_ as an extra destination
        // of the array instruction. A shader that never mentions M0 skips the scan.
        const bool save = m0Referenced_ && IsM0LiveAfter(access);
        if (save) {
            highSgpr_ = std::max(highSgpr_, m0SaveSgpr_);
        }
        return save;
    }

    void RewriteIndexedLoad(McInst& load, McOperand* arr, McOperand* dst, uint32_t byteOff) {
        stats_.indexedAccesses += 1;
        if (McInst* move = UniformIndexMove(load)) {
            const bool m0Save = SaveM0(load);
            const McValue index = UniformDwordIndex(load, *move, byteOff);
            McInst* read = NewBefore(load, ReadArrayUniformIndex);
            read->SetDstOperand(0, dst);
            if (m0Save) {
                read->SetDst(1, ScalarReg, m0SaveSgpr_, 4);
            }
            read->AssignSrc(0, index);
            read->SetSrcSlice(1, arr, 0, arr->size);
            return;
        }
        // In the layout for differing lanes the VCC pair lies above the index register and both
        // array pairs, so this one mark covers them. SaveM0 raises it further when the M0 copy
        // lies higher.
        highSgpr_ = std::max(highSgpr_, vccSavePair_ + 1);
        const bool m0Save = SaveM0(load);
        McOperand* index = BuildDwordIndex(load, indexVgpr_, byteOff);
        McInst* read = NewBefore(load, ReadArray);
        read->SetDstOperand(0, dst);
        SetDivergentRoles(*read, m0Save);
        read->SetSrcSlice(0, index, 0, 4);
        read->SetSrcSlice(1, arr, 0, arr->size);
    }

    void SetDivergentRoles(McInst& inst, bool m0Save) {
        // The reserved scalar registers are listed as destinations, so a scan for writes, such as
        // the one in FindReusableIndex, sees that the instruction overwrites them.
        inst.SetDstDefaultSize(1, ScalarReg, indexSgpr_);
        inst.SetDst(2, ScalarReg, arrayPairB_, 8);
        inst.SetDst(3, ScalarReg, vccSavePair_, 8);
        inst.SetDst(4, ScalarReg, arrayPairA_, 8);
        if (m0Save) {
            inst.SetDst(5, ScalarReg, m0SaveSgpr_, 4);
        }
    }

    // The dword index of the access's address plus c, in vector register r.
    McOperand* BuildDwordIndex(McInst& access, int32_t r, uint32_t c) {
        McValue address = access.Src(McBufferInst::kAddressSrc).WithoutModifiers();
        if (c != 0) {
            McInst* add;
            // Neither form of the add writes a carry, so VCC keeps its contents. The fallback
            // computes address * 1 + c and reads the address as a signed 24-bit number, which the
            // offsets of a small array fit.
            if (hw_.HasHwOpcode(VAddU32)) {
                add = NewBefore(access, VAddU32);
                add->SetSrcImm(0, c);
                add->AssignSrc(1, address);
            } else {
                add = NewBefore(access, VMadI32I24);
                add->AssignSrc(0, address);
                add->SetSrcImm(1, 1);
                if (c <= 64) {
                    add->SetSrcImm(2, c);
                } else {
                    // A larger constant passes through r itself: the add reads it and then writes
                    // its sum to the same register, so no second register is needed.
                    McInst* constant = NewBefore(*add, VMovB32);
                    constant->SetDstDefaultSize(0, VectorReg, r);
                    constant->SetSrcImm(0, c);
                    add->SetSrcSlice(2, constant->GetDst(0), 0, 4);
                }
            }
            add->SetDstDefaultSize(0, VectorReg, r);
            address = McValue(add->GetDst(0)).Slice(0, 4);
        }
        // Bytes to dwords: an address of 12 with c = 8 gives 20 and then index 5.
        McInst* shift = NewBefore(access, VLshrrevB32);
        shift->SetDstDefaultSize(0, VectorReg, r);
        shift->SetSrcImm(0, 2);
        shift->AssignSrc(1, address);
        return shift->GetDst(0);
    }

    bool FindReusableIndex(const McInst& access, const McInst& move, McValue& found) const {
        const McOperand* scalar = move.GetSrc(0);
        // Looks backwards within the block alone, from the access towards the move. Reaching the
        // move without meeting a write of its scalar source means that the source still holds the
        // index.
        for (const McInst* p = access.Prev(); p; p = p->Prev()) {
            // A wider write that covers the register ends it too (a compare's 64-bit mask, a wide load).
            if (std::ranges::any_of(p->Dsts(), [&](const McOperand* d) {
                    return d && d->kind == scalar->kind &&
                           d->number < scalar->number + static_cast<int32_t>(scalar->Dwords()) &&
                           scalar->number < d->number + static_cast<int32_t>(d->Dwords());
                })) {
                return false;
            }
            if (p == &move) {
                found = move.Src(0);
                return true;
            }
            if (p->Is(ReadArrayUniformIndex, WriteArrayUniformIndex)) {
                const McValue k = UniformIndexSource(*p);
                const McInst* def = k.Def();
                // The nearest array instruction that read its index through a first-lane read
                // decides, because uniformIndexSgpr_ holds what the latest such read put there. If
                // it was for another move, the register is of no use here.
                if (def && def->Is(VReadfirstlaneB32)) {
                    if (def->GetSrc(0) == move.GetDst(0)) {
                        found = McValue(def->GetDst(0));
                        return true;
                    }
                    return false;
                }
                // That instruction used the scalar register directly, and the scan has met no
                // write of it since.
                if (k.operand == scalar) {
                    found = move.Src(0);
                    return true;
                }
            }
        }
        return false;
    }

    McValue UniformIndexSource(const McInst& array) const {
        const McInst* shift = array.Prev();
        if (!shift) {
            return {};
        }
        // Recovers the byte index from before the scaling. The add is known by its destination
        // indexSgpr_; without a constant offset there is none, and the shift reads the index
        // itself.
        const McInst* add = shift->Prev();
        if (add && add->Is(SAddI32) && add->GetDstKind(0) == ScalarReg && add->GetDst(0)->number == indexSgpr_) {
            return add->Src(0);
        }
        return shift->Src(0);
    }

    void RewriteStore(McInst& store, AccessRecord& access) {
        const SlotRecord& slot = *access.slot;
        // The old contents and the result name the same registers but are two definitions, one
        // from before the store and one from after it.
        McOperand* old = TupleBefore(store);
        McOperand* result = access.arrayOperand;
        uint32_t byteOff = store.As<McBufferInst>()->offset - slot.firstDword * 4;
        const uint32_t s = ShiftOf(store);
        const McValue data = store.Src(McBufferInst::kDataSrc).WithoutModifiers();
        if (ConstantAddress(store, byteOff)) {
            const uint32_t b = byteOff < slot.dwords * 4 ? byteOff : 0;
            // The new dword is written straight into its place in the tuple, and the merge then
            // declares the tuple as that dword among the unchanged ones.
            const int32_t e = slot.firstVgpr + static_cast<int32_t>(b / 4);
            McInst* move = NewBefore(store, VMovB32);
            move->SetDstDefaultSize(0, VectorReg, e);
            move->AssignSrc(0, data);
            McInst* merge = NewBefore(store, Merge);
            merge->SetDstOperand(0, result);
            MergeAround(*merge, old, e, move->GetDst(0));
            return;
        }
        const uint32_t n = slot.dwords;
        // Unlike a load, a store needs no spare register for its chain: each select writes into
        // the tuple itself.
        if ((n >> s) > selectChainLimit_) {
            RewriteIndexedStore(store, old, result, data, byteOff);
            return;
        }
        stats_.selectChains += 1;
        const uint32_t step = 1u << s;
        const uint32_t q = byteOff / 4;
        const uint32_t aligned = q / step * step;
        const uint32_t rem = q - aligned;
        const bool vccLive = IsVccLiveAfter(store);
        const bool literal = IsLiteral(aligned, n, q);
        McInst* save = nullptr;
        if (vccLive) {
            if (literal) {
                save = SaveVcc(store);
            }
            highSgpr_ = std::max(highSgpr_, vccSavePair_ + 1);
        }
        McOperand* cur = old;
        // Here the first reachable dword is compared as well, from -4 * aligned on, because a lane
        // that does not address it must keep its old contents. The value may wrap, which the
        // compare for equality tolerates.
        uint32_t k = static_cast<uint32_t>(-4 * static_cast<int32_t>(aligned));
        for (uint32_t e = 0; e < n - rem; e += step) {
            McInst* compare = NewCompare(store, k, vccLive && !literal);
            const uint32_t offset = byteOff + (e - aligned) * 4;
            McInst* select = NewBefore(store, VCndmaskB32);
            select->SetSrcSlice(0, compare->GetDst(0), 0, compare->GetDst(0)->size);
            // The old dword stays in the lanes whose address differs, and the others take the
            // stored data.
            select->SetSrcSlice(1, cur, offset, 4);
            select->AssignSrc(2, data);
            const int32_t element = cur->number + static_cast<int32_t>(offset / 4);
            select->SetDstDefaultSize(0, VectorReg, element);
            McInst* merge = NewBefore(store, Merge);
            McOperand* next = merge->SetDst(0, VectorReg, cur->number, cur->size);
            MergeAround(*merge, cur, element, select->GetDst(0));
            // Each step reads the tuple that the step before it defined, so the selects form one
            // line of definitions.
            cur = next;
            k += 4 * step;
        }
        if (save) {
            RestoreVcc(*save, store);
        }
        // The later joins and accesses read the tuple that the chain leaves.
        access.arrayOperand = cur;
    }

    // Sources of a merge that puts `element` at register e of the tuple and keeps the rest of `old`.
    static void MergeAround(McInst& merge, McOperand* old, int32_t e, McOperand* element) {
        // For a tuple in registers 21 to 24 and e = 23, the sources are 21 and 22 of the old
        // tuple, the new 23, and 24 of the old one. An element at either edge leaves out the empty
        // part, so no source has zero length.
        const int32_t first = old->number;
        const int32_t last = old->number + static_cast<int32_t>(old->Dwords()) - 1;
        uint32_t src = 0;
        if (first < e) {
            merge.SetSrcSlice(src++, old, 0, static_cast<uint32_t>(e - first) * 4);
        }
        merge.SetSrcSlice(src++, element, 0, 4);
        if (last > e) {
            merge.SetSrcSlice(src, old, static_cast<uint32_t>(e - first + 1) * 4, static_cast<uint32_t>(last - e) * 4);
        }
    }

    void RewriteIndexedStore(McInst& store, McOperand* old, McOperand* result, const McValue& data, uint32_t byteOff) {
        stats_.indexedAccesses += 1;
        if (McInst* move = UniformIndexMove(store)) {
            const bool m0Save = SaveM0(store);
            const McValue index = UniformDwordIndex(store, *move, byteOff);
            McInst* write = NewBefore(store, WriteArrayUniformIndex);
            write->SetDstOperand(0, result);
            if (m0Save) {
                write->SetDst(1, ScalarReg, m0SaveSgpr_, 4);
            }
            write->AssignSrc(0, index);
            write->AssignSrc(1, data);
            // The old tuple is a source because the write changes one dword in each lane and the
            // rest must carry over.
            write->SetSrcSlice(2, old, 0, old->size);
            return;
        }
        const bool m0Save = SaveM0(store);
        McOperand* index = BuildDwordIndex(store, indexVgpr_, byteOff);
        McInst* write = NewBefore(store, WriteArray);
        write->SetDstOperand(0, result);
        SetDivergentRoles(*write, m0Save);
        write->SetSrcSlice(0, index, 0, 4);
        write->AssignSrc(1, data);
        write->SetSrcSlice(2, old, 0, old->size);
        highSgpr_ = std::max(highSgpr_, vccSavePair_ + 1);
        if (m0Save) {
            highSgpr_ = std::max(highSgpr_, m0SaveSgpr_);
        }
    }

    // The twin joins the register tuples as the join joins the tokens. The first definition of the tuple gives it
    // zeros, which private memory that nothing has written reads as.
    void DuplicateJoin(McInst& join, AccessRecord& access) {
        // A merge stands in for InitOpnd because it can collect the zeros made below; the other
        // joins keep their opcode.
        McInst* twin = CreateMcInst(compiler_, join.Is(InitOpnd) ? Merge : join.Opcode());
        twin->sourcePos = join.sourcePos;
        if (join.Is(InitOpnd)) {
            // The zeros and their merge go behind the block's pseudo operations, all before the
            // same position, so each zero stands before the merge that reads it.
            McInst* position = join.Block()->FirstAfterPseudoOps();
            for (uint32_t d = 0; d < access.slot->dwords; ++d) {
                McInst* zero = CreateMcInst(compiler_, VMovB32);
                zero->sourcePos = McSourcePos::Generated();
                zero->SetDstDefaultSize(0, VectorReg, access.slot->firstVgpr + static_cast<int32_t>(d));
                zero->SetSrcImm(0, 0);
                join.Block()->InsertBefore(position, zero);
                twin->SetSrcSlice(d, zero->GetDst(0), 0, 4);
            }
            twin->SetDstOperand(0, access.arrayOperand);
            join.Block()->InsertBefore(position, twin);
        } else {
            twin->SetDstOperand(0, access.arrayOperand);
            // Right behind the join, so the twin of a phi stays among the phis. It has no sources
            // yet; JoinSources adds them.
            InsertInstAfter(&join, twin);
        }
        access.duplicate = twin;
    }

    void JoinSources() {
        for (McInst* inst : accesses_) {
            const auto* access = inst->Info<AccessRecord>();
            if (!access || !access->slot->candidate || !access->duplicate || !inst->Is(Phi, MemMerge, Merge)) {
                continue;
            }
            McInst* twin = access->duplicate;
            // A join that is listed twice already has its sources from the first time.
            if (twin->NumSrcs() != 0) {
                continue;
            }
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                const McInst* def = inst->SrcDef(i);
                const auto* source = def ? def->Info<AccessRecord>() : nullptr;
                YUB_ASSERT(source && source->arrayOperand);
                // Source i of the twin matches source i of the join, which keeps a phi's inputs in
                // step with the block's predecessors.
                twin->SetSrcSlice(i, source->arrayOperand, 0, source->arrayOperand->size);
            }
        }
    }

    // Liveness of the special registers after an instruction.

    bool IsVccLiveAfter(const McInst& inst) const {
        for (const McInst* next = inst.Next(); next; next = next->Next()) {
            // The read is tested before the write, since an instruction that does both needs the
            // old value. At the block's end the flags of the successors decide.
            if (ReadsVcc(*next)) {
                return true;
            }
            if (WritesVcc(*next)) {
                return false;
            }
        }
        bool m0 = false, vcc = false;
        LiveOut(*inst.Block(), m0, vcc);
        return vcc;
    }

    bool IsM0LiveAfter(const McInst& inst) const {
        for (const McInst* next = inst.Next(); next; next = next->Next()) {
            if (ReadsM0(*next)) {
                return true;
            }
            if (WritesM0(*next)) {
                return false;
            }
        }
        bool m0 = false, vcc = false;
        LiveOut(*inst.Block(), m0, vcc);
        return m0;
    }

    const McInst* FindVccDef(const McInst& inst) const {
        const McBlock* block = inst.Block();
        const McInst* p = inst.Prev();
        // Goes up the dominator tree one block at a time; the counter bounds the number of steps.
        for (uint32_t guard = 0; guard < 1u << 16; ++guard) {
            for (; p; p = p->Prev()) {
                if (p->Info<AccessRecord>()) {
                    continue;
                }
                if (WritesVcc(*p)) {
                    return p;
                }
                // A reader of VCC names the definition it sees, so the search can stop there
                // without finding the writer itself.
                for (const McSrcEntry& src : p->Srcs()) {
                    if (src.operand && src.operand->Is(Vcc)) {
                        return src.operand->def;
                    }
                }
            }
            if (block->IsMainEntry() || !block->dom.parent) {
                return nullptr;
            }
            block = block->dom.parent;
            // The recorded writer spares a scan of the dominating block. Without one the block is
            // searched from its last instruction.
            if (const BlockBudgetRecord* record = RecordOf(block); record && record->lastVccWriter) {
                return record->lastVccWriter;
            }
            p = block->LastInst();
        }
        return nullptr;
    }

    // Without a reaching definition VCC holds nothing that must survive, and nothing is saved.
    McInst* SaveVcc(McInst& inst) {
        const McInst* def = FindVccDef(inst);
        const McOperand* vcc = def ? VccDst(*def) : nullptr;
        if (!vcc) {
            return nullptr;
        }
        McInst* save = NewBefore(inst, SMovB64);
        save->SetDst(0, ScalarReg, vccSavePair_, 8);
        save->SetSrcSlice(0, const_cast<McOperand*>(vcc), 0, 8);
        return save;
    }

    void RestoreVcc(McInst& save, McInst& inst) {
        McInst* restore = NewBefore(inst, SMovB64);
        restore->SetDst(0, Vcc, 0, 8);
        restore->SetSrcSlice(0, save.GetDst(0), 0, 8);
    }

    // Finishing.

    bool Abandon() { return (Finish(false) & 0xff) != 0; }

    // The low byte of the result tells whether instructions were changed. The bit 0x100 says that
    // the slot list was emptied with no set-up to take out, and Abandon masks it away.
    uint32_t Finish(bool remove) {
        bool changed = false;
        bool allGone = true;
        bool flatLeft = false;
        for (McInst* inst : accesses_) {
            auto* access = inst->Info<AccessRecord>();
            if (access) {
                // Taking the record off at the first listing means that an instruction listed
                // twice is removed and counted once.
                inst->SetInfo(nullptr);
                // Joins of a promoted slot go as well as its loads and stores; their twins now
                // carry the contents.
                if (remove && access->slot->candidate) {
                    if (inst->Block()) {
                        inst->RemoveAndDestroy();
                        stats_.accessesRemoved += 1;
                    }
                    changed = true;
                } else if (inst->IsLoad() || inst->IsStore() || inst->IsAtomic() || inst->Is(Call, STrap)) {
                    // A call or trap counts like an access here, as it may still need the memory.
                    allGone = false;
                }
            } else if (inst->IsFlatFamily()) {
                flatLeft = true;
            }
        }
        for (McBlock* block : func_.Blocks()) {
            block->passData.SetInfo(nullptr);
        }
        // The search for other accesses runs after the removal, so that the promoted ones no
        // longer count.
        if (!allGone || !NoOtherScratchAccess()) {
            return changed ? 1 : 0;
        }
        layout_.scratchRegions.Clear();
        stats_.scratchReleased = true;
        if (allocator_ && (func_.ScratchRsrcInst() || func_.ScratchOffsetInst())) {
            // With an allocator at hand and at least one set-up instruction present, the reserved
            // scalars are given up too, which changes the code even when no slot was promoted.
            DropReservedScalars(*allocator_, flatLeft, true);
            return 1;
        }
        return (changed ? 1 : 0) | 0x100;
    }

    // The walk saw only what its routines reach; spill code, stack traffic and other readers of the set-up keep the
    // memory too.
    bool NoOtherScratchAccess() const {
        const McInst* descriptor = func_.ScratchRsrcInst();
        const McInst* offset = func_.ScratchOffsetInst();
        const McBlock* setupBlock = descriptor ? descriptor->Block() : nullptr;
        for (const McBlock* block : func_.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                // Readers in the descriptor's own block are not counted; a read from any other
                // block means that the set-up is still needed.
                const bool readsSetup =
                    block != setupBlock && std::ranges::any_of(inst->Srcs(), [&](const McSrcEntry& s) {
                        const McInst* def = s.operand ? s.operand->def : nullptr;
                        return def && (def == descriptor || def == offset);
                    });
                if (readsSetup) {
                    return false;
                }
                if (!(inst->IsLoad() || inst->IsStore() || inst->IsAtomic() || inst->Is(Call, STrap))) {
                    continue;
                }
                // privateAccess catches buffer accesses that carry no token. Calls and traps count
                // whatever their operands are.
                const bool scratch =
                    std::ranges::any_of(inst->Srcs(),
                                        [](const McSrcEntry& s) { return s.operand && s.operand->Is(ScratchToken); }) ||
                    FindScratchTokenDst(*inst) || inst->Is(Call, STrap) ||
                    (inst->IsBuffer() && inst->As<McBufferInst>()->privateAccess);
                if (scratch) {
                    return false;
                }
            }
        }
        return true;
    }

    // A shader that returns to its client's code also reports which registers it has taken.
    void UpdateRegisterCounts() {
        // The layout wants counts, and the marks are the highest numbers, hence the one added.
        layout_.RaiseVectorRegisters(static_cast<uint32_t>(highVgpr_) + 1);
        layout_.RaiseScalarRegisters(static_cast<uint32_t>(highSgpr_) + 1);
        if (highVgpr_ > firstHighVgpr_) {
            // With a mark of 20 before the pass and 29 now, the range starts at 21 and has 9
            // registers. The last argument tells scalar registers from vector ones.
            layout_.MarkUsedRegisters(static_cast<uint32_t>(firstHighVgpr_) + 1,
                                      static_cast<uint32_t>(highVgpr_ - firstHighVgpr_), false);
        }
        if (highSgpr_ > firstHighSgpr_) {
            layout_.MarkUsedRegisters(static_cast<uint32_t>(firstHighSgpr_) + 1,
                                      static_cast<uint32_t>(highSgpr_ - firstHighSgpr_), true);
        }
    }

    ScCompiler& compiler_;
    McFunc& func_;
    McRegAllocator* allocator_;
    const McHwInfo& hw_;
    ShaderRegLayout& layout_;
    Arena& arena_;
    RegisterBudgetStats& stats_;

    ArenaUnorderedMap<uint32_t, SlotRecord*, SlotRecordHash> slotTable_;
    ArenaVector<SlotRecord*> slots_;  // In the order of creation, then sorted.
    ArenaVector<McInst*> accesses_;
    ArenaVector<McBlock*> order_;

    // The roles of the indexing code, -1 until ReserveRoleRegisters gives them numbers. They are
    // fixed once for the shader, and its accesses share them, so their contents do not last beyond
    // one access unless FindReusableIndex proves it.
    int32_t indexSgpr_ = -1;
    int32_t uniformIndexSgpr_ = -1;
    int32_t m0SaveSgpr_ = -1;
    int32_t arrayPairA_ = -1;
    int32_t arrayPairB_ = -1;
    int32_t vccSavePair_ = -1;
    // The highest registers in use. They rise as the pass takes registers and end as the basis of
    // the reported counts.
    int32_t highSgpr_ = 0;
    int32_t highVgpr_ = 0;
    int32_t firstHighSgpr_ = 0;  // Before the pass.
    int32_t firstHighVgpr_ = 0;
    // Counts, not numbers: first the hardware's limit, then that of the chosen level when it is
    // lower.
    int32_t sgprBudget_ = 0;
    int32_t vgprBudget_ = 0;
    int32_t indexVgpr_ = -1;
    int32_t selectVgpr_ = -1;
    uint32_t selectChainLimit_ = kDefaultSelectChainLimit;
    uint32_t chosenLevel_ = 0;
    bool m0Referenced_ = false;
    bool dynamicIndexSeen_ = false;
    // Both start true and are cleared by the accesses that contradict them, so they mean something
    // only once dynamicIndexSeen_ is set.
    bool allIndicesUniform_ = true;
    bool noUniformIndex_ = true;
    // The costs are weighted by ten to the power of the loop depth, so they compare inner loops
    // with outer code and are not clock counts.
    double vecMemCost_ = 0.0;
    double scalarMemCost_ = 0.0;
    double totalCost_ = 0.0;
    double nonValuCost_ = 0.0;
    double scratchStall_ = 0.0;
};

// Sums over the compiles of the process. The counters are atomic so that several threads may add
// to them at once.
struct ProcessTotals {
    std::atomic<uint32_t> shaders{0};
    std::atomic<uint32_t> promotedShaders{0};
    std::atomic<uint32_t> slotsPromoted{0};
    std::atomic<uint32_t> accessesRemoved{0};
    std::atomic<uint32_t> selectChains{0};
    std::atomic<uint32_t> indexedAccesses{0};
    std::atomic<uint32_t> scratchReleased{0};
};

ProcessTotals totals;

}  // namespace

bool RunRegisterBudget(ScCompiler& compiler, RegisterBudgetStats* stats) {
    RegisterBudgetStats local;
    // The caller's record should start at zero: the pass adds to it, and its whole value then goes
    // into the process totals.
    RegisterBudgetStats& counts = stats ? *stats : local;
    RegisterBudgetPass pass(compiler, compiler.backEnd.allocator, counts);
    const bool changed = pass.Run();
    // Relaxed order is enough, because each counter stands alone and nothing else is published
    // through it.
    totals.shaders.fetch_add(1, std::memory_order_relaxed);
    totals.promotedShaders.fetch_add(counts.slotsPromoted != 0 ? 1 : 0, std::memory_order_relaxed);
    totals.slotsPromoted.fetch_add(counts.slotsPromoted, std::memory_order_relaxed);
    totals.accessesRemoved.fetch_add(counts.accessesRemoved, std::memory_order_relaxed);
    totals.selectChains.fetch_add(counts.selectChains, std::memory_order_relaxed);
    totals.indexedAccesses.fetch_add(counts.indexedAccesses, std::memory_order_relaxed);
    totals.scratchReleased.fetch_add(counts.scratchReleased ? 1 : 0, std::memory_order_relaxed);
    return changed;
}

RegisterBudgetTotals RegisterBudgetInProcess() {
    // Each counter is read by itself, so a result taken while another thread compiles may hold
    // some of that compile's counts and not others.
    auto get = [](const std::atomic<uint32_t>& n) { return n.load(std::memory_order_relaxed); };
    return {get(totals.shaders),         get(totals.promotedShaders), get(totals.slotsPromoted),
            get(totals.accessesRemoved), get(totals.selectChains),    get(totals.indexedAccesses),
            get(totals.scratchReleased)};
}

}  // namespace yub::sc
