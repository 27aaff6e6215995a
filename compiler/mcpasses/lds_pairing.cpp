// LDS access pairing, before legalisation.
//
// Every LDS address is taken apart into a base and a constant, through the adds of an immediate that compute it. Two
// single reads, or two single writes, of one block on the same base whose constants fit the two offsets of a paired
// form, in units of the access or of 64 of them, become that form. A read pair reads where the first read did, so the
// second must read the same memory state; a write pair writes where the second write did, so nothing may have read
// the state that the first write made. A base that some access already used with an offset is known to be safe with
// one on generations where the hardware checks the base alone.
//
// Needs: virtual registers, memory tokens. Keeps: SSA form; the memory tokens' order.

#include "compiler/mcpasses/lds_pairing.h"

#include <algorithm>
#include <optional>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/keyed_multimap.h"
#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {
namespace {

using enum McOp;

// An immediate byte address, or some bytes of a register.
struct LdsAddress {
    const McOperand* operand = nullptr;  // Null for an immediate.
    uint32_t value = 0;                  // The immediate, or the byte offset into the register.

    bool operator==(const LdsAddress&) const = default;
    auto operator<=>(const LdsAddress& other) const {
        if (operand != other.operand) {
            return std::less<const McOperand*>()(operand, other.operand) ? std::strong_ordering::less
                                                                         : std::strong_ordering::greater;
        }
        return value <=> other.value;
    }

    static LdsAddress Of(const McInst& inst, uint32_t i) {
        if (inst.SrcIsImm(i)) {
            return {nullptr, inst.SrcImm(i)};
        }
        return {inst.GetSrc(i), inst.GetSrcByteOffset(i)};
    }
    bool IsImmediate() const { return !operand; }
};

// One add of an immediate taken off an address.
struct AddressStep {
    uint32_t constant;
    LdsAddress next;
};

AddressStep TakeStep(const LdsAddress& address) {
    if (address.IsImmediate()) {
        return {address.value, {nullptr, 0}};
    }
    const McInst* def = address.operand->def;
    if (address.value == 0 && def && def->Is(VAddU32, VAddCoU32, VAddI32) && def->NumSrcs() >= 2) {
        if (def->SrcIsImm(0) && !def->SrcIsImm(1)) {
            return {def->SrcImm(0), LdsAddress::Of(*def, 1)};
        }
        if (def->SrcIsImm(1) && !def->SrcIsImm(0)) {
            return {def->SrcImm(1), LdsAddress::Of(*def, 0)};
        }
    }
    return {0, address};
}

struct Decomposed {
    uint32_t constant = 0;
    LdsAddress base;
};

Decomposed Decompose(const McInst& inst) {
    LdsAddress at = LdsAddress::Of(inst, 0);
    uint32_t total = 0;
    for (;;) {
        const AddressStep step = TakeStep(at);
        if (step.next == at) {
            return {total, at};
        }
        total += step.constant;
        at = step.next;
    }
}

uint32_t AccessSizeCode(McOp op) {
    switch (op) {
    case DsRead2st64B32:
    case DsWrite2st64B32: return 8;
    case DsRead2st64B64:
    case DsWrite2st64B64: return 9;
    case DsRead2B32:
    case DsReadB32:
    case DsWrite2B32:
    case DsWriteB32: return 2;
    case DsRead2B64:
    case DsReadB64:
    case DsWrite2B64:
    case DsWriteB64: return 3;
    default: return 0;
    }
}

McOp PairOpcode(McOp op) {
    switch (op) {
    case DsReadB32: return DsRead2B32;
    case DsReadB64: return DsRead2B64;
    case DsWriteB32: return DsWrite2B32;
    case DsWriteB64: return DsWrite2B64;
    default: return ScOpUnknown;
    }
}

McOp Stride64Opcode(McOp op) {
    switch (op) {
    case DsRead2B32: return DsRead2st64B32;
    case DsRead2B64: return DsRead2st64B64;
    case DsWrite2B32: return DsWrite2st64B32;
    case DsWrite2B64: return DsWrite2st64B64;
    default: return ScOpUnknown;
    }
}

constexpr uint32_t kMaxPairOffset = 256;

bool OffsetsFit(uint32_t d0, uint32_t d1, uint32_t shift) {
    const uint32_t low = (1u << shift) - 1;
    return (d0 & low) == 0 && (d1 & low) == 0 && (d0 >> shift) < kMaxPairOffset && (d1 >> shift) < kMaxPairOffset;
}

bool IsToken(const McOperand* operand) {
    return operand && (operand->Is(McOperandKind::LdsToken) || operand->Is(McOperandKind::GdsToken));
}

// Of the accesses that can take part: single reads and writes with no offsets or special modes of their own.
bool IsSingleAccess(const McInst& inst) {
    const auto* ds = inst.TryAs<McDsInst>();
    return ds && (inst.IsLoad() || inst.IsStore()) && !inst.IsLdsPairOp() && ds->offset1 == 0 &&
           ds->atomicOp == McAtomicOp::None && !ds->quadSwizzle;
}

// Only two single accesses of one block can become a pair.
bool HoldsTwoSingleAccesses(const McBlock& block) {
    uint32_t count = 0;
    for (const McInst* inst : block.Insts()) {
        if (IsSingleAccess(*inst) && ++count == 2) {
            return true;
        }
    }
    return false;
}

class LdsPairingPass {
public:
    explicit LdsPairingPass(McFunc& func)
        : func_(func),
          compiler_(func.Compiler()),
          isa_(compiler_.GetHwInfo()),
          arena_(compiler_.GetPassArena()),
          offsetSafe_(arena_),
          known_(arena_),
          pending_(arena_),
          tokenUses_(arena_),
          sequence_(arena_) {}

    bool Run() {
        if (std::ranges::none_of(func_.Blocks(), [](const McBlock* block) { return HoldsTwoSingleAccesses(*block); })) {
            return false;
        }
        Scan();
        bool changed = false;
        for (McBlock* block : func_.Blocks()) {
            changed |= PairBlockAccesses(*block);
        }
        return changed;
    }

private:
    void Scan() {
        for (const McBlock* block : func_.Blocks()) {
            uint32_t sequence = 0;
            for (const McInst* inst : block->Insts()) {
                sequence_[inst] = sequence++;
                if (!inst->IsDs()) {
                    continue;
                }
                const auto* ds = inst->As<McDsInst>();
                const LdsAddress address = LdsAddress::Of(*inst, 0);
                if (!address.IsImmediate() && !isa_.DsOffsetAlwaysSafe(inst->Opcode(), ds->gds) &&
                    (inst->IsLdsPairOp() || ds->offset0 != 0)) {
                    offsetSafe_.insert(address);
                }
                RecordChain(*inst);
            }
        }
    }

    // Every register on the way from the address to its base holds the base plus a known constant.
    void RecordChain(const McInst& inst) {
        const Decomposed whole = Decompose(inst);
        LdsAddress at = LdsAddress::Of(inst, 0);
        uint32_t rest = whole.constant;
        while (!(at == whole.base)) {
            RecordKnown(whole.base, rest, at);
            const AddressStep step = TakeStep(at);
            rest -= step.constant;
            at = step.next;
        }
    }

    void RecordKnown(const LdsAddress& base, uint32_t constant, const LdsAddress& holder) {
        auto& entries = known_.try_emplace(base, arena_).first->second;
        for (const Known& entry : entries) {
            if (entry.holder == holder) {
                return;
            }
        }
        entries.push_back({constant, holder});
    }

    bool OffsetsAllowed(const LdsAddress& base, McOp opcode, bool gds) const {
        if (isa_.DsOffsetAlwaysSafe(opcode, gds) || compiler_.IsFlagOn(Option::FoldDsOffsets)) {
            return true;
        }
        return base.IsImmediate() ? base.value <= 0xFFFF0000u : offsetSafe_.contains(base);
    }

    uint32_t Uses(const McOperand* token) const {
        const auto found = tokenUses_.find(token);
        return found == tokenUses_.end() ? 0 : found->second;
    }

    bool PairBlockAccesses(McBlock& block) {
        pending_.clear();
        tokenUses_.clear();
        bool changed = false;
        for (McInst* inst : block.Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                if (IsToken(inst->GetSrc(i))) {
                    ++tokenUses_[inst->GetSrc(i)];
                }
            }
            if (!IsSingleAccess(*inst)) {
                continue;
            }
            const Decomposed address = Decompose(*inst);
            auto& candidates = pending_.try_emplace(address.base, arena_).first->second;
            for (auto it = candidates.begin(); it != candidates.end(); ++it) {
                if (CanPair(**it, *inst)) {
                    McInst* partner = *it;
                    candidates.erase(it);
                    MergePair(partner, inst);
                    changed = true;
                    break;
                }
            }
            if (!inst->IsLdsPairOp() && !inst->Has(McFlag::Dead)) {
                candidates.push_back(inst);
            }
        }
        return changed;
    }

    // The opcode of the pair, with the shift of its offsets; nothing when the offsets fit neither form.
    struct PairForm {
        McOp opcode;
        uint32_t shift;
    };
    static std::optional<PairForm> FormFor(McOp single, uint32_t d0, uint32_t d1) {
        const McOp pair = PairOpcode(single);
        const uint32_t shift = AccessSizeCode(single);
        if (OffsetsFit(d0, d1, shift)) {
            return PairForm{pair, shift};
        }
        if (OffsetsFit(d0, d1, shift + 6)) {
            return PairForm{Stride64Opcode(pair), shift + 6};
        }
        return std::nullopt;
    }

    uint32_t ConstantOf(const McInst& inst) const { return Decompose(inst).constant + inst.As<McDsInst>()->offset0; }

    bool CanPair(const McInst& p, const McInst& x) const {
        const bool gds = p.As<McDsInst>()->gds;
        if (!p.Is(x.Opcode()) || gds != x.As<McDsInst>()->gds || !p.Is(DsReadB32, DsReadB64, DsWriteB32, DsWriteB64)) {
            return false;
        }
        const bool read = p.IsLoad();
        const uint32_t token = read ? 1 : 2;
        const uint32_t extra = read ? 2 : 3;
        if (McIsa::LdsAccessReadsM0() && p.GetSrc(extra) != x.GetSrc(extra)) {
            return false;
        }
        if (read) {
            if (p.GetSrc(token) != x.GetSrc(token)) {
                return false;
            }
        } else {
            const McOperand* written = p.GetDst();
            const bool sameState = p.GetSrc(token) == x.GetSrc(token) && Uses(written) == 0;
            const bool chained = x.GetSrc(token) == written && Uses(written) == 1;
            if (!sameState && !chained) {
                return false;
            }
        }
        const uint32_t cp = ConstantOf(p);
        const uint32_t cx = ConstantOf(x);
        if (!read && cp == cx) {
            return false;
        }
        const uint32_t m = std::min(cp, cx);
        const std::optional<PairForm> form = FormFor(p.Opcode(), cp - m, cx - m);
        return form && OffsetsAllowed(Decompose(p).base, form->opcode, gds);
    }

    bool BaseAvailableAt(const McInst* def, const McInst& kept) const {
        if (!def) {
            return true;
        }
        if (def->Block() == kept.Block()) {
            const auto at = sequence_.find(def);
            const auto keptAt = sequence_.find(&kept);
            return at != sequence_.end() && keptAt != sequence_.end() && at->second <= keptAt->second;
        }
        return def->Block() && def->Block()->IsDomAncestorOf(kept.Block());
    }

    void MergePair(McInst* first, McInst* second) {
        const bool read = first->IsLoad();
        McInst* kept = read ? first : second;
        McInst* removed = read ? second : first;
        const bool gds = kept->As<McDsInst>()->gds;
        const McOp single = kept->Opcode();
        const uint32_t c1 = ConstantOf(*first);
        const uint32_t c2 = ConstantOf(*second);
        const LdsAddress b1 = Decompose(*first).base;

        std::optional<LdsAddress> address;
        std::optional<PairForm> form;
        uint32_t d0 = 0;
        uint32_t d1 = 0;
        for (const Known& entry : known_.try_emplace(b1, arena_).first->second) {
            if (!entry.holder.IsImmediate() && !BaseAvailableAt(entry.holder.operand->def, *kept)) {
                continue;
            }
            const std::optional<PairForm> fits = FormFor(single, c1 - entry.constant, c2 - entry.constant);
            if (fits && OffsetsAllowed(entry.holder, fits->opcode, gds)) {
                address = entry.holder;
                form = fits;
                d0 = c1 - entry.constant;
                d1 = c2 - entry.constant;
                break;
            }
        }
        if (!address) {
            const uint32_t m = std::min(c1, c2);
            d0 = c1 - m;
            d1 = c2 - m;
            form = FormFor(single, d0, d1);
            address = MakeBase(b1, m, *kept);
            RecordKnown(b1, m, *address);
        }

        if (address->IsImmediate()) {
            kept->SetSrcImm(0, address->value);
        } else {
            kept->SetSrcSlice(0, const_cast<McOperand*>(address->operand), address->value, 4);
        }
        kept->SetOpcode(form->opcode);
        auto* ds = kept->As<McDsInst>();
        ds->offset0 = d0 >> form->shift;
        ds->offset1 = d1 >> form->shift;
        if (read) {
            SplitReadResult(kept, removed);
        } else {
            JoinWrites(kept, removed);
        }
        // The pair touches the stage's memory elements of both accesses; only the records of emitted instructions
        // count towards the stage's usage tables.
        compiler_.GetLayout().instRecords.CopyRecords(removed->Id(), kept->Id());
        if (func_.IsMarked(removed)) {
            func_.UnmarkInst(removed);
            func_.MarkInst(kept);
        }
        removed->Unlink();
        removed->flags.Set(McFlag::Dead);
    }

    LdsAddress MakeBase(const LdsAddress& base, uint32_t constant, McInst& kept) {
        if (base.IsImmediate()) {
            return {nullptr, base.value + constant};
        }
        McBuilder b = McBuilder::Before(&kept);
        McValue source(const_cast<McOperand*>(base.operand));
        source = source.Slice(base.value, 4);
        const McValue sum = b.AddU32(source, constant);
        sequence_[sum.Def()] = sequence_[&kept];
        const LdsAddress made{sum.operand, 0};
        if (static_cast<int32_t>(constant) >= 0) {
            offsetSafe_.insert(made);
        }
        return made;
    }

    // The pair's result is split again by two moves that keep the two reads' results.
    void SplitReadResult(McInst* kept, McInst* removed) {
        const uint32_t width = kept->GetDst()->size;
        const McOp move = width == 4 ? VMovB32 : VMovB64;
        McInst* firstMove = CreateMcInst(compiler_, move);
        firstMove->SetDstOperand(0, kept->GetDst());
        McInst* secondMove = CreateMcInst(compiler_, move);
        secondMove->SetDstOperand(0, removed->GetDst());
        McOperand* both = kept->SetDst(0, McOperandKind::VirtualVector,
                                       NewRegNumber(compiler_, McOperandKind::VirtualVector), 2 * width);
        InsertInstAfter(kept, firstMove);
        InsertInstAfter(firstMove, secondMove);
        firstMove->SetSrcSlice(0, both, 0, width);
        secondMove->SetSrcSlice(0, both, width, width);
    }

    // The pair takes both data and the first write's state, and makes the first write's state; a mem_merge makes the
    // second's from it.
    void JoinWrites(McInst* kept, McInst* removed) {
        for (uint32_t i = kept->NumSrcs(); i-- > 2;) {
            kept->CopySrcFrom(i + 1, *kept, i);
        }
        kept->CopySrcFrom(2, *kept, 1);
        kept->CopySrcFrom(1, *removed, 1);
        kept->CopySrcFrom(3, *removed, 2);
        McInst* memMerge = CreateMcInst(compiler_, MemMerge);
        memMerge->SetDstOperand(0, kept->GetDst());
        kept->SetDstOperand(0, removed->GetDst());
        memMerge->SetSrc(0, kept->GetDst());
        InsertInstAfter(kept, memMerge);
    }

    struct Known {
        uint32_t constant;
        LdsAddress holder;  // Holds the base plus the constant.
    };

    McFunc& func_;
    ScCompiler& compiler_;
    const McIsa& isa_;
    Arena& arena_;
    ArenaSet<LdsAddress> offsetSafe_;
    ArenaMap<LdsAddress, ArenaStdVector<Known>> known_;
    ArenaMap<LdsAddress, ArenaStdVector<McInst*>> pending_;
    ArenaUnorderedMap<const McOperand*, uint32_t> tokenUses_;
    ArenaUnorderedMap<const McInst*, uint32_t> sequence_;
};

}  // namespace

bool PairLdsAccesses(McFunc& func) {
    return LdsPairingPass(func).Run();
}

}  // namespace yub::sc
