#include "compiler/simplify/rules/divide_by_constant.h"

#include "compiler/mcpasses/expand/expansion.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace yub::sc {
namespace {

std::set<uint32_t> Divisors() {
    std::set<uint32_t> divisors{7, 641, 0x80000001, 0xFFFFFFFF};
    for (uint32_t d = 2; d <= 64; ++d) {
        divisors.insert(d);
    }
    for (int k = 1; k < 32; ++k) {
        const uint32_t power = uint32_t{1} << k;
        divisors.insert({power - 1, power, power + 1});
    }
    divisors.erase(1);
    return divisors;
}

// The dividends at which a quotient changes, and the ends of the range.
std::set<uint32_t> BoundaryDividends(uint32_t d) {
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    std::set<uint32_t> dividends{0, 1, 2, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0x80000001, kMax - 1, kMax};
    const uint32_t top = kMax / d * d;
    for (uint64_t n : {uint64_t{d} - 1, uint64_t{d}, uint64_t{d} + 1, 2 * uint64_t{d} - 1, 2 * uint64_t{d},
                       uint64_t{top} - 1, uint64_t{top}, uint64_t{top} + 1, uint64_t{top} - d}) {
        if (n <= kMax) {
            dividends.insert(static_cast<uint32_t>(n));
        }
    }
    return dividends;
}

TEST(DivideByConstant, AgreesWithDivisionOnBoundaryDividends) {
    for (uint32_t d : Divisors()) {
        const UDivPlan plan = PlanUDiv(d);
        for (uint32_t n : BoundaryDividends(d)) {
            ASSERT_EQ(EvaluateUDivPlan(plan, n), n / d) << n << " / " << d;
        }
    }
}

TEST(DivideByConstant, ChoosesTheCheapestForm) {
    const UDivPlan eight = PlanUDiv(8);
    EXPECT_EQ(eight.form, UDivPlan::Form::Shift);
    EXPECT_EQ(eight.postShift, 3);

    const UDivPlan three = PlanUDiv(3);
    EXPECT_EQ(three.form, UDivPlan::Form::MultiplyHigh);
    EXPECT_EQ(three.multiplier, 0xAAAAAAABu);
    EXPECT_EQ(three.postShift, 1);

    // The multiplier of 7 needs 33 bits, and 7 is odd.
    const UDivPlan seven = PlanUDiv(7);
    EXPECT_EQ(seven.form, UDivPlan::Form::MultiplyAdd);
    EXPECT_EQ(seven.multiplier, 0x24924925u);
    EXPECT_EQ(seven.postShift - 1, 2);

    // 14 = 2 * 7: the dividend loses a bit, after which 7 has a multiplier of 32 bits.
    const UDivPlan fourteen = PlanUDiv(14);
    EXPECT_EQ(fourteen.form, UDivPlan::Form::MultiplyHigh);
    EXPECT_EQ(fourteen.preShift, 1);
    const DivMultiplier odd = ChooseDivMultiplier(7, 31);
    EXPECT_EQ(fourteen.multiplier, odd.multiplier);
    EXPECT_EQ(fourteen.postShift, static_cast<int>(odd.postShift));

    // The odd part of an even divisor at or above 2^31 is formed by a logical shift.
    const UDivPlan high = PlanUDiv(0xFFFFFFFE);
    EXPECT_EQ(high.preShift, 1);
}

}  // namespace
}  // namespace yub::sc
