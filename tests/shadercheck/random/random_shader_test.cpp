// The random programs of shadercheck reach every opcode that the translator takes, every stage in both models, every
// destination mask, every interpolation mode, the pixel system values and outputs that the pixel trial gives and
// compares, and thread groups of every dimension, and keep the sizes of applications' shaders.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "driver/shaderxlate/opcode_table.h"
#include "tests/support/checker/random_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using dxbc::Opcode;

constexpr uint32_t kSeeds = 1000;

// Of seeds 1 to kSeeds: the first whose program holds the opcode, and how many programs hold it. When the generator
// changes, the test prints the table anew.
struct Reach {
    const char* mnemonic;
    uint32_t firstSeed;
    uint32_t programs;
};

constexpr Reach kReach[] = {
#include "tests/shadercheck/random/opcode_reach.inc"
};

struct Survey {
    std::map<std::string, std::pair<uint32_t, uint32_t>> opcodes;  // First seed and count, by mnemonic.
    std::set<std::string> profiles;
    std::set<uint32_t> masks;
    std::set<uint32_t> interpolations;
    std::set<uint32_t> groupDimensions;
    std::set<dxbc::SystemValue> pixelSystemValues;  // That pixel programs declare as inputs.
    std::set<dxbc::OperandType> pixelRegisters;     // The inputs and outputs of their own that they declare.
    std::vector<size_t> instructions;               // Of each program, declarations left out.
    std::vector<size_t> blocks;                     // Instructions between two of control flow.
};

bool IsControlFlow(Opcode opcode) {
    using enum Opcode;
    switch (opcode) {
    case If:
    case Else:
    case EndIf:
    case Loop:
    case EndLoop:
    case Break:
    case BreakC:
    case Continue:
    case ContinueC:
    case Switch:
    case Case:
    case Default:
    case EndSwitch:
    case Ret:
    case RetC:
    case Call:
    case CallC:
    case Label:
    case Discard: return true;
    default: return false;
    }
}

const Survey& TheSurvey() {
    static const Survey survey = [] {
        Survey survey;
        for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
            const dxbc::Program program = dxbc::ParseAssembly(RandomShader(seed));
            constexpr const char* kStages[] = {"ps", "vs", "gs", "hs", "ds", "cs"};
            survey.profiles.insert(kStages[static_cast<int>(program.type)] + ("_" + std::to_string(program.major)));
            std::set<std::string> seen;
            size_t instructions = 0;
            size_t block = 0;
            for (const dxbc::Instruction& instruction : program.instructions) {
                const Opcode opcode = instruction.Op();
                if (opcode == Opcode::DclInputPs || opcode == Opcode::DclInputPsSiv) {
                    survey.interpolations.insert(
                        static_cast<uint32_t>(dxbc::opcode_token::kInterpolation.Get(instruction.token)));
                }
                if (program.type == dxbc::ProgramType::Pixel && dxbc::IsDeclaration(opcode) &&
                    !instruction.operands.empty()) {
                    survey.pixelRegisters.insert(instruction.operands[0].type);
                    if ((opcode == Opcode::DclInputPsSgv || opcode == Opcode::DclInputPsSiv) &&
                        !instruction.words.empty()) {
                        survey.pixelSystemValues.insert(static_cast<dxbc::SystemValue>(instruction.words[0]));
                    }
                }
                if (opcode == Opcode::DclThreadGroup) {
                    const auto& size = instruction.words;
                    survey.groupDimensions.insert(size.at(2) > 1 ? 3 : size.at(1) > 1 ? 2 : 1);
                }
                if (dxbc::IsDeclaration(opcode)) {
                    continue;
                }
                seen.insert(std::string(dxbc::InfoOf(opcode).mnemonic));
                ++instructions;
                if (IsControlFlow(opcode)) {
                    if (block > 0) {
                        survey.blocks.push_back(block);
                    }
                    block = 0;
                } else {
                    ++block;
                }
                if (!instruction.operands.empty() && instruction.operands[0].type == dxbc::OperandType::Temp &&
                    dxbc::InfoOf(opcode).destinations > 0) {
                    survey.masks.insert(instruction.operands[0].mask);
                }
            }
            survey.instructions.push_back(instructions);
            for (const std::string& mnemonic : seen) {
                auto [place, isNew] = survey.opcodes.try_emplace(mnemonic, seed, 0);
                ++place->second.second;
            }
        }
        return survey;
    }();
    return survey;
}

size_t Percentile(std::vector<size_t> values, double share) {
    std::ranges::sort(values);
    return values.at(static_cast<size_t>(share * (values.size() - 1)));
}

TEST(RandomShaders, ReachEveryOpcodeThatTheTranslatorTakes) {
    const Survey& survey = TheSurvey();
    std::set<std::string> listed;
    for (const Reach& reach : kReach) {
        listed.insert(reach.mnemonic);
    }
    for (uint32_t value = 0; value < dxbc::kOpcodeCount; ++value) {
        const auto opcode = static_cast<Opcode>(value);
        const DxbcOpcodeInfo& info = DxbcOpcodeInfoOf(opcode);
        if (!info.factory || dxbc::IsDeclaration(opcode) || opcode == Opcode::CustomData) {
            continue;
        }
        const std::string mnemonic(dxbc::InfoOf(opcode).mnemonic);
        EXPECT_TRUE(survey.opcodes.contains(mnemonic)) << mnemonic << " is in no program";
        EXPECT_TRUE(listed.contains(mnemonic)) << mnemonic << " has no row in opcode_reach.inc";
    }
}

TEST(RandomShaders, ReachEachOpcodeFromTheSeedsOfTheTable) {
    const Survey& survey = TheSurvey();
    std::ostringstream table;
    bool agrees = std::size(kReach) == survey.opcodes.size();
    for (const auto& [mnemonic, reach] : survey.opcodes) {
        table << "    {\"" << mnemonic << "\", " << reach.first << ", " << reach.second << "},\n";
    }
    for (const Reach& reach : kReach) {
        auto found = survey.opcodes.find(reach.mnemonic);
        agrees = agrees && found != survey.opcodes.end() && found->second.first == reach.firstSeed &&
                 found->second.second == reach.programs;
    }
    EXPECT_TRUE(agrees) << "opcode_reach.inc should read:\n" << table.str();
}

TEST(RandomShaders, ComeInEveryStageModelMaskModeSystemValueAndGroupShape) {
    const Survey& survey = TheSurvey();
    for (const char* profile : {"cs_4", "cs_5", "vs_4", "vs_5", "ps_4", "ps_5", "gs_4", "gs_5", "hs_5", "ds_5"}) {
        EXPECT_TRUE(survey.profiles.contains(profile)) << profile;
    }
    for (uint32_t mask = 1; mask < 16; ++mask) {
        EXPECT_TRUE(survey.masks.contains(mask)) << "mask " << mask;
    }
    using enum dxbc::Interpolation;
    for (dxbc::Interpolation mode : {Constant, Linear, LinearCentroid, LinearNoPerspective, LinearNoPerspectiveCentroid,
                                     LinearSample, LinearNoPerspectiveSample}) {
        EXPECT_TRUE(survey.interpolations.contains(static_cast<uint32_t>(mode))) << static_cast<uint32_t>(mode);
    }
    EXPECT_EQ(survey.groupDimensions, (std::set<uint32_t>{1, 2, 3}));
    using Sv = dxbc::SystemValue;
    for (Sv value : {Sv::Position, Sv::ClipDistance, Sv::CullDistance, Sv::RenderTargetArrayIndex,
                     Sv::ViewportArrayIndex, Sv::PrimitiveId, Sv::IsFrontFace, Sv::SampleIndex}) {
        EXPECT_TRUE(survey.pixelSystemValues.contains(value)) << "system value " << static_cast<uint32_t>(value);
    }
    using Type = dxbc::OperandType;
    for (Type type : {Type::InputCoverageMask, Type::OutputDepth, Type::OutputDepthGreaterEqual,
                      Type::OutputDepthLessEqual, Type::OutputCoverageMask, Type::OutputStencilRef}) {
        EXPECT_TRUE(survey.pixelRegisters.contains(type)) << "register type " << static_cast<uint32_t>(type);
    }
}

// Many small programs and some large ones, and blocks of several instructions.
TEST(RandomShaders, HaveTheSizesOfApplicationsShaders) {
    const Survey& survey = TheSurvey();
    EXPECT_GE(Percentile(survey.instructions, 0.5), 40u);
    EXPECT_LE(Percentile(survey.instructions, 0.5), 120u);
    EXPECT_GE(Percentile(survey.instructions, 0.95), 250u);
    EXPECT_GE(Percentile(survey.blocks, 0.5), 4u);
}

}  // namespace
}  // namespace yub::test
