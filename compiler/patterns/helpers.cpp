/*
 * Works out denormal modes, source and output modifiers, compare results and constant shapes for
 * pattern checks and rewrites. Denormal modes are handled as sets of concrete modes, so combining
 * two is an intersection that can come out empty. Compares are evaluated on raw operand bits, and
 * the answer is withheld where it hangs on a denormal treatment that the mode leaves open. Folding
 * a move's clamp and output shift into its source's definition takes two steps: CanFoldOutputMods
 * has to accept the move before PatternFoldOutputMods changes it.
 */
#include <bit>
#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The concrete modes 1-4 that a mode admits, a bit each.
constexpr uint8_t kModeSets[10] = {0, 0b0001, 0b0010, 0b0100, 0b1000, 0b1111, 0b0011, 0b1100, 0b0101, 0b1010};

// The denormal handling of the inputs only.
constexpr DenormMode kInputClass[10] = {
    DenormMode::Unset, DenormMode::FlushInput, DenormMode::AllowInput, DenormMode::FlushInput, DenormMode::AllowInput,
    DenormMode::Any,   DenormMode::Any,        DenormMode::Any,        DenormMode::FlushInput, DenormMode::AllowInput};

// The number indexes the ten-entry tables of this file, so the enum's order and the tables have to
// change together.
uint32_t Code(DenormMode mode) {
    return static_cast<uint32_t>(mode);
}

}  // namespace

// A subset test, and so not symmetric: code 1 (0b0001) is admitted by code 6 (0b0011), but not the
// other way round, as bit 0b0010 is left over. Unset is admitted by Unset alone.
bool FloatModeCompat(DenormMode mode, DenormMode admitting) {
    if (mode == DenormMode::Unset || admitting == DenormMode::Unset) {
        return mode == admitting;
    }
    return (kModeSets[Code(mode)] & ~kModeSets[Code(admitting)]) == 0;
}

// Intersects the two sets and returns the mode that stands for exactly the common part: codes 6
// (0b0011) and 8 (0b0101) meet in 0b0001, code 1. Unset comes back both for a failure and for two
// Unset modes, so only `ok` tells these apart; a caller that passes none must know that the modes
// meet.
DenormMode FloatModeFuse(DenormMode a, DenormMode b, bool* ok) {
    if (a == DenormMode::Unset || b == DenormMode::Unset) {
        if (ok) {
            *ok = a == b;
        }
        return DenormMode::Unset;
    }
    const uint8_t meet = kModeSets[Code(a)] & kModeSets[Code(b)];
    // Each non-empty intersection of two table entries is itself an entry, so the search fails
    // only for an empty meet. A new set has to preserve that.
    for (uint32_t code = 1; code < 10; ++code) {
        if (meet != 0 && kModeSets[code] == meet) {
            if (ok) {
                *ok = true;
            }
            return static_cast<DenormMode>(code);
        }
    }
    if (ok) {
        *ok = false;
    }
    return DenormMode::Unset;
}

// Widens a mode so that it no longer constrains the result's denormals; one that admits both input
// treatments becomes Any.
DenormMode ModeInputOnly(DenormMode mode) {
    return kInputClass[Code(mode)];
}

// The minimum, maximum and median opcodes count as insensitive whatever the ISA reports, so they
// are ruled out before it is asked.
bool IsModeSensitiveOpcode(const McIsa& isa, McOp opcode) {
    using enum McOp;
    if (IsOneOf(opcode, VMinF32, VMaxF32, VMin3F32, VMax3F32, VMed3F32, VMinF64, VMaxF64, VMinF16, VMaxF16, VMin3F16,
                VMax3F16, VMed3F16)) {
        return false;
    }
    return isa.IsDenormSensitive(opcode);
}

// Overwrites these fields in the target, d16 included, so a rewrite that wants another value must
// set it after this call, as StoreHalves does.
void CopyImageAttributes(const McInst& from, McInst& to) {
    const McImageInst& source = *from.As<McImageInst>();
    McImageInst& target = *to.As<McImageInst>();
    target.channelMask = source.channelMask;
    target.dim = source.dim;
    target.samplerOverride = source.samplerOverride;
    target.atomicOp = source.atomicOp;
    target.unorm = source.unorm;
    target.glc = source.glc;
    target.slc = source.slc;
    target.tfe = source.tfe;
    target.lwe = source.lwe;
    target.d16 = source.d16;
    target.a16 = source.a16;
    target.variant = source.variant;
    target.sampleControl = source.sampleControl;
    // Copies this one flag in both directions, clearing it where the source lacks it, and leaves
    // the target's other flags alone.
    target.flags.Set(McFlag::SkipsNullResource, from.flags.Has(McFlag::SkipsNullResource));
}

// Widens exactly, looking at the low 16 bits only. The exponent bias grows from 15 to 127, hence
// the 112: 0x3C00 has exponent 15, which becomes 127 and gives 0x3F800000, or 1.0.
uint32_t HalfBitsToFloatBits(uint32_t value) {
    const uint32_t sign = (value & 0x8000) << 16;
    const uint32_t exponent = (value >> 10) & 0x1F;
    uint32_t mantissa = (value & 0x3FF) << 13;
    if (exponent == 0x1F) {
        return sign | 0x7F800000 | mantissa;
    }
    if (exponent == 0) {
        // Zero has to leave here, since the normalizing loop below would never reach bit 23 with
        // it.
        if (mantissa == 0) {
            return sign;
        }
        // A half denormal is a normal float, so its leading one is shifted up to the implicit bit
        // 23. For 0x0001 the mantissa starts at 0x2000 and takes 10 shifts, which leaves 103 and
        // gives 0x33800000, or 2^-24.
        uint32_t biased = 113;
        while (mantissa < 0x800000) {
            mantissa <<= 1;
            --biased;
        }
        return sign | (biased << 23) | (mantissa & 0x7FFFFF);
    }
    return sign | ((exponent + 112) << 23) | mantissa;
}

// Where the two have no mode in common, the second operation's mode stands unchanged, so this
// cannot report a conflict.
DenormMode FloatModeCombine(DenormMode first, DenormMode second) {
    // The inputs are those of the first operation, the result that of the second.
    bool ok = false;
    const DenormMode mode = FloatModeFuse(kInputClass[Code(first)], second, &ok);
    return ok ? mode : second;
}

// Gives source 0 of the target the modifiers of factor i as seen through the reader's source j,
// which reads the product. An index of 8 or more counts as having no modifiers.
void PatternCombineMulModifiers(const McInst& multiply, uint32_t i, const McInst& reader, uint32_t j, McInst& target) {
    const bool readerAbs = j < 8 && reader.SrcAbs(j);
    const bool readerNeg = j < 8 && reader.SrcNegated(j);
    const bool factorNeg = i < 8 && multiply.SrcNegated(i);
    const bool factorAbs = i < 8 && multiply.SrcAbs(i);
    // Negation applies outside the absolute value, so a reader's absolute value swallows the
    // factor's sign: -|-x| is -|x|. Without it two negations cancel.
    target.SetSrcNegated(0, readerAbs ? readerNeg : factorNeg != readerNeg);
    target.SetSrcAbs(0, factorAbs || readerAbs);
    target.FoldSrcModifiersToConst(0);
}

// Proves that source i is a whole number, by its bits if it is a constant and otherwise by walking
// up through the definitions. False means only that no proof was found.
bool IsWideWholeFloat(const McInst& inst, uint32_t i) {
    using enum McOp;
    if (inst.SrcIsImm(i)) {
        const uint32_t bits = inst.SrcImm(i);
        // From exponent 150 on, a magnitude of at least 2^23, no mantissa bit is worth less than
        // 1. So 0x4B000000 (2^23) passes, while 1.0 with exponent 127 does not, though it is
        // whole. Exponent 255 is infinity or NaN.
        const uint32_t exponent = (bits >> 23) & 0xFF;
        return bits == 0 || (exponent >= 150 && exponent != 255);
    }
    if (inst.GetSrc(i) == nullptr || inst.SrcNegated(i) || inst.SrcAbs(i)) {
        // A modifier turns +0.0 into -0.0; the magnitude test alone is not enough for it.
        return false;
    }
    const McInst* def = inst.SrcDef(i);
    if (!def || inst.GetSrc(i)->IsImmediateKind() || inst.SrcPartialReadKind(i) != McExtension::None) {
        return false;
    }
    const auto all = [&](std::initializer_list<uint32_t> srcs) {
        for (uint32_t k : srcs) {
            if (!IsWideWholeFloat(*def, k)) {
                return false;
            }
        }
        return true;
    };
    switch (def->Opcode()) {
    case VTruncF32:
    case VRndneF32:
    case VCeilF32:
    case VFloorF32:
    case VCvtF32I32:
    case VCvtF32U32:
    case VCvtF32Ubyte0:
    case VCvtF32Ubyte1:
    case VCvtF32Ubyte2:
    case VCvtF32Ubyte3:
    // These results are whole whatever the sources hold, but an output shift could halve a 3.0 to
    // 1.5.
    case VCubeidF32: return def->NumDsts() == 1 && !def->TryAs<McVopInst>()->HasOutputModifiers();
    case VAddF32:
    case VSubF32:
    case VMulF32:
    case VMulLegacyF32:
    case VMaxF32:
    case VMaxLegacyF32:
    case VMinF32:
    // Sums and products of whole numbers stay whole even when rounded, because rounding only sets
    // in at magnitudes where floats have no fraction bits.
    case VMinLegacyF32: return !def->TryAs<McVopInst>()->HasOutputModifiers() && all({0, 1});
    case VCndmaskB32: return all({1, 2});
    // A multiply-accumulate adds the value its result register held, its third source.
    case VMacF32:
    case VMacLegacyF32:
    case VFmaF32:
    case VMadF32:
    case VMadLegacyF32:
    case VMadakF32:
    case VMadmkF32:
    case VMax3F32:
    case VMin3F32:
    case VMed3F32: return !def->TryAs<McVopInst>()->HasOutputModifiers() && all({0, 1, 2});
    // Two to the power of 0, or of a magnitude of at least 2^23, is 1, 0 or infinite. A whole exponent in a register
    // may be small and negative, which gives a fraction.
    case VExpF32:
    case VExpLegacyF32: return !def->TryAs<McVopInst>()->HasOutputModifiers() && def->SrcIsImm(0) && all({0});
    default: return false;
    }
}

namespace {

// With a NaN on either side `less`, `greater` and `equal` are all false, so NotEqual and the other
// negated conditions hold and the plain ones fail. LessOrGreater therefore differs from NotEqual
// on a NaN.
bool HoldsOrdered(McCond cond, double a, double b) {
    using enum McCond;
    const bool less = a<b, greater = a> b, equal = a == b;
    switch (cond) {
    case Equal: return equal;
    case NotEqual: return !equal;
    case Greater: return greater;
    case GreaterEqual: return greater || equal;
    case Less: return less;
    case LessEqual: return less || equal;
    case LessOrGreater: return less || greater;
    case NotGreater: return !greater;
    case NotGreaterEqual: return !(greater || equal);
    case NotLess: return !less;
    case NotLessEqual: return !(less || equal);
    case NotLessOrGreater: return !(less || greater);
    default: return false;
    }
}

// The type argument decides the signedness: 0xFFFFFFFF is Less than 1 as int32_t, but Greater as
// uint32_t.
template <typename T>
bool HoldsInteger(McCond cond, T a, T b) {
    using enum McCond;
    switch (cond) {
    case Equal: return a == b;
    case NotEqual: return a != b;
    case Greater: return a > b;
    case GreaterEqual: return a >= b;
    case Less: return a < b;
    case LessEqual: return a <= b;
    default: return false;
    }
}

// A denormal becomes the zero of its sign.
uint64_t FlushDenormal(uint64_t bits, uint64_t exponentMask, uint64_t signBit) {
    return (bits & exponentMask) == 0 ? bits & signBit : bits;
}

// Exact in a double, denormals included, so the compare sees the true order. 0x3C00 gives 1024 *
// 2^(15 - 25) = 1.0.
double HalfValue(uint32_t h) {
    const uint32_t exponent = (h >> 10) & 31, mantissa = h & 1023;
    const double magnitude = exponent == 31  ? (mantissa ? NAN : INFINITY)
                             : exponent == 0 ? std::ldexp(mantissa, -24)
                                             : std::ldexp(1024 + mantissa, static_cast<int>(exponent) - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

}  // namespace

// The operands are raw bits, of which each opcode uses only its own width. An opcode that is not
// listed yields false, which a caller cannot tell from a compare that fails.
bool PatternEvalCompare(McOp opcode, McCond cond, uint64_t a, uint64_t b, bool flush, bool quiet) {
    using enum McOp;
    switch (opcode) {
    case SCmpI32:
    case SCmpselI32:
    case SCmpselI32B64:
    case VCmpI32: return HoldsInteger(cond, static_cast<int32_t>(a), static_cast<int32_t>(b));
    case SCmpU32:
    case SCmpselU32:
    case SCmpselU32B64:
    case VCmpU32: return HoldsInteger(cond, static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    case VCmpI16: return HoldsInteger(cond, static_cast<int16_t>(a), static_cast<int16_t>(b));
    case VCmpU16: return HoldsInteger(cond, static_cast<uint16_t>(a), static_cast<uint16_t>(b));
    case VCmpI64: return HoldsInteger(cond, static_cast<int64_t>(a), static_cast<int64_t>(b));
    case VCmpU64: return HoldsInteger(cond, a, b);
    case VCmpF16: {
        // Quieting a NaN leaves it a NaN, which is all a compare sees of it.
        (void)quiet;
        const uint32_t x = static_cast<uint32_t>(flush ? FlushDenormal(a & 0xFFFF, 0x7C00, 0x8000) : a & 0xFFFF);
        const uint32_t y = static_cast<uint32_t>(flush ? FlushDenormal(b & 0xFFFF, 0x7C00, 0x8000) : b & 0xFFFF);
        return HoldsOrdered(cond, HalfValue(x), HalfValue(y));
    }
    case VCmpF32: {
        const uint32_t x = static_cast<uint32_t>(flush ? FlushDenormal(a & 0xFFFFFFFF, 0x7F800000, 0x80000000) : a);
        const uint32_t y = static_cast<uint32_t>(flush ? FlushDenormal(b & 0xFFFFFFFF, 0x7F800000, 0x80000000) : b);
        return HoldsOrdered(cond, std::bit_cast<float>(x), std::bit_cast<float>(y));
    }
    case VCmpF64: {
        const uint64_t x = flush ? FlushDenormal(a, 0x7FF0000000000000, uint64_t{1} << 63) : a;
        const uint64_t y = flush ? FlushDenormal(b, 0x7FF0000000000000, uint64_t{1} << 63) : b;
        return HoldsOrdered(cond, std::bit_cast<double>(x), std::bit_cast<double>(y));
    }
    default: return false;
    }
}

// A float condition needs its negated form: with a NaN both Greater and LessEqual are false, so
// the inverse of Greater is NotGreater. Integers have no unordered case and take the opposite
// relation.
McCond CondInvert(const McInst& compare) {
    using enum McCond;
    const McCond cond = compare.ConditionCode();
    if (compare.Row().srcType == McDataType::Float) {
        constexpr McCond kInverse[kMcCondCount] = {
            Never,   NotEqual,     Equal, NotGreater, NotGreaterEqual, NotLess, NotLessEqual, NotLessOrGreater,
            Greater, GreaterEqual, Less,  LessEqual,  LessOrGreater};
        return kInverse[static_cast<uint32_t>(cond)];
    }
    switch (cond) {
    case Equal: return NotEqual;
    case NotEqual: return Equal;
    case Greater: return LessEqual;
    case GreaterEqual: return Less;
    case Less: return GreaterEqual;
    case LessEqual: return Greater;
    default: return cond;
    }
}

// Empty for a mode that is Unset or leaves the input treatment open.
std::optional<bool> FlushesInputs(DenormMode mode) {
    switch (mode) {
    case DenormMode::FlushBoth:
    case DenormMode::FlushInputOnly:
    case DenormMode::FlushInput: return true;
    case DenormMode::FlushOutputOnly:
    case DenormMode::AllowBoth:
    case DenormMode::AllowInput: return false;
    default: return std::nullopt;
    }
}

// Evaluates under `cond`, which need not be the compare's own condition. For an open mode both
// treatments are tried and the result counts only if they agree: the float bits 1 and 0 under
// Greater give true with denormals kept and false with them flushed, so the answer is empty.
std::optional<bool> PatternEvalCompareInst(const McInst& compare, McCond cond, uint64_t a, uint64_t b) {
    const McVopInst* vop = compare.TryAs<McVopInst>();
    if (!vop || !compare.Row().denormSensitive) {
        return PatternEvalCompare(compare.Opcode(), cond, a, b, false, false);
    }
    if (const std::optional<bool> flush = FlushesInputs(vop->denormMode)) {
        return PatternEvalCompare(compare.Opcode(), cond, a, b, *flush, false);
    }
    const bool flushed = PatternEvalCompare(compare.Opcode(), cond, a, b, true, false);
    if (flushed != PatternEvalCompare(compare.Opcode(), cond, a, b, false, false)) {
        return std::nullopt;
    }
    return flushed;
}

// Bits 0 to 3 hold the compare's results for (a, c), (a, d), (b, c) and (b, d). For an integer
// Less with a = 1, b = 5, c = 3, d = 6 the table is 0b1011. One undecided pair leaves the whole
// table empty.
std::optional<uint32_t> PatternCompareTruthTable(const McInst& compare, uint64_t a, uint64_t b, uint64_t c,
                                                 uint64_t d) {
    const McCond cond = compare.ConditionCode();
    uint32_t table = 0;
    uint32_t bit = 0;
    for (const auto& [x, y] : {std::pair{a, c}, {a, d}, {b, c}, {b, d}}) {
        const std::optional<bool> holds = PatternEvalCompareInst(compare, cond, x, y);
        if (!holds) {
            return std::nullopt;
        }
        table |= uint32_t{*holds} << bit++;
    }
    return table;
}

namespace {

// The bytes of the float that the instruction's clamp bounds: that of a move, or an element of a float result; 0 for
// an integer result, whose clamp saturates instead.
uint32_t ClampedFloatBytes(const McInst& inst) {
    if (inst.Is(McOp::VMovB32, McOp::VMovB64, McOp::VMovB16)) {
        return inst.Row().dstSize;
    }
    return inst.Row().FloatDstSize();
}

}  // namespace

// Accepts a move that has output modifiers to give away and whose source's definition can take
// them with the same result. The value must have no second reader, as that one would see the
// modified result too.
bool PatternMatch::CanFoldOutputMods(const McInst& move) const {
    const McVopInst* mov = move.AsVectorAlu();
    if (!mov || (!mov->clamp && mov->omod == 0 && mov->halfMode != HalfMode::SetExtension)) {
        return false;
    }
    const McOperand* value = move.GetSrc(0);
    if (!value || value->IsImmediateKind() || UseCount(value) > 1) {
        return false;
    }
    // The definition's modifiers act on its whole result: on a double, not on one of its dwords as a float.
    if (move.GetSrcByteOffset(0) != 0 || move.GetSrcAccessSize(0) != value->size) {
        return false;
    }
    const McInst* def = move.SrcDef(0);
    const McVopInst* vop = def ? def->AsVectorAlu() : nullptr;
    if (!vop || !def->IsVectorUnit()) {
        return false;
    }
    // A definition with an integer result has 0 clamped float bytes and so never matches a
    // clamping move.
    if ((mov->omod != 0 && !vop->SupportsOmod()) ||
        (mov->clamp && (!vop->SupportsClamp(Isa()) || ClampedFloatBytes(*def) != ClampedFloatBytes(move))) ||
        (mov->halfMode == HalfMode::SetExtension && !def->IsHalfFloatOp(Isa()))) {
        return false;
    }
    if (vop->clamp && mov->omod != 0) {
        // The shift would come after the clamp that the move applies to the shifted value.
        return false;
    }
    // Shifts add up as powers of two, and only -1 to 2 can be encoded: doubling a doubled value
    // gives 2, but times 4 on a doubled value would need 3.
    const int32_t shift = vop->omod + mov->omod;
    return shift >= -1 && shift <= 2;
}

// Relies on CanFoldOutputMods having accepted the move: the definition is used without a check
// here, and the summed shift is taken to be in range.
void PatternFoldOutputMods(McInst& move, const ScCompiler& compiler) {
    McVopInst& mov = *move.AsVectorAlu();
    McVopInst& def = *move.SrcDef(0)->AsVectorAlu();
    def.clamp = def.clamp || mov.clamp;
    if (mov.halfMode == HalfMode::SetExtension) {
        def.halfMode = HalfMode::SetExtension;
    }
    def.omod = static_cast<int8_t>(def.omod + mov.omod);
    // The half conversions follow the denormal mode only on generations whose mode register has a half-precision
    // field.
    if (def.omod != 0 && compiler.GetHwInfo().IsDenormSensitive(def.Opcode())) {
        // An output shift needs output denormals flushed: each mode keeps its input side.
        constexpr DenormMode kWithOutputFlushed[10] = {DenormMode::Unset,           DenormMode::FlushBoth,
                                                       DenormMode::FlushOutputOnly, DenormMode::FlushBoth,
                                                       DenormMode::FlushOutputOnly, DenormMode::FlushOutput,
                                                       DenormMode::FlushOutput,     DenormMode::FlushOutput,
                                                       DenormMode::FlushBoth,       DenormMode::FlushOutputOnly};
        def.denormMode = kWithOutputFlushed[static_cast<uint32_t>(def.denormMode)];
    }
    // Left set, these would act a second time on the value that the definition now modifies
    // itself.
    mov.clamp = false;
    mov.omod = 0;
}

// Whether bounding the unshifted result to the constants x and y, float bits in either order,
// amounts to a clamp to 0 and 1 after the output shift. With a shift of 1 the upper bound must be
// 0.5, which the doubling takes to 1.0.
bool ClampRangeMatches(const McInst& inst, uint64_t x, uint64_t y) {
    const McVopInst* vop = inst.AsVectorAlu();
    const int32_t shift = vop ? vop->omod : 0;
    if (shift < -1 || shift > 2) {
        return false;
    }
    // The clamp's upper bound before the shift that brings it to 1.0.
    constexpr float kLimit[4] = {2.0f, 1.0f, 0.5f, 0.25f};
    const float limit = kLimit[shift + 1];
    float lo = std::bit_cast<float>(static_cast<uint32_t>(x));
    float hi = std::bit_cast<float>(static_cast<uint32_t>(y));
    if (lo > hi) {
        std::swap(lo, hi);
    }
    // An instruction that already clamps is not changed by wider bounds, so these need only
    // enclose the range; without the clamp they must equal it.
    if (vop && vop->clamp) {
        return !std::isnan(lo) && !std::isnan(hi) && lo <= 0.0f && hi >= limit;
    }
    return lo == 0.0f && hi == limit;
}

// Accepts a single run of ones: lo = 0xF0, hi = 0 gives shift 4 and width 4. Zero returns without
// writing the outputs, whereas a broken run writes them and still returns false, so they mean
// something only on true.
bool IsContiguousMask64(uint32_t lo, uint32_t hi, uint32_t* shift, uint32_t* width) {
    const uint64_t value = (uint64_t{hi} << 32) | lo;
    if (value == 0) {
        return false;
    }
    const uint32_t low = static_cast<uint32_t>(std::countr_zero(value));
    const uint32_t run = static_cast<uint32_t>(std::countr_one(value >> low));
    *shift = low;
    *width = run;
    // A run that ends at bit 63 is settled first, because shifting a 64-bit value by 64 is
    // undefined.
    return low + run == 64 || (value >> (low + run)) == 0;
}

bool HasNoVectorRegSrc(const McInst& inst) {
    if (inst.IsScalarUnit()) {
        return false;
    }
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (const McOperand* operand = inst.GetSrc(i); operand && operand->IsVectorKind()) {
            return false;
        }
    }
    return true;
}

}  // namespace yub::sc
