// A call passes its arguments and takes its results in the callee's registers. Each argument is copied right before
// the call into a value of its own fixed to its register, each result is written to a fixed value and copied out at
// the top of the block that the call returns to; so the fixed values live only across the call.

#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/convention/convention.h"
#include "compiler/mcpasses/regalloc/copies.h"

namespace yub::sc {
namespace {

constexpr PerFile<uint32_t> kMinClobbered{10, 15};

void MarkSlot(McFuncSignature& signature, const McArgRecord& slot, RegFile file) {
    BitVector& clobbered = RegistersOf(signature.givenRegs, file);
    for (uint32_t reg = slot.firstReg; reg < slot.firstReg + std::max(slot.byteSize / 4, 1u); ++reg) {
        if (reg < clobbered.BitCount()) {
            clobbered.SetBit(reg);
        }
    }
}

// What a callee may change: its values' registers and a few to work with. It preserves all other registers below its
// window's end.
void CompleteSummary(McRegAllocator& ra, McFuncSignature& callee, const McRaUnitInfo* calleeUnit) {
    if (!calleeUnit) {
        // Only known by its calls.
        callee.FillCallRegSets();
        return;
    }
    for (const ArenaVector<McArgRecord*>* slots : {&callee.args, &callee.rets}) {
        for (const McArgRecord* slot : *slots) {
            if (const RegFile file = FileOfSlot(*slot); file != RegFile::None) {
                MarkSlot(callee, *slot, file);
            }
        }
    }
    if (callee.retAddr) {
        MarkSlot(callee, *callee.retAddr, RegFile::Scalar);
    }
    for (RegFile file : kRegFiles) {
        BitVector& clobbered = RegistersOf(callee.givenRegs, file);
        const auto count = static_cast<uint32_t>(clobbered.Count());
        if (count < kMinClobbered[file]) {
            if (const auto first = AlignedRangeAlloc(clobbered, 0, kMinClobbered[file] - count, 1)) {
                clobbered.SetRange(*first, kMinClobbered[file] - count);
            }
        }
        BitVector& saved = RegistersOf(callee.calleeSavedRegs, file);
        const uint32_t end = ra.budget.ReservedWindow(file, *calleeUnit).end;
        saved.SetRange(0, std::clamp<uint32_t>(end, 1, static_cast<uint32_t>(saved.BitCount())));
        saved.AndNot(clobbered);
    }
    callee.calleeSavesKnown = true;
    callee.useGivenRegs = true;
}

void PassArguments(McRegAllocator& ra, McInst& call, const McFuncSignature& callee) {
    for (uint32_t j = 0; j < callee.args.Size() && j + 2 < call.NumSrcs(); ++j) {
        const McArgRecord& slot = *callee.args[j];
        const RegFile file = FileOfSlot(slot);
        if (file == RegFile::None) {
            continue;
        }
        const uint32_t s = j + 2;
        McInst* merge = CreateMcInst(ra.compiler, McOp::Merge);
        merge->SetDst(0, VirtualKind(file), NewRegNumber(ra.compiler, VirtualKind(file)), slot.byteSize);
        if (const McInst* m0Move = call.SrcDef(s); m0Move && call.SrcKind(s) == McOperandKind::VirtualM0) {
            merge->CopySrcFrom(0, *m0Move, 0);
        } else {
            merge->CopySrcFrom(0, call, s);
        }
        NewInstInfo(ra.compiler, *merge);
        call.Block()->InsertBefore(&call, merge);
        merge->flags.Clear(McFlag::Dead);
        RaInfo(*merge).Constraint().FixTo(file, slot.firstReg);
        RaInfo(*merge).flags.Set(RaFlag::Pinned);
        ListMerge(*merge);
        call.SetSrc(s, merge->GetDst());
    }
}

void TakeResults(McRegAllocator& ra, McBlock& block, McInst& call, const McFuncSignature& callee) {
    McBlock* returnBlock = block.GetSucc(0);
    for (uint32_t i = 0; i < callee.rets.Size() && i + 1 < call.NumDsts(); ++i) {
        const McArgRecord& slot = *callee.rets[i];
        const RegFile file = FileOfSlot(slot);
        if (file == RegFile::None || !returnBlock) {
            continue;
        }
        const McOperand& old = *call.GetDst(i + 1);
        const McOperandKind kind = VirtualKind(file);
        McOperand* value = DetachDst(call, i + 1, kind, NewRegNumber(ra.compiler, kind), old.size);
        McInst* merge = CreateMcInst(ra.compiler, McOp::Merge);
        merge->SetDstOperand(0, value);
        merge->SetSrc(0, call.GetDst(i + 1));
        NewInstInfo(ra.compiler, *merge);
        returnBlock->InsertInstAtTop(merge);
        ListMerge(*merge);
        RaInfo(call).Constraint(i + 1).FixTo(file, slot.firstReg);
    }
}

}  // namespace

void PrepareSubroutineCall(McRegAllocator& ra, McBlock& block) {
    McInst& call = *block.GetTerminator();
    McFuncSignature& callee = *CalleeOf(call);
    const bool targetIsBlock = call.SrcKind(0) == McOperandKind::BlockRef;
    if (!callee.useGivenRegs) {
        const McBlock* entry = block.Callee() ? block.Callee()->head : nullptr;
        CompleteSummary(ra, callee, entry && entry->Info() ? RaInfo(*entry).unit : nullptr);
    }
    PassArguments(ra, call, callee);
    if (const McArgRecord* address = callee.retAddr; address && FileOfSlot(*address) != RegFile::None) {
        RaInfo(call).Constraint(0).FixTo(FileOfSlot(*address), address->firstReg);
        if (!targetIsBlock) {
            const McInst* target = CopyFirstSourceBefore(ra, call, &call);
            RaInfo(*target).Constraint().FixTo(RegFile::Scalar, address->firstReg);
            RaInfo(*target).flags.Set(RaFlag::Pinned);
        }
    }
    TakeResults(ra, block, call, callee);
    RaInfo(call).BuildSrcMarks(call);
    for (RegFile file : kRegFiles) {
        ra.unit->baseCount[file] = std::max(ra.unit->baseCount[file], callee.AbiRegisterEnd(PlaceOf(file)));
    }
    MergeCalleeSummary(ra, callee, ra.unit->Signature());
}

}  // namespace yub::sc
