// Packed 16-bit instructions. Each packed operand is a pair of sources, one for each lane, which may lie anywhere; the
// hardware reads a pair from one dword and picks a half of it for each lane. A pair that does not lie in one dword
// is assembled into a fresh one. The first pair that reads a scalar register or a constant takes the one read of the
// constant bus that the instruction has; later pairs go through vector registers.

#include <utility>

#include "compiler/mc/builder.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/legalise/operand_rules.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kLowHalfMask = 0xffff;
constexpr uint32_t kZeroByte = 12;  // A v_perm_b32 selector byte that gives 0.

uint32_t HalfOffset(const McInst& inst, uint32_t i) {
    return inst.GetSrcByteOffset(i) % 4;
}

McValue DwordOf(const McInst& inst, uint32_t i) {
    return McValue(inst.GetSrc(i)).Slice(AlignDown(inst.GetSrcByteOffset(i), 4), 4);
}

uint32_t PermSelector(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
    return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

// Makes the instructions that assemble the pairs of one packed instruction, right before it.
class PairBuilder {
public:
    PairBuilder(McVopInst& inst, uint32_t pair) : inst_(inst), i_(2 * pair), j_(2 * pair + 1) {}

    McInst* Emit(McOp opcode, std::initializer_list<McValue> srcs) const {
        McBuilder b = McBuilder::Before(&inst_);
        McInst* made = b.Create(opcode);
        b.Define(made, 0, McBuilder::NaturalDst(*made));
        for (const McValue& src : srcs) {
            made->AppendSrc(src);
        }
        return b.Insert(made);
    }

    // The pair reads the low and the high half of `source`'s result, or the other way round.
    void Read(const McInst* source, bool swapped = false) const {
        inst_.SetSrcSlice(i_, source->GetDst(), swapped ? 2 : 0, 2, McExtension::None);
        inst_.SetSrcSlice(j_, source->GetDst(), swapped ? 0 : 2, 2, McExtension::None);
    }

    // A dword whose low half holds the lane of source `k`.
    McValue LowHalfOf(uint32_t k, bool scalar) const {
        const McValue dword = DwordOf(inst_, k);
        if (HalfOffset(inst_, k) < 2) {
            return dword;
        }
        return scalar ? McValue(Emit(SLshrB32, {dword, 16u})) : McValue(Emit(VLshrrevB32, {16u, dword}));
    }

    McVopInst& inst_;
    const uint32_t i_;
    const uint32_t j_;
};

}  // namespace

void McLoweringVisitor::VisitVop3p(McVop3pInst& inst) {
    bool scalarTaken = false;
    McInst* lastPack = nullptr;
    for (uint32_t pair = 0; 2 * pair + 1 < inst.NumSrcs(); ++pair) {
        LowerPackedPair(inst, pair, scalarTaken, lastPack);
    }
}

void McLoweringVisitor::LowerPackedPair(McVopInst& inst, uint32_t pair, bool& scalarTaken, McInst*& lastPack) {
    const PairBuilder p(inst, pair);
    const uint32_t i = p.i_;
    const uint32_t j = p.j_;
    const McOperandKind kindI = inst.SrcKind(i);
    const McOperandKind kindJ = inst.SrcKind(j);
    const bool scalarI = IsScalarKind(kindI);
    const bool scalarJ = IsScalarKind(kindJ);
    const auto takeScalar = [&] { return !std::exchange(scalarTaken, true); };

    if (inst.SrcAbs(i) || inst.SrcAbs(j)) {
        // The pack applies the modifiers of the lanes, which then read plain halves.
        McInst* pack = p.Emit(VPackB32F16, {inst.Src(i), inst.Src(j)});
        for (uint32_t k : {i, j}) {
            inst.SetSrcAbs(k, false);
            inst.SetSrcNegated(k, false);
        }
        return p.Read(pack);
    }

    if (inst.GetSrcAccessSize(i) == 1 && inst.GetSrcAccessSize(j) == 1) {
        const McExtension extendI = inst.SrcPartialReadKind(i);
        const McExtension extendJ = inst.SrcPartialReadKind(j);
        const uint32_t byteI = HalfOffset(inst, i);
        const uint32_t byteJ = HalfOffset(inst, j) + 4;
        if (extendI == McExtension::Zero && extendJ == McExtension::Zero) {
            McInst* perm = p.Emit(
                VPermB32, {DwordOf(inst, j), DwordOf(inst, i), PermSelector(byteI, kZeroByte, byteJ, kZeroByte)});
            perm->Accept(*this);
            return p.Read(perm);
        }
        if (extendI == McExtension::Sign && extendJ == McExtension::Sign) {
            // Each byte goes to the top of its lane, and a shift of each lane brings it down with its sign.
            McInst* perm = p.Emit(
                VPermB32, {DwordOf(inst, j), DwordOf(inst, i), PermSelector(kZeroByte, byteI, kZeroByte, byteJ)});
            perm->Accept(*this);
            McValue spread(perm->GetDst());
            McInst* shift =
                p.Emit(VPkAshrrevI16, {8u, 8u, spread.Half(0, McExtension::None), spread.Half(1, McExtension::None)});
            return p.Read(shift);
        }
    }

    const bool oneDword = inst.GetSrc(i) && inst.GetSrc(i) == inst.GetSrc(j) &&
                          inst.GetSrcByteOffset(i) / 4 == inst.GetSrcByteOffset(j) / 4;
    if (oneDword) {
        if (!scalarI || takeScalar()) {
            return;
        }
        McInst* move = p.Emit(VMovB32, {DwordOf(inst, i)});
        const uint32_t halfI = HalfOffset(inst, i);
        const uint32_t halfJ = HalfOffset(inst, j);
        inst.SetSrcSlice(i, move->GetDst(), halfI, 2, McExtension::None);
        inst.SetSrcSlice(j, move->GetDst(), halfJ, 2, McExtension::None);
        return;
    }

    if (!inst.SrcIsImm(i) && inst.SrcIsImm(j)) {
        // The high lane is a constant.
        const uint32_t high = inst.SrcImm(j) & kLowHalfMask;
        if (scalarI && takeScalar()) {
            const McValue low = p.LowHalfOf(i, true);
            if (high == 0) {
                return p.Read(p.Emit(SAndB32, {kLowHalfMask, low}));
            }
            McInst* shifted = p.Emit(SLshlB32, {low, 16u});
            return p.Read(p.Emit(SOrB32, {high, shifted}), true);
        }
        if (high == 0) {
            const McValue low = p.LowHalfOf(i, !IsVectorKind(kindI));
            if (IsVectorKind(kindI)) {
                return p.Read(p.Emit(VAndB32, {kLowHalfMask, low}));
            }
            McInst* masked = p.Emit(SAndB32, {kLowHalfMask, low});
            return p.Read(p.Emit(VMovB32, {masked}));
        }
        McInst* shifted = p.Emit(VLshlrevB32, {16u, p.LowHalfOf(i, false)});
        return p.Read(p.Emit(VOrB32, {high, shifted}), true);
    }
    if (inst.SrcIsImm(i)) {
        const uint32_t low = inst.SrcImm(i) & kLowHalfMask;
        if (inst.SrcIsImm(j)) {
            const uint32_t high = inst.SrcImm(j) & kLowHalfMask;
            if (low == high && inst.Row().srcType == McDataType::Float &&
                Isa().IsInlineConstant16(static_cast<uint16_t>(low))) {
                for (uint32_t k : {i, j}) {
                    if (inst.GetSrcAccessSize(k) != 2) {
                        inst.SetSrcImm16(k, static_cast<uint16_t>(low));
                    }
                }
                scalarTaken = true;
                return;
            }
            const uint32_t both = high << 16 | low;
            McInst* move = takeScalar() ? p.Emit(SMovB32, {both}) : p.Emit(VMovB32, {both});
            move->flags.Set(McFlag::RemovableCopy);
            return p.Read(move);
        }
        // The low lane is a constant: the mirror of the case above.
        if (scalarJ && takeScalar()) {
            const McValue value = p.LowHalfOf(j, true);
            if (low == 0) {
                return p.Read(p.Emit(SAndB32, {kLowHalfMask, value}), true);
            }
            McInst* shifted = p.Emit(SLshlB32, {value, 16u});
            return p.Read(p.Emit(SOrB32, {low, shifted}));
        }
        if (low == 0) {
            const McValue value = p.LowHalfOf(j, !IsVectorKind(kindJ));
            if (IsVectorKind(kindJ)) {
                return p.Read(p.Emit(VAndB32, {kLowHalfMask, value}), true);
            }
            McInst* masked = p.Emit(SAndB32, {kLowHalfMask, value});
            return p.Read(p.Emit(VMovB32, {masked}), true);
        }
        McInst* shifted = p.Emit(VLshlrevB32, {16u, p.LowHalfOf(j, false)});
        return p.Read(p.Emit(VOrB32, {low, shifted}));
    }

    const bool lowI = HalfOffset(inst, i) == 0;
    const bool lowJ = HalfOffset(inst, j) == 0;
    if (scalarI && scalarJ && !inst.SrcNegated(i) && !inst.SrcNegated(j)) {
        const McValue dwordI = DwordOf(inst, i);
        const McValue dwordJ = DwordOf(inst, j);
        if (lowI && lowJ) {
            return p.Read(p.Emit(SPackLlB32B16, {dwordI, dwordJ}));
        }
        if (lowI) {
            return p.Read(p.Emit(SPackLhB32B16, {dwordI, dwordJ}));
        }
        if (!lowJ) {
            return p.Read(p.Emit(SPackHhB32B16, {dwordI, dwordJ}));
        }
        return p.Read(p.Emit(SPackLhB32B16, {dwordJ, dwordI}), true);
    }

    const bool bothScalar = scalarI && scalarJ;
    if (inst.Row().dstType == McDataType::Float) {
        if (bothScalar) {
            McInst* move = p.Emit(VMovB32, {DwordOf(inst, i)});
            inst.SetSrcSlice(i, move->GetDst(), HalfOffset(inst, i), 2, inst.SrcPartialReadKind(i));
        }
        const bool reusable = lastPack && lastPack->GetSrc(0) == inst.GetSrc(i) &&
                              lastPack->GetSrc(1) == inst.GetSrc(j) &&
                              lastPack->GetSrcByteOffset(0) == inst.GetSrcByteOffset(i) &&
                              lastPack->GetSrcByteOffset(1) == inst.GetSrcByteOffset(j);
        if (reusable) {
            return p.Read(lastPack);
        }
        lastPack = p.Emit(VPackB32F16, {inst.Src(i).WithoutModifiers(), inst.Src(j).WithoutModifiers()});
        return p.Read(lastPack);
    }

    McValue dwordI = DwordOf(inst, i);
    McValue dwordJ = DwordOf(inst, j);
    if (bothScalar) {
        // One of the two goes through a vector register, so that the permute reads one scalar at most.
        McValue& copied = lowI || !lowJ ? dwordI : dwordJ;
        copied = McValue(p.Emit(VMovB32, {copied}));
    }
    const uint32_t selector = PermSelector(lowI ? 0 : 2, lowI ? 1 : 3, lowJ ? 4 : 6, lowJ ? 5 : 7);
    const bool bothVector = IsVectorKind(kindI) && IsVectorKind(kindJ);
    McInst* selectorReg = p.Emit(bothVector ? SMovB32 : VMovB32, {selector});
    p.Read(p.Emit(VPermB32, {dwordJ, dwordI, McValue(selectorReg)}));
}

}  // namespace yub::sc
