// Takes the scratch set-up out of a function that turns out not to use scratch memory: the descriptor and the offset,
// the prologue merge that keeps them, what the descriptor is loaded from, and the copies that hand them to the
// subroutines. The allocator only marks what lies outside the descriptor's block, and FinishMoves removes it; later
// passes remove everything at once.

#include <array>

#include "compiler/mc/inst_kinds.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

bool Reads(const McInst& inst, const McOperand* value) {
    return std::ranges::any_of(inst.Srcs(), [&](const McSrcEntry& src) { return src.operand == value; });
}

InputRole RoleOf(const McInst& inst) {
    const auto* input = inst.TryAs<McInitInst>();
    return input ? input->role : InputRole::None;
}

void Drop(McInst& inst, bool eraseNow) {
    if (eraseNow) {
        inst.RemoveAndDestroy();
    } else {
        inst.flags.Set(McFlag::Dead);
    }
}

// Whether an instruction other than `reader` still reads what `inst` defines: a table that the descriptor is loaded
// from may hold other descriptors too.
bool HasOtherReaders(const McFunc& func, const McInst& inst, const McInst& reader) {
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* user : block->Insts()) {
            if (user == &reader || !user->IsLive()) {
                continue;
            }
            for (uint32_t s = 0; s < user->NumSrcs(); ++s) {
                if (user->SrcDef(s) == &inst && !IsImmediateKind(user->SrcKind(s))) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The definitions that the descriptor is loaded through: each is the first source's definition of the one before, and
// the walk goes on past a merge or a move. Each that nothing else reads is marked dead, until one is read elsewhere.
// An instruction marked dead no longer counts as a reader of the next.
class SourceChain {
public:
    explicit SourceChain(McInst& descriptor) {
        links_[0] = &descriptor;
        McInst* source = descriptor.NumSrcs() != 0 ? descriptor.SrcDef(0) : nullptr;
        while (source && source->Block()) {
            if (size_ == kMaxLinks || IndexOf(source) >= 0) {
                // A chain this long, or one that comes back on itself, is left to a walk per link.
                complete_ = false;
                return;
            }
            links_[size_++] = source;
            if (!source->Is(McOp::Merge, McOp::SMovB32) || source->NumSrcs() == 0) {
                break;
            }
            source = source->SrcDef(0);
        }
    }

    // Marks the links dead as the walk per link would, with one walk over the function for all of them. Returns false,
    // having marked nothing, where the chain is left to that walk.
    bool MarkUnread(const McFunc& func) {
        if (!complete_) {
            return false;
        }
        // Per link, whether an instruction outside the chain reads it, and which links read it.
        std::array<bool, kMaxLinks> readOutside{};
        std::array<uint32_t, kMaxLinks> readByLinks{};
        for (const McBlock* block : func.Blocks()) {
            for (const McInst* user : block->Insts()) {
                if (!user->IsLive()) {
                    continue;
                }
                for (uint32_t s = 0; s < user->NumSrcs(); ++s) {
                    const McInst* def = user->SrcDef(s);
                    const int link = def ? IndexOf(def) : -1;
                    if (link <= 0 || IsImmediateKind(user->SrcKind(s))) {
                        continue;
                    }
                    if (const int userLink = IndexOf(user); userLink < 0) {
                        if (link == 1) {
                            // The first link stays, and so does every link after it.
                            return true;
                        }
                        readOutside[link] = true;
                    } else {
                        readByLinks[link] |= 1u << userLink;
                    }
                }
            }
        }
        for (int link = 1; link < size_; ++link) {
            // Not counted: the link before, the reader that the walk leaves out, and the links that were marked
            // dead before it. The descriptor stays live.
            const uint32_t dead = ((1u << link) - 1) & ~(link == 1 ? 0u : 1u);
            if (readOutside[link] || (readByLinks[link] & ~dead) != 0) {
                break;
            }
            links_[link]->flags.Set(McFlag::Dead);
        }
        return true;
    }

private:
    static constexpr int kMaxLinks = 16;

    int IndexOf(const McInst* inst) const {
        for (int i = 0; i < size_; ++i) {
            if (links_[i] == inst) {
                return i;
            }
        }
        return -1;
    }

    std::array<McInst*, kMaxLinks> links_{};
    int size_ = 1;
    bool complete_ = true;
};

McInst* ThroughMove(McInst* inst) {
    return inst && inst->Is(McOp::SMovB32) && inst->SrcDef(0) ? inst->SrcDef(0) : inst;
}

// The inputs through which a subroutine receives the set-up.
void DropRoutineInputs(const McRoutine& routine) {
    McInst* offset = nullptr;
    for (McInst* inst : routine.head->Insts()) {
        const InputRole role = RoleOf(*inst);
        if (role == InputRole::ScratchResource) {
            inst->RemoveAndDestroy();
        } else if (role == InputRole::ScratchOffset) {
            offset = inst;
        } else if (offset && Reads(*inst, offset->GetDst())) {
            inst->RemoveAndDestroy();
        }
    }
    if (!offset) {
        return;
    }
    for (McInst* inst : routine.end->Insts()) {
        if (inst != offset && Reads(*inst, offset->GetDst())) {
            inst->RemoveAndDestroy();
        }
    }
    offset->RemoveAndDestroy();
}

}  // namespace

void DropReservedScalars(McRegAllocator& ra, bool keepFirst, bool eraseNow) {
    McFunc& func = ra.func;
    McInst* descriptor = func.ScratchRsrcInst();
    McInst* offset = func.ScratchOffsetInst();
    McInst* merge = ra.prologueMerge && ra.prologueMerge->Block() ? ra.prologueMerge : nullptr;
    if (merge) {
        const uint32_t count = merge->NumSrcs();
        descriptor = merge->SrcDef(0);
        offset = merge->SrcDef(count - 1);
        if (count != 2) {
            descriptor = ThroughMove(descriptor);
            offset = ThroughMove(offset);
            for (uint32_t s = 0; s < count; ++s) {
                if (McInst* def = merge->SrcDef(s); def && def->Is(McOp::SMovB32) && def->Block()) {
                    Drop(*def, eraseNow);
                }
            }
        }
        Drop(*merge, eraseNow);
        if (func.noStackFrame || !ra.IsOn(Option::CallStack)) {
            for (const McRoutine* routine : func.routines) {
                if (!routine->isMain) {
                    DropRoutineInputs(*routine);
                }
            }
        }
    }
    // No stage asks to keep the offset.
    constexpr bool keepSecond = false;
    if (keepFirst || !descriptor || !descriptor->Block()) {
        return;
    }
    if (!ra.scratchTableIsShared && !SourceChain(*descriptor).MarkUnread(func)) {
        const McInst* reader = descriptor;
        McInst* source = descriptor->NumSrcs() != 0 ? descriptor->SrcDef(0) : nullptr;
        while (source && source->Block() && !HasOtherReaders(func, *source, *reader)) {
            source->flags.Set(McFlag::Dead);
            if (!source->Is(McOp::Merge, McOp::SMovB32) || source->NumSrcs() == 0) {
                break;
            }
            reader = source;
            source = source->SrcDef(0);
        }
    }
    descriptor->flags.Set(McFlag::Dead);
    if (offset && !keepSecond) {
        offset->flags.Set(McFlag::Dead);
    }
    McBlock& block = *descriptor->Block();
    for (McInst* inst : block.Insts()) {
        for (uint32_t s = 0; s < inst->NumSrcs(); ++s) {
            if (const McInst* def = inst->SrcDef(s); def && !IsImmediateKind(inst->SrcKind(s)) && !def->IsLive()) {
                inst->flags.Set(McFlag::Dead);
                break;
            }
        }
    }
    for (McInst* inst : block.Insts()) {
        if (!inst->IsLive() && (eraseNow || !inst->Is(McOp::Merge))) {
            inst->RemoveAndDestroy();
        }
    }
    func.SetScratchRsrcInst(nullptr);
    if (!keepSecond) {
        func.SetScratchOffsetInst(nullptr);
    }
}

}  // namespace yub::sc
