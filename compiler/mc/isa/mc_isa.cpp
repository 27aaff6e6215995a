/*
 * Answers questions about a GPU generation's instruction set that take a list, a search or a
 * table. The inline-constant queries share one template, which tries the small integers and then
 * the float table at the width of the value. The denormal and float-class queries combine an
 * opcode's table entry with the generation. The generation is the only state, so the queries can
 * be asked in any order.
 */
#include "compiler/mc/isa/mc_isa.h"

#include <iterator>

#include "compiler/include/hw/buffer_descriptor.h"

namespace yub::sc {
namespace {

using enum McOp;

template <typename T>
uint32_t FindInlineCode(McLayout layout, T value, T InlineFloat::*pattern) {
    int64_t integer = static_cast<std::make_signed_t<T>>(value);
    if (integer >= kMinInlineInteger && integer <= kMaxInlineInteger) {
        // Negative integers follow the positive ones, counting downwards: if the largest is 64,
        // then 64 has offset 64, -1 has 65 and -16 has 80.
        return kInlineZeroCode + static_cast<uint32_t>(integer >= 0 ? integer : kMaxInlineInteger - integer);
    }
    // Layout A lacks the last float of the table, so that entry must stay last.
    uint32_t floatCount = std::size(kInlineFloats) - (layout == McLayout::A ? 1 : 0);
    for (uint32_t i = 0; i < floatCount; ++i) {
        // The comparison is of bits at one width: 1.0 is 0x3C00 as a half but 0x3F800000 as a
        // single.
        if (kInlineFloats[i].*pattern == value) {
            return kFirstInlineFloatCode + i;
        }
    }
    return kLiteralCode;
}

FloatClass FloatClassOfSize(McLayout layout, uint32_t size) {
    switch (size) {
    // Outside layout A, half floats are governed by the same mode fields as doubles.
    case 2: return layout == McLayout::A ? FloatClass::Single : FloatClass::Double;
    case 4: return FloatClass::Single;
    case 8: return FloatClass::Double;
    default: return FloatClass::None;
    }
}

}  // namespace

bool McIsa::HasIntClamp(McOp op) const {
    return From(Gen15) &&
           IsOneOf(op, VAddcCoU32, VAddCoU32, VAddU16, VAddU32, VMadI16, VMadI32I24, VMadI64I32, VMadU16, VMadU32U24,
                   VMadU64U32, VMqsadPkU16U8, VMqsadU32U8, VMsadU8, VMulI32I24, VMulU32U24, VQsadPkU16U8, VSadHiU8,
                   VSadU16, VSadU32, VSadU8, VSubbCoU32, VSubCoU32, VSubU16, VSubU32);
}

bool McIsa::IsDenormSensitive(McOp op) const {
    return OpInfo(op).denormSensitive || (HasF16FloatMode() && IsOneOf(op, VCvtF16F32, VCvtPkrtzF16F32, VCvtF32F16));
}

bool McIsa::FlushesDenormsByMode(McOp op) const {
    // Tested before the general rule, so that these opcodes answer by MinMaxReturnsFlushed() even
    // if the opcode table marks them as denormal-sensitive.
    if (IsOneOf(op, VMinF16, VMaxF16, VMin3F16, VMax3F16, VMed3F16, VMinF32, VMaxF32, VMin3F32, VMax3F32, VMed3F32,
                VMinF64, VMaxF64)) {
        return MinMaxReturnsFlushed();
    }
    return IsDenormSensitive(op);
}

FloatClassPair McIsa::FloatClasses(McOp op) const {
    const McOpInfo& info = OpInfo(op);
    return {FloatClassOfSize(Layout(), info.FloatSrcSize()), FloatClassOfSize(Layout(), info.FloatDstSize())};
}

uint32_t McIsa::InlineConstantCode16(uint16_t value) const {
    // Before generation 15 even 0 gets kLiteralCode here.
    return From(Gen15) ? FindInlineCode(Layout(), value, &InlineFloat::half) : kLiteralCode;
}

uint32_t McIsa::InlineConstantCode(uint32_t value) const {
    return FindInlineCode(Layout(), value, &InlineFloat::single);
}

uint32_t McIsa::InlineConstantCode64(uint64_t value) const {
    return FindInlineCode(Layout(), value, &InlineFloat::full);
}

uint32_t McIsa::Literal32For64(McDataType type, uint64_t value) {
    switch (type) {
    // A float literal supplies the high word over a zero low word: 1.0 gives 0x3FF00000, while 0.1
    // has low bits set and gives 0. The integer cases rely on zero or sign extension, so a signed
    // -100 gives 0xFFFFFF9C. Zero itself also returns 0, but it has an inline code.
    case McDataType::Float: return Low32(value) == 0 ? High32(value) : 0;
    case McDataType::Unsigned: return High32(value) == 0 ? Low32(value) : 0;
    case McDataType::Signed: return static_cast<int64_t>(value) == static_cast<int32_t>(value) ? Low32(value) : 0;
    default: return 0;
    }
}

OutputModifier McIsa::OutputModifierCode(int shift) {
    switch (shift) {
    case 1: return OutputModifier::Times2;
    case 2: return OutputModifier::Times4;
    case -1: return OutputModifier::Half;
    // A shift of 3 gives None just as 0 does, so None does not show that the scale could be
    // encoded.
    default: return OutputModifier::None;
    }
}

bool McIsa::DsOffsetAlwaysSafe(McOp op, bool gds) const {
    // Generation 13 answers false for every opcode and later ones than 14 true; only generation 14
    // looks at the access.
    if (generation_ != Gen14) {
        return From(Gen15);
    }
    return !gds && !IsOneOf(op, DsRead2st64B32, DsRead2st64B64, DsWrite2st64B32, DsWrite2st64B64, DsWrxchg2st64RtnB32,
                            DsWrxchg2st64RtnB64);
}

std::array<uint32_t, 4> McIsa::BuildBufferDescriptor(uint32_t address, uint32_t addressHigh, bool flag,
                                                     uint32_t memoryTypeCode) const {
    // Indexed by memoryTypeCode: 0 selects 3 and 3 selects 1. Codes past the end use 0, as code 2
    // does.
    constexpr uint32_t kMemoryTypes[] = {3, 2, 0, 1};

    auto descriptor = BufferDescriptor::Make(Join64(address, addressHigh), 0, UINT32_MAX, kFloatBufferFormatWord);
    if (From(Gen14)) {
        descriptor.Set(buffer_field::kTranslatedAddress, flag);
        descriptor.Set(buffer_field::kMemoryType,
                       memoryTypeCode < std::size(kMemoryTypes) ? kMemoryTypes[memoryTypeCode] : 0);
    }
    return descriptor.words;
}

HwRegField McIsa::IdField(uint32_t index) const {
    // The fifth field is one bit wider from generation 14 on; the next still starts at bit 16.
    const HwRegField fields[] = {{0, 4},  {4, 2},  {8, 4},  {12, 1}, {13, From(Gen14) ? 2u : 1u},
                                 {16, 4}, {20, 4}, {24, 3}, {27, 3}};
    return index < std::size(fields) ? fields[index] : HwRegField{};
}

}  // namespace yub::sc
