// The folds of dot products, whose result comes from whole source vectors, and of the double-precision operations.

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

enum class Product : uint8_t { Legacy, Ieee };

// Each product and each sum is rounded to single precision; the sums are formed in this order. The GPU forms them
// with multiply-adds, which flush denormals, and its NaN would depend on the order of the operands there: both leave
// the result open.
std::optional<float> DotProduct(const ConstVector& a, const ConstVector& b, int terms, Product kind,
                                std::optional<uint32_t> addend = std::nullopt) {
    bool open = false;
    const auto rounded = [&](double value) {
        const float result = static_cast<float>(value);
        open |= f32::IsDenormal(f32::Bits(result)) || std::isnan(result);
        return result;
    };
    const auto product = [&](int c) {
        open |= f32::IsDenormal(a.bits[c]) || f32::IsDenormal(b.bits[c]);
        const double x = a.AsFloat(c), y = b.AsFloat(c);
        return rounded(kind == Product::Legacy && (x == 0 || y == 0) ? 0.0 : x * y);
    };
    float sum = rounded(double{product(1)} + product(0));
    for (int c = 2; c < terms; ++c) {
        sum = rounded(double{sum} + product(c));
    }
    if (addend) {
        open |= f32::IsDenormal(*addend);
        sum = rounded(double{sum} + f32::Value(*addend));
    }
    // A sum of negative zeros is -0 where the sum starts from the first product and +0 where it starts from +0, as on
    // the VLIW GPU.
    open |= f32::Bits(sum) == f32::kNegativeZero;
    return open ? std::nullopt : std::optional(sum);
}

bool Known(const ConstVector& vector, int channels) {
    return std::all_of(vector.known.begin(), vector.known.begin() + channels, [](bool known) { return known; });
}

bool Store(float& out, std::optional<float> result) {
    out = result.value_or(out);
    return result.has_value();
}

template <int terms, Product kind>
bool Dot(float& out, const ConstVector& s1, const ConstVector& s2, const ConstVector&) {
    return Known(s1, terms) && Known(s2, terms) && Store(out, DotProduct(s1, s2, terms, kind));
}

// The scalar is channel z of the third source.
template <Product kind>
bool Dot2Add(float& out, const ConstVector& s1, const ConstVector& s2, const ConstVector& s3) {
    return Known(s1, 2) && Known(s2, 2) && s3.known[2] && Store(out, DotProduct(s1, s2, 2, kind, s3.bits[2]));
}

struct VectorFoldRow {
    IrOp op;
    VectorFold fold;
};

constexpr VectorFoldRow kVectorFolds[] = {
    {IrOp::Dot3LegacyF32, Dot<3, Product::Legacy>}, {IrOp::Dot4LegacyF32, Dot<4, Product::Legacy>},
    {IrOp::Dot4F32, Dot<4, Product::Ieee>},         {IrOp::Dot2AddLegacyF32, Dot2Add<Product::Legacy>},
    {IrOp::Dot2AddF32, Dot2Add<Product::Ieee>},
};

// Doubles.

double Source(const uint32_t* values, int record, const ScCompiler& compiler) {
    return std::bit_cast<double>(FlushDoubleDenorm(Join64(values[4 * record], values[4 * record + 1]), compiler));
}

bool StoreDouble(uint32_t* out, double value, const ScCompiler& compiler) {
    const uint64_t bits = FlushDoubleDenorm(std::bit_cast<uint64_t>(value), compiler);
    out[0] = Low32(bits);
    out[1] = High32(bits);
    return true;
}

constexpr uint64_t kF64QuietBit = uint64_t{1} << 51;

uint64_t Bits64(const uint32_t* values, int record) {
    return Join64(values[4 * record], values[4 * record + 1]);
}

bool IsNan64(uint64_t bits) {
    return std::isnan(std::bit_cast<double>(bits));
}

bool IsSignalling64(uint64_t bits) {
    return IsNan64(bits) && !(bits & kF64QuietBit);
}

// A sum or product as the GPU forms it: the first NaN among the sources goes through, and a signalling one or an
// invalid operation, whose NaN the host makes in its own way, leaves it to the GPU.
bool StoreArithmetic(uint32_t* out, double value, const uint32_t* v, const ScCompiler& compiler) {
    for (int record : {1, 2}) {
        const uint64_t bits = Bits64(v, record);
        if (IsNan64(bits)) {
            if (IsSignalling64(bits)) {
                return false;
            }
            out[0] = Low32(bits);
            out[1] = High32(bits);
            return true;
        }
    }
    return !std::isnan(value) && StoreDouble(out, value, compiler);
}

#define FOLD64(name) bool name(uint32_t* out, const uint32_t* v, [[maybe_unused]] const ScCompiler& compiler)

FOLD64(AddF64) {
    return StoreArithmetic(out, Source(v, 1, compiler) + Source(v, 2, compiler), v, compiler);
}
FOLD64(MulF64) {
    return StoreArithmetic(out, Source(v, 2, compiler) * Source(v, 1, compiler), v, compiler);
}
// The order of the extremes, in which -0 lies below +0.
bool Above(double u, double w) {
    return u > w || (u == 0 && w == 0 && !std::signbit(u) && std::signbit(w));
}

// A quiet NaN loses against a number, and of two the first stands; a signalling one gives a NaN of the GPU's.
template <bool maximum>
FOLD64(ExtremeF64) {
    const double u = Source(v, 1, compiler), w = Source(v, 2, compiler);
    if (IsSignalling64(Bits64(v, 1)) || IsSignalling64(Bits64(v, 2))) {
        return false;
    }
    const double chosen = std::isnan(w) || (!std::isnan(u) && Above(u, w) == maximum) ? u : w;
    return StoreDouble(out, chosen, compiler);
}
FOLD64(SqrtF64) {
    const double u = Source(v, 1, compiler);
    return !(u < 0) && StoreDouble(out, std::sqrt(u), compiler);
}
FOLD64(MovF64) {
    out[0] = v[4];
    out[1] = v[5];
    return true;
}
FOLD64(CvtF64ToF32) {
    const uint32_t bits = f32::Bits(static_cast<float>(Source(v, 1, compiler)));
    if (f32::IsDenormal(bits) && !KeepsF32Denormals(compiler)) {
        return false;
    }
    out[0] = bits;
    return true;
}
FOLD64(CvtF32ToF64) {
    const uint32_t x = v[4];
    if (!f32::IsZero(x) && (f32::IsSpecial(x) || f32::IsDenormal(x))) {
        return false;
    }
    return StoreDouble(out, double{f32::Value(x)}, compiler);
}
// The bounds are tested on the double itself, as the GPU tests them: a double just inside a bound is truncated.
FOLD64(CvtF64ToI32) {
    const double u = Source(v, 1, compiler);
    out[0] = std::isnan(u)        ? 0
             : u >= 2147483648.0  ? 0x7FFFFFFFu
             : u <= -2147483648.0 ? 0x80000000u
                                  : static_cast<uint32_t>(static_cast<int32_t>(u));
    return true;
}
FOLD64(CvtF64ToU32) {
    const double u = Source(v, 1, compiler);
    out[0] = (v[5] & f32::kSignBit) || std::isnan(u) ? 0 : u >= 4294967296.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(u);
    return true;
}
#undef FOLD64

// Opcodes whose result nothing here computes: they are not folded, so that no channel takes a value it was never
// given.
bool Unfolded(uint32_t*, const uint32_t*, const ScCompiler&) {
    return false;
}

struct ChannelFold64Row {
    IrOp op;
    ChannelFold64 fold;
};

constexpr ChannelFold64Row kChannelFolds64[] = {
    {IrOp::AddF64, AddF64},           {IrOp::MulF64, MulF64},
    {IrOp::MaxF64, ExtremeF64<true>}, {IrOp::MinF64, ExtremeF64<false>},
    {IrOp::SqrtF64, SqrtF64},         {IrOp::MovF64, MovF64},
    {IrOp::CvtF64ToF32, CvtF64ToF32}, {IrOp::CvtF32ToF64, CvtF32ToF64},
    {IrOp::CvtF64ToI32, CvtF64ToI32}, {IrOp::CvtF64ToU32, CvtF64ToU32},
    {IrOp::Reserved682, Unfolded},    {IrOp::Reserved683, Unfolded},
};

}  // namespace

VectorFold FindVectorFold(IrOp op) {
    static constexpr auto kByOpcode = FoldsByOpcode<VectorFold>(kVectorFolds);
    return FoldOf(kByOpcode, op);
}

ChannelFold64 FindChannelFold64(IrOp op) {
    static constexpr auto kByOpcode = FoldsByOpcode<ChannelFold64>(kChannelFolds64);
    return FoldOf(kByOpcode, op);
}

}  // namespace yub::sc
