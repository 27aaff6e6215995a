/*
 * Creates shader objects from assembled DXBC programs and compares the IL they hold with what
 * TranslateDeviceShader gives for the same tokens. The fixture hands out the chip's live settings,
 * so a test switches translation on or changes the pixel mode between two creations on one device.
 * One test goes through the stream output factory and also counts hardware builds; the other
 * drives Init and then TranslateAndBuild on a local pixel shader. Expected IL is computed during
 * the run, so a change in the translator's output needs no edit here as long as both paths agree.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/chip_base.h"
#include "driver/shaderxlate/device/device_translator.h"
#include "tests/driver/hwl/linear_device_fixture.h"
#include "tools/dxbc/assembler.h"

// Shader objects of the device base, whose programs the device-side translator turns into IL as they are created.
namespace yub {
namespace {

constexpr uint32_t kGeometryLanguage = 11;

class ShadersTest : public test::LinearDeviceTest {
protected:
    // Returns a reference, so a write takes effect for shaders created afterwards on the same
    // device.
    DriverSettings& Settings() { return Hardware().GetAdapter().Chip().Settings(); }

    // Yields null when creation is refused. Otherwise the caller holds a raw pointer and ends the
    // object with Destroy().
    StreamOutputShader* Create(const ShaderCreateDesc& desc) {
        return CreateStreamOutputShader(Hardware(), desc, nullptr, RuntimeObjectHandle{});
    }
};

// A pixel shader object without a hardware layer: it builds nothing.
class PixelShader final : public DeviceChild {
public:
    explicit PixelShader(DeviceBase& owner) : DeviceChild(owner, Stage::Pixel) {}

protected:
    // The test expects this same 1 back from TranslateAndBuild.
    int32_t BuildHardwareShader() override { return 1; }
};

TEST_F(ShadersTest, AShaderIsTranslatedAtCreationOnlyWhenTheSettingSaysSo) {
    const std::vector<uint32_t> program = dxbc::Assemble(
        "gs_5_0; dcl_resource_texture2d (float,float,float,float) t3\n"
        "dcl_constantbuffer cb1[1], immediateIndexed; dcl_maxout 4");
    const ShaderCreateDesc desc = {.program = program.data()};
    StreamOutputShader* untranslated = Create(desc);
    ASSERT_NE(untranslated, nullptr);
    EXPECT_EQ(untranslated->IlRecord(), nullptr);
    EXPECT_EQ(Counts().shaderBuilds.load(), 0u);
    // The object keeps its own copy of the program.
    ASSERT_EQ(untranslated->CodeChunk().size(), program.size() + 2);
    EXPECT_EQ(untranslated->CodeChunk()[0], DeviceChild::kChunkTag);
    // The chunk puts two words before the program, so a program of N words gives N + 2 and its
    // first token sits at index 2.
    EXPECT_EQ(std::vector(untranslated->CodeChunk().begin() + 2, untranslated->CodeChunk().end()), program);
    untranslated->Destroy();

    Settings().translateShadersAtCreation = true;
    StreamOutputShader* shader = Create(desc);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->IlRecord(), nullptr);
    const UniquePtr<IlProgramRecord> expected = TranslateDeviceShader(program, {});
    ASSERT_TRUE(expected);
    EXPECT_EQ(std::vector(shader->IlRecord()->Il().begin(), shader->IlRecord()->Il().end()),
              std::vector(expected->Il().begin(), expected->Il().end()));
    EXPECT_EQ(shader->IlRecord()->IlLanguage(), kGeometryLanguage);
    EXPECT_EQ(shader->Summary().a, 4u);
    EXPECT_EQ(shader->Summary().b, 2u);
    EXPECT_EQ(shader->IlFlags(), expected->Info().flags & DeviceChild::kIlFlagMask);
    EXPECT_EQ(Counts().shaderBuilds.load(), 1u);

    // A clone takes its source's translation; IL that is given is kept as it is.
    const ShaderCreateDesc clone = {.flags = ShaderCreateDesc::Clone, .source = shader};
    StreamOutputShader* copy = Create(clone);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->IlRecord(), nullptr);
    EXPECT_EQ(copy->Summary().a, 4u);
    EXPECT_EQ(copy->IlFlags(), shader->IlFlags());
    // This span views memory held by the shader's record, so the shader must outlive the creation
    // that reads it.
    const std::span<const uint32_t> il = shader->IlRecord()->Il();
    const ShaderCreateDesc fromIl = {.ilTokens = il.data(), .ilBytes = static_cast<uint32_t>(il.size_bytes())};
    StreamOutputShader* given = Create(fromIl);
    ASSERT_NE(given, nullptr);
    ASSERT_NE(given->IlRecord(), nullptr);
    EXPECT_EQ(given->IlRecord()->IlSize(), il.size_bytes());
    // One build each for the translated shader, the clone and the object made from IL: 1 + 1 + 1 =
    // 3.
    EXPECT_EQ(Counts().shaderBuilds.load(), 3u);
    for (StreamOutputShader* object : {shader, copy, given}) {
        object->Destroy();
    }

    // A program that cannot be translated makes no object.
    std::vector<uint32_t> broken = program;
    broken.push_back(dxbc::opcode_token::kLength(1) | 240);
    // Word 1 of a DXBC program is its total length in tokens. It has to grow with the appended
    // token, or that token would lie outside the declared program and not be reached.
    broken[1] = static_cast<uint32_t>(broken.size());
    EXPECT_EQ(Create({.program = broken.data()}), nullptr);

    // A program of another stage, and IL of another language, are refused before anything is kept or translated.
    const std::vector<uint32_t> vertex = dxbc::Assemble("vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; ret");
    // Taken after the broken program, so the comparison below covers just the two refusals that
    // follow.
    const uint32_t builds = Counts().shaderBuilds.load();
    EXPECT_EQ(Create({.program = vertex.data()}), nullptr);
    const std::array<uint32_t, 2> pixelIl = {0, 0};
    EXPECT_EQ(Create({.ilTokens = pixelIl.data(), .ilBytes = sizeof(pixelIl)}), nullptr);
    EXPECT_EQ(Counts().shaderBuilds.load(), builds);
}

// The pixel translation mode translates again at or off sample rate by what the first translation found.
TEST_F(ShadersTest, PixelShadersAreTranslatedAgainAsTheModeAsks) {
    const std::string discards =
        "ps_5_0; dcl_input_ps linear v0.x; dcl_output o0.xyzw\n"
        "discard_nz v0.x; mov o0.xyzw, v0.xxxx";
    const std::string samples =
        "ps_5_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_input_ps linear v0.x\n"
        "dcl_output o0.xyzw; mov o0.xyzw, v0.xxxx";
    const std::string plain = "ps_5_0; dcl_input_ps linear v0.x; dcl_output o0.xyzw; mov o0.xyzw, v0.xxxx";
    struct Case {
        uint32_t mode;
        const std::string& text;
        bool sampleRate;
    };
    // Mode 0 leaves the discarding program off sample rate. Mode 1 forces sample rate for the
    // program with a discard but not for the one that declares a texture; mode 2 forces it for the
    // texture one and not for the plain one. Declaring the texture is enough, as the program never
    // samples it.
    const Case cases[] = {
        {0, discards, false}, {1, discards, true}, {1, samples, false}, {2, samples, true}, {2, plain, false},
    };
    Settings().translateShadersAtCreation = true;
    for (const Case& c : cases) {
        // Must be set before TranslateAndBuild, since each case expects the result of its own
        // mode.
        Settings().pixelTranslationMode = c.mode;
        const std::vector<uint32_t> program = dxbc::Assemble(c.text);
        PixelShader shader(Hardware());
        const ShaderCreateDesc desc = {.program = program.data()};
        ASSERT_EQ(shader.Init(desc, 0), kOk);
        ASSERT_EQ(shader.TranslateAndBuild(desc), 1);
        const UniquePtr<IlProgramRecord> expected = TranslateDeviceShader(program, {.forceSampleRate = c.sampleRate});
        // Translating at the opposite rate shows that the two outputs differ for this program.
        // Without it, a match with the expected IL could not tell which rate was used.
        const UniquePtr<IlProgramRecord> other = TranslateDeviceShader(program, {.forceSampleRate = !c.sampleRate});
        ASSERT_TRUE(expected && other);
        const std::span<const uint32_t> il = shader.IlRecord()->Il();
        EXPECT_TRUE(std::ranges::equal(il, expected->Il())) << c.mode << "\n" << c.text;
        EXPECT_FALSE(std::ranges::equal(il, other->Il())) << c.mode << "\n" << c.text;
    }
}

}  // namespace
}  // namespace yub
