#include "compiler/passes/optgroup/optimization_group.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/optgroup/address_forms.h"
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

// A compare of a 1.0/0.0 result with 0.0: what it becomes, for inputs below, at and above 0.
struct ChainCase {
    IrOp inner;
    std::array<float, 2> innerConsts;  // Sources 2 and 3 of a select; source 2 or 1 of a compare (NaN: none).
    bool innerConstFirst;              // The compare's constant is its source 1.
    bool abs;
    IrOp outer;
    IrOp folded;
};

TEST(CompareChains, CompareTheInnerValues) {
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    using enum IrOp;
    const ChainCase cases[] = {
        {SelectGeF32, {0, 1}, false, false, SetNeF32, SetGtF32},
        {SelectEqF32, {0, 1}, false, false, SetGeF32, SetEqF32},
        {SelectEqF32, {1, 0}, false, false, SetGeF32, SetNeF32},
        {SetGtF32, {0, kNone}, false, true, SetGeF32, SetEqF32},
        {SetGtF32, {0, kNone}, true, false, SetGeF32, SetGeF32},
        {SelectGeF32, {0, 1}, false, false, SetGeF32, SetGeF32},
        {SetGtF32, {0, kNone}, false, false, SetGeF32, SetGeF32},
        {SelectGtF32, {1, 0}, false, false, SetGeF32, SetGeF32},
        {SelectGtF32, {0, 1}, false, false, SetGeF32, SetGeF32},  // No row: stays.
    };
    for (const ChainCase& test : cases) {
        for (float input : {-2.0f, 0.0f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << NameOf(test.inner) << " " << NameOf(test.outer) << " " << input);
            Program p({kMark});
            ScInst* at = p.marks[0];
            p.Set(at, 0, input, 0.5f, -input, 0);
            if (test.inner == SetGtF32) {
                const int constSrc = test.innerConstFirst ? 1 : 2;
                ScInst* inner = p.Emit(at, SetGtF32, 1, kWriteAll, {{0}, {0}});
                inner->SetSrcFloatLiteral(constSrc, test.innerConsts[0]);
                inner->SetSrcAbs(3 - constSrc, test.abs);
            } else {
                ScInst* inner = p.Emit(at, test.inner, 1, kWriteAll, {{0}, {0}, {0}});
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
                            EXPECT_FALSE(FoldCompareChain(*inst, p.cfg));
                            EXPECT_EQ(inst->Opcode(), test.folded);
                        }
                    }
                }
            });
            EXPECT_TRUE(found) << PrintIr(p.cfg);
        }
    }
}

// Two chained writes of shared memory at literal addresses, and reads of both words after them.
struct PairCase {
    uint32_t first;
    uint32_t second;
    bool readBetween;
    int32_t pairedOffset;  // In words; 0 when the writes stay apart.
};

TEST(PairedWrites, JoinWritesAWholeNumberOfWordsApart) {
    const PairCase cases[] = {
        {8, 12, false, 1},  {12, 8, false, 1}, {8, 40, false, 8}, {8, 10, false, 0},
        {8, 300, false, 0}, {8, 8, false, 0},  {8, 12, true, 0},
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
            PairChainedWrites(*later);
        });
        EXPECT_EQ(later->Is(IrOp::LdsWrite2), test.pairedOffset != 0) << PrintIr(p.cfg);
        EXPECT_EQ(p.Count(IrOp::LdsWrite), test.pairedOffset != 0 ? 0 : 2);
        if (test.pairedOffset != 0) {
            EXPECT_EQ(later->payload.memory.secondOffset, test.pairedOffset);
        }
    }
}

TEST(AddressForms, TakeApartBasePlusConstant) {
    Program p({kMark});
    ScInst* at = p.marks[0];
    p.Set(at, 0, 0, 0, 0, 0);
    ScInst* base = p.Emit(at, IrOp::ReadTimer, 1, kWriteAll, {});
    base->payload.immediate = 7;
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
    p.RemoveMarks();
    p.Convert();
    plus16->SetSrcIntLiteral(2, 16);
    plus20->SetSrcIntLiteral(2, 20);
    other->SetSrcIntLiteral(2, 20);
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
        const bool readSeen = RemoveUnreadSmbWrite(p.cfg);
        EXPECT_EQ(readSeen, read == IrOp::LoadIndexed);
        EXPECT_TRUE(first->IsLinked());
        EXPECT_EQ(last->IsLinked(), read == IrOp::LoadIndexed);
        EXPECT_EQ(p.cfg.rootSet.Contains(last), read == IrOp::LoadIndexed);
    }
}

// A VLIW target runs no image operation that names its resource by a source.
TEST(DefTreeWalk, StopsAtAnOpcodeThatTheTargetCannotRun) {
    constexpr uint32_t kVliwGeneration = 5;
    Program p({kMark}, true, kVliwGeneration);
    ScInst* load = p.Emit(p.cfg.entryBlock->tailMarker, IrOp::BufferLoadFormatIndexed, 0, kWriteAll, {});
    load->MakeRoot();
    p.Convert();
    ASSERT_FALSE(p.cfg.Target().SupportsExtendedOps());
    EXPECT_EQ(p.compiler.RunGuarded([&] { RewriteDefTree(p.cfg); }), ScStatus::Unsupported);
}

}  // namespace
}  // namespace yub::test
