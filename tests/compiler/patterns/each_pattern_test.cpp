// Every pattern against the simulated GPU: its source instructions, built from its row with edge values in every lane,
// run as they are and again after the peephole pass with a library of that one pattern. The results must agree bit for
// bit; the rewrite must happen whenever the pattern's Check accepts, and nothing may change where it refuses.

#include <bit>
#include <cmath>
#include <map>
#include <random>

#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/compiler/mcpasses/expand/expand_fixture.h"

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
// Float16Pair: a result of two half-precision elements. Selector: the byte selector of a permute. ToHalf: a float
// that is converted to half precision, whose edges take in a denormal of half precision.
enum class ValueClass { Int32, Int16, Int64, Float32, Float16, Float64, Mask, Float16Pair, Selector, ToHalf };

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
    if (std::string_view(row.mnemonic).starts_with("s_") && width == 8) {
        return ValueClass::Mask;
    }
    return width == 8 ? ValueClass::Int64 : width == 2 ? ValueClass::Int16 : ValueClass::Int32;
}

const std::vector<uint64_t> kInt64Edges = {0,          1,           ~uint64_t{0}, uint64_t{1} << 63, ~uint64_t{0} >> 1,
                                           0xFFFFFFFF, 0x100000000, 0x80000000,   0xFFFFFFFF80000000};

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
    switch (number) {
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
    default: return {};
    }
}

uint32_t DwordsOf(ValueClass value) {
    return value == ValueClass::Float64 || value == ValueClass::Int64 ? 2 : 1;
}

bool IsCompare(McOp opcode) {
    return OpInfo(opcode).kind == McKind::Vopx;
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
    bool scalar = false;  // First read by a 32-bit scalar-unit instruction.
};

struct Instance {
    uint32_t alt;
    int constantOperand;  // The free operand that is a constant in this build; -1 for none.
    uint64_t constant;
    DenormMode mode;                  // Of every float instruction; Unset keeps what the compile gives.
    McCond cond = McCond::Never;      // Of the compares whose condition the row leaves open.
    std::vector<uint64_t> constants;  // Of the row's constant operands in order, when they differ; else `constant`.
    bool ballot = false;              // The root's lane mask is read as a number, in a wave with idle lanes.
    McRounding round = McRounding::NearestEven;  // Of the float instructions whose nodes leave the rounding open.
};

// Lanes that are idle in the waves that read a lane mask as a number.
constexpr sim::LaneMask kPartialExec = 0x00FF00FF0F0F3355;

std::string_view NameOf(std::string_view text) {
    while (!text.empty() && (text.back() == '?' || text.back() == '*')) {
        text.remove_suffix(1);
    }
    return text.substr(0, text.find(':'));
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

// The free operands of a row in order of appearance.
std::vector<Free> FreeOperands(const PatternRow& row, uint32_t alt) {
    std::vector<Free> free;
    for (uint32_t n = 0; n < row.numSrc; ++n) {
        const SrcNodeRow& node = row.src[n];
        const McOp opcode = node.ops[std::min(alt, CountOps(node.ops) - 1)];
        for (uint32_t i = 0; i < kMaxPatternSrcs && !node.srcs[i].empty(); ++i) {
            const std::string_view name = NameOf(node.srcs[i]);
            if (IsLiteral(name) || (name[0] == 's' && name.size() == 2) ||
                std::ranges::any_of(free, [&](const Free& f) { return f.name == name; })) {
                continue;
            }
            const bool isConstant = name.starts_with('#') || node.srcs[i].find(":32") != std::string_view::npos;
            const ValueClass value = ClassOf(opcode, i);
            const bool scalar =
                std::string_view(OpInfo(opcode).mnemonic).starts_with("s_") && value != ValueClass::Mask;
            // A scalar register kind asks for a scalar too.
            const std::string_view kinds = node.srcs[i].substr(std::min(node.srcs[i].find(':'), node.srcs[i].size()));
            const bool scalarKind = kinds.starts_with(":10") || kinds.starts_with(":2");
            free.push_back({std::string(name), value, isConstant, 0, scalar || (scalarKind && DwordsOf(value) == 1)});
        }
    }
    // An operand that the replacement reads in a scalar-unit instruction is given as a scalar, so that the pattern
    // can move the work to the scalar unit.
    for (uint32_t n = 0; n < row.numDst; ++n) {
        const DstNodeRow& node = row.dst[n];
        const McOpInfo& info = OpInfo(node.ops[std::min(alt, CountOps(node.ops) - 1)]);
        if (!std::string_view(info.mnemonic).starts_with("s_") || info.dstSize == 8) {
            continue;
        }
        for (uint32_t i = 0; i < kMaxPatternSrcs && !node.srcs[i].empty(); ++i) {
            for (Free& f : free) {
                if (f.name == NameOf(node.srcs[i]) && DwordsOf(f.value) == 1 && f.value != ValueClass::Mask) {
                    f.scalar = true;
                }
            }
        }
    }
    return free;
}

struct Outcome {
    std::vector<std::vector<uint32_t>> results;
    uint32_t fired = 0;
    uint32_t accepted = 0;
    bool unchanged = true;
    bool rootGone = false;
};

class PatternProgram {
public:
    PatternProgram(const PatternRow& row, uint32_t generation, const Instance& instance, bool gated)
        : row_(row), instance_(instance), program_(generation, {.legalise = true, .floatModes = true}) {
        if (gated) {
            program_.compiler.SetEnabledFlag(Option::AllowNonIeee);
        } else {
            program_.compiler.ClearEnabledFlag(Option::AllowNonIeee);
        }
        free_ = FreeOperands(row, instance.alt);
        uint32_t reg = 0;
        for (Free& f : free_) {
            if (!f.immediate) {
                f.firstReg = reg;
                reg += DwordsOf(f.value);
            }
        }
        inputDwords_ = reg;
    }

    // False when the alternative cannot be built on this generation.
    bool Emit() {
        ExpandedProgram& p = program_;
        std::map<std::string, McValue> values;
        size_t nextConstant = 0;
        for (size_t f = 0; f < free_.size(); ++f) {
            const Free& operand = free_[f];
            if (static_cast<int>(f) == instance_.constantOperand || operand.immediate) {
                const uint64_t bits = operand.immediate && nextConstant < instance_.constants.size()
                                          ? instance_.constants[nextConstant++]
                                          : instance_.constant;
                values[operand.name] =
                    DwordsOf(operand.value) == 2 ? McValue::Imm64(bits) : McValue(static_cast<uint32_t>(bits));
            } else {
                values[operand.name] = p.Input(Vgpr(static_cast<int32_t>(operand.firstReg), DwordsOf(operand.value)));
                if (operand.scalar) {
                    // One value for the wave: each wave runs one case in all its lanes.
                    values[operand.name] = p.b.EmitTo(McDst::Scalar(), McOp::VReadfirstlaneB32, values[operand.name]);
                    scalarInputs_ = true;
                }
                if (operand.value == ValueClass::Mask) {
                    values[operand.name] = p.b.EmitTo(McDst::LaneMask(), McOp::VCmpU32, values[operand.name], 0);
                    p.b.Last()->SetConditionCode(McCond::NotEqual);
                }
            }
        }
        McValue result;
        for (uint32_t n = 0; n < row_.numSrc; ++n) {
            const SrcNodeRow& node = row_.src[n];
            const McOp opcode = node.ops[std::min(instance_.alt, CountOps(node.ops) - 1)];
            if (!p.isa.IsOpcodeAvailable(opcode)) {
                return false;
            }
            std::vector<McValue> srcs;
            for (uint32_t i = 0; i < kMaxPatternSrcs && !node.srcs[i].empty(); ++i) {
                const std::string_view name = NameOf(node.srcs[i]);
                McValue value;
                if (IsLiteral(name)) {
                    const uint64_t bits = std::stoull(std::string(name), nullptr, 0);
                    value =
                        OpInfo(opcode).SrcWidth(i) == 8 ? McValue::Imm64(bits) : McValue(static_cast<uint32_t>(bits));
                } else {
                    value = values.at(std::string(name));
                }
                if (node.negMask & (1u << i)) {
                    value = value.Neg();
                }
                if (node.absMask & (1u << i)) {
                    value = value.Abs();
                }
                srcs.push_back(value);
            }
            const McOpInfo& row = OpInfo(opcode);
            if (row.kind == McKind::Control || row.kind == McKind::Fence || McDsInst::Covers(row.kind) ||
                McImageInst::Covers(row.kind) || opcode == McOp::VReadfirstlaneB32 ||
                row.kind == McKind::DescriptorBfe ||
                IsOneOf(opcode, McOp::SCmpselI32, McOp::SCmpselU32, McOp::SCmpselI32B64, McOp::SCmpselU32B64)) {
                // Branches and kills want control flow around them, memory accesses and descriptor fields memory,
                // a first-lane read a scalar result, and a scalar compare-select of two constants has no encoding:
                // their patterns are tested on their own.
                return false;
            }
            uint32_t size = 0;
            if (opcode == McOp::Merge) {
                for (const McValue& src : srcs) {
                    size += src.size;
                }
            }
            const bool scalarUnit = std::string_view(row.mnemonic).starts_with("s_");
            const bool laneMask = IsCompare(opcode) || (scalarUnit && row.dstSize == 8);
            std::vector<McDst> dsts{laneMask     ? McDst::LaneMask()
                                    : scalarUnit ? McDst::Scalar(row.dstSize)
                                                 : McDst::Vector(size)};
            if (node.numResults > 1) {
                dsts.push_back(McDst::LaneMask());
            }
            McInst* inst = dsts.size() > 1 ? p.b.EmitInst(opcode, {dsts[0], dsts[1]}, std::span(srcs))
                                           : p.b.EmitInst(opcode, {dsts[0]}, std::span(srcs));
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
            if (IsCompare(opcode)) {
                inst->SetConditionCode(RelaxesCond(node) ? instance_.cond : node.cond);
            }
            root_ = inst;
            result = McValue(inst->GetDst(0));
            values["s" + std::to_string(n)] = result;
        }
        if (IsCompare(root_->Opcode())) {
            if (instance_.ballot) {
                // Read whole: the bits of idle lanes count too.
                root_->flags.Set(McFlag::Ballot);
                result = p.b.Merge({p.b.Move(result.Lo()), p.b.Move(result.Hi())});
            } else {
                result = p.b.Emit(McOp::VCndmaskB32, result, 0, 1);
            }
        }
        p.StoreVector(result, kResultReg);
        resultDwords_ = (result.size + 3) / 4;
        return true;
    }

    Outcome Run(const std::vector<std::vector<uint32_t>>& lanes, bool rewrite) {
        Outcome outcome;
        ExpandedProgram& p = program_;
        if (rewrite) {
            const std::string before = PrintMc(p.func);
            PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
            library.Build(
                [](uint32_t number, const void* only) { return number == *static_cast<const uint32_t*>(only); },
                &row_.number);
            std::vector<uint32_t> fired(kPeepholePatternCount), accepted(kPeepholePatternCount);
            PeepholeCounts counts{fired.data(), accepted.data()};
            RunPeephole(p.func, library, &counts);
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
        outcome.results =
            p.RunLanes(lanes, kResultReg, resultDwords_, instance_.ballot ? kPartialExec : sim::kAllLanes);
        return outcome;
    }

    // Every combination of edge values over the operands in registers, or a sample of them where they are many.
    std::vector<std::vector<uint32_t>> Lanes() const {
        std::vector<const Free*> inRegs;
        for (size_t f = 0; f < free_.size(); ++f) {
            if (static_cast<int>(f) != instance_.constantOperand && !free_[f].immediate) {
                inRegs.push_back(&free_[f]);
            }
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
        const size_t count = std::min<size_t>(combinations, limit);
        for (size_t c = 0; c < count; ++c) {
            std::vector<uint32_t> lane(inputDwords_);
            size_t index = combinations <= limit ? c : random();
            for (const Free* f : inRegs) {
                const std::vector<uint64_t> edges = EdgesOf(f->value);
                const uint64_t bits = edges[index % edges.size()];
                index /= edges.size();
                lane[f->firstReg] = static_cast<uint32_t>(bits);
                if (DwordsOf(f->value) == 2) {
                    lane[f->firstReg + 1] = static_cast<uint32_t>(bits >> 32);
                }
            }
            for (uint32_t copy = 0; copy < (scalarInputs_ ? sim::kWaveLanes : 1); ++copy) {
                lanes.push_back(lane);
            }
        }
        return lanes;
    }

    const std::vector<Free>& FreeOps() const { return free_; }
    // The largest magnitude of a product of two inputs of the lane, constants included.
    double LargestProduct(const std::vector<uint32_t>& lane) const {
        double largest = 0;
        for (size_t f = 0; f < free_.size(); ++f) {
            const Free& operand = free_[f];
            const bool constant = static_cast<int>(f) == instance_.constantOperand || operand.immediate;
            const uint64_t bits =
                constant ? instance_.constant
                         : lane[operand.firstReg] |
                               (DwordsOf(operand.value) == 2 ? uint64_t{lane[operand.firstReg + 1]} << 32 : 0);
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
            if (static_cast<int>(f) == instance_.constantOperand || operand.immediate) {
                bits = operand.immediate && nextConstant < instance_.constants.size()
                           ? instance_.constants[nextConstant++]
                           : instance_.constant;
            } else {
                bits = lane[operand.firstReg] |
                       (DwordsOf(operand.value) == 2 ? uint64_t{lane[operand.firstReg + 1]} << 32 : 0);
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
        if (info.dstType != McDataType::Float) {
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
    McInst* root_ = nullptr;
    bool scalarInputs_ = false;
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
        for (const Free& f : free) {
            if (f.immediate) {
                immediates.push_back(f.value);
            }
        }
        const McOp rootOp = root.ops[std::min(alt, CountOps(root.ops) - 1)];
        std::vector<McCond> conds{McCond::Never};
        for (uint32_t n = 0; n < row.numSrc; ++n) {
            if (RelaxesCond(row.src[n])) {
                conds = CondsOf(row.src[n].ops[std::min(alt, CountOps(row.src[n].ops) - 1)]);
            }
        }
        std::vector<bool> reads{false};
        if (IsCompare(rootOp)) {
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
                        }
                        continue;
                    }
                    if (immediates.empty()) {
                        instances.push_back(base);
                    }
                    for (size_t f = 0; f < free.size(); ++f) {
                        if (free[f].immediate || (mode == DenormMode::Unset && !ballot && conds.size() == 1)) {
                            const std::vector<uint64_t> edges = free[f].immediate && !extras.empty() ? extras
                                                                : conds.size() > 1 ? FewEdgesOf(free[f].value)
                                                                                   : EdgesOf(free[f].value);
                            for (const uint64_t constant : edges) {
                                Instance instance = base;
                                instance.constantOperand = free[f].immediate ? -1 : static_cast<int>(f);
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

class EachPattern : public testing::TestWithParam<uint32_t> {};

TEST_P(EachPattern, AgreesWithTheUnrewrittenCode) {
    const PatternRow& row = PeepholePatternRows()[GetParam()];
    uint32_t fired = 0;
    const bool exponential = row.src[row.numSrc - 1].ops[0] == McOp::VExpF32;
    for (const uint32_t generation : {13u, 14u, 15u, 16u}) {
        for (const Instance& instance : InstancesOf(row)) {
            for (const bool gated : {false, true}) {
                if (gated != row.optionGated) {
                    // A gated pattern is tried only with the option, and must then stay away without it.
                    if (!row.optionGated) {
                        continue;
                    }
                }
                SCOPED_TRACE(testing::Message()
                             << "generation " << generation << ", alternative " << instance.alt << ", constant "
                             << instance.constantOperand << " = 0x" << std::hex << instance.constant << ", mode "
                             << int(instance.mode) << ", rounding " << int(instance.round) << ", condition "
                             << int(instance.cond) << (instance.ballot ? ", read as a number" : "")
                             << (gated ? ", option on" : "") << ConstantsText(instance));
                PatternProgram plain(row, generation, instance, gated);
                PatternProgram rewritten(row, generation, instance, gated);
                if (!plain.Emit() || !rewritten.Emit()) {
                    continue;
                }
                const auto lanes = plain.Lanes();
                const Outcome expected = plain.Run(lanes, false);
                const Outcome actual = rewritten.Run(lanes, true);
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
                ASSERT_EQ(expected.results.size(), actual.results.size());
                for (size_t lane = 0; lane < lanes.size(); ++lane) {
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
                        ADD_FAILURE() << "inputs" << inputs << ": 0x" << Hex(expected.results[lane][0]) << " before, 0x"
                                      << Hex(actual.results[lane][0]) << " after";
                        break;
                    }
                }
            }
        }
    }
    FireCounts()[row.number] = fired;
    RecordProperty("fired", static_cast<int>(fired));
    std::printf("pattern %u fired %u times\n", row.number, fired);
}

// Named by the pattern's number.
INSTANTIATE_TEST_SUITE_P(Rows, EachPattern, testing::Range(0u, static_cast<uint32_t>(PeepholePatternRows().size())),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Pattern" + std::to_string(PeepholePatternRows()[info.param].number);
                         });

}  // namespace
}  // namespace yub::test
