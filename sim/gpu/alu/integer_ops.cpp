/*
 * Computes the results of integer vector and scalar instructions for one lane, in 64-bit
 * arithmetic even where the operands are narrower. An opcode selects a case in one of the two
 * evaluators; the case reads the lane's operands and either answers directly or goes through a
 * helper. The lane's flag is both input and output: carry-in for the chained additions and
 * subtractions, then carry, overflow or condition. Signed and unsigned opcodes often share a case,
 * which works only if the operands arrive already sign- or zero-extended to suit the opcode.
 * Returned values may carry bits above the destination's width.
 */
#include "sim/gpu/alu/integer_ops.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "sim/gpu/gpu_fault.h"
#include "support/bits.h"

namespace yub::sim {

using sc::McOp;
using enum sc::McOp;

namespace {

constexpr uint32_t kNoBit = ~0u;

// Bits from `width` upwards are ignored, and the result lies in the low `width` bits: 1 reversed
// over 32 bits is 0x80000000.
uint64_t ReverseBits(uint64_t value, uint32_t width) {
    uint64_t reversed = 0;
    for (uint32_t bit = 0; bit < width; ++bit) {
        reversed = reversed << 1 | (value >> bit & 1);
    }
    return reversed;
}

uint32_t LowestOne(uint64_t value) {
    return value ? std::countr_zero(value) : kNoBit;
}

// The value must have no bits set at or above `width`, or the subtraction wraps. For 1 in 32 bits
// the answer is 32 - 1 = 31.
uint32_t LeadingZeros(uint64_t value, uint32_t width) {
    return value ? width - std::bit_width(value) : kNoBit;
}

// Complementing a negative value turns its leading ones into zeros, so -16 becomes 15 and gives 28
// in 32 bits. Both 0 and -1 have no bit that differs from the sign and give kNoBit. The value must
// be sign-extended to 64 bits.
uint32_t LeadingSignBits(int64_t value, uint32_t width) {
    return LeadingZeros(value < 0 ? ~value : value, width);
}

// A field that reaches past the top of the value ends there.
uint64_t BitFieldOf(uint64_t value, uint32_t offset, uint32_t width, bool isSigned) {
    // An empty field would make `spare` 64, and shifting a 64-bit value by 64 is undefined.
    if (width == 0) {
        return 0;
    }
    // The field is pushed against bit 63 and brought back, so the second shift fills with zeros or
    // with the field's own top bit. For 0xABCD with offset 4 and width 8, `spare` is 56 and the
    // field 0xBC, which read as signed is -68. The offset must be below 64.
    uint32_t spare = 64 - std::min(width, 64 - offset);
    uint64_t top = value >> offset << spare;
    return isSigned ? static_cast<int64_t>(top) >> spare : top >> spare;
}

// Replaces each group of four bits by `stride` ones if any of them is set, else by as many zeros.
uint64_t AnyOfQuads(uint64_t value, uint32_t stride) {
    uint64_t result = 0;
    for (uint32_t quad = 0; quad < 16; ++quad) {
        // With 0x120, groups 1 and 2 are set: a stride of 4 gives 0xFF0, a stride of 1 gives 6.
        result |= ExtractBits(value, 4 * quad, 4) ? LowMask<uint64_t>(stride) << stride * quad : 0;
    }
    return result;
}

// With `masked`, a zero element of the reference adds nothing.
int64_t AbsoluteDifferences(uint32_t value, uint32_t reference, uint32_t elementBits, bool masked = false) {
    int64_t sum = 0;
    for (uint32_t first = 0; first < 32; first += elementBits) {
        // Held as signed 64 bits, so that the difference can go below zero before its absolute
        // value is taken.
        int64_t wanted = ExtractBits(reference, first, elementBits);
        sum += masked && wanted == 0 ? 0 : std::abs(ExtractBits(value, first, elementBits) - wanted);
    }
    return sum;
}

uint64_t QuadAbsoluteDifferences(const AluLane& lane, bool masked, bool saturate) {
    uint64_t result = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // The four-byte window on the first operand moves up one byte per result, while the
        // reference stays the same. Each sum starts from its own 16-bit part of the third operand.
        uint64_t sum = ExtractBits(lane.c, 16 * i, 16) + AbsoluteDifferences(lane.a >> 8 * i, lane.b, 8, masked);
        // A sum can reach 65535 + 4 * 255, so it is capped or cut to 16 bits to keep it out of the
        // next result.
        result |= (saturate ? std::min<uint64_t>(sum, 0xFFFF) : sum & 0xFFFF) << 16 * i;
    }
    return result;
}

uint32_t AverageBytes(uint32_t a, uint32_t b, uint32_t roundUp) {
    uint32_t result = 0;
    for (uint32_t first = 0; first < 32; first += 8) {
        // Only the lowest bit of each byte of `roundUp` counts. Bytes 3 and 4 average to 3 without
        // it and to 4 with it. The sum is halved before it is moved into place, so its ninth bit
        // is not lost.
        result |= (ExtractBits(a, first, 8) + ExtractBits(b, first, 8) + TestBit(roundUp, first)) >> 1 << first;
    }
    return result;
}

uint32_t PermuteBytes(uint64_t bytes, uint32_t selectors) {
    constexpr uint32_t kFirstSignFill = 8;
    constexpr uint32_t kZero = 12;
    uint32_t result = 0;
    for (uint32_t first = 0; first < 32; first += 8) {
        uint32_t selector = ExtractBits(selectors, first, 8);
        if (selector < kFirstSignFill) {
            result |= ExtractBits(bytes, 8 * selector, 8) << first;
        } else if (selector < kZero ? TestBit(bytes, 16 * (selector - kFirstSignFill) + 15) : selector > kZero) {
            result |= 0xFFu << first;
        }
    }
    return result;
}

// Clamping needs the exact result, so callers must compute it without wrapping in 64 bits. For
// uint16_t, -1 becomes 0 when saturated; otherwise it passes through with all its upper bits set.
template <typename T>
uint64_t Limited(int64_t exact, bool saturate = true) {
    return saturate ? std::clamp<int64_t>(exact, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()) : exact;
}

// The exact result of 32-bit unsigned operands, with its carry or borrow in the flag.
int64_t WithCarry(AluLane& lane, int64_t exact) {
    // A borrow leaves a negative number whose upper half is not zero, so one test serves both
    // directions: 1 - 2 sets the flag just as 0xFFFFFFFF + 1 does.
    lane.flag = exact >> 32 != 0;
    return exact;
}

uint64_t MultiplyAdd64(AluLane& lane, bool isSigned, bool saturate) {
    uint64_t product = lane.a * lane.b;
    uint64_t sum = product + lane.c;
    // A signed sum overflows when its sign differs from that of both the product and the addend;
    // an unsigned one when it comes out below the product.
    bool overflows = isSigned ? TestBit((product ^ sum) & (lane.c ^ sum), 63) : sum < product;
    // The carry is bit 64 of the exact sum.
    lane.flag = isSigned ? TestBit(sum, 63) != overflows : overflows;
    if (!saturate || !overflows) {
        return sum;
    }
    // For signed operands the flag now holds the true sign of the exact sum, so it tells which
    // limit was passed. INT64_MAX + 1 wraps to a negative sum, but the flag is clear and the
    // result is INT64_MAX.
    return !isSigned ? UINT64_MAX : lane.flag ? INT64_MIN : INT64_MAX;
}

[[noreturn]] void NotSimulated() {
    RaiseFault("the instruction is not simulated");
}

}  // namespace

uint64_t EvaluateVectorInteger(McOp op, bool saturate, AluLane& lane) {
    const int64_t a = lane.a, b = lane.b, c = lane.c;
    // The additions and subtractions without a carry-in use these, as the upper bits of a
    // sign-extended operand would be mistaken for a carry or borrow.
    const int64_t lowA = static_cast<uint32_t>(a), lowB = static_cast<uint32_t>(b);
    switch (op) {
    case VAddCoU32: return Limited<uint32_t>(WithCarry(lane, lowA + lowB), saturate);
    case VSubCoU32: return Limited<uint32_t>(WithCarry(lane, lowA - lowB), saturate);
    case VSubrevCoU32: return Limited<uint32_t>(WithCarry(lane, lowB - lowA), saturate);
    // The flag is read as carry-in while the argument is computed, before WithCarry overwrites it
    // with the carry-out.
    case VAddcCoU32: return WithCarry(lane, a + b + lane.flag);
    case VSubbCoU32: return WithCarry(lane, a - b - lane.flag);
    case VSubbrevCoU32: return WithCarry(lane, b - a - lane.flag);
    case VAddU16: return Limited<uint16_t>(a + b, saturate);
    case VSubU16: return Limited<uint16_t>(a - b, saturate);
    case VSubrevU16: return Limited<uint16_t>(b - a, saturate);

    case VMulLoI32:
    case VMulLoU32: return lane.a * lane.b;
    case VMulHiI32:
    case VMulHiU32:
    case VMulHiI32I24:
    case VMulHiU32U24: return lane.a * lane.b >> 32;
    case VMulLoU16:
    // The plain multiplications share the multiply-add cases and so rely on the third operand
    // being zero.
    case VMadU16: return Limited<uint16_t>(a * b + c, saturate);
    case VMadI16: return Limited<int16_t>(a * b + c, saturate);
    case VMulU32U24:
    case VMadU32U24: return Limited<uint32_t>(a * b + c, saturate);
    case VMulI32I24:
    case VMadI32I24: return Limited<int32_t>(a * b + c, saturate);
    case VMadU64U32: return MultiplyAdd64(lane, false, saturate);
    case VMadI64I32: return MultiplyAdd64(lane, true, saturate);

    case VMinI16:
    case VMinU16:
    case VMinI32:
    case VMinU32: return std::min(a, b);
    case VMaxI16:
    case VMaxU16:
    case VMaxI32:
    case VMaxU32: return std::max(a, b);
    case VMin3I32:
    case VMin3U32: return std::min({a, b, c});
    case VMax3I32:
    case VMax3U32: return std::max({a, b, c});
    case VMed3I32:
    // Bounding the third operand by the other two gives the median: for 5, 1 and 9 it is 9 held to
    // the range 1 to 5, which is 5.
    case VMed3U32: return std::clamp(c, std::min(a, b), std::max(a, b));

    case VNotB32: return ~a;
    case VAndB32: return a & b;
    case VOrB32: return a | b;
    case VXorB32: return a ^ b;
    case VBfiB32: return (a & b) | (~a & c);
    case VBfmB32: return LowMask(a & 31) << (b & 31);
    case VBfeU32: return BitFieldOf(a, b & 31, c & 31, false);
    case VBfeI32: return BitFieldOf(a, b & 31, c & 31, true);
    case VBfrevB32: return ReverseBits(a, 32);
    case VBcntU32B32: return b + std::popcount(lane.a);
    case VMbcntLoU32B32: return b + std::popcount(lane.a & LowMask<uint64_t>(lane.index));
    // The word is moved to bits 32 to 63, where the mask of lower lanes applies to it. Lane 35
    // counts its lowest three bits, and lanes up to 32 count none.
    case VMbcntHiU32B32: return b + std::popcount(lane.a << 32 & LowMask<uint64_t>(lane.index));
    case VFfbhU32: return LeadingZeros(a, 32);
    case VFfbhI32: return LeadingSignBits(a, 32);
    case VFfblB32: return LowestOne(a);
    case VAlignbitB32: return Join64(b, a) >> (c & 31);
    case VAlignbyteB32: return Join64(b, a) >> 8 * (c & 3);
    case VPermB32: return PermuteBytes(Join64(b, a), c);

    case VLshlB32: return lane.a << (b & 31);
    case VLshlB64: return lane.a << (b & 63);
    case VLshrB32:
    // One signed shift serves both opcodes, since a zero-extended operand is never negative here.
    // The 64-bit logical shift has no spare sign bit and must use the unsigned operand.
    case VAshrI32: return a >> (b & 31);
    case VLshrB64: return lane.a >> (b & 63);
    case VAshrI64: return a >> (b & 63);
    case VLshlrevB16: return lane.b << (a & 15);
    case VLshlrevB32: return lane.b << (a & 31);
    case VLshlrevB64: return lane.b << (a & 63);
    case VLshrrevB16:
    case VAshrrevI16: return b >> (a & 15);
    case VLshrrevB32:
    case VAshrrevI32: return b >> (a & 31);
    case VLshrrevB64: return lane.b >> (a & 63);
    case VAshrrevI64: return b >> (a & 63);

    case VLerpU8: return AverageBytes(a, b, c);
    case VSadU8: return Limited<uint32_t>(c + AbsoluteDifferences(a, b, 8), saturate);
    case VSadHiU8: return Limited<uint32_t>(c + (AbsoluteDifferences(a, b, 8) << 16), saturate);
    case VMsadU8: return Limited<uint32_t>(c + AbsoluteDifferences(a, b, 8, true), saturate);
    case VSadU16: return Limited<uint32_t>(c + AbsoluteDifferences(a, b, 16), saturate);
    case VSadU32: return Limited<uint32_t>(c + std::abs(a - b), saturate);
    case VQsadPkU16U8: return QuadAbsoluteDifferences(lane, false, saturate);
    case VMqsadPkU16U8: return QuadAbsoluteDifferences(lane, true, saturate);
    case VCvtPkU16U32: return Limited<uint16_t>(a) | Limited<uint16_t>(b) << 16;
    // A negative first half has its sign bits set above bit 15 and would overwrite the second half
    // without the mask.
    case VCvtPkI16I32: return (Limited<int16_t>(a) & 0xFFFF) | Limited<int16_t>(b) << 16;
    default: NotSimulated();
    }
}

// `resultBytes` describes the result, not the sources. Cases that use `shift` or the width need it
// to be 4 or 8, because the masking works only for a power of two.
ScalarOutcome EvaluateScalar(McOp op, uint32_t resultBytes, AluLane& lane) {
    const uint64_t a = lane.a, b = lane.b;
    const int64_t signedA = a, signedB = b;
    const uint32_t width = 8 * resultBytes;
    const uint32_t shift = b & (width - 1);

    // Cases that return without going through this leave the lane's flag as it was.
    auto withScc = [&](uint64_t value, bool scc) {
        lane.flag = scc;
        return ScalarOutcome{value, true};
    };
    // Bits above the result's width are shifted out before the test. The complement of 0xFFFFFFFF
    // is not zero in 64 bits, but it is in 32, so the flag must be clear.
    auto tested = [&](uint64_t value) { return withScc(value, value << (64 - width) != 0); };
    auto carried = [&](uint64_t exact) { return withScc(exact, exact >> 32 != 0); };
    // Needs sign-extended operands: 0x7FFFFFFF + 1 is 2147483648, which does not survive the trip
    // through int32_t.
    auto overflowed = [&](int64_t exact) { return withScc(exact, exact != static_cast<int32_t>(exact)); };
    // On equal operands the comparisons are false, so the second is taken and the flag is cleared.
    auto chosen = [&](bool first) { return withScc(first ? a : b, first); };

    switch (op) {
    case SAddU32: return carried(a + b);
    case SAddcU32: return carried(a + b + lane.flag);
    case SSubU32: return carried(a - b);
    case SSubbU32: return carried(a - b - lane.flag);
    case SAddI32: return overflowed(signedA + signedB);
    case SSubI32: return overflowed(signedA - signedB);
    case SMulI32: return {a * b};
    case SMinI32:
    case SMinU32: return chosen(signedA < signedB);
    case SMaxI32:
    case SMaxU32: return chosen(signedA > signedB);

    case SNotB32:
    case SNotB64: return tested(~a);
    case SAndB32:
    case SAndB64:
    // The saveexec forms only get their combined mask here; saving the old one is not done in this
    // function.
    case SAndSaveexecB64: return tested(a & b);
    case SOrB32:
    case SOrB64:
    case SOrSaveexecB64: return tested(a | b);
    case SXorB32:
    case SXorB64:
    case SXorSaveexecB64: return tested(a ^ b);
    case SAndn2B32:
    case SAndn2B64:
    case SAndn2SaveexecB64: return tested(a & ~b);
    case SOrn2B32:
    case SOrn2B64:
    case SOrn2SaveexecB64: return tested(a | ~b);
    case SNandB32:
    case SNandB64:
    case SNandSaveexecB64: return tested(~(a & b));
    case SNorB32:
    case SNorB64:
    case SNorSaveexecB64: return tested(~(a | b));
    case SXnorB32:
    case SXnorB64:
    case SXnorSaveexecB64: return tested(~(a ^ b));

    case SLshlB32:
    case SLshlB64: return tested(a << shift);
    case SLshrB32:
    case SLshrB64: return tested(a >> shift);
    case SAshrI32:
    case SAshrI64: return tested(signedA >> shift);
    case SBfeU32:
    // The second operand packs the offset in its low bits and the width in bits 16 to 22: 0x80004
    // means eight bits from bit 4.
    case SBfeU64: return tested(BitFieldOf(a, shift, ExtractBits(b, 16, 7), false));
    case SBfeI32:
    case SBfeI64: return tested(BitFieldOf(a, shift, ExtractBits(b, 16, 7), true));
    case SBfmB32:
    case SBfmB64: return {LowMask<uint64_t>(a & (width - 1)) << shift};
    case SBrevB32:
    case SBrevB64: return {ReverseBits(a, width)};
    case SBitset0B32:
    case SBitset0B64: return {b & ~(uint64_t{1} << (a & (width - 1)))};
    case SBitset1B32:
    case SBitset1B64: return {b | uint64_t{1} << (a & (width - 1))};
    case SSextI32I8: return {static_cast<uint64_t>(SignExtend(a, 8))};
    case SSextI32I16: return {static_cast<uint64_t>(SignExtend(a, 16))};

    case SWqmB32:
    case SWqmB64: return tested(AnyOfQuads(a, 4));
    case SQuadmaskB32:
    case SQuadmaskB64: return tested(AnyOfQuads(a, 1));
    case SBcnt0I32B32: return tested(32 - std::popcount(a));
    case SBcnt0I32B64: return tested(64 - std::popcount(a));
    case SBcnt1I32B32:
    case SBcnt1I32B64: return tested(std::popcount(a));
    // Without the cut to 32 bits, the complement of 0xFFFFFFFF would have its lowest one at bit
    // 32, and the answer would be 32 instead of kNoBit.
    case SFf0I32B32: return {LowestOne(Low32(~a))};
    case SFf0I32B64: return {LowestOne(~a)};
    case SFf1I32B32:
    case SFf1I32B64: return {LowestOne(a)};
    case SFlbitI32B32: return {LeadingZeros(a, 32)};
    case SFlbitI32B64: return {LeadingZeros(a, 64)};
    case SFlbitI32: return {LeadingSignBits(signedA, 32)};
    case SFlbitI32I64: return {LeadingSignBits(signedA, 64)};

    // The bit number is masked by the source's width, which the result's size does not tell. The
    // outcome is the flag alone; the value is a plain 0.
    case SBitcmp0B32: return withScc(0, !TestBit(a, b & 31));
    case SBitcmp1B32: return withScc(0, TestBit(a, b & 31));
    case SBitcmp0B64: return withScc(0, !TestBit(a, b & 63));
    case SBitcmp1B64: return withScc(0, TestBit(a, b & 63));
    default: NotSimulated();
    }
}

}  // namespace yub::sim
