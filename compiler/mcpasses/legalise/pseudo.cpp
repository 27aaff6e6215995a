// Pseudo-instructions. A phi of lane masks becomes a phi of their lanes as vector values, which a compare turns back
// into a mask; the step of a division and the lane test get their operands where their expansions want them.

#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using enum McOp;

}  // namespace

void McLoweringVisitor::VisitPseudo(McInst& inst) {
    if (inst.IsPhi() && inst.GetDstKind() == McOperandKind::VirtualLaneMask) {
        return LowerLaneMaskPhi(inst);
    }
    if (inst.Is(DivStepU32)) {
        const bool asHalf = inst.Row().srcType == McDataType::Float;
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            if (inst.GetSrc(i) && inst.GetSrc(i)->NeedsLiteral(Isa(), asHalf)) {
                MoveSrcToSgpr(inst, i);
            }
        }
    } else if (inst.Is(LaneActive)) {
        MoveUnlessVgpr(inst, 0);
    }
}

void McLoweringVisitor::LowerLaneMaskPhi(McInst& phi) {
    McBlock* block = phi.Block();
    for (uint32_t i = 0; i < phi.NumSrcs(); ++i) {
        McOperand* mask = phi.GetSrc(i);
        McInst* lanes = nullptr;
        if (mask->IsImmediate()) {
            lanes = MaterializeLaneMaskConstant(Low32(mask->bits), High32(mask->bits), block->GetPred(i));
        } else if (mask->def) {
            lanes = LaneMaskToVector(mask);
        } else {
            // A mask that nothing in the function defines, such as exec: its lanes are read where it comes from.
            lanes = Make(VCndmaskB32);
            FreshDst(*lanes, 0, McOperandKind::VirtualVector, 4);
            lanes->SetSrc(0, mask);
            lanes->SetSrcImm(1, 0);
            lanes->SetSrcImm(2, ~0u);
            block->GetPred(i)->InsertInstBeforeTerminator(lanes);
        }
        phi.SetSrc(i, lanes->GetDst());
    }
    McInst* compare = Make(VCmpI32);
    compare->SetConditionCode(McCond::NotEqual);
    compare->SetDstOperand(0, phi.GetDst());
    McOperand* values = FreshDst(phi, 0, McOperandKind::VirtualVector, 4);
    compare->SetSrc(0, values);
    compare->SetSrcImm(1, 0);
    block->InsertInstAtTop(compare);
}

McInst* McLoweringVisitor::MaterializeLaneMaskConstant(uint32_t low, uint32_t high, McBlock* block) {
    if (low == high && (low == 0 || low == ~0u)) {
        McInst* move = Make(VMovB32);
        FreshDst(*move, 0, McOperandKind::VirtualVector, 4);
        move->SetSrcImm(0, low);
        block->InsertInstBeforeTerminator(move);
        return move;
    }
    McInst* mask = Make(SMovB64);
    FreshDst(*mask, 0, McOperandKind::VirtualLaneMask, 8);
    mask->SetSrcImm64(0, uint64_t{high} << 32 | low);
    block->InsertInstBeforeTerminator(mask);
    McInst* select = Make(VCndmaskB32);
    FreshDst(*select, 0, McOperandKind::VirtualVector, 4);
    select->SetSrc(0, mask->GetDst());
    select->SetSrcImm(1, 0);
    select->SetSrcImm(2, ~0u);
    block->InsertInstBeforeTerminator(select);
    return select;
}

}  // namespace yub::sc
