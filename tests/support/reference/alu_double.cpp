#include <algorithm>
#include <cfloat>
#include <cmath>

#include "tests/support/reference/alu.h"

namespace yub::test::reference {
namespace {

using dxbc::Opcode;
using enum dxbc::Opcode;

// A double lies in components xy or zw, the low word first.
using Pair = std::array<Value, 2>;

Pair PairOf(const Vec4& vector, unsigned index) {
    return {vector[2 * index], vector[2 * index + 1]};
}

// A high word that is a float NaN need not make the double one: its exponent's low three bits may be any.
bool IsDetermined(const Pair& pair) {
    return pair[1].IsDoubleNanHigh() || (pair[0].IsKnown() && pair[1].IsKnown());
}

double ToDouble(const Pair& pair) {
    return pair[1].IsDoubleNanHigh() ? NAN : std::bit_cast<double>(Join64(pair[0].bits, pair[1].bits));
}

Pair FromDouble(double value, uint32_t ulps = 0) {
    auto bits = std::bit_cast<uint64_t>(value);
    if (std::isnan(value)) {
        return {Value::DoubleNanLow(), Value::DoubleNanHigh()};
    }
    if (ulps == 0 || value == 0 || std::isinf(value)) {
        return {Low32(bits), High32(bits)};
    }
    if (High32(bits - ulps) != High32(bits + ulps)) {
        return {Value(), Value(High32(bits), Value::Kind::LowOfDouble, 1)};
    }
    return {Value(Low32(bits), Value::Kind::LowOfDouble, ulps), High32(bits)};
}

// With `ofUndefined`, where the pair is computed from what Direct3D leaves undefined.
Pair Saturated(const Pair& pair, bool ofUndefined) {
    if (!IsDetermined(pair)) {
        // A double from +0 to 1, or -0: its high word is one of those from 0 to 1.0's, or -0's, and its low word any.
        constexpr uint32_t kNegativeZero = 0x80000000;
        return ofUndefined ? Pair{Value::Integers(0, UINT32_MAX), Value::Integers(0, kNegativeZero)} : Pair();
    }
    double value = ToDouble(pair);
    return value == 0 ? Pair{0u, Value::Float(0, real::kTiny)} : FromDouble(value > 0 ? std::min(value, 1.0) : 0);
}

Pair Widened(Opcode opcode, const Value& a) {
    if (!a.IsKnown() && !(opcode == FtoD && a.kind == Value::Kind::AnyNan)) {
        return {};
    }
    switch (opcode) {
    case ItoD: return FromDouble(static_cast<int32_t>(a.bits));
    case UtoD: return FromDouble(a.bits);
    default: return std::fpclassify(a.AsFloat()) == FP_SUBNORMAL ? Pair() : FromDouble(a.AsFloat());
    }
}

Pair Arithmetic(Opcode opcode, double a, double b, double c) {
    switch (opcode) {
    case DAdd: return FromDouble(a + b);
    case DMul: return FromDouble(a * b);
    case DFma: return FromDouble(std::fma(a, b, c));
    case DDiv: return FromDouble(a / b);
    case DRcp: return FromDouble(1 / a, 1);
    default:
        if (a == 0 && b == 0) {
            return {0u, Value::Float(0, real::kTiny)};
        }
        return FromDouble(opcode == DMax ? std::fmax(a, b) : std::fmin(a, b));
    }
}

Value Narrowed(Opcode opcode, double a, double b) {
    auto integer = [&](double lowest, double highest) {
        return std::isnan(a) ? 0 : static_cast<uint32_t>(static_cast<int64_t>(std::clamp(a, lowest, highest)));
    };
    switch (opcode) {
    case DEq: return Value::Bool(a == b);
    case DNe: return Value::Bool(a != b);
    case DGe: return Value::Bool(a >= b);
    case DLt: return Value::Bool(a < b);
    case DtoI: return integer(INT32_MIN, INT32_MAX);
    case DtoU: return integer(0, UINT32_MAX);
    default: return real::Apply({}, [=](const double*) { return a; });
    }
}

bool HasNarrowResult(Opcode opcode) {
    return (opcode >= DEq && opcode <= DNe) || opcode == DtoF || opcode == DtoI || opcode == DtoU;
}

// The sources' doubles at `index`; false if one is not determined.
bool ReadDoubles(std::span<const Vec4> sources, unsigned index, std::array<double, 3>& doubles) {
    std::ranges::transform(sources, doubles.begin(), [&](const Vec4& v) { return ToDouble(PairOf(v, index)); });
    return std::ranges::all_of(sources, [&](const Vec4& v) { return IsDetermined(PairOf(v, index)); });
}

// The maximum (or the minimum) of what Direct3D leaves undefined and a known double `bound`: a double from the bound
// up (or down), or the bound itself for a NaN. The high word is held as the range of words that such doubles have,
// where it is one range; the low word is any.
Pair BeyondBound(double bound, bool maximum) {
    const uint32_t high = High32(std::bit_cast<uint64_t>(bound));
    const bool isNegative = std::signbit(bound);
    constexpr uint32_t kPositiveInfinity = 0x7FF00000;
    constexpr uint32_t kNegativeInfinity = 0xFFF00000;
    // A bound that is a zero (or a denormal, which may be flushed to one) gives a zero of either sign.
    if (std::abs(bound) < DBL_MIN) {
        return {Value::Integers(0, UINT32_MAX), Value::Integers(0, maximum ? 0x80000000 : kNegativeInfinity)};
    }
    // Upward from a positive bound to +infinity, or downward from a negative one to -infinity, the words rise; past a
    // zero the doubles of the other sign come in too, whose words lie below the bound's or above it.
    const Value word =
        maximum ? (isNegative ? Value::Integers(0, high) : Value::Integers(high, kPositiveInfinity))
                : (isNegative ? Value::Integers(high, kNegativeInfinity) : Value::Integers(0, kNegativeInfinity));
    return {Value::Integers(0, UINT32_MAX), word};
}

// `index` is the double's place in the register, 0 for xy and 1 for zw. A source of one word per double
// (a conversion's, or the condition of dmovc) gives the double at place n its swizzled component n, whether
// or not the other double is written.
Pair WideResult(Opcode opcode, std::span<const Vec4> sources, unsigned index) {
    switch (opcode) {
    case DMov: return PairOf(sources[0], index);
    case DMovC: {
        Pair a = PairOf(sources[1], index);
        Pair b = PairOf(sources[2], index);
        return {Select(sources[0][index], a[0], b[0]), Select(sources[0][index], a[1], b[1])};
    }
    case FtoD:
    case ItoD:
    case UtoD: return Widened(opcode, sources[0][index]);
    default:
        std::array<double, 3> x{};
        if (ReadDoubles(sources, index, x)) {
            return Arithmetic(opcode, x[0], x[1], x[2]);
        }
        if (opcode == DMax || opcode == DMin) {
            for (unsigned known = 0; known < 2; ++known) {
                const Pair other = PairOf(sources[1 - known], index);
                const bool isUndefined =
                    std::ranges::any_of(other, [](const Value& word) { return word.kind == Value::Kind::Undefined; });
                if (isUndefined && IsDetermined(PairOf(sources[known], index)) && !std::isnan(x[known])) {
                    return BeyondBound(x[known], opcode == DMax);
                }
            }
        }
        return {};
    }
}

// Whether a word that the result at `index` reads is undefined: a word of each double source at that place, or the
// component of a source of one word per double. dmovc's condition only chooses between its doubles.
bool ReadsUndefined(Opcode opcode, std::span<const Vec4> sources, unsigned index) {
    const bool readsWords = opcode == FtoD || opcode == ItoD || opcode == UtoD;
    for (size_t s = opcode == DMovC ? 1 : 0; s < sources.size(); ++s) {
        const auto read =
            readsWords ? std::span(sources[s]).subspan(index, 1) : std::span(sources[s]).subspan(2 * index, 2);
        if (std::ranges::any_of(read, [](const Value& word) { return word.kind == Value::Kind::Undefined; })) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsDoubleOpcode(Opcode opcode) {
    return (opcode >= DAdd && opcode <= FtoD) || (opcode >= DDiv && opcode <= UtoD && opcode != Msad);
}

Vec4 EvaluateDouble(Opcode opcode, std::span<const Vec4> sources, uint32_t writeMask, bool saturate) {
    // What the run cannot hold of defined operands is a set it lost; of an undefined one, undefined too.
    const auto held = [&](const Value& word, unsigned index) {
        return word.kind == Value::Kind::Undefined && !ReadsUndefined(opcode, sources, index) ? Value::Lost() : word;
    };
    Vec4 result;
    unsigned nth = 0;
    for (unsigned component = 0; component < 4 && nth < 2; ++component) {
        if (!TestBit(writeMask, component)) {
            continue;
        }
        if (HasNarrowResult(opcode)) {
            std::array<double, 3> x{};
            const bool isDetermined = ReadDoubles(sources, nth, x);
            // A comparison of what Direct3D leaves undefined is still true or false.
            const bool compares = opcode != DtoF && opcode != DtoI && opcode != DtoU;
            const Value open = compares && ReadsUndefined(opcode, sources, nth) ? Value::EitherWord(0, ~0u) : Value();
            result[component] = held(isDetermined ? Narrowed(opcode, x[0], x[1]) : open, nth);
            ++nth;
        } else if (component % 2 == 0) {
            const Pair pair = WideResult(opcode, sources, component / 2);
            const Pair words = saturate ? Saturated(pair, ReadsUndefined(opcode, sources, component / 2)) : pair;
            result[component] = held(words[0], component / 2);
            result[component + 1] = held(words[1], component / 2);
            ++nth;
        }
    }
    return result;
}

}  // namespace yub::test::reference
