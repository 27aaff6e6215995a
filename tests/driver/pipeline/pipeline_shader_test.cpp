/*
 * Builds stage records from assembled shaders or hand-made descriptions and checks what they keep,
 * then sends one through a container image and back. Input arrays are first copied into a
 * ShaderDesc, which is then moved into PipelineShader::Create; translation to IL and the stream
 * output table are results of that step. Saving and loading both pick section names by stage
 * number, so the two sides have to use the same number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/pipeline_blob.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/pipeline_shader.h"
#include "tools/dxbc/assembler.h"

// A stage record keeps what its pipelines need later: the IL of every stage but the vertex shader, and for a geometry
// shader the stream output in the hardware layer's form.
namespace yub {
namespace {

constexpr char kPixelShader[] = R"(ps_5_0
    dcl_output o0.xyzw
    mov o0, l(1.0, 0.5, 0.25, 1.0)
    ret)";

constexpr char kVertexShader[] = R"(vs_5_0
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    mov o0, v0
    ret)";

// Without a root signature the registers keep their own numbers.
HwlDeviceSettings Settings() {
    HwlDeviceSettings settings;
    settings.descriptorLayoutGenerationB = false;
    return settings;
}

// Goes through the same two steps for each test: copy the arrays, then create the record from the
// copy. A failure in either step is left in result and gives a null pointer.
UniquePtr<PipelineShader> MakeShader(PipelineStage stage, const std::vector<uint32_t>& code,
                                     const ddi::StreamOutputShaderDesc* streamOutput, HResult& result) {
    ShaderDesc desc;
    desc.stage = stage;
    // An empty vector may still return a non-null pointer, so the absence of code is passed as an
    // explicit null.
    result = CopyShaderDescArrays(code.empty() ? nullptr : code.data(), nullptr, streamOutput, nullptr, desc);
    if (Failed(result)) {
        return nullptr;
    }
    return PipelineShader::Create(nullptr, Settings(), std::move(desc), &result);
}

TEST(PipelineShaderTest, EveryStageButTheVertexShaderIsTranslatedWhenItHasCode) {
    struct Case {
        const char* what;
        PipelineStage stage;
        const char* text;
        bool hasIl;
    };
    const Case kCases[] = {
        {"vertex shader", PipelineStage::Vertex, kVertexShader, false},
        {"pixel shader", PipelineStage::Pixel, kPixelShader, true},
        {"pixel stage without code", PipelineStage::Pixel, nullptr, false},
    };
    for (const Case& c : kCases) {
        const std::vector<uint32_t> code = c.text ? dxbc::Assemble(c.text) : std::vector<uint32_t>{};
        // Starting from failure means that a creation which never wrote its result would be
        // noticed. The failure test below starts from kOk for the same reason.
        HResult result = kFail;
        UniquePtr<PipelineShader> shader = MakeShader(c.stage, code, nullptr, result);
        ASSERT_EQ(result, kOk) << c.what;
        ASSERT_TRUE(shader) << c.what;
        // A stage without code is still created successfully; it just has no IL.
        EXPECT_EQ(shader->Il() != nullptr, c.hasIl) << c.what;
        if (c.hasIl) {
            EXPECT_TRUE(shader->Il()->succeeded);
            EXPECT_FALSE(shader->Il()->program.words.empty());
        }
        // The size is in bytes, four for each token, and 0 for the stage without code.
        EXPECT_EQ(shader->Desc().CodeBytes(), code.size() * 4) << c.what;
    }
}

TEST(PipelineShaderTest, AStageThatDoesNotTranslateFailsItsCreation) {
    // The version of a pixel shader, a length of three dwords and an opcode that does not exist.
    const std::vector<uint32_t> code = {dxbc::Assemble(kPixelShader)[0], 3, 0x7FF};
    HResult result = kOk;
    EXPECT_FALSE(MakeShader(PipelineStage::Pixel, code, nullptr, result));
    EXPECT_EQ(result, kFail);
}

// Gap entries say their width by the highest bit of their mask, register entries by the bits they set.
TEST(PipelineShaderTest, AGeometryShaderWithoutCodeGetsItsStreamOutputTable) {
    const ddi::StreamOutputEntry entries[] = {
        {.stream = 0, .outputSlot = 1, .registerIndex = StreamOutTable::kGap, .registerMask = 5},
        {.stream = 1, .outputSlot = 2, .registerIndex = 3, .registerMask = 5},
        {.stream = 0, .outputSlot = 0, .registerIndex = StreamOutTable::kGap, .registerMask = 9},
        {.stream = 0, .outputSlot = 0, .registerIndex = 0, .registerMask = 0x1F},
    };
    // Strides come in bytes and are kept in dwords: 12 and 32 become 3 and 8, and the two buffers
    // not given stay 0.
    const uint32_t strides[] = {12, 32};
    const ddi::StreamOutputShaderDesc streamOutput = {
        .entries = entries, .entryCount = 4, .strides = strides, .strideCount = 2, .rasterizedStream = 1};
    HResult result = kFail;
    UniquePtr<PipelineShader> shader = MakeShader(PipelineStage::Geometry, {}, &streamOutput, result);
    ASSERT_EQ(result, kOk);
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->Il(), nullptr);
    const StreamOutTable* table = shader->StreamOut();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->entries.size(), 4u);
    // The gap with mask 5 (101 in binary) has its highest bit at position 2 and so is 3 wide,
    // while the register with the same mask has two bits set and gives 2. The gap with mask 9 is 4
    // wide. Mask 0x1F has five bits but comes out as 4, the components of a register.
    const uint32_t kComponents[] = {3, 2, 4, 4};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(table->entries[i].componentCount, kComponents[i]) << i;
        EXPECT_EQ(table->entries[i].registerIndex, entries[i].registerIndex) << i;
        // The mask is kept as it came, even where the component count is limited.
        EXPECT_EQ(table->entries[i].mask, entries[i].registerMask) << i;
        EXPECT_EQ(table->entries[i].outputSlot, entries[i].outputSlot) << i;
    }
    EXPECT_EQ(table->rasterizedStream, 1u);
    EXPECT_EQ(table->strides, (std::array<uint32_t, 4>{3, 8, 0, 0}));
}

TEST(PipelineShaderTest, EmptyArraysLeaveNothingInTheDescription) {
    // The pointers are valid but the counts are zero, so the count has to decide whether there is
    // anything to copy.
    const ddi::SignatureEntry entry{};
    const ddi::StageSignatures signatures = {.inputCount = 0, .inputs = &entry, .outputCount = 0, .outputs = &entry};
    const ddi::StreamOutputShaderDesc streamOutput = {.entries = nullptr, .entryCount = 0, .rasterizedStream = 2};
    ShaderDesc desc;
    ASSERT_EQ(CopyShaderDescArrays(nullptr, &signatures, &streamOutput, nullptr, desc), kOk);
    EXPECT_TRUE(desc.signatures.empty());
    EXPECT_TRUE(desc.streamOutput.empty());
    EXPECT_TRUE(desc.strides.empty());
    // The rasterized stream is a plain value and is kept even though there are no entries.
    EXPECT_EQ(desc.rasterizedStream, 2u);

    desc.stage = PipelineStage::Geometry;
    HResult result = kFail;
    UniquePtr<PipelineShader> shader = PipelineShader::Create(nullptr, Settings(), std::move(desc), &result);
    ASSERT_EQ(result, kOk);
    // A geometry shader with neither code nor entries is created, but without a stream output
    // table.
    EXPECT_EQ(shader->StreamOut(), nullptr);
}

// The section names of a stage are picked by its stage number from tables labelled in another order: a pixel shader is
// saved under the hull shader's names, and only the arrays it has get sections.
TEST(PipelineShaderTest, AStageIsSavedUnderItsNumbersNamesAndReadBack) {
    const std::vector<uint32_t> code = dxbc::Assemble(kPixelShader);
    HResult result = kFail;
    UniquePtr<PipelineShader> shader = MakeShader(PipelineStage::Pixel, code, nullptr, result);
    ASSERT_TRUE(shader);
    const uint32_t stage = ToUnderlying(PipelineStage::Pixel);
    ElfContainer writer(ElfContainer::Form::Writer);
    ASSERT_EQ(PipelineBlob::SaveShaderDesc(shader->Desc(), writer, stage), kOk);
    ASSERT_EQ(PipelineBlob::SaveHwlIl(*shader->Il(), writer, stage), kOk);
    // The stage adds four sections, the names looked up below: data and code of the description,
    // data and memory of the IL. The writer counts two more besides.
    EXPECT_EQ(writer.SectionCount(), 2u + 4);
    std::vector<std::byte> image(writer.GetImageSize());
    ASSERT_TRUE(writer.WriteImage(image));

    ElfContainer reader(ElfContainer::Form::Reader);
    ASSERT_TRUE(reader.AllocBuckets());
    ASSERT_EQ(reader.Parse(image), HwlStatus::Ok);
    for (const char* name : {".ddiShaderDescHSData", ".ddiShaderDescHSCode", "HwlIlHullDataSectionName",
                             "HwlIlHullShaderMemSectionName"}) {
        EXPECT_NE(reader.FindSection(name), nullptr) << name;
    }
    EXPECT_EQ(reader.FindSection(".ddiShaderDescPSData"), nullptr);
    // The shader was made without signatures, and an absent array gets no empty section.
    EXPECT_EQ(reader.FindSection(".ddiShaderDescHSSignature"), nullptr);
    const BlobSection* data = reader.FindSection(".ddiShaderDescHSData");
    // The fixed part is thirteen dwords, 52 bytes. The second holds the code size in bytes and the
    // third the stage number. It is copied out with memcpy because section data need not be
    // aligned for uint32_t.
    ASSERT_EQ(data->data.size(), 52u);
    uint32_t words[13];
    std::memcpy(words, data->data.data(), sizeof words);
    EXPECT_EQ(words[0], 0xFFu);
    EXPECT_EQ(words[1], code.size() * 4);
    EXPECT_EQ(words[2], stage);
    EXPECT_EQ(words[4], 0u);

    ShaderDesc desc;
    // Loads into a fresh description, so the code and stage compared next can have come only from
    // the image.
    ASSERT_EQ(PipelineBlob::LoadShaderDesc(desc, reader, stage), kOk);
    EXPECT_EQ(std::vector<uint32_t>(desc.code.begin(), desc.code.end()), code);
    EXPECT_EQ(desc.stage, PipelineStage::Pixel);
    IlHolder il;
    ASSERT_EQ(PipelineBlob::LoadHwlIl(il, reader, stage), kOk);
    EXPECT_TRUE(il.succeeded);
    EXPECT_TRUE(std::ranges::equal(il.program.words, shader->Il()->program.words));
    // Under another stage's number nothing is found.
    ShaderDesc other;
    // The hull stage's own number picks other names than the ones labelled as hull above, so the
    // lookup fails with an error and does not return an empty description.
    EXPECT_EQ(PipelineBlob::LoadShaderDesc(other, reader, ToUnderlying(PipelineStage::Hull)), kInvalidArg);
}

}  // namespace
}  // namespace yub
