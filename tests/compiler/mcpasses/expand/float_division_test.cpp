// The float divisions against host arithmetic: the IEEE forms correctly rounded, denormals included where the float
// mode keeps them and flushed where it does not; the reciprocal forms within the 2.5 units in the last place that
// Direct3D allows over the normal range, and with the results that each form gives for zero, infinite and NaN
// divisors; each by registers, with source modifiers, and by constant divisors.

#include <memory>

#include "tests/compiler/mcpasses/expand/expand_fixture.h"
#include "tests/compiler/mcpasses/expand/float_cases.h"

namespace yub::test {
namespace {

constexpr float kMax = std::numeric_limits<float>::max();

template <typename T>
using Pairs = std::vector<std::pair<T, T>>;

Pairs<uint32_t> FloatPairs() {
    Pairs<uint32_t> pairs;
    const std::vector<uint32_t> edges = EdgeFloats();
    for (uint32_t a : edges) {
        for (uint32_t b : edges) {
            pairs.emplace_back(a, b);
        }
    }
    const std::vector<uint32_t> random = RandomFloats(1024, 11);
    for (size_t i = 0; i + 1 < random.size(); i += 2) {
        pairs.emplace_back(random[i], random[i + 1]);
        // Operands of nearby magnitudes, whose quotients need no scaling.
        pairs.emplace_back((random[i] & 0xc1ffffff) | 0x3e000000, (random[i + 1] & 0xc1ffffff) | 0x3e000000);
    }
    return pairs;
}

Pairs<uint64_t> DoublePairs() {
    Pairs<uint64_t> pairs;
    const std::vector<uint64_t> edges = EdgeDoubles();
    for (uint64_t a : edges) {
        for (uint64_t b : edges) {
            pairs.emplace_back(a, b);
        }
    }
    const std::vector<uint64_t> random = RandomDoubles(1024, 12);
    for (size_t i = 0; i + 1 < random.size(); i += 2) {
        pairs.emplace_back(random[i], random[i + 1]);
        pairs.emplace_back((random[i] & 0xc03fffffffffffff) | 0x3fc0000000000000,
                           (random[i + 1] & 0xc03fffffffffffff) | 0x3fc0000000000000);
    }
    return pairs;
}

// A division of v0 (with v1) by v2 (with v3), or by a constant, into v4.
struct Division {
    McOp op;
    DenormMode mode;
    bool absNumerator = false;
    bool negateDivisor = false;
    McValue constantDivisor;
    McValue constantNumerator;
};

std::unique_ptr<ExpandedProgram> Build(uint32_t generation, const Division& division) {
    auto p = std::make_unique<ExpandedProgram>(generation, ExpandPasses{.early = true, .floatModes = true});
    const uint32_t dwords = division.op == VDivF64 ? 2 : 1;
    McValue n = division.constantNumerator ? division.constantNumerator : p->Input(Vgpr(0, dwords));
    McValue d = division.constantDivisor ? division.constantDivisor : p->Input(Vgpr(2, dwords));
    n.abs |= division.absNumerator;
    d.negate ^= division.negateDivisor;
    const McValue quotient = p->Op(division.op, {n, d});
    p->b.LastVop()->denormMode = division.mode;
    p->StoreVector(quotient, 4);
    EXPECT_TRUE(p->Build());
    return p;
}

class FloatDivisions : public testing::TestWithParam<uint32_t> {
protected:
    // Every pair, 64 to a wave, against `reference`, in range where `inRange` says.
    void CheckSingle(const Division& division, float (*reference)(float, float), uint64_t maxUlps = 0,
                     bool (*inRange)(float, float) = nullptr) {
        SCOPED_TRACE(testing::Message() << OpInfo(division.op).mnemonic << " in mode " << int(division.mode)
                                        << (division.absNumerator ? " of |n|" : "")
                                        << (division.negateDivisor ? " by -d" : ""));
        const auto p = Build(GetParam(), division);
        const Pairs<uint32_t> pairs = FloatPairs();
        std::vector<std::vector<uint32_t>> cases;
        for (const auto& [a, b] : pairs) {
            cases.push_back({a, 0, b});
        }
        const auto results = p->RunLanes(cases, 4, 1);
        for (size_t i = 0; i < pairs.size(); ++i) {
            float a = AsFloat(pairs[i].first), b = AsFloat(pairs[i].second);
            a = division.absNumerator ? std::fabs(a) : a;
            b = division.negateDivisor ? -b : b;
            if (inRange && !inRange(a, b)) {
                continue;
            }
            const float expected = reference(a, b);
            ASSERT_LE(UlpDistance(AsFloat(results[i][0]), expected), maxUlps)
                << std::hex << pairs[i].first << " / " << pairs[i].second << " gives " << results[i][0] << ", not "
                << std::bit_cast<uint32_t>(expected);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Generations, FloatDivisions, testing::Values(13, 14, 15, 16));

float Exact(float a, float b) {
    return a / b;
}

float FlushedExact(float a, float b) {
    return Flushed(Flushed(a) / Flushed(b));
}

// Where Direct3D bounds the error: normal operands, a divisor in [2^-126, 2^126] and a normal quotient.
bool InDirect3DRange(float a, float b) {
    const float quotient = a / b;
    return std::isnormal(a) && std::isnormal(b) && std::fabs(b) <= 0x1p126f && std::isnormal(quotient);
}

TEST_P(FloatDivisions, IeeeSingleIsCorrectlyRounded) {
    CheckSingle({VDivIeeeF32, DenormMode::AllowBoth}, Exact);
    CheckSingle({VDivIeeeF32, DenormMode::AllowBoth, true, true}, Exact);
    CheckSingle({VDivIeeeF32, DenormMode::FlushBoth}, FlushedExact);
}

TEST_P(FloatDivisions, ReciprocalFormsWithinTwoAndAHalfUlps) {
    // 2.5 units of the exact quotient are at most 3 of the rounded one.
    for (const McOp op : {VDivF32, VDivFfF32, VDivClampF32}) {
        CheckSingle({op, DenormMode::FlushBoth}, Exact, 3, InDirect3DRange);
    }
    CheckSingle({VDivF32, DenormMode::FlushBoth, true, true}, Exact, 3, InDirect3DRange);
    // The scaled reciprocal, and the quotient without refinement through the division steps.
    CheckSingle({VDivRelaxedF32, DenormMode::FlushBoth}, Exact, 3, InDirect3DRange);
    CheckSingle({VDivRelaxedF32, DenormMode::AllowBoth}, Exact, 3, InDirect3DRange);
}

// What each reciprocal form gives where the reciprocal is not finite.
TEST_P(FloatDivisions, ReciprocalFormsAtZeroInfiniteAndNanDivisors) {
    struct Case {
        McOp op;
        float n, d, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {VDivFfF32, 3.0f, 0.0f, 0.0f},        {VDivFfF32, -3.0f, 0.0f, -0.0f},
        {VDivFfF32, 3.0f, -0.0f, 0.0f},       {VDivFfF32, INFINITY, 0.0f, nan},
        {VDivFfF32, 3.0f, nan, nan},          {VDivClampF32, 0.0f, 0.0f, 0.0f},
        {VDivClampF32, 0.5f, 0.0f, kMax / 2}, {VDivClampF32, 0.5f, -0.0f, -kMax / 2},
        {VDivF32, 3.0f, 0.0f, INFINITY},      {VDivF32, -3.0f, 0.0f, -INFINITY},
        {VDivF32, 3.0f, INFINITY, 0.0f},
    };
    for (const Case& c : cases) {
        const auto p = Build(GetParam(), {c.op, DenormMode::FlushBoth});
        const auto results = p->RunLanes({{std::bit_cast<uint32_t>(c.n), 0, std::bit_cast<uint32_t>(c.d)}}, 4, 1);
        EXPECT_TRUE(SameFloat(results[0][0], std::bit_cast<uint32_t>(c.expected)))
            << OpInfo(c.op).mnemonic << " " << c.n << " / " << c.d << " gives " << AsFloat(results[0][0]);
    }
}

// A numerator of plus or minus one leaves the reciprocal alone, with the sign that the numerator has once its
// modifiers are applied.
TEST_P(FloatDivisions, AUnitNumeratorGivesTheReciprocalWithItsSign) {
    struct Unit {
        uint32_t bits;
        bool abs, negate;
    };
    constexpr Unit kUnits[] = {{0x3f800000, false, false},
                               {0xbf800000, false, false},
                               {0xbf800000, true, false},
                               {0x3f800000, false, true},
                               {0xbf800000, true, true}};
    const std::vector<uint32_t> divisors = RandomFloats(64, 7);
    std::vector<std::vector<uint32_t>> cases;
    for (uint32_t d : divisors) {
        cases.push_back({0, 0, d});
    }
    for (const McOp op : {VDivF32, VDivFfF32, VDivClampF32, VDivRelaxedF32}) {
        for (const Unit& unit : kUnits) {
            McValue numerator(unit.bits);
            numerator.abs = unit.abs;
            numerator.negate = unit.negate;
            const float n = (unit.abs ? 1.0f : AsFloat(unit.bits)) * (unit.negate ? -1.0f : 1.0f);
            SCOPED_TRACE(testing::Message() << OpInfo(op).mnemonic << " of " << n);
            const auto p = Build(GetParam(), {op, DenormMode::FlushBoth, false, false, {}, numerator});
            const auto results = p->RunLanes(cases, 4, 1);
            for (size_t i = 0; i < divisors.size(); ++i) {
                const float d = AsFloat(divisors[i]);
                if (InDirect3DRange(n, d)) {
                    ASSERT_LE(UlpDistance(AsFloat(results[i][0]), n / d), 3u)
                        << std::hex << divisors[i] << " gives " << results[i][0];
                }
            }
        }
    }
}

// A wave of numerators for each constant divisor, whose special values each form turns into a product of its own.
TEST_P(FloatDivisions, ByConstantDivisors) {
    const std::vector<uint32_t> divisors = {0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000,
                                            0x3f800000, 0xbf800000, 0x40000000, 0x40400000, 0x00000001,
                                            0x6f800001, 0x0f800000, 0x3e2aaaab, 0xc1200000};
    std::vector<uint32_t> numerators = EdgeFloats();
    for (uint32_t value : RandomFloats(24, 3)) {
        numerators.push_back(value);
    }
    struct Form {
        McOp op;
        DenormMode mode;
        bool exact;
    };
    const Form forms[] = {{VDivIeeeF32, DenormMode::AllowBoth, true},    {VDivIeeeF32, DenormMode::FlushBoth, true},
                          {VDivF32, DenormMode::FlushBoth, false},       {VDivFfF32, DenormMode::FlushBoth, false},
                          {VDivClampF32, DenormMode::FlushBoth, false},  {VDivRelaxedF32, DenormMode::FlushBoth, false},
                          {VDivRelaxedF32, DenormMode::AllowBoth, false}};
    for (const Form& form : forms) {
        for (const uint32_t divisor : divisors) {
            SCOPED_TRACE(testing::Message()
                         << OpInfo(form.op).mnemonic << " in mode " << int(form.mode) << " by " << std::hex << divisor);
            const auto p = Build(GetParam(), {form.op, form.mode, false, false, McValue(divisor)});
            std::vector<std::vector<uint32_t>> cases;
            for (uint32_t n : numerators) {
                cases.push_back({n});
            }
            const auto results = p->RunLanes(cases, 4, 1);
            for (size_t i = 0; i < numerators.size(); ++i) {
                const float a = AsFloat(numerators[i]), b = AsFloat(divisor);
                const float got = AsFloat(results[i][0]);
                if (form.exact) {
                    const float expected = form.mode == DenormMode::AllowBoth ? Exact(a, b) : FlushedExact(a, b);
                    ASSERT_EQ(UlpDistance(got, expected), 0u)
                        << std::hex << numerators[i] << " gives " << results[i][0];
                } else if (InDirect3DRange(a, b)) {
                    ASSERT_LE(UlpDistance(got, a / b), 3u) << std::hex << numerators[i] << " gives " << results[i][0];
                }
            }
        }
    }
}

// A constant zero, denormal or infinite divisor gives each reciprocal form what the same
// divisor in a register gives it: the clamped form multiplies by the largest float, or by zero, with the multiply that
// gives 0 for 0 times anything. The one difference the forms keep is the sign of a zero quotient of v_div_ff_f32, which
// follows the divisor's sign for a constant and the numerator's for a register.
TEST_P(FloatDivisions, ConstantSpecialDivisorsGiveWhatARegisterGives) {
    struct Divisors {
        DenormMode mode;
        std::vector<McOp> ops;
        std::vector<uint32_t> values;
    };
    // Where denormals are kept, the smallest ones have reciprocals beyond the finite range.
    const Divisors kDivisors[] = {
        {DenormMode::FlushBoth,
         {VDivF32, VDivFfF32, VDivClampF32},
         {0x00000000, 0x80000000, 0x00000001, 0x00400000, 0x807fffff, 0x7f800000, 0xff800000}},
        {DenormMode::AllowBoth, {VDivF32, VDivClampF32}, {0x00000001, 0x80000001}},
    };
    const std::vector<uint32_t> numerators = EdgeFloats();
    for (const auto& [mode, ops, values] : kDivisors) {
        for (const McOp op : ops) {
            for (const uint32_t divisor : values) {
                SCOPED_TRACE(testing::Message()
                             << OpInfo(op).mnemonic << " in mode " << int(mode) << " by " << std::hex << divisor);
                const auto byConstant = Build(GetParam(), {op, mode, false, false, McValue(divisor)});
                const auto byRegister = Build(GetParam(), {op, mode});
                std::vector<std::vector<uint32_t>> lanes;
                for (const uint32_t n : numerators) {
                    lanes.push_back({n, 0, divisor});
                }
                const auto constantResults = byConstant->RunLanes(lanes, 4, 1);
                const auto registerResults = byRegister->RunLanes(lanes, 4, 1);
                for (size_t i = 0; i < numerators.size(); ++i) {
                    uint32_t fromConstant = constantResults[i][0], fromRegister = registerResults[i][0];
                    if (op == VDivFfF32 && (fromConstant | fromRegister) == 0x80000000) {
                        fromConstant = fromRegister = 0;
                    }
                    EXPECT_TRUE(SameFloat(fromConstant, fromRegister))
                        << std::hex << numerators[i] << " gives " << constantResults[i][0] << " by the constant, "
                        << registerResults[i][0] << " by the register";
                }
            }
        }
    }
}

TEST_P(FloatDivisions, DoubleIsCorrectlyRounded) {
    const Pairs<uint64_t> pairs = DoublePairs();
    std::vector<std::vector<uint32_t>> cases;
    for (const auto& [a, b] : pairs) {
        cases.push_back({uint32_t(a), uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32)});
    }
    for (const bool modified : {false, true}) {
        const auto p = Build(GetParam(), {VDivF64, DenormMode::AllowBoth, modified, modified});
        const auto results = p->RunLanes(cases, 4, 2);
        for (size_t i = 0; i < pairs.size(); ++i) {
            double a = AsDouble(pairs[i].first), b = AsDouble(pairs[i].second);
            a = modified ? std::fabs(a) : a;
            b = modified ? -b : b;
            const uint64_t got = results[i][0] | uint64_t{results[i][1]} << 32;
            ASSERT_TRUE(SameDouble(got, std::bit_cast<uint64_t>(a / b)))
                << std::hex << pairs[i].first << " / " << pairs[i].second << (modified ? " as |n| / -d" : "")
                << " gives " << got << ", not " << std::bit_cast<uint64_t>(a / b);
        }
    }
}

// A constant zero divisor is a product with an infinity of its sign; a denormal one counts as zero where the mode
// flushes inputs.
TEST_P(FloatDivisions, DoubleByConstantDivisors) {
    const std::vector<uint64_t> numerators = EdgeDoubles();
    for (const DenormMode mode : {DenormMode::AllowBoth, DenormMode::FlushBoth}) {
        for (const uint64_t divisor : {0x0ull, 0x8000000000000000ull, 0x1ull, 0x800fffffffffffffull,
                                       0x4008000000000000ull, 0xbff0000000000000ull, 0x7ff0000000000000ull}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " by " << std::hex << divisor);
            const auto p = Build(GetParam(), {VDivF64, mode, false, false, McValue::Imm64(divisor)});
            std::vector<std::vector<uint32_t>> cases;
            for (uint64_t n : numerators) {
                cases.push_back({uint32_t(n), uint32_t(n >> 32)});
            }
            const auto results = p->RunLanes(cases, 4, 2);
            for (size_t i = 0; i < numerators.size(); ++i) {
                const double a = AsDouble(numerators[i]), b = AsDouble(divisor);
                const double expected = mode == DenormMode::AllowBoth ? a / b : Flushed(Flushed(a) / Flushed(b));
                const uint64_t got = results[i][0] | uint64_t{results[i][1]} << 32;
                ASSERT_TRUE(SameDouble(got, std::bit_cast<uint64_t>(expected)))
                    << std::hex << numerators[i] << " gives " << got;
            }
        }
    }
}

uint16_t HalfBits(double value) {
    const uint16_t bits = std::bit_cast<uint16_t>(static_cast<_Float16>(value));
    // The mode that the waves start in flushes 16-bit denormal results.
    return (bits & 0x7c00) == 0 ? bits & 0x8000 : bits;
}

double HalfValue(uint32_t bits) {
    return static_cast<double>(std::bit_cast<_Float16>(static_cast<uint16_t>(bits)));
}

uint64_t HalfUlpDistance(uint32_t a, uint32_t b) {
    const bool aNan = std::isnan(HalfValue(a)), bNan = std::isnan(HalfValue(b));
    if (aNan || bNan) {
        return aNan && bNan ? 0 : std::numeric_limits<uint64_t>::max();
    }
    const auto ordered = [](uint32_t bits) { return bits & 0x8000 ? -int64_t(bits & 0x7fff) : int64_t(bits & 0x7fff); };
    const int64_t distance = ordered(a) - ordered(b);
    return static_cast<uint64_t>(distance < 0 ? -distance : distance);
}

// Normal halves, zeros, infinities and a NaN; the 16-bit forms exist from generation 15 on.
class HalfDivisions : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(WithHalfMath, HalfDivisions, testing::Values(15, 16));

TEST_P(HalfDivisions, EqualHostArithmetic) {
    std::vector<uint32_t> values = {0x0000, 0x8000, 0x3c00, 0xbc00, 0x4000, 0x7bff, 0x0400,
                                    0x8400, 0x7c00, 0xfc00, 0x7e00, 0x3555, 0x5640, 0xd0e3};
    std::mt19937 random(17);
    while (values.size() < 40) {
        values.push_back((random() & 0xbfff) | 0x0400);
    }
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t a : values) {
        for (uint32_t b : values) {
            pairs.emplace_back(a, b);
        }
    }
    // The correctly rounded form, the reciprocal product and the packed reciprocal product, which is within 2 units
    // of the quotient rounded once.
    for (const auto& [op, ulps] : {std::pair(VDivIeeeF16, 0u), std::pair(VDivF16, 2u), std::pair(VPkDivF16, 2u)}) {
        SCOPED_TRACE(OpInfo(op).mnemonic);
        ExpandedProgram p(GetParam(), {.early = true, .legalise = true});
        const McValue n = p.Input(Vgpr(0)), d = p.Input(Vgpr(1));
        const bool packed = op == VPkDivF16;
        p.StoreVector(
            packed ? p.Op(op, {n.Half(0), n.Half(1), d.Half(0), d.Half(1)}) : p.Op(op, {n.Half(0), d.Half(0)}), 4);
        ASSERT_TRUE(p.Build());
        std::vector<std::vector<uint32_t>> cases;
        for (size_t i = 0; i < pairs.size(); ++i) {
            // The high halves divide the pair that comes next.
            const auto& next = pairs[(i + 1) % pairs.size()];
            cases.push_back({pairs[i].first | next.first << 16, pairs[i].second | next.second << 16});
        }
        const auto results = p.RunLanes(cases, 4, 1);
        for (size_t i = 0; i < pairs.size(); ++i) {
            for (uint32_t half = 0; half < (packed ? 2u : 1u); ++half) {
                const uint32_t a = (cases[i][0] >> (16 * half)) & 0xffff, b = (cases[i][1] >> (16 * half)) & 0xffff;
                const uint32_t got = (results[i][0] >> (16 * half)) & 0xffff;
                const double quotient = HalfValue(a) / HalfValue(b);
                // A reciprocal product is bounded where the reciprocal and the quotient are normal halves.
                const bool bounded = std::fabs(HalfValue(b)) <= 0x1p14 && std::fabs(quotient) >= 0x1p-14 &&
                                     std::fabs(quotient) <= 65504 && std::isnormal(HalfValue(a));
                if (ulps != 0 && !bounded) {
                    continue;
                }
                const uint16_t expected = HalfBits(quotient);
                ASSERT_LE(HalfUlpDistance(got, expected), ulps)
                    << std::hex << a << " / " << b << " gives " << got << ", not " << expected;
            }
        }
    }
}

// A constant zero divisor becomes a product with the infinity of its sign.
TEST_P(HalfDivisions, ByConstantDivisors) {
    for (const McOp op : {VDivF16, VDivIeeeF16}) {
        for (const uint16_t divisor : {uint16_t{0x0000}, uint16_t{0x8000}, uint16_t{0x4000}, uint16_t{0xc200}}) {
            ExpandedProgram p(GetParam(), {.early = true, .legalise = true});
            p.StoreVector(p.Op(op, {p.Input(Vgpr(0)).Half(0), McValue::Imm16(divisor)}), 4);
            ASSERT_TRUE(p.Build());
            const std::vector<uint32_t> numerators = {0x3c00, 0xc500, 0x0000, 0x7c00, 0x5640};
            std::vector<std::vector<uint32_t>> cases;
            for (uint32_t n : numerators) {
                cases.push_back({n});
            }
            const auto results = p.RunLanes(cases, 4, 1);
            for (size_t i = 0; i < numerators.size(); ++i) {
                const uint16_t expected = HalfBits(HalfValue(numerators[i]) / HalfValue(divisor));
                EXPECT_LE(HalfUlpDistance(results[i][0] & 0xffff, expected), op == VDivF16 ? 2u : 0u)
                    << OpInfo(op).mnemonic << " " << std::hex << numerators[i] << " / " << divisor << " gives "
                    << results[i][0];
            }
        }
    }
}

}  // namespace
}  // namespace yub::test
