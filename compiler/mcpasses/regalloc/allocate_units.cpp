// Allocates one routine after the other, the scalar file before the vector file. An attempt is one forward walk that
// gives each result the first registers that fit; when it fails, ever dearer remedies are tried, spilling last.

#include <algorithm>

#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/builder.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

class FileAllocation {
public:
    explicit FileAllocation(McRegAllocator& ra) : ra_(ra) {}

    void Run() {
        // A file that has no register to give cannot hold a value, however much is spilled.
        if (ra_.budget.Limit(ra_.file) == 0 && ra_.unit->valueCount[ra_.file] != 0) {
            ra_.FailOutOfRegisters();
        }
        const AssignResult first = Attempt(DeadCodeRemoval::All, {});
        if (!first.ok && !Retry(first.pressureAtFailure)) {
            Spill();
        }
    }

private:
    AssignResult Attempt(DeadCodeRemoval removal, AssignOptions options) {
        ra_.ResetRegisterMap(true, true);
        ComputeLiveness(ra_);
        pressure_ = ScanLiveness(ra_, removal);
        return AssignRegisters(ra_, pressure_, options);
    }

    bool Retry(uint32_t pressureAtFailure) {
        if (ra_.file == RegFile::Scalar) {
            return ra_.IsOn(Option::RematerialiseScalarLoads) && RetryScalars(pressureAtFailure);
        }
        return ra_.IsOn(Option::RetryVectorAllocation) && RetryVectors();
    }

    bool RetryScalars(uint32_t pressureAtFailure) {
        ReduceScalarLoadPressure(ra_, pressureAtFailure);
        if (ra_.IsOn(Option::SplitWideScalarRegisters)) {
            SplitWideRegisters(ra_);
            ResetFileState(ra_);
        }
        DropFileNotes(ra_);
        if (Attempt(DeadCodeRemoval::All, {}).ok) {
            return true;
        }
        DropFileNotes(ra_);
        return AssignRegisters(ra_, pressure_, {.useHints = false}).ok;
    }

    bool RetryVectors() {
        SplitWideRegisters(ra_);
        ResetFileState(ra_);
        DropFileNotes(ra_);
        return Attempt(DeadCodeRemoval::All, {.useHints = false}).ok;
    }

    void Spill();

    // Whether an attempt at the vector file, as it stands before the scalars spill and with room set aside for the
    // lanes that they will take, fails: the vector file then spills to scratch memory, and its spill code reads the
    // prologue's copy of the scratch set-up, which finds no room once the scalars have taken it. The lanes cost more
    // than their register: their holder is placed first, where it keeps out of every value live around its stores,
    // and each first fit after it moves, so that the file parts differently and a wide result may find no run of
    // registers where the attempt found one. The room kept for that is what the programs seen to part so needed. The
    // scalar file is counted again afterwards, so that the spill walk finds it as the failed attempt left it.
    bool VectorsSpillToo() {
        constexpr uint32_t kLaneRegisters = 1;
        constexpr uint32_t kMovedPlacements = 3;
        ra_.file = RegFile::Vector;
        ra_.ResetRegisterMap(true, true);
        ComputeLiveness(ra_);
        const uint32_t vectorPressure = ScanLiveness(ra_, DeadCodeRemoval::None);
        const bool fits = AssignRegisters(ra_, vectorPressure, {.leftFree = kLaneRegisters + kMovedPlacements}).ok;
        DropFileNotes(ra_);

        ra_.file = RegFile::Scalar;
        ra_.ResetRegisterMap(true, true);
        ComputeLiveness(ra_);
        pressure_ = ScanLiveness(ra_, DeadCodeRemoval::All);
        return !fits;
    }

    McRegAllocator& ra_;
    uint32_t pressure_ = 0;
};

void MarkAllEnclosingHeaders(McRegAllocator& ra) {
    for (const McBlock* block : ra.func.Blocks()) {
        MarkEnclosingHeaders(ra, *block);
    }
}

void FileAllocation::Spill() {
    if (!ra_.IsOn(Option::RegisterSpilling)) {
        ra_.FailOutOfRegisters();
    }
    if (ra_.file == RegFile::Scalar && !ra_.scratchSetupWaits && ra_.unit->routine.isMain && ScratchSetupMayWait(ra_) &&
        !VectorsSpillToo()) {
        LetScratchSetupWait(ra_);
    }
    SplitPhiRanges(ra_);
    InsertSpillCode(ra_);
    ra_.unit->spilled[ra_.file] = true;
    if (ra_.file == RegFile::Scalar) {
        MarkAllEnclosingHeaders(ra_);
    }
    DropFileNotes(ra_);
    ResetFileState(ra_);
    if (Attempt(DeadCodeRemoval::SpillCodeOnly, {.spreadLoads = ra_.IsOn(Option::SpreadAfterSpilling)}).ok) {
        return;
    }
    if (DropFileNotes(ra_)) {
        pressure_ = ScanLiveness(ra_, DeadCodeRemoval::SpillCodeOnly);
    }
    if (!AssignRegisters(ra_, pressure_, {.replay = true}).ok) {
        ra_.FailOutOfRegisters();
    }
}

void AllocateFiles(McRegAllocator& ra) {
    for (RegFile file : kRegFiles) {
        ra.file = file;
        FileAllocation(ra).Run();
        if (ra.CoalescesCopies()) {
            CoalesceCopies(ra);
        }
        if (file == RegFile::Vector && ra.IsOn(Option::PackSpillSlots)) {
            PackSpillSlots(ra);
        }
        // Scalars are saved in lanes, which are new vector values.
        if (MaterializeCalleeSaves(ra) && file == RegFile::Scalar) {
            MarkAllEnclosingHeaders(ra);
            ra.file = RegFile::Vector;
            ResetFileState(ra);
        }
    }
}

// Before the last export, which may end the wave.
void WriteBackScalarCache(McRegAllocator& ra, McBlock& exit) {
    McInst* lastExport = exit.LastInst();
    while (lastExport && !lastExport->IsExport()) {
        lastExport = lastExport->Prev();
    }
    McBuilder b = lastExport ? McBuilder::Before(lastExport) : McBuilder::BeforeExitOps(&exit);
    McInst* writeBack = b.EmitInst(McOp::SDcacheWb, {McDst::Empty()});
    NewInstInfo(ra.compiler, *writeBack);
    ra.func.MarkInst(writeBack);
}

// Gives up the scratch set-up if nothing has come to need it, and otherwise completes the use of scratch memory.
void SettleScratchMemory(McRegAllocator& ra) {
    const bool isMain = ra.unit->routine.isMain;
    const McSpillCounts& spills = ra.unit->Signature().spills;
    ShaderRegLayout& layout = ra.compiler.GetLayout();
    const bool scalarsInMemory = ra.spillCodeWritten.scalar && ra.spillsScalarsToMemory;
    const bool spillsInMemory = scalarsInMemory || ra.spillCodeWritten.vector;
    const bool debuggerWantsScratch = ra.compiler.WantsDebugCode() && layout.ScratchEnd() != 0;

    if (isMain && ra.IsOn(Option::RegisterSpilling) && !ra.hasStackFrames && !spillsInMemory && !debuggerWantsScratch &&
        !ra.hasScratchInputs) {
        DropReservedScalars(ra, ra.scratchSetupIsRead, false);
        DropSubroutineInstruction(ra);
        return;
    }
    if (isMain && spillsInMemory && !ra.hasStackFrames) {
        layout.scratchRegions.Back().unitsPerElement = spills.slotDwords;
    }
    if ((isMain && scalarsInMemory) || (ra.hasStackFrames && spills.laneSlots != spills.laneSlotsBase)) {
        WriteBackScalarCache(ra, *ra.unit->routine.end);
    }
}

// A break or a continue takes the leaving lanes out of its mask where the mask lies, and the block after it reads
// the mask again. Where the mask also has a home in lanes, the narrowed mask goes back there before the jump, so that
// the reloads after it see what the break left. The break narrows it again, which changes nothing.
struct RaBreakMask {
    McInst* jump;
    int32_t units[2];  // -1 for a dword that has no home.
};

// The sources of a break or a continue: its mask, the lanes that leave, and for a break those still alive.
constexpr uint32_t kRemainingSrc = 1, kLeavingSrc = 2, kAliveSrc = 3;

const McRaSpillRecord* LaneSpillOf(const McInst& inst);

ArenaVector<RaBreakMask> FindBreakMasks(McRegAllocator& ra) {
    ArenaVector<RaBreakMask> found(ra.arena);
    if (!ra.unit->spilled.scalar) {
        return found;
    }
    for (McBlock* block : ra.unit->blocks.scalar) {
        McInst* jump = block->GetTerminator();
        if (!jump || !jump->IsLive() || !jump->Is(McOp::Break, McOp::Continue) || jump->NumSrcs() <= kRemainingSrc ||
            !IsScalarKind(jump->SrcKind(kRemainingSrc)) || !jump->SrcDef(kRemainingSrc)) {
            continue;
        }
        const McInst& def = *jump->SrcDef(kRemainingSrc);
        const uint32_t offset = jump->GetSrcByteOffset(kRemainingSrc);
        RaBreakMask mask{jump, {-1, -1}};
        if (const McRaSpillRecord* origin = def.Info() ? RaInfo(def).spill : nullptr; origin && origin->unit >= 0) {
            // A reload, or a merge of reloads, of the mask.
            for (int32_t k = 0; k < 2; ++k) {
                mask.units[k] = origin->unit + static_cast<int32_t>(offset / 4) + k;
            }
        } else {
            // The mask is where its definition put it: its home is where the stores of that definition went.
            for (McBlock* other : ra.unit->blocks.scalar) {
                for (const McInst* inst : other->Insts()) {
                    const McRaSpillRecord* spill = LaneSpillOf(*inst);
                    if (spill && inst->Is(McOp::VWritelaneB32) && inst->GetSrc(0) == jump->GetSrc(kRemainingSrc)) {
                        const uint32_t k = (inst->GetSrcByteOffset(0) - offset) / 4;
                        if (inst->GetSrcByteOffset(0) >= offset && k < 2) {
                            mask.units[k] = spill->unit;
                        }
                    }
                }
            }
        }
        if (mask.units[0] >= 0 || mask.units[1] >= 0) {
            found.PushBack(mask);
        }
    }
    return found;
}

// The spill code of a unit in lanes, after the operands have become physical.
const McRaSpillRecord* LaneSpillOf(const McInst& inst) {
    if (!inst.IsLive() || !inst.Is(McOp::VReadlaneB32, McOp::VWritelaneB32) || !inst.Info() ||
        RaInfo(inst).Has(RaFlag::CalleeSaveCode) || !inst.SrcIsImm(1)) {
        return nullptr;
    }
    const McRaSpillRecord* spill = RaInfo(inst).spill;
    return spill && spill->unit >= 0 ? spill : nullptr;
}

// The lane reloads of `unit` that may run after `jump` before a store of the unit: the lanes that hold it there.
ArenaVector<const McInst*> ReloadsAfter(McRegAllocator& ra, const McInst& jump, uint32_t unit) {
    ArenaVector<const McInst*> found(ra.arena);
    ArenaVector<const McBlock*> work(ra.arena);
    ra.func.NextEpoch();
    work.PushBack(jump.Block());
    for (uint32_t i = 0; i < work.Size(); ++i) {
        const McBlock& block = *work[i];
        bool stored = false;
        for (const McInst* inst = i == 0 ? nullptr : block.FirstInst(); inst && !stored; inst = inst->Next()) {
            const McRaSpillRecord* spill = LaneSpillOf(*inst);
            if (spill && static_cast<uint32_t>(spill->unit) == unit) {
                stored = inst->Is(McOp::VWritelaneB32);
                if (!stored) {
                    found.PushBack(inst);
                }
            }
        }
        for (const auto* list : {&block.succs, &block.auxSuccs}) {
            for (McBlock* succ : *list) {
                if (!stored && succ && !succ->IsMarkCurrent()) {
                    succ->Mark();
                    work.PushBack(succ);
                }
            }
        }
    }
    return found;
}

// Runs once all operands are physical: the reloads of a unit then name the register and the lane of its home.
void StoreBackBreakMasks(McRegAllocator& ra, const ArenaVector<RaBreakMask>& masks) {
    for (const RaBreakMask& mask : masks) {
        McInst& jump = *mask.jump;
        McBlock& block = *jump.Block();
        ArenaVector<const McInst*> homes[2] = {ArenaVector<const McInst*>(ra.arena),
                                               ArenaVector<const McInst*>(ra.arena)};
        for (uint32_t k = 0; k < 2; ++k) {
            if (mask.units[k] >= 0) {
                homes[k] = ReloadsAfter(ra, jump, static_cast<uint32_t>(mask.units[k]));
            }
        }
        if (homes[0].Empty() && homes[1].Empty()) {
            continue;
        }
        const McOperandKind kind = jump.SrcKind(kRemainingSrc);
        const int32_t reg = jump.GetSrcReg(kRemainingSrc) + jump.GetSrcByteOffset(kRemainingSrc) / 4;
        McOperand* narrowed = jump.GetSrc(kRemainingSrc);
        uint32_t offset = jump.GetSrcByteOffset(kRemainingSrc);
        auto narrow = [&](McOp op, uint32_t src) {
            McInst* inst = CreateMcInst(ra.compiler, op);
            inst->SetDst(0, kind, reg, 8);
            inst->SetSrcSlice(0, narrowed, offset, 8);
            inst->CopySrcFrom(1, jump, src);
            NewInstInfo(ra.compiler, *inst);
            block.InsertBefore(&jump, inst);
            narrowed = inst->GetDst();
            offset = 0;
        };
        if (jump.Is(McOp::Break) && jump.NumSrcs() > kAliveSrc) {
            narrow(McOp::SAndB64, kAliveSrc);
        }
        narrow(McOp::SAndn2B64, kLeavingSrc);
        for (uint32_t k = 0; k < 2; ++k) {
            ArenaVector<std::pair<int32_t, uint32_t>> written(ra.arena);
            for (const McInst* home : homes[k]) {
                const std::pair at{home->GetSrcReg(0) + home->GetSrcByteOffset(0) / 4, home->SrcImm(1)};
                if (std::find(written.begin(), written.end(), at) != written.end()) {
                    continue;
                }
                written.PushBack(at);
                McInst* store = CreateMcInst(ra.compiler, McOp::VWritelaneB32);
                store->flags.Set(McFlag::WritesInactiveLanes);
                store->SetDst(0, McOperandKind::VectorReg, at.first, 4);
                store->SetSrcSlice(0, narrowed, 4 * k, 4);
                store->SetSrcImm(1, at.second);
                NewInstInfo(ra.compiler, *store);
                block.InsertBefore(&jump, store);
            }
        }
        jump.SetSrcSlice(kRemainingSrc, narrowed, 0, 8);
    }
}

void AllocateUnit(McRegAllocator& ra) {
    McFuncSignature& signature = ra.unit->Signature();
    PrepareUnitConvention(ra);
    if (ra.hasStackFrames) {
        signature.spills = {};
    }
    InsertCalleeSaves(ra);
    ResetUnitState(ra);

    AllocateFiles(ra);

    SettleScratchMemory(ra);
    const ArenaVector<RaBreakMask> breakMasks = FindBreakMasks(ra);
    RewriteToPhysical(ra);
    StoreBackBreakMasks(ra, breakMasks);
    signature.clobbersFinal = true;
}

}  // namespace

bool DropFileNotes(McRegAllocator& ra) {
    if (!ra.IsOn(Option::ReplayableMemoryAccess)) {
        return false;
    }
    const bool scalar = ra.file == RegFile::Scalar;
    const NoteKind begin = scalar ? NoteKind::ScalarClauseBegin : NoteKind::VectorClauseBegin;
    const NoteKind end = scalar ? NoteKind::ScalarClauseEnd : NoteKind::VectorClauseEnd;
    bool removed = false;
    for (McBlock* block : ra.unit->blocks[ra.file]) {
        for (McInst* inst : block->Insts()) {
            if (const auto* note = inst->TryAs<McNoteInst>(); note && (note->note == begin || note->note == end)) {
                inst->RemoveAndDestroy();
                removed = true;
            }
        }
    }
    return removed;
}

void AllocateUnits(McRegAllocator& ra) {
    for (McRaUnitInfo* unit : ra.units) {
        ra.unit = unit;
        AllocateUnit(ra);
    }
    AssignPrologueRegisters(ra);
    AssignLiveMaskRegisters(ra);
}

}  // namespace yub::sc
