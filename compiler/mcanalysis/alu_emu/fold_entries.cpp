// The door through which the machine passes fold an instruction whose sources are constants: scalar ALU operations
// are evaluated here, vector ones become a request for the evaluator with their modifiers and modes applied, and
// vector compares are answered here.

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/block.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcanalysis/alu_emu/alu_emu.h"

namespace yub::sc {

using enum McOp;

namespace {

// The denormal mode of an instruction as the evaluator takes it: bit 0 inputs kept, bit 1 results kept. A side that
// the instruction leaves open is as the program's mode has it (`program`, the same two bits).
uint32_t DenormBits(DenormMode mode, uint32_t program) {
    // The four named pairs fix both bits, while the one-sided modes fix one bit and take the other
    // from `program`. With `program` 3, FlushOutput gives 1: inputs stay kept and results are
    // flushed.
    switch (mode) {
    case DenormMode::FlushBoth: return 0;
    case DenormMode::FlushOutputOnly: return 1;
    case DenormMode::FlushInputOnly: return 2;
    case DenormMode::AllowBoth: return 3;
    case DenormMode::FlushOutput: return program & 1;
    case DenormMode::AllowOutput: return (program & 1) | 2;
    case DenormMode::FlushInput: return program & 2;
    case DenormMode::AllowInput: return (program & 2) | 1;
    default: return program;
    }
}

// An instruction that takes any rounding runs in the program's (`program`, the two bits of the mode register).
AluRound RoundOf(McRounding rounding, uint32_t program) {
    switch (rounding) {
    case McRounding::NearestEven: return AluRound::NearestEven;
    case McRounding::TowardPositive: return AluRound::Up;
    case McRounding::TowardNegative: return AluRound::Down;
    case McRounding::TowardZero: return AluRound::TowardZero;
    // The cast relies on AluRound numbering its modes one above the register's field, in the same
    // order. The mask matters because callers pass the register shifted but not cut to two bits.
    default: return static_cast<AluRound>((program & 3) + 1);
    }
}

// The caller states how the operands relate and `greater` is what remains. For a NaN operand all
// three relations are false, so NotEqual and the NotGreater and NotLess forms hold, while Equal
// and LessOrGreater do not. Never ends in the default and is false.
bool Holds(McCond cond, bool unordered, bool less, bool equal) {
    const bool greater = !unordered && !less && !equal;
    switch (cond) {
    case McCond::Equal: return equal;
    case McCond::NotEqual: return !equal;
    case McCond::Greater: return greater;
    case McCond::GreaterEqual: return greater || equal;
    case McCond::Less: return less;
    case McCond::LessEqual: return less || equal;
    case McCond::LessOrGreater: return less || greater;
    case McCond::NotGreater: return !greater;
    case McCond::NotGreaterEqual: return !(greater || equal);
    case McCond::NotLess: return !less;
    case McCond::NotLessEqual: return !(less || equal);
    case McCond::NotLessOrGreater: return unordered || equal;
    default: return false;
    }
}

// This is a range check, so it depends on the order in which McCond declares its conditions. One
// added between Equal and LessEqual would be accepted for integers too.
bool IsIntegerCondition(McCond cond) {
    return cond >= McCond::Equal && cond <= McCond::LessEqual;
}

// `T` decides the signedness: 0xFFFFFFFF against 1 is less as int32_t and greater as uint32_t.
// Callers therefore cast before they call. Integers are never unordered.
template <typename T>
bool CompareIntegers(McCond cond, T a, T b) {
    return Holds(cond, false, a < b, a == b);
}

// Which of the ten classes a value is in, for the class tests.
uint32_t ClassBit(uint64_t bits, uint32_t mantBits, uint32_t expBits) {
    // The sign sits directly above the exponent, so the two widths describe the whole format: 23
    // and 8 put it at bit 31. As an example, -1.0 in single precision is 0xBF800000, has an
    // ordinary exponent and gets 0x8.
    const uint64_t sign = uint64_t{1} << (mantBits + expBits);
    const uint64_t expMask = LowMask<uint64_t>(expBits) << mantBits, mant = bits & LowMask<uint64_t>(mantBits);
    const bool negative = (bits & sign) != 0;
    if ((bits & expMask) == expMask) {
        if (mant != 0) {
            // An exponent of all ones with a mantissa is a NaN, and the top mantissa bit tells a
            // quiet one (0x2) from a signaling one (0x1). The sign plays no part here, unlike in
            // the classes below.
            return mant >> (mantBits - 1) ? 0x2 : 0x1;
        }
        return negative ? 0x4 : 0x200;
    }
    if ((bits & expMask) != 0) {
        return negative ? 0x8 : 0x100;
    }
    // With a zero exponent, a mantissa means a denormal. A caller that flushes denormals first
    // will see these values as zeros instead.
    if (mant != 0) {
        return negative ? 0x10 : 0x80;
    }
    return negative ? 0x20 : 0x40;
}

}  // namespace

// A false return means that the instruction was not folded and must stay as it is; `result` then
// holds nothing to rely on.
bool AluEmu::EvalByType(const McInst& inst) {
    if (inst.IsScalarUnit() && inst.IsAlu()) {
        switch (inst.FixedSrcCount()) {
        // Compares and arithmetic both have two fixed sources, so the condition tells them apart.
        // The fixed count leaves out a trailing carry source, which EvalScalarBinary checks for
        // itself.
        case 2: return inst.ConditionCode() != McCond::Never ? EvalScalarCompare(inst) : EvalScalarBinary(inst);
        case 1: return EvalScalarUnary(inst);
        default: return false;
        }
    }
    if (inst.IsVectorUnit() && inst.IsAlu()) {
        return EvalVector(inst);
    }
    return false;
}

// Succeeds only if the operands it visits are immediates or carry a record of constant words; one
// unknown source stops the fold. Sources of four bytes or fewer replace just the low half of their
// slot, so whoever needs clean upper halves must reset the request first, as PrepareRequest does.
bool AluEmu::LoadSources(AluRequest& req, const McInst& inst) {
    const bool vector = inst.IsVectorUnit() && inst.IsAlu();
    // The loop goes one position past the value slots because a fourth source may be a lane mask,
    // which goes to `laneMaskBit` and needs no slot. Each write to `req.src` is therefore guarded
    // by its own bounds check.
    for (uint32_t i = 0; i < inst.NumSrcs() && i < req.src.size() + 1; ++i) {
        const McOperand* operand = inst.GetSrc(i);
        if (!operand) {
            return false;
        }
        const uint32_t size = inst.GetSrcAccessSize(i), offset = inst.GetSrcByteOffset(i);
        const bool laneMask = vector && inst.SrcIsLaneMask(i);
        // The evaluator works out one value for all lanes, so a mask is usable only when every
        // lane agrees. 0 gives false and all ones gives true, but a mask such as 0x5 would need
        // different results per lane and is refused.
        auto setLaneMask = [&](uint64_t v) {
            if (v != 0 && v != ~uint64_t{0}) {
                return false;
            }
            req.laneMaskBit = v != 0;
            return true;
        };
        auto setLow = [&](uint32_t word) {
            if (i < req.src.size()) {
                req.src[i] = (req.src[i] & ~uint64_t{0xFFFFFFFF}) | word;
            }
        };
        if (operand->IsImmediate()) {
            const uint64_t v = operand->bits;
            if (laneMask) {
                if (!setLaneMask(v)) {
                    return false;
                }
            } else if (size == 8) {
                if (i < req.src.size()) {
                    req.src[i] = v;
                }
            } else {
                // A four-byte read at offset 4 of a 64-bit immediate means its upper half.
                setLow(offset == 4 ? High32(v) : Low32(v));
            }
            continue;
        }
        const auto* record = operand->Info<McConstValueRecord>();
        if (!record) {
            return false;
        }
        const auto& w = record->words;
        if (vector && inst.SrcPartialReadKind(i) != McExtension::None) {
            // The bytes come from the dword that the offset names, as the hardware reads them.
            if (offset >= 16) {
                // The record has four dwords, so a byte offset of 16 or more would index past
                // `words`.
                return false;
            }
            // The offset splits into a dword index and a byte position. A two-byte read at offset
            // 6 takes `w[1]`, shifts it by 16 and keeps 0xFFFF. The value arrives zero-extended;
            // EvalVector applies the sign extension later.
            setLow((w[offset / 4] >> (8 * (offset % 4))) & (size == 1 ? 0xFF : 0xFFFF));
        } else if (size == 8) {
            // A 64-bit read covers either the first two dwords or the last two.
            const uint64_t pair = offset == 0 ? Join64(w[0], w[1]) : Join64(w[2], w[3]);
            if (laneMask) {
                if (!setLaneMask(pair)) {
                    return false;
                }
            } else if (i < req.src.size()) {
                req.src[i] = pair;
            }
        } else if (offset % 4 == 0 && offset < 16) {
            setLow(w[offset / 4]);
        }
    }
    return true;
}

bool AluEmu::PrepareRequest(AluRequest& req, const McInst& inst) {
    // The reset must come before LoadSources, which keeps the upper half of a slot when it loads
    // 32 bits and would otherwise carry over bits of the previous instruction.
    req = AluRequest{};
    req.opcode = inst.Opcode();
    const McVopInst& vop = *inst.AsVectorAlu();
    // An instruction that is not yet in a block has no function to ask, so the compiler held by
    // the evaluator is used. If there is no layout either, the mode register counts as 0 and IEEE
    // mode as off.
    ScCompiler* compiler = inst.Block() ? &inst.Block()->Func().Compiler() : compiler_;
    const ShaderRegLayout* layout = compiler && compiler->backEnd.layout ? &compiler->GetLayout() : nullptr;
    // The program's mode register: rounding of singles in bits 0-1, of doubles in 2-3, denormals of singles kept on
    // input and result in bits 4-5, of doubles in 6-7.
    const uint32_t program = layout ? layout->floatMode : 0;
    req.f32Round = RoundOf(vop.roundMode, program);
    // Halves and doubles share one rounding and one denormal setting. A `floatMode` of 0xF0, for
    // instance, gives denormal bits 3 to both groups and leaves both rounding fields at 0.
    req.f16f64Round = RoundOf(vop.roundMode, program >> 2);
    req.f32Denorm = DenormBits(vop.denormMode, (program >> 4) & 3);
    req.f16f64Denorm = DenormBits(vop.denormMode, (program >> 6) & 3);
    const McOpInfo& row = inst.Row();
    // One half-sized float on either side is enough, so a conversion between a half and a single
    // is covered as well.
    const bool halves = row.FloatSrcSize() == 2 || row.FloatDstSize() == 2;
    if (halves && !isa_.HasF16FloatMode()) {
        // Without a mode of their own, halves round as singles do and keep their denormals.
        req.f16f64Round = req.f32Round;
        req.f16f64Denorm = 3;
    }
    req.omod = ToUnderlying(McIsa::OutputModifierCode(vop.omod));
    // A clamp bit on an opcode that does not clamp as a float is passed on only for layout B;
    // elsewhere it is dropped.
    req.clamp = vop.clamp && (ClampsAsFloat(inst.Opcode()) || isa_.Layout() == McLayout::B);
    req.nanClamp = true;
    req.ieee = layout && layout->IeeeMode(inst);
    // The instructions keep no saturation of their own for halves, so an f16 overflow is never held at the largest
    // finite value.
    req.f16OverflowSaturates = false;
    return LoadSources(req, inst);
}

bool AluEmu::EvalVector(const McInst& inst) {
    const uint32_t n = inst.NumSrcs();
    // The request has room for three values, so a fourth source is acceptable only as a lane mask.
    if (n > 4 || (n == 4 && !inst.SrcIsLaneMask(3))) {
        return false;
    }
    if (!PrepareRequest(request, inst)) {
        return false;
    }
    struct Flags {
        bool neg, abs, sext, narrow;
    };
    // Modifiers are collected per source before the opcode is rewritten, so that they can move
    // together with their operands when a rewrite swaps them.
    std::array<Flags, 3> flags{};
    const McVopInst& vop = *inst.AsVectorAlu();
    for (uint32_t i = 0; i < std::min(n, 3u); ++i) {
        const McExtension extension = inst.SrcPartialReadKind(i);
        flags[i] = {TestBit(vop.negMask, i), TestBit(vop.absMask, i), extension == McExtension::Sign,
                    extension == McExtension::Zero};
    }

    struct Rewrite {
        McOp from, to;
        bool swap;
        int negate;  // The position whose negation is inverted, or -1.
    };
    // The table brings variants down to one base opcode. Reversed shifts and subtractions exchange
    // their first two sources. Float subtraction becomes addition: a - b is a + (-b), so position
    // 1 is negated, and the reversed form b - a negates position 0. The integer forms keep a
    // subtraction as their target.
    static constexpr Rewrite kRewrites[] = {
        {VAshrrevI16, VAshrI16, true, -1},
        {VAshrrevI32, VAshrI32, true, -1},
        {VAshrrevI64, VAshrI64, true, -1},
        {VLshlrevB16, VLshlB16, true, -1},
        {VLshlrevB32, VLshlB32, true, -1},
        {VLshlrevB64, VLshlB64, true, -1},
        {VLshrrevB16, VLshrB16, true, -1},
        {VLshrrevB32, VLshrB32, true, -1},
        {VLshrrevB64, VLshrB64, true, -1},
        {VSubbrevCoU32, VSubbCoU32, true, -1},
        {VSubrevCoU32, VSubCoU32, true, -1},
        {VSubrevU16, VSubU16, true, -1},
        {VSubrevU32, VSubU32, true, -1},
        {VMacF32, VMadF32, false, -1},
        {VMacLegacyF32, VMadLegacyF32, false, -1},
        {VSubF16, VAddF16, false, 1},
        {VSubF32, VAddF32, false, 1},
        {VSubrevF16, VAddF16, false, 0},
        {VSubrevF32, VAddF32, false, 0},
    };
    // Which entry each position reads, after a swap.
    std::array<uint32_t, 3> entryOf{0, 1, 2};
    for (const Rewrite& rewrite : kRewrites) {
        if (request.opcode != rewrite.from) {
            continue;
        }
        request.opcode = rewrite.to;
        if (rewrite.swap) {
            std::swap(request.src[0], request.src[1]);
            std::swap(flags[0], flags[1]);
            std::swap(entryOf[0], entryOf[1]);
        }
        if (rewrite.negate >= 0) {
            // The flag is inverted rather than set, because the source may already be negated: a -
            // (-b) has to become a + b.
            flags[rewrite.negate].neg = !flags[rewrite.negate].neg;
        }
        // Only one rewrite is applied. Going on would compare the new opcode with the remaining
        // rows.
        break;
    }

    for (uint32_t i = 0; i < n; ++i) {
        if (inst.SrcIsLaneMask(i)) {
            continue;
        }
        if (i >= 3) {
            return false;
        }
        // After a swap the value in slot `i` came from another operand, so its width and access
        // size must be asked for under the original position. The instruction itself is not
        // changed. The fallback of 4 avoids asking for a source that does not exist.
        const uint32_t entry = entryOf[i];
        const uint32_t width = entry < n ? inst.GetSrcWidth(entry) : 4;
        const uint32_t size = entry < n ? inst.GetSrcAccessSize(entry) : 4;
        uint64_t& slot = request.src[i];
        if (flags[i].sext || flags[i].narrow) {
            if (size == 1) {
                // Extension fills the low dword only: a signed byte 0x80 becomes 0xFFFFFF80, and
                // an unsigned one stays 0x80. It comes before the modifiers, which act on the sign
                // bit of the widened operand.
                slot = flags[i].sext && TestBit(slot, 7) ? slot | 0xFFFFFF00 : slot & ~uint64_t{0xFFFFFF00};
            } else if (size == 2) {
                slot = flags[i].sext && TestBit(slot, 15) ? slot | 0xFFFF0000 : slot & ~uint64_t{0xFFFF0000};
            }
        }
        // The value 64 stands for a width without a sign bit to change and switches the modifiers
        // off, which also avoids a shift by 64.
        const unsigned signBit = width == 8 ? 63 : width == 4 ? 31 : width == 2 ? 15 : 64;
        if (signBit < 64) {
            const uint64_t sign = uint64_t{1} << signBit;
            // Absolute value applies before negation, so both together give -|x|, which is simply
            // the sign bit set. Flipping the bit would be wrong for a negative x.
            if (flags[i].neg && flags[i].abs) {
                slot |= sign;
            } else if (flags[i].neg) {
                slot ^= sign;
            } else if (flags[i].abs) {
                slot &= ~sign;
            }
        }
    }

    // A class test is a compare without a condition.
    if (inst.IsCompare()) {
        return EvalVectorCompare(inst, request, result);
    }
    if (vop.HasNarrowDst() && inst.FixedSrcCount() != ~0u) {
        // The bytes that the instruction does not write come from the source after its fixed ones, which the
        // evaluator reads in slot 2.
        const uint32_t keptFrom = inst.FixedSrcCount();
        // If the first source after the fixed ones is already in position 2, no copy is needed.
        // The copy is made after the modifier loop, so it takes the final contents of the slot.
        if (keptFrom < 2 && keptFrom < n) {
            request.src[2] = request.src[keptFrom];
        }
        // Bytes are numbered 0 to 3 and halves 4 and 5. A two-byte destination at offset 2 gives
        // 5; with the clamp the packed value below is 5 + 16 + 32 = 53.
        const uint32_t select = vop.dstWidth == 1 ? vop.dstByteOffset : 4 + vop.dstByteOffset / 2;
        request.dstSelect = static_cast<uint8_t>(select | 2 << 3 | (request.clamp ? 1 << 5 : 0));
        request.dstSelectValid = true;
    }
    return Evaluate(request, result);
}

bool AluEmu::EvalVectorCompare(const McInst& inst, const AluRequest& req, AluResult& res) {
    // The flush and quiet helpers take no mode argument, so the modes are put into the members
    // before any operand is prepared. This path does not go through Evaluate and has to set them
    // itself.
    exceptions = 0;
    res = AluResult{};
    f16Round = f64Round = req.f16f64Round;
    f32Round = req.f32Round;
    f16DenormIn = f64DenormIn = (req.f16f64Denorm & 1) != 0;
    f16DenormOut = f64DenormOut = (req.f16f64Denorm & 2) != 0;
    f32DenormIn = (req.f32Denorm & 1) != 0;
    f32DenormOut = (req.f32Denorm & 2) != 0;
    ieeeMode = req.ieee;
    const McCond cond = inst.ConditionCode();
    const uint64_t s0 = req.src[0], s1 = req.src[1];
    auto prepare32 = [&](uint64_t x) { return QuietNanF32(FlushDenormF32(Low32(x))); };
    auto prepare64 = [&](uint64_t x) { return QuietNanF64(FlushDenormF64(x, 0)); };
    bool truth;
    switch (req.opcode) {
    // The second source is a mask of classes, and the test holds if the class of the first is
    // among them. A mask of 0x60 accepts a zero of either sign.
    case VCmpClassF16: truth = (ClassBit(s0 & 0xFFFF, 10, 5) & s1) != 0; break;
    case VCmpClassF32: truth = (ClassBit(prepare32(s0), 23, 8) & s1) != 0; break;
    case VCmpClassF64: truth = (ClassBit(prepare64(s0), 52, 11) & s1) != 0; break;
    case VCmpF16:
    case VCmpF32:
    case VCmpF64: {
        // Halves and singles convert to double exactly, so a single comparison at the end serves
        // all three formats.
        double a, b;
        if (req.opcode == VCmpF16) {
            bool seen = false;
            auto widen = [&](uint64_t x) {
                uint32_t f = FlushDenormF16(Low32(x) & 0xFFFF);
                return std::bit_cast<float>(F16ToF32(f, QuietNanF16(f), seen));
            };
            a = widen(s0);
            b = widen(s1);
        } else if (req.opcode == VCmpF32) {
            a = std::bit_cast<float>(prepare32(s0));
            b = std::bit_cast<float>(prepare32(s1));
        } else {
            a = std::bit_cast<double>(prepare64(s0));
            b = std::bit_cast<double>(prepare64(s1));
        }
        // Without a condition there is nothing to answer, and the instruction is left unfolded.
        if (cond == McCond::Never) {
            return false;
        }
        // `a != a` is true only for a NaN. The other two comparisons are then false by themselves,
        // as Holds expects.
        truth = Holds(cond, a != a || b != b, a < b, a == b);
        break;
    }
    case VCmpI16:
    case VCmpI32:
    case VCmpI64:
    case VCmpU16:
    case VCmpU32:
    case VCmpU64: {
        // Conditions outside the integer range are refused here rather than given a meaning.
        if (!IsIntegerCondition(cond)) {
            return false;
        }
        switch (req.opcode) {
        // The casts drop the bits above the operand's width before comparing, so 0xFFFF is -1 for
        // VCmpI16 and 65535 for VCmpU16.
        case VCmpI16: truth = CompareIntegers(cond, static_cast<int16_t>(s0), static_cast<int16_t>(s1)); break;
        case VCmpI32: truth = CompareIntegers(cond, static_cast<int32_t>(s0), static_cast<int32_t>(s1)); break;
        case VCmpI64: truth = CompareIntegers(cond, static_cast<int64_t>(s0), static_cast<int64_t>(s1)); break;
        case VCmpU16: truth = CompareIntegers(cond, static_cast<uint16_t>(s0), static_cast<uint16_t>(s1)); break;
        case VCmpU32: truth = CompareIntegers(cond, Low32(s0), Low32(s1)); break;
        default: truth = CompareIntegers(cond, s0, s1); break;
        }
        break;
    }
    default: return false;
    }
    // The answer is a single truth value, returned in `carry`; `value` stays as the reset left it.
    res.carry = truth;
    // EvalVector passes `result` itself as `res`, but a caller with its own AluResult gets the
    // member updated as well.
    result = res;
    return true;
}

bool AluEmu::EvalScalarCompare(const McInst& inst) {
    if (!LoadSources(request, inst)) {
        return false;
    }
    result.value = 0;
    result.carry = false;
    const McCond cond = inst.ConditionCode();
    if (!IsIntegerCondition(cond)) {
        return false;
    }
    // Only the low halves are meaningful, since a 32-bit load does not clear the upper half of a
    // slot.
    const uint32_t a = Low32(request.src[0]), b = Low32(request.src[1]);
    switch (inst.Opcode()) {
    case SCmpI32: result.carry = CompareIntegers(cond, static_cast<int32_t>(a), static_cast<int32_t>(b)); return true;
    case SCmpU32: result.carry = CompareIntegers(cond, a, b); return true;
    default: return false;
    }
}

namespace {

// A field of `width` bits at `offset`, sign-extended for the signed forms; `bits` is 32 or 64.
uint64_t ScalarField(uint64_t value, uint32_t offset, uint32_t width, bool isSigned, uint32_t bits) {
    // The width can be as large as 127 and is capped at the operand's size. The caller keeps
    // `offset` below `bits` and deals with a width of 0 beforehand.
    const uint64_t mask = width >= bits ? LowMask<uint64_t>(bits) : LowMask<uint64_t>(width);
    uint64_t field = (value >> offset) & mask;
    if (isSigned) {
        // The field ends below the top bit, so its own highest bit is the sign. For 0xF0 with
        // offset 4 and width 4 the field is 0xF, and extending from bit 3 gives all ones.
        if (offset + width < bits) {
            if (width - 1 < bits - 1) {
                field = AluEmu::SignExtendFromBit64(field, width - 1);
            }
        } else if (offset >= 1) {
            field = AluEmu::SignExtendFromBit64(field, bits - 1 - offset);
        }
    }
    // Sign extension fills all 64 bits, so a 32-bit result has to be cut back.
    return bits == 32 ? Low32(field) : field;
}

// Each group of four bits becomes all ones when any of them is set.
uint64_t WholeQuads(uint64_t v, uint32_t bits) {
    uint64_t out = 0;
    for (uint32_t quad = 0; quad < bits; quad += 4) {
        // Bits are gathered per quad: 0x20 has one bit in the second group and yields 0xF0.
        out |= (v >> quad & 0xF) ? uint64_t{0xF} << quad : 0;
    }
    return out;
}

uint64_t ReverseBits(uint64_t v, uint32_t bits) {
    uint64_t r = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        r = r << 1 | (v >> i & 1);
    }
    return r;
}

// The 32-bit form of -1, given by the bit searches when there is nothing to find. It is also used
// for 64-bit sources, as the position is a 32-bit result.
constexpr uint32_t kNoBit = 0xFFFFFFFF;

}  // namespace

bool AluEmu::EvalScalarBinary(const McInst& inst) {
    if (!LoadSources(request, inst)) {
        return false;
    }
    result.value = 0;
    result.carry = false;
    // The 32-bit operations must use `a` and `b`: the upper halves of `A` and `B` may be left over
    // from an earlier request unless the source was read as 64 bits.
    const uint32_t a = Low32(request.src[0]), b = Low32(request.src[1]);
    const uint64_t A = request.src[0], B = request.src[1];
    uint64_t& value = result.value;
    bool& scc = result.carry;
    // For the operations whose condition bit says that the result is not zero. Those with another
    // rule, or none, write `scc` themselves or leave it false.
    auto nonZero = [&](uint64_t v) {
        value = v;
        scc = v != 0;
        return true;
    };
    const McOp op = inst.Opcode();
    if (op == SAddcU32 || op == SSubbU32) {
        // The carry comes in as a third source and must be a full 64-bit read, because the whole
        // slot is compared with zero below.
        if (inst.NumSrcs() != 3 || inst.GetSrcAccessSize(2) != 8) {
            return false;
        }
        const uint32_t c = request.src[2] != 0 ? 1 : 0;
        if (op == SAddcU32) {
            const uint64_t sum = uint64_t{a} + b + c;
            value = Low32(sum);
            scc = sum > 0xFFFFFFFF;
        } else {
            value = uint32_t{a - b - c};
            // The borrow can arise in either of two steps. With a = b = 5 and c = 1, a < b is
            // false, but the first difference 0 is less than c, so the result 0xFFFFFFFF does
            // report a borrow.
            scc = a < b || uint32_t{a - b} < c;
        }
        return true;
    }
    switch (op) {
    case SAddU32:
        value = uint32_t{a + b};
        scc = CarryOut32(a, b);
        return true;
    case SAddI32:
        value = uint32_t{a + b};
        scc = SignedAddOverflow(a, b, Low32(value));
        return true;
    case SAddU64: value = A + B; return true;
    case SSubU32:
        value = uint32_t{a - b};
        scc = a < b;
        return true;
    case SSubI32:
        value = uint32_t{a - b};
        // a - b equals a + ~b + 1, so the overflow test for additions serves with ~b as an addend.
        // For 0x80000000 - 1 both addends are negative and the result 0x7FFFFFFF is positive,
        // which is an overflow.
        scc = SignedAddOverflow(~b, a, Low32(value));
        return true;
    case SSubU64: value = A - B; return true;
    case SAndB32: return nonZero(a & b);
    case SAndB64: return nonZero(A & B);
    case SOrB32: return nonZero(a | b);
    case SOrB64: return nonZero(A | B);
    case SXorB32: return nonZero(a ^ b);
    case SXorB64: return nonZero(A ^ B);
    case SAndn2B32: return nonZero(a & ~b);
    case SAndn2B64: return nonZero(A & ~B);
    case SOrn2B32: return nonZero(a | ~b);
    case SOrn2B64: return nonZero(A | ~B);
    case SNandB32: return nonZero(~(a & b));
    case SNandB64: return nonZero(~(A & B));
    case SNorB32: return nonZero(~(a | b));
    case SNorB64: return nonZero(~(A | B));
    case SXnorB32: return nonZero(~(a ^ b));
    case SXnorB64: return nonZero(~(A ^ B));
    // Counts are taken modulo the operand's size, so 35 shifts a 32-bit value by 3. The mask also
    // keeps the C++ shift defined.
    case SLshlB32: return nonZero(uint32_t{a << (b & 31)});
    case SLshlB64: return nonZero(A << (b & 63));
    case SLshrB32: return nonZero(a >> (b & 31));
    case SLshrB64: return nonZero(A >> (b & 63));
    case SAshrI32: {
        const uint32_t count = b & 31;
        // The shift is logical and the old sign lands at bit 31 - count, from where it is spread.
        // 0x80000000 shifted by 4 is first 0x08000000 and then 0xF8000000.
        return nonZero(count ? SignExtendFromBit(a >> count, 31 - count) : a);
    }
    case SAshrI64: {
        const uint32_t count = b & 63;
        return nonZero(count ? SignExtendFromBit64(A >> count, 63 - count) : A);
    }
    case SLshl1AddU32:
    case SLshl2AddU32:
    case SLshl3AddU32:
    case SLshl4AddU32: {
        // The four opcodes must stay consecutive in McOp, since the shift amount is their distance
        // from the first one plus 1.
        const uint32_t k = ToUnderlying(op) - ToUnderlying(SLshl1AddU32) + 1;
        value = (uint64_t{a} << k) + b;
        // The sum is formed in 64 bits, so both bits shifted out of `a` and a carry from the
        // addition set the condition: 0x80000000 shifted by 1 plus 0 already does.
        scc = value > 0xFFFFFFFF;
        return true;
    }
    case SBfeU32:
    case SBfeI32:
    case SBfeU64:
    case SBfeI64: {
        const bool wide = op == SBfeU64 || op == SBfeI64;
        // The second source packs both numbers. 0x00080010 means 8 bits starting at bit 16.
        const uint32_t width = (b >> 16) & 0x7F, offset = b & (wide ? 63 : 31);
        // An empty field leaves the zero and the false condition set above, and keeps a width of 0
        // away from ScalarField.
        if (width == 0) {
            return true;
        }
        const bool isSigned = op == SBfeI32 || op == SBfeI64;
        return nonZero(ScalarField(wide ? A : a, offset, width, isSigned, wide ? 64 : 32));
    }
    // `a` gives the length and `b` the position: 4 and 8 make 0xF00. The length is taken modulo
    // 32, so 32 gives an empty mask, not a full one.
    case SBfmB32: value = uint32_t{((1u << (a & 31)) - 1) << (b & 31)}; return true;
    case SBfmB64: value = ((uint64_t{1} << (a & 63)) - 1) << (b & 63); return true;
    case SMinI32:
        // The condition tells whether the first source was chosen. For equal sources it is false,
        // and the value is the same either way.
        scc = static_cast<int32_t>(a) < static_cast<int32_t>(b);
        value = scc ? a : b;
        return true;
    case SMinU32:
        scc = a < b;
        value = scc ? a : b;
        return true;
    case SMaxI32:
        scc = static_cast<int32_t>(a) > static_cast<int32_t>(b);
        value = scc ? a : b;
        return true;
    case SMaxU32:
        scc = a > b;
        value = scc ? a : b;
        return true;
    case SMulI32: value = uint64_t{a} * b; return true;
    case SMulHiU32: {
        const uint32_t high = High32(uint64_t{a} * b);
        // The high word is placed in both halves of the result.
        value = Join64(high, high);
        return true;
    }
    case SMulHiI32: {
        // The factors are sign-extended before multiplying, because the high word depends on
        // signedness: for -1 times 1 it is 0xFFFFFFFF here and 0 in the unsigned form.
        const uint32_t high = High32(static_cast<uint64_t>(int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b)));
        value = Join64(high, high);
        return true;
    }
    case SDivU32: value = b == 0 ? 0xFFFFFFFF : a / b; return true;
    case SModU32: value = b == 0 ? 0xFFFFFFFF : a % b; return true;
    case SDivI32:
    case SModI32: {
        const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
        if (y == 0) {
            // Division by zero has a fixed answer instead of undefined behaviour on the host, and
            // the remainder shares it: 5 gives 0x7FFFFFFF and -5 gives 0x80000000.
            value = x >= 0 ? 0x7FFFFFFF : 0x80000000;
        } else if (x == INT32_MIN && y == -1) {
            value = op == SDivI32 ? 0x7FFFFFFF : 0;
        } else {
            value = static_cast<uint32_t>(op == SDivI32 ? x / y : x % y);
        }
        return true;
    }
    default: return false;
    }
}

bool AluEmu::EvalScalarUnary(const McInst& inst) {
    if (!LoadSources(request, inst)) {
        return false;
    }
    result.value = 0;
    result.carry = false;
    // The access size decides which of `A` and `a` is filled; the other is 0, so an opcode must
    // read the one that matches its source.
    const bool wide = inst.GetSrcAccessSize(0) == 8;
    const uint64_t A = wide ? request.src[0] : 0;
    const uint32_t a = wide ? 0 : Low32(request.src[0]);
    uint64_t& value = result.value;
    auto nonZero = [&](uint64_t v) {
        value = v;
        result.carry = v != 0;
        return true;
    };
    // Zero is tested first because countr_zero would return 64 for it. The searches for a clear
    // bit pass the complement; `~a` is formed in 32 bits, so a source of all ones gives 0 and thus
    // kNoBit.
    auto lowest = [](uint64_t v) { return v ? static_cast<uint32_t>(std::countr_zero(v)) : kNoBit; };
    switch (inst.Opcode()) {
    case SNotB32: return nonZero(~a);
    case SNotB64: return nonZero(~A);
    case SWqmB32: return nonZero(WholeQuads(a, 32));
    case SWqmB64: return nonZero(WholeQuads(A, 64));
    case SBrevB32: value = ReverseBits(a, 32); return true;
    case SBrevB64: value = ReverseBits(A, 64); return true;
    case SBcnt0I32B32: return nonZero(32 - std::popcount(a));
    case SBcnt0I32B64: return nonZero(64 - std::popcount(A));
    case SBcnt1I32B32: return nonZero(std::popcount(a));
    case SBcnt1I32B64: return nonZero(std::popcount(A));
    case SFf0I32B32: value = lowest(~a); return true;
    case SFf0I32B64: value = lowest(~A); return true;
    case SFf1I32B32: value = lowest(a); return true;
    case SFf1I32B64: value = lowest(A); return true;
    case SFlbitI32B32: value = a ? std::countl_zero(a) : kNoBit; return true;
    case SFlbitI32B64: value = A ? std::countl_zero(A) : kNoBit; return true;
    case SFlbitI32: {
        // Counts the leading bits that equal the sign. A negative source is complemented first:
        // 0xFFFF0000 becomes 0x0000FFFF, with 16 leading zeros. Both 0 and -1 have no differing
        // bit and give kNoBit.
        const uint32_t differing = TestBit(a, 31) ? ~a : a;
        value = differing ? std::countl_zero(differing) : kNoBit;
        return true;
    }
    case SFlbitI32I64: {
        const uint64_t differing = TestBit(A, 63) ? ~A : A;
        value = differing ? std::countl_zero(differing) : kNoBit;
        return true;
    }
    // The last cast to uint32_t keeps the sign from spreading into the upper half of the 64-bit
    // `value`: 0x80 becomes 0xFFFFFF80.
    case SSextI32I8: value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(a))); return true;
    case SSextI32I16: value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(a))); return true;
    // Their result depends on the destination's old value, which is no source here.
    case SBitset0B32:
    case SBitset0B64:
    case SBitset1B32:
    case SBitset1B64: return false;
    default: return false;
    }
}

}  // namespace yub::sc
