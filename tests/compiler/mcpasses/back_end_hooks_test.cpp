// The steps of the back end that differ by generation: generations 14 and 15 can compile a vertex shader of a dispatch
// draw as a function that returns its position to a caller.

#include <gtest/gtest.h>

#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcpasses/back_end_hooks.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using Kind = McOperandKind;

// A vertex program with dispatch draw both supported and enabled. The flags are set in the
// constructor, so they are in place before the compiler is handed to BackEndHooks::Create.
struct DispatchDrawVertexShader : McProgram {
    explicit DispatchDrawVertexShader(uint32_t generation) : McProgram(generation, ShaderStage::Vertex) {
        compiler.SetSupportedFlag(Option::DispatchDraw);
        compiler.SetEnabledFlag(Option::DispatchDraw);
    }
};

TEST(BackEndHooks, OnlyGenerations14And15ReturnToACallerAndTheOthersKeepTheDefaults) {
    for (uint32_t generation : {13u, 14u, 15u, 16u}) {
        DispatchDrawVertexShader p(generation);
        const bool returns = generation == 14 || generation == 15;
        ShaderRegLayout& layout = p.compiler.GetLayout();
        // Registers 0 to 4 are then in use and the next free one, 5, is odd. A 64-bit address
        // needs an even first register, so it takes 6 and 7, and the count rises from 5 to 8.
        layout.RaiseScalarRegisters(5);
        // Kept to show that the generations without a return leave the end of the body as it was.
        McInst* exitLast = p.b.Move(0).Def();
        BackEndHooks& hooks = *BackEndHooks::Create(p.compiler);

        EXPECT_EQ(hooks.ExtraReturnDwordsA(), returns ? 4u : 0u) << generation;
        EXPECT_EQ(hooks.ExtraReturnDwordsB(), returns ? 2u : 0u) << generation;
        EXPECT_FALSE(hooks.WantsLayoutUpdate()) << generation;
        // The result tells whether exports were changed. This program has none, so it is false
        // even for the generations whose exit block ends in the jump.
        EXPECT_FALSE(hooks.PrepareFunction()) << "no export changed, " << generation;
        if (!returns) {
            EXPECT_TRUE(p.exit->Empty()) << generation;
            EXPECT_EQ(p.body->LastInst(), exitLast);
            EXPECT_EQ(layout.TotalScalarRegisters(), 5u);
            continue;
        }
        // The return address comes in the first free pair; the count of scalar registers covers it.
        const McInst* jump = p.exit->LastInst();
        ASSERT_TRUE(jump && jump->Is(McOp::SSetpcB64)) << generation;
        EXPECT_TRUE(p.func.IsMarked(jump));
        // The jump takes its target from an operand that the entry block defines as an input of
        // the shader, not from a computed value.
        const McInst* address = jump->SrcDef(0);
        ASSERT_TRUE(address && address->Is(McOp::InitOpnd));
        EXPECT_EQ(address->Block(), p.entry);
        EXPECT_EQ(address->GetDstKind(), Kind::ScalarReg);
        EXPECT_EQ(address->GetDst()->number, 6);
        EXPECT_EQ(address->GetDst()->size, 8u);
        EXPECT_EQ(layout.registerReport.returnAddressRegister, 6u);
        EXPECT_EQ(layout.TotalScalarRegisters(), 8u);
    }
}

TEST(BackEndHooks, APositionExportBecomesTheReturnedValuesAndParameterExportsGo) {
    DispatchDrawVertexShader p(14);
    const McValue x = p.Input(), y = p.Input(), z = p.Input(), w = p.Input();
    McInst* position = p.b.EmitInst(McOp::Exp, {McDst::Fixed(Kind::PositionTarget, 0, 16)}, {x, y, z, w});
    McInst* parameter = p.b.EmitInst(McOp::Exp, {McDst::Fixed(Kind::ParameterTarget, 0, 16)}, {x, y, z, w});
    // Both exports are marked here, so that the cleared marks checked below can only come from the
    // hooks.
    p.func.MarkInst(position);
    p.func.MarkInst(parameter);

    EXPECT_TRUE(BackEndHooks::Create(p.compiler)->PrepareFunction());
    EXPECT_FALSE(p.func.IsMarked(position));
    EXPECT_FALSE(p.func.IsMarked(parameter));
    EXPECT_EQ(position->Block(), p.body) << "the exports stay where they are";
    EXPECT_EQ(parameter->Block(), p.body);

    // The values to return stand right before the jump that ends the exit block.
    const McInst* values = p.exit->LastInst()->Prev();
    ASSERT_TRUE(values && values->Is(McOp::RetValues));
    EXPECT_TRUE(p.func.IsMarked(values));
    ASSERT_EQ(values->NumSrcs(), 4u);
    const McFuncSignature& signature = *p.func.MainRoutine()->signature;
    ASSERT_EQ(signature.rets.Size(), 4u);
    // Component i of the position goes to the i-th return register as a value of 4 bytes: x to the
    // first, w to the one 3 above it.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(values->GetSrc(i), position->GetSrc(i));
        EXPECT_EQ(signature.rets[i]->place, McValuePlace::VectorRegisters);
        EXPECT_EQ(signature.rets[i]->firstReg, McIsa::FirstReturnVgpr() + i);
        EXPECT_EQ(signature.rets[i]->byteSize, 4u);
    }
    const ScRegisterReport& report = p.compiler.GetLayout().registerReport;
    EXPECT_EQ(report.vectorReturnBase, McIsa::FirstReturnVgpr());
    EXPECT_EQ(report.scalarReturnBase, McIsa::FirstReturnVgpr());
    // The two counts stand in the opposite order to the accessors' letters: entry 0 holds the 2
    // that ExtraReturnDwordsB gives for this generation, entry 1 the 4 of ExtraReturnDwordsA.
    EXPECT_EQ(report.extraReturnDwords[0], 2u);
    EXPECT_EQ(report.extraReturnDwords[1], 4u);
}

}  // namespace
}  // namespace yub::test
