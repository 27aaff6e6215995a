// The words of a geometry shader's ring writes and of its copy program, against values worked out from the word
// layouts: which registers the copy program reads back from the ring and how, and where it exports them.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compiler/include/compile_output.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/microcode_words.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/compiled_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using vliw::VliwCfOp;
using vliw::VliwFieldAccessors;
using vliw::VliwGeneration;

// The head of a geometry shader that takes points and gives points, its position in o0.
constexpr const char* kPointsWithPosition =
    "gs_4_0\n"
    "dcl_input v[1][0].xyzw\n"
    "dcl_inputprimitive point\n"
    "dcl_outputtopology pointlist\n"
    "dcl_output_siv o0.xyzw, position\n";

class CopyProgramTest : public testing::TestWithParam<uint32_t> {
protected:
    VliwGeneration Generation() const { return GetParam() <= 4 ? VliwGeneration::First : VliwGeneration::Second; }

    // Compiles the shader and keeps the words of its two programs.
    void Compile(const std::string& text, std::vector<sc::ScStreamOutEntry> streamOut = {}) {
        shader_ = std::make_unique<CompiledShader>(
            dxbc::Assemble(text), CheckSettings{.generation = GetParam(), .streamOut = std::move(streamOut)});
        const sc::ScCompileOutput& output = shader_->Output();
        main_ = {static_cast<const uint32_t*>(output.code), output.codeSize / 4};
        const sc::ScCopyShader& copy = output.geometry.copyShader;
        ASSERT_NE(copy.code, nullptr);
        copy_ = {static_cast<const uint32_t*>(copy.code), copy.codeSize / 4};
    }

    // The control-flow words of a program, up to the one that ends it.
    std::vector<const uint32_t*> CfWords(std::span<const uint32_t> image) const {
        std::vector<const uint32_t*> words;
        for (size_t at = 0; at + 2 <= image.size(); at += 2) {
            words.push_back(&image[at]);
            if (f_.CfEndOfProgram(&image[at])) {
                break;
            }
        }
        return words;
    }

    std::vector<const uint32_t*> ExportWords(std::span<const uint32_t> image, VliwCfOp op) const {
        std::vector<const uint32_t*> words;
        for (const uint32_t* word : CfWords(image)) {
            const uint32_t opcode = f_.ExpOpcode(word);
            const bool exportWord = opcode == static_cast<uint32_t>(VliwCfOp::Export) ||
                                    opcode == static_cast<uint32_t>(VliwCfOp::ExportDone);
            if (f_.CfEncodingClass(word) == 1 &&
                (opcode == static_cast<uint32_t>(op) || (op == VliwCfOp::Export && exportWord))) {
                words.push_back(word);
            }
        }
        return words;
    }

    // The fetch words of the fetch clause that control-flow word `clause` names.
    std::vector<const uint32_t*> Fetches(std::span<const uint32_t> image, const uint32_t* clause) const {
        std::vector<const uint32_t*> fetches;
        for (uint32_t i = 0; i <= f_.CfCount(clause); ++i) {
            fetches.push_back(&image[2 * f_.CfAddr(clause) + 4 * i]);
        }
        return fetches;
    }

    const VliwFieldAccessors f_{Generation()};
    std::unique_ptr<CompiledShader> shader_;
    std::span<const uint32_t> main_;
    std::span<const uint32_t> copy_;
};

// Each output goes to the ring at four dwords for each register before it, the channels written in its mask.
TEST_P(CopyProgramTest, RingWritesPlaceEachOutputByItsRegister) {
    Compile(std::string(kPointsWithPosition) +
            "dcl_output o3.xz\n"
            "dcl_maxout 1\n"
            "mov o0.xyzw, v[0][0].xyzw\n"
            "mov o3.xz, v[0][0].yyyy\n"
            "emit\n");
    const std::vector<const uint32_t*> writes = ExportWords(main_, VliwCfOp::RingWrite);
    ASSERT_EQ(writes.size(), 2u);
    for (const uint32_t* word : writes) {
        EXPECT_EQ(f_.ExpType(word), 0u);
        EXPECT_EQ(f_.ExpElemSize(word), 3u);
        EXPECT_EQ(f_.ExpArraySize(word), 0u);
    }
    EXPECT_EQ(f_.ExpArrayBase(writes[0]), 0u);
    EXPECT_EQ(f_.ExpCompMask(writes[0]), 0xFu);
    EXPECT_EQ(f_.ExpArrayBase(writes[1]), 12u);
    EXPECT_EQ(f_.ExpCompMask(writes[1]), 0x5u);
    // The emit follows, on stream 0.
    const std::vector<const uint32_t*> cf = CfWords(main_);
    EXPECT_EQ(f_.CfOpcode(cf.back()), static_cast<uint32_t>(VliwCfOp::EmitVertex));
    EXPECT_EQ(f_.CfCount(cf.back()), 0u);
}

// Registers 3, 4 and 9 are read by one clause: 3 and 4 as a run of two registers, 9 on its own, from their places.
TEST_P(CopyProgramTest, AdjacentRingRegistersAreReadAsRuns) {
    Compile(
        "gs_4_0\n"
        "dcl_input v[1][0].xyzw\n"
        "dcl_inputprimitive point\n"
        "dcl_outputtopology pointlist\n"
        "dcl_output o3.xyzw\n"
        "dcl_output o4.xyzw\n"
        "dcl_output o9.xyzw\n"
        "dcl_maxout 1\n"
        "mov o3.xyzw, v[0][0].xyzw\n"
        "mov o4.xyzw, v[0][0].yxzw\n"
        "mov o9.xyzw, v[0][0].wzyx\n"
        "emit\n");
    const std::vector<const uint32_t*> cf = CfWords(copy_);
    const auto clause =
        std::ranges::find_if(cf, [&](const uint32_t* w) { return f_.CfEncodingClass(w) == 0 && f_.CfOpcode(w) == 2; });
    ASSERT_NE(clause, cf.end());
    const std::vector<const uint32_t*> fetches = Fetches(copy_, *clause);
    ASSERT_EQ(fetches.size(), 3u);
    const uint32_t offsets[] = {48, 64, 144};
    const uint32_t runStarts[] = {1, 0, 1};
    const uint32_t sizes[] = {31, 15, 15};
    for (size_t j = 0; j < fetches.size(); ++j) {
        EXPECT_EQ(f_.VtxBufferId(fetches[j]), 159u);
        EXPECT_EQ(f_.VtxSrcGpr(fetches[j]), 0u);
        EXPECT_EQ(f_.VtxDstGpr(fetches[j]), 1u + j);
        EXPECT_EQ(f_.VtxOffset(fetches[j]), offsets[j]) << j;
        EXPECT_EQ(f_.VtxMegaFetch(fetches[j]), runStarts[j]) << j;
        EXPECT_EQ(f_.VtxMegaFetchCount(fetches[j]), sizes[j]) << j;
    }
    // With no position the copy program exports one of zeros, then the three parameters in one burst.
    const std::vector<const uint32_t*> exports = ExportWords(copy_, VliwCfOp::Export);
    ASSERT_EQ(exports.size(), 2u);
    EXPECT_EQ(f_.ExpArrayBase(exports[0]), 60u);
    EXPECT_EQ(f_.ExpSelX(exports[0]), 4u);
    EXPECT_EQ(f_.ExpType(exports[1]), 2u);
    EXPECT_EQ(f_.ExpBurstCount(exports[1]), 2u);
    EXPECT_EQ(f_.ExpRwGpr(exports[1]), 1u);
}

// The render-target and viewport indices of one register go out in one misc-vector export, in z and w; the two clip
// vectors follow it, the first at 62 because the misc vector is in use.
TEST_P(CopyProgramTest, IndicesShareTheMiscVectorAndClipVectorsFollowIt) {
    Compile(std::string(kPointsWithPosition) +
            "dcl_output_siv o1.x, rendertarget_array_index\n"
            "dcl_output_siv o1.y, viewport_array_index\n"
            "dcl_output_siv o2.xyzw, clip_distance\n"
            "dcl_output_siv o3.xy, clip_distance\n"
            "dcl_maxout 1\n"
            "mov o0.xyzw, v[0][0].xyzw\n"
            "mov o1.x, l(1)\n"
            "mov o1.y, l(0)\n"
            "mov o2.xyzw, v[0][0].wzyx\n"
            "mov o3.xy, v[0][0].xy\n"
            "emit\n");
    std::vector<const uint32_t*> positions;
    for (const uint32_t* word : ExportWords(copy_, VliwCfOp::Export)) {
        if (f_.ExpType(word) == 1) {
            positions.push_back(word);
        }
    }
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(f_.ExpArrayBase(positions[0]), 60u);
    EXPECT_EQ(f_.ExpArrayBase(positions[1]), 62u);
    EXPECT_EQ(f_.ExpArrayBase(positions[2]), 63u);
    const uint32_t* misc = positions[3];
    EXPECT_EQ(f_.ExpArrayBase(misc), 61u);
    EXPECT_EQ(f_.ExpSelX(misc), 4u);
    EXPECT_EQ(f_.ExpSelY(misc), 4u);
    EXPECT_EQ(f_.ExpSelZ(misc), 0u);
    EXPECT_EQ(f_.ExpSelW(misc), 1u);
    EXPECT_EQ(f_.ExpRwGpr(misc), f_.ExpRwGpr(positions[0]) + 1);
    // The first clip vector's four distances, then the second's two.
    EXPECT_EQ(shader_->Output().geometry.copyShader.vertex.clipControlWord & 0xFF, 0x3Fu);
}

// Clip and cull distances that share a register: each enables its own components of that register's vector, the
// first clip vector's at bits 0 to 3 and the second's at 4 to 7, whichever record of the register comes first.
TEST_P(CopyProgramTest, DistancesThatShareARegisterEnableTheirOwnVector) {
    Compile(std::string(kPointsWithPosition) +
            "dcl_output_siv o1.xy, clip_distance\n"
            "dcl_output_siv o1.z, cull_distance\n"
            "dcl_output_siv o2.x, cull_distance\n"
            "dcl_output_siv o2.yz, clip_distance\n"
            "dcl_maxout 1\n"
            "mov o0.xyzw, v[0][0].xyzw\n"
            "mov o1.xyz, v[0][0].wzyw\n"
            "mov o2.xyz, v[0][0].xyzx\n"
            "emit\n");
    const uint32_t word = shader_->Output().geometry.copyShader.vertex.clipControlWord;
    EXPECT_EQ(word & 0xFF, 0b0110'0011u);
    EXPECT_EQ((word >> 8) & 0xFF, 0b0001'0100u);
}

// A shader that declares its streams: the emits and cuts of stream 1 are dropped, its outputs are not the copy
// program's, and the copy program runs its exports on the lanes whose vertex came from stream 0. Its first clause
// splits r0.x into the ring address and the stream and keeps the lanes of stream 0; the jump after it leaves the part
// when no lane is left, and the pop at the part's end lands where the jump does.
TEST_P(CopyProgramTest, DeclaredStreamsSelectTheExportedStream) {
    Compile(
        "gs_5_0\n"
        "dcl_input v[1][0].xyzw\n"
        "dcl_inputprimitive point\n"
        "dcl_stream m0\n"
        "dcl_outputtopology pointlist\n"
        "dcl_output_siv o0.xyzw, position\n"
        "dcl_output o1.xyzw\n"
        "dcl_stream m1\n"
        "dcl_outputtopology pointlist\n"
        "dcl_output o2.xyzw\n"
        "dcl_maxout 2\n"
        "mov o0.xyzw, v[0][0].xyzw\n"
        "mov o1.xyzw, v[0][0].wzyx\n"
        "mov o2.xyzw, v[0][0].yxzw\n"
        "emit_stream m1\n"
        "cut_stream m1\n"
        "emit_stream m0\n");
    std::vector<uint32_t> emits;
    for (const uint32_t* word : CfWords(main_)) {
        if (f_.CfEncodingClass(word) == 0 && f_.CfOpcode(word) >= static_cast<uint32_t>(VliwCfOp::EmitVertex) &&
            f_.CfOpcode(word) <= static_cast<uint32_t>(VliwCfOp::CutVertex)) {
            emits.push_back(f_.CfOpcode(word));
        }
    }
    EXPECT_EQ(emits, std::vector<uint32_t>{static_cast<uint32_t>(VliwCfOp::EmitVertex)});

    const std::vector<const uint32_t*> cf = CfWords(copy_);
    ASSERT_GE(cf.size(), 4u);
    ASSERT_GE(f_.CfEncodingClass(cf[0]), 2u);
    EXPECT_EQ(f_.ClauseOpcode(cf[0]), static_cast<uint32_t>(vliw::VliwClauseOp::AluPushBefore));
    // Two groups, each with its literal word: and, shift; then the compare that sets the active lanes.
    const uint32_t* alu = &copy_[2 * f_.ClauseAddr(cf[0])];
    ASSERT_EQ(f_.ClauseCount(cf[0]) + 1, 5u);
    const sc::ScCompileOutput& output = shader_->Output();
    EXPECT_EQ(alu[4], 0x3FFFFFFFu);
    EXPECT_EQ(alu[5], 30u);
    const uint32_t* test = &alu[6];
    EXPECT_EQ(f_.Src0Sel(test), 0u);
    EXPECT_EQ(f_.Src0Chan(test), 1u);
    EXPECT_EQ(f_.UpdateExecMask(test), 1u);
    EXPECT_EQ(f_.UpdatePred(test), 1u);
    EXPECT_EQ(f_.DstChan(test), 2u);
    EXPECT_EQ(alu[8], 0u);

    EXPECT_EQ(f_.CfOpcode(cf[1]), static_cast<uint32_t>(VliwCfOp::Jump));
    EXPECT_EQ(f_.CfPopCount(cf[1]), 1u);
    const uint32_t after = f_.CfAddr(cf[1]);
    ASSERT_LT(after, cf.size());
    const uint32_t* pop = cf[after - 1];
    EXPECT_EQ(f_.CfOpcode(pop), static_cast<uint32_t>(VliwCfOp::Pop));
    EXPECT_EQ(f_.CfAddr(pop), after);
    EXPECT_EQ(f_.CfPopCount(pop), 1u);
    // Between them the position and o1, and nothing of o2.
    uint32_t positions = 0;
    uint32_t parameters = 0;
    for (uint32_t i = 2; i + 1 < after; ++i) {
        if (f_.CfEncodingClass(cf[i]) == 1) {
            (f_.ExpType(cf[i]) == 1 ? positions : parameters) += 1;
        }
    }
    EXPECT_EQ(positions, 1u);
    EXPECT_EQ(parameters, 1u);
    EXPECT_EQ(output.vliw.outputDecls.Rows().size(), 1u);
}

// On the simulated GPU the copy program of that shader exports the vertices of stream 0 and leaves the others: a wave
// whose odd lanes carry stream 1 in the top bits of their ring address exports the even lanes alone, and a wave of
// stream 1 alone passes over the exports to the end.
TEST_P(CopyProgramTest, TheStreamSelectKeepsTheLanesOfTheExportedStream) {
    Compile(
        "gs_5_0\n"
        "dcl_input v[1][0].xyzw\n"
        "dcl_inputprimitive point\n"
        "dcl_stream m0\n"
        "dcl_outputtopology pointlist\n"
        "dcl_output_siv o0.xyzw, position\n"
        "dcl_maxout 1\n"
        "mov o0.xyzw, v[0][0].xyzw\n"
        "emit_stream m0\n");
    constexpr uint32_t kLanes = 16;
    constexpr uint32_t kRingBuffer = 159;
    constexpr uint32_t kExportPosition = 60;
    for (const bool mixed : {true, false}) {
        sim::vliw::VliwGpu gpu({.generation = Generation(), .waveSize = kLanes});
        sim::vliw::VliwBuffer ring;
        ring.strideDwords = 1;
        std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t address = static_cast<uint32_t>(ring.dwords.size());
            for (uint32_t c = 0; c < 4; ++c) {
                ring.dwords.push_back(100 * lane + c);
            }
            const uint32_t stream = mixed ? lane % 2 : 1;
            waves[0].SetRegister(0, lane, {address | stream << 30, 0, 0, 0});
        }
        gpu.Bindings().vertexBuffers.resize(kRingBuffer + 1);
        gpu.Bindings().vertexBuffers[kRingBuffer] = ring;
        gpu.RunGroup(copy_, waves);
        const std::vector<sim::vliw::VliwExportValue>& position = waves[0].exports.position[kExportPosition];
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const bool exported = mixed && lane % 2 == 0;
            const uint8_t written = lane < position.size() ? position[lane].written : 0;
            EXPECT_EQ(written, exported ? 0xF : 0) << "lane " << lane << (mixed ? "" : " of stream 1 alone");
            if (exported && written != 0) {
                EXPECT_EQ(position[lane].value[2], 100 * lane + 2) << "lane " << lane;
            }
        }
    }
}

// A clip vector goes out as a position and as a parameter, whose stream-out copy of z and w at offset 0 rotates the
// register first: the rotation lies between the parameter export and the copy, where it once ran before the
// parameter export and the copy read the register unrotated. The clause that restores the register comes after the
// copy; as the program's last clause, which only writes registers, the program's end drops it.
TEST_P(CopyProgramTest, AStreamOutCopyOfAParameterRotatesItsRegisterAroundTheCopy) {
    Compile(std::string(kPointsWithPosition) +
                "dcl_output_siv o1.xyzw, clip_distance\n"
                "dcl_maxout 1\n"
                "mov o0.xyzw, v[0][0].xyzw\n"
                "mov o1.xyzw, v[0][0].wzyx\n"
                "emit\n",
            {{.outputRegister = 1, .dwordOffset = 0, .buffer = 0, .componentMask = 0xC}});
    const std::vector<const uint32_t*> cf = CfWords(copy_);
    const auto copy = std::ranges::find_if(cf, [&](const uint32_t* w) {
        return f_.CfEncodingClass(w) == 1 && f_.ExpOpcode(w) == static_cast<uint32_t>(VliwCfOp::StreamOut0);
    });
    ASSERT_NE(copy, cf.end());
    const size_t at = static_cast<size_t>(copy - cf.begin());
    ASSERT_GE(at, 2u);
    EXPECT_EQ(at + 1, cf.size());
    EXPECT_EQ(f_.ExpCompMask(cf[at]), 0x3u);
    EXPECT_GE(f_.CfEncodingClass(cf[at - 1]), 2u);
    EXPECT_EQ(f_.CfEncodingClass(cf[at - 2]), 1u);
    EXPECT_EQ(f_.ExpType(cf[at - 2]), 2u);
}

// A program in which some lanes may emit no vertex while others emit one starts with a cut of stream 0; one that
// emits on every path does not. Both compute what the reference does.
TEST_P(CopyProgramTest, AProgramThatMayEmitNothingStartsWithACut) {
    const std::string head = std::string(kPointsWithPosition) +
                             "dcl_maxout 1\n"
                             "dcl_temps 1\n";
    const std::string sometimes = head +
                                  "lt r0.x, l(0.5), v[0][0].x\n"
                                  "if_nz r0.x\n"
                                  "mov o0.xyzw, v[0][0].xyzw\n"
                                  "emit\n"
                                  "endif\n"
                                  "ret\n";
    const std::string always = head +
                               "mov o0.xyzw, v[0][0].xyzw\n"
                               "emit\n"
                               "ret\n";
    for (const auto& [text, cuts] : {std::pair{&sometimes, true}, std::pair{&always, false}}) {
        Compile(*text);
        const std::vector<const uint32_t*> cf = CfWords(main_);
        ASSERT_FALSE(cf.empty());
        const bool cut =
            f_.CfEncodingClass(cf[0]) == 0 && f_.CfOpcode(cf[0]) == static_cast<uint32_t>(VliwCfOp::CutVertex);
        EXPECT_EQ(cut, cuts);
        if (cut) {
            EXPECT_EQ(f_.CfCount(cf[0]), 0u);
            EXPECT_EQ(f_.CfCond(cf[0]), 0u);
            EXPECT_EQ(f_.CfBarrier(cf[0]), 1u);
            EXPECT_EQ(f_.CfAddr(cf[0]), 0u);
        }
        const CheckResult result = CheckShader(dxbc::Assemble(*text), CheckSettings{.generation = GetParam()});
        EXPECT_EQ(result.verdict, Verdict::Match) << result.detail;
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, CopyProgramTest, testing::Values(1u, 4u, 5u, 6u));

}  // namespace
}  // namespace yub::test
