// Stream-out of a vertex shader's output on the simulated VLIW GPU: the stream-out write copies the export's register
// as it stands, channel by channel, so the record each lane streams out must be what the export sends to the
// rasteriser, whatever swizzle the export reads its register through.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <tuple>
#include <vector>

#include "compiler/include/compile_output.h"
#include "driver/shaderxlate/translate.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/support/compiler/test_compiler.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

// Shader text is assembled, translated to IL and compiled by a TestCompiler whose hwInfo carries
// the stream-out list, which has to be filled in before Compile runs. Two of the tests then run
// the compiled words on a simulated GPU, one wave of kLanes lanes, and read the shared stream-out
// state it leaves; the last one stops at the compile and reads the output record instead. kCases
// supplies vertex shaders to all three, and the streamed output is o1 throughout.
constexpr uint32_t kLanes = 16;

// Results are compared as raw dwords, with no tolerance: the products are small whole numbers,
// which a float holds exactly.
uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The factors follow the channels of o1 after the export's swizzle, not the order of the mul. In
// "reversed" r0 holds (2, 3, 4, 5) times i and .wzyx turns that into (5, 4, 3, 2), so lane 2 must
// send 10, 8, 6, 4. In "repeated" only r0.xy is computed, and .yxyx gives (3, 2, 3, 2).
struct StreamOutCase {
    const char* name;
    const char* shader;
    // Lane i streams out these multiples of float(i).
    std::array<float, 4> factors;
};

// o1 is exported through a swizzle of the register that computes it, or written in place.
constexpr StreamOutCase kCases[] = {
    {"reversed",
     "vs_5_0\n"
     "dcl_input_sgv v0.x, vertex_id\n"
     "dcl_output_siv o0.xyzw, position\n"
     "dcl_output o1.xyzw\n"
     "dcl_temps 1\n"
     "utof r0.x, v0.x\n"
     "mov o0.xyzw, r0.xxxx\n"
     "mul r0.xyzw, r0.xxxx, l(2.0, 3.0, 4.0, 5.0)\n"
     "mov o1.xyzw, r0.wzyx\n"
     "ret\n",
     {5, 4, 3, 2}},
    {"repeated",
     "vs_5_0\n"
     "dcl_input_sgv v0.x, vertex_id\n"
     "dcl_output_siv o0.xyzw, position\n"
     "dcl_output o1.xyzw\n"
     "dcl_temps 1\n"
     "utof r0.x, v0.x\n"
     "mov o0.xyzw, r0.xxxx\n"
     "mul r0.xy, r0.xxxx, l(2.0, 3.0, 4.0, 5.0)\n"
     "mov o1.xyzw, r0.yxyx\n"
     "ret\n",
     {3, 2, 3, 2}},
    {"in place",
     "vs_5_0\n"
     "dcl_input_sgv v0.x, vertex_id\n"
     "dcl_output_siv o0.xyzw, position\n"
     "dcl_output o1.xyzw\n"
     "dcl_temps 1\n"
     "utof r0.x, v0.x\n"
     "mov o0.xyzw, r0.xxxx\n"
     "mul o1.xyzw, r0.xxxx, l(2.0, 3.0, 4.0, 5.0)\n"
     "ret\n",
     {2, 3, 4, 5}},
};

TEST(VliwStreamOut, EachLaneStreamsOutWhatItsExportSends) {
    for (const StreamOutCase& c : kCases) {
        for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
            for (const uint32_t level : {0u, 2u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", generation " << generation << ", level " << level);
                IlProgram il;
                ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(c.shader), {.vertexFetch = VertexFetchForm::None}, il),
                          TranslateStatus::Ok);
                test::TestCompiler host(generation, ShaderStage::Vertex);
                host.input.options.SetOptimisationLevel(level);
                // Mask 0xF takes all four channels of o1 to dwords 0 to 3 of each record in buffer
                // 0.
                host.hwInfo.streamOut.entries[0] = {
                    .outputRegister = 1, .dwordOffset = 0, .buffer = 0, .componentMask = 0xF};
                host.hwInfo.streamOut.entryCount = 1;
                const std::vector<uint32_t> words(il.words.begin(), il.words.end());
                host.input.il = words;
                ASSERT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);

                // The simulator tells only two generations apart, so compiler generations 1 and 4
                // run as First, 5 and 6 as Second.
                sim::vliw::VliwGpu gpu(
                    {.generation = generation <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
                     .waveSize = kLanes});
                std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
                for (uint32_t lane = 0; lane < kLanes; ++lane) {
                    // x of r0 carries the vertex id that the shader reads as v0.x; utof then makes
                    // it the float i that the factors multiply.
                    waves[0].SetRegister(0, lane, {lane, 0, 0, 0});
                }
                // codeSize counts bytes and the span counts dwords, hence the division. The span
                // does not own the code, so host has to outlive the run.
                const std::span<const uint32_t> image{static_cast<const uint32_t*>(host.output.code),
                                                      host.output.codeSize / 4};
                gpu.RunGroup(image, waves);
                const std::vector<uint32_t>& record = gpu.Shared().streamOut[0];
                const std::vector<sim::vliw::VliwExportValue>& parameter = waves[0].exports.parameter[0];
                // Both sizes are asserted before the loops index by lane, so a missing export or a
                // short record ends the test rather than reading past the end.
                ASSERT_EQ(parameter.size(), kLanes);
                const uint32_t recordDwords = gpu.Config().streamOutRecordDwords;
                ASSERT_GE(record.size(), recordDwords * kLanes);
                for (uint32_t lane = 0; lane < kLanes; ++lane) {
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        const uint32_t expected = Bits(c.factors[ch] * static_cast<float>(lane));
                        EXPECT_EQ(parameter[lane].value[ch], expected) << "lane " << lane << ", channel " << ch;
                        // Records lie one after another by lane, recordDwords apart; as the
                        // entry's dwordOffset is 0, channel ch is simply dword ch of the record.
                        // For lane 3 of "reversed" both checks expect 15, 12, 9, 6.
                        EXPECT_EQ(record[recordDwords * lane + ch], expected) << "lane " << lane << ", channel " << ch;
                    }
                }
            }
        }
    }
}

// A compiler that compiled a shader with stream-out compiles the next, which has none, without any: the list of the
// first compile is gone with it.
TEST(VliwStreamOut, TheNextCompileStreamsOutByItsOwnList) {
    IlProgram il;
    ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(kCases[0].shader), {.vertexFetch = VertexFetchForm::None}, il),
              TranslateStatus::Ok);
    const std::vector<uint32_t> words(il.words.begin(), il.words.end());
    for (const uint32_t generation : {1u, 5u}) {
        SCOPED_TRACE(generation);
        // One compiler serves both compiles of a generation; a new one for each would have no
        // earlier list to carry over, and the test would prove nothing.
        test::TestCompiler host(generation, ShaderStage::Vertex);
        host.input.il = words;
        const auto streamedDwords = [&] {
            // The lambda returns a value, which rules out ASSERT_EQ, as that needs a void
            // function. The GPU below is new on each call, so marks from the first run cannot be
            // counted in the second. No register is set because only the number of dwords written
            // matters, not their values.
            EXPECT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);
            sim::vliw::VliwGpu gpu(
                {.generation = generation <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
                 .waveSize = kLanes});
            std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
            const std::span<const uint32_t> image{static_cast<const uint32_t*>(host.output.code),
                                                  host.output.codeSize / 4};
            gpu.RunGroup(image, waves);
            const std::vector<uint8_t>& written = gpu.Shared().streamOutWritten[0];
            return std::count(written.begin(), written.end(), uint8_t{1});
        };
        host.hwInfo.streamOut.entries[0] = {.outputRegister = 1, .dwordOffset = 0, .buffer = 0, .componentMask = 0xF};
        host.hwInfo.streamOut.entryCount = 1;
        EXPECT_EQ(streamedDwords(), 4 * kLanes);
        // Only the count changes; entries[0] stays filled in, so a compile that still went by the
        // entry would write 64 dwords again instead of none.
        host.hwInfo.streamOut.entryCount = 0;
        EXPECT_EQ(streamedDwords(), 0);
    }
}

// The output record hands the client's stream-out record back for the stages that stream out, vertex and geometry
// shaders, so that the driver programs the buffers from it; a pixel shader's record has none of it.
TEST(VliwStreamOut, TheOutputRecordHandsTheStreamOutRecordBack) {
    const struct {
        ShaderStage stage;
        const char* shader;
        bool streamsOut;
    } stages[] = {
        {ShaderStage::Vertex, kCases[0].shader, true},
        {ShaderStage::Geometry,
         "gs_4_0\n"
         "dcl_input v[1][0].xyzw\n"
         "dcl_inputprimitive point\n"
         "dcl_outputtopology pointlist\n"
         "dcl_output_siv o0.xyzw, position\n"
         "dcl_output o1.xyzw\n"
         "dcl_maxout 1\n"
         "mov o0.xyzw, v[0][0].xyzw\n"
         "mov o1.xyzw, v[0][0].wzyx\n"
         "emit\n",
         true},
        {ShaderStage::Pixel,
         "ps_4_0\n"
         "dcl_output o0.xyzw\n"
         "mov o0.xyzw, l(1.0, 0.5, 0.25, 1.0)\n"
         "ret\n",
         false},
    };
    for (const auto& s : stages) {
        for (const uint32_t generation : {1u, 5u}) {
            SCOPED_TRACE(testing::Message() << "stage " << static_cast<int>(s.stage) << ", generation " << generation);
            IlProgram il;
            ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(s.shader), {.vertexFetch = VertexFetchForm::None}, il),
                      TranslateStatus::Ok);
            test::TestCompiler host(generation, s.stage);
            // The flag and the list are set for the pixel shader as well, so its empty record must
            // come from its stage and not from a lack of input.
            host.hwInfo.flags.Set(ShaderFlag::StreamOut);
            // The two entries split o1 within buffer 3: mask 0x3 puts x and y at dwords 2 and 3,
            // mask 0xC puts z and w at dwords 4 and 5. They end at dword 6, the number given below
            // as that buffer's stride.
            host.hwInfo.streamOut.entries[0] = {
                .outputRegister = 1, .dwordOffset = 2, .buffer = 3, .componentMask = 0x3};
            host.hwInfo.streamOut.entries[1] = {
                .outputRegister = 1, .dwordOffset = 4, .buffer = 3, .componentMask = 0xC, .stream = 1};
            host.hwInfo.streamOut.entryCount = 2;
            host.hwInfo.streamOut.strides = {0, 0, 0, 6};
            const std::vector<uint32_t> words(il.words.begin(), il.words.end());
            host.input.il = words;
            ASSERT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);
            const ScVliwProgramInfo& info = host.output.vliw;
            EXPECT_EQ(info.streamOutEnabled, s.streamsOut);
            EXPECT_EQ(info.streamOutStrides,
                      s.streamsOut ? (std::array<uint32_t, 4>{0, 0, 0, 6}) : (std::array<uint32_t, 4>{}));
            // The row count has to hold before Rows()[1] is read.
            ASSERT_EQ(info.streamOutDecls.Rows().size(), s.streamsOut ? 2u : 0u);
            if (s.streamsOut) {
                const ScVliwStreamOutDecl& second = info.streamOutDecls.Rows()[1];
                // The second row differs from the first in offset and mask, so rows swapped or
                // repeated would show here.
                EXPECT_EQ(std::tuple(second.outputRegister, second.dwordOffset, second.buffer, second.componentMask),
                          std::tuple(1u, 4u, 3u, 0xCu));
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
