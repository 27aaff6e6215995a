#include "compiler/mcpasses/regalloc/allocator.h"

#include <algorithm>
#include <array>
#include <span>

#include "compiler/include/client_hw_info.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "support/align.h"

namespace yub::sc {
namespace {

CoalescingMode RequestedCoalescingMode(const ScCompiler& compiler) {
    switch (compiler.ClientHwInfo().tuning.registerAllocationMode) {
    case 2: return CoalescingMode::WithoutPreferences;
    case 3: return CoalescingMode::Alternative;
    default: return CoalescingMode::Default;
    }
}

bool IsIdentityMove(const McInst& inst) {
    if (!inst.Is(McOp::SMovB32, McOp::SMovB64, McOp::VMovB32, McOp::VMovB64) || !SrcIsWholeRead(inst, 0)) {
        return false;
    }
    if (const McVopInst* vop = inst.AsVectorAlu(); vop && (vop->HasNarrowDst() || vop->HasOutputModifiers())) {
        return false;
    }
    return inst.GetDstKind() == inst.SrcKind(0) &&
           inst.GetDst()->number == inst.GetSrcReg(0) + inst.GetSrcByteOffset(0) / 4;
}

uint32_t ResultDwords(const McInst* inst) {
    return inst ? inst->GetDst()->Dwords() : 0;
}

// The fewest registers at the top of the file that hold the shared values, each at the alignment of its size, in the
// order in which the assignment places them. Never more than the whole file.
uint32_t TopRoomFor(std::span<const uint32_t> sizes, uint32_t registers) {
    for (uint32_t room = 0; room < registers; ++room) {
        const uint32_t base = registers - room;
        uint32_t next = base;
        bool fits = true;
        for (uint32_t dwords : sizes) {
            if (dwords == 0) {
                continue;
            }
            const uint32_t alignment = dwords >= 4 ? 4 : dwords;
            const uint32_t first = AlignUp(next, alignment);
            fits &= first + dwords <= registers;
            next = first + dwords;
        }
        if (fits) {
            return room;
        }
    }
    return registers;
}

uint32_t SharedScalarRoom(const McRegAllocator& ra, bool withScratchSetup) {
    std::array<uint32_t, 3> sizes{ra.liveMaskWriters.Empty() ? 0u : 2u};
    if (withScratchSetup) {
        sizes[1] = ResultDwords(ra.func.ScratchRsrcInst());
        sizes[2] = ResultDwords(ra.func.ScratchOffsetInst());
    }
    return TopRoomFor(sizes, ra.budget.physical.scalar);
}

// A program of one routine keeps only the room that its shared values take; one with subroutines keeps the aligned
// block that the calling convention counts on.
uint32_t ReservedScalars(McRegAllocator& ra) {
    if (ra.func.routines.Size() != 1 || ra.func.hasCalls) {
        return ReservedTopSgprs(ra.compiler, !ra.liveMaskWriters.Empty());
    }
    return SharedScalarRoom(ra, NeedsScratchSetup(ra.compiler));
}

void ScPassRun(McRegAllocator& ra) {
    PrepareFunction(ra);
    if (!ra.IsLateMode()) {
        AllocateSpecialRegister(ra);
    }
    // Taken now: dropping the LDS spill address may end late mode before m0 has been placed.
    const bool placesM0Late = ra.IsLateMode();
    RewriteOperands(ra);
    ResetUnitState(ra);
    ra.budget.reserved = {ReservedScalars(ra), ra.func.TerminalOperand() ? 1u : 0u};

    AllocateUnits(ra);

    if (ra.func.TerminalOperand() && ra.IsOn(Option::PackSpillSlots)) {
        MoveSpillsToLds(ra);
    }
    if (ra.spillCodeWritten.vector) {
        BuildSpillSsa(ra);
    }
    LowerCopies(ra);
    FinishMoves(ra);
    if (placesM0Late) {
        AllocateSpecialRegister(ra);
    }
}

}  // namespace

// In a program of one routine only spill code reads the registers that the prologue copies the scratch set-up into;
// the program's own scratch accesses read the set-up where it was made.
bool ScratchSetupMayWait(const McRegAllocator& ra) {
    const ShaderRegLayout& layout = ra.compiler.GetLayout();
    return ra.IsOn(Option::RegisterSpilling) && ra.func.routines.Size() == 1 && !ra.func.hasCalls &&
           !ra.hasStackFrames && !ra.hasScratchInputs && !ra.spillsScalarsToMemory &&
           !(ra.compiler.WantsDebugCode() && layout.ScratchEnd() != 0);
}

// Once the scalars spill into lanes, the room kept for the prologue's copy of the scratch set-up may go to them: only
// vector spill code could still need it, and the caller gives it away only where the vector file is found to fit.
bool LetScratchSetupWait(McRegAllocator& ra) {
    if (ra.scratchSetupWaits || !ra.unit->routine.isMain || !ScratchSetupMayWait(ra)) {
        return false;
    }
    ra.scratchSetupWaits = true;
    ra.budget.reserved.scalar = SharedScalarRoom(ra, false);
    return true;
}

McRegAllocator::McRegAllocator(McFunc& func)
    : compiler(func.Compiler()),
      func(func),
      arena(compiler.GetPassArena()),
      scratchArena(compiler.GetAnalysisArena()),
      coalescingMode(RequestedCoalescingMode(compiler)),
      prefersCopySources(IsOn(Option::PreferCopySources) && coalescingMode != CoalescingMode::WithoutPreferences),
      budget(compiler),
      units(arena),
      copyPartners(arena),
      liveMaskWriters(arena),
      spillsScalarsToMemory(IsOn(Option::SpillScalarsToMemory)) {
    for (RegFile each : kRegFiles) {
        used[each] = BitVector::Create(func.GetArena(), budget.physical[each]);
        indexed[each] = BitVector::Create(arena, budget.physical[each]);
        registerMap[each].Init(arena);
    }
}

bool McRegAllocator::CoalescesCopies() const {
    // The interference matrix has a bit for each pair of units, and their number must fit 31 bits.
    constexpr uint32_t kTooManyUnits = 46340;
    return IsOn(Option::CoalesceCopies) && unit->valueCount[file] < kTooManyUnits;
}

void McRegAllocator::ResetRegisterMap(bool fresh, bool newTable) {
    if (newTable) {
        exclusions[file] = arena.New<McRaExclusionTable>(arena, unit->valueCount[file], budget.physical[file]);
    }
    if (fresh) {
        registerMap[file].Clear();
    }
    GrowRegisterMap(file, unit->valueCount[file]);
}

void McRegAllocator::GrowRegisterMap(RegFile mapFile, uint32_t unitCount) {
    registerMap[mapFile].Resize(std::max(registerMap[mapFile].Size(), unitCount));
}

void FinishMoves(McRegAllocator& ra) {
    if (ra.prologueMerge && !ra.prologueMerge->IsLive()) {
        ra.prologueMerge = nullptr;
    }
    const bool hidesMovesFromDebugger = ra.compiler.WantsDebugCode() && ra.compiler.OptimisationLevel() == 0;
    for (McBlock* block : ra.func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            if (inst->Is(McOp::InitOpnd)) {
                // Stays even if it was given up: it still tells which registers the hardware loads.
                inst->flags.Clear(McFlag::Dead);
            } else if (!inst->IsLive()) {
                inst->RemoveAndDestroy();
            } else if (IsIdentityMove(*inst)) {
                inst->flags.Set(McFlag::IdentityCopy);
            }
            if (hidesMovesFromDebugger && inst->Is(McOp::VMovB32, McOp::SMovB32, McOp::Merge) &&
                inst->sourcePos.position == McSourcePos{}.position) {
                inst->sourcePos = McSourcePos::Generated();
            }
        }
    }
}

void RunRegisterAllocator(McFunc& func) {
    McRegAllocator* allocator = func.GetArena().New<McRegAllocator>(func);
    func.Compiler().backEnd.allocator = allocator;
    ScPassRun(*allocator);
}

}  // namespace yub::sc
