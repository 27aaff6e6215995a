#include "compiler/passes/stage_exports.h"

#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/ir/value_fixture.h"

namespace yub::sc {
namespace {

std::vector<WriteMask> ExportMasks(const ScCfg& cfg) {
    std::vector<WriteMask> masks;
    for (const ScInst* inst : cfg.exitBlock->Insts()) {
        if (inst->HasOpFlag(OpFlag::Export)) {
            masks.push_back(inst->writeMask);
        }
    }
    return masks;
}

TEST(StageExports, APositionGetsTheChannelsThatItLacks) {
    ValueProgram p(ShaderStage::Vertex);
    EXPECT_EQ(p.compiler.RunGuarded([&] { CompletePositionExport(nullptr, p.cfg); }),
              ScStatus::MissingProgramOrPosition);

    const ScInst* write = p.BoundMove({OperandKind::PositionExport, 0}, "xy");
    CompletePositionExport(p.cfg.exports.positionExportInst, p.cfg);
    const ScInst* fill = p.cfg.exitBlock->FirstInst();
    EXPECT_EQ(fill->GetDst(), write->GetDst());
    EXPECT_EQ(fill->writeMask, WriteMask("zw"));
    EXPECT_EQ(std::bit_cast<float>(test::IrMachine(p.cfg).Source(*fill, 1, kChannelW)), 1.0f);
    EXPECT_EQ(ExportMasks(p.cfg), std::vector{kWriteAll});
}

}  // namespace
}  // namespace yub::sc
