// What the translation does to a sampled result after the access: the conversion of declared textures and the zeros
// of slices past the last.

#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using namespace sc;
using Vector = IrMachine::Vector;

constexpr uint32_t kResource = 3;
constexpr uint32_t kFactorCode = kResource << 16 | 0x16;

IlInstruction DeclareTexture(bool converts) {
    return IlInstruction(IlOp::DclTexture)
        .Set(il::dcl_texture::kResource, kResource)
        .Set(il::dcl_texture::kDimension, IlDimension::Texture2D)
        .Set(il::dcl_texture::kResultConversion, converts);
}

// A texture declared with a conversion has its result multiplied by a factor that the driver supplies in the constants
// at a code that names the texture.
TEST(ResultFixups, DeclaredConversionsScaleTheResult) {
    const IlInstruction sample = IlInstruction(IlOp::Sample, IlDstOperand::Temp(0), {IlSrcOperand::Temp(1)})
                                     .Set(il::sample::kResource, kResource);
    for (bool converts : {false, true}) {
        SCOPED_TRACE(converts);
        const Translation translation({DeclareTexture(converts), sample}, ShaderStage::Pixel);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.resource = [](const ScInst&) { return std::bit_cast<Vector>(std::array{1.0f, 2.0f, 3.0f, -4.0f}); };
        machine.unwrittenTemp = [](int32_t) { return 0u; };
        machine.constants = [](int32_t buffer, uint32_t element, int) {
            EXPECT_EQ(buffer, 0);
            EXPECT_EQ(element, kFactorCode);
            return std::bit_cast<uint32_t>(element == kFactorCode ? 2.0f : 0.0f);
        };
        machine.Run();
        const float scale = converts ? 2.0f : 1.0f;
        const std::array expected{scale, 2 * scale, 3 * scale, -4 * scale};
        for (int channel : kAllChannels) {
            EXPECT_EQ(std::bit_cast<float>(machine.Temp(0, channel)), expected[channel]) << "channel " << channel;
        }
    }
}

// With the option, a load from an array reads zeros from a slice past the last; an image that reports no slices
// has one.
TEST(ResultFixups, ArrayLoadsPastTheLastSliceReadZeros) {
    const struct {
        uint32_t slices;
        uint32_t slice;
        bool inside;
    } cases[] = {{3, 2, true}, {3, 3, false}, {3, 70000, false}, {0, 0, true}, {0, 1, false}};
    for (const auto& c : cases) {
        const std::string assembly =
            "ps_5_0; dcl_resource_texture2darray (float,float,float,float) t1; ld r0, l(1, 2, " +
            std::to_string(c.slice) + ", 0), t1.xyzw";
        SCOPED_TRACE(assembly + " of " + std::to_string(c.slices));
        yub::IlProgram program;
        ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(assembly), SampleOptions(), program), TranslateStatus::Ok);
        const Translation translation(program.words, ShaderStage::Pixel, {Option::ArraySampleFixup});
        ASSERT_EQ(translation.status, ScStatus::Ok);

        IrMachine machine(translation.Cfg());
        machine.resource = [&](const ScInst& access) {
            return access.Is(IrOp::ResInfo) ? Vector{8, 8, c.slices, 1} : Vector{10, 11, 12, 13};
        };
        machine.Run();
        for (int channel : kAllChannels) {
            EXPECT_EQ(machine.Temp(0, channel), c.inside ? 10u + channel : 0u) << "channel " << channel;
        }
    }

    // Without it the load reads what the hardware gives.
    yub::IlProgram program;
    ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble("ps_5_0; dcl_resource_texture2darray (float,float,float,float) t1; "
                                               "ld r0, l(1, 2, 5, 0), t1.xyzw"),
                                SampleOptions(), program),
              TranslateStatus::Ok);
    const Translation translation(program.words, ShaderStage::Pixel, {});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    EXPECT_TRUE(translation.Find(IrOp::ResInfo).empty());
}

// With the option, a VLIW level query is corrected by the sampler's words: its bias is added to the level, which then
// counts from the image's first level, and the level clamped to the sampler's range and the image's levels goes to x.
// Here the bias is 0.5, the sampler's range 1 to 2.5, the first level 1 and the image has 4 levels.
TEST(ResultFixups, AVliwLevelQueryTakesTheSamplersBiasAndRange) {
    constexpr uint32_t kSamplerTable = 150;
    constexpr uint32_t kResourceTable = 151;
    const IlInstruction query = IlInstruction(IlOp::QueryLod, IlDstOperand::Temp(0), {IlSrcOperand::Temp(1)})
                                    .Set(il::sample::kResource, kResource)
                                    .Set(il::sample::kSampler, 2);
    const auto floats = [](float x, float y, float z, float w) {
        return std::bit_cast<Vector>(std::array{x, y, z, w});
    };
    const struct {
        float level;
        float clamped;
    } cases[] = {{5.5f, 2.5f}, {0.0f, 1.0f}, {2.5f, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const Translation translation(
            IlProgram({DeclareTexture(false), query}), ShaderStage::Pixel, {Option::GetLodWorkaround}, {},
            [&](ScCompileInput& input) {
                input.hwInfo->internalBuffers.samplerInfo = kSamplerTable;
                input.hwInfo->internalBuffers.resourceInfo = kResourceTable;
            },
            5);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.unwrittenTemp = [](int32_t) { return 0u; };
        std::vector<uint32_t> rows;
        machine.resource = [&](const ScInst& access) {
            if (access.Is(IrOp::ResInfo)) {
                return Vector{16, 16, 1, 4};
            }
            if (access.Is(IrOp::BufferLoadFormat)) {
                rows.push_back(machine.Source(access, 1, kChannelX));
                return access.Payload().resource.number == int32_t{kSamplerTable} ? floats(0.5f, 1.0f, 2.5f, 0)
                                                                                  : floats(0, 1.0f, 0, 0);
            }
            return floats(7, c.level, 8, 9);
        };
        machine.Run();
        EXPECT_EQ(rows, (std::vector<uint32_t>{2, kResource}));
        EXPECT_EQ(std::bit_cast<float>(machine.Temp(0, kChannelY)), c.level - 0.5f);
        EXPECT_EQ(std::bit_cast<float>(machine.Temp(0, kChannelX)), c.clamped);
        EXPECT_EQ(std::bit_cast<float>(machine.Temp(0, kChannelZ)), 8);
    }
}

}  // namespace
}  // namespace yub::test
