#include "sim/gpu/alu/float_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/gpu/alu/cube_map.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {

using namespace sc;
using enum McOp;

namespace {

// With optimisation the host's floor is expanded into arithmetic that follows the rounding mode, and rounding down
// it gives -0 for a positive fraction. A whole number always has the sign of the value it was taken from.
double WholeWithSign(double whole, double x) {
    return std::copysign(whole, x);
}

enum class ModeUse : uint8_t { Follows, FlushesDenormals, RoundsToNearest, Neither };

ModeUse ModeUseOf(McOp op) {
    switch (op) {
    case VMadF16:
    case VMacF16:
    case VMadakF16:
    case VMadmkF16:
    case VMadF32:
    case VMacF32:
    case VMadakF32:
    case VMadmkF32:
    case VMadLegacyF32:
    case VMacLegacyF32:
    case VMovB32: return ModeUse::FlushesDenormals;
    case VSinF32:
    case VRcpF64:
    case VRcpClampF64:
    case VRsqF64:
    case VRsqClampF64:
    case VSqrtF64:
    case VCvtRpiI32F32: return ModeUse::RoundsToNearest;
    case VRcpF16:
    case VRcpF32:
    case VRcpClampF32:
    case VRcpLegacyF32:
    case VRsqF16:
    case VRsqF32:
    case VRsqClampF32:
    case VRsqLegacyF32:
    case VSqrtF16:
    case VSqrtF32:
    case VExpF16:
    case VExpF32:
    case VExpLegacyF32:
    case VLogF16:
    case VLogF32:
    case VLogClampF32:
    case VLogLegacyF32:
    case VSinF16:
    case VCosF16:
    case VCosF32: return ModeUse::Neither;
    default: return ModeUse::Follows;
    }
}

bool UsesDoubleFields(const McIsa& isa, const FloatFormat& format) {
    return &format == &kDouble || (&format == &kHalf && isa.HasF16FloatMode());
}

// Halves without a mode of their own keep denormal results whatever the operation is.
bool KeepsDenormals(const McIsa& isa, McOp op, const FloatFormat& format, bool single, bool wide, bool isResult) {
    if (isResult && &format == &kHalf && !isa.HasF16FloatMode()) {
        return true;
    }
    ModeUse use = ModeUseOf(op);
    if (use == ModeUse::FlushesDenormals || use == ModeUse::Neither) {
        return false;
    }
    return UsesDoubleFields(isa, format) ? wide : single || &format == &kHalf;
}

Rounding RoundingOf(const McIsa& isa, McOp op, const FloatFormat& format, uint32_t mode) {
    if (op == VCvtPkrtzF16F32 || ((op == VFractF32 || op == VFractF64) && isa.FractRoundsTowardZero())) {
        return Rounding::TowardZero;
    }
    // The approximations round a half result as the mode says, and a single or double one to nearest.
    ModeUse use = ModeUseOf(op);
    if (use == ModeUse::RoundsToNearest || (use == ModeUse::Neither && &format != &kHalf)) {
        return Rounding::NearestEven;
    }
    return UsesDoubleFields(isa, format) ? mode_field::kDoubleRounding.Get(mode)
                                         : mode_field::kSingleRounding.Get(mode);
}

// Zero times anything is zero.
double LegacyProduct(double x, double y) {
    return x == 0 || y == 0 ? 0 : x * y;
}

// The logarithm to base 2: that of 1 is +0 in every rounding mode, where a host's library may give -0 rounding downward
// (the MinGW run time's does).
double LogarithmOf(double x) {
    const double logarithm = std::log2(x);
    return logarithm == 0 ? 0.0 : logarithm;
}

// The angle is in turns; from 256 on it counts as 0.
double SineOfTurns(double turns, bool cosine) {
    if (!std::isfinite(turns)) {
        return NAN;
    }
    if (turns == 0 || std::abs(turns) >= 256) {
        return cosine ? 1 : turns == 0 ? turns : 0;
    }
    // Folding into the first quarter turn makes the zeros exact.
    double angle = std::remainder(turns, 1.0);
    double fromZero = cosine                   ? 0.25 - std::abs(angle)
                      : std::abs(angle) > 0.25 ? std::copysign(0.5, angle) - angle
                                               : angle;
    // A zero of the function is +0 in every rounding mode.
    double value = std::sin(2 * std::numbers::pi * fromZero);
    return value == 0 ? 0.0 : value;
}

// Cuts off the fraction and saturates; a NaN gives 0.
uint64_t ToInteger(double value, double low, double high) {
    return std::isnan(value) ? 0 : static_cast<int64_t>(std::clamp(value, low, high));
}

uint32_t ToNormalised16(double value, bool isSigned) {
    double scale = isSigned ? INT16_MAX : UINT16_MAX;
    return ToInteger(std::round(value * scale), isSigned ? -scale : 0, scale) & 0xFFFF;
}

int ScaleExponent(uint64_t bits, uint32_t width) {
    return std::clamp(SignExtend(bits, width), -4096, 4096);
}

}  // namespace

FloatUnit::FloatUnit(const McIsa& isa, uint32_t mode, const DecodedInst& inst)
    : isa_(isa),
      inst_(inst),
      info_(inst.Info()),
      source_(FloatFormat::OfSize(info_.SrcWidth(0))),
      result_(FloatFormat::OfSize(info_.DstElementSize())),
      keepsInputs_(KeepsDenormals(isa, inst.op, source_, mode_field::kSingleDenormalInputs.Get(mode),
                                  mode_field::kDoubleDenormalInputs.Get(mode), false)),
      keepsResults_(KeepsDenormals(isa, inst.op, result_, mode_field::kSingleDenormalResults.Get(mode),
                                   mode_field::kDoubleDenormalResults.Get(mode), true)),
      ieee_(mode_field::kIeee.Get(mode)),
      clampsNan_(mode_field::kClampNanToZero.Get(mode)),
      rounding_(RoundingOf(isa, inst.op, result_, mode)) {}

uint64_t FloatUnit::Evaluate(AluLane& lane) const {
    if (info_.dstType != McDataType::Float) {
        return IntegerResult(lane);
    }
    switch (inst_.op) {
    case VMinF16:
    case VMinF32:
    case VMinF64: return Finish(Extreme(lane.a, lane.b, false));
    case VMaxF16:
    case VMaxF32:
    case VMaxF64: return Finish(Extreme(lane.a, lane.b, true));
    case VMin3F32: return Finish(Extreme(Extreme(lane.a, lane.b, false), lane.c, false));
    case VMax3F32: return Finish(Extreme(Extreme(lane.a, lane.b, true, true), lane.c, true, true));
    case VMed3F32: return Finish(Median(lane));
    case VMinLegacyF32: return Finish(Source(lane.a) < Source(lane.b) ? lane.a : lane.b);
    case VMaxLegacyF32: return Finish(Source(lane.a) >= Source(lane.b) ? lane.a : lane.b);
    case VCvtPkrtzF16F32: {
        auto half = [&](uint64_t bits) { return source_.IsNan(bits) ? NanOf(bits) : Rounded(Source(bits)); };
        return half(lane.a) | half(lane.b) << 16;
    }
    case VDivScaleF32:
    case VDivScaleF64: {
        // A zero denominator or numerator gives the default NaN, whatever NaN is among the operands.
        double scaled = DivisionScale(lane);
        bool hasZero = Source(lane.b) == 0 || Source(lane.c) == 0;
        return Finish(hasZero ? result_.DefaultNan() : scaled != scaled ? NanResult(lane) : Rounded(scaled));
    }
    default: {
        double value = Arithmetic(lane);
        if (&result_ == &kHalf && ModeUseOf(inst_.op) == ModeUse::Neither) {
            // An approximation of a half goes through a single, which overflows to infinity and flushes what is
            // below its normal range.
            value = std::abs(value) > kSingle.Largest()        ? std::copysign(INFINITY, value)
                    : std::abs(value) < 0x1p-126 && value != 0 ? std::copysign(0.0, value)
                                                               : value;
        }
        if (value != value) {
            return Finish(NanResult(lane));
        }
        uint64_t bits = Rounded(value);
        if ((bits & ~result_.signBit) == result_.smallestNormal && !keepsResults_ && WasTinyFusedResult(lane)) {
            bits &= result_.signBit;
        }
        return Finish(bits);
    }
    }
}

double FloatUnit::Arithmetic(AluLane& lane) const {
    const double x = Source(lane.a);
    const double y = inst_.srcCount > 1 ? Source(lane.b) : 0;
    const double z = inst_.srcCount > 2 ? Source(lane.c) : 0;
    // The rounded product of a multiply-add is the input of its add, and is flushed as one.
    auto rounded = [&](double value) { return result_.Value(Rounded(value), keepsInputs_); };
    auto finiteAtPole = [&](double value) {
        return std::isinf(value) ? std::copysign(result_.Largest(), value) : value;
    };

    switch (inst_.op) {
    case VAddF16:
    case VAddF32:
    case VAddF64: return x + y;
    case VSubF16:
    case VSubF32: return x - y;
    case VSubrevF16:
    case VSubrevF32: return y - x;
    case VMulF16:
    case VMulF32:
    case VMulF64: return x * y;
    case VMulLegacyF32: return LegacyProduct(x, y);
    case VMadF16:
    case VMacF16:
    case VMadakF16:
    case VMadmkF16:
    case VMadF32:
    case VMacF32:
    case VMadakF32:
    case VMadmkF32: return rounded(x * y) + z;
    case VMadLegacyF32:
    case VMacLegacyF32: return rounded(LegacyProduct(x, y)) + z;
    case VFmaF16:
    case VFmaF32:
    case VFmaF64: return FusedMultiplyAdd(x, y, z);
    case VMullitF32: return y > -kSingle.Largest() && z > 0 ? LegacyProduct(x, y) : -kSingle.Largest();

    case VFloorF16:
    case VFloorF32:
    case VFloorF64: return WholeWithSign(std::floor(x), x);
    case VCeilF16:
    case VCeilF32:
    case VCeilF64: return WholeWithSign(std::ceil(x), x);
    case VTruncF16:
    case VTruncF32:
    case VTruncF64: return WholeWithSign(std::trunc(x), x);
    case VRndneF16:
    case VRndneF32:
    // The remainder is exact in every rounding mode, so only the output modifier follows the mode.
    case VRndneF64: return std::isfinite(x) ? std::copysign(x - std::remainder(x, 1.0), x) : x;
    case VFractF16:
    case VFractF32:
    case VFractF64: return Fraction(x);
    case VLdexpF16: return std::ldexp(x, std::clamp(ScaleExponent(lane.b, 16), -64, 64));
    case VLdexpF32: return std::ldexp(x, std::clamp(ScaleExponent(lane.b, 32), -512, 512));
    case VLdexpF64: return std::ldexp(x, ScaleExponent(lane.b, 32));
    case VFrexpMantF16:
    case VFrexpMantF32:
    case VFrexpMantF64: {
        int exponent;
        return std::isinf(x) && inst_.op != VFrexpMantF16 ? NAN : std::frexp(x, &exponent);
    }

    case VRcpF16:
    case VRcpF32:
    case VRcpF64:
    case VRcpIflagF32: return 1 / x;
    case VRcpClampF32:
    case VRcpClampF64: return finiteAtPole(1 / x);
    case VRcpLegacyF32: return x == 0 ? x : 1 / x;
    case VRsqF16:
    case VRsqF32:
    case VRsqF64: return 1 / std::sqrt(x);
    case VRsqClampF32:
    case VRsqClampF64: return finiteAtPole(1 / std::sqrt(x));
    case VRsqLegacyF32: return x == 0 ? x : 1 / std::sqrt(x);
    case VSqrtF16:
    case VSqrtF32:
    case VSqrtF64: return std::sqrt(x);
    case VExpF16:
    case VExpF32:
    case VExpLegacyF32: return std::exp2(x);
    case VLogF16:
    case VLogF32:
    case VLogLegacyF32: return LogarithmOf(x);
    case VLogClampF32: return x == 0 ? -kSingle.Largest() : LogarithmOf(x);
    case VSinF16:
    case VSinF32: return SineOfTurns(x, false);
    case VCosF16:
    case VCosF32: return SineOfTurns(x, true);

    case VDivScaleF32:
    case VDivScaleF64: return DivisionScale(lane);
    case VDivFmasF32:
    case VDivFmasF64: return DivisionLastStep(lane);
    case VDivFixupF16:
    case VDivFixupF32:
    case VDivFixupF64: return DivisionFixup(lane);

    case VCubeidF32: return ProjectOntoCube(x, y, z).face;
    case VCubescF32: return ProjectOntoCube(x, y, z).s;
    case VCubetcF32: return ProjectOntoCube(x, y, z).t;
    case VCubemaF32: return 2 * ProjectOntoCube(x, y, z).major;

    case VCvtF16F32:
    case VCvtF32F16:
    case VCvtF32F64:
    case VCvtF64F32: return x;
    case VCvtF16I16:
    case VCvtF16U16:
    case VCvtF32I32:
    case VCvtF32U32:
    case VCvtF64I32:
    case VCvtF64U32: return static_cast<int64_t>(lane.a);
    case VCvtF32Ubyte0: return static_cast<uint8_t>(lane.a);
    case VCvtF32Ubyte1: return static_cast<uint8_t>(lane.a >> 8);
    case VCvtF32Ubyte2: return static_cast<uint8_t>(lane.a >> 16);
    case VCvtF32Ubyte3: return static_cast<uint8_t>(lane.a >> 24);
    case VCvtOffF32I4: return SignExtend(lane.a, 4) / 16.0;
    default: RaiseFault("the instruction is not simulated");
    }
}

// The first NaN among the operands goes through; an invalid operation gives the default one. So does an invalid
// product beside a NaN addend, and a legacy product of a NaN and a zero is a zero.
uint64_t FloatUnit::NanResult(const AluLane& lane) const {
    std::array operands{lane.a, lane.b, lane.c};
    if (IsOneOf(inst_.op, VDivFixupF16, VDivFixupF32, VDivFixupF64)) {
        operands = {lane.c, lane.b, 0};
    }
    // The last step of a division keeps denormal operands whatever the mode is.
    const bool keepsAll = IsOneOf(inst_.op, VDivFmasF32, VDivFmasF64);
    const double x = keepsAll ? source_.Value(lane.a) : Source(lane.a);
    const double y = keepsAll ? source_.Value(lane.b) : Source(lane.b);
    const bool fused = IsOneOf(inst_.op, VFmaF16, VFmaF32, VFmaF64, VMadF16, VMacF16, VMadakF16, VMadmkF16, VMadF32,
                               VMacF32, VMadakF32, VMadmkF32, VDivFmasF32, VDivFmasF64);
    if (fused && ((std::isinf(x) && y == 0) || (x == 0 && std::isinf(y)))) {
        return result_.DefaultNan();
    }
    if (IsOneOf(inst_.op, VMadLegacyF32, VMacLegacyF32) && (x == 0 || y == 0)) {
        operands = {lane.c, 0, 0};
    }
    auto nan = std::ranges::find_if(operands, [&](uint64_t bits) { return source_.IsNan(bits); });
    return nan == operands.end() ? result_.DefaultNan() : NanOf(*nan);
}

uint64_t FloatUnit::NanOf(uint64_t nan) const {
    uint64_t payload = nan << (64 - source_.mantissaBits) >> (64 - result_.mantissaBits);
    bool quietens = ieee_ || result_.mantissaBits < source_.mantissaBits;
    return (nan & source_.signBit ? result_.signBit : 0) | result_.infinity | payload |
           (quietens ? result_.quietBit : 0);
}

double FloatUnit::FusedMultiplyAdd(double x, double y, double z) const {
    // Going through a double would round a single twice; for a half it is exact enough.
    return &result_ == &kSingle ? std::fmaf(x, y, z) : std::fma(x, y, z);
}

double FloatUnit::Fraction(double x) const {
    double fraction = std::abs(x - WholeWithSign(std::floor(x), x));
    if (inst_.op != VFractF16 && isa_.FractMayReturnOne()) {
        return fraction;
    }
    return std::min(fraction, result_.Value(result_.one - 1));
}

// An operand is compared as the mode flushes it, but returned as it is. On equal values the maximum of singles or
// doubles takes the first operand outside IEEE mode, and any maximum does when `firstOnTie` is set.
uint64_t FloatUnit::Extreme(uint64_t a, uint64_t b, bool maximum, bool firstOnTie) const {
    if (ieee_ && (source_.IsSignallingNan(a) || source_.IsSignallingNan(b))) {
        return (source_.IsSignallingNan(a) ? a : b) | source_.quietBit;
    }
    if (source_.IsNan(a) || source_.IsNan(b)) {
        return source_.IsNan(b) ? a : b;
    }
    if ((a ^ b) & source_.signBit) {
        return ((a & source_.signBit) == 0) == maximum ? a : b;
    }
    double x = Source(a), y = Source(b);
    // The maximum of halves takes the second of equal values in every mode.
    bool firstWins = firstOnTie || (!ieee_ && &source_ != &kHalf);
    return (maximum ? x > y || (x == y && firstWins) : x < y) ? a : b;
}

// The operand that is neither the maximum nor the minimum of the three; with a NaN among them, the minimum.
uint64_t FloatUnit::Median(const AluLane& lane) const {
    uint64_t lowest = Extreme(Extreme(lane.a, lane.b, false), lane.c, false);
    if (source_.IsNan(lane.a) || source_.IsNan(lane.b) || source_.IsNan(lane.c)) {
        return lowest;
    }
    uint64_t highest = Extreme(Extreme(lane.a, lane.b, true, true), lane.c, true, true);
    auto are = [&](uint64_t x, uint64_t y) { return (highest == x && lowest == y) || (highest == y && lowest == x); };
    return are(lane.a, lane.b) ? lane.c : are(lane.a, lane.c) ? lane.b : lane.a;
}

uint64_t FloatUnit::IntegerResult(const AluLane& lane) const {
    const double x = Source(lane.a);
    switch (inst_.op) {
    case VCvtI32F32:
    case VCvtI32F64: return ToInteger(x, INT32_MIN, INT32_MAX);
    case VCvtU32F32:
    case VCvtU32F64: return ToInteger(x, 0, UINT32_MAX);
    case VCvtI16F16: return ToInteger(x, INT16_MIN, INT16_MAX);
    case VCvtU16F16: return ToInteger(x, 0, UINT16_MAX);
    case VCvtFlrI32F32: return ToInteger(std::floor(x), INT32_MIN, INT32_MAX);
    case VCvtRpiI32F32: return ToInteger(std::floor(x + 0.5), INT32_MIN, INT32_MAX);
    case VCvtNormI16F16: return ToNormalised16(x, true);
    case VCvtNormU16F16: return ToNormalised16(x, false);
    case VCvtPknormI16F16:
    case VCvtPknormI16F32: return ToNormalised16(x, true) | ToNormalised16(Source(lane.b), true) << 16;
    case VCvtPknormU16F16:
    case VCvtPknormU16F32: return ToNormalised16(x, false) | ToNormalised16(Source(lane.b), false) << 16;
    case VCvtPkU8F32: {
        uint32_t first = 8 * (lane.b & 3);
        return (lane.c & ~(0xFFu << first)) | ToInteger(std::nearbyint(x), 0, UINT8_MAX) << first;
    }
    case VFrexpExpI16F16:
    case VFrexpExpI32F32:
    case VFrexpExpI32F64:
        if (!std::isfinite(x)) {
            return inst_.op == VFrexpExpI16F16 ? 0 : -1;
        }
        return x == 0 ? 0 : std::ilogb(x) + 1;
    default: RaiseFault("the instruction is not simulated");
    }
}

bool FloatUnit::Compare(const AluLane& lane) const {
    // A class test has no condition.
    return inst_.cond == McCond::Never ? TestBit(lane.b, ClassOf(lane.a))
                                       : Holds(inst_.cond, Source(lane.a), Source(lane.b));
}

// The two kinds of NaN, then the numbers in rising order. A half is tested as it is, whatever the mode.
uint32_t FloatUnit::ClassOf(uint64_t bits) const {
    constexpr uint32_t kSignallingNan = 0, kQuietNan = 1, kNegativeZero = 5, kPositiveZero = 6;
    bool followsMode = &source_ != &kHalf;
    if (source_.IsNan(bits)) {
        return source_.IsSignallingNan(bits) && !(ieee_ && followsMode) ? kSignallingNan : kQuietNan;
    }
    uint64_t magnitude = (followsMode && !keepsInputs_ ? source_.Flushed(bits) : bits) & ~source_.signBit;
    uint32_t fromZero = (magnitude > 0) + (magnitude >= source_.smallestNormal) + (magnitude == source_.infinity);
    return bits & source_.signBit ? kNegativeZero - fromZero : kPositiveZero + fromZero;
}

uint64_t FloatUnit::Finish(uint64_t bits) const {
    OutputModifier modifier = inst_.modifiers.outputModifier;
    if (modifier != OutputModifier::None && &result_ != &kHalf && !keepsResults_ && !ieee_ && !result_.IsNan(bits)) {
        constexpr double kFactors[] = {1, 2, 4, 0.5};
        bits = bits & result_.infinity ? Rounded(result_.Value(bits) * kFactors[ToUnderlying(modifier)]) : 0;
    }
    if (!inst_.modifiers.clamp) {
        return bits;
    }
    if (result_.IsNan(bits)) {
        return clampsNan_ ? 0 : bits;
    }
    return bits & result_.signBit ? 0 : std::min(bits, result_.one);
}

}  // namespace yub::sim
