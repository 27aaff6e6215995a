#include "compiler/passes/channels/channel_passes.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/fetches/place_fetches.h"
#include "compiler/passes/output_dependences.h"
#include "tests/compiler/ir/value_fixture.h"
#include "tests/compiler/passes/marked_program.h"

namespace yub::test {
namespace {

using namespace marked_program;

// Most results are read in some channels only, through chains of partial writes.
void AddNarrowComputations(Program& program, uint32_t seed) {
    constexpr int kRegs = 3;
    std::mt19937 random(seed);
    const auto reg = [&] { return static_cast<int>(random() % kRegs); };
    const auto src = [&] {
        return Program::Src{reg(),
                            std::array<Swizzle, 6>{"xyzw", "xyzw", "yxwz", "zzzz", "xwxw", "yyyy"}[random() % 6]};
    };
    for (int r = 0; r < kRegs; ++r) {
        program.Set(program.cfg.entryBlock->tailMarker, r, r, 5, 7 + r, 11);
    }
    for (ScInst* mark : program.marks) {
        mark->MakeRoot();
        mark->writeMask = "x";
        for (int count = random() % 4; count > 0; --count) {
            const WriteMask mask(ChannelFlags::FromBits(1 + random() % 15));
            if (random() % 3 == 0) {
                program.Emit(mark, IrOp::Mov, reg(), mask, {src()});
            } else {
                program.Emit(mark, IrOp::AddI32, reg(), mask, {src(), src()});
            }
        }
        if (random() % 3 == 0) {
            program.Emit(mark, IrOp::Mov, kRegs, kWriteAll, {src()});
            program.Show(mark, kRegs);
        }
    }
}

TEST(ChannelPasses, KeepTheMeaningOfRandomPrograms) {
    for (uint32_t seed = 0; seed < 300 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        Program p(ControlFlowGenerator(seed).Program(), seed % 2 == 0);
        AddNarrowComputations(p, seed);
        const auto runs = [&] { return std::array{p.Run(0), p.Run(1), p.Run(2), p.Run(3)}; };
        const auto expected = runs();
        p.Convert();

        SplitChannels(p.cfg, seed % 5 == 0, seed % 5 == 1);
        ASSERT_EQ(VerifyIr(p.cfg), "");
        NarrowChannels(p.cfg);
        ASSERT_EQ(VerifyIr(p.cfg), "");
        PairChannelInsts(p.cfg);
        EliminateDeadCode(p.cfg);
        ASSERT_EQ(VerifyIr(p.cfg, UseCountCheck::Exact), "") << PrintIr(p.cfg);
        ASSERT_EQ(runs(), expected) << PrintIr(p.cfg);

        BuildMirrorBlocks(p.cfg);
        ASSERT_EQ(VerifyIr(p.cfg, UseCountCheck::Exact), "") << PrintIr(p.cfg);
        ASSERT_EQ(runs(), expected) << PrintIr(p.cfg);
    }
}

// The parts of a split instruction in their order, each tied to the one before it.
TEST(ChannelPasses, SplitsInTheModeThatTheArgumentsChoose) {
    struct Case {
        IrOp opcode;
        WriteMask mask;
        bool fullScalarise;
        bool splitLastChannel;
        std::vector<WriteMask> parts;
    };
    const Case cases[] = {
        {IrOp::AddF32, kWriteAll, true, false, {"x", "y", "z", "w"}},
        {IrOp::AddF32, "xz", true, true, {"x", "z"}},
        {IrOp::AddF32, "y", true, false, {"y"}},
        {IrOp::AddF32, kWriteAll, false, true, {"xyz", "w"}},
        {IrOp::AddF32, "yw", false, true, {"y", "w"}},
        {IrOp::AddF32, "xyz", false, true, {"xyz"}},
        {IrOp::AddF32, "w", false, true, {"w"}},
        {IrOp::AddF32, kWriteAll, false, false, {kWriteAll}},
        {IrOp::AddF16, "xyz", false, false, {"xy", "z"}},
        {IrOp::AddF16, kWriteAll, false, false, {"xy", "zw"}},
        {IrOp::AddF16, "xy", false, false, {"xy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask.Word() << " " << c.fullScalarise << c.splitLastChannel);
        Program p({kMark});
        p.compiler.SetSupportedFlag(Option::PackedMath);
        p.compiler.SetEnabledFlag(Option::PackedMath);
        p.Emit(p.marks[0], IrOp::ReadTimer, 0, kWriteAll, {});
        ScInst* inst = p.Emit(p.marks[0], c.opcode, 1, c.mask, {{0}, {0, "wzyx"}});
        p.Show(p.marks[0], 1);
        p.Convert();
        SplitChannels(p.cfg, c.fullScalarise, c.splitLastChannel);
        std::vector<WriteMask> parts;
        const ScInst* previous = nullptr;
        for (const ScInst* part : inst->block->Insts()) {
            if (part->Is(c.opcode)) {
                parts.push_back(part->writeMask);
                if (previous) {
                    EXPECT_EQ(part->GetTiedDef(), previous);
                }
                previous = part;
            }
        }
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(previous, inst);
        EXPECT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    }
}

// A phi of a register becomes a phi for each channel, whatever channels it merged: new ones for x, y and z in that
// order, each chained to the one before, and the old one for w. A phi of a fixed register stays whole.
TEST(ChannelPasses, APhiSplitsIntoAChainOfOnePerChannel) {
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
        p.Emit(p.marks[0], IrOp::ReadTimer, 0, kWriteAll, {});
        p.Emit(p.marks[1], IrOp::Mov, 1, "x", {{0}});
        p.Emit(p.marks[2], IrOp::AddF32, 1, "x", {{0}, {0}});
        p.Show(p.marks[3], 1);
        p.Convert();
        std::vector<ScInst*> phis;
        for (const ScBlock* block : p.cfg.Blocks()) {
            std::ranges::copy_if(block->Insts(), std::back_inserter(phis), &ScInst::IsPhi);
        }
        ASSERT_EQ(phis.size(), 1u);
        ScInst* phi = phis[0];
        phi->SetFlag(InstFlag::FixedRegister, fixed);
        const int32_t number = phi->DstNumber();
        SplitChannels(p.cfg, false, false);

        std::vector<ScInst*> parts;
        std::ranges::copy_if(phi->block->Insts(), std::back_inserter(parts), &ScInst::IsPhi);
        if (fixed) {
            EXPECT_EQ(parts, std::vector{phi});
            continue;
        }
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_EQ(parts.back(), phi);
        EXPECT_EQ(phi->DstNumber(), number);
        for (int c : kAllChannels) {
            EXPECT_EQ(parts[c]->writeMask, WriteMask::Only(c)) << c;
            EXPECT_EQ(parts[c]->Payload().phi.splitLink, c == kChannelX ? nullptr : parts[c - 1]) << c;
            if (c != kChannelW) {
                EXPECT_EQ(parts[c]->DstNumber(), static_cast<int32_t>(parts[c]->id)) << c;
            }
        }
    }
}

class MiddlePasses : public testing::Test {
protected:
    // The first mark lies before an IF, the next two in its arms and the last after it.
    Program p{{kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark}};
    const std::vector<ScInst*> at = p.marks;

    MiddlePasses() { p.Emit(at[0], IrOp::ReadTimer, 0, kWriteAll, {}); }

    void RunChannelPasses() {
        p.Convert();
        SplitChannels(p.cfg, false, false);
        NarrowChannels(p.cfg);
        PairChannelInsts(p.cfg);
        EliminateDeadCode(p.cfg);
    }
    ScInst* Sample(ScInst* before, int dst, int address) {
        ScInst* sample = p.Emit(before, IrOp::Sample, dst, kWriteAll, {{address}});
        sample->SetResourceNumber(0);
        p.cfg.resourceTable[0].dimension = IlDimension::Texture2D;
        return sample;
    }
    void TearDown() override { EXPECT_EQ(VerifyIr(p.cfg, UseCountCheck::Exact), "") << PrintIr(p.cfg); }
};

TEST_F(MiddlePasses, OnlyTheChannelsThatAreReadAreComputed) {
    ScInst* sum = p.Emit(at[1], IrOp::AddI32, 1, kWriteAll, {{0}, {0, "wzyx"}});
    p.Set(at[2], 1, 1, 2, 3, 4);
    p.Emit(at[3], IrOp::And, 2, kWriteAll, {{1, "yzyz"}, {0}});
    p.Show(at[3], 2);
    RunChannelPasses();
    EXPECT_EQ(sum->writeMask, WriteMask("yz"));
    EXPECT_EQ(sum->GetSrcSwizzle(2), Swizzle("_zy_"));
    EXPECT_EQ(p.Count(IrOp::Phi), 1);
}

TEST_F(MiddlePasses, HalvesArePairedUnlessOneNeedsTheOther) {
    p.Emit(at[0], IrOp::AddF16, 1, "x", {{0}, {0, "zzzz"}});
    p.Emit(at[0], IrOp::AddF16, 1, "y", {{0}, {0, "wwww"}});
    p.Emit(at[0], IrOp::MulF16, 1, "z", {{0}, {0}});
    p.Emit(at[0], IrOp::MulF16, 1, "w", {{0}, {1, "zzzz"}});
    p.Show(at[3], 1);
    RunChannelPasses();
    EXPECT_EQ(p.Count(IrOp::AddF16Paired), 1);
    EXPECT_EQ(p.Count(IrOp::AddF16), 0);
    EXPECT_EQ(p.Count(IrOp::MulF16), 2);
}

// Only x with y, or z with w, are paired, whichever of the two comes first; the pair reads the lower channel's
// sources first.
TEST(ChannelPairing, PairsNeighbouringHalvesInChannelOrder) {
    const struct {
        WriteMask first, second;
        bool paired;
    } cases[] = {{"x", "z", false}, {"y", "z", false}, {"x", "y", true}, {"w", "z", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first.Word() << " " << c.second.Word());
        Program p({kMark});
        p.compiler.SetSupportedFlag(Option::PackedMath);
        p.compiler.SetEnabledFlag(Option::PackedMath);
        p.Emit(p.marks[0], IrOp::ReadTimer, 0, kWriteAll, {});
        p.Emit(p.marks[0], IrOp::AddF16, 1, c.first, {{0}, {0, "xxxx"}});
        p.Emit(p.marks[0], IrOp::AddF16, 1, c.second, {{0}, {0, "yyyy"}});
        p.Show(p.marks[0], 1);
        p.Convert();
        SplitChannels(p.cfg, false, false);
        NarrowChannels(p.cfg);
        PairChannelInsts(p.cfg);
        EliminateDeadCode(p.cfg);
        EXPECT_EQ(VerifyIr(p.cfg, UseCountCheck::Exact), "") << PrintIr(p.cfg);
        ASSERT_EQ(p.Count(IrOp::AddF16Paired), c.paired ? 1 : 0) << PrintIr(p.cfg);
        EXPECT_EQ(p.Count(IrOp::AddF16), c.paired ? 0 : 2);
        if (!c.paired) {
            continue;
        }
        for (const ScInst* inst : p.marks[0]->block->Insts()) {
            if (inst->Is(IrOp::AddF16Paired)) {
                const int lowChannel = c.first.Word() == WriteMask("x").Word() ? kChannelX : kChannelY;
                int reads = 0;
                for (int channel : kAllChannels) {
                    const int select = inst->GetSrcSwizzleComp(2, channel);
                    if (select < kNumChannels) {
                        EXPECT_EQ(select, lowChannel);
                        ++reads;
                    }
                }
                EXPECT_GT(reads, 0);
            }
        }
    }
}

// The pair takes one set of output modifiers, so halves that differ in them stay apart.
TEST_F(MiddlePasses, HalvesThatClampDifferentlyStayApart) {
    p.Emit(at[0], IrOp::AddF16, 1, "z", {{0}, {0, "xxxx"}});
    p.Emit(at[0], IrOp::AddF16, 1, "w", {{0}, {0, "yyyy"}})->SetFlag(InstFlag::Saturate);
    p.Show(at[3], 1);
    RunChannelPasses();
    EXPECT_EQ(p.Count(IrOp::AddF16Paired), 0);
    EXPECT_EQ(p.Count(IrOp::AddF16), 2);
}

TEST_F(MiddlePasses, AFetchLeavesItsArmWithItsAddress) {
    const ScInst* address = p.Emit(at[1], IrOp::AddF32, 1, kWriteAll, {{0}, {0, "yxzw"}});
    const ScInst* hoisted = Sample(at[1], 2, 1);
    p.Show(at[1], 2);
    p.Emit(at[2], IrOp::ReadTimer, 3, kWriteAll, {});
    const ScInst* pinned = Sample(at[2], 4, 3);
    p.Show(at[2], 4);
    RunChannelPasses();
    HoistFetches(p.cfg);
    EXPECT_TRUE(hoisted->block->HasFlag(BlockFlag::DominatesExit));
    EXPECT_EQ(address->block, hoisted->block);
    EXPECT_FALSE(pinned->block->HasFlag(BlockFlag::DominatesExit));
}

TEST_F(MiddlePasses, FetchesSinkIntoTheArmThatReadsThem) {
    const ScInst* address = p.Emit(at[0], IrOp::AddF32, 1, kWriteAll, {{0}, {0, "yxzw"}});
    const ScInst* fetch = Sample(at[0], 2, 1);
    Sample(at[0], 3, 2);
    Sample(at[0], 4, 0);
    p.Show(at[1], 3);
    p.Show(at[1], 4);
    RunChannelPasses();
    BuildMirrorBlocks(p.cfg);
    EXPECT_FALSE(fetch->block->HasFlag(BlockFlag::DominatesExit));
    EXPECT_TRUE(address->block->IsAny());
    EXPECT_EQ(std::ranges::count_if(p.cfg.Blocks(), &ScBlock::IsAny), 1);
    EXPECT_EQ(std::ranges::count_if(p.cfg.Blocks(), &ScBlock::IsMirror), 1);
}

// An IF whose condition is computed from both a sample and an input has the fetches of its arms moved out of it,
// unless its arms are single blocks and one of them samples; every other IF stays a branch for its condition.
TEST(FetchPlacement, IfsAreMarkedByWhatTheirConditionIsComputedFrom) {
    const struct {
        bool fromInput;
        bool armSamples;
        bool hoists;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromInput << c.armSamples);
        Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
        const std::vector<ScInst*> at = p.marks;
        const auto sample = [&](ScInst* before, int dst) {
            ScInst* inst = p.Emit(before, IrOp::Sample, dst, kWriteAll, {{0}});
            inst->SetResourceNumber(0);
            p.cfg.resourceTable[0].dimension = IlDimension::Texture2D;
        };
        p.Emit(at[0], IrOp::ReadTimer, 0, kWriteAll, {});
        sample(at[0], 2);
        p.Emit(at[0], c.fromInput ? IrOp::Input : IrOp::ReadTimer, 3, kWriteAll, {});
        p.Emit(at[0], IrOp::AddF32, 4, kWriteAll, {{2}, {3}});
        if (c.armSamples) {
            sample(at[1], 5);
            p.Show(at[1], 5);
        }
        ScIfHeader* header = at[1]->block->GetPred(0)->As<ScIfHeader>();
        ASSERT_TRUE(header);
        header->cond->SetOperand(1, p.Reg(4));
        p.Convert();
        // As in the middle passes, which leave the user lists that the marking follows.
        SplitChannels(p.cfg, false, false);
        NarrowChannels(p.cfg);
        MarkIfConditions(p.cfg);
        EXPECT_EQ(header->HasFlag(BlockFlag::FetchesHoisted), c.hoists);
        EXPECT_EQ(header->HasFlag(BlockFlag::ConditionFromFetch), !c.hoists);
    }
}

// The fetch stays in the arm and its address moves into an ANY block in front of it.
TEST_F(MiddlePasses, AnAnyBlockListsAgainWhatTheRegionAfterItReads) {
    ScInst* address = p.Emit(at[0], IrOp::AddF32, 1, kWriteAll, {{0}, {0, "yxzw"}});
    Sample(at[0], 2, 1);
    p.Show(at[1], 2);
    RunChannelPasses();
    BuildMirrorBlocks(p.cfg);
    auto* any = address->block->As<ScAnyBlock>();
    ASSERT_TRUE(any);
    const std::vector<ScInst*> inputs(any->inputs.begin(), any->inputs.end());
    EXPECT_FALSE(any->RefreshLists());
    EXPECT_EQ(std::vector<ScInst*>(any->outputs.begin(), any->outputs.end()), std::vector{address});

    // A value that went away leaves a gap: the lists are made again from the read after the block.
    any->outputs.Clear();
    any->outputs.PushBack(ScInst::Create(IrOp::Mov, &p.compiler));
    EXPECT_TRUE(any->RefreshLists());
    EXPECT_EQ(std::vector<ScInst*>(any->outputs.begin(), any->outputs.end()), std::vector{address});
    EXPECT_EQ(std::vector<ScInst*>(any->inputs.begin(), any->inputs.end()), inputs);
}

TEST_F(MiddlePasses, AnOutputDependsOnTheConditionThatChoosesIt) {
    const ScInst* chosen = p.Emit(at[1], IrOp::AddF32, 1, kWriteAll, {{0}, {0}});
    p.Set(at[2], 1, 1, 2, 3, 4);
    const ScInst* unrelated = p.Emit(at[3], IrOp::MulF32, 2, kWriteAll, {{0}, {0}});
    p.Show(at[3], 2);
    p.cfg.AddDependenceRoot(p.Show(at[3], 1));
    RunChannelPasses();
    MarkOutputDependences(p.cfg);
    EXPECT_TRUE(chosen->HasFlag(InstFlag::FeedsOutput));
    EXPECT_TRUE(chosen->block->EnclosingIfOrLoopHeader()->As<ScIfHeader>()->cond->HasFlag(InstFlag::FeedsOutput));
    EXPECT_FALSE(unrelated->HasFlag(InstFlag::FeedsOutput));
}

// How often a loop runs decides what a value computed in it gives: its control and every way out of it count.
TEST(OutputDependences, AValueOfALoopDependsOnTheWaysOutOfIt) {
    Program p({kMark, Loop, kMark, On(BreakIfZero, 1), EndLoop, kMark});
    const std::vector<ScInst*> at = p.marks;
    p.Emit(at[0], IrOp::ReadTimer, 0, kWriteAll, {});
    const ScInst* sum = p.Emit(at[1], IrOp::AddF32, 0, kWriteAll, {{0}, {0}});
    ScInst* shown = p.Show(at[1], 0);
    p.cfg.AddDependenceRoot(shown);
    p.cfg.AddDependenceRoot(shown);
    const ScInst* unrelated = p.Emit(at[2], IrOp::MulF32, 2, kWriteAll, {{0}, {0}});
    p.Show(at[2], 2);
    p.Convert();
    MarkOutputDependences(p.cfg);

    EXPECT_EQ(p.cfg.dependenceRoots.Size(), 1u);
    EXPECT_TRUE(sum->HasFlag(InstFlag::FeedsOutput));
    // What the marking starts from is not marked itself.
    EXPECT_FALSE(shown->HasFlag(InstFlag::FeedsOutput));
    EXPECT_FALSE(unrelated->HasFlag(InstFlag::FeedsOutput));
    const ScLoopHeader* loop = nullptr;
    for (const ScBlock* block : p.cfg.Blocks()) {
        loop = loop ? loop : block->As<ScLoopHeader>();
    }
    ASSERT_TRUE(loop);
    if (loop->control) {
        EXPECT_TRUE(loop->control->HasFlag(InstFlag::FeedsOutput));
    }
    int exits = 0;
    for (const ScBlock* pred : loop->postFooter->preds) {
        if (pred->As<ScLoopJumpBlock>()) {
            ++exits;
            EXPECT_TRUE(pred->HasFlag(BlockFlag::FeedsOutput));
            const ScIfHeader* guard = pred->EnclosingIfOrLoopHeader()->As<ScIfHeader>();
            ASSERT_TRUE(guard);
            EXPECT_TRUE(guard->cond->HasFlag(InstFlag::FeedsOutput));
        }
    }
    EXPECT_GT(exits, 0);
}

// Which arm ran decides what a phi after an IF gives: both arms count, also one that computes nothing, and through
// them the IF's condition.
TEST(OutputDependences, APhiDependsOnTheBlocksThatFeedIt) {
    Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
    const std::vector<ScInst*> at = p.marks;
    p.Emit(at[0], IrOp::ReadTimer, 0, kWriteAll, {});
    p.Emit(at[0], IrOp::MulF32, 2, kWriteAll, {{0}, {0}});
    p.Emit(at[1], IrOp::AddF32, 2, kWriteAll, {{0}, {0}});
    p.cfg.AddDependenceRoot(p.Show(at[3], 2));
    p.Convert();
    MarkOutputDependences(p.cfg);

    const ScInst* phi = nullptr;
    const ScIfHeader* header = nullptr;
    for (ScBlock* block : p.cfg.Blocks()) {
        header = header ? header : block->As<ScIfHeader>();
        for (ScInst* inst : block->Insts()) {
            phi = phi ? phi : (inst->IsPhi() ? inst : nullptr);
        }
    }
    ASSERT_TRUE(phi && header) << PrintIr(p.cfg);
    EXPECT_TRUE(phi->HasFlag(InstFlag::FeedsOutput));
    ASSERT_EQ(phi->block->NumPreds(), 2);
    for (const ScBlock* pred : phi->block->preds) {
        EXPECT_TRUE(pred->HasFlag(BlockFlag::FeedsOutput)) << PrintIr(p.cfg);
    }
    EXPECT_TRUE(header->cond->HasFlag(InstFlag::FeedsOutput));
}

// Its other channels come through the tied value unclamped, so a reader of them must not get the copy's.
TEST_F(MiddlePasses, AClampedCopyIsNotWidenedOverTheChannelsItKeeps) {
    p.Emit(at[0], IrOp::AddF32, 1, kWriteAll, {{0}, {0}});
    ScInst* clamp = p.Emit(at[0], IrOp::Mov, 1, "x", {{1}});
    p.Emit(at[3], IrOp::AddF32, 2, kWriteAll, {{1}, {1}});
    p.Show(at[3], 2);
    p.Convert();
    clamp->SetFlag(InstFlag::Saturate);
    SplitChannels(p.cfg, false, false);
    NarrowChannels(p.cfg);
    EliminateDeadCode(p.cfg);
    EXPECT_EQ(clamp->writeMask, WriteMask("x"));
    EXPECT_TRUE(clamp->HasTiedSrc());
}

// An indexed store that writes no channel still reads its index, so the index's channel stays computed.
TEST_F(MiddlePasses, AStoreOfNoChannelKeepsItsIndexComputed) {
    ScInst* index = p.Emit(at[3], IrOp::AddI32, 1, kWriteAll, {{0}, {0, "yxzw"}});
    p.Emit(at[3], IrOp::StoreIndexed, 2, kWriteNone, {{0}, {1, "xxxx"}})->MakeRoot();
    RunChannelPasses();
    EXPECT_EQ(index->writeMask, WriteMask("x"));
}

// With extended caching a cached load that reaches two or four channels keeps its mask, read in part or not.
TEST(ChannelNarrowing, ACachedUavLoadKeepsWholePairsUnderExtendedCaching) {
    struct Case {
        bool extendedCaching;
        bool cached;
        WriteMask mask;
        WriteMask narrowed;
    };
    const Case cases[] = {
        {true, true, "xy", "xy"}, {true, true, "xyzw", "xyzw"}, {true, true, "xyz", "x"},
        {true, false, "xy", "x"}, {false, true, "xy", "x"},
    };
    for (const Case& c : cases) {
        Program p{{kMark}};
        if (c.extendedCaching) {
            p.compiler.SetSupportedFlag(Option::UavExtendedCaching);
            p.compiler.SetEnabledFlag(Option::UavExtendedCaching);
        }
        ScInst* load = p.Emit(p.marks[0], IrOp::UavLoad, 1, c.mask, {{0}, {0, "xxxx"}});
        load->SetResourceFlag(ResourceFlag::Cached, c.cached);
        p.Emit(p.marks[0], IrOp::Mov, 2, kWriteAll, {{1, "xxxx"}});
        p.Show(p.marks[0], 2);
        p.Convert();
        NarrowChannels(p.cfg);
        EXPECT_EQ(load->writeMask, c.narrowed) << c.extendedCaching << c.cached << " " << PrintIr(p.cfg);
    }
}

// A phi that brings one value on every way in is passed over by its readers.
TEST(ChannelNarrowing, ReadersOfATrivialPhiReadItsValue) {
    Program p{{kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark}};
    ScInst* value = p.Emit(p.marks[0], IrOp::AddI32, 1, kWriteAll, {{0}, {0}});
    p.Set(p.marks[2], 1, 1, 2, 3, 4);
    ScInst* reader = p.Emit(p.marks[3], IrOp::AddI32, 2, kWriteAll, {{1}, {1, "yxwz"}});
    p.Show(p.marks[3], 2);
    p.Convert();
    ScInst* phi = reader->GetOperandDef(1);
    ASSERT_TRUE(phi && phi->IsPhi()) << PrintIr(p.cfg);
    for (int i = 1; i <= phi->srcCount; ++i) {
        phi->SetOperandDef(i, value);
    }
    NarrowChannels(p.cfg);
    EXPECT_EQ(reader->GetOperandDef(1), value) << PrintIr(p.cfg);
    EXPECT_EQ(reader->GetOperandDef(2), value);
}

// An export that writes no channel is no longer kept for itself, unless the shader names it as one of its own.
TEST(ChannelNarrowing, AnExportOfNoChannelLeavesTheRootsUnlessTheShaderNamesIt) {
    for (const bool named : {false, true}) {
        Program p{{kMark}};
        ScInst* output = p.Emit(p.marks[0], IrOp::Export, 3, kWriteNone, {{0}});
        output->MakeRoot();
        output->SetFlag(InstFlag::Immovable);
        if (named) {
            p.cfg.exports.pointSizeExportInst = output;
        }
        p.Convert();
        NarrowChannels(p.cfg);
        EXPECT_EQ(output->IsRoot(), named);
        EXPECT_EQ(output->HasFlag(InstFlag::Immovable), named);
    }
}

// A move of 0.0 and 1.0 over the channels of a load that selects exactly those constants is the load itself; -0.0 is
// not what the load gives there.
TEST(ChannelNarrowing, AMoveOfTheConstantsALoadSelectsFoldsIntoTheLoad) {
    const std::pair<float, bool> cases[] = {{0.0f, true}, {-0.0f, false}, {1.0f, false}};
    for (const auto& [y, folds] : cases) {
        Program p{{kMark}};
        ScInst* load = p.Emit(p.marks[0], IrOp::BufferLoadFormat, 1, kWriteAll, {{0}});
        Swizzle select = kIdentitySwizzle;
        select[1] = kSelectZero;
        select[2] = kSelectOne;
        load->EditPayload().resource.componentSelect = select;
        ScInst* move = p.Emit(p.marks[0], IrOp::Mov, 1, "yz", {});
        move->SetSrcFloatLiteral(1, 7.0f, y, 1.0f, 7.0f);
        p.Show(p.marks[0], 1);
        p.Convert();
        ASSERT_EQ(move->GetTiedDef(), load) << PrintIr(p.cfg);
        NarrowChannels(p.cfg);
        EXPECT_EQ(move->GetOperandDef(1) == load, folds) << y << PrintIr(p.cfg);
        EXPECT_EQ(move->HasTiedSrc(), !folds) << y;
    }
}

// One run takes all that no root reaches and counts the readers of what stays; the runs from the 32nd on share the last
// removal counter.
TEST(DeadCode, ARunRemovesAllThatNoRootReachesAndCountsTheReadersOfTheRest) {
    Program p({kMark});
    p.Emit(p.marks[0], IrOp::ReadTimer, 0, kWriteAll, {});
    const ScInst* sum = p.Emit(p.marks[0], IrOp::AddI32, 1, kWriteAll, {{0}, {0}});
    p.Emit(p.marks[0], IrOp::Mov, 3, kWriteAll, {{1}});
    p.Emit(p.marks[0], IrOp::AddI32, 2, kWriteAll, {{3}, {0}});
    ScInst* unread = p.Emit(p.marks[0], IrOp::And, 4, kWriteAll, {{1}, {1}});
    unread->MakeRoot();
    p.Show(p.marks[0], 1)->MakeRoot();
    p.RemoveMarks();
    p.Convert();
    const int32_t first = p.cfg.deadCodeCounter;
    ASSERT_LT(first, 30);

    const int32_t before = p.cfg.CountInsts();
    EliminateDeadCode(p.cfg);
    EXPECT_EQ(p.cfg.deadCodeRemovals[first], before - p.cfg.CountInsts());
    EXPECT_EQ(p.Count(IrOp::Mov), 0);
    EXPECT_EQ(p.Count(IrOp::AddI32), 1);
    EXPECT_EQ(sum->UseCount(), 3);
    EliminateDeadCode(p.cfg);
    EXPECT_EQ(p.cfg.deadCodeRemovals[first + 1], 0);
    EXPECT_EQ(sum->UseCount(), 3);
    EXPECT_EQ(VerifyIr(p.cfg, UseCountCheck::Exact), "") << PrintIr(p.cfg);

    while (p.cfg.deadCodeCounter < 40) {
        EliminateDeadCode(p.cfg);
    }
    p.cfg.WorkSetRemove(unread);
    EliminateDeadCode(p.cfg);
    EXPECT_EQ(p.cfg.deadCodeRemovals.back(), 1);
    EXPECT_EQ(sum->UseCount(), 1);
}

// An atomic whose returned value nothing live takes turns into its silent form as its dead reader goes; one whose
// value is still read keeps its form. A root that writes nothing keeps no link to what went.
TEST(DeadCode, AtomicsLoseTheirReturnedValueOnlyWhenNothingLiveReadsIt) {
    for (const bool stillRead : {false, true}) {
        SCOPED_TRACE(stillRead);
        ValueProgram p;
        ScInst* atomic = ScInst::Create(IrOp::LdsAddRtn, &p.compiler);
        atomic->SetOperandNumKind(0, 0, OperandKind::Lds);
        p.body->AppendInst(atomic);
        atomic->MakeRoot();
        const auto read = [&](ScInst* def, IrOp opcode) {
            ScInst* reader = ScInst::Create(opcode, &p.compiler);
            reader->srcCount = 1;
            reader->SetOperandDef(1, def);
            p.body->AppendInst(reader);
            return reader;
        };
        read(atomic, IrOp::Project);
        if (stillRead) {
            read(read(atomic, IrOp::Project), IrOp::Trap)->MakeRoot();
        }
        ScInst* silentRoot = read(read(atomic, IrOp::Mov), IrOp::Trap);
        silentRoot->writeMask = kWriteNone;
        silentRoot->MakeRoot();

        EliminateDeadCode(p.cfg);
        EXPECT_EQ(std::ranges::count(p.body->Insts(), IrOp::Project, &ScInst::Opcode), stillRead ? 1 : 0);
        EXPECT_EQ(atomic->Opcode(), stillRead ? IrOp::LdsAddRtn : IrOp::LdsAdd);
        EXPECT_EQ(atomic->opInfo, p.compiler.GetOpInfo(atomic->Opcode()));
        EXPECT_TRUE(silentRoot->IsLinked());
        EXPECT_EQ(silentRoot->GetOperandDef(1), nullptr);
    }
}

TEST(DeadCode, SilentFormsOfSharedMemoryAtomics) {
    EXPECT_EQ(LdsNoReturnOpcode(IrOp::LdsXorRtn), IrOp::LdsXor);
    EXPECT_EQ(LdsNoReturnOpcode(IrOp::LdsExchange2), IrOp::LdsWrite2);
    EXPECT_EQ(GdsNoReturnOpcode(IrOp::GdsCompareExchangeF64), IrOp::GdsCompareStoreF64);
    EXPECT_EQ(GdsNoReturnOpcode(IrOp::GdsIncRtn), IrOp::GdsIncRtn);
    // The atomics whose operation the payload names.
    EXPECT_EQ(LdsNoReturnOpcode(IrOp::LdsAtomicU32Rtn), IrOp::LdsAtomicU32);
    EXPECT_EQ(LdsNoReturnOpcode(IrOp::LdsAtomicI32Rtn), IrOp::LdsAtomicI32);
    EXPECT_EQ(LdsNoReturnOpcode(IrOp::LdsAtomicF64Rtn), IrOp::LdsAtomicF64);
    EXPECT_EQ(GdsNoReturnOpcode(IrOp::GdsAtomicI64Rtn), IrOp::GdsAtomicI64);
}

}  // namespace
}  // namespace yub::test
