#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/compiler/mcanalysis/alu_emu/sim_harness.h"

namespace yub::sc {
namespace {

using enum McOp;

std::string Describe(const AluCase& c, const AluAnswer& model, const AluAnswer& simulated) {
    std::ostringstream out;
    out << OpInfo(c.op).mnemonic << std::hex << " (" << c.sources[0] << ", " << c.sources[1] << ", " << c.sources[2]
        << ") mask " << c.laneMask << " mode " << c.mode << " omod " << int(ToUnderlying(c.omod)) << " clamp "
        << c.clamp << ": model " << model.value << " carry " << model.carry << ", simulator " << simulated.value
        << " carry " << simulated.carry;
    return out.str();
}

// The approximated operations, and how far in units of the last place they may be from the simulator's correctly
// rounded results. Special values (zeros, infinities, NaNs) must still agree exactly.
struct Approximated {
    McOp op;
    uint64_t ulps;
};

const Approximated kApproximated[] = {
    {VRcpF32, 1},
    {VRcpIflagF32, 1},
    {VRcpClampF32, 1},
    {VRcpLegacyF32, 1},
    {VRsqF32, 1},
    {VRsqClampF32, 1},
    {VRsqLegacyF32, 1},
    {VSqrtF32, 1},
    {VExpF32, 1},
    {VLogF32, 1},
    {VLogClampF32, 1},
    // Below 3 * 2^-13 revolutions the sine is the argument times the hardware's 2 pi, 6.2831826.
    {VSinF32, 8},
    {VCosF32, 1},
    {VRcpF16, 1},
    {VRsqF16, 1},
    {VSqrtF16, 1},
    {VExpF16, 1},
    {VLogF16, 1},
    {VSinF16, 1},
    {VCosF16, 1},
    // The double forms give a single's precision, 2^-26 of the value, on which the divide and root sequences
    // build.
    {VRcpF64, 1 << 27},
    {VRcpClampF64, 1 << 27},
    {VRsqF64, 1 << 27},
    {VRsqClampF64, 1 << 27},
    {VSqrtF64, 1 << 27},
};

const Approximated* ApproximationOf(McOp op) {
    for (const Approximated& entry : kApproximated) {
        if (entry.op == op) {
            return &entry;
        }
    }
    return nullptr;
}

// The distance of two results of one sign in units of the last place; none for special values.
std::optional<uint64_t> UlpDistance(uint64_t a, uint64_t b, uint32_t bytes) {
    const uint64_t sign = uint64_t{1} << (8 * bytes - 1);
    const uint64_t infinity = bytes == 2 ? 0x7C00 : bytes == 8 ? 0x7FF0000000000000 : 0x7F800000;
    auto special = [&](uint64_t x) { return (x & ~sign) == 0 || (x & ~sign) >= infinity; };
    if (special(a) || special(b) || (a & sign) != (b & sign)) {
        return std::nullopt;
    }
    return a > b ? a - b : b - a;
}

// Compares and the select are answered outside the float and integer units; the fold entries' tests cover them.
bool Compared(McOp op) {
    const McOpInfo& info = OpInfo(op);
    return info.kind != McKind::Vopx && op != VCndmaskB32 && op != VNop;
}

// The mode words, all 1024 of them in every run of 1024 operands of an opcode, in an order of their own for each.
constexpr uint32_t kModeWords = 1024;
uint32_t ModeWord(uint32_t operand, uint32_t start) {
    // 397 is odd, so the steps visit every word before one comes back.
    return (start + operand * 397) % kModeWords;
}

// What one generation's sweep found for one opcode.
struct OpcodeSweep {
    uint32_t compared = 0;
    uint32_t mismatches = 0;
    uint64_t worstUlps = 0;
    std::string first;
};

TEST(AluEmuSimulatorTest, AgreesOnEveryOpcodeAndMode) {
    std::mt19937_64 random(31);
    const uint32_t operands = SweepOperands(kModeWords);
    std::set<McOp> claimedOps, simulatedOps;
    for (McGeneration generation : kMcGenerations) {
        McIsa isa(generation);
        AluEmu emu(isa);
        std::map<std::string, OpcodeSweep> sweeps;
        for (uint32_t number = ToUnderlying(VAdd3U32); number <= ToUnderlying(VXorB32); ++number) {
            const McOp op = static_cast<McOp>(number);
            const McOpInfo& info = OpInfo(op);
            const bool isFloat = info.srcType == McDataType::Float;
            const uint32_t start = static_cast<uint32_t>(random()) % kModeWords;
            OpcodeSweep& sweep = sweeps[info.mnemonic];
            for (uint32_t n = 0; n < operands; ++n) {
                AluCase c;
                c.op = op;
                for (uint32_t i = 0; i < 3; ++i) {
                    c.sources[i] = i < ValueSourceCount(info) ? RandomOperand(random, info.SrcWidth(i), isFloat) : 0;
                }
                c.laneMask = random() & 1;
                c.mode = ModeWord(n, start);
                if (info.dstType == McDataType::Float && random() % 4 == 0) {
                    c.omod = static_cast<OutputModifier>(random() % 4);
                }
                c.clamp = random() % 4 == 0;
                auto model = RunModel(emu, isa, c);
                if (!model) {
                    // The model has no case for the opcode: nothing to compare, whatever the operands.
                    break;
                }
                claimedOps.insert(op);
                if (!Compared(op)) {
                    break;
                }
                auto simulated = RunSimulator(isa, c);
                if (!simulated) {
                    // The simulated GPU runs no such instruction; a fault part way through the operands is a
                    // failure of its own.
                    EXPECT_EQ(sweep.compared, 0u) << info.mnemonic << " faults in the simulator on some operands";
                    break;
                }
                simulatedOps.insert(op);
                ++sweep.compared;
                bool carrySeen = info.flags.Has(McOpFlag::SecondDst);
                bool agrees = model->value == simulated->value && (!carrySeen || model->carry == simulated->carry);
                if (const Approximated* approximated = ApproximationOf(op); approximated && !agrees) {
                    auto distance = UlpDistance(model->value, simulated->value, info.DstElementSize());
                    if (distance) {
                        if (*distance > sweep.worstUlps && std::getenv("YUB_ALU_WORST")) {
                            std::printf("%s\n", Describe(c, *model, *simulated).c_str());
                        }
                        sweep.worstUlps = std::max(sweep.worstUlps, *distance);
                        agrees = *distance <= approximated->ulps;
                    }
                }
                if (!agrees && sweep.mismatches++ == 0) {
                    sweep.first = Describe(c, *model, *simulated);
                }
            }
        }
        for (const auto& [name, sweep] : sweeps) {
            if (sweep.worstUlps != 0) {
                std::printf("generation %d %s: %llu ulps at most\n", int(ToUnderlying(generation)), name.c_str(),
                            static_cast<unsigned long long>(sweep.worstUlps));
            }
            EXPECT_EQ(sweep.mismatches, 0u)
                << "generation " << int(ToUnderlying(generation)) << ": " << sweep.mismatches << " of "
                << sweep.compared << ", first " << sweep.first;
        }
    }
    // Every opcode the model folds is compared here or, where the simulated GPU does not run it, with its
    // definition (the integer and the host tests) or by worked values (the edge cases).
    std::vector<std::string> unchecked;
    for (McOp op : claimedOps) {
        if (!simulatedOps.contains(op) && !HasDefinitionCheck(op)) {
            unchecked.push_back(OpInfo(op).mnemonic);
        }
    }
    EXPECT_TRUE(unchecked.empty()) << testing::PrintToString(unchecked);
    std::printf("%zu opcodes folded, %zu of them compared with the simulated GPU\n", claimedOps.size(),
                simulatedOps.size());
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

// The model computes a few things with host arithmetic (its tables, the IEEE square roots); a caller's rounding mode
// must change none of its answers.
TEST(AluEmuSimulatorTest, AnswersDoNotDependOnTheHostRoundingMode) {
    McIsa isa(McGeneration::Gen15);
    AluEmu nearest(isa);
    const int saved = std::fegetround();
    for (int hostMode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(hostMode);
        AluEmu directed(isa);
        std::mt19937_64 random(3);
        uint32_t differences = 0;
        for (uint32_t number = ToUnderlying(VAdd3U32); number <= ToUnderlying(VXorB32); ++number) {
            const McOp op = static_cast<McOp>(number);
            const McOpInfo& info = OpInfo(op);
            for (uint32_t n = 0; n < 200; ++n) {
                AluCase c;
                c.op = op;
                for (uint32_t i = 0; i < 3; ++i) {
                    c.sources[i] = RandomOperand(random, info.SrcWidth(i), info.srcType == McDataType::Float);
                }
                c.mode = static_cast<uint32_t>(random()) & 0x3FF;
                AluResult other, near;
                bool folded = directed.Evaluate(RequestFor(isa, c), other);
                std::fesetround(FE_TONEAREST);
                bool nearFolded = nearest.Evaluate(RequestFor(isa, c), near);
                std::fesetround(hostMode);
                if (folded != nearFolded || other.value != near.value || other.exceptions != near.exceptions) {
                    ++differences;
                }
            }
        }
        EXPECT_EQ(differences, 0u) << "host mode " << hostMode;
    }
    std::fesetround(saved);
}

// Whole numbers and fractions by hand, which are the same in every rounding mode. Rounding down, the host's floor
// gives -0 for a positive fraction once the optimiser has expanded it, which the simulator must not pass on.
struct WholeCase {
    McOp op;
    uint64_t source;
    uint64_t value;
};

const WholeCase kWholeCases[] = {
    {VFloorF32, 0x3F333333, 0},           // 0.7
    {VFloorF32, 0x3F000000, 0},           // 0.5
    {VFloorF32, 0x00000001, 0},           // The smallest denormal.
    {VFloorF32, 0, 0},                    //
    {VFloorF32, 0x80000000, 0x80000000},  // -0 stays -0.
    {VFloorF32, 0xBF333333, 0xBF800000},  // -0.7 to -1.
    {VFloorF32, 0x3FC00000, 0x3F800000},  // 1.5 to 1.
    {VFloorF16, 0x3800, 0},               // 0.5
    {VFloorF16, 0x3BFF, 0},               // The largest half below 1.
    {VFloorF16, 0xB800, 0xBC00},          // -0.5 to -1.
    {VFloorF64, 0x3FE6666666666666, 0},   // 0.7
    {VFloorF64, 0x3FEFFFFFFFFFFFFF, 0},   // The largest double below 1.
    {VCeilF32, 0xBF333333, 0x80000000},   // -0.7 to -0.
    {VCeilF32, 0x3F333333, 0x3F800000},   // 0.7 to 1.
    {VCeilF16, 0xB800, 0x8000},           // -0.5 to -0.
    {VTruncF32, 0xBF333333, 0x80000000},  // -0.7 to -0.
    {VTruncF64, 0xBFE6666666666666, 0x8000000000000000},
    {VRndneF32, 0x3E99999A, 0},           // 0.3
    {VRndneF32, 0xBE99999A, 0x80000000},  // -0.3 to -0.
    {VFractF32, 0x3F000000, 0x3F000000},  // 0.5
    {VFractF32, 0x3FC00000, 0x3F000000},  // 1.5
    {VFractF16, 0x3800, 0x3800},          // 0.5
    {VCvtFlrI32F32, 0x3F333333, 0},
    {VCvtFlrI32F32, 0xBF333333, 0xFFFFFFFF},
};

TEST(AluEmuSimulatorTest, WholeNumbersAreTheSameInEveryRoundingMode) {
    for (McGeneration generation : kMcGenerations) {
        McIsa isa(generation);
        AluEmu emu(isa);
        for (const WholeCase& whole : kWholeCases) {
            for (uint32_t rounding = 0; rounding < 4; ++rounding) {
                AluCase c;
                c.op = whole.op;
                c.sources[0] = whole.source;
                // Denormals kept, both rounding fields alike.
                c.mode = rounding | rounding << 2 | 0xF0;
                const std::string where = std::string("generation ") + std::to_string(ToUnderlying(generation)) + " " +
                                          OpInfo(c.op).mnemonic + " rounding " + std::to_string(rounding);
                // The model leaves the doubles' integer parts to the GPU.
                if (auto model = RunModel(emu, isa, c)) {
                    EXPECT_EQ(model->value, whole.value) << where << ": model";
                }
                auto simulated = RunSimulator(isa, c);
                ASSERT_TRUE(simulated) << where;
                EXPECT_EQ(simulated->value, whole.value) << where << ": simulator";
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
