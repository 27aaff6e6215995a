/*
 * Plans an unsigned 32-bit division by a constant and computes a plan's result for a given
 * dividend. PlanUDiv takes the first form that fits, from a lone shift to a multiply with an add.
 * EvaluateUDivPlan and EmitQuotient both follow the plan's fields, so a form has to mean the same
 * in all three.
 */
#include "compiler/simplify/rules/divide_by_constant.h"

#include <bit>

#include "compiler/mcpasses/expand/expansion.h"
#include "support/bits.h"

namespace yub::sc {

UDivPlan PlanUDiv(uint32_t divisor) {
    constexpr uint64_t kWord = uint64_t{1} << 32;
    if (std::has_single_bit(divisor)) {
        return {.form = UDivPlan::Form::Shift, .postShift = std::countr_zero(divisor)};
    }
    DivMultiplier chosen = ChooseDivMultiplier(divisor, 32);
    if (chosen.multiplier < kWord) {
        return {.form = UDivPlan::Form::MultiplyHigh,
                .multiplier = Low32(chosen.multiplier),
                .postShift = static_cast<int>(chosen.postShift)};
    }
    if (divisor % 2 == 0) {
        // The odd part needs fewer bits of the dividend, and then a multiplier of 32 bits.
        const int zeros = std::countr_zero(divisor);
        // A divisor of 14 becomes a shift by 1 and a division by 7, whose dividend is then below
        // 2^31.
        chosen = ChooseDivMultiplier(divisor >> zeros, 32 - zeros);
        return {.form = UDivPlan::Form::MultiplyHigh,
                .multiplier = Low32(chosen.multiplier),
                .preShift = zeros,
                .postShift = static_cast<int>(chosen.postShift)};
    }
    return {.form = UDivPlan::Form::MultiplyAdd,
            .multiplier = Low32(chosen.multiplier - kWord),
            .postShift = static_cast<int>(chosen.postShift)};
}

uint32_t EvaluateUDivPlan(const UDivPlan& plan, uint32_t dividend) {
    const auto mulhi = [](uint32_t a, uint32_t b) { return High32(uint64_t{a} * b); };
    switch (plan.form) {
    case UDivPlan::Form::Shift: return dividend >> plan.postShift;
    case UDivPlan::Form::MultiplyHigh: return mulhi(dividend >> plan.preShift, plan.multiplier) >> plan.postShift;
    case UDivPlan::Form::MultiplyAdd: {
        const uint32_t t = mulhi(dividend, plan.multiplier);
        // t + dividend can pass 32 bits; adding half the difference to t gives the same sum
        // already halved, hence postShift - 1. With multiplier 0x24924925 and postShift 3, for
        // divisor 7, dividend 14 gives t = 2 and (2 + 6) >> 2 = 2.
        return (t + ((dividend - t) >> 1)) >> (plan.postShift - 1);
    }
    }
    return 0;
}

}  // namespace yub::sc
