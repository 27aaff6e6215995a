// The instruction evaluator of the ALU model: one case per vector-ALU opcode that can be folded, on the primitives of
// the number formats, the fused operations and the approximations, then the common output stage (output modifier,
// clamp, integer saturation, destination select).

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "support/bits.h"

namespace yub::sc {

using namespace alu_exception;
using enum McOp;

namespace {

// Field masks of the three formats. A pattern whose exponent field is all ones is an infinity when
// the mantissa is zero and a NaN otherwise, which is what the tests below rely on.
constexpr uint32_t kF32Sign = 0x80000000, kF32Exp = 0x7F800000, kF32Mant = 0x7FFFFF;
constexpr uint32_t kF32One = 0x3F800000, kF32Half = 0x3F000000;
constexpr uint32_t kF16Sign = 0x8000, kF16Exp = 0x7C00, kF16Mant = 0x3FF;
constexpr uint64_t kF64Exp = uint64_t{0x7FF} << 52, kF64Mant = (uint64_t{1} << 52) - 1;

bool IsNan32(uint32_t x) {
    return (x & kF32Exp) == kF32Exp && (x & kF32Mant) != 0;
}
bool IsNan16(uint32_t x) {
    return (x & kF16Exp) == kF16Exp && (x & kF16Mant) != 0;
}
bool IsNan64(uint64_t x) {
    return (x & kF64Exp) == kF64Exp && (x & kF64Mant) != 0;
}

// Class A: the approximated operations, which flush every denormal (all but the sine) and round to nearest.
bool IsClassA(McOp op) {
    return IsOneOf(op, VRcpF32, VRcpLegacyF32, VRcpClampF32, VRsqF32, VRsqLegacyF32, VRsqClampF32, VSqrtF32, VSinF32,
                   VCosF32, VExpF32, VLogF32, VLogClampF32, VRcpF16, VRsqF16, VSqrtF16, VSinF16, VCosF16, VExpF16,
                   VLogF16);
}

bool IsClassB(McOp op) {
    return IsOneOf(op, VRcpF64, VRcpClampF64, VRsqF64, VRsqClampF64, VSqrtF64, VTrigPreopF64);
}

// Each step pushes the result up by one and appends bit i of the input, so bit 0 ends at bit 31:
// 0x00000001 becomes 0x80000000.
uint32_t Reverse32(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) {
        r = r << 1 | (v >> i & 1);
    }
    return r;
}

uint32_t Byte(uint64_t v, uint32_t i) {
    return static_cast<uint32_t>(v >> (8 * i)) & 0xFF;
}

// Moves the top bit of the field to bit 63 and shifts back arithmetically. Bits above the field
// are dropped, so callers need not mask them first. `bits` must be 1 to 64, as 0 would shift by
// the full width.
int64_t Sext(uint64_t v, unsigned bits) {
    return static_cast<int64_t>(v << (64 - bits)) >> (64 - bits);
}

// Needs the exact result, computed wide enough not to wrap; the wrapped value would always look in
// range. For 16 bits the limits are -32768 and 32767, so a sum of 40000 gives Above.
AluOverflow SignedRange(int64_t exact, unsigned bits) {
    int64_t max = (int64_t{1} << (bits - 1)) - 1, min = -max - 1;
    return exact < min ? AluOverflow::Below : exact > max ? AluOverflow::Above : AluOverflow::None;
}

// Clamps c between the smaller and the larger of a and b. For (5, 1, 3) that is max(1, min(5, 3))
// = 3.
template <typename T>
T Median3(T a, T b, T c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// With `masked`, a zero byte of `b` leaves its position out of the sum, so `b` is the operand that
// masks and the order of the arguments matters. The sum is at most 4 * 255 = 1020.
uint32_t SumAbsDiff(uint32_t a, uint32_t b, bool masked) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t x = Byte(a, i), y = Byte(b, i);
        if (!(masked && y == 0)) {
            sum += x > y ? x - y : y - x;
        }
    }
    return sum;
}

}  // namespace

bool AluEmu::ClampsAsFloat(McOp op) {
    const McOpInfo& info = OpInfo(op);
    return info.srcType == McDataType::Float || info.dstType == McDataType::Float ||
           IsOneOf(op, VMovB16, VMovB32, VMovB64);
}

// Loads the mode fields from the request, overrides them where the opcode demands it, lets
// EvaluateCase leave its raw answer in the member `result`, then applies the output stage in a
// fixed order: modifier, clamp or saturation, destination select. The mode fields are set anew on
// every call, so a case may change them freely without affecting the next instruction.
bool AluEmu::Evaluate(const AluRequest& req, AluResult& res) {
    exceptions = 0;
    res = AluResult{};
    // Half and double precision share one round mode and one pair of denormal bits, while single
    // precision has its own.
    f16Round = f64Round = req.f16f64Round;
    f32Round = req.f32Round;
    f16DenormIn = f64DenormIn = (req.f16f64Denorm & 1) != 0;
    f16DenormOut = f64DenormOut = (req.f16f64Denorm & 2) != 0;
    f32DenormIn = (req.f32Denorm & 1) != 0;
    f32DenormOut = (req.f32Denorm & 2) != 0;
    ieeeMode = req.ieee;
    f16OverflowSaturates = req.f16OverflowSaturates;
    // With a destination select the clamp comes from bit 5 of the select, and the separate flag of
    // the request does not take part in this choice.
    bool clamp = req.dstSelectValid ? TestBit(req.dstSelect, 5) : req.clamp;

    const McOp op = req.opcode;
    // These operations flush denormals on both sides whatever mode was asked for. The f32 sine is
    // left out and keeps the requested denormal mode.
    if (IsOneOf(op, VMadLegacyF32, VMadF32, VMadF16) || (IsClassA(op) && op != VSinF32)) {
        f16DenormIn = f32DenormIn = f64DenormIn = false;
        f16DenormOut = f32DenormOut = f64DenormOut = false;
    }
    if (IsClassA(op) || IsClassB(op)) {
        f32Round = f64Round = AluRound::NearestEven;
    }
    // The test relies on the order of the enumerators: all foldable opcodes lie from VAdd3U32 to
    // VXorB32. A new opcode outside that span is refused here even if a case exists for it.
    if (ToUnderlying(op) < ToUnderlying(VAdd3U32) || ToUnderlying(op) > ToUnderlying(VXorB32)) {
        return false;
    }

    AluKind kind = AluKind::Raw;
    AluOverflow low = AluOverflow::None, high = AluOverflow::None;
    bool reportable = true;
    // The cases get a copy that carries the resolved clamp, because the moves and the packed sums
    // of absolute differences look at it themselves.
    AluRequest working = req;
    working.clamp = clamp;
    if (!EvaluateCase(working, kind, low, high, reportable)) {
        res = AluResult{};
        return false;
    }
    // Taken from the member, which is where the cases write; `res` is still zero at this point.
    uint64_t value = result.value;

    // The kind that the case chose decides the output stage. The modifier comes before the clamp:
    // 0.75 with times 2 becomes 1.5 and then 1, whereas the other order would let 1.5 through.
    switch (kind) {
    case AluKind::F32:
        value = ClampF32(ApplyOmodF32(static_cast<uint32_t>(value), req.omod), clamp, req.nanClamp);
        break;
    case AluKind::F64: value = ClampF64(ApplyOmodF64(value, req.omod), clamp, req.nanClamp); break;
    case AluKind::F16: {
        // Only an infinity that comes together with the overflow bit is replaced, by 0x7BFF, the
        // largest finite half (65504), with its sign kept. An infinity without that bit stays.
        const bool saturating = f16OverflowSaturates && (exceptions & kOverflow);
        uint32_t v = static_cast<uint32_t>(value) & 0xFFFF;
        if (saturating && (v & 0x7FFF) == kF16Exp) {
            v = (v & kF16Sign) | 0x7BFF;
        }
        value = ClampF16(v, clamp, req.nanClamp, saturating);
        break;
    }
    case AluKind::I16:
    case AluKind::U16:
        if (clamp) {
            // Each half is saturated on its own with its own direction, then put back in place.
            // Without clamp the wrapped halves stand.
            uint32_t v = static_cast<uint32_t>(value);
            value = SaturateInt16(v & 0xFFFF, kind, low) | SaturateInt16(v >> 16, kind, high) << 16;
        }
        break;
    case AluKind::I32:
    case AluKind::U32:
        if (clamp) {
            value = SaturateInt32(Low32(value), kind, low) | uint64_t{SaturateInt32(High32(value), kind, high)} << 32;
        }
        break;
    case AluKind::I64:
    case AluKind::U64:
        if (clamp) {
            value = SaturateInt64(value, kind, AluOverflow::None);
        }
        break;
    default: break;
    }

    // Rebuilds only the low dword. For preserve, the old destination must be in src[2]. Selects 6
    // and 7 leave the dword as it is, whatever the unused bits ask for.
    if (req.dstSelectValid) {
        const uint32_t select = req.dstSelect & 7, unused = (req.dstSelect >> 3) & 3;
        const bool sext = unused == 1, preserve = unused >= 2;
        const uint32_t r = Low32(value), p = Low32(req.src[2]);
        uint32_t out = r;
        if (select < 4) {
            out = (r & 0xFF) << (8 * select);
            for (uint32_t i = 0; i < 4; ++i) {
                if (i == select) {
                    continue;
                }
                // Sign fill reaches only the bytes above the selected one; those below become
                // zero. With select 1, sign fill and a result of 0x80 the dword is 0xFFFF8000.
                uint32_t byte = preserve ? Byte(p, i) : (i > select && sext && TestBit(r, 7)) ? 0xFF : 0;
                out |= byte << (8 * i);
            }
        } else if (select < 6) {
            // Select 4 is the low half and 5 the high one. Sign fill can therefore only happen for
            // select 4: 0x8001 gives 0xFFFF8001 there, but 0x80010000 with select 5.
            const uint32_t half = select & 1;
            out = (r & 0xFFFF) << (16 * half);
            const uint32_t other = 1 - half;
            uint32_t bits = preserve                                   ? (p >> (16 * other)) & 0xFFFF
                            : (other > half && sext && TestBit(r, 15)) ? 0xFFFF
                                                                       : 0;
            out |= bits << (16 * other);
        }
        value = (value & ~uint64_t{0xFFFFFFFF}) | out;
    }

    res.value = value;
    res.carry = result.carry;
    // The caller gets the exception bits only when no modifier or clamp flag of the request is set
    // and the case left its result reportable. Otherwise it gets 0, while the member keeps what
    // was gathered.
    const bool exported = req.omod == 0 && !req.nanClamp && !req.clamp && reportable;
    res.exceptions = exported ? exceptions : 0;
    result = res;
    return true;
}

// Computes the answer before the output stage. Each case ends in one of the small helpers, which
// store the value and name its kind; the kind then decides what Evaluate still does to it. The
// mode fields must already be loaded, since the float helpers read them.
bool AluEmu::EvaluateCase(const AluRequest& req, AluKind& kind, AluOverflow& low, AluOverflow& high, bool& reportable) {
    (void)high;  // Only the packed sums of absolute differences would have a second direction.
    const McOp op = req.opcode;
    const uint64_t S0 = req.src[0], S1 = req.src[1], S2 = req.src[2];
    const uint32_t s0 = Low32(S0), s1 = Low32(S1), s2 = Low32(S2);
    const uint32_t h0 = s0 & 0xFFFF, h1 = s1 & 0xFFFF, h2 = s2 & 0xFFFF;
    uint64_t& value = result.value;
    bool& carry = result.carry;
    // `result` is a member and still holds the previous instruction, so a case that sets no carry
    // depends on this reset.
    value = 0;
    carry = false;
    auto f32 = [&](uint64_t v) {
        value = Low32(v);
        kind = AluKind::F32;
        return true;
    };
    auto f16 = [&](uint64_t v) {
        value = Low32(v) & 0xFFFF;
        kind = AluKind::F16;
        return true;
    };
    auto f64 = [&](uint64_t v) {
        value = v;
        kind = AluKind::F64;
        return true;
    };
    // A raw value passes the output stage without modifier, clamp or saturation; only a
    // destination select can still change it.
    auto raw = [&](uint64_t v) {
        value = v;
        kind = AluKind::Raw;
        return true;
    };
    // The value is the wrapped one. `direction` tells the saturation which bound was passed, and
    // matters only when the instruction clamps.
    auto integer = [&](uint64_t v, AluKind k, AluOverflow direction = AluOverflow::None) {
        value = v;
        kind = k;
        low = direction;
        return true;
    };
    auto flush64 = [&](uint64_t x) { return FlushDenormF64(x, 0); };

    switch (op) {
    // Moves, selects and lane operations.
    case VMovB32:
        // A plain move copies the bits, so integers and NaN payloads survive. With a clamp or a
        // modifier the move becomes a float operation, and a modifier also turns off denormal
        // results.
        if (req.clamp || req.omod != 0) {
            if (req.omod != 0) {
                f32DenormOut = false;
            }
            return f32(s0);
        }
        return raw(s0);
    case VMovB64:
        if (req.clamp || req.omod != 0) {
            if (req.omod != 0) {
                f64DenormOut = false;
            }
            return f64(S0);
        }
        return raw(S0);
    case VMovB16: return req.clamp ? f16(h0) : raw(h0);
    case VReadfirstlaneB32: return raw(s0);
    case VNotB32: return raw(~s0);
    case VNop: return f32(0);
    case VCndmaskB32: return raw(req.laneMaskBit ? s2 : s1);

    // 32- and 64-bit addition and subtraction.
    case VAdd3U32: return raw(uint32_t{s0 + s1 + s2});
    case VAddCoU32:
        carry = CarryOut32(s0, s1);
        return integer(uint32_t{s0 + s1}, AluKind::U32, carry ? AluOverflow::Above : AluOverflow::None);
    case VAddU32: return integer(uint32_t{s0 + s1}, AluKind::U32);
    case VAddcCoU32: {
        // The sum is taken in 64 bits because two operands of 0xFFFFFFFF and a carry in reach
        // 0x1FFFFFFFF: the low word is 0xFFFFFFFF and the carry is set.
        uint64_t sum = uint64_t{s0} + s1 + req.laneMaskBit;
        carry = sum > 0xFFFFFFFF;
        return integer(Low32(sum), AluKind::U32);
    }
    case VSubCoU32:
        carry = s1 > s0;
        return integer(uint32_t{s0 - s1}, AluKind::U32, carry ? AluOverflow::Below : AluOverflow::None);
    case VSubU32: return integer(uint32_t{s0 - s1}, AluKind::U32);
    case VSubbCoU32: {
        // Widened so that s1 = 0xFFFFFFFF with a borrow in becomes 0x100000000 and not 0. With s0
        // = 5 the result is 5 and the borrow out is set.
        uint64_t subtrahend = uint64_t{s1} + req.laneMaskBit;
        carry = subtrahend > s0;
        return integer(Low32(s0 - subtrahend), AluKind::U32);
    }
    case VAddI32:
    case VSubI32: {
        // Both operands are widened first, so the result is exact and SignedRange can see the
        // overflow: 0x7FFFFFFF + 1 wraps to 0x80000000 and reports Above.
        int64_t exact = op == VAddI32 ? int64_t{static_cast<int32_t>(s0)} + static_cast<int32_t>(s1)
                                      : int64_t{static_cast<int32_t>(s0)} - static_cast<int32_t>(s1);
        return integer(Low32(static_cast<uint64_t>(exact)), AluKind::I32, SignedRange(exact, 32));
    }
    // There is no wider type to add in, but an unsigned sum wrapped exactly when it is smaller
    // than one of its operands.
    case VAddCoU64: carry = S0 + S1 < S0; return integer(S0 + S1, AluKind::U64);
    case VSubCoU64: carry = S0 < S1; return integer(S0 - S1, AluKind::U64);
    case VXadU32: return integer(uint32_t{(s0 ^ s1) + s2}, AluKind::U32);
    // Shift counts use their low 5 bits in the 32-bit cases, 4 in the 16-bit ones and 6 in the
    // 64-bit ones, so a count of 33 shifts by 1 here. The mask also keeps the C++ shift defined.
    case VAddLshlU32: return raw(uint32_t{(s0 + s1) << (s2 & 31)});
    case VLshlAddU32: return raw(uint32_t{(s0 << (s1 & 31)) + s2});

    // 16-bit integer arithmetic.
    case VAddU16: {
        uint32_t sum = h0 + h1;
        return integer(sum & 0xFFFF, AluKind::U16, sum > 0xFFFF ? AluOverflow::Above : AluOverflow::None);
    }
    case VSubU16: return integer((h0 - h1) & 0xFFFF, AluKind::U16, h1 > h0 ? AluOverflow::Below : AluOverflow::None);
    case VAddI16:
    case VSubI16: {
        int64_t exact = op == VAddI16 ? Sext(h0, 16) + Sext(h1, 16) : Sext(h0, 16) - Sext(h1, 16);
        return integer(static_cast<uint64_t>(exact) & 0xFFFF, AluKind::I16, SignedRange(exact, 16));
    }
    case VMulLoU16: {
        uint32_t product = h0 * h1;
        return integer(product & 0xFFFF, AluKind::U16, product > 0xFFFF ? AluOverflow::Above : AluOverflow::None);
    }
    case VMulLoI16: {
        int64_t product = Sext(h0, 16) * Sext(h1, 16);
        return integer(static_cast<uint64_t>(product) & 0xFFFF, AluKind::I16, SignedRange(product, 16));
    }
    case VMadU16:
    case VMadLegacyU16: {
        // Cannot wrap in 32 bits: the largest value is 0xFFFF * 0xFFFF + 0xFFFF = 0xFFFF0000.
        uint32_t sum = h0 * h1 + h2;
        return integer(sum & 0xFFFF, AluKind::U16, sum > 0xFFFF ? AluOverflow::Above : AluOverflow::None);
    }
    case VMadI16:
    case VMadLegacyI16: {
        int32_t sum = static_cast<int32_t>(Sext(h0, 16) * Sext(h1, 16) + Sext(h2, 16));
        return integer(static_cast<uint32_t>(sum) & 0xFFFF, AluKind::I16, SignedRange(sum, 16));
    }
    case VMinI16: return integer(static_cast<uint64_t>(std::min(Sext(h0, 16), Sext(h1, 16))) & 0xFFFF, AluKind::I16);
    case VMaxI16: return integer(static_cast<uint64_t>(std::max(Sext(h0, 16), Sext(h1, 16))) & 0xFFFF, AluKind::I16);
    case VMinU16: return integer(std::min(h0, h1), AluKind::U16);
    case VMaxU16: return integer(std::max(h0, h1), AluKind::U16);
    case VMin3I16:
        return integer(static_cast<uint64_t>(std::min({Sext(h0, 16), Sext(h1, 16), Sext(h2, 16)})) & 0xFFFF,
                       AluKind::I16);
    case VMax3I16:
        return integer(static_cast<uint64_t>(std::max({Sext(h0, 16), Sext(h1, 16), Sext(h2, 16)})) & 0xFFFF,
                       AluKind::I16);
    case VMed3I16:
        return integer(static_cast<uint64_t>(Median3(Sext(h0, 16), Sext(h1, 16), Sext(h2, 16))) & 0xFFFF, AluKind::I16);
    case VMin3U16: return integer(std::min({h0, h1, h2}), AluKind::U16);
    case VMax3U16: return integer(std::max({h0, h1, h2}), AluKind::U16);
    case VMed3U16: return integer(Median3(h0, h1, h2), AluKind::U16);
    case VLshlB16: return raw((h0 << (h1 & 15)) & 0xFFFF);
    case VLshrB16: return raw(h0 >> (h1 & 15));
    case VAshrI16: return integer(static_cast<uint64_t>(Sext(h0, 16) >> (h1 & 15)) & 0xFFFF, AluKind::I32);
    case VSatPkU8I16: {
        // The two signed halves are clamped to 0 to 255 and packed into the low 16 bits:
        // 0x012CFFFF holds 300 and -1 and gives 0xFF00.
        auto clampByte = [](int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)); };
        return raw(clampByte(Sext(h0, 16)) | clampByte(Sext(s0 >> 16, 16)) << 8);
    }

    // Multiplication, division and remainder.
    case VMulLoU32:
    // The low 32 bits of a product are the same for signed and unsigned factors, so both opcodes
    // share the case.
    case VMulLoI32: return integer(uint32_t{s0 * s1}, AluKind::U32);
    case VMulHiU32: return integer(High32(uint64_t{s0} * s1), AluKind::U32);
    case VMulHiI32:
        return integer(High32(static_cast<uint64_t>(int64_t{static_cast<int32_t>(s0)} * static_cast<int32_t>(s1))),
                       AluKind::I32);
    case VMulU32U24:
    case VMulHiU32U24: {
        // Bits 24 and up of the factors are ignored. The product has at most 48 bits, so its high
        // word fits in 16.
        uint64_t product = uint64_t{s0 & 0xFFFFFF} * (s1 & 0xFFFFFF);
        if (op == VMulHiU32U24) {
            return integer(High32(product) & 0xFFFF, AluKind::U32);
        }
        return integer(Low32(product), AluKind::U32, product > 0xFFFFFFFF ? AluOverflow::Above : AluOverflow::None);
    }
    case VMulI32I24:
    case VMulHiI32I24: {
        int64_t product = Sext(s0, 24) * Sext(s1, 24);
        if (op == VMulHiI32I24) {
            return integer(High32(static_cast<uint64_t>(product)), AluKind::I32);
        }
        return integer(Low32(static_cast<uint64_t>(product)), AluKind::I32, SignedRange(product, 32));
    }
    case VMulI32I16: return integer(Low32(static_cast<uint64_t>(Sext(h0, 16) * Sext(h1, 16))), AluKind::I32);
    case VMulU32U16: return integer(h0 * h1, AluKind::U32);
    case VMadU32U24:
    case VMadU32U16: {
        uint32_t mask = op == VMadU32U24 ? 0xFFFFFF : 0xFFFF;
        // s2 is added at its full 32 bits. A product of at most 48 bits plus s2 stays exact in 64
        // bits, so the range test sees the true sum.
        uint64_t sum = uint64_t{s0 & mask} * (s1 & mask) + s2;
        return integer(Low32(sum), AluKind::U32, sum > 0xFFFFFFFF ? AluOverflow::Above : AluOverflow::None);
    }
    case VMadI32I24:
    case VMadI32I16: {
        unsigned bits = op == VMadI32I24 ? 24 : 16;
        int64_t sum = Sext(s0, bits) * Sext(s1, bits) + Sext(s2, 32);
        return integer(Low32(static_cast<uint64_t>(sum)), AluKind::I32, SignedRange(sum, 32));
    }
    // A zero divisor gives all ones for the quotient and the remainder alike, and must be caught
    // before the C++ division, where it is undefined.
    case VDivU32: return integer(s1 == 0 ? 0xFFFFFFFF : s0 / s1, AluKind::U32);
    case VModU32: return integer(s1 == 0 ? 0xFFFFFFFF : s0 % s1, AluKind::U32);
    case VDivI32:
    case VModI32: {
        int32_t a = static_cast<int32_t>(s0), b = static_cast<int32_t>(s1);
        uint32_t r;
        // A zero divisor gives the bound on the dividend's side, for the remainder too. INT32_MIN
        // by -1 has its own branch because the quotient 2^31 does not fit and both C++ operators
        // are undefined for it.
        if (b == 0) {
            r = a >= 0 ? 0x7FFFFFFF : 0x80000000;
        } else if (a == INT32_MIN && b == -1) {
            r = op == VDivI32 ? 0x7FFFFFFF : 0;
        } else {
            r = static_cast<uint32_t>(op == VDivI32 ? a / b : a % b);
        }
        return integer(r, AluKind::I32);
    }

    // Bit operations and shifts.
    case VAndB32: return raw(s0 & s1);
    case VOrB32: return raw(s0 | s1);
    case VXorB32: return raw(s0 ^ s1);
    case VAndOrB32: return raw((s0 & s1) | s2);
    case VOr3B32: return raw(s0 | s1 | s2);
    case VLshlOrB32: return raw((s0 << (s1 & 31)) | s2);
    case VBfiB32: return raw((s0 & s1) | (~s0 & s2));
    // Width from s0, offset from s1: width 8 and offset 4 give 0xFF << 4 = 0xFF0.
    case VBfmB32: return raw((s0 & 31) == 0 ? 0 : ((1u << (s0 & 31)) - 1) << (s1 & 31));
    case VBfeU32:
    case VBfeI32: {
        const uint32_t w = s2 & 31, o = s1 & 31;
        const AluKind k = op == VBfeU32 ? AluKind::U32 : AluKind::I32;
        // Has to come first: with a width of 0 the shifts by 32 - w below would be by 32, which is
        // undefined.
        if (w == 0) {
            return integer(0, k);
        }
        if (op == VBfeU32) {
            // A field that reaches past bit 31 is just shifted down. Otherwise it is pushed to the
            // top and back, which drops the bits above it: 0xABCD1234 with offset 8 and width 8
            // becomes 0x12340000 and then 0x12.
            return integer(o + w >= 32 ? s0 >> o : (s0 << (32 - w - o)) >> (32 - w), k);
        }
        const int32_t v = static_cast<int32_t>(s0);
        return integer(
            static_cast<uint32_t>(o + w >= 32 ? v >> o : static_cast<int32_t>(s0 << (32 - w - o)) >> (32 - w)), k);
    }
    case VBfrevB32: return raw(Reverse32(s0));
    case VBcntU32B32: return integer(uint32_t{s1 + std::popcount(s0)}, AluKind::U32);
    case VMbcntLoU32B32: {
        // The mask has one bit for each lane below this one: index 5 shifts by 58 and leaves 0x1F,
        // index 0 leaves nothing. Starting from 63 ones avoids a shift by 64. s1 is the count so
        // far, so the low and high halves can be chained.
        uint64_t mask = 0x7FFFFFFFFFFFFFFF >> (63 - (req.laneIndex & 63));
        return integer(uint32_t{s1 + std::popcount(uint64_t{s0} & mask)}, AluKind::U32);
    }
    case VMbcntHiU32B32: {
        // Here s0 covers lanes 32 to 63, so it is moved to the upper half before masking. For
        // index 40 its low 8 bits count; below index 33 none do.
        uint64_t mask = 0x7FFFFFFFFFFFFFFF >> (63 - (req.laneIndex & 63));
        return integer(uint32_t{s1 + std::popcount((uint64_t{s0} << 32) & mask)}, AluKind::U32);
    }
    case VFfbhU32: return integer(s0 == 0 ? 0xFFFFFFFF : std::countl_zero(s0), AluKind::U32);
    case VFfbhI32: {
        if (s0 == 0 || s0 == 0xFFFFFFFF) {
            return integer(0xFFFFFFFF, AluKind::I32);
        }
        // Looks for the first bit that differs from the sign, so a negative value is complemented:
        // 0xFFFF0000 becomes 0x0000FFFF and gives 16. Zero and all ones have no such bit and were
        // answered above.
        uint32_t differing = TestBit(s0, 31) ? ~s0 : s0;
        return integer(std::countl_zero(differing), AluKind::I32);
    }
    case VFfbhU64: return integer(S0 == 0 ? 0xFFFFFFFF : std::countl_zero(S0), AluKind::U32);
    case VFfbhI64: {
        if (S0 == 0 || S0 == ~uint64_t{0}) {
            return integer(0xFFFFFFFF, AluKind::I32);
        }
        uint64_t differing = TestBit(S0, 63) ? ~S0 : S0;
        return integer(std::countl_zero(differing), AluKind::I32);
    }
    case VFfblB32: return raw(s0 == 0 ? 0xFFFFFFFF : std::countr_zero(s0));
    case VFfblB64: return raw(S0 == 0 ? 0xFFFFFFFF : std::countr_zero(S0));
    // The shift is at most 31, so the 32 bits taken never run past the joined pair.
    case VAlignbitB32: return raw(Low32(Join64(s1, s0) >> (s2 & 31)));
    case VAlignbyteB32: return raw(Low32(Join64(s1, s0) >> (8 * (s2 & 3))));
    case VPermB32: {
        uint32_t out = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            // Each byte of s2 picks one output byte: 0-3 from s1, 4-7 from s0, 8-11 the sign of a
            // 16-bit half spread over the byte (s1 low, s1 high, s0 low, s0 high), 12 zero, and
            // anything larger 0xFF.
            uint32_t selector = Byte(s2, i), byte;
            if (selector < 4) {
                byte = Byte(s1, selector);
            } else if (selector < 8) {
                byte = Byte(s0, selector & 3);
            } else if (selector < 12) {
                static constexpr unsigned kSignBits[] = {15, 31};
                uint32_t from = selector < 10 ? s1 : s0;
                byte = TestBit(from, kSignBits[selector & 1]) ? 0xFF : 0;
            } else {
                byte = selector == 12 ? 0 : 0xFF;
            }
            out |= byte << (8 * i);
        }
        return raw(out);
    }
    case VLshlB32: return raw(s0 << (s1 & 31));
    case VLshrB32: return raw(s0 >> (s1 & 31));
    case VAshrI32: return integer(static_cast<uint32_t>(static_cast<int32_t>(s0) >> (s1 & 31)), AluKind::I32);
    case VLshlB64: return raw(S0 << (s1 & 63));
    case VLshrB64: return raw(S0 >> (s1 & 63));
    case VAshrI64: return raw(static_cast<uint64_t>(static_cast<int64_t>(S0) >> (s1 & 63)));

    // 32-bit minimum, maximum and median.
    case VMinI32:
        return integer(static_cast<uint32_t>(std::min(static_cast<int32_t>(s0), static_cast<int32_t>(s1))),
                       AluKind::I32);
    case VMaxI32:
        return integer(static_cast<uint32_t>(std::max(static_cast<int32_t>(s0), static_cast<int32_t>(s1))),
                       AluKind::I32);
    case VMinU32: return integer(std::min(s0, s1), AluKind::U32);
    case VMaxU32: return integer(std::max(s0, s1), AluKind::U32);
    case VMin3I32:
        return integer(static_cast<uint32_t>(
                           std::min({static_cast<int32_t>(s0), static_cast<int32_t>(s1), static_cast<int32_t>(s2)})),
                       AluKind::I32);
    case VMax3I32:
        return integer(static_cast<uint32_t>(
                           std::max({static_cast<int32_t>(s0), static_cast<int32_t>(s1), static_cast<int32_t>(s2)})),
                       AluKind::I32);
    case VMed3I32:
        return integer(static_cast<uint32_t>(
                           Median3(static_cast<int32_t>(s0), static_cast<int32_t>(s1), static_cast<int32_t>(s2))),
                       AluKind::I32);
    case VMin3U32: return integer(std::min({s0, s1, s2}), AluKind::U32);
    case VMax3U32: return integer(std::max({s0, s1, s2}), AluKind::U32);
    case VMed3U32: return integer(Median3(s0, s1, s2), AluKind::U32);

    // Bytes and sums of absolute differences.
    case VLerpU8: {
        uint32_t out = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            // The low bit of each s2 byte chooses the rounding: 1 and 2 average to 1 without it
            // and to 2 with it. The largest sum, 511, halves to 255, so no byte spills into the
            // next.
            out |= ((Byte(s0, i) + Byte(s1, i) + (Byte(s2, i) & 1)) >> 1) << (8 * i);
        }
        return integer(out, AluKind::U32);
    }
    case VSadU8:
    case VMsadU8:
    case VSadHiU8:
    case VSadU16:
    case VSadU32: {
        uint64_t sum;
        if (op == VSadU16) {
            auto diff = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
            sum = uint64_t{s2} + diff(h0, h1) + diff(s0 >> 16, s1 >> 16);
        } else if (op == VSadU32) {
            sum = uint64_t{s2} + (s0 > s1 ? s0 - s1 : s1 - s0);
        } else {
            uint64_t differences = SumAbsDiff(s0, s1, op == VMsadU8);
            // The accumulator s2 is added in 64 bits so that the carry out of the dword shows as
            // Above.
            sum = uint64_t{s2} + (op == VSadHiU8 ? differences << 16 : differences);
        }
        return integer(Low32(sum), AluKind::U32, sum > 0xFFFFFFFF ? AluOverflow::Above : AluOverflow::None);
    }
    case VQsadPkU16U8:
    case VMqsadPkU16U8: {
        uint64_t out = 0;
        AluOverflow fieldOverflow[4] = {};
        for (uint32_t k = 0; k < 4; ++k) {
            // Window k is bytes k to k + 3 of S0, each compared with the same four bytes of s1 and
            // added to the 16-bit field k of S2. Fields are masked separately, so none carries
            // into its neighbour.
            uint32_t window = Low32(S0 >> (8 * k));
            uint32_t sum =
                static_cast<uint32_t>((S2 >> (16 * k)) & 0xFFFF) + SumAbsDiff(window, s1, op == VMqsadPkU16U8);
            fieldOverflow[k] = sum > 0xFFFF ? AluOverflow::Above : AluOverflow::None;
            out |= uint64_t{sum & 0xFFFF} << (16 * k);
        }
        // With clamp, a field that passed 16 bits stops at 0xFFFF.
        if (req.clamp) {
            for (uint32_t k = 0; k < 4; ++k) {
                if (fieldOverflow[k] == AluOverflow::Above) {
                    out |= uint64_t{0xFFFF} << (16 * k);
                }
            }
        }
        // Returned raw because the saturation of the four fields is already done; the common stage
        // knows at most two halves.
        return raw(out);
    }

    // Conversions.
    case VCvtF32I32:
    case VCvtF32U32: return f32(CvtInt32ToF32(s0, op == VCvtF32I32));
    case VCvtF64I32:
    case VCvtF64U32: return f64(CvtInt32ToF64(s0, op == VCvtF64I32));
    case VCvtF16I16:
    case VCvtF16U16: return f16(CvtInt16ToF16(h0, op == VCvtF16I16));
    case VCvtI32F32:
    case VCvtU32F32: {
        const AluKind k = op == VCvtI32F32 ? AluKind::I32 : AluKind::U32;
        // A NaN is invalid, as every value outside the type is, and converts to 0.
        const uint32_t r = CvtF32ToInt32(FlushDenormF32(s0), op == VCvtI32F32);
        // The conversion above runs for a NaN as well, so the exception bits it gathers are kept
        // although its value is replaced.
        return integer(IsNan32(s0) ? 0 : r, k);
    }
    case VCvtI32F64:
    case VCvtU32F64: {
        const AluKind k = op == VCvtI32F64 ? AluKind::I32 : AluKind::U32;
        const uint32_t r = CvtF64ToInt32(flush64(S0), op == VCvtI32F64);
        return integer(IsNan64(S0) ? 0 : r, k);
    }
    case VCvtI16F16:
    case VCvtU16F16: {
        const AluKind k = op == VCvtI16F16 ? AluKind::I16 : AluKind::U16;
        const uint32_t r = CvtF16ToInt16(FlushDenormF16(h0), op == VCvtI16F16);
        return integer(IsNan16(h0) ? 0 : r, k);
    }
    case VCvtFlrI32F32:
        reportable = false;
        // A NaN converts to 0 here as in the plain conversion.
        return integer(IsNan32(s0) ? 0 : CvtF32ToInt32(FloorF32(FlushDenormF32(s0)), true), AluKind::I32);
    case VCvtRpiI32F32: {
        reportable = false;
        // Computes floor(x + 0.5). The addition must not follow the mode of the request, so
        // nearest is forced.
        f32Round = AluRound::NearestEven;
        uint32_t x = FlushDenormF32(s0);
        // Two inputs must skip the addition. From 2^23 to 2^24 values are already whole and the
        // half would be a tie: 8388609 would go to 8388610. And 0x3EFFFFFF, the largest value
        // below 0.5, would round up to 1.0 and give 1 where 0 is right.
        if ((x & kF32Exp) != 0x4B000000 && x != 0x3EFFFFFF) {
            x = FmaF32(x, kF32One, kF32Half, true, false);
        }
        return integer(IsNan32(s0) ? 0 : CvtF32ToInt32(FloorF32(x), true), AluKind::I32);
    }
    case VCvtF16F32: return f16(CvtF32ToF16(FlushDenormF32(s0)));
    case VCvtF32F16: return f32(CvtF16ToF32(isa_.FlushF16Denormals() ? FlushDenormF16(h0) : h0));
    case VCvtF32F64: return f32(CvtF64ToF32(flush64(S0)));
    case VCvtF64F32: return f64(CvtF32ToF64(FlushDenormF32(s0)));
    case VCvtF32Ubyte0:
    case VCvtF32Ubyte1:
    case VCvtF32Ubyte2:
    case VCvtF32Ubyte3: {
        // The byte number is the distance from the first opcode, so the four enumerators must stay
        // consecutive and in order.
        uint32_t byte = Byte(s0, static_cast<uint32_t>(ToUnderlying(op) - ToUnderlying(VCvtF32Ubyte0)));
        return f32(byte == 0 ? 0 : CvtUbyteToF32(byte));
    }
    case VCvtOffF32I4: {
        uint32_t v = s0 & 15;
        bool negative = TestBit(v, 3);
        uint32_t m = negative ? (16 - v) & 15 : v;
        if (m == 0) {
            return f32(0);
        }
        // Gives the signed 4-bit value divided by 16. The loop moves the leading bit of m to bit 3
        // and lowers the exponent by one each time: 1 takes three steps to exponent 123, which is
        // 0.0625, and 8 takes none, which is -0.5.
        uint32_t exp = 126;
        for (int i = 0; i < 4 && !(m & 8); ++i) {
            m <<= 1;
            --exp;
        }
        return f32((negative ? kF32Sign : 0) | exp << 23 | (m & 7) << 20);
    }
    case VCvtPknormI16F32:
    case VCvtPknormU16F32: {
        reportable = false;
        bool isSigned = op == VCvtPknormI16F32;
        return raw(CvtF32ToNorm16(FlushDenormF32(s0), isSigned) | CvtF32ToNorm16(FlushDenormF32(s1), isSigned) << 16);
    }
    case VCvtPkrtzF16F32: {
        reportable = false;
        // Both halves round toward zero whatever mode was loaded. The bits of the first conversion
        // are saved and merged back, so they remain even if the second one replaces the word.
        f16Round = AluRound::TowardZero;
        uint32_t lowHalf = CvtF32ToF16(FlushDenormF32(s0));
        uint32_t saved = exceptions;
        uint32_t highHalf = CvtF32ToF16(FlushDenormF32(s1));
        exceptions |= saved;
        return raw(lowHalf | highHalf << 16);
    }
    case VCvtPkU16U32: return raw(std::min(s0, 0xFFFFu) | std::min(s1, 0xFFFFu) << 16);
    case VCvtPkI16I32: {
        auto narrow = [](uint32_t v) {
            // A value fits in 16 signed bits exactly when bits 15 to 31 are all equal. 40000 is
            // 0x9C40, its top part is 1, and it becomes 0x7FFF; -40000 becomes 0x8000.
            uint32_t top = v >> 15;
            return top == 0 || top == 0x1FFFF ? v & 0xFFFF : TestBit(v, 31) ? 0x8000u : 0x7FFFu;
        };
        return raw(narrow(s0) | narrow(s1) << 16);
    }
    default: break;
    }
    // Opcodes without a case above go on to the float cases. A false from there reaches Evaluate,
    // which then hands out a zero result.
    return EvaluateFloatCase(req, kind, reportable);
}

}  // namespace yub::sc
