/*
 * Feeds sample shaders, hand-encoded DXBC words and damaged input to the translator and checks the
 * status, the IL words and the recorded usage. Accepted programs are judged by running the decoder
 * over their IL, or by comparing the IL with exact words or with that of a plainer encoding of the
 * same instruction. Refused programs must leave the output object as it was, and running out of
 * memory must end in a status like other failures.
 */
#include <gtest/gtest.h>

#include <random>

#include "compiler/il/decode/il_printer.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using enum TranslateStatus;
using enum TranslationFlag;
using Words = std::vector<uint32_t>;

constexpr uint32_t kPixel50 = 0x50;

// A failed translation is recorded but does not stop the caller, which goes on to compare whatever
// words the program holds.
Words IlOf(const Words& code, const TranslationOptions& options) {
    IlProgram program;
    EXPECT_EQ(TranslateDxbcToIl(code, options, program), Ok);
    return {program.words.begin(), program.words.end()};
}

TEST(Translator, WritesWhatTheDecoderReads) {
    for (const Words& shader : SampleShaders()) {
        // Counts through the combinations of flag bits up to and including MinPrecision; a flag
        // with a higher bit would need a new bound.
        for (uint32_t flags = 0; flags < 2 * ToUnderlying(MinPrecision); ++flags) {
            TranslationOptions options = SampleOptions(FlagSet<TranslationFlag>::FromBits(flags));
            // Shaders with a minor version above 0 are refused with NeedsRangeBinding unless this
            // flag is set, and IlOf expects Ok.
            options.flags.Set(RangeBinding,
                              options.flags.Has(RangeBinding) || dxbc::version_token::kMinor.Get(shader[0]) > 0);
            for (bool alternative : {false, true}) {
                options.constantBuffersInMemory = alternative;
                options.vertexFetch = alternative ? VertexFetchForm::Uav : VertexFetchForm::Buffer;
                const Words il = IlOf(shader, options);
                // The shader number relies on SampleShaders() returning the same container each
                // time. The flags shown are the loop's bits, before RangeBinding was forced on.
                ASSERT_TRUE(!il.empty() && DecodesCleanly(il))
                    << "shader " << &shader - SampleShaders().data() << ", flags " << flags;
            }
        }
    }
}

TEST(Translator, TakesFormsThatTheAssemblerLacks) {
    // Two header words and the closing 40 remain when no instruction produces output; the expected
    // words below keep this frame.
    const Words empty{9, 0x10200, 40};
    // The second token is the program's length in words, header included, so with 2 the trailing
    // 0xBAD lies outside and must not be parsed.
    EXPECT_EQ(IlOf({kPixel50, 2, 0xBAD}, {}), empty);
    // Opcode 53 is custom data, whose length is the whole next token: 3 covers the two leading
    // tokens and one word of payload.
    EXPECT_EQ(IlOf({kPixel50, 5, 53, 3, 0xBAD}, {}), empty) << "a comment block";
    // The top byte makes this nop three words long. Advancing by one word only would read 0xBAD as
    // an opcode.
    EXPECT_EQ(IlOf({kPixel50, 5, 0x0300003A, 0xBAD, 0xBAD}, {}), (Words{9, 0x10200, 75, 40})) << "a padded nop";
    // A lone 64-bit immediate serves both pairs of components, so 5, 6 has to give the same IL as
    // 5, 6, 5, 6.
    EXPECT_EQ(IlOf({kPixel50, 8, 0x060000C7, 0x00100032, 0, 0x00005001, 5, 6}, {}),
              IlOf({kPixel50, 10, 0x080000C7, 0x00100032, 0, 0x00005002, 5, 6, 5, 6}, {}))
        << "a single double";
    // mov r0.x, r1.x with the index of r1 as a 64-bit immediate, low word first.
    EXPECT_EQ(IlOf({kPixel50, 8, 0x06000036, 0x00100012, 0, 0x0050000A, 1, 0}, {}),
              IlOf({kPixel50, 7, 0x05000036, 0x00100012, 0, 0x0010000A, 1}, {}))
        << "a 64-bit index";
    // On the destination, whose high word would otherwise be read as the source's token.
    EXPECT_EQ(IlOf({kPixel50, 8, 0x06000036, 0x00500012, 0, 0, 0x0010000A, 1}, {}),
              IlOf({kPixel50, 7, 0x05000036, 0x00100012, 0, 0x0010000A, 1}, {}))
        << "a 64-bit index before another operand";
}

// The text shows whole rows only; the IL carries every word.
TEST(Translator, KeepsEveryWordOfAnImmediateConstantBuffer) {
    const auto text = [](const Words& code) { return sc::IlProgramToText(IlOf(code, {.flags = Comments})); };
    // Length 7 counts the two leading tokens and five data words, so the fifth word starts a row
    // that is never completed.
    EXPECT_EQ(text({kPixel50, 9, 0x1835, 7, 1, 2, 3, 4, 0x40200000}),
              "pixel shader, IL 2.0\nComment \"// dcl_immediateConstantBuffer { { 1, 2, 3, 4} }\"\n"
              "DclConstBuffer(0x8000) 5 [1, 2, 3, 4, 0x40200000]\nEnd\n");
    // Length 2 leaves no data, yet the declaration is still written, with a count of 0.
    EXPECT_EQ(IlOf({kPixel50, 4, 0x1835, 2}, {}), (Words{9, 0x10200, 0x80000076, 0, 40})) << "an empty buffer";
}

TEST(Translator, ReportsUsage) {
    const auto usage = [](std::string_view text) {
        IlProgram program;
        EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(text), {}, program), Ok);
        return program.usage;
    };
    EXPECT_EQ(usage("ps_5_0; dcl_input_ps_sgv constant v1.x, primitive_id"), ShaderUsage::PrimitiveId);
    EXPECT_EQ(usage("gs_5_0; dcl_output_siv o1.x, viewport_array_index"), ShaderUsage::ViewportArrayIndex);
    EXPECT_TRUE(usage("ps_5_0; dcl_indexrange v0.x 7").Empty());
    // The rasteriser's samples are read from its slot, which only a shader that asks for the sample information has.
    const FlagSet<ShaderUsage> both{ShaderUsage::SamplePosition, ShaderUsage::SampleInfo};
    EXPECT_EQ(usage("ps_5_0; dcl_temps 1; samplepos r0.xy, rasterizer.xyxx, l(1)"), both);
    EXPECT_EQ(usage("ps_5_0; dcl_resource_texture2dms(4) (float,float,float,float) t2; dcl_temps 1\n"
                    "samplepos r0.xy, t2.xyxx, l(1)"),
              ShaderUsage::SamplePosition);
    EXPECT_EQ(usage("ps_5_0; dcl_temps 1; sampleinfo_uint r0.x, rasterizer.x"), ShaderUsage::SampleInfo);
}

TEST(Translator, BindsOnlyRangesThatTheStageSees) {
    BindingTable table;
    // Both entries end at register 7, so visibility has to decide: the pixel shader passes over
    // the first and takes IL number 4, while the domain shader matches neither and fails.
    table.resources.entries[0] = {.lastRegister = 7, .ilNumber = 3, .flags = BindingFlag::VisibleToHull};
    table.resources.entries[1] = {.lastRegister = 7, .ilNumber = 4, .flags = BindingFlag::VisibleToPixel};
    table.resources.count = 2;
    const TranslationOptions options{.flags = RangeBinding, .bindingTable = &table};
    EXPECT_EQ(TranslateToText("ps_5_0; dcl_resource_raw t7", options), "DclRawBuffer(0x4)\n");
    EXPECT_EQ(TranslateToText("ds_5_0; dcl_resource_raw t7", options), "status 9");
}

// Lengths are checked against the enclosing unit, not just the vector. The overlong instruction
// has its second word in the vector, but the program ends at word 3. The operand past its
// instruction needs an index word that belongs to the next instruction. Custom data counts its own
// two tokens, so a length of 1 is too small, and UINT32_MAX must not wrap when added to a
// position.
TEST(Translator, RefusesBadInputAndLeavesTheOutputAlone) {
    const struct {
        const char* what;
        Words code;
        TranslateStatus status;
        FlagSet<TranslationFlag> flags = {};
    } cases[] = {
        {"nothing", {}, NoProgram},
        {"no table", {kPixel50, 2}, NoBindingTable, RangeBinding},
        {"model 5.1", {0x51, 2}, NeedsRangeBinding},
        {"no length", {kPixel50}, Malformed},
        {"overlong program", {kPixel50, 3}, Malformed},
        {"empty instruction", {kPixel50, 3, 0x3E}, Malformed},
        {"overlong instruction", {kPixel50, 3, 0x0200003E, 0}, Malformed},
        {"operand past its instruction", {kPixel50, 5, 0x0200001F, 0x0010000A, 0x0100003E}, Malformed},
        {"short declaration", {kPixel50, 4, 0x0200009B, 1}, Malformed},
        {"custom data without length", {kPixel50, 3, 0x1835}, Malformed},
        {"custom data of one token", {kPixel50, 4, 0x1835, 1}, Malformed},
        {"huge custom data", {kPixel50, 4, 0x1835, UINT32_MAX}, Malformed},
        {"reserved opcode", {kPixel50, 3, 0x0100006B}, Unsupported},
        {"64-bit index plus a register",
         {kPixel50, 10, 0x08000036, 0x00100012, 0, 0x0110000A, 1, 0, 0x0010000A, 2},
         Unsupported},
        {"opcode past the table", {kPixel50, 3, 0x010007FF}, Unsupported},
    };
    for (const auto& [what, code, status, flags] : cases) {
        // Usage starts out marked, so a failing call that cleared or replaced it would show.
        IlProgram program{.usage = ShaderUsage::SampleInfo};
        EXPECT_EQ(TranslateDxbcToIl(code, {.flags = flags}, program), status) << what;
        EXPECT_TRUE(program.words.empty() && program.usage == ShaderUsage::SampleInfo) << what;
    }
}

TEST(Translator, SurvivesMutation) {
    // The fixed seed repeats the same mutations on each run, so a failure can be reproduced.
    std::mt19937 random(1);
    for (const Words& shader : SampleShaders()) {
        for (int round = 0; round < 300; ++round) {
            Words code = shader;
            // Flips one bit of one word. The right side of the assignment is evaluated first, so
            // the bit is drawn before the word.
            code[random() % code.size()] ^= 1u << random() % 32;
            IlProgram program;
            // A refusal with whatever status is fine here; only IL that was reported as Ok has to
            // decode.
            if (TranslateDxbcToIl(code, SampleOptions({RangeBinding, Comments, MinPrecision}), program) == Ok) {
                ASSERT_TRUE(DecodesCleanly(program.words));
            }
        }
    }
}

TEST(Translator, FailsCleanlyWithoutMemory) {
    // Each call builds its own program, so a failed attempt cannot affect a later one, and the
    // result is true only when translation finished.
    ExpectCleanAllocationFailures([] {
        IlProgram program;
        const TranslateStatus status =
            TranslateDxbcToIl(SampleShaders()[1], SampleOptions({RangeBinding, Comments}), program);
        EXPECT_TRUE(status == Ok || status == OutOfMemory);
        return status == Ok;
    });
}

}  // namespace
}  // namespace yub::test
