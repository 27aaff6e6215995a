// Whole blocks through the list scheduler: the groups it forms must pass the verifier of the test tree, which
// checks the microcode rules, the clauses, the dependences and the order of memory accesses on its own.

#include <gtest/gtest.h>

#include <random>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/sched/scheduler.h"
#include "tests/compiler/vliw/vliw_fixture.h"
#include "tests/support/vliw/group_verifier.h"

namespace yub::sc {
namespace {

struct Setting {
    uint32_t generation;
    bool reorder;
    bool split = false;
    bool sameCycleReads = false;
};

class BlockScheduleTest : public testing::TestWithParam<Setting>, public VliwFixture {
protected:
    BlockScheduleTest() : VliwFixture(GetParam().generation), cfg(compiler->GetCfg()), random_(GetParam().generation) {
        cfg.Initialize();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        body = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, body);
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
        if (GetParam().reorder) {
            compiler->SetEnabledFlag(Option::ReorderInstructions);
        } else {
            compiler->ClearEnabledFlag(Option::ReorderInstructions);
        }
        if (GetParam().split) {
            compiler->SetEnabledFlag(Option::SplitToFillSlots);
        }
        if (GetParam().sameCycleReads) {
            compiler->SetEnabledFlag(Option::SameCycleReads);
        }
        for (int i = 0; i < 6; ++i) {
            values_.push_back(Reg());
        }
    }

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    ScInst* Source() {
        const float constants[] = {0.0f, 1.0f, 0.5f, -1.0f, 2.0f, 3.0f, 7.0f, 100.0f, -3.0f, 9.0f, 0.25f, 6.0f};
        switch (Pick(8)) {
        case 0: return FloatLiteral(constants[Pick(std::size(constants))]);
        case 1: return ConstReg(Pick(6));
        default: return values_[values_.size() - 1 - Pick(std::min<int>(8, static_cast<int>(values_.size())))];
        }
    }

    // An instruction that fits a group of its own, appended to the block; its result is read by later ones.
    void Append() {
        const IrOp ops[] = {IrOp::AddF32,  IrOp::MulF32,  IrOp::MadF32, IrOp::FractF32,    IrOp::RcpF32,
                            IrOp::SqrtF32, IrOp::AddI32,  IrOp::MaxF32, IrOp::Mov,         IrOp::AddU32,
                            IrOp::MulU24,  IrOp::Dot4F32, IrOp::AddF64, IrOp::CvtU32ToF32, IrOp::SelectGtF32};
        const WriteMask masks[] = {WriteMask("x"),  WriteMask("y"),  WriteMask("z"),    WriteMask("w"),
                                   WriteMask("xy"), WriteMask("zw"), WriteMask("xyzw"), WriteMask("yw")};
        const IrOp op = ops[Pick(std::size(ops))];
        WriteMask mask = masks[Pick(std::size(masks))];
        if (op == IrOp::RcpF32 || op == IrOp::SqrtF32) {
            mask = WriteMask::Only(Pick(4));
        } else if (op == IrOp::AddF64) {
            mask = Pick(2) ? WriteMask("xy") : WriteMask("zw");
        }
        // Each source reads channels that its definition writes.
        const auto source = [&]() -> Src {
            ScInst* def = Source();
            const ChannelFlags written = def->HasDst() ? def->writeMask.Written() : kAllChannels;
            std::vector<int> channels;
            for (int c : written) {
                channels.push_back(c);
            }
            if (channels.empty()) {
                channels.push_back(0);
            }
            const auto pick = [&] { return channels[static_cast<size_t>(Pick(static_cast<int>(channels.size())))]; };
            return {def, Swizzle(pick(), pick(), pick(), pick())};
        };
        ScInst* inst = Op(op, mask, {source(), source(), source()});
        inst->srcCount = inst->NumSrcs();
        Checker().ResetGroup();
        if (!Checker().CanAdd(*inst)) {
            return;  // More constants than even an empty group supplies.
        }
        Checker().ResetGroup();
        // A result that nothing reads stays when it is an output of the block.
        inst->SetFlag(InstFlag::Root);
        body->AppendInst(inst);
        // As the legalization leaves them: a dot product has a pair of sources for each slot.
        Checker().WidenDotProduct(*inst);
        values_.push_back(inst);
        original_.push_back(inst);
    }

    vliw::VliwGeneration Generation() { return Target().MicrocodeGeneration(); }

    int CountGroups() const {
        int groups = 0;
        for (const ScInst* inst : body->Insts()) {
            groups += inst->HasFlag(InstFlag::ChainedToNext) ? 0 : 1;
        }
        return groups;
    }

    ScCfg& cfg;
    ScBlock* body = nullptr;
    std::mt19937 random_;
    std::vector<ScInst*> values_;
    std::vector<const ScInst*> original_;
};

TEST_P(BlockScheduleTest, EveryScheduledBlockPassesTheVerifier) {
    for (int i = 0; i < 400; ++i) {
        Append();
    }
    VliwScheduler scheduler;
    scheduler.Run(cfg);
    EXPECT_EQ(VerifyScheduledBlock(*body, original_, Generation()), "");
    const int groups = CountGroups();
    if (GetParam().split) {
        // Products split off dot products that did not fit fill free slots of earlier groups.
        EXPECT_GT(body->CountInsts(), static_cast<int>(original_.size()));
    }
    if (GetParam().reorder) {
        // Independent work shares groups.
        EXPECT_LT(groups, static_cast<int>(original_.size()) * 3 / 4);
    } else {
        EXPECT_EQ(groups, static_cast<int>(original_.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, BlockScheduleTest,
                         testing::Values(Setting{1, false}, Setting{1, true}, Setting{4, true}, Setting{5, false},
                                         Setting{5, true}, Setting{6, true}, Setting{5, true, true},
                                         Setting{1, true, true}, Setting{5, true, true, true}),
                         [](const testing::TestParamInfo<Setting>& info) {
                             return "Generation" + std::to_string(info.param.generation) +
                                    (info.param.reorder ? "Reordered" : "InOrder") +
                                    (info.param.split ? "WithSplits" : "") +
                                    (info.param.sameCycleReads ? "AndMovableChannels" : "");
                         });

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

class ScheduledBlockVerifierTest : public testing::Test, public VliwFixture {
protected:
    ScheduledBlockVerifierTest() : cfg(compiler->GetCfg()) {
        cfg.Initialize();
        block = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, block);
    }
    ScInst* Add(ScInst* a, ScInst* b, WriteMask mask = WriteMask("x")) {
        ScInst* inst = Op(IrOp::AddF32, mask, {{a}, {b}});
        block->AppendInst(inst);
        insts.push_back(inst);
        return inst;
    }

    ScCfg& cfg;
    ScBlock* block = nullptr;
    std::vector<const ScInst*> insts;
};

// The verifier is of use only when it finds faults.
TEST_F(ScheduledBlockVerifierTest, RejectsBlocksThatBreakTheRules) {
    const vliw::VliwGeneration generation = Target().MicrocodeGeneration();
    ScInst* a = Add(Reg(), Reg());
    ScInst* b = Op(IrOp::AddF32, WriteMask("y"), {{a, Swizzle::Broadcast(kChannelX)}, {Reg()}});
    block->AppendInst(b);
    insts.push_back(b);
    EXPECT_EQ(VerifyScheduledBlock(*block, insts, generation), "");
    // A reader in the group of its definition.
    a->SetFlag(InstFlag::ChainedToNext);
    EXPECT_EQ(VerifyScheduledBlock(*block, insts, generation),
              "group 0 reads a value of group 0 (opcode 17 reads opcode 17)");
    a->ClearFlag(InstFlag::ChainedToNext);
    // A reader before its definition.
    b->RemoveFromList();
    block->InsertInstBefore(a, b);
    EXPECT_EQ(VerifyScheduledBlock(*block, insts, generation),
              "group 0 reads a value of group 1 (opcode 17 reads opcode 17)");
    // A lost instruction.
    b->RemoveFromList();
    EXPECT_NE(VerifyScheduledBlock(*block, insts, generation), "");
    block->AppendInst(b);
    // One clause of more than 128 slots; a clause start before the limit makes it legal.
    std::vector<ScInst*> line;
    for (int i = 0; i < 130; ++i) {
        line.push_back(Add(Reg(), Reg()));
    }
    EXPECT_NE(VerifyScheduledBlock(*block, insts, generation).find("the ALU clause takes 129 slots"),
              std::string::npos);
    line[100]->SetFlag(InstFlag::GroupStart);
    EXPECT_EQ(VerifyScheduledBlock(*block, insts, generation), "");
}

// Each view follows a memory state of its own: a write may pass a write to another view, never one to its own.
TEST_F(ScheduledBlockVerifierTest, OrdersTheWritesOfEachViewApart) {
    const vliw::VliwGeneration generation = Target().MicrocodeGeneration();
    auto viewWrite = [&](IrOp op, int32_t view) {
        ScInst* inst = Op(op, "xyzw", {{Reg(), "x___"}, {Reg(), "x___"}});
        inst->SetOperandNumKind(0, view, OperandKind::Uav);
        inst->ClearFlag(InstFlag::HasDst);
        inst->SetFlag(InstFlag::ExternalDst);
        inst->EditPayload().resource.number = view;
        block->AppendInst(inst);
        insts.push_back(inst);
        return inst;
    };
    ScInst* store = viewWrite(IrOp::UavStore, 4);
    ScInst* atomic = viewWrite(IrOp::UavMinI32, 0);
    atomic->RemoveFromList();
    block->InsertInstBefore(store, atomic);
    EXPECT_EQ(VerifyScheduledBlock(*block, insts, generation), "");
    atomic->SetOperandNumKind(0, 4, OperandKind::Uav);
    atomic->EditPayload().resource.number = 4;
    EXPECT_NE(VerifyScheduledBlock(*block, insts, generation).find("(opcode 379) no longer follows instruction"),
              std::string::npos);
}

// Each scratch array lies apart from the others: a store may pass a store to another array, never one to its own.
TEST_F(ScheduledBlockVerifierTest, OrdersTheStoresOfEachScratchArrayApart) {
    const vliw::VliwGeneration generation = Target().MicrocodeGeneration();
    auto arrayStore = [&](int32_t array) {
        ScInst* inst = Op(IrOp::StoreIndexed, "xyzw", {{Reg()}, {Reg(), "x___"}});
        inst->SetOperandNumKind(0, array, OperandKind::Scratch);
        block->AppendInst(inst);
        insts.push_back(inst);
        return inst;
    };
    ScInst* first = arrayStore(0);
    ScInst* second = arrayStore(1);
    second->RemoveFromList();
    block->InsertInstBefore(first, second);
    EXPECT_EQ(VerifyScheduledBlock(*block, insts, generation), "");
    second->SetOperandNumKind(0, 0, OperandKind::Scratch);
    EXPECT_NE(VerifyScheduledBlock(*block, insts, generation).find("no longer follows instruction"), std::string::npos);
}

TEST_F(ScheduledBlockVerifierTest, TheBlockCacheFindsEqualInstructions) {
    ScInst* value = Reg();
    ScInst* first = Op(IrOp::Mov, WriteMask("x"), {{value}});
    EXPECT_EQ(block->InternInst(first), first);
    EXPECT_EQ(block->InstCacheEntry(0), first);
    EXPECT_EQ(block->InternInst(Op(IrOp::Mov, WriteMask("x"), {{value}})), first);
    // One that differs only in the absolute value of a source is another.
    ScInst* abs = Op(IrOp::Mov, WriteMask("x"), {{value}});
    abs->SetSrcAbs(1);
    EXPECT_EQ(block->InternInst(abs), abs);
    for (int i = 2; i < 32; ++i) {
        block->InternInst(Op(IrOp::Mov, WriteMask("x"), {{Reg()}}));
    }
    // A full cache records nothing more.
    ScInst* late = Op(IrOp::Mov, WriteMask("y"), {{value}});
    EXPECT_EQ(block->InternInst(late), late);
    EXPECT_NE(block->InternInst(Op(IrOp::Mov, WriteMask("y"), {{value}})), late);
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

TEST_F(ScheduledBlockVerifierTest, ChainsMakeGroupsThatEndWhereTheChainEnds) {
    ScInst* lone = Add(Reg(), Reg());
    EXPECT_EQ(lone->GroupFirst(), lone);
    EXPECT_EQ(lone->GroupLast(), lone);
    ScInst* a = Add(Reg(), Reg());
    ScInst* b = Add(Reg(), Reg(), WriteMask("y"));
    ScInst* c = Add(Reg(), Reg(), WriteMask("z"));
    a->SetFlag(InstFlag::ChainedToNext);
    b->SetFlag(InstFlag::ChainedToNext);
    EXPECT_EQ(c->GroupFirst(), a);
    EXPECT_EQ(a->GroupLast(), c);
    EXPECT_TRUE(ScInst::GroupContains(c, a));
    EXPECT_FALSE(ScInst::GroupContains(a, b));
    EXPECT_EQ(b->RenormalizeGroupStart(), block->tailMarker);
    EXPECT_TRUE(a->HasFlag(InstFlag::GroupStart));
    EXPECT_FALSE(b->HasFlag(InstFlag::GroupStart));
    EXPECT_TRUE(c->GroupHasStartMark());
    // A member that is not linked is walked over, but neither marked nor found.
    a->ClearGroupStartMarks();
    a->ClearFlag(InstFlag::Linked);
    a->RenormalizeGroupStart();
    EXPECT_FALSE(a->HasFlag(InstFlag::GroupStart));
    EXPECT_TRUE(b->HasFlag(InstFlag::GroupStart));
    EXPECT_FALSE(ScInst::GroupContains(a, a));
    a->SetFlag(InstFlag::Linked);
    EXPECT_TRUE(a->ChainHasFlag7Member());
    // Taking the last member off ends the group before it.
    c->DetachFromGroup();
    EXPECT_FALSE(b->HasFlag(InstFlag::ChainedToNext));
    EXPECT_EQ(a->GroupLast(), b);
    EXPECT_EQ(c->GroupLeader(), a);
}

TEST_F(ScheduledBlockVerifierTest, RegisterNumbersCountByClass) {
    cfg.SetRegClasses({128, 0, 4, 2});
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(cfg.HighestUsedRegInClass(c), -1);
    }
    EXPECT_EQ(cfg.CountUsedRegNumbers(), 0);
    EXPECT_EQ(cfg.RegClassEnd(2), 132);
    EXPECT_EQ(cfg.RegClassEnd(4), -1);
    cfg.flags.Clear(CfgFlag::RegisterTaken);
    cfg.ReserveRegNumber(5);
    cfg.ReserveRegNumber(129);
    EXPECT_TRUE(cfg.flags.Has(CfgFlag::RegisterTaken));
    EXPECT_EQ(cfg.HighestUsedRegInClass(0), 5);
    EXPECT_EQ(cfg.HighestUsedRegInClass(2), 1);
    EXPECT_EQ(cfg.CountUsedRegsInClass0(), 1);
    EXPECT_EQ(cfg.CountUsedRegNumbers(), 2);
    cfg.ReleaseRegNumber(5);
    EXPECT_EQ(cfg.HighestUsedRegInClass(0), -1);
}

// The per-number tables grow in whole steps of ten times the registers, keeping what they held, and the new entries
// name no class and no register.
TEST_F(ScheduledBlockVerifierTest, TheNumberTablesGrowInStepsOfTenRegisterFiles) {
    const int32_t step = 10 * Target().TotalRegisterCount();
    cfg.EnsureRegNumberCapacity(3);
    ASSERT_EQ(cfg.numberCapacity, step);
    cfg.numberReg[3] = 7;
    cfg.EnsureRegNumberCapacity(3 * step + 5);
    EXPECT_EQ(cfg.numberCapacity, 4 * step);
    EXPECT_EQ(cfg.numberReg.size(), static_cast<size_t>(4 * step));
    EXPECT_EQ(cfg.numberReg[3], 7);
    EXPECT_EQ(cfg.numberReg[static_cast<size_t>(3 * step + 5)], -1);
    EXPECT_EQ(cfg.numberClass[static_cast<size_t>(4 * step - 1)], -1);
    cfg.EnsureRegNumberCapacity(4 * step - 1);
    EXPECT_EQ(cfg.numberCapacity, 4 * step);
}

// Fixed destinations take dense numbers, the same for the same register; every temporary name takes one number of
// its own above them, shared by its writes.
TEST_F(ScheduledBlockVerifierTest, CandidatesAreNumberedByRegisterAndByName) {
    const auto write = [&](int32_t number, bool fixed) {
        ScInst* inst = Add(Reg(), Reg());
        inst->SetOperandNumKind(0, number, OperandKind::Temp);
        inst->SetFlag(InstFlag::FixedRegister, fixed);
        return inst;
    };
    ScInst* a = write(9, true);
    ScInst* b = write(-5, false);
    ScInst* c = write(9, true);
    ScInst* d = write(3, true);
    ScInst* e = write(-5, false);
    cfg.InitRegNumbering();
    cfg.NumberAllocationCandidates(false);
    EXPECT_EQ(a->DstNumber(), c->DstNumber());
    EXPECT_NE(a->DstNumber(), d->DstNumber());
    EXPECT_EQ(cfg.numberReg[static_cast<size_t>(a->DstNumber())], 9);
    EXPECT_EQ(cfg.numberReg[static_cast<size_t>(d->DstNumber())], 3);
    EXPECT_LT(std::max(a->DstNumber(), d->DstNumber()), 2);
    EXPECT_EQ(b->DstNumber(), e->DstNumber());
    EXPECT_GE(b->DstNumber(), cfg.firstNumber);
    EXPECT_EQ(cfg.numberReg[static_cast<size_t>(b->DstNumber())], -1);
    EXPECT_EQ(cfg.numberClass[static_cast<size_t>(b->DstNumber())], 0);
}

// After a failed attempt that spilled nothing, the budget of fixed registers halves, and goes to 0 from 8 or less; one
// that is not positive stays. An attempt that spilled, with registers left beside the fixed ones, keeps it.
TEST_F(ScheduledBlockVerifierTest, TheFixedRegisterBudgetHalvesAfterAnAttemptThatSpilledNothing) {
    RaGraph graph(cfg, *compiler, compiler->GetPassArena());
    const struct {
        int32_t budget;
        bool anySpilled;
        int32_t after;
    } cases[] = {{8, false, 0},   {9, false, 4}, {17, false, 8}, {1, false, 0},
                 {-3, false, -3}, {0, false, 0}, {20, true, 20}};
    for (const auto& c : cases) {
        int32_t budget = c.budget;
        cfg.RenumberFixedDsts(graph, c.anySpilled, budget);
        EXPECT_EQ(budget, c.after) << c.budget;
    }
}

// A new fixed number stands for the general register right above those taken, and takes it; there is none when that
// register is taken already, or when the general registers are all taken and the next one belongs to another class.
TEST_F(ScheduledBlockVerifierTest, NewFixedNumbersTakeTheNextGeneralRegister) {
    cfg.SetRegClasses({4, 0, 2, 2});
    cfg.ReserveRegNumber(0);
    cfg.ReserveRegNumber(1);
    const int32_t first = cfg.NewFixedRegNumber();
    const int32_t second = cfg.NewFixedRegNumber();
    EXPECT_NE(first, second);
    EXPECT_EQ(cfg.numberReg[static_cast<size_t>(first)], 2);
    EXPECT_EQ(cfg.numberReg[static_cast<size_t>(second)], 3);
    EXPECT_EQ(cfg.numberClass[static_cast<size_t>(second)], 0);
    EXPECT_EQ(cfg.CountUsedRegsInClass0(), 4);
    EXPECT_EQ(compiler->RunGuarded([&] { cfg.NewFixedRegNumber(); }), ScStatus::OutOfRegisters);
    EXPECT_TRUE(cfg.freeRegs->TestBit(4));
    cfg.ReleaseRegNumber(1);
    EXPECT_EQ(compiler->RunGuarded([&] { cfg.NewFixedRegNumber(); }), ScStatus::OutOfRegisters);
    cfg.ReleaseRegNumber(2);
    cfg.ReleaseRegNumber(3);
    EXPECT_EQ(cfg.numberReg[static_cast<size_t>(cfg.NewFixedRegNumber())], 1);
}

}  // namespace
}  // namespace yub::sc
