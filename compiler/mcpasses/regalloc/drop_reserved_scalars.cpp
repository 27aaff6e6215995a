// Takes the scratch set-up out of a function that turns out not to use scratch memory: the descriptor and the offset,
// the prologue merge that keeps them, what the descriptor is loaded from, and the copies that hand them to the
// subroutines. The allocator only marks what lies outside the descriptor's block, and FinishMoves removes it; later
// passes remove everything at once.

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
    if (!ra.scratchTableIsShared) {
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
