#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "sim/gpu/alu/float_unit.h"

namespace yub::sim {
namespace {

// The power of two by which the operands of a division are moved.
int ScaleStep(const FloatFormat& format) {
    return &format == &kDouble ? 128 : 64;
}

// An unsigned integer of 128 bits, as two halves, for the exact sum of a product of two doubles and a third.
struct Wide {
    uint64_t high = 0, low = 0;

    int Bits() const { return high ? 128 - std::countl_zero(high) : 64 - std::countl_zero(low); }
    bool operator<(const Wide& other) const { return high != other.high ? high < other.high : low < other.low; }
};

Wide ShiftLeft(Wide v, int n) {
    if (n == 0) {
        return v;
    }
    return n >= 64 ? Wide{v.low << (n - 64), 0} : Wide{v.high << n | v.low >> (64 - n), v.low << n};
}

// Shifts right, and tells in `sticky` whether a bit that was set fell off.
Wide ShiftRight(Wide v, int n, bool& sticky) {
    if (n == 0) {
        return v;
    }
    if (n >= 128) {
        sticky |= v.high || v.low;
        return {};
    }
    if (n >= 64) {
        sticky |= v.low || (n > 64 && v.high << (128 - n));
        return {0, n == 64 ? v.high : v.high >> (n - 64)};
    }
    sticky |= v.low << (64 - n) != 0;
    return {v.high >> n, v.low >> n | v.high << (64 - n)};
}

Wide Add(Wide a, Wide b) {
    const uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low), low};
}

Wide Subtract(Wide a, Wide b) {
    return {a.high - b.high - (a.low < b.low), a.low - b.low};
}

Wide Multiply(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32, b0 = b & 0xFFFFFFFF, b1 = b >> 32;
    const uint64_t middle = a1 * b0 + (a0 * b0 >> 32);
    const uint64_t cross = a0 * b1 + (middle & 0xFFFFFFFF);
    return {a1 * b1 + (middle >> 32) + (cross >> 32), a * b};
}

// A finite double as an integer of 53 bits at most, times 2 to `exponent`.
uint64_t Significand(double v, int& exponent) {
    int binary = 0;
    const double fraction = std::frexp(std::abs(v), &binary);
    exponent = binary - 53;
    return static_cast<uint64_t>(std::ldexp(fraction, 53));
}

// x * y + z rounded to odd at the precision of a long double: an inexact result is given an odd last place, so that
// rounding it again to a double or a single is as good as rounding once. The sum is taken exactly with integers,
// since the host's fused operation of long doubles is not always exact (the MinGW run time's rounds twice). Zero if
// the sum is exactly 0.
long double FusedMultiplyAddToOdd(double x, double y, double z) {
    constexpr int kDigits = std::numeric_limits<long double>::digits;
    static_assert(kDigits >= std::numeric_limits<double>::digits + 2 && kDigits <= 64);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        return std::fma(x, y, z);
    }
    int productExponent = 0, yExponent = 0, addendExponent = 0;
    Wide product = Multiply(x == 0 ? 0 : Significand(x, productExponent), y == 0 ? 0 : Significand(y, yExponent));
    productExponent += yExponent;
    Wide addend{0, z == 0 ? 0 : Significand(z, addendExponent)};
    const bool productNegative = std::signbit(x) != std::signbit(y), addendNegative = std::signbit(z);
    if (!product.low && !product.high) {
        productExponent = addendExponent;
    } else if (!addend.low) {
        addendExponent = productExponent;
    }
    // The term of the greater exponent is moved up as far as 126 bits allow, the other down to the same exponent.
    const bool productFirst = productExponent >= addendExponent;
    Wide& first = productFirst ? product : addend;
    Wide& second = productFirst ? addend : product;
    int exponent = productFirst ? productExponent : addendExponent;
    int apart = exponent - (productFirst ? addendExponent : productExponent);
    const int up = std::min(apart, 126 - first.Bits());
    first = ShiftLeft(first, up);
    exponent -= up;
    apart -= up;
    bool sticky = false;
    second = ShiftRight(second, apart, sticky);
    Wide sum;
    bool negative = productNegative;
    if (productNegative == addendNegative) {
        sum = Add(product, addend);
    } else {
        const bool productLarger = addend < product;
        negative = productLarger ? productNegative : addendNegative;
        // What fell off the second term makes the difference smaller than that of the bits kept.
        const bool secondLarger = productLarger != productFirst;
        sum = secondLarger ? Subtract(second, first) : Subtract(first, second);
        if (sticky && !secondLarger) {
            sum = Subtract(sum, Wide{0, 1});
        }
    }
    if (!sum.low && !sum.high && !sticky) {
        return 0;
    }
    const int extra = std::max(sum.Bits() - kDigits, 0);
    sum = ShiftRight(sum, extra, sticky);
    const uint64_t digits = sum.low | (sticky ? 1 : 0);
    const long double magnitude = std::ldexp(static_cast<long double>(digits), exponent + extra);
    return negative ? -magnitude : magnitude;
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
