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
    if (ra_.file == RegFile::Scalar) {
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
        DropTerminalOperand(ra);
        return;
    }
    if (isMain && spillsInMemory && !ra.hasStackFrames) {
        layout.scratchRegions.Back().unitsPerElement = spills.slotDwords;
    }
    if ((isMain && scalarsInMemory) || (ra.hasStackFrames && spills.laneSlots != spills.laneSlotsBase)) {
        WriteBackScalarCache(ra, *ra.unit->routine.end);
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
    for (RegFile file : kRegFiles) {
        RewriteToPhysical(ra, file);
    }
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
