/*
 * Builds small machine programs with registers already assigned, runs the assembler or one of its
 * passes on them, and checks the resulting waits, padding, branch lengths, operand codes and
 * exports. Many of the programs are also executed in the simulator, so that a wrong jump or a
 * missing wait shows in a register. A program begins with a body block that leads to an exit
 * block; adding a block moves the shared builder into it, so code for an earlier block needs a
 * builder of its own. Control flow edges are set by hand, apart from the branch instructions.
 * Passes called directly skip encoding, which allows operands that could not be encoded.
 */
#include "compiler/emit/steps.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcpasses/back_end_hooks.h"
#include "sim/gpu/isa/decoder.h"
#include "tests/compiler/emit/emit_fixture.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::test {
namespace {

using Waits = std::vector<std::array<int32_t, 3>>;

// Collects the three counts of each s_waitcnt in block order. The first covers vector memory, the
// second data share and scalar loads, the third exports and store data. A count is how many
// accesses may still be outstanding, so 0 drains the counter and -1 leaves it alone.
Waits WaitsOf(const McBlock* block) {
    Waits waits;
    for (const McInst* inst : block->Insts()) {
        if (inst->Is(SWaitcnt)) {
            waits.push_back({int32_t(inst->SrcImm(0)), int32_t(inst->SrcImm(1)), int32_t(inst->SrcImm(2))});
        }
    }
    return waits;
}

// The branch also defines s10-s11, so a program that uses this helper must keep no live value in
// that pair. The edge is added separately, since the branch instruction alone does not enter the
// target into the control flow.
void Branch(McBuilder& b, McOp opcode, McBlock* target) {
    b.Define(b.Branch(opcode, target), 0, Sgpr(10, 2));
    b.Block()->AddEdge(target);
}

// Counts s4 up, and goes back to `head` while it is below 3.
void CloseLoop(AllocatedProgram& p, McBlock* head, const McValue& counter) {
    // The inner call emits the addition first, so the comparison sees the new count: from 0 the
    // loop body runs with s4 becoming 1, 2 and 3, and leaves at 3. Addition and comparison take
    // one word each.
    p.b.EmitTo(McDst::Fixed(McOperandKind::Scc), SCmpU32, p.b.EmitTo(Sgpr(4), SAddU32, counter, 1), 3);
    // Last() is still the comparison here; the condition has to be set before the branch is
    // emitted.
    p.b.Last()->SetConditionCode(McCond::Less);
    Branch(p.b, SCbranchScc1, head);
}

// s0-s3 describe a buffer of 7, 8, 9 and 10; s4 is 0.
sim::WaveStart StartWithBuffer(AllocatedProgram& p) {
    // The byte offsets 0, 4, 8 and 12 read 7, 8, 9 and 10; 16 is the size, and so the first offset
    // out of range.
    const auto words = RawBuffer(p.memory.Upload(std::vector<uint32_t>{7, 8, 9, 10}), 16).words;
    return {.sgprs = {words[0], words[1], words[2], words[3], 0}};
}

// Runs the program with s0-s1 naming a fetch routine that sets s4 to 42 and returns.
sim::WaveResult RunWithFetchRoutine(AllocatedProgram& p) {
    // The encoder appends to this vector, so it is uploaded only after both instructions are in
    // it.
    std::vector<uint32_t> routine;
    McEncoder e(p.isa.Generation());
    e.SetCode(routine);
    e.EncodeSop1(SMovB32, 4, e.Constant(42));
    // Jumps through s0-s1, the pair that named the routine: the call writes its return address
    // over the address it jumped to.
    e.EncodeSop1(SSetpcB64, 0, 0);
    const uint64_t address = p.memory.Upload(routine);
    return p.Run({.sgprs = {Low32(address), High32(address)}});
}

// The parameter is the hardware generation, so what these tests expect has to hold on all four of
// them.
class AssembleTest : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Generations, AssembleTest, testing::Values(13, 14, 15, 16));

TEST_P(AssembleTest, ForwardBranchesReachOnBothSidesOfTheShortRange) {
    // A short branch holds a signed 16-bit count of words, so 32767 is the furthest it reaches
    // forward. One word more takes the long form of five words.
    for (auto [distance, words] : {std::pair(32767u, 1u), {32768u, 5u}}) {
        AllocatedProgram p(GetParam());
        Branch(p.b, SBranch, p.exit);
        // The sleep needs a block of its own, as no instruction may follow the branch inside its
        // block. A sleep of n occupies n words, which makes it an exact filler.
        p.AddBlock();
        p.b.EmitInst(SSleep, {}, {distance});
        ASSERT_TRUE(p.Assemble());
        EXPECT_EQ(p.Code().size(), words + distance + 1);
        // Running no more than the branch sequence and the s_endpgm shows that the filler was
        // jumped over. It is an upper bound because an instruction of the long form may take more
        // than one word.
        EXPECT_LE(p.Run().instructions, words + 1);
    }
}

// The branch over the shorter one is out of reach until that one has been shortened.
TEST(Assemble, BranchReachesOnceTheBranchesItJumpsOverAreShort) {
    // The outer branch has to jump over the inner one and the filler. With the inner branch at
    // five words that is 32769, out of reach; at one word it is 32765, within reach. A single pass
    // that sized the outer branch first would leave it long.
    constexpr uint32_t kFiller = 32764;
    AllocatedProgram p;
    Branch(p.b, SBranch, p.exit);
    McBuilder middle = McBuilder::AtEnd(p.AddBlock());
    McBlock* next = p.AddBlock();
    Branch(middle, SBranch, next);
    p.b.EmitInst(SSleep, {}, {kFiller});
    ASSERT_TRUE(p.Assemble());
    EXPECT_EQ(p.Code().size(), 1 + 1 + kFiller + 1);
    // The outer branch and the s_endpgm.
    EXPECT_EQ(p.Run().instructions, 2u);
}

TEST_P(AssembleTest, BackwardBranchesReachOnBothSidesOfTheShortRange) {
    // With 32759 words of filler the branch goes back over the filler, the addition, the
    // comparison and itself, 32762 words. One word more makes it long, and a conditional long form
    // takes seven words.
    for (auto [filler, words] : {std::pair(32759u, 1u), {32760u, 7u}}) {
        AllocatedProgram p(GetParam());
        const McValue counter = p.b.EmitTo(Sgpr(4), SMovB32, 0);
        McBlock* head = p.AddBlock();
        p.b.EmitInst(SSleep, {}, {filler});
        CloseLoop(p, head, counter);
        ASSERT_TRUE(p.Assemble());
        // The four words besides filler and branch are the move, the addition, the comparison and
        // the s_endpgm.
        EXPECT_EQ(p.Code().size(), filler + 4 + words);
        EXPECT_EQ(p.Run().sgprs[4], 3u);
    }
}

// A backward fork takes the long form where the workaround asks for it, though the short one would reach.
TEST(Assemble, BackwardForkIsLongUnderItsWorkaround) {
    for (const bool workaround : {false, true}) {
        AllocatedProgram p(13);
        if (workaround) {
            p.compiler.SetEnabledFlag(Option::ForkBackJumpWorkaround);
            p.compiler.SetSupportedFlag(Option::ForkBackJumpWorkaround);
        }
        const McValue mask = p.Input(Sgpr(4, 2));
        McBlock* head = p.AddBlock();
        p.b.EmitInst(SSleep, {}, {1});
        // The mask is source 0, the target the block reference after it.
        McInst* fork = p.b.EmitInst(SCbranchFork, {Sgpr(10, 2)}, {mask, 0});
        fork->SetSrcBlockRef(1, head);
        p.b.Block()->AddEdge(head);
        ASSERT_TRUE(p.Assemble());
        // The block holds a sleep of one word and the fork. Two words back is well within short
        // reach, so its length can depend on nothing but the workaround.
        EXPECT_EQ(McBlockCode::Of(head).end - McBlockCode::Of(head).start, 1 + (workaround ? 7u : 1u));
    }
}

TEST_P(AssembleTest, LabelAddressIsThatOfTheBlock) {
    AllocatedProgram p(GetParam());
    McInst* address = p.b.EmitInst(LabelAddrOf, {Sgpr(0, 2)});
    p.b.EmitInst(SSetpcB64, {}, {address});
    // Reached only if the jump before it fails to leave; s4 would then not become 42.
    p.b.EmitInst(SEndpgm, {});
    // The block reference is filled in last because adding the block moves the builder: the jump
    // and the s_endpgm had to be emitted into the body before that.
    address->SetSrcBlockRef(0, p.AddBlock());
    p.b.EmitTo(Sgpr(4), SMovB32, 42);
    ASSERT_TRUE(p.Assemble());
    EXPECT_EQ(p.Run().sgprs[4], 42u);
}

TEST_P(AssembleTest, CallReturnsAndCountsTheCalleesRegisters) {
    AllocatedProgram p(GetParam());
    // Appended through the function, not through the program helper, so the builder stays in the
    // body for the call.
    McBlock* callee = p.func.AppendBlock();
    McFuncSignature* signature = p.func.NewSignature();
    // The callee's code does not touch v9. The signature alone raises the count, and since
    // registers are counted up to the highest one used, bit 9 gives 10.
    signature->usedRegs.vector.SetBit(9);
    McInst* call = p.b.EmitInst(Call, {Sgpr(0, 2)});
    call->SetSrcBlockRef(0, callee);
    call->SetSrc1ObjectRef(signature);
    McBuilder::AtEnd(callee).EmitTo(Sgpr(4), SMovB32, 42);
    // Returns through the pair that the call defines, s0-s1, which holds the return address.
    McBuilder::AtEnd(callee).EmitInst(SSetpcB64, {}, {call});
    ASSERT_TRUE(p.Assemble());
    EXPECT_EQ(p.Run().sgprs[4], 42u);
    EXPECT_EQ(p.assembler.layout.asmVectorRegisters, 10u);
    // The highest scalar register in use is s4, written by the callee, hence 5.
    EXPECT_EQ(p.assembler.layout.asmScalarRegisters, 5u);
}

TEST_P(AssembleTest, WaitsOnlyForTheLoadThatIsRead) {
    // Vector loads complete in order, so the first one is done once no more than the later ones
    // are outstanding: with 14 after it the count is 14. With 15 after it no wait is inserted at
    // all.
    for (uint32_t later : {1u, 14u, 15u}) {
        AllocatedProgram p(GetParam());
        const McValue buffer = p.Input(Sgpr(0, 4));
        const McValue first = p.Load(0, buffer, 4);
        // The later loads write v2 and up, so they leave both the loaded v0 and the result in v1
        // alone.
        for (uint32_t i = 0; i < later; ++i) {
            p.Load(2 + i, buffer, 0);
        }
        p.b.EmitTo(Vgpr(1), VMovB32, first);
        ASSERT_TRUE(p.Assemble());
        EXPECT_EQ(WaitsOf(p.body), (later < 15 ? Waits{{int32_t(later), -1, -1}} : Waits{}));
        // Offset 4 holds 8. Reading v0 before its load is complete would copy something else.
        EXPECT_EQ(p.Run(StartWithBuffer(p)).vgprs[1][0], 8u);
    }
}

// A 16-bit value loaded into a register still occupies the whole register until the load is complete.
TEST_P(AssembleTest, WaitsForALoadOfHalfARegister) {
    AllocatedProgram p(GetParam());
    const McValue buffer = p.Input(Sgpr(0, 4));
    // The size of 2 bytes makes this a value of half a register. A tracker that counted whole
    // registers from the size would round it down to none and miss the dependency.
    const McValue half = p.b.EmitTo(McDst::Fixed(McOperandKind::VectorReg, 0, 2), BufferLoadUshort, 0, 4, buffer);
    p.b.EmitTo(Vgpr(1), VMovB32, half);
    ASSERT_TRUE(p.Assemble());
    EXPECT_EQ(WaitsOf(p.body), (Waits{{0, -1, -1}}));
    // Only the low half is compared, as the loaded value covers no more than that.
    EXPECT_EQ(p.Run(StartWithBuffer(p)).vgprs[1][0] & 0xFFFF, 8u);
}

TEST_P(AssembleTest, WaitsForTheLoadOfThePreviousIteration) {
    AllocatedProgram p(GetParam());
    const McValue buffer = p.Input(Sgpr(0, 4)), counter = p.Input(Sgpr(4));
    const McValue value = p.b.EmitTo(Vgpr(0), VMovB32, 0);
    McBlock* head = p.AddBlock();
    p.body->AddEdge(head);
    // Read before the loads of this iteration, so what it waits for was issued by the previous one
    // and arrives over the back edge. The first iteration has nothing in flight but runs the same
    // wait.
    p.b.EmitTo(Vgpr(1), VMovB32, value);
    p.Load(0, buffer, 8);
    p.Load(2, buffer, 0);
    CloseLoop(p, head, counter);
    ASSERT_TRUE(p.Assemble());
    // Between the load of v0 and its read in the next iteration lies one more load, so one may
    // stay outstanding.
    EXPECT_EQ(WaitsOf(head), (Waits{{1, -1, -1}}));
    EXPECT_EQ(p.Run(StartWithBuffer(p)).vgprs[1][0], 9u);
}

// With a buffer load and then a data-share load in flight, the waits before an instruction of each kind.
TEST(Assemble, DrainsInFlightAccessesWhereTheKindOrTheWaitModeAsks) {
    struct Case {
        McOp opcode;
        McMessage message;
        bool drainAll;
        Waits waits;
    };
    // Only the buffer load's result is read, so by default a move drains the first counter alone.
    // A return drains both counters that have loads in flight, and of the messages GeometryDone
    // waits for vector memory while None does not. Draining everything does not add a wait before
    // a sleep.
    const Case cases[] = {
        {VMovB32, McMessage::None, false, {{0, -1, -1}}},
        {VMovB32, McMessage::None, true, {{0, 0, 0}}},
        {SSleep, McMessage::None, true, {}},
        {BufferLoadDword, McMessage::None, false, {}},
        {BufferLoadDword, McMessage::None, true, {{0, 0, 0}}},
        {Ret, McMessage::None, false, {{0, 0, -1}}},
        {SSendmsg, McMessage::GeometryDone, false, {{0, -1, -1}}},
        {SSendmsg, McMessage::None, false, {}},
    };
    for (const Case& c : cases) {
        AllocatedProgram p;
        p.assembler.layout.tuning.waitMode = c.drainAll ? WaitMode::DrainAll : WaitMode::Default;
        // The two loads raise different counters, which shows for each case which of them the
        // instruction drains.
        const McValue loaded = p.Load(0, p.Input(Sgpr(0, 4)), 0);
        p.b.EmitTo(Vgpr(1), DsReadB32, p.Input(Vgpr(2)));
        if (c.opcode == VMovB32) {
            p.b.EmitTo(Vgpr(3), VMovB32, loaded);
        } else if (c.opcode == BufferLoadDword) {
            // The first load lies too far back to be waited for by its count.
            for (int32_t i = 0; i < 15; ++i) {
                p.Load(4 + i, p.Input(Sgpr(0, 4)), 0);
            }
            p.b.EmitTo(Vgpr(3), VMovB32, loaded);
        } else if (c.opcode == Ret) {
            p.b.EmitTo(Sgpr(4, 2), Ret, p.Input(Sgpr(6, 2)));
        } else {
            p.b.EmitInst(c.opcode, {}, {1});
            if (c.opcode == SSendmsg) {
                p.b.Last()->As<McSoppMiscInst>()->message = c.message;
            }
        }
        // The wait pass needs the blocks prepared first. Nothing is encoded afterwards, so
        // operands matter only for the dependencies they create.
        PrepareBlocks(p.assembler);
        InsertWaitCounts(p.assembler);
        EXPECT_EQ(WaitsOf(p.body), c.waits) << Mnemonic(c.opcode) << " " << c.drainAll;
    }
}

// A parameter export to memory waits for the vector memory accesses before it, and still for the load of its own data
// from the data share.
TEST(Assemble, ParameterExportWaitsForWhatItsDataIsLoadedBy) {
    for (bool inMemory : {false, true}) {
        AllocatedProgram p(15, ShaderStage::Vertex);
        p.hwInfo.flags.Set(ShaderFlag::ParametersInMemory, inMemory);
        // The export does not read this load's v0, so a wait on the first counter can come from
        // the flag alone.
        p.Load(0, p.Input(Sgpr(0, 4)), 0);
        const McValue value = p.b.EmitTo(Vgpr(1), DsReadB32, p.Input(Vgpr(2)));
        p.b.EmitAs<McExportInst>(Exp, {McDst::Fixed(McOperandKind::ParameterTarget, 0, 16)},
                                 {value, value, value, value});
        PrepareBlocks(p.assembler);
        InsertWaitCounts(p.assembler);
        EXPECT_EQ(WaitsOf(p.body), (Waits{{inMemory ? 0 : -1, 0, -1}})) << inMemory;
    }
}

TEST_P(AssembleTest, AcquiringLoadIsWaitedForAndFollowedByAnInvalidation) {
    AllocatedProgram p(GetParam());
    // Nothing reads v0 afterwards, so both the wait and the invalidation come from the memory
    // order and scope set here.
    auto* load = p.Load(0, p.Input(Sgpr(0, 4)), 0).Def()->As<McBufferInst>();
    load->order = MemoryOrder::Acquire;
    load->scope = MemoryScope::Device;
    ASSERT_TRUE(p.Assemble());
    EXPECT_TRUE(load->glc);
    EXPECT_EQ(WaitsOf(p.body), (Waits{{0, -1, -1}}));
    // The invalidation has to follow the wait: done while the load is still on its way, it could
    // leave the load's effect on the cache behind it.
    EXPECT_EQ(p.body->LastInst()->Kind(), McKind::CacheInv);
}

TEST(Assemble, ScalarLoadInFlightSpoilsTheOrderOfLdsReads) {
    // Data-share reads complete in order among themselves, so with one read after it the first may
    // leave one outstanding. A scalar load uses the same counter but may complete out of order;
    // the count then no longer tells which access is done, and it has to reach 0.
    for (bool scalarLoad : {false, true}) {
        AllocatedProgram p;
        const McValue address = p.Input(Vgpr(0));
        const McValue first = p.b.EmitTo(Vgpr(1), DsReadB32, address);
        p.b.EmitTo(scalarLoad ? Sgpr(0) : Vgpr(2), scalarLoad ? SLoadDwordx : DsReadB32, address);
        p.b.EmitTo(Vgpr(3), VMovB32, first);
        ASSERT_TRUE(p.Assemble());
        EXPECT_EQ(WaitsOf(p.body), (Waits{{-1, scalarLoad ? 0 : 1, -1}}));
    }
}

// Scalar registers belong to the wave: a scalar load still on its way comes along a jump that only the wave takes.
TEST(Assemble, ScalarLoadInFlightComesAlongAJumpOfTheWave) {
    AllocatedProgram p;
    const McValue base = p.Input(Sgpr(0, 2));
    const McValue loaded = p.b.EmitTo(Sgpr(8, 4), SLoadDwordx, base, 0, 0);
    McBlock* body = p.body;
    McBlock* arm = p.AddBlock();
    p.b.EmitTo(Vgpr(0), VMovB32, 1);
    McBlock* join = p.AddBlock();
    p.b.EmitTo(Sgpr(12), SMovB32, loaded.Lo());
    body->RemoveEdge(p.exit);
    body->AddEdge(arm);
    // The auxiliary edge is the only way into join. If the merge at the start of a block followed
    // the ordinary edges alone, join would seem to begin with nothing in flight and would read s8
    // too early.
    body->AddAuxEdge(join);
    arm->AddEdge(p.exit);
    join->AddEdge(p.exit);
    ASSERT_TRUE(p.Assemble());
    EXPECT_EQ(WaitsOf(join), (Waits{{-1, 0, -1}}));
}

// Where a scalar load in flight may clobber VCC, the value that a VCC branch tests is computed only once the scalar
// loads before it are complete, and a scalar load still in flight at such a branch ends the compile. Without the
// workaround neither waits nor fails.
TEST(Assemble, VccBranchUnderItsWorkaroundWaitsForScalarLoads) {
    // The failing case has its load after the comparison: a wait in front of the comparison comes
    // too early to cover it, and it is still in flight at the branch.
    const struct {
        bool workaround;
        bool loadBeforeCompare;
        ScStatus status;
        Waits waits;
    } cases[] = {
        {true, true, ScStatus::Ok, {{-1, 0, -1}}},
        {true, false, ScStatus::InvalidProgram, {}},
        {false, true, ScStatus::Ok, {}},
        {false, false, ScStatus::Ok, {}},
    };
    for (const auto& c : cases) {
        AllocatedProgram p;
        if (c.workaround) {
            p.compiler.SetEnabledFlag(Option::VccZeroClobberWorkaround);
        }
        const McValue base = p.Input(Sgpr(0, 2)), mask = p.Input(Sgpr(2, 2));
        const auto load = [&] { p.b.EmitTo(Sgpr(8, 4), SLoadDwordx, base, 0, 0); };
        if (c.loadBeforeCompare) {
            load();
        }
        const McValue vcc = p.b.EmitTo(McDst::Fixed(McOperandKind::Vcc, 0, 8), SMovB64, mask);
        // Taken at once, because a load emitted later would become the last instruction.
        McInst* compare = p.b.Last();
        if (!c.loadBeforeCompare) {
            load();
        }
        McBlock* body = p.body;
        McBlock* arm = p.AddBlock();
        p.b.EmitTo(Vgpr(0), VMovB32, 1);
        // The builder has moved on to the arm, so the branch is appended to the body through a new
        // one.
        McBuilder::AtEnd(body).Branch(SCbranchVccz, p.exit, vcc);
        body->RemoveEdge(p.exit);
        body->AddEdge(arm);
        body->AddEdge(p.exit);
        arm->AddEdge(p.exit);
        // The guard turns a compile that is ended midway into its status, so the result of
        // Assemble itself is not needed.
        const ScStatus status = p.compiler.RunGuarded([&] { p.Assemble(); });
        EXPECT_EQ(status, c.status) << c.workaround << c.loadBeforeCompare;
        // After an ended compile the block may be half processed, so its waits are checked only on
        // success.
        if (status == ScStatus::Ok) {
            EXPECT_EQ(WaitsOf(body), c.waits) << c.workaround << c.loadBeforeCompare;
            // The position counts as well as the number: the wait must stand directly before the
            // instruction that computes VCC. With no load in front, that instruction may have no
            // predecessor, hence the null check.
            EXPECT_EQ(compare->Prev() && compare->Prev()->Is(SWaitcnt), !c.waits.empty());
        }
    }
}

// A branch that no edge names still brings what is in flight where it jumps to: the block that two such branches and
// an edge enter waits for the load of whichever path left it outstanding longest.
TEST(Assemble, BranchesThatNoEdgeNamesBringTheirLoadsInFlight) {
    // At join v2 has 0 loads after it on the path from the body, 1 from armA and 2 from armB; v3
    // has 0 from armA and 1 from armB. The smallest count must win, so both reads wait for 0.
    // Following the edge from armB alone would give 2 and 1.
    for (int32_t read : {2, 3}) {
        AllocatedProgram p;
        const McValue buffer = p.Input(Sgpr(0, 4));
        const McValue scc = p.Input(McDst::Fixed(McOperandKind::Scc));
        McBlock* body = p.body;
        const McValue first = p.Load(2, buffer, 0);
        McBlock* armA = p.AddBlock();
        const McValue second = p.Load(3, buffer, 4);
        McBlock* armB = p.AddBlock();
        p.Load(4, buffer, 8);
        McBlock* join = p.AddBlock();
        p.b.EmitTo(Vgpr(5), VMovB32, read == 2 ? first : second);
        // No edge to join is added for this branch or the next one; the assembler has to find
        // their target in the instruction.
        McBuilder::AtEnd(body).Branch(SCbranchScc0, join, scc);
        McBuilder::AtEnd(armA).Branch(SCbranchScc0, join, scc);
        body->RemoveEdge(p.exit);
        body->AddEdge(armA);
        armA->AddEdge(armB);
        armB->AddEdge(join);
        join->AddEdge(p.exit);
        ASSERT_TRUE(p.Assemble()) << PrintMc(p.func);
        EXPECT_EQ(WaitsOf(join), (Waits{{0, -1, -1}})) << "v" << read;
    }
}

TEST(Assemble, OutOfRangeRunIsSkippedAndZeroed) {
    // Offset 12 is the last dword of the 16 bytes and reads 10. Offset 16 is the first one
    // outside, where the load is skipped and its register set to 0.
    for (auto [offset, expected] : {std::pair(12u, 10u), {16u, 0u}}) {
        AllocatedProgram p;
        p.Load(0, p.Input(Sgpr(0, 4)), offset).Def()->As<McBufferInst>()->boundsCheck = true;
        // Called by hand because the option that makes the assembler do it is not set here. It
        // must run before assembly, which encodes what it inserts.
        SkipOutOfRangeAccesses(p.body);
        ASSERT_TRUE(p.Assemble());
        EXPECT_EQ(p.Run(StartWithBuffer(p)).vgprs[0][0], expected);
    }
}

// The words of the program that the body's instructions give: each of these takes one.
size_t BarrierProgramWords(bool workaround, std::initializer_list<McOp> first, std::initializer_list<McOp> second) {
    // The opcodes of the first list go into the body and those of the second into a block after
    // it, so a pair can be tested within a block and across a boundary. An empty second list
    // leaves a single block.
    AllocatedProgram p;
    if (workaround) {
        p.compiler.SetEnabledFlag(Option::BarrierWorkaround);
    }
    const auto emit = [&](std::initializer_list<McOp> opcodes) {
        for (McOp opcode : opcodes) {
            // An undefined value needs a destination to define; the others are emitted without
            // one.
            if (opcode == Undefined) {
                p.b.EmitTo(Sgpr(6), Undefined);
            } else {
                // A barrier takes no source. For a sleep the 1 is its length, which keeps it at
                // one word.
                p.b.EmitInst(opcode, {},
                             opcode == SBarrier ? std::initializer_list<McValue>{} : std::initializer_list<McValue>{1});
            }
        }
    };
    emit(first);
    if (second.size() > 0) {
        McBlock* body = p.body;
        McBlock* next = p.AddBlock();
        // The body leads to the exit from the start; without removing that edge the exit would be
        // a second successor.
        body->RemoveEdge(p.exit);
        body->AddEdge(next);
        next->AddEdge(p.exit);
    }
    emit(second);
    EXPECT_TRUE(p.Assemble()) << PrintMc(*p.body);
    return p.Code().size();
}

// An undefined value takes no word, so two barriers around one would follow each other directly.
TEST(Assemble, BarriersInARowAreKeptApart) {
    struct Case {
        bool workaround;
        std::initializer_list<McOp> first, second;
        size_t words;  // With the s_endpgm.
    };
    // Two barriers and the s_endpgm are 3 words, and the word that keeps the barriers apart makes
    // 4. A sleep between them does that job already, so its 4 words are the program's own. The
    // pair split over two blocks needs the extra word too.
    const Case cases[] = {
        {true, {SBarrier, SBarrier}, {}, 4},
        {false, {SBarrier, SBarrier}, {}, 3},
        {true, {SBarrier, Undefined, SBarrier}, {}, 4},
        {true, {SBarrier, SSleep, SBarrier}, {}, 4},
        {true, {SBarrier}, {SBarrier}, 4},
        {true, {SBarrier}, {SSleep}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BarrierProgramWords(c.workaround, c.first, c.second), c.words)
            << c.workaround << " " << c.first.size() << " " << c.second.size();
    }
}

// A block that begins a clause keeps its distance from the end of one in any predecessor, not only in the first.
TEST(Assemble, ClauseNotesKeepApartFromThoseOfEveryPredecessor) {
    const auto note = [](McBuilder& b, NoteKind kind) { b.EmitInst(Note, {})->As<McNoteInst>()->note = kind; };
    for (bool armEndsAClause : {false, true}) {
        AllocatedProgram p;
        note(p.b, NoteKind::VectorClauseBegin);
        McBlock* body = p.body;
        McBlock* arm = p.AddBlock();
        if (armEndsAClause) {
            note(p.b, NoteKind::ScalarClauseEnd);
        }
        McBlock* join = p.AddBlock();
        note(p.b, NoteKind::ScalarClauseBegin);
        body->RemoveEdge(p.exit);
        // The body's edge comes first, so the predecessor that may end a clause is the second one.
        // A check of the first predecessor alone would find only the beginning of a clause there.
        body->AddEdge(join);
        body->AddEdge(arm);
        arm->AddEdge(join);
        join->AddEdge(p.exit);
        // The test proves nothing if the predecessors are in another order, so that is asserted
        // first.
        ASSERT_EQ(join->preds.Front(), body);
        ASSERT_TRUE(p.Assemble());
        // Notes take no words, so the size of join is exactly the padding put in front of its
        // clause.
        EXPECT_EQ(McBlockCode::Of(join).words.Size(), armEndsAClause ? 1u : 0u);
    }
}

// What an ordered access of each kind is given: whether it waits for the vector memory accesses before it, and the
// instructions after it with the same for each.
TEST(Assemble, OrderedAccessesWaitAndInvalidateByKindOrderAndScope) {
    using enum MemoryOrder;
    using enum MemoryScope;
    using After = std::vector<std::pair<McOp, bool>>;
    // The flags here are marks for the later wait pass, not waits: waits is the mark on the access
    // itself, and the bool of a pair in after is the mark on that inserted instruction.
    struct Case {
        McOp opcode;
        MemoryOrder order;
        MemoryScope scope;
        bool waitAfterRelease;
        bool waits;
        After after;
    };
    const After invalidate{{BufferWbinvl1Vol, true}};
    // An acquiring buffer load at device scope is followed by an invalidation that waits; with
    // waitAfterRelease the load itself does not wait any more. A releasing store waits before
    // itself, and with the option also gets a waiting fence behind it. At group scope a buffer
    // load needs nothing. After an acquiring data-share access the invalidation carries no vector
    // memory wait.
    const Case cases[] = {
        {BufferLoadDword, Relaxed, Device, false, false, {}},
        {BufferLoadDword, Acquire, Device, false, true, invalidate},
        {BufferLoadDword, Acquire, System, true, false, invalidate},
        {BufferLoadDword, Acquire, Group, false, false, {}},
        {BufferStoreDword, Release, Device, false, true, {}},
        {BufferStoreDword, Release, Device, true, true, {{Fence, true}}},
        {BufferStoreDword, Acquire, Device, false, false, {}},
        {BufferAtomicU32, Acquire, Device, true, false, invalidate},
        {BufferAtomicU32, AcquireRelease, Device, true, true, invalidate},
        {FlatLoadDword, Acquire, Device, true, false, invalidate},
        {FlatAtomicU32, Acquire, Device, false, true, {{BufferWbinvl1Vol, true}, {Fence, true}}},
        {FlatAtomicU32, Release, Device, true, true, {{Fence, true}}},
        {FlatAtomicU32, AcquireRelease, Device, true, false, invalidate},
        {Fence, Acquire, Device, false, false, invalidate},
        {Fence, Release, Device, true, true, {}},
        {Fence, AcquireRelease, System, false, false, invalidate},
        {Fence, Acquire, Wave, false, false, {}},
        {DsReadB32, Acquire, Device, false, true, {{BufferWbinvl1Vol, false}}},
        {DsReadB32, Acquire, Device, true, false, {{BufferWbinvl1Vol, false}}},
        {DsReadB32, Acquire, System, false, false, {}},
        {DsWriteB32, Release, Device, true, true, {}},
        {DsAtomicU32, AcquireRelease, Device, false, true, {{BufferWbinvl1Vol, false}}},
    };
    for (const Case& c : cases) {
        AllocatedProgram p;
        if (c.waitAfterRelease) {
            p.compiler.SetEnabledFlag(Option::WaitAfterRelease);
        }
        McInst* access = p.Create(c.opcode);
        // Created from the opcode alone, without real operands. That is enough, because the pass
        // is called directly and the block is not encoded.
        p.body->Append(access);
        access->As<McOrderedInst>()->order = c.order;
        access->As<McOrderedInst>()->scope = c.scope;
        InsertCacheInvalidations(p.assembler, p.body);
        After after;
        // The access was the sole instruction of the body, so whatever follows it now was inserted
        // by the pass.
        for (const McInst* inst = access->Next(); inst; inst = inst->Next()) {
            after.emplace_back(inst->Opcode(), NoteOf(*inst).vmWaitBefore);
        }
        const auto name = [&] { return std::string(Mnemonic(c.opcode)) + " " + std::to_string(ToUnderlying(c.order)); };
        EXPECT_EQ(NoteOf(*access).vmWaitBefore, c.waits) << name();
        EXPECT_EQ(after, c.after) << name();
    }
}

TEST(Assemble, OutOfRangeRunsAreSkippedOnlyWhenAsked) {
    // The load is marked for a bounds check both times, which shows that the mark has no effect
    // until the option is set.
    for (bool asked : {false, true}) {
        AllocatedProgram p;
        if (asked) {
            p.compiler.SetEnabledFlag(Option::RangeCheckVectorMemory);
        }
        p.Load(0, p.Input(Sgpr(0, 4)), p.Input(Sgpr(4))).Def()->As<McBufferInst>()->boundsCheck = true;
        ASSERT_TRUE(p.Assemble());
        // Two compares, three switches and a zeroing move around the load.
        EXPECT_EQ(p.Code().size(), 2 + 1 + (asked ? 6 : 0)) << asked;
    }
}

// Loads and stores through the same offset and descriptor share one check of the range.
TEST(Assemble, OutOfRangeRunsAreBracketedBySkipSwitches) {
    AllocatedProgram p;
    // The offset is in a register, so its range is not known at compile time and the check has to
    // be made by the program.
    const McValue buffer = p.Input(Sgpr(0, 4)), other = p.Input(Sgpr(8, 4)), offset = p.Input(Sgpr(4));
    const McValue data = p.Input(Vgpr(0));
    const auto checked = [](const McValue& value) { value.Def()->As<McBufferInst>()->boundsCheck = true; };
    checked(p.b.EmitTo(Vgpr(1), BufferLoadDword, 0, offset, buffer));
    checked(p.b.EmitTo(Vgpr(2, 2), BufferLoadDwordx2, 0, offset, buffer));
    // Another descriptor may have another size, so this load cannot share the check before it and
    // begins a new run.
    checked(p.b.EmitTo(Vgpr(4), BufferLoadDword, 0, offset, other));
    // Uses the offset and descriptor of the first run again, but the load through the other
    // descriptor lies between them, so it gets a check of its own.
    p.b.EmitInst(BufferStoreDword, {}, {0, offset, data, buffer})->As<McBufferInst>()->boundsCheck = true;
    SkipOutOfRangeAccesses(p.body);
    std::vector<McOp> opcodes;
    for (const McInst* inst : p.body->Insts()) {
        opcodes.push_back(inst->Opcode());
    }
    // The first compare and switch skip the loads when the offset is out of range. The second pair
    // skips the zeroing moves when it is in range, and the last switch turns skipping off again.
    // Without it the code that follows would be skipped as well.
    const std::vector<McOp> loadRun{SCmpU32,   SSetvskip, BufferLoadDword, BufferLoadDwordx2, SCmpU32,
                                    SSetvskip, VMovB32,   VMovB32,         VMovB32,           SSetvskip};
    std::vector<McOp> expected = loadRun;
    expected.insert(expected.end(), {SCmpU32, SSetvskip, BufferLoadDword, SCmpU32, SSetvskip, VMovB32, SSetvskip});
    // A store has no result to set to 0, so its run needs neither a second compare nor moves.
    expected.insert(expected.end(), {SCmpU32, SSetvskip, BufferStoreDword, SSetvskip});
    EXPECT_EQ(opcodes, expected) << PrintMc(*p.body);
    const McInst* zeroing = p.body->FirstInst();
    // Six instructions come before the first move: two compares, two switches and two loads.
    for (int32_t i = 0; i < 6; ++i) {
        zeroing = zeroing->Next();
    }
    // One move for each loaded dword: v1 from the first load, v2 and v3 from the second.
    for (int32_t reg : {1, 2, 3}) {
        EXPECT_EQ(zeroing->GetDst()->number, reg);
        zeroing = zeroing->Next();
    }
}

TEST(Assemble, WatchedInputRegisterIsNotedOnlyWhenAnInstructionWritesIt) {
    struct Case {
        ShaderStage stage;
        int32_t reg;
        uint32_t dwords;
        bool watched;
        bool noted;
    };
    // In a compute shader the watched register is v2: a write of v1-v2 touches it, one of v3-v4
    // does not. In a hull shader it is v0. With watching off, even a write of v2 goes unnoted.
    const Case cases[] = {
        {ShaderStage::Compute, 2, 1, true, true},   {ShaderStage::Compute, 1, 2, true, true},
        {ShaderStage::Compute, 3, 2, true, false},  {ShaderStage::Compute, 0, 1, true, false},
        {ShaderStage::Hull, 0, 1, true, true},      {ShaderStage::Hull, 2, 1, true, false},
        {ShaderStage::Compute, 2, 1, false, false},
    };
    for (const Case& c : cases) {
        AllocatedProgram p(15, c.stage);
        p.assembler.layout.checksSpecialVgprWrites = c.watched;
        // The shift serves only as an instruction that writes a pair of registers.
        p.b.EmitTo(Vgpr(c.reg, c.dwords), c.dwords == 1 ? VMovB32 : VLshlrevB64, 0, 1);
        ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(*p.body);
        // What raises the flag here is a write to the register, whatever the flag's name suggests.
        EXPECT_EQ(p.assembler.readsInputRegister, c.noted) << c.reg << " " << c.dwords;
    }
}

TEST(Assemble, WhatCannotBeEncodedFails) {
    // The addition would need two different literals, but an instruction has room for one. The
    // second offset is no inline constant, and a buffer load cannot take a literal for it. The
    // descriptor at s5 does not start at a multiple of four. The last move's constant has bits in
    // both halves that one literal word cannot give.
    const std::function<void(AllocatedProgram&)> programs[] = {
        [](auto& p) { p.b.EmitTo(Sgpr(0), SAddU32, 1000, 2000); },
        [](auto& p) { p.Load(0, p.Input(Sgpr(0, 4)), 1000); },
        [](auto& p) { p.Load(0, p.Input(Sgpr(5, 4)), 0); },
        [](auto& p) { p.b.EmitTo(Sgpr(0, 2), SAddU64, 0, 0); },
        [](auto& p) { p.b.EmitTo(Sgpr(0, 2), SMovB64, McValue::Imm64(0x1234500000001)); },
        // Nothing can be placed behind the words of a branch.
        [](auto& p) {
            Branch(p.b, SBranch, p.exit);
            p.b.EmitTo(Sgpr(0), SMovB32, 1);
        },
    };
    for (const auto& build : programs) {
        AllocatedProgram p;
        build(p);
        EXPECT_FALSE(p.Assemble()) << PrintMc(*p.body);
    }
    AllocatedProgram p(13);
    p.b.EmitInst(SWakeup, {});
    // An opcode that the generation lacks ends the compile with a status, where the programs above
    // merely make Assemble return false.
    EXPECT_EQ(p.compiler.RunGuarded([&] { p.Assemble(); }), ScStatus::OpcodeUnavailable);
}

TEST(Assemble, InnermostLoopIsAlignedWhenThatIsCheap) {
    // Starts are counted in words. From 5 or 7 the loop moves up to 8, at a cost of three words or
    // one. From 4 it would take four, and the loop stays where it is.
    for (auto [before, start] : {std::pair(4u, 4u), {5u, 8u}, {7u, 8u}}) {
        AllocatedProgram p;
        p.b.EmitInst(SSleep, {}, {before});
        const McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
        ASSERT_TRUE(p.Assemble());
        EXPECT_EQ(McBlockCode::Of(loop->head).start, start);
    }
    // Only the inner of two nested loops.
    AllocatedProgram p;
    p.b.EmitInst(SSleep, {}, {5});
    const McLoopRegion* outer = p.func.BuildLoopSkeleton(p.body, nullptr);
    // Built inside the outer loop, after its head, so the outer loop is no longer innermost and
    // keeps its odd start at word 5.
    const McLoopRegion* inner = p.func.BuildLoopSkeleton(outer->head->Next(), nullptr);
    ASSERT_TRUE(p.Assemble());
    EXPECT_EQ(McBlockCode::Of(outer->head).start, 5u);
    EXPECT_EQ(McBlockCode::Of(inner->head).start, 8u);
}

TEST(Assemble, LongRunOfWideInstructionsBeginsOnAnEvenWord) {
    // The sleep puts the first load on word 1. Eight loads stay there, giving 2 + 16 = 18 words;
    // nine are long enough to be worth a padding word, giving 2 + 18 + 1 = 21.
    for (auto [loads, padding] : {std::pair(8, 0), {9, 1}}) {
        AllocatedProgram p;
        const McValue buffer = p.Input(Sgpr(0, 4));
        p.b.EmitInst(SSleep, {}, {1});
        for (int32_t i = 0; i < loads; ++i) {
            p.Load(i, buffer, 0);
        }
        ASSERT_TRUE(p.Assemble());
        EXPECT_EQ(std::ssize(p.Code()), 2 + 2 * loads + padding);
    }
}

// The exit branch skips what lies between it and the end; one right before the exit keeps its offset of 0.
TEST(Assemble, EarlyExitSkipsToTheEnd) {
    for (const bool filler : {true, false}) {
        AllocatedProgram p;
        // 0 equals 1 is false, which leaves SCC at 0, so the s_cbranch_scc0 below is taken.
        p.b.EmitTo(McDst::Fixed(McOperandKind::Scc), SCmpU32, 0, 1);
        p.b.Last()->SetConditionCode(McCond::Equal);
        // The branch is registered by its block and its word in that block: the comparison takes
        // word 0, so the branch is word 1. It is emitted without a target, and the assembler fills
        // in the offset through this entry.
        p.assembler.exitBranches.PushBack({p.body, 1});
        p.b.EmitInst(SCbranchScc0, {});
        if (filler) {
            p.b.EmitInst(SSleep, {}, {10});
        }
        ASSERT_TRUE(p.Assemble());
        // The comparison, the branch and the s_endpgm; a filler that was not skipped would add to
        // them.
        EXPECT_EQ(p.Run().instructions, 3u);
        // The sleep takes ten words.
        EXPECT_EQ(McBlockCode::Of(p.body).words[1] & 0xFFFF, filler ? 10u : 0u);
    }
}

TEST(Assemble, VertexShaderBeginsByCallingItsFetchRoutine) {
    AllocatedProgram p(15, ShaderStage::Vertex);
    p.assembler.layout.As<VertexRegLayout>().callsFetchShader = true;
    const McValue fetched = p.Input(Sgpr(4));
    // Marks s0-s1 as the address of the routine, which is how the entry finds the pair to call
    // through.
    p.Input(Sgpr(0, 2)).Def()->As<McInitInst>()->inputKind = UserDataKind::FetchShader;
    p.b.EmitTo(Sgpr(5), SMovB32, fetched);
    ASSERT_TRUE(p.Assemble());

    // The run starts with s0-s1 alone, so 42 in s5 can only have come from the routine through s4.
    EXPECT_EQ(RunWithFetchRoutine(p).sgprs[5], 42u);
}

// The last input of the fetch routine's address and the last of the vertex buffer table lead the entry, in that order;
// the call follows them, through the address's pair, and the other inputs keep their order after it.
TEST(Assemble, TheFetchRoutineInputsLeadTheEntryAndItsCallFollowsThem) {
    AllocatedProgram p(15, ShaderStage::Vertex);
    const auto input = [&](McDst dst, UserDataKind kind) {
        McInst* inst = p.Input(dst).Def();
        inst->As<McInitInst>()->inputKind = kind;
        return inst;
    };
    McInst* table = input(Sgpr(2, 2), UserDataKind::VertexBufferTable);
    McInst* other = p.Input(Sgpr(8)).Def();
    // Of two inputs of this kind the later one is called. This one is treated like any ordinary
    // input and stays behind the call, after other.
    McInst* earlier = input(Sgpr(4, 2), UserDataKind::FetchShader);
    McInst* routine = input(Sgpr(6, 2), UserDataKind::FetchShader);
    FixupStageEntry(p.assembler);

    const McInst* call = table->Next();
    EXPECT_EQ(p.entry->FirstInst(), routine);
    EXPECT_EQ(routine->Next(), table);
    ASSERT_TRUE(call && call->Is(McOp::SSwappcB64));
    EXPECT_EQ(call->GetSrc(0), routine->GetDst());
    // The call's destination is the pair it jumps through, so the return address replaces the
    // routine's address and no further registers are needed.
    EXPECT_EQ(call->GetDst()->number, 6);
    EXPECT_EQ(call->GetDst()->Dwords(), 2u);
    EXPECT_EQ(call->Next(), other);
    EXPECT_EQ(other->Next(), earlier);
}

// Where the back end's hooks name an instruction of the entry block, the fetch routine is called after it: here the
// routine's result overwrites what that instruction wrote, where by default the instruction overwrites the result.
TEST(Assemble, TheFetchRoutineIsCalledAfterTheInstructionThatTheHooksName) {
    for (const bool named : {false, true}) {
        AllocatedProgram p(15, ShaderStage::Vertex);
        p.assembler.layout.As<VertexRegLayout>().callsFetchShader = true;
        p.Input(Sgpr(0, 2)).Def()->As<McInitInst>()->inputKind = UserDataKind::FetchShader;
        // Writes the same s4 as the routine, so the value that reaches s5 tells which of the two
        // ran last.
        const McValue early = McBuilder::AtEnd(p.entry).EmitTo(Sgpr(4), SMovB32, 7);
        p.b.EmitTo(Sgpr(5), SMovB32, early);
        BackEndHooks* hooks = BackEndHooks::Create(p.compiler);
        // The hooks have to be attached before assembly, which is when the call is placed.
        p.compiler.backEnd.hooks = hooks;
        // Null names no instruction, and the call then comes before the move: the move's 7
        // overwrites the routine's 42.
        hooks->SetWordA(named ? early.Def() : nullptr);
        ASSERT_TRUE(p.Assemble());

        EXPECT_EQ(RunWithFetchRoutine(p).sgprs[5], named ? 42u : 7u);
    }
}

TEST(Assemble, BreakLeavesOnceNoLaneRemains) {
    // Lanes 0 and 1 are in the loop, a mask of 3. If lane 0 leaves, 2 remains and the next block
    // sets s4 to 0. If both leave, nothing remains, the jump to the exit is taken and s4 keeps its
    // starting value of 1.
    for (auto [leaving, skipped] : {std::pair(1u, false), {3u, true}}) {
        AllocatedProgram p;
        const McValue remaining = p.Input(Sgpr(0, 2));
        // Source 0 is a placeholder until the block reference replaces it; sources 1 and 2 are the
        // remaining and the leaving lanes.
        p.b.EmitInst(Break, {McDst::Empty()}, {0, remaining, p.Input(Sgpr(2, 2))})->SetSrcBlockRef(0, p.exit);
        p.AddBlock();
        p.b.EmitTo(Sgpr(4), SMovB32, 0);
        ASSERT_TRUE(p.Assemble());
        const sim::WaveResult result = p.Run({.sgprs = {3, 0, leaving, 0, 1}});
        EXPECT_EQ(result.sgprs[0], 3 & ~leaving);
        EXPECT_EQ(result.sgprs[4], skipped);
    }
}

TEST(Assemble, StoreDataIsHeldOnlyOnTheFirstGeneration) {
    for (uint32_t generation : {13, 14}) {
        AllocatedProgram p(generation);
        const McValue data = p.Input(Vgpr(0));
        p.b.EmitInst(BufferStoreDword, {}, {0, 0, data, p.Input(Sgpr(0, 4))});
        // Overwrites the register that the store takes its data from, so it must not run before
        // the data has been read.
        p.b.EmitTo(Vgpr(0), VMovB32, 0);
        ASSERT_TRUE(p.Assemble());
        EXPECT_EQ(WaitsOf(p.body), (generation == 13 ? Waits{{-1, -1, 0}} : Waits{}));
    }
}

// The data of a store of more than two dwords is read after the store issues, from the second generation on: an
// instruction that overwrites it right away waits one state.
TEST(Assemble, WideStoreDataIsKeptOneWaitState) {
    // The expectation turns on the number of dwords stored: three or four need the wait state and
    // two do not, whether the store is a buffer, typed buffer or flat one.
    const struct {
        McOp store;
        uint32_t dwords;
        bool kept;
    } cases[] = {{BufferStoreDwordx3, 3, true},     {BufferStoreDwordx2, 2, false},   {TbufferStoreFormatXyz, 3, true},
                 {TbufferStoreFormatXyzw, 4, true}, {TbufferStoreFormatXy, 2, false}, {FlatStoreDwordx4, 4, true},
                 {FlatStoreDwordx2, 2, false}};
    for (uint32_t generation : {13, 14, 15, 16}) {
        for (const auto& c : cases) {
            AllocatedProgram p(generation);
            // Not every generation encodes each of these stores; one without a hardware opcode
            // would end the compile instead of testing anything.
            if (!p.isa.HasHwOpcode(c.store)) {
                continue;
            }
            const McValue data = p.Input(Vgpr(0, c.dwords));
            // A flat store takes a 64-bit address and no descriptor, so its operands differ from
            // those of the buffer stores.
            if (OpInfo(c.store).kind == McKind::FlatStore) {
                p.b.EmitInst(c.store, {}, {p.Input(Vgpr(4, 2)), 0, data});
            } else {
                p.b.EmitInst(c.store, {}, {p.Input(Vgpr(4)), 0, data, p.Input(Sgpr(0, 4))});
            }
            // v1 belongs to the stored data in each case, as the narrowest store covers v0-v1.
            p.b.EmitTo(Vgpr(1), VMovB32, 0);
            ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
            std::vector<McOp> ops;
            // The assembled words are decoded to see which instruction really stands before the
            // move in the final code. Stepping by the word count keeps the second word of an
            // instruction from being read as one of its own.
            for (uint32_t at = 0; at < p.Code().size();) {
                const sim::DecodedInst inst = *sim::Decode(p.isa.Generation(), p.Code().subspan(at)).inst;
                ops.push_back(inst.op);
                at += inst.wordCount;
            }
            const auto move = std::ranges::find(ops, VMovB32);
            // Guards the look at the element before the move.
            ASSERT_NE(move, ops.begin());
            EXPECT_EQ(move[-1] == SNop, c.kept && generation >= 14)
                << OpInfo(c.store).mnemonic << " on generation " << generation;
        }
    }
}

// Once EXEC changes, other lanes may write the registers that the store still reads, as after an export.
TEST(Assemble, StoreDataIsWaitedForBeforeExecChanges) {
    for (uint32_t generation : {13, 14}) {
        AllocatedProgram p(generation);
        const McValue data = p.Input(Vgpr(0));
        const McValue mask = p.Input(Sgpr(4, 2));
        p.b.EmitInst(BufferStoreDword, {}, {0, 0, data, p.Input(Sgpr(0, 4))});
        // No instruction here writes v0, so the wait on the first generation comes from the change
        // of EXEC alone.
        p.b.EmitTo(McDst::Fixed(McOperandKind::Exec), SMovB64, mask);
        ASSERT_TRUE(p.Assemble());
        EXPECT_EQ(WaitsOf(p.body), (generation == 13 ? Waits{{-1, -1, 0}} : Waits{}));
    }
}

// A kill that leaves no lane alive jumps to the exit from where it stands, past the wait that the change of EXEC after
// it needs; the exit, which loads into the stored register, waits for the store itself. A whole wave is killed.
TEST(Assemble, TheExitWaitsForWhatIsInFlightAtAKillThatJumpsThere) {
    for (uint32_t generation : {13, 14}) {
        AllocatedProgram p(generation, ShaderStage::Pixel);
        const McValue data = p.Input(Vgpr(0)), address = p.Input(Vgpr(1));
        const McValue killed = p.Input(Sgpr(8, 2));
        const McValue alive = p.Input(McDst::Fixed(McOperandKind::Exec));
        const McValue buffer = p.Input(Sgpr(0, 4));
        p.b.EmitInst(BufferStoreDword, {}, {address, 0, data, buffer});
        // The wait for the store is placed after this point, before EXEC is written, so the path
        // that jumps from here to the exit has not passed it.
        const McValue live = p.b.EmitTo(Sgpr(6, 2), Killnz, killed, alive);
        p.b.EmitTo(McDst::Fixed(McOperandKind::Exec), SMovB64, live);
        // Overwrites the stored v0. On the path through the whole body the store has been waited
        // for already, but the exit has to serve the path from the kill too.
        McBuilder::BeforeTerminator(p.exit).EmitTo(Vgpr(0), BufferLoadDword, address, 0, buffer);
        ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
        const Waits stored = generation == 13 ? Waits{{-1, -1, 0}} : Waits{};
        EXPECT_EQ(WaitsOf(p.body), stored) << "generation " << generation;
        EXPECT_EQ(WaitsOf(p.exit), stored) << "generation " << generation;
        sim::WaveStart start = StartWithBuffer(p);
        // The buffer start covers s0-s4 only; the kill mask in s8-s9 needs ten registers. With all
        // its bits set no lane survives and the jump is taken.
        start.sgprs.resize(10);
        start.sgprs[8] = start.sgprs[9] = ~0u;
        start.vgprs[0].fill(5);
        start.vgprs[1].fill(0);
        // The simulator must accept the path by which the kill leaves, which the wait counts alone
        // do not exercise.
        EXPECT_NO_THROW(p.Run(start)) << "generation " << generation;
    }
}

TEST(Assemble, FenceWaitsOnlyInAGroupOfSeveralWaves) {
    // A wave has 64 lanes. A group of 64 threads fits into one wave, which sees its own data-share
    // accesses in order; 65 threads need a second wave, and the fence must then drain the second
    // counter.
    for (uint32_t threads : {64, 65}) {
        AllocatedProgram p;
        p.assembler.layout.As<ComputeRegLayout>().groupSize = {threads, 1, 1};
        const McValue data = p.Input(Vgpr(0));
        // The write is emitted first, and its token is the fence's source: that ties the fence to
        // the access it has to order.
        p.b.EmitInst(Fence, {}, {p.b.EmitTo(McDst::Fixed(McOperandKind::LdsToken), DsWriteB32, data, data)});
        ASSERT_TRUE(p.Assemble());
        EXPECT_EQ(WaitsOf(p.body), (threads > 64 ? Waits{{-1, 0, -1}} : Waits{}));
    }
}

TEST(Assemble, LiveMaskIsSetOnceTheEarlierExportHasLeft) {
    AllocatedProgram p(15, ShaderStage::Pixel);
    const McValue v = p.Input(Vgpr(0)), live = p.Input(Sgpr(0, 2));
    McBuilder b = McBuilder::BeforeTerminator(p.exit);
    b.EmitInst(Exp, {McDst::Fixed(McOperandKind::ColorTarget, 0)}, {v, v, v, v});
    // The fifth source is the mask of live lanes. It has to be in EXEC when this last export is
    // issued, so the assembler puts a move to EXEC right before it.
    const McInst* last = b.EmitInst(Exp, {McDst::Fixed(McOperandKind::ColorTarget, 1)}, {v, v, v, v, live});
    ASSERT_TRUE(p.Assemble());
    EXPECT_EQ(last->Prev()->GetDstKind(), McOperandKind::Exec);
    EXPECT_EQ(last->Prev()->Src(0), live);
    // The first export still reads its registers under the old EXEC, so the third counter is
    // drained before the mask changes.
    EXPECT_EQ(WaitsOf(p.exit), (Waits{{-1, -1, 0}}));
}

TEST(OperandCodes, HighHalvesAndShiftedConstants) {
    AllocatedProgram p;
    // The codes are those of the high halves, one above the low ones at 106 and 126. Source and
    // destination must give the same code.
    for (auto [kind, code] : {std::pair(McOperandKind::Vcc, 107u), {McOperandKind::Exec, 127u}}) {
        const McInst* move = p.b.EmitInst(SMovB32, {McDst::Fixed(kind)}, {p.Input(McDst::Fixed(kind)).Hi()});
        EXPECT_EQ(p.assembler.SrcOperandCode(*move, 0), code);
        EXPECT_EQ(p.assembler.SDstCode(*move, 0, 1), code);
    }
    // 1 shifted by 40 has no inline code, but it splits into the inline constant 1, code 128 + 1,
    // and the shift. 0x12345 does not split this way and falls back to a literal.
    EXPECT_EQ(p.assembler.SplitImm64(1ull << 40).code, 129u);
    EXPECT_EQ(p.assembler.SplitImm64(1ull << 40).shift, 40u);
    EXPECT_EQ(p.assembler.SplitImm64(0x12345).code, kLiteralCode);
}

// A constant is an inline code where it has one, else the literal that follows the next one-word instruction. A 64-bit
// constant takes a literal only where the opcode's value type rebuilds it from one word.
TEST(OperandCodes, ConstantsAreInlineOrTheLiteralThatFollows) {
    constexpr uint32_t kNone = 0xDEAD;  // No literal.
    // Integers from 0 to 64 have the codes 128 to 192, and -1 to -16 the codes 193 to 208, so 65
    // and -17 need a literal. A 64-bit float keeps the upper word as its literal, while a signed
    // compare rebuilds the value by sign extension from the lower word. Other 64-bit operations
    // have no such rule and fail.
    const struct {
        uint32_t generation;
        McOp op;  // Its value type decides the 64-bit literals.
        McValue constant;
        uint32_t code;
        uint32_t literal;
        bool encodable = true;
    } cases[] = {
        // clang-format off
        {15, VMovB32, 0, 128, kNone},                    {15, VMovB32, 64, 192, kNone},
        {15, VMovB32, 65, kLiteralCode, 65},             {15, VMovB32, -1, 193, kNone},
        {15, VMovB32, -16, 208, kNone},                  {15, VMovB32, -17, kLiteralCode, 0xFFFFFFEF},
        {13, VMovB32, 1.0f, 242, kNone},                 {15, VMovB32, 0x3E22F983u, 248, kNone},
        {13, VMovB32, 0x3E22F983u, kLiteralCode, 0x3E22F983},
        {15, VMovB32, McValue::Imm16(0x3C00), 242, kNone},
        {13, VMovB32, McValue::Imm16(0x3C00), kLiteralCode, 0x3C00},
        {15, VAddF64, McValue::Imm64(0x3FF0000000000000), 242, kNone},
        {15, VAddF64, McValue::Imm64(0x4008000000000000), kLiteralCode, 0x40080000},
        {14, SAddU64, McValue::Imm64(0x0000000100000000), kLiteralCode, 0, false},
        {15, SCmpselI32B64, McValue::Imm64(0xFFFFFFFFFFFFFFFE), 194, kNone},
        {15, SCmpselI32B64, McValue::Imm64(0xFFFFFFFF80000000), kLiteralCode, 0x80000000},
        {15, SAddU64, McValue::Imm64(0xFFFFFFFF80000000), kLiteralCode, 0, false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << OpInfo(c.op).mnemonic << " on " << c.generation << " of "
                                        << c.constant.bits);
        AllocatedProgram p(c.generation);
        McBlock* block = p.AddBlock();
        const McInst* inst = p.b.EmitInst(c.op, {Sgpr(0, 2)}, {c.constant});
        Arena& arena = p.compiler.GetPassArena();
        // The block is not prepared by the assembler here, so it is given its code buffer by hand
        // before it is begun.
        block->SetInfo(arena.New<McBlockCode>(arena, p.isa));
        p.assembler.BeginBlock(block);
        const uint32_t code = p.assembler.SrcOperandCode(*inst, 0);
        // Asking for the code leaves a literal pending. Encoding any one-word instruction writes
        // it out behind that instruction, so it is found at word 1.
        p.assembler.encoder.EncodeVop1(VMovB32, 0, code);
        const ArenaVector<uint32_t>& words = McBlockCode::Of(block).words;
        EXPECT_EQ(code, c.code);
        // Without a second word there was no literal, which the marker stands for.
        EXPECT_EQ(words.Size() > 1 ? words[1] : kNone, c.literal);
        EXPECT_EQ(!p.assembler.Failed(), c.encodable);
    }
}

// Registers named by a field of fewer bits than a register number must be aligned; export targets have their ranges.
TEST(OperandCodes, AlignedRegistersAndExportTargets) {
    using enum McOperandKind;
    using Rule = uint32_t (*)(McAssembler&, const McInst&);
    // None of the lambdas captures anything, so they convert to plain function pointers that the
    // table can hold and the loop can compare.
    const Rule descriptor = [](McAssembler& a, const McInst& inst) { return a.DescriptorRegCode(inst, 0); };
    const Rule base = [](McAssembler& a, const McInst& inst) { return a.SbaseCode(inst); };
    const Rule target = [](McAssembler& a, const McInst& inst) { return a.ExportTargetCode(inst); };
    // A descriptor's code is its register divided by four, a base's is its register divided by
    // two. An unaligned register still yields a code, rounded down: s5 gives 1 and s3 gives 1. The
    // failure state is therefore what tells them from s4 and s2. Colour targets count from 0,
    // positions from 12 and parameters from 32.
    const struct {
        Rule rule;
        McDst operand;  // Source 0, or for an export target destination 0.
        uint32_t code;
        bool encodable;
    } cases[] = {
        {descriptor, Sgpr(8, 4), 2, true},
        {descriptor, Sgpr(5, 4), 1, false},
        {base, Sgpr(4, 2), 2, true},
        {base, Sgpr(3, 2), 1, false},
        {target, McDst::Fixed(PositionTarget, 1, 16), 13, true},
        {target, McDst::Fixed(DepthTarget, 0, 4), 8, true},
        {target, McDst::Fixed(ColorTarget, 3, 16), 3, true},
        {target, McDst::Fixed(ParameterTarget, 5, 16), 37, true},
        {target, Vgpr(1, 4), 9, false},
    };
    for (const auto& c : cases) {
        AllocatedProgram p;
        // An export names its target as destination 0, the other rules look at source 0, so the
        // instruction is built to suit the rule.
        const bool isTarget = c.rule == target;
        const McInst* inst = isTarget ? p.b.EmitInst(Exp, {c.operand}, {p.Input(Vgpr(1))})
                                      : p.b.EmitInst(SLoadDwordx, {Sgpr(20, 2)}, {p.Input(c.operand), 0});
        SCOPED_TRACE(PrintMc(*inst));
        EXPECT_EQ(c.rule(p.assembler, *inst), c.code);
        EXPECT_EQ(!p.assembler.Failed(), c.encodable);
    }
}

TEST(HazardRing, CountsDownForTheRegistersThatWereWritten) {
    AllocatedProgram p;
    // The hazard state exists per block, so the blocks must be prepared and one begun before a
    // ring is asked for.
    PrepareBlocks(p.assembler);
    p.assembler.BeginBlock(p.body);
    const McValue written = p.Input(Sgpr(4, 4));
    // Source 0 is s6, from the middle of the written s4-s7, so the ring must match single
    // registers and not just the first of a range. Source 1, s8, lies just behind it.
    const McInst* reader = p.b.EmitInst(SAddU32, {}, {written.Dword(2), p.Input(Sgpr(8))});
    HazardRing& ring = p.assembler.Hazards().sgprToVmem;
    ring.Record(written.operand);
    EXPECT_EQ(ring.CheckSource(*reader, 0), 5u);
    EXPECT_EQ(ring.CheckSource(*reader, 1), 0u);
    // Each wait state padded also steps the ring: of the 5 needed, 1 is left after four.
    p.assembler.PadWaitStates(4);
    EXPECT_EQ(ring.CheckSource(*reader, 0), 1u);
    p.assembler.PadWaitStates(1);
    EXPECT_EQ(ring.CheckSource(*reader, 0), 0u);
}

// Where the generation interlocks the registers, the ring has no depth and asks for no wait states.
TEST(HazardRing, WithoutDepthRecordsNothing) {
    // The same write and read as above would need five states on a generation without the
    // interlock.
    AllocatedProgram p(13);
    PrepareBlocks(p.assembler);
    p.assembler.BeginBlock(p.body);
    const McValue written = p.Input(Sgpr(4));
    const McInst* reader = p.b.EmitInst(SAddU32, {}, {written, written});
    HazardRing& ring = p.assembler.Hazards().sgprToVmem;
    ring.Record(written.operand);
    EXPECT_EQ(ring.CheckSource(*reader, 0), 0u);
}

// A block begins with what any of its predecessors left pending, each write with the wait states it still needs.
TEST(HazardRing, BeginsWithWhatThePredecessorsLeftPending) {
    AllocatedProgram p;
    Arena& arena = p.compiler.GetPassArena();
    const McValue written = p.Input(Sgpr(4, 2)), other = p.Input(Sgpr(8));
    const auto ring = [&](uint32_t depth) { return HazardRing(arena, McOperandKind::ScalarReg, depth); };
    // The rings are built directly, with a chosen depth, so that merging can be tested without a
    // control flow graph.
    HazardRing left = ring(5), right = ring(5), joined = ring(5), disabled = ring(0);
    left.Record(written.operand);
    right.Record(written.operand);
    // After these two steps the write has 3 states left. The other register is recorded then, and
    // the last step leaves 2 and 4.
    right.Step();
    right.Step();
    right.Record(other.operand);
    right.Step();
    joined.MergeFrom(left);
    // The merge keeps the larger need for each register: 5 from the left against 2 from the right,
    // and 4 for the register that only the right wrote. Taking the later merge instead would lose
    // three states.
    joined.MergeFrom(right);
    EXPECT_EQ(joined.CheckOperand(written.operand), 5u);
    EXPECT_EQ(joined.CheckOperand(other.operand), 4u);
    // Four steps bring 5 down to 1, while 4 reaches 0 and stays there.
    for (uint32_t i = 0; i < 4; ++i) {
        joined.Step();
    }
    EXPECT_EQ(joined.CheckOperand(written.operand), 1u);
    EXPECT_EQ(joined.CheckOperand(other.operand), 0u);
    disabled.Record(written.operand);
    EXPECT_EQ(disabled.CheckOperand(written.operand), 0u);
}

// The target and done bit of each export the assembled code holds, in order.
std::vector<std::pair<uint32_t, bool>> ExportsOf(AllocatedProgram& p) {
    std::vector<std::pair<uint32_t, bool>> exports;
    // Goes through the code one decoded instruction at a time, since an export takes more than one
    // word and its second word must not be decoded as an instruction.
    for (uint32_t at = 0; at < p.Code().size();) {
        const sim::DecodedInst inst = *sim::Decode(p.isa.Generation(), p.Code().subspan(at)).inst;
        if (inst.op == Exp) {
            exports.emplace_back(inst.exp.target, inst.exp.done);
        }
        at += inst.wordCount;
    }
    return exports;
}

// The depth export is done at the end of the program, unless a colour export after it ends the program itself.
TEST(Exports, DepthIsDoneUnlessAColourExportEndsTheProgram) {
    for (bool colourAfter : {false, true}) {
        AllocatedProgram p(15, ShaderStage::Pixel);
        // The layout has to say that depth is exported; the export instruction emitted below does
        // not set this.
        p.assembler.layout.As<PixelRegLayout>().depthControl.exportsDepth = true;
        const McValue value = p.Input(Vgpr(1));
        const McDst depth = McDst::Fixed(McOperandKind::DepthTarget, 0, 16);
        p.b.EmitAs<McExportInst>(Exp, {depth}, {value, value, value, value})->channelMask = 1;
        if (colourAfter) {
            auto* colour = p.b.EmitAs<McExportInst>(Exp, {McDst::Fixed(McOperandKind::ColorTarget, 0, 16)},
                                                    {value, value, value, value});
            colour->channelMask = 1;
            colour->format = ColourExportFormat::Red32;
        }
        ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
        const std::vector<std::pair<uint32_t, bool>> exports = ExportsOf(p);
        using Exports = std::vector<std::pair<uint32_t, bool>>;
        // One export carries the done bit in either case. With a colour export last, the bit moves
        // to it and the depth export goes without.
        const Exports expected = colourAfter ? Exports{{kDepthExportTarget, false}, {kColourExportTarget, true}}
                                             : Exports{{kDepthExportTarget, true}};
        EXPECT_EQ(exports, expected);
    }
}

// Of several position exports only the last is done, even where a parameter export follows it.
TEST(Exports, OnlyTheLastPositionExportIsDone) {
    AllocatedProgram p(15, ShaderStage::Vertex);
    const McValue value = p.Input(Vgpr(1));
    // Both positions are emitted alike, so the done bit on the second one is the assembler's
    // choice and not the test's.
    for (uint32_t position : {0u, 1u}) {
        p.b.EmitAs<McExportInst>(Exp, {McDst::Fixed(McOperandKind::PositionTarget, position, 16)},
                                 {value, value, value, value})
            ->channelMask = 0xF;
    }
    p.b.EmitAs<McExportInst>(Exp, {McDst::Fixed(McOperandKind::ParameterTarget, 0, 16)}, {value, value, value, value})
        ->channelMask = 0xF;
    ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
    const std::vector<std::pair<uint32_t, bool>> exports = ExportsOf(p);
    // The parameter export comes last in the code but does not take the done bit from the last
    // position.
    EXPECT_EQ(exports,
              (std::vector<std::pair<uint32_t, bool>>{
                  {kPositionExportTarget, false}, {kPositionExportTarget + 1, true}, {kParamExportTarget, false}}));
}

TEST(Exports, AreGatheredBehindTheirConversions) {
    AllocatedProgram p(15, ShaderStage::Pixel);
    p.compiler.SetEnabledFlag(Option::ScheduleExports);
    auto& layout = p.assembler.layout.As<PixelRegLayout>();
    constexpr uint32_t kExp = 0xC4000000, kDone = 0x800;
    for (uint32_t target : {0, 1}) {
        // A sequence has six words: four that stand for the conversion and two for the export. All
        // variants of a target are the same, so the result does not depend on which one is written
        // into the code.
        layout.colourPatches.targets[target].variants.fill({target, target, target, target, kExp, target});
        // The sequences lie back to back at words 1 and 7 of the body, and that is what allows
        // them to be rearranged.
        p.assembler.exports.colours[target] = {p.body, 1 + 6 * target};
    }
    p.assembler.exports.lastColourTarget = 1;
    // Reserves 13 words: word 0, which is left alone, and the twelve that the two sequences fill.
    p.b.EmitInst(SSleep, {}, {13});
    ASSERT_TRUE(p.Assemble());
    // Both conversions now come first and both exports after them, the last one with the done bit
    // added.
    EXPECT_EQ(std::vector(&p.Code()[1], &p.Code()[13]),
              (std::vector<uint32_t>{0, 0, 0, 0, 1, 1, 1, 1, kExp, 0, kExp | kDone, 1}));
    // Each target is now patched in two places. The four conversion words of target 1 are at word
    // 5, its export at 11, behind the eight conversion words and the two export words of target 0.
    EXPECT_EQ(layout.colourPatches.variantWords, 4u);
    EXPECT_EQ(layout.colourPatches.targets[1].codeWord, 5);
    EXPECT_EQ(layout.secondColourPatches.targets[1].codeWord, 11);
}

TEST(Exports, StayWhereTheyAreUnlessSeveralLieBackToBackInOneBlock) {
    struct Case {
        uint32_t targets;
        uint32_t gap;  // Between the sequences.
        bool secondInOtherBlock;
    };
    // One target has nothing to be gathered with, a gap of one word separates two sequences, and a
    // block boundary lies between the last two. Any of these keeps the sequences whole.
    for (const Case& c : {Case{1, 0, false}, {2, 1, false}, {2, 0, true}}) {
        AllocatedProgram p(15, ShaderStage::Pixel);
        p.compiler.SetEnabledFlag(Option::ScheduleExports);
        auto& layout = p.assembler.layout.As<PixelRegLayout>();
        // Each block gets 20 words, room enough for two sequences of six, a gap and the word
        // before them.
        p.b.EmitInst(SSleep, {}, {20});
        McBlock* other = p.AddBlock();
        p.b.EmitInst(SSleep, {}, {20});
        for (uint32_t target = 0; target < c.targets; ++target) {
            layout.colourPatches.targets[target].variants.fill({0, 0, 0, 0, 0xC4000000, 0});
            const bool inOther = target == 1 && c.secondInOtherBlock;
            p.assembler.exports.colours[target] = {inOther ? other : p.body, inOther ? 1 : 1 + (6 + c.gap) * target};
        }
        p.assembler.exports.lastColourTarget = c.targets - 1;
        ASSERT_TRUE(p.Assemble());
        // Six words means that conversion and export are still patched as one piece, so the second
        // set of patches stays empty.
        EXPECT_EQ(layout.colourPatches.variantWords, 6u) << c.targets << " " << c.gap;
        EXPECT_EQ(layout.secondColourPatches.variantWords, 0u);
        // The patch position counts from the start of the program: word 1 of the second block is
        // 20 + 1 = 21. In the body the second target with a gap of one is at 1 + 7 = 8.
        EXPECT_EQ(layout.colourPatches.targets[c.targets - 1].codeWord,
                  c.secondInOtherBlock ? 21 : 1 + (6 + c.gap) * (c.targets - 1));
    }
}

}  // namespace
}  // namespace yub::test
