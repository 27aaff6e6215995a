#include <cmath>
#include <limits>

#include "sim/gpu/alu/float_unit.h"

namespace yub::sim {
namespace {

// The power of two by which the operands of a division are moved.
int ScaleStep(const FloatFormat& format) {
    return &format == &kDouble ? 128 : 64;
}

long double FusedMultiplyAddRounded(Rounding rounding, double x, double y, double z) {
    HostRounding host(rounding);
    volatile long double operands[] = {x, y, z};
    volatile long double result = std::fma(operands[0], operands[1], operands[2]);
    return result;
}

// An inexact result is given an odd last place, so that rounding it again is as good as rounding once.
long double FusedMultiplyAddToOdd(double x, double y, double z) {
    constexpr int kDigits = std::numeric_limits<long double>::digits;
    static_assert(kDigits >= std::numeric_limits<double>::digits + 2);
    long double below = FusedMultiplyAddRounded(Rounding::Down, x, y, z);
    long double above = FusedMultiplyAddRounded(Rounding::Up, x, y, z);
    int exponent;
    return std::fmod(std::ldexp(std::frexp(below, &exponent), kDigits), 2) != 0 ? below : above;
}

}  // namespace

// Scales the first source, which is the denominator or the numerator again. The flag is set where the two are scaled
// unlike, so that the quotient has to be scaled back.
double FloatUnit::DivisionScale(AluLane& lane) const {
    const int step = ScaleStep(source_);
    const int farApart = &source_ == &kDouble ? 768 : 96;
    const int denominator = source_.ExponentField(lane.b);
    const int numerator = source_.ExponentField(lane.c);
    const bool isDenominator = lane.a == lane.b;
    const bool hugeDenominator = denominator >= 2 * source_.bias - 1;

    int scale = 0;
    lane.flag = false;
    if (numerator - denominator >= farApart) {
        lane.flag = true;
        scale = isDenominator ? step : 0;
    } else if (denominator == 0) {
        scale = step;
    } else if (numerator - denominator <= -farApart) {
        lane.flag = true;
        scale = (isDenominator ? 0 : step) - (hugeDenominator ? step : 0);
    } else if (hugeDenominator) {
        scale = -step;
    } else if (numerator <= static_cast<int>(source_.mantissaBits) + 1) {
        scale = step;
    }
    return Source(lane.b) == 0 || Source(lane.c) == 0 ? NAN : std::ldexp(Source(lane.a), scale);
}

double FloatUnit::DivisionLastStep(const AluLane& lane) const {
    double x = source_.Value(lane.a), y = source_.Value(lane.b), z = source_.Value(lane.c);
    if (!lane.flag) {
        return FusedMultiplyAdd(x, y, z);
    }
    int step = std::abs(z) >= 2 ? ScaleStep(source_) : -ScaleStep(source_);
    long double odd = FusedMultiplyAddToOdd(x, y, z);
    if (odd == 0) {
        // An exact zero takes its sign from the rounding mode, as it does unscaled.
        return FusedMultiplyAdd(x, y, z);
    }
    long double scaled = std::ldexp(odd, step);
    return &result_ == &kSingle ? static_cast<float>(scaled) : static_cast<double>(scaled);
}

// The host's fused operation hides this, so the exact result is taken again, rounded to odd, and rounded to the
// format far above its denormals, where the exponent does not bound it.
bool FloatUnit::WasTinyFusedResult(const AluLane& lane) const {
    using enum sc::McOp;
    const bool isDivisionStep = IsOneOf(inst_.op, VDivFmasF32, VDivFmasF64);
    if (!IsOneOf(inst_.op, VFmaF32, VFmaF64, VMulF64) && !isDivisionStep) {
        return false;
    }
    const double x = isDivisionStep ? source_.Value(lane.a) : Source(lane.a);
    const double y = isDivisionStep ? source_.Value(lane.b) : Source(lane.b);
    const double z = inst_.op == VMulF64 ? 0 : isDivisionStep ? source_.Value(lane.c) : Source(lane.c);
    long double exact = FusedMultiplyAddToOdd(x, y, z);
    if (isDivisionStep && lane.flag) {
        exact = std::ldexp(exact, std::abs(z) >= 2 ? ScaleStep(source_) : -ScaleStep(source_));
    }
    constexpr int kLift = 200;
    const long double lifted = std::ldexp(exact, kLift);
    const double rounded = &result_ == &kSingle ? static_cast<float>(lifted) : static_cast<double>(lifted);
    const double smallest =
        &result_ == &kSingle ? std::numeric_limits<float>::min() : std::numeric_limits<double>::min();
    return std::abs(rounded) < std::ldexp(smallest, kLift);
}

double FloatUnit::DivisionFixup(const AluLane& lane) const {
    double quotient = source_.Value(lane.a), denominator = Source(lane.b), numerator = Source(lane.c);
    auto isOrdinary = [](double value) { return std::isfinite(value) && value != 0; };
    bool underflows = source_.ExponentField(lane.c) - source_.ExponentField(lane.b) <
                      -source_.bias - static_cast<int>(source_.mantissaBits);
    // The host's division knows these cases, and how each rounding mode ends them.
    if (!isOrdinary(denominator) || !isOrdinary(numerator) || underflows) {
        return numerator / denominator;
    }
    double sign = std::signbit(numerator) != std::signbit(denominator) ? -1 : 1;
    volatile double overflowing = sign * kDouble.Largest();
    return std::isfinite(quotient) ? std::copysign(quotient, sign) : overflowing * 2;
}

}  // namespace yub::sim
