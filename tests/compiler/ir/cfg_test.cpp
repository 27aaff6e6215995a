#include <vector>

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
    for (auto [from, to] : {std::pair<ScBlock*, ScBlock*>{header, elseArm},
                            {thenArm, footer},
                            {elseArm, footer},
                            {footer, exit},
                            {unreachable, exit}}) {
        ScBlock::AddEdge(from, to);
    }

    EXPECT_EQ(ToVector(cfg.GetDfsPreorder()), (Blocks{entry, p.body, header, thenArm, footer, exit, elseArm}));
    EXPECT_EQ(ToVector(cfg.GetDfsPostorder()), (Blocks{exit, footer, thenArm, elseArm, header, p.body, entry}));
    EXPECT_EQ(cfg.GetReverseDfsPreorder().front(), elseArm);
    cfg.ComputeBlockWeights();
    EXPECT_EQ(ToVector(cfg.BuildWeightOrder()),
              (Blocks{exit, footer, header, p.body, entry, elseArm, thenArm, unreachable}));
    EXPECT_EQ(ToVector(cfg.WeightOrder()), ToVector(cfg.BuildWeightOrder()));
    unreachable->Unlink();
    EXPECT_EQ(cfg.CountBlocks(), 7);
    EXPECT_TRUE(cfg.WeightOrder().empty()) << "a change of the list drops the weight order";
}

TEST(Cfg, DestroyEmptiesTheListTheBlocksAndTheValues) {
    ValueProgram p;
    ScCfg& cfg = p.cfg;
    p.BoundMove({OperandKind::Temp, 2});
    ScBlock* body = p.body;
    ASSERT_FALSE(body->IsEmpty());
    ASSERT_NE(cfg.valueTable->Find(OperandKind::Temp, 1), nullptr);
    cfg.Destroy();
    EXPECT_EQ(cfg.CountBlocks(), 0);
    EXPECT_EQ(cfg.FirstBlock(), nullptr);
    EXPECT_TRUE(body->IsEmpty());
    EXPECT_EQ(body->next, nullptr);
    EXPECT_EQ(cfg.valueTable->Find(OperandKind::Temp, 1), nullptr);
}

TEST(Cfg, BlocksOfTheSameShapeMeetInTheShapeSet) {
    ValueProgram p;
    ScCfg& cfg = p.cfg;
    ScBlock* first = p.body;
    p.Move();
    ScBlock* second = p.NewBlock();
    p.body = second;
    p.Move();
    ScBlock* other = p.NewBlock();
    p.body = other;
    p.Move({OperandKind::Temp, 2}, "xy");
    cfg.blockShapeSet.Insert(first);
    EXPECT_EQ(cfg.blockShapeSet.Find(second), first);
    EXPECT_FALSE(cfg.blockShapeSet.Contains(other));
    EXPECT_FALSE(cfg.blockShapeSet.Contains(cfg.exitBlock));
}

TEST(Cfg, OutputSlotsFollowTheFirstWrittenChannel) {
    using enum OperandKind;
    struct Case {
        InputAttrMode mode;
        OperandKind kind;
        WriteMask mask;
        uint16_t code;
        Semantic semantic;
        int32_t slot;
    };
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
        for (int channel : c.mask.Written()) {
            output->SetChannelTag(channel, c.semantic, c.code);
        }
        EXPECT_EQ(p.cfg.OutputSlotIndex(*output), c.slot) << c.code;
    }
}

TEST(Cfg, RootSetHoldsAnInstructionOnce) {
    ValueProgram p;
    ScInst* older = p.Move();
    ScInst* newer = p.Move();
    for (ScInst* inst : {newer, older, newer, older}) {
        p.cfg.WorkSetInsert(inst);
    }
    EXPECT_EQ(p.cfg.rootSet.Size(), 2u);
    p.cfg.WorkSetRemove(newer);
    EXPECT_FALSE(newer->IsRoot() || p.cfg.rootSet.Contains(newer));
    EXPECT_TRUE(older->IsRoot());
}

}  // namespace
}  // namespace yub::sc
