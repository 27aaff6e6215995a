// Constant folding and value ranges during value numbering. Instructions whose sources are all known are evaluated
// bit for bit by the ALU model under their own mode word; the bounds of other results are kept for later rewrites.

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mcpasses/value_numbering/engine.h"

namespace yub::sc {
namespace {

bool AllSrcsConst(const McSccVnEngine& engine, const McInst& inst) {
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const McOperand* operand = inst.GetSrc(i);
        if (!operand || !McVnIsKnownConst(engine, operand)) {
            return false;
        }
        if (operand->Is(McOperandKind::VirtualLaneMask) && !(inst.Is(McOp::VCndmaskB32) && i == 0)) {
            return false;
        }
    }
    return true;
}

McVnConstInfo* ConstInfoOf(const McSccVnEngine& engine, const McOperand* operand) {
    McVnOperandInfo* info = McVnInfoOf(engine, operand);
    return info ? info->constInfo : nullptr;
}

}  // namespace

bool McVnFoldConstant(McSccVnEngine& engine, McInst& inst) {
    const uint32_t dsts = inst.NumDsts();
    if (dsts == 0 || dsts > 2 || !inst.GetDst(0) || !inst.IsAlu()) {
        return false;
    }
    if (dsts == 2 &&
        !(inst.GetDstKind(1) == McOperandKind::Vcc || inst.GetDstKind(1) == McOperandKind::VirtualLaneMask)) {
        return false;
    }
    if (inst.Is(McOp::VMbcntHiU32B32, McOp::VMbcntLoU32B32) || inst.Has(McFlag::Ballot) ||
        inst.Has(McFlag::CrossLane) || inst.NumSrcs() == 0 || inst.NumSrcs() > 3 || !AllSrcsConst(engine, inst)) {
        return false;
    }
    const McOperandKind dstKind = inst.GetDstKind(0);
    if (!(dstKind == McOperandKind::VirtualVector || dstKind == McOperandKind::VirtualScalar ||
          dstKind == McOperandKind::VirtualLaneMask)) {
        return false;
    }
    if (!engine.alu.EvalByType(inst)) {
        return false;
    }
    const AluResult& result = engine.alu.result;
    const uint32_t size = inst.GetDst(0)->size;
    uint64_t value = 0;
    if (size == 8) {
        value = inst.ConditionCode() == McCond::Never ? result.value : (result.carry ? ~uint64_t{0} : 0);
    } else if (size == 4) {
        value = static_cast<uint32_t>(result.value);
    } else {
        return false;
    }
    // A vector compare's mask holds a bit only for the lanes that ran it: its value is not a constant.
    if (inst.IsCompare() && inst.IsVectorAlu()) {
        return false;
    }
    if (dsts == 1) {
        // The result replaces the instruction: its readers take the immediate.
        if (size == 8) {
            inst.SetSrcImm64(0, value);
        } else {
            inst.SetSrcImm(0, static_cast<uint32_t>(value));
        }
        McVnReplaceByCopy(engine, inst.GetDst(0), inst.GetSrc(0), 0, size, McExtension::None);
        return true;
    }
    engine.SetKnownConst(inst.GetDst(0), value, size);
    return false;
}

bool McVnRangeOf(McSccVnEngine& engine, McInst& inst) {
    if (inst.NumDsts() != 1 || !inst.GetDst() || inst.IsCompare()) {
        return false;
    }
    McOperand* dst = inst.GetDst();
    auto setRange = [&](uint64_t lower, uint64_t upper) {
        McVnConstInfo* c = ConstInfoOf(engine, dst);
        if (!c) {
            c = engine.NewConstInfo(dst);
        }
        c->lower = lower;
        c->upper = upper;
        c->rangeKnown = true;
        c->leadingZeros = static_cast<int8_t>(upper == 0 ? 32 : std::countl_zero(static_cast<uint32_t>(upper)));
        if (upper > 0xFFFFFFFFu) {
            c->leadingZeros = 0;
        }
        return true;
    };
    if (inst.Has(McFlag::DerivedThreadId) || inst.Has(McFlag::LocalThreadId)) {
        return setRange(0, 256);
    }
    auto known = [&](uint32_t i, uint64_t& v) {
        if (!McVnIsKnownConst(engine, inst.GetSrc(i)) || inst.GetSrcAccessSize(i) != 4 || inst.GetSrcByteOffset(i)) {
            return false;
        }
        v = static_cast<uint32_t>(McVnConstValue(engine, inst.GetSrc(i)));
        return true;
    };
    const McVopInst* vop = inst.AsVectorAlu();
    if (vop && (vop->HasOutputModifiers() || vop->dstWidth != 4)) {
        return false;
    }
    uint64_t a = 0;
    uint64_t b = 0;
    if (inst.Is(McOp::VMaxU32) && inst.NumSrcs() == 2 && !inst.SrcNegated(0) && !inst.SrcNegated(1)) {
        const bool ka = known(0, a);
        const bool kb = known(1, b);
        if (ka && kb) {
            return setRange(std::max(a, b), std::max(a, b));
        }
        if (ka || kb) {
            return setRange(ka ? a : b, 0xFFFFFFFFu);
        }
        return false;
    }
    if (inst.Is(McOp::VMinU32) && inst.NumSrcs() == 2) {
        const bool ka = known(0, a);
        const bool kb = known(1, b);
        if (ka && kb) {
            return setRange(std::min(a, b), std::min(a, b));
        }
        if (ka || kb) {
            return setRange(0, ka ? a : b);
        }
        return false;
    }
    if (inst.Is(McOp::VAndB32, McOp::SAndB32) && inst.NumSrcs() == 2 && dst->size == 4) {
        const bool ka = known(0, a);
        const bool kb = known(1, b);
        if (ka || kb) {
            const uint64_t bound = ka && kb ? std::min(a, b) : ka ? a : b;
            return setRange(0, bound);
        }
        return false;
    }
    if (inst.Is(McOp::VBfeU32) && inst.NumSrcs() == 3 && known(2, b)) {
        const uint32_t w = static_cast<uint32_t>(b) & 31;
        return setRange(0, w == 0 ? 0 : (uint64_t{1} << w) - 1);
    }
    return false;
}

}  // namespace yub::sc
