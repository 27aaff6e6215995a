/*
 * Brackets runs of like memory accesses with begin and end notes, and moves the last uses of their
 * sources onto the end note. NoteInstruction takes one instruction at a time in block order;
 * CloseRunEarly then takes back its effect on that same instruction, and CloseBlock ends a run
 * still open at the block's end. They share the open category and the list of moved last uses,
 * which is emptied after each end note.
 */
#include "compiler/mcpasses/regalloc/run_tracker.h"

#include "compiler/mc/inst_kinds.h"
#include "compiler/mcpasses/regalloc/queries.h"

namespace yub::sc {
namespace {

bool IsVectorRun(RaMemCategory category) {
    return category == RaMemCategory::VectorAccess || category == RaMemCategory::VectorAtomic;
}

}  // namespace

RaMemCategory MemCategoryOf(const McInst& inst) {
    if (inst.IsVectorUnit() && inst.IsMemoryAccess()) {
        return inst.IsAtomic() ? RaMemCategory::VectorAtomic : RaMemCategory::VectorAccess;
    }
    if (inst.IsScalarUnit() && inst.IsAtomic()) {
        return RaMemCategory::ScalarAtomic;
    }
    if (inst.IsScalarUnit() && inst.IsLoad()) {
        return RaMemCategory::ScalarLoad;
    }
    if (inst.IsScalarUnit() && inst.IsStore()) {
        return RaMemCategory::ScalarStore;
    }
    return RaMemCategory::None;
}

RegFile FileOfCategory(RaMemCategory category) {
    return category == RaMemCategory::None ? RegFile::None : IsVectorRun(category) ? RegFile::Vector : RegFile::Scalar;
}

bool ScalarSpillClausesOn(const McRegAllocator& ra) {
    return ra.IsOn(Option::SpillScalarsToMemory) && ra.IsOn(Option::ReplayableMemoryAccess);
}

McRaRunTracker::McRaRunTracker(McRegAllocator& ra)
    : ra_(ra), on_(ra.IsOn(Option::ReplayableMemoryAccess)), pending_(ra.arena) {}

void McRaRunTracker::Reset() {
    previous_ = current_ = RaMemCategory::None;
    pending_.Clear();
}

// Notes are made only for the file being allocated. Runs of the other file still pass through
// `current_`: in the vector file's pass, a scalar load ends a vector run but gets no begin note.
bool McRaRunTracker::Tracks(RaMemCategory category) const {
    return category != RaMemCategory::None && FileOfCategory(category) == ra_.file;
}

McInst* McRaRunTracker::NewNote(NoteKind kind) {
    auto* note = CreateMcInst(ra_.compiler, McOp::Note)->As<McNoteInst>();
    note->note = kind;
    note->flags.Clear(McFlag::Dead);
    return note;
}

McInst* McRaRunTracker::BuildEndNote(RaMemCategory category) {
    const NoteKind kind = IsVectorRun(category)                         ? NoteKind::VectorClauseEnd
                          : FileOfCategory(category) == RegFile::Scalar ? NoteKind::ScalarClauseEnd
                                                                        : NoteKind::None;
    McInst* note = NewNote(kind);
    for (const Pending& entry : pending_) {
        note->AppendSrc(entry.inst->Src(entry.src).WithoutModifiers());
    }
    McRaInstInfo& info = NewInstInfo(ra_.compiler, *note);
    // Source k of the note is pending entry k, so each mask lands on its own operand: a mask of 5
    // marks dwords 0 and 2. With nothing pending, the note has no sources.
    for (uint32_t k = 0; k < pending_.Size(); ++k) {
        for (uint32_t j = 0; j < 32; ++j) {
            if (pending_[k].dwords >> j & 1) {
                info.MarkDyingSrcDword(k, j);
            }
        }
    }
    return note;
}

McInst* McRaRunTracker::NoteInstruction(McInst& inst) {
    if (!on_) {
        return nullptr;
    }
    const RaMemCategory category = MemCategoryOf(inst);
    const RaMemCategory open = current_;
    previous_ = open;
    McInst* end = nullptr;
    // An instruction of no category ends a run too, and a scalar atomic's run ends even when
    // another atomic follows. The end note goes in before the begin note, so two adjoining runs do
    // not overlap.
    if (((open != category && open != RaMemCategory::None) || open == RaMemCategory::ScalarAtomic) && Tracks(open)) {
        end = BuildEndNote(open);
        InsertInstBefore(&inst, end);
        pending_.Clear();
        previous_ = RaMemCategory::None;
    }
    if (((open != category && category != RaMemCategory::None) || category == RaMemCategory::ScalarAtomic) &&
        Tracks(category)) {
        McInst* begin = NewNote(IsVectorRun(category) ? NoteKind::VectorClauseBegin : NoteKind::ScalarClauseBegin);
        InsertInstBefore(&inst, begin);
        NewInstInfo(ra_.compiler, *begin);
    }
    current_ = category;
    const bool collects = category == RaMemCategory::VectorAccess || category == RaMemCategory::ScalarLoad ||
                          category == RaMemCategory::ScalarStore;
    if (!collects || !Tracks(category)) {
        return end;
    }
    McRaInstInfo& info = RaInfo(inst);
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (FileOf(inst.SrcKind(i)) != ra_.file || info.IsSourceTied(i)) {
            continue;
        }
        // Only dwords 0 to 31 fit the mask; a last use beyond them stays at the instruction, as
        // those of tied sources do.
        uint32_t moved = 0;
        for (uint32_t j = 0; j < SrcDwords(inst, i) && j < 32; ++j) {
            if (info.IsSrcDwordDying(i, j)) {
                moved |= 1u << j;
                info.ClearDyingSrcDword(i, j);
            }
        }
        if (moved != 0) {
            pending_.PushBack({&inst, i, moved});
        }
    }
    return end;
}

McInst* McRaRunTracker::CloseRunEarly(McInst& inst) {
    if (!on_ || previous_ == RaMemCategory::None) {
        return nullptr;
    }
    McRaInstInfo& info = RaInfo(inst);
    // NoteInstruction pushed the entries of `inst` last, so they sit at the back. They must go
    // before the note is built: `inst` will follow it, and a register that died at the note could
    // be taken before `inst` reads it.
    while (!pending_.Empty() && pending_.Back().inst == &inst) {
        const Pending entry = pending_.PopBack();
        for (uint32_t j = 0; j < 32; ++j) {
            if (entry.dwords >> j & 1) {
                info.MarkDyingSrcDword(entry.src, j);
            }
        }
    }
    McInst* end = BuildEndNote(current_);
    InsertInstBefore(&inst, end);
    pending_.Clear();
    current_ = RaMemCategory::None;
    return end;
}

McInst* McRaRunTracker::CloseBlock(McBlock& block) {
    if (!on_ || !Tracks(current_)) {
        return nullptr;
    }
    // `current_` stays set, so without a Reset a like access at the top of the next block would
    // seem to continue this run and get no begin note.
    McInst* end = BuildEndNote(current_);
    block.Append(end);
    pending_.Clear();
    return end;
}

}  // namespace yub::sc
