/*
 * Checks the control flow graph and the tables kept with it: block orders and weights, teardown,
 * the shape set, input attribute slots, scratch buffer numbers, the root set and the record of
 * resource reads. The block tests start from a ValueProgram with an entry, a body and an exit,
 * then place and link further blocks before they ask for an order. Weights are computed before a
 * weight order is built, and the kept order is lost when the block list changes. The expected
 * lists fix ties as well as ranks, so the sequence in which blocks are placed matters.
 */
#include <vector>

#include "compiler/include/compile_output.h"
#include "compiler/ir/structured_blocks.h"
#include "tests/compiler/ir/value_fixture.h"

namespace yub::sc {
namespace {

using Blocks = std::vector<ScBlock*>;

Blocks ToVector(ScCfg::BlockOrder order) {
    return {order.begin(), order.end()};
}

TEST(Cfg, OrdersAndWeightsFollowTheGraph) {
    ValueProgram p;
    ScCfg& cfg = p.cfg;
    ScBlock *entry = cfg.entryBlock, *exit = cfg.exitBlock;
    EXPECT_EQ(ToVector(cfg.GetReverseDfsPreorder()), (Blocks{exit, p.body, entry}));

    ScIfHeader* header = ScIfHeader::Create(ScInst::Create(IrOp::Mov, &p.compiler), nullptr, nullptr, &p.compiler);
    p.Place(header);
    ScBlock* thenArm = p.Place(header->thenArm);
    ScBlock* elseArm = p.NewBlock();
    ScBlock* footer = p.Place(header->footer);
    ScBlock* unreachable = p.NewBlock();
    p.body->RedirectSucc(exit, header);
    // The edge from the header to its then arm is not in this table, yet the expected preorder
    // runs through it: it exists before the loop adds the others.
    for (auto [from, to] : {std::pair<ScBlock*, ScBlock*>{header, elseArm},
                            {thenArm, footer},
                            {elseArm, footer},
                            {footer, exit},
                            {unreachable, exit}}) {
        ScBlock::AddEdge(from, to);
    }

    // The walk finishes the then arm down to the exit before it turns to the else arm, whose
    // footer is already visited by then. The unreachable block has an edge to the exit but none
    // into it, so it appears in neither walk.
    EXPECT_EQ(ToVector(cfg.GetDfsPreorder()), (Blocks{entry, p.body, header, thenArm, footer, exit, elseArm}));
    EXPECT_EQ(ToVector(cfg.GetDfsPostorder()), (Blocks{exit, footer, thenArm, elseArm, header, p.body, entry}));
    // This order is the forward preorder read backwards, not a walk from the exit along
    // predecessors. The else arm was reached last, so it comes first here.
    EXPECT_EQ(cfg.GetReverseDfsPreorder().front(), elseArm);
    cfg.ComputeBlockWeights();
    // Both arms rank below the entry while the footer does not, so the weight lost at the header
    // is regained past the IF. The unreachable block was made after both arms and would precede
    // them on a tie; it comes last because it weighs less.
    EXPECT_EQ(ToVector(cfg.BuildWeightOrder()),
              (Blocks{exit, footer, header, p.body, entry, elseArm, thenArm, unreachable}));
    EXPECT_EQ(ToVector(cfg.WeightOrder()), ToVector(cfg.BuildWeightOrder()));
    unreachable->Unlink();
    // Eight blocks were listed: entry, body, header, two arms, footer, exit and the unreachable
    // one, which is now gone.
    EXPECT_EQ(cfg.CountBlocks(), 7);
    EXPECT_TRUE(cfg.WeightOrder().empty()) << "a change of the list drops the weight order";
}

// Blocks appended one after another between the body and the exit, each the only successor of the one before.
struct BlockChain {
    explicit BlockChain(ValueProgram& program) : p(program), last(program.body) {}

    // Turns last -> exit into last -> block -> exit. The last block must therefore still lead to
    // the exit, which holds for the body at the start and for each block added here.
    ScBlock* Add(ScBlock* block, int32_t nestLevel = 0) {
        p.Place(block);
        block->nestLevel = nestLevel;
        last->RedirectSucc(p.cfg.exitBlock, block);
        ScBlock::AddEdge(block, p.cfg.exitBlock);
        return last = block;
    }
    ScBlock* AddIfHeader() {
        // The arms and the footer of this header are not placed or linked into the chain, so the
        // chain passes no footer that would give the weight back.
        return Add(ScIfHeader::Create(ScInst::Create(IrOp::Mov, &p.compiler), nullptr, nullptr, &p.compiler));
    }

    ValueProgram& p;
    ScBlock* last;
};

// Each loop level adds 2 up to the cap of 24, and each IF header takes 1 away down to 0. The weight order puts the
// heaviest first and, among equal weights, the later block of the list.
TEST(Cfg, WeightsFollowLoopDepthAndIfNestingWithinTheirBounds) {
    {
        ValueProgram p;
        BlockChain chain(p);
        std::vector<ScBlock*> levels;
        for (int32_t level = 1; level <= 12; ++level) {
            levels.push_back(chain.Add(p.NewBlock(), level));
        }
        // Starting from 4 at the body, level 1 weighs 6, level 2 weighs 8 and level 10 weighs 4 +
        // 2 * 10 = 24. Level 11 would be 26 and is the first one that the cap holds.
        p.cfg.ComputeBlockWeights();
        EXPECT_EQ(p.body->weight, 4);
        EXPECT_EQ(levels[1]->weight, 8) << "two loop levels below the entry";
        EXPECT_EQ(levels[9]->weight, 24);
        EXPECT_EQ(levels[10]->weight, ScCfg::kMaxBlockWeight) << "26 is held at the cap";
        EXPECT_EQ(p.cfg.exitBlock->weight, 24) << "leaving a loop keeps the weight";
        const ScCfg::BlockOrder order = p.cfg.BuildWeightOrder();
        // Levels 10 to 12 and the exit all weigh 24, and the exit wins the tie as the last of the
        // list. The entry ties with the body at 4 and loses, being the first.
        EXPECT_EQ(order.front(), p.cfg.exitBlock);
        EXPECT_EQ(order.back(), p.cfg.entryBlock);
    }
    {
        ValueProgram p;
        BlockChain chain(p);
        std::vector<ScBlock*> headers;
        for (int i = 0; i < 5; ++i) {
            headers.push_back(chain.AddIfHeader());
        }
        ScBlock* after = chain.Add(p.NewBlock());
        p.cfg.ComputeBlockWeights();
        std::vector<int32_t> weights;
        for (ScBlock* header : headers) {
            weights.push_back(header->weight);
        }
        // A header has the weight from before its own deduction, so the first one still weighs 4
        // like the body.
        EXPECT_EQ(weights, (std::vector<int32_t>{4, 3, 2, 1, 0}));
        EXPECT_EQ(after->weight, 0) << "the successor of a header of weight 0";
        // The ties show in two groups: headers[0], body and entry at 4, then exit, after and
        // headers[4] at 0, each from the end of the list to its start.
        EXPECT_EQ(ToVector(p.cfg.BuildWeightOrder()),
                  (Blocks{headers[0], p.body, p.cfg.entryBlock, headers[1], headers[2], headers[3], p.cfg.exitBlock,
                          after, headers[4]}));
    }
}

TEST(Cfg, DestroyEmptiesTheListTheBlocksAndTheValues) {
    ValueProgram p;
    ScCfg& cfg = p.cfg;
    p.BoundMove({OperandKind::Temp, 2});
    ScBlock* body = p.body;
    // These two checks make sure that there is something to destroy, or the expectations after the
    // call would hold for an empty program too.
    ASSERT_FALSE(body->IsEmpty());
    ASSERT_NE(cfg.valueTable->Find(OperandKind::Temp, 1), nullptr);
    cfg.Destroy();
    EXPECT_EQ(cfg.CountBlocks(), 0);
    EXPECT_EQ(cfg.FirstBlock(), nullptr);
    EXPECT_TRUE(body->IsEmpty());
    EXPECT_EQ(body->next, nullptr);
    EXPECT_EQ(cfg.valueTable->Find(OperandKind::Temp, 1), nullptr);
}

// The value table learns at the set-up whether the program is a vertex shader.
TEST(Cfg, TheValueTableKnowsAVertexShader) {
    for (const ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Pixel, ShaderStage::Compute}) {
        test::RunningCompile compile(15, stage);
        ScCfg& cfg = compile.compiler.GetCfg();
        cfg.Initialize();
        EXPECT_EQ(cfg.valueTable->stageZero, stage == ShaderStage::Vertex) << ToUnderlying(stage);
    }
}

TEST(Cfg, BlocksOfTheSameShapeMeetInTheShapeSet) {
    ValueProgram p;
    ScCfg& cfg = p.cfg;
    ScBlock* first = p.body;
    p.Move();
    ScBlock* second = p.NewBlock();
    // Moves go into the block that `p.body` names, so reassigning it directs the next move into
    // the new block.
    p.body = second;
    p.Move();
    ScBlock* other = p.NewBlock();
    p.body = other;
    p.Move({OperandKind::Temp, 2}, "xy");
    cfg.blockShapeSet.Insert(first);
    // The lookup with the second block returns the first one, the member that was inserted. The
    // third block differs in register and mask, and the exit holds no move at all.
    EXPECT_EQ(cfg.blockShapeSet.Find(second), first);
    EXPECT_FALSE(cfg.blockShapeSet.Contains(other));
    EXPECT_FALSE(cfg.blockShapeSet.Contains(cfg.exitBlock));
}

TEST(Cfg, InputAttributeIndicesFollowTheFirstWrittenChannel) {
    using enum OperandKind;
    struct Case {
        InputAttrMode mode;
        OperandKind kind;
        WriteMask mask;
        uint16_t code;
        Semantic semantic;
        int32_t slot;
    };
    // The sums are slots 2 + 2 * 25 = 52 and 3 + 2 * 23 = 49. By register type, the same semantic
    // and code give 10, 3 or 2 according to the operand kind.
    const Case cases[] = {
        {InputAttrMode::BySemantic, Varying, "yz", 0x25, Semantic::Position, 2},
        {InputAttrMode::BySemantic, Varying, "y", 0x21, Semantic::Position, 2 + 2 * (5 + 7 + 13)},
        {InputAttrMode::BySemantic, Varying, "x", 0x30, Semantic::Position, 3 + 2 * (3 + 7 + 13)},
        {InputAttrMode::ByRegisterType, Fog, "x", 3, Semantic::PointSize, 10},
        {InputAttrMode::ByRegisterType, TexCoord, "x", 3, Semantic::PointSize, 3},
        {InputAttrMode::ByRegisterType, Varying, "w", 3, Semantic::PointSize, 2},
        {InputAttrMode::ByNumber, Varying, "zw", 7, Semantic::PointSize, 7},
        {InputAttrMode::ByNumber, Varying, kWriteNone, 7, Semantic::PointSize, 0},
    };
    for (const Case& c : cases) {
        ValueProgram p;
        p.cfg.io.inputAttrMode = c.mode;
        ScInst* output = p.Move({c.kind, 1}, c.mask);
        // Only written channels get a tag. With kWriteNone the loop does nothing, and the slot is
        // 0 although the case has code 7.
        for (int channel : c.mask.Written()) {
            output->SetChannelTag(channel, c.semantic, c.code);
        }
        EXPECT_EQ(p.cfg.InputAttributeIndex(*output), c.slot) << c.code;
    }
}

// Buffers lie in memory in the order of their numbers, and a freed number is taken again first.
TEST(Cfg, ScratchBuffersReuseFreedNumbersAndLieInNumberOrder) {
    ValueProgram p;
    ScratchBuffers& buffers = p.cfg.scratchBuffers;
    EXPECT_EQ(buffers.AllocScratchBuffer(), 0);
    EXPECT_EQ(buffers.AllocScratchBuffer(), 1);
    buffers.At(0).size = 4;
    buffers.At(1).size = 6;
    constexpr uint32_t kFar = 40;
    buffers.ReserveScratchBuffer(kFar);
    buffers.At(kFar).size = 1;
    // The bound is exclusive: below 40 lie 4 + 6 = 10, and only a bound of 41 takes in the 1 of
    // buffer 40 itself.
    EXPECT_EQ(buffers.ScratchSizeBelow(kFar), 10);
    EXPECT_EQ(buffers.ScratchSizeBelow(kFar + 1), 11);
    buffers.FreeScratchBuffer(0);
    EXPECT_EQ(buffers.ScratchSizeBelow(kFar), 6);
    EXPECT_EQ(buffers.AllocScratchBuffer(), 0);
    // A number taken again starts with size 0, not with the 4 of its former use.
    EXPECT_EQ(buffers.Get(0).size, 0);
    // Reserving number 40 does not move the search forward: the lowest unused number is 2.
    EXPECT_EQ(buffers.AllocScratchBuffer(), 2);
    EXPECT_TRUE(buffers.Get(1).used && buffers.Get(kFar).used);
}

TEST(Cfg, RootSetHoldsAnInstructionOnce) {
    ValueProgram p;
    ScInst* older = p.Move();
    ScInst* newer = p.Move();
    for (ScInst* inst : {newer, older, newer, older}) {
        p.cfg.WorkSetInsert(inst);
    }
    EXPECT_EQ(p.cfg.rootSet.Size(), 2u);
    // Removal takes away both the membership and the Root flag, and touches no other member.
    p.cfg.WorkSetRemove(newer);
    EXPECT_FALSE(newer->IsRoot() || p.cfg.rootSet.Contains(newer));
    EXPECT_TRUE(older->IsRoot());
    // Removing what the set does not hold leaves the instruction's flags alone.
    newer->SetFlag(InstFlag::Root);
    p.cfg.WorkSetRemove(newer);
    EXPECT_TRUE(newer->IsRoot());
}

// A read counts its slot, the channels that it fills and the sampler that it reads with. A load at a texel and level
// reads with no sampler, and a slot past the tables is recorded nowhere.
TEST(Cfg, ResourceReadsAreRecordedBySlotChannelAndSampler) {
    ValueProgram p(ShaderStage::Pixel);
    const auto read = [&](IrOp opcode, int32_t slot, WriteMask mask) {
        ScInst* inst = ScInst::Create(opcode, &p.compiler);
        inst->EditPayload().resource.number = slot;
        // Each read names sampler 3, the loads included, so the missing bit for slot 6 below shows
        // that the opcode decides whether the sampler counts.
        inst->EditPayload().resource.sampler = ScSamplerState{.samplerNumber = 3};
        inst->writeMask = mask;
        p.cfg.RecordResourceUse(inst);
    };
    read(IrOp::Sample, 5, "xz");
    read(IrOp::ImageLoadMip, 6, "y");
    read(IrOp::ImageLoadMip, 6, "w");
    read(IrOp::Sample, 256, kWriteAll);

    const ScUsage& usage = p.compiler.Usage();
    EXPECT_EQ(usage.resourceReadCounts[5], 1u);
    EXPECT_EQ(usage.resourceReadCounts[6], 2u);
    EXPECT_TRUE(usage.resourcesBySampler[3].Test(5));
    EXPECT_FALSE(usage.resourcesBySampler[3].Test(6));
    // The two loads of slot 6 write y and w in turn, and the table keeps the union of both.
    for (int c : kAllChannels) {
        EXPECT_EQ(usage.resourcesByChannel[c].Test(5), c == kChannelX || c == kChannelZ) << c;
        EXPECT_EQ(usage.resourcesByChannel[c].Test(6), c == kChannelY || c == kChannelW) << c;
    }
}

}  // namespace
}  // namespace yub::sc
