#pragma once

#include <cstdint>

// Unsigned division by an invariant divisor as a multiply-high and shifts, after Granlund and Montgomery's "Division by
// invariant integers using multiplication", for 32-bit words. The multiplier is the one the machine expansion chooses
// (ChooseDivMultiplier).

namespace yub::sc {

// How a quotient by a divisor of 2 or more is computed from the dividend n.
struct UDivPlan {
    enum class Form : uint8_t {
        Shift,         // n >> postShift
        MultiplyHigh,  // mulhi(n >> preShift, multiplier) >> postShift
        MultiplyAdd,   // t = mulhi(n, multiplier); (t + ((n - t) >> 1)) >> (postShift - 1)
    };

    Form form = Form::Shift;
    uint32_t multiplier = 0;
    int preShift = 0;
    int postShift = 0;
};

UDivPlan PlanUDiv(uint32_t divisor);

// What the plan's sequence computes, step by step in 32-bit words.
uint32_t EvaluateUDivPlan(const UDivPlan& plan, uint32_t dividend);

}  // namespace yub::sc
