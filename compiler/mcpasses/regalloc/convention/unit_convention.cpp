// Fixes the registers that the calling convention prescribes before a unit is allocated: its arguments, return
// address and results, and the arguments and results of its calls and traps. A subroutine also gets the window at the
// top of each file that it preserves for its callers.

#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/convention/convention.h"
#include "compiler/mcpasses/regalloc/copies.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

McInst* FindInst(const McBlock& block, McOp opcode) {
    for (McInst* inst : block.Insts()) {
        if (inst->Is(opcode)) {
            return inst;
        }
    }
    return nullptr;
}

void Tie(const McInst& inst, uint32_t dst, RegFile file, uint32_t reg) {
    RaInfo(inst).Constraint(dst).FixTo(file, reg);
}

void RaiseBaseCounts(McRegAllocator& ra, const McFuncSignature& signature) {
    for (RegFile file : kRegFiles) {
        ra.unit->baseCount[file] = std::max(ra.unit->baseCount[file], signature.AbiRegisterEnd(PlaceOf(file)));
    }
}

void TieOwnValues(McRegAllocator& ra, McFuncSignature& signature) {
    const McRoutine& routine = ra.unit->routine;
    if (signature.status != McFuncSignature::Status::Main) {
        if (const McInst* args = FindInst(*routine.head, McOp::InitArgs)) {
            for (uint32_t i = 0; i < signature.args.Size() && i < args->NumDsts(); ++i) {
                if (const RegFile file = FileOfSlot(*signature.args[i]); file != RegFile::None) {
                    Tie(*args, i, file, signature.args[i]->firstReg);
                }
            }
        }
        const McInst* address = FindInst(*routine.head, McOp::InitRetAddr);
        if (address && signature.retAddr && FileOfSlot(*signature.retAddr) != RegFile::None) {
            Tie(*address, 0, FileOfSlot(*signature.retAddr), signature.retAddr->firstReg);
        }
    }
    if (const McInst* results = FindInst(*routine.end, McOp::RetValues)) {
        for (uint32_t i = 0; i < signature.rets.Size() && i < results->NumSrcs(); ++i) {
            const RegFile file = FileOfSlot(*signature.rets[i]);
            if (const McInst* def = results->SrcDef(i); def && file != RegFile::None) {
                Tie(*def, SrcDefIndex(*results, i), file, signature.rets[i]->firstReg);
            }
        }
    }
}

// The registers at the top of each file that the unit keeps for its callers.
void MarkCalleeSaveWindow(McRegAllocator& ra, McFuncSignature& signature) {
    if (signature.status == McFuncSignature::Status::Main || signature.calleeSavesKnown) {
        return;
    }
    for (RegFile file : kRegFiles) {
        if (ra.unit->routine.isMain) {
            continue;
        }
        const uint32_t limit = ra.budget.Limit(file);
        const uint32_t window = McRegBudget::kHeadroom[file] + 1;
        const uint32_t first = limit - std::min(limit, window);
        BitVector& saved = RegistersOf(signature.calleeSavedRegs, file);
        for (uint32_t reg = first; reg < limit && reg < saved.BitCount(); ++reg) {
            saved.SetBit(reg);
        }
    }
    signature.calleeSavesKnown = true;
}

}  // namespace

void PrepareUnitConvention(McRegAllocator& ra) {
    McFuncSignature& signature = ra.unit->Signature();
    TieOwnValues(ra, signature);
    PrepareUnitCallSites(ra);
    MarkCalleeSaveWindow(ra, signature);
}

void PrepareUnitCallSites(McRegAllocator& ra) {
    RaiseBaseCounts(ra, ra.unit->Signature());
    for (McBlock* block : ra.unit->callBlocks) {
        PrepareSubroutineCall(ra, *block);
    }
    for (McInst* trap : ra.unit->traps) {
        PinTrapOperands(ra, *trap);
    }
}

void PinTrapOperands(McRegAllocator& ra, McInst& trap) {
    const McFuncSignature& handler = *CalleeOf(trap);
    for (uint32_t i = 0; i < handler.args.Size() && i + 2 < trap.NumSrcs(); ++i) {
        if (const RegFile file = FileOfSlot(*handler.args[i]); file != RegFile::None) {
            PinSourceToRegister(ra, trap, i + 2, file, handler.args[i]->firstReg);
        }
    }
    for (uint32_t i = 0; i < handler.rets.Size() && i < trap.NumDsts(); ++i) {
        if (const RegFile file = FileOfSlot(*handler.rets[i]); file != RegFile::None) {
            PinDestinationToRegister(ra, trap, i, file, handler.rets[i]->firstReg);
        }
    }
    RaInfo(trap).BuildSrcMarks(trap);
    MergeCalleeSummary(ra, handler, RaInfo(*trap.Block()).unit->Signature());
}

void PinSourceToRegister(McRegAllocator& ra, McInst& inst, uint32_t src, RegFile file, uint32_t reg) {
    const McInst* copy = IsolateSrc(ra, inst, src, VirtualKind(file), &inst);
    RaInfo(*copy).Constraint().FixTo(file, reg);
    RaInfo(*copy).flags.Set(RaFlag::Pinned);
}

void PinDestinationToRegister(McRegAllocator& ra, McInst& inst, uint32_t dst, RegFile file, uint32_t reg) {
    SplitDst(ra, inst, dst, FreshValue(ra, VirtualKind(file), inst.GetDst(dst)->Dwords()));
    Tie(inst, dst, file, reg);
}

void MergeCalleeSummary(McRegAllocator& ra, const McFuncSignature& callee, McFuncSignature& caller) {
    caller.givenRegs.scalar.Or(callee.givenRegs.scalar);
    caller.givenRegs.vector.Or(callee.givenRegs.vector);
    caller.usedRegs.scalar.Or(callee.usedRegs.scalar);
    caller.usedRegs.vector.Or(callee.usedRegs.vector);
    // With stack frames every routine counts its own slots.
    if (ra.hasStackFrames || callee.spills.slotDwords <= caller.spills.slotDwordsBase) {
        return;
    }
    McSpillCounts& spills = caller.spills;
    spills.slotDwords = spills.slotDwordsBase = callee.spills.slotDwords;
    spills.laneSlots = spills.laneSlotsBase = callee.spills.slotDwords * ra.compiler.GetHwInfo().WaveSize();
}

}  // namespace yub::sc
