// The opcodes that stand for a family of hardware instructions, of which the instruction's attributes select one.

#include <bit>
#include <span>
#include <string_view>

#include "compiler/mc/isa/hw_opcodes.h"
#include "compiler/mc/isa/mc_op_table.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr int16_t kNone = kNoHwOpcode;

// kNone is a marker and not a number, so it must not enter the sum: a missing base or a missing
// condition makes the whole opcode missing.
HwOp Offset(HwOp base, HwOp offset) {
    return base == kNone || offset == kNone ? kNone : base + offset;
}

// Each condition's place in a family of compares, in the order of McCond.
using CondOffsets = int16_t[kMcCondCount];
// The values are places in kFloatCondNames: the third condition has 13, "neq". Places 7, 8 and 15
// ("o", "u" and "tru") are not reached from a McCond.
constexpr CondOffsets kFloatConds = {0, 2, 13, 4, 6, 1, 3, 5, 11, 9, 14, 12, 10};
// The last six conditions have no integer compare. The third one has place 5 here, "ne", where the
// float list has 13.
constexpr CondOffsets kIntegerConds = {0, 2, 5, 4, 6, 1, 3, kNone, kNone, kNone, kNone, kNone, kNone};
constexpr CondOffsets kScalarConds = {kNone, 0, 1, 2, 3, 4, 5, kNone, kNone, kNone, kNone, kNone, kNone};
// All zeros, so the family's base is the opcode whatever the condition.
constexpr CondOffsets kNoCond = {};

struct CompareFamily {
    McOp op;
    // Must stay a reference: InVopcTable and CondNamesOf recognize the list by its address, which
    // a copy would not share.
    const CondOffsets& offsets;
    // kNone where the layout lacks the family.
    int16_t base[2];  // By layout.
};

// clang-format off
constexpr CompareFamily kCompareFamilies[] = {
    {VCmpF16, kFloatConds, {kNone, 32}},        {VCmpxF16, kFloatConds, {kNone, 48}},
    {VCmpF32, kFloatConds, {0, 64}},            {VCmpxF32, kFloatConds, {16, 80}},
    {VCmpF64, kFloatConds, {32, 96}},           {VCmpxF64, kFloatConds, {48, 112}},
    {VCmpI16, kIntegerConds, {kNone, 160}},     {VCmpxI16, kIntegerConds, {kNone, 176}},
    {VCmpU16, kIntegerConds, {kNone, 168}},     {VCmpxU16, kIntegerConds, {kNone, 184}},
    {VCmpI32, kIntegerConds, {128, 192}},       {VCmpxI32, kIntegerConds, {144, 208}},
    {VCmpU32, kIntegerConds, {192, 200}},       {VCmpxU32, kIntegerConds, {208, 216}},
    {VCmpI64, kIntegerConds, {160, 224}},       {VCmpxI64, kIntegerConds, {176, 240}},
    {VCmpU64, kIntegerConds, {224, 232}},       {VCmpxU64, kIntegerConds, {240, 248}},
    {VCmpClassF16, kNoCond, {kNone, 20}},       {VCmpxClassF16, kNoCond, {kNone, 21}},
    {VCmpClassF32, kNoCond, {136, 16}},         {VCmpxClassF32, kNoCond, {152, 17}},
    {VCmpClassF64, kNoCond, {168, 18}},         {VCmpxClassF64, kNoCond, {184, 19}},
    {SCmpI32, kScalarConds, {0, 0}},            {SCmpU32, kScalarConds, {6, 6}},
    {SCmpselI32, kScalarConds, {0, 0}},         {SCmpselU32, kScalarConds, {6, 6}},
    {SCmpselI32B64, kScalarConds, {0, 0}},      {SCmpselU32B64, kScalarConds, {6, 6}},
};
// clang-format on

constexpr HwOp kScalarCompareCount = 12;

// The conditions of a family in the order of their numbers, and the place of each one's mirror image.
struct CondNames {
    std::span<const char* const> names;
    std::span<const uint8_t> mirrors;
};

constexpr const char* kFloatCondNames[] = {"f", "lt",  "eq",  "le",  "gt",  "lg",  "ge",  "o",
                                           "u", "nge", "nlg", "ngt", "nle", "neq", "nlt", "tru"};
// The mirror is the condition that holds after the operands trade places, not the opposite one:
// "lt" (1) pairs with "gt" (4), "nge" (9) with "nle" (12), and "eq" (2) is its own mirror. Entries
// must stay in step with the names above.
constexpr uint8_t kFloatCondMirrors[] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr const char* kIntegerCondNames[] = {"f", "lt", "eq", "le", "gt", "ne", "ge", "t"};
constexpr uint8_t kIntegerCondMirrors[] = {0, 4, 2, 6, 1, 5, 3, 7};

// The table holds the compares that have conditions and a mirror image for each.
bool InVopcTable(const CompareFamily& family) {
    // Class tests drop out through kNoCond and scalar compares through their kind. The four 16-bit
    // integer families named here are left out too, although CompareHwOpcode still gives their
    // numbers.
    return OpInfo(family.op).kind == McKind::Vopx && &family.offsets != &kNoCond &&
           !IsOneOf(family.op, VCmpI16, VCmpU16, VCmpxI16, VCmpxU16);
}

CondNames CondNamesOf(const CompareFamily& family) {
    if (&family.offsets == &kFloatConds) {
        return {kFloatCondNames, kFloatCondMirrors};
    }
    return {kIntegerCondNames, kIntegerCondMirrors};
}

const CompareFamily* FindCompareFamily(McOp op) {
    for (const CompareFamily& family : kCompareFamilies) {
        if (family.op == op) {
            return &family;
        }
    }
    return nullptr;
}

struct AtomicRow {
    McAtomicOp atomicOp;
    McDataType type;   // Bits: any.
    int16_t image[2];  // By layout.
    // Used for flat atomics as well.
    int16_t buffer[2];
    // One number for both layouts.
    int16_t ds;
};

// clang-format off
constexpr AtomicRow kAtomics[] = {
    {McAtomicOp::Max,             McDataType::Signed,   {22, 22},    {55, 70},    6},
    {McAtomicOp::Max,             McDataType::Unsigned, {23, 23},    {56, 71},    8},
    {McAtomicOp::Max,             McDataType::Float,    {31, kNone}, {64, kNone}, 19},
    {McAtomicOp::Min,             McDataType::Signed,   {20, 20},    {53, 68},    5},
    {McAtomicOp::Min,             McDataType::Unsigned, {21, 21},    {54, 69},    7},
    {McAtomicOp::Min,             McDataType::Float,    {30, kNone}, {63, kNone}, 18},
    {McAtomicOp::Add,             McDataType::Bits,     {17, 18},    {50, 66},    0},
    {McAtomicOp::Decrement,       McDataType::Bits,     {28, 28},    {61, 76},    4},
    {McAtomicOp::Increment,       McDataType::Bits,     {27, 27},    {60, 75},    3},
    {McAtomicOp::ReverseSubtract, McDataType::Bits,     {19, kNone}, {52, kNone}, 2},
    {McAtomicOp::Subtract,        McDataType::Bits,     {18, 19},    {51, 67},    1},
    {McAtomicOp::Swap,            McDataType::Bits,     {15, 16},    {48, 64},    13},
    {McAtomicOp::And,             McDataType::Bits,     {24, 24},    {57, 72},    9},
    {McAtomicOp::Or,              McDataType::Bits,     {25, 25},    {58, 73},    10},
    {McAtomicOp::Xor,             McDataType::Bits,     {26, 26},    {59, 74},    11},
};
// clang-format on

constexpr HwOp kWideBufferAtomic = 32;
// These three are added to a row's `ds` number.
constexpr HwOp kReturningDsAtomic = 32;
constexpr HwOp kWideDsAtomic = 64;
constexpr HwOp kSrc2DsAtomic = 128;

const AtomicRow* FindAtomic(McAtomicOp atomicOp, McDataType type) {
    for (const AtomicRow& row : kAtomics) {
        // A Bits row accepts whatever type is asked for, but the reverse does not hold: Max or Min
        // asked for with Bits finds no row, because the signedness would be unknown.
        if (row.atomicOp == atomicOp && (row.type == type || row.type == McDataType::Bits)) {
            return &row;
        }
    }
    return nullptr;
}

HwOp DsAtomicOpcode(const AtomicRow& row, const McOpInfo& info, bool returnsValue) {
    // A swap has a number only in its returning form.
    if (row.atomicOp == McAtomicOp::Swap && !returnsValue) {
        return kNone;
    }
    // The range test relies on the src2 opcodes standing together in McOp, between these two.
    bool src2 = info.opcode >= DsAtomicSrc2F32 && info.opcode <= DsAtomicSrc2U64;
    // A returning 8-byte signed maximum is 6 + 64 + 32 = 102. Returning takes precedence over
    // src2, so the two distances are never added together.
    return row.ds + (info.dstSize == 8 ? kWideDsAtomic : 0) +
           (returnsValue ? kReturningDsAtomic
            : src2       ? kSrc2DsAtomic
                         : 0);
}

// The distance from the samples and gathers that can take a further address component to those that take it.
struct SampleStep {
    HwOp distance;
    // The opcode numbers that can take this component, counted after the earlier steps have been
    // applied.
    std::span<const uint8_t> from;
};

constexpr uint8_t kTakeOffset[] = {32, 34, 36, 39, 64, 68, 71};
constexpr uint8_t kTakeBias[] = {32, 48, 64, 80};
constexpr uint8_t kTakeCompare[] = {32, 34, 36, 37, 39, 48, 50, 52, 53, 55, 64, 71, 80, 87};
constexpr uint8_t kTakeClamp[] = {32, 34, 37, 40, 42, 45, 48, 50, 53, 56, 58, 61, 64, 69, 72, 80, 85, 88};

// An unwanted component leaves the number alone. A wanted one that the number cannot take gives
// kNone, so an unsupported combination is reported and not rounded to a near one.
HwOp TakeStep(HwOp number, bool wanted, SampleStep step) {
    if (!wanted) {
        return number;
    }
    for (HwOp from : step.from) {
        if (from == number) {
            return number + step.distance;
        }
    }
    return kNone;
}

}  // namespace

HwOp CompareHwOpcode(McGeneration generation, McOp op, McCond cond) {
    const CompareFamily* family = FindCompareFamily(op);
    if (!family || ToUnderlying(cond) >= kMcCondCount) {
        return kNone;
    }
    // On layout B, VCmpF32 has base 64, so the third condition, with offset 13, gives 77.
    return Offset(family->base[ToUnderlying(LayoutOf(generation))], family->offsets[ToUnderlying(cond)]);
}

// The number of the compare that gives the same result with its operands exchanged; kNone for a
// family outside the table.
HwOp SwappedCompareHwOpcode(McGeneration generation, McOp op, McCond cond) {
    const CompareFamily* family = FindCompareFamily(op);
    if (!family || !InVopcTable(*family)) {
        return kNone;
    }
    return CompareHwOpcode(generation, op, MirroredCond(cond));
}

CompareTableEntry VopcEntry(McGeneration generation, HwOp number) {
    for (const CompareFamily& family : kCompareFamilies) {
        HwOp base = family.base[ToUnderlying(LayoutOf(generation))];
        // A missing base must be skipped before the range test below uses it as a number.
        if (!InVopcTable(family) || base == kNone) {
            continue;
        }
        CondNames conds = CondNamesOf(family);
        // A family covers as many numbers as it has names, 16 for float and 8 for integer. On
        // layout B, 65 falls in the family at 64: place 1 is "lt", and its mirror is 64 + 4 = 68.
        if (number < base || number >= base + static_cast<HwOp>(conds.names.size())) {
            continue;
        }
        // "v_cmp_f32" becomes "v_cmp_lt_f32".
        std::string_view name = Mnemonic(family.op);
        size_t typeStart = name.rfind('_');
        HwOp place = number - base;
        return {.opcode = number,
                .swapped = base + conds.mirrors[place],
                .mnemonic = std::string(name.substr(0, typeStart + 1)) + conds.names[place] +
                            std::string(name.substr(typeStart))};
    }
    // The number belongs to no family in the table.
    return {};
}

HwOp SopcToSopkOpcode(McGeneration generation, HwOp compare) {
    // The Sopk compares keep the order of the Sopc ones, moved up by 3 on layout A and by 2 on B:
    // compare 6 becomes 9 or 8. Numbers from 12 up have no such form.
    return compare < kScalarCompareCount ? Offset(LayoutOf(generation) == McLayout::A ? 3 : 2, compare) : kNone;
}

HwOp AtomicHwOpcode(McGeneration generation, McOp op, McAtomicOp atomicOp, bool returnsValue) {
    const McOpInfo& info = OpInfo(op);
    // Without an operation to select, the opcode has a number of its own.
    if (atomicOp == McAtomicOp::None) {
        return HwOpcode(generation, op);
    }
    const AtomicRow* row = FindAtomic(atomicOp, info.dstType);
    if (!row || !info.availableOn.Contains(generation)) {
        return kNone;
    }
    // Must come before the steps below, which are about image, buffer and flat atomics; the Gen13
    // limit on ReverseSubtract does not apply here.
    if (info.kind == McKind::DsAtomic) {
        return DsAtomicOpcode(*row, info, returnsValue);
    }
    // The table goes by layout and layout A also covers Gen14, so this limit to Gen13 needs its
    // own test.
    if (atomicOp == McAtomicOp::ReverseSubtract && generation != McGeneration::Gen13) {
        return kNone;
    }
    uint32_t layout = ToUnderlying(LayoutOf(generation));
    switch (info.kind) {
    case McKind::ImageAtomic: return row->image[layout];  // Its width is told by the channel mask.
    case McKind::BufferAtomic:
    // An 8-byte add on layout B is 66 + 32 = 98.
    case McKind::FlatAtomic: return Offset(row->buffer[layout], info.dstSize == 8 ? kWideBufferAtomic : 0);
    default: return kNone;
    }
}

HwOp SampleHwOpcode(McGeneration generation, McOp op, McSampleVariant variant) {
    HwOp number = HwOpcode(generation, op);
    if (op == ImageSampleCd) {
        // Here the components are plain binary digits: all three add 4 + 2 + 1 = 7. Bias has no
        // digit.
        return variant.bias ? kNone : number + 4 * variant.texelOffset + 2 * variant.compare + variant.clamp;
    }
    // The order of the steps matters, since each list holds numbers that the steps before it have
    // produced. From 32, the offset gives 48, bias 53, compare 61 and clamp 62.
    number = TakeStep(number, variant.texelOffset, {16, kTakeOffset});
    number = TakeStep(number, variant.bias, {5, kTakeBias});
    number = TakeStep(number, variant.compare, {8, kTakeCompare});
    return TakeStep(number, variant.clamp, {1, kTakeClamp});
}

HwOp SmemHwOpcode(McGeneration generation, McOp op, uint32_t bytes) {
    // Sizes must be powers of two from 4 bytes up, so 12 gives kNone.
    if (bytes < 4 || !std::has_single_bit(bytes) || !OpInfo(op).availableOn.Contains(generation)) {
        return kNone;
    }
    // The base-2 logarithm of the dword count: 16 bytes are 4 dwords, step 2, which makes a load
    // 2, a buffer load 10 and a buffer store 26. Loads end at 64 bytes, stores at 16.
    HwOp sizeStep = std::countr_zero(bytes / 4);
    switch (op) {
    case SLoadDwordx: return bytes <= 64 ? sizeStep : kNone;
    case SBufferLoadDwordx: return bytes <= 64 ? 8 + sizeStep : kNone;
    case SBufferStoreDwordx: return bytes <= 16 ? 24 + sizeStep : kNone;
    default: return kNone;
    }
}

}  // namespace yub::sc
