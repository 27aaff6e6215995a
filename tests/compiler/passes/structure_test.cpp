/*
 * Builds small IL programs into block graphs, runs control-flow passes on them and checks both the
 * shape and the meaning of the result. Program translates the IL and can execute its graph;
 * Restructure records the marks of several seeded runs, applies the passes to the same graph in
 * place, has ExpectStructured check the block list, then runs the same seeds again and compares.
 * The table tests go through Restructure and then count blocks or read loop counts, while others
 * call a single pass or query directly and inspect edges and fields. The liveness tests at the end
 * use the same Program but only compute and read the live sets.
 */
#include "compiler/il/decode/il_printer.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/passes/build_from_il.h"
#include "compiler/passes/liveness.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "compiler/passes/structure/early_exits.h"
#include "compiler/passes/structure/queries.h"
#include "compiler/passes/structure/subroutines.h"
#include "compiler/passes/structure/sweep_unreachable.h"
#include "compiler/passes/structure/unwrap_loops.h"
#include "compiler/passes/unroll/counter_operands.h"
#include "compiler/passes/unroll/unroll_loops.h"
#include "tests/compiler/il/reader/random_programs.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using namespace random_programs;

// Tests fill this by position, so the order of the fields matters: {{Option::UnwrapLoops}, true,
// 1} is the options, the reader's inlining and the count.
struct Settings {
    std::vector<Option> options;
    // Separate from Option::InlineCalls, which belongs to the passes. Tests that need call blocks
    // in the graph set this to false.
    bool readerInlines = true;
    std::optional<uint32_t> repeatCount;  // Makes every loop a counted one.
};

// Translated IL whose passes the test runs itself. Only the given options of these passes are on.
class Program {
public:
    Program(const IlLines& lines, const Settings& settings) : words(IlProgram(lines)) {
        // These three are cleared before the settings are applied; in the opposite order an option
        // that the test lists would be switched off again.
        for (Option option : {Option::InlineCalls, Option::UnwrapLoops, Option::EliminateDeadCode}) {
            compiler.ClearEnabledFlag(option);
        }
        for (Option option : settings.options) {
            compiler.SetEnabledFlag(option);
        }
        cfg.Initialize();
        IlReader reader(compiler, words, {.inlineCalls = settings.readerInlines});
        IlTranslator(compiler, reader).Translate();
        // Loops can be turned into counted ones only after translation, when their headers are in
        // the block list.
        if (settings.repeatCount) {
            CountLoops(*settings.repeatCount);
        }
    }

    // Executes the graph as it stands and returns the marks it passed. It changes nothing in the
    // Program, so a test can call it before and after a pass.
    std::vector<int32_t> Run(uint32_t seed) const {
        IrMachine machine(cfg);
        // A read of a register that nothing has written gets a value made from its number, the
        // count of marks so far and the seed. None of these depends on the layout of the blocks,
        // so a restructured program that has passed the same marks draws the same values and takes
        // the same branches. The marks also let a loop condition change from one turn to the next.
        machine.unwrittenTemp = [&](int32_t number) {
            EXPECT_GE(number, 0) << "a flag is read before it is cleared";
            return RandomRegister(number, machine.marks.size(), seed);
        };
        machine.Run();
        return machine.marks;
    }

    int Count(BlockKind kind) const { return static_cast<int>(std::ranges::count(cfg.Blocks(), kind, &ScBlock::Kind)); }

    // Kept after translation so that a failing Restructure can print the IL beside the graph.
    const std::vector<uint32_t> words;
    RunningCompile host{15, ShaderStage::Vertex};
    // Both references bind to what the members above them hold, so the order of declaration
    // matters: host must exist before compiler, and compiler before cfg.
    ScCompiler& compiler = host.compiler;
    ScCfg& cfg = compiler.GetCfg();

private:
    // Makes each loop header in the graph a counted one with the same count, by editing its
    // control instruction and its fields directly.
    void CountLoops(uint32_t count) {
        // Allocated once, outside the walk, so that all the loops name the same literal; each of
        // them writes the same count into it.
        const int32_t number = compiler.Target().AllocConstantRegister(OperandKind::IntLiteral, 0, -1, false);
        for (ScBlock* block : cfg.Blocks()) {
            if (auto* loop = block->As<ScLoopHeader>()) {
                ScInst* literal = cfg.valueTable->GetOrCreateValueDef(OperandKind::IntLiteral, number);
                literal->EditPayload().literal.Set(kChannelX, LiteralComponent::Int(count));
                // The instruction and the header's fields must agree, so the opcode, the count
                // operand and both flags change together.
                loop->control->SetOpcode(IrOp::CountedLoop);
                loop->control->SetOperand(1, literal->GetDst());
                loop->noCounter = false;
                loop->isRep = true;
            }
        }
    }
};

// The lowering reads the structures off the block list, so the list must nest as the edges do.
void ExpectStructured(const ScCfg& cfg) {
    ASSERT_EQ(VerifyIr(cfg), "");
    // Headers whose structure has not ended yet, innermost last, with the function's entry at the
    // bottom. An IF stays here until its footer and a loop until its post-loop footer, not its
    // loop footer.
    std::vector<ScBlock*> open;
    std::map<const ScBlock*, int> jumps;
    // Loops open at this point of the list; IFs do not count. The level is compared before it is
    // changed, so a header has the level outside its loop and the footer the level inside: header
    // 0, body 1, footer 1, post-loop footer 0.
    int32_t level = 0;
    for (ScBlock* block : cfg.Blocks()) {
        SCOPED_TRACE(block->id);
        // A loop footer may have no way in, as when every path through the body breaks, but it
        // must stay to close the loop. Other blocks, entries aside, need a predecessor.
        EXPECT_TRUE(block->IsEntry() || block->IsLoopFooter() || block->NumPreds() > 0);
        EXPECT_EQ(block->nestLevel, level);
        EXPECT_TRUE(std::ranges::none_of(
            block->Insts(), [](const ScInst* inst) { return inst->Is(IrOp::ReturnPoint, IrOp::NestedReturn); }));
        level += block->IsLoopHeader() - block->IsLoopFooter();
        // These blocks close the innermost open structure. One that names its header must name the
        // one on top of the stack, or two structures overlap in the list.
        if (block->IsIfFooter() || block->IsPostLoopFooter() || block->IsExit() || block->IsSubrExit()) {
            ASSERT_TRUE(!block->StructureHeader() || open.back() == block->StructureHeader());
            open.pop_back();
        } else if (block->As<ScFunctionEntry>()) {
            // The exit of a function pops its entry, so an empty stack here means that functions
            // follow one another in the list and never nest.
            ASSERT_TRUE(open.empty());
            open.push_back(block);
        } else {
            // The loop is still open at its footer, but the footer counts as lying outside it, so
            // the expected header is the one around the loop. For a loop directly in a function
            // that is the function's entry.
            ASSERT_EQ(FindEnclosingHeader(block),
                      block->IsLoopFooter() ? FindEnclosingHeader(open.back()) : open.back());
        }

        if (const auto* header = block->As<ScIfHeader>()) {
            // The then-arm must come right after the header in the list and first among its
            // successors, with the else-arm second.
            EXPECT_EQ(header->thenArm, block->next);
            EXPECT_TRUE(std::ranges::equal(block->succs, std::array{header->thenArm, header->elseArm}));
        }
        if (block->IsIfHeader() || block->IsLoopHeader()) {
            open.push_back(block);
        } else if (block->As<ScLoopJumpBlock>()) {
            // Counts the breaks and continues by the loop they belong to. The sum is compared at
            // the post-loop footer, since by then the walk has seen the whole body.
            ++jumps[block->StructureHeader()];
        } else if (block->IsPostLoopFooter()) {
            const auto* loop = block->StructureHeader()->As<ScLoopHeader>();
            EXPECT_EQ(loop->breakCount + loop->continueCount, jumps[loop]);
        }
    }
}

// Runs the passes, and expects the program to pass the same marks as before.
void Restructure(Program& program) {
    constexpr uint32_t kRuns = 8;
    // Recorded before the first pass, because the passes change the only copy of the graph.
    std::vector<std::vector<int32_t>> expected;
    for (uint32_t seed = 0; seed < kRuns; ++seed) {
        expected.push_back(program.Run(seed));
    }
    StructureControlFlow(program.cfg);
    RemoveUnreachableBlocks(program.cfg);
    InsertSimpleBlocks(program.cfg);
    // This pass is called straight from here, so the flag has to be tested here for the option to
    // have an effect.
    if (program.compiler.IsFlagOn(Option::RemoveEmptyBlocks)) {
        RemoveEmptyBlocks(program.cfg);
    }
    ExpectStructured(program.cfg);
    // A graph that failed the structure check is not executed. HasFailure looks at the whole
    // running test, so after one failed row of a table the later rows skip this comparison too and
    // print their programs; the first report is the one to read.
    for (uint32_t seed = 0; seed < kRuns && !testing::Test::HasFailure(); ++seed) {
        EXPECT_EQ(program.Run(seed), expected[seed]);
    }
    if (testing::Test::HasFailure()) {
        ADD_FAILURE() << IlProgramToText(program.words) << PrintIr(program.cfg);
    }
}

// An instruction that leaves one mark when it executes. Many tests branch on temp 1 and put their
// marks on temps 2 and up, so that nothing writes the condition and Run draws its value from the
// seed.
IlInstruction Passed(uint32_t number) {
    return IlInstruction(LaneId, IlDstOperand::Temp(number));
}

TEST(StructurePasses, KeepTheMeaningOfRandomControlFlow) {
    using O = Option;
    // Each row switches on another mix of passes. Rows with false leave the calls for the passes
    // to handle, inlined in the third and kept as calls in the others; the last row also makes
    // every loop run twice.
    const Settings variants[] = {
        {{O::UnwrapLoops}},
        {{O::EliminateBreaks, O::RemoveEmptyBlocks, O::SwapEmptyThenArms}},
        {{O::EliminateBreaks, O::EliminateContinues, O::UnwrapLoops, O::InlineCalls}, false},
        {{O::EliminateContinues}, false},
        {{O::EliminateBreaks, O::EliminateContinues, O::UnrollLoopsBeforeSsa, O::UnrollLoopsWithExits}},
        {{O::EliminateContinues, O::UnrollLoopsBeforeSsa, O::AlwaysTransformLoops, O::UnwrapLoops}, false, 2},
    };
    for (const Settings& settings : variants) {
        // Each variant takes the same 100 seeds, so a program can be compared across variants.
        // After a failure this condition also ends the variants that follow, which leaves one
        // program in the report.
        for (uint32_t seed = 0; seed < 100 && !HasFailure(); ++seed) {
            // The variant's index comes from its address in the array, which works because the
            // loop variable is a reference and not a copy.
            SCOPED_TRACE(testing::Message() << "variant " << &settings - variants << ", seed " << seed);
            Program program(ControlFlowGenerator(seed).Program(), settings);
            Restructure(program);
        }
    }
}

// Without a return inside control flow the pass makes nothing, not even the flag's 0.0 and 1.0, and adds no block;
// with one it makes both, and the flag that the return sets.
TEST(StructurePasses, EliminateReturnsOnlyWhereThereAreAny) {
    const auto countInsts = [](const ScCfg& cfg) {
        size_t count = 0;
        for (const ScBlock* block : cfg.Blocks()) {
            count += std::ranges::distance(block->Insts());
        }
        return count;
    };
    for (const bool withReturn : {false, true}) {
        SCOPED_TRACE(withReturn);
        IlLines lines = {Passed(2), Loop, On(BreakIfZero, 1), Passed(3), EndLoop, Passed(4)};
        if (withReturn) {
            // Index 3 is behind the conditional break and before Passed(3), so the return lies
            // inside the loop.
            lines.insert(lines.begin() + 3, On(ReturnIfZero, 1));
        }
        Program program(lines, {});
        // Both counts are taken before the pass, which edits the graph in place. The pass is
        // called alone here, so any difference is its own doing.
        const size_t insts = countInsts(program.cfg);
        const auto blocks = std::ranges::distance(program.cfg.Blocks());
        EliminateReturns(program.cfg);
        // The list of return points must be empty afterwards in both cases, whether or not there
        // was a return to replace.
        EXPECT_EQ(program.cfg.returnPoints.Size(), 0u);
        if (withReturn) {
            EXPECT_GT(countInsts(program.cfg), insts);
            EXPECT_GT(std::ranges::distance(program.cfg.Blocks()), blocks);
        } else {
            EXPECT_EQ(countInsts(program.cfg), insts);
            EXPECT_EQ(std::ranges::distance(program.cfg.Blocks()), blocks);
        }
    }
}

TEST(StructurePasses, LeaveAsManyBlocksOfAKindAsTheyShould) {
    const IlInstruction leave = On(BreakIfZero, 1);
    const Settings breaks = {{Option::EliminateBreaks}};
    const Settings unwrap = {{Option::UnwrapLoops}};
    const Settings inlines = {{Option::InlineCalls}, false};
    const Settings empties = {{Option::RemoveEmptyBlocks}};
    // Gives every loop this count and lets the unroller work before SSA, without the option for
    // loops with exits.
    const auto unroll = [](uint32_t count) { return Settings{{Option::UnrollLoopsBeforeSsa}, true, count}; };
    const Settings unrollWithExits = {{Option::UnrollLoopsBeforeSsa, Option::UnrollLoopsWithExits}, true, 3};
    // Ends in an open label: withMarks adds the body of the subroutine and its return.
    const IlLines twoCalls = {IlCall(1), IlCall(1), Return, EndMain, IlLabel(1)};
    // Takes the lines by value, so twoCalls can serve for several bodies. The number of marks sets
    // the size of the subroutine: with 6 both calls are inlined, with 7 both stay.
    const auto withMarks = [](IlLines lines, int count) {
        lines.insert(lines.end(), count, Passed(2));
        lines.push_back(Return);
        return lines;
    };
    // The count is the number of blocks of the kind that remain. Two nested loops of 3 turns
    // around one IF give 3 * 3 = 9 IF headers, two breaks in a body repeated 3 times give 6, and a
    // count of 0 leaves none of the body. In the row with three labels nothing calls 2, so 2 goes,
    // and 3, which only 2 calls, goes with it; label 1 remains.
    const struct {
        IlLines lines;
        Settings settings;
        BlockKind kind;
        int count;
    } cases[] = {
        {{Loop, Passed(2), leave, leave, leave, EndLoop}, breaks, BlockKind::Break, 3},
        {{Loop, Passed(2), leave, leave, leave, leave, Passed(3), EndLoop}, breaks, BlockKind::Break, 1},
        {{Loop, leave, Passed(2), Break, EndLoop}, breaks, BlockKind::Break, 1},
        {{Loop, On(ReturnIfZero, 1), Passed(2), Break, EndLoop, Passed(3)}, unwrap, BlockKind::LoopHeader, 0},
        {{Loop, leave, Passed(2), Break, EndLoop}, unwrap, BlockKind::LoopHeader, 1},
        {{Loop, Passed(2), Break, EndLoop}, {{Option::UnwrapLoops}, true, 0}, BlockKind::LoopHeader, 1},
        {{Loop, Passed(2), Break, EndLoop}, {{Option::UnwrapLoops}, true, 1}, BlockKind::LoopHeader, 0},
        {{Loop, Loop, On(IfZero, 1), Passed(2), EndIf, EndLoop, EndLoop}, unroll(3), BlockKind::IfHeader, 9},
        {{Loop, On(IfZero, 1), Passed(2), EndIf, EndLoop}, unroll(0), BlockKind::IfHeader, 0},
        {{Loop, Passed(2), EndLoop}, unroll(100000), BlockKind::LoopHeader, 1},
        // Before SSA a loop with exactly one break stays as it is; one with two has its body repeated.
        {{Loop, Passed(2), leave, EndLoop}, unrollWithExits, BlockKind::Break, 1},
        {{Loop, Passed(2), leave, leave, EndLoop}, unrollWithExits, BlockKind::Break, 6},
        {withMarks(twoCalls, 6), inlines, BlockKind::Call, 0},
        {withMarks(twoCalls, 7), inlines, BlockKind::Call, 2},
        {{IlCall(1), Return, EndMain, IlLabel(2), IlCall(3), Return, IlLabel(3), Return, IlLabel(1), Return},
         {{}, false},
         BlockKind::SubrEntry,
         1},
        {{Passed(2), On(IfZero, 1), Loop, leave, Break, EndLoop, EndIf, Passed(3)}, empties, BlockKind::IfHeader, 0},
        // A loop that holds no code but its break goes; an IF that holds a break stays.
        {{Passed(2), Loop, Break, EndLoop, Passed(3)}, empties, BlockKind::LoopHeader, 0},
        {{Loop, On(IfZero, 1), Break, EndIf, Passed(2), Break, EndLoop}, empties, BlockKind::IfHeader, 1},
        // Both arms leave the loop, so one break behind the IF does for both.
        {{Loop, On(IfZero, 1), Passed(2), Break, Else, Passed(3), Break, EndIf, EndLoop, Passed(4)},
         breaks,
         BlockKind::Break,
         1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        Program program(test.lines, test.settings);
        // Each row is also checked for structure and equal marks, so a right count reached by
        // breaking the program still fails.
        Restructure(program);
        EXPECT_EQ(program.Count(test.kind), test.count);
    }
}

TEST(StructurePasses, RepeatTheBodyOfARepLoopTooBigToUnrollByTheFirstFactorThatDividesItsCount) {
    // A body this large is unrolled fully only for a handful of iterations.
    IlLines lines = {Loop};
    // The 500 marks make the body's size, not the count, what stops full unrolling in most rows.
    lines.insert(lines.end(), 500, Passed(2));
    lines.push_back(EndLoop);
    // The factor is iterations divided by passes: 12 becomes 3 turns of four copies, 14 becomes 2
    // of seven, 9 becomes 3 of three and 20 becomes 5 of four. No factor tried divides 13, so it
    // keeps its count. Without REP 12 stays as it is, while 2 is few enough to unroll fully; a
    // passes value of 0 means that no loop is left.
    const struct {
        uint32_t iterations;
        bool rep;
        int32_t passes;  // The loop's count afterwards.
    } cases[] = {
        {12, true, 3}, {14, true, 2}, {9, true, 3}, {20, true, 5}, {13, true, 13}, {12, false, 12}, {2, false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.iterations << (test.rep ? " REP" : ""));
        Program program(lines, {{Option::UnrollLoopsBeforeSsa, Option::UnrollLoopsWithExits}, true, test.iterations});
        for (ScBlock* block : program.cfg.Blocks()) {
            if (auto* loop = block->As<ScLoopHeader>()) {
                // CountLoops has marked every loop as a REP, so the rows without it have to take
                // the mark back before the passes run.
                loop->isRep = test.rep;
            }
        }
        Restructure(program);
        ASSERT_EQ(program.Count(BlockKind::LoopHeader), test.passes == 0 ? 0 : 1);
        for (const ScBlock* block : program.cfg.Blocks()) {
            if (const auto* loop = block->As<ScLoopHeader>()) {
                EXPECT_EQ(loop->CountLiteral(), test.passes);
            }
        }
    }
}

TEST(StructurePasses, NeverUnrollALoopWhoseCounterEndsPastTheLoopLimitEvenWithoutASizeLimit) {
    // A step of 64 ends at 4 * 64 = 256 and is allowed; 65 ends at 260 and is not, even with the
    // size limit lifted, unless the counter goes unread. For size, one copy of cost 4096 fits and
    // 4097 does not, and lifting the size limit lets 5000 through.
    const struct {
        uint32_t step;
        bool counterRead;
        bool sizeUnlimited;
        int64_t bodyCost;
        bool exceeds;
    } cases[] = {
        // 4 iterations: the counter ends at 4 * step.
        {64, true, false, 1, false},    {65, true, false, 1, true},    {65, true, true, 1, true},
        {65, false, false, 1, false},   {1, true, false, 5000, true},  {1, true, true, 5000, false},
        {1, false, false, 4096, false}, {1, false, false, 4097, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        // No unrolling option is on and no pass runs, so the loop header is still there to be
        // asked about.
        Program program({Loop, Passed(2), EndLoop}, {{}, true, 4});
        if (test.sizeUnlimited) {
            program.compiler.SetEnabledFlag(Option::UnrollWithoutSizeLimit);
        }
        for (ScBlock* block : program.cfg.Blocks()) {
            if (auto* loop = block->As<ScLoopHeader>()) {
                loop->stepValue = test.step;
                // This field carries whether the counter is read: with it false the row with step
                // 65 stays within the limits.
                loop->hasConstCount = test.counterRead;
                // One copy of a large body: only the body's own size can count against it.
                const int64_t copies = test.bodyCost > 1 ? 1 : 4;
                EXPECT_EQ(UnrollExceedsLimits(*loop, copies, test.bodyCost, 10), test.exceeds);
            }
        }
    }
}

TEST(StructurePasses, DropTheCallThatWouldNestTooDeep) {
    IlLines lines = {IlCall(1), Return, EndMain};
    for (uint32_t label = 1; label <= 34; ++label) {
        // Each subroutine leaves a mark and calls the next, so label n runs at call depth n. The
        // last one has nothing to call and leaves a second mark instead.
        lines.insert(lines.end(), {IlLabel(label), Passed(label), label < 34 ? IlCall(label + 1) : Passed(0), Return});
    }
    Program program(lines, {{}, false});
    StructureControlFlow(program.cfg);
    ExpectStructured(program.cfg);
    // The call to label 33 is the one dropped. Labels 1 to 32 each leave their mark, and 33 and
    // 34, which nothing reaches any more, lose their entries too.
    EXPECT_EQ(program.Run(0).size(), 32u);
    EXPECT_EQ(program.Count(BlockKind::SubrEntry), 32);
}

TEST(StructurePasses, GuardEveryWayIntoACall) {
    Program program({Passed(2), IlCall(1), Passed(4), Return, EndMain, IlLabel(1), Passed(3), Return}, {{}, false});
    ScCfg& cfg = program.cfg;
    ScBlock* call = cfg.entryBlock;
    while (!call->IsCallBlock()) {
        call = call->next;
    }
    // With exactly one block on each side, body and rest name all the edges the call has before
    // the second way in is added.
    ASSERT_EQ(call->NumPreds(), 1);
    ASSERT_EQ(call->NumSuccs(), 1);
    ScBlock* body = call->GetPred(0);
    ScBlock* rest = call->GetSucc(0);
    // A second way into the call.
    ScBlock::AddEdge(cfg.entryBlock, call);
    GuardCallDepth(cfg);
    // The entry block sets the depth counter to its start, before any check can read it.
    EXPECT_TRUE(cfg.entryBlock->LastInst()->Is(IrOp::Mov));

    // The list must now read check, header, then-arm, call, after, else-arm, footer. Three steps
    // back from the call is therefore the check, and the block behind it must be the IF header.
    ScBlock* check = call->prev->prev->prev;
    const auto* header = check->next->As<ScIfHeader>();
    ASSERT_NE(header, nullptr);
    ScBlock* after = call->next;
    // Compares the whole list in order, so an extra edge fails as well as a missing one.
    const auto holds = [](const ArenaVector<ScBlock*>& list, std::initializer_list<ScBlock*> blocks) {
        return std::ranges::equal(list, blocks);
    };
    // Both ways in must lead to the check. If one of them still went straight to the call, that
    // path would skip the comparison and the counting.
    EXPECT_TRUE(holds(check->preds, {cfg.entryBlock, body}));
    for (ScBlock* pred : {cfg.entryBlock, body}) {
        EXPECT_EQ(pred->succs.Back(), check);
        EXPECT_EQ(pred->SuccIndex(call), -1);
    }
    EXPECT_TRUE(holds(call->preds, {header->thenArm}));
    EXPECT_TRUE(holds(call->succs, {after}));
    EXPECT_TRUE(holds(after->succs, {header->footer}));
    // The footer takes over the call's old way on, so the path that makes the call and the one
    // that skips it meet before rest.
    EXPECT_TRUE(holds(header->footer->succs, {rest}));
    EXPECT_EQ(rest->PredIndex(call), -1);
    EXPECT_EQ(after->next, header->elseArm);
    EXPECT_EQ(header->elseArm->next, header->footer);
    // The check compares the counter, the then-arm changes it before the call and the block after
    // the call changes it again, so the else-arm leaves it untouched.
    EXPECT_TRUE(check->LastInst()->Is(IrOp::CmpGtI32));
    EXPECT_TRUE(header->thenArm->LastInst()->Is(IrOp::AddI32));
    EXPECT_TRUE(after->LastInst()->Is(IrOp::AddI32));
}

// Each call gets an IF of its own, the second one's check after the first one's footer; a shader without calls
// still starts its counter.
TEST(StructurePasses, GuardEachCallOnItsOwn) {
    // With 0 calls only the start of the counter and the absence of guards are checked; with 2,
    // also how the guards lie to each other.
    for (const int calls : {0, 2}) {
        SCOPED_TRACE(calls);
        IlLines lines = {Passed(2)};
        lines.insert(lines.end(), static_cast<size_t>(calls), IlCall(1));
        lines.insert(lines.end(), {Return, EndMain, IlLabel(1), Passed(3), Return});
        Program program(lines, {{}, false});
        ScCfg& cfg = program.cfg;
        GuardCallDepth(cfg);
        EXPECT_TRUE(cfg.entryBlock->LastInst()->Is(IrOp::Mov));
        std::vector<ScIfHeader*> guards;
        for (ScBlock* block = cfg.entryBlock; block != cfg.exitBlock; block = block->next) {
            if (block->IsCallBlock()) {
                // The then-arm lies between the header and the call, hence two steps back.
                auto* header = block->prev->prev->As<ScIfHeader>();
                ASSERT_NE(header, nullptr);
                EXPECT_EQ(header->thenArm, block->prev);
                EXPECT_EQ(block->next->next, header->elseArm);
                EXPECT_EQ(header->elseArm->next, header->footer);
                guards.push_back(header);
            }
        }
        ASSERT_EQ(guards.size(), static_cast<size_t>(calls));
        if (calls == 2) {
            EXPECT_NE(guards[0], guards[1]);
            // The block that the reader puts after each call lies between them.
            EXPECT_EQ(guards[0]->footer->next->next, guards[1]->prev) << "the second check follows the first footer";
            EXPECT_TRUE(guards[1]->prev->LastInst()->Is(IrOp::CmpGtI32));
        }
    }
}

TEST(StructurePasses, CountTheLoopsThatAreUnwrappedOnlyWithTheirOption) {
    const IlLines lines = {Passed(2), Loop, Passed(3), Break, EndLoop, Passed(4)};
    // The body ends in a plain break, so the loop qualifies for unwrapping and only the option
    // decides between the two programs.
    Program off(lines, {});
    EXPECT_FALSE(UnwrapSingleIterationLoops(off.cfg));
    EXPECT_EQ(off.Count(BlockKind::LoopHeader), 1);
    Program on(lines, {{Option::UnwrapLoops}});
    EXPECT_TRUE(UnwrapSingleIterationLoops(on.cfg));
    EXPECT_EQ(on.Count(BlockKind::LoopHeader), 0);
    // The answer counts every loop unwrapped since the graph was built.
    EXPECT_TRUE(UnwrapSingleIterationLoops(on.cfg));
    EXPECT_EQ(on.cfg.unwrappedLoops, 1);
}

// The IF around a block, and whether the block lies in its then-arm: for an IF's own header it is the IF around that,
// and a footer lies where its header does.
TEST(StructurePasses, FindTheIfAroundABlockAndTheArmItLiesIn) {
    Program program({On(IfZero, 1), Passed(2), On(IfZero, 1), Passed(3), EndIf, Else, Passed(4), EndIf}, {});
    // A header comes before its arms in the list, so the outer IF is found first and the inner one
    // second.
    std::vector<ScIfHeader*> ifs;
    for (ScBlock* block : program.cfg.Blocks()) {
        if (auto* header = block->As<ScIfHeader>()) {
            ifs.push_back(header);
        }
    }
    ASSERT_EQ(ifs.size(), 2u);
    ScIfHeader* outer = ifs[0];
    ScIfHeader* inner = ifs[1];
    const struct {
        ScBlock* block;
        ScIfHeader* header;
        bool fromThen;
    } cases[] = {
        {outer, nullptr, false},         {outer->thenArm, outer, true},
        {outer->elseArm, outer, false},  {inner, outer, true},
        {inner->thenArm, inner, true},   {inner->footer, outer, true},
        {outer->footer, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const EnclosingIf found = FindEnclosingIf(c.block);
        EXPECT_EQ(found.header, c.header);
        EXPECT_EQ(found.fromThen, c.fromThen);
    }
}

TEST(StructurePasses, UnwrapALoopOnlyWhenItsStraightPathEndsInABreak) {
    const IlInstruction leave = On(BreakIfZero, 1);
    const struct {
        IlLines lines;
        bool once;
        std::optional<uint32_t> count = {};  // A counted loop runs its body only when the count is above 0.
        bool readsCounter = false;           // What reads the counter needs the loop around it.
    } cases[] = {
        {{Loop, Passed(2), Break, EndLoop}, true},
        {{Loop, Passed(2), Break, EndLoop}, false, 0},
        {{Loop, Passed(2), Break, EndLoop}, true, 1},
        {{Loop, Passed(2), Break, EndLoop}, false, 1, true},
        {{Loop, Break, EndLoop}, true},
        {{Loop, Passed(2), EndLoop}, false},
        {{Loop, leave, Passed(2), Break, EndLoop}, false},
        {{Loop, On(ContinueIfNonZero, 1), Passed(2), Break, EndLoop}, false},
        {{Loop, On(IfZero, 1), Passed(2), Else, Continue, EndIf, Break, EndLoop}, false},
        // The exits of an inner loop, and of an IF inside it, are that loop's own.
        {{Loop, Loop, leave, Passed(2), EndLoop, Passed(3), Break, EndLoop}, true},
        {{Loop, On(IfZero, 1), Loop, leave, Passed(2), EndLoop, EndIf, Passed(3), Break, EndLoop}, true},
    };
    for (const auto& [lines, once, count, readsCounter] : cases) {
        SCOPED_TRACE(&lines - &cases[0].lines);
        Program program(lines, {{}, true, count});
        // Finds the first loop header in the list, which for the nested rows is the outer loop,
        // the one that the row's answer is about.
        auto* loop = program.cfg.FirstBlock()->next;
        while (!loop->IsLoopHeader()) {
            loop = loop->next;
        }
        // Set by hand, since the row decides whether anything reads the counter. With a count of 1
        // that alone turns the answer from true to false.
        loop->As<ScLoopHeader>()->hasConstCount = readsCounter;
        ScBlock* first = nullptr;
        ScBlock* last = nullptr;
        ASSERT_EQ(FindSinglePassBody(*loop->As<ScLoopHeader>(), first, last), once);
        // The body runs from first to last, and last leads to the break. When the loop holds only
        // a break there is no body: first is then the break itself and last is the loop header,
        // which is why the two comparisons must agree.
        if (once) {
            EXPECT_EQ(first, loop->GetSucc(0));
            EXPECT_TRUE(last->GetSucc(0)->IsBreak());
            EXPECT_EQ(last == loop, first->IsBreak());
        }
        for (ScBlock* block : program.cfg.Blocks()) {
            if (auto* header = block->As<ScIfHeader>(); header && header->cond) {
                // Works out the expected answer from the blocks: a break or continue counts for
                // the IF that most closely encloses it, so an outer IF does not answer for the
                // jumps of an inner one.
                const bool exits = std::ranges::any_of(BlocksBetween(header, header->footer), [&](ScBlock* b) {
                    return b->As<ScLoopJumpBlock>() && FindEnclosingIf(b).header == header;
                });
                EXPECT_EQ(ContainsLoopExit(*header), exits);
            }
        }
    }
}

TEST(StructurePasses, RemoveBlocksThatNothingReachesButKeepFootersAndEntries) {
    // Both arms of the IF leave the first loop, and the body of the second leaves it: those footers have no way in.
    Program program({Passed(2), Loop, On(IfZero, 1), Break, Else, Break, EndIf, EndLoop, Loop, Passed(3), Break,
                     EndLoop, Passed(4)},
                    {});
    ScCfg& cfg = program.cfg;
    // Clears away what the program itself leaves unreached, so that the count taken next differs
    // later only by the chain.
    RemoveUnreachableBlocks(cfg);
    const int32_t removedBefore = cfg.unreachableBlocksRemoved;
    // A chain whose head comes last in the list: each block loses its last way in after the sweep has passed it.
    std::array<ScBlock*, 3> chain{};
    // Each block goes in right before the exit, so the list holds chain[0], chain[1], chain[2],
    // while the edges run from chain[2] to chain[0]. A single walk forward would remove only
    // chain[2].
    for (ScBlock*& block : chain) {
        block = ScBlock::Create(&program.compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, block);
    }
    ScBlock::AddEdge(chain[2], chain[1]);
    ScBlock::AddEdge(chain[1], chain[0]);
    ScBlock::AddEdge(chain[0], cfg.exitBlock);
    RemoveUnreachableBlocks(cfg);
    EXPECT_EQ(cfg.unreachableBlocksRemoved - removedBefore, 3);
    for (const ScBlock* block : chain) {
        EXPECT_TRUE(std::ranges::none_of(cfg.Blocks(), [&](const ScBlock* listed) { return listed == block; }));
    }
    // A removed block must also vanish from its successor's predecessors, or the exit would point
    // to a block that is no longer listed.
    EXPECT_EQ(cfg.exitBlock->PredIndex(chain[0]), -1);
    EXPECT_EQ(program.Count(BlockKind::Entry), 1);
    // Both loop footers stay although nothing leads to them, and so does the one IF footer, which
    // may be of either kind.
    EXPECT_EQ(program.Count(BlockKind::LoopFooter), 2);
    EXPECT_EQ(program.Count(BlockKind::IfFooter) + program.Count(BlockKind::IfFooterShort), 1);
}

// An empty block before the exit goes, and the block before it leads to the exit in its place: no block is left
// without a way on while the exit still counts it among its predecessors.
TEST(StructurePasses, AnEmptyBlockBeforeTheExitGoesAndItsPredecessorLeadsToTheExit) {
    Program program({Passed(2)}, {{Option::RemoveEmptyBlocks}});
    ScCfg& cfg = program.cfg;
    // Clears the program's own empty blocks first, so that the block before the exit is the one
    // with the mark and the block added below is the only empty one.
    Restructure(program);
    ScBlock* last = cfg.exitBlock->GetPred(0);
    ASSERT_TRUE(last->IsSimple());
    ScBlock* empty = ScBlock::Create(&program.compiler);
    // The list and the edges are kept separately: this line places the block in the list, and
    // SplitEdge then routes the edge from last to the exit through it.
    cfg.InsertBlockBefore(cfg.exitBlock, empty);
    ScBlock::SplitEdge(last, cfg.exitBlock, empty);
    ASSERT_TRUE(empty->IsEmpty());

    RemoveEmptyBlocks(cfg);
    EXPECT_TRUE(std::ranges::none_of(cfg.Blocks(), [&](const ScBlock* listed) { return listed == empty; }));
    ASSERT_EQ(last->NumSuccs(), 1);
    EXPECT_EQ(last->GetSucc(0), cfg.exitBlock);
    EXPECT_NE(cfg.exitBlock->PredIndex(last), -1);
    EXPECT_EQ(cfg.exitBlock->PredIndex(empty), -1);
    ExpectStructured(cfg);
}

// The first block of the given class in list order, or null if there is none. Of nested structures
// it finds the outermost, as a header precedes its body.
template <typename Block>
Block* First(const ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        if (auto* found = block->As<Block>()) {
            return found;
        }
    }
    return nullptr;
}

// Every block is reached but the given ones.
bool SweepAllBut(ScCfg& cfg, const std::vector<const ScBlock*>& dead) {
    // Writes the reachable mark of every block by hand, in place of the analysis that would set
    // it, so a test can declare any block dead. The result is the sweep's own: false when it was
    // given nothing to remove.
    for (ScBlock* block : cfg.Blocks()) {
        block->reachable = std::ranges::find(dead, block) == dead.end();
    }
    return SweepUnreachableBlocks(cfg);
}

TEST(StructurePasses, SweepTheBlocksThatValueNumberingFoundUnreached) {
    const IlLines lines = {Passed(2), Loop, On(IfZero, 1), Break, Else, Passed(3), EndIf, EndLoop, Passed(4)};
    // Nothing unreached: the IF and its footer stay with their edges, and the loop keeps its break.
    Program whole(lines, {});
    const auto* wholeHeader = First<ScIfHeader>(whole.cfg);
    ASSERT_NE(wholeHeader, nullptr);
    // A copy, because the sweep may edit the footer's own list in place.
    const std::vector<ScBlock*> footerPreds(wholeHeader->footer->preds.begin(), wholeHeader->footer->preds.end());
    EXPECT_FALSE(SweepAllBut(whole.cfg, {}));
    EXPECT_EQ(whole.Count(BlockKind::IfHeader), 1);
    EXPECT_TRUE(std::ranges::equal(wholeHeader->footer->preds, footerPreds));
    EXPECT_EQ(First<ScLoopHeader>(whole.cfg)->breakCount, 1);

    // The arm that breaks unreached: the IF lost an arm, so its header and footer go and the other arm flows straight
    // on; the loop has no break left, which counts as -1.
    Program folded(lines, {});
    auto* loop = First<ScLoopHeader>(folded.cfg);
    auto* header = First<ScIfHeader>(folded.cfg);
    ASSERT_NE(header, nullptr);
    // The blocks on both sides are fetched before the sweep, which takes the header out of the
    // graph.
    ScBlock* before = header->GetPred(0);
    ScBlock* elseArm = header->elseArm;
    std::vector<const ScBlock*> dead;
    // The then-arm fills the list from its first block up to the else-arm, so this walk collects
    // the whole arm, ending in its break.
    for (ScBlock* block = header->thenArm; block != elseArm; block = block->next) {
        dead.push_back(block);
    }
    ASSERT_TRUE(dead.back()->IsBreak());
    EXPECT_TRUE(SweepAllBut(folded.cfg, dead));
    EXPECT_EQ(folded.Count(BlockKind::Break), 0);
    EXPECT_EQ(folded.Count(BlockKind::IfHeader), 0);
    EXPECT_EQ(folded.Count(BlockKind::IfFooter) + folded.Count(BlockKind::IfFooterShort), 0);
    EXPECT_NE(before->SuccIndex(elseArm), -1);
    EXPECT_EQ(loop->breakCount, -1);

    // The only call unreached: the subroutine's entry, later in the list, goes in the same walk.
    Program called({Passed(2), IlCall(1), Passed(4), Return, EndMain, IlLabel(1), Passed(3), Return}, {{}, false});
    ASSERT_EQ(called.Count(BlockKind::SubrEntry), 1);
    // Only the call is given as dead, and SweepAllBut marks the subroutine's entry as reached. The
    // entry must go all the same, because its one call is gone.
    EXPECT_TRUE(SweepAllBut(called.cfg, {First<ScCallBlock>(called.cfg)}));
    EXPECT_EQ(called.Count(BlockKind::Call), 0);
    EXPECT_EQ(called.Count(BlockKind::SubrEntry), 0);
}

TEST(StructurePasses, RefuseAConstantFileAmongTheDescriptorTables) {
    Program program({Loop, Passed(2), Break, EndLoop}, {});
    ScBlock& block = *program.cfg.entryBlock;
    const std::pair<uint32_t, ScStatus> cases[] = {{21, ScStatus::Ok}, {0x1000, ScStatus::InvalidProgram}};
    for (const auto& [buffer, status] : cases) {
        // Changed after the program is built, so only the call below meets the new value.
        // RunGuarded hands a refusal back as a status, which lets the loop go on.
        program.host.hwInfo.internalBuffers.constantFile = buffer;
        EXPECT_EQ(program.compiler.RunGuarded([&] { MaterializeLoopIndexReads(block); }), status) << buffer;
    }
}

TEST(StructurePasses, KeepTheArmsOfAFloatOrdering) {
    Program program({On(IfZero, 1), Else, Passed(2), EndIf}, {});
    auto* header = program.cfg.entryBlock->next->next->As<ScIfHeader>();
    // Swapping the arms needs the opposite condition. For floats, "greater" and "less or equal"
    // are both false when an operand is NaN, so the swap would send NaN to the other arm. Unsigned
    // integers have no such value: whatever is not greater is less or equal.
    header->cond->EditPayload().condition = CompareCondition::FloatGreater;
    EXPECT_FALSE(SwapArms(header));
    header->cond->EditPayload().condition = CompareCondition::UnsignedGreater;
    EXPECT_TRUE(SwapArms(header));
    EXPECT_EQ(header->cond->Payload().condition, CompareCondition::UnsignedLessEqual);
    // After the swap the new then-arm must also follow the header in the list and come first among
    // its successors.
    ExpectStructured(program.cfg);
}

TEST(Liveness, FollowsValuesRoundALoop) {
    const auto negate = [](uint32_t to, uint32_t from) {
        return IlInstruction(NegI32, IlDstOperand::Temp(to), {IlSrcOperand::Temp(from)});
    };
    // Temp 0 is only read in the loop, so it must survive every turn. Temp 1 is read and then
    // written, so each turn needs the value of the one before. Temp 2 is written before the break
    // reads it, so no value of it crosses from turn to turn and the one set before the loop is
    // never used.
    Program program({Passed(0), Passed(1), Passed(2), Loop, negate(2, 0), On(BreakIfZero, 2), negate(1, 1), EndLoop},
                    {});
    ComputeLiveness(program.cfg);
    const ScBlock* loop = program.cfg.entryBlock->next->next;
    for (int32_t number = 0; number < 3; ++number) {
        // The sets are indexed by the operand's tempIndex, not by the register number.
        const int32_t bit = program.cfg.valueTable->Find(OperandKind::Temp, number)->tempIndex;
        EXPECT_EQ(loop->liveIn->TestBit(bit), number != 2) << number;
        // The footer leads back to the header, so what is live on leaving it must match what is
        // live on entering the loop.
        EXPECT_EQ(loop->As<ScLoopHeader>()->footer->liveOut->TestBit(bit), number != 2) << number;
    }
    // Nothing is live into the program, as each temp is written before the loop, and nothing is
    // live behind the loop, where no code reads them.
    EXPECT_TRUE(program.cfg.entryBlock->liveIn->IsEmpty());
    EXPECT_TRUE(loop->As<ScLoopHeader>()->postFooter->liveIn->IsEmpty());
}

TEST(Liveness, TakesEachReadBeforeAWriteAndEachWriteOfABlock) {
    const auto negate = [](uint32_t to, uint32_t from) {
        return IlInstruction(NegI32, IlDstOperand::Temp(to), {IlSrcOperand::Temp(from)});
    };
    // In the loop's body 0 is read twice, 3 written twice and then read, 1 read and then written, and 4 written
    // there is read only by the break that follows.
    Program program({Passed(0), Passed(1), Loop, negate(3, 0), negate(3, 0), negate(4, 3), negate(1, 1),
                     On(BreakIfZero, 4), EndLoop},
                    {});
    ComputeLiveness(program.cfg);
    const auto bit = [&](int32_t number) {
        return static_cast<size_t>(program.cfg.valueTable->Find(OperandKind::Temp, number)->tempIndex);
    };
    // An operand is looked up once and compared by address; temp 3 is written only in the loop's
    // body, so its first write identifies that block.
    const ScOperand* three = program.cfg.valueTable->Find(OperandKind::Temp, 3);
    const ScBlock* body = nullptr;
    for (const ScBlock* block : program.cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (!body && inst->HasDst() && inst->GetDst() == three) {
                body = block;
            }
        }
    }
    ASSERT_NE(body, nullptr);
    // Only reads that come before a write in the block count: 0 and 1, but not 3, which the block
    // has written by then. The exact count rules out any other bit.
    EXPECT_EQ(body->useSet->Count(), 2u);
    EXPECT_TRUE(body->useSet->TestBit(bit(0)) && body->useSet->TestBit(bit(1)));
    // Two writes of temp 3 set one bit, so the four instructions give three: 1, 3 and 4.
    EXPECT_EQ(body->defSet->Count(), 3u);
    EXPECT_TRUE(body->defSet->TestBit(bit(1)) && body->defSet->TestBit(bit(3)) && body->defSet->TestBit(bit(4)));
    for (const int32_t number : {0, 1}) {
        EXPECT_TRUE(body->liveIn->TestBit(bit(number))) << number;
    }
    for (const int32_t number : {3, 4}) {
        EXPECT_FALSE(body->liveIn->TestBit(bit(number))) << number;
    }
    // Temp 4 is read by the break in a later block, so it must be live on leaving this one though
    // it is not on entering.
    EXPECT_TRUE(body->liveOut->TestBit(bit(4)));
}

}  // namespace
}  // namespace yub::test
