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
    unreachable->Unlink();
    EXPECT_EQ(cfg.CountBlocks(), 7);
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
