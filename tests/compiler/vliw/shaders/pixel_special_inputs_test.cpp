// The pixel inputs that the VLIW hardware loads values of its own into, as the output record hands them back: the
// register of each and how it is read, found by the code generator from the inputs' declarations.

#include <gtest/gtest.h>

#include <vector>

#include "compiler/include/compile_output.h"
#include "driver/shaderxlate/translate.h"
#include "tests/support/compiler/test_compiler.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

// The output record of a pixel shader.
ScVliwProgramInfo CompilePixelShader(const char* shader, uint32_t generation) {
    IlProgram il;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // one. A failed translation is therefore recorded and the compile still runs on whatever `il`
    // holds.
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(shader), {}, il), TranslateStatus::Ok);
    test::TestCompiler host(generation, ShaderStage::Pixel);
    // A named local, so the words last until the function returns, past the compile that reads
    // them.
    const std::vector<uint32_t> words(il.words.begin(), il.words.end());
    host.input.il = words;
    EXPECT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);
    return host.output.vliw;
}

// The register of the input declaration of `usage` in the output record, -1 where there is none.
int32_t DeclaredRegister(const ScVliwProgramInfo& info, InterfaceUsage usage) {
    // Only the first `count` rows are looked at, and the first row of the usage wins.
    for (uint32_t i = 0; i < info.inputDecls.count; ++i) {
        if (info.inputDecls.rows[i].kind == ToUnderlying(usage)) {
            return info.inputDecls.rows[i].reg;
        }
    }
    // The record uses the same number for an absent register, so the two can be compared directly.
    return -1;
}

TEST(VliwPixelSpecialInputs, TheRecordNamesTheRegistersOfThePositionFaceAndSampleIndex) {
    const struct {
        const char* name;
        const char* shader;
        // Fields that a case leaves out keep their defaults and are compared all the same, so a
        // shader without a face input also checks that none is reported.
        ScVliwSpecialInputs expected;
    } cases[] = {
        {"position at the centre, face, a generic input",
         "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps_sgv constant v1.x, is_front_face;"
         " dcl_input_ps linear v2.xyzw; dcl_output o0.xyzw; add o0.xy, v0.xyxx, v2.xyxx; mov o0.z, v1.x;"
         " mov o0.w, v2.w; ret",
         {.ordinaryRegisters = 3, .positionRegister = 0, .faceRegister = 1, .faceChannel = 0}},
        {"position at the centroid read in z, sample index",
         "ps_5_0; dcl_input_ps_siv linear noperspective centroid v0.xyzw, position;"
         " dcl_input_ps_sgv constant v1.x, sampleIndex; dcl_output o0.xyzw; dcl_temps 1; utof r0.x, v1.x;"
         " add o0.xyzw, v0.xyzw, r0.xxxx; ret",
         {.ordinaryRegisters = 2,
          .positionRegister = 0,
          .positionAtCentroid = true,
          .positionReadsZ = true,
          .sampleIndexRegister = 1,
          .runsPerSample = true}},
        {"position at each sample",
         "ps_5_0; dcl_input_ps_siv linear noperspective sample v0.xy, position; dcl_output o0.xyzw;"
         " mov o0.xyzw, v0.xyxy; ret",
         {.ordinaryRegisters = 1, .positionRegister = 0, .positionAtSample = true, .runsPerSample = true}},
        {"a generic input alone",
         "ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0.xyzw, v1.xyzw; ret",
         {.ordinaryRegisters = 1}},
    };
    for (const auto& c : cases) {
        // Both generations are held to the same expected record.
        for (const uint32_t generation : {1u, 5u}) {
            // The trace also labels failures raised inside CompilePixelShader, which does not know
            // the case's name.
            SCOPED_TRACE(testing::Message() << c.name << ", generation " << generation);
            const ScVliwProgramInfo info = CompilePixelShader(c.shader, generation);
            const ScVliwSpecialInputs& got = info.specialInputs;
            const ScVliwSpecialInputs& want = c.expected;
            // Counts the inputs declared, not the highest register number: v0, v1 and v2 give 3,
            // while v1 alone gives 1.
            EXPECT_EQ(got.ordinaryRegisters, want.ordinaryRegisters);
            EXPECT_EQ(got.positionRegister, want.positionRegister);
            EXPECT_EQ(got.positionAtCentroid, want.positionAtCentroid);
            EXPECT_EQ(got.positionAtSample, want.positionAtSample);
            // Set only for the shader that reads v0.xyzw; the two that read just x and y of the
            // position leave it clear.
            EXPECT_EQ(got.positionReadsZ, want.positionReadsZ);
            EXPECT_EQ(got.faceRegister, want.faceRegister);
            EXPECT_EQ(got.faceChannel, want.faceChannel);
            EXPECT_EQ(got.sampleIndexRegister, want.sampleIndexRegister);
            // Expected both for a sample index input and for a position interpolated at each
            // sample.
            EXPECT_EQ(got.runsPerSample, want.runsPerSample);
            // No shader in the table declares an input for these, so the values are fixed here
            // instead of repeated in each case.
            EXPECT_EQ(got.fogRegister, -1);
            EXPECT_EQ(got.primitiveCoordRegister, -1);
            EXPECT_EQ(got.primitiveCoordMode, 0u);
            // With the generic input alone there is no position row, and both sides are -1.
            EXPECT_EQ(got.pixelAddressRegister, -1);
            // The same registers as the input declarations name.
            EXPECT_EQ(got.positionRegister, DeclaredRegister(info, InterfaceUsage::Position));
        }
    }
}

}  // namespace
}  // namespace yub::sc
