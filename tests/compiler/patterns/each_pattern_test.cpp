// Every pattern against the simulated GPU: its source instructions, built from its row with edge values in every lane,
// run as they are and again after the peephole pass with a library of that one pattern. The results must agree bit for
// bit; the rewrite must happen whenever the pattern's Check accepts, and nothing may change where it refuses.

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <random>

#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "sim/gpu/alu/float_mode.h"
#include "sim/gpu/isa/decoder.h"
#include "sim/gpu/timing/timed_simd.h"
#include "tests/compiler/mcpasses/expand/expand_fixture.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::test {
namespace {

constexpr int32_t kResultReg = 12;

const std::vector<uint32_t> kInt32Edges = {0,       1,        0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFF,
                                           0x10000, 0xFFFFFF, 0x1000000,  31,         32,         33,
                                           63,      64,       0x12345678, 0xFF800001};
const std::vector<uint32_t> kFloat32Edges = {0,          0x80000000, 0x3F800000, 0xBF800000, 0x7F800000, 0xFF800000,
                                             0x7FC00000, 0xFFC00001, 0x7FA00000, 0x00000001, 0x807FFFFF, 0x4B000000,
                                             0xCB000001, 0x3FC00000, 0x7F7FFFFF, 0x40490FDB};
const std::vector<uint32_t> kFloat16Edges = {0,      0x8000, 0x3C00, 0xBC00, 0x7C00, 0xFC00, 0x7E00,
                                             0x7D00, 0x0001, 0x83FF, 0x7BFF, 0x3E00, 0x4248, 0xFFFF0001};
const std::vector<uint64_t> kFloat64Edges = {0,
                                             uint64_t{1} << 63,
                                             0x3FF0000000000000,
                                             0xBFF0000000000000,
                                             0x7FF0000000000000,
                                             0xFFF0000000000000,
                                             0x7FF8000000000000,
                                             0x7FF4000000000000,
                                             1,
                                             0x800FFFFFFFFFFFFF,
                                             0x4330000000000000,
                                             0x3FF8000000000000,
                                             0x7FEFFFFFFFFFFFFF,
                                             0x400921FB54442D18};

// Mask: a lane mask, made in each lane from an input of 0 or 1.
// Address, Address64: the part of an address that a memory access or the arithmetic before it reads, in each lane.
// Resource: the descriptor of the test's buffer. Window: the data share's size limit, in m0. ScalarOffset: a scalar
// register holding a small byte offset. Scalar32, Scalar64: a value in a scalar register, the same in all lanes of an
// instance. ScalarBase: the 64-bit address of the test's buffer, raised by a value of the instance, in scalar
// registers. Float16Pair: a result of two half-precision elements. Selector: the byte selector of a permute. ToHalf: a
// float that is converted to half precision, whose edges take in a denormal of half precision.
enum class ValueClass {
    Int32,
    Int16,
    Int64,
    Float32,
    Float16,
    Float64,
    Mask,
    Float16Pair,
    Selector,
    ToHalf,
    Address,
    Address64,
    Resource,
    Window,
    ScalarOffset,
    Scalar32,
    Scalar64,
    ScalarBase,
    Zero,
};

// A scalar operation on lane masks.
bool IsMaskOp(McOp opcode) {
    const std::string_view name = OpInfo(opcode).mnemonic;
    if (!name.starts_with("s_") || !name.ends_with("_b64")) {
        return false;
    }
    for (const std::string_view op : {"s_and_", "s_or_", "s_xor_", "s_andn2_", "s_orn2_", "s_not_", "s_nand_", "s_nor_",
                                      "s_xnor_", "s_mov_", "s_cselect_"}) {
        if (name.starts_with(op)) {
            return true;
        }
    }
    return false;
}

bool IsMemoryKind(McKind kind) {
    return McBufferInst::Covers(kind) || McDsInst::Covers(kind) || McSmemInst::Covers(kind);
}

bool IsScalarClass(ValueClass value) {
    return value == ValueClass::Scalar32 || value == ValueClass::Scalar64 || value == ValueClass::ScalarBase;
}

// The value of a source of a memory access.
ValueClass MemoryClassOf(McOp opcode, uint32_t src, const FieldRows& fields) {
    const McOpInfo& row = OpInfo(opcode);
    if (McBufferInst::Covers(row.kind)) {
        // An index and an offset, or a 64-bit address; an index alone is one dword. A new access has an offset.
        const auto has = [&](McField field, bool otherwise) {
            const auto f = std::ranges::find(fields, field, &FieldRow::field);
            return f == fields.end() ? otherwise : f->value != 0;
        };
        const bool wide =
            has(McField::Addr64, false) || (has(McField::IndexEnable, false) && has(McField::OffsetEnable, true));
        const int resource = row.kind == McKind::BufferLoad || row.kind == McKind::TbufferLoad ? 2 : 3;
        return src == 0                                ? (wide ? ValueClass::Address64 : ValueClass::Address)
               : src == McBufferInst::kScalarOffsetSrc ? ValueClass::ScalarOffset
               : static_cast<int>(src) == resource     ? ValueClass::Resource
               : static_cast<int>(src) > resource      ? ValueClass::Zero
               : row.SrcWidth(src) == 8                ? ValueClass::Int64
                                                       : ValueClass::Int32;
    }
    if (McDsInst::Covers(row.kind)) {
        return src == 0                 ? ValueClass::Address
               : row.SrcWidth(src) == 0 ? ValueClass::Window
               : row.SrcWidth(src) == 8 ? ValueClass::Int64
                                        : ValueClass::Int32;
    }
    // Scalar memory: a descriptor or a base address, then an offset.
    if (src == 0) {
        return opcode == McOp::SBufferLoadDwordx ? ValueClass::Resource : ValueClass::ScalarBase;
    }
    return ValueClass::Scalar32;
}

ValueClass ClassOf(McOp opcode, uint32_t src) {
    const McOpInfo& row = OpInfo(opcode);
    const uint32_t width = row.SrcWidth(src);
    if (row.kind == McKind::VCarry && src == 2) {
        return ValueClass::Mask;
    }
    if (opcode == McOp::VPermB32 && src == 2) {
        return ValueClass::Selector;
    }
    if (opcode == McOp::VCndmaskB32) {
        // Its values are read as the compare that takes the result reads them.
        return src == 0 ? ValueClass::Mask : ValueClass::Float32;
    }
    if (row.srcType == McDataType::Float && width == 4 && row.FloatDstSize() == 2) {
        return ValueClass::ToHalf;
    }
    if (row.srcType == McDataType::Float) {
        return width == 8 ? ValueClass::Float64 : width == 2 ? ValueClass::Float16 : ValueClass::Float32;
    }
    if (IsMaskOp(opcode)) {
        return ValueClass::Mask;
    }
    if (std::string_view(row.mnemonic).starts_with("s_")) {
        return width == 8 ? ValueClass::Scalar64 : ValueClass::Scalar32;
    }
    return width == 8 ? ValueClass::Int64 : width == 2 ? ValueClass::Int16 : ValueClass::Int32;
}

const std::vector<uint64_t> kInt64Edges = {0,          1,           ~uint64_t{0}, uint64_t{1} << 63, ~uint64_t{0} >> 1,
                                           0xFFFFFFFF, 0x100000000, 0x80000000,   0xFFFFFFFF80000000};
// Addresses and the constants added to them: in and out of the buffer, about the ends of the offset fields, and
// negative ones.
const std::vector<uint64_t> kAddressEdges = {0,
                                             4,
                                             16,
                                             4092,
                                             4095,
                                             4096,
                                             0xFFFF,
                                             0xFFFFFFFF,
                                             0xFFFFFFF0,
                                             0x7FFFFFFC,
                                             0x80000000,
                                             0x100000004,
                                             0xFFFFFFFFFFFFFFF0};
const std::vector<uint64_t> kAddress64Edges = {0, 4, 16, 4092, 4096, 0x8000};
// Raises of the scalar base address, which stays inside the buffer's pages.
const std::vector<uint64_t> kScalarBaseEdges = {0, 16, 64, 4096};

// Selectors that move halves, of one source or both, and a few that move single bytes or fill them; a selector takes
// the edges of any other word too.
const std::vector<uint64_t> kSelectorEdges = {0x01000100,
                                              0x05040504,
                                              0x01000504,
                                              0x05040100,
                                              0x00010100,
                                              0x03020302,
                                              0x07060706,
                                              0x03020706,
                                              0x07060302,
                                              0x03020100,
                                              0x07060504,
                                              0x0C0C0100,
                                              0x01000504 | 0x08000000,
                                              0x0D0C0B0A};

std::vector<uint64_t> EdgesOf(ValueClass value) {
    switch (value) {
    case ValueClass::Selector: {
        std::vector<uint64_t> edges(kInt32Edges.begin(), kInt32Edges.end());
        edges.insert(edges.end(), kSelectorEdges.begin(), kSelectorEdges.end());
        return edges;
    }
    case ValueClass::ToHalf: {
        std::vector<uint64_t> edges(kFloat32Edges.begin(), kFloat32Edges.end());
        edges.push_back(0x38000000);
        return edges;
    }
    case ValueClass::Address: return kAddressEdges;
    case ValueClass::Address64: return kAddress64Edges;
    case ValueClass::ScalarBase: return kScalarBaseEdges;
    case ValueClass::Scalar32: return {0, 1, 4, 16, 0xFFFFFFFF, 0xFFFFFFF0, 0x80000000, 4096};
    case ValueClass::Scalar64: return {0, 16, 0xFFFFFFFF, 0x100000000, 0xFFFFFFFFFFFFFFF0};
    case ValueClass::Resource:
    case ValueClass::Window:
    case ValueClass::ScalarOffset: return {0};
    case ValueClass::Float64: return kFloat64Edges;
    case ValueClass::Int64: return kInt64Edges;
    case ValueClass::Mask: return {0, 1};
    case ValueClass::Float32: return {kFloat32Edges.begin(), kFloat32Edges.end()};
    case ValueClass::Float16: return {kFloat16Edges.begin(), kFloat16Edges.end()};
    default: return {kInt32Edges.begin(), kInt32Edges.end()};
    }
}

// A few of the edge values, for patterns with several constants, whose combinations would be too many.
std::vector<uint64_t> FewEdgesOf(ValueClass value) {
    switch (value) {
    case ValueClass::Float32:
        return {0, 0x80000000, 0x3F800000, 0xBF800000, 0x7FC00000, 0x00000001, 0x7F800000, 0x40490FDB};
    case ValueClass::Int32: return {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x3F800000};
    case ValueClass::Address: return {0, 4, 16, 4095, 4096, 0xFFFFFFFF, 0xFFFFFFF0, 0x100000004};
    default: return EdgesOf(value);
    }
}

// Constants that the Checks of some patterns look for, beside which the edge values would seldom pass them: whole-byte
// shifts, byte masks and selectors, bit masks, shift amounts that meet. Where a row has some, its immediates take them.
std::vector<uint64_t> PatternConstants(uint32_t number) {
    const std::vector<uint64_t> byteShifts = {0, 8, 16, 24, 12};
    const std::vector<uint64_t> selectors = {0x03020100, 0x00010203, 0x07060504, 0x0c050401, 0x0706090c,
                                             0x0d0c0b0a, 0x01000302, 0x06070405, 0x0c0c0100, 0x03020c0c};
    const auto join = [](std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<uint64_t> byteMasks = {0xff, 0xff00, 0xff0000, 0xff000000, 0xffff, 0xffff0000, 0xff00ff, 0xf0};
    switch (number) {
    case 198:
    case 199:
    case 200:
    case 201: return {0xff, 0x1ff, 0xffff, 0x1ffff, 0xff00ff, 0x7fff, 0xfe, 0x7f, 0xffffffff};
    case 282: return {0, 8, 16, 24, 32, 40, 48, 7};
    case 284: return {16, 24, 8, 31, 0};
    case 294: return byteMasks;
    case 295:
    case 296: return {8, 16, 24, 40, 12};
    case 297: return {24, 56, 16, 0xff, 0xff00, 0xff0000, 0xff000000, 0xffff};
    case 298: return join(byteShifts, {0x0c0c0c0c, 0x0c0c0100, 0x0c0c0504, 0x0c0c0c05, 0x0c0c0a01, 0x0c0c0b04});
    case 299:
    case 300:
    case 301:
    case 302:
    case 303:
    case 304:
    case 305:
    case 306: return join(join(byteShifts, {1, 2, 3, 32}), byteMasks);
    case 307: return join(byteShifts, {0xffff, 0xff00ff00, 0xffffffff, 0x0f0f0f0f, 0xff0000ff});
    case 308:
    case 309: return join(byteShifts, {0x07060504, 0x03020100, 0x0b0a0908, 0x05040c09, 0x08090a0b, 0x0c0d0706});
    case 310:
    case 311: return selectors;
    case 312:
    case 313: return join(selectors, {0xffff0000, 0x00ff00ff, 0x0f0f0f0f});
    case 314:
    case 315:
    case 316:
    case 317:
    case 318: return {0xff, 0xff00, 0x1ff, 0xf0, 0x1f0, 0xffff0000, 0xffff, 0x7fff, 0x0f, 0, 0xffffffff};
    case 319: return {8, 16, 0, 32, 40, 0xff, 0x1ff, 0xffff, 0x7f};
    case 320:
    case 321: return {4, 8, 0, 16, 36, 0xfffffff0, 0xffffff00, 0xff00, 0xf0, 0x0f};
    case 326: return {8, 24, 16, 25, 40, 0xff000000, 0xffff0000, 0xffffff00};
    case 327: return {0xffffffc0, 0xc07fffff, 0xffffffff, 0x12345678, 0xc1dd067c};
    case 328: return {20, 11, 12, 33, 2, 0, 31};
    // The factors that become output shifts, and some that do not.
    case 363: return {0x3f000000, 0x3f800000, 0x40000000, 0x40800000, 0x40400000, 0x7fc00000, 0x80000000};
    case 425:
    case 426:
    case 427:
    case 433:
    case 434:
    case 435:
    case 439:
    case 440:
    case 446:
    case 447:
    case 448:
    case 449:
    case 450:
    case 451: return {5, 10, 0xffffffff, 1, 7, 0, 0x80000000, 0x3f800000, 0xbf800000, 0x7fc00000, 0x40a00000};
    case 429:
    case 430:
    case 431:
    case 436:
    case 437:
    case 438: return {5, 10, 0xffff, 0xc000, 0xbc00, 0x3c00, 0, 0x8000, 0x7e00};
    case 432: return {64, 0, 65, 1, 0x3ff00000, 0x3fe00000};
    case 461: return {128, 256, 0x80000000, 0x100000100, 3, 0x400000, 0x800000};
    case 462: return {0x1000002, 3, 0xffffff, 0xffffffff};
    case 468:
    case 469: return {uint64_t{1} << 40, 3, uint64_t{3} << 32, uint64_t{1} << 33, (uint64_t{1} << 32) + 1, 0, 1};
    case 471: return {1, 0, 8, 0x80000000, 3};
    case 547: return {0, 8, 16, 24, 4};
    case 548: return {0, 8, 16, 24, 0xffff0000, 0x0000ffff, 0xff00ff00, 0xffffff00, 0x7f, 0xff};
    case 549:
    case 550:
        return join(selectors, {0x0c0c0504, 0x07060c0c, 0x0c0c0c0c, 0x0c0c0100, 0xffff0000, 0x0000ffff, 0xff00ff00, 0,
                                0x7f00ff00});
    case 551: return join(selectors, {0x0c0c0504, 0x07060c0c, 0x0c0c0c0c, 0x0c010c00, 0x050c040c, 0x0c0c0908});
    case 552: return {0x11223344, 0x5566f788, 0x0d050800, 0x0b0a0908, 0x0c0c0c0c, 0x03020100, 0x07060504, 0x80007fff};
    case 553: return join(selectors, {0x0c040100, 0, 0xff, 0x11220000, 0xffffff00, 0x0c0c0504, 0x0c050401});
    case 554: return {0, 4, 8, 16, 24, 32, 0x07060504, 0x03020100, 0x05040c0c, 0x0c0c0908, 0x0d060401, 0x04070106};
    case 555: return {0, 8, 16, 24, 32, 0x07060504, 0x03020100, 0x05040c0c, 0x0c0c0908, 0x0d060401, 0x04070106};
    case 556: return {8, 16, 24, 0, 0x05040100, 0x07060504, 0x0c0c0c0c, 0x0c050c01, 0x0c0c0908};
    case 557: return join(selectors, {0x07060504, 0x03020504, 0x0c0c0706, 0x0d0c0504, 0x09080706, 0x05040c0c});
    case 558: return selectors;
    case 559: return join(selectors, {0x07060504, 0x0c0c0c0c, 0x05040100, 0x0c0d0100});
    case 560: return join(selectors, {0x07060504, 0x03060104, 0x00010203, 0x07020500, 0x0c020100});
    case 562:
    case 563:
    case 564:
    case 565:
    case 566:
    case 567: return {32, 48, 63, 31, 64, 3, 0, 1};
    case 573: return {1, 0, 31, 32};
    case 580: return {7, 15, 3, 31};
    case 581: return {32, 48, 16, 63};
    case 582:
    case 583:
    case 584: return {0, 1, 2, 3, 4};
    case 585: return {0, 1, 3, 4};
    case 586:
    case 587: return {1, 15, 4, 11, 0, 16};
    case 588:
    case 589:
    case 590: return {1, 15, 0, 16, 3};
    case 591:
    case 592: return {1, 3, 5, 31, 0, 32};
    case 600:
    case 601:
    case 602: return {8, 16, 40, 7, 9, 0xff, 0xffff, 0xfe, 0x1ff, 0xff00, 0xffffffff000000ffull};
    default: return {};
    }
}

uint32_t DwordsOf(ValueClass value) {
    switch (value) {
    case ValueClass::Float64:
    case ValueClass::Int64:
    case ValueClass::Address64:
    case ValueClass::Scalar64:
    case ValueClass::ScalarBase: return 2;
    case ValueClass::Resource: return 4;
    default: return 1;
    }
}

bool IsCompare(McOp opcode) {
    return OpInfo(opcode).kind == McKind::Vopx;
}

// A scalar compare, or compare-select, which holds its condition as a vector compare does.
bool IsScalarCompare(McOp opcode) {
    return OpInfo(opcode).kind == McKind::Sopc;
}

// The conditions that a compare of the opcode can have.
std::vector<McCond> CondsOf(McOp opcode) {
    std::vector<McCond> conds;
    const uint32_t last = OpInfo(opcode).srcType == McDataType::Float ? kMcCondCount - 1 : 6;
    for (uint32_t c = 1; c <= last; ++c) {
        conds.push_back(static_cast<McCond>(c));
    }
    return conds;
}

bool RelaxesCond(const SrcNodeRow& node) {
    return node.relaxed.Has(McField::Condition);
}

// One free operand of the pattern: where it is first read, and whether this build makes it a constant.
struct Free {
    std::string name;
    ValueClass value;
    bool immediate;
    uint32_t firstReg = 0;
    uint32_t dwords = 1;
    uint32_t firstSgpr = 0;
    bool scalar = false;        // First read by a scalar-unit instruction.
    bool inVectorRegs = false;  // A scalar value that is copied to vector registers before it is read.
};

// Made by the program itself: the buffer's descriptor, the data share's limit, a scalar offset, a zero.
bool IsFixedClass(ValueClass value) {
    return value == ValueClass::Resource || value == ValueClass::Window || value == ValueClass::ScalarOffset ||
           value == ValueClass::Zero;
}

// Its value comes with the instance, not with the lane.
bool PerInstance(const Free& f) {
    return f.immediate || IsScalarClass(f.value);
}

// In vector registers, a value per lane.
bool InLanes(const Free& f) {
    return !PerInstance(f) && !IsFixedClass(f.value);
}

struct Instance {
    uint32_t alt;
    int constantOperand;  // The free operand that is a constant in this build; -1 for none.
    uint64_t constant;
    DenormMode mode;                  // Of every float instruction; Unset keeps what the compile gives.
    McCond cond = McCond::Never;      // Of the compares whose condition the row leaves open.
    std::vector<uint64_t> constants;  // Of the row's constant operands in order, when they differ; else `constant`.
    bool ballot = false;              // The root's lane mask is read as a number, in a wave with idle lanes.
    McRounding round = McRounding::NearestEven;  // Of the float instructions whose nodes leave the rounding open.
    bool narrow = false;   // The 32-bit inputs in lanes are masked to 14 bits first, which the Checks know.
    uint32_t offset0 = 0;  // Of a memory root whose row leaves its offsets open.
    uint32_t offset1 = 0;
    uint32_t offsetStep = 0;  // Added to offset0 for each buffer access of the row after the first.
    bool uniform = false;     // The values in lanes are those of the first lane, which the divergence analysis sees.
    bool glc = false;         // Of a memory root whose row leaves it open.
    uint32_t stride = 0;      // Of the buffer's elements, in its descriptor; and in the root where `strideKnown`.
    bool strideKnown = false;
};

// The first row whose roots that make lane masks out of compares are read lane by lane, and whole with idle lanes.
constexpr uint32_t kFirstMaskRootRow = 140;

constexpr size_t kWaveLanes = 64;

// Lanes that are idle in the waves that read a lane mask as a number.
constexpr sim::LaneMask kPartialExec = 0x00FF00FF0F0F3355;

std::string_view NameOf(std::string_view text) {
    while (!text.empty() && (text.back() == '?' || text.back() == '*')) {
        text.remove_suffix(1);
    }
    text = text.substr(0, text.find('['));
    return text.substr(0, text.find(':'));
}

// The bytes that a source reads of its operand, as x[o:s] or a[+o:s] give them: none where it reads it whole.
std::optional<std::pair<uint32_t, uint32_t>> SliceOf(std::string_view text) {
    const size_t bracket = text.find('[');
    if (bracket == std::string_view::npos) {
        return std::nullopt;
    }
    std::string slice(text.substr(bracket + 1, text.find(']') - bracket - 1));
    if (slice.starts_with('+')) {
        slice.erase(0, 1);
    }
    const size_t colon = slice.find(':');
    return std::pair{static_cast<uint32_t>(std::stoul(slice.substr(0, colon), nullptr, 0)),
                     static_cast<uint32_t>(std::stoul(slice.substr(colon + 1), nullptr, 0))};
}

bool IsLiteral(std::string_view name) {
    return name.starts_with("0x") || (name[0] >= '0' && name[0] <= '9');
}

uint32_t CountOps(const std::array<McOp, kMaxPatternOps>& ops) {
    uint32_t n = 0;
    while (n < ops.size() && ops[n] != McOp::ScOpUnknown) {
        ++n;
    }
    return n;
}

McOp OpcodeOf(const SrcNodeRow& node, uint32_t alt) {
    return node.ops[std::min(alt, CountOps(node.ops) - 1)];
}

// sN: the result of source node N.
bool IsNodeResult(std::string_view name) {
    return name.size() >= 2 && name[0] == 's' &&
           std::ranges::all_of(name.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

uint32_t NodeOf(std::string_view name) {
    return static_cast<uint32_t>(std::stoul(std::string(name.substr(1))));
}

// The nodes whose results go into an address: read as the address of a memory access, or by such a node.
std::vector<bool> AddressNodes(const PatternRow& row, uint32_t alt) {
    std::vector<bool> address(row.numSrc, false);
    for (int32_t m = row.numSrc - 1; m >= 0; --m) {
        const SrcNodeRow& node = row.src[m];
        const bool memory = IsMemoryKind(OpInfo(OpcodeOf(node, alt)).kind);
        for (uint32_t i = 0; i < kMaxPatternSrcs && !node.srcs[i].empty(); ++i) {
            const std::string_view name = NameOf(node.srcs[i]);
            if (IsNodeResult(name) && ((memory && i == 0) || (!memory && address[m]))) {
                address[NodeOf(name)] = true;
            }
        }
    }
    return address;
}

bool AsksForUniformValues(uint32_t number);

// The free operands of a row in order of appearance.
std::vector<Free> FreeOperands(const PatternRow& row, uint32_t alt) {
    std::vector<Free> free;
    const std::vector<bool> address = AddressNodes(row, alt);
    for (uint32_t n = 0; n < row.numSrc; ++n) {
        const SrcNodeRow& node = row.src[n];
        const McOp opcode = OpcodeOf(node, alt);
        const McOpInfo& info = OpInfo(opcode);
        const bool memory = IsMemoryKind(info.kind);
        for (uint32_t i = 0; i < kMaxPatternSrcs && !node.srcs[i].empty(); ++i) {
            const std::string_view name = NameOf(node.srcs[i]);
            if (IsLiteral(name) || IsNodeResult(name) ||
                std::ranges::any_of(free, [&](const Free& f) { return f.name == name; })) {
                continue;
            }
            const bool isConstant = name.starts_with('#') || node.srcs[i].find(":32") != std::string_view::npos;
            ValueClass value = memory ? MemoryClassOf(opcode, i, node.fields) : ClassOf(opcode, i);
            uint32_t dwords = DwordsOf(value);
            if (memory && (value == ValueClass::Int32 || value == ValueClass::Int64)) {
                // Stored data, of the access's width.
                dwords = std::max(1u, info.SrcWidth(i) / 4);
            }
            if (address[n] && !IsScalarClass(value) && value != ValueClass::Mask) {
                value = isConstant || dwords == 1 ? ValueClass::Address : ValueClass::Address64;
            } else if (address[n] && value == ValueClass::Scalar64) {
                value = ValueClass::ScalarBase;
            }
            if (node.srcs[i].find(":10") != std::string_view::npos) {
                value = info.SrcWidth(i) == 8 ? ValueClass::Scalar64 : ValueClass::Scalar32;
            }
            if (isConstant && IsScalarClass(value)) {
                value = info.SrcWidth(i) == 8 ? ValueClass::Int64 : ValueClass::Int32;
                if (address[n]) {
                    value = ValueClass::Address;
                }
            }
            // A value in lanes that a scalar-unit instruction reads, or of a scalar register kind, is given as a
            // scalar.
            const bool scalarUnit = std::string_view(info.mnemonic).starts_with("s_") && value != ValueClass::Mask;
            const std::string_view kinds = node.srcs[i].substr(std::min(node.srcs[i].find(':'), node.srcs[i].size()));
            const bool scalarKind = kinds.starts_with(":2");
            const bool scalar =
                !memory && !IsScalarClass(value) && !IsFixedClass(value) && (scalarUnit || (scalarKind && dwords == 1));
            // The address of a flat load that the row asks to be the same in every lane: one into the buffer, in vector
            // registers.
            const bool flatAddress = info.kind == McKind::FlatLoad && i == 0 && AsksForUniformValues(row.number);
            if (flatAddress) {
                value = ValueClass::ScalarBase;
                dwords = 2;
            }
            free.push_back(
                {std::string(name), value, isConstant, 0, IsFixedClass(value) ? 0 : dwords, 0, scalar, flatAddress});
        }
    }
    // An operand that the replacement reads in a scalar-unit instruction is given as a scalar, so that the pattern
    // can move the work to the scalar unit.
    for (uint32_t n = 0; n < row.numDst; ++n) {
        const DstNodeRow& node = row.dst[n];
        const McOpInfo& info = OpInfo(node.ops[std::min(alt, CountOps(node.ops) - 1)]);
        if (!std::string_view(info.mnemonic).starts_with("s_") || IsMemoryKind(info.kind)) {
            continue;
        }
        for (uint32_t i = 0; i < kMaxPatternSrcs && !node.srcs[i].empty(); ++i) {
            // A two-dword operand only where the operation reads it whole.
            const uint32_t dwords = info.SrcWidth(i) == 8 ? 2 : 1;
            for (Free& f : free) {
                if (f.name == NameOf(node.srcs[i]) && f.dwords == dwords && f.value != ValueClass::Mask && InLanes(f)) {
                    f.scalar = true;
                }
            }
        }
    }
    return free;
}

struct Outcome {
    std::vector<std::vector<uint32_t>> results;
    std::vector<bool> faulted;  // The case's wave met a fault of the simulated GPU.
    // The cases of each wave that ran: a program run after another takes the same, so that what stores leave in
    // memory compares wave by wave.
    std::vector<std::vector<size_t>> waves;
    // The program that ran: a run depends on nothing else beside the instance and the cases.
    std::vector<uint32_t> code;
    uint32_t floatMode = 0;
    uint32_t fired = 0;
    uint32_t accepted = 0;
    bool unchanged = true;
    bool rootGone = false;
    // Of the first wave that ran: the instructions it executed, and the cycles that the timing model gives a
    // dispatch of it.
    uint64_t executed = 0;
    uint64_t cycles = 0;
};

// The buffer that memory accesses reach, and how many of its bytes the descriptor admits.
constexpr uint32_t kBufferBytes = 0x4000;
constexpr uint32_t kBufferMapped = 0x6000;
// Where the scalar registers of the instance's scalar values begin.
constexpr uint32_t kFirstScalarInput = 8;
constexpr uint32_t kScalarOffsetReg = 4;
constexpr uint32_t kScalarOffset = 4;

// The rows whose Checks ask that flat addresses have a zero upper half: their buffer lies below 4 GiB.
bool ZeroUpperFlatAddresses(uint32_t number) {
    return number == 219;
}
constexpr uint64_t kLowBufferAddress = 0x4000'0000;

uint32_t FillWord(uint32_t index) {
    return 0x9E3779B9u * (index + 1) ^ (index << 7);
}

// A hash of the bytes of `now` that differ from `before`, block by block, each with its place, from `seed`.
uint32_t ChangedBytesDigest(std::span<const std::byte> now, const std::byte* before, uint32_t seed) {
    constexpr size_t kBlock = 256;
    uint64_t hash = 0xCBF29CE484222325 ^ seed;
    const auto mix = [&](uint64_t word) {
        hash = (hash ^ word) * 0x100000001B3;
        hash ^= hash >> 29;
    };
    for (size_t at = 0; at < now.size(); at += kBlock) {
        const size_t size = std::min(kBlock, now.size() - at);
        if (std::memcmp(now.data() + at, before + at, size) == 0) {
            continue;
        }
        mix(at);
        for (size_t i = 0; i < size; i += sizeof(uint64_t)) {
            uint64_t word = 0;
            std::memcpy(&word, now.data() + at + i, std::min(sizeof(word), size - i));
            mix(word);
        }
    }
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

bool ReadsLanes(const PatternRow& row) {
    return row.src[row.numSrc - 1].ops[0] == McOp::VReceivelaneB32;
}

class PatternProgram {
public:
    PatternProgram(const PatternRow& row, uint32_t generation, const Instance& instance, bool gated)
        : row_(row),
          instance_(instance),
          // A read of another lane gets the selects that stand for its fallback as the early expansion makes them.
          program_(generation, {.early = ReadsLanes(row), .legalise = true, .floatModes = true}) {
        program_.compiler.GetLayout().flatAddressesZeroUpper = ZeroUpperFlatAddresses(row.number);
        if (gated) {
            program_.compiler.SetEnabledFlag(Option::AllowNonIeee);
        } else {
            program_.compiler.ClearEnabledFlag(Option::AllowNonIeee);
        }
        free_ = FreeOperands(row, instance.alt);
        uint32_t reg = 0;
        uint32_t sgpr = kFirstScalarInput;
        for (Free& f : free_) {
            if (InLanes(f) && static_cast<int>(&f - free_.data()) != instance.constantOperand) {
                f.firstReg = reg;
                reg += f.dwords;
            } else if (IsScalarClass(f.value) && !f.immediate) {
                sgpr = (sgpr + f.dwords - 1) / f.dwords * f.dwords;
                f.firstSgpr = sgpr;
                sgpr += f.dwords;
            }
        }
        inputDwords_ = reg;
        scalarEnd_ = sgpr;
    }

    // The value of the instance for a free operand that takes one.
    uint64_t InstanceValue(size_t f, size_t& nextConstant) const {
        return PerInstance(free_[f]) && nextConstant < instance_.constants.size() ? instance_.constants[nextConstant++]
                                                                                  : instance_.constant;
    }

    // False when the alternative cannot be built on this generation.
    bool Emit() {
        ExpandedProgram& p = program_;
        std::map<std::string, McValue> values;
        size_t nextConstant = 0;
        for (size_t f = 0; f < free_.size(); ++f) {
            const Free& operand = free_[f];
            const bool constant = static_cast<int>(f) == instance_.constantOperand || operand.immediate;
            if (constant) {
                const uint64_t bits = InstanceValue(f, nextConstant);
                values[operand.name] =
                    operand.dwords == 2 ? McValue::Imm64(bits) : McValue(static_cast<uint32_t>(bits));
            } else if (IsScalarClass(operand.value)) {
                const uint64_t bits = InstanceValue(f, nextConstant);
                scalarValues_.emplace_back(operand.firstSgpr, operand.value == ValueClass::ScalarBase, bits,
                                           operand.dwords);
                values[operand.name] =
                    p.b.ScalarMove(p.Input(Sgpr(static_cast<int32_t>(operand.firstSgpr), operand.dwords)));
                if (operand.inVectorRegs) {
                    std::vector<McValue> dwords;
                    for (uint32_t d = 0; d < operand.dwords; ++d) {
                        dwords.push_back(p.b.Move(values[operand.name].Dword(d)));
                    }
                    values[operand.name] = p.b.Merge(std::span(dwords));
                }
            } else if (operand.value == ValueClass::Resource) {
                values[operand.name] = p.Input(Sgpr(0, 4));
            } else if (operand.value == ValueClass::ScalarOffset) {
                values[operand.name] = p.Input(Sgpr(kScalarOffsetReg));
            } else if (operand.value == ValueClass::Zero) {
                // What the lowering puts after a descriptor.
                values[operand.name] = McValue(0u);
            } else if (operand.value == ValueClass::Window) {
                values[operand.name] = p.b.EmitTo(McDst::Fixed(McOperandKind::M0, 0, 4), McOp::SMovB32, ~0u);
            } else {
                values[operand.name] = p.Input(Vgpr(static_cast<int32_t>(operand.firstReg), operand.dwords));
                if (instance_.narrow && operand.dwords == 1 &&
                    (operand.value == ValueClass::Int32 || operand.value == ValueClass::Address)) {
                    values[operand.name] = p.b.Emit(McOp::VAndB32, values[operand.name], 0x3FFFu);
                }
                if (operand.scalar) {
                    // One value for the wave: each wave runs one case in all its lanes.
                    values[operand.name] = p.b.MoveTo(McDst::Scalar(4 * operand.dwords), values[operand.name]);
                    scalarInputs_ = true;
                }
                if (operand.value == ValueClass::Mask) {
                    values[operand.name] = p.b.EmitTo(McDst::LaneMask(), McOp::VCmpU32, values[operand.name], 0);
                    p.b.Last()->SetConditionCode(McCond::NotEqual);
                } else if (instance_.uniform) {
                    // Buffer addresses of dwords are whole dwords (a shader's raw accesses must be), and inside the
                    // buffer: a scalar load stands for the vector one only there, and where option 240 asks for range
                    // checks the patterns stay away.
                    const bool address = operand.value == ValueClass::Address || operand.value == ValueClass::Address64;
                    std::vector<McValue> dwords;
                    for (uint32_t d = 0; d < operand.dwords; ++d) {
                        McValue dword = values[operand.name].Dword(d);
                        if (address) {
                            dword = p.b.Emit(McOp::VAndB32, dword, 0xFFFCu);
                        }
                        dwords.push_back(p.b.Move(p.b.EmitTo(McDst::Scalar(), McOp::VReadfirstlaneB32, dword)));
                    }
                    values[operand.name] = dwords.size() == 1 ? dwords[0] : p.b.Merge(std::span(dwords));
                }
            }
        }
        McValue result;
        uint32_t bufferAccesses = 0;
        for (uint32_t n = 0; n < row_.numSrc; ++n) {
            const SrcNodeRow& node = row_.src[n];
            const McOp opcode = OpcodeOf(node, instance_.alt);
            if (!p.isa.IsOpcodeAvailable(opcode)) {
                return false;
            }
            const McOpInfo& row = OpInfo(opcode);
            const bool memory = IsMemoryKind(row.kind);
            if (memory && !p.isa.HasBufferAddr64() && std::ranges::any_of(node.fields, [](const FieldRow& f) {
                    return f.field == McField::Addr64 && f.value != 0;
                })) {
                // Buffer accesses from 64-bit addresses are gone from this generation.
                return false;
            }
            std::vector<McValue> srcs;
            for (uint32_t i = 0; i < kMaxPatternSrcs && !node.srcs[i].empty(); ++i) {
                const std::string_view text = node.srcs[i];
                const std::string_view name = NameOf(text);
                if (text.find('?') != std::string_view::npos) {
                    // Optional sources are left out: the instruction then has none there.
                    break;
                }
                McValue value;
                if (IsLiteral(name)) {
                    const uint64_t bits = std::stoull(std::string(name), nullptr, 0);
                    value = row.SrcWidth(i) == 8 ? McValue::Imm64(bits) : McValue(static_cast<uint32_t>(bits));
                } else if (memory && !values.contains(std::string(name)) && !IsNodeResult(name)) {
                    value = McValue(0u);
                } else {
                    value = values.at(std::string(name));
                }
                if (const auto slice = SliceOf(text)) {
                    value = value.Slice(slice->first, slice->second);
                }
                if (memory && McDsInst::Covers(row.kind) && i == 0 && value.size > 4) {
                    // A data-share address is the low dword.
                    value = value.Dword(0);
                }
                // The absolute value is taken before the negation.
                if (node.absMask & (1u << i)) {
                    value = value.Abs();
                }
                if (node.negMask & (1u << i)) {
                    value = value.Neg();
                }
                srcs.push_back(value);
            }
            if (row.kind == McKind::Control || row.kind == McKind::Fence || McImageInst::Covers(row.kind) ||
                row.kind == McKind::Interp || opcode == McOp::VReadfirstlaneB32 || row.kind == McKind::DescriptorBfe ||
                IsOneOf(opcode, McOp::SCmpselI32B64, McOp::SCmpselU32B64) ||
                (IsOneOf(opcode, McOp::SCmpselI32, McOp::SCmpselU32) && srcs[0].IsImmediate() &&
                 srcs[1].IsImmediate())) {
                // Branches and kills want control flow around them, image accesses and descriptor fields memory of
                // their own, interpolations attributes, a first-lane read a scalar result, and a scalar compare-select
                // of two constants, or one between two-dword constants, has no encoding: their patterns are tested on
                // their own.
                return false;
            }
            if (McBufferInst::Covers(row.kind) && !p.isa.HasBufferAddr64() &&
                std::ranges::any_of(node.fields, [](const FieldRow& f) { return f.field == McField::Addr64; })) {
                // The early expansion has made such accesses flat before the pass runs.
                return false;
            }
            if (IsOneOf(opcode, McOp::DsSwizzleB32, McOp::DsAppend, McOp::DsConsume, McOp::DsOrderedCount,
                        McOp::DsBpermuteB32, McOp::LaneActive, McOp::VReadOtherB32)) {
                // Lane exchanges and counters, and the lane-active masks and lane moves that the lowering makes of
                // lane reads: the rows refuse all but the permute (the structural tests show it); they are not built
                // here.
                return false;
            }
            uint32_t size = 0;
            if (opcode == McOp::Merge) {
                for (const McValue& src : srcs) {
                    size += src.size;
                }
            }
            const bool laneMask = IsCompare(opcode) || IsMaskOp(opcode);
            bool scalar = std::string_view(row.mnemonic).starts_with("s_") && !laneMask;
            if (opcode == McOp::Merge) {
                // Of the unit of its sources or its reader.
                for (const McValue& src : srcs) {
                    scalar |= src.Kind() == McOperandKind::VirtualScalar;
                }
                for (uint32_t m = n + 1; m < row_.numSrc; ++m) {
                    const SrcNodeRow& reader = row_.src[m];
                    const bool reads = std::ranges::any_of(reader.srcs, [&](std::string_view text) {
                        return !text.empty() && NameOf(text) == "s" + std::to_string(n);
                    });
                    scalar |=
                        reads && std::string_view(OpInfo(OpcodeOf(reader, instance_.alt)).mnemonic).starts_with("s_");
                }
            }
            std::vector<McDst> dsts;
            if (memory) {
                // Loads, and atomics that give the old value back: of the data-share atomics, those named so and the
                // generic ones.
                const std::string_view name = row.mnemonic;
                const bool returns = !McDsInst::Covers(row.kind) || row.kind == McKind::DsRead ||
                                     name.find("_rtn_") != std::string_view::npos ||
                                     (name.starts_with("ds_atomic_") && name.find("src2") == std::string_view::npos) ||
                                     opcode == McOp::DsBpermuteB32;
                if (row.loadBytes != 0 && node.numResults != 0 && returns) {
                    dsts.push_back(McSmemInst::Covers(row.kind) ? McDst::Scalar(row.dstSize)
                                                                : McDst::Vector(row.dstSize));
                }
                writesMemory_ |= row.storeBytes != 0;
                touchesMemory_ = true;
            } else {
                dsts.push_back(laneMask ? McDst::LaneMask()
                               : scalar ? McDst::Scalar(size != 0 ? size : row.dstSize)
                                        : McDst::Vector(size));
                if (node.numResults > 1) {
                    dsts.push_back(McDst::LaneMask());
                }
            }
            McInst* inst = dsts.size() > 1    ? p.b.EmitInst(opcode, {dsts[0], dsts[1]}, std::span(srcs))
                           : dsts.size() == 1 ? p.b.EmitInst(opcode, {dsts[0]}, std::span(srcs))
                                              : p.b.EmitInst(opcode, {}, std::span(srcs));
            const McOpInfo& info = inst->Row();
            if (McVopInst* vop = inst->AsVectorAlu();
                vop && instance_.mode != DenormMode::Unset &&
                (info.dstType == McDataType::Float || (IsCompare(opcode) && info.srcType == McDataType::Float))) {
                vop->denormMode = instance_.mode;
            }
            if (McVopInst* vop = inst->AsVectorAlu();
                vop && node.relaxed.Has(McField::RoundMode) && instance_.round != McRounding::NearestEven) {
                vop->roundMode = instance_.round;
            }
            if (IsCompare(opcode) || IsScalarCompare(opcode)) {
                inst->SetConditionCode(RelaxesCond(node) ? instance_.cond : node.cond);
            }
            if (memory) {
                ApplyFieldRows(*inst, node.fields);
                SetOffsets(*inst, node, bufferAccesses);
                bufferAccesses += inst->TryAs<McBufferInst>() ? 1 : 0;
            }
            root_ = inst;
            result = inst->NumDsts() ? McValue(inst->GetDst(0)) : McValue(0u);
            values["s" + std::to_string(n)] = result;
        }
        if (IsCompare(root_->Opcode()) || (IsMaskOp(root_->Opcode()) && row_.number >= kFirstMaskRootRow)) {
            if (instance_.ballot) {
                // Read whole: the bits of idle lanes count too.
                if (IsCompare(root_->Opcode())) {
                    root_->flags.Set(McFlag::Ballot);
                }
                result = p.b.Merge({p.b.Move(result.Lo()), p.b.Move(result.Hi())});
            } else {
                result = p.b.Emit(McOp::VCndmaskB32, result, 0, 1);
            }
        }
        if (result.IsImmediate()) {
            result = p.b.Move(result);
        } else if (result.IsScalar()) {
            result = result.size == 8 ? p.b.Merge({p.b.Move(result.Lo()), p.b.Move(result.Hi())}) : p.b.Move(result);
        }
        p.StoreVector(result, kResultReg);
        resultDwords_ = (result.size + 3) / 4;
        return true;
    }

    // The offsets that the row leaves free, from the instance; and an operation for the atomics that name theirs in a
    // field.
    void SetOffsets(McInst& inst, const SrcNodeRow& node, uint32_t earlierBufferAccesses) const {
        const std::string_view name = inst.Row().mnemonic;
        if (name.find("atomic_") != std::string_view::npos && node.relaxed.Has(McField::AtomicOp)) {
            const bool isFloat = name.ends_with("f32") || name.ends_with("f64");
            const bool isGeneric = isFloat || name.ends_with("i32") || name.ends_with("u32") || name.ends_with("i64") ||
                                   name.ends_with("u64");
            if (isGeneric) {
                const McAtomicOp op = isFloat ? McAtomicOp::Max : McAtomicOp::Add;
                if (auto* ds = inst.TryAs<McDsInst>()) {
                    ds->atomicOp = op;
                } else if (auto* vmem = inst.TryAs<McVmemInst>()) {
                    vmem->atomicOp = op;
                }
            }
        }
        if (auto* buffer = inst.TryAs<McBufferInst>(); buffer && node.relaxed.Has(McField::Offset)) {
            buffer->offset = instance_.offset0 + instance_.offsetStep * earlierBufferAccesses;
        }
        if (auto* vmem = inst.TryAs<McVmemInst>(); vmem && node.relaxed.Has(McField::Glc)) {
            vmem->glc = instance_.glc;
        }
        if (auto* buffer = inst.TryAs<McBufferInst>(); buffer && instance_.strideKnown) {
            buffer->stride = instance_.stride;
        }
        if (auto* ds = inst.TryAs<McDsInst>()) {
            if (inst.IsLdsPairOp() ? node.relaxed.Has(McField::DsPairOffset0) : node.relaxed.Has(McField::DsOffset)) {
                ds->offset0 = inst.IsLdsPairOp() ? instance_.offset0 & 0xFF : instance_.offset0 & 0xFFFF;
            }
            if (inst.IsLdsPairOp() && node.relaxed.Has(McField::DsPairOffset1)) {
                ds->offset1 = instance_.offset1;
            }
        }
    }

    // With a library, of the row's pattern alone, the program is rewritten before it runs.
    Outcome Run(const std::vector<std::vector<uint32_t>>& lanes, PeepholeLibrary* library = nullptr,
                const Outcome* plan = nullptr) {
        Outcome outcome;
        ExpandedProgram& p = program_;
        if (library) {
            const std::string before = PrintMc(p.func);
            std::vector<uint32_t> fired(kPeepholePatternCount), accepted(kPeepholePatternCount);
            PeepholeCounts counts{fired.data(), accepted.data()};
            RunPeephole(p.func, *library, &counts);
            outcome.fired = fired[row_.number];
            outcome.accepted = accepted[row_.number];
            outcome.unchanged = PrintMc(p.func) == before;
            outcome.rootGone = !root_->IsLive();
            EXPECT_EQ(VerifyMc(p.func), "");
        }
        if (!p.Build()) {
            ADD_FAILURE() << "no program";
            return outcome;
        }
        outcome.code.assign(p.Code().begin(), p.Code().end());
        outcome.floatMode = p.compiler.GetLayout().floatMode;
        if (plan && outcome.code == plan->code && outcome.floatMode == plan->floatMode) {
            // The same words, in the same place, from the same start: the simulated GPU gives the same results.
            outcome.results = plan->results;
            outcome.faulted = plan->faulted;
            outcome.waves = plan->waves;
            outcome.executed = plan->executed;
            outcome.cycles = plan->cycles;
            return outcome;
        }
        measured_ = nullptr;
        measuring_ = &outcome;
        const sim::LaneMask exec = instance_.ballot ? kPartialExec : sim::kAllLanes;
        code_ = p.memory.Upload(std::vector(p.Code().begin(), p.Code().end()));
        if (ZeroUpperFlatAddresses(row_.number)) {
            // Below 4 GiB, as the compile was told.
            lowBuffer_.resize(kBufferMapped);
            buffer_ = kLowBufferAddress;
            p.memory.Map(buffer_, lowBuffer_);
        } else {
            buffer_ = p.memory.Allocate(kBufferMapped);
        }
        outcome.results.resize(lanes.size());
        outcome.faulted.resize(lanes.size());
        if (plan) {
            for (const std::vector<size_t>& wave : plan->waves) {
                std::vector<std::vector<uint32_t>> results;
                sim::LaneMask faulting = 0;
                const bool ran = RunWave(lanes, wave, exec, results, faulting);
                for (size_t i = 0; i < wave.size(); ++i) {
                    outcome.faulted[wave[i]] = !ran;
                    if (ran) {
                        outcome.results[wave[i]] = std::move(results[i]);
                    }
                }
            }
            return outcome;
        }
        for (size_t first = 0; first < lanes.size(); first += sim::kWaveLanes) {
            std::vector<size_t> wave(std::min<size_t>(sim::kWaveLanes, lanes.size() - first));
            std::iota(wave.begin(), wave.end(), first);
            RunCases(lanes, std::move(wave), exec, outcome);
        }
        return outcome;
    }

    // The cases in one wave. Where the simulated GPU faults in lanes of their own (an address out of range, which the
    // lane's case meets alone too), again without those lanes' cases; where it faults otherwise, each half again, down
    // to the cases that fault alone.
    void RunCases(const std::vector<std::vector<uint32_t>>& lanes, std::vector<size_t> cases, sim::LaneMask exec,
                  Outcome& outcome) {
        std::vector<std::vector<uint32_t>> results;
        sim::LaneMask faulting = 0;
        if (RunWave(lanes, cases, exec, results, faulting)) {
            for (size_t i = 0; i < cases.size(); ++i) {
                outcome.results[cases[i]] = std::move(results[i]);
            }
            outcome.waves.push_back(std::move(cases));
            return;
        }
        if (cases.size() == 1) {
            outcome.faulted[cases[0]] = true;
            return;
        }
        if (faulting != 0) {
            std::vector<size_t> rest;
            for (size_t i = 0; i < cases.size(); ++i) {
                // The lanes beyond the cases hold the last.
                const sim::LaneMask of = i + 1 < cases.size() ? sim::LaneMask{1} << i : ~((sim::LaneMask{1} << i) - 1);
                if ((faulting & of) != 0) {
                    outcome.faulted[cases[i]] = true;
                } else {
                    rest.push_back(cases[i]);
                }
            }
            if (!rest.empty()) {
                RunCases(lanes, std::move(rest), exec, outcome);
            }
            return;
        }
        const auto middle = cases.begin() + static_cast<std::ptrdiff_t>(cases.size() / 2);
        RunCases(lanes, std::vector(cases.begin(), middle), exec, outcome);
        RunCases(lanes, std::vector(middle, cases.end()), exec, outcome);
    }

    // Runs one wave with the given cases in its lanes (the last repeated), its buffer and data share filled afresh.
    // Each case gets its result dwords and, where the program writes memory, a digest of the buffer and data share
    // after the wave. False where the simulated GPU faulted, with the lanes that faulted of their own.
    bool RunWave(const std::vector<std::vector<uint32_t>>& lanes, const std::vector<size_t>& cases, sim::LaneMask exec,
                 std::vector<std::vector<uint32_t>>& results, sim::LaneMask& faulting) {
        using namespace sim::mode_field;
        ExpandedProgram& p = program_;
        static const std::vector<uint32_t> fill = [] {
            std::vector<uint32_t> words(kBufferMapped / 4 + 0x10000 / 4);
            for (uint32_t i = 0; i < words.size(); ++i) {
                words[i] = FillWord(i);
            }
            return words;
        }();
        p.memory.WriteBytes(buffer_, fill.data(), kBufferMapped);
        sim::WaveStart start;
        start.exec = exec;
        start.sgprs.assign(scalarEnd_, 0);
        const auto descriptor =
            (instance_.stride != 0 ? StructuredBuffer(program_.isa.Generation(), buffer_, instance_.stride,
                                                      kBufferBytes / instance_.stride)
                                   : RawBuffer(buffer_, kBufferBytes))
                .words;
        std::copy(descriptor.begin(), descriptor.end(), start.sgprs.begin());
        start.sgprs[kScalarOffsetReg] = kScalarOffset;
        for (const auto& [reg, isBase, bits, dwords] : scalarValues_) {
            const uint64_t value = isBase ? buffer_ + bits : bits;
            start.sgprs[reg] = static_cast<uint32_t>(value);
            if (dwords == 2) {
                start.sgprs[reg + 1] = static_cast<uint32_t>(value >> 32);
            }
        }
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            const std::vector<uint32_t>& inputs = lanes[cases[std::min<size_t>(lane, cases.size() - 1)]];
            for (uint32_t d = 0; d < inputs.size(); ++d) {
                start.vgprs[d][lane] = inputs[d];
            }
        }
        const uint32_t floatMode = p.compiler.GetLayout().floatMode;
        const sim::ShaderProgram program{
            .codeAddress = code_,
            .mode = sim::ModeWord(floatMode, kClampNanToZero.Get(p.mode), kIeee.Get(p.mode)),
            .ldsBytes = p.isa.LdsSizeBytes()};
        sim::ShaderCore core(p.isa.Generation(), p.memory);
        std::memcpy(core.Lds().data(), fill.data() + 0x1000, std::min<size_t>(core.Lds().size(), 0x10000));
        core.Settings().recordsSteps = measuring_ != measured_;
        sim::WaveResult run;
        try {
            run = core.RunWave(program, start);
        } catch (const sim::GpuFault& fault) {
            faulting = fault.Lanes();
            return false;
        }
        if (measuring_ != measured_) {
            measuring_->executed = run.instructions;
            measuring_->cycles = sim::TimeDispatch(p.isa, core.RecordedGroups(), {}).cycles;
            measured_ = measuring_;
        }
        uint32_t digest = 0;
        if (writesMemory_) {
            // The whole buffer and data share, as a hash of the blocks that differ from what the wave started with
            // and of where they lie: a block left as it was is only compared.
            const auto stored = p.memory.ReadArray<std::byte>(buffer_, kBufferMapped);
            const auto* filled = reinterpret_cast<const std::byte*>(fill.data());
            digest = ChangedBytesDigest(stored, filled, ChangedBytesDigest(core.Lds(), filled + 0x4000, 0) ^ 1);
        }
        results.clear();
        for (size_t lane = 0; lane < cases.size(); ++lane) {
            std::vector<uint32_t>& out = results.emplace_back();
            for (uint32_t d = 0; d < resultDwords_; ++d) {
                out.push_back(run.vgprs[static_cast<uint32_t>(kResultReg) + d][lane]);
            }
            if (writesMemory_) {
                out.push_back(digest);
            }
        }
        return true;
    }

    // Every combination of edge values over the operands in registers, or a sample of them where they are many.
    std::vector<std::vector<uint32_t>> Lanes() const {
        std::vector<const Free*> inRegs;
        for (size_t f = 0; f < free_.size(); ++f) {
            if (static_cast<int>(f) != instance_.constantOperand && InLanes(free_[f])) {
                inRegs.push_back(&free_[f]);
            }
        }
        if (writesMemory_ || touchesMemory_) {
            // The address varies slowest, so that the cases of an address that faults share waves.
            std::ranges::reverse(inRegs);
        }
        std::vector<std::vector<uint32_t>> lanes;
        size_t combinations = 1;
        for (const Free* f : inRegs) {
            combinations *= EdgesOf(f->value).size();
        }
        std::mt19937 random(row_.number);
        // Rows whose conditions are left open have many instances: fewer lanes each. A case of scalar inputs takes a
        // wave of its own.
        const bool manyInstances = std::any_of(row_.src.begin(), row_.src.begin() + row_.numSrc, RelaxesCond);
        const size_t limit = scalarInputs_ ? 64 : manyInstances ? 512 : 2048;
        // Where each wave takes the values of its first lane, a wave for each combination, or for a sample of them.
        const size_t waves = std::min<size_t>(combinations, 32);
        const size_t count = instance_.uniform ? waves * kWaveLanes : std::min<size_t>(combinations, limit);
        for (size_t c = 0; c < count; ++c) {
            std::vector<uint32_t> lane(inputDwords_);
            size_t index = combinations <= limit ? c : random();
            if (instance_.uniform) {
                index = combinations <= waves ? c / kWaveLanes : (c / kWaveLanes) * 2654435761u % combinations;
            }
            for (const Free* f : inRegs) {
                const std::vector<uint64_t> edges = EdgesOf(f->value);
                const uint64_t bits = edges[index % edges.size()];
                index /= edges.size();
                for (uint32_t d = 0; d < f->dwords; ++d) {
                    // Wide data repeats its low dwords, changed a little.
                    lane[f->firstReg + d] =
                        d < 2 ? static_cast<uint32_t>(bits >> (32 * d)) : FillWord(d) ^ static_cast<uint32_t>(bits);
                }
            }
            for (uint32_t copy = 0; copy < (scalarInputs_ && !instance_.uniform ? sim::kWaveLanes : 1); ++copy) {
                lanes.push_back(lane);
            }
        }
        return lanes;
    }

    // Whether the generation has the opcodes of the target nodes.
    bool TargetsAvailable() const {
        for (uint32_t n = 0; n < row_.numDst; ++n) {
            const auto& ops = row_.dst[n].ops;
            if (!program_.isa.IsOpcodeAvailable(ops[std::min(instance_.alt, CountOps(ops) - 1)])) {
                return false;
            }
        }
        return true;
    }

    const std::vector<Free>& FreeOps() const { return free_; }
    // The largest magnitude of a product of two inputs of the lane, constants included.
    double LargestProduct(const std::vector<uint32_t>& lane) const {
        double largest = 0;
        for (size_t f = 0; f < free_.size(); ++f) {
            const Free& operand = free_[f];
            const bool constant = static_cast<int>(f) == instance_.constantOperand || operand.immediate;
            if (!constant && !InLanes(operand)) {
                continue;
            }
            const uint64_t bits = constant ? instance_.constant
                                           : lane[operand.firstReg] |
                                                 (operand.dwords == 2 ? uint64_t{lane[operand.firstReg + 1]} << 32 : 0);
            const double magnitude = operand.value == ValueClass::Float64   ? std::bit_cast<double>(bits)
                                     : operand.value == ValueClass::Float32 ? std::bit_cast<float>(uint32_t(bits))
                                                                            : 0.0;
            if (std::isfinite(magnitude)) {
                largest = std::max(largest, std::fabs(magnitude));
            }
        }
        return largest * largest;
    }

    // Whether a float input of the lane, constants included, is a NaN.
    bool HasNanInput(const std::vector<uint32_t>& lane) const {
        size_t nextConstant = 0;
        for (size_t f = 0; f < free_.size(); ++f) {
            const Free& operand = free_[f];
            uint64_t bits = 0;
            if (static_cast<int>(f) == instance_.constantOperand || operand.immediate || IsScalarClass(operand.value)) {
                bits = InstanceValue(f, nextConstant);
            } else if (!InLanes(operand)) {
                continue;
            } else {
                bits = lane[operand.firstReg] | (operand.dwords == 2 ? uint64_t{lane[operand.firstReg + 1]} << 32 : 0);
            }
            const bool nan = operand.value == ValueClass::Float64   ? std::isnan(std::bit_cast<double>(bits))
                             : operand.value == ValueClass::Float32 ? std::isnan(std::bit_cast<float>(uint32_t(bits)))
                             : operand.value == ValueClass::Float16 ? (bits & 0x7C00) == 0x7C00 && (bits & 0x3FF) != 0
                                                                    : false;
            if (nan) {
                return true;
            }
        }
        return false;
    }

    ValueClass ResultClass() const {
        const McOpInfo& info = root_->Row();
        if (info.dstType != McDataType::Float || IsMemoryKind(info.kind)) {
            return ValueClass::Int32;
        }
        if (info.flags.Has(McOpFlag::PackedHalves)) {
            return ValueClass::Float16Pair;
        }
        return info.dstSize == 8 ? ValueClass::Float64 : info.dstSize == 2 ? ValueClass::Float16 : ValueClass::Float32;
    }

private:
    const PatternRow& row_;
    Instance instance_;
    ExpandedProgram program_;
    std::vector<Free> free_;
    uint32_t inputDwords_ = 0;
    uint32_t resultDwords_ = 1;
    uint32_t scalarEnd_ = kFirstScalarInput;
    bool writesMemory_ = false;
    bool touchesMemory_ = false;
    std::vector<std::byte> lowBuffer_;
    uint64_t code_ = 0;
    uint64_t buffer_ = 0;
    // The scalar registers of the instance's values: the first, whether it is a raise of the buffer's address, the
    // value, the dwords.
    std::vector<std::tuple<uint32_t, bool, uint64_t, uint32_t>> scalarValues_;
    McInst* root_ = nullptr;
    bool scalarInputs_ = false;
    // The outcome of the run at hand, and which outcome has its first wave measured.
    Outcome* measuring_ = nullptr;
    const Outcome* measured_ = nullptr;
};

// Two results of a float operation agree when their bits do, or when both are NaNs: the sign and payload of a NaN are
// left open. Where the non-IEEE option is on, zeros of either sign, a flushed denormal, a difference of two units in
// the last place and an overflow or invalid result on either side agree too, and so does anything for a NaN input.
bool Agree(ValueClass value, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool nonIeee, double scale,
           bool exponential) {
    if (a == b) {
        return true;
    }
    if (value == ValueClass::Float16Pair) {
        // Each half by itself.
        return Agree(ValueClass::Float16, {a[0] & 0xFFFF}, {b[0] & 0xFFFF}, nonIeee, scale, exponential) &&
               Agree(ValueClass::Float16, {a[0] >> 16}, {b[0] >> 16}, nonIeee, scale, exponential);
    }
    const auto widen = [&](const std::vector<uint32_t>& v) -> double {
        switch (value) {
        case ValueClass::Float64: return std::bit_cast<double>(v[0] | uint64_t{v.size() > 1 ? v[1] : 0} << 32);
        case ValueClass::Float16: {
            const uint32_t h = v[0] & 0xFFFF;
            const uint32_t exponent = (h >> 10) & 31, mantissa = h & 1023;
            const double magnitude = exponent == 31  ? (mantissa ? NAN : INFINITY)
                                     : exponent == 0 ? std::ldexp(mantissa, -24)
                                                     : std::ldexp(1024 + mantissa, int(exponent) - 25);
            return (h & 0x8000) ? -magnitude : magnitude;
        }
        default: return std::bit_cast<float>(v[0]);
        }
    };
    if (value == ValueClass::Int32 || value == ValueClass::Int16) {
        return false;
    }
    const double x = widen(a), y = widen(b);
    if (std::isnan(x) && std::isnan(y)) {
        return true;
    }
    if (!nonIeee) {
        return false;
    }
    // Reassociated and fused forms overflow, and meet infinities, at other places.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return true;
    }
    if (exponential && x > 0 && y > 0) {
        // An error in the argument of an exponential grows with the argument's magnitude: compare the arguments.
        const double lx = std::log2(x), ly = std::log2(y);
        return std::fabs(lx - ly) <= 0x1p-20 * std::max({1.0, std::fabs(lx), scale});
    }
    const double smallest = value == ValueClass::Float64   ? 0x1p-1022
                            : value == ValueClass::Float16 ? 0x1p-14
                                                           : 0x1p-126;
    const double ulp = value == ValueClass::Float64 ? 0x1p-52 : value == ValueClass::Float16 ? 0x1p-10 : 0x1p-23;
    return (std::fabs(x) < smallest && std::fabs(y) < smallest) || x == y ||
           std::fabs(x - y) <= 2 * ulp * std::max({std::fabs(x), std::fabs(y), scale});
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The instances of a row: each alternative, with every free operand in a register, and with each in turn a constant
// of its edge values; the float ones also in each denormal mode. Rows with several constant operands take combinations
// of a few edge values each. Compares whose condition the row leaves open take each condition; a root compare has its
// result read in each lane, and also as a number in a wave with idle lanes.
bool IsDataShareRow(const PatternRow& row) {
    return McDsInst::Covers(OpInfo(row.src[row.numSrc - 1].ops[0]).kind);
}

// Rows whose Checks ask what is known of a value's range.
bool ReadsValueRanges(uint32_t number) {
    return (number >= 149 && number <= 150) || (number >= 152 && number <= 154) || number == 156 || number == 158 ||
           number == 160 || number == 162 || number == 171 || (number >= 523 && number <= 528);
}

// The offsets that a memory root's row leaves open, each end of their fields among them.
std::vector<std::pair<uint32_t, uint32_t>> OffsetsOf(const SrcNodeRow& root, uint32_t alt) {
    const McOp opcode = OpcodeOf(root, alt);
    const McKind kind = OpInfo(opcode).kind;
    if (McBufferInst::Covers(kind) && root.relaxed.Has(McField::Offset)) {
        return {{0, 0}, {1, 0}, {16, 0}, {4000, 0}, {4094, 0}, {4095, 0}};
    }
    if (McDsInst::Covers(kind)) {
        using enum McOp;
        const bool pair = IsOneOf(opcode, DsRead2B32, DsRead2B64, DsRead2st64B32, DsRead2st64B64, DsWrite2B32,
                                  DsWrite2B64, DsWrite2st64B32, DsWrite2st64B64, DsWrxchg2RtnB32, DsWrxchg2RtnB64,
                                  DsWrxchg2st64RtnB32, DsWrxchg2st64RtnB64);
        if (pair && root.relaxed.Has(McField::DsPairOffset0)) {
            return {{0, 0}, {1, 3}, {2, 4}, {250, 255}, {255, 1}};
        }
        if (!pair && root.relaxed.Has(McField::DsOffset)) {
            return {{0, 0}, {8, 0}, {100, 0}, {65500, 0}, {65535, 0}};
        }
    }
    return {{0, 0}};
}

// Rows whose Checks ask that the values not vary between the lanes.
bool AsksForUniformValues(uint32_t number) {
    return (number >= 202 && number <= 219) || number == 225 || number == 227;
}

std::vector<Instance> InstancesOf(const PatternRow& row) {
    std::vector<Instance> instances;
    uint32_t alts = 1;
    for (uint32_t n = 0; n < row.numSrc; ++n) {
        alts = std::max(alts, CountOps(row.src[n].ops));
    }
    const SrcNodeRow& root = row.src[row.numSrc - 1];
    std::mt19937 random(row.number);
    const std::vector<uint64_t> extras = PatternConstants(row.number);
    for (uint32_t alt = 0; alt < alts; ++alt) {
        bool isFloat = false;
        for (uint32_t n = 0; n < row.numSrc; ++n) {
            const McOpInfo& info = OpInfo(row.src[n].ops[std::min(alt, CountOps(row.src[n].ops) - 1)]);
            isFloat |= info.dstType == McDataType::Float || info.srcType == McDataType::Float;
        }
        std::vector<DenormMode> modes{DenormMode::Unset};
        if (isFloat) {
            modes.insert(modes.end(), {DenormMode::FlushBoth, DenormMode::AllowBoth});
        }
        const std::vector<Free> free = FreeOperands(row, alt);
        std::vector<ValueClass> immediates;
        int firstScalar = -1;
        for (const Free& f : free) {
            if (PerInstance(f)) {
                immediates.push_back(f.value);
            }
            if (firstScalar < 0 && IsScalarClass(f.value) && !f.immediate) {
                firstScalar = static_cast<int>(&f - free.data());
            }
        }
        const McOp rootOp = root.ops[std::min(alt, CountOps(root.ops) - 1)];
        // The operands of memory accesses in lanes are not made constants in turn: the rows with constant addresses
        // are rows of their own.
        const bool memory = std::any_of(row.src.begin(), row.src.begin() + row.numSrc, [&](const SrcNodeRow& node) {
            return IsMemoryKind(OpInfo(OpcodeOf(node, alt)).kind);
        });
        std::vector<McCond> conds{McCond::Never};
        for (uint32_t n = 0; n < row.numSrc; ++n) {
            if (RelaxesCond(row.src[n])) {
                conds = CondsOf(row.src[n].ops[std::min(alt, CountOps(row.src[n].ops) - 1)]);
            }
        }
        std::vector<bool> reads{false};
        // A root that makes a lane mask out of compares is read whole too, from the patterns that have such roots on.
        if (IsCompare(rootOp) || (IsMaskOp(rootOp) && row.number >= kFirstMaskRootRow)) {
            reads.push_back(true);
        }
        for (const DenormMode mode : modes) {
            for (const McCond cond : conds) {
                for (const bool ballot : reads) {
                    if (ballot && mode != modes.front()) {
                        continue;
                    }
                    const Instance base{alt, -1, 0, mode, cond, {}, ballot};
                    if (immediates.size() >= 2) {
                        // All combinations where they are few, else a sample.
                        size_t combinations = 1;
                        for (const ValueClass value : immediates) {
                            combinations *= extras.empty() ? FewEdgesOf(value).size() : extras.size();
                        }
                        // The constants that a row's Check looks for are tried in all combinations where they are
                        // not too many.
                        const size_t budget = std::max<size_t>(extras.empty() ? 8 : std::min<size_t>(combinations, 729),
                                                               240 / (conds.size() * (modes.size() + 1)));
                        const size_t count = std::min(combinations, budget);
                        for (size_t c = 0; c < count; ++c) {
                            Instance instance = base;
                            size_t index = combinations <= budget ? c : random();
                            for (const ValueClass value : immediates) {
                                const std::vector<uint64_t> edges = extras.empty() ? FewEdgesOf(value) : extras;
                                instance.constants.push_back(edges[index % edges.size()]);
                                index /= edges.size();
                            }
                            instances.push_back(instance);
                            if (firstScalar >= 0) {
                                // The scalar operand as a constant too.
                                instance.constantOperand = firstScalar;
                                instances.push_back(instance);
                            }
                        }
                        continue;
                    }
                    if (immediates.empty()) {
                        instances.push_back(base);
                    }
                    for (size_t f = 0; f < free.size(); ++f) {
                        if (IsScalarClass(free[f].value) && !free[f].immediate && immediates.size() == 1) {
                            // A scalar operand is also tried as a constant.
                            for (const uint64_t constant : EdgesOf(free[f].value)) {
                                Instance instance = base;
                                instance.constantOperand = static_cast<int>(f);
                                instance.constant = constant;
                                instances.push_back(instance);
                            }
                        }
                        if (PerInstance(free[f]) || (InLanes(free[f]) && mode == DenormMode::Unset && !ballot &&
                                                     conds.size() == 1 && !memory)) {
                            const std::vector<uint64_t> edges = free[f].immediate && !extras.empty() ? extras
                                                                : conds.size() > 1 ? FewEdgesOf(free[f].value)
                                                                                   : EdgesOf(free[f].value);
                            for (const uint64_t constant : edges) {
                                Instance instance = base;
                                instance.constantOperand = PerInstance(free[f]) ? -1 : static_cast<int>(f);
                                instance.constant = constant;
                                instances.push_back(instance);
                            }
                        }
                    }
                }
            }
        }
    }
    // Rows that leave the rounding of a conversion to half precision open also run with rounding toward zero, which
    // the packing conversion does.
    if (std::any_of(row.src.begin(), row.src.begin() + row.numSrc, [](const SrcNodeRow& node) {
            return node.relaxed.Has(McField::RoundMode) && OpInfo(node.ops[0]).FloatDstSize() == 2;
        })) {
        const size_t n = instances.size();
        for (size_t i = 0; i < n; ++i) {
            Instance instance = instances[i];
            instance.round = McRounding::TowardZero;
            instances.push_back(instance);
        }
    }
    if (ReadsValueRanges(row.number)) {
        // Again with inputs whose range the Checks know.
        const size_t count = instances.size();
        for (size_t i = 0; i < count; ++i) {
            instances.push_back(instances[i]);
            instances.back().narrow = true;
        }
    }
    // Each instance at each offset that the root leaves open; beyond the first alternative, at one of them in turn.
    // Rows of many alternatives take a quarter of the instances of all but the first.
    std::vector<Instance> placed;
    for (size_t i = 0; i < instances.size(); ++i) {
        if (alts > 4 && instances[i].alt > 0 && i % 4 != 0) {
            continue;
        }
        const std::vector<std::pair<uint32_t, uint32_t>> offsets = OffsetsOf(root, instances[i].alt);
        for (size_t k = 0; k < offsets.size(); ++k) {
            if (instances[i].alt == 0 || k == i % offsets.size()) {
                Instance instance = instances[i];
                instance.offset0 = offsets[k].first;
                instance.offset1 = offsets[k].second;
                placed.push_back(instance);
            }
        }
    }
    instances = std::move(placed);
    if (AsksForUniformValues(row.number)) {
        // Once more with the values of the first lane in every lane, where nothing varies between the lanes.
        const size_t count = instances.size();
        for (size_t i = 0; i < count; ++i) {
            instances.push_back(instances[i]);
            instances.back().uniform = true;
        }
    }
    return instances;
}

std::string ConstantsText(const Instance& instance) {
    std::string text;
    for (const uint64_t constant : instance.constants) {
        text += (text.empty() ? ", constants " : " ") + Hex(static_cast<uint32_t>(constant));
    }
    return text;
}

std::map<uint32_t, uint32_t>& FireCounts() {
    static std::map<uint32_t, uint32_t> counts;
    return counts;
}

// Rows whose Check asks whether the options free the results from the IEEE rules: tried with the option on too.
bool ReadsNonIeeeOption(uint32_t number) {
    return number >= 135 && number <= 139;
}

// The library of one pattern, built once for the programs of a generation that the option leaves alike: in a
// compiler like theirs, which outlives them. The pass takes the patterns' instructions into each program's own.
class OnePatternLibrary {
public:
    OnePatternLibrary(const PatternRow& row, uint32_t generation, bool gated)
        : host_(generation, {.early = ReadsLanes(row), .legalise = true, .floatModes = true}),
          library_(host_.compiler, host_.compiler.GetFunctionArena()) {
        if (gated) {
            host_.compiler.SetEnabledFlag(Option::AllowNonIeee);
        } else {
            host_.compiler.ClearEnabledFlag(Option::AllowNonIeee);
        }
        library_.Build([](uint32_t number, const void* only) { return number == *static_cast<const uint32_t*>(only); },
                       &row.number);
    }

    PeepholeLibrary* Get() { return &library_; }

private:
    ExpandedProgram host_;
    PeepholeLibrary library_;
};

// The machine instructions of the code.
uint32_t InstructionCount(uint32_t generation, const std::vector<uint32_t>& code) {
    uint32_t count = 0;
    for (size_t at = 0; at < code.size(); ++count) {
        const sim::DecodeResult decoded =
            sim::Decode(static_cast<McGeneration>(generation), std::span(code).subspan(at));
        if (!decoded.inst) {
            ADD_FAILURE() << "the code does not decode at word " << at << ": " << decoded.error;
            return count;
        }
        at += decoded.inst->wordCount;
    }
    return count;
}

// What the rewrites of a row changed in the programs where it fired, before and after, over all of them: the
// instructions and words of the code, and the instructions executed and the timing model's cycles of the first wave.
struct MeasuredGain {
    uint32_t programs = 0;  // That ran.
    uint32_t fired = 0;     // Of those, where the row fired.
    std::array<uint64_t, 2> instructions{};
    std::array<uint64_t, 2> words{};
    std::array<uint64_t, 2> executed{};
    std::array<uint64_t, 2> cycles{};
    int32_t gain = kComputedGain;  // That the library gives the row on generation 15.

    void Add(uint32_t generation, const Outcome& before, const Outcome& after) {
        ++programs;
        if (after.fired == 0) {
            return;
        }
        ++fired;
        for (const auto& [i, outcome] : {std::pair{0, &before}, std::pair{1, &after}}) {
            instructions[i] += InstructionCount(generation, outcome->code);
            words[i] += outcome->code.size();
            executed[i] += outcome->executed;
            cycles[i] += outcome->cycles;
        }
    }
};

// With YUB_PATTERN_GAINS naming a file, each row appends a line of its measured gain to it (its header first where
// the file is empty): a report, not a test, so that figures of rows run in separate processes gather in one table.
void ReportGain(uint32_t number, const MeasuredGain& m) {
    const char* path = std::getenv("YUB_PATTERN_GAINS");
    if (!path || !*path) {
        return;
    }
    FILE* file = std::fopen(path, "a");
    if (!file) {
        ADD_FAILURE() << "cannot append to " << path;
        return;
    }
    if (std::ftell(file) == 0) {
        std::fputs(
            "pattern gain programs fired instructions_before instructions_after words_before words_after "
            "executed_before executed_after cycles_before cycles_after\n",
            file);
    }
    char line[256];
    const int length = std::snprintf(
        line, sizeof line, "%u %d %u %u %llu %llu %llu %llu %llu %llu %llu %llu\n", number, m.gain, m.programs, m.fired,
        static_cast<unsigned long long>(m.instructions[0]), static_cast<unsigned long long>(m.instructions[1]),
        static_cast<unsigned long long>(m.words[0]), static_cast<unsigned long long>(m.words[1]),
        static_cast<unsigned long long>(m.executed[0]), static_cast<unsigned long long>(m.executed[1]),
        static_cast<unsigned long long>(m.cycles[0]), static_cast<unsigned long long>(m.cycles[1]));
    // One write, so that lines of rows that run at once do not mix.
    std::fwrite(line, 1, static_cast<size_t>(length), file);
    std::fclose(file);
}

class EachPattern : public testing::TestWithParam<uint32_t> {};

TEST_P(EachPattern, AgreesWithTheUnrewrittenCode) {
    const PatternRow& row = PeepholePatternRows()[GetParam()];
    uint32_t fired = 0;
    MeasuredGain measured;
    const bool exponential = row.src[row.numSrc - 1].ops[0] == McOp::VExpF32;
    for (const uint32_t generation : {13u, 14u, 15u, 16u}) {
        std::optional<OnePatternLibrary> libraries[2];
        if (generation == 15) {
            measured.gain = OnePatternLibrary(row, generation, row.optionGated).Get()->Patterns()[GetParam()]->gain;
        }
        for (const Instance& instance : InstancesOf(row)) {
            for (const bool gated : {false, true}) {
                if (gated != row.optionGated) {
                    // A gated pattern is tried only with the option, and must then stay away without it.
                    if (!row.optionGated && !ReadsNonIeeeOption(row.number)) {
                        continue;
                    }
                }
                SCOPED_TRACE(testing::Message()
                             << "generation " << generation << ", alternative " << instance.alt << ", constant "
                             << instance.constantOperand << " = 0x" << std::hex << instance.constant << ", mode "
                             << int(instance.mode) << ", rounding " << int(instance.round) << ", condition "
                             << int(instance.cond) << (instance.ballot ? ", read as a number" : "")
                             << (gated ? ", option on" : "") << ConstantsText(instance)
                             << (instance.uniform ? ", uniform" : "") << ", offsets " << std::dec << instance.offset0
                             << " " << instance.offset1 << (instance.narrow ? ", narrow inputs" : ""));
                if (instance.narrow && generation >= 15 && IsDataShareRow(row)) {
                    // Those generations apply data-share offsets whatever the register holds.
                    continue;
                }
                PatternProgram plain(row, generation, instance, gated);
                PatternProgram rewritten(row, generation, instance, gated);
                if (!plain.Emit() || !rewritten.Emit()) {
                    continue;
                }
                const auto lanes = plain.Lanes();
                std::optional<OnePatternLibrary>& library = libraries[gated ? 1 : 0];
                if (!library) {
                    library.emplace(row, generation, gated);
                }
                const Outcome expected = plain.Run(lanes);
                const Outcome actual = rewritten.Run(lanes, library->Get(), &expected);
                if (expected.results.size() != lanes.size() || actual.results.size() != lanes.size()) {
                    continue;  // Reported where the program failed.
                }
                if (row.optionGated && !gated) {
                    EXPECT_EQ(actual.fired, 0u);
                }
                EXPECT_EQ(actual.fired, actual.accepted) << "a match that Check accepted was not applied";
                EXPECT_EQ(actual.fired != 0, actual.rootGone);
                EXPECT_EQ(actual.fired == 0, actual.unchanged);
                fired += actual.fired;
                measured.Add(generation, expected, actual);
                ASSERT_EQ(expected.results.size(), actual.results.size());
                for (size_t lane = 0; lane < lanes.size(); ++lane) {
                    if (expected.faulted[lane]) {
                        // Out of the data share or of mapped memory before the rewrite too.
                        continue;
                    }
                    if (actual.faulted[lane]) {
                        std::string inputs;
                        for (uint32_t dword : lanes[lane]) {
                            inputs += " " + Hex(dword);
                        }
                        ADD_FAILURE() << "inputs" << inputs << ": a fault after the rewrite only";
                        break;
                    }
                    // What a NaN input gives is left open where the non-IEEE option is on.
                    if (gated && plain.HasNanInput(lanes[lane])) {
                        continue;
                    }
                    if (!Agree(plain.ResultClass(), expected.results[lane], actual.results[lane], gated,
                               plain.LargestProduct(lanes[lane]), exponential)) {
                        std::string inputs;
                        for (uint32_t dword : lanes[lane]) {
                            inputs += " " + Hex(dword);
                        }
                        // With a digest of memory after the result where the program stores.
                        const auto text = [](const std::vector<uint32_t>& dwords) {
                            std::string joined;
                            for (uint32_t dword : dwords) {
                                joined += (joined.empty() ? "0x" : " 0x") + Hex(dword);
                            }
                            return joined;
                        };
                        ADD_FAILURE() << "inputs" << inputs << ": " << text(expected.results[lane]) << " before, "
                                      << text(actual.results[lane]) << " after";
                        break;
                    }
                }
            }
        }
    }
    FireCounts()[row.number] = fired;
    ReportGain(row.number, measured);
    RecordProperty("fired", static_cast<int>(fired));
    std::printf("pattern %u fired %u times\n", row.number, fired);
}

// Named by the pattern's number.
INSTANTIATE_TEST_SUITE_P(Rows, EachPattern, testing::Range(0u, static_cast<uint32_t>(PeepholePatternRows().size())),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Pattern" + std::to_string(PeepholePatternRows()[info.param].number);
                         });

// Constants at the boundaries of the Checks, in the order of the row's constant and scalar operands, and whether the
// pattern fires with them (on the generations that have its opcodes; with `alt` set, in that alternative only).
struct Boundary {
    uint32_t pattern;
    std::vector<uint64_t> constants;
    bool fires;
    int alt = -1;
    bool uniform = false;  // Every lane of a wave takes the values of its first lane.
    uint32_t offset = 0;   // Of a memory root whose row leaves it open.
    bool glc = false;
    uint32_t stride = 0;  // Of the buffer's elements; known to the root where `strideKnown`.
    bool strideKnown = false;
    uint32_t offsetStep = 0;      // Between the offsets of successive buffer accesses.
    McCond cond = McCond::Never;  // Of a compare whose row leaves it open.
};

const std::vector<Boundary> kBoundaries = {
    // The bound of a minimum is one above the compare's constant, on 32 bits; nothing is above the largest value of
    // the compare's type, where the select keeps its value.
    {71, {5, 6}, true},
    {71, {5, 7}, false},
    {71, {0xFFFFFFFF, 0}, true, 0},
    {71, {0xFFFFFFFF, 0}, false, 1},
    {71, {0x7FFFFFFF, 0x80000000}, false, 0},
    {71, {0x7FFFFFFF, 0x80000000}, true, 1},
    // The constant that moves to the select's first value must be inline.
    {.pattern = 86, .constants = {64}, .fires = true, .cond = McCond::Less},
    {.pattern = 86, .constants = {0xFFFFFFF0}, .fires = true, .cond = McCond::Less},
    {.pattern = 86, .constants = {65}, .fires = false, .cond = McCond::Less},
    // A 64-bit compare is one of its lower halves where the upper halves agree, signed or not.
    {.pattern = 97, .constants = {7, 0x0000000700000003}, .fires = true, .cond = McCond::Greater},
    {.pattern = 97, .constants = {7, 0x0000000800000003}, .fires = false, .cond = McCond::Greater},
    {198, {0xFF}, true},
    {198, {0xFFFFFFFF000000FF}, true},
    {198, {0x1FF}, false},
    {199, {0x1FF}, true},
    {199, {0xFE}, false},
    {200, {0x7FFF}, false},
    {201, {0x1FFFF}, true},
    {201, {0xFF00FF}, false},
    {202, {}, true, -1, true, 16},
    {202, {}, false},
    {203, {}, true, -1, true, 4092},
    {203, {}, false, -1, true, 4095},
    {204, {4}, true, -1, true, 8},
    {204, {0}, false, -1, true, 6},
    {204, {1}, false, -1, true, 0},
    {204, {2}, true, -1, true, 2},
    {204, {4}, false, -1, true, 8, true},
    {205, {0}, false, -1, true, 6, true},
    {203, {}, true, -1, true, 16, true},
    {205, {0}, true, -1, true, 6},
    {205, {3}, true, -1, true, 4095},
    {205, {0}, false, -1, true, 5},
    {205, {2}, true, -1, true, 4},
    {205, {1}, false, -1, true, 4},
    {206, {}, true, -1, true, 16, false, 16, true},
    {207, {}, true, -1, true, 0, false, 8, true},
    {206, {}, false, -1, true, 16, false, 16},
    {208, {}, true, -1, true, 16, false, 16},
    {209, {}, true, -1, true, 4, false, 12},
    {208, {}, false, -1, true, 16, false, 16, true},
    {212, {}, true, -1, true, 16, false, 16, true},
    {213, {}, true, -1, true, 4, false, 32, true},
    {214, {}, true, -1, true, 8, false, 16},
    {208, {}, true, -1, true, 16},
    {209, {}, true, -1, true, 0},
    {210, {}, true, -1, true, 4},
    {211, {}, true, -1, true, 4092},
    {211, {}, false, -1, true, 4094},
    {211, {}, false, -1, false, 4},
    {214, {}, true, -1, true, 0},
    {215, {}, true, -1, true, 8},
    // Four dword loads of one address at o, o + 4, o + 8 and o + 12, picked by their index.
    {222, {}, true, -1, false, 16, false, 0, false, 4},
    {223, {}, true, -1, false, 0, false, 0, false, 4},
    {223, {}, false, -1, false, 16, false, 0, false, 8},
    {231, {24, 0xFF}, true},
    {231, {24, 0x1FF}, false},
    {231, {0, 0x1FF}, true},
    {232, {4, 0xFF}, true},
    {232, {4, 0xF0000000}, true},
    {233, {0xFFFF, 16}, true},
    {233, {0xFF, 16}, false},
    {233, {0xFFFFFFFF, 32}, true},
    {233, {0xFFFFFFFE, 32}, false},
    {234, {0xFFFF0000, 16}, true},
    {234, {0x7FFF0000, 16}, false},
    {235, {0xFF000000, 8}, true},
    {235, {0x00800000, 8}, false},
    {236, {0xFF, 8}, true},
    {236, {0x100, 8}, false},
    {241, {8, 24, 0x00FFFFFF}, true},
    {241, {40, 24, 0x00FFFFFF}, true},
    {241, {8, 24, 0x01FFFFFF}, false},
    {241, {8, 16, 0x00FFFFFF}, false},
    {241, {0, 32, 0xFF}, false},
    {242, {8, 24, 0xFF000000}, true},
    {242, {8, 24, 0xFF800000}, false},
    {242, {40, 24, 0xFF000000}, false},
    {243, {1, 33}, true},
    {247, {1, 64}, true},
    {247, {1, 0x100000003}, true},
    {253, {32}, true},
    {253, {31}, false},
    {253, {69}, false},
    {254, {63}, true},
    {264, {8, 0xFF}, true},
    {264, {24, 0xFF}, true},
    {264, {28, 0xFF}, false},
    {264, {0, 0xFFFFFFFF}, false},
    {264, {8, 0xFE}, false},
    {265, {0xFF00, 8}, true},
    {265, {0xFF000000, 24}, true},
    {265, {0xFF00, 4}, false},
    {265, {0xF0F0, 4}, false},
    {265, {0xFFFFFFFF, 0}, false},
    {266, {24, 24}, true},
    {266, {8, 16}, true},
    {266, {16, 8}, false},
    {266, {0, 0}, false},
    {266, {0, 32}, false},
    {267, {0x7F, 0, 8}, true},
    {267, {0xFF, 0, 8}, true, 1},
    {267, {0xFF, 0, 8}, false, 0},
    {267, {0x1FF, 0, 8}, false},
    {267, {0xFF, 4, 8}, false},
    {267, {0xFFFFFFFF, 0, 32}, false},
    {268, {0xFF00, 8, 8}, true},
    {268, {0xFF0, 8, 8}, false},
    {269, {0xFF, 8, 8}, true},
    {269, {0xFF0, 8, 8}, false},
    {270, {8, 0x7F}, true},
    {270, {8, 0x1FF}, false},
    {270, {32, 0xFF}, false},
    {271, {4, 8, 0xFFF}, true, 1},
    {271, {4, 8, 0xFFF}, false, 0},
    {271, {4, 8, 0xFF}, true},
    {271, {4, 8, 0x7F}, false},
    {272, {4, 8, 8}, true},
    {272, {16, 8, 16}, false},
    {273, {4, 8, 8}, true},
    {273, {16, 8, 16}, false},
    {274, {4, 8, 8}, true},
    {274, {8, 4, 8}, false},
    {274, {4, 28, 8}, false},
    {275, {4, 12, 4}, true},
    {275, {4, 12, 12}, false},
    {275, {30, 4, 2}, false},
    {276, {4, 8, 8}, true},
    {276, {4, 8, 4}, false},
    {276, {4, 0, 3}, true},
    {277, {4, 40, 12}, true},
    {280, {0x89ABCDEF87654321, 0x80004, 0x80000}, true},
    {280, {0x89ABCDEF87654321, 0x80004, 0x80001}, false},
    {280, {0x89ABCDEF87654321, 0x80004, 0x100000}, false},
    {280, {0x89ABCDEF87654321, 0x80004, 0x80020}, true, 1},
    {280, {0x89ABCDEF87654321, 0x80004, 0x80020}, false, 2},
    {281, {4, 8, 4}, true},
    {281, {36, 8, 4}, true},
    {281, {31, 31, 31}, true},
    {281, {4, 8, 5}, false},
    {282, {8, 8}, true},
    {282, {16, 16}, true},
    {282, {40, 8}, true},
    {282, {4, 8}, false},
    {282, {8, 16}, false},
    {282, {0, 24}, false},
    {283, {0xFF}, true},
    {283, {0xFFFF}, true},
    {283, {0xFF00}, false},
    {284, {24}, true},
    {284, {16}, true},
    {284, {8}, false},
    {288, {0xFF, 0xFF00}, true},
    {288, {0xFF, 0x1FF}, false},
    {289, {8, 8, 8, 0xFF}, true},
    {289, {8, 8, 4, 0xFF}, false},
    {290, {0xFF, 33, 0xFFFFFFFF}, true},
    {292, {0xFFFF, 0xFFFF0000}, true},
    {292, {0xFFFF, 0xFFFF0001}, false},
    {294, {0xFF00, 0xFF}, true},
    {294, {0xFFFF0000, 0xFFFF}, true},
    {294, {0xFFFF00, 0xFF}, false},
    {294, {0xFFFFFF, 0}, false},
    {294, {0xFF, 0xFF}, false},
    {295, {24, 8}, true},
    {295, {16, 48}, true},
    {295, {8, 24}, false},
    {296, {16, 16}, true},
    {296, {24, 8}, true},
    {297, {24, 0xFF00}, true},
    {297, {24, 0xFF0}, false},
    {297, {24, 0xFF000000}, false},
    {298, {16, 0x0C0C0504}, true},
    {298, {8, 0x0C0C0C0B}, true},
    {298, {16, 0x0C050504}, false},
    {299, {0x00FF00FF, 8}, true},
    {299, {0x00FF00FF, 12}, false},
    {300, {0x00FF00FF, 1}, true},
    {300, {0x00FF00FF, 4}, false},
    {301, {0xFF, 8}, true},
    {301, {0x1FF, 8}, false},
    {301, {0xFF, 0}, false},
    {302, {0x00FF00FF, 0xFF00FF00}, true},
    {302, {0x00FF00FE, 0xFF00FF00}, false},
    {303, {8, 16}, true},
    {303, {8, 12}, false},
    {304, {8, 0xFFFFFF00}, true},
    {304, {8, 0xFFFF0F00}, false},
    {305, {16, 0xFFFF}, true},
    {305, {4, 0xFFFF}, false},
    {306, {8, 0xFFFFFF00}, true},
    {306, {8, 0xFFFFFF01}, false},
    // Whole-byte shifts and byte masks; selector bytes 8 to 11 where the shifted or shuffled value cannot give them.
    {307, {8, 0xFFFF}, true},
    {307, {16, 0}, true},
    {307, {12, 0xFFFF}, false},
    {307, {8, 0x0F0F0F0F}, false},
    {308, {8, 0x07060504}, true},
    {308, {4, 0x07060504}, false},
    {308, {8, 0x0A060504}, false},
    {308, {0, 0x0B0A0504}, true},
    {309, {8, 0x03020108}, false},
    {309, {8, 0x03020109}, false},
    {309, {16, 0x03020908}, true},
    {309, {0, 0x03020908}, true},
    {309, {24, 0x03020109}, false},
    {310, {0x03020100, 0x0D090807}, true},
    {310, {0x03020108, 0x07060504}, false},
    {310, {0x03020100, 0x0A060504}, false},
    {311, {0x03020100, 0x0C070100}, true},
    {311, {0x03020100, 0x0D020100}, false},
    {311, {0x03020109, 0x03020100}, false},
    {312, {0x03020100, 0x03020100, 0xFFFF0000}, true},
    {312, {0x03020100, 0x03020100, 0x0F0F0F0F}, false},
    {312, {0x03020108, 0x03020100, 0xFFFF0000}, false},
    {313, {0x0C0C0100, 0x03020C0C}, true},
    {313, {0x0C0C0100, 0x0302010C}, false},
    {313, {0x0C0C0108, 0x03020C0C}, false},
    // Masks that an insert, a later and or a field width make redundant.
    {314, {0xFF, 0xFF00}, true},
    {314, {0xFF, 0x1FF}, false},
    {316, {0xFF, 0xF0}, true},
    {316, {0xFF, 0x1F0}, false},
    {317, {0xFFFF0000, 0xFFFF}, true},
    {317, {0xFFFF0000, 0x7FFF}, false},
    {318, {0xFF, 0x0F}, true},
    {318, {0xFF, 0x1F0}, false},
    {319, {8, 0xFF}, true},
    {319, {8, 0x1FF}, false},
    {319, {32, 0xFF}, false},
    {320, {8, 4, 0xFFFFFFF0}, true},
    {320, {8, 4, 0xFFFFFFF8}, false},
    {320, {4, 8, 0xFFFFFF0F}, true},
    {320, {4, 8, 0xFFFFFF1F}, false},
    {320, {8, 8, 0xFFFFFF00}, true},
    {321, {8, 4, 0xFFFFFFF0}, true},
    {321, {8, 4, 0xFFFFFFF8}, false},
    // Funnel shifts, inverted insert masks and summed shift amounts.
    {326, {8, 24, 0xFF000000}, true},
    {326, {8, 24, 0x00FFFFFF}, false},
    {326, {8, 25, 0xFF000000}, false},
    {327, {0xFFFFFFC0}, true},
    {327, {0xC07FFFFF}, true},
    {327, {0xFFFFFFFF}, false},
    {327, {0x12345678}, false},
    {328, {20, 11}, true},
    {328, {20, 12}, false},
    {328, {33, 2}, true},
    // Medians against the clamp range: a plain median needs the bounds 0.0 and 1.0.
    {365, {0x3F800000, 0}, true},
    {365, {0x3F800000, 0x3F000000}, false},
    {367, {0x3F800000, 0}, true},
    {367, {0xC0400000, 0x40E00000}, false},
    {368, {0x3F800000, 0}, false},
    // Folded add chains: the sum, the shift amounts and the reassociated constant's range.
    {381, {7, 0xFFFFFFF9}, true},
    {381, {7, 8}, false},
    {382, {64, 1}, true},
    // A scalar operand takes the first value, the constants the others.
    {386, {7, 16, 5, 15}, true},
    {386, {7, 16, 5, 16}, false},
    {386, {7, 33, 5, 2}, true},
    {387, {7, 20, 11}, true},
    {387, {7, 20, 12}, false},
    {388, {5000}, true},
    {389, {4095}, true},
    {389, {4096}, false},
    {389, {0xFFFFFFFFFFFFFFFF}, false},
    {391, {7, 4095, 9}, true},
    {391, {7, 4096, 9}, false},
    {391, {7, 0xFFFFFFFFFFFFFFFF, 9}, false},
    {392, {0, 0}, true},
    {392, {0, 1}, false},
    {392, {8, 0xFF}, true},
    {392, {8, 0x100}, false},
    {392, {33, 1}, true},
    {392, {33, 2}, false},
    // Bounds of a maximum and a minimum: strictly in order for a median, met or crossed for a constant.
    {425, {5, 10}, true},
    {425, {10, 5}, false},
    {425, {5, 5}, false},
    {425, {0xFFFFFFFF, 1}, true},
    {426, {0xFFFFFFFF, 1}, false},
    {426, {5, 10}, true},
    {427, {0xBF800000, 0x3F800000}, true},
    {427, {0x7FC00000, 0x3F800000}, false},
    {427, {0x80000000, 0}, false},
    {433, {10, 5}, true},
    {433, {5, 10}, false},
    {435, {0x3F800000, 0xBF800000}, true},
    {435, {0, 0x80000000}, false},
    {439, {0x3F800000, 0xBF800000}, true},
    {440, {0xBF800000, 0x3F800000}, true},
    {440, {0x7FC00000, 0x3F800000}, false},
    {432, {64, 0}, true},
    {432, {65, 0}, false},
    {432, {0, 1}, false},
    {432, {0, 0x3FF00000}, true},
    {446, {10, 5}, true},
    {446, {7, 7}, true},
    {446, {5, 10}, false},
    {447, {0xFFFFFFFF, 1}, true},
    {447, {1, 0xFFFFFFFF}, false},
    {448, {0x40000000, 0x3F800000}, true},
    {448, {0x3F800000, 0x40000000}, false},
    {448, {0x80000000, 0}, true},
    {448, {0, 0x80000000}, true},
    {448, {0x7FC00000, 0}, false},
    {449, {3, 0xFFFFFFFF}, false},
    {449, {3, 5}, true},
    {450, {3, 0xFFFFFFFF}, true},
    {451, {0, 0x80000000}, true},
    {451, {0x7FC00000, 0}, false},
    // Multiplies by powers of two; a 24-bit multiply reads 24 bits of its constant, the signed one with a sign bit.
    {461, {128}, false},
    {461, {256}, true},
    {461, {0x400000}, true},
    {461, {0x800000}, false},
    {461, {0x80000000}, false},
    {468, {uint64_t{1} << 40}, true},
    {468, {3}, false},
    {469, {uint64_t{3} << 32}, true},
    {469, {uint64_t{1} << 33}, false},
    {469, {(uint64_t{1} << 32) + 1}, false},
    {471, {1}, true},
    {471, {8}, true},
    {471, {6}, false},
    {471, {0}, false},
    {472, {16}, true},
    {472, {0x80000000}, false, 0},
    {472, {0x80000000}, true, 1},
    {472, {1}, false},
    {472, {6}, false},
    {473, {5, 8}, true},
    {473, {5, 6}, false},
    {476, {3, 4}, true},
    {476, {3, 36}, true},
    {477, {3, 5}, true},
    {477, {0x1000003, 5}, true},
    {477, {1, 5}, false},
    {477, {5, 1}, false},
    {491, {0x12345678, 8, 8}, true},
    {491, {0x12345678, 35, 32}, true},
    {534, {0xFFFF}, true},
    {534, {0x1FFFF}, true},
    {534, {0xFFFE}, false},
    {534, {0x7FFF}, false},
    {535, {0xFFFFFFFF}, true},
    {535, {0xFFFE}, false},
};

std::string BoundaryName(const testing::TestParamInfo<size_t>& info) {
    const Boundary& b = kBoundaries[info.param];
    std::string name = "Pattern" + std::to_string(b.pattern);
    for (const uint64_t constant : b.constants) {
        name += "_" + std::to_string(constant);
    }
    if (b.uniform) {
        name += "_uniform";
    }
    if (b.cond != McCond::Never) {
        name += "_cond" + std::to_string(static_cast<int>(b.cond));
    }
    if (b.offset != 0) {
        name += "_offset" + std::to_string(b.offset);
    }
    if (b.glc) {
        name += "_glc";
    }
    if (b.stride != 0) {
        name += (b.strideKnown ? "_knownstride" : "_stride") + std::to_string(b.stride);
    }
    if (b.offsetStep != 0) {
        name += "_step" + std::to_string(b.offsetStep);
    }
    return name + (b.alt >= 0 ? "_alt" + std::to_string(b.alt) : "");
}

class PatternBoundaries : public testing::TestWithParam<size_t> {};

TEST_P(PatternBoundaries, AgreeAndFireAsTheCheckSays) {
    const Boundary& b = kBoundaries[GetParam()];
    const auto rows = PeepholePatternRows();
    const auto found = std::ranges::find(rows, b.pattern, &PatternRow::number);
    ASSERT_NE(found, rows.end());
    const PatternRow& row = *found;
    uint32_t alts = 1;
    for (uint32_t n = 0; n < row.numSrc; ++n) {
        alts = std::max(alts, CountOps(row.src[n].ops));
    }
    uint32_t fired = 0;
    bool possible = false;
    for (const uint32_t generation : {13u, 14u, 15u, 16u}) {
        for (uint32_t alt = 0; alt < alts; ++alt) {
            if (b.alt >= 0 && alt != static_cast<uint32_t>(b.alt)) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "generation " << generation << ", alternative " << alt);
            Instance instance{alt, -1, 0, DenormMode::Unset, b.cond, b.constants, false};
            instance.uniform = b.uniform;
            instance.offset0 = b.offset;
            instance.glc = b.glc;
            instance.stride = b.stride;
            instance.strideKnown = b.strideKnown;
            instance.offsetStep = b.offsetStep;
            PatternProgram plain(row, generation, instance, row.optionGated);
            PatternProgram rewritten(row, generation, instance, row.optionGated);
            if (!plain.Emit() || !rewritten.Emit() || !plain.TargetsAvailable()) {
                continue;
            }
            possible = true;
            const auto lanes = plain.Lanes();
            OnePatternLibrary library(row, generation, row.optionGated);
            const Outcome expected = plain.Run(lanes);
            const Outcome actual = rewritten.Run(lanes, library.Get());
            EXPECT_EQ(actual.fired, actual.accepted) << "a match that Check accepted was not applied";
            EXPECT_EQ(actual.fired == 0, actual.unchanged);
            fired += actual.fired;
            ASSERT_EQ(expected.results.size(), actual.results.size());
            for (size_t lane = 0; lane < lanes.size(); ++lane) {
                // Where the non-IEEE option gates the row, as in the per-pattern test: a NaN input may give anything,
                // and float results agree within its tolerance (a denormal or the sign of a zero).
                const bool gated = row.optionGated;
                if (gated && plain.HasNanInput(lanes[lane])) {
                    continue;
                }
                if (gated ? !Agree(plain.ResultClass(), expected.results[lane], actual.results[lane], true,
                                   plain.LargestProduct(lanes[lane]), false)
                          : expected.results[lane] != actual.results[lane]) {
                    std::string inputs;
                    for (uint32_t dword : lanes[lane]) {
                        inputs += " " + Hex(dword);
                    }
                    ADD_FAILURE() << "inputs" << inputs << ": 0x" << Hex(expected.results[lane][0]) << " before, 0x"
                                  << Hex(actual.results[lane][0]) << " after";
                    break;
                }
            }
        }
    }
    if (possible) {
        EXPECT_EQ(fired != 0, b.fires);
    } else {
        // No generation has both its opcodes and those of its replacement.
        EXPECT_FALSE(b.fires) << "pattern " << b.pattern << " cannot fire on generations 13-16";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PatternBoundaries, testing::Range(size_t{0}, kBoundaries.size()), BoundaryName);

}  // namespace
}  // namespace yub::test
