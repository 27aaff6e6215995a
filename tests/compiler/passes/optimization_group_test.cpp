#include "compiler/passes/optgroup/optimization_group.h"

#include <cmath>

#include "compiler/ir/address_forms.h"
#include "compiler/ir/structured_blocks.h"
#include "tests/compiler/passes/marked_program.h"

namespace yub::test {
namespace {

using namespace marked_program;

std::vector<ScIfHeader*> IfHeaders(ScCfg& cfg) {
    std::vector<ScIfHeader*> headers;
    for (ScBlock* block : cfg.Blocks()) {
        if (auto* header = block->As<ScIfHeader>()) {
            headers.push_back(header);
        }
    }
    return headers;
}

void ConvertEveryIf(ScCfg& cfg) {
    for (ScIfHeader* header : IfHeaders(cfg)) {
        ConvertIfToSelect(*header, cfg);
    }
}

void FoldEveryCompare(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            FoldCompareChain(*inst, cfg);
        }
    }
}

TEST(OptimizationGroup, PassesKeepTheMeaningOfRandomPrograms) {
    const std::pair<const char*, void (*)(ScCfg&)> passes[] = {
        {"phis", [](ScCfg& cfg) { RemoveRedundantPhis(cfg); }},
        {"selects", ConvertEveryIf},
        // As the group runs it: with the use counts that the user lists left, and no user lists.
        {"selects on use counts",
         [](ScCfg& cfg) {
             cfg.flags.Clear(CfgFlag::UseListsKept);
             ConvertEveryIf(cfg);
         }},
        {"equal ifs", [](ScCfg& cfg) { MergeEqualIfs(cfg); }},
        {"compare chains", FoldEveryCompare},
    };
    for (const auto& [name, pass] : passes) {
        for (uint32_t seed = 0; seed < 200 && !HasFailure(); ++seed) {
            SCOPED_TRACE(testing::Message() << name << " " << seed);
            Program p(ControlFlowGenerator(seed).Program(), seed % 2 == 0);
            AddRandomComputations(p, seed);
            ExpectSameAfter(p, [&] { pass(p.cfg); });
        }
    }
}

TEST(RedundantPhis, GoAndTheirReadersReadTheValue) {
    // The copy in the loop makes the header's phi choose between the value and itself.
    Program p({kMark, Loop, kMark, On(BreakIfZero, 1), EndLoop, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Emit(p.marks[1], IrOp::Mov, 0, kWriteAll, {{0}});
    p.Emit(p.marks[2], IrOp::AddF32, 2, kWriteAll, {{0}, {0}});
    p.Show(p.marks[2], 2);
    int removed = 0;
    ExpectSameAfter(p, [&] { removed = RemoveRedundantPhis(p.cfg); });
    EXPECT_GE(removed, 1);
    for (const ScBlock* block : p.cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            EXPECT_FALSE(inst->IsPhi() && inst->UniqueSrcDef()) << PrintIr(p.cfg);
        }
    }
}

// A way in that reads the value through a swizzle of its own brings another value, though it reads the same
// instruction: the phi stays.
TEST(RedundantPhis, StayWhereAWayReadsTheValueThroughAnotherSwizzle) {
    Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Emit(p.marks[0], IrOp::AddF32, 3, kWriteAll, {{0}, {0}});
    ScInst* swizzled = p.Emit(p.marks[1], IrOp::Mov, 2, kWriteAll, {{3, "xyzy"}});
    p.Emit(p.marks[2], IrOp::Mov, 2, kWriteAll, {{3}});
    p.Show(p.marks[3], 2);
    p.Convert();
    ScInst* phi = nullptr;
    int way = 0;
    for (ScBlock* block : p.cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            for (int i = 1; !phi && inst->IsPhi() && i <= inst->srcCount; ++i) {
                const ScInst* def = inst->GetOperandDef(i);
                if (def && def == swizzled) {
                    phi = inst;
                    way = i;
                }
            }
        }
    }
    ASSERT_TRUE(phi) << PrintIr(p.cfg);
    // The phi now takes the swizzle from the copy, which reads in place, as canonical swizzles can leave it: both
    // ways come from the value, one of them with w taken from y.
    swizzled->SetSrcSwizzle(1, kIdentitySwizzle);
    phi->SetSrcSwizzle(way, "xyzy");
    ExpectConvertedSameAfter(p, [&] { RemoveRedundantPhis(p.cfg); });
    EXPECT_TRUE(phi->IsLinked()) << PrintIr(p.cfg);
}

// The bound on removals holds over all the calls on a program: once it is reached, no call removes a phi.
TEST(RedundantPhis, StayOnceTheProgramHasHadItsShare) {
    Program p({kMark, Loop, kMark, On(BreakIfZero, 1), EndLoop, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Emit(p.marks[1], IrOp::Mov, 0, kWriteAll, {{0}});
    p.Emit(p.marks[2], IrOp::AddF32, 2, kWriteAll, {{0}, {0}});
    p.Show(p.marks[2], 2);
    p.Convert();
    const int phis = p.Count(IrOp::Phi);
    ASSERT_GT(phis, 0);
    p.cfg.redundantPhisRemoved = p.cfg.compiler.Limits().phiRemovals;
    EXPECT_EQ(RemoveRedundantPhis(p.cfg), 0);
    EXPECT_EQ(p.Count(IrOp::Phi), phis);
}

// An IF whose arms copy values and whose footer picks one.
struct SelectCase {
    IlOp branch;
    bool armHoldsWork;  // An arm computes more than the copy.
    bool converts;
};

TEST(IfToSelect, ChoosesWhatTheArmTakenWouldHave) {
    const SelectCase cases[] = {
        {IfZero, false, true},
        {IfNonZero, false, true},
        {IfZero, true, false},
    };
    for (const SelectCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.armHoldsWork << " " << (test.branch == IfZero));
        Program p({kMark, On(test.branch, 1), kMark, Else, kMark, EndIf, kMark});
        p.Set(p.marks[0], 0, 1, 2, 3, 4);
        p.Set(p.marks[0], 3, 5, 6, 7, 8);
        p.Emit(p.marks[1], IrOp::Mov, 2, kWriteAll, {{0}});
        p.Emit(p.marks[2], test.armHoldsWork ? IrOp::AddF32 : IrOp::Mov, 2, kWriteAll, {{3}, {3}});
        p.Show(p.marks[3], 2);
        p.RemoveMarks();
        ExpectSameAfter(p, [&] { ConvertEveryIf(p.cfg); });
        EXPECT_EQ(IfHeaders(p.cfg).empty(), test.converts) << PrintIr(p.cfg);
        EXPECT_EQ(p.Count(IrOp::Phi) == 0, test.converts);
    }
}

TEST(IfToSelect, LeavesAnArmValueThatIsReadTwice) {
    Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Emit(p.marks[1], IrOp::Mov, 2, kWriteAll, {{0}});
    p.Emit(p.marks[1], IrOp::Mov, 3, kWriteAll, {{2}});
    p.Set(p.marks[2], 2, 9, 9, 9, 9);
    p.Set(p.marks[2], 3, 8, 8, 8, 8);
    p.Show(p.marks[3], 2);
    p.Show(p.marks[3], 3);
    p.RemoveMarks();
    ExpectSameAfter(p, [&] { ConvertEveryIf(p.cfg); });
    EXPECT_EQ(IfHeaders(p.cfg).size(), 1u);
}

// Where the values that the footer picks come from decides: from before the IF with the other arm's copy converts,
// and the empty arm stays empty; a value made in the header, a footer that picks nothing, and an IF whose condition
// must stay a branch do not.
TEST(IfToSelect, ConvertsOnlyWhatItsArmsAndFooterAllow) {
    enum class Shape { NothingPicked, FromBeforeAndElse, FromHeader, BranchKept };
    const std::pair<Shape, bool> cases[] = {
        {Shape::NothingPicked, false},
        {Shape::FromBeforeAndElse, true},
        {Shape::FromHeader, false},
        {Shape::BranchKept, false},
    };
    for (const auto& [shape, converts] : cases) {
        SCOPED_TRACE(static_cast<int>(shape));
        Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
        p.Set(p.marks[0], 0, 1, 2, 3, 4);
        p.Set(p.marks[0], 3, 5, 6, 7, 8);
        ScIfHeader* header = IfHeaders(p.cfg).at(0);
        if (shape != Shape::NothingPicked) {
            if (shape == Shape::FromHeader) {
                p.Emit(header->cond, IrOp::Mov, 2, kWriteAll, {{0}});
            } else {
                p.Set(p.marks[0], 2, 9, 9, 9, 9);
            }
            p.Emit(p.marks[2], IrOp::Mov, 2, kWriteAll, {{3}});
            p.Show(p.marks[3], 2);
        } else {
            p.Show(p.marks[3], 0);
        }
        p.RemoveMarks();
        ExpectSameAfter(p, [&] {
            if (shape == Shape::BranchKept) {
                IfHeaders(p.cfg).at(0)->SetFlag(BlockFlag::ConditionFromFetch);
            }
            ConvertEveryIf(p.cfg);
        });
        EXPECT_EQ(IfHeaders(p.cfg).empty(), converts) << PrintIr(p.cfg);
    }
}

// Two IFs, with work in both arms of each.
const IlLines kTwoIfs = {kMark,         On(IfZero, 1), kMark, Else,  kMark, EndIf, kMark,
                         On(IfZero, 1), kMark,         Else,  kMark, EndIf, kMark};

void FillTwoIfs(Program& p, bool readBetweenInLaterArm) {
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Emit(p.marks[1], IrOp::AddF32, 2, kWriteAll, {{0}, {0}});
    p.Emit(p.marks[2], IrOp::MulLegacyF32, 2, kWriteAll, {{0}, {0, "wzyx"}});
    p.Emit(p.marks[3], IrOp::AddF32, 3, kWriteAll, {{2}, {0}});
    p.Emit(p.marks[4], IrOp::AddF32, 4, kWriteAll, {{readBetweenInLaterArm ? 3 : 0}, {0}});
    p.Emit(p.marks[5], IrOp::MulLegacyF32, 4, kWriteAll, {{0}, {0, "yyyy"}});
    p.Show(p.marks[6], 3);
    p.Show(p.marks[6], 4);
    p.Show(p.marks[6], 2);
    p.RemoveMarks();
}

// The second IF tests the value that the first one tests.
void ShareCondition(ScCfg& cfg) {
    const std::vector<ScIfHeader*> headers = IfHeaders(cfg);
    ASSERT_EQ(headers.size(), 2u);
    ScInst* first = headers[0]->cond;
    ScInst* second = headers[1]->cond;
    for (int i : first->OwnSrcIndices()) {
        second->ReplaceOperandDef(i, first->GetOperandDef(i), true);
        second->SetSrcSwizzle(i, first->GetSrcSwizzle(i));
    }
}

TEST(EqualIfs, TheLaterOneDoesTheWorkOfBoth) {
    Program p(kTwoIfs);
    FillTwoIfs(p, false);
    int merged = 0;
    ExpectSameAfter(p, [&] {
        ShareCondition(p.cfg);
        merged = MergeEqualIfs(p.cfg);
    });
    EXPECT_EQ(merged, 1);
    const std::vector<ScIfHeader*> headers = IfHeaders(p.cfg);
    EXPECT_TRUE(headers[0]->thenArm->IsEmpty() && headers[0]->elseArm->IsEmpty() && headers[0]->footer->IsEmpty())
        << PrintIr(p.cfg);
}

// Three IFs on one condition fold into the last in one run: after the merge with the middle one the walk goes on above
// it. Each footer computes two values, the second from the first.
TEST(EqualIfs, AChainOfThreeFoldsIntoTheLast) {
    const IlLines lines = {kMark, On(IfZero, 1), kMark, Else,          kMark, EndIf, kMark, On(IfZero, 1), kMark, Else,
                           kMark, EndIf,         kMark, On(IfZero, 1), kMark, Else,  kMark, EndIf,         kMark};
    Program p(lines);
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    for (int k = 0; k < 3; ++k) {
        const int arms = 2 + 4 * k;
        p.Emit(p.marks[1 + 3 * k], IrOp::AddF32, arms, kWriteAll, {{0}, {0}});
        p.Emit(p.marks[2 + 3 * k], IrOp::MulLegacyF32, arms, kWriteAll, {{0}, {0, "wzyx"}});
        p.Emit(p.marks[3 + 3 * k], IrOp::AddF32, arms + 1, kWriteAll, {{arms}, {0}});
        p.Emit(p.marks[3 + 3 * k], IrOp::MulLegacyF32, arms + 2, kWriteAll, {{arms + 1}, {arms + 1, "yxwz"}});
    }
    for (int k = 0; k < 3; ++k) {
        p.Show(p.marks[9], 4 + 4 * k);
    }
    p.RemoveMarks();
    int merged = 0;
    ExpectSameAfter(p, [&] {
        const std::vector<ScIfHeader*> headers = IfHeaders(p.cfg);
        ASSERT_EQ(headers.size(), 3u);
        for (ScIfHeader* later : {headers[1], headers[2]}) {
            for (int i : headers[0]->cond->OwnSrcIndices()) {
                later->cond->ReplaceOperandDef(i, headers[0]->cond->GetOperandDef(i), true);
                later->cond->SetSrcSwizzle(i, headers[0]->cond->GetSrcSwizzle(i));
            }
        }
        merged = MergeEqualIfs(p.cfg);
    });
    EXPECT_EQ(merged, 2);
    const std::vector<ScIfHeader*> headers = IfHeaders(p.cfg);
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(headers[k]->thenArm->IsEmpty() && headers[k]->elseArm->IsEmpty() && headers[k]->footer->IsEmpty())
            << k << PrintIr(p.cfg);
    }
}

// The walk up from an IF stops at the header of the loop around it: the IF inside runs once per trip.
TEST(EqualIfs, AnIfInALoopStaysApartFromOneBeforeTheLoop) {
    const IlLines lines = {kMark,         On(IfZero, 1), kMark, Else,  kMark, EndIf, kMark, Loop,    kMark,
                           On(IfZero, 1), kMark,         Else,  kMark, EndIf, kMark, Break, EndLoop, kMark};
    Program p(lines);
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Emit(p.marks[1], IrOp::AddF32, 2, kWriteAll, {{0}, {0}});
    p.Emit(p.marks[2], IrOp::MulLegacyF32, 2, kWriteAll, {{0}, {0, "wzyx"}});
    p.Emit(p.marks[4], IrOp::AddF32, 4, kWriteAll, {{0}, {0}});
    p.Emit(p.marks[5], IrOp::MulLegacyF32, 4, kWriteAll, {{0}, {0, "yyyy"}});
    p.Show(p.marks[7], 2);
    p.Show(p.marks[7], 4);
    p.RemoveMarks();
    int merged = 0;
    ExpectSameAfter(p, [&] {
        ShareCondition(p.cfg);
        merged = MergeEqualIfs(p.cfg);
    });
    EXPECT_EQ(merged, 0) << PrintIr(p.cfg);
}

TEST(EqualIfs, StayApartWhenTheLaterArmReadsWhatLiesBetween) {
    Program p(kTwoIfs);
    FillTwoIfs(p, true);
    int merged = 0;
    ExpectSameAfter(p, [&] {
        ShareCondition(p.cfg);
        merged = MergeEqualIfs(p.cfg);
    });
    EXPECT_EQ(merged, 0);
}

TEST(EqualIfs, StayApartOnDifferentConditions) {
    Program p(kTwoIfs);
    FillTwoIfs(p, false);
    int merged = 0;
    ExpectSameAfter(p, [&] { merged = MergeEqualIfs(p.cfg); });
    EXPECT_EQ(merged, 0);
}

// A compare of a 1.0/0.0 result with 0.0: what it becomes, for inputs below, at and above 0, and NaN where the
// instruction must be exact.
struct ChainCase {
    IrOp inner;
    std::array<float, 2> innerConsts;  // Sources 2 and 3 of a select; source 2 or 1 of a compare (NaN: none).
    bool innerConstFirst;              // The compare's constant is its source 1.
    bool abs;
    IrOp outer;
    IrOp folded;
    bool sameForNaN;  // The folded compare gives a NaN value the answer that it had, so it folds where exact too.
};

TEST(CompareChains, CompareTheInnerValues) {
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    using enum IrOp;
    const ChainCase cases[] = {
        {SelectGeF32, {0, 1}, false, false, SetNeF32, SetGtF32, false},
        {SelectEqF32, {0, 1}, false, false, SetGeF32, SetEqF32, true},
        {SelectEqF32, {1, 0}, false, false, SetGeF32, SetNeF32, true},
        {SetGtF32, {0, kNone}, false, true, SetGeF32, SetEqF32, false},
        {SetGtF32, {0, kNone}, true, false, SetGeF32, SetGeF32, false},
        {SelectGeF32, {0, 1}, false, false, SetGeF32, SetGeF32, true},
        {SetGtF32, {0, kNone}, false, false, SetGeF32, SetGeF32, false},
        {SelectGtF32, {1, 0}, false, false, SetGeF32, SetGeF32, false},
        {SelectGtF32, {0, 1}, false, false, SetGeF32, SetGeF32, true},  // No row: stays.
    };
    for (const ChainCase& test : cases) {
        for (const bool exact : {false, true}) {
            const IrOp expected = exact && !test.sameForNaN ? test.outer : test.folded;
            for (float input : {-2.0f, 0.0f, 3.0f, kNone}) {
                if (std::isnan(input) && !exact) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << NameOf(test.inner) << " " << NameOf(test.outer) << " " << input
                                                << (exact ? " exact" : ""));
                Program p({kMark});
                ScInst* inner = nullptr;
                if (!exact) {
                    p.compiler.SetEnabledFlag(Option::AllowNonIeee);
                }
                ScInst* at = p.marks[0];
                p.Set(at, 0, input, 0.5f, -input, 0);
                if (test.inner == SetGtF32) {
                    const int constSrc = test.innerConstFirst ? 1 : 2;
                    inner = p.Emit(at, SetGtF32, 1, kWriteAll, {{0}, {0}});
                    inner->SetSrcFloatLiteral(constSrc, test.innerConsts[0]);
                    inner->SetSrcAbs(3 - constSrc, test.abs);
                } else {
                    inner = p.Emit(at, test.inner, 1, kWriteAll, {{0}, {0}, {0}});
                    inner->SetSrcFloatLiteral(2, test.innerConsts[0]);
                    inner->SetSrcFloatLiteral(3, test.innerConsts[1]);
                }
                const int constSrc = test.outer == SetNeF32 ? 2 : 1;
                p.Emit(at, test.outer, 2, kWriteAll, {{1}, {1}})->SetSrcFloatLiteral(constSrc, 0);
                p.Show(at, 2);
                bool found = false;
                ExpectSameAfter(p, [&] {
                    for (ScBlock* block : p.cfg.Blocks()) {
                        for (ScInst* inst : block->Insts()) {
                            if (inst->Is(test.outer) && inst->GetOperandDef(test.outer == SetNeF32 ? 1 : 2) &&
                                inst->GetOperandDef(test.outer == SetNeF32 ? 1 : 2)->Is(test.inner)) {
                                found = true;
                                const int read = test.outer == SetNeF32 ? 1 : 2;
                                EXPECT_FALSE(FoldCompareChain(*inst, p.cfg));
                                EXPECT_EQ(inst->Opcode(), expected);
                                if (exact && !test.sameForNaN) {
                                    EXPECT_EQ(inst->GetOperandDef(read), inner);
                                }
                            }
                        }
                    }
                });
                EXPECT_TRUE(found) << PrintIr(p.cfg);
            }
        }
    }
}

// Two chained writes of shared memory at literal addresses, and reads of both words after them.
struct PairCase {
    uint32_t first;
    uint32_t second;
    bool readBetween;
    int32_t pairedOffset;  // In words; 0 when the writes stay apart.
    bool optionOn = true;  // The write's descriptor pairs only under its option.
};

TEST(PairedWrites, JoinWritesAWholeNumberOfWordsApart) {
    const PairCase cases[] = {
        {8, 12, false, 1},  {12, 8, false, 1}, {8, 40, false, 8}, {8, 10, false, 0},
        {8, 300, false, 0}, {8, 8, false, 0},  {8, 12, true, 0},  {8, 12, false, 0, false},
    };
    for (const PairCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.first << " " << test.second << " " << test.readBetween);
        Program p({kMark});
        ScInst* at = p.marks[0];
        ScOperand* lds = p.cfg.valueTable->GetOrCreate(OperandKind::Lds, 0);
        p.Set(at, 0, 1.5f, 2.5f, 3.5f, 4.5f);
        p.Set(at, 2, std::bit_cast<float>(test.first), std::bit_cast<float>(test.second), 0, 0);
        const auto write = [&](Swizzle address, Swizzle data) {
            ScInst* inst = p.Emit(at, IrOp::LdsWrite, 0, kWriteAll, {{2, address}, {0, data}});
            inst->SetDst(lds);
            inst->AppendSrc(lds);
            return inst;
        };
        const auto read = [&](int dst, Swizzle address) {
            p.Emit(at, IrOp::LdsRead, dst, kWriteAll, {{2, address}})->PushSrc(lds);
            p.Show(at, dst);
        };
        write("xxxx", "xxxx");
        if (test.readBetween) {
            read(3, "xxxx");
        }
        ScInst* later = write("yyyy", "yyyy");
        read(4, "xxxx");
        read(5, "yyyy");
        p.RemoveMarks();
        ExpectSameAfter(p, [&] {
            // The addresses are read as literals, as they are once copies are folded.
            for (ScBlock* block : p.cfg.Blocks()) {
                for (ScInst* inst : block->Insts()) {
                    if (inst->Is(IrOp::LdsWrite)) {
                        inst->ReplaceOperandDef(1, nullptr, true);
                        inst->SetSrcSwizzle(1, kIdentitySwizzle);
                        inst->SetSrcIntLiteral(1, inst == later ? test.second : test.first);
                    }
                }
            }
            if (test.optionOn) {
                p.compiler.SetEnabledFlag(Option::MergeLdsWrites);
            } else {
                p.compiler.ClearEnabledFlag(Option::MergeLdsWrites);
            }
            const RewriteResult result = later->opInfo->RewriteHook(nullptr, 0, *later, p.compiler);
            EXPECT_EQ(result.progress, test.pairedOffset != 0);
        });
        EXPECT_EQ(later->Is(IrOp::LdsWrite2), test.pairedOffset != 0) << PrintIr(p.cfg);
        EXPECT_EQ(p.Count(IrOp::LdsWrite), test.pairedOffset != 0 ? 0 : 2);
        if (test.pairedOffset != 0) {
            EXPECT_EQ(later->Payload().memory.secondOffset, test.pairedOffset);
        }
    }
}

// Two chained writes of shared memory at a base plus a literal, or the second at the first one's address plus a
// literal, and reads of both words after them.
TEST(PairedWrites, JoinWritesOffOneBase) {
    struct Case {
        const char* name;
        uint32_t first;
        uint32_t second;
        bool offFirstAddress;
        int32_t pairedOffset;
    };
    const Case cases[] = {
        {"base + 8 and base + 12", 8, 12, false, 1}, {"base + 12 and base + 8", 12, 8, false, 1},
        {"two bytes apart", 8, 10, false, 0},        {"too far apart", 8, 300, false, 0},
        {"the first address + 4", 8, 4, true, 1},    {"the first address + 2", 8, 2, true, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Program p({kMark});
        ScInst* at = p.marks[0];
        ScOperand* lds = p.cfg.valueTable->GetOrCreate(OperandKind::Lds, 0);
        p.Set(at, 0, 1.5f, 2.5f, 3.5f, 4.5f);
        p.Set(at, 6, std::bit_cast<float>(test.first), std::bit_cast<float>(test.second), 0, 0);
        ScInst* base = p.Emit(at, IrOp::ReadTimer, 1, kWriteAll, {});
        base->EditPayload().immediate = 5;
        ScInst* firstAddress = p.Emit(at, IrOp::AddI32, 2, "x", {{1, "xxxx"}, {6, "xxxx"}});
        ScInst* secondAddress = p.Emit(at, IrOp::AddI32, 3, "x", {{test.offFirstAddress ? 2 : 1, "xxxx"}, {6, "yyyy"}});
        const auto write = [&](int address, Swizzle data) {
            ScInst* inst = p.Emit(at, IrOp::LdsWrite, 0, kWriteAll, {{address, "xxxx"}, {0, data}});
            inst->SetDst(lds);
            inst->AppendSrc(lds);
            return inst;
        };
        write(2, "xxxx");
        ScInst* later = write(3, "yyyy");
        for (int address : {2, 3}) {
            p.Emit(at, IrOp::LdsRead, 2 + address, kWriteAll, {{address, "xxxx"}})->PushSrc(lds);
            p.Show(at, 2 + address);
        }
        p.RemoveMarks();
        ExpectSameAfter(p, [&] {
            for (ScInst* address : {firstAddress, secondAddress}) {
                address->ReplaceOperandDef(2, nullptr, true);
                address->SetSrcSwizzle(2, kIdentitySwizzle);
                address->SetSrcIntLiteral(2, address == firstAddress ? test.first : test.second);
            }
            p.compiler.SetEnabledFlag(Option::MergeLdsWrites);
            EXPECT_EQ(later->opInfo->RewriteHook(nullptr, 0, *later, p.compiler).progress, test.pairedOffset != 0);
        });
        EXPECT_EQ(p.Count(IrOp::LdsWrite), test.pairedOffset != 0 ? 0 : 2) << PrintIr(p.cfg);
        if (test.pairedOffset != 0) {
            EXPECT_EQ(later->Payload().memory.secondOffset, test.pairedOffset);
        }
    }
}

// A memory access that reads its address through a write of other channels, or through a copy of the channels it
// reads, reads what that write or copy passes on.
TEST(ResourceSources, AccessesReadPastWritesOfOtherChannelsAndCopies) {
    struct Case {
        const char* name;
        bool copies;        // The access reads a copy of the address; else a partial write of it.
        WriteMask written;  // By the partial write.
        Swizzle swizzle;    // Of the copy.
        bool forwarded;
    };
    for (const Case& test : {Case{"write of zw", false, WriteMask("zw"), kIdentitySwizzle, true},
                             Case{"write of x", false, WriteMask("x"), kIdentitySwizzle, false},
                             Case{"copy", true, kWriteAll, kIdentitySwizzle, true},
                             Case{"swizzled copy", true, kWriteAll, Swizzle("yxzw"), false}}) {
        SCOPED_TRACE(test.name);
        constexpr uint32_t kVliwGeneration = 5;
        Program p({kMark}, true, kVliwGeneration);
        ScInst* at = p.cfg.entryBlock->tailMarker;
        ScOperand* lds = p.cfg.valueTable->GetOrCreate(OperandKind::Lds, 0);
        p.Set(at, 0, 1.5f, 2.5f, 3.5f, 4.5f);
        // Both x and y hold the address that is written, so that a swizzled copy reads it too.
        ScInst* address = p.Set(at, 2, std::bit_cast<float>(8u), std::bit_cast<float>(8u), 0, 0);
        ScInst* write = p.Emit(at, IrOp::LdsWrite, 0, kWriteAll, {{2, "xxxx"}, {0, "yyyy"}});
        write->SetDst(lds);
        write->AppendSrc(lds);
        if (test.copies) {
            p.Emit(at, IrOp::Mov, 4, kWriteAll, {{2, test.swizzle}});
        } else {
            p.Emit(at, IrOp::Mov, 2, test.written, {{2}});
        }
        ScInst* read = p.Emit(at, IrOp::LdsRead, 3, kWriteAll, {{test.copies ? 4 : 2, "xxxx"}});
        read->PushSrc(lds);
        p.Show(at, 3);
        p.RemoveMarks();
        int32_t forwarded = 0;
        ExpectSameAfter(p, [&] { forwarded = ForwardResourceSources(p.cfg); });
        EXPECT_EQ(forwarded, test.forwarded ? 1 : 0);
        EXPECT_EQ(read->GetOperandDef(1) == address, test.forwarded) << PrintIr(p.cfg);
    }
}

TEST(AddressForms, TakeApartBasePlusConstant) {
    Program p({kMark});
    ScInst* at = p.marks[0];
    p.Set(at, 0, 0, 0, 0, 0);
    ScInst* base = p.Emit(at, IrOp::ReadTimer, 1, kWriteAll, {});
    base->EditPayload().immediate = 7;
    ScInst* plus16 = p.Emit(at, IrOp::AddI32, 2, "x", {{1, "yyyy"}, {0}});
    ScInst* plus20 = p.Emit(at, IrOp::AddI32, 3, "x", {{1, "yyyy"}, {0}});
    ScInst* other = p.Emit(at, IrOp::AddI32, 4, "x", {{0}, {0}});
    const auto load = [&](int address) {
        ScInst* inst = p.Emit(at, IrOp::UavLoad, 5, kWriteAll, {{0}, {address, "xxxx"}});
        p.Show(at, 5);
        return inst;
    };
    ScInst* first = load(2);
    ScInst* second = load(3);
    ScInst* third = load(4);
    // A copy of a copy of a literal, and a negated copy of it.
    ScInst* literal = p.Emit(at, IrOp::Mov, 6, kWriteAll, {{0}});
    ScInst* copy = p.Emit(at, IrOp::Mov, 7, kWriteAll, {{6}});
    ScInst* negated = p.Emit(at, IrOp::Mov, 8, kWriteAll, {{6}});
    ScInst* throughCopies = load(7);
    ScInst* throughNegated = load(8);
    p.RemoveMarks();
    p.Convert();
    plus16->SetSrcIntLiteral(2, 16);
    plus20->SetSrcIntLiteral(2, 20);
    other->SetSrcIntLiteral(2, 20);
    literal->SetSrcIntLiteral(1, 24);
    negated->SetSrcNegate(1, true);
    ASSERT_EQ(throughCopies->GetOperandDef(2), copy) << PrintIr(p.cfg);
    uint32_t value = 0;
    EXPECT_TRUE(GetConstantAddress(*throughCopies, value));
    EXPECT_EQ(value, 24u);
    EXPECT_FALSE(GetConstantAddress(*throughNegated, value));
    AddressParts parts;
    int32_t offset = 0;
    ASSERT_TRUE(GetBaseOffsetAddress(*first, parts, offset));
    EXPECT_EQ(offset, 16);
    EXPECT_EQ(parts.base, base);
    EXPECT_EQ(parts.baseChannel, 1);
    ASSERT_TRUE(GetBaseOffsetAddress(*second, parts, offset));
    EXPECT_EQ(offset, 20);
    EXPECT_FALSE(GetBaseOffsetAddress(*third, parts, offset));
    EXPECT_EQ(AddressConstantPart(*second), 20);
    uint32_t constant = 0;
    EXPECT_FALSE(GetConstantAddress(*first, constant));

    EXPECT_TRUE(SameSources(*first, *first));
    EXPECT_FALSE(SameSources(*first, *second));
    ScInst* again = first->Clone();
    EXPECT_TRUE(SameSources(*first, *again));
    again->SetSrcSwizzleComp(2, kChannelX, kChannelY);
    EXPECT_FALSE(SameSources(*first, *again));

    InstNote pairing{1, 16};
    InstNote partner{2, 20};
    AppendNote(*first, &pairing);
    AppendNote(*first, &partner);
    ASSERT_NE(first->notes, nullptr);
    EXPECT_EQ(first->notes->Size(), 2u);
    EXPECT_EQ(first->notes->Back(), &partner);
    EXPECT_EQ(second->notes, nullptr);
}

// Def-linked IR in one block, made by hand: a few values, and chains of writes to memory that start at a declaration.
class MemoryChain {
public:
    explicit MemoryChain(OperandKind memory) : memory_(memory), body_(p.cfg.entryBlock) {
        for (int r = 0; r < 3; ++r) {
            values.push_back(p.Set(body_->tailMarker, r, 1.5f + r, -2.5f - r, 3.5f * r, 4.25f + r));
        }
        p.Convert();
        state = ScInst::Create(IrOp::DeclareResource, &p.compiler);
        state->SetOperandNumKind(0, 0, memory_);
        body_->InsertInstBefore(body_->tailMarker, state);
    }

    // Writes channels of an array element, or the word of shared memory at an address.
    ScInst* Write(uint32_t where, int value, Swizzle swizzle, WriteMask mask = kWriteAll) {
        const bool lds = memory_ == OperandKind::Lds;
        ScInst* write = Append(lds ? IrOp::LdsWrite : IrOp::StoreIndexed);
        write->SetOperandNumKind(0, 0, memory_);
        write->writeMask = mask;
        write->srcCount = 2;
        const int data = lds ? 2 : 1;
        write->SetOperandDef(data, values[value]);
        write->SetSrcSwizzle(data, swizzle);
        write->SetSrcIntLiteral(3 - data, where);
        write->SetTiedDef(state, false);
        state = write;
        return write;
    }

    // Reads an element or a word and shows the channels that `swizzle` takes of it.
    ScInst* Read(uint32_t where, Swizzle swizzle = kIdentitySwizzle) {
        const bool lds = memory_ == OperandKind::Lds;
        ScInst* read = Append(lds ? IrOp::LdsRead : IrOp::LoadIndexed);
        read->SetFreshTempDst();
        read->srcCount = 2;
        const int through = lds ? 2 : 1;
        read->SetOperandNumKind(through, 0, memory_);
        read->SetOperandDef(through, state);
        read->SetSrcIntLiteral(3 - through, where);
        ScInst* move = Append(IrOp::Mov);
        move->SetFreshTempDst();
        move->srcCount = 1;
        move->SetOperandDef(1, read);
        move->SetSrcSwizzle(1, swizzle);
        ScInst* trap = Append(IrOp::Trap);
        trap->srcCount = 1;
        trap->SetOperandDef(1, move);
        reads.push_back(read);
        return read;
    }

    // The traps' values; each read must find what the latest write of its chain to its element left.
    std::vector<IrMachine::Vector> Run() const {
        IrMachine machine(p.cfg);
        machine.Run();
        for (const ScInst* read : reads) {
            const ScInst* user = read->users.Empty() ? nullptr : read->users[0];
            for (int c = 0; user && c < kNumChannels; ++c) {
                const int channel = user->GetSrcSwizzleComp(1, c);
                EXPECT_EQ(ChainValue(machine, *read, channel), machine.Source(*user, 1, c)) << PrintIr(p.cfg);
            }
        }
        return machine.traps;
    }

    // The chains are of the VLIW road, where register arrays and global memory are accessed this way.
    static constexpr uint32_t kVliwGeneration = 5;
    Program p{{kMark}, true, kVliwGeneration};
    std::vector<ScInst*> values;
    std::vector<ScInst*> reads;
    ScInst* state = nullptr;

private:
    ScInst* Append(IrOp opcode) {
        ScInst* inst = ScInst::Create(opcode, &p.compiler);
        body_->InsertInstBefore(body_->tailMarker, inst);
        return inst;
    }

    // Down the chain from the read, by the element that each write names.
    static uint32_t ChainValue(const IrMachine& machine, const ScInst& read, int channel) {
        const bool lds = read.Is(IrOp::LdsRead);
        const int selector = lds ? 1 : 2;
        const uint32_t wanted = machine.Source(read, selector, 0);
        for (const ScInst* link = read.GetOperandDef(lds ? 2 : 1); link && !link->Is(IrOp::DeclareResource);
             link = link->GetOperandDef(3)) {
            const uint32_t written = machine.Source(*link, lds ? 1 : 2, 0);
            if (written == wanted && (lds || link->writeMask.Writes(channel))) {
                return machine.Source(*link, lds ? 2 : 1, lds ? 0 : channel);
            }
        }
        ADD_FAILURE() << "the chain does not write what is read";
        return 0;
    }

    OperandKind memory_;
    ScBlock* body_;
};

TEST(WriteChains, CompactionKeepsWhatEveryReadFinds) {
    int removed = 0;
    int shortened = 0;
    for (uint32_t seed = 0; seed < 400 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        MemoryChain chain(seed % 2 == 0 ? OperandKind::Scratch : OperandKind::GlobalMemory);
        constexpr uint32_t kElements = 3;
        for (uint32_t element = 0; element < kElements; ++element) {
            chain.Write(5 + element, element, kIdentitySwizzle);
        }
        const std::array<WriteMask, 5> masks = {"x", "y", "xy", "zw", "xyzw"};
        const std::array<Swizzle, 4> swizzles = {"xyzw", "yxwz", "zzzz", "wwxy"};
        for (int step = 0; step < 8; ++step) {
            if (random() % 3 == 0) {
                chain.Read(5 + random() % kElements, swizzles[random() % 4]);
            } else {
                chain.Write(5 + random() % kElements, random() % 3, swizzles[random() % 4], masks[random() % 5]);
            }
        }
        chain.Read(5 + random() % kElements, swizzles[random() % 4]);
        KeepUserLists(chain.p.cfg);
        const std::vector<IrMachine::Vector> expected = chain.Run();
        std::vector<ScInst*> readDefs;
        for (ScInst* read : chain.reads) {
            readDefs.push_back(read->GetOperandDef(1));
        }
        removed += CompactWriteChains(chain.p.cfg);
        ASSERT_EQ(VerifyIr(chain.p.cfg), "") << PrintIr(chain.p.cfg);
        EXPECT_EQ(chain.Run(), expected);
        for (size_t i = 0; i < readDefs.size(); ++i) {
            shortened += chain.reads[i]->GetOperandDef(1) != readDefs[i];
        }
    }
    EXPECT_GT(removed, 0);
    EXPECT_GT(shortened, 0);
}

TEST(WriteChains, WritesOfOneElementBecomeOne) {
    MemoryChain chain(OperandKind::Scratch);
    chain.Write(5, 0, kIdentitySwizzle);
    ScInst* first = chain.Write(6, 0, "yxwz", "x");
    chain.Write(6, 1, "zzzz", "zw");  // Overwritten below.
    chain.Write(6, 2, kIdentitySwizzle, "yzw");
    chain.Read(6);
    chain.Read(5, "yyyy");
    KeepUserLists(chain.p.cfg);
    const std::vector<IrMachine::Vector> expected = chain.Run();
    EXPECT_EQ(CompactWriteChains(chain.p.cfg), 2);
    ASSERT_EQ(VerifyIr(chain.p.cfg), "") << PrintIr(chain.p.cfg);
    EXPECT_EQ(chain.Run(), expected);
    EXPECT_FALSE(first->IsLinked());
    // The writes left: the one of element 5, and one of element 6 with all channels.
    EXPECT_EQ(chain.p.Count(IrOp::StoreIndexed), 2) << PrintIr(chain.p.cfg);
    EXPECT_EQ(chain.reads[0]->GetOperandDef(1)->writeMask, kWriteAll);
}

// Global memory whose bounds the shader checks is accessed in the order the shader gives: its reads look past no
// write and its writes are not folded, while without the check the same chain is compacted.
TEST(WriteChains, CheckedGlobalMemoryKeepsItsChain) {
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        MemoryChain chain(OperandKind::GlobalMemory);
        ScInst* seen = chain.Write(9, 0, "xxxx");
        chain.Write(13, 1, "yyyy");
        chain.Write(13, 2, "zzzz", "y");
        chain.Read(9);
        chain.Read(13);
        chain.p.compiler.SetSupportedFlag(Option::UavBoundsCheckInShader);
        chain.p.compiler.SetEnabledFlag(Option::UavBoundsCheckInShader);
        if (!checked) {
            chain.p.compiler.ClearEnabledFlag(Option::UavBoundsCheckInShader);
        }
        chain.p.compiler.ClearEnabledFlag(Option::EnableRefactoring);
        KeepUserLists(chain.p.cfg);
        const std::vector<IrMachine::Vector> expected = chain.Run();
        const int before = chain.p.Count(IrOp::StoreIndexed);
        CompactWriteChains(chain.p.cfg);
        ASSERT_EQ(VerifyIr(chain.p.cfg), "") << PrintIr(chain.p.cfg);
        EXPECT_EQ(chain.Run(), expected);
        EXPECT_EQ(chain.reads[0]->GetOperandDef(1) == seen, !checked) << PrintIr(chain.p.cfg);
        EXPECT_EQ(chain.p.Count(IrOp::StoreIndexed) == before, checked) << PrintIr(chain.p.cfg);
    }
}

// A read looks past a write only when what the two touch can not overlap, and an index read in y of a literal is the
// literal's y.
TEST(WriteChains, ReadsLookPastOnlyWhatTheyCanNotSee) {
    struct Case {
        OperandKind memory;
        uint32_t read;
        uint32_t other;
        bool skips;
    };
    const Case cases[] = {
        {OperandKind::Lds, 8, 12, true},
        {OperandKind::Lds, 8, 4, true},
        {OperandKind::Lds, 8, 10, false},
        {OperandKind::Lds, 8, 7, false},
        {OperandKind::Scratch, 5, 6, true},
        {OperandKind::Scratch, 5, 5, false},
        // Channel c of global memory at a is the dword a + c.
        {OperandKind::GlobalMemory, 9, 13, true},
        {OperandKind::GlobalMemory, 9, 12, false},
        {OperandKind::GlobalMemory, 9, 8, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.read << " " << test.other);
        MemoryChain chain(test.memory);
        ScInst* seen = chain.Write(test.read, 0, "xxxx");
        chain.Write(test.other, 1, "yyyy");
        chain.Read(test.read);
        KeepUserLists(chain.p.cfg);
        const std::vector<IrMachine::Vector> expected = chain.Run();
        CompactWriteChains(chain.p.cfg);
        ASSERT_EQ(VerifyIr(chain.p.cfg), "") << PrintIr(chain.p.cfg);
        EXPECT_EQ(chain.Run(), expected);
        const int through = test.memory == OperandKind::Lds ? 2 : 1;
        EXPECT_EQ(chain.reads[0]->GetOperandDef(through) == seen, test.skips) << PrintIr(chain.p.cfg);
    }
    // Elements 5 and 7 in one literal: channel x of the read selects the one that is not its first component.
    MemoryChain chain(OperandKind::Scratch);
    const std::array<ScInst*, 2> writes = {chain.Write(5, 0, kIdentitySwizzle), chain.Write(7, 1, kIdentitySwizzle)};
    ScInst* read = chain.Read(7);
    read->SetSrcIntLiteral(2, 5, 7, 5, 7);
    const ScInst* literal = read->GetOperandDef(2);
    const uint32_t element = literal->LiteralBits(0) == 5 ? 7 : 5;
    int component = 1;
    while (component < kNumChannels &&
           !(literal->IsLiteralChannel(component) && literal->LiteralBits(component) == element)) {
        ++component;
    }
    ASSERT_LT(component, kNumChannels);
    read->SetSrcSwizzleComp(2, kChannelX, component);
    KeepUserLists(chain.p.cfg);
    const std::vector<IrMachine::Vector> expected = chain.Run();
    CompactWriteChains(chain.p.cfg);
    EXPECT_EQ(chain.Run(), expected);
    EXPECT_EQ(read->GetOperandDef(1), writes[element == 7]) << PrintIr(chain.p.cfg);
}

// One-channel values computed from each other in one block of VLIW IR, and wider values that gather them; traps show
// the wider ones, and some one-channel values in every channel.
TEST(ScalarChannels, BalancingKeepsTheValuesOfRandomPrograms) {
    int moved = 0;
    for (uint32_t seed = 0; seed < 200 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        constexpr uint32_t kVliwGeneration = 5;
        Program p({kMark}, true, kVliwGeneration);
        ScBlock* body = p.cfg.entryBlock;
        std::vector<ScInst*> wide;
        for (int r = 0; r < 2; ++r) {
            wide.push_back(p.Set(body->tailMarker, r, 1.5f + r, -2.5f - r, 3.25f * r, 0.75f + r));
        }
        p.Convert();
        const auto append = [&](IrOp opcode, WriteMask mask, int srcs) {
            ScInst* inst = ScInst::Create(opcode, &p.compiler);
            inst->SetFreshTempDst();
            inst->writeMask = mask;
            inst->srcCount = srcs;
            body->InsertInstBefore(body->tailMarker, inst);
            return inst;
        };
        // A source that reads a wide value, or one channel of a narrow one in every component.
        std::vector<ScInst*> narrow;
        const auto read = [&](ScInst& inst, int k, bool fromNarrow) {
            if (fromNarrow && !narrow.empty()) {
                ScInst* def = narrow[random() % narrow.size()];
                inst.SetOperandDef(k, def);
                inst.SetSrcSwizzle(k, Swizzle::Broadcast(WriteMaskSingleChannel(def->writeMask)));
            } else {
                inst.SetOperandDef(k, wide[random() % wide.size()]);
                inst.SetSrcSwizzle(k, std::array<Swizzle, 3>{"xyzw", "wzyx", "yyyy"}[random() % 3]);
            }
        };
        const std::array<IrOp, 3> ops = {IrOp::AddF32, IrOp::MulF32, IrOp::Mov};
        for (int i = 0; i < 12; ++i) {
            const IrOp op = ops[random() % ops.size()];
            ScInst* inst =
                append(op, WriteMask::Only(static_cast<int>(random() % kNumChannels)), op == IrOp::Mov ? 1 : 2);
            for (int k : inst->SrcIndices()) {
                read(*inst, k, random() % 3 != 0);
            }
            narrow.push_back(inst);
            if (random() % 3 == 0) {
                ScInst* gathered = append(IrOp::AddF32, kWriteAll, 2);
                read(*gathered, 1, true);
                read(*gathered, 2, random() % 2 == 0);
                ScInst* trap = append(IrOp::Trap, kWriteNone, 1);
                trap->SetOperandDef(1, gathered);
                wide.push_back(gathered);
            }
        }
        for (int i = 0; i < 3; ++i) {
            ScInst* shown = append(IrOp::Mov, kWriteAll, 1);
            read(*shown, 1, true);
            append(IrOp::Trap, kWriteNone, 1)->SetOperandDef(1, shown);
        }
        KeepUserLists(p.cfg);
        const std::vector<IrMachine::Vector> expected = p.Run(seed);
        moved += BalanceScalarChannels(p.cfg);
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        ASSERT_EQ(p.Run(seed), expected) << PrintIr(p.cfg);
    }
    EXPECT_GT(moved, 0);
}

// Two writes of a scratch buffer's state, and maybe a read of memory after them.
TEST(UnreadScratchWrite, TheLastGoesUnlessARegisterArrayIsRead) {
    for (IrOp read : {IrOp::None, IrOp::LoadIndexed, IrOp::LoadConstant}) {
        SCOPED_TRACE(NameOf(read));
        Program p({kMark, On(IfZero, 1), kMark, EndIf, kMark});
        const auto write = [&](ScInst* at) {
            ScInst* inst = p.Emit(at, IrOp::Mov, 0, kWriteAll, {{1}});
            inst->SetOperandNumKind(0, 0, OperandKind::Scratch);
            inst->SetFlag(InstFlag::ExternalDst);
            inst->MakeRoot();
            return inst;
        };
        ScInst* first = write(p.marks[0]);
        ScInst* last = write(p.marks[1]);
        if (read != IrOp::None) {
            p.Emit(p.marks[2], read, 2, kWriteAll, {{1}, {1}});
        }
        // What an earlier run found does not stand.
        p.cfg.smbReadSeen = true;
        const bool readSeen = RemoveUnreadSmbWrite(p.cfg);
        EXPECT_EQ(readSeen, read == IrOp::LoadIndexed);
        EXPECT_EQ(p.cfg.smbReadSeen, readSeen);
        EXPECT_TRUE(first->IsLinked());
        EXPECT_EQ(last->IsLinked(), read == IrOp::LoadIndexed);
        EXPECT_EQ(p.cfg.rootSet.Contains(last), read == IrOp::LoadIndexed);
    }
}

// A VLIW target runs no image operation that names its resource by a source.
TEST(DefTreeWalk, StopsAtAnOpcodeThatTheTargetCannotRun) {
    constexpr uint32_t kVliwGeneration = 5;
    Program p({}, true, kVliwGeneration);
    ScInst* load = p.Emit(p.cfg.entryBlock->tailMarker, IrOp::BufferLoadFormatIndexed, 0, kWriteAll, {});
    load->MakeRoot();
    p.Convert();
    ASSERT_FALSE(p.cfg.Target().SupportsExtendedOps());
    EXPECT_EQ(p.compiler.RunGuarded([&] { RewriteDefTree(p.cfg); }), ScStatus::Unsupported);
}

// Single-channel reads of view 0, a raw view, each shown after it. A read writes one channel of its own register, and
// the element it reads is its address plus that channel.
struct ScalarReads {
    struct Read {
        uint32_t address;
        int channel = kChannelX;
        bool noMerge = false;
        bool storeAbove = false;  // A store of the view comes between this read and the one before.
    };

    explicit ScalarReads(const std::vector<Read>& list) : reads(list) {
        ScInst* at = p.marks[0];
        p.cfg.uavDecls.At(0).layout = ResourceLayout::Raw;
        p.Set(at, 0, 0, 0, 0, 0);
        for (int i = 0; const Read& read : reads) {
            const int address = 10 + i;
            const int dst = 30 + i;
            addresses.push_back(p.Emit(at, IrOp::Mov, address, kWriteAll, {{0}}));
            if (read.storeAbove) {
                ScInst* store = p.Emit(at, IrOp::UavStore, 1, kWriteAll, {{0}, {0}, {address, "xxxx"}});
                store->MakeRoot();
            }
            // The other channels of the destination stay what they were: a pattern of their own.
            p.Set(at, dst, 1, 2, 3, 4);
            ScInst* load = p.Emit(at, IrOp::UavLoad, dst, WriteMask::Only(read.channel), {{0}, {address, "xxxx"}});
            load->SetResourceFlag(ResourceFlag::Cached, read.noMerge);
            loads.push_back(load);
            // ALU work between the reads is walked over.
            p.Emit(at, IrOp::AddI32, 20, kWriteAll, {{0}, {dst}});
            ++i;
        }
        for (int i = 0; i < static_cast<int>(reads.size()); ++i) {
            p.Show(at, 30 + i);
        }
        p.RemoveMarks();
        p.Convert();
        for (size_t i = 0; i < reads.size(); ++i) {
            addresses[i]->SetSrcIntLiteral(1, reads[i].address);
        }
        // Element e holds 100 + e; the view gives four of them from the address on.
        p.resource = [](const ScInst& access) {
            uint32_t address = 0;
            if (!access.Is(IrOp::UavLoad) || !GetConstantAddress(access, address)) {
                return IrMachine::Vector{7, 7, 7, 7};
            }
            return IrMachine::Vector{100 + address, 101 + address, 102 + address, 103 + address};
        };
    }

    std::vector<const ScInst*> VectorReads() const {
        std::vector<const ScInst*> found;
        for (const ScBlock* block : p.cfg.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                if (inst->Is(IrOp::UavLoad) && inst->WrittenChannelCount() > 1) {
                    found.push_back(inst);
                }
            }
        }
        return found;
    }

    std::vector<Read> reads;
    Program p{{kMark}};
    std::vector<ScInst*> addresses;
    std::vector<ScInst*> loads;
};

TEST(ScalarLoadMerge, RunsOfNeighbouringElementsBecomeOneRead) {
    using Read = ScalarReads::Read;
    struct Case {
        const char* name;
        std::vector<Read> reads;
        int loadsLeft;                 // Of opcode UavLoad, after the merge.
        std::vector<int> vectorSizes;  // The channels of each read made, in block order.
    };
    const Case cases[] = {
        {"a run of four and one left over", {{8}, {6}, {4}, {7}, {5}}, 2, {4}},
        {"two apart", {{4}, {6}}, 2, {}},
        {"one element twice", {{3}, {3}}, 1, {}},
        {"one element twice, then its neighbour", {{3}, {4}, {3}}, 1, {2}},
        {"the channel counts into the element", {{4, kChannelY}, {4, kChannelX}, {6, kChannelX}}, 1, {3}},
        {"a run of reads that may not merge", {{4, kChannelX, true}, {5, kChannelX, true}, {9}}, 2, {2}},
        {"mixed with one that may not merge", {{4, kChannelX, true}, {5}}, 2, {}},
        {"a read that may not merge does not start a group", {{4}, {5}, {6, kChannelX, true}}, 2, {2}},
        {"nor does one of them alone", {{4, kChannelX, true}, {5, kChannelX, true}}, 2, {}},
        {"a store ends the group", {{4}, {5, kChannelX, false, true}}, 2, {}},
        {"the store's neighbours still merge", {{9}, {4}, {5, kChannelX, false, true}, {6}}, 3, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScalarReads r(c.reads);
        ExpectConvertedSameAfter(r.p, [&] { MergeScalarLoads(r.p.cfg); });
        EXPECT_EQ(r.p.Count(IrOp::UavLoad), c.loadsLeft) << PrintIr(r.p.cfg);
        std::vector<int> sizes;
        for (const ScInst* vector : r.VectorReads()) {
            sizes.push_back(vector->WrittenChannelCount());
            EXPECT_EQ(static_cast<int>(vector->Payload().resource.elementType), sizes.back());
        }
        EXPECT_EQ(sizes, c.vectorSizes) << PrintIr(r.p.cfg);
    }
}

TEST(ScalarLoadMerge, TheAttemptAndTheViewDecide) {
    const std::vector<ScalarReads::Read> run = {{4}, {5}};
    struct Case {
        const char* name;
        ResourceLayout layout;
        bool attemptAllows;
        bool merges;
    };
    const Case cases[] = {
        {"raw", ResourceLayout::Raw, true, true},
        {"structured", ResourceLayout::Structured, true, true},
        {"typed", ResourceLayout::Typed, true, false},
        {"undeclared", ResourceLayout::Undeclared, true, false},
        {"the attempt forbids it", ResourceLayout::Raw, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScalarReads r(run);
        r.p.cfg.uavDecls.At(0).layout = c.layout;
        r.p.compiler.AttemptRow().mergeScalarLoads = c.attemptAllows;
        ExpectConvertedSameAfter(r.p, [&] { MergeScalarLoads(r.p.cfg); });
        EXPECT_EQ(r.VectorReads().size(), c.merges ? 1u : 0u) << PrintIr(r.p.cfg);
    }
}

TEST(ScalarLoadMerge, ReadsOfOneBaseShareAnAddressOfIt) {
    // An element read from a buffer is an index, which serves as the base when there is no other.
    for (const IrOp baseOp : {IrOp::ReadTimer, IrOp::BufferLoadFormat}) {
        SCOPED_TRACE(NameOf(baseOp));
        // Reads of base + 8 and base + 9, and one of another base + 10, which forms no group with them.
        Program p({kMark});
        ScInst* at = p.marks[0];
        p.cfg.uavDecls.At(0).layout = ResourceLayout::Raw;
        p.Set(at, 0, 0, 0, 0, 0);
        ScInst* base = baseOp == IrOp::ReadTimer ? p.Emit(at, IrOp::ReadTimer, 1, kWriteAll, {})
                                                 : p.Emit(at, IrOp::BufferLoadFormat, 1, kWriteAll, {{0}});
        base->EditPayload().immediate = 3;
        ScInst* other = p.Emit(at, IrOp::ReadTimer, 2, kWriteAll, {});
        other->EditPayload().immediate = 4;
        std::vector<ScInst*> offsets;
        std::vector<ScInst*> loads;
        const std::pair<int, uint32_t> reads[] = {{2, 10}, {1, 8}, {1, 9}};
        for (int i = 0; const auto& [from, offset] : reads) {
            offsets.push_back(p.Emit(at, IrOp::AddI32, 10 + i, "x", {{from, "zzzz"}, {0}}));
            loads.push_back(p.Emit(at, IrOp::UavLoad, 20 + i, "x", {{0}, {10 + i, "xxxx"}}));
            ++i;
        }
        for (int i = 0; i < 3; ++i) {
            p.Show(at, 20 + i);
        }
        p.RemoveMarks();
        p.Convert();
        for (size_t i = 0; i < offsets.size(); ++i) {
            offsets[i]->SetSrcIntLiteral(2, reads[i].second);
        }
        KeepUserLists(p.cfg);
        MergeScalarLoads(p.cfg);
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        EXPECT_TRUE(loads[0]->Is(IrOp::UavLoad)) << PrintIr(p.cfg);
        ASSERT_TRUE(loads[1]->Is(IrOp::Mov) && loads[2]->Is(IrOp::Mov)) << PrintIr(p.cfg);
        const ScInst* vector = loads[1]->GetOperandDef(1);
        ASSERT_EQ(vector, loads[2]->GetOperandDef(1));
        ASSERT_TRUE(vector->Is(IrOp::UavLoad));
        EXPECT_EQ(vector->writeMask, WriteMask::FirstN(2));
        EXPECT_EQ(loads[1]->GetSrcSwizzleComp(1, kChannelX), kChannelX);
        EXPECT_EQ(loads[2]->GetSrcSwizzleComp(1, kChannelX), kChannelY);
        // The run's address is the base plus its first offset, in x.
        const ScInst* address = vector->GetOperandDef(2);
        ASSERT_TRUE(address->Is(IrOp::AddI32)) << PrintIr(p.cfg);
        EXPECT_EQ(address->GetOperandDef(1), base);
        EXPECT_EQ(address->GetSrcSwizzleComp(1, kChannelX), kChannelZ);
        AddressParts parts;
        int32_t offset = 0;
        ASSERT_TRUE(GetBaseOffsetAddress(*vector, parts, offset));
        EXPECT_EQ(baseOp == IrOp::ReadTimer ? parts.base : parts.index, base);
        EXPECT_EQ(offset, 8);
        // Both come before the read that used to be first.
        EXPECT_TRUE(address->Dominates(vector));
        EXPECT_TRUE(vector->Dominates(loads[1]));
    }
}

// A chain of stores to view 0: each store's memory state is the one before it.
struct ChainedStores {
    struct Store {
        uint32_t address;
        Swizzle value = "x___";    // The components stored, from register 40 + the store's place.
        bool readBetween = false;  // A load reads the memory state that the store before this one left.
        bool noMerge = false;      // The store is marked as one not to be combined with its neighbours.
    };

    // With `based`, each address is register 5 (a timer read) plus the store's address, else the address itself.
    explicit ChainedStores(const std::vector<Store>& list, ResourceLayout layout = ResourceLayout::Raw,
                           bool based = false) {
        ScInst* at = p.marks[0];
        p.cfg.uavDecls.At(0).layout = layout;
        ScOperand* view = p.cfg.valueTable->GetOrCreate(OperandKind::Uav, 0);
        p.Emit(at, IrOp::DeclareResource, 0, kWriteAll, {})->SetOperand(0, view);
        p.Set(at, 0, 0, 0, 0, 0);
        p.Emit(at, IrOp::ReadTimer, 5, kWriteAll, {})->EditPayload().immediate = 3;
        for (int i = 0; const Store& store : list) {
            const int value = 40 + i;
            p.Emit(at, IrOp::ReadTimer, value, kWriteAll, {})->EditPayload().immediate = 20 + i;
            addresses.push_back(based ? p.Emit(at, IrOp::AddI32, 10 + i, "x", {{5, "zzzz"}, {0}})
                                      : p.Emit(at, IrOp::Mov, 10 + i, kWriteAll, {{0}}));
            if (store.readBetween) {
                p.Set(at, 30 + i, 1, 2, 3, 4);
                ScInst* load = p.Emit(at, IrOp::UavLoad, 30 + i, "x", {{0}, {10 + i, "x___"}});
                load->SetOperand(1, view);
                loads.push_back(load);
                p.Show(at, 30 + i);
            }
            ScInst* made = p.Emit(at, IrOp::UavStore, 0, kWriteAll, {{value, store.value}, {10 + i, "x___"}});
            made->SetOperand(0, view);
            made->PushSrc(view);
            made->MakeRoot();
            made->SetResourceFlag(ResourceFlag::NoMerge, store.noMerge);
            stores.push_back(made);
            ++i;
        }
        p.RemoveMarks();
        p.Convert();
        for (size_t i = 0; i < list.size(); ++i) {
            addresses[i]->SetSrcIntLiteral(based ? 2 : 1, list[i].address);
        }
        p.resource = [](const ScInst&) { return IrMachine::Vector{7, 7, 7, 7}; };
        KeepUserLists(p.cfg);
    }

    std::map<std::pair<int32_t, uint32_t>, uint32_t> Written(uint32_t seed) const {
        IrMachine machine(p.cfg);
        machine.unwrittenTemp = [&](int32_t site) { return RandomRegister(site, 0, seed); };
        machine.resource = p.resource;
        machine.Run();
        return machine.views;
    }

    // Runs the merge and checks that the view and the traps see the same words after it.
    void Merge() {
        std::vector<std::map<std::pair<int32_t, uint32_t>, uint32_t>> before;
        for (uint32_t seed = 0; seed < 4; ++seed) {
            before.push_back(Written(seed));
        }
        ExpectConvertedSameAfter(p, [&] { MergeScalarStores(p.cfg); });
        for (uint32_t seed = 0; seed < 4; ++seed) {
            ASSERT_EQ(Written(seed), before[seed]) << PrintIr(p.cfg);
        }
    }

    // A store, with the components that it stores.
    struct Made {
        IrOp op;
        Swizzle value;
        bool operator==(const Made&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Made& made) {
            return out << NameOf(made.op) << " " << made.value.Word();
        }
    };

    // The stores in block order.
    std::vector<Made> Stores() const {
        std::vector<Made> found;
        for (const ScBlock* block : p.cfg.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                if (inst->Is(IrOp::UavStore, IrOp::UavStoreScalar)) {
                    found.push_back({inst->Opcode(), inst->GetSrcSwizzle(1)});
                }
            }
        }
        return found;
    }

    Program p{{kMark}};
    std::vector<ScInst*> addresses;
    std::vector<ScInst*> stores;
    std::vector<ScInst*> loads;
};

TEST(ScalarStoreMerge, ChainedStoresOfNeighbouringElementsBecomeOne) {
    using Store = ChainedStores::Store;
    using enum IrOp;
    struct Case {
        const char* name;
        std::vector<Store> stores;
        std::vector<ChainedStores::Made> after;
    };
    const Case cases[] = {
        {"8 and 9", {{8}, {9}}, {{UavStore, "xy__"}}},
        {"8, 9 and 11", {{8}, {9}, {11}}, {{UavStore, "xy_w"}}},
        {"four in any order", {{10}, {8}, {11}, {9}}, {{UavStore, "xyzw"}}},
        {"8 and 10", {{8}, {10}}, {{UavStore, "x___"}, {UavStore, "x___"}}},
        // The later write of 8 wins; the earlier one is dropped.
        {"8 written again", {{8}, {9}, {8}}, {{UavStore, "xy__"}}},
        {"two components each", {{8, "xy__"}, {10, "xy__"}}, {{UavStore, "xyzw"}}},
        {"a store of four components ends the chain above it",
         {{8, "xyzw"}, {12}},
         {{UavStore, "xyzw"}, {UavStore, "x___"}}},
        {"a load between", {{8}, {9, "x___", true}}, {{UavStore, "x___"}, {UavStore, "x___"}}},
        {"a store not to be combined", {{8}, {9, "x___", false, true}}, {{UavStore, "x___"}, {UavStore, "x___"}}},
        {"a chain of one", {{8}}, {{UavStore, "x___"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainedStores chain(c.stores);
        chain.p.compiler.AttemptRow().mergeScalarStores = true;
        chain.Merge();
        EXPECT_EQ(chain.Stores(), c.after) << PrintIr(chain.p.cfg);
        // The youngest store stays, and what read it still does.
        EXPECT_TRUE(chain.stores.back()->IsLinked());
    }
}

// The scalar form carries the address in w of the stored register; it takes runs of one or two neighbours, and only
// views declared with no dimension or a one-dimensional one.
TEST(ScalarStoreMerge, ShortRunsTakeTheScalarFormWhereTheViewAllowsIt) {
    using Store = ChainedStores::Store;
    using enum IrOp;
    struct Case {
        const char* name;
        std::vector<Store> stores;
        IlDimension dimension;
        std::vector<ChainedStores::Made> after;
    };
    const Case cases[] = {
        {"two apart", {{8}, {10}}, IlDimension::Unknown, {{UavStoreScalar, "x__w"}, {UavStoreScalar, "x__w"}}},
        {"neighbours", {{8}, {9}}, IlDimension::Texture1D, {{UavStoreScalar, "xy_w"}}},
        {"an array of one dimension", {{9}, {8}}, IlDimension::Texture1DArray, {{UavStoreScalar, "xy_w"}}},
        {"three neighbours", {{8}, {9}, {10}}, IlDimension::Unknown, {{UavStore, "xyz_"}}},
        {"a view of another dimension", {{8}, {9}}, IlDimension::Buffer, {{UavStore, "xy__"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainedStores chain(c.stores);
        chain.p.cfg.uavDecls.At(0).dimension = c.dimension;
        chain.p.compiler.SetSupportedFlag(Option::UseScalarStores);
        chain.p.compiler.SetEnabledFlag(Option::UseScalarStores);
        chain.p.compiler.AttemptRow().mergeScalarStores = true;
        chain.Merge();
        EXPECT_EQ(chain.Stores(), c.after) << PrintIr(chain.p.cfg);
    }
}

TEST(ScalarStoreMerge, StoresOfOneBaseShareAnAddressOfIt) {
    ChainedStores chain({{9}, {8}}, ResourceLayout::Raw, true);
    chain.p.compiler.AttemptRow().mergeScalarStores = true;
    chain.Merge();
    ASSERT_EQ(chain.Stores().size(), 1u) << PrintIr(chain.p.cfg);
    const ScInst& merged = *chain.stores.back();
    AddressParts parts;
    int32_t offset = 0;
    ASSERT_TRUE(GetBaseOffsetAddress(merged, parts, offset)) << PrintIr(chain.p.cfg);
    EXPECT_EQ(offset, 8);
    EXPECT_TRUE(parts.base && parts.base->Is(IrOp::ReadTimer)) << PrintIr(chain.p.cfg);
}

TEST(ScalarStoreMerge, TheAttemptAndTheViewDecide) {
    struct Case {
        const char* name;
        ResourceLayout layout;
        bool attemptAllows;
        size_t storesAfter;
    };
    const Case cases[] = {
        {"raw", ResourceLayout::Raw, true, 1},
        {"structured", ResourceLayout::Structured, true, 1},
        {"typed", ResourceLayout::Typed, true, 2},
        {"the attempt forbids it", ResourceLayout::Raw, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainedStores chain({{8}, {9}}, c.layout);
        chain.p.compiler.AttemptRow().mergeScalarStores = c.attemptAllows;
        chain.Merge();
        EXPECT_EQ(chain.Stores().size(), c.storesAfter) << PrintIr(chain.p.cfg);
    }
}

}  // namespace
}  // namespace yub::test
