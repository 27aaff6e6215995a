// The 64-bit multiply, add and subtract, and the clamped 24-bit multiplies built on them, against host arithmetic:
// by registers, by each form of constant factor, and by a factor whose high half is known to be zero.

#include <random>

#include "tests/compiler/mcpasses/expand/expand_fixture.h"

namespace yub::test {
namespace {

// The values sit where a 64-bit operation built from 32-bit halves can go wrong: an empty or full
// low half, an empty or full high half, and sums that carry from one half into the other, such as
// 0xffffffff + 1.
const std::vector<uint64_t> kEdges = {0,
                                      1,
                                      2,
                                      3,
                                      0xffff,
                                      0x10000,
                                      0x7fffffff,
                                      0x80000000,
                                      0xffffffff,
                                      0x100000000,
                                      0x100000001,
                                      0x1234567890abcdef,
                                      0x7fffffffffffffff,
                                      uint64_t{1} << 63,
                                      0xffffffff00000000,
                                      0 - uint64_t{2},
                                      ~uint64_t{0}};
// Each form of the constant factor: zero, one, powers of two, a high half only, a low half only, both.
const std::vector<uint64_t> kFactors = {
    0,          1, 2,           uint64_t{1} << 32, uint64_t{1} << 63, 5ull << 32,
    0xffffffff, 3, 0x100000001, ~uint64_t{0},      0 - uint64_t{3},   0xfedcba9876543210};

// Crosses each edge value with each other and with itself, in both orders, since a subtraction
// depends on the order, then adds 256 random pairs. The 17 edges give 289 pairs, so callers get
// 545.
std::vector<std::pair<uint64_t, uint64_t>> Pairs() {
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    for (uint64_t a : kEdges) {
        for (uint64_t b : kEdges) {
            pairs.emplace_back(a, b);
        }
    }
    // The fixed seed repeats the same generator sequence on each run, so a failing pair can be
    // reproduced.
    std::mt19937_64 random(64);
    for (int i = 0; i < 256; ++i) {
        // The random shift of 0 to 63 bits varies the width of the operands. Unshifted 64-bit
        // values would almost never have a zero high half.
        pairs.emplace_back(random() >> (random() % 64), random() >> (random() % 64));
    }
    return pairs;
}

// Splits each value into its low dword and then its high one, the order in which a lane's
// registers hold it. Dwords({a, b}) thus fills registers 0 to 3, with a in 0 and 1 and b in 2 and
// 3.
std::vector<uint32_t> Dwords(std::initializer_list<uint64_t> values) {
    std::vector<uint32_t> dwords;
    for (uint64_t value : values) {
        dwords.push_back(uint32_t(value));
        dwords.push_back(uint32_t(value >> 32));
    }
    return dwords;
}

// Undoes Dwords for the value that starts at `first`; the vector must also hold the element after
// it. The high dword is widened before the shift, because shifting a 32-bit value by 32 is
// undefined.
uint64_t Join(const std::vector<uint32_t>& dwords, uint32_t first = 0) {
    return dwords[first] | uint64_t{dwords[first + 1]} << 32;
}

class Integer64 : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Generations, Integer64, testing::Values(13, 14, 15, 16));

TEST_P(Integer64, VectorMultiplyByRegisterAndConstant) {
    const auto pairs = Pairs();
    {
        ExpandedProgram p(GetParam());
        p.StoreVector(p.Op(VMulU64, {p.Input(Vgpr(0, 2)), p.Input(Vgpr(2, 2))}), 4);
        ASSERT_TRUE(p.Build());
        std::vector<std::vector<uint32_t>> cases;
        for (const auto& [a, b] : pairs) {
            cases.push_back(Dwords({a, b}));
        }
        const auto results = p.RunLanes(cases, 4, 2);
        for (size_t i = 0; i < pairs.size(); ++i) {
            // Unsigned host multiplication wraps modulo 2^64, so the expected value is the low 64
            // bits of the product: ~0 * ~0 gives 1.
            ASSERT_EQ(Join(results[i]), pairs[i].first * pairs[i].second)
                << std::hex << pairs[i].first << " * " << pairs[i].second;
        }
    }
    // A factor in source 1, against a register and against a merge whose high half is the constant 0.
    for (const uint64_t factor : kFactors) {
        for (const bool zeroHigh : {false, true}) {
            SCOPED_TRACE(testing::Message() << "by " << std::hex << factor << (zeroHigh ? " of a 32-bit value" : ""));
            ExpandedProgram p(GetParam());
            // The merged form reads only v0 and takes its high half from the constant, so whatever
            // the lane holds in v1 does not reach the product.
            const McValue x = zeroHigh ? p.b.MergeTo(McDst::Vector(8), {p.Input(Vgpr(0)), 0u}) : p.Input(Vgpr(0, 2));
            p.StoreVector(p.Op(VMulU64, {x, McValue::Imm64(factor)}), 4);
            ASSERT_TRUE(p.Build());
            std::vector<std::vector<uint32_t>> cases;
            for (uint64_t a : kEdges) {
                // Truncating here makes the case hold the very value that the merge builds:
                // 0x1234567890abcdef becomes 0x90abcdef with a zero high dword. The check below
                // therefore multiplies Join(cases[i]) and not the edge itself.
                cases.push_back(Dwords({zeroHigh ? uint32_t(a) : a}));
            }
            const auto results = p.RunLanes(cases, 4, 2);
            for (size_t i = 0; i < cases.size(); ++i) {
                ASSERT_EQ(Join(results[i]), Join(cases[i]) * factor) << std::hex << Join(cases[i]);
            }
        }
    }
}

// The carry or borrow out of the whole, by a select of 1 where it is set.
TEST_P(Integer64, VectorAddAndSubtractWithCarry) {
    for (const McOp op : {VAddCoU64, VSubCoU64}) {
        SCOPED_TRACE(OpInfo(op).mnemonic);
        ExpandedProgram p(GetParam());
        // Emitted directly because the test needs both destinations: the 64-bit result and the
        // lane mask with the carry or borrow.
        McInst* sum =
            p.b.EmitInst(op, {McDst::Vector(8), McDst::LaneMask()}, {p.Input(Vgpr(0, 2)), p.Input(Vgpr(2, 2))});
        p.StoreVector(sum->GetDst(0), 4);
        // The mask becomes a 0 or 1 for each lane in v6, next to the result in v4 and v5, so that
        // one read of three dwords returns both.
        p.StoreVector(p.b.Select(sum->GetDst(1), 1u, 0u), 6);
        ASSERT_TRUE(p.Build());
        const auto pairs = Pairs();
        std::vector<std::vector<uint32_t>> cases;
        for (const auto& [a, b] : pairs) {
            cases.push_back(Dwords({a, b}));
        }
        const auto results = p.RunLanes(cases, 4, 3);
        for (size_t i = 0; i < pairs.size(); ++i) {
            const auto [a, b] = pairs[i];
            const uint64_t expected = op == VAddCoU64 ? a + b : a - b;
            // A wrapped sum is smaller than either operand, as ~0 + 1 gives 0, while one that fits
            // is never below a. A subtraction borrows exactly when b is greater than a.
            const uint32_t carry = op == VAddCoU64 ? expected < a : b > a;
            ASSERT_EQ(Join(results[i]), expected) << std::hex << a << ", " << b;
            ASSERT_EQ(results[i][2], carry) << std::hex << a << ", " << b;
        }
    }
}

// Without a carry-out destination, as the flat conversion and the clamped multiply make it.
TEST_P(Integer64, VectorAddWithoutCarryOut) {
    ExpandedProgram p(GetParam());
    p.StoreVector(p.Op(VAddCoU64, {p.Input(Vgpr(0, 2)), McValue::Imm64(0x100000001)}), 4);
    ASSERT_TRUE(p.Build());
    // The first lane carries out of the low half, and its high half becomes 0xffffffff + 1 + 1,
    // which wraps to 1. In the second, 0xfffffffe + 1 stays within the low half, so the high half
    // is just the constant's 1.
    const auto results = p.RunLanes({Dwords({~uint64_t{0}}), Dwords({0xfffffffe})}, 4, 2);
    EXPECT_EQ(Join(results[0]), 0x100000000u);
    EXPECT_EQ(Join(results[1]), 0x1ffffffffu);
}

// The scalar product is uniform: a wave for each case, by registers and by each form of constant.
TEST_P(Integer64, ScalarMultiply) {
    // A failed ASSERT returns only from this lambda, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    const auto run = [&](ExpandedProgram& p, uint64_t a, uint64_t b) {
        const sim::WaveResult result =
            p.RunWith({.sgprs = {uint32_t(a), uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32)}});
        ASSERT_EQ(result.sgprs[4] | uint64_t{result.sgprs[5]} << 32, a * b) << std::hex << a << " * " << b;
    };
    ExpandedProgram p(GetParam());
    p.StoreScalar(p.Op(SMulU64, {p.Input(Sgpr(0, 2)), p.Input(Sgpr(2, 2))}), 4);
    ASSERT_TRUE(p.Build());
    for (uint64_t a : kEdges) {
        for (uint64_t b : kEdges) {
            ASSERT_NO_FATAL_FAILURE(run(p, a, b));
        }
    }
    for (const uint64_t factor : kFactors) {
        SCOPED_TRACE(testing::Message() << "by " << std::hex << factor);
        ExpandedProgram byConstant(GetParam());
        byConstant.StoreScalar(byConstant.Op(SMulU64, {byConstant.Input(Sgpr(0, 2)), McValue::Imm64(factor)}), 4);
        ASSERT_TRUE(byConstant.Build());
        for (uint64_t a : kEdges) {
            // The factor still goes into s2 and s3, which this program does not read; `run` needs
            // it to compute the expected product.
            ASSERT_NO_FATAL_FAILURE(run(byConstant, a, factor));
        }
    }
}

// The left shift drops the top byte and moves bit 23 into the sign bit, and the arithmetic right
// shift copies it back down: 0x800000 becomes -8388608. The 64-bit return type lets callers
// multiply two results without overflow.
int64_t SignExtend24(uint32_t x) {
    return int32_t(x << 8) >> 8;
}

// The exact result of the 24-bit operands and the addend, saturated to 32 bits.
uint32_t ClampedMul24(bool isSigned, uint32_t a, uint32_t b, std::optional<uint32_t> c) {
    if (!isSigned) {
        const uint64_t product = uint64_t{a & 0xffffff} * (b & 0xffffff) + c.value_or(0);
        return uint32_t(std::min<uint64_t>(product, 0xffffffff));
    }
    const int64_t product = SignExtend24(a) * SignExtend24(b) + (c ? int64_t(int32_t(*c)) : 0);
    return uint32_t(int32_t(std::clamp<int64_t>(product, INT32_MIN, INT32_MAX)));
}

// Where the clamp is not honoured and no 64-bit multiply-add helps, the product is taken in 64 bits.
TEST(ClampedMul24, SaturatesTheExactResult) {
    // Several values have bits above the low 24, which the multiply must ignore: 0x80000000 counts
    // as 0, and 0xff800000 as the same operand as 0x800000.
    const std::vector<uint32_t> values = {0,          1,          0xffffff,   0x800000,   0x7fffff,   0x10000,
                                          0xff800000, 0xffffffff, 0x12345678, 0x80000000, 0x7fffffff, 3};
    for (const McOp op : {VMulU32U24, VMulI32I24, VMadU32U24, VMadI32I24}) {
        SCOPED_TRACE(OpInfo(op).mnemonic);
        const bool isSigned = op == VMulI32I24 || op == VMadI32I24;
        const bool withAddend = op == VMadU32U24 || op == VMadI32I24;
        ExpandedProgram p(13, {.early = true});
        const McValue a = p.Input(Vgpr(0)), b = p.Input(Vgpr(1));
        const McValue result = withAddend ? p.Op(op, {a, b, p.Input(Vgpr(2))}) : p.Op(op, {a, b});
        // The clamp belongs to the multiply just emitted, so it is set before the result is
        // stored.
        p.b.LastVop()->clamp = true;
        p.StoreVector(result, 4);
        ASSERT_TRUE(p.Build());
        std::vector<std::vector<uint32_t>> cases;
        for (uint32_t a : values) {
            for (uint32_t b : values) {
                // The third dword is the addend. The forms without one do not read it, and the
                // expected value leaves it out for them.
                cases.push_back({a, b, b ^ a});
            }
        }
        const auto results = p.RunLanes(cases, 4, 1);
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            ASSERT_EQ(results[i][0],
                      ClampedMul24(isSigned, c[0], c[1], withAddend ? std::optional(c[2]) : std::nullopt))
                << std::hex << c[0] << " * " << c[1] << " + " << c[2];
        }
    }
}

// Without a clamp a signed sum has the bits of the unsigned one; a 16-bit product whose clamp the multiply does not
// honour saturates through the multiply-add.
TEST(IntegerFixUps, SignlessSumsAndClampedSixteenBitProducts) {
    for (const uint32_t generation : {13u, 14u, 15u, 16u}) {
        ExpandedProgram p(generation, {.early = true, .legalise = true});
        const McValue a = p.Input(Vgpr(0)), b = p.Input(Vgpr(1));
        p.StoreVector(p.Op(VAddI32, {a, b}), 4);
        p.StoreVector(p.Op(VSubI32, {a, b}), 5);
        ASSERT_TRUE(p.Build());
        // The first two lanes overflow the signed range in the sum or the difference and must
        // wrap: 0x7fffffff + 1 gives 0x80000000, and 0x80000000 - 0xffffffff gives 0x80000001.
        const auto results = p.RunLanes({{0x7fffffff, 1}, {0x80000000, 0xffffffff}, {5, 7}}, 4, 2);
        EXPECT_EQ(results[0], (std::vector<uint32_t>{0x80000000, 0x7ffffffe}));
        EXPECT_EQ(results[1], (std::vector<uint32_t>{0x7fffffff, 0x80000001}));
        EXPECT_EQ(results[2], (std::vector<uint32_t>{12, 0xfffffffe}));
    }
    for (const uint32_t generation : {15u, 16u}) {
        ExpandedProgram p(generation, {.early = true, .legalise = true});
        const McValue product = p.Op(VMulLoU16, {p.Input(Vgpr(0)).Half(0), p.Input(Vgpr(1)).Half(0)});
        p.b.LastVop()->clamp = true;
        p.StoreVector(product, 4);
        ASSERT_TRUE(p.Build());
        // 300 * 300 is 90000, which would wrap to 0x5f90 without the clamp; 255 * 257 is exactly
        // 65535, the largest product that fits; 2 * 3 must pass through unchanged. Only the low
        // half of each result is compared.
        const auto results = p.RunLanes({{300, 300}, {255, 257}, {2, 3}}, 4, 1);
        EXPECT_EQ(results[0][0] & 0xffff, 0xffffu);
        EXPECT_EQ(results[1][0] & 0xffff, 0xffffu);
        EXPECT_EQ(results[2][0] & 0xffff, 6u);
    }
}

}  // namespace
}  // namespace yub::test
