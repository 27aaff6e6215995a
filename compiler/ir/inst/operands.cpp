// The operand records of an instruction, and the user lists and use counts that follow them.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// A user is listed once per source that reads the def, and the count moves with the list.
void AddUser(ScInst* def, ScInst* user) {
    if (def) {
        def->users.PushBack(user);
        def->AddUse();
    }
}

void RemoveUser(ScInst* def, ScInst* user) {
    // The count falls only if an entry was found, so a repeated removal does not lower it twice.
    if (def && def->users.Remove(user)) {
        def->DropUse();
    }
}

}  // namespace

OperandRecord& ScInst::ExtraOperand(int index) {
    const uint32_t position = index - kInlineOperands;
    // Writing access creates the missing records up to this index. The list holds pointers, so a
    // reference to one record stays valid while the list grows, which MoveOperand relies on when
    // it uses two at once.
    while (extraSrcs_.Size() <= position) {
        extraSrcs_.PushBack(extraSrcs_.GetArena().New<OperandRecord>());
    }
    return *extraSrcs_[position];
}

const OperandRecord& ScInst::ExtraOperand(int index) const {
    static constexpr OperandRecord kMissing;
    // Reading does not grow the list; a missing record reads as a shared default one.
    const OperandRecord* record = extraSrcs_.ValueAt(index - kInlineOperands);
    return record ? *record : kMissing;
}

OperandKind ScInst::SrcKind(int index) const {
    const OperandRecord& record = Operand(index);
    // The def's destination kind overrides the stored kind, except for operand 0, which is the
    // destination itself.
    return index > 0 && record.def ? record.def->DstKind() : record.kind;
}

const OperandKindInfo& ScInst::OperandIndexInfo(int index) const {
    return KindInfo(index == 0 && !HasDst() ? OperandKind::None : SrcKind(index));
}

int32_t ScInst::OperandRegIndex(int index) const {
    const OperandRecord& record = Operand(index);
    if (record.def) {
        return record.def->dstIndex;
    }
    return record.value ? record.value->GetRegIndex() : 0;
}

// The value must not be null. Its number and kind are copied into the record; the register index
// of a destination is kept in dstIndex, outside the record.
void ScInst::SetOperand(int index, ScOperand* value) {
    Operand(index).value = value;
    SetOperandNumKind(index, value->GetNumber(), value->kind);
    if (index == 0 && value->HasRegIndex()) {
        dstIndex = value->GetRegIndex();
    }
}

void ScInst::SetOperandNumKind(int index, int32_t number, OperandKind kind) {
    OperandRecord& record = Operand(index);
    record.number = number;
    record.kind = kind;
}

void ScInst::CopyOperandFrom(int index, const ScInst* from, int fromIndex) {
    Operand(index) = from->Operand(fromIndex);
    // The write mask is not part of the record, so it goes along when a destination is copied to a
    // destination.
    if (index == 0 && fromIndex == 0) {
        writeMask = from->writeMask;
    }
}

void ScInst::CopyDstFrom(const ScInst* from) {
    CopyOperandFrom(0, from, 0);
    dstIndex = from->dstIndex;
}

// Leaves user lists alone: the same instruction still reads the same def, just from another slot.
void ScInst::MoveOperand(int from, int to) {
    Operand(to) = Operand(from);
    Operand(from) = {};
}

void ScInst::EmptyOperand(int index) {
    const bool unset = index == 0 || (block && Cfg()->IsDefLinked());
    OperandRecord& record = Operand(index);
    // Everything but the swizzle returns to its default.
    record = {.kind = unset ? OperandKind::Unset : OperandKind::None, .swizzle = record.swizzle};
}

void ScInst::ClearOperand(int index) {
    if (index > 0 && block && Cfg()->KeepsUseLists()) {
        // Done before the record is emptied, since the def is read from it.
        RemoveUser(GetOperandDef(index), this);
    }
    EmptyOperand(index);
}

// Does not give back the use of the removed def; callers do that first. Removing 2 of 4 moves 3 to
// 2 and 4 to 3, and srcCount becomes 3.
void ScInst::RemoveOperand(int index) {
    YUB_ASSERT(index >= 1 && index <= srcCount);
    Operand(index) = {};
    for (int i = index; i < srcCount; ++i) {
        MoveOperand(i + 1, i);
    }
    --srcCount;
}

void ScInst::AppendSrc(ScOperand* value) {
    SetOperand(++srcCount, value);
    // A source beyond the opcode's own that is the destination operand itself is marked as tied.
    if (HasDst() && value == GetDst() && srcCount > NumSrcs()) {
        SetFlag(InstFlag::TiedSrc);
        SetSrcSwizzle(srcCount, kIdentitySwizzle);
    }
}

// The tied source must stay last. With 3 sources and the third tied, it moves to slot 4 and slot 3
// is returned empty.
int ScInst::OpenUntiedSrc() {
    ++srcCount;
    if (HasTiedSrc()) {
        MoveOperand(srcCount - 1, srcCount);
    }
    return NumUntiedSrcs();
}

void ScInst::PushSrc(ScOperand* value) {
    if (!IsPhi()) {
        SetOperand(OpenUntiedSrc(), value);
    }
}

int ScInst::PushSrcDef(ScInst* def) {
    if (IsPhi()) {
        // 0 is the destination's index, so it can stand for "nothing added".
        return 0;
    }
    const int index = OpenUntiedSrc();
    // Emptied so that ReplaceOperandDef finds no old def here whose use it would take back.
    Src(index) = {};
    ReplaceOperandDef(index, def);
    return index;
}

// The number is stored as an integer literal for a constant load, as a def once operands are
// linked to defs, and as an operand value before that.
void ScInst::BindSrcNumber(int index, OperandKind kind, int32_t number) {
    ScCfg& cfg = *Cfg();
    if (Is(IrOp::LoadConstant)) {
        SetSrcSwizzle(index, "xxxx");
        SetSrcIntLiteral(index, number);
    } else if (cfg.IsDefLinked()) {
        ReplaceOperandDef(index, cfg.valueTable->GetOrCreateValueDef(kind, number));
    } else {
        SetOperand(index, cfg.valueTable->GetOrCreate(kind, number));
    }
}

void ScInst::SetSrc1FromDef(ScInst* def) {
    if (!Cfg()->IsDefLinked()) {
        SetOperand(1, def->GetDst());
        BindOperands();
        return;
    }
    ReplaceOperandDef(1, def);
    // ReplaceOperandDef counts the use only when user lists are kept.
    if (!Cfg()->KeepsUseLists()) {
        def->AddUse();
    }
}

void ScInst::ReplaceOperandDef(int index, ScInst* def) {
    ReplaceOperandDef(index, def, Cfg()->KeepsUseLists());
}

// Without track, neither lists nor counts change. The old def is read before SetOperandDef
// overwrites it.
void ScInst::ReplaceOperandDef(int index, ScInst* def, bool track) {
    if (track) {
        RemoveUser(GetOperandDef(index), this);
        AddUser(def, this);
    }
    SetOperandDef(index, def);
}

void ScInst::RedirectSrc(int index, ScInst* def) {
    // Without user lists the counts are moved by hand; with them ReplaceOperandDef does it. Doing
    // both would count twice.
    if (!Cfg()->KeepsUseLists()) {
        ReleaseSrc(index);
        if (def) {
            def->AddUse();
        }
    }
    ReplaceOperandDef(index, def);
}

void ScInst::RedirectSrcRemovingOld(int index, ScInst* def) {
    ScInst* old = GetOperandDef(index);
    RedirectSrc(index, def);
    // If the same def was put back it is still read here, so it is not offered for removal.
    if (old && old != def) {
        old->RemoveIfUnused();
    }
}

bool ScInst::ReplaceSrcChecked(int index, ScInst* def, SrcModifiers modifiers, Swizzle swizzle) {
    // An illegal source returns false with nothing changed. On success only the record is written;
    // user lists and counts are left to the caller.
    if (!compiler->Target().IsLegalSrc(*this, index, *def, modifiers.abs, modifiers.negate)) {
        return false;
    }
    OperandRecord& src = Src(index);
    src.def = def;
    src.swizzle = swizzle;
    src.negate = modifiers.negate;
    src.abs = modifiers.abs;
    return true;
}

void ScInst::ClearSrcDef(int index, bool track) {
    // The link is cut first and the use dropped next, so that RemoveIfUnused sees a count without
    // this reader.
    if (ScInst* def = std::exchange(Src(index).def, nullptr)) {
        if (track) {
            def->users.Remove(this);
        }
        def->DropUse();
        def->RemoveIfUnused();
    }
}

int ScInst::RemoveVarSrcByDef(ScInst* def) {
    // Searches the variable sources alone, past the opcode's own and before a tied one.
    for (int found = NumSrcs() + 1; found <= NumUntiedSrcs(); ++found) {
        if (GetOperandDef(found) == def) {
            // For a, b, c without b, c is registered in b's slot and then the last slot gives up
            // its own use of c, so the counts balance.
            for (int i = found; i < srcCount; ++i) {
                ReplaceOperandDef(i, GetOperandDef(i + 1));
            }
            ReplaceOperandDef(srcCount--, nullptr);
            return found;
        }
    }
    return 0;
}

void ScInst::TrimVarSrcs() {
    while (HasExtraSrcs()) {
        // Clearing gives back the use, which RemoveOperand does not. A tied source moves down a
        // slot each time.
        ClearOperand(NumUntiedSrcs());
        RemoveOperand(NumUntiedSrcs());
    }
}

void ScInst::SetTiedDef(ScInst* def) {
    SetTiedDef(def, Cfg()->KeepsUseLists());
}

void ScInst::SetTiedDef(ScInst* def, bool track) {
    // A missing tied source is opened at the end with a null def, so the replacement below has no
    // old use to take back. An existing one keeps its swizzle.
    if (!HasTiedSrc()) {
        SetFlag(InstFlag::TiedSrc);
        SetOperandDef(++srcCount, nullptr);
        SetSrcSwizzle(srcCount, kUnusedSwizzle);
    }
    ReplaceOperandDef(srcCount, def, track);
}

void ScInst::SetTiedFromRecord(const OperandRecord& record, bool track) {
    SetTiedDef(record.def, track);
    // Comes second, because only after SetTiedDef is srcCount sure to be the tied slot.
    SetSrcSwizzle(srcCount, record.swizzle);
}

void ScInst::RemoveTiedSrc() {
    RemoveTiedSrc(Cfg()->KeepsUseLists());
}

void ScInst::RemoveTiedSrc(bool track) {
    YUB_ASSERT(HasTiedSrc());
    // The use is given back before the record is dropped.
    ReplaceOperandDef(srcCount, nullptr, track);
    RemoveOperand(srcCount);
    ClearFlag(InstFlag::TiedSrc);
}

// Gives up the use but leaves the record, which the caller then overwrites.
void ScInst::ReleaseSrc(int index) {
    const OperandRecord& src = Src(index);
    if (Cfg()->IsDefLinked()) {
        if (src.def) {
            src.def->DropUse();
        }
    } else if (src.value) {
        src.value->RemoveUser(this);
    }
}

// Adds both the list entry and the count for each source def; the reverse is UnregisterAsUser
// followed by DropUseCounts.
void ScInst::RegisterAsUser() {
    if (Cfg()->KeepsUseLists()) {
        for (const OperandRecord& src : Srcs()) {
            AddUser(src.def, this);
        }
    }
}

void ScInst::UnregisterAsUser() {
    if (Cfg()->KeepsUseLists()) {
        for (const OperandRecord& src : Srcs()) {
            if (src.def) {
                Cfg()->RemoveUser(*src.def, this);
            }
        }
    }
}

void ScInst::DropUseCounts() {
    if (Cfg()->KeepsUseLists()) {
        for (const OperandRecord& src : Srcs()) {
            if (src.def) {
                src.def->DropUse();
            }
        }
    }
}

int ScInst::UseCount() const {
    // Stored counts are relative to a base shared by the whole graph. With base 100, a stored 102
    // means 2 uses; once the base is raised to 200 it reads as 0.
    return std::max(0, useCount_ - Cfg()->useCountBase);
}

void ScInst::SetUseCount(int count) {
    useCount_ = Cfg()->useCountBase + count;
}

bool ScInst::Dominates(const ScInst* other) const {
    if (block != other->block) {
        return block->Dominates(other->block);
    }
    // Within a block, walks back from other. An instruction dominates itself, and reaching the
    // list's start without meeting this one means it does not dominate.
    while (other && other != this) {
        other = other->prev;
    }
    return other != nullptr;
}

}  // namespace yub::sc
