#include "compiler/passes/structure/sweep_unreachable.h"
#include "compiler/simplify/channel_splitting.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "tests/compiler/passes/marked_program.h"

namespace yub::test {
namespace {

using namespace marked_program;

// A loop left by two breaks, one of them in an IF whose arm is found unreached: the phi after the loop loses the
// source of that break, and only that one.
TEST(SsaConstruction, ASweptBreakTakesOnlyItsOwnSourceFromThePhiAfterTheLoop) {
    Program p({kMark, Loop, kMark, On(IfZero, 1), kMark, Break, EndIf, kMark, On(BreakIfZero, 1), EndLoop, kMark});
    p.Set(p.marks[2], 2, 1, 1, 1, 1);
    ScInst* kept = p.Set(p.marks[3], 2, 2, 2, 2, 2);
    ScInst* shown = p.Show(p.marks[4], 2);
    p.RemoveMarks();
    p.Convert();
    ScInst* phi = shown->GetOperandDef(1);
    ASSERT_TRUE(phi && phi->IsPhi()) << PrintIr(p.cfg);
    // The two breaks and the loop's own way out.
    ASSERT_EQ(phi->NumUntiedSrcs(), 3) << PrintIr(p.cfg);
    ScInst* carried = phi->GetOperandDef(3);
    ScIfHeader* header = nullptr;
    for (ScBlock* block : p.cfg.Blocks()) {
        block->reachable = true;
        header = header ? header : block->As<ScIfHeader>();
    }
    ASSERT_NE(header, nullptr);
    for (ScBlock* block = header->thenArm; block != header->footer; block = block->next) {
        block->reachable = false;
    }
    EXPECT_TRUE(SweepUnreachableBlocks(p.cfg));
    ASSERT_TRUE(phi->IsLinked());
    EXPECT_EQ(phi->NumUntiedSrcs(), phi->block->NumPreds()) << PrintIr(p.cfg);
    EXPECT_EQ(phi->NumUntiedSrcs(), 2) << PrintIr(p.cfg);
    EXPECT_EQ(phi->GetOperandDef(1), kept) << PrintIr(p.cfg);
    EXPECT_EQ(phi->GetOperandDef(2), carried) << PrintIr(p.cfg);
}

TEST(SsaConstruction, KeepsTheMeaningOfRandomPrograms) {
    for (uint32_t seed = 0; seed < 300 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        Program program(ControlFlowGenerator(seed).Program(), seed % 2 == 0);
        if (seed % 3 == 0) {
            program.compiler.ClearEnabledFlag(Option::ComputeLiveness);
        }
        AddRandomComputations(program, seed);
        program.ExpectSameAfterConversion();
    }
}

TEST(SsaConstruction, KeepsOnlyThePhisThatChooseBetweenLiveValues) {
    Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
    p.Emit(p.marks[0], IrOp::ReadTimer, 0, kWriteAll, {});
    p.Emit(p.marks[0], IrOp::AddI32, 0, kWriteAll, {{0}, {0}});
    for (int arm : {1, 2}) {
        p.Set(p.marks[arm], 1, arm, 0, 0, 0);
        p.Emit(p.marks[arm], IrOp::Mov, 2, kWriteAll, {{0}});  // The same on both ways.
        p.Set(p.marks[arm], 3, arm, 0, 0, 0);                  // Read only before the IF.
    }
    p.Show(p.cfg.entryBlock->tailMarker, 3);
    p.Set(p.cfg.entryBlock->LastInst(), 3, 0, 0, 0, 0);
    p.Show(p.marks[0], 3);
    p.Show(p.marks[3], 1);
    p.Show(p.marks[3], 2);
    p.ExpectSameAfterConversion();
    EXPECT_EQ(p.Count(IrOp::Phi), 1);
}

// A negated constant is read as the literal of its negation, with no modifier left.
TEST(SsaConstruction, FoldsTheModifierOfAConstantSourceIntoIt) {
    Program p({kMark});
    p.Emit(p.marks[0], IrOp::ReadTimer, 1, kWriteAll, {});
    ScInst* sum = p.Emit(p.marks[0], IrOp::AddF32, 2, kWriteAll, {{1}, {1}});
    sum->SetSrcFloatLiteral(2, 1, -2, 3, 0);
    sum->SetSrcNegate(2, true);
    p.Show(p.marks[0], 2);
    p.ExpectSameAfterConversion();
    ASSERT_TRUE(sum->IsLinked()) << PrintIr(p.cfg);
    EXPECT_FALSE(sum->SrcHasModifier(2));
    const ScInst* literal = sum->GetOperandDef(2);
    ASSERT_TRUE(literal && literal->IsLiteralDef()) << PrintIr(p.cfg);
    const float expected[] = {-1, 2, -3, -0.0f};
    for (int c : kAllChannels) {
        EXPECT_EQ(literal->LiteralBits(sum->GetSrcSwizzleComp(2, c)), std::bit_cast<uint32_t>(expected[c])) << c;
    }
}

// A source reads through a negated copy of a constant to the constant itself, swizzle and negation composed, only while
// the simplifier is on; without it the copy stays what the source reads.
TEST(SsaConstruction, ReadsThroughACopyOfAConstantOnlyWithTheSimplifier) {
    for (const bool simplifies : {false, true}) {
        SCOPED_TRACE(simplifies);
        Program p({kMark});
        if (simplifies) {
            p.compiler.SetEnabledFlag(Option::SimplifyAlgebra);
        } else {
            p.compiler.ClearEnabledFlag(Option::SimplifyAlgebra);
        }
        p.Emit(p.marks[0], IrOp::ReadTimer, 1, kWriteAll, {});
        ScInst* copy = p.Set(p.marks[0], 3, 1, -2, 3, 0);
        copy->SetSrcNegate(1, true);
        ScInst* sum = p.Emit(p.marks[0], IrOp::AddF32, 2, kWriteAll, {{1}, {3, "yxwz"}});
        p.Show(p.marks[0], 2);
        p.ExpectSameAfterConversion();
        ASSERT_TRUE(sum->IsLinked()) << PrintIr(p.cfg);
        // The simplifier may have put the constant first.
        const int src = sum->GetOperandDef(1)->Is(IrOp::ReadTimer) ? 2 : 1;
        const ScInst* read = sum->GetOperandDef(src);
        ASSERT_NE(read, nullptr) << PrintIr(p.cfg);
        if (!simplifies) {
            EXPECT_EQ(read, copy) << PrintIr(p.cfg);
            EXPECT_FALSE(sum->SrcNegate(src));
            continue;
        }
        ASSERT_TRUE(read->IsLiteralDef()) << PrintIr(p.cfg);
        const float expected[] = {2, -1, -0.0f, -3};
        for (int c : kAllChannels) {
            const float value = std::bit_cast<float>(read->LiteralBits(sum->GetSrcSwizzleComp(src, c)));
            EXPECT_EQ(sum->SrcNegate(src) ? -value : value, expected[c]) << c;
        }
    }
}

// A source reads through a copy that writes none of its channels to the copy's previous value, for at most four such
// steps; a copy that writes some of the channels read, or a previous value that is no copy, ends the walk.
TEST(SsaConstruction, ReadsThroughPartialCopiesAlongTheirPreviousValues) {
    struct Case {
        int zCopies;
        Swizzle reads;
        bool readsThrough;
    };
    const Case cases[] = {
        {1, "xyxy", true}, {1, "xzxz", false}, {4, "xxxx", true}, {5, "xxxx", false}, {1, "wwww", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        Program p({kMark});
        p.compiler.SetEnabledFlag(Option::SimplifyAlgebra);
        p.Emit(p.marks[0], IrOp::ReadTimer, 1, kWriteAll, {});
        p.Emit(p.marks[0], IrOp::ReadTimer, 3, kWriteAll, {});
        p.Emit(p.marks[0], IrOp::Mov, 3, "xy", {})->SetSrcFloatLiteral(1, 5, 6, 0, 0);
        for (int i = 0; i < c.zCopies; ++i) {
            p.Emit(p.marks[0], IrOp::Mov, 3, "z", {})->SetSrcFloatLiteral(1, 0, 0, 7.0f + static_cast<float>(i), 0);
        }
        ScInst* sum = p.Emit(p.marks[0], IrOp::AddF32, 2, kWriteAll, {{1}, {3, c.reads}});
        p.Show(p.marks[0], 2);
        p.ExpectSameAfterConversion();
        ASSERT_TRUE(sum->IsLinked()) << PrintIr(p.cfg);
        const int src = sum->GetOperandDef(1)->Is(IrOp::ReadTimer) ? 2 : 1;
        const ScInst* read = sum->GetOperandDef(src);
        ASSERT_NE(read, nullptr) << PrintIr(p.cfg);
        // Later folding may still make a literal of what the walk left; the counter tells what the walk did.
        EXPECT_EQ(p.cfg.copiesPropagated, c.readsThrough ? 1u : 0u) << PrintIr(p.cfg);
        EXPECT_TRUE(!c.readsThrough || read->IsLiteralDef()) << PrintIr(p.cfg);
    }
}

// A folded copy that an output depended on hands the mark to what it copied, and so does the list of those roots.
TEST(SsaConstruction, PassesTheOutputMarkOfAFoldedCopyToWhatItCopied) {
    Program p({kMark});
    p.compiler.SetEnabledFlag(Option::SimplifyAlgebra);
    p.Emit(p.marks[0], IrOp::ReadTimer, 1, kWriteAll, {});
    ScInst* sum = p.Emit(p.marks[0], IrOp::AddF32, 2, kWriteAll, {{1}, {1}});
    ScInst* copy = p.Emit(p.marks[0], IrOp::Mov, 3, kWriteAll, {{2}});
    copy->SetFlag(InstFlag::FeedsOutput);
    p.cfg.AddDependenceRoot(copy);
    p.Show(p.marks[0], 3);
    p.ExpectSameAfterConversion();
    ASSERT_FALSE(copy->IsLinked()) << PrintIr(p.cfg);
    ASSERT_TRUE(sum->IsLinked()) << PrintIr(p.cfg);
    EXPECT_TRUE(sum->HasFlag(InstFlag::FeedsOutput));
    EXPECT_TRUE(p.cfg.dependenceRoots.Contains(sum));
}

TEST(SsaConstruction, CarriesWhatOnlyASubroutineKnowsFromCallToCall) {
    Program p({Loop, kMark, IlCall(1), On(BreakIfZero, 1), EndLoop, Return, EndMain, IlLabel(1), kMark, Return}, false);
    p.cfg.defaultChannelTypes.fill(DefaultChannel::One);
    p.Emit(p.marks[1], IrOp::AddF32, 0, kWriteAll, {{0}, {0}});
    p.Show(p.marks[1], 0);
    p.Convert();
    ASSERT_EQ(VerifyIr(p.cfg), "");
    size_t mostCalls = 0;
    for (uint32_t seed = 0; seed < 8; ++seed) {
        const std::vector<IrMachine::Vector> seen = p.Run(seed);
        mostCalls = std::max(mostCalls, seen.size());
        EXPECT_EQ(std::bit_cast<float>(seen.back()[0]), std::ldexp(1.0f, static_cast<int>(seen.size())));
    }
    EXPECT_GT(mostCalls, 1u);
}

// Each call fills its own source of the phi at the entry, and takes the subroutine's result back after it returns.
TEST(SsaConstruction, GivesASubroutineWhatEachCallerDefinedBeforeTheCall) {
    Program p({kMark, IlCall(1), kMark, IlCall(1), kMark, Return, EndMain, IlLabel(1), kMark, Return}, false);
    const ScInst* first = p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Show(p.marks[1], 1);
    const ScInst* second = p.Set(p.marks[1], 0, 5, 6, 7, 8);
    p.Show(p.marks[2], 1);
    p.Show(p.marks[3], 0);
    p.Emit(p.marks[3], IrOp::AddF32, 1, kWriteAll, {{0}, {0}});
    p.ExpectSameAfterConversion();

    const ScInst* phi = nullptr;
    for (const ScInst* inst : p.marks[3]->block->scopeRoot->Insts()) {
        phi = inst->IsPhi() && inst->srcCount == 2 ? inst : phi;
    }
    ASSERT_NE(phi, nullptr) << PrintIr(p.cfg);
    EXPECT_EQ(phi->GetOperandDef(1), first);
    EXPECT_EQ(phi->GetOperandDef(2), second);
    EXPECT_GE(p.Count(IrOp::CallReturn), 2);
}

// Two levels down: what main defines before each call reaches the inner routine through a phi at each entry, the
// inner one taking the outer one's; what the inner routine writes comes back through each return on the way up.
TEST(SsaConstruction, ANestedRoutineReadsEachCallersDefinitionAndHandsItsResultsUp) {
    Program p({kMark, IlCall(1), kMark, IlCall(1), kMark, Return, EndMain,  //
               IlLabel(1), kMark, IlCall(2), kMark, Return,                 //
               IlLabel(2), kMark, Return},
              false);
    const ScInst* first = p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Show(p.marks[1], 1);
    p.Show(p.marks[1], 2);
    const ScInst* second = p.Set(p.marks[1], 0, 5, 6, 7, 8);
    p.Show(p.marks[2], 1);
    p.Show(p.marks[2], 2);
    p.Show(p.marks[3], 0);
    p.Emit(p.marks[4], IrOp::AddF32, 2, kWriteAll, {{1}, {0}});
    const ScInst* sum = p.Emit(p.marks[5], IrOp::AddF32, 1, kWriteAll, {{0}, {0}});
    p.ExpectSameAfterConversion();

    // Each routine reads only r0, so its entry holds one phi.
    const auto entryPhiOf = [](const ScInst* mark) -> const ScInst* {
        const auto insts = mark->block->scopeRoot->Insts();
        const auto phi = std::ranges::find_if(insts, &ScInst::IsPhi);
        return phi == insts.end() ? nullptr : *phi;
    };
    const ScInst* outer = entryPhiOf(p.marks[3]);
    const ScInst* inner = entryPhiOf(p.marks[5]);
    ASSERT_TRUE(outer && inner) << PrintIr(p.cfg);
    ASSERT_EQ(outer->srcCount, 2);
    EXPECT_EQ(outer->GetOperandDef(1), first);
    EXPECT_EQ(outer->GetOperandDef(2), second);
    ASSERT_EQ(inner->srcCount, 1);
    EXPECT_EQ(inner->GetOperandDef(1), outer);

    // The inner sum leaves through the return in the outer routine, and that one through each return in main.
    std::vector<const ScInst*> returns;
    for (const ScBlock* block : p.cfg.Blocks()) {
        std::ranges::copy_if(block->Insts(), std::back_inserter(returns),
                             [](const ScInst* inst) { return inst->Is(IrOp::CallReturn); });
    }
    const auto returnsOf = [&](const ScInst* def) {
        return std::ranges::count_if(returns, [&](const ScInst* r) { return r->GetOperandDef(1) == def; });
    };
    const auto inOuter = std::ranges::find_if(returns, [&](const ScInst* r) { return r->GetOperandDef(1) == sum; });
    ASSERT_NE(inOuter, returns.end()) << PrintIr(p.cfg);
    EXPECT_EQ(returnsOf(sum), 1);
    EXPECT_EQ(returnsOf(*inOuter), 2);
}

// A routine that calls itself is refused on both roads. Walked into only where the call dominates the routine's
// end, a call under a condition would pass nothing to the routine and take nothing back.
TEST(SsaConstruction, RefusesARoutineThatCallsItself) {
    for (uint32_t generation : {15u, 5u}) {
        Program p(
            {kMark, IlCall(1), kMark, Return, EndMain, IlLabel(1), kMark, On(IfZero, 1), IlCall(1), EndIf, Return},
            false, generation);
        p.Set(p.marks[0], 0, 1, 2, 3, 4);
        p.Emit(p.marks[2], IrOp::AddF32, 0, kWriteAll, {{0}, {0}});
        p.Show(p.marks[1], 0);
        EXPECT_EQ(p.compiler.RunGuarded([&] { p.Convert(); }), ScStatus::Unsupported) << generation;
        EXPECT_EQ(p.compiler.ErrorDetail(), -1) << generation;
    }
}

// Temporaries read before any write share one definition: the declared defaults, over an undefined value in the
// channels that have none unless those read as 0.
TEST(SsaConstruction, TemporariesReadBeforeAnyWriteShareTheDeclaredDefaults) {
    for (bool undefinedIsZero : {false, true}) {
        SCOPED_TRACE(undefinedIsZero);
        Program p({kMark, On(IfZero, 1), kMark, EndIf, kMark});
        if (undefinedIsZero) {
            p.compiler.SetEnabledFlag(Option::UndefinedIsZero);
        } else {
            p.compiler.ClearEnabledFlag(Option::UndefinedIsZero);
        }
        p.cfg.defaultChannelTypes = {DefaultChannel::Undefined, DefaultChannel::Zero, DefaultChannel::Undefined,
                                     DefaultChannel::One};
        const ScInst* first = p.Emit(p.marks[0], IrOp::AddF32, 2, kWriteAll, {{0}, {1}});
        const ScInst* second = p.Emit(p.marks[1], IrOp::AddF32, 3, kWriteAll, {{1}, {0}});
        p.Show(p.marks[2], 2);
        p.Convert();
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);

        const ScInst* defaults = p.cfg.defaultDef;
        ASSERT_NE(defaults, nullptr);
        for (const ScInst* reader : {first, second}) {
            EXPECT_EQ(reader->GetOperandDef(1), defaults);
            EXPECT_EQ(reader->GetOperandDef(2), defaults);
        }
        EXPECT_EQ(defaults->writeMask, undefinedIsZero ? kWriteAll : WriteMask("yw"));
        const ScInst* literal = defaults->GetOperandDef(1);
        ASSERT_NE(literal, nullptr);
        const float expected[] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int c : defaults->writeMask.Written()) {
            EXPECT_EQ(literal->LiteralBits(defaults->GetSrcSwizzleComp(1, c)), std::bit_cast<uint32_t>(expected[c]));
        }
        EXPECT_EQ(p.Count(IrOp::Undefined), undefinedIsZero ? 0 : 1);
        EXPECT_EQ(defaults->HasTiedSrc(), !undefinedIsZero);
    }
}

TEST(SsaConstruction, RemovesTheArmThatAFoldedIfDoesNotTake) {
    for (TakenArm arm : {TakenArm::Then, TakenArm::Else}) {
        Program p({On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
        p.Set(p.marks[0], 0, 1, 1, 1, 1);
        p.Set(p.marks[1], 0, 2, 2, 2, 2);
        p.Show(p.marks[2], 0);
        p.marks[0]->block->GetPred(0)->As<ScIfHeader>()->takenArm = arm;
        p.Convert();
        ASSERT_EQ(VerifyIr(p.cfg), "");
        EXPECT_EQ(p.Count(IrOp::IfValue) + p.Count(IrOp::Phi), 0);
        EXPECT_EQ(std::bit_cast<float>(p.Run(0).at(0)[0]), arm == TakenArm::Then ? 1 : 2);
    }
}

// Without the simplifier the walk still settles an IF whose condition numbering finds constant.
TEST(SsaConstruction, SettlesAnIfOnAConstantWithoutTheSimplifier) {
    for (float condition : {0.0f, 1.0f}) {
        Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
        p.compiler.ClearEnabledFlag(Option::SimplifyAlgebra);
        p.Set(p.marks[0], 1, condition, condition, condition, condition);
        ScIfHeader* header = p.marks[1]->block->GetPred(0)->As<ScIfHeader>();
        ASSERT_TRUE(header && header->cond);
        header->cond->SetOperand(1, p.Reg(1));
        p.Set(p.marks[1], 0, 1, 1, 1, 1);
        p.Set(p.marks[2], 0, 2, 2, 2, 2);
        p.Show(p.marks[3], 0);
        p.ExpectSameAfterConversion();
        EXPECT_EQ(p.Count(IrOp::IfValue), 0) << PrintIr(p.cfg);
    }
}

TEST(SsaConstruction, ExpandsDotProductsThatOverwriteTheirOwnSources) {
    const Swizzle reads[][2] = {{"xyzw", "wzyx"}, {"yyyy", "xyzw"}, {"zyxw", "xxxx"}, {"yyyy", "zzzz"}};
    for (IrOp dot : {IrOp::Dot2AddF32, IrOp::Dot3F32, IrOp::Dot3AddLegacyF32, IrOp::Dot4F32}) {
        for (const auto& [a, b] : reads) {
            for (bool exact : {false, true}) {
                SCOPED_TRACE(testing::Message() << NameOf(dot) << " " << a.Word() << " " << exact);
                Program p({kMark});
                p.cfg.flags.Set(CfgFlag::RefactoringAllowed, !exact);
                p.Set(p.marks[0], 0, 2, 3, 5, 7);
                p.Set(p.marks[0], 1, 11, 13, 17, 19);
                ScInst* inst = dot == IrOp::Dot3F32 || dot == IrOp::Dot4F32
                                   ? p.Emit(p.marks[0], dot, 0, "xz", {{0, a, true}, {1, b}})
                                   : p.Emit(p.marks[0], dot, 0, "xz", {{0, a, true}, {1, b}, {0, "wzyx"}});
                inst->outShift = 1;
                p.Show(p.marks[0], 0);
                p.ExpectSameAfterConversion();
                EXPECT_EQ(p.Count(dot), 0);
                EXPECT_TRUE(!exact || p.Count(IrOp::AddF32) == 0);
            }
        }
    }
}

// The machine targets have compares for half of the relations, and get the others by swapping the operands.
TEST(MachineTarget, ComparesOperandsAsTheirRelationAsks) {
    const std::array<float, 4> a{1, 2, 3, -1};
    const std::array<float, 4> b{2, 2, 2, 2};
    const struct {
        IlRelation relation;
        bool (*holds)(float, float);
    } cases[] = {{IlRelation::NotEqual, [](float x, float y) { return x != y; }},
                 {IlRelation::Equal, [](float x, float y) { return x == y; }},
                 {IlRelation::GreaterEqual, [](float x, float y) { return x >= y; }},
                 {IlRelation::Greater, [](float x, float y) { return x > y; }},
                 {IlRelation::LessEqual, [](float x, float y) { return x <= y; }},
                 {IlRelation::Less, [](float x, float y) { return x < y; }}};
    for (const auto& [relation, holds] : cases) {
        // The integer compares are signed, and order these floats as their values do.
        for (bool integer : {false, true}) {
            SCOPED_TRACE(testing::Message() << ToUnderlying(relation) << " " << integer);
            Program p({kMark});
            p.Set(p.marks[0], 0, a[0], a[1], a[2], a[3]);
            p.Set(p.marks[0], 1, b[0], b[1], b[2], b[3]);
            const CompareOpcode compare = p.compiler.Target().SelectCompareOpcode(relation, integer);
            const int first = compare.swapSources ? 1 : 0;
            p.Emit(p.marks[0], compare.opcode, 2, kWriteAll, {{first}, {1 - first}});
            p.Show(p.marks[0], 2);
            const IrMachine::Vector result = p.Run(0).at(0);
            for (int c : kAllChannels) {
                EXPECT_EQ(result[c], holds(a[c], b[c]) ? ~0u : 0u) << c;
            }
        }
    }
}

TEST(ChannelSplitting, LetsTheRestReadWhatTheFirstChannelOverwrites) {
    for (WriteMask mask : {WriteMask("xy"), kWriteAll}) {
        Program p({kMark});
        p.Set(p.marks[0], 0, 2, 3, 5, 7);
        ScInst* add = p.Emit(p.marks[0], IrOp::AddF32, 0, mask, {{0}, {0, "yxxx"}});
        p.Show(p.marks[0], 0);
        const std::vector<IrMachine::Vector> expected = p.Run(0);
        CreateVnTables(p.cfg);
        EXPECT_EQ(SplitChannel(*ScVnKey::Create(add), kChannelX)->writeMask, WriteMask("x"));
        p.Convert();
        EXPECT_EQ(p.Run(0), expected);
    }
}

TEST(ValueNumbering, DropsASaturationOnlyWhereItChangesNothing) {
    const struct {
        float value;
        int16_t shift;
        bool kept;
    } cases[] = {{0.5f, 0, false}, {1.5f, -1, false}, {0.75f, 1, true}, {-0.25f, 0, true}, {NAN, 0, true}};
    for (const auto& test : cases) {
        Program p({kMark});
        ScInst* move = p.Set(p.marks[0], 0, 0, 0, 0, test.value);
        move->SetFlag(InstFlag::Saturate);
        move->outShift = test.shift;
        p.Convert();
        EXPECT_EQ(move->Saturates(), test.kept) << test.value;
    }

    Program p({kMark});
    p.Emit(p.marks[0], IrOp::ReadTimer, 0, kWriteAll, {});
    ScInst* first = p.Emit(p.marks[0], IrOp::Mov, 1, kWriteAll, {{0}});
    ScInst* again = p.Emit(p.marks[0], IrOp::Mov, 2, kWriteAll, {{1}});
    ScInst* negated = p.Emit(p.marks[0], IrOp::Mov, 3, kWriteAll, {{1, "xyzw", true}});
    for (ScInst* move : {first, again, negated}) {
        move->SetFlag(InstFlag::Saturate);
    }
    p.Convert();
    EXPECT_TRUE(first->Saturates() && !again->Saturates() && negated->Saturates());
}

// The first and the last store are alike, but another comes between them.
TEST(ValueNumbering, TellsApartTheLoadsFromDifferentStatesOfAMemory) {
    Program p({kMark, On(IfZero, 1), kMark, EndIf, kMark});
    ScOperand* lds = p.cfg.valueTable->GetOrCreate(OperandKind::Lds, 0);
    const auto store = [&](ScInst* before, Swizzle address, Swizzle data) {
        ScInst* write = p.Emit(before, IrOp::LdsWrite, 0, kWriteAll, {{0, address}, {0, data}});
        write->SetDst(lds);
        write->AppendSrc(lds);
    };
    const auto load = [&](ScInst* before) {
        ScInst* read = p.Emit(before, IrOp::LdsRead, 1, kWriteAll, {{0, "xxxx"}});
        read->PushSrc(lds);
    };
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    store(p.marks[0], "xxxx", "zzzz");
    store(p.marks[0], "yyyy", "yyyy");
    load(p.marks[0]);
    store(p.marks[1], "xxxx", "wwww");
    store(p.marks[1], "yyyy", "yyyy");
    load(p.marks[1]);
    p.Show(p.marks[2], 1);
    p.ExpectSameAfterConversion();
    EXPECT_EQ(p.Count(IrOp::Phi), 2);
}

}  // namespace
}  // namespace yub::test
