#include "tests/support/reference/alu.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

#include "tools/dxbc/program.h"

namespace yub::test::reference {
namespace {

using dxbc::Opcode;
using enum dxbc::Opcode;
using Operands = std::array<Value, 4>;

constexpr double kUlp = 0x1p-23;

uint32_t ExtractField(uint32_t width, uint32_t offset, uint32_t source, bool isSigned) {
    width = std::min(width & 31, 32 - (offset & 31));
    uint32_t field = ExtractBits(source, offset & 31, width);
    return isSigned && width ? SignExtend(field, width) : field;
}

uint32_t MaskedAbsoluteDifferences(uint32_t reference, uint32_t source) {
    uint32_t sum = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        int wanted = ExtractBits(reference, shift, 8);
        sum += wanted ? std::abs(wanted - static_cast<int>(ExtractBits(source, shift, 8))) : 0;
    }
    return sum;
}

uint32_t Reversed(uint32_t value) {
    uint32_t reversed = 0;
    for (unsigned bit = 0; bit < 32; ++bit) {
        reversed = reversed << 1 | TestBit(value, bit);
    }
    return reversed;
}

// Instructions whose sources are integers. `second` asks for the value of the second destination.
std::optional<Value> IntegerResult(Opcode opcode, bool second, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    int32_t signedA = a;
    int32_t signedB = b;
    auto half = [&](uint64_t product) { return second ? Low32(product) : High32(product); };
    auto firstHigh = [](uint32_t value) { return value ? static_cast<uint32_t>(std::countl_zero(value)) : ~0u; };
    auto converted = [](double value) { return real::Converted(value); };
    switch (opcode) {
    case And: return a & b;
    case Or: return a | b;
    case Xor: return a ^ b;
    case Not: return ~a;
    case IAdd: return a + b;
    case INeg: return 0 - a;
    case IMad:
    case UMad: return a * b + c;
    case IMul: return half(int64_t{signedA} * signedB);
    case UMul: return half(uint64_t{a} * b);
    case UDiv: return b == 0 ? ~0u : second ? a % b : a / b;
    case UAddC: return second ? a + b < a : a + b;
    case USubB: return second ? a < b : a - b;
    case IMax: return std::max(signedA, signedB);
    case IMin: return std::min(signedA, signedB);
    case UMax: return std::max(a, b);
    case UMin: return std::min(a, b);
    case IShl: return a << (b & 31);
    case IShr: return signedA >> (b & 31);
    case UShr: return a >> (b & 31);
    case IEq: return Value::Bool(a == b);
    case INe: return Value::Bool(a != b);
    case IGe: return Value::Bool(signedA >= signedB);
    case ILt: return Value::Bool(signedA < signedB);
    case UGe: return Value::Bool(a >= b);
    case ULt: return Value::Bool(a < b);
    case CountBits: return std::popcount(a);
    case FirstBitHi: return firstHigh(a);
    case FirstBitShi: return firstHigh(signedA < 0 ? ~a : a);
    case FirstBitLo: return a ? static_cast<uint32_t>(std::countr_zero(a)) : ~0u;
    case UBfe:
    case IBfe: return ExtractField(a, b, c, opcode == IBfe);
    case Bfi: return d ^ ((d ^ c << (b & 31)) & LowMask(a & 31) << (b & 31));
    case BfRev: return Reversed(a);
    case Msad: {
        // A sum past the most word saturates to it or wraps, as each implementation chooses.
        const uint32_t sum = c + MaskedAbsoluteDifferences(a, b);
        return sum < c ? Value::EitherWord(sum, ~0u) : Value(sum);
    }
    case ItoF: return converted(signedA);
    case UtoF: return converted(a);
    case F16ToF32: return std::isnan(real::HalfToFloat(a)) ? Value::Nan() : Value::Float(real::HalfToFloat(a));
    default: return std::nullopt;
    }
}

bool HasIntegerSources(Opcode opcode) {
    return IntegerResult(opcode, false, 0, 0, 0, 0).has_value();
}

// Compilers select between floats with `and` and `or`, so these must pass an inexact value through. A minimum or a
// maximum with the end of its order is that end, whatever the other operand holds.
std::optional<Value> MaskingResult(Opcode opcode, const Value& mask, const Value& other) {
    if (!mask.IsKnown()) {
        return std::nullopt;
    }
    switch (opcode) {
    case UMin: return mask.bits == 0 ? std::optional(mask) : std::nullopt;
    case UMax: return mask.bits == ~0u ? std::optional(mask) : std::nullopt;
    case IMin: return mask.bits == 0x80000000u ? std::optional(mask) : std::nullopt;
    case IMax: return mask.bits == 0x7FFFFFFFu ? std::optional(mask) : std::nullopt;
    default: break;
    }
    if ((opcode != And && opcode != Or) || (mask.bits != 0 && mask.bits != ~0u)) {
        return std::nullopt;
    }
    return (mask.bits == 0) == (opcode == And) ? mask : other;
}

// The most bit patterns of one operand, and of all operands together, that an integer operation is taken over.
constexpr size_t kMostPatterns = 64;
constexpr size_t kMostPatternCombinations = 256;

// Appends the patterns from `first` to `last` that `value` allows; false if they are more than `most` in all.
bool AppendAllowed(const Value& value, uint32_t first, uint32_t last, size_t most, std::vector<uint32_t>& patterns) {
    if (first > last) {
        return true;
    }
    if (last - first >= most - std::min(most, patterns.size())) {
        return false;
    }
    for (uint32_t pattern = first;; ++pattern) {
        if (value.Allows(pattern)) {
            patterns.push_back(pattern);
        }
        if (pattern == last) {
            return true;
        }
    }
}

// Runs of bit patterns, in order, that hold every pattern that an operand may hold; nothing where they are not known.
// Within a run every pattern is allowed, but for the zeros and the denormals, which Patterns leaves out.
std::optional<std::vector<std::pair<uint32_t, uint32_t>>> Runs(const Value& value) {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    if (value.IsKnown()) {
        runs.emplace_back(value.bits, value.bits);
        return runs;
    }
    if (value.kind == Value::Kind::LowOfDouble) {
        runs.emplace_back(value.Least(), value.Most());
        return runs;
    }
    if (value.kind == Value::Kind::Words) {
        for (const uint32_t word : value.Words()) {
            runs.emplace_back(word, word);
        }
        return runs;
    }
    if (value.kind != Value::Kind::Bits || std::isnan(value.AsFloat())) {
        return std::nullopt;
    }
    // The floats of the interval, on each side of zero, and the zeros.
    const double low = std::max(value.AsFloat() - value.error, double{value.lowest});
    const double high = std::min(value.AsFloat() + value.error, double{value.highest});
    const float smallest = value.mayKeepDenormal ? 0x1p-149f : FLT_MIN;
    const auto side = [&](double from, double to, uint32_t sign) {
        from = std::max(from, double{smallest});
        if (from > to) {
            return;
        }
        float first = static_cast<float>(from);
        first = first < from ? std::nextafter(first, INFINITY) : first;
        float last = static_cast<float>(std::min(to, double{INFINITY}));
        last = last > to ? std::nextafter(last, 0.0f) : last;
        if (first <= last) {
            runs.emplace_back(sign | std::bit_cast<uint32_t>(first), sign | std::bit_cast<uint32_t>(last));
        }
    };
    for (const uint32_t zero : {0u, 0x80000000u}) {
        if (value.Allows(zero)) {
            runs.emplace_back(zero, zero);
        }
    }
    side(low, high, 0);
    side(-high, -low, 0x80000000);
    std::ranges::sort(runs);
    // Runs that touch are one.
    std::vector<std::pair<uint32_t, uint32_t>> joined;
    for (const auto& run : runs) {
        if (!joined.empty() && joined.back().second + 1 == run.first) {
            joined.back().second = run.second;
        } else {
            joined.push_back(run);
        }
    }
    return joined;
}

// The bit patterns that an operand may hold, where they are at most `most`.
std::optional<std::vector<uint32_t>> Patterns(const Value& value, size_t most) {
    const std::optional<std::vector<std::pair<uint32_t, uint32_t>>> runs = Runs(value);
    if (!runs) {
        return std::nullopt;
    }
    std::vector<uint32_t> patterns;
    for (const auto& [first, last] : *runs) {
        if (!AppendAllowed(value, first, last, most, patterns)) {
            return std::nullopt;
        }
    }
    return patterns;
}

// The floats of the halves in the low 16 bits of one run of an operand's bit patterns, where those halves are one run
// too (they do not wrap), of one sign and finite: the halves rise or fall with their patterns, so the floats lie
// between those of the ends.
std::optional<Value> HalvesOfOneRun(const Value& value) {
    const std::optional<std::vector<std::pair<uint32_t, uint32_t>>> runs = Runs(value);
    if (!runs || runs->size() != 1 || runs->front().second - runs->front().first > 0xFFFF) {
        return std::nullopt;
    }
    const uint32_t low = runs->front().first & 0xFFFF;
    const uint32_t high = runs->front().second & 0xFFFF;
    constexpr uint32_t kInfinity = 0x7C00;
    if (low > high || (low >> 15) != (high >> 15) || (high & 0x7FFF) >= kInfinity) {
        return std::nullopt;
    }
    return real::Either(Value::Float(real::HalfToFloat(low)), Value::Float(real::HalfToFloat(high)));
}

// Of an integer instruction that rises (or falls) with one operand while the others are known, over one run of that
// operand's bit patterns, the results between those of the run's ends (of a comparison for equality, and at the known
// word where the run holds it); where there are too many patterns to take each. Nothing for other instructions, or
// where the patterns are not one run.
std::optional<Value> OverOneRun(Opcode opcode, bool second, const Operands& x) {
    if (opcode == F16ToF32) {
        return HalvesOfOneRun(x[0]);
    }
    const auto open = std::ranges::find_if(x, [](const Value& v) { return !v.IsKnown(); });
    if (second || open == x.end() || !std::all_of(open + 1, x.end(), [](const Value& v) { return v.IsKnown(); })) {
        return std::nullopt;
    }
    const auto at = static_cast<size_t>(open - x.begin());
    const bool compares =
        opcode == ULt || opcode == UGe || opcode == ILt || opcode == IGe || opcode == IEq || opcode == INe;
    const bool isSigned = opcode == ItoF || opcode == IShr || opcode == IMin || opcode == IMax || opcode == ILt ||
                          opcode == IGe || opcode == IMul;
    // Shifts rise with what they shift, not with the amount; products in their high half.
    const bool rises = compares || opcode == UtoF || opcode == ItoF ||
                       ((opcode == UShr || opcode == IShr) && at == 0) || opcode == UMin || opcode == UMax ||
                       opcode == IMin || opcode == IMax || opcode == UMul || opcode == IMul;
    const std::optional<std::vector<std::pair<uint32_t, uint32_t>>> runs = Runs(*open);
    if (!rises || !runs || runs->size() != 1) {
        return std::nullopt;
    }
    const auto [first, last] = runs->front();
    // Signed, the run must not pass from the positive integers to the negative.
    if (isSigned && (first >> 31) != (last >> 31)) {
        return std::nullopt;
    }
    const auto resultAt = [&](uint32_t word) {
        std::array<uint32_t, 4> words{x[0].bits, x[1].bits, x[2].bits, x[3].bits};
        words[at] = word;
        return *IntegerResult(opcode, false, words[0], words[1], words[2], words[3]);
    };
    std::vector<Value> ends{resultAt(first), resultAt(last)};
    const uint32_t other = x[1 - std::min<size_t>(at, 1)].bits;
    // Equal only where the operand may be that word, which its known bits may leave out.
    if ((opcode == IEq || opcode == INe) && first < other && other < last && open->Allows(other)) {
        ends.push_back(resultAt(other));
    }
    if (opcode == UtoF || opcode == ItoF) {
        return real::Either(ends[0], ends[1]);
    }
    if (compares) {
        return Value::Hull(ends);
    }
    const auto [least, most] = std::minmax(ends[0].bits, ends[1].bits);
    return isSigned && (least >> 31) != (most >> 31) ? std::nullopt : std::optional(Value::Integers(least, most));
}

// Of an operand that the run holds only as a set too wide to take pattern by pattern, or not at all, with the others
// known: the range of integers that covers every result of the instructions whose result is a field of known place
// (a mask, a shift, a field extracted or inserted, the low half of a product), or that counts bits, whatever the
// operand's bits are. Nothing for other instructions, or where an operand is undefined.
std::optional<Value> OverAnyPattern(Opcode opcode, bool second, const Operands& x) {
    if (std::ranges::any_of(x, [](const Value& v) { return v.kind == Value::Kind::Undefined; })) {
        return std::nullopt;
    }
    // The known one of two operands.
    const std::optional<uint32_t> known = x[0].IsKnown()   ? std::optional(x[0].bits)
                                          : x[1].IsKnown() ? std::optional(x[1].bits)
                                                           : std::nullopt;
    if (second) {
        // The low half of a product is a multiple of the lowest bit of the known factor.
        if ((opcode != IMul && opcode != UMul) || !known) {
            return std::nullopt;
        }
        return Value::Integers(0, *known == 0 ? 0 : ~0u << std::countr_zero(*known));
    }
    switch (opcode) {
    case And: return known ? std::optional(Value::Integers(0, *known)) : std::nullopt;
    case Or: return known ? std::optional(Value::Integers(*known, ~0u)) : std::nullopt;
    case IShl: return x[1].IsKnown() ? std::optional(Value::Integers(0, ~0u << (x[1].bits & 31))) : std::nullopt;
    case CountBits: return Value::Integers(0, 32);
    case UShr: return x[1].IsKnown() ? std::optional(Value::Integers(0, ~0u >> (x[1].bits & 31))) : std::nullopt;
    case UBfe:
        if (!x[0].IsKnown() || !x[1].IsKnown()) {
            return std::nullopt;
        }
        return Value::Integers(0, LowMask(std::min(x[0].bits & 31, 32 - (x[1].bits & 31))));
    case Bfi: {
        if (!x[0].IsKnown() || !x[1].IsKnown() || !x[3].IsKnown()) {
            return std::nullopt;
        }
        const uint32_t field = LowMask(x[0].bits & 31) << (x[1].bits & 31);
        return Value::Integers(x[3].bits & ~field, (x[3].bits & ~field) | field);
    }
    default: return std::nullopt;
    }
}

// Of a lost set with an end, which is numbers within its ends (a minimum or a maximum with a number): the runs of
// patterns of the floats between them on each side of zero, denormals and infinities included, and no NaN. Nothing for
// other values.
std::vector<std::pair<uint32_t, uint32_t>> RunsOfNumbers(const Value& value) {
    constexpr uint32_t kSignBit = 0x80000000;
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    if (value.kind != Value::Kind::Lost || value.IsDoubleNanLow() ||
        (std::isinf(value.lowest) && std::isinf(value.highest))) {
        return runs;
    }
    const auto pattern = [](float magnitude) { return std::bit_cast<uint32_t>(std::abs(magnitude)); };
    if (value.lowest < 0 || std::bit_cast<uint32_t>(value.lowest) == kSignBit) {
        runs.emplace_back(kSignBit | (value.highest < 0 ? pattern(value.highest) : 0),
                          kSignBit | pattern(value.lowest));
    }
    if (value.highest > 0 || std::bit_cast<uint32_t>(value.highest) == 0) {
        runs.emplace_back(value.lowest > 0 ? pattern(value.lowest) : 0, pattern(value.highest));
    }
    std::ranges::sort(runs);
    return runs;
}

// The words that an integer instruction may read for an operand: the least and the most as unsigned integers, and the
// bits that every one of them has clear and set.
struct Words {
    uint32_t least = 0;
    uint32_t most = ~0u;
    Value::KnownBits known;
};

// The words of runs of bit patterns: from the least to the most, with the bits that each run's patterns share.
Words OfRuns(std::span<const std::pair<uint32_t, uint32_t>> runs) {
    Words words{~0u, 0, {~0u, ~0u}};
    for (const auto& [first, last] : runs) {
        const Value::KnownBits shared = Value::Integers(first, last).Known();
        words = {std::min(words.least, first),
                 std::max(words.most, last),
                 {words.known.zeros & shared.zeros, words.known.ones & shared.ones}};
    }
    return words;
}

// Of a value that stands for words of integers, those words. Of a float interval, the patterns of its floats, which
// rise with the magnitude on each side of zero: the sign bit where it lies on one side, and the top bits (the sign and
// the highest of the exponent) that the patterns of each side share. Of infinities and NaNs, the exponent all ones.
// Nothing where the run holds no such set.
std::optional<Words> WordsRead(const Value& value) {
    constexpr uint32_t kSignBit = 0x80000000;
    constexpr uint32_t kExponent = 0x7F800000;
    if (value.IsKnown()) {
        return Words{value.bits, value.bits, value.Known()};
    }
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    switch (value.kind) {
    case Value::Kind::LowOfDouble: return Words{value.Least(), value.Most(), value.Known()};
    case Value::Kind::Words: {
        const Value::WordList set = value.Words();
        return Words{set.words[0], set.words[set.count - 1], value.Known()};
    }
    case Value::Kind::AnyHalfNan: return Words{0x7C01, 0xFFFF, value.Known()};
    case Value::Kind::ModifiedHalfNan: return Words{value.bits, value.bits | 0xFFFF, {0x7FFF0000, value.bits}};
    case Value::Kind::AnyNan:
        if (value.IsDoubleNanHigh()) {
            return Words{Value::kDoubleExponent, ~0u, {0, Value::kDoubleExponent}};
        }
        runs = {{kExponent + 1, ~kSignBit}, {kSignBit | (kExponent + 1), ~0u}};
        break;
    case Value::Kind::NonFinite:
        for (const uint32_t sign : {0u, kSignBit}) {
            if ((value.bits & (sign != 0 ? 2 : 1)) != 0) {
                runs.emplace_back(sign | kExponent, sign | kExponent);
            }
            if ((value.bits & 4) != 0) {
                runs.emplace_back(sign | (kExponent + 1), sign | ~kSignBit);
            }
        }
        break;
    case Value::Kind::Bits:
        if (const std::optional<std::vector<std::pair<uint32_t, uint32_t>>> of = Runs(value)) {
            runs = *of;
            runs.emplace_back(value.bits, value.bits);  // Its centre, which it always allows.
        }
        break;
    case Value::Kind::Lost: runs = RunsOfNumbers(value); break;
    default: break;
    }
    if (runs.empty()) {
        return std::nullopt;
    }
    return OfRuns(runs);
}

// The bits that every word an integer instruction may read for an operand has clear and set.
Value::KnownBits KnownOf(const Value& value) {
    const std::optional<Words> words = WordsRead(value);
    return words ? words->known : Value::KnownBits{};
}

// The words whose low five bits (an amount, a width or an offset) an operand may give, as far as its known bits tell.
std::vector<uint32_t> LowFiveBits(const Value& value) {
    const Value::KnownBits known = KnownOf(value);
    std::vector<uint32_t> amounts;
    for (uint32_t amount = 0; amount < 32; ++amount) {
        if ((amount & known.zeros) == 0 && (amount & known.ones) == (known.ones & 31)) {
            amounts.push_back(amount);
        }
    }
    return amounts;
}

// The bits that every result has clear and set, of a function of the known bits of a data operand (`known`) and of
// the low five bits of the control operands that `controls` names, over each that they may give.
template <typename Function>
Value::KnownBits OverControls(std::span<const Value> controls, const Function& function) {
    Value::KnownBits joined{~0u, ~0u};
    const std::vector<uint32_t> first = LowFiveBits(controls[0]);
    const std::vector<uint32_t> second = controls.size() > 1 ? LowFiveBits(controls[1]) : std::vector<uint32_t>{0};
    for (const uint32_t a : first) {
        for (const uint32_t b : second) {
            const Value::KnownBits of = function(a, b);
            joined = {joined.zeros & of.zeros, joined.ones & of.ones};
        }
    }
    return joined;
}

// Of firstbit_hi (`fromTop`, its place counted from the top) or firstbit_lo on words with the known bits `known`: the
// places of the first set bit that they may give, and ~0 where they may be 0.
Value FirstSetOf(Value::KnownBits known, bool fromTop) {
    if (known.zeros == ~0u) {
        return ~0u;
    }
    const auto place = [&](uint32_t word) {
        return static_cast<uint32_t>(fromTop ? std::countl_zero(word) : std::countr_zero(word));
    };
    const uint32_t earliest = place(~known.zeros);
    if (known.ones != 0) {
        return Value::Integers(earliest, place(known.ones));
    }
    const Value results[] = {Value::Integers(earliest, 31), ~0u};
    return Value::Hull(results);
}

// Of the halves in the low 16 bits of words with known bits, converted: the floats between those of the least and the
// most magnitude on each sign that the half may have, where no half may be an infinity or a NaN.
std::optional<Value> HalvesOfKnownBits(Value::KnownBits known) {
    constexpr uint32_t kSign = 0x8000;
    constexpr uint32_t kMagnitude = 0x7FFF;
    const uint32_t least = known.ones & kMagnitude;
    const uint32_t most = ~known.zeros & kMagnitude;
    if (most >= 0x7C00 || (known.zeros | known.ones) == 0) {
        return std::nullopt;
    }
    const auto floatOf = [](uint32_t half) { return Value::Float(real::HalfToFloat(half)); };
    if ((known.zeros & kSign) != 0 || (known.ones & kSign) != 0) {
        const uint32_t sign = known.ones & kSign;
        return real::Either(floatOf(sign | least), floatOf(sign | most));
    }
    return real::Either(floatOf(kSign | most), floatOf(most));
}

// Of an integer instruction that moves, combines or counts bits, what the known bits of its operands leave of its
// result: the bits it has clear and set, or the range of a count or a place. Nothing for other instructions, or where
// the operands leave nothing known.
std::optional<Value> OverKnownBits(Opcode opcode, bool second, const Operands& x) {
    if (second) {
        return std::nullopt;
    }
    const Value::KnownBits a = KnownOf(x[0]);
    const Value::KnownBits b = KnownOf(x[1]);
    const auto shifted = [&](uint32_t (*shift)(uint32_t, uint32_t)) {
        return OverControls(std::span(x).subspan(1, 1), [&](uint32_t amount, uint32_t) {
            return Value::KnownBits{shift(a.zeros, amount), shift(a.ones, amount)};
        });
    };
    Value::KnownBits result;
    switch (opcode) {
    case And: result = {a.zeros | b.zeros, a.ones & b.ones}; break;
    case Or: result = {a.zeros & b.zeros, a.ones | b.ones}; break;
    case Xor: result = {(a.zeros & b.zeros) | (a.ones & b.ones), (a.zeros & b.ones) | (a.ones & b.zeros)}; break;
    case Not: result = {a.ones, a.zeros}; break;
    case BfRev: result = {Reversed(a.zeros), Reversed(a.ones)}; break;
    case IShl: {
        // What is shifted in from below is clear.
        const Value::KnownBits moved = shifted([](uint32_t bits, uint32_t amount) { return bits << amount; });
        const Value::KnownBits filled = OverControls(std::span(x).subspan(1, 1), [](uint32_t amount, uint32_t) {
            return Value::KnownBits{LowMask(amount), 0};
        });
        result = {moved.zeros | filled.zeros, moved.ones};
        break;
    }
    case UShr: {
        const Value::KnownBits moved = shifted([](uint32_t bits, uint32_t amount) { return bits >> amount; });
        const Value::KnownBits filled = OverControls(std::span(x).subspan(1, 1), [](uint32_t amount, uint32_t) {
            return Value::KnownBits{~(~0u >> amount), 0};
        });
        result = {moved.zeros | filled.zeros, moved.ones};
        break;
    }
    case IShr:
        // The sign bit, known or not, is what is shifted in.
        result = shifted(
            [](uint32_t bits, uint32_t amount) { return static_cast<uint32_t>(static_cast<int32_t>(bits) >> amount); });
        break;
    case UBfe:
    case IBfe: {
        const Value::KnownBits c = KnownOf(x[2]);
        const bool isSigned = opcode == IBfe;
        result = OverControls(std::span(x).first(2), [&](uint32_t width, uint32_t offset) {
            const uint32_t kept = std::min(width, 32 - offset);
            if (kept == 0) {
                return Value::KnownBits{~0u, 0};
            }
            // Above the field, zeros or copies of its top bit.
            const uint32_t above = isSigned ? 0 : ~LowMask(kept);
            return Value::KnownBits{ExtractField(width, offset, c.zeros, isSigned) | above,
                                    ExtractField(width, offset, c.ones, isSigned)};
        });
        break;
    }
    case Bfi: {
        const Value::KnownBits inserted = KnownOf(x[2]);
        const Value::KnownBits base = KnownOf(x[3]);
        result = OverControls(std::span(x).first(2), [&](uint32_t width, uint32_t offset) {
            const uint32_t field = LowMask(width) << offset;
            return Value::KnownBits{((inserted.zeros << offset) & field) | (base.zeros & ~field),
                                    ((inserted.ones << offset) & field) | (base.ones & ~field)};
        });
        break;
    }
    case CountBits:
        return Value::Integers(static_cast<uint32_t>(std::popcount(a.ones)),
                               static_cast<uint32_t>(32 - std::popcount(a.zeros)));
    case FirstBitHi: return FirstSetOf(a, true);
    case FirstBitShi: {
        // Of a negative word, the highest clear bit.
        constexpr uint32_t kSignBit = 0x80000000;
        const Value ofPositive = FirstSetOf(a, true);
        const Value ofNegative = FirstSetOf({a.ones, a.zeros}, true);
        if ((a.zeros & kSignBit) != 0 || (a.ones & kSignBit) != 0) {
            return (a.zeros & kSignBit) != 0 ? ofPositive : ofNegative;
        }
        const Value results[] = {ofPositive, ofNegative};
        return Value::Hull(results);
    }
    case FirstBitLo: return FirstSetOf(a, false);
    case F16ToF32: return HalvesOfKnownBits(a);
    default: return std::nullopt;
    }
    if ((result.zeros | result.ones) == 0) {
        return std::nullopt;
    }
    return Value::Integers(0, ~0u, result.zeros, result.ones);
}

// The complements of words, which an integer negation or a difference adds.
Words Inverted(const Words& words) {
    return {~words.most, ~words.least, {words.known.ones, words.known.zeros}};
}

// A sum of words and a carry in of 0 or 1, modulo 2^32, and its carry out where it is known.
struct Sum {
    Words words;
    std::optional<uint32_t> carry;
};

Sum Added(const Words& a, const Words& b, uint32_t carryIn) {
    Sum sum;
    const uint64_t least = uint64_t{a.least} + b.least + carryIn;
    const uint64_t most = uint64_t{a.most} + b.most + carryIn;
    if ((least >> 32) == (most >> 32)) {
        sum.words.least = Low32(least);
        sum.words.most = Low32(most);
        sum.carry = High32(least);
    }
    // Each bit of the sum is the bits of the operands there and the carry into it. The carries rise with every bit of
    // the operands, so a carry is known clear where the sum with every free bit set brings none, and known set where
    // the sum with every free bit clear brings one.
    const uint32_t highestA = ~a.known.zeros;
    const uint32_t highestB = ~b.known.zeros;
    const uint32_t highest = highestA + highestB + carryIn;
    const uint32_t lowest = a.known.ones + b.known.ones + carryIn;
    const uint32_t carryClear = ~(highest ^ highestA ^ highestB);
    const uint32_t carrySet = lowest ^ a.known.ones ^ b.known.ones;
    const uint32_t known = (a.known.zeros | a.known.ones) & (b.known.zeros | b.known.ones) & (carryClear | carrySet);
    sum.words.known = {~highest & known, lowest & known};
    return sum;
}

// The low word of a product, as the known bits of its factors leave it: the trailing zeros of both, and above them as
// many bits as both factors have known above their own.
Value::KnownBits LowOfProduct(const Value::KnownBits& a, const Value::KnownBits& b) {
    const auto zerosOf = [](const Value::KnownBits& k) { return std::countr_one(k.zeros); };
    const auto knownOf = [](const Value::KnownBits& k) { return std::countr_one(k.zeros | k.ones); };
    const int zeros = zerosOf(a) + zerosOf(b);
    if (zeros >= 32) {
        return {~0u, 0};
    }
    const int above = std::min(knownOf(a) - zerosOf(a), knownOf(b) - zerosOf(b));
    const uint32_t product = ((a.ones >> zerosOf(a)) * (b.ones >> zerosOf(b))) << zeros;
    const uint32_t mask = LowMask(static_cast<unsigned>(std::min(32, zeros + above)));
    return {~product & mask, product & mask};
}

// The low words of the integers from `least` to `most`, where they lie in one block of 2^32, so that those are one run.
template <typename T>
std::optional<std::pair<uint32_t, uint32_t>> LowWords(T least, T most) {
    if (least > most || (least >> 32) != (most >> 32)) {
        return std::nullopt;
    }
    return std::pair(static_cast<uint32_t>(least), static_cast<uint32_t>(most));
}

// The least and the most product of two factors, each of words of one sign, read as signed integers: a product is
// linear in each factor, so it lies between those of the corners.
std::optional<std::pair<int64_t, int64_t>> SignedProducts(const Words& a, const Words& b) {
    if ((a.least >> 31) != (a.most >> 31) || (b.least >> 31) != (b.most >> 31)) {
        return std::nullopt;
    }
    const auto as = [](uint32_t word) { return int64_t{static_cast<int32_t>(word)}; };
    const int64_t corners[] = {as(a.least) * as(b.least), as(a.least) * as(b.most), as(a.most) * as(b.least),
                               as(a.most) * as(b.most)};
    const auto [least, most] = std::ranges::minmax(corners);
    return std::pair(least, most);
}

// The words of an operand on each side of the sign bit: itself where its words are of one sign, else those up to
// 0x7FFFFFFF and those from 0x80000000, each with the bits known of all.
std::vector<Words> SignedPieces(const Words& words) {
    constexpr uint32_t kSignBit = 0x80000000;
    if ((words.least >> 31) == (words.most >> 31)) {
        return {words};
    }
    return {Words{words.least, kSignBit - 1, words.known}, Words{kSignBit, words.most, words.known}};
}

// The high words of the signed products from `least` to `most`, which rise with the product: as words, one run, or
// two where they pass from -1 to 0.
Value HighWords(int64_t least, int64_t most) {
    const auto word = [](int64_t high) { return static_cast<uint32_t>(high >> 32); };
    if ((least < 0) == (most < 0)) {
        return Value::Integers(word(least), word(most));
    }
    const Value sides[] = {Value::Integers(word(least), ~0u), Value::Integers(0, word(most))};
    return Value::Hull(sides);
}

// Of one result, the words that each rule bounds it to and the bits that they leave known; the result is every word
// that all of them allow.
class Bounds {
public:
    void Within(const std::optional<std::pair<uint32_t, uint32_t>>& words) {
        if (words) {
            least_ = std::max(least_, words->first);
            most_ = std::min(most_, words->second);
        }
    }
    void Within(const Words& words) {
        Within(std::pair(words.least, words.most));
        Knows(words.known);
    }
    void Knows(const Value::KnownBits& known) { known_ = {known_.zeros | known.zeros, known_.ones | known.ones}; }
    // Nothing where no rule said anything, or they disagree, which sets that hold every result cannot.
    std::optional<Value> Result() const {
        if (least_ > most_ || (least_ == 0 && most_ == ~0u && (known_.zeros | known_.ones) == 0)) {
            return std::nullopt;
        }
        return Value::Integers(least_, most_, known_.zeros, known_.ones);
    }

private:
    uint32_t least_ = 0;
    uint32_t most_ = ~0u;
    Value::KnownBits known_;
};

// The sum of absolute differences of masked bytes that msad adds, from the least to the most, over the bytes that the
// known bits of the reference and the source leave.
std::pair<uint32_t, uint32_t> MaskedDifferences(const Words& reference, const Words& source) {
    uint32_t least = 0;
    uint32_t most = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        const auto byteOf = [&](uint32_t word) { return static_cast<int>(ExtractBits(word, shift, 8)); };
        const int referenceLow = byteOf(reference.known.ones);
        const int referenceHigh = byteOf(~reference.known.zeros);
        const int sourceLow = byteOf(source.known.ones);
        const int sourceHigh = byteOf(~source.known.zeros);
        if (referenceHigh == 0) {
            continue;  // A byte of the reference that is 0 adds nothing.
        }
        // A reference byte that may be 0 may add nothing; otherwise it is at least 1.
        const int referenceLeast = std::max(referenceLow, 1);
        most += static_cast<uint32_t>(std::max({referenceHigh - sourceLow, sourceHigh - referenceLeast, 0}));
        if (referenceLow > 0) {
            least += static_cast<uint32_t>(std::max({referenceLow - sourceHigh, sourceLow - referenceHigh, 0}));
        }
    }
    return {least, most};
}

// The least and the most of words in a signed order, as words with the sign bit flipped: of words that pass from
// 0x7FFFFFFF to 0x80000000, every word.
std::pair<uint32_t, uint32_t> SignedEnds(const Words& words) {
    constexpr uint32_t kSignBit = 0x80000000;
    if ((words.least >> 31) != (words.most >> 31)) {
        return {0, ~0u};
    }
    return {words.least ^ kSignBit, words.most ^ kSignBit};
}

// Of an integer instruction that adds, subtracts, multiplies, divides or chooses, what the words `w` of its operands
// leave of its result: the range that the operands' ranges give and the bits that their known bits give. Nothing for
// other instructions, or where neither says anything.
std::optional<Value> OfWords(Opcode opcode, bool second, const std::array<Words, 3>& w) {
    const auto [a, b, c] = w;
    // A carry or a borrow: 0 or 1, and which where it is known.
    const auto bit = [](std::optional<uint32_t> known) { return known ? Value(*known) : Value::Integers(0, 1); };
    Bounds bounds;
    switch (opcode) {
    case IAdd: bounds.Within(Added(a, b, 0).words); break;
    case INeg: bounds.Within(Added(Inverted(a), Words{0, 0, {~0u, 0}}, 1).words); break;
    case UAddC: {
        const Sum sum = Added(a, b, 0);
        if (second) {
            return bit(sum.carry);
        }
        bounds.Within(sum.words);
        break;
    }
    case USubB: {
        // The difference is a + ~b + 1, which carries out where no borrow is taken.
        const Sum sum = Added(a, Inverted(b), 1);
        if (second) {
            return bit(sum.carry ? std::optional(1 - *sum.carry) : std::nullopt);
        }
        bounds.Within(sum.words);
        break;
    }
    case IMul:
    case UMul: {
        const std::optional<std::pair<int64_t, int64_t>> signedProducts = SignedProducts(a, b);
        const uint64_t least = uint64_t{a.least} * b.least;
        const uint64_t most = uint64_t{a.most} * b.most;
        if (second) {
            // The low word is the same of signed and unsigned factors.
            bounds.Within(LowWords(least, most));
            if (signedProducts) {
                bounds.Within(LowWords(signedProducts->first, signedProducts->second));
            }
            bounds.Knows(LowOfProduct(a.known, b.known));
            break;
        }
        if (opcode == UMul) {
            bounds.Within(std::pair(High32(least), High32(most)));
            break;
        }
        // The high word rises with the product, over the factors' words of each sign.
        std::vector<Value> highs;
        for (const Words& pieceOfA : SignedPieces(a)) {
            for (const Words& pieceOfB : SignedPieces(b)) {
                const auto [least, most] = *SignedProducts(pieceOfA, pieceOfB);
                highs.push_back(HighWords(least, most));
            }
        }
        return Value::Hull(highs);
    }
    case IMad:
    case UMad: {
        // The low word of the product and the sum, the same of signed and unsigned operands.
        bounds.Within(LowWords(uint64_t{a.least} * b.least + c.least, uint64_t{a.most} * b.most + c.most));
        if (const std::optional<std::pair<int64_t, int64_t>> products = SignedProducts(a, b)) {
            bounds.Within(LowWords(products->first + c.least, products->second + c.most));
        }
        bounds.Knows(Added(Words{0, ~0u, LowOfProduct(a.known, b.known)}, c, 0).words.known);
        break;
    }
    case UDiv: {
        // By 0, 0xFFFFFFFF: the most word there is.
        if (b.least == 0) {
            if (b.most == 0) {
                return Value(~0u);
            }
            if (second) {
                // The remainder by each other divisor, the least of which has at least the known low zeros of all,
                // or that word.
                const int lowZeros = std::countr_one(b.known.zeros);
                Words nonZero = b;
                nonZero.least = std::max(b.known.ones, lowZeros < 32 ? uint32_t{1} << lowZeros : 1u);
                const std::optional<Value> byOthers =
                    nonZero.least <= b.most ? OfWords(opcode, second, {a, nonZero, c}) : std::nullopt;
                if (!byOthers) {
                    return std::nullopt;
                }
                const Value either[] = {*byOthers, ~0u};
                return Value::Hull(either);
            }
            bounds.Within(std::pair(a.least / b.most, ~0u));
            break;
        }
        if (!second) {
            bounds.Within(std::pair(a.least / b.most, a.most / b.least));
            // By a power of two, a shift.
            if (b.least == b.most && std::has_single_bit(b.least)) {
                const int shift = std::countr_zero(b.least);
                bounds.Knows({a.known.zeros >> shift | ~(~0u >> shift), a.known.ones >> shift});
            }
            break;
        }
        // The remainder is below the divisor, and the dividend itself where that is below every divisor. Where the
        // quotient is one integer q, it is the dividend less q divisors.
        bounds.Within(std::pair(0u, std::min(a.most, b.most - 1)));
        if (a.most < b.least) {
            bounds.Within(std::pair(a.least, a.most));
        }
        if (const uint32_t quotient = a.least / b.most; quotient == a.most / b.least) {
            bounds.Within(std::pair(a.least - quotient * b.most, a.most - quotient * b.least));
        }
        // A multiple of 2^k leaves the low k bits of the dividend.
        const uint32_t low = LowMask(static_cast<unsigned>(std::countr_one(b.known.zeros)));
        bounds.Knows({a.known.zeros & low, a.known.ones & low});
        break;
    }
    case Msad: {
        const auto [least, most] = MaskedDifferences(a, b);
        const Value differences = Value::Integers(least, most);
        Words sum = Added(c, Words{least, most, differences.Known()}, 0).words;
        // A sum that may pass the most word wraps or saturates to it.
        if (uint64_t{c.most} + most > UINT32_MAX) {
            sum.most = ~0u;
            sum.known.zeros = 0;
        }
        bounds.Within(sum);
        break;
    }
    case IMin:
    case IMax:
    case UMin:
    case UMax: {
        // One of the two, so the bits that both have, between the least and the most of both; and in the order of
        // the choice, between the choices of the least and of the most ends.
        bounds.Within(Words{std::min(a.least, b.least),
                            std::max(a.most, b.most),
                            {a.known.zeros & b.known.zeros, a.known.ones & b.known.ones}});
        const bool isSigned = opcode == IMin || opcode == IMax;
        const uint32_t flip = isSigned ? 0x80000000 : 0;
        const auto ends = [&](const Words& words) {
            return isSigned ? SignedEnds(words) : std::pair(words.least, words.most);
        };
        const auto choose = [&](uint32_t x, uint32_t y) {
            return opcode == IMin || opcode == UMin ? std::min(x, y) : std::max(x, y);
        };
        const auto [leastOfA, mostOfA] = ends(a);
        const auto [leastOfB, mostOfB] = ends(b);
        const uint32_t least = choose(leastOfA, leastOfB);
        const uint32_t most = choose(mostOfA, mostOfB);
        // In the signed order, a run of words only where it does not pass from -1 to 0.
        if ((least >> 31) == (most >> 31) || !isSigned) {
            bounds.Within(std::pair(least ^ flip, most ^ flip));
        }
        break;
    }
    default: return std::nullopt;
    }
    return bounds.Result();
}

// What OfWords gives of the words that an integer instruction reads for its operands.
std::optional<Value> OverArithmetic(Opcode opcode, bool second, const Operands& x) {
    constexpr Opcode kArithmetic[] = {IAdd, INeg, UAddC, USubB, IMul, UMul, IMad,
                                      UMad, UDiv, Msad,  IMin,  IMax, UMin, UMax};
    if (std::ranges::find(kArithmetic, opcode) == std::end(kArithmetic)) {
        return std::nullopt;
    }
    const bool hasTwo = opcode != INeg;
    const bool hasThree = opcode == IMad || opcode == UMad || opcode == Msad;
    std::array<Words, 3> w;
    for (size_t i = 0; i < (hasThree ? 3u : hasTwo ? 2u : 1u); ++i) {
        const std::optional<Words> of = WordsRead(x[i]);
        if (!of) {
            return std::nullopt;
        }
        w[i] = *of;
    }
    return OfWords(opcode, second, w);
}

// Of two sets that each hold every result, the least that both say: the range between both ends, and the known bits
// of both. Where either is no range of integers, the tighter kind of the two.
Value Meet(const Value& held, const std::optional<Value>& known) {
    // A range of every word with no bit known says nothing, and is no set that the run holds.
    const bool isEveryWord = known && known->kind == Value::Kind::LowOfDouble && known->Least() == 0 &&
                             known->Most() == ~0u && (known->zeros | known->ones) == 0;
    if (!known || known->IsAnyBits() || isEveryWord) {
        return held;
    }
    if (held.IsAnyBits()) {
        return *known;
    }
    if (held.kind != Value::Kind::LowOfDouble || known->kind != Value::Kind::LowOfDouble) {
        return held.kind == Value::Kind::LowOfDouble && known->IsKnown() ? *known : held;
    }
    const Value::KnownBits first = held.Known();
    const Value::KnownBits second = known->Known();
    return Value::Integers(std::max(held.Least(), known->Least()), std::min(held.Most(), known->Most()),
                           first.zeros | second.zeros, first.ones | second.ones);
}

// Each operand its own value.
constexpr std::array<uint8_t, 4> kApart = {0, 1, 2, 3};

// The results over every combination of the operands' bit patterns, where they are few; an operand that `sameAs` names
// as another (one component of one temporary, read twice) takes that one's pattern in each. Undefined if a combination
// is; nothing where the patterns are too many.
std::optional<Value> OverEachPattern(Opcode opcode, bool second, const Operands& x,
                                     const std::array<uint8_t, 4>& sameAs) {
    std::array<std::vector<uint32_t>, 4> patterns;
    size_t combinations = 1;
    for (size_t i = 0; i < x.size(); ++i) {
        if (sameAs[i] != i) {
            continue;
        }
        std::optional<std::vector<uint32_t>> of = Patterns(x[i], kMostPatterns);
        if (!of || of->empty() || (combinations *= of->size()) > kMostPatternCombinations) {
            return std::nullopt;
        }
        patterns[i] = std::move(*of);
    }
    std::vector<Value> results;
    for (size_t combination = 0; combination < combinations; ++combination) {
        std::array<uint32_t, 4> operands{};
        size_t rest = combination;
        for (size_t i = 0; i < x.size(); ++i) {
            if (sameAs[i] == i) {
                operands[i] = patterns[i][rest % patterns[i].size()];
                rest /= patterns[i].size();
            }
        }
        for (size_t i = 0; i < x.size(); ++i) {
            operands[i] = operands[sameAs[i]];
        }
        results.push_back(*IntegerResult(opcode, second, operands[0], operands[1], operands[2], operands[3]));
        if (results.back().kind == Value::Kind::Undefined) {
            return Value();
        }
    }
    return Value::Hull(results);
}

Value IntegerComponent(Opcode opcode, bool second, const Operands& x) {
    for (auto result : {MaskingResult(opcode, x[0], x[1]), MaskingResult(opcode, x[1], x[0])}) {
        if (result) {
            return *result;
        }
    }
    if (std::ranges::all_of(x, &Value::IsKnown)) {
        return *IntegerResult(opcode, second, x[0].bits, x[1].bits, x[2].bits, x[3].bits);
    }
    // An inexact operand holds one of a few bit patterns: the result is one of the results of those.
    if (std::optional<Value> result = OverEachPattern(opcode, second, x, kApart)) {
        return *result;
    }
    const Value held = OverOneRun(opcode, second, x).value_or(OverAnyPattern(opcode, second, x).value_or(Value()));
    return Meet(Meet(held, OverKnownBits(opcode, second, x)), OverArithmetic(opcode, second, x));
}

// The value of a monotonic step function, if it is the same over the whole of the operands' ranges. With `flushes`,
// the function sees a value below 2^-126 as the zero that Direct3D flushes it to, as a comparison does, whether the
// value may be a denormal or not.
Value Step(const Value& a, const Value& b, const std::function<Value(double, double)>& function, bool flushes = false) {
    for (const Value& operand : {a, b}) {
        if (operand.kind != Value::Kind::Bits && operand.kind != Value::Kind::AnyNan) {
            return {};
        }
    }
    real::Range first = real::RangeOf(Settled(a));
    real::Range second = real::RangeOf(Settled(b));
    // Flushing keeps the function monotonic: it only moves the values below 2^-126 to the zero between them.
    const auto flushed = [&](double x) { return flushes && std::abs(x) < FLT_MIN ? 0.0 : x; };
    Value result = function(flushed(first.low), flushed(second.high));
    return result == function(flushed(first.high), flushed(second.low)) ? result : Value();
}

Value Compare(const Value& a, const Value& b, const std::function<Value(double, double)>& function) {
    return Step(a, b, function, true);
}

Value Equal(const Value& a, const Value& b, bool wanted) {
    Value order = Compare(a, b, [](double x, double y) { return Value(x == y ? 0 : x < y ? 1 : 2); });
    return order.IsKnown() ? Value::Bool((order.bits == 0) == wanted) : Value();
}

Value ToInteger(const Value& a, double lowest, double highest) {
    const auto convert = [=](double x) {
        return std::isnan(x) ? 0 : static_cast<int64_t>(std::clamp(x, lowest, highest));
    };
    const Value result = Step(a, 0u, [&](double x, double) { return Value(static_cast<uint32_t>(convert(x))); });
    if (result.kind != Value::Kind::Undefined || a.kind != Value::Kind::Bits || std::isnan(a.AsFloat())) {
        return result;
    }
    // Over an interval, any of the integers between those of its ends.
    const real::Range range = real::RangeOf(Settled(a));
    const int64_t least = convert(range.low);
    const int64_t most = convert(range.high);
    if (most - least >= static_cast<int64_t>(kMostPatterns)) {
        // As words the integers are one run, unless they pass from the negative to the positive.
        return least >= 0 || most < 0 ? Value::Integers(static_cast<uint32_t>(least), static_cast<uint32_t>(most))
                                      : Value();
    }
    std::vector<Value> results;
    for (int64_t integer = least; integer <= most; ++integer) {
        results.emplace_back(static_cast<uint32_t>(integer));
    }
    return Value::Hull(results);
}

Value Rounded(const Value& a, double (*round)(double)) {
    Value result = real::Apply({Settled(a)}, [=](const double* x) { return round(x[0]); });
    // A zero result keeps the sign of an operand that lies on one side of zero.
    const real::Range range = real::RangeOf(Settled(a));
    const bool isOfOneSign = a.kind == Value::Kind::Bits && (range.low > 0 || range.high < 0);
    if (a.IsKnown() || !isOfOneSign) {
        return a.IsKnown() ? result : real::WithEitherZero(result);
    }
    if (result.kind == Value::Kind::Bits && range.high < 0 && result.highest == 0) {
        result.highest = -0.0f;
    }
    if (result.kind == Value::Kind::Bits && range.low > 0 && result.lowest == 0) {
        result.lowest = 0.0f;
    }
    return result;
}

Value Fraction(const Value& a) {
    Value whole = Rounded(a, std::floor);
    if (whole.error > real::kTiny) {
        // Over one whole number, the fraction below it or the one from it on.
        const real::Range range = real::RangeOf(Settled(a));
        const double boundary = std::floor(range.high);
        if (a.kind != Value::Kind::Bits || std::floor(range.low) + 1 != boundary ||
            static_cast<float>(boundary) != boundary) {
            return {};
        }
        const auto n = static_cast<float>(boundary);
        const Value below = real::Bounded(a, -INFINITY, std::nextafter(n, -INFINITY));
        const Value above = real::Bounded(a, n, INFINITY);
        if (real::RangeOf(below).high >= n || real::RangeOf(above).low < n) {
            return {};
        }
        // Either's interval, no wider than the two.
        const Value fractions[] = {Fraction(below), Fraction(above)};
        const Value either = real::Either(fractions[0], fractions[1]);
        if (either.kind != Value::Kind::Bits) {
            return either;
        }
        const real::Range ranges[] = {real::RangeOf(fractions[0]), real::RangeOf(fractions[1])};
        return real::Bounded(either, static_cast<float>(std::min(ranges[0].low, ranges[1].low)),
                             static_cast<float>(std::max(ranges[0].high, ranges[1].high)));
    }
    // Just below a whole number the result must stay below 1, which rounding alone would not ensure. The fraction is
    // the difference of the value and the whole number below it, so where it is zero it is +0, as x - x is, also of
    // -0 (-0 - -0).
    return real::Apply({Settled(a)}, [](const double* x) { return x[0] - std::floor(x[0]); }, {.relative = kUlp / 2});
}

bool MayBeEitherSign(const Value& a) {
    return a.error > 0 && real::RangeOf(a).Contains(0);
}

Value Divide(const Value& a, const Value& b) {
    // The quotient by 1.0 is the numerator, whose denormal may be flushed or kept.
    if (b.IsKnown() && b.bits == 0x3F800000) {
        const Value numerator = real::WithAnyTiny(real::Apply({a}, [](const double* x) { return x[0]; }));
        if (!a.IsKnown() || std::fpclassify(a.AsFloat()) != FP_SUBNORMAL) {
            return numerator;
        }
        // A known denormal is itself or the zero of its sign.
        const float zero = std::copysign(0.0f, a.AsFloat());
        return real::Bounded(numerator, std::min(a.AsFloat(), zero), std::max(a.AsFloat(), zero));
    }
    if (MayBeEitherSign(b)) {
        return real::AcrossZero(a, b, 1.5 * kUlp);
    }
    // By a zero (or a denormal, flushed to the zero of its sign), an infinity of each sign that the numerator reaches,
    // and a NaN where it may be zero.
    if (b.IsKnown() && std::abs(b.AsFloat()) < FLT_MIN && a.kind == Value::Kind::Bits && a.error > 0 &&
        !std::isnan(a.AsFloat())) {
        const real::Range range = real::RangeOf(a);
        const bool negative = std::signbit(b.AsFloat());
        const uint32_t positive = negative ? 2 : 1;
        return Value((range.high > 0 ? positive : 0) | (range.low < 0 ? 3 - positive : 0) | (range.Contains(0) ? 4 : 0),
                     Value::Kind::NonFinite);
    }
    // A reciprocal followed by a product is allowed, and the reciprocal of so large a divisor flushes to zero.
    if (std::isfinite(b.AsFloat()) && std::abs(b.AsFloat()) > 0x1p126f) {
        return {};
    }
    Value quotient = real::Apply({a, b}, [](const double* x) { return x[0] / x[1]; }, {.relative = 1.5 * kUlp});
    return MayBeEitherSign(a) ? real::WithEitherZero(quotient) : quotient;
}

Value Approximate(const Value& a, double (*function)(double), real::Tolerance tolerance) {
    return real::Apply(
        {a}, [=](const double* x) { return function(x[0]); }, tolerance);
}

Value SineOrCosine(const Value& angle, bool cosine) {
    constexpr double kAccurateRange = 100 * std::numbers::pi;
    constexpr double kAbsoluteError = 0.0008;
    if (std::isfinite(angle.AsFloat()) && std::abs(angle.AsFloat()) + angle.error > kAccurateRange) {
        if (angle.kind != Value::Kind::Bits || std::abs(angle.AsFloat()) + angle.error > FLT_MAX) {
            return {};  // It may be an infinity or a NaN, whose sine is a NaN.
        }
        // Past the range where the error is bounded, a sine or cosine still lies between -1 and 1, with that error.
        Value any = Value::Float(0, 1 + kAbsoluteError);
        any.lowest = static_cast<float>(-1 - kAbsoluteError);
        any.highest = static_cast<float>(1 + kAbsoluteError);
        return any;
    }
    double (*function)(double) = std::sin;
    if (cosine) {
        function = std::cos;
    }
    // Neither function changes faster than its angle.
    return Approximate({angle.bits, angle.kind}, function,
                       {.absolute = kAbsoluteError + angle.error, .includesRounding = true});
}

// Over an interval of one sign the halves are monotonic in the float, so they are the run of patterns between those
// of its ends (denormals flushed to the zero of their sign first).
Value ToHalf(const Value& a) {
    const auto convert = [](double v, double) {
        return std::isnan(v) ? Value(0x7E00, Value::Kind::AnyHalfNan) : Value(real::FloatToHalf(static_cast<float>(v)));
    };
    const Value result = Step(a, 0u, convert);
    if (result.kind != Value::Kind::Undefined || a.kind != Value::Kind::Bits || std::isnan(a.AsFloat())) {
        return result;
    }
    const real::Range range = real::RangeOf(Settled(a));
    // An end at a zero is of one sign where the value allows neither the other zero nor a denormal of that sign.
    const auto refuses = [&](uint32_t zero) { return !a.Allows(zero) && !a.Allows(zero | 1); };
    const bool isPositive = range.low > 0 || (range.low == 0 && refuses(0x80000000));
    const bool isNegative = range.high < 0 || (range.high == 0 && refuses(0));
    if (!(isPositive || isNegative) || std::isnan(range.low) || std::isnan(range.high)) {
        return result;
    }
    const auto pattern = [](double v) {
        return real::FloatToHalf(std::abs(v) < FLT_MIN ? std::copysign(0.0f, static_cast<float>(v))
                                                       : static_cast<float>(v));
    };
    // A zero end is the zero of the value's sign.
    const double sign = isPositive ? 1 : -1;
    const uint32_t ends[] = {pattern(std::copysign(range.low, range.low == 0 ? sign : range.low)),
                             pattern(std::copysign(range.high, range.high == 0 ? sign : range.high))};
    return Value::Integers(std::min(ends[0], ends[1]), std::max(ends[0], ends[1]));
}

// A minimum or maximum of a set that the run lost (`lost`: every word it may be is a number, or a NaN, which the
// choice passes over) and a number of one sign, away from the denormals (`other`): the choice lies on the number's side
// of it, at least it for a maximum and at most it for a minimum, within the ends that the lost set keeps. Of ends that
// are both finite and of one sign away from the denormals, the floats between them; else the set is still lost, with
// those ends kept for a choice after it. Empty where `other` is not such a number.
std::optional<Value> ExtremeOfLost(const Value& lost, const Value& other, bool maximum) {
    if (other.kind != Value::Kind::Bits || std::isnan(other.AsFloat())) {
        return std::nullopt;
    }
    const real::Range range = real::RangeAsCompared(Settled(other));
    const bool isNormal = range.low >= FLT_MIN || range.high <= -FLT_MIN;
    if (!isNormal || std::isinf(range.low) || std::isinf(range.high)) {
        return std::nullopt;
    }
    const auto choose = [=](double x, double y) { return maximum ? std::max(x, y) : std::min(x, y); };
    // The ends as floats, rounded outward.
    const auto outward = [](double end, bool isLow) {
        const auto rounded = static_cast<float>(end);
        return (isLow ? rounded > end : rounded < end) ? std::nextafter(rounded, isLow ? -INFINITY : INFINITY)
                                                       : rounded;
    };
    const float low = outward(choose(lost.lowest, range.low), true);
    const float high = outward(choose(lost.highest, range.high), false);
    if (std::isfinite(low) && std::isfinite(high) && (low >= FLT_MIN || high <= -FLT_MIN)) {
        const auto centre = static_cast<float>((double{low} + high) / 2);
        const double error = std::max(double{centre} - low, double{high} - centre);
        return real::Bounded(Value::Float(centre, error), low, high);
    }
    Value result = Value::Lost();
    result.lowest = low;
    result.highest = high;
    return result;
}

Value Extreme(const Value& a, const Value& b, bool maximum) {
    for (const auto& [lost, other] : {std::pair{&a, &b}, {&b, &a}}) {
        if (lost->kind == Value::Kind::Lost && !lost->IsDoubleNanLow()) {
            if (const std::optional<Value> chosen = ExtremeOfLost(*lost, *other, maximum)) {
                return *chosen;
            }
        }
    }
    // With a NaN of either kind, the other operand. The comparison sees denormals flushed, and the result is the
    // chosen operand, whose denormal may be flushed or not; only an operand that may be a denormal gives one.
    const auto choose = [=](double x, double y) { return real::Choice(x, y, maximum); };
    const Value chosen = real::Apply({Settled(a), Settled(b)}, [&](const double* x) { return choose(x[0], x[1]); },
                                     {.passesDenormals = true});
    const Value result =
        real::MayBeDenormal(a) || real::MayBeDenormal(b) ? real::WithAnyTiny(chosen) : real::WithEitherZero(chosen);
    // The choice rises with each operand, so it lies between its values at the ends of their ranges: the maximum of
    // an interval across zero and +0 is a zero or above, and never a negative denormal, which an implementation that
    // keeps it finds below +0, and one that flushes it gives as -0.
    const real::Range first = real::RangeAsCompared(Settled(a));
    const real::Range second = real::RangeAsCompared(Settled(b));
    return real::Clamped(result, choose(first.low, second.low), choose(first.high, second.high), {a, b});
}

Value FloatComponent(Opcode opcode, bool second, Operands x) {
    // A range of integers that an arithmetic operation reads is the floats between its ends.
    if (opcode != Mov && opcode != MovC && opcode != SwapC) {
        std::ranges::transform(x, x.begin(), real::AsFloats);
    }
    auto [a, b, c, unused] = x;
    switch (opcode) {
    case Mov: return a;
    case CheckAccessFullyMapped: return a.kind == Value::Kind::MappedStatus ? Value::Bool(true) : Value();
    case MovC: return Select(a, b, c);
    case SwapC: return second ? Select(a, b, c) : Select(a, c, b);
    case Add: return real::Add(a, b);
    case Mul: return real::Multiply(a, b);
    case Mad: {
        // Fused, a product that overflows may come back into range.
        Value product = real::Multiply(a, b);
        bool overflows = std::isinf(product.AsFloat()) && std::isfinite(a.AsFloat()) && std::isfinite(b.AsFloat());
        const Value separate = real::Add(product, c);
        if (!overflows) {
            return separate;
        }
        // Unless the fused result overflows to the same infinity.
        const Value fused = real::Apply({a, b, c}, [](const double* x) { return x[0] * x[1] + x[2]; });
        return fused.kind == Value::Kind::Bits && std::isinf(fused.AsFloat()) && fused == separate ? fused : Value();
    }
    case Div: return Divide(a, b);
    case Rcp:
        return MayBeEitherSign(a) ? real::AcrossZero(Value::Float(1), a, 4 * kUlp)
                                  : Approximate(a, [](double v) { return 1 / v; }, {4 * kUlp});
    case Rsq: return Approximate(a, [](double v) { return 1 / std::sqrt(v); }, {4 * kUlp});
    case Sqrt:
        // Of a zero, or a denormal flushed to one, exactly the zero of its sign.
        if (a.IsKnown() && std::abs(a.AsFloat()) < FLT_MIN) {
            return a.bits & 0x80000000u;
        }
        return Approximate(a, std::sqrt, {.ulps = 1, .includesRounding = true});
    case Exp:
        // Of a zero, or a denormal flushed to one, exactly 1.
        if (a.IsKnown() && std::abs(a.AsFloat()) < FLT_MIN) {
            return Value::Float(1);
        }
        return Approximate(a, std::exp2, {4 * kUlp});
    case Log:
        // Near 1 the error is absolute, elsewhere relative.
        return std::abs(a.AsFloat() - 1.25) <= 0.75
                   ? Approximate(a, std::log2, {.absolute = 4 * kUlp, .includesRounding = true})
                   : Approximate(a, std::log2, {4 * kUlp});
    case SinCos: return SineOrCosine(a, second);
    case Min: return Extreme(a, b, false);
    case Max: return Extreme(a, b, true);
    case Frc: return Fraction(a);
    case RoundNe: return Rounded(a, std::nearbyint);
    case RoundNi: return Rounded(a, std::floor);
    case RoundPi: return Rounded(a, std::ceil);
    case RoundZ: return Rounded(a, std::trunc);
    case Eq:
    case Ne: return Equal(a, b, opcode == Eq);
    case Lt: return Compare(a, b, [](double p, double q) { return Value::Bool(p < q); });
    case Ge: return Compare(a, b, [](double p, double q) { return Value::Bool(p >= q); });
    case FtoI: return ToInteger(a, INT32_MIN, INT32_MAX);
    case FtoU: return ToInteger(a, 0, UINT32_MAX);
    case F32ToF16: return ToHalf(a);
    default: throw dxbc::Error("the interpreter lacks " + std::string(dxbc::InfoOf(opcode).mnemonic));
    }
}

// The result, saturated: of what is any bits for an undefined operand (`ofUndefined`), the saturation of every word.
Value Saturated(const Value& value, bool ofUndefined) {
    return ofUndefined && value.IsAnyBits() ? Value::SaturatedAnyWord() : real::Saturate(value);
}

// Where some of the terms are infinities or NaNs and the others numbers: every result that an order of the sum gives,
// or nothing where a term is neither. An infinity stays in every partial sum after it, so where the infinities have
// one sign and no term is a NaN the sum is that infinity, or a NaN where the finite terms of the other sign may first
// reach the other infinity together.
std::optional<Value> NonFiniteSum(std::span<const Value> terms) {
    std::array<uint32_t, 4> choices{};  // Of each term that is not finite, the infinities and NaN it may be.
    size_t nonFinite = 0;
    double positive = 0;  // The largest magnitudes of the finite terms that may have that sign, summed.
    double negative = 0;
    for (const Value& term : terms) {
        if (const std::optional<uint32_t> mask = NonFiniteOf(term)) {
            choices[nonFinite++] = *mask;
            continue;
        }
        if (term.kind != Value::Kind::Bits || !std::isfinite(term.AsFloat())) {
            return std::nullopt;
        }
        const real::Range range = real::RangeOf(term);
        positive += std::max(range.high, 0.0);
        negative += std::max(-range.low, 0.0);
    }
    if (nonFinite == 0) {
        return std::nullopt;
    }
    // Each partial sum rounds, and may come out above its exact value.
    const double rounding = 1 + kUlp * static_cast<double>(terms.size() - 1) / 2;
    const bool reachesPositive = positive * rounding > FLT_MAX;
    const bool reachesNegative = negative * rounding > FLT_MAX;
    uint32_t results = 0;
    const auto choose = [&](auto& self, size_t term, uint32_t chosen) -> void {
        if (term == nonFinite) {
            // A NaN, or both infinities, give a NaN in every order.
            if ((chosen & 4) || chosen == 3) {
                results |= 4;
            } else {
                results |= chosen | ((chosen == 1 ? reachesNegative : reachesPositive) ? 4 : 0);
            }
            return;
        }
        for (const uint32_t each : {1u, 2u, 4u}) {
            if (choices[term] & each) {
                self(self, term + 1, chosen | each);
            }
        }
    };
    choose(choose, 0, 0);
    return results == 4 ? Value::Nan() : Value(results, Value::Kind::NonFinite);
}

// What a product below 2^-126 may add to the sum where the operation keeps it: it is no result of its own, so only
// the dot product's operands and its result must flush. From the corners of the operands' ranges, the most that the
// product may lie below zero (`below`, not above 0) and above it (`above`) while still below 2^-126.
void AddKeptDenormalProduct(const Value& a, const Value& b, double& below, double& above) {
    if (a.kind != Value::Kind::Bits || b.kind != Value::Kind::Bits) {
        return;
    }
    const real::Range x = real::RangeOf(a);
    const real::Range y = real::RangeOf(b);
    const std::array corners{x.low * y.low, x.low * y.high, x.high * y.low, x.high * y.high};
    const double low = *std::min_element(corners.begin(), corners.end());
    const double high = *std::max_element(corners.begin(), corners.end());
    if (!std::isfinite(low) || !std::isfinite(high) || low >= FLT_MIN || high <= -FLT_MIN) {
        return;
    }
    below += std::min(0.0, std::max(low, -real::kTiny));
    above += std::max(0.0, std::min(high, real::kTiny));
}

// The float at `end` or past it, away from the interval whose end it is (`below` for its low end).
float OutwardFloat(double end, bool below) {
    const float rounded = static_cast<float>(end);
    return (below ? rounded > end : rounded < end) ? std::nextafter(rounded, below ? -INFINITY : INFINITY) : rounded;
}

// The terms may be summed in any order, so the error is that of the largest partial sum there could be. A product
// below 2^-126 may be kept or flushed.
Value DotProduct(const Vec4& a, const Vec4& b, unsigned length) {
    std::array<Value, 4> terms{};
    Value sum = 0u;
    double magnitude = 0;
    double below = 0;
    double above = 0;
    for (unsigned i = 0; i < length; ++i) {
        const Value x = real::AsFloats(a[i]);
        const Value y = real::AsFloats(b[i]);
        terms[i] = real::Multiply(x, y);
        magnitude += std::abs(terms[i].AsFloat());
        sum = real::Add(sum, terms[i]);
        AddKeptDenormalProduct(x, y, below, above);
    }
    if (const std::optional<Value> nonFinite = NonFiniteSum(std::span(terms).first(length))) {
        return *nonFinite;
    }
    if (std::isfinite(magnitude) && magnitude > std::numeric_limits<float>::max()) {
        return {};
    }
    if (std::isfinite(magnitude)) {
        sum = real::Widened(sum, magnitude * kUlp * (length - 1) / 2 + real::kTiny);
    }
    if (sum.kind == Value::Kind::Bits && (below < 0 || above > 0)) {
        const real::Range range = real::RangeOf(sum);
        sum = real::Bounded(real::Widened(sum, std::max(above, -below)), OutwardFloat(range.low + below, true),
                            OutwardFloat(range.high + above, false));
    }
    return sum;
}

}  // namespace

Value::KnownBits KnownBitsOfWords(const Value& value) {
    return KnownOf(value);
}

std::optional<std::vector<std::pair<uint32_t, uint32_t>>> PatternRuns(const Value& value) {
    if (value.kind == Value::Kind::Lost) {
        std::vector<std::pair<uint32_t, uint32_t>> runs = RunsOfNumbers(value);
        return runs.empty() ? std::nullopt : std::optional(std::move(runs));
    }
    return Runs(value);
}

Value OfEachPattern(const Value& value, uint32_t (*function)(uint32_t)) {
    if (value.IsKnown()) {
        return function(value.bits);
    }
    const std::optional<std::vector<uint32_t>> patterns = Patterns(value, kMostPatterns);
    if (!patterns || patterns->empty()) {
        return Value::Unheld({value});
    }
    std::vector<Value> results;
    for (const uint32_t pattern : *patterns) {
        results.emplace_back(function(pattern));
    }
    return Value::Hull(results);
}

std::optional<Value> OfSharedOperands(Opcode opcode, bool second, std::span<const Value> sources,
                                      const std::array<uint8_t, 4>& sameAs) {
    if (!HasIntegerSources(opcode) || sources.size() > 4 || sameAs == kApart ||
        std::ranges::any_of(sources, [](const Value& v) { return v.kind == Value::Kind::Undefined; })) {
        return std::nullopt;
    }
    Operands operands{0u, 0u, 0u, 0u};
    std::ranges::copy(sources, operands.begin());
    const std::optional<Value> result = OverEachPattern(opcode, second, operands, sameAs);
    return result && result->kind != Value::Kind::Undefined ? result : std::nullopt;
}

std::optional<Value> OfOneValueTwice(Opcode opcode, const Value& value) {
    switch (opcode) {
    case IEq:
    case IGe:
    case UGe: return Value::Bool(true);
    case INe:
    case ILt:
    case ULt:
    case Xor: return 0u;
    case USubB: return 0u;  // Its difference, and its borrow.
    case And:
    case Or:
    case IMax:
    case IMin:
    case UMax:
    case UMin: return value;
    default: return std::nullopt;
    }
}

unsigned DestinationCount(Opcode opcode) {
    static constexpr uint8_t kUnknown = 0xFF;
    static const auto counts = [] {
        std::array<uint8_t, 1u << 11> table;
        table.fill(kUnknown);
        for (const dxbc::OpcodeInfo& info : dxbc::AllOpcodes()) {
            table.at(ToUnderlying(info.opcode)) = info.destinations;
        }
        return table;
    }();
    const size_t index = ToUnderlying(opcode);
    return index < counts.size() && counts[index] != kUnknown ? counts[index] : dxbc::InfoOf(opcode).destinations;
}

Value Settled(const Value& value) {
    return value.IsKnown() ? Value(value.bits) : value;
}

Value Select(const Value& condition, const Value& a, const Value& b) {
    if (condition.IsKnown()) {
        return condition.bits ? a : b;
    }
    if (!condition.Allows(0) || a.IsSame(b)) {
        return a;
    }
    if (a == b) {
        return a.Untied();
    }
    // One of the two, whatever the condition is: of words or sets of words, one of their words, as far as a set holds
    // them; any bits where the run holds neither.
    const auto isFew = [](const Value& v) { return v.IsKnown() || v.kind == Value::Kind::Words; };
    if (isFew(a) && isFew(b)) {
        const Value either[] = {Settled(a), Settled(b)};
        return Value::Computed(Value::Hull(either), {a, b});
    }
    return Value::Unheld({a, b});
}

SourceType SourceTypeOf(Opcode opcode, unsigned source) {
    if (HasIntegerSources(opcode) || opcode == ItoD || opcode == UtoD || (opcode == DMovC && source == 0)) {
        return SourceType::Integer;
    }
    return IsDoubleOpcode(opcode) && opcode != FtoD ? SourceType::Double : SourceType::Float;
}

std::vector<Vec4> EvaluateAlu(Opcode opcode, std::span<const Vec4> sources, uint32_t writeMask, bool saturate) {
    if (IsDoubleOpcode(opcode)) {
        return {EvaluateDouble(opcode, sources, writeMask, saturate)};
    }
    std::vector<Vec4> results(DestinationCount(opcode));
    for (size_t destination = 0; destination < results.size(); ++destination) {
        for (unsigned component = 0; component < 4; ++component) {
            if (!TestBit(writeMask, component)) {
                continue;
            }
            Operands operands{0u, 0u, 0u, 0u};
            std::ranges::transform(sources, operands.begin(), [&](const Vec4& source) { return source[component]; });
            // What the run cannot hold of defined operands is a set it lost; of an undefined one, undefined too,
            // unless the operation's results over every word it may be are held. So is a saturation of what is any
            // bits: of an undefined operand, the saturation of every word, which is held. Of defined operands the run
            // rather goes on with the GPU's word where it pairs the instruction, which a held result would stop.
            const auto isUndefined = [](const Value& value) { return value.kind == Value::Kind::Undefined; };
            if (opcode >= Dp2 && opcode <= Dp4) {
                const unsigned length = 2 + ToUnderlying(opcode) - ToUnderlying(Dp2);
                const bool readsUndefined = std::ranges::any_of(sources, [&](const Vec4& source) {
                    return std::ranges::any_of(std::span(source).first(length), isUndefined);
                });
                // Of what Direct3D leaves undefined, or of one of two words, the results over each word it may be.
                std::array<Value, 8> terms{};
                for (unsigned k = 0; k < length; ++k) {
                    terms[2 * k] = sources[0][k];
                    terms[2 * k + 1] = sources[1][k];
                }
                Value result = Value::OverEachWord(
                    terms, 2 * length, [](size_t) { return true; },
                    [&](const std::array<Value, 8>& x) {
                        Vec4 a{};
                        Vec4 b{};
                        for (unsigned k = 0; k < length; ++k) {
                            a[k] = x[2 * k];
                            b[k] = x[2 * k + 1];
                        }
                        const Value sum = DotProduct(a, b, length);
                        return saturate ? Saturated(sum, readsUndefined) : sum;
                    });
                results[destination][component] =
                    result.kind == Value::Kind::Undefined && !readsUndefined ? Value::Lost() : result;
                continue;
            }
            const bool second = destination == 1;
            const bool integers = HasIntegerSources(opcode);
            const bool readsUndefined = std::ranges::any_of(std::span(operands).first(sources.size()), isUndefined);
            const bool comparesFloats = opcode == Lt || opcode == Ge || opcode == Eq || opcode == Ne;
            results[destination][component] = Value::OverEachWord(
                operands, sources.size(),
                [&](size_t source) {
                    return SourceTypeOf(opcode, static_cast<unsigned>(source)) != SourceType::Integer;
                },
                [&](const Operands& x) {
                    Value result = integers ? IntegerComponent(opcode, second, x) : FloatComponent(opcode, second, x);
                    // A comparison of floats that lie on both sides gives either word, and no other. Of defined
                    // operands the run rather keeps the comparison open, so that a branch on it narrows them.
                    if (comparesFloats && readsUndefined && result.IsAnyBits() &&
                        std::ranges::none_of(std::span(x).first(2), isUndefined)) {
                        result = Value::EitherWord(0, ~0u);
                    }
                    return saturate ? Saturated(result, readsUndefined) : result;
                });
        }
    }
    return results;
}

}  // namespace yub::test::reference
