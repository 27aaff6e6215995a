#include "tests/support/reference/value.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

namespace yub::test::reference {
namespace {

double Flushed(double value) {
    return std::abs(value) < FLT_MIN ? std::copysign(0.0, value) : value;
}

float Nearest(double value) {
    constexpr double kOverflow = 0x1.ffffffp127;
    return std::abs(value) >= kOverflow ? std::copysign(INFINITY, value) : static_cast<float>(value);
}

double Ulp(float value) {
    return std::ldexp(1.0, std::ilogb(std::max(std::abs(value), FLT_MIN)) - 23);
}

}  // namespace

bool Value::IsKnown() const {
    if (kind != Kind::Bits || error == 0) {
        return kind == Kind::Bits;
    }
    return AsFloat() != 0 && error < std::abs(AsFloat() - std::nextafter(AsFloat(), 0.0f));
}

bool Value::Allows(uint32_t actual) const {
    double actualFloat = std::bit_cast<float>(actual);
    switch (kind) {
    case Kind::Undefined:
    case Kind::MappedStatus: return true;
    case Kind::AnyNan: return std::isnan(actualFloat);
    case Kind::LowOfDouble: return std::abs(static_cast<double>(actual) - bits) <= error;
    default: return actual == bits || (error > 0 && std::abs(actualFloat - AsFloat()) <= error);
    }
}

std::string Value::ToString() const {
    if (kind == Kind::Undefined || kind == Kind::AnyNan) {
        return kind == Kind::AnyNan ? "NaN" : "undefined";
    }
    char text[80];
    std::snprintf(text, sizeof text, error > 0 ? "0x%08x (%.9g +- %.3g)" : "0x%08x (%.9g)", bits, AsFloat(), error);
    return text;
}

namespace real {

Range RangeOf(const Value& value) {
    double centre = Flushed(value.AsFloat());
    if (value.error == 0) {
        return {centre, centre, centre};
    }
    return {centre, centre - value.error, centre + value.error};
}

Value Apply(std::initializer_list<Value> operands, const std::function<double(const double*)>& function,
            Tolerance tolerance) {
    std::vector<Range> ranges;
    std::vector<double> point;
    for (const Value& operand : operands) {
        if (operand.kind != Value::Kind::Bits && operand.kind != Value::Kind::AnyNan) {
            return {};
        }
        point.push_back(ranges.emplace_back(RangeOf(operand)).centre);
    }
    double truth = function(point.data());
    float rounded = Nearest(truth);

    double spread = 0;
    for (unsigned corner = 0; corner < 1u << ranges.size(); ++corner) {
        for (size_t i = 0; i < ranges.size(); ++i) {
            point[i] = (corner >> i) & 1 ? ranges[i].high : ranges[i].low;
        }
        double other = function(point.data());
        if (std::isfinite(rounded) ? !std::isfinite(Nearest(other))
                                   : Nearest(other) != rounded && !(std::isnan(other) && std::isnan(rounded))) {
            return {};
        }
        spread = std::max(spread, std::abs(other - truth));
    }
    if (!std::isfinite(rounded)) {
        return std::isnan(rounded) ? Value::Nan() : Value::Float(rounded);
    }

    // Even a correctly rounded result keeps its rounding error, because the next operation may be fused with it.
    double freedom = spread + tolerance.absolute + tolerance.relative * std::abs(truth);
    double error = freedom + std::abs(truth - rounded);
    if (freedom > 0) {
        error += Ulp(Nearest(std::abs(truth) + freedom)) / 2;
    }
    if (truth != 0 && std::abs(truth) - freedom < FLT_MIN) {
        error += kTiny;
    }
    return std::abs(truth) + error > FLT_MAX ? Value() : Value::Float(Flushed(rounded), error);
}

Value Add(const Value& a, const Value& b) {
    return Apply({a, b}, [](const double* x) { return x[0] + x[1]; });
}

Value Multiply(const Value& a, const Value& b) {
    Value product = Apply({a, b}, [](const double* x) { return x[0] * x[1]; });
    bool signIsFree = (a.error > 0 && RangeOf(a).Contains(0)) || (b.error > 0 && RangeOf(b).Contains(0));
    return signIsFree ? WithEitherZero(product) : product;
}

Value Saturate(const Value& value) {
    return WithEitherZero(Apply({value}, [](const double* x) { return std::fmin(std::fmax(x[0], 0), 1); }));
}

Value WithEitherZero(Value value) {
    if (value.kind == Value::Kind::Bits && value.AsFloat() == 0) {
        value.error = std::max(value.error, kTiny);
    }
    return value;
}

float HalfToFloat(uint32_t half) {
    int exponent = (half >> 10) & 31;
    int fraction = half & 1023;
    float magnitude = exponent == 31  ? (fraction ? NAN : INFINITY)
                      : exponent == 0 ? std::ldexp(static_cast<float>(fraction), -24)
                                      : std::ldexp(static_cast<float>(1024 + fraction), exponent - 25);
    return half & 0x8000 ? -magnitude : magnitude;
}

uint32_t FloatToHalf(float value) {
    uint32_t sign = std::signbit(value) ? 0x8000 : 0;
    if (!std::isfinite(value)) {
        return sign | (std::isnan(value) ? 0x7E00 : 0x7C00);
    }
    float magnitude = std::min(std::abs(value), 65504.0f);
    int exponent = std::ilogb(std::max(magnitude, 0x1p-14f));
    return sign | (((exponent + 14) << 10) + static_cast<uint32_t>(std::ldexp(magnitude, 10 - exponent)));
}

}  // namespace real
}  // namespace yub::test::reference
