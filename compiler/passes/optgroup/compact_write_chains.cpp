// Writes of register arrays and of shared memory form chains: each write names the state before it as its third
// source. The pass shortens them in two ways, block by block. A read that selects a literal element is pointed past
// the writes that provably touch other elements or other channels, so that it no longer waits for them; the scratch
// writes that this leaves unread go. And a run of array writes to the same element becomes its last write, which
// writes all their channels from a chain of moves; a write whose channels a later one of the run overwrites goes.
//
// Needs def-linked IR with use counts; keeps user lists when the container keeps them. Tuned for the VLIW road, where
// every indexed write of a register array is a separate instruction.

#include <array>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"
#include "compiler/core/view_bounds.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {
namespace {

// The state that a write continues.
constexpr int kPreviousLinkSrc = 3;
// A shared-memory read covers at most this many bytes from its address.
constexpr int64_t kLdsWordBytes = 4;

bool IsFoldableLink(const ScInst& inst) {
    return inst.Is(IrOp::StoreIndexed, IrOp::LdsWrite);
}

// Phis join chains, but a read can not see past one.
bool IsLink(const ScInst& inst) {
    return IsFoldableLink(inst) || inst.IsPhi();
}

int SelectorSrc(const ScInst& inst) {
    return inst.Is(IrOp::StoreIndexed, IrOp::LoadIndexed, IrOp::LoadConstant) ? 2 : 1;
}

int ValueSrc(const ScInst& link) {
    return link.Is(IrOp::StoreIndexed) ? 1 : 2;
}

bool IsReader(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::IndexedLoad, OpFlag::LdsRead);
}

int PassThroughSrc(const ScInst& reader) {
    return reader.HasOpFlag(OpFlag::LdsRead) ? 2 : 1;
}

// The element or address that the instruction selects, when its selector is a literal: what channel x of the
// selector reads, plus the offset that the access carries.
std::optional<uint32_t> SelectorLiteral(const ScInst& inst) {
    if (inst.IsPhi()) {
        return std::nullopt;
    }
    const int src = SelectorSrc(inst);
    const ScInst* def = inst.GetOperandDef(src);
    const int c = inst.GetSrcSwizzleComp(src, kChannelX);
    if (!def || inst.SrcHasModifier(src) || def->DstKind() == OperandKind::ScratchSlot || !def->IsLiteralChannel(c)) {
        return std::nullopt;
    }
    const MemoryPayload& memory = inst.Payload().memory;
    return def->LiteralBits(c) + static_cast<uint32_t>(memory.hasOffset ? memory.offset : 0);
}

// The read of the `read` channels and the write provably touch different memory. Shared memory is addressed in
// bytes, and a word written two bytes after a read's address overlaps it; a read of two words reaches further than
// its address tells. Global memory is addressed in dwords, channel c of an access at a being the dword a + c. The
// elements of register arrays and scratch buffers hold all four channels.
bool SelectsOtherMemory(const ScInst& reader, ChannelFlags read, const ScInst& link) {
    const std::optional<uint32_t> readAt = SelectorLiteral(reader);
    const std::optional<uint32_t> writtenAt = SelectorLiteral(link);
    if (!readAt || !writtenAt) {
        return false;
    }
    const int64_t distance = int64_t{*readAt} - int64_t{*writtenAt};
    if (reader.HasOpFlag(OpFlag::LdsRead)) {
        return !reader.HasOpFlag(OpFlag::LdsPairRead) && (distance >= kLdsWordBytes || distance <= -kLdsWordBytes);
    }
    if (link.DstKind() == OperandKind::GlobalMemory) {
        for (int r : read) {
            for (int w : link.writeMask.Written()) {
                if (distance + r == w) {
                    return false;
                }
            }
        }
        return true;
    }
    return distance != 0;
}

// Both select the same element in the same way.
bool SameSelector(const ScInst& a, const ScInst& b) {
    const int sa = SelectorSrc(a);
    const int sb = SelectorSrc(b);
    const MemoryPayload& ma = a.Payload().memory;
    const MemoryPayload& mb = b.Payload().memory;
    return a.GetOperandDef(sa) == b.GetOperandDef(sb) &&
           a.GetSrcSwizzleComp(sa, kChannelX) == b.GetSrcSwizzleComp(sb, kChannelX) &&
           a.SrcNegate(sa) == b.SrcNegate(sb) && a.SrcAbs(sa) == b.SrcAbs(sb) &&
           (ma.hasOffset ? ma.offset : 0) == (mb.hasOffset ? mb.offset : 0);
}

class WriteChainCompaction {
public:
    explicit WriteChainCompaction(ScCfg& cfg)
        : cfg_(cfg),
          track_(cfg.KeepsUseLists()),
          // Global memory that the shader checks the bounds of is accessed in the order that the shader gives.
          keepGlobal_(ChecksGlobalMemoryBounds(cfg.compiler)) {}

    int32_t Run() {
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst : block->InstsReversed()) {
                if (inst->IsLinked() && inst->UseCount() > 0) {
                    ShortenReads(*inst);
                }
            }
            for (ScInst* inst : block->InstsReversed()) {
                if (inst->IsLinked() && inst->UseCount() > 0 && IsFoldableLink(*inst) && !IsKeptGlobal(*inst)) {
                    FoldRun(*inst);
                }
            }
        }
        return removed_;
    }

private:
    bool IsKeptGlobal(const ScInst& link) const { return keepGlobal_ && link.DstKind() == OperandKind::GlobalMemory; }

    void Remove(ScInst& inst) {
        inst.Unlink(track_, true);
        ++removed_;
    }

    void ShortenReads(ScInst& inst) {
        for (int s : inst.SrcIndices()) {
            ScInst* reader = inst.GetOperandDef(s);
            if (!reader || !reader->IsLinked() || !IsReader(*reader) || !reader->HasOneUse()) {
                continue;
            }
            const int through = PassThroughSrc(*reader);
            if (keepGlobal_ && reader->SrcKind(through) == OperandKind::GlobalMemory) {
                continue;
            }
            ShortenRead(*reader, through, SwizzleChannelsRead(inst.GetSrcSwizzle(s)));
        }
    }

    void ShortenRead(ScInst& reader, int through, ChannelFlags read) {
        ScInst* first = reader.GetOperandDef(through);
        ArenaVector<ScInst*> skipped(cfg_.compiler.GetPassArena());
        ScInst* link = first;
        for (;;) {
            if (!link || !IsLink(*link)) {
                return;
            }
            // A shared-memory read puts its one word in every channel; in global memory other channels of
            // other addresses meet.
            const bool touches = reader.HasOpFlag(OpFlag::LdsRead) || link->DstKind() == OperandKind::GlobalMemory ||
                                 link->writeMask.Written().Meets(read);
            if (link->IsPhi() || (touches && !SelectsOtherMemory(reader, read, *link))) {
                break;
            }
            skipped.PushBack(link);
            link = link->GetOperandDef(kPreviousLinkSrc);
        }
        if (link == first) {
            return;
        }
        reader.RedirectSrc(through, link);
        // The scratch writes that only this read looked past are dead now, one after the other.
        for (ScInst* write : skipped) {
            if (write->UseCount() != 0 || write->IsRoot() || !write->Is(IrOp::StoreIndexed) ||
                write->DstKind() != OperandKind::Scratch) {
                break;
            }
            Remove(*write);
        }
    }

    // `head` is the youngest write of the run; the older writes to its element follow it down the chain.
    void FoldRun(ScInst& head) {
        ChannelFlags covered = head.writeMask.Written();
        std::array<ScInst*, kNumChannels> owner{};
        for (int c : covered) {
            owner[c] = &head;
        }
        int count = 1;
        ScInst* tail = &head;
        ScInst* key = &head;
        ScInst* next = head.GetOperandDef(kPreviousLinkSrc);
        while (next && next->Opcode() == head.Opcode() && next->HasOneUse() && next->block == head.block &&
               !next->IsRoot() && SameSelector(*next, *key)) {
            ScInst* older = next->GetOperandDef(kPreviousLinkSrc);
            const ChannelFlags written = next->writeMask.Written();
            if (covered.Contains(written)) {
                // A later write of the run overwrites everything that this one writes.
                tail->RedirectSrc(kPreviousLinkSrc, older);
                Remove(*next);
                next = older;
                continue;
            }
            covered |= written;
            if (next->Is(IrOp::LdsWrite)) {
                key = next;
                tail = next;
                next = older;
                continue;
            }
            for (int c : written) {
                if (owner[c]) {
                    next->writeMask.Skip(c);
                } else {
                    owner[c] = next;
                }
            }
            ++count;
            tail->RedirectSrc(kPreviousLinkSrc, older);
            next->ClearSrcDef(kPreviousLinkSrc, track_);
            next->RemoveFromList();
            next = older;
        }
        if (count > 1) {
            Gather(head, owner);
        }
    }

    // The writes of the run become one: moves collect their values in one temporary, channel by channel, and the
    // head writes that.
    void Gather(ScInst& head, const std::array<ScInst*, kNumChannels>& owner) {
        ChannelFlags used;
        ScInst* previous = nullptr;
        for (int c = 0; c < kNumChannels; ++c) {
            ScInst* write = owner[c];
            if (!write || write->writeMask.Written().Meets(used)) {
                continue;
            }
            used |= write->writeMask.Written();
            const int value = ValueSrc(*write);
            ScInst* move = ScInst::Create(IrOp::Mov, &cfg_.compiler);
            move->srcCount = 1;
            move->SetFreshTempDst();
            move->writeMask = write->writeMask;
            move->Src(1).CopyModsAndSwizzle(write->Src(value));
            move->RedirectSrc(1, write->GetOperandDef(value));
            move->SetFlag(InstFlag::FeedsOutput, write->HasFlag(InstFlag::FeedsOutput));
            if (write != &head) {
                head.block->InsertInstBefore(&head, write);
            }
            write->RedirectSrc(value, move);
            write->block->InsertInstBefore(write, move);
            if (previous) {
                Swizzle tied = kUnusedSwizzle;
                for (int k : previous->writeMask.Written()) {
                    tied[k] = static_cast<uint8_t>(k);
                }
                move->SetTiedDef(nullptr, track_);
                move->SetSrcSwizzle(move->srcCount, tied);
                move->RedirectSrc(move->srcCount, previous);
            }
            previous = move;
        }
        for (int c = 0; c < kNumChannels; ++c) {
            if (owner[c] && owner[c] != &head && owner[c]->IsLinked()) {
                Remove(*owner[c]);
            }
        }
        // The moves have applied the swizzles and modifiers of the values: the head reads their channels in place.
        const int value = ValueSrc(head);
        head.writeMask = WriteMask(used);
        head.SetSrcSwizzle(value, IdentitySwizzleForMask(head.writeMask));
        head.SetSrcNegate(value, false);
        head.SetSrcAbs(value, false);
        head.RedirectSrc(value, previous);
    }

    ScCfg& cfg_;
    const bool track_;
    const bool keepGlobal_;
    int32_t removed_ = 0;
};

}  // namespace

int32_t CompactWriteChains(ScCfg& cfg) {
    return WriteChainCompaction(cfg).Run();
}

}  // namespace yub::sc
