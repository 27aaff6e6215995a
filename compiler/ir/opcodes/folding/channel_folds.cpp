// The folds of one 32-bit channel. Float results are formed in double precision and rounded once, which is exact for
// the basic operations of two singles and is how the GPU computes its transcendental functions.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/ir/opcodes/folding/fold_index.h"
#include "compiler/ir/opcodes/folding/folds.h"
#include "compiler/ir/opcodes/folding/gpu_float.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using namespace f32;

// Instructions that flush denormals whatever the float mode says: the multiply-adds and the transcendentals.
enum class Denormals : uint8_t { ByMode, AlwaysFlushed };

bool KeepsDenormals(const ScCompiler& compiler, Denormals denormals) {
    return denormals == Denormals::ByMode && KeepsF32Denormals(compiler);
}

// Inputs that the mode would flush leave the result open.
bool InputsKnown(const ScCompiler& compiler, std::initializer_list<uint32_t> inputs,
                 Denormals denormals = Denormals::ByMode) {
    return KeepsDenormals(compiler, denormals) || std::ranges::none_of(inputs, IsDenormal);
}

// Below the smallest normal single before rounding: the GPU flushes such a result even where it rounds up to a
// normal number.
bool IsTiny(double exact) {
    return exact != 0 && std::abs(exact) < 0x1p-126;
}

// Stores a float result of the inputs as the GPU writes it.
bool StoreFloat(uint32_t& out, double exact, std::initializer_list<uint32_t> inputs, const ScCompiler& compiler,
                Denormals denormals = Denormals::ByMode) {
    if (!InputsKnown(compiler, inputs, denormals) || (IsTiny(exact) && !KeepsDenormals(compiler, denormals))) {
        return false;
    }
    const uint32_t bits = Bits(static_cast<float>(exact));
    if (IsNan(bits)) {
        const std::optional<uint32_t> nan = NanResult(inputs);
        out = nan.value_or(out);
        return nan.has_value();
    }
    if (IsDenormal(bits) && !KeepsDenormals(compiler, denormals)) {
        return false;
    }
    out = bits;
    return true;
}

double D(uint32_t bits) {
    return Value(bits);
}

// A transcendental result that the GPU gives: the machine generations round each correctly, the VLIW ones compute
// them in single precision in their own way, which leaves only the results that single precision holds exactly.
bool StoreTranscendental(uint32_t& out, double exact, uint32_t input, const ScCompiler& compiler) {
    if (!compiler.UsesMachineBackEnd() && std::isfinite(exact) &&
        static_cast<double>(static_cast<float>(exact)) != exact) {
        return false;
    }
    return StoreFloat(out, exact, {input}, compiler, Denormals::AlwaysFlushed);
}

// Zero times anything is zero, for either zero.
double LegacyProduct(uint32_t x, uint32_t y) {
    return IsZero(x) || IsZero(y) ? 0.0 : D(x) * D(y);
}

uint32_t Mask(bool value) {
    return value ? ~0u : 0u;
}
uint32_t OneOrZero(bool value) {
    return value ? kOne : kPositiveZero;
}

// Integer conversions saturate, and take a NaN to 0.
uint32_t ToI32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(value, double{INT32_MIN}, double{INT32_MAX})));
}
uint32_t ToU32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<uint32_t>(std::clamp(value, 0.0, double{UINT32_MAX}));
}

int32_t I(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

// Bits 0-23 as a signed number.
int64_t S24(uint32_t bits) {
    return SignExtend(bits, 24);
}
uint64_t U24(uint32_t bits) {
    return bits & 0xFFFFFF;
}

uint32_t Byte(uint32_t word, int k) {
    return ExtractBits(word, 8 * k, 8);
}

#define FOLD(name) bool name(uint32_t& out, const uint32_t* v, [[maybe_unused]] const ScCompiler& compiler)

// Float arithmetic.

FOLD(MovBits) {
    out = v[1];
    return true;
}

FOLD(MulLegacy) {
    return StoreFloat(out, LegacyProduct(v[1], v[2]), {v[1], v[2]}, compiler);
}

FOLD(Mul) {
    return StoreFloat(out, D(v[1]) * D(v[2]), {v[1], v[2]}, compiler);
}

// The product is rounded before the sum. A zero product of a NaN factor is still zero, and a NaN of the result comes
// from the product or the addend, not from a factor that the zero dropped.
FOLD(MadLegacy) {
    const std::initializer_list<uint32_t> inputs{v[1], v[2], v[3]};
    const double exactProduct = LegacyProduct(v[1], v[2]);
    const float product = static_cast<float>(exactProduct);
    const auto signalling = [](uint32_t bits) { return IsNan(bits) && !(bits & kQuietBit); };
    if (!InputsKnown(compiler, inputs, Denormals::AlwaysFlushed) || IsTiny(exactProduct) ||
        std::ranges::any_of(inputs, signalling)) {
        return false;
    }
    // A NaN product is the factors' NaN by the GPU's rule; which of two NaN factors the host's multiply keeps depends
    // on how the host compiler ordered them.
    uint32_t productBits = Bits(product);
    if (IsNan(productBits)) {
        const std::optional<uint32_t> nan = NanResult({v[1], v[2]});
        if (!nan) {
            return false;
        }
        productBits = *nan;
    }
    return StoreFloat(out, double{product} + D(v[3]), {productBits, v[3]}, compiler, Denormals::AlwaysFlushed);
}

FOLD(Mad) {
    const auto special = [](uint32_t bits) { return !IsZero(bits) && (IsSpecial(bits) || IsDenormal(bits)); };
    if (special(v[1]) || special(v[2]) || special(v[3])) {
        return false;
    }
    const double exactProduct = D(v[1]) * D(v[2]);
    const float product = static_cast<float>(exactProduct);
    const double sum = double{product} + D(v[3]);
    const uint32_t result = Bits(static_cast<float>(sum));
    // Where the compile fuses the multiply-add, only a product that needed no rounding gives the same.
    const bool fused = compiler.IsFlagOn(Option::UseFmaForMad);
    if (special(result) || IsTiny(exactProduct) || IsTiny(sum) || (fused && double{product} != exactProduct)) {
        return false;
    }
    out = result;
    return true;
}

// A whole number has the sign of its value: the compile runs in the application's rounding mode, where the floor
// that the optimiser expands makes -0 of a positive fraction rounding down.
FOLD(Floor) {
    const double x = D(v[1]);
    return StoreFloat(out, std::copysign(std::floor(x), x), {v[1]}, compiler);
}

// Below 1 also where the subtraction rounds up to it, on every machine generation: the one that rounds it toward zero
// stays below, and the others keep their results below 1. The VLIW instruction may give 1 there, and a difference
// that rounds to another number depends on the generation's rounding, so those are left to the GPU.
FOLD(Fract) {
    const double x = D(v[1]);
    const double difference = x - std::floor(x);
    if (!std::isnan(difference) && static_cast<float>(difference) == 1.0f) {
        if (!compiler.UsesMachineBackEnd() || !InputsKnown(compiler, {v[1]})) {
            return false;
        }
        out = kLargestBelowOne;
        return true;
    }
    const bool exact =
        difference + std::floor(x) == x && static_cast<double>(static_cast<float>(difference)) == difference;
    if (!std::isnan(difference) && !exact) {
        return false;
    }
    return StoreFloat(out, difference, {v[1]}, compiler);
}

FOLD(Trunc) {
    return StoreFloat(out, std::trunc(D(v[1])), {v[1]}, compiler);
}

FOLD(Exp2) {
    if (v[1] == kPositiveZero) {
        out = kOne;
        return true;
    }
    return StoreTranscendental(out, std::exp2(D(v[1])), v[1], compiler);
}

// Zero and the negative numbers are left to the instruction, whose forms differ there.
FOLD(Log2) {
    if (v[1] == kOne) {
        out = kPositiveZero;
        return true;
    }
    if (!IsNan(v[1]) && I(v[1]) <= 0) {
        return false;
    }
    return StoreTranscendental(out, std::log2(D(v[1])), v[1], compiler);
}

// The clamped and legacy forms differ from the plain one at zero, which they leave to the instruction, and the VLIW
// legacy form also at the infinities, whose reciprocal it gives as +0.
FOLD(RcpAwayFromZero) {
    if (IsZero(v[1]) || (IsSpecial(v[1]) && !IsNan(v[1]) && !compiler.UsesMachineBackEnd())) {
        return false;
    }
    return StoreFloat(out, 1.0 / D(v[1]), {v[1]}, compiler, Denormals::AlwaysFlushed);
}

FOLD(Rcp) {
    return StoreFloat(out, 1.0 / D(v[1]), {v[1]}, compiler, Denormals::AlwaysFlushed);
}

FOLD(Rsq) {
    if (v[1] == kOne) {
        out = kOne;
        return true;
    }
    if (!IsNan(v[1]) && !(D(v[1]) > 0)) {
        return false;
    }
    return StoreTranscendental(out, 1.0 / std::sqrt(D(v[1])), v[1], compiler);
}

FOLD(Sqrt) {
    if (v[1] == kOne || v[1] == kPositiveZero) {
        out = v[1];
        return true;
    }
    if (!IsNan(v[1]) && (v[1] & kSignBit)) {
        return false;
    }
    return StoreFloat(out, std::sqrt(D(v[1])), {v[1]}, compiler, Denormals::AlwaysFlushed);
}

// The angle is in the target's unit, whose reduction the GPU does in its own way: only a zero angle is exact.
FOLD(Sin) {
    if (v[1] != kPositiveZero) {
        return false;
    }
    out = kPositiveZero;
    return true;
}

FOLD(Cos) {
    if (!IsZero(v[1])) {
        return false;
    }
    out = kOne;
    return true;
}

// Conversions.

FOLD(CvtRoundToI32) {
    if (!InputsKnown(compiler, {v[1]})) {
        return false;
    }
    out = ToI32(std::floor(D(v[1]) + 0.5));
    return true;
}

FOLD(CvtFloorToI32) {
    if (!InputsKnown(compiler, {v[1]})) {
        return false;
    }
    out = ToI32(std::floor(D(v[1])));
    return true;
}

// Every value with the sign bit set gives 0, the NaNs among them too.
FOLD(CvtToU32) {
    if (!InputsKnown(compiler, {v[1]})) {
        return false;
    }
    out = (v[1] & kSignBit) ? 0 : ToU32(D(v[1]));
    return true;
}

FOLD(CvtI32ToF32) {
    out = Bits(static_cast<float>(I(v[1])));
    return true;
}

FOLD(CvtU32ToF32) {
    out = Bits(static_cast<float>(v[1]));
    return true;
}

template <int k>
FOLD(CvtByteToF32) {
    out = Bits(static_cast<float>(Byte(v[1], k)));
    return true;
}

// Selects: the first source is the condition, and the others pass unchanged.

bool Select(uint32_t& out, const uint32_t* v, bool first) {
    out = first ? v[2] : v[3];
    return true;
}

FOLD(SelectEqF32) {
    return InputsKnown(compiler, {v[1]}) && Select(out, v, D(v[1]) == 0);
}
FOLD(SelectGeF32) {
    return InputsKnown(compiler, {v[1]}) && Select(out, v, D(v[1]) >= 0);
}
FOLD(SelectGtF32) {
    return InputsKnown(compiler, {v[1]}) && Select(out, v, D(v[1]) > 0);
}
FOLD(SelectEqI32) {
    return Select(out, v, v[1] == 0);
}
FOLD(SelectGeI32) {
    return Select(out, v, I(v[1]) >= 0);
}
FOLD(SelectGtI32) {
    return Select(out, v, I(v[1]) >= 1);
}

// Compares. Every float relation but not-equal fails for a NaN; the not-equal compares of every opcode hold for it, as
// the instructions they lower to do.

template <uint32_t (*Result)(bool), bool (*Test)(double, double)>
FOLD(CompareF32) {
    if (!InputsKnown(compiler, {v[1], v[2]})) {
        return false;
    }
    out = Result(Test(D(v[1]), D(v[2])));
    return true;
}

bool Equal(double x, double y) {
    return x == y;
}
bool Greater(double x, double y) {
    return x > y;
}
bool GreaterEqual(double x, double y) {
    return x >= y;
}
bool UnorderedNotEqual(double x, double y) {
    return !(x == y);
}

template <bool (*Test)(uint32_t, uint32_t)>
FOLD(CompareI32) {
    out = Mask(Test(v[1], v[2]));
    return true;
}

bool IntEqual(uint32_t a, uint32_t b) {
    return a == b;
}
bool IntNotEqual(uint32_t a, uint32_t b) {
    return a != b;
}
bool SignedGreater(uint32_t a, uint32_t b) {
    return I(a) > I(b);
}
bool SignedGreaterEqual(uint32_t a, uint32_t b) {
    return I(a) >= I(b);
}
bool UnsignedGreater(uint32_t a, uint32_t b) {
    return a > b;
}
bool UnsignedGreaterEqual(uint32_t a, uint32_t b) {
    return a >= b;
}

// Integer and bit operations.

FOLD(MulHiI32) {
    out = High32(static_cast<uint64_t>(int64_t{I(v[1])} * int64_t{I(v[2])}));
    return true;
}
FOLD(MulHiU32) {
    out = High32(uint64_t{v[1]} * uint64_t{v[2]});
    return true;
}
FOLD(CountBits) {
    out = std::popcount(v[1]);
    return true;
}
FOLD(FirstBitHighI32) {
    const uint32_t magnitude = I(v[1]) < 0 ? ~v[1] : v[1];
    out = magnitude == 0 ? ~0u : std::countl_zero(magnitude);
    return true;
}
FOLD(FirstBitHighU32) {
    out = v[1] == 0 ? ~0u : std::countl_zero(v[1]);
    return true;
}
FOLD(FirstBitLow) {
    out = v[1] == 0 ? ~0u : std::countr_zero(v[1]);
    return true;
}
FOLD(AddCarry) {
    out = v[2] > ~v[1];
    return true;
}
FOLD(SubBorrow) {
    out = v[1] < v[2];
    return true;
}

// A field that reaches past bit 31 ends there.
template <bool isSigned>
FOLD(BitExtract) {
    const uint32_t offset = v[2] & 31, width = v[3] & 31;
    const auto shiftRight = [](uint32_t word, uint32_t count) {
        return isSigned ? static_cast<uint32_t>(I(word) >> count) : word >> count;
    };
    if (width == 0) {
        out = 0;
    } else if (offset + width >= 32) {
        out = shiftRight(v[1], offset);
    } else {
        out = shiftRight(v[1] << (32 - offset - width), 32 - width);
    }
    return true;
}

FOLD(ReverseBits) {
    uint32_t reversed = 0;
    for (int bit = 0; bit < 32; ++bit) {
        reversed |= ExtractBits(v[1], bit, 1) << (31 - bit);
    }
    out = reversed;
    return true;
}
FOLD(BitSelect) {
    out = (v[1] & v[2]) | (~v[1] & v[3]);
    return true;
}
FOLD(BitMask) {
    out = LowMask(v[1] & 31) << (v[2] & 31);
    return true;
}
FOLD(MulU24) {
    out = Low32(U24(v[1]) * U24(v[2]));
    return true;
}
FOLD(MulHiU24) {
    out = High32(U24(v[1]) * U24(v[2]));
    return true;
}
FOLD(MulI24) {
    out = Low32(static_cast<uint64_t>(S24(v[1]) * S24(v[2])));
    return true;
}
FOLD(MulHiI24) {
    out = High32(static_cast<uint64_t>(S24(v[1]) * S24(v[2])));
    return true;
}
FOLD(MadU24) {
    out = Low32(U24(v[1]) * U24(v[2]) + v[3]);
    return true;
}
// The addend is a whole word, as in the unsigned form.
FOLD(MadI24) {
    out = Low32(static_cast<uint64_t>(S24(v[1]) * S24(v[2]) + I(v[3])));
    return true;
}

// Float addition, and the extremes: a NaN and a pair of zeros of either sign are the instruction's, whose legacy and
// IEEE forms differ there.

FOLD(Add) {
    return StoreFloat(out, D(v[1]) + D(v[2]), {v[1], v[2]}, compiler);
}

template <bool maximum>
FOLD(Extreme) {
    if (IsNan(v[1]) || IsNan(v[2]) || (IsZero(v[1]) && IsZero(v[2]) && v[1] != v[2]) ||
        !InputsKnown(compiler, {v[1], v[2]})) {
        return false;
    }
    const bool firstAbove = D(v[1]) > D(v[2]);
    out = firstAbove == maximum ? v[1] : v[2];
    return true;
}

FOLD(CvtToI32) {
    if (!InputsKnown(compiler, {v[1]})) {
        return false;
    }
    out = ToI32(std::trunc(D(v[1])));
    return true;
}

// Integer arithmetic and bit operations, wrapping. Shift amounts count modulo 32.

FOLD(AddI32) {
    out = v[1] + v[2];
    return true;
}
FOLD(SubI32) {
    out = v[1] - v[2];
    return true;
}
FOLD(MulLo) {
    out = v[1] * v[2];
    return true;
}
FOLD(MadLo) {
    out = v[1] * v[2] + v[3];
    return true;
}
FOLD(DivU32) {
    out = v[2] == 0 ? ~0u : v[1] / v[2];
    return true;
}
FOLD(ModU32) {
    out = v[2] == 0 ? ~0u : v[1] % v[2];
    return true;
}
FOLD(And) {
    out = v[1] & v[2];
    return true;
}
FOLD(Or) {
    out = v[1] | v[2];
    return true;
}
FOLD(Xor) {
    out = v[1] ^ v[2];
    return true;
}
FOLD(Not) {
    out = ~v[1];
    return true;
}
FOLD(ShrI32) {
    out = static_cast<uint32_t>(I(v[1]) >> (v[2] & 31));
    return true;
}
FOLD(ShrU32) {
    out = v[1] >> (v[2] & 31);
    return true;
}
FOLD(Shl) {
    out = v[1] << (v[2] & 31);
    return true;
}
template <bool maximum>
FOLD(ExtremeI32) {
    out = (I(v[1]) >= I(v[2])) == maximum ? v[1] : v[2];
    return true;
}
template <bool maximum>
FOLD(ExtremeU32) {
    out = (v[1] >= v[2]) == maximum ? v[1] : v[2];
    return true;
}

// Byte operations.

FOLD(LerpU8) {
    uint32_t result = 0;
    for (int k = 0; k < 4; ++k) {
        result |= ((Byte(v[1], k) + Byte(v[2], k) + ExtractBits(v[3], 8 * k, 1)) >> 1) << (8 * k);
    }
    out = result;
    return true;
}

uint32_t SumOfByteDifferences(uint32_t a, uint32_t b) {
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) {
        sum += Byte(a, k) > Byte(b, k) ? Byte(a, k) - Byte(b, k) : Byte(b, k) - Byte(a, k);
    }
    return sum;
}

FOLD(SadU8) {
    out = SumOfByteDifferences(v[1], v[2]) + v[3];
    return true;
}
FOLD(SadHiU8) {
    out = (SumOfByteDifferences(v[1], v[2]) << 16) + v[3];
    return true;
}
FOLD(AlignByte) {
    const uint32_t n = v[3];
    if (n > 3) {
        return false;
    }
    out = n == 0 ? v[2] : (v[1] << (32 - 8 * n)) | (v[2] >> (8 * n));
    return true;
}
// The low word of the pair, first source high, shifted right: the machine instruction's result.
FOLD(AlignBit) {
    const uint32_t s = v[3];
    if (s % 8 != 0 || s > 24) {
        return false;
    }
    out = Low32(Join64(v[2], v[1]) >> s);
    return true;
}

// Selectors 8 to 11 repeat the sign of the odd bytes 1, 3, 5 and 7, 12 gives zero and every higher one all ones, as
// the machine instruction does.
FOLD(PermuteBytes) {
    const uint64_t bytes = Join64(v[2], v[1]);
    uint32_t result = 0;
    for (int k = 0; k < 4; ++k) {
        const uint32_t selector = Byte(v[3], k);
        uint32_t byte = 0;
        if (selector < 8) {
            byte = ExtractBits(bytes, 8 * selector, 8);
        } else if (selector < 12) {
            byte = TestBit(bytes, 16 * (selector - 8) + 15) ? 0xFF : 0;
        } else if (selector > 12) {
            byte = 0xFF;
        }
        result |= byte << (8 * k);
    }
    out = result;
    return true;
}

#undef FOLD

struct ChannelFoldRow {
    IrOp op;
    ChannelFold fold;
};

// clang-format off
constexpr ChannelFoldRow kChannelFolds[] = {
    {IrOp::Mov, MovBits},
    {IrOp::AddF32, Add},
    {IrOp::VliwAddF32, Add},
    {IrOp::MaxLegacyF32, Extreme<true>},
    {IrOp::MinLegacyF32, Extreme<false>},
    {IrOp::MaxF32, Extreme<true>},
    {IrOp::MinF32, Extreme<false>},
    {IrOp::CvtF32ToI32, CvtToI32},

    {IrOp::AddI32, AddI32},
    {IrOp::SubI32, SubI32},
    {IrOp::MulLoI32, MulLo},
    {IrOp::MulLoU32, MulLo},
    {IrOp::Reserved442, MadLo},
    {IrOp::ExpandedDivU32, DivU32},
    {IrOp::Reserved439, DivU32},
    {IrOp::ExpandedModU32, ModU32},
    {IrOp::Reserved441, ModU32},
    {IrOp::And, And},
    {IrOp::Or, Or},
    {IrOp::Xor, Xor},
    {IrOp::Not, Not},
    {IrOp::ShrI32, ShrI32},
    {IrOp::ShrU32, ShrU32},
    {IrOp::Reserved440, ShrU32},
    {IrOp::Shl, Shl},
    {IrOp::MaxI32, ExtremeI32<true>},
    {IrOp::MinI32, ExtremeI32<false>},
    {IrOp::MaxU32, ExtremeU32<true>},
    {IrOp::MinU32, ExtremeU32<false>},

    {IrOp::MulLegacyF32, MulLegacy},
    {IrOp::VliwMulF32, MulLegacy},
    {IrOp::MulF32, Mul},
    {IrOp::MadLegacyF32, MadLegacy},
    {IrOp::MadF32, Mad},
    {IrOp::FloorF32, Floor},
    {IrOp::FractF32, Fract},
    {IrOp::TruncF32, Trunc},
    {IrOp::Exp2F32, Exp2},
    {IrOp::Log2ClampF32, Log2},
    {IrOp::Log2F32, Log2},
    {IrOp::RcpClampF32, RcpAwayFromZero},
    {IrOp::RcpLegacyF32, RcpAwayFromZero},
    {IrOp::RcpF32, Rcp},
    {IrOp::RsqClampF32, Rsq},
    {IrOp::RsqLegacyF32, Rsq},
    {IrOp::RsqF32, Rsq},
    {IrOp::SqrtF32, Sqrt},
    {IrOp::SinF32, Sin},
    {IrOp::CosF32, Cos},

    {IrOp::CvtF32ToI32Round, CvtRoundToI32},
    {IrOp::CvtF32ToI32Floor, CvtFloorToI32},
    {IrOp::CvtF32ToU32, CvtToU32},
    {IrOp::CvtI32ToF32, CvtI32ToF32},
    {IrOp::CvtU32ToF32, CvtU32ToF32},
    {IrOp::CvtByte0ToF32, CvtByteToF32<0>},
    {IrOp::CvtByte1ToF32, CvtByteToF32<1>},
    {IrOp::CvtByte2ToF32, CvtByteToF32<2>},
    {IrOp::CvtByte3ToF32, CvtByteToF32<3>},

    {IrOp::SelectEqF32, SelectEqF32},
    {IrOp::SelectGeF32, SelectGeF32},
    {IrOp::SelectGtF32, SelectGtF32},
    {IrOp::SelectEqI32, SelectEqI32},
    {IrOp::SelectGtI32, SelectGtI32},
    {IrOp::SelectGeI32, SelectGeI32},

    {IrOp::SetEqF32, CompareF32<OneOrZero, Equal>},
    {IrOp::SetGtF32, CompareF32<OneOrZero, Greater>},
    {IrOp::SetGeF32, CompareF32<OneOrZero, GreaterEqual>},
    {IrOp::SetNeF32, CompareF32<OneOrZero, UnorderedNotEqual>},
    {IrOp::VliwCmpEqF32, CompareF32<Mask, Equal>},
    {IrOp::VliwCmpGtF32, CompareF32<Mask, Greater>},
    {IrOp::VliwCmpGeF32, CompareF32<Mask, GreaterEqual>},
    {IrOp::VliwCmpNeF32, CompareF32<Mask, UnorderedNotEqual>},
    {IrOp::CmpEqF32, CompareF32<Mask, Equal>},
    {IrOp::CmpGtF32, CompareF32<Mask, Greater>},
    {IrOp::CmpGeF32, CompareF32<Mask, GreaterEqual>},
    {IrOp::CmpNeF32, CompareF32<Mask, UnorderedNotEqual>},
    {IrOp::CmpEqI32, CompareI32<IntEqual>},
    {IrOp::CmpNeI32, CompareI32<IntNotEqual>},
    {IrOp::CmpGtI32, CompareI32<SignedGreater>},
    {IrOp::CmpGeI32, CompareI32<SignedGreaterEqual>},
    {IrOp::CmpGtU32, CompareI32<UnsignedGreater>},
    {IrOp::CmpGeU32, CompareI32<UnsignedGreaterEqual>},

    {IrOp::MulHiI32, MulHiI32},
    {IrOp::MulHiU32, MulHiU32},
    {IrOp::CountBits, CountBits},
    {IrOp::FirstBitHighI32, FirstBitHighI32},
    {IrOp::FirstBitHighU32, FirstBitHighU32},
    {IrOp::FirstBitLow, FirstBitLow},
    {IrOp::AddCarry, AddCarry},
    {IrOp::SubBorrow, SubBorrow},
    {IrOp::BitExtractI32, BitExtract<true>},
    {IrOp::BitExtractU32, BitExtract<false>},
    {IrOp::ReverseBits, ReverseBits},
    {IrOp::BitSelect, BitSelect},
    {IrOp::BitMask, BitMask},
    {IrOp::MulU24, MulU24},
    {IrOp::MulHiU24, MulHiU24},
    {IrOp::MulI24, MulI24},
    {IrOp::MulHiI24, MulHiI24},
    {IrOp::MadU24, MadU24},
    {IrOp::MadI24, MadI24},

    {IrOp::LerpU8, LerpU8},
    {IrOp::SadU8, SadU8},
    {IrOp::SadHiU8, SadHiU8},
    {IrOp::AlignByte, AlignByte},
    {IrOp::AlignBit, AlignBit},
    {IrOp::PermuteBytes, PermuteBytes},
};
// clang-format on

}  // namespace

ChannelFold FindChannelFold(IrOp op) {
    static constexpr auto kByOpcode = FoldsByOpcode<ChannelFold>(kChannelFolds);
    return FoldOf(kByOpcode, op);
}

}  // namespace yub::sc
