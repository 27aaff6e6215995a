// Scalar instructions, scalar memory and the instructions that keep their place like fences. Scalar memory is
// checked against what the generation can encode; what cannot be fixed here raises the changed flag and stays.

#include <bit>

#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kBaseSrc = 0;
constexpr uint32_t kOffsetSrc = 1;
constexpr uint32_t kSecondOffsetSrc = 2;
constexpr uint32_t kStoreDataSrc = 3;
constexpr uint32_t kMaxSmemDwords = 16;

// M0 does not pass here: the test is for registers of the general scalar file.
bool IsGeneralScalar(McOperandKind kind) {
    return kind == McOperandKind::ScalarReg || kind == McOperandKind::VirtualScalar;
}

bool IsM0Kind(McOperandKind kind) {
    return kind == McOperandKind::M0 || kind == McOperandKind::VirtualM0;
}

}  // namespace

void McLoweringVisitor::VisitSop1(McInst& inst) {
    LegalizeConstantBus(inst, false, true);
    if (inst.Is(SCbranchJoin) && !IsGeneralScalar(inst.SrcKind(0))) {
        MoveSrcToSgpr(inst, 0);
    }
}

void McLoweringVisitor::VisitScalarAlu(McInst& inst) {
    LegalizeConstantBus(inst, false, true);
}

void McLoweringVisitor::VisitSmemLoad(McSmemLoadInst& inst) {
    const McIsa& isa = Isa();
    if (!inst.Is(SLoadDwordx, SBufferLoadDwordx)) {
        changed = true;
    }
    LegalizeSmemAddress(inst);

    // A register offset leaves 0 here, so the test of what can be encoded looks at a number and
    // not at a register.
    uint32_t offset = 0;
    if (inst.SrcIsImm(kOffsetSrc)) {
        offset = inst.SrcImm(kOffsetSrc);
    } else if (!IsScalarKind(inst.SrcKind(kOffsetSrc))) {
        changed = true;
    }
    if (!isa.SmemLoadTakes(SmemOffsetForm::Literal) && legalizeOperands && !isa.IsSmemOffsetEncodable(offset)) {
        MoveSrcToSgpr(inst, kOffsetSrc);
    }

    if (lowerModifiedMoves) {
        // Loads come in powers of two up to 16 dwords. A destination of 12 bytes gives (12 + 3) /
        // 4 = 3 and is widened to 16 bytes, so one dword more is read than was asked for; 5 dwords
        // raise the flag.
        const uint32_t dwords = (inst.GetDst()->size + 3u) / 4;
        if (!std::has_single_bit(dwords) || dwords > kMaxSmemDwords) {
            if (dwords == 3) {
                inst.GetDst()->size = 16;
            } else {
                changed = true;
            }
        }
    }
    LegalizeConstantBus(inst, false, true);
}

void McLoweringVisitor::VisitSmemStore(McSmemStoreInst& inst) {
    const McIsa& isa = Isa();
    if (!inst.Is(SBufferStoreDwordx)) {
        changed = true;
    }
    LegalizeSmemAddress(inst);

    if (inst.SrcIsImm(kOffsetSrc)) {
        // Unlike in a load, the constant goes to M0 and not to a general register: M0 is accepted
        // for stores whatever the generation takes, as the other branch shows.
        if (!isa.SmemStoreTakes(SmemOffsetForm::Literal) && legalizeOperands &&
            !isa.IsSmemOffsetEncodable(inst.SrcImm(kOffsetSrc))) {
            McInst* move = Make(SMovB32);
            FreshDst(*move, 0, McOperandKind::VirtualM0);
            move->CopySrcFrom(0, inst, kOffsetSrc);
            InsertInstBefore(&inst, move);
            inst.SetSrc(kOffsetSrc, move->GetDst());
        }
    } else {
        const McOperandKind kind = inst.SrcKind(kOffsetSrc);
        const bool accepted = IsM0Kind(kind) || (isa.SmemStoreTakes(SmemOffsetForm::Register) && IsGeneralScalar(kind));
        if (!accepted) {
            changed = true;
        }
    }

    if (lowerModifiedMoves) {
        const uint32_t dwords = (inst.GetSrcAccessSize(kStoreDataSrc) + 3u) / 4;
        // Three dwords are not widened as in a load, because the fourth would overwrite memory
        // that the program leaves alone.
        if (dwords != 1 && dwords != 2 && dwords != 4) {
            changed = true;
        }
    }
    LegalizeConstantBus(inst, false, true);
}

void McLoweringVisitor::LegalizeSmemAddress(McInst& inst) {
    // A base in vector registers cannot be copied by the scalar unit.
    if (!IsScalarKind(inst.SrcKind(kBaseSrc)) && inst.GetSrc(kBaseSrc) && !IsVectorKind(inst.SrcKind(kBaseSrc))) {
        // What arrives here is neither scalar nor vector, such as a constant address. One of 8
        // bytes is brought over as two halves, anything else with a single move.
        if (inst.GetSrcAccessSize(kBaseSrc) == 8) {
            SplitImm64ToScalarPair(inst, kBaseSrc);
        } else {
            MoveSrcToSgpr(inst, kBaseSrc);
        }
    }
    if (!IsScalarKind(inst.SrcKind(kBaseSrc))) {
        changed = true;
    }

    // Where the generation has no second offset, it must be 0.
    const bool isZero = inst.SrcIsImm(kSecondOffsetSrc) && inst.SrcImm(kSecondOffsetSrc) == 0;
    // A constant zero is left in place in both cases. Where a register and an immediate can be
    // combined, another constant, say 16, goes to a scalar register, and a register that is not
    // scalar raises the flag.
    if (!Isa().SmemLoadTakes(SmemOffsetForm::RegisterAndImmediate)) {
        changed |= !isZero;
    } else if (inst.SrcIsImm(kSecondOffsetSrc) && !isZero) {
        MoveSrcToSgpr(inst, kSecondOffsetSrc);
    } else if (!inst.SrcIsImm(kSecondOffsetSrc) && !IsScalarKind(inst.SrcKind(kSecondOffsetSrc))) {
        changed = true;
    }
}

void McLoweringVisitor::VisitFence(McFenceInst& inst) {
    // These two read a clock and write their result to general scalar registers, so a destination
    // of another kind has to get it through one.
    if (legalizeOperands && inst.Is(SMemtime, SMemrealtime) && !IsGeneralScalar(inst.GetDstKind())) {
        ScalarDstToVector(inst);
    }
}

}  // namespace yub::sc
