// Stream-out of a vertex shader's output: the stream-out write copies the export's register as it stands, channel by
// channel, so what it writes must be what the export sends to the rasteriser, whatever swizzle the export reads its
// register through.

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

#include "compiler/include/compile_output.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/microcode_words.h"
#include "driver/shaderxlate/translate.h"
#include "tests/support/compiler/test_compiler.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

struct StreamOutCase {
    const char* name;
    const char* shader;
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
     "ret\n"},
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
     "ret\n"},
    {"in place",
     "vs_5_0\n"
     "dcl_input_sgv v0.x, vertex_id\n"
     "dcl_output_siv o0.xyzw, position\n"
     "dcl_output o1.xyzw\n"
     "dcl_temps 1\n"
     "utof r0.x, v0.x\n"
     "mov o0.xyzw, r0.xxxx\n"
     "mul o1.xyzw, r0.xxxx, l(2.0, 3.0, 4.0, 5.0)\n"
     "ret\n"},
};

// The control-flow words of the program, up to the one that ends it; an ALU-clause word never ends it.
std::vector<const uint32_t*> CfWords(std::span<const uint32_t> image, const vliw::VliwFieldAccessors& f) {
    std::vector<const uint32_t*> words;
    for (size_t at = 0; at + 2 <= image.size(); at += 2) {
        words.push_back(&image[at]);
        if (f.CfEncodingClass(&image[at]) < 2 && f.CfEndOfProgram(&image[at])) {
            break;
        }
    }
    return words;
}

TEST(VliwStreamOut, TheStreamOutWriteCopiesWhatTheExportSends) {
    using vliw::VliwCfOp;
    for (const StreamOutCase& c : kCases) {
        for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
            for (const uint32_t level : {0u, 2u}) {
                SCOPED_TRACE(testing::Message() << c.name << ", generation " << generation << ", level " << level);
                IlProgram il;
                ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(c.shader), {.vertexFetch = VertexFetchForm::None}, il),
                          TranslateStatus::Ok);
                test::TestCompiler host(generation, ShaderStage::Vertex);
                host.input.options.SetOptimisationLevel(level);
                host.hwInfo.streamOut.entries[0] = {
                    .outputRegister = 1, .dwordOffset = 0, .buffer = 0, .componentMask = 0xF};
                host.hwInfo.streamOut.entryCount = 1;
                const std::vector<uint32_t> words(il.words.begin(), il.words.end());
                host.input.il = words;
                ASSERT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);

                // The export of o1 to the rasteriser, and its stream-out write, both whole.
                const vliw::VliwFieldAccessors f(generation <= 4 ? vliw::VliwGeneration::First
                                                                 : vliw::VliwGeneration::Second);
                const std::span<const uint32_t> image{static_cast<const uint32_t*>(host.output.code),
                                                      host.output.codeSize / 4};
                const uint32_t* parameter = nullptr;
                const uint32_t* streamOut = nullptr;
                for (const uint32_t* word : CfWords(image, f)) {
                    if (f.CfEncodingClass(word) != 1) {
                        continue;
                    }
                    const uint32_t opcode = f.ExpOpcode(word);
                    if (opcode == static_cast<uint32_t>(VliwCfOp::StreamOut0)) {
                        streamOut = word;
                    } else if ((opcode == static_cast<uint32_t>(VliwCfOp::Export) ||
                                opcode == static_cast<uint32_t>(VliwCfOp::ExportDone)) &&
                               f.ExpType(word) == static_cast<uint32_t>(vliw::VliwExportType::Parameter)) {
                        parameter = word;
                    }
                }
                ASSERT_NE(parameter, nullptr);
                ASSERT_NE(streamOut, nullptr);
                ASSERT_EQ(f.ExpCompMask(streamOut), 0xFu);
                EXPECT_EQ(f.ExpRwGpr(streamOut), f.ExpRwGpr(parameter));
                const std::array<uint32_t, 4> selects{f.ExpSelX(parameter), f.ExpSelY(parameter), f.ExpSelZ(parameter),
                                                      f.ExpSelW(parameter)};
                for (uint32_t ch = 0; ch < 4; ++ch) {
                    EXPECT_EQ(selects[ch], ch) << "channel " << ch;
                }
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
