// Constant folding and value ranges during value numbering. Instructions whose sources are all known are evaluated
// bit for bit by the ALU model under their own mode word; the bounds of other results are kept for later rewrites.

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"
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

// A fourth source takes part in a fold only where the ALU model reads it: the lane-mask source of the scaled
// multiply-add of a division, whose one bit for every lane a constant mask gives.
bool FourthSrcFolds(const McInst& inst) {
    return inst.NumSrcs() == 4 && inst.Kind() == McKind::DivFmas && inst.SrcIsLaneMask(3);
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
    // A constant is the same in every lane, so the first active lane reads it too.
    const bool sameInEveryLane = inst.Is(McOp::VReadfirstlaneB32);
    if (inst.Is(McOp::VMbcntHiU32B32, McOp::VMbcntLoU32B32) || inst.Has(McFlag::Ballot) ||
        (inst.Has(McFlag::CrossLane) && !sameInEveryLane) || inst.NumSrcs() == 0 ||
        (inst.NumSrcs() > 3 && !FourthSrcFolds(inst)) || !AllSrcsConst(engine, inst)) {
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
    // The second result is a lane mask, which a vector instruction writes only for the lanes that ran it: a mask of
    // none is the same whichever lanes run, a set one is not a constant. A physical mask is no value to link.
    if (dsts == 2 && (result.carry || !IsVirtualKind(inst.GetDstKind(1)))) {
        engine.SetKnownConst(inst.GetDst(0), value, size);
        return false;
    }
    // The results replace the instruction: their readers take the immediates.
    if (size == 8) {
        inst.SetSrcImm64(0, value);
    } else {
        inst.SetSrcImm(0, static_cast<uint32_t>(value));
    }
    const uint32_t maskSize = dsts == 2 ? inst.GetDst(1)->size : 0;
    if (maskSize == 8) {
        inst.SetSrcImm64(1, 0);
    } else if (maskSize != 0) {
        inst.SetSrcImm(1, 0);
    }
    McVnReplaceByCopy(engine, inst.GetDst(0), inst.GetSrc(0), 0, size, McExtension::None);
    if (dsts == 2) {
        McVnReplaceByCopy(engine, inst.GetDst(1), inst.GetSrc(1), 0, maskSize, McExtension::None);
    }
    return true;
}

namespace {

// The bounds of a source read whole as 32 bits: those of a constant, or the range of its definition.
// A group holds at most 1024 threads, so every id of a thread within its group is below it, along each axis and
// flattened alike.
constexpr uint64_t kLastThreadInGroup = 1023;

// A dword of the ids of a thread in its group: the hardware's inputs, or the flat index made from them.
bool ReadsThreadIdInGroup(const McInst& inst, uint32_t i) {
    const McOperand* operand = inst.GetSrc(i);
    const McInst* def = operand ? operand->def : nullptr;
    return def && (def->Has(McFlag::LocalThreadId) || def->Has(McFlag::DerivedThreadId)) &&
           inst.GetSrcAccessSize(i) == 4 && inst.GetSrcByteOffset(i) % 4 == 0 && !inst.SrcNegated(i) &&
           !inst.SrcAbs(i) && inst.SrcPartialReadKind(i) == McExtension::None;
}

bool SourceBounds(const McSccVnEngine& engine, const McInst& inst, uint32_t i, uint64_t& lower, uint64_t& upper) {
    const McOperand* operand = inst.GetSrc(i);
    if (ReadsThreadIdInGroup(inst, i)) {
        lower = 0;
        upper = kLastThreadInGroup;
        return true;
    }
    if (!operand || inst.GetSrcAccessSize(i) != 4 || inst.GetSrcByteOffset(i) != 0 || inst.SrcNegated(i) ||
        inst.SrcAbs(i) || inst.SrcPartialReadKind(i) != McExtension::None) {
        return false;
    }
    if (McVnIsKnownConst(engine, operand)) {
        lower = upper = static_cast<uint32_t>(McVnConstValue(engine, operand));
        return true;
    }
    const McVnConstInfo* c = ConstInfoOf(engine, operand);
    if (!c || !c->rangeKnown) {
        return false;
    }
    lower = c->lower;
    upper = c->upper;
    return true;
}

// Leading zero bits that every value of a source has, and minus the leading one bits of a negative constant. A
// constant zero counts none.
bool FreeBits(const McSccVnEngine& engine, const McInst& inst, uint32_t i, int32_t& free) {
    const McOperand* operand = inst.GetSrc(i);
    if (ReadsThreadIdInGroup(inst, i)) {
        free = std::countl_zero(static_cast<uint32_t>(kLastThreadInGroup));
        return true;
    }
    if (!operand || inst.GetSrcAccessSize(i) != 4 || inst.GetSrcByteOffset(i) != 0 || inst.SrcNegated(i) ||
        inst.SrcAbs(i) || inst.SrcPartialReadKind(i) != McExtension::None) {
        return false;
    }
    if (McVnIsKnownConst(engine, operand)) {
        const auto v = static_cast<int32_t>(McVnConstValue(engine, operand));
        free = v > 0   ? std::countl_zero(static_cast<uint32_t>(v))
               : v < 0 ? -std::countl_one(static_cast<uint32_t>(v))
                       : 0;
        return true;
    }
    const McVnConstInfo* c = ConstInfoOf(engine, operand);
    if (!c || !c->rangeKnown || c->leadingZeros <= 0) {
        return false;
    }
    free = c->leadingZeros;
    return true;
}

}  // namespace

namespace {

// Non-negative floats are ordered as their bit patterns are, so the bounds of a float result are kept as the patterns
// of the smallest and largest value, and read by integer readers of the bits as any other range. The operations are
// monotonic in each source under every rounding and denormal mode, and the emulator evaluates them at the bounds under
// the instruction's own modes. Every source must be finite and not negative, so that no NaN (from zero times infinity
// or infinity minus infinity) and no sign is reached; only the constant of an add may be negative. A difference, or a
// sum with a negative constant, whose lower bound is zero may be -0.0 when rounding down: its range is dropped.
bool FloatRange(McSccVnEngine& engine, McInst& inst, const std::array<uint64_t, 3>& lo,
                const std::array<uint64_t, 3>& hi, uint64_t& lower, uint64_t& upper) {
    constexpr uint64_t kInfinity = 0x7F800000;
    constexpr uint64_t kSign = 0x80000000;
    const bool subtract = inst.Is(McOp::VSubF32);
    bool mayReachZeroFromBelow = subtract;
    for (uint32_t i = 0; i < 2; ++i) {
        const bool negativeConstant = inst.Is(McOp::VAddF32) && lo[i] == hi[i] && (lo[i] & kSign) != 0 &&
                                      (lo[i] & ~kSign) < kInfinity && McVnIsKnownConst(engine, inst.GetSrc(i));
        mayReachZeroFromBelow |= negativeConstant;
        if (!negativeConstant && (hi[i] >= kInfinity || lo[i] > hi[i])) {
            return false;
        }
    }
    std::array<McValue, 2> saved{inst.Src(0), inst.Src(1)};
    auto evaluate = [&](uint64_t a, uint64_t b, uint64_t& result) {
        inst.SetSrcImm(0, static_cast<uint32_t>(a));
        inst.SetSrcImm(1, static_cast<uint32_t>(b));
        const bool done = engine.alu.EvalByType(inst);
        result = static_cast<uint32_t>(engine.alu.result.value);
        return done;
    };
    const bool evaluated =
        evaluate(lo[0], subtract ? hi[1] : lo[1], lower) && evaluate(hi[0], subtract ? lo[1] : hi[1], upper);
    inst.AssignSrc(0, saved[0]);
    inst.AssignSrc(1, saved[1]);
    return evaluated && lower < kSign && upper < kSign && lower <= upper && !(mayReachZeroFromBelow && lower == 0);
}

// The bound below which every value of an operand of a multiply reads as itself, not negative: the operand's width, one
// bit less for a signed form.
uint64_t SignedOperandLimit(McOp op) {
    using enum McOp;
    switch (op) {
    case VMulU32U16: return uint64_t{1} << 16;
    case VMulI32I16: return uint64_t{1} << 15;
    case VMulHiU32U24: return uint64_t{1} << 24;
    case VMulI32I24:
    case VMulHiI32I24: return uint64_t{1} << 23;
    case VMulHiI32: return uint64_t{1} << 31;
    default: return uint64_t{1} << 32;
    }
}

}  // namespace

// Bounds are computed in 64 bits; a range that leaves 32 bits is dropped, so a wrapped bound never narrows anything.
bool McVnRangeOf(McSccVnEngine& engine, McInst& inst) {
    if (inst.NumDsts() != 1 || !inst.GetDst() || inst.IsCompare() || inst.GetDst()->size != 4 ||
        !IsVirtualKind(inst.GetDstKind(0)) || !inst.IsAlu()) {
        return false;
    }
    if (const McVopInst* vop = inst.AsVectorAlu(); vop && (vop->HasOutputModifiers() || vop->dstWidth != 4)) {
        return false;
    }
    McOperand* dst = inst.GetDst();
    auto setRange = [&](uint64_t lower, uint64_t upper) {
        if (upper > 0xFFFFFFFFu || lower > upper) {
            return false;
        }
        McVnConstInfo* c = ConstInfoOf(engine, dst);
        if (!c) {
            c = engine.NewConstInfo(dst);
        }
        c->lower = lower;
        c->upper = upper;
        c->rangeKnown = true;
        c->leadingZeros = static_cast<int8_t>(std::countl_zero(static_cast<uint32_t>(upper)));
        return true;
    };
    const uint32_t n = inst.NumSrcs();
    std::array<uint64_t, 3> lo{};
    std::array<uint64_t, 3> hi{};
    std::array<bool, 3> known{};
    for (uint32_t i = 0; i < n && i < 3; ++i) {
        known[i] = SourceBounds(engine, inst, i, lo[i], hi[i]);
    }
    using enum McOp;
    switch (inst.Opcode()) {
    case VMaxU32:
        if (n == 2 && McVnIsKnownConst(engine, inst.GetSrc(0)) && McVnIsKnownConst(engine, inst.GetSrc(1))) {
            return setRange(std::max(lo[0], lo[1]), std::max(lo[0], lo[1]));
        }
        if (n == 2 && (known[0] || known[1])) {
            return setRange(std::max(known[0] ? lo[0] : 0, known[1] ? lo[1] : 0),
                            known[0] && known[1] ? std::max(hi[0], hi[1]) : 0xFFFFFFFFu);
        }
        return false;
    case VMinU32:
        if (n == 2 && (known[0] || known[1])) {
            return setRange(known[0] && known[1] ? std::min(lo[0], lo[1]) : 0, known[0] && known[1]
                                                                                   ? std::min(hi[0], hi[1])
                                                                               : known[0] ? hi[0]
                                                                                          : hi[1]);
        }
        return false;
    case VAndB32:
    case SAndB32:
        if (n == 2 && (known[0] || known[1])) {
            const uint64_t upper = known[0] && known[1] ? std::min(hi[0], hi[1]) : known[0] ? hi[0] : hi[1];
            if (!setRange(0, upper)) {
                return false;
            }
            // As for a constant zero, a result that can only be zero records no free bits.
            if (upper == 0) {
                ConstInfoOf(engine, dst)->leadingZeros = 0;
            }
            return true;
        }
        return false;
    case VBfeU32:
        if (n == 3 && McVnIsKnownConst(engine, inst.GetSrc(2))) {
            const uint32_t w = static_cast<uint32_t>(lo[2]) & 31;
            return setRange(0, w == 0 ? 0 : (uint64_t{1} << w) - 1);
        }
        return false;
    case VCndmaskB32:
        if (n == 3 && known[1] && known[2]) {
            return setRange(std::min(lo[1], lo[2]), std::max(hi[1], hi[2]));
        }
        return false;
    case VAddU32:
    case VAddI32:
    case VAddCoU32:
    case SAddU32:
    case SAddI32:
        if (n == 2 && known[0] && known[1]) {
            return setRange(lo[0] + lo[1], hi[0] + hi[1]);
        }
        return false;
    // A difference that may be negative wraps to a large value: no range.
    case VSubU32:
    case VSubCoU32:
    case SSubU32:
    case SSubI32:
        if (n == 2 && known[0] && known[1] && lo[0] >= hi[1]) {
            return setRange(lo[0] - hi[1], hi[0] - lo[1]);
        }
        return false;
    case VSubrevU32:
        if (n == 2 && known[0] && known[1] && lo[1] >= hi[0]) {
            return setRange(lo[1] - hi[0], hi[1] - lo[0]);
        }
        return false;
    case VMulLoU32:
    case VMulLoI32:
    case SMulI32:
    case VMulU32U24:
        if (n == 2 && known[0] && known[1] && (!inst.Is(VMulU32U24) || (hi[0] < 1u << 24 && hi[1] < 1u << 24))) {
            return setRange(lo[0] * lo[1], hi[0] * hi[1]);
        }
        return false;
    // The narrow and signed forms read bounds that their operand width holds as non-negative values: there they
    // multiply as unsigned values do.
    case VMulU32U16:
    case VMulI32I16:
    case VMulI32I24:
        if (n == 2 && known[0] && known[1] && hi[0] < SignedOperandLimit(inst.Opcode()) &&
            hi[1] < SignedOperandLimit(inst.Opcode())) {
            return setRange(lo[0] * lo[1], hi[0] * hi[1]);
        }
        return false;
    case VMulHiU32:
    case VMulHiI32:
    case VMulHiU32U24:
    case VMulHiI32I24:
        if (n == 2 && known[0] && known[1] && hi[0] < SignedOperandLimit(inst.Opcode()) &&
            hi[1] < SignedOperandLimit(inst.Opcode())) {
            return setRange((lo[0] * lo[1]) >> 32, (hi[0] * hi[1]) >> 32);
        }
        return false;
    case VLshlB32:
    case SLshlB32:
        if (n == 2 && known[0] && known[1] && hi[1] < 32) {
            return setRange(lo[0] << lo[1], hi[0] << hi[1]);
        }
        return false;
    case VLshlrevB32:
        if (n == 2 && known[0] && known[1] && hi[0] < 32) {
            return setRange(lo[1] << lo[0], hi[1] << hi[0]);
        }
        return false;
    // An arithmetic shift of a value whose sign bit is clear is a logical one.
    case VLshrB32:
    case SLshrB32:
    case VAshrI32:
        if (n == 2 && known[0] && known[1] && hi[1] < 32 && (!inst.Is(VAshrI32) || hi[0] < 1u << 31)) {
            return setRange(lo[0] >> hi[1], hi[0] >> lo[1]);
        }
        return false;
    case VLshrrevB32:
    case VAshrrevI32:
        if (n == 2 && known[0] && known[1] && hi[0] < 32 && (!inst.Is(VAshrrevI32) || hi[1] < 1u << 31)) {
            return setRange(lo[1] >> hi[0], hi[1] >> lo[0]);
        }
        return false;
    case VAddF32:
    case VSubF32:
    case VMulF32:
    case VMulLegacyF32: {
        uint64_t lower = 0;
        uint64_t upper = 0;
        return n == 2 && known[0] && known[1] && FloatRange(engine, inst, lo, hi, lower, upper) &&
               setRange(lower, upper);
    }
    case VOrB32:
    case SOrB32:
        if (n == 2 && known[0] && known[1]) {
            const uint64_t top = std::max(hi[0], hi[1]);
            const uint64_t mask = top == 0 ? 0 : (uint64_t{1} << std::bit_width(top)) - 1;
            return setRange(std::max(lo[0], lo[1]), mask);
        }
        return false;
    default: return false;
    }
}

bool McVnNarrowMul(McSccVnEngine& engine, McInst& inst) {
    using enum McOp;
    if (!engine.IsValid() || !inst.Is(VMulHiI32, VMulHiU32, VMulI32I24, VMulLoI32, VMulLoU32) || inst.NumSrcs() != 2 ||
        inst.NumDsts() != 1 || !inst.GetDst() || inst.GetDst()->size != 4) {
        return false;
    }
    const McVopInst& old = *inst.AsVectorAlu();
    if (old.HasOutputModifiers() || old.dstWidth != 4) {
        return false;
    }
    int32_t f0 = 0;
    int32_t f1 = 0;
    if (!FreeBits(engine, inst, 0, f0) || !FreeBits(engine, inst, 1, f1)) {
        return false;
    }
    const McIsa& isa = engine.compiler.GetHwInfo();
    const bool halves = !engine.Settings().secondRun && isa.HasHwOpcode(VMulU32U16);
    // Signed 24 (or 16) bits hold both: both negative with 9 (17) leading ones, or one of them so and the other
    // with as many leading zeros.
    const auto signedFits = [&](int32_t bits) {
        return (f0 <= -bits && f1 <= -bits) || (f0 >= bits && f1 <= -bits) || (f0 <= -bits && f1 >= bits);
    };
    McOp op = ScOpUnknown;
    if (inst.Is(VMulI32I24) && f0 >= 9 && f1 >= 9) {
        op = halves && f0 >= 16 && f1 >= 16 ? VMulU32U16 : VMulU32U24;
    } else if (inst.Is(VMulLoU32, VMulLoI32) && f0 >= 8 && f1 >= 8) {
        op = halves && f0 >= 16 && f1 >= 16 ? VMulU32U16 : VMulU32U24;
    } else if (inst.Is(VMulLoU32, VMulLoI32) && signedFits(9)) {
        op = halves && signedFits(17) && isa.HasHwOpcode(VMulI32I16) ? VMulI32I16 : VMulI32I24;
    } else if (inst.Is(VMulHiI32) && signedFits(9)) {
        op = VMulHiI32I24;
    } else if (inst.Is(VMulHiU32) && f0 >= 8 && f1 >= 8) {
        op = VMulHiU32U24;
    }
    if (op == ScOpUnknown || !isa.HasHwOpcode(op)) {
        return false;
    }
    McInst* narrow = CreateMcInst(engine.compiler, op);
    engine.NoteNewReader();
    narrow->CopySrcFrom(0, inst, 0);
    narrow->CopySrcFrom(1, inst, 1);
    McVopInst& vop = *narrow->AsVectorAlu();
    vop.InitFloatModes(engine.compiler);
    narrow->sourcePos = inst.sourcePos;
    narrow->flags = inst.flags;
    narrow->SetDstOperand(0, inst.GetDst());
    InsertInstAfter(&inst, narrow);
    McVnFreshAnnotations(engine, *narrow);
    inst.Unlink();
    engine.CountRemoved();
    return true;
}

namespace {

constexpr uint64_t kDsOffsetLimit = 0x10000;
// The immediate constants are read a row of four dwords at a time.
constexpr uint32_t kImmediateConstantRowBytes = 16;

// A single LDS read, write or atomic of the data share, whose offset field is added to its address.
bool TakesDsOffset(const McInst& inst) {
    const McDsInst* ds = inst.TryAs<McDsInst>();
    if (!ds || ds->gds || ds->quadSwizzle || inst.IsLdsPairOp() || inst.NumSrcs() == 0) {
        return false;
    }
    const McKind kind = inst.Kind();
    return kind == McKind::DsRead || kind == McKind::DsWrite ||
           (kind == McKind::DsAtomic && ds->atomicOp != McAtomicOp::None);
}

bool IsPlainAdd(const McInst& inst) {
    if (!inst.Is(McOp::VAddI32, McOp::VAddU32, McOp::VAddCoU32) || inst.NumSrcs() != 2) {
        return false;
    }
    const McVopInst* vop = inst.AsVectorAlu();
    if (!vop || vop->HasOutputModifiers() || vop->dstWidth != 4 || vop->dstByteOffset != 0) {
        return false;
    }
    for (uint32_t i = 0; i < 2; ++i) {
        if (!inst.GetSrc(i) || inst.GetSrcAccessSize(i) != 4 || inst.GetSrcByteOffset(i) % 4 != 0 ||
            inst.SrcNegated(i) || inst.SrcAbs(i) || inst.SrcPartialReadKind(i) != McExtension::None) {
            return false;
        }
    }
    return true;
}

// Which of an add's two sources is a known constant, the first if both are.
std::optional<uint32_t> KnownConstSrc(const McSccVnEngine& engine, const McInst& add) {
    for (uint32_t k = 0; k < 2; ++k) {
        if (add.GetSrcByteOffset(k) == 0 && McVnIsKnownConst(engine, add.GetSrc(k))) {
            return k;
        }
    }
    return std::nullopt;
}

// The largest value a source read whole may have: a known constant's, or its range's upper bound.
std::optional<uint64_t> UpperBoundOf(const McSccVnEngine& engine, const McInst& inst, uint32_t i) {
    uint64_t lower = 0;
    uint64_t upper = 0;
    if (!SourceBounds(engine, inst, i, lower, upper)) {
        return std::nullopt;
    }
    return upper;
}

}  // namespace

// Constant addends of an LDS address go into the access's offset field, where the sum cannot leave 32 bits: the
// offset stays below 64 KiB and every base left behind is bounded below 0xFFFF0000. Where the hardware does not
// apply the offset whatever the address, the base must also be below 2^31, as for any other offset.
bool McVnFoldLdsOffset(McSccVnEngine& engine, McInst& inst) {
    if (!engine.IsValid() || !TakesDsOffset(inst) || inst.GetSrcAccessSize(0) != 4 || inst.GetSrcByteOffset(0) != 0) {
        return false;
    }
    McDsInst& ds = *inst.As<McDsInst>();
    const McOperand* address = inst.GetSrc(0);
    if (!address) {
        return false;
    }
    if (McVnIsKnownConst(engine, address)) {
        const uint64_t sum = uint64_t{ds.offset0} + static_cast<uint32_t>(McVnConstValue(engine, address));
        if (address->IsImmediate() && McVnConstValue(engine, address) == 0) {
            return false;
        }
        if (sum >= kDsOffsetLimit) {
            return false;
        }
        inst.SetSrcImm(0, 0);
        ds.offset0 = static_cast<uint32_t>(sum);
        return true;
    }
    const bool anyBase = engine.compiler.GetHwInfo().DsOffsetAlwaysSafe(inst.Opcode(), ds.gds) ||
                         engine.compiler.IsFlagOn(Option::FoldDsOffsets);
    const uint64_t baseLimit = anyBase ? 0xFFFF0000u : 0x80000000u;
    McInst* add = address->def;
    McInst* lastAdd = nullptr;
    uint32_t lastOther = 0;
    uint64_t offset = ds.offset0;
    // Each add is visited once: the chain follows definitions, which come before their readers.
    while (add && add->Block() && IsPlainAdd(*add) && add->GetDst(0) == address) {
        const std::optional<uint32_t> constSrc = KnownConstSrc(engine, *add);
        if (!constSrc) {
            break;
        }
        const uint32_t k = *constSrc;
        const uint32_t other = 1 - k;
        if (add->SrcIsImm(other)) {
            break;
        }
        const std::optional<uint64_t> bound = UpperBoundOf(engine, *add, other);
        const uint64_t next = offset + static_cast<uint32_t>(McVnConstValue(engine, add->GetSrc(k)));
        if (!bound || *bound >= baseLimit || next >= kDsOffsetLimit) {
            break;
        }
        offset = next;
        lastAdd = add;
        lastOther = other;
        address = add->GetSrc(other);
        add = address->def;
    }
    if (!lastAdd) {
        return false;
    }
    inst.SetSrcSlice(0, lastAdd->GetSrc(lastOther), lastAdd->GetSrcByteOffset(lastOther), 4);
    ds.offset0 = static_cast<uint32_t>(offset);
    return true;
}

// (x + c) << s and (x + c) * s become (x << s) + (c << s) and x * s + c * s, equal in 32 bits, so that the constant
// reaches the reader of the product: an LDS offset, or the next add of the same kind.
bool McVnDistributeAdd(McSccVnEngine& engine, McInst& inst) {
    using enum McOp;
    if (!engine.IsValid() || !inst.Is(VLshlrevB32, VLshlB32, VMulLoI32, VMulLoU32) || inst.NumSrcs() != 2 ||
        inst.NumDsts() != 1 || !inst.GetDst() || !inst.GetDst()->Is(McOperandKind::VirtualVector)) {
        return false;
    }
    const McVopInst& vop = *inst.AsVectorAlu();
    if (vop.HasOutputModifiers() || vop.dstWidth != 4 || vop.dstByteOffset != 0) {
        return false;
    }
    const uint32_t factorSrc = inst.Is(VLshlrevB32) ? 0 : 1;
    const uint32_t sumSrc = 1 - factorSrc;
    for (uint32_t i = 0; i < 2; ++i) {
        if (!inst.GetSrc(i) || inst.GetSrcAccessSize(i) != 4 || inst.GetSrcByteOffset(i) != 0 || inst.SrcNegated(i) ||
            inst.SrcAbs(i) || inst.SrcPartialReadKind(i) != McExtension::None) {
            return false;
        }
    }
    if (!McVnIsKnownConst(engine, inst.GetSrc(factorSrc)) || inst.GetSrc(sumSrc)->IsImmediateKind()) {
        return false;
    }
    McInst* add = inst.SrcDef(sumSrc);
    if (!add || !add->Block() || !IsPlainAdd(*add) || add->GetDst(0) != inst.GetSrc(sumSrc)) {
        return false;
    }
    const std::optional<uint32_t> constSrc = KnownConstSrc(engine, *add);
    if (!constSrc) {
        return false;
    }
    const uint32_t k = *constSrc;
    const auto c = static_cast<uint32_t>(McVnConstValue(engine, add->GetSrc(k)));
    const auto factor = static_cast<uint32_t>(McVnConstValue(engine, inst.GetSrc(factorSrc)));
    if (static_cast<int32_t>(c) < 0 || add->SrcIsImm(1 - k) || c == 0) {
        return false;
    }
    const uint32_t addend = inst.Is(VLshlrevB32, VLshlB32) ? c << (factor & 31) : c * factor;

    McInst* product = CreateMcInst(engine.compiler, inst.Opcode());
    product->CopySrcFrom(sumSrc, *add, 1 - k);
    product->CopySrcFrom(factorSrc, inst, factorSrc);
    McInst* sum = CreateMcInst(engine.compiler, VAddU32);
    engine.NoteNewReader();
    for (McInst* made : {product, sum}) {
        made->AsVectorAlu()->InitFloatModes(engine.compiler);
        made->sourcePos = inst.sourcePos;
    }
    McBuilder::After(&inst).Define(product, 0, McDst::Vector());
    sum->SetSrcSlice(0, product->GetDst(), 0, 4);
    sum->SetSrcImm(1, addend);
    sum->SetDstOperand(0, inst.GetDst());
    InsertInstAfter(&inst, product);
    InsertInstAfter(product, sum);
    McVnFreshAnnotations(engine, *product);
    McVnFreshAnnotations(engine, *sum);
    inst.Unlink();
    engine.CountRemoved();
    return true;
}

// A 16-bit multiply-add with a zero factor adds, and with a zero addend multiplies. The zero is an immediate whose
// low half is +0; -0 (0x8000) is left alone. An instruction that must follow the IEEE rules keeps its form, for a zero
// factor times infinity or NaN gives NaN and a zero addend turns a product of -0 into +0.
bool McVnFoldMadF16(McSccVnEngine& engine, McInst& inst) {
    using enum McOp;
    constexpr uint32_t kFixedSrcs = 3;
    if (!engine.IsValid() || !inst.Is(VMadF16) || inst.NumSrcs() < kFixedSrcs || inst.NumDsts() != 1 ||
        !inst.GetDst() || inst.AsVectorAlu()->precise) {
        return false;
    }
    auto isZero = [&](uint32_t i) { return inst.SrcIsImm(i) && (inst.SrcImm(i) & 0xFFFF) == 0; };
    std::array<uint32_t, 2> reads{};
    McOp op = ScOpUnknown;
    if (isZero(0) || isZero(1)) {
        op = VAddF16;
        reads = {isZero(0) ? 0u : 1u, 2};
    } else if (isZero(2)) {
        op = VMulF16;
        reads = {0, 1};
    }
    if (op == ScOpUnknown || !engine.compiler.GetHwInfo().HasHwOpcode(op)) {
        return false;
    }
    McInst* made = CreateMcInst(engine.compiler, op);
    engine.NoteNewReader();
    made->CopySrcFrom(0, inst, reads[0]);
    made->CopySrcFrom(1, inst, reads[1]);
    // What a narrow destination leaves of the register comes after the fixed sources.
    for (uint32_t i = kFixedSrcs; i < inst.NumSrcs(); ++i) {
        made->CopySrcFrom(i - 1, inst, i);
    }
    made->AsVectorAlu()->CopyModifiersFrom(*inst.AsVectorAlu());
    made->sourcePos = inst.sourcePos;
    made->flags = inst.flags;
    made->SetDstOperand(0, inst.GetDst());
    InsertInstAfter(&inst, made);
    McVnFreshAnnotations(engine, *made);
    inst.Unlink();
    engine.CountRemoved();
    return true;
}

namespace {

// The descriptor of the immediate constants: loaded coherently, or placed whole in user-data registers.
bool IsImmediateConstantsDescriptor(const McSccVnEngine& engine, const McInst* descriptor) {
    if (!descriptor) {
        return false;
    }
    if (const auto* smem = descriptor->TryAs<McSmemInst>()) {
        return descriptor->Is(McOp::SLoadDwordx) && smem->glc;
    }
    const auto* init = descriptor->TryAs<McInitInst>();
    return init && descriptor->Is(McOp::InitOpnd) && init->inputKind == UserDataKind::ConstantBuffer &&
           init->inputValue == static_cast<uint32_t>(engine.compiler.Target().AsMachine().ImmediateConstBuffer());
}

}  // namespace

// A load of the immediate constants at a known row reads the shader's own data: its result is known. The load stays
// for readers of the whole result; readers of a part take the words (McVnFoldMove).
bool McVnFoldConstBufferLoad(McSccVnEngine& engine, McInst& inst) {
    const auto* load = inst.TryAs<McTbufferInst>();
    if (!engine.IsValid() || !load || inst.Kind() != McKind::TbufferLoad || inst.NumDsts() != 1 || !inst.GetDst() ||
        !load->indexEnable || load->offsetEnable || load->addr64 || load->tfe ||
        load->stride != kImmediateConstantRowBytes || load->format != HwDataFormat::Invalid ||
        inst.NumSrcs() <= McBufferInst::kDataSrc) {
        return false;
    }
    if (!IsImmediateConstantsDescriptor(engine, inst.SrcDef(McBufferInst::kDataSrc)) ||
        !inst.SrcIsImm(McBufferInst::kScalarOffsetSrc) || inst.SrcImm(McBufferInst::kScalarOffsetSrc) != 0 ||
        inst.GetSrcAccessSize(0) != 4 || inst.GetSrcByteOffset(0) != 0 || !McVnIsKnownConst(engine, inst.GetSrc(0))) {
        return false;
    }
    McOperand* dst = inst.GetDst();
    const uint32_t size = dst->size;
    const std::span<const uint32_t> data = engine.compiler.GetLayout().constantData;
    const uint64_t row = static_cast<uint32_t>(McVnConstValue(engine, inst.GetSrc(0)));
    const uint64_t first = load->offset / 4 + 4 * row;
    // A row outside the data reads what the descriptor's range gives: nothing is known of it here.
    if (size == 0 || size > 16 || size % 4 != 0 || load->offset % 4 != 0 || first + size / 4 > data.size()) {
        return false;
    }
    McVnConstInfo* c = engine.NewConstInfo(dst);
    for (uint32_t w = 0; w < size / 4; ++w) {
        c->words[w] = data[first + w];
    }
    c->size = size;
    c->known = true;
    McVnInfoOf(engine, dst)->words = c->words;
    return true;
}

bool McVnFoldKill(McSccVnEngine& engine, McInst& inst) {
    if (!engine.Settings().secondRun || !engine.IsValid() || !inst.Is(McOp::Killz, McOp::Killnz)) {
        return false;
    }
    McOperand* mask = inst.GetSrc(0);
    if (!mask || mask->IsImmediateKind() || !McVnIsKnownConst(engine, mask)) {
        return false;
    }
    // It kills every active lane only for a mask of none (killz) or of all (killnz).
    const uint32_t bits = inst.GetSrcAccessSize(0) * 8;
    const uint64_t all = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    const uint64_t k = McVnConstValue(engine, mask) & all;
    if (inst.Is(McOp::Killz) ? k != 0 : k != all) {
        return false;
    }
    McBlock* block = inst.Block();
    const McRegion* region = block->region;
    McBlock* head = region && region->IsIf() ? region->head : nullptr;
    McInst* branch = head ? head->GetTerminator() : nullptr;
    if (!branch || !branch->Is(McOp::IfThBit0, McOp::IfThBit1) || head->NumSuccs() != 2) {
        return false;
    }
    McOperand* cond = branch->GetSrc(0);
    if (!cond || cond->IsImmediateKind() || cond->kind != mask->kind ||
        branch->GetSrcAccessSize(0) != inst.GetSrcAccessSize(0)) {
        return false;
    }
    // The arm that only the lanes of one side of the condition enter; the join and the if's own block are entered by
    // all, and there the kill stays as it is.
    const DomTree* tree = engine.Dominance().tree;
    int arm = -1;
    for (uint32_t i = 0; i < 2; ++i) {
        McBlock* start = head->GetSucc(i);
        if (start != region->end && start->NumPreds() == 1 &&
            (start == block || (tree && tree->Dominates(start, block)))) {
            arm = static_cast<int>(i);
        }
    }
    if (arm < 0) {
        return false;
    }
    // An if on bit 1 sends the lanes whose condition is set to its first successor, one on bit 0 to its second.
    const bool setLanes = (arm == 0) == branch->Is(McOp::IfThBit1);
    inst.SetOpcode(setLanes ? McOp::Killnz : McOp::Killz);
    inst.SetSrcSlice(0, cond, branch->GetSrcByteOffset(0), branch->GetSrcAccessSize(0));
    return true;
}

}  // namespace yub::sc
