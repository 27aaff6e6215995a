// Vector memory and the data shares. Addresses and data that the encodings read from vector registers go there,
// data that is part of a dword is widened to the whole dword, a 32-bit flat address to 64 bits, and scalar offsets
// that cannot be inline constants into scalar registers.

#include "compiler/mcpasses/legalise/lowering_visitor.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kAddressSrc = 0;
constexpr uint32_t kOffsetSrc = 1;
constexpr uint32_t kDataSrc = 2;
// The data shares take their data after the address.
constexpr uint32_t kDsDataSrc = 1;
constexpr uint32_t kDsSecondDataSrc = 2;

// The atomics with a second operand beside the data.
bool HasSecondAtomicData(const McInst& inst) {
    return inst.Is(DsMskorB32, DsMskorRtnB32, DsMskorB64, DsMskorRtnB64, DsWrxchg2RtnB32, DsWrxchg2RtnB64,
                   DsWrxchg2st64RtnB32, DsWrxchg2st64RtnB64) ||
           inst.Is(DsCmpstB32, DsCmpstRtnB32, DsCmpstF32, DsCmpstRtnF32, DsCmpstB64, DsCmpstRtnB64, DsCmpstF64,
                   DsCmpstRtnF64, DsWrapRtnB32);
}

}  // namespace

void McLoweringVisitor::ExtractDataSlice(McInst& inst, uint32_t i) {
    if (IsVectorKind(inst.SrcKind(i)) && inst.GetSrcAccessSize(i) < 4) {
        ExtractSrcSlice(inst, i, McExtension::Zero);
    }
}

bool McLoweringVisitor::LegalizeDataSrc(McInst& inst, uint32_t i) {
    if (!inst.GetSrc(i)) {
        return true;
    }
    if (!IsVectorKind(inst.SrcKind(i))) {
        MoveSrcToVgpr(inst, i);
        return false;
    }
    ExtractDataSlice(inst, i);
    return true;
}

void McLoweringVisitor::MoveUnlessInlineToSgpr(McInst& inst, uint32_t i) {
    if (inst.SrcIsImm(i) && !Isa().IsInlineConstant(inst.SrcImm(i))) {
        MoveSrcToSgpr(inst, i);
    }
}

void McLoweringVisitor::LegalizeDsRead(McDsInst& inst) {
    if (!legalizeOperands) {
        return;
    }
    MoveUnlessVgpr(inst, kAddressSrc);
    RematerializeDsAddress(inst);
}

void McLoweringVisitor::VisitDsWrite(McDsWriteInst& inst) {
    if (!legalizeOperands) {
        return;
    }
    MoveUnlessVgpr(inst, kAddressSrc);
    LegalizeDataSrc(inst, kDsDataSrc);
    if (inst.HasSecondData() && !LegalizeDataSrc(inst, kDsSecondDataSrc)) {
        return RematerializeDsAddress(inst);
    }
    RematerializeDsAddress(inst);
}

void McLoweringVisitor::VisitDsAtomic(McDsAtomicInst& inst) {
    if (!legalizeOperands) {
        return;
    }
    if (inst.Is(DsAppend, DsConsume)) {
        return RematerializeDsAddress(inst);
    }
    MoveUnlessVgpr(inst, kAddressSrc);
    if (inst.Is(DsSwizzleB32, DsOrderedCount)) {
        return RematerializeDsAddress(inst);
    }
    LegalizeDataSrc(inst, kDsDataSrc);
    if (HasSecondAtomicData(inst) && !LegalizeDataSrc(inst, kDsSecondDataSrc)) {
        return RematerializeDsAddress(inst);
    }
    RematerializeDsAddress(inst);
}

void McLoweringVisitor::VisitDsGws(McDsGwsInst& inst) {
    if (legalizeOperands && inst.Is(DsGwsInit, DsGwsSemaBr, DsGwsBarrier)) {
        // The value goes in a register of its own even when it is in one already.
        MoveSrcToVgpr(inst, 0);
    }
}

void McLoweringVisitor::LegalizeBufferLoad(McBufferInst& inst) {
    if (!legalizeOperands) {
        return;
    }
    if (inst.HasVectorAddress()) {
        MoveUnlessVgpr(inst, kAddressSrc);
    }
    MoveUnlessInlineToSgpr(inst, kOffsetSrc);
}

void McLoweringVisitor::LegalizeBufferStore(McBufferInst& inst) {
    if (!legalizeOperands) {
        return;
    }
    if (inst.HasVectorAddress()) {
        MoveUnlessVgpr(inst, kAddressSrc);
    }
    LegalizeDataSrc(inst, kDataSrc);
    MoveUnlessInlineToSgpr(inst, kOffsetSrc);
}

void McLoweringVisitor::VisitImageRead(McImageInst& inst) {
    if (legalizeOperands) {
        MoveUnlessVgpr(inst, kAddressSrc);
    }
}

void McLoweringVisitor::VisitImageWrite(McImageInst& inst) {
    if (legalizeOperands) {
        MoveUnlessVgpr(inst, kAddressSrc);
        LegalizeDataSrc(inst, kDataSrc);
    }
}

void McLoweringVisitor::LegalizeFlatAddress(McFlatInst& inst) {
    const McOperand* address = inst.GetSrc(kAddressSrc);
    if (address && address->size == 4) {
        // The upper half of a 32-bit address is 0.
        McInst* wide = Make(Merge);
        FreshDst(*wide, 0, McOperandKind::VirtualVector, 8);
        wide->CopySrcFrom(0, inst, kAddressSrc);
        wide->SetSrcImm(1, 0);
        InsertInstBefore(&inst, wide);
        inst.SetSrc(kAddressSrc, wide->GetDst());
    } else {
        MoveUnlessVgpr(inst, kAddressSrc);
    }
}

void McLoweringVisitor::VisitFlatLoad(McFlatLoadInst& inst) {
    if (legalizeOperands) {
        LegalizeFlatAddress(inst);
    }
}

void McLoweringVisitor::LegalizeFlatStore(McFlatInst& inst) {
    if (legalizeOperands) {
        LegalizeFlatAddress(inst);
        LegalizeDataSrc(inst, kDataSrc);
    }
}

void McLoweringVisitor::VisitGlobalLoad(McGlobalLoadInst& inst) {
    if (IsScalarKind(inst.SrcKind(kAddressSrc))) {
        MoveUnlessVgpr(inst, kOffsetSrc);
    }
}

void McLoweringVisitor::LegalizeGlobalStore(McFlatInst& inst) {
    if (IsScalarKind(inst.SrcKind(kAddressSrc))) {
        MoveUnlessVgpr(inst, kOffsetSrc);
    }
    LegalizeDataSrc(inst, kDataSrc);
}

// Scratch accesses take no constant as their scalar offset.
void McLoweringVisitor::VisitScratchLoad(McScratchLoadInst& inst) {
    if (inst.SrcIsImm(kOffsetSrc)) {
        MoveSrcToSgpr(inst, kOffsetSrc);
    }
}

void McLoweringVisitor::VisitScratchStore(McScratchStoreInst& inst) {
    if (inst.SrcIsImm(kOffsetSrc)) {
        MoveSrcToSgpr(inst, kOffsetSrc);
    }
    LegalizeDataSrc(inst, kDataSrc);
}

}  // namespace yub::sc
