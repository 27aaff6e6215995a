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

// A run of words, from the least to the most, none across the sign bit.
struct Run {
    uint32_t least;
    uint32_t most;
};
using Runs = std::vector<Run>;

void AddRun(Runs& runs, uint32_t least, uint32_t most) {
    constexpr uint32_t kSign = 0x80000000;
    if (least < kSign && most >= kSign) {
        runs.push_back({least, kSign - 1});
        least = kSign;
    }
    runs.push_back({least, most});
}

// The float at `value` or past it, away from zero where `outward` (else toward it), flushed to the zero of its sign.
float FloatPast(double value, bool outward) {
    constexpr double kOverflow = 0x1.ffffffp127;
    float rounded = std::abs(value) >= kOverflow ? std::copysign(INFINITY, value) : static_cast<float>(value);
    if (std::abs(double{rounded}) != std::abs(value) && (std::abs(double{rounded}) < std::abs(value)) == outward) {
        rounded = std::nextafter(rounded, outward == (value > 0) ? INFINITY : -INFINITY);
    }
    return std::abs(rounded) < FLT_MIN ? std::copysign(0.0f, static_cast<float>(value)) : rounded;
}

// The words of the floats of an interval, denormals and both zeros included where it reaches below 2^-126.
void AddFloatWords(Runs& runs, const Value& value) {
    const double centre = value.AsFloat();
    const double low = std::max(centre - value.error, double{value.lowest});
    const double high = std::min(centre + value.error, double{value.highest});
    const auto magnitudes = [&](double from, double to, uint32_t sign) {
        const uint32_t least = from < FLT_MIN ? 0 : std::bit_cast<uint32_t>(FloatPast(from, false));
        const uint32_t most = to < FLT_MIN ? 0x007FFFFF : std::bit_cast<uint32_t>(FloatPast(to, true));
        AddRun(runs, sign | least, sign | std::max(least, most));
    };
    if (high >= 0) {
        magnitudes(std::max(low, 0.0), high, 0);
    }
    if (low < 0 || (low == 0 && std::signbit(low)) || low < FLT_MIN) {
        magnitudes(std::max(-high, 0.0), std::max(-low, 0.0), 0x80000000);
    }
}

// The words that a word of a double (or an integer) may be, as runs: of each piece that covers it (a sign of what
// Direct3D leaves undefined, one of two words), or every word where no run holds the piece.
Runs RunsOf(const Value& word) {
    Runs runs;
    const Value::Covering covering = Value::Pieces(word, false);
    for (const Value& piece : std::span(covering.pieces).first(covering.count)) {
        if (piece.IsKnown()) {
            AddRun(runs, piece.bits, piece.bits);
        } else if (piece.kind == Value::Kind::LowOfDouble) {
            AddRun(runs, piece.Least(), piece.Most());
        } else if (piece.kind == Value::Kind::Bits && !std::isnan(piece.AsFloat())) {
            AddFloatWords(runs, piece);
        } else {
            AddRun(runs, 0, UINT32_MAX);
        }
    }
    return runs;
}

// The doubles of one sign that a run of high words makes with every low word: an interval of numbers, and the
// infinity and the NaNs that its patterns reach.
struct DoubleRun {
    bool isNegative = false;
    std::optional<std::pair<double, double>> numbers;  // The least and the most.
    bool hasInfinity = false;
    bool hasNan = false;
};

std::vector<DoubleRun> DoubleRunsOf(const Pair& pair) {
    uint32_t lowLeast = UINT32_MAX;
    uint32_t lowMost = 0;
    for (const Run& run : RunsOf(pair[0])) {
        lowLeast = std::min(lowLeast, run.least);
        lowMost = std::max(lowMost, run.most);
    }
    // A high word whose sign a modifier fixed is of a double of that sign, or of a NaN, whatever float NaN it is.
    const std::optional<bool> sign = pair[1].FixedSign();
    const Runs highs = sign ? Runs{*sign ? Run{0x80000000, UINT32_MAX} : Run{0, 0x7FFFFFFF}} : RunsOf(pair[1]);
    std::vector<DoubleRun> doubles;
    for (const Run& high : highs) {
        const uint64_t first = Join64(lowLeast, high.least);
        const uint64_t last = Join64(lowMost, high.most);
        DoubleRun run{.isNegative = (high.least >> 31) != 0};
        const uint64_t infinity = (run.isNegative ? uint64_t{1} << 63 : 0) | 0x7FF0000000000000;
        run.hasInfinity = first <= infinity && infinity <= last;
        run.hasNan = last > infinity;
        if (first < infinity) {
            const double nearest = std::bit_cast<double>(first);
            const double farthest = std::bit_cast<double>(std::min(last, infinity - 1));
            run.numbers = run.isNegative ? std::pair(farthest, nearest) : std::pair(nearest, farthest);
        }
        doubles.push_back(run);
    }
    return doubles;
}

// The words of the doubles from `low` to `high`, of one sign: the high words between theirs, and the low words with
// the bits `lowZeros` clear (the bits of the mantissa past those that the doubles' source has).
Pair DoublesBetween(double low, double high, uint32_t lowZeros) {
    const uint64_t lowBits = std::bit_cast<uint64_t>(low);
    const uint64_t highBits = std::bit_cast<uint64_t>(high);
    const uint64_t first = std::min(lowBits, highBits);
    const uint64_t last = std::max(lowBits, highBits);
    if (first == last) {
        return {Low32(first), High32(first)};
    }
    if (High32(first) == High32(last)) {
        return {Value::Integers(Low32(first), Low32(last), lowZeros), High32(first)};
    }
    return {Value::Integers(0, UINT32_MAX, lowZeros), Value::Integers(High32(first), High32(last))};
}

// Of each word, the least value that holds it in all of `each`; what Unheld gives where no kind does.
Pair HullOfPairs(std::span<const Pair> each) {
    std::array<std::vector<Value>, 2> words;
    for (const Pair& pair : each) {
        words[0].push_back(pair[0]);
        words[1].push_back(pair[1]);
    }
    return {Value::Hull(words[0]), Value::Hull(words[1])};
}

}  // namespace

Value SaturatedDoubleLow() {
    return {Value::kDoubleNanLowMark + 1, Value::Kind::Lost};
}

const Value& SaturatedDoubleHigh() {
    // The high words from +0's to 1.0's, read as floats from +0 to 1.875, denormals included; and -0's.
    static const Value kHigh = [] {
        Value high = Value::Float(0.9375f, 0.9375);
        high.lowest = -0.0f;
        high.highest = 1.875f;
        high.mayKeepDenormal = true;
        return high;
    }();
    return kHigh;
}

namespace {

// A double clamped to 0 and 1 (a NaN to 0): where the run does not know the pair, a double from +0 to 1 or -0, whose
// two words are tied (SaturatedDoubleHigh).
Pair Saturated(const Pair& pair) {
    if (!IsDetermined(pair)) {
        return {SaturatedDoubleLow(), SaturatedDoubleHigh()};
    }
    double value = ToDouble(pair);
    return value == 0 ? Pair{0u, Value::Float(0, real::kTiny)} : FromDouble(value > 0 ? std::min(value, 1.0) : 0);
}

Pair Widened(Opcode opcode, const Value& a) {
    if (!a.IsKnown() && !(opcode == FtoD && a.kind == Value::Kind::AnyNan)) {
        return {};  // WidenedFromRuns.
    }
    switch (opcode) {
    case ItoD: return FromDouble(static_cast<int32_t>(a.bits));
    case UtoD: return FromDouble(a.bits);
    default: return std::fpclassify(a.AsFloat()) == FP_SUBNORMAL ? Pair() : FromDouble(a.AsFloat());
    }
}

// The bits of a double's low word that every integer of magnitude up to `most` leaves clear: those of the mantissa
// below its 32 bits.
uint32_t LowZerosOfIntegers(uint64_t most) {
    const int past = 53 - std::bit_width(most);
    return past >= 32 ? ~0u : (1u << past) - 1;
}

// A conversion to a double of what the run holds only as several words or a float interval (or what Direct3D leaves
// undefined): the doubles of each word, between the ends of each run of them. A float's double has the low 29 bits
// of its mantissa clear, an integer's those below its own bits.
Pair WidenedFromRuns(Opcode opcode, const Value& a) {
    std::vector<Pair> each;
    if (opcode != FtoD) {
        for (const Run& run : RunsOf(a)) {
            const bool isSigned = opcode == ItoD && (run.least >> 31) != 0;
            const auto number = [&](uint32_t word) {
                return isSigned ? static_cast<double>(static_cast<int32_t>(word)) : static_cast<double>(word);
            };
            const double least = number(run.least);
            const double most = number(run.most);
            each.push_back(DoublesBetween(
                least, most, LowZerosOfIntegers(static_cast<uint64_t>(std::max(std::abs(least), std::abs(most))))));
        }
        return HullOfPairs(each);
    }
    if (a.kind == Value::Kind::Undefined) {
        // A NaN, or a float's number with the sign that a modifier fixed.
        return {Value::DoubleOfAnyFloatLow(), Value::DoubleOfAnyFloatHigh(a.FixedSign())};
    }
    constexpr uint32_t kFloatLowZeros = 0x1FFFFFFF;
    const Value::Covering covering = Value::Pieces(a, true);
    for (const Value& piece : std::span(covering.pieces).first(covering.count)) {
        const Value floats = real::AsFloats(piece);
        if (floats.IsKnown() || floats.kind != Value::Kind::Bits || std::isnan(floats.AsFloat())) {
            each.push_back(Widened(opcode, floats));
            continue;
        }
        // Denormals as they are, or flushed to the zero of their sign.
        const double centre = floats.AsFloat();
        double low = std::max(centre - floats.error, double{floats.lowest});
        double high = std::min(centre + floats.error, double{floats.highest});
        low = std::abs(low) < FLT_MIN ? std::copysign(0.0, low) : low;
        high = std::abs(high) < FLT_MIN ? std::copysign(0.0, high) : high;
        if (!std::signbit(high)) {
            each.push_back(DoublesBetween(std::signbit(low) ? 0.0 : low, high, kFloatLowZeros));
        }
        if (std::signbit(low)) {
            each.push_back(DoublesBetween(low, std::signbit(high) ? high : -0.0, kFloatLowZeros));
        }
    }
    return HullOfPairs(each);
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

// A conversion from a double that the run does not know: the conversions of the ends of each run of doubles that its
// words may make, and of the infinities and NaNs that they reach. A float keeps the double's sign, a NaN too.
Value NarrowedFromRuns(Opcode opcode, const Pair& pair) {
    const std::vector<DoubleRun> runs = DoubleRunsOf(pair);
    if (opcode == DtoF) {
        float least = INFINITY;
        float most = -INFINITY;
        bool hasNan = false;
        for (const DoubleRun& run : runs) {
            if (run.numbers) {
                least = std::min(least, FloatPast(run.numbers->first, run.isNegative));
                most = std::max(most, FloatPast(run.numbers->second, !run.isNegative));
            }
            if (run.hasInfinity) {
                (run.isNegative ? least : most) = run.isNegative ? -INFINITY : INFINITY;
            }
            hasNan |= run.hasNan;
        }
        const bool isOneSign =
            std::ranges::all_of(runs, [&](const DoubleRun& run) { return run.isNegative == runs[0].isNegative; });
        if (hasNan) {
            return least > most ? Value::Nan()
                   : isOneSign  ? Value::OfSign(runs[0].isNegative)
                                : Value::FloatOfAnyDouble();
        }
        return least > most ? Value() : real::FloatsBetween(least, most);
    }
    std::vector<Value> each;
    const auto converted = [&](double value) { return Narrowed(opcode, value, 0).bits; };
    for (const DoubleRun& run : runs) {
        if (run.numbers) {
            const uint32_t least = converted(run.numbers->first);
            const uint32_t most = converted(run.numbers->second);
            // The integers between, as words: of a signed range across zero, the negative ones apart.
            if (opcode == DtoI && static_cast<int32_t>(least) < 0 && static_cast<int32_t>(most) >= 0) {
                each.push_back(Value::Integers(least, UINT32_MAX));
                each.push_back(Value::Integers(0, most));
            } else {
                each.push_back(Value::Integers(least, most));
            }
        }
        if (run.hasInfinity) {
            each.push_back(converted(run.isNegative ? -INFINITY : INFINITY));
        }
        if (run.hasNan) {
            each.push_back(0u);
        }
    }
    return Value::Hull(each);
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
    case UtoD: {
        const Value& a = sources[0][index];
        return a.IsKnown() || (opcode == FtoD && a.kind == Value::Kind::AnyNan) ? Widened(opcode, a)
                                                                                : WidenedFromRuns(opcode, a);
    }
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
            const Value narrowed = isDetermined ? Narrowed(opcode, x[0], x[1])
                                   : !compares  ? NarrowedFromRuns(opcode, PairOf(sources[0], nth))
                                   : ReadsUndefined(opcode, sources, nth) ? Value::EitherWord(0, ~0u)
                                                                          : Value();
            result[component] = held(narrowed, nth);
            ++nth;
        } else if (component % 2 == 0) {
            const Pair pair = WideResult(opcode, sources, component / 2);
            const Pair words = saturate ? Saturated(pair) : pair;
            result[component] = held(words[0], component / 2);
            result[component + 1] = held(words[1], component / 2);
            ++nth;
        }
    }
    return result;
}

}  // namespace yub::test::reference
