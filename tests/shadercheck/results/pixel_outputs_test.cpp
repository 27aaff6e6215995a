// What the pixel trial accepts for a conservative depth: the value written, or, on the wrong side of the rasterised
// depth, that depth; what it accepts of an export from a register that some lanes never wrote, and of a colour output
// that no pixel writes; and the rasteriser's samples that it gives both machines.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "sim/kmd/adapter_models.h"
#include "tests/shadercheck/results/planted_il.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/trial.h"
#include "tests/support/driver/driver_check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using dxbc::OperandType;

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

TEST(ConservativeDepth, TheWrittenValueOrTheClampToTheRasterisedDepthIsAccepted) {
    constexpr OperandType kGreater = OperandType::OutputDepthGreaterEqual;
    constexpr OperandType kLess = OperandType::OutputDepthLessEqual;
    struct Case {
        OperandType type;
        float written;
        float rasterised;
        float actual;
        bool allowed;
    };
    constexpr Case kCases[] = {
        // On the right side only the written value will do.
        {kGreater, 0.75f, 0.5f, 0.75f, true},
        {kGreater, 0.75f, 0.5f, 0.5f, false},
        {kLess, 0.25f, 0.5f, 0.25f, true},
        {kLess, 0.25f, 0.5f, 0.5f, false},
        // On the wrong side the rasterised depth will do too, and nothing between or beyond.
        {kGreater, 0.25f, 0.5f, 0.5f, true},
        {kGreater, 0.25f, 0.5f, 0.25f, true},
        {kGreater, 0.25f, 0.5f, 0.375f, false},
        {kGreater, 0.25f, 0.5f, 0.625f, false},
        {kLess, 0.75f, 0.5f, 0.5f, true},
        {kLess, 0.75f, 0.5f, 0.75f, true},
        {kLess, 0.75f, 0.5f, 0.625f, false},
        {kLess, 0.75f, 0.5f, 0.25f, false},
        // The clamp of a NaN is the rasterised depth.
        {kGreater, NAN, 0.5f, 0.5f, true},
        {kLess, NAN, 0.5f, 0.5f, true},
        {kLess, NAN, 0.5f, 0.25f, false},
    };
    for (const Case& c : kCases) {
        const reference::Value written =
            std::isnan(c.written) ? reference::Value::Nan() : reference::Value::Float(c.written);
        EXPECT_EQ(ConservativeDepthAllows(c.type, written, c.rasterised, Bits(c.actual)), c.allowed)
            << (c.type == kGreater ? "oDepthGE " : "oDepthLE ") << c.written << " at " << c.rasterised << " as "
            << c.actual;
    }
}

// A lane that exports a register it never wrote passes for an undefined value alone (or a saturated copy of one, which
// moves the mark), even where the stale bits happen to be the ones expected; a written lane is compared as any value
// is.
TEST(ExportedOutputs, AnUnwrittenLanePassesOnlyForAnUndefinedValue) {
    const reference::Value& saturated = reference::Value::SaturatedAnyWord();
    sim::Export exported;
    exported.channels[1][5] = Bits(2.0f);
    exported.channels[1][6] = Bits(2.0f);
    exported.unwritten[1] = uint64_t{1} << 6;
    struct Case {
        uint32_t lane;
        reference::Value expected;
        bool allowed;
    };
    const Case kCases[] = {
        {5, reference::Value::Float(2.0f), true},
        {5, reference::Value::Float(3.0f), false},
        {5, reference::Value(), true},
        {6, reference::Value(), true},
        {6, reference::Value::Float(2.0f), false},
        {6, reference::Value::Float(3.0f), false},
        {6, saturated, true},
        {5, saturated, false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(ExportAllows(c.expected, exported, 1, c.lane), c.allowed)
            << "lane " << c.lane << " against " << c.expected.ToString();
    }
    EXPECT_TRUE(ExportAllows(reference::Value(0u), exported, 0, 6)) << "another channel of the lane";
}

// A saturated copy of what only some lanes wrote is a value from 0 to 1 where a lane wrote it, and may stay unwritten,
// as the copy moves the mark, in the others: in a colour and in the depth, on every generation, and through the driver.
// Where a move cannot carry the clamp, a clamped maximum of the register with itself stands in for it (with the
// negation on both sources), and moves the mark as the move does.
TEST(ExportedOutputs, ASaturatedCopyOfWhatALaneNeverWroteMayStayUnwritten) {
    for (const char* source : {"r0.x", "-r0.x"}) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(
            std::string(R"(ps_5_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_output oDepth; dcl_temps 2
                lt r1.x, v0.x, l(0.5); if_nz r1.x; mov r0.x, v0.y; endif; mov_sat o0.x, )") +
            source + "; mov o0.yzw, l(0, 0, 0, 1.0); mov_sat oDepth, " + source);
        for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
            const CheckResult result = CheckShader(tokens, {.generation = generation});
            EXPECT_EQ(result.verdict, Verdict::Match) << source << " on " << generation << ": " << result.ToString();
        }
        const CheckResult result = CheckThroughDriverOnAllAdapters(tokens, 1);
        EXPECT_EQ(result.verdict, Verdict::Match) << source << " through the driver: " << result.ToString();
    }
}

// What a shader computes from a register that some lanes never wrote is undefined there, and no fault: through the
// driver, as on every generation, the GPU may read such a register where the reference found the shader reading one.
TEST(ExportedOutputs, ComputingWithWhatALaneNeverWroteIsNoFaultThroughTheDriver) {
    for (const char* computed : {"add o0.x, r0.x, l(1.0)", "ftou o0.x, r0.x"}) {
        const std::vector<uint32_t> tokens =
            dxbc::Assemble(std::string(R"(ps_5_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 2
                lt r1.x, v0.x, l(0.5); if_nz r1.x; mov r0.x, v0.y; endif; )") +
                           computed + "; mov o0.yzw, l(0, 0, 0, 1.0)");
        for (uint32_t generation : {1u, 5u, 13u, 16u}) {
            const CheckResult result = CheckShader(tokens, {.generation = generation});
            EXPECT_EQ(result.verdict, Verdict::Match) << computed << " on " << generation << ": " << result.ToString();
        }
        const CheckResult result = CheckThroughDriverOnAllAdapters(tokens, 1);
        EXPECT_EQ(result.verdict, Verdict::Match) << computed << " through the driver: " << result.ToString();
    }
}

// The GPU may read what was never written only for a shader whose reference run read it: machine code that reads a
// register where the shader reads none still faults through the driver.
TEST(ExportedOutputs, MachineCodeThatReadsWhatTheShaderNeverReadsFaultsThroughTheDriver) {
    constexpr const char* kShader = R"(ps_5_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 2
        %s lt r1.x, v0.x, l(0.5); if_nz r1.x; mov r0.x, v0.y; endif; add o0.x, r0.x, l(1.0)
        mov o0.yzw, l(0, 0, 0, 1.0))";
    const auto text = [](const std::string& write) {
        std::string shader = kShader;
        return shader.replace(shader.find("%s"), 2, write);
    };
    const std::vector<uint32_t> right = dxbc::Assemble(text("mov r0.x, l(0.25);"));
    const std::vector<uint32_t> planted = dxbc::Assemble(text(""));
    for (const sim::AdapterModel& model : sim::kAdapterModels) {
        if (model.gpuCount != 1) {
            continue;
        }
        EXPECT_EQ(CheckThroughDriver(right, model, 1).verdict, Verdict::Match) << model.name;
        const CheckResult result = CheckThroughDriver(right, model, 1, nullptr, planted);
        EXPECT_EQ(result.verdict, Verdict::Failed) << model.name << ": " << result.ToString();
        EXPECT_NE(result.detail.find("unwritten"), std::string::npos) << model.name << ": " << result.ToString();
    }
}

// The GPU may read what was never written only in the stage whose reference run read it: in a set whose vertex shader
// computes with a register that some vertices never wrote, a planted pixel shader that reads a register where its
// shader reads none still faults.
TEST(ExportedOutputs, OnlyTheStageThatReadsWhatItNeverWroteMayReadSoThroughTheDriver) {
    const std::string vertex = R"(vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v2.x, vertex_id
        dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 3
        imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0); and r0.xy, r0.xyxx, l(7, 7, 0, 0); utof r1.xy, r0.xyxx
        mad o0.xy, r1.xyxx, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0); mov o0.zw, l(0, 0, 0.5, 1.0)
        and r0.z, v2.x, l(1); if_nz r0.z; mov r2.xy, l(0.5, 0.25, 0, 0); endif
        add r1.zw, r2.xxxy, l(0, 0, 1.0, 1.0); mov o1.xyzw, r1.xyzw; ret)";
    const auto pixel = [](const std::string& write) {
        return "ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 2; " + write +
               " lt r1.x, v1.x, l(3.5); if_nz r1.x; mov r0.x, v1.y; endif; add o0.x, r0.x, l(1.0); mov o0.yzw, "
               "v1.zzzw";
    };
    const std::vector<std::vector<uint32_t>> set = {dxbc::Assemble(vertex),
                                                    dxbc::Assemble(pixel("mov r0.x, l(0.25);"))};
    const std::vector<std::vector<uint32_t>> planted = {{}, dxbc::Assemble(pixel(""))};
    for (const sim::AdapterModel& model : sim::kAdapterModels) {
        if (model.gpuCount != 1) {
            continue;
        }
        const CheckResult matched = CheckSetThroughDriver(set, model, 1);
        EXPECT_EQ(matched.verdict, Verdict::Match) << model.name << ": " << matched.ToString();
        const CheckResult result = CheckSetThroughDriver(set, model, 1, planted);
        EXPECT_EQ(result.verdict, Verdict::Failed) << model.name << ": " << result.ToString();
        EXPECT_NE(result.detail.find("unwritten"), std::string::npos) << model.name << ": " << result.ToString();
    }
}

// Direct3D leaves a colour target undefined where no pixel that survives writes its output: a declared output that the
// shader never writes may go unexported, or be exported with any value, whatever outputs lie beside it, and the
// targets of those written still get their own colours where the exports go to the targets enabled in order. One that
// some pixel writes is still compared: a planted twin that leaves it out is caught.
TEST(ExportedOutputs, AColourOutputThatNoPixelWritesMayGoUnexported) {
    const std::string text =
        R"(ps_5_0; dcl_input_ps linear v1.xyzw; dcl_input_ps_siv linear noperspective v3.xy, position
        dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_temps 1
        mov o1.xyzw, v1.xyzw; ftou r0.x, v3.x; and r0.x, r0.x, l(1)
        if_nz r0.x; add o3.xy, v1.xyxx, l(1.0, 2.0, 0, 0); endif; ret)";
    const std::vector<uint32_t> right = dxbc::Assemble(text);
    const std::string odd = "add o3.xy, v1.xyxx, l(1.0, 2.0, 0, 0)";
    struct Twin {
        std::string text;
        Verdict verdict;
    };
    const Twin twins[] = {
        {Replaced(text, odd, odd + "; mov o2.xyzw, l(1.0, 2.0, 3.0, 4.0)"), Verdict::Match},
        {Replaced(text, "mov o1.xyzw", "mov o0.x, l(5.0); mov o1.xyzw"), Verdict::Match},
        {Replaced(text, odd, "mov r0.y, l(0)"), Verdict::Mismatch},
        {Replaced(text, odd, "add o3.xy, v1.xyxx, l(1.0, 3.0, 0, 0)"), Verdict::Mismatch},
    };
    for (const uint32_t generation : {1u, 5u, 6u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE(generation);
        const CheckResult result = CheckShader(right, {.generation = generation});
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        for (const Twin& twin : twins) {
            const CheckResult planted =
                CheckShader(right, {.generation = generation, .il = PlantedIl(right, twin.text, generation)});
            EXPECT_EQ(planted.verdict, twin.verdict) << twin.text << ": " << planted.ToString();
            EXPECT_EQ(planted.detail.find("o3") != std::string::npos, twin.verdict == Verdict::Mismatch)
                << planted.ToString();
        }
    }
}

// Through the driver the targets that a pixel shader leaves unwritten below those that it writes get no format, and the
// exports of the written ones are numbered without them: each written target gets its own colour. Wherever the gaps
// lie, the set matches, and a planted twin that writes a wrong colour to the highest target is caught.
TEST(ExportedOutputs, ColourOutputsWrittenWithGapsBetweenThemReachTheirTargetsThroughTheDriver) {
    const std::string vertex = R"(vs_5_0; dcl_input_sgv v2.x, vertex_id; dcl_output_siv o0.xyzw, position
        dcl_output o1.xyzw; dcl_temps 2; imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0); and r0.xy, r0.xyxx, l(7, 7, 0, 0)
        utof r1.xy, r0.xyxx; mad o0.xy, r1.xyxx, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)
        mov o0.zw, l(0, 0, 0.5, 1.0); mul o1.xyzw, r1.xyyx, l(0.125, 0.125, 0.25, 0.5); ret)";
    const auto pixel = [](const std::vector<uint32_t>& written, float shift) {
        std::string text =
            "ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; "
            "dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw";
        for (const uint32_t t : written) {
            const float add = 0.125f * static_cast<float>(t) + (t == written.back() ? shift : 0.0f);
            text += "; add o" + std::to_string(t) + ", v1.xyzw, l(" + std::to_string(add) + ", 0, 0, 0)";
        }
        return text + "; ret";
    };
    const std::vector<std::vector<uint32_t>> writtenSets = {{1, 3}, {0, 2}, {3}};
    for (const std::vector<uint32_t>& written : writtenSets) {
        const std::vector<std::vector<uint32_t>> set = {dxbc::Assemble(vertex), dxbc::Assemble(pixel(written, 0))};
        const std::vector<std::vector<uint32_t>> planted = {{}, dxbc::Assemble(pixel(written, 0.25f))};
        for (const sim::AdapterModel& model : sim::kAdapterModels) {
            if (model.gpuCount != 1) {
                continue;
            }
            SCOPED_TRACE(std::string(model.name) + " o" + std::to_string(written.front()) + " to o" +
                         std::to_string(written.back()));
            const CheckResult matched = CheckSetThroughDriver(set, model, 1);
            EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
            const CheckResult wrong = CheckSetThroughDriver(set, model, 1, planted);
            EXPECT_EQ(wrong.verdict, Verdict::Mismatch) << wrong.ToString();
        }
    }
}

// The count decides a branch and reaches an output, and the positions of its samples reach another, so that the two
// machines agree only when both are given the rasteriser's words, the VLIW trial's as well.
TEST(RasterizerSamples, BothMachinesAreGivenTheCountAndThePositions) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(ps_5_0; dcl_input_ps linear v1.xy; dcl_output o0.xyzw
        dcl_output o1.xyzw; dcl_temps 2; sampleinfo_uint r0.x, rasterizer.x; sampleinfo r0.y, rasterizer.x
        ieq r0.z, r0.x, l(4); movc r0.w, r0.z, l(1.0), l(-1.0); ftou r1.x, v1.x; and r1.x, r1.x, l(7)
        samplepos r1.yz, rasterizer.xxyx, r1.x; utof r0.x, r0.x; mov o0.xyzw, r0.xyzw; mov o1.xyzw, r1.yzyz)");
    for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
        const CheckResult result = CheckShader(tokens, {.generation = generation});
        EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.ToString();
    }
}

}  // namespace
}  // namespace yub::test
