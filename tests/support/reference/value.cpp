#include "tests/support/reference/value.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>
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

// The float at `end` or past it, away from the interval whose end it is (`below` for its low end). A zero end gives
// the zero on the far side, which admits both zeros and nothing beyond them. Any other end below 2^-126 (which the
// flushed ranges of operands may misplace) leaves every zero and denormal to the rules of the value, unless `isWord`
// says that the end is a word as it stands.
float Outward(double end, bool below, bool isWord = false) {
    if (end == 0) {
        return below ? -0.0f : 0.0f;
    }
    if (std::abs(end) < FLT_MIN && !isWord) {
        return below ? -FLT_MIN : FLT_MIN;
    }
    const float rounded = static_cast<float>(end);
    return (below ? rounded > end : rounded < end) ? std::nextafter(rounded, below ? -INFINITY : INFINITY) : rounded;
}

// Of two bounds, the one that admits less (`higher` for low ends), where -0 lies below +0.
template <typename T>
T Tighter(T a, T b, bool higher) {
    const bool aIsBelow = a < b || (a == b && std::signbit(a) && !std::signbit(b));
    return aIsBelow == higher ? b : a;
}

// The floats that the words of an operand may be, denormals as they are, where -0 lies below +0.
real::Range RangeOfWords(const Value& value) {
    if (value.kind != Value::Kind::Bits || std::isnan(value.AsFloat())) {
        return real::RangeOf(value);
    }
    const double centre = value.AsFloat();
    if (value.error == 0) {
        return {centre, centre, centre};
    }
    // A bound that is a zero admits that zero where the interval reaches it.
    const auto end = [&](float bound, bool isLow) {
        const double reach = isLow ? centre - value.error : centre + value.error;
        const bool isZero = bound == 0 && std::signbit(bound) == isLow && (isLow ? reach <= 0 : reach >= 0);
        return isZero ? double{bound} : Tighter(reach, double{bound}, isLow);
    };
    const double low = end(value.lowest, true);
    const double high = end(value.highest, false);
    return {std::clamp(centre, low, high), low, high};
}

// A value that allows each of `results`, all of kind Bits: a float interval where they are all floats, else a range of
// integers; any bits where neither holds them.
Value UnionOfBits(std::span<const Value> results) {
    Value either = results[0];
    bool mayKeepDenormal = false;
    for (const Value& result : results) {
        either = real::Either(either, result);
        mayKeepDenormal |= result.mayKeepDenormal;
    }
    const bool exact = std::ranges::all_of(
        results, [](const Value& result) { return result.kind == Value::Kind::Bits && result.error == 0; });
    const auto [least, most] = std::ranges::minmax(results, {}, &Value::bits);
    // Exact words of one sign are the range of integers between them, which a float interval would hold only with
    // every zero and denormal below them; it stands for the floats between them too.
    const bool oneSign =
        (least.bits >> 31) == (most.bits >> 31) && !std::isnan(least.AsFloat()) && !std::isnan(most.AsFloat());
    if (!exact || (!oneSign && either.kind == Value::Kind::Bits)) {
        // Exact words are integers' results, never flushed: one that is a denormal's pattern stays one, beside an
        // interval of floats as well.
        const auto isExactDenormal = [](const Value& result) {
            return result.kind == Value::Kind::Bits && result.error == 0 &&
                   std::fpclassify(result.AsFloat()) == FP_SUBNORMAL;
        };
        either.mayKeepDenormal |= mayKeepDenormal || std::ranges::any_of(results, isExactDenormal);
        return either.kind == Value::Kind::Bits ? either : Value();
    }
    return Value::Integers(least.bits, most.bits);
}

// An interval that holds each of `results`, no wider than the least and the most float that they allow.
Value WithinEnds(const Value& hull, std::span<const Value> results) {
    double low = INFINITY;
    double high = -INFINITY;
    // An end that an exact word gives is that word, a denormal's pattern included.
    bool lowIsWord = false;
    bool highIsWord = false;
    for (const Value& result : results) {
        if (std::isnan(result.AsFloat())) {
            return hull;
        }
        const double centre = result.AsFloat();
        const bool isWord = result.error == 0;
        if (const double least = std::max(centre - result.error, double{result.lowest}); least <= low) {
            lowIsWord = least < low ? isWord : lowIsWord && isWord;
            low = least;
        }
        if (const double most = std::min(centre + result.error, double{result.highest}); most >= high) {
            highIsWord = most > high ? isWord : highIsWord && isWord;
            high = most;
        }
    }
    return real::Bounded(hull, Outward(low, true, lowIsWord), Outward(high, false, highIsWord));
}

// The words that a value allows, from the least to the most, where it stands for words of integers (an exact word, a
// range of integers, a half NaN or a set of words); nothing for other values.
std::optional<std::pair<uint32_t, uint32_t>> WordsOf(const Value& value) {
    switch (value.kind) {
    case Value::Kind::Bits: return value.error == 0 ? std::optional(std::pair(value.bits, value.bits)) : std::nullopt;
    case Value::Kind::LowOfDouble: return std::pair(value.Least(), value.Most());
    case Value::Kind::AnyHalfNan: return std::pair(0x7C01u, 0xFFFFu);
    case Value::Kind::Words: {
        const Value::WordList words = value.Words();
        return std::pair(*words.begin(), *(words.end() - 1));
    }
    default: return std::nullopt;
    }
}

// The least word from `word` up that has the bits `zeros` clear and `ones` set; nothing where there is none.
std::optional<uint32_t> LeastFrom(uint32_t word, uint32_t zeros, uint32_t ones) {
    // The lowest bit above the one looked at that is free and clear in `word`, which may be set to rise above it.
    int raisable = -1;
    for (int i = 31; i >= 0; --i) {
        const uint32_t bit = 1u << i;
        const uint32_t atAndBelow = bit | (bit - 1);
        const bool isSet = (word & bit) != 0;
        if ((ones & bit) != 0 && !isSet) {
            // Above `word` from here on: the rest as low as the known bits let it be.
            return (word & ~atAndBelow) | bit | (ones & (bit - 1));
        }
        if ((zeros & bit) != 0 && isSet) {
            if (raisable < 0) {
                return std::nullopt;
            }
            const uint32_t raised = 1u << raisable;
            return (word & ~(raised | (raised - 1))) | raised | (ones & (raised - 1));
        }
        if ((zeros & bit) == 0 && (ones & bit) == 0 && !isSet) {
            raisable = i;
        }
    }
    return word;
}

}  // namespace

// The infinities and NaNs that a value allows (as NonFinite's bits), where it allows nothing else.
std::optional<uint32_t> NonFiniteOf(const Value& value) {
    const float word = value.AsFloat();
    if (value.kind == Value::Kind::NonFinite || value.kind == Value::Kind::AnyNan) {
        return value.kind == Value::Kind::AnyNan ? 4 : value.bits;
    }
    if (!value.IsKnown() || std::isfinite(word)) {
        return std::nullopt;
    }
    return std::isnan(word) ? 4u : word > 0 ? 1u : 2u;
}

Value::Covering Value::Pieces(const Value& value, bool asFloat) {
    // Every float of a sign: a zero of that sign and every float beyond it to the infinity, denormals included.
    static const Value::Covering kFloats = [] {
        Value positive = Float(0.0f, INFINITY);
        positive.lowest = 0.0f;
        positive.mayKeepDenormal = true;
        Value negative = Float(-0.0f, INFINITY);
        negative.highest = -0.0f;
        negative.mayKeepDenormal = true;
        return Covering{{positive, negative, Nan()}, 3};
    }();
    static const Value::Covering kIntegers{{Integers(0, INT32_MAX), Integers(0x80000000u, UINT32_MAX)}, 2};
    // Of a sign that a modifier fixed: the floats of that sign and the NaNs; as integers, the words of that sign and
    // the NaNs' of the other.
    static const Value::Covering kPositive{{kFloats.pieces[0], Nan()}, 2};
    static const Value::Covering kNegative{{kFloats.pieces[1], Nan()}, 2};
    static const Value::Covering kPositiveWords{{Integers(0, INT32_MAX), Integers(0xFF800001u, UINT32_MAX)}, 2};
    static const Value::Covering kNegativeWords{{Integers(0x7F800001u, UINT32_MAX)}, 1};
    if (value.kind == Kind::Undefined) {
        const std::optional<bool> sign = value.FixedSign();
        if (sign) {
            return asFloat ? (*sign ? kNegative : kPositive) : (*sign ? kNegativeWords : kPositiveWords);
        }
        return asFloat ? kFloats : kIntegers;
    }
    if (value.kind == Kind::Words) {
        Covering covering;
        for (const uint32_t word : value.Words()) {
            covering.pieces[covering.count++] = word;
        }
        return covering;
    }
    return Covering{{value}, 1};
}

Value Value::OneOf(std::span<const uint32_t> words) {
    std::array<uint32_t, kMostWords> sorted{};
    size_t count = 0;
    for (const uint32_t word : words) {
        if (std::find(sorted.begin(), sorted.begin() + count, word) == sorted.begin() + count) {
            sorted.at(count++) = word;
        }
    }
    std::sort(sorted.begin(), sorted.begin() + count);
    if (count == 1) {
        return sorted[0];
    }
    Value set(sorted[0], Kind::Words, static_cast<double>(sorted[1]));
    for (size_t i = 0; i < set.moreWords.size(); ++i) {
        set.moreWords[i] = sorted[std::min(i + 2, count - 1)];
    }
    return set;
}

Value::WordList Value::Words() const {
    WordList list;
    if (kind != Kind::Words) {
        return list;
    }
    list.words[list.count++] = bits;
    for (const uint32_t word : {static_cast<uint32_t>(error), moreWords[0], moreWords[1]}) {
        if (word != list.words[list.count - 1]) {
            list.words[list.count++] = word;
        }
    }
    return list;
}

const Value& Value::SaturatedAnyWord() {
    static const Value kSaturated = OverEachWord(
        std::array{Value()}, 1, [](size_t) { return true; },
        [](const std::array<Value, 1>& x) { return real::Saturate(x[0]); });
    return kSaturated;
}

Value Value::Integers(uint32_t least, uint32_t most, uint32_t zeros, uint32_t ones) {
    const std::optional<uint32_t> first = (zeros & ones) == 0 ? LeastFrom(least, zeros, ones) : std::nullopt;
    const std::optional<uint32_t> last = first ? LeastFrom(~most, ones, zeros) : std::nullopt;
    if (first && last && *first <= ~*last) {
        least = *first;
        most = ~*last;
    } else {
        zeros = ones = 0;  // No word has them: they cannot be known of a set that holds one.
    }
    if (least == most) {
        return least;
    }
    Value range(least + (most - least) / 2, Kind::LowOfDouble, (static_cast<double>(most) - least) / 2);
    range.zeros = zeros;
    range.ones = ones;
    return range;
}

Value::KnownBits Value::Known() const {
    if (IsKnown()) {
        return {~bits, bits};
    }
    switch (kind) {
    case Kind::LowOfDouble: {
        // The bits above the highest where its ends differ are those of both.
        const uint32_t least = Least();
        const uint32_t differ = least ^ Most();
        const uint32_t same = differ == 0 ? ~0u : ~(~0u >> std::countl_zero(differ));
        return {zeros | (same & ~least), ones | (same & least)};
    }
    case Kind::Words: {
        KnownBits known{~0u, ~0u};
        for (const uint32_t word : Words()) {
            known = {known.zeros & ~word, known.ones & word};
        }
        return known;
    }
    case Kind::AnyHalfNan: return {0xFFFF0000, 0x7C00};
    default: return {};
    }
}

Value Value::Hull(std::span<const Value> results) {
    if (results.empty() || std::ranges::any_of(results, &Value::IsAnyBits)) {
        return {};
    }
    if (std::ranges::all_of(results, [&](const Value& result) { return result.IsSame(results[0]); })) {
        return results[0];
    }
    // The bits that every result has clear or set, which a range of integers that covers them keeps.
    KnownBits known{~0u, ~0u};
    for (const Value& result : results) {
        const KnownBits of = result.Known();
        known = {known.zeros & of.zeros, known.ones & of.ones};
    }
    const auto withKnown = [&](const Value& range) {
        return range.kind == Kind::LowOfDouble ? Integers(range.Least(), range.Most(), known.zeros, known.ones) : range;
    };
    // As words of integers: the range that covers them all, and where they are a few words, which (past kMostWords
    // of them, too many).
    std::array<uint32_t, kMostWords> distinct{};
    size_t distinctCount = 0;
    bool areFew = true;
    uint32_t least = UINT32_MAX;
    uint32_t most = 0;
    bool areWords = true;
    for (const Value& result : results) {
        const std::optional<std::pair<uint32_t, uint32_t>> words = WordsOf(result);
        if (!words) {
            areWords = false;
            break;
        }
        least = std::min(least, words->first);
        most = std::max(most, words->second);
        const WordList set = result.Words();
        areFew = areFew && (result.kind == Kind::Words || words->first == words->second);
        for (const uint32_t word :
             result.kind == Kind::Words ? std::span(set.begin(), set.end()) : std::span(&words->first, 1)) {
            const auto held = std::span(distinct).first(distinctCount);
            if (!areFew || std::ranges::find(held, word) != held.end()) {
                continue;
            }
            areFew = distinctCount < kMostWords;
            if (areFew) {
                distinct[distinctCount++] = word;
            }
        }
    }
    // A few exact words, of either sign, are held as they are, where a range or an interval would hold the words or
    // floats between them too.
    if (areWords && areFew) {
        return OneOf(std::span(distinct).first(distinctCount));
    }
    if (std::ranges::all_of(results, [](const Value& result) { return result.kind == Kind::Bits; })) {
        const Value floats = UnionOfBits(results);
        if (floats.kind == Kind::Bits) {
            return floats.error > 0 ? WithinEnds(floats, results) : floats;
        }
        if (!floats.IsAnyBits()) {
            return withKnown(floats);
        }
    }
    if (areWords) {
        return Integers(least, most, known.zeros, known.ones);
    }
    // Infinities and NaNs only.
    uint32_t nonFinite = 0;
    for (const Value& result : results) {
        const std::optional<uint32_t> mask = NonFiniteOf(result);
        if (!mask) {
            return {};
        }
        nonFinite |= *mask;
    }
    return nonFinite == 4 ? Nan() : Value(nonFinite, Kind::NonFinite);
}

bool Value::IsKnown() const {
    if (kind != Kind::Bits || error == 0) {
        return kind == Kind::Bits;
    }
    return AsFloat() != 0 && error < std::abs(AsFloat() - std::nextafter(AsFloat(), 0.0f));
}

bool Value::Allows(uint32_t actual) const {
    if ((actual & zeros) != 0 || (actual & ones) != ones) {
        return false;
    }
    double actualFloat = std::bit_cast<float>(actual);
    switch (kind) {
    case Kind::Undefined:
        if (IsFloatOfAnyDouble() && std::fpclassify(std::bit_cast<float>(actual)) == FP_SUBNORMAL) {
            return false;
        }
        return !FixedSign() || std::isnan(actualFloat) || std::signbit(actualFloat) == *FixedSign();
    case Kind::Lost:
    case Kind::MappedStatus: return true;
    case Kind::HalfLines:
        if (std::isnan(actualFloat)) {
            return false;
        }
        if (actualFloat == 0) {
            // A zero stands for what flushed to it: of its sign, from a line that reaches below 2^-126 on that side.
            return std::signbit(actualFloat) ? lowest > -FLT_MIN || highest <= 0 : highest < FLT_MIN || lowest >= 0;
        }
        return std::abs(actualFloat) >= FLT_MIN && (actualFloat <= lowest || actualFloat >= highest);
    case Kind::AnyNan:
        return IsDoubleNanHigh() ? (actual & kDoubleExponent) == kDoubleExponent : std::isnan(actualFloat);
    case Kind::NonFinite:
        return std::isnan(actualFloat)   ? (bits & 4) != 0
               : std::isinf(actualFloat) ? (bits & (actualFloat > 0 ? 1 : 2)) != 0
                                         : false;
    case Kind::LowOfDouble: return Least() <= actual && actual <= Most();
    case Kind::Words: {
        const WordList words = Words();
        return std::ranges::find(words, actual) != words.end();
    }
    case Kind::AnyHalfNan: return actual <= 0xFFFF && (actual & 0x7C00) == 0x7C00 && (actual & 0x3FF) != 0;
    case Kind::ModifiedHalfNan: {
        const uint32_t half = actual & 0x7FFFFFFF;
        return (actual & 0x80000000) == bits &&
               (half == 0 || (half <= 0xFFFF && (half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0));
    }
    default:
        if (actual == bits || error == 0 || std::isnan(actualFloat)) {
            return actual == bits;
        }
        double low = std::max(AsFloat() - error, double{lowest});
        double high = std::min(AsFloat() + error, double{highest});
        if (actualFloat == 0) {
            // A zero stands for whatever of its sign flushed to it, and a bound that is this zero for itself.
            const bool negative = std::signbit(actualFloat);
            const float end = negative ? lowest : highest;
            if (end == 0 && std::signbit(end) == negative && low <= 0 && high >= 0) {
                return true;
            }
            return negative ? low < 0 && high > -FLT_MIN : high > 0 && low < FLT_MIN;
        }
        return (mayKeepDenormal || std::abs(actualFloat) >= FLT_MIN) && low <= actualFloat && actualFloat <= high;
    }
}

uint32_t Value::Least() const {
    return static_cast<uint32_t>(std::max(bits - std::floor(error), 0.0));
}

uint32_t Value::Most() const {
    return static_cast<uint32_t>(std::min(bits + std::ceil(error), double{UINT32_MAX}));
}

std::string Value::ToString() const {
    if (kind == Kind::NonFinite) {
        std::string text;
        for (const auto& [bit, name] : {std::pair{1u, "+infinity"}, {2u, "-infinity"}, {4u, "NaN"}}) {
            if ((bits & bit) != 0) {
                text += (text.empty() ? "" : " or ") + std::string(name);
            }
        }
        return text;
    }
    if (kind == Kind::HalfLines) {
        char text[80];
        std::snprintf(text, sizeof text, "at most %.9g or at least %.9g", lowest, highest);
        return text;
    }
    if (kind == Kind::Words) {
        std::string text;
        for (const uint32_t word : Words()) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08x", word);
            text += (text.empty() ? "" : " or ") + std::string(hex);
        }
        return text;
    }
    if (kind == Kind::Lost) {
        return "undefined (a set of values that is not held)";
    }
    if (kind == Kind::ModifiedHalfNan) {
        return bits != 0 ? "a half NaN with the sign bit set, or -0" : "a half NaN, or +0";
    }
    if (IsFloatOfAnyDouble()) {
        return "undefined, but no denormal";
    }
    if (FixedSign()) {
        return *FixedSign() ? "undefined, with the sign bit set (or a NaN)"
                            : "undefined, with the sign bit clear (or a NaN)";
    }
    if (kind == Kind::Undefined || kind == Kind::AnyNan || kind == Kind::AnyHalfNan) {
        return kind == Kind::AnyNan       ? (IsDoubleNanHigh() ? "the high word of a double NaN" : "NaN")
               : kind == Kind::AnyHalfNan ? "a half NaN"
                                          : "undefined";
    }
    char text[112];
    if (kind == Kind::LowOfDouble && (zeros | ones) != 0) {
        std::snprintf(text, sizeof text, "an integer from 0x%08x to 0x%08x, bits 0x%08x clear and 0x%08x set", Least(),
                      Most(), zeros, ones);
        return text;
    }
    std::snprintf(text, sizeof text, error > 0 ? "0x%08x (%.9g +- %.3g)" : "0x%08x (%.9g)", bits, AsFloat(), error);
    return text;
}

namespace real {

Range RangeOf(const Value& value) {
    const double centre = Flushed(value.AsFloat());
    if (value.error == 0) {
        return {centre, centre, centre};
    }
    // The ends lie about the centre as it stands: a centre below 2^-126 flushes, but the interval about it may still
    // reach 2^-126 and past it.
    Range range{centre, value.AsFloat() - value.error, value.AsFloat() + value.error};
    // What reaches below 2^-126 may have been flushed to zero.
    if (range.low < FLT_MIN && range.high > -FLT_MIN) {
        range.low = std::min(range.low, 0.0);
        range.high = std::max(range.high, 0.0);
    }
    range.low = std::max(range.low, double{value.lowest});
    range.high = std::min(range.high, double{value.highest});
    range.centre = std::clamp(range.centre, range.low, range.high);
    return range;
}

Range RangeAsCompared(const Value& value) {
    const Range words = RangeOfWords(value);
    return {Flushed(words.centre), Flushed(words.low), Flushed(words.high)};
}

double Choice(double a, double b, bool maximum) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) ? b : a;
    }
    const bool aIsBelow = a < b || (a == b && std::signbit(a) && !std::signbit(b));
    return aIsBelow == maximum ? b : a;
}

bool MayBeDenormal(const Value& value) {
    return value.mayKeepDenormal || std::fpclassify(value.AsFloat()) == FP_SUBNORMAL;
}

Corners::Corners(double truth)
    : truth_(truth), rounded_(Nearest(truth)), largest_(std::abs(truth)), least_(truth), most_(truth) {}

bool Corners::Admit(double other) {
    if (std::isfinite(rounded_) ? !std::isfinite(Nearest(other))
                                : Nearest(other) != rounded_ && !(std::isnan(other) && std::isnan(rounded_))) {
        return false;
    }
    spread_ = std::max(spread_, std::abs(other - truth_));
    largest_ = std::max(largest_, std::abs(other));
    least_ = std::min(least_, other);
    most_ = std::max(most_, other);
    return true;
}

Value Corners::Result(const Tolerance& tolerance) const {
    if (!std::isfinite(rounded_)) {
        return std::isnan(rounded_) ? Value::Nan() : Value::Float(rounded_);
    }
    // The operands may lie anywhere in their ranges, so the result may stray as far as it may at any corner.
    const double bound = tolerance.absolute + tolerance.relative * largest_ +
                         tolerance.ulps * Ulp(static_cast<float>(std::min(largest_, double{FLT_MAX})));
    const Value spread = Spread(bound, tolerance.includesRounding);
    if (tolerance.passesDenormals || spread.kind != Value::Kind::Bits || spread.error == 0) {
        return spread;
    }
    // Where the function is not symmetric about the centre, the interval about it reaches past what the function can
    // give: no result lies beyond the least and the most at the corners, with the tolerance and the rounding outward.
    // A result less its relative error rises with the result, so at each end that error is of the end.
    const auto boundAt = [&](double end) { return bound - tolerance.relative * (largest_ - std::abs(end)); };
    return Bounded(spread, Outward(least_ - boundAt(least_), true), Outward(most_ + boundAt(most_), false));
}

Value Corners::Spread(double bound, bool includesRounding) const {
    const double freedom = spread_ + bound;
    const float flushed = Flushed(rounded_);
    double error = 0;
    if (includesRounding && freedom > 0) {
        // Just the floats that lie within the bound.
        const float lowest = Nearest(truth_ - freedom);
        const float highest = Nearest(truth_ + freedom);
        const float low = std::min(lowest < truth_ - freedom ? std::nextafter(lowest, INFINITY) : lowest, flushed);
        const float high = std::max(highest > truth_ + freedom ? std::nextafter(highest, -INFINITY) : highest, flushed);
        Value result = Value::Float(flushed, std::max({double{high} - flushed, flushed - double{low}, 0x1p-149}));
        result.lowest = low;
        result.highest = high;
        return std::abs(truth_) + result.error > FLT_MAX ? Value() : result;
    }
    if (freedom > 0) {
        // Even a correctly rounded result keeps its rounding error, because the next operation may be fused with it.
        error = freedom + std::abs(truth_ - rounded_) + Ulp(Nearest(std::abs(truth_) + freedom)) / 2;
    } else if (flushed != 0 || rounded_ == 0) {
        error = std::abs(truth_ - rounded_);
    }
    // A result that flushes to zero may also be whatever the interval reaches of its sign; Allows takes care of it.
    error += std::abs(static_cast<double>(rounded_) - flushed) * (freedom > 0);
    return std::abs(truth_) + error > FLT_MAX ? Value() : Value::Float(flushed, error);
}

Value Add(const Value& a, const Value& b) {
    return Apply({a, b}, [](const double* x) { return x[0] + x[1]; });
}

Value AcrossZero(const Value& numerator, const Value& denominator, double relative) {
    if (numerator.kind != Value::Kind::Bits || denominator.kind != Value::Kind::Bits ||
        std::isnan(numerator.AsFloat()) || std::isnan(denominator.AsFloat())) {
        return Value::Lost();
    }
    const Range n = RangeOf(numerator);
    const Range d = RangeOf(denominator);
    // A numerator that may be zero makes NaNs and zeros too; a denominator that may be an infinity, zeros.
    if (!(n.low > 0 || n.high < 0) || !std::isfinite(d.low) || !std::isfinite(d.high)) {
        return Value::Lost();
    }
    // A zero denominator of either sign gives the infinity of that sign; without one side the quotient is one line.
    const bool reachesNegative = d.low < 0 || denominator.Allows(0x80000000);
    const bool reachesPositive = d.high > 0 || denominator.Allows(0);
    if (!reachesNegative || !reachesPositive) {
        return Value::Lost();
    }
    // Of a positive numerator, the quotients nearest zero are those of its least magnitude by the denominator's ends,
    // moved toward zero by the error (and a little more for the double's own rounding). Rounding to nearest keeps each
    // result on its side of the float nearest those bounds.
    const double least = n.low > 0 ? n.low : -n.high;
    const double toward = (1 - relative) * (1 - 0x1p-50);
    Value lines(0, Value::Kind::HalfLines);
    lines.lowest = d.low < 0 ? std::min(Nearest(least / d.low * toward), -0x1p-149f) : -INFINITY;
    lines.highest = d.high > 0 ? std::max(Nearest(least / d.high * toward), 0x1p-149f) : INFINITY;
    // A divisor past 2^126 may have its reciprocal flushed to zero, which the product keeps: of that side, its zero
    // too, as of such a divisor alone.
    constexpr double kFlushedReciprocal = 0x1p126;
    if (d.low < -kFlushedReciprocal) {
        lines.lowest = -0.0f;
    }
    if (d.high > kFlushedReciprocal) {
        lines.highest = 0.0f;
    }
    return n.low > 0 ? lines : NegatedHalfLines(lines);
}

Value NegatedHalfLines(const Value& value) {
    if (value.kind != Value::Kind::HalfLines) {
        return value;
    }
    Value negated = value;
    negated.bits ^= 0x80000000;
    negated.lowest = -value.highest;
    negated.highest = -value.lowest;
    return negated;
}

Value Multiply(const Value& a, const Value& b) {
    // An operand that flushes to a zero of either sign, times an infinity, is a NaN.
    const auto isZero = [](const Value& v) {
        return v.kind == Value::Kind::Bits && std::abs(v.AsFloat()) + v.error < FLT_MIN;
    };
    const auto isInfinite = [](const Value& v) { return v.IsKnown() && std::isinf(v.AsFloat()); };
    if ((isZero(a) && isInfinite(b)) || (isInfinite(a) && isZero(b))) {
        return Value::Nan();
    }
    Value product = Apply({a, b}, [](const double* x) { return x[0] * x[1]; });
    // The corners of a range on both sides of zero give the two infinities; the zero between them gives a NaN.
    const auto straddlesZero = [](const Value& v) {
        const Range range = RangeOf(v);
        return v.kind == Value::Kind::Bits && range.low < 0 && range.high > 0;
    };
    if (product.kind == Value::Kind::NonFinite &&
        ((straddlesZero(a) && isInfinite(b)) || (isInfinite(a) && straddlesZero(b)))) {
        product.bits |= 4;
    }
    bool signIsFree = (a.error > 0 && RangeOf(a).Contains(0)) || (b.error > 0 && RangeOf(b).Contains(0));
    return signIsFree ? WithEitherZero(product) : product;
}

Value Saturate(const Value& value) {
    // Of a NaN, exactly +0.
    if (value.kind == Value::Kind::AnyNan || (value.kind == Value::Kind::Bits && std::isnan(value.AsFloat()))) {
        return 0u;
    }
    // Of infinities and NaNs, what each gives: +infinity 1, -infinity and a NaN +0.
    if (value.kind == Value::Kind::NonFinite) {
        std::vector<Value> each;
        if ((value.bits & 1) != 0) {
            each.push_back(Value::Float(1));
        }
        if ((value.bits & 6) != 0) {
            each.push_back(0u);
        }
        return Value::Hull(each);
    }
    // The clamp may pass a denormal source through unflushed, as min and max do.
    const auto clamp = [](double x) { return Choice(Choice(x, 0, true), 1, false); };
    const Value clamped = Apply({value}, [&](const double* x) { return clamp(x[0]); }, {.passesDenormals = true});
    const Range range = RangeAsCompared(value);
    // Only a zero source leaves the zero's sign free: what lies below every zero is clamped to the bound, +0.
    if (range.high < 0) {
        return clamped;
    }
    return Clamped(MayBeDenormal(value) ? WithAnyTiny(clamped) : WithEitherZero(clamped), clamp(range.low),
                   clamp(range.high), {value});
}

Value Converted(double integer) {
    const float nearest = static_cast<float>(integer);
    if (nearest == integer) {
        return Value::Float(nearest);
    }
    const float other = std::nextafter(nearest, nearest < integer ? INFINITY : -INFINITY);
    Value converted = Value::Float(nearest, std::abs(double{other} - nearest));
    converted.lowest = std::min(nearest, other);
    converted.highest = std::max(nearest, other);
    return converted;
}

Value Either(const Value& a, const Value& b) {
    if (a == b) {
        return a.IsSame(b) ? a : a.Untied();
    }
    if (a.kind == Value::Kind::AnyNan && b.kind == Value::Kind::AnyNan) {
        return Value::Nan();
    }
    if (a.kind != Value::Kind::Bits || b.kind != Value::Kind::Bits || std::isnan(a.AsFloat()) ||
        std::isnan(b.AsFloat()) || !std::isfinite(a.AsFloat() - b.AsFloat())) {
        // Either of what Direct3D leaves undefined and another value is undefined too.
        return Value::Unheld({a, b});
    }
    double low = std::min(a.AsFloat() - a.error, b.AsFloat() - b.error);
    double high = std::max(a.AsFloat() + a.error, b.AsFloat() + b.error);
    // An interval that reaches an infinity (an error without bound) has no centre between its ends: it is taken about
    // the centre of the one that reaches it, and holds every float as that one does.
    if (std::isinf(low) || std::isinf(high)) {
        Value either = Value::Float(a.error >= b.error ? a.AsFloat() : b.AsFloat(), INFINITY);
        either.mayKeepDenormal = a.mayKeepDenormal || b.mayKeepDenormal;
        return either;
    }
    // An interval admits a zero of the sign that it reaches past 0, so a zero that is one of the two exactly reaches
    // as far as the smallest denormal on its side, which only a result that may keep denormals can be.
    const auto isExactZero = [&](bool negative) {
        return std::ranges::any_of(std::array{&a, &b}, [&](const Value* v) {
            return v->error == 0 && v->AsFloat() == 0 && std::signbit(v->AsFloat()) == negative;
        });
    };
    constexpr float kPastZero = 0x1p-149f;
    const bool reachesPlusZero = isExactZero(false) && high <= 0;
    const bool reachesMinusZero = isExactZero(true) && low >= 0;
    high = reachesPlusZero ? kPastZero : high;
    low = reachesMinusZero ? -kPastZero : low;
    const float centre = Nearest((low + high) / 2);
    double error = std::max(high - centre, centre - low);
    while (centre + error < high || centre - error > low) {
        error = std::nextafter(error, INFINITY);
    }
    Value either = Value::Float(centre, error);
    either.highest = reachesPlusZero ? kPastZero : either.highest;
    either.lowest = reachesMinusZero ? -kPastZero : either.lowest;
    either.mayKeepDenormal = a.mayKeepDenormal || b.mayKeepDenormal;
    return either.error == 0 ? WithEitherZero(either) : either;  // Zeros of both signs.
}

Value AsFloats(const Value& value) {
    if (value.kind != Value::Kind::LowOfDouble) {
        return value;
    }
    const uint32_t first = value.Least();
    const uint32_t last = value.Most();
    const auto isFloat = [](uint32_t bits) { return !std::isnan(std::bit_cast<float>(bits)); };
    if (first > last || (first >> 31) != (last >> 31) || !isFloat(first) || !isFloat(last)) {
        return Value::Lost();
    }
    Value floats = Either(Value(first), Value(last));
    floats.mayKeepDenormal = true;
    return floats;
}

Value AsInterval(const Value& value) {
    if (value.kind != Value::Kind::Words) {
        return AsFloats(value);
    }
    std::array<Value, Value::kMostWords> words;
    size_t count = 0;
    for (const uint32_t word : value.Words()) {
        words[count++] = word;
    }
    const std::span<const Value> each = std::span(words).first(count);
    const Value floats = UnionOfBits(each);
    if (floats.kind == Value::Kind::Bits) {
        return floats.error > 0 ? WithinEnds(floats, each) : floats;
    }
    return floats.kind == Value::Kind::LowOfDouble ? AsFloats(floats) : Value::Lost();
}

// The floats from `low` to `high`, where either may be an infinity.
Value FloatsBetween(float low, float high) {
    if (low == high && std::signbit(low) == std::signbit(high)) {
        return Value::Float(low);
    }
    if (std::isfinite(low) && std::isfinite(high)) {
        return real::Either(Value::Float(low), Value::Float(high));
    }
    Value floats = Value::Float(std::isfinite(low) ? low : std::isfinite(high) ? high : 0.0f, INFINITY);
    floats.lowest = low;
    floats.highest = high;
    return floats;
}

Value Bounded(Value value, float lowest, float highest) {
    if (value.kind != Value::Kind::Bits || value.error == 0) {
        return value;
    }
    if (lowest == highest) {
        return lowest != 0 ? Value::Float(lowest) : WithEitherZero(Value::Float(0));
    }
    value.lowest = Tighter(value.lowest, lowest, true);
    value.highest = Tighter(value.highest, highest, false);
    // The centre stays inside.
    const float centre = std::clamp(value.AsFloat(), value.lowest, value.highest);
    value.error += std::abs(double{centre} - value.AsFloat());
    value.bits = std::bit_cast<uint32_t>(centre);
    return value;
}

Value Clamped(const Value& value, double low, double high, std::initializer_list<Value> operands) {
    if (value.kind != Value::Kind::Bits || value.error == 0 || !(low <= high)) {
        return value;
    }
    float lowest = Outward(low, true);
    float highest = Outward(high, false);
    // A denormal compares as the zero of its sign, and the choice may pass it on as it is.
    const double largestDenormal = std::nextafter(FLT_MIN, 0.0f);
    for (const Value& operand : operands) {
        if (!MayBeDenormal(operand)) {
            continue;
        }
        const Range words = RangeOfWords(operand);
        if (low == 0 && std::signbit(low) && words.low < 0) {
            lowest = std::min(lowest, Outward(std::max(words.low, -largestDenormal), true, true));
        }
        if (high == 0 && !std::signbit(high) && words.high > 0) {
            highest = std::max(highest, Outward(std::min(words.high, largestDenormal), false, true));
        }
    }
    return Bounded(value, lowest, highest);
}

Value Widened(Value value, double by) {
    if (value.kind != Value::Kind::Bits || !(by > 0)) {
        return value;
    }
    value.error += by;
    value.lowest = std::isinf(value.lowest) ? value.lowest : Outward(value.lowest - by, true);
    value.highest = std::isinf(value.highest) ? value.highest : Outward(value.highest + by, false);
    return value;
}

Value WithEitherZero(Value value) {
    if (value.kind == Value::Kind::Bits && value.AsFloat() == 0) {
        value.error = std::max(value.error, kTiny);
    }
    return value;
}

Value WithAnyTiny(Value value) {
    value = WithEitherZero(value);
    value.mayKeepDenormal = value.kind == Value::Kind::Bits && value.error > 0;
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
