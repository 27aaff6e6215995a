#include "compiler/ir/opcodes/op_info.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

class OpInfoTest : public testing::Test {
protected:
    ScInst& Make(IrOp op) { return *ScInst::Create(op, &compile.compiler); }

    test::RunningCompile compile;
};

TEST_F(OpInfoTest, EachOpcodeHasOneDescriptor) {
    for (uint32_t n = 0; n < kIrOpCount; ++n) {
        const auto op = static_cast<IrOp>(n);
        if (const ScOpInfo* info = compile.compiler.GetOpInfo(op)) {
            EXPECT_EQ(info->Opcode(), op);
            EXPECT_EQ(Make(op).opInfo, info);
            EXPECT_EQ(info->ClassFlag19(), op == IrOp::ExclusiveMovF32 || op == IrOp::Reserved103) << n;
        }
    }
    EXPECT_EQ(compile.compiler.GetOpInfo(IrOp::LoopEnd), nullptr);
}

TEST_F(OpInfoTest, SourceLayouts) {
    const struct {
        IrOp op;
        int sources;
        int resource;
        int sampler;
    } cases[] = {
        {IrOp::MadF32, 3, -1, -1},
        {IrOp::SampleOffsetIndexed, 4, 3, 4},
        {IrOp::SampleCmpGradOffsetIndexed, 7, 6, 7},
        {IrOp::ImageLoadMipIndexed, 2, 2, -1},
        {IrOp::SampleGradSlice, 4, -1, -1},
        {IrOp::BufferInfo, 0, -1, -1},
        {IrOp::BufferLoadRawIndexed, 2, 2, -1},
        {IrOp::GdsCompareStore, 3, -1, -1},
        {IrOp::UavStore, 2, -1, -1},
    };
    for (const auto& [op, sources, resource, sampler] : cases) {
        SCOPED_TRACE(NameOf(op));
        const ScInst& inst = Make(op);
        EXPECT_EQ(inst.srcCount, sources);
        EXPECT_EQ(inst.NumSrcs(), sources);
        EXPECT_EQ(inst.opInfo->ResourceSrcIndex(inst), resource);
        EXPECT_EQ(inst.opInfo->SamplerSrcIndex(inst), sampler);
    }

    ScInst& store = Make(IrOp::UavStore);
    store.SetResourceFlag(ResourceFlag::Indexed);
    EXPECT_EQ(store.NumSrcs(), 3);
    EXPECT_EQ(store.opInfo->ResourceSrcIndex(store), 3);
}

TEST_F(OpInfoTest, BufferLoadsAreListedInTheOrderTheyAreMade) {
    const ScInst* loads[] = {&Make(IrOp::BufferLoadFormat), &Make(IrOp::BufferInfo), &Make(IrOp::LoadStageInput)};
    Make(IrOp::UavLoad);
    Make(IrOp::LoadConstant);
    const auto& listed = compile.compiler.GetCfg().bufferLoadInsts;
    EXPECT_TRUE(std::ranges::equal(listed, loads));
}

TEST_F(OpInfoTest, CategoryFollowsTheTarget) {
    EXPECT_EQ(Make(IrOp::RcpF32).opInfo->GetCategory(), OpCategory::OneChannel);
    EXPECT_EQ(Make(IrOp::Shl).opInfo->GetCategory(), OpCategory::PerChannel);
    EXPECT_EQ(Make(IrOp::DerivX).opInfo->GetCategory(), OpCategory::Image);
    EXPECT_TRUE(Make(IrOp::LoadIndexed).HasOpFlag(OpFlag::ExtendedLoad));
}

TEST(OpInfo, SideEffectsEnterTheRootSetExceptForGeometryOutputs) {
    for (ShaderStage stage : {ShaderStage::Pixel, ShaderStage::Geometry}) {
        test::RunningCompile compile(15, stage);
        const auto entersRootSet = [&](IrOp op) {
            const auto& roots = compile.compiler.GetCfg().rootSet;
            const auto before = roots.Size();
            ScInst::Create(op, &compile.compiler);
            return roots.Size() == before + 1;
        };
        EXPECT_TRUE(entersRootSet(IrOp::Fence));
        EXPECT_TRUE(entersRootSet(IrOp::UavAtomic));
        EXPECT_FALSE(entersRootSet(IrOp::UavLoad));
        EXPECT_EQ(entersRootSet(IrOp::Export), stage != ShaderStage::Geometry);
        EXPECT_EQ(entersRootSet(IrOp::StoreGeometryOutput), stage != ShaderStage::Geometry);
    }
}

}  // namespace
}  // namespace yub::sc
