/*
 * Feeds small IL programs to the reader and checks the instructions that it hands out and the
 * status that it ends with. Read builds a program from lines and joins the resulting instructions
 * into one string, which is compared with a literal; StatusOf ignores the instructions and keeps
 * the status. Marks stand for ordinary code, so their numbers show what was kept, copied, moved or
 * dropped. Calls are inlined unless a test passes false.
 */
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>

#include "compiler/il/decode/il_printer.h"
#include "tests/compiler/il/reader/il_program.h"

namespace yub::test {
namespace {

using namespace sc;
using enum IlOp;

// Marks appear as their numbers, and definitions of constants not at all.
std::string Read(const IlLines& lines, bool inlineCalls = true) {
    std::string text;
    const ScStatus status = ReadProgram(IlProgram(lines), inlineCalls, [&](IlReader& reader) {
        IlInst& inst = reader.Inst();
        if (inst.Op() != DefineBool && inst.Op() != DefineConstant) {
            text += text.empty() ? "" : "; ";
            text += inst.Op() == ReadAccessStatus ? std::to_string(inst.Dst().GetRegNumber()) : IlInstToText(inst);
        }
    });
    // A program that fails midway is reported here even if its text up to that point matches.
    EXPECT_EQ(status, ScStatus::Ok);
    return text;
}

ScStatus StatusOf(std::span<const uint32_t> program) {
    // The visitor does nothing, but the reader still runs to the end or to the first error, so
    // errors behind good instructions are found too.
    return ReadProgram(program, true, [](IlReader&) {});
}

IlInstruction Bool(uint32_t number, bool value) {
    return IlInstruction(DefineBool, IlDstOperand(IlRegType::ConstBool, number)).AddTrailingWords({value});
}

IlInstruction OnBool(IlOp op, uint32_t number) {
    return IlInstruction(op, {IlSrcOperand(IlRegType::ConstBool, number)});
}

// The instance count sits in the control field. Neighbouring phases are joined when it is equal,
// as with 2 and 2, and kept apart when it differs, as with 2 and 3.
IlInstruction Phase(IlOp op, uint32_t instances) {
    return IlInstruction(op).Control(instances);
}

// A conditional jump becomes an If around a plain jump, and code behind an unconditional jump is
// dropped up to the end of its structure. An early return carries a number that pairs it with the
// EndFunction it leads to: 0 in the main program, 1 in the inlined call.
TEST(IlReader, RewritesControlFlow) {
    // Fall-through in a switch is resolved by copying: Case 4 with mark 2 runs on into Case 5 with
    // mark 3, so 4 gets marks 2 and 3, and 5 gets mark 3 again, each with a Break. Default moves
    // to the end. A break inside an If of a switch turns into LeaveSwitch. An If on a defined bool
    // leaves just the chosen arm, while b2 has no definition and its test stays.
    const std::pair<IlLines, const char*> cases[] = {
        {{}, ""},
        {{Loop, On(BreakIfNonZero, 9), On(ContinueIfZero, 8), Mark(1), EndLoop, Return, Mark(2)},
         "Loop; IfNonZero r9; Break; EndIf; IfZero r8; Continue; EndIf; 1; EndLoop"},
        {{Loop, Break, On(IfZero, 9), Else, EndIf, On(Switch, 9), IlCase(1), Default, EndSwitch, Mark(1), EndLoop,
          Mark(2)},
         "Loop; Break; EndLoop; 2"},
        {{On(ReturnIfZero, 9), Mark(1), Return}, "IfZero r9; Return 0; EndIf; 1; EndFunction 0"},
        {{On(Switch, 9), Default, Mark(1), Break, IlCase(4), Mark(2), IlCase(5), Mark(3), EndSwitch},
         "Switch r9; Case 4; 2; 3; Break; Case 5; 3; Break; Default; 1; EndSwitch"},
        {{On(Switch, 9), IlCase(4), On(BreakIfZero, 8), Mark(1), Break, Mark(2), EndSwitch},
         "Switch r9; Case 4; IfZero r8; LeaveSwitch; EndIf; 1; Break; EndSwitch"},
        // A switch goes to one of its labels: what comes before the first, structures and all, is never read.
        {{On(Switch, 9), Mark(1),       On(IfZero, 8), Break,   EndIf,   On(Switch, 8), IlCase(4),     Mark(2),
          Break,         EndSwitch,     IlCase(4),     Mark(3), Break,   EndSwitch,     On(Switch, 9), Mark(4),
          EndSwitch,     On(Switch, 9), Mark(5),       Default, Mark(6), Break,         EndSwitch},
         "Switch r9; Case 4; 3; Break; EndSwitch; Switch r9; EndSwitch; Switch r9; Default; 6; EndSwitch"},
        {{Bool(0, true), Bool(1, false), OnBool(IfBool, 0), Mark(1), Else, Mark(2), EndIf, OnBool(IfBool, 1),
          On(IfZero, 9), Else, EndIf, Else, Mark(3), EndIf, OnBool(IfBool, 2), EndIf},
         "1; 3; IfBool b2; EndIf"},
        {{IlCallIf(true, IlSrcOperand::Temp(9), 7), Mark(1), Return, EndMain, IlLabel(7), On(ReturnIfZero, 8), Mark(2),
          Return},
         "IfNonZero r9; IfZero r8; Return 1; EndIf; 2; EndFunction 1; EndIf; 1"},
        {{IlLabel(7), Mark(2), EndFunction, Mark(1), IlCall(7), Mark(3)}, "1; 2; 3"},
        {{Phase(ForkPhase, 2), Mark(1), Return, EndPhase, Phase(ForkPhase, 2), On(ReturnIfZero, 9), Return, EndPhase,
          Phase(ForkPhase, 3), Return, EndPhase},
         "ForkPhase(0x2); 1; IfZero r9; Return 0; EndIf; EndFunction 0; EndPhase; ForkPhase(0x3); EndPhase"},
        // Comments are no instructions: they part no phases.
        {{Phase(ForkPhase, 2), Mark(1), EndPhase, IlCommentInstruction("// hs_fork_phase"), IlCommentInstruction(""),
          Phase(ForkPhase, 2), Mark(2), EndPhase, IlCommentInstruction("// hs_fork_phase"), Phase(ForkPhase, 3),
          Mark(3), EndPhase},
         "ForkPhase(0x2); 1; 2; EndPhase; ForkPhase(0x3); 3; EndPhase"},
        {{InitSharedTemps},
         "DclConstBuffer cb0[1]; Mov r0, cb0[0]; Loop; CmpGeI32 r0.___w, r0.xxxx, r0.yyyy; IfNonZero r0.wwww; Break; "
         "EndIf; InitSharedTempStep; EndLoop"},
    };
    for (const auto& [lines, expected] : cases) {
        EXPECT_EQ(Read(lines), expected);
    }
}

TEST(IlReader, HandsOutCalledSubroutinesAfterTheMainProgram) {
    EXPECT_EQ(Read({IlCall(7), Return, EndMain, IlLabel(7), Mark(1), Return}, false),
              "Call 7; Return; EndMain; Label 7; 1; Return");
    // The subroutine stands first in the program, yet the main program is handed out before it.
    // Its EndFunction shows as EndBody.
    EXPECT_EQ(Read({IlLabel(7), Mark(1), EndFunction, IlCall(7), EndMain}, false),
              "Call 7; EndMain; Label 7; 1; EndBody");
    // Nothing calls label 7, so neither its body nor EndMain is handed out.
    EXPECT_EQ(Read({Mark(1), Return, EndMain, IlLabel(7), Return}, false), "1; Return");
    // Inlining is on here, but DclFunctionBody names label 7, which keeps the body as a routine
    // even without a call.
    EXPECT_EQ(Read({IlInstruction(DclFunctionBody).AddTrailingWords({7}), Return, EndMain, IlLabel(7), Return}),
              "DclFunctionBody 7; Return; EndMain; Label 7; Return");
}

// A body kept as a routine of its own ends at a return at its top level: what follows it up to the end of the body is
// never read, as with inlining.
TEST(IlReader, DropsWhatFollowsAReturnThatEndsAKeptBody) {
    // Marks 2 and 4 stand behind top-level returns and must vanish together with the structures
    // and further returns there.
    EXPECT_EQ(Read({Mark(1), IlCall(7), Return, Mark(2), Loop, Break, EndLoop, Return, EndMain, IlLabel(7), Mark(3),
                    Return, Mark(4), On(IfZero, 9), Return, EndIf, Return},
                   false),
              "1; Call 7; Return; EndMain; Label 7; 3; Return");
    EXPECT_EQ(Read({IlLabel(7), Mark(1), Return, Mark(2), EndFunction, IlLabel(8), Return, Mark(3), EndFunction,
                    IlCall(7), IlCall(8), Return, Mark(4), EndMain},
                   false),
              "Call 7; Call 8; Return; EndMain; Label 7; 1; Return; EndBody; Label 8; Return; EndBody");
    EXPECT_EQ(Read({IlInstruction(DclFunctionBody).AddTrailingWords({7}), IlCall(7), Return, Mark(1), EndMain,
                    IlLabel(7), Return, Mark(2), Return}),
              "DclFunctionBody 7; Call 7; Return; EndMain; Label 7; Return");
}

TEST(IlReader, ResolvesComparisonsOfFloatConstants) {
    using enum IlSelect;
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    // c0 holds (0.75, -0.5, NaN, 1.5) as raw float bits. The finite values are exact in binary, so
    // the equality tests below need no tolerance.
    const IlInstruction definition =
        IlInstruction(DefineConstant, IlDstOperand(IlRegType::ConstFloat, 0))
            .AddTrailingWords({bits(0.75f), bits(-0.5f), bits(std::numeric_limits<float>::quiet_NaN()), bits(1.5f)});
    const IlSrcOperand c(IlRegType::ConstFloat, 0);
    using namespace il::src_modifier;
    // Arm 1 means that the relation held, arm 2 that it failed. Plain c compares as its first
    // component, 0.75. NaN differs from itself and fails GreaterEqual. The modifiers give (0.75 -
    // 0.5) * 2 = 0.5, then 0.75 / 1.5 = 0.5, then 1 - 1.5 = -0.5 with sign -1. Their order
    // matters: 0.75 * 2 - 0.5 would be 1. In the last case c1 has no definition, so the test and
    // both arms remain.
    const struct {
        IlSrcOperand a;
        IlRelation relation;
        IlSrcOperand b;
        const char* arm;
    } cases[] = {
        {c, IlRelation::Less, c.Replicated(Y), "2"},
        {c.Replicated(Z), IlRelation::NotEqual, c.Replicated(Z), "1"},
        {c.Replicated(Z), IlRelation::GreaterEqual, c, "2"},
        {c.WithModifier(kIdentity | kBias(true) | kTimesTwo(true)), IlRelation::Equal, c.Replicated(Y).Abs(), "1"},
        {c.WithModifier(kIdentity | kDivideBy(IlDivideBy::W)), IlRelation::Equal, c.Replicated(Y).Negated(), "1"},
        {c.WithModifier(Replicate(W) | kInvert(true) | kSign(true)), IlRelation::Equal, c.Replicated(One).Negated(),
         "1"},
        {c, IlRelation::Equal, IlSrcOperand(IlRegType::ConstFloat, 1), "IfCompare(0x1) c0, c1; 1; Else; 2; EndIf"},
    };
    for (const auto& [a, relation, b, arm] : cases) {
        const IlInstruction test = IlInstruction(IfCompare, {a, b}).Set(il::alu::kRelation, relation);
        EXPECT_EQ(Read({definition, test, Mark(1), Else, Mark(2), EndIf}), arm);
    }
}

TEST(IlReader, InlinedInstructionsKeepTheirOwnLines) {
    const auto program = IlProgram({Mark(0), IlCall(7), IlCall(7), Return, EndMain, IlLabel(7), Mark(1), Return});
    std::vector<std::pair<uint32_t, uint32_t>> linesAndStarts;
    ReadProgram(program, true, [&](IlReader& reader) {
        // The position lies behind the instruction just read, so its token count is subtracted to
        // get the start.
        linesAndStarts.emplace_back(reader.AssignLine(reader.Position()), reader.Position() - reader.TokenCount());
    });
    EXPECT_EQ(linesAndStarts, (decltype(linesAndStarts){{3, 0}, {9, 10}, {9, 10}}));
}

// Each subroutine calls the next; the last has a mark of its own.
IlLines CallChain(uint32_t depth) {
    IlLines lines = {IlCall(1), Return, EndMain};
    for (uint32_t label = 1; label <= depth; ++label) {
        lines.emplace_back(IlLabel(label));
        lines.emplace_back(label < depth ? IlLine(IlCall(label + 1)) : IlLine(Mark(label)));
        lines.emplace_back(Return);
    }
    return lines;
}

TEST(IlReader, InlinesCallsThirtyTwoDeepAndNoDeeper) {
    EXPECT_EQ(Read(CallChain(32)), "32");
    // One level more is refused as too large. A subroutine that calls itself ends with the same
    // status in the next test.
    EXPECT_EQ(StatusOf(IlProgram(CallChain(33))), ScStatus::ProgramTooLarge);
}

TEST(IlReader, RefusesMalformedPrograms) {
    // Structures must close in the reverse order of their opening. A jump needs its target in the
    // same body: the Break in the subroutine is refused although the call stands in a loop. A
    // switch is no target for Continue. A called body must end before the program does.
    const std::pair<IlLines, ScStatus> cases[] = {
        {{EndIf}, ScStatus::InvalidProgram},
        {{On(IfZero, 9)}, ScStatus::InvalidProgram},
        {{On(IfZero, 9), Else, Else, EndIf}, ScStatus::InvalidProgram},
        {{On(IfZero, 9), Loop, EndIf, EndLoop}, ScStatus::InvalidProgram},
        {{Loop, On(IfZero, 9), EndLoop, EndIf}, ScStatus::InvalidProgram},
        {{Loop, EndSwitch}, ScStatus::InvalidProgram},
        {{IlCase(1)}, ScStatus::InvalidProgram},
        {{On(Switch, 9), Default, Default, EndSwitch}, ScStatus::InvalidProgram},
        {{On(Switch, 9), IlCase(1), Continue, EndSwitch}, ScStatus::InvalidProgram},
        {{EndPhase}, ScStatus::InvalidProgram},
        {{IlLabel(7), Return}, ScStatus::InvalidProgram},
        {{Loop, IlCall(7), EndLoop, Return, EndMain, IlLabel(7), Break, Return}, ScStatus::InvalidProgram},
        {{IlCall(7), Return, EndMain, IlLabel(7)}, ScStatus::InvalidProgram},
        {{IlCall(7), Return}, ScStatus::UndefinedLabel},
        {{IlCall(7), Return, EndMain, IlLabel(7), Return, IlLabel(7), Return}, ScStatus::DuplicateLabel},
        {{IlCall(7), Return, EndMain, IlLabel(7), IlCall(7), Return}, ScStatus::ProgramTooLarge},
        {{Unsupported}, ScStatus::UnsupportedInstruction},
    };
    for (const auto& [lines, status] : cases) {
        EXPECT_EQ(StatusOf(IlProgram(lines)), status) << IlProgramToText(IlProgram(lines));
    }

    std::vector<uint32_t> program = IlProgram({Mark(1), On(IfZero, 9), EndIf});
    // Each shorter piece must be refused, from no words at all to a program that lacks just its
    // End. The full size is left out.
    for (size_t size = 0; size < program.size(); ++size) {
        EXPECT_EQ(StatusOf(std::span(program).first(size)), ScStatus::InvalidProgram) << size;
    }
    // Past the end of the numbering, and in its gaps.
    for (const uint32_t number : {kIlOpCount, 10u, 74u, 344u, 651u}) {
        // Replaces the first word of the first mark, right behind the header. A number without
        // meaning gives Unsupported, whereas the opcode named Unsupported in the list above gives
        // UnsupportedInstruction.
        program[kIlHeaderWords] = number;
        EXPECT_EQ(StatusOf(program), ScStatus::Unsupported) << number;
    }
}

}  // namespace
}  // namespace yub::test
