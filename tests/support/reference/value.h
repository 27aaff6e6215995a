#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace yub::test::reference {

// One 32-bit result, with the freedom that Direct3D leaves an implementation in computing it. The freedom is carried
// through every later operation, so a comparison is as tight as the rules allow and never raises a false alarm.
struct Value {
    enum class Kind : uint8_t {
        Undefined,  // Any bits will do.
        Bits,       // These bits, or a float within `error` of them.
        AnyNan,
        LowOfDouble,   // An integer within `error` of these bits.
        MappedStatus,  // Any bits, but check_access_mapped finds them true.
    };

    uint32_t bits = 0;
    Kind kind = Kind::Undefined;
    double error = 0;

    constexpr Value() = default;
    constexpr Value(uint32_t exact) : bits(exact), kind(Kind::Bits) {}
    constexpr Value(uint32_t centre, Kind freedom, double bound = 0) : bits(centre), kind(freedom), error(bound) {}
    static Value Float(float value, double error = 0) { return {std::bit_cast<uint32_t>(value), Kind::Bits, error}; }
    static Value Bool(bool value) { return value ? ~0u : 0u; }
    static Value Nan() { return {0x7FC00000, Kind::AnyNan}; }

    float AsFloat() const { return std::bit_cast<float>(bits); }
    // Whether just one bit pattern is allowed.
    bool IsKnown() const;
    bool Allows(uint32_t actual) const;
    std::string ToString() const;

    bool operator==(const Value&) const = default;
};

using Vec4 = std::array<Value, 4>;

// Arithmetic on 32-bit floats under Direct3D's rules: denormals flush to zero on the way in and out.
namespace real {

// The freedom of a result that may be a zero of either sign, or a denormal that was not flushed.
constexpr double kTiny = 0x1p-126;

// The floats that an operand may be.
struct Range {
    double centre;
    double low;
    double high;

    bool Contains(double value) const { return low <= value && value <= high; }
};
Range RangeOf(const Value& value);

// How far an implementation may stray from the true result, on top of rounding to the nearest float.
struct Tolerance {
    double relative = 0;
    double absolute = 0;
};

// `function` must be monotonic in each operand over that operand's range.
Value Apply(std::initializer_list<Value> operands, const std::function<double(const double*)>& function,
            Tolerance tolerance = {});

Value Add(const Value& a, const Value& b);
Value Multiply(const Value& a, const Value& b);
Value Saturate(const Value& value);
// Lets a result that is zero have either sign.
Value WithEitherZero(Value value);

float HalfToFloat(uint32_t half);
// Rounds toward zero, so that no finite float becomes an infinity.
uint32_t FloatToHalf(float value);

}  // namespace real
}  // namespace yub::test::reference
