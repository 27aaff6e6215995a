#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <ranges>
#include <span>
#include <utility>

#include "tests/support/reference/thread.h"

namespace yub::test::reference {
namespace {

using enum dxbc::Opcode;

constexpr size_t kMaxSteps = 200'000;
constexpr size_t kMaxCallDepth = 32;

bool IsDerivative(dxbc::Opcode opcode) {
    return opcode == DerivRtx || opcode == DerivRty || (opcode >= DerivRtxCoarse && opcode <= DerivRtyFine);
}

// The forms of a pixel shader's sample whose level the hardware works out from the coordinates of the quad's lanes.
bool TakesLevelFromQuad(dxbc::Opcode opcode) {
    switch (opcode) {
    case dxbc::Opcode::Sample:
    case SampleB:
    case SampleC:
    case SampleClampFeedback:
    case SampleBClampFeedback:
    case SampleCClampFeedback:
    case Lod: return true;
    default: return false;
    }
}

// A float comparison as Direct3D makes it, denormals flushed to zero.
bool ComparisonHolds(dxbc::Opcode opcode, float a, float b) {
    auto flushed = [](float x) { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; };
    a = flushed(a);
    b = flushed(b);
    switch (opcode) {
    case Lt: return a < b;
    case Ge: return a >= b;
    case Eq: return a == b;
    default: return a != b;
    }
}

// A value that a comparison found unequal to `t` (flushed): none of the words that the comparison sees as `t`. Where
// `t` is an end of the value's floats as the comparison sees them, those words are left out; a value holds no hole, so
// one that reaches past `t` on both sides stays whole.
Value Unequal(const Value& value, float t) {
    if (value.kind != Value::Kind::Bits || value.error == 0 || std::isnan(value.AsFloat())) {
        return value;
    }
    const real::Range compared = real::RangeAsCompared(value);
    if (t == 0) {
        // Every word below 2^-126 compares as zero.
        if (compared.low == 0 && compared.high > 0) {
            return real::Bounded(value, FLT_MIN, INFINITY);
        }
        if (compared.high == 0 && compared.low < 0) {
            return real::Bounded(value, -INFINITY, -FLT_MIN);
        }
        return value;
    }
    const float below = std::nextafter(t, -INFINITY);
    const float above = std::nextafter(t, INFINITY);
    if (compared.low > below && compared.low <= t && compared.high >= above) {
        return real::Bounded(value, above, INFINITY);
    }
    if (compared.high < above && compared.high >= t && compared.low <= below) {
        return real::Bounded(value, -INFINITY, below);
    }
    return value;
}

// Of a set of words, those that `passes`; the set as it is where none does, which no way then reaches.
template <typename Passes>
Value WordsThatPass(const Value& value, const Passes& passes) {
    Value::WordList kept;
    for (const uint32_t word : value.Words()) {
        if (passes(word)) {
            kept.words[kept.count++] = word;
        }
    }
    return kept.count == 0 ? value : Value::OneOf(std::span(kept.begin(), kept.end()));
}

// The least and the most word of an integer value that is not known, in the unsigned order or the signed one (as
// words), where it is a range of integers or a set of words; nothing for other values. A range across the sign bit
// reaches both ends of the signed order.
std::optional<std::pair<uint32_t, uint32_t>> IntegerEnds(const Value& value, bool isSigned) {
    const uint32_t flip = isSigned ? 0x80000000u : 0;
    if (value.kind == Value::Kind::Words) {
        uint32_t least = UINT32_MAX;
        uint32_t most = 0;
        for (const uint32_t word : value.Words()) {
            least = std::min(least, word ^ flip);
            most = std::max(most, word ^ flip);
        }
        return std::pair(least ^ flip, most ^ flip);
    }
    if (value.kind != Value::Kind::LowOfDouble) {
        return std::nullopt;
    }
    const uint32_t least = value.Least() ^ flip;
    const uint32_t most = value.Most() ^ flip;
    return least <= most ? std::pair(least ^ flip, most ^ flip) : std::pair(flip, ~flip);
}

// The words of integer value `value` that `other` allows too: of a set, its words that the other allows; of two
// ranges, the range between the greater least and the lesser most, with the known bits of both. Nothing is left out
// where that would leave nothing, which no way then reaches.
Value IntegersOfBoth(const Value& value, const Value& other) {
    if (value.kind == Value::Kind::Words) {
        return WordsThatPass(value, [&](uint32_t word) { return other.Allows(word); });
    }
    if (other.kind == Value::Kind::Words) {
        const auto allowed = [&](uint32_t word) { return value.Allows(word); };
        return std::ranges::any_of(other.Words(), allowed) ? WordsThatPass(other, allowed) : value;
    }
    if (value.kind != Value::Kind::LowOfDouble || other.kind != Value::Kind::LowOfDouble) {
        return value;
    }
    const uint32_t least = std::max(value.Least(), other.Least());
    const uint32_t most = std::min(value.Most(), other.Most());
    if (least > most) {
        return value;
    }
    const Value::KnownBits first = value.Known();
    const Value::KnownBits second = other.Known();
    return Value::Integers(least, most, first.zeros | second.zeros, first.ones | second.ones);
}

// The least and the most float that a value may be as a comparison sees it (flushed), inward to floats, and whether it
// may be a NaN, where it is a float interval or a set of words that are not all NaNs; nothing for other values.
struct FloatEnds {
    float low;
    float high;
    bool mayBeNan;
};

std::optional<FloatEnds> FloatEndsAsCompared(const Value& value) {
    const auto flushed = [](float x) { return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x; };
    if (value.kind == Value::Kind::Words) {
        FloatEnds ends{INFINITY, -INFINITY, false};
        for (const uint32_t word : value.Words()) {
            const float x = flushed(std::bit_cast<float>(word));
            ends.mayBeNan |= std::isnan(x);
            ends.low = std::isnan(x) ? ends.low : std::min(ends.low, x);
            ends.high = std::isnan(x) ? ends.high : std::max(ends.high, x);
        }
        return ends.low <= ends.high ? std::optional(ends) : std::nullopt;
    }
    if (value.kind != Value::Kind::Bits || std::isnan(value.AsFloat())) {
        return std::nullopt;
    }
    const real::Range range = real::RangeAsCompared(value);
    float low = static_cast<float>(range.low);
    float high = static_cast<float>(range.high);
    low = low < range.low ? std::nextafter(low, INFINITY) : low;
    high = high > range.high ? std::nextafter(high, -INFINITY) : high;
    return low <= high ? std::optional(FloatEnds{low, high, false}) : std::nullopt;
}

// The kind of the GPU's instructions that an instruction of the program is paired with, if any.
std::optional<GpuDecisions::Operation> OperationOf(dxbc::Opcode opcode) {
    using Operation = GpuDecisions::Operation;
    switch (opcode) {
    case Not: return Operation::Not;
    case BfRev: return Operation::BitReverse;
    case CountBits: return Operation::CountBits;
    case FirstBitHi: return Operation::FirstBitHigh;
    case FirstBitLo: return Operation::FirstBitLow;
    case FirstBitShi: return Operation::FirstBitSignedHigh;
    case And: return Operation::And;
    case Or: return Operation::Or;
    case Xor: return Operation::Xor;
    case IAdd: return Operation::Add;
    case IMad:
    case UMad: return Operation::Multiply;
    case IMax:
    case IMin:
    case UMax:
    case UMin: return Operation::MinMax;
    case IShl:
    case IShr:
    case UShr: return Operation::Shift;
    case IEq:
    case INe:
    case IGe:
    case ILt:
    case UGe:
    case ULt: return Operation::Compare;
    case UBfe:
    case IBfe:
    case Bfi: return Operation::Bitfield;
    case Add:
    case Mul:
    case Mad:
    case Min:
    case Max: return Operation::Float;
    default: return std::nullopt;
    }
}

}  // namespace

Thread::Stop Thread::Run() {
    for (; !ended_ && next_ < dispatch_.program.instructions.size(); ++next_) {
        const dxbc::Instruction& instruction = Current();
        if (dispatch_.program.type == dxbc::ProgramType::Pixel && TakesLevelFromQuad(instruction.Op()) &&
            !std::exchange(stoppedForLevel_, true)) {
            return Stop::Level;
        }
        stoppedForLevel_ = false;
        if (++steps_ > kMaxSteps) {
            throw UndefinedBehaviour{"it runs too long"};  // The interpreter's RunEveryWay knows this text.
        }
        if (instruction.Op() == Sync && dxbc::opcode_token::kSyncThreads.Get(instruction.token)) {
            return Stop::Barrier;
        }
        if (IsDerivative(instruction.Op())) {
            return Stop::Derivative;
        }
        // A level query takes the quad's coordinates, as a derivative does.
        if (instruction.Op() == Lod && dispatch_.program.type == dxbc::ProgramType::Pixel) {
            return Stop::LevelQuery;
        }
        if (!IsDeclaration(instruction.Op()) && !ExecuteControl(instruction) && !ExecuteMemory(instruction)) {
            ExecuteAlu(instruction);
        }
    }
    return Stop::Ended;
}

void Thread::PassBarrier() {
    const uint32_t token = Current().token;
    identity_.sharedBarriersPassed += dxbc::opcode_token::kSyncSharedMemory.Get(token);
    identity_.uavBarriersPassed +=
        dxbc::opcode_token::kSyncUavGroup.Get(token) || dxbc::opcode_token::kSyncUavGlobal.Get(token);
    ++next_;
}

std::vector<size_t> Thread::Standing() const {
    std::vector<size_t> standing = returnTo_;
    standing.push_back(next_);
    const size_t places = standing.size();
    for (size_t i = 0; i < places; ++i) {
        for (size_t loop = 0; loop < std::min(loopPasses_.size(), standing[i]); ++loop) {
            if (dispatch_.program.instructions[loop].Op() == Loop && dispatch_.partner[loop] > standing[i]) {
                standing.push_back(loopPasses_[loop]);
            }
        }
    }
    return standing;
}

void Thread::FinishDerivative(const Vec4& result) {
    Vec4 value = result;
    if (dxbc::opcode_token::kSaturate.Get(Current().token)) {
        std::ranges::transform(value, value.begin(),
                               [](const Value& v) { return Value::Computed(real::Saturate(v), {v}); });
    }
    Write(Current().operands[0], value);
    ++next_;
}

void Thread::FinishLevelQuery(std::span<const Vec4> quad, size_t lane, std::optional<uint32_t>& quadWay) {
    if (quad.size() == 4) {
        levelQuad_.emplace();
        std::ranges::copy(quad, levelQuad_->begin());
    }
    levelLane_ = lane;
    levelWay_ = &quadWay;
    ExecuteMemory(Current());
    levelQuad_.reset();
    levelWay_ = nullptr;
    ++next_;
}

// A jump sets next_ to the instruction before the one that runs next.
bool Thread::ExecuteControl(const dxbc::Instruction& instruction) {
    const std::vector<size_t>& partner = dispatch_.partner;
    switch (instruction.Op()) {
    case If:
        if (partner[next_] == next_ + 1 && dispatch_.program.instructions[next_ + 1].Op() == EndIf) {
            // Both ways come to the end of the empty arm, however open the condition is.
            ReadInteger(instruction.operands[0]);
            break;
        }
        next_ = Holds(instruction) ? next_ : partner[next_];
        break;
    case Else: next_ = partner[next_]; break;
    case EndLoop:
        next_ = partner[next_];
        ++loopPasses_[next_];
        break;
    case Break:
    case BreakC: next_ = Holds(instruction) ? partner[partner[next_]] : next_; break;
    case Continue:
    case ContinueC:
        if (Holds(instruction)) {
            next_ = partner[next_];
            ++loopPasses_[next_];
        }
        break;
    case Switch: EnterSwitch(instruction); break;
    case Call:
    case CallC:
        if (Holds(instruction)) {
            if (returnTo_.size() == kMaxCallDepth) {
                throw UndefinedBehaviour{"its calls nest too deeply"};
            }
            returnTo_.push_back(next_);
            next_ = dispatch_.labels.at(IndexAt(instruction.operands.back(), 0).offset);
        }
        break;
    case InterfaceCall: CallInterface(instruction); break;
    case Ret:
    case RetC:
    case Label:
    case HsControlPointPhase:
    case HsForkPhase:
    case HsJoinPhase:
        if (Holds(instruction)) {
            Return();
        }
        break;
    // A discarded pixel runs on for the sake of its neighbours' derivatives.
    case Discard: invocation_.discarded |= Holds(instruction); break;
    case Emit:
    case EmitStream: EmitOrCut(instruction, true, false); break;
    case Cut:
    case CutStream: EmitOrCut(instruction, false, true); break;
    case EmitThenCut:
    case EmitThenCutStream: EmitOrCut(instruction, true, true); break;
    case Loop:
        loopPasses_.resize(dispatch_.program.instructions.size());
        loopPasses_[next_] = 0;
        break;
    case EndIf:
    case Case:
    case Default:
    case EndSwitch:
    case Nop:
    case Sync:
    case CustomData: break;
    default: return false;
    }
    return true;
}

bool Thread::Holds(const dxbc::Instruction& instruction) {
    if (instruction.operands.empty() || instruction.operands[0].type == dxbc::OperandType::Label) {
        return true;
    }
    Value isNonZero = Select(Settle(instruction.operands[0], ReadInteger(instruction.operands[0])[0]), 1u, 0u);
    if (!isNonZero.IsKnown()) {
        std::optional<uint32_t> word;
        const std::optional<bool> followed = FollowGpu(instruction.operands[0], &word);
        isNonZero = followed ? Value(*followed ? 1u : 0u) : Value(Choose(2));
        Narrow(instruction.operands[0], isNonZero.bits, word);
    }
    return isNonZero.bits == dxbc::opcode_token::kTestNonZero.Get(instruction.token);
}

bool IsPlainTemp(const dxbc::Operand& operand) {
    return operand.type == dxbc::OperandType::Temp && !operand.negate && !operand.absolute &&
           !IndexAt(operand, 0).relative && operand.precision == dxbc::MinPrecision::Default;
}

std::optional<std::pair<uint32_t, unsigned>> Thread::HeldIn(const dxbc::Operand& operand, unsigned component) const {
    if (!IsPlainTemp(operand)) {
        return std::nullopt;
    }
    return std::pair(operand.indices[0].offset, dxbc::SwizzleComponent(operand.swizzle, component));
}

void Thread::NoteComparisons(const dxbc::Instruction& instruction, std::span<const Vec4> sources) {
    const dxbc::Opcode opcode = instruction.Op();
    const dxbc::Operand& destination = instruction.operands[0];
    if (OperationOf(opcode) == GpuDecisions::Operation::Compare) {
        return;  // NoteIntegerComparisons.
    }
    if (opcode != Lt && opcode != Ge && opcode != Eq && opcode != Ne) {
        return;
    }
    // Where the run follows the GPU: of each component, how many comparisons with each known operand the invocation
    // ran before this one, as the GPU's compares are paired by that count.
    std::array<std::array<uint32_t, 2>, 4> before{};
    const std::optional<std::pair<uint32_t, uint32_t>> lane = GpuLane();
    for (unsigned i = 0; i < 4 && lane; ++i) {
        for (unsigned side = 0; side < 2 && destination.Writes(i); ++side) {
            const Value& operand = sources[side][i];
            if (!operand.IsKnown()) {
                continue;
            }
            if (side == 1 && sources[0][i].IsKnown() && sources[0][i].bits == operand.bits) {
                before[i][1] = before[i][0];
                continue;
            }
            before[i][side] = dispatch_.comparedWith[{lane->first, lane->second, operand.bits}]++;
        }
    }
    if (!IsPlainTemp(destination)) {
        return;
    }
    for (unsigned i = 0; i < 4; ++i) {
        const Value& result = temps_[destination.indices[0].offset][i];
        if (!destination.Writes(i) || result.IsKnown()) {
            continue;
        }
        for (unsigned first = 0; first < 2; ++first) {
            const dxbc::Operand& compared = instruction.operands[first ? 1 : 2];
            const Value& threshold = sources[first ? 1 : 0][i];
            if (IsPlainTemp(compared) && threshold.IsKnown() && !std::isnan(threshold.AsFloat())) {
                const uint32_t reg = compared.indices[0].offset;
                const unsigned component = dxbc::SwizzleComponent(compared.swizzle, i);
                comparisons_[{destination.indices[0].offset, i}] = {opcode,
                                                                    first == 1,
                                                                    threshold.AsFloat(),
                                                                    reg,
                                                                    component,
                                                                    sources[first ? 0 : 1][i],
                                                                    next_,
                                                                    before[i][first ? 1 : 0]};
            }
        }
        // Of two floats that are not known (intervals, or sets of words), only the GPU can tell the outcome; but every
        // branch on it goes one way, on which each lies where the other leaves it.
        const auto isFloat = [](const Value& value) {
            return (value.kind == Value::Kind::Bits && !value.IsKnown() && !std::isnan(value.AsFloat())) ||
                   value.kind == Value::Kind::Words;
        };
        if (isFloat(sources[0][i]) && isFloat(sources[1][i])) {
            Comparison comparison{opcode, true, 0, 0, 0, sources[0][i], next_, 0, sources[1][i]};
            comparison.heldIn = {HeldIn(instruction.operands[1], i), HeldIn(instruction.operands[2], i)};
            comparisons_[{destination.indices[0].offset, i}] = comparison;
        }
    }
}

void Thread::NoteIntegerComparisons(const dxbc::Instruction& instruction, std::span<const Vec4> sources,
                                    std::span<const Vec4> followed) {
    const dxbc::Operand& destination = instruction.operands[0];
    if (!IsPlainTemp(destination)) {
        return;
    }
    const auto isHeld = [](const Value& value) {
        return value.kind == Value::Kind::LowOfDouble || value.kind == Value::Kind::Words;
    };
    for (unsigned i = 0; i < 4; ++i) {
        const Value& result = temps_[destination.indices[0].offset][i];
        if (!destination.Writes(i)) {
            continue;
        }
        // Of two that are not known, each lies where the other leaves it on each way.
        if (!result.IsKnown() && isHeld(sources[0][i]) && isHeld(sources[1][i])) {
            Comparison comparison{instruction.Op(), true, 0, 0, 0, sources[0][i], next_, 0, sources[1][i]};
            comparison.heldIn = {HeldIn(instruction.operands[1], i), HeldIn(instruction.operands[2], i)};
            comparisons_[{destination.indices[0].offset, i}] = comparison;
            continue;
        }
        for (unsigned first = 0; first < 2; ++first) {
            const dxbc::Operand& compared = instruction.operands[first ? 1 : 2];
            const Value& threshold = sources[first ? 1 : 0][i];
            const Value& value = sources[first ? 0 : 1][i];
            const Value& gpuWord = followed[first ? 0 : 1][i];
            if (!IsPlainTemp(compared) || !threshold.IsKnown() || !isHeld(value)) {
                continue;
            }
            const uint32_t reg = compared.indices[0].offset;
            const unsigned component = dxbc::SwizzleComponent(compared.swizzle, i);
            if (temps_[reg][component] != value) {
                continue;
            }
            const Comparison comparison{instruction.Op(), first == 1,    0, reg, component, value, next_, 0,
                                        std::nullopt,     threshold.bits};
            if (!result.IsKnown()) {
                comparisons_[{destination.indices[0].offset, i}] = comparison;
            } else if (gpuWord.IsKnown() && (result.bits == 0 || result.bits == ~0u)) {
                // The outcome of the GPU's word: the temporary lies where it leaves it, on the word's side.
                temps_[reg][component] = NarrowedInteger(comparison, result.bits != 0, gpuWord.bits);
            }
        }
    }
}

void Thread::NoteConversions(const dxbc::Instruction& instruction, std::span<const Vec4> sources) {
    const dxbc::Opcode opcode = instruction.Op();
    const dxbc::Operand& destination = instruction.operands[0];
    const dxbc::Operand& converted = instruction.operands[1];
    if (opcode != FtoI && opcode != FtoU) {
        return;
    }
    // Where the run follows the GPU: of each component, how many conversions of its kind the invocation ran before.
    std::array<uint32_t, 4> before{};
    const std::optional<std::pair<uint32_t, uint32_t>> lane = GpuLane();
    for (unsigned i = 0; i < 4 && lane; ++i) {
        if (destination.Writes(i)) {
            before[i] = dispatch_.converted[{lane->first, lane->second, opcode == FtoU}]++;
        }
    }
    if (!IsPlainTemp(destination) || !IsPlainTemp(converted)) {
        return;
    }
    const double lowest = opcode == FtoI ? -0x1p31 : 0;
    const double highest = opcode == FtoI ? 0x1p31 : 0x1p32;
    for (unsigned i = 0; i < 4; ++i) {
        const Value& source = sources[0][i];
        if (!destination.Writes(i) || temps_[destination.indices[0].offset][i].IsKnown() ||
            source.kind != Value::Kind::Bits) {
            continue;
        }
        const real::Range range = real::RangeOf(source);
        const double low = std::trunc(range.low);
        const double high = std::trunc(range.high);
        if (!(range.low > lowest && range.high < highest) || high - low != 1) {
            continue;
        }
        // Toward zero: above 0 the whole number belongs to the upper side, below it to the lower.
        const bool isNegative = high <= 0;
        const uint32_t reg = converted.indices[0].offset;
        const unsigned component = dxbc::SwizzleComponent(converted.swizzle, i);
        conversions_[{destination.indices[0].offset, i}] = {static_cast<float>(isNegative ? low : high),
                                                            isNegative,
                                                            static_cast<int64_t>(low),
                                                            reg,
                                                            component,
                                                            temps_[reg][component],
                                                            next_,
                                                            opcode == FtoU,
                                                            before[i]};
    }
}

Value Thread::Settle(const dxbc::Operand& operand, const Value& value) {
    if (value.IsKnown() || !IsPlainTemp(operand)) {
        return value;
    }
    const auto found = conversions_.find({operand.indices[0].offset, dxbc::SwizzleComponent(operand.swizzle, 0)});
    if (found == conversions_.end()) {
        return value;
    }
    const Conversion conversion = found->second;
    const std::optional<bool> followed = FollowGpu(conversion);
    const bool isAbove = followed ? *followed : Choose(2) == 1;
    const Value integer(static_cast<uint32_t>(conversion.below + isAbove));
    temps_[found->first.first][found->first.second] = integer;
    conversions_.erase(found);
    Value& source = temps_[conversion.reg][conversion.component];
    if (source == conversion.converted) {
        const float t = conversion.boundary;
        source = isAbove
                     ? real::Bounded(source, conversion.belowHasBoundary ? std::nextafter(t, INFINITY) : t, INFINITY)
                     : real::Bounded(source, -INFINITY, conversion.belowHasBoundary ? t : std::nextafter(t, -INFINITY));
    }
    return integer;
}

// Where a branch went one way on the result of a comparison, the temporary that was compared lies on that side.
void Thread::Narrow(const dxbc::Operand& condition, bool holds, std::optional<uint32_t> gpuWord) {
    if (!IsPlainTemp(condition)) {
        return;
    }
    const auto found = comparisons_.find({condition.indices[0].offset, dxbc::SwizzleComponent(condition.swizzle, 0)});
    if (found == comparisons_.end()) {
        return;
    }
    const Comparison comparison = found->second;
    // A later branch on the same result goes the same way.
    temps_[found->first.first][found->first.second] = Value::Bool(holds);
    comparisons_.erase(found);
    if (comparison.other) {
        NarrowEach(comparison, holds);
        return;
    }
    Value& compared = temps_[comparison.reg][comparison.component];
    if (compared != comparison.compared) {
        return;
    }
    compared = comparison.integer ? NarrowedInteger(comparison, holds) : NarrowedFloat(comparison, holds, gpuWord);
}

Value Thread::NarrowedFloat(const Comparison& comparison, bool holds, std::optional<uint32_t> gpuWord) {
    const Value& compared = comparison.compared;
    if (compared.kind == Value::Kind::Words) {
        // Each word as the comparison sees it.
        return WordsThatPass(compared, [&](uint32_t word) {
            const float x = std::bit_cast<float>(word);
            return (comparison.isFirst ? ComparisonHolds(comparison.opcode, x, comparison.threshold)
                                       : ComparisonHolds(comparison.opcode, comparison.threshold, x)) == holds;
        });
    }
    // The comparison sees the value and the threshold flushed: a value below 2^-126 is the zero that it flushes to,
    // and is on the side that the branch took wherever that zero is, whatever side its own bits lie on. So a threshold
    // that flushes to zero bounds the value by the words that flush to zero, and by none of them on a strict side.
    const float t = std::abs(comparison.threshold) < FLT_MIN ? 0.0f : comparison.threshold;
    const float largestDenormal = std::nextafter(FLT_MIN, 0.0f);
    // The nearest words on each side that do not compare as `t`.
    const float below = t == 0 ? -FLT_MIN : std::nextafter(t, -INFINITY);
    const float above = t == 0 ? FLT_MIN : std::nextafter(t, INFINITY);
    if (comparison.opcode == Eq || comparison.opcode == Ne) {
        const real::Range range = real::RangeAsCompared(compared);
        const bool isInside = compared.kind == Value::Kind::Bits && compared.error > 0 &&
                              !std::isnan(compared.AsFloat()) && range.low <= below && range.high >= above;
        if (holds == (comparison.opcode == Eq)) {
            return t == 0 ? real::Bounded(compared, -largestDenormal, largestDenormal) : real::Bounded(compared, t, t);
        }
        if (isInside) {
            // Unequal, on one side or the other: the side of the GPU's word, or each in turn.
            const bool isBelow = gpuWord ? ComparisonHolds(Lt, std::bit_cast<float>(*gpuWord), t) : Choose(2) == 0;
            return isBelow ? real::Bounded(compared, -INFINITY, below) : real::Bounded(compared, above, INFINITY);
        }
        return Unequal(compared, t);
    }
    const float atOrAbove = t == 0 ? -largestDenormal : t;
    const float atOrBelow = t == 0 ? largestDenormal : t;
    // Whether the first operand is less than the second: ge is the negation of lt.
    const bool isLess = (comparison.opcode == Lt) == holds;
    if (comparison.isFirst) {
        // x < t, or x >= t.
        return isLess ? real::Bounded(compared, -INFINITY, below) : real::Bounded(compared, atOrAbove, INFINITY);
    }
    // t < x, or t >= x.
    return isLess ? real::Bounded(compared, above, INFINITY) : real::Bounded(compared, -INFINITY, atOrBelow);
}

// Each of two values that are not known lies where the other leaves it on the way that the comparison decided: where
// x < y holds, x below the most that y may be and y above the least that x may be (as the comparison sees them, x >= y
// the other way round); where they are equal, each within the other's ends, or of integers among the other's words;
// where they differ and one may be just one float, the other not that float. A way on which a float may be a NaN
// leaves the order open.
void Thread::NarrowEach(const Comparison& comparison, bool holds) {
    std::array<Value, 2> values{comparison.compared, *comparison.other};
    std::array<Value*, 2> temps{};
    for (size_t side = 0; side < 2; ++side) {
        if (const auto& at = comparison.heldIn[side]) {
            Value& held = temps_[at->first][at->second];
            temps[side] = held == values[side] ? &held : nullptr;
        }
    }
    // Neither is still in its temporary, or both are one value read twice.
    if (temps[0] == temps[1]) {
        return;
    }
    const dxbc::Opcode opcode = comparison.opcode;
    // A side narrowed as a comparison of it with a known threshold finds it on the way where that holds.
    const auto narrow = [&](size_t side, dxbc::Opcode by, bool isFirst, uint32_t threshold) {
        Comparison single = comparison;
        single.opcode = by;
        single.isFirst = isFirst;
        single.compared = values[side];
        if (OperationOf(opcode) == GpuDecisions::Operation::Compare) {
            single.integer = threshold;
            values[side] = NarrowedInteger(single, true);
        } else {
            single.threshold = std::bit_cast<float>(threshold);
            values[side] = NarrowedFloat(single, true, std::nullopt);
        }
    };
    const std::array<Value, 2> original = values;
    if (OperationOf(opcode) == GpuDecisions::Operation::Compare) {
        const bool isSigned = opcode == ILt || opcode == IGe;
        const std::optional<std::pair<uint32_t, uint32_t>> ends[] = {IntegerEnds(original[0], isSigned),
                                                                     IntegerEnds(original[1], isSigned)};
        if (!ends[0] || !ends[1]) {
            return;
        }
        const dxbc::Opcode less = isSigned ? ILt : ULt;
        const dxbc::Opcode atLeast = isSigned ? IGe : UGe;
        if (opcode == IEq || opcode == INe) {
            if (holds == (opcode == IEq)) {
                values = {IntegersOfBoth(original[0], original[1]), IntegersOfBoth(original[1], original[0])};
            }
        } else if ((opcode == less) == holds) {
            narrow(0, less, true, ends[1]->second);
            narrow(1, less, false, ends[0]->first);
        } else {
            narrow(0, atLeast, true, ends[1]->first);
            narrow(1, atLeast, false, ends[0]->second);
        }
    } else {
        const std::optional<FloatEnds> ends[] = {FloatEndsAsCompared(original[0]), FloatEndsAsCompared(original[1])};
        if (!ends[0] || !ends[1]) {
            return;
        }
        const bool mayBeNan = ends[0]->mayBeNan || ends[1]->mayBeNan;
        const auto word = [](float x) { return std::bit_cast<uint32_t>(x); };
        const bool isEquality = opcode == Eq || opcode == Ne;
        if (isEquality && holds == (opcode == Eq)) {
            for (size_t side = 0; side < 2; ++side) {
                narrow(side, Ge, true, word(ends[1 - side]->low));
                narrow(side, Ge, false, word(ends[1 - side]->high));
            }
        } else if (isEquality) {
            for (size_t side = 0; side < 2; ++side) {
                const FloatEnds& other = *ends[1 - side];
                if (other.low == other.high && !other.mayBeNan) {
                    narrow(side, Ne, true, word(other.low));
                }
            }
        } else if ((opcode == Lt) == holds) {
            // x < y, which no NaN is.
            narrow(0, Lt, true, word(ends[1]->high));
            narrow(1, Lt, false, word(ends[0]->low));
        } else if (!mayBeNan) {
            narrow(0, Ge, true, word(ends[1]->low));
            narrow(1, Ge, false, word(ends[0]->high));
        }
    }
    for (size_t side = 0; side < 2; ++side) {
        if (temps[side]) {
            *temps[side] = values[side];
        }
    }
}

Value Thread::NarrowedInteger(const Comparison& comparison, bool holds, std::optional<uint32_t> gpuWord) {
    const Value& value = comparison.compared;
    const uint32_t t = *comparison.integer;
    const dxbc::Opcode opcode = comparison.opcode;
    // A signed order is the unsigned order of words with the sign bit flipped.
    const uint32_t flip = opcode == ILt || opcode == IGe ? 0x80000000u : 0;
    const bool isEquality = opcode == IEq || opcode == INe;
    // Whether the way is that of equality, or of the temporary below the threshold.
    const bool isEqual = (opcode == IEq) == holds;
    const bool isBelow = (opcode == ULt || opcode == ILt) == holds;
    const auto passes = [&](uint32_t word) {
        if (isEquality) {
            return (word == t) == isEqual;
        }
        const uint32_t x = word ^ flip;
        const uint32_t y = t ^ flip;
        // x < t, x >= t; t < x, t >= x.
        return comparison.isFirst ? (x < y) == isBelow : (y < x) == isBelow;
    };
    if (value.kind == Value::Kind::Words) {
        return WordsThatPass(value, passes);
    }
    const uint32_t low = value.Least() ^ flip;
    const uint32_t high = value.Most() ^ flip;
    const uint32_t at = t ^ flip;
    if (low > high) {
        return value;  // Across the sign bit, a signed order is not the range's.
    }
    const Value::KnownBits known = value.Known();
    const auto between = [&](uint32_t first, uint32_t last) {
        return first > last ? value : Value::Integers(first ^ flip, last ^ flip, known.zeros, known.ones);
    };
    if (isEquality) {
        if (isEqual) {
            return low <= at && at <= high ? Value(t) : value;
        }
        if (at == low || at == high) {
            return at == low ? between(low + 1, high) : between(low, high - 1);
        }
        // Inside: one side or the other, the GPU's word's or each in turn.
        if (low < at && at < high) {
            const bool isLow = gpuWord ? (*gpuWord ^ flip) < at : Choose(2) == 0;
            return isLow ? between(low, at - 1) : between(at + 1, high);
        }
        return value;
    }
    // The words from the lowest on, or up to the highest, that the way's condition leaves.
    const bool keepsLow = passes(value.Least());
    if (keepsLow == passes(value.Most())) {
        return value;
    }
    // The first word above the threshold's side: `at` itself is below where the temporary is the first operand
    // (x < t, x >= t), and not where it is the second (t < x, t >= x).
    const uint32_t edge = comparison.isFirst ? at : at + 1;
    return keepsLow ? between(low, edge - 1) : between(edge, high);
}

std::optional<std::pair<uint32_t, uint32_t>> Thread::GpuLane() const {
    if (!dispatch_.gpu) {
        return std::nullopt;
    }
    const std::pair<uint32_t, uint32_t> invocation{identity_.group, identity_.thread};
    if (dispatch_.gpu->laneOf.empty()) {
        return invocation;
    }
    const auto found = dispatch_.gpu->laneOf.find(invocation);
    return found == dispatch_.gpu->laneOf.end() ? std::nullopt : std::optional(found->second);
}

uint32_t Thread::Choose(uint32_t count) {
    const bool helpsUnrun =
        dispatch_.counts && dispatch_.counts->helpersNotRun.contains({identity_.group, identity_.thread});
    if (!helpsUnrun) {
        return dispatch_.Choose(count);
    }
    unknown_ = ended_ = true;
    return 0;
}

std::optional<bool> Thread::FollowGpu(const dxbc::Operand& condition, std::optional<uint32_t>* word) {
    const std::optional<std::pair<uint32_t, uint32_t>> key = GpuLane();
    if (!key || !IsPlainTemp(condition)) {
        return std::nullopt;
    }
    const auto found = comparisons_.find({condition.indices[0].offset, dxbc::SwizzleComponent(condition.swizzle, 0)});
    const auto lane = dispatch_.gpu->byInvocation.find(*key);
    if (found == comparisons_.end() || lane == dispatch_.gpu->byInvocation.end()) {
        return std::nullopt;
    }
    const Comparison& comparison = found->second;
    if (comparison.integer || OperationOf(comparison.opcode) == GpuDecisions::Operation::Compare) {
        return std::nullopt;  // The GPU's compares of floats do not show it.
    }
    if (comparison.other) {
        // Of two float intervals: a set of a few words may fit many of the GPU's compares.
        const bool areIntervals =
            comparison.compared.kind == Value::Kind::Bits && comparison.other->kind == Value::Kind::Bits;
        return areIntervals ? FollowGpuComparisonOfUnknowns(comparison) : std::nullopt;
    }
    const uint32_t threshold = std::bit_cast<uint32_t>(comparison.threshold);
    uint32_t seen = 0;
    for (const auto& [a, b] : lane->second.compared) {
        if ((a != threshold && b != threshold) || seen++ != comparison.ordinal) {
            continue;
        }
        const uint32_t value = a == threshold ? b : a;
        dispatch_.followedInOrder.insert({{key->first, key->second, threshold}, false});
        if (!comparison.compared.Allows(value)) {
            NoteGpuFault({key->first, key->second, threshold}, false,
                         "compares " + Value(value).ToString() + " with " + Value(threshold).ToString() +
                             " where instruction " + std::to_string(comparison.position) + " (" +
                             std::string(dxbc::InfoOf(comparison.opcode).mnemonic) + ") compares r" +
                             std::to_string(comparison.reg) + "." + "xyzw"[comparison.component] + ", which is " +
                             comparison.compared.ToString());
        }
        const float x = std::bit_cast<float>(value);
        if (word) {
            *word = value;
        }
        return comparison.isFirst ? ComparisonHolds(comparison.opcode, x, comparison.threshold)
                                  : ComparisonHolds(comparison.opcode, comparison.threshold, x);
    }
    return std::nullopt;
}

// The first of the lane's comparisons not yet followed whose floats both lie where Direct3D allows the two. Where they
// fit in either order and the orders give other outcomes, which was which is not known, and the way stays open.
std::optional<bool> Thread::FollowGpuComparisonOfUnknowns(const Comparison& comparison) {
    const std::pair<uint32_t, uint32_t> key = *GpuLane();
    const auto lane = dispatch_.gpu->byInvocation.find(key);
    const std::vector<std::array<uint32_t, 2>>& compared = lane->second.compared;
    const Value& x = comparison.compared;
    const Value& y = *comparison.other;
    for (uint32_t k = 0; k < compared.size(); ++k) {
        const Dispatch::CountKey taken{key.first, key.second, k};
        const auto [a, b] = compared[k];
        const bool inOrder = x.Allows(a) && y.Allows(b);
        const bool swapped = x.Allows(b) && y.Allows(a);
        if (dispatch_.followedComparisons.contains(taken) || (!inOrder && !swapped)) {
            continue;
        }
        const bool holdsInOrder = ComparisonHolds(comparison.opcode, std::bit_cast<float>(a), std::bit_cast<float>(b));
        const bool holdsSwapped = ComparisonHolds(comparison.opcode, std::bit_cast<float>(b), std::bit_cast<float>(a));
        if (inOrder && swapped && holdsInOrder != holdsSwapped) {
            return std::nullopt;
        }
        dispatch_.followedComparisons.insert(taken);
        return inOrder ? holdsInOrder : holdsSwapped;
    }
    return std::nullopt;
}

std::optional<bool> Thread::FollowGpu(const Conversion& conversion) {
    const std::optional<std::pair<uint32_t, uint32_t>> key = GpuLane();
    if (!key) {
        return std::nullopt;
    }
    const auto lane = dispatch_.gpu->byInvocation.find(*key);
    if (lane == dispatch_.gpu->byInvocation.end()) {
        return std::nullopt;
    }
    const std::vector<uint32_t>& converted = lane->second.converted[conversion.isUnsigned];
    if (conversion.ordinal >= converted.size()) {
        return std::nullopt;
    }
    const uint32_t value = converted[conversion.ordinal];
    dispatch_.followedInOrder.insert({{key->first, key->second, conversion.isUnsigned}, true});
    if (!conversion.converted.Allows(value)) {
        NoteGpuFault({key->first, key->second, conversion.isUnsigned}, true,
                     "converts " + Value(value).ToString() + " where instruction " +
                         std::to_string(conversion.position) + " (" + (conversion.isUnsigned ? "ftou" : "ftoi") +
                         ") converts r" + std::to_string(conversion.reg) + "." + "xyzw"[conversion.component] +
                         ", which is " + conversion.converted.ToString());
    }
    // Toward zero, denormals flushed.
    const float x = std::bit_cast<float>(value);
    return std::trunc(std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x) >= static_cast<double>(conversion.below + 1);
}

bool ReadsEach(std::span<const uint32_t> read, std::span<const uint32_t> words) {
    return std::ranges::all_of(
        words, [&](uint32_t word) { return std::ranges::count(read, word) >= std::ranges::count(words, word); });
}

void Thread::FollowGpuOperations(const dxbc::Instruction& instruction, std::vector<Vec4>& sources,
                                 std::vector<Vec4>& results, uint32_t writeMask, bool saturate) {
    const std::optional<std::pair<uint32_t, uint32_t>> lane = GpuLane();
    const std::optional<GpuDecisions::Operation> operation = OperationOf(instruction.Op());
    if (!lane || !operation) {
        return;
    }
    const auto decided = dispatch_.gpu->byInvocation.find(*lane);
    const bool hasOneSource = sources.size() == 1;
    // A multiply and add may be a multiply and an add of the product, whose multiply does not read the addend.
    const bool mayLeaveTheAddend = instruction.Op() == IMad || instruction.Op() == UMad;
    const Dispatch::OperationKey key{lane->first, lane->second, *operation};
    std::vector<std::vector<uint32_t>>& history = dispatch_.operated[key];
    bool isFollowed = false;
    for (unsigned i = 0; i < 4; ++i) {
        if (!TestBit(writeMask, i)) {
            continue;
        }
        std::vector<uint32_t> known;
        // The known words that the GPU's instruction must read too.
        std::vector<uint32_t> pairedBy;
        std::optional<size_t> open;
        size_t openCount = 0;
        for (size_t s = 0; s < sources.size(); ++s) {
            const Value& source = sources[s][i];
            if (!source.IsKnown()) {
                open = s;
                ++openCount;
                continue;
            }
            known.push_back(source.bits);
            if (!hasOneSource && !(mayLeaveTheAddend && s == 2)) {
                pairedBy.push_back(source.bits);
            }
        }
        std::ranges::sort(pairedBy);
        const bool mayFollow = results.size() == 1 && !results[0][i].IsKnown() && openCount == 1 &&
                               (hasOneSource || !pairedBy.empty()) && decided != dispatch_.gpu->byInvocation.end();
        const Value* word = mayFollow ? &sources[*open][i] : nullptr;
        // A float instruction on a float carries its freedom on; only a word that is no float loses it. Of what
        // Direct3D leaves undefined, or of one of two words, the GPU read one word, which the run goes on with.
        if (word && *operation == GpuDecisions::Operation::Float &&
            (word->kind == Value::Kind::Bits || word->kind == Value::Kind::AnyNan ||
             (word->kind != Value::Kind::Undefined && word->kind != Value::Kind::Words &&
              !results[0][i].IsAnyBits()))) {
            word = nullptr;
        }
        // Never a word for a set that the run does not hold, which would take every word; paired loosely, not one for
        // what Direct3D leaves undefined either.
        if (word && (word->kind == Value::Kind::Lost ||
                     (dispatch_.gpu->pairsLoosely && word->kind == Value::Kind::Undefined))) {
            word = nullptr;
        }
        // The GPU's instructions that may be this one's: paired loosely, the next of its kind that reads its known
        // words, then the one at its place among those of its kind that read them.
        std::vector<const GpuDecisions::Operated*> partners;
        if (dispatch_.gpu->pairsLoosely && decided != dispatch_.gpu->byInvocation.end()) {
            partners.push_back(NextGpuPlace(decided->second, key, pairedBy));
        }
        const auto before =
            word ? static_cast<uint32_t>(std::ranges::count_if(
                       history, [&](const std::vector<uint32_t>& read) { return ReadsEach(read, pairedBy); }))
                 : 0;
        if (word) {
            auto places = decided->second.operated | std::views::filter([&](const GpuDecisions::Operated& at) {
                              return at.operation == *operation && at.count > 0 &&
                                     ReadsEach(std::span(at.sources).first(at.count), pairedBy);
                          });
            auto at = places.begin();
            for (uint32_t place = 0; place < before && at != places.end(); ++place) {
                ++at;
            }
            partners.push_back(at == places.end() ? nullptr : &*at);
        }
        // The word that an instruction read besides the known words: of one that reads only some of them it may be
        // another that the compiler made of them; of one that reads them all, the one word besides them is the
        // program's (which may be one of the known words again), and with several, which it is is not known.
        const auto wordOf = [&](const GpuDecisions::Operated* partner) -> std::optional<uint32_t> {
            if (!word || !partner) {
                return std::nullopt;
            }
            const std::span<const uint32_t> read = std::span(partner->sources).first(partner->count);
            std::vector<uint32_t> others(read.begin(), read.end());
            for (size_t s = 0; s < sources.size() && !hasOneSource; ++s) {
                if (!sources[s][i].IsKnown()) {
                    continue;
                }
                if (const auto at = std::ranges::find(others, sources[s][i].bits); at != others.end()) {
                    others.erase(at);
                } else if (!mayLeaveTheAddend || s != 2 || read.size() != 2) {
                    return std::nullopt;
                }
            }
            return hasOneSource || others.size() == 1 ? std::optional(others[0]) : std::nullopt;
        };
        std::optional<uint32_t> gpuWord;
        for (size_t p = 0; p < partners.size() && (!gpuWord || !word->Allows(*gpuWord)); ++p) {
            if (const std::optional<uint32_t> taken = wordOf(partners[p]);
                taken && (!gpuWord || word->Allows(*taken))) {
                gpuWord = taken;
                // Paired loosely by its place among those that read its known words: not in the GPU's order.
                if (p > 0 && dispatch_.gpu->pairsLoosely) {
                    dispatch_.gpuPlaces[key].exact = false;
                }
            }
        }
        std::vector<uint32_t>& words = history.emplace_back(pairedBy);
        if (!gpuWord) {
            continue;
        }
        if (!hasOneSource) {
            words.push_back(*gpuWord);
            std::ranges::sort(words);
        }
        if (dispatch_.gpu->pairsLoosely) {
            dispatch_.gpuPlaces[key].followed = true;
        } else {
            dispatch_.followedOperations[{key, pairedBy}] = before;
        }
        sources[*open][i] = CheckGpuWord(instruction, *open, i, *word, *gpuWord);
        isFollowed = true;
    }
    if (isFollowed) {
        // The components that were not followed come out as before.
        results = EvaluateAlu(instruction.Op(), sources, writeMask, saturate);
    }
}

const GpuDecisions::Operated* Thread::NextGpuPlace(const GpuDecisions::Lane& lane, const Dispatch::OperationKey& key,
                                                   std::span<const uint32_t> pairedBy) {
    Dispatch::GpuPlaces& places = dispatch_.gpuPlaces[key];
    const GpuDecisions::Operation operation = std::get<2>(key);
    for (size_t at = places.next; at < lane.operated.size(); ++at) {
        const GpuDecisions::Operated& operated = lane.operated[at];
        if (operated.operation != operation) {
            continue;
        }
        if (operated.count > 0 && ReadsEach(std::span(operated.sources).first(operated.count), pairedBy)) {
            places.next = at + 1;
            return &operated;
        }
        // One that the compiler made of its own, or the partner of a program's instruction that it took away.
        places.exact = false;
    }
    places.exact = false;
    return nullptr;
}

Value Thread::CheckGpuWord(const dxbc::Instruction& instruction, size_t open, unsigned component, const Value& word,
                           uint32_t gpuWord) {
    if (!word.Allows(gpuWord)) {
        const dxbc::Operand& operand = instruction.operands[DestinationCount(instruction.Op()) + open];
        const std::string name = operand.type == dxbc::OperandType::Temp && !operand.indices.empty()
                                     ? "r" + std::to_string(operand.indices[0].offset) + "." +
                                           "xyzw"[dxbc::SwizzleComponent(operand.swizzle, component)]
                                     : "its source " + std::to_string(open + 1);
        NoteGpuFault({}, false,
                     "reads " + Value(gpuWord).ToString() + " where instruction " + std::to_string(next_) + " (" +
                         std::string(dxbc::InfoOf(instruction.Op()).mnemonic) + ") reads " + name + ", which is " +
                         word.ToString());
    }
    return Value(gpuWord);
}

std::string Thread::InvocationName() const {
    switch (dispatch_.program.type) {
    case dxbc::ProgramType::Compute:
        return "thread " + std::to_string(identity_.thread) + " of group " + std::to_string(identity_.group);
    case dxbc::ProgramType::Hull:
        return "thread " + std::to_string(identity_.thread) + " of patch " + std::to_string(identity_.group);
    default: return "invocation " + std::to_string(identity_.group);
    }
}

void Thread::NoteGpuFault(Dispatch::CountKey key, bool isConversion, const std::string& what) {
    dispatch_.gpuFaults.push_back({key, isConversion, "on the GPU, " + InvocationName() + " " + what});
}

void Thread::EnterSwitch(const dxbc::Instruction& instruction) {
    const Value selector = Settle(instruction.operands[0], ReadInteger(instruction.operands[0])[0]);
    const size_t end = dispatch_.partner[next_];
    size_t fallback = end;  // Where no case matches.
    std::vector<std::pair<uint32_t, size_t>> cases;
    for (size_t i = next_ + 1; i < end; ++i) {
        const dxbc::Instruction& inner = dispatch_.program.instructions[i];
        if (inner.Op() == Switch) {
            i = dispatch_.partner[i];
        } else if (inner.Op() == Default) {
            fallback = i;
        } else if (inner.Op() == Case) {
            cases.emplace_back(inner.operands[0].immediate.at(0), i);
        }
    }
    if (!selector.IsKnown()) {
        // Any of the cases whose word the selector may be, or none where it may be another word; on each way, the
        // selector's temporary is what the way leaves of it: a case's word, the words of a set that are no case, or
        // of a range of integers, of a float interval or of a set that the run lost, one of the pieces between the
        // case words of the runs of words that it lies in (the way of none goes on as one for each).
        struct Way {
            size_t target;  // A case, or cases.size() for none.
            Value selector;
        };
        const auto isCase = [&](uint32_t word) {
            return std::ranges::find(cases, word, &std::pair<uint32_t, size_t>::first) != cases.end();
        };
        std::optional<std::vector<std::pair<uint32_t, uint32_t>>> runs;
        if (selector.kind == Value::Kind::LowOfDouble) {
            runs = {{selector.Least(), selector.Most()}};
        } else if (selector.kind == Value::Kind::Lost && std::isinf(selector.lowest) && std::isinf(selector.highest)) {
            runs = {{0u, UINT32_MAX}};
        } else if (selector.kind == Value::Kind::Bits || selector.kind == Value::Kind::Lost) {
            runs = PatternRuns(selector);
        }
        // Of a lost set with an end, only the case words among its numbers.
        const auto mayBe = [&](uint32_t word) {
            return selector.Allows(word) &&
                   (selector.kind != Value::Kind::Lost || !runs || std::ranges::any_of(*runs, [&](const auto& run) {
                        return run.first <= word && word <= run.second;
                    }));
        };
        std::vector<Way> ways;
        for (size_t k = 0; k < cases.size(); ++k) {
            if (mayBe(cases[k].first)) {
                ways.push_back({k, Value(cases[k].first)});
            }
        }
        // A float interval or a lost set is cut only where the selector may be a case's word.
        const bool isCut = runs && (selector.kind == Value::Kind::LowOfDouble || !ways.empty());
        const bool isHeld = isCut || selector.kind == Value::Kind::Words;
        if (selector.kind == Value::Kind::Words) {
            Value::WordList none;
            for (const uint32_t word : selector.Words()) {
                if (!isCase(word)) {
                    none.words[none.count++] = word;
                }
            }
            if (none.count > 0) {
                ways.push_back({cases.size(), Value::OneOf(std::span(none.begin(), none.end()))});
            }
        } else if (isCut) {
            const Value::KnownBits known = selector.Known();
            for (const auto& [first, last] : *runs) {
                // The case words inside the run, and past them the word after its last.
                std::vector<uint64_t> bounds;
                for (const auto& [word, at] : cases) {
                    if (first <= word && word <= last) {
                        bounds.push_back(word);
                    }
                }
                std::ranges::sort(bounds);
                bounds.push_back(uint64_t{last} + 1);
                // From each word after a case (or the first) to the word before the next case (or the last), where
                // the known bits leave a word of it.
                uint64_t from = first;
                for (const uint64_t next : bounds) {
                    if (from < next) {
                        const Value piece = Value::Integers(static_cast<uint32_t>(from),
                                                            static_cast<uint32_t>(next - 1), known.zeros, known.ones);
                        if ((known.zeros | known.ones) == 0 ||
                            selector.Allows(piece.kind == Value::Kind::LowOfDouble ? piece.Least() : piece.bits)) {
                            ways.push_back({cases.size(), piece});
                        }
                    }
                    from = next + 1;
                }
            }
        } else {
            ways.push_back({cases.size(), selector});
        }
        if (ways.empty()) {
            ways.push_back({cases.size(), selector});
        }
        const Way& taken = ways.size() == 1 ? ways[0] : ways.at(Choose(static_cast<uint32_t>(ways.size())));
        const size_t way = taken.target;
        const dxbc::Operand& operand = instruction.operands[0];
        if (isHeld && IsPlainTemp(operand)) {
            Value& held = temps_[operand.indices[0].offset][dxbc::SwizzleComponent(operand.swizzle, 0)];
            held = held != selector ? held : taken.selector;
        }
        next_ = way < cases.size() ? cases[way].second : fallback;
        return;
    }
    const auto found = std::ranges::find(cases, selector.bits, &std::pair<uint32_t, size_t>::first);
    next_ = found != cases.end() ? found->second : fallback;
}

// The body that the call site names in the function table bound to the interface's slot.
void Thread::CallInterface(const dxbc::Instruction& instruction) {
    const dxbc::Operand& pointer = instruction.operands.at(0);
    const uint32_t id = IndexAt(pointer, 0).offset;
    const Value element = IndexOf(pointer, 1);
    if (!element.IsKnown()) {
        // It may lie outside the interface.
        throw UndefinedBehaviour{"it calls through an interface element that may vary"};
    }
    const auto interface = dispatch_.interfaces.find(id);
    if (interface == dispatch_.interfaces.end()) {
        throw dxbc::Error("an interface is not declared");
    }
    // Its number, its call sites, its length and table count, and its tables.
    const std::vector<uint32_t>& words = interface->second->words;
    const uint32_t length = words.at(2) >> 16;
    const auto tables = std::span(words).subspan(3, words.at(2) & 0xFFFF);
    const std::vector<uint32_t>& bound = dispatch_.bindings.interfaceTables;
    const uint32_t slot = id + element.bits;
    if (element.bits >= length || slot >= bound.size()) {
        throw UndefinedBehaviour{"it calls through an element outside its interface"};
    }
    if (std::ranges::find(tables, bound[slot]) == tables.end()) {
        throw dxbc::Error("an interface slot is bound to a table that its interface does not list");
    }
    const uint32_t callSite = instruction.words.at(0);
    const auto table = dispatch_.functionTables.find(bound[slot]);
    if (table == dispatch_.functionTables.end()) {
        throw dxbc::Error("a function table is not declared");
    }
    const std::vector<uint32_t>& bodies = table->second;
    if (callSite >= bodies.size() || callSite >= words.at(1)) {
        throw dxbc::Error("a call site is not in the function table");
    }
    if (returnTo_.size() == kMaxCallDepth) {
        throw UndefinedBehaviour{"its calls nest too deeply"};
    }
    returnTo_.push_back(next_);
    next_ = dispatch_.labels.at(bodies[callSite]);
}

void Thread::Return() {
    ended_ = returnTo_.empty();
    if (!ended_) {
        next_ = returnTo_.back();
        returnTo_.pop_back();
    }
}

void Thread::EmitOrCut(const dxbc::Instruction& instruction, bool emit, bool cut) {
    uint32_t stream = instruction.operands.empty() ? 0 : IndexAt(instruction.operands[0], 0).offset;
    std::vector<EmittedVertex>& emitted = invocation_.emitted;
    if (emit) {
        const dxbc::Instruction* limit = dispatch_.program.Find(DclMaxOutputVertexCount);
        if (limit && emitted.size() == limit->words.at(0)) {
            ended_ = true;
            return;
        }
        emitted.push_back({stream, std::exchange(outputs_, {})});
    }
    auto last = std::ranges::find(emitted.rbegin(), emitted.rend(), stream, &EmittedVertex::stream);
    if (cut && last != emitted.rend()) {
        last->endsStrip = true;
    }
}

// An open comparison that an instruction reads as a value, not as a condition, goes each way there, as a branch on it
// does. Each way is one of the two words that Direct3D allows, and the temporary that was compared lies on that way's
// side after it.
void Thread::SettleComparisonsReadAsValues(const dxbc::Instruction& instruction, unsigned destinations,
                                           uint32_t writeMask) {
    // A run that may pair the GPU's decisions loosely takes the GPU's outcome where it shows one.
    const bool followsGpu = dispatch_.gpu && dispatch_.gpu->pairsLoosely;
    const Settling settles = dispatch_.settlesComparisonsReadAsValues;
    if (settles == Settling::None && !followsGpu) {
        return;
    }
    const dxbc::Opcode opcode = instruction.Op();
    const bool readsEveryComponent = opcode == Dp2 || opcode == Dp3 || opcode == Dp4;
    for (unsigned i = destinations; i < instruction.operands.size(); ++i) {
        const dxbc::Operand& operand = instruction.operands[i];
        if (operand.type != dxbc::OperandType::Temp || IndexAt(operand, 0).relative ||
            operand.precision != dxbc::MinPrecision::Default) {
            continue;
        }
        for (unsigned position = 0; position < 4; ++position) {
            if (!readsEveryComponent && !TestBit(writeMask, position)) {
                continue;
            }
            const unsigned component = dxbc::SwizzleComponent(operand.swizzle, position);
            const uint32_t reg = operand.indices[0].offset;
            const auto found = comparisons_.find({reg, component});
            if (found == comparisons_.end() || temps_[reg][component].IsKnown()) {
                continue;
            }
            // Of two values that are not known, integers and sets of words go each way only in a run that settles
            // every kind; the GPU is followed only for two float intervals.
            const Comparison& open = found->second;
            if (open.other && settles != Settling::Every &&
                (open.compared.kind != Value::Kind::Bits || open.other->kind != Value::Kind::Bits)) {
                continue;
            }
            constexpr uint32_t kEachPlace = 0b01'01'01'01;
            dxbc::Operand condition = operand;
            condition.swizzle = component * kEachPlace;
            condition.negate = false;
            condition.absolute = false;
            std::optional<uint32_t> word;
            if (settles != Settling::None) {
                Narrow(condition, Choose(2) == 1);
            } else if (const std::optional<bool> holds = FollowGpu(condition, &word)) {
                Narrow(condition, *holds, word);
            }
        }
    }
}

void Thread::ExecuteAlu(const dxbc::Instruction& instruction) {
    unsigned destinations = DestinationCount(instruction.Op());
    if (destinations == 0) {
        throw UndefinedBehaviour{"it uses " + std::string(dxbc::InfoOf(instruction.Op()).mnemonic)};
    }
    uint32_t writeMask = 0;
    for (unsigned i = 0; i < destinations; ++i) {
        writeMask |= instruction.operands[i].mask;
    }
    SettleComparisonsReadAsValues(instruction, destinations, writeMask);
    std::vector<Vec4> sources;
    sources.reserve(instruction.operands.size());
    for (unsigned i = destinations; i < instruction.operands.size(); ++i) {
        sources.push_back(Read(instruction.operands[i], SourceTypeOf(instruction.Op(), i - destinations)));
    }
    // A precise instruction is not fused with what computed its sources, and without refactoring (or where precise)
    // its result is not fused with what reads it.
    const uint32_t precise = dxbc::opcode_token::kPreciseMask.Get(instruction.token);
    for (Vec4& source : sources) {
        for (unsigned i = 0; i < 4; ++i) {
            source[i] = TestBit(precise, i) ? Settled(source[i]) : source[i];
        }
    }
    bool saturate = dxbc::opcode_token::kSaturate.Get(instruction.token);
    std::vector<Vec4> results = EvaluateAlu(instruction.Op(), sources, writeMask, saturate);
    // An integer comparison that follows the GPU's word for an open temporary narrows it by the outcome.
    const bool comparesIntegers = OperationOf(instruction.Op()) == GpuDecisions::Operation::Compare;
    const std::vector<Vec4> unfollowed = comparesIntegers ? sources : std::vector<Vec4>{};
    FollowGpuOperations(instruction, sources, results, writeMask, saturate);
    // Two sources that read one component of one temporary hold one value, however open it is.
    const std::span<const dxbc::Operand> read = std::span(instruction.operands).subspan(destinations);
    if (read.size() == 2 && IsPlainTemp(read[0]) && IsPlainTemp(read[1]) &&
        read[0].indices[0].offset == read[1].indices[0].offset) {
        for (unsigned i = 0; i < 4; ++i) {
            const bool same = dxbc::SwizzleComponent(read[0].swizzle, i) == dxbc::SwizzleComponent(read[1].swizzle, i);
            const std::optional<Value> result = OfOneValueTwice(instruction.Op(), sources[0][i]);
            for (Vec4& destination : results) {
                destination[i] = same && result && TestBit(writeMask, i) ? *result : destination[i];
            }
        }
    }
    // So do any sources of an integer instruction that read one component of one temporary: its result is taken over
    // the patterns of that value, each read the same, and not over two values apart.
    const bool readsATempAgain = std::ranges::any_of(read, [&](const dxbc::Operand& operand) {
        return IsPlainTemp(operand) && std::ranges::count_if(read, [&](const dxbc::Operand& other) {
                                           return IsPlainTemp(other) &&
                                                  other.indices[0].offset == operand.indices[0].offset;
                                       }) > 1;
    });
    for (unsigned i = 0; i < 4 && readsATempAgain && read.size() <= 4; ++i) {
        std::array<uint8_t, 4> sameAs = {0, 1, 2, 3};
        for (unsigned j = 0; j < read.size(); ++j) {
            for (unsigned k = 0; k < j && sameAs[j] == j; ++k) {
                const bool same =
                    IsPlainTemp(read[j]) && IsPlainTemp(read[k]) &&
                    read[j].indices[0].offset == read[k].indices[0].offset &&
                    dxbc::SwizzleComponent(read[j].swizzle, i) == dxbc::SwizzleComponent(read[k].swizzle, i);
                sameAs[j] = same ? k : j;
            }
        }
        std::array<Value, 4> operands{0u, 0u, 0u, 0u};
        for (unsigned j = 0; j < sources.size(); ++j) {
            operands[j] = sources[j][i];
        }
        for (size_t destination = 0; destination < results.size() && TestBit(writeMask, i); ++destination) {
            const std::optional<Value> result =
                OfSharedOperands(instruction.Op(), destination == 1, std::span(operands).first(sources.size()), sameAs);
            results[destination][i] = result ? *result : results[destination][i];
        }
    }
    for (Vec4& result : results) {
        for (unsigned i = 0; i < 4; ++i) {
            result[i] = !dispatch_.refactoringAllowed || TestBit(precise, i) ? Settled(result[i]) : result[i];
        }
    }
    WriteResults(instruction, results);
    NoteComparisons(instruction, sources);
    if (comparesIntegers) {
        NoteIntegerComparisons(instruction, unfollowed, sources);
    }
    NoteConversions(instruction, sources);
}

}  // namespace yub::test::reference
