// The random programs of shadercheck reach every opcode that the translator takes, every stage in both models, every
// destination mask, every interpolation mode, the pixel system values and outputs that the pixel trial gives and
// compares, and thread groups of every dimension, hold the shapes that the optimisers look for, and keep the sizes of
// applications' shaders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "driver/shaderxlate/opcode_table.h"
#include "tests/support/checker/random_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using dxbc::Opcode;

// The survey and the shape test both run seeds 1 to this number, and the dimension test runs three
// times as many. The rows of opcode_reach.inc and the threshold kSeeds / 50, here 20 programs,
// depend on it, so a change here calls for the table to be printed and pasted again.
constexpr uint32_t kSeeds = 1000;

// Of seeds 1 to kSeeds: the first whose program holds the opcode, and how many programs hold it. When the generator
// changes, the test prints the table anew.
struct Reach {
    // Spelt as dxbc::InfoOf gives it, since the tests look it up among the keys of
    // Survey::opcodes.
    const char* mnemonic;
    uint32_t firstSeed;
    uint32_t programs;
};

// The included rows are plain initialisers, in the form that the reach test prints them. Their
// order has no effect, because each row is looked up by its mnemonic.
constexpr Reach kReach[] = {
#include "tests/shadercheck/random/opcode_reach.inc"
};

// What the parsed programs of all the seeds hold, gathered once by TheSurvey and only read by the
// tests after that. Sets keep what occurred at all; the two vectors keep one entry for each
// program or block, so that percentiles can be taken.
struct Survey {
    std::map<std::string, std::pair<uint32_t, uint32_t>> opcodes;  // First seed and count, by mnemonic.
    // Stage and major version only, such as "ps_5"; the minor version is dropped.
    std::set<std::string> profiles;
    // Four-bit write masks, 1 to 15, of temporary registers that instructions write as their first
    // operand.
    std::set<uint32_t> masks;
    std::set<uint32_t> interpolations;
    // 1, 2 or 3: the last axis on which a thread group is larger than one.
    std::set<uint32_t> groupDimensions;
    std::set<dxbc::SystemValue> pixelSystemValues;  // That pixel programs declare as inputs.
    std::set<dxbc::OperandType> pixelRegisters;     // The inputs and outputs of their own that they declare.
    std::vector<size_t> instructions;               // Of each program, declarations left out.
    std::vector<size_t> blocks;                     // Instructions between two of control flow.
};

// Tells where a straight block ends for the survey. Labels and cases count as well as jumps, since
// control can arrive at them from elsewhere. IsFlow gives the same answer for instructions as the
// text spells them, so an opcode added to one belongs in the other.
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

// Generates and parses every seed's program on the first call and keeps the result in a
// function-local static, so the tests that share it pay for it once and may run in any order or
// alone.
const Survey& TheSurvey() {
    static const Survey survey = [] {
        Survey survey;
        for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
            // The survey reads the parsed tokens, while the shape and dimension tests read the
            // same text through InstructionsOf.
            const dxbc::Program program = dxbc::ParseAssembly(RandomShader(seed));
            constexpr const char* kStages[] = {"ps", "vs", "gs", "hs", "ds", "cs"};
            // The program type is used as an index, so kStages must stand in the order of
            // ProgramType's values. A pixel program of major version 5 gives "ps_5". The inner
            // parentheses make "_" and the number a std::string first; without them two character
            // pointers would be added, which does not compile.
            survey.profiles.insert(kStages[static_cast<int>(program.type)] + ("_" + std::to_string(program.major)));
            // A set, so that an opcode that a program uses ten times still counts as one program
            // in the table.
            std::set<std::string> seen;
            size_t instructions = 0;
            size_t block = 0;
            for (const dxbc::Instruction& instruction : program.instructions) {
                const Opcode opcode = instruction.Op();
                // The interpolation mode is held in bits of the declaration's opcode token, not in
                // an operand, so it is taken from the token itself.
                if (opcode == Opcode::DclInputPs || opcode == Opcode::DclInputPsSiv) {
                    survey.interpolations.insert(
                        static_cast<uint32_t>(dxbc::opcode_token::kInterpolation.Get(instruction.token)));
                }
                if (program.type == dxbc::ProgramType::Pixel && dxbc::IsDeclaration(opcode) &&
                    !instruction.operands.empty()) {
                    // Whatever register type a pixel declaration names goes in, wanted or not; the
                    // test later asks just for the types that it needs.
                    survey.pixelRegisters.insert(instruction.operands[0].type);
                    if ((opcode == Opcode::DclInputPsSgv || opcode == Opcode::DclInputPsSiv) &&
                        !instruction.words.empty()) {
                        // These declarations carry the system value in the first word after their
                        // operand.
                        survey.pixelSystemValues.insert(static_cast<dxbc::SystemValue>(instruction.words[0]));
                    }
                }
                if (opcode == Opcode::DclThreadGroup) {
                    const auto& size = instruction.words;
                    // The highest axis decides: 8, 8, 1 gives 2, and 1, 1, 4 gives 3 although its
                    // first two axes are one. A group of 1, 1, 1 counts as one-dimensional. The
                    // at() calls throw if the declaration has fewer than three words.
                    survey.groupDimensions.insert(size.at(2) > 1 ? 3 : size.at(1) > 1 ? 2 : 1);
                }
                // This must come after the checks above, which need the declarations, and before
                // the counts below, which leave them out.
                if (dxbc::IsDeclaration(opcode)) {
                    continue;
                }
                seen.insert(std::string(dxbc::InfoOf(opcode).mnemonic));
                ++instructions;
                // An instruction of control flow closes the running block and is not counted in
                // it. Neighbours such as endif and endloop leave no empty block between them, and
                // a run after the last control flow is not recorded. For example add, mul, if,
                // mov, endif, ret records blocks of 2 and 1.
                if (IsControlFlow(opcode)) {
                    if (block > 0) {
                        survey.blocks.push_back(block);
                    }
                    block = 0;
                } else {
                    ++block;
                }
                // Operand 0 is a destination only if the opcode has destinations; for a store or a
                // branch it may be something that is read. Restricting it to temporaries keeps the
                // masks of outputs, which follow the signature, out of the set.
                if (!instruction.operands.empty() && instruction.operands[0].type == dxbc::OperandType::Temp &&
                    dxbc::InfoOf(opcode).destinations > 0) {
                    survey.masks.insert(instruction.operands[0].mask);
                }
            }
            survey.instructions.push_back(instructions);
            for (const std::string& mnemonic : seen) {
                // Seeds run upwards, so the seed stored by the first insertion is the lowest, and
                // later calls leave it alone. The count starts at 0 and is raised for new and
                // known mnemonics alike: an opcode found in seeds 3 and 7 ends as first seed 3,
                // count 2.
                auto [place, isNew] = survey.opcodes.try_emplace(mnemonic, seed, 0);
                ++place->second.second;
            }
        }
        return survey;
    }();
    return survey;
}

// Takes the values by copy because it sorts them. The rank is rounded down without interpolation:
// of 1000 values, a share of 0.95 gives 0.95 * 999 = 949.05 and so index 949. There must be at
// least one value, since size() - 1 wraps round at zero.
size_t Percentile(std::vector<size_t> values, double share) {
    std::ranges::sort(values);
    return values.at(static_cast<size_t>(share * (values.size() - 1)));
}

// Goes by the translator's own opcode table, not by what the survey found, so that an opcode newly
// given a factory fails here until the generator writes it and the table lists it.
TEST(RandomShaders, ReachEveryOpcodeThatTheTranslatorTakes) {
    const Survey& survey = TheSurvey();
    std::set<std::string> listed;
    for (const Reach& reach : kReach) {
        listed.insert(reach.mnemonic);
    }
    for (uint32_t value = 0; value < dxbc::kOpcodeCount; ++value) {
        const auto opcode = static_cast<Opcode>(value);
        const DxbcOpcodeInfo& info = DxbcOpcodeInfoOf(opcode);
        // An opcode without a factory is one that the translator does not take. Declarations have
        // to be skipped because the survey leaves them out of its opcodes, and would seem to be
        // missing.
        if (!info.factory || dxbc::IsDeclaration(opcode) || opcode == Opcode::CustomData) {
            continue;
        }
        const std::string mnemonic(dxbc::InfoOf(opcode).mnemonic);
        EXPECT_TRUE(survey.opcodes.contains(mnemonic)) << mnemonic << " is in no program";
        EXPECT_TRUE(listed.contains(mnemonic)) << mnemonic << " has no row in opcode_reach.inc";
    }
}

// Compares first seeds and counts exactly, so any change to the generator that shifts them shows
// here, even if every opcode is still reached.
TEST(RandomShaders, ReachEachOpcodeFromTheSeedsOfTheTable) {
    const Survey& survey = TheSurvey();
    std::ostringstream table;
    // The loop over the rows below cannot notice an opcode that the survey found and the table
    // lacks; the comparison of sizes does.
    bool agrees = std::size(kReach) == survey.opcodes.size();
    for (const auto& [mnemonic, reach] : survey.opcodes) {
        // Each line is a valid row of kReach, and the map's order makes the printed table
        // alphabetical, so it can replace the contents of the file as it is.
        table << "    {\"" << mnemonic << "\", " << reach.first << ", " << reach.second << "},\n";
    }
    for (const Reach& reach : kReach) {
        auto found = survey.opcodes.find(reach.mnemonic);
        // The test for end() has to stand before the uses of found->second, which would otherwise
        // read through an end iterator when a row names an opcode that no program holds.
        agrees = agrees && found != survey.opcodes.end() && found->second.first == reach.firstSeed &&
                 found->second.second == reach.programs;
    }
    EXPECT_TRUE(agrees) << "opcode_reach.inc should read:\n" << table.str();
}

TEST(RandomShaders, ComeInEveryStageModelMaskModeSystemValueAndGroupShape) {
    const Survey& survey = TheSurvey();
    // Hull and domain shaders exist from shader model 5 on, so they have no row for model 4.
    for (const char* profile : {"cs_4", "cs_5", "vs_4", "vs_5", "ps_4", "ps_5", "gs_4", "gs_5", "hs_5", "ds_5"}) {
        EXPECT_TRUE(survey.profiles.contains(profile)) << profile;
    }
    // From 1 to 15, every non-empty choice of x, y, z and w; a mask of 0 would write nothing.
    for (uint32_t mask = 1; mask < 16; ++mask) {
        EXPECT_TRUE(survey.masks.contains(mask)) << "mask " << mask;
    }
    using enum dxbc::Interpolation;
    for (dxbc::Interpolation mode : {Constant, Linear, LinearCentroid, LinearNoPerspective, LinearNoPerspectiveCentroid,
                                     LinearSample, LinearNoPerspectiveSample}) {
        EXPECT_TRUE(survey.interpolations.contains(static_cast<uint32_t>(mode))) << static_cast<uint32_t>(mode);
    }
    // An exact comparison, whereas the other checks of this test ask for membership and accept
    // further values in the set.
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

// An instruction as the program's text writes it.
struct Written {
    // Everything up to the first space, so suffixes and bracketed resource descriptions stay on:
    // "if_nz" and "mov_sat", where the survey's mnemonics come from the opcode table.
    std::string opcode;
    // Destinations first, then sources, each as the text has it, with its mask or swizzle, sign
    // and bars.
    std::vector<std::string> operands;
    // A loop or endloop instruction does not count itself, so an outermost loop has 0 and its body
    // 1.
    uint32_t loops = 0;  // That enclose it.
};

// The counterpart of IsControlFlow for text, where a conditional instruction has its test in its
// name; so the _z and _nz forms are listed one by one.
bool IsFlow(const std::string& opcode) {
    static const std::set<std::string> kFlow = {"if_z",        "if_nz",        "else",     "endif",     "loop",
                                                "endloop",     "break",        "breakc_z", "breakc_nz", "continue",
                                                "continuec_z", "continuec_nz", "switch",   "case",      "default",
                                                "endswitch",   "ret",          "retc_z",   "retc_nz",   "call",
                                                "callc_z",     "callc_nz",     "label",    "discard_z", "discard_nz"};
    return kFlow.contains(opcode);
}

// The instructions of a program's text, declarations left out.
std::vector<Written> InstructionsOf(const std::string& text) {
    std::vector<Written> instructions;
    uint32_t loops = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line can hold several statements parted by semicolons. After the last one, start
        // passes the end of the line and the loop stops.
        for (size_t start = 0; start < line.size();) {
            size_t end = line.find(';', start);
            end = end == std::string::npos ? line.size() : end;
            std::string statement = line.substr(start, end - start);
            start = end + 1;
            // For a statement of blanks alone find_first_not_of gives npos, and erase then empties
            // the string, which the next check skips.
            statement.erase(0, statement.find_first_not_of(' '));
            // Declarations, the profile and the hull phases' openings.
            const bool isHeader = statement.size() == 6 && statement[1] == 's' && statement[2] == '_';
            // The header test takes a profile by its form: six characters with "s_" after the
            // first, as in "ps_5_0".
            if (statement.empty() || statement.starts_with("dcl_") || statement.starts_with("hs_") || isHeader) {
                continue;
            }
            Written instruction;
            const size_t space = statement.find(' ');
            instruction.opcode = statement.substr(0, space);
            int depth = 0;
            std::string operand;
            // Splits at commas outside brackets, so "mov r0.x, l(1, 2, 3, 4)" gives two operands
            // and not five. The index runs one past the end, where a made-up comma flushes the
            // last operand. A statement without operands, such as else, therefore gets a single
            // empty one, and the operands of a parsed instruction are never an empty list.
            for (size_t i = space == std::string::npos ? statement.size() : space + 1; i <= statement.size(); ++i) {
                const char c = i < statement.size() ? statement[i] : ',';
                depth += (c == '(' || c == '[') - (c == ')' || c == ']');
                if (c == ',' && depth == 0) {
                    instruction.operands.push_back(operand);
                    operand.clear();
                } else if (c != ' ' || !operand.empty()) {
                    // Leading spaces are dropped but inner ones kept, so an index reads "r1.x + 2"
                    // with its spaces, which the patterns of the shape test rely on.
                    operand += c;
                }
            }
            // The count falls before an endloop is recorded and rises after a loop is, which gives
            // both the depth outside the loop. It is unsigned, so the text must not close more
            // loops than it opens.
            loops -= instruction.opcode == "endloop";
            instruction.loops = loops;
            loops += instruction.opcode == "loop";
            instructions.push_back(std::move(instruction));
        }
    }
    return instructions;
}

// The temporary register that an operand names, if any.
std::string RegisterOf(const std::string& operand) {
    const size_t at = operand.find_first_not_of("-|");
    if (at == std::string::npos || operand[at] != 'r') {
        return "";
    }
    const size_t end = operand.find_first_not_of("0123456789", at + 1);
    // Without a swizzle end is npos, and substr then takes the rest of the string.
    return end > at + 1 ? operand.substr(at, end - at) : "";
}

bool IsLiteral(const std::string& operand) {
    return operand.starts_with("l(");
}

// Where the same expression comes again after `at`, before anything writes its sources: "block" with no control flow
// between, "arms" across an else, "dominated" just inside an if; "commuted" is added when its sources are swapped.
std::set<std::string> RepeatsOf(const std::vector<Written>& program, size_t at) {
    // Returns an empty set if there is no repeat near enough. A swapped repeat returns both its
    // place and the commuted form, so it also counts towards the plain shape.
    const Written& first = program[at];
    // The index of the first source: imul has two destinations before its sources.
    const size_t sourcesFrom = first.opcode == "imul" ? 2 : 1;
    // Looks at expressions of exactly two sources, neither of them a literal, and leaves out
    // control flow and the moves.
    if (IsFlow(first.opcode) || first.operands.size() != sourcesFrom + 2 || first.opcode.starts_with("mov") ||
        IsLiteral(first.operands[sourcesFrom]) || IsLiteral(first.operands[sourcesFrom + 1])) {
        return {};
    }
    const std::vector<std::string> sources(first.operands.begin() + sourcesFrom, first.operands.end());
    std::vector<std::string> between;
    // Searches just the next five instructions.
    for (size_t next = at + 1; next < program.size() && next <= at + 5; ++next) {
        const Written& later = program[next];
        if (later.opcode == first.opcode && later.operands.size() == first.operands.size() && !IsFlow(later.opcode)) {
            const std::vector<std::string> others(later.operands.begin() + sourcesFrom, later.operands.end());
            const bool same = others == sources;
            if (same || (others[0] == sources[1] && others[1] == sources[0])) {
                const bool crossesElse = std::ranges::count(between, "else") > 0;
                // The if must stand directly before the repeat, with no else in between. With the
                // opcodes between given in brackets, [mov, if_nz] is "dominated", [else] is
                // "arms", and [endif] is none of the three, which ends the search.
                const bool dominates = !between.empty() && between.back().starts_with("if_") && !crossesElse;
                const std::string place = std::ranges::none_of(between, IsFlow) ? "block"
                                          : crossesElse                         ? "arms"
                                          : dominates                           ? "dominated"
                                                                                : "";
                if (place.empty()) {
                    return {};
                }
                return same ? std::set<std::string>{place} : std::set<std::string>{place, "commuted " + place};
            }
        }
        // The repeat is looked for before this check of writes, so an instruction that repeats the
        // expression and writes over one of its sources still counts: it reads them first. Whole
        // registers are compared, so a write of r3.x also ends the search for an expression that
        // reads r3.y.
        between.push_back(later.opcode);
        if (!IsFlow(later.opcode) && !later.operands.empty() &&
            (RegisterOf(later.operands[0]) == RegisterOf(sources[0]) ||
             RegisterOf(later.operands[0]) == RegisterOf(sources[1]))) {
            return {};
        }
    }
    return {};
}

// A shape at an instruction of a program.
using ShapeTest = std::function<bool(const std::vector<Written>&, size_t)>;

// The first instruction is one of `firsts` and the next, one of `seconds`, reads what it wrote.
ShapeTest Pair(std::set<std::string> firsts, std::set<std::string> seconds, std::string operand = "") {
    // Copies its captures, as the other makers of shapes do, because the returned function
    // outlives the parameters.
    return [=](const std::vector<Written>& program, size_t at) {
        if (at + 1 >= program.size() || !firsts.contains(program[at].opcode) ||
            !seconds.contains(program[at + 1].opcode) || program[at].operands.empty()) {
            return false;
        }
        const std::string written = RegisterOf(program[at].operands[0]);
        const auto& reads = program[at + 1].operands;
        // The check for an empty name is needed: two operands that are not temporaries both give
        // an empty string and would seem to match. The search starts after the first operand,
        // which is the destination. A given `operand` must also occur word for word in the second
        // instruction.
        return !written.empty() &&
               std::any_of(reads.begin() + 1, reads.end(), [&](const auto& o) { return RegisterOf(o) == written; }) &&
               (operand.empty() || std::ranges::count(reads, operand) > 0);
    };
}

// An instruction of `opcodes` with `operand` among its sources.
ShapeTest With(std::set<std::string> opcodes, std::regex operand) {
    // The pattern has to match the whole operand, not a part of it, which is why patterns for an
    // index begin and end with ".*".
    return [=](const std::vector<Written>& program, size_t at) {
        const auto& operands = program[at].operands;
        return opcodes.contains(program[at].opcode) && operands.size() > 1 &&
               std::any_of(operands.begin() + 1, operands.end(),
                           [&](const auto& o) { return std::regex_match(o, operand); });
    };
}

ShapeTest Repeat(const std::string& place) {
    return [=](const std::vector<Written>& program, size_t at) { return RepeatsOf(program, at).contains(place); };
}

// A loop whose head tests its counter against a constant (or a register), and leaves.
ShapeTest CountsUpTo(bool toConstant) {
    return [=](const std::vector<Written>& program, size_t at) {
        // The operands of uge are the flag, the counter and the bound, so at(2) is the bound. The
        // instructions must follow each other directly.
        return at + 2 < program.size() && program[at].opcode == "loop" && program[at + 1].opcode == "uge" &&
               program[at + 2].opcode == "breakc_nz" && IsLiteral(program[at + 1].operands.at(2)) == toConstant;
    };
}

// Inside a loop (`depth` deep at least).
ShapeTest InLoop(uint32_t depth, ShapeTest test) {
    // Since a loop's own depth leaves itself out, asking for a loop at depth 1 finds one nested in
    // another.
    return
        [=](const std::vector<Written>& program, size_t at) { return program[at].loops >= depth && test(program, at); };
}

// A break that is not the loop's first test.
bool LeavesFromTheBody(const std::vector<Written>& program, size_t at) {
    if (!program[at].opcode.starts_with("break")) {
        return false;
    }
    // Looks back over three instructions at most. In the shape that CountsUpTo finds, the loop
    // stands two before its breakc_nz, so that exit is turned down here. The index is compared
    // before it is decremented, so the scan stops at the program's start.
    for (size_t i = at; i-- > 0 && at - i <= 3;) {
        if (program[i].opcode == "loop") {
            return false;
        }
    }
    return true;
}

// A straight block of 30 instructions or more, loads of memory and arithmetic, that begins here.
bool LongBlockOfLoadsAndArithmetic(const std::vector<Written>& program, size_t at) {
    // Accepts only the start of a block, so that the distance to the end below is the length of
    // the whole block.
    if (at > 0 && !IsFlow(program[at - 1].opcode)) {
        return false;
    }
    size_t loads = 0;
    size_t end = at;
    for (; end < program.size() && !IsFlow(program[end].opcode); ++end) {
        loads += program[end].opcode.starts_with("ld") || program[end].opcode.starts_with("sample");
    }
    // Loads are the opcodes that start with "ld" or "sample"; at least ten of the other
    // instructions are needed too, so a block made of loads alone does not pass.
    return end - at >= 30 && loads >= 2 && end - at - loads >= 10;
}

// if; one write; else; a write of the same register and mask; endif.
bool ArmsAssignOneRegister(const std::vector<Written>& program, size_t at) {
    // The destinations are compared as text, so r4.xy in one arm and r4.x in the other do not
    // count. Exactly one instruction may stand in each arm.
    return at + 4 < program.size() && program[at].opcode.starts_with("if_") && program[at + 2].opcode == "else" &&
           program[at + 4].opcode == "endif" && !program[at + 1].operands.empty() &&
           !program[at + 3].operands.empty() && program[at + 1].operands[0] == program[at + 3].operands[0];
}

// A literal moved into a register, then an instruction that computes from it and literals alone, into it again.
bool FoldsFromLiterals(const std::vector<Written>& program, size_t at) {
    // For example "mov r8.x, l(3)" and then "iadd r8.x, r8.x, l(4)", which can be worked out in
    // full as 7.
    if (at + 1 >= program.size() || program[at].opcode != "mov" || program[at].operands.size() != 2 ||
        !IsLiteral(program[at].operands[1])) {
        return false;
    }
    const std::string reg = RegisterOf(program[at].operands[0]);
    const Written& next = program[at + 1];
    const auto fromTheChain = [&](const std::string& o) {
        return IsLiteral(o) || (o != "null" && RegisterOf(o) == reg);
    };
    // imul writes its high half to a destination of its own first.
    const size_t sourcesFrom = next.opcode == "imul" ? 2 : 1;
    // The operand just before the sources is the last destination, for imul its low half. Every
    // source must be a literal or the chain's register, and at least one must be that register;
    // otherwise the second instruction would not depend on the first.
    return !reg.empty() && !IsFlow(next.opcode) && next.operands.size() > sourcesFrom &&
           RegisterOf(next.operands[sourcesFrom - 1]) == reg &&
           std::all_of(next.operands.begin() + sourcesFrom, next.operands.end(), fromTheChain) &&
           std::any_of(next.operands.begin() + sourcesFrom, next.operands.end(),
                       [&](const std::string& o) { return RegisterOf(o) == reg; });
}

// One destination and two sources that are the same text, swizzle and modifiers included.
bool SourceTwice(const std::vector<Written>& program, size_t at) {
    const auto& operands = program[at].operands;
    return operands.size() == 3 && operands[1] == operands[2];
}

// The operands of movc are the destination, the condition and the two values to choose from.
bool SelectsOneValue(const std::vector<Written>& program, size_t at) {
    const auto& operands = program[at].operands;
    return program[at].opcode == "movc" && operands.size() == 4 && operands[2] == operands[3];
}

TEST(RandomShaders, HoldTheShapesThatTheOptimisersLookFor) {
    // Four zeros, whole or floating and of either sign, such as "l(0, 0, 0, 0)" or "l(0.0, -0.0,
    // 0.0, 0.0)".
    const std::regex kZeros(R"(l\((-?0(\.0)?(, )?){4}\))");
    // One listed value in any component is enough.
    const std::regex kSpecial(R"(l\(.*(0x7F800000|0xFF800000|0x7FC00000|0xFFC00000|0x80000000|0x00000001|-0\.0).*\))");
    // Each entry pairs the name shown on failure with a test that is tried at every instruction of
    // a program.
    const std::pair<const char*, ShapeTest> kShapes[] = {
        {"x + 0", With({"iadd", "add"}, kZeros)},
        {"x * 1", With({"mul"}, std::regex(R"(l\(1\.0, 1\.0, 1\.0, 1\.0\))"))},
        {"x * 0", With({"mul"}, std::regex(R"(l\(0\.0, 0\.0, 0\.0, 0\.0\))"))},
        {"x & ~0", With({"and"}, std::regex(R"(l\(-1, -1, -1, -1\))"))},
        {"x ^ x", [](const auto& p, size_t at) { return p[at].opcode == "xor" && SourceTwice(p, at); }},
        {"x + -x",
         [](const auto& p, size_t at) {
             const auto& operands = p[at].operands;
             // Compared as text: the second source must be the first with a minus sign before it,
             // swizzle included.
             return p[at].opcode == "iadd" && operands.size() == 3 && operands[2] == "-" + operands[1];
         }},
        {"a shift by 0", With({"ishl", "ushr", "ishr"}, std::regex(R"(l\(0\))"))},
        {"a shift by 32", With({"ishl", "ushr", "ishr"}, std::regex(R"(l\((32|64)\))"))},
        {"movc(c, a, a)", SelectsOneValue},
        {"-(-x)", Pair({"mov"}, {"mov"}, "-r8.xyzw")},
        {"sat(sat)", Pair({"mov_sat"}, {"mov_sat"})},
        {"a chain of foldable results", FoldsFromLiterals},
        {"a repeated expression in one block", Repeat("block")},
        {"a commuted expression in one block", Repeat("commuted block")},
        {"a repeated expression in both arms of an if", Repeat("arms")},
        {"a commuted expression in both arms of an if", Repeat("commuted arms")},
        {"a repeated expression in a dominated block", Repeat("dominated")},
        {"a commuted expression in a dominated block", Repeat("commuted dominated")},
        {"a loop up to a constant", CountsUpTo(true)},
        {"a loop up to a bound in a buffer", CountsUpTo(false)},
        {"nested loops", InLoop(1, [](const auto& p, size_t at) { return p[at].opcode == "loop"; })},
        {"a counter as an address", InLoop(1, With({"mov", "iadd"}, std::regex(R"(.*\[r1\d\.x \+ \d\].*)")))},
        {"an exit from inside the body", InLoop(1, LeavesFromTheBody)},
        {"a multiply then an add", Pair({"mul"}, {"add"})},
        {"a shift then a mask", Pair({"ushr", "ishr"}, {"and"})},
        {"a min then a max", Pair({"min"}, {"max"})},
        {"a compare then an and with 1.0", Pair({"lt", "ge", "eq", "ne"}, {"and"}, "l(1.0, 1.0, 1.0, 1.0)")},
        {"a compare then a select", Pair({"lt", "ge", "ilt", "ige", "ult", "ieq"}, {"movc"})},
        {"a conversion of a rounded value", Pair({"round_ni", "round_ne", "round_z", "round_pi"}, {"ftoi", "ftou"})},
        {"a multiply by a power of two", With({"imul", "mul"}, std::regex(R"(l\((2|8|16|0\.5|2\.0|4\.0)\))"))},
        {"a divide by a constant", With({"udiv", "div"}, std::regex(R"(l\((3|7|1000|3\.0|-8\.0)\))"))},
        {"a negation or absolute value that folds into a source",
         [](const auto& p, size_t at) {
             // Two operands mean one destination and one source. The source must begin with a sign
             // or a bar, and Pair then asks that the next instruction reads the moved value.
             return p[at].operands.size() == 2 && (p[at].operands[1][0] == '-' || p[at].operands[1][0] == '|') &&
                    Pair({"mov"}, {"add", "mul", "max"})(p, at);
         }},
        {"a block of 30 loads and arithmetic", LongBlockOfLoadsAndArithmetic},
        {"an if and an else that assign one register", ArmsAssignOneRegister},
        {"an index in x", With({"mov", "iadd"}, std::regex(R"(.*\[r\d+\.x \+ \d+\].*)"))},
        {"an index in y", With({"mov", "iadd"}, std::regex(R"(.*\[r\d+\.y \+ \d+\].*)"))},
        {"an index in z", With({"mov", "iadd"}, std::regex(R"(.*\[r\d+\.z \+ \d+\].*)"))},
        {"an index in w", With({"mov", "iadd"}, std::regex(R"(.*\[r\d+\.w \+ \d+\].*)"))},
        {"a special float into float arithmetic", With({"add", "mul", "min", "max", "lt", "eq", "dp2", "div"}, kSpecial)},
    };
    std::vector<uint32_t> programs(std::size(kShapes));
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        const std::vector<Written> program = InstructionsOf(RandomShader(seed));
        for (size_t shape = 0; shape < std::size(kShapes); ++shape) {
            for (size_t at = 0; at < program.size(); ++at) {
                if (kShapes[shape].second(program, at)) {
                    ++programs[shape];
                    // One match is enough, since programs are counted and not occurrences.
                    break;
                }
            }
        }
    }
    // Each in one program of fifty at least, so that a shape that the generator stops writing is noticed.
    for (size_t shape = 0; shape < std::size(kShapes); ++shape) {
        EXPECT_GE(programs[shape], kSeeds / 50) << kShapes[shape].first << ": " << programs[shape] << " programs";
    }
}

// Each form of sampling, gathering, loading and querying on every dimension that Direct3D allows it on (t2 to t8 are
// 1-D, 1-D array, 2-D, 2-D array, 3-D, cube and cube array; t9 and t10 multisampled and a multisampled array; t11 a
// buffer; t12 an integer 2-D texture; t0 and t1 raw and structured buffers), and with immediate offsets on each that
// takes them: comparisons leave volumes out, gathers take two-dimensional textures and cubes, programmed offsets and
// immediate ones leave cubes out, and only multisampled textures and the rasteriser have samples.
TEST(RandomShaders, ReachEveryDimensionInEachOfItsForms) {
    using Textures = std::set<std::string>;
    const Textures kSampled = {"t2", "t3", "t4", "t5", "t6", "t7", "t8"};
    const Textures kCompared = {"t2", "t3", "t4", "t5", "t7", "t8"};
    const Textures kGathered = {"t4", "t5", "t7", "t8"};
    const Textures kPlanes = {"t4", "t5"};
    const Textures kLoaded = {"t2", "t3", "t4", "t5", "t6", "t11", "t12"};
    const Textures kMultisampled = {"t9", "t10"};
    const Textures kSamples = {"t9", "t10", "rasterizer"};
    // The buffer t11 is left out, because bufinfo asks for the size of buffers.
    const Textures kSized = {"t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t12"};
    // With immediate offsets: the dimensions of each set that take them.
    const Textures kOffsetSampled = {"t2", "t3", "t4", "t5", "t6"};
    const Textures kOffsetCompared = {"t2", "t3", "t4", "t5"};
    const Textures kOffsetLoaded = {"t2", "t3", "t4", "t5", "t6", "t12"};
    struct Form {
        const char* opcode;
        // A reference to one of the sets above. The set written in place in the bufinfo row is a
        // temporary, whose life the braced initialisation extends to that of kForms.
        const Textures& textures;
        // Null where the form is not checked with immediate offsets.
        const Textures* withOffsets;
    };
    const Form kForms[] = {
        {"sample", kSampled, &kOffsetSampled},
        {"sample_b", kSampled, &kOffsetSampled},
        {"sample_l", kSampled, &kOffsetSampled},
        {"sample_d", kSampled, &kOffsetSampled},
        {"sample_cl_s", kSampled, &kOffsetSampled},
        {"sample_b_cl_s", kSampled, &kOffsetSampled},
        {"sample_l_s", kSampled, &kOffsetSampled},
        {"sample_d_cl_s", kSampled, &kOffsetSampled},
        {"lod", kSampled, nullptr},
        {"sample_c", kCompared, &kOffsetCompared},
        {"sample_c_lz", kCompared, &kOffsetCompared},
        {"sample_c_lz_s", kCompared, &kOffsetCompared},
        {"sample_c_cl_s", kCompared, &kOffsetCompared},
        {"gather4", kGathered, &kPlanes},
        {"gather4_c", kGathered, &kPlanes},
        {"gather4_s", kGathered, &kPlanes},
        {"gather4_c_s", kGathered, &kPlanes},
        {"gather4_po", kPlanes, nullptr},
        {"gather4_po_c", kPlanes, nullptr},
        {"gather4_po_s", kPlanes, nullptr},
        {"gather4_po_c_s", kPlanes, nullptr},
        {"ld", kLoaded, &kOffsetLoaded},
        {"ld_s", kLoaded, &kOffsetLoaded},
        {"ldms", kMultisampled, nullptr},
        {"ldms_s", kMultisampled, nullptr},
        {"resinfo", kSized, nullptr},
        {"resinfo_uint", kSized, nullptr},
        {"resinfo_rcpFloat", kSized, nullptr},
        {"sampleinfo", kSamples, nullptr},
        {"sampleinfo_uint", kSamples, nullptr},
        {"samplepos", kSamples, nullptr},
        {"bufinfo", {"t0", "t1", "t11"}, nullptr},
    };
    // The textures that each form reads, by the form without its resource's description, with "+offsets" after it
    // where it has immediate offsets.
    // The pairs are many, and some forms come once in a few programs: so more seeds than the others.
    std::map<std::string, Textures> seen;
    for (uint32_t seed = 1; seed <= 3 * kSeeds; ++seed) {
        for (const Written& instruction : InstructionsOf(RandomShader(seed))) {
            // Cuts the resource's description first and then the offsets, so
            // "sample_l_aoffimmi_indexable(...)" becomes "sample_l+offsets" and
            // "sample_indexable(...)" becomes "sample".
            std::string form = instruction.opcode.substr(0, instruction.opcode.find("_indexable"));
            const size_t offsets = form.find("_aoffimmi");
            form = offsets == std::string::npos ? form : form.substr(0, offsets) + "+offsets";
            for (const std::string& operand : instruction.operands) {
                // The digit after the t marks a texture register. The cast is needed because
                // isdigit is undefined for a negative char.
                const bool isTexture =
                    operand.size() > 2 && operand[0] == 't' && std::isdigit(static_cast<unsigned char>(operand[1]));
                if (isTexture || operand.starts_with("rasterizer")) {
                    // Cut at the dot, so that "t4.xyzw" and "t4.x" are both recorded as "t4".
                    seen[form].insert(operand.substr(0, operand.find('.')));
                }
            }
        }
    }
    for (const Form& form : kForms) {
        // Equality works both ways: it fails if a dimension is missing, and also if the generator
        // uses a form on a dimension outside its set. A form that was not seen gives an empty set
        // here, because operator[] adds one.
        EXPECT_EQ(seen[form.opcode], form.textures) << form.opcode;
        if (form.withOffsets) {
            EXPECT_EQ(seen[form.opcode + std::string("+offsets")], *form.withOffsets) << form.opcode << " with offsets";
        }
    }
}

// A pixel shader reads no component of its position that it does not declare: a conservative depth, which takes the
// position's depth, is written only where it declares it.
TEST(RandomShaders, ReadOnlyThePositionComponentsThatTheyDeclare) {
    // Captures the register and the components declared, such as "v1" and "xy".
    const std::regex declaration(R"(dcl_input_ps_siv linear noperspective (v[0-9]+)\.([xyzw]+), position)");
    uint32_t conservative = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::vector<std::string> texts = RandomPixelShaderSet(seed);
        texts.push_back(RandomShader(seed));
        for (const std::string& text : texts) {
            std::smatch declared;
            // The set may hold texts of other stages, and a pixel shader need not declare its
            // position; both are passed over.
            if (!text.starts_with("ps_") || !std::regex_search(text, declared, declaration)) {
                continue;
            }
            conservative += text.find("oDepthGE") != std::string::npos || text.find("oDepthLE") != std::string::npos;
            // If v1.xy is declared, "v1.z" must not occur anywhere in the text.
            if (declared[2].str().find('z') == std::string::npos) {
                EXPECT_EQ(text.find(declared[1].str() + ".z"), std::string::npos) << "seed " << seed << "\n" << text;
            }
        }
    }
    // Keeps the test from passing with nothing to look at: more than ten of the programs that
    // declare a position must mention a conservative depth.
    EXPECT_GT(conservative, 10u);
}

// Many small programs and some large ones, and blocks of several instructions.
TEST(RandomShaders, HaveTheSizesOfApplicationsShaders) {
    const Survey& survey = TheSurvey();
    // The median is bounded on both sides to keep the typical program small, and the 95th
    // percentile from below alone, so that some large ones remain.
    EXPECT_GE(Percentile(survey.instructions, 0.5), 40u);
    EXPECT_LE(Percentile(survey.instructions, 0.5), 120u);
    EXPECT_GE(Percentile(survey.instructions, 0.95), 250u);
    // Taken over blocks that hold at least one instruction, since the survey records no empty
    // ones.
    EXPECT_GE(Percentile(survey.blocks, 0.5), 4u);
}

}  // namespace
}  // namespace yub::test
