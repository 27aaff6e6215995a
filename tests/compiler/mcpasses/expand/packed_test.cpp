// The packed 16-bit and 8-bit operations, split into halves or emulated, against host arithmetic on each lane: by
// registers, with constant low halves (which the early pass splits), and through a broadcast of one half.

#include <random>

#include "tests/compiler/mcpasses/expand/expand_fixture.h"
#include "tests/compiler/mcpasses/expand/float_cases.h"

namespace yub::test {
namespace {

using Lane = uint32_t (*)(uint32_t a, uint32_t b, uint32_t c);

// Keeps the low bits of a zero-extended lane and reads them as T, so As<int16_t>(0xffff) is -1.
// The references need this before signed compares, shifts and products.
template <typename T>
T As(uint32_t x) {
    return static_cast<T>(x);
}

// The mode that the waves start in flushes 16-bit denormal results.
uint32_t Half(_Float16 x) {
    const uint32_t bits = std::bit_cast<uint16_t>(x);
    // A zero exponent field leaves only the sign: 0x8001 becomes 0x8000 and 0x0001 becomes 0.
    // Infinities and NaNs pass unchanged.
    return (bits & 0x7c00) == 0 ? bits & 0x8000 : bits;
}

// Bits above 15 are dropped, so a caller may pass a value whose upper half is still set.
_Float16 HalfOf(uint32_t bits) {
    return std::bit_cast<_Float16>(static_cast<uint16_t>(bits));
}

// Clamps in 64 bits before narrowing: for int8_t, 127 + 1 gives 127, and -128 * -128 = 16384 gives
// 127 too. A negative result comes back sign-extended, -128 as 0xffffff80, and Expected cuts it to
// the lane.
template <typename T>
uint32_t Saturate(int64_t x) {
    return static_cast<uint32_t>(
        static_cast<T>(std::clamp<int64_t>(x, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())));
}

// An exponent of all ones with a nonzero fraction: 0x7e00 is a NaN, 0x7c00 an infinity. The sign
// and bits above 15 play no part.
bool IsHalfNan(uint32_t bits) {
    return (bits & 0x7c00) == 0x7c00 && (bits & 0x3ff) != 0;
}

// The low halves agree, or are both NaNs.
bool SameHalf(uint32_t a, uint32_t b) {
    // NaN payloads and signs are not compared. Only the low halves count, so the upper halves have
    // to be shifted down first.
    return (a & 0xffff) == (b & 0xffff) || (IsHalfNan(a) && IsHalfNan(b));
}

// One row of the table: the instruction to emit and the host function that predicts a single lane
// of its result.
struct PackedOp {
    McOp opcode;
    uint32_t laneBits;  // 16 or 8.
    // Operands, not source entries: each one becomes 32 / laneBits entries, so a two-operand 8-bit
    // operation has eight.
    uint32_t operands;
    // Copied to the instruction only. The reference has to saturate by itself, which is why an
    // opcode tested both ways has two rows.
    bool clamp;
    // Receives zero-extended lanes, including those of operands the opcode lacks, and may return
    // bits above the lane.
    Lane reference;
};

// Each lane as the packed opcode defines it; results are truncated to the lane.
const PackedOp kPackedOps[] = {
    {VPkAddU16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }},
    {VPkSubU16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return a - b; }},
    {VPkAddI16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }},
    {VPkSubI16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return a - b; }},
    {VPkMaxI16, 16, 2, false,
     [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(std::max(As<int16_t>(a), As<int16_t>(b))); }},
    {VPkMinU16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return std::min(a, b); }},
    {VPkLshlrevB16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return b << (a & 15); }},
    {VPkLshrrevB16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return b >> (a & 15); }},
    {VPkAshrrevI16, 16, 2, false,
     [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(As<int16_t>(b) >> (a & 15)); }},
    {VPkMulLoU16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return a * b; }},
    {VPkMulLoI16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return a * b; }},
    {VPkMulLoU16, 16, 2, true, [](uint32_t a, uint32_t b, uint32_t) { return std::min(a * b, 0xffffu); }},
    {VPkMadU16, 16, 3, false, [](uint32_t a, uint32_t b, uint32_t c) { return a * b + c; }},
    {VPkMadI16, 16, 3, false, [](uint32_t a, uint32_t b, uint32_t c) { return a * b + c; }},
    {VPkMed3I16, 16, 3, false,
     [](uint32_t a, uint32_t b, uint32_t c) {
         const int16_t x = As<int16_t>(a), y = As<int16_t>(b), z = As<int16_t>(c);
         // The median without a sort: for 5, -3 and 1 the inner terms are -3 and min(5, 1) = 1,
         // and their maximum is 1.
         return uint32_t(std::max(std::min(x, y), std::min(std::max(x, y), z)));
     }},
    {VPkMed3U16, 16, 3, false,
     [](uint32_t a, uint32_t b, uint32_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }},
    {VPkAbsI16, 16, 1, false,
     [](uint32_t a, uint32_t, uint32_t) { return uint32_t(std::abs(int32_t(As<int16_t>(a)))); }},
    {VPkAddF16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return Half(HalfOf(a) + HalfOf(b)); }},
    {VPkMulF16, 16, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return Half(HalfOf(a) * HalfOf(b)); }},
    {VPkFmaF16, 16, 3, false,
     [](uint32_t a, uint32_t b, uint32_t c) {
         // Computed in double so that the product is not rounded to 16 bits before the addition.
         return Half(_Float16(std::fma(double(HalfOf(a)), double(HalfOf(b)), double(HalfOf(c)))));
     }},
    {VPkMaxF16, 16, 2, false,
     [](uint32_t a, uint32_t b, uint32_t) {
         // A NaN gives way to the other operand, and +0 is above -0.
         const float x = float(HalfOf(a)), y = float(HalfOf(b));
         // The chosen operand is returned without a flush through Half, which holds because the
         // first two words of a float case contain no denormal halves.
         return std::isnan(x) ? b : std::isnan(y) || x > y || (x == y && !std::signbit(x)) ? a : b;
     }},
    {VPkDivIeeeF16, 16, 2, false,
     [](uint32_t a, uint32_t b, uint32_t) { return Half(_Float16(double(HalfOf(a)) / double(HalfOf(b)))); }},
    {VPkAddU8, 8, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }},
    {VPkAddU8, 8, 2, true, [](uint32_t a, uint32_t b, uint32_t) { return std::min(a + b, 0xffu); }},
    {VPkSubU8, 8, 2, true, [](uint32_t a, uint32_t b, uint32_t) { return a > b ? a - b : 0u; }},
    {VPkAddI8, 8, 2, true,
     [](uint32_t a, uint32_t b, uint32_t) { return Saturate<int8_t>(As<int8_t>(a) + As<int8_t>(b)); }},
    {VPkSubI8, 8, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return a - b; }},
    {VPkMaxI8, 8, 2, false,
     [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(std::max(As<int8_t>(a), As<int8_t>(b))); }},
    {VPkMinU8, 8, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return std::min(a, b); }},
    {VPkMulU8, 8, 2, false, [](uint32_t a, uint32_t b, uint32_t) { return a * b; }},
    {VPkMulU8, 8, 2, true, [](uint32_t a, uint32_t b, uint32_t) { return std::min(a * b, 0xffu); }},
    {VPkMulI8, 8, 2, true,
     [](uint32_t a, uint32_t b, uint32_t) { return Saturate<int8_t>(As<int8_t>(a) * As<int8_t>(b)); }},
    {VPkAbsI8, 8, 1, false, [](uint32_t a, uint32_t, uint32_t) { return uint32_t(std::abs(int32_t(As<int8_t>(a)))); }},
};

// Selects both the kind of input words and the way results are compared, so the two stay in step.
bool IsFloat(const PackedOp& op) {
    return OpInfo(op.opcode).srcType == McDataType::Float;
}

// Lane 0 is the lowest: lane 1 of 0x12345678 is 0x56 with 8 bits and 0x1234 with 16.
uint32_t LaneOf(uint32_t word, uint32_t lane, uint32_t bits) {
    return (word >> (lane * bits)) & LowMask(bits);
}

// Each lane of the words through the reference.
uint32_t Expected(const PackedOp& op, const std::array<uint32_t, 3>& words) {
    uint32_t result = 0;
    for (uint32_t lane = 0; lane < 32 / op.laneBits; ++lane) {
        const uint32_t value = op.reference(LaneOf(words[0], lane, op.laneBits), LaneOf(words[1], lane, op.laneBits),
                                            LaneOf(words[2], lane, op.laneBits));
        // The mask comes before the shift; otherwise a borrow or sign extension would spill into
        // the lanes above. For 0 - 1 in a 16-bit lane, 0xffffffff is cut to 0xffff.
        result |= (value & LowMask(op.laneBits)) << (lane * op.laneBits);
    }
    return result;
}

// Normal halves, zeros, infinities and NaNs; the mode flushes 16-bit denormals.
uint32_t NormalHalves(uint32_t word) {
    uint32_t result = word;
    for (uint32_t shift : {0u, 16u}) {
        if (((word >> shift) & 0x7c00) == 0 && ((word >> shift) & 0x3ff) != 0) {
            // Setting the lowest exponent bit turns a denormal into a normal number with the same
            // sign and fraction: 0x0001 becomes 0x0401. Zeros were excluded by the test above and
            // stay zeros.
            result |= 0x0400u << shift;
        }
    }
    return result;
}

// Gives 49 pairs of edge words, then 128 random triples. The order matters: Check takes its
// constants from entry 1, which is the first edge, the second edge and their exclusive or.
std::vector<std::array<uint32_t, 3>> Words(bool floats) {
    const std::vector<uint32_t> edges =
        floats
            ? std::vector<uint32_t>{0x00000000, 0x80008000, 0x3c00bc00, 0x7c00fc00, 0x7e004000, 0x7bff0400, 0x3555c000}
            : std::vector<uint32_t>{0x00000000, 0xffffffff, 0x80008000, 0x7fff7fff, 0x00010001, 0x807f7f80, 0x0f0f1010};
    std::vector<std::array<uint32_t, 3>> words;
    for (uint32_t a : edges) {
        for (uint32_t b : edges) {
            words.push_back({a, b, a ^ b});
        }
    }
    // The fixed seed makes a failing case come back on the next run.
    std::mt19937 random(16);
    for (int i = 0; i < 128; ++i) {
        std::array<uint32_t, 3> w{uint32_t(random()), uint32_t(random()), uint32_t(random())};
        if (floats) {
            for (uint32_t& x : w) {
                x = NormalHalves(x);
            }
        }
        words.push_back(w);
    }
    return words;
}

// The source entries of a packed operand held in `word`: its halves, or its bytes.
void AppendLanes(std::vector<McValue>& srcs, const McValue& word, uint32_t laneBits) {
    for (uint32_t lane = 0; lane < 32 / laneBits; ++lane) {
        // Slice is given a byte offset and a byte size: offsets 0 and 2 for halves, 0 to 3 for
        // bytes. The lowest lane is appended first, matching LaneOf.
        srcs.push_back(word.Slice(lane * laneBits / 8, laneBits / 8));
    }
}

// The test parameter is the generation to compile for. Check builds one program per operation and
// runs all of its cases through it.
class PackedOps : public testing::TestWithParam<uint32_t> {
protected:
    // The operands in v0-v2; `constantLow` makes the low halves of all operands constants of the first case.
    void Check(const PackedOp& op, bool constantLow) {
        SCOPED_TRACE(testing::Message() << OpInfo(op.opcode).mnemonic << (op.clamp ? " with clamp" : "")
                                        << (constantLow ? " with constant low halves" : ""));
        const auto words = Words(IsFloat(op));
        ExpandedProgram p(GetParam(), {.early = true, .legalise = true});
        std::vector<McValue> srcs;
        for (uint32_t k = 0; k < op.operands; ++k) {
            AppendLanes(srcs, p.Input(Vgpr(static_cast<int32_t>(k))), op.laneBits);
            if (constantLow) {
                // Index 2 * k is the low half of operand k only when an operand has two entries,
                // so constantLow is for 16-bit operations. For integers the constants are 0,
                // 0xffff and 0xffff.
                srcs[2 * k] = McValue::Imm16(static_cast<uint16_t>(words[1][k]));
            }
        }
        McInst* inst = p.b.EmitInst(op.opcode, {McDst::Vector(4)}, std::span<const McValue>(srcs));
        inst->AsVectorAlu()->clamp = op.clamp;
        p.StoreVector(inst, 4);
        ASSERT_TRUE(p.Build());
        std::vector<std::vector<uint32_t>> cases;
        for (const auto& w : words) {
            // All three words are passed even when the operation reads fewer registers.
            cases.push_back({w[0], w[1], w[2]});
        }
        const auto results = p.RunLanes(cases, 4, 1);
        for (size_t i = 0; i < words.size(); ++i) {
            std::array<uint32_t, 3> w = words[i];
            if (constantLow) {
                for (uint32_t k = 0; k < 3; ++k) {
                    // The program ignores the low halves in its registers here, so the reference
                    // must see the constants instead: 0x00010001 as second operand becomes
                    // 0x0001ffff.
                    w[k] = (w[k] & 0xffff0000) | (words[1][k] & 0xffff);
                }
            }
            const uint32_t expected = Expected(op, w);
            // Float results are compared half by half, so that a NaN in one half does not excuse a
            // wrong value in the other. Integer results must match in every bit.
            const bool same = IsFloat(op)
                                  ? SameHalf(results[i][0], expected) && SameHalf(results[i][0] >> 16, expected >> 16)
                                  : results[i][0] == expected;
            ASSERT_TRUE(same) << std::hex << w[0] << ", " << w[1] << ", " << w[2] << " give " << results[i][0]
                              << ", not " << expected;
        }
    }
};

INSTANTIATE_TEST_SUITE_P(WithPackedMath, PackedOps, testing::Values(15, 16));

TEST_P(PackedOps, EqualHostArithmeticOnEachLane) {
    for (const PackedOp& op : kPackedOps) {
        // A fatal assertion returns only from Check; this wrapper also ends the test, at the first
        // operation that fails.
        ASSERT_NO_FATAL_FAILURE(Check(op, false));
        if (op.laneBits == 16) {
            ASSERT_NO_FATAL_FAILURE(Check(op, true));
        }
    }
}

// Both halves of an operand that read a broadcast of the low half of y read y's low half.
TEST_P(PackedOps, BroadcastFeedsBothHalves) {
    ExpandedProgram p(GetParam(), {.early = true, .legalise = true});
    const McValue x = p.Input(Vgpr(0)), y = p.Input(Vgpr(1));
    // From the lowest byte up the selector reads 0, 1, 0, 1. Values 0 to 3 pick bytes of the
    // second source, so x adds nothing to the broadcast.
    const McValue broadcast = p.b.Emit(VPermB32, x, y, 0x01000100u);
    const McValue sum = p.Op(VPkAddU16, {x.Half(0), x.Half(1), broadcast.Half(0), broadcast.Half(1)});
    const McInst* add = sum.Def();
    p.StoreVector(sum, 4);
    ASSERT_TRUE(p.Build());
    EXPECT_FALSE(add->IsLive());
    const auto results = p.RunLanes({{0x00050003, 0x12340010}}, 4, 1);
    // The halves are 0x0005 + 0x0010 and 0x0003 + 0x0010. Had the upper lane read y's own upper
    // half, it would hold 0x1239.
    EXPECT_EQ(results[0][0], 0x00150013u);
}

}  // namespace
}  // namespace yub::test
