#include <gtest/gtest.h>

#include <vector>

#include "compiler/include/il/program_header.h"
#include "driver/shaderxlate/il/il_builders.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

std::vector<uint32_t> PixelProgramReading(IlRegType type) {
    IlTokenVector out;
    out.Append(IlProgramHeader(5, ShaderStage::Pixel));
    IlInstruction(IlOp::DclPixelRegister, IlDstOperand(type))
        .Set(il::dcl_register::kChannelModes, 0xFF)
        .EmitTokens(out);
    IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
    IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output), {IlSrcOperand(type)}).EmitTokens(out);
    IlInstruction(IlOp::End).EmitTokens(out);
    return {out.Words().begin(), out.Words().end()};
}

// The pixel registers of the IL that the targets do not declare to the hardware would be read from registers that
// nothing loads: the compile is refused, on the first and the second microcode generation.
TEST(VliwPixelInputs, RegisterTypesThatNoDeclarationLoadsFailTheCompile) {
    for (const IlRegType type : {IlRegType::Face, IlRegType::WindowPosition, IlRegType::PrimitiveCoord,
                                 IlRegType::PrimitiveType, IlRegType::Fog}) {
        for (const uint32_t generation : {1u, 5u}) {
            SCOPED_TRACE(testing::Message()
                         << "register type " << static_cast<uint32_t>(type) << ", generation " << generation);
            test::TestCompiler host(generation, ShaderStage::Pixel);
            host.hwInfo.stage = HwStage::Pixel;
            EXPECT_EQ(host.Compile(PixelProgramReading(type)), ScStatus::Unsupported);
        }
    }
}

// A position whose declaration asks for the window offset, a flipped y or half a pixel less is refused too, where
// the same position as it comes compiles.
TEST(VliwPixelInputs, AnAdjustedWindowPositionFailsTheCompile) {
    for (const uint32_t adjustments : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(adjustments);
        IlTokenVector out;
        out.Append(IlProgramHeader(5, ShaderStage::Pixel));
        IlInstruction(IlOp::DclInput, IlDstOperand(IlRegType::Input))
            .Set(il::dcl_io::kUsage, IlUsage::Position)
            .Set(il::dcl_io::kPositionAdjustments, adjustments)
            .EmitTokens(out);
        IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
        IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output), {IlSrcOperand(IlRegType::Input)}).EmitTokens(out);
        IlInstruction(IlOp::End).EmitTokens(out);
        test::TestCompiler host(5, ShaderStage::Pixel);
        host.hwInfo.stage = HwStage::Pixel;
        EXPECT_EQ(host.Compile({out.Words().begin(), out.Words().end()}),
                  adjustments == 0 ? ScStatus::Ok : ScStatus::Unsupported);
    }
}

}  // namespace
}  // namespace yub::sc
