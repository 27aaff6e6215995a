#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace yub::test::reference {

// One 32-bit result, with the freedom that Direct3D leaves an implementation in computing it. The freedom is carried
// through every later operation, so a comparison is as tight as the rules allow and never raises a false alarm.
struct Value {
    enum class Kind : uint8_t {
        // Any bits will do: Direct3D leaves the result undefined. Of a sign modifier's result (OfSign), any NaN or
        // any other word of the sign that the modifier fixed.
        Undefined,
        Bits,  // These bits, or a float within `error` of them.
        // Any float NaN; where `bits` has a double's exponent all ones (IsDoubleNanHigh), only the high word of a
        // double NaN, which is a float NaN too. The two words of the double must leave its mantissa other than zero,
        // which a comparison of its low word (DoubleNanLow) just before checks (TexelChoiceCheck).
        AnyNan,
        LowOfDouble,   // An integer from `bits` - floor(`error`) to `bits` + ceil(`error`).
        MappedStatus,  // Any bits, but check_access_mapped finds them true.
        AnyHalfNan,    // A half-precision NaN in the low 16 bits, the others clear.
        // An AnyHalfNan word (a denormal, read as a float) through a sign modifier: a half NaN in the low 16 bits
        // and the sign bit `bits`, or the zero of that sign that flushing the denormal gives.
        ModifiedHalfNan,
        // An infinity or a NaN, of those that `bits` holds: bit 0 +infinity, bit 1 -infinity, bit 2 any NaN (an
        // infinity times what may be zero, say).
        NonFinite,
        // Any bits will do as far as the run can tell, but the value stands for a set that it cannot hold (an
        // integer operation on inexact bits, say): no word that the GPU read for it may be taken as shown to be one.
        // Where `lowest` or `highest` is not infinite, every word of the set is a number within them (a minimum or
        // maximum of such a set and a number), which a choice after it may hold.
        Lost,
        // A float at most `lowest` or at least `highest` (a quotient by what may be either sign), flushed: a zero of
        // a sign where a line reaches below 2^-126 on that side, never a denormal, NaN or another float.
        HalfLines,
        // One of a few words (Words() gives them, from 2 to kMostWords), and no other: a comparison of what may be any
        // word, a choice between words by what may be either, or an operation on such a set.
        Words,
    };

    // The most words that a set of words (Kind::Words) holds; more are held as the range or the interval between them.
    static constexpr size_t kMostWords = 4;

    // The exponent's and the mantissa's bits in the high word of a double.
    static constexpr uint32_t kDoubleExponent = 0x7FF00000;
    static constexpr uint32_t kDoubleHighMantissa = 0x000FFFFF;
    // The bits of a Lost value that is the low word of a double NaN.
    static constexpr uint32_t kDoubleNanLowMark = 1;

    uint32_t bits = 0;
    Kind kind = Kind::Undefined;
    // A float within `error` may also be a denormal (a texel, or a denormal source that a modifier may not flush).
    // Otherwise results below 2^-126 are zeros of their sign, and a zero is allowed with the signs that the interval
    // reaches.
    bool mayKeepDenormal = false;
    // Where a sample could read any of several texels: which of its channels this is, as 4 x (its place in the texel
    // choices of the run's bindings) + the channel + 1; 0 for any other value. Every word that holds a channel of one
    // sample must have come from one and the same of its texels.
    uint16_t choice = 0;
    double error = 0;
    // Where a branch has settled which side of a comparison the value lies on, or where the results that the value
    // stands for end. A bound that is a zero admits that zero itself: a `lowest` of -0 admits both zeros, one of +0
    // only +0.
    float lowest = -INFINITY;
    float highest = INFINITY;
    // Of a range of integers (LowOfDouble): the bits that every word of it has clear (`zeros`) and set (`ones`), as
    // a shift, a mask or a field leaves them, beside what its ends say.
    uint32_t zeros = 0;
    uint32_t ones = 0;
    // Of a set of words (Words), from the least up: the first is `bits`, the second the word that `error` holds, and
    // these the third and the fourth, each the same as the one before it where the set has fewer.
    std::array<uint32_t, kMostWords - 2> moreWords{};

    constexpr Value() = default;
    constexpr Value(uint32_t exact) : bits(exact), kind(Kind::Bits) {}
    constexpr Value(uint32_t centre, Kind freedom, double bound = 0) : bits(centre), kind(freedom), error(bound) {}
    static Value Float(float value, double error = 0) { return {std::bit_cast<uint32_t>(value), Kind::Bits, error}; }
    static Value Bool(bool value) { return value ? ~0u : 0u; }
    static Value Nan() { return {0x7FC00000, Kind::AnyNan}; }
    static Value Lost() { return {0, Kind::Lost}; }
    // What Direct3D leaves undefined, with the sign bit that a modifier fixed (`|r|` clears it, `-|r|` sets it):
    // any NaN, or any other word of that sign. It is marked by a bound that is the zero of that sign.
    static Value OfSign(bool negative) {
        Value value;
        (negative ? value.highest : value.lowest) = negative ? -0.0f : 0.0f;
        return value;
    }
    // The sign that an undefined value's words other than NaNs have, where a modifier fixed it.
    std::optional<bool> FixedSign() const {
        if (kind != Kind::Undefined || (lowest != 0 && highest != 0)) {
            return std::nullopt;
        }
        return highest == 0;
    }
    // The float of a double that Direct3D leaves undefined: any word but a denormal, which the conversion flushes.
    // It is what Direct3D leaves undefined all the same, marked by its bits.
    static constexpr uint32_t kFloatOfAnyDoubleMark = 1;
    static Value FloatOfAnyDouble() { return {kFloatOfAnyDoubleMark, Kind::Undefined}; }
    bool IsFloatOfAnyDouble() const { return kind == Kind::Undefined && bits == kFloatOfAnyDoubleMark; }
    // The words of the double of a float that Direct3D leaves undefined (with the sign bit that a modifier fixed in
    // the high one, where it did): a NaN, with any low word, or a float's number, whose low 29 bits of the mantissa
    // are clear, which a comparison of the low word just before the high one checks (TexelChoiceCheck). Each is what
    // Direct3D leaves undefined, marked by its bits.
    static constexpr uint32_t kDoubleOfAnyFloatLowMark = 2;
    static constexpr uint32_t kDoubleOfAnyFloatHighMark = 3;
    static Value DoubleOfAnyFloatLow() { return {kDoubleOfAnyFloatLowMark, Kind::Undefined}; }
    static Value DoubleOfAnyFloatHigh(std::optional<bool> sign) {
        Value high = sign ? OfSign(*sign) : Value();
        high.bits = kDoubleOfAnyFloatHighMark;
        return high;
    }
    bool IsDoubleOfAnyFloatLow() const { return kind == Kind::Undefined && bits == kDoubleOfAnyFloatLowMark; }
    bool IsDoubleOfAnyFloatHigh() const { return kind == Kind::Undefined && bits == kDoubleOfAnyFloatHighMark; }
    // The words of a double NaN, the low one a set that the run does not hold.
    static Value DoubleNanLow() { return {kDoubleNanLowMark, Kind::Lost}; }
    static Value DoubleNanHigh() { return {0x7FF80000, Kind::AnyNan}; }
    bool IsDoubleNanLow() const { return kind == Kind::Lost && bits == kDoubleNanLowMark; }
    bool IsDoubleNanHigh() const { return kind == Kind::AnyNan && (bits & kDoubleExponent) == kDoubleExponent; }
    // A float from `low` to `high` (as FloatsBetween gives them), +infinity or a NaN: the level of detail of a lane
    // whose quad may go any of several ways. It is a lost set, marked by its bits, with the ends in `moreWords`, so
    // that what an operation computes from it is a lost set (a copy, or a choice of it, is the value itself); but a
    // word that the GPU gives for it must be one of those.
    static constexpr uint32_t kFloatsOrNonFiniteMark = 3;
    static Value FloatsOrPositiveInfinityOrNan(float low, float high) {
        Value value = Lost();
        value.bits = kFloatsOrNonFiniteMark;
        value.moreWords = {std::bit_cast<uint32_t>(low), std::bit_cast<uint32_t>(high)};
        return value;
    }
    bool IsFloatsOrNonFinite() const { return kind == Kind::Lost && bits == kFloatsOrNonFiniteMark; }
    // What the run cannot hold of what it computed from `operands`: undefined where one of them is, as an operation on
    // what Direct3D leaves undefined is; else a lost set.
    static Value Unheld(std::span<const Value> operands) {
        return std::ranges::any_of(operands, [](const Value& v) { return v.kind == Kind::Undefined; }) ? Value()
                                                                                                       : Lost();
    }
    static Value Unheld(std::initializer_list<Value> operands) {
        return Unheld(std::span<const Value>(operands.begin(), operands.size()));
    }
    // `result` of an operation on `operands`, where it is any bits only for want of a kind that holds it: what
    // Unheld gives.
    static Value Computed(const Value& result, std::initializer_list<Value> operands) {
        return result.kind == Kind::Undefined ? Unheld(operands) : result;
    }
    // Of an operation, `evaluate` (taking an array of `count` operands), where an operand is what Direct3D leaves
    // undefined or one of a set of words and the result is any bits: each word that operand may be, taken a piece at a
    // time (Pieces), and the least value that holds every result (Hull), where a kind holds it and the pieces are at
    // most kMostCombinations in all. Direct3D gives some value of the operation, not any bits. What no kind holds is
    // what Computed gives.
    static constexpr size_t kMostCombinations = 6561;  // The undefined terms of a four-component dot product.
    template <size_t kCount, typename Evaluate, typename ReadsFloat>
    static Value OverEachWord(const std::array<Value, kCount>& operands, size_t count, const ReadsFloat& readsFloat,
                              const Evaluate& evaluate);
    // The pieces that hold every word that `value` may be, as an operation reads it (`asFloat`): of an undefined
    // value, every float of each sign (infinities, zeros and denormals included) and the NaNs, or the integers of each
    // sign (of the sign that a modifier fixed, where it did, and the NaNs); of a set of words, each; of any other
    // value, itself.
    struct Covering;
    static Covering Pieces(const Value& value, bool asFloat);
    // The least value that allows each of `results`, where a kind holds that set; else any bits.
    static Value Hull(std::span<const Value> results);
    // What a saturation of any word gives. A clamped copy of a register that was never written may move its mark with
    // it, as a plain copy does, so an export or store may leave this value unwritten, as it may an undefined one;
    // every word that it gives must still be allowed.
    static const Value& SaturatedAnyWord();
    bool MayBeUnwritten() const { return kind == Kind::Undefined || IsSame(SaturatedAnyWord()); }
    // One of two words.
    static Value EitherWord(uint32_t a, uint32_t b) {
        const uint32_t words[] = {a, b};
        return OneOf(words);
    }
    // One of `words`, of which at most kMostWords are distinct: the word where all are one, else a set of them.
    static Value OneOf(std::span<const uint32_t> words);
    // The distinct words of a set of words, from the least up; of any other value, nothing.
    struct WordList {
        std::array<uint32_t, kMostWords> words{};
        size_t count = 0;

        const uint32_t* begin() const { return words.data(); }
        const uint32_t* end() const { return words.data() + count; }
    };
    WordList Words() const;
    // Any integer from `least` to `most`, as unsigned words, with the bits `zeros` clear and `ones` set; its ends are
    // moved in to the nearest words that have them.
    static Value Integers(uint32_t least, uint32_t most, uint32_t zeros = 0, uint32_t ones = 0);
    // The least and the most word of a range of integers (LowOfDouble).
    uint32_t Least() const;
    uint32_t Most() const;
    // The bits that every word a value allows has clear and set, where it stands for words of integers (an exact
    // word, a range of integers, two words, a half NaN); none for other values.
    struct KnownBits {
        uint32_t zeros = 0;
        uint32_t ones = 0;
    };
    KnownBits Known() const;

    float AsFloat() const { return std::bit_cast<float>(bits); }
    // Whether just one bit pattern is allowed.
    bool IsKnown() const;
    // Whether every word is allowed: Direct3D's undefined results, and the sets that the run cannot hold.
    bool IsAnyBits() const { return kind == Kind::Undefined || kind == Kind::Lost; }
    bool Allows(uint32_t actual) const;
    std::string ToString() const;

    // Whether the two allow the same; not which sample they came from.
    bool operator==(const Value& other) const {
        return bits == other.bits && kind == other.kind && mayKeepDenormal == other.mayKeepDenormal &&
               error == other.error && std::bit_cast<uint32_t>(lowest) == std::bit_cast<uint32_t>(other.lowest) &&
               std::bit_cast<uint32_t>(highest) == std::bit_cast<uint32_t>(other.highest) && zeros == other.zeros &&
               ones == other.ones && moreWords == other.moreWords;
    }
    // The same, and from the same sample if either came from one.
    bool IsSame(const Value& other) const { return *this == other && choice == other.choice; }
    // The value, free of the sample that it came from.
    Value Untied() const {
        Value value = *this;
        value.choice = 0;
        return value;
    }
};

using Vec4 = std::array<Value, 4>;

struct Value::Covering {
    std::array<Value, kMostWords> pieces;
    size_t count = 0;
};

template <size_t kCount, typename Evaluate, typename ReadsFloat>
Value Value::OverEachWord(const std::array<Value, kCount>& operands, size_t count, const ReadsFloat& readsFloat,
                          const Evaluate& evaluate) {
    const Value result = evaluate(operands);
    const std::span<const Value> read = std::span(operands).first(count);
    // An undefined result keeps the sign that a modifier fixed, where it passed the operand on as it is.
    const auto computed = [&] {
        const Value unheld = result.kind == Kind::Undefined ? Unheld(read) : result;
        return unheld.kind == Kind::Undefined && result.FixedSign() ? result : unheld;
    };
    const auto isOpen = [](const Value& v) { return v.kind == Kind::Undefined || v.kind == Kind::Words; };
    if (!result.IsAnyBits() || std::ranges::none_of(read, isOpen)) {
        return computed();
    }
    std::array<Covering, kCount> pieces{};
    size_t combinations = 1;
    for (size_t i = 0; i < count; ++i) {
        pieces[i] = Pieces(operands[i], readsFloat(i));
        combinations *= pieces[i].count;
    }
    if (combinations > kMostCombinations) {
        return computed();
    }
    std::vector<Value> results;
    results.reserve(combinations);
    for (size_t combination = 0; combination < combinations; ++combination) {
        std::array<Value, kCount> each = operands;
        size_t rest = combination;
        for (size_t i = 0; i < count; ++i) {
            each[i] = pieces[i].pieces[rest % pieces[i].count];
            rest /= pieces[i].count;
        }
        results.push_back(evaluate(each));
        if (results.back().IsAnyBits()) {
            return computed();
        }
    }
    const Value hull = Hull(results);
    return hull.IsAnyBits() ? computed() : hull;
}

// The infinities and NaNs that a value allows (as NonFinite's bits), where it allows nothing else.
std::optional<uint32_t> NonFiniteOf(const Value& value);

inline Vec4 Broadcast(const Value& value) {
    return {value, value, value, value};
}

// Arithmetic on 32-bit floats under Direct3D's rules: denormals flush to zero on the way in and out.
namespace real {

// The freedom of a result that may be a zero of either sign, or a denormal that was not flushed: up to the largest
// denormal, and not 2^-126, which no such result can be.
constexpr double kTiny = 0x1p-126 - 0x1p-149;

// The floats that an operand may be.
struct Range {
    double centre;
    double low;
    double high;

    bool Contains(double value) const { return low <= value && value <= high; }
};
Range RangeOf(const Value& value);
// The floats of an operand as a comparison sees its words: a denormal as the zero of its sign, -0 below +0.
Range RangeAsCompared(const Value& value);
// The greater (`maximum`) or the lesser of two floats, -0 below +0; of a NaN and another, the other.
double Choice(double a, double b, bool maximum);
// Whether an operand may be a denormal word.
bool MayBeDenormal(const Value& value);

// How far an implementation may stray from the true result, on top of rounding to the nearest float; with
// `includesRounding`, in all.
struct Tolerance {
    double relative = 0;
    double absolute = 0;
    double ulps = 0;  // Of the true result.
    bool includesRounding = false;
    // The result may be a denormal operand passed through unflushed, which the operands' ranges flush: the results at
    // the corners do not bound it, and the caller must.
    bool passesDenormals = false;
};

// Gathers the results of a function at the corners of its operands' ranges.
class Corners {
public:
    explicit Corners(double truth);
    // False if `other` leaves the result with no bound.
    bool Admit(double other);
    Value Result(const Tolerance& tolerance) const;

private:
    // The interval about the truth that reaches the farthest result, with `bound` on top.
    Value Spread(double bound, bool includesRounding) const;

    double truth_;
    float rounded_;
    double spread_ = 0;
    double largest_;  // The largest magnitude of a result, where the tolerance is widest.
    // The least and the most result: the function is monotonic in each operand, so it lies between them everywhere.
    double least_;
    double most_;
};

// The infinities and NaNs among results, where none is finite.
class NonFiniteResults {
public:
    void Add(double result) {
        isFinite_ = isFinite_ || std::isfinite(result);
        mask_ |= std::isnan(result) ? 4u : result > 0 ? 1u : 2u;
    }
    Value Result() const { return isFinite_ ? Value() : Value(mask_, Value::Kind::NonFinite); }

private:
    bool isFinite_ = false;
    uint32_t mask_ = 0;
};

// `function` takes the operands as `const double*` and must be monotonic in each over that operand's range.
template <typename Function>
Value Apply(std::initializer_list<Value> operands, const Function& function, Tolerance tolerance = {}) {
    constexpr size_t kMost = 4;
    std::array<Range, kMost> ranges{};
    std::array<double, kMost> point{};
    std::array<size_t, kMost> free{};  // The operands whose ranges are not points.
    size_t count = 0;
    size_t freeCount = 0;
    for (const Value& operand : operands) {
        if ((operand.kind != Value::Kind::Bits && operand.kind != Value::Kind::AnyNan) || count == kMost) {
            return {};
        }
        ranges[count] = RangeOf(operand);
        point[count] = ranges[count].centre;
        if (ranges[count].low != ranges[count].high) {
            free[freeCount++] = count;
        }
        ++count;
    }
    const double centre = function(point.data());
    Corners corners(centre);
    NonFiniteResults nonFinite;
    nonFinite.Add(centre);
    bool admitted = true;
    for (unsigned corner = 0; freeCount > 0 && corner < 1u << freeCount; ++corner) {
        for (size_t i = 0; i < freeCount; ++i) {
            point[free[i]] = (corner >> i) & 1 ? ranges[free[i]].high : ranges[free[i]].low;
        }
        const double result = function(point.data());
        nonFinite.Add(result);
        admitted = admitted && corners.Admit(result);
    }
    if (admitted) {
        return corners.Result(tolerance);
    }
    // With an operand that is an infinity, what lies between corners that are infinities or NaNs is one of those.
    const bool hasInfinity = std::ranges::any_of(std::span(ranges).first(count), [](const Range& range) {
        return range.low == range.high && std::isinf(range.low);
    });
    return hasInfinity ? nonFinite.Result() : Value();
}

Value Add(const Value& a, const Value& b);
// The quotient of `numerator` by a denominator that may be either sign: the two half-lines that it reaches, with the
// relative error `relative` on top of rounding; Lost where the numerator may be zero too, or the run cannot tell.
Value AcrossZero(const Value& numerator, const Value& denominator, double relative);
// The negation of two half-lines.
Value NegatedHalfLines(const Value& value);
Value Multiply(const Value& a, const Value& b);
Value Saturate(const Value& value);
// An integer converted to a float, rounded either way: Direct3D only recommends rounding to nearest.
Value Converted(double integer);
// The floats that a range of integers stands for, where its ends are floats of one sign; any other value as it is.
Value AsFloats(const Value& value);
// The same, and of a set of words, the floats from its least to its most as one interval (a lost set where a word is a
// NaN): what a reader that takes a value as the floats between two ends takes it for.
Value AsInterval(const Value& value);
// Either of two results, where the implementation chooses.
Value Either(const Value& a, const Value& b);
// The floats from `low` to `high`, where either may be an infinity.
Value FloatsBetween(float low, float high);
// The value, known to lie between `lowest` and `highest`.
Value Bounded(Value value, float lowest, float highest);
// The value of a choice between `operands` (a minimum, a maximum, a clamp), known to lie from `low` to `high`: the
// choices at the ends of the operands' ranges as the comparison sees them. An end that is a zero admits both zeros,
// and on its own side the operands' denormals too, which compare as it and may be passed on unflushed.
Value Clamped(const Value& value, double low, double high, std::initializer_list<Value> operands);
// The value, free to stray `by` further either way.
Value Widened(Value value, double by);
// Lets a result that is zero have either sign.
Value WithEitherZero(Value value);
// Lets a result below 2^-126 be a denormal too, or a zero of either sign.
Value WithAnyTiny(Value value);

float HalfToFloat(uint32_t half);
// Rounds toward zero, so that no finite float becomes an infinity.
uint32_t FloatToHalf(float value);

}  // namespace real
}  // namespace yub::test::reference
