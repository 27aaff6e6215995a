// The pixel inputs of the IL's register types on the simulated VLIW GPU: the rasteriser here loads each input
// register as its declaration's usage says the hardware delivers it, and the shader must read what the IL means.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "compiler/include/compile_output.h"
#include "compiler/include/il/program_header.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "driver/shaderxlate/il/il_builders.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

constexpr uint32_t kLanes = 16;
constexpr uint32_t kSign = 0x80000000u;
// Where the rasteriser puts the window: the offsets that the client supplies as constants of codes 11 and 12.
constexpr float kWindowOffsetX = 100.0f;
constexpr float kWindowOffsetY = 40.0f;
constexpr int32_t kWindowOffsetXCode = 11;
constexpr int32_t kWindowOffsetYCode = 12;

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// What the rasteriser gives each lane: a point in every third lane and a line in the lane after.
bool IsPoint(uint32_t lane) {
    return lane % 3 == 0;
}
bool IsLine(uint32_t lane) {
    return lane % 3 == 1;
}
float SpriteS(uint32_t lane) {
    return static_cast<float>(lane) / 16;
}
float SpriteT(uint32_t lane) {
    return 0.25f + static_cast<float>(lane) / 32;
}
float FaceOf(uint32_t lane) {
    return lane % 2 == 0 ? 1.0f : -1.0f;
}
float FogOf(uint32_t lane) {
    return 0.125f * static_cast<float>(lane);
}
sim::vliw::Vec4 PositionOf(uint32_t lane) {
    return {Bits(static_cast<float>(lane % 4) + 0.5f), Bits(static_cast<float>(lane / 4) + 0.5f), Bits(0.25f),
            Bits(1.0f)};
}
uint32_t AddressOf(uint32_t lane, uint32_t c) {
    return 64 * lane + c;
}

// A register in the form that the hardware delivers an input of the usage in.
std::optional<sim::vliw::Vec4> Delivered(InterfaceUsage usage, uint32_t lane) {
    switch (usage) {
    case InterfaceUsage::Position: return PositionOf(lane);
    case InterfaceUsage::Face: return sim::vliw::Vec4{Bits(FaceOf(lane)), Bits(FaceOf(lane)), 0, Bits(FaceOf(lane))};
    case InterfaceUsage::Fog: return sim::vliw::Vec4{Bits(FogOf(lane)), Bits(-7.0f), Bits(-7.0f), Bits(-7.0f)};
    case InterfaceUsage::PrimitiveCoordinate:
    case InterfaceUsage::PrimitiveType:
        // The flags in the signs of y and z; the sprite coordinates in z and w, w with a sign of no meaning.
        return sim::vliw::Vec4{Bits(9.0f), Bits(IsPoint(lane) ? -1.0f : 1.0f),
                               Bits(IsLine(lane) ? -SpriteS(lane) : SpriteS(lane)),
                               Bits(lane % 2 == 0 ? -SpriteT(lane) : SpriteT(lane))};
    case InterfaceUsage::PixelAddress:
        return sim::vliw::Vec4{AddressOf(lane, 0), AddressOf(lane, 1), AddressOf(lane, 2), AddressOf(lane, 3)};
    default: return std::nullopt;
    }
}

struct PixelCompile {
    explicit PixelCompile(uint32_t generation) : host(generation, ShaderStage::Pixel) {
        host.hwInfo.stage = HwStage::Pixel;
        host.output.floatImmediates.rows = immediates;
    }

    ScStatus Compile(const IlTokenVector& il) {
        words.assign(il.Words().begin(), il.Words().end());
        host.input.il = words;
        return host.compiler.Compile(host.input, host.output);
    }

    // Runs one wave with the inputs loaded as their declarations say; returns what it exports to colour target 0.
    std::vector<sim::vliw::VliwExportValue> Run(uint32_t generation) {
        sim::vliw::VliwGpu gpu(
            {.generation = generation <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
             .waveSize = kLanes});
        for (const ScFloatImmediate& immediate : host.output.floatImmediates.Rows()) {
            EXPECT_TRUE(immediate.kind == kWindowOffsetXCode || immediate.kind == kWindowOffsetYCode);
            gpu.Bindings().constantFile.at(immediate.number)[immediate.component] =
                Bits(immediate.kind == kWindowOffsetXCode ? kWindowOffsetX : kWindowOffsetY);
            gpu.Bindings().constantWritten.at(immediate.number) = true;
        }
        std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
        for (const ScVliwOutputDecl& decl : host.output.vliw.inputDecls.Rows()) {
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                const std::optional<sim::vliw::Vec4> value = Delivered(static_cast<InterfaceUsage>(decl.kind), lane);
                EXPECT_TRUE(value) << "usage " << static_cast<uint32_t>(decl.kind);
                for (uint32_t c = 0; c < 4 && value; ++c) {
                    if ((decl.componentMask >> c) & 1) {
                        waves[0].gpr[decl.reg][lane][c] = (*value)[c];
                        waves[0].written[decl.reg][c] |= sim::vliw::Lanes{1} << lane;
                    }
                }
            }
        }
        const std::span<const uint32_t> image{static_cast<const uint32_t*>(host.output.code), host.output.codeSize / 4};
        gpu.RunGroup(image, waves);
        return waves[0].exports.pixel[0];
    }

    test::TestCompiler host;
    std::array<ScFloatImmediate, 8> immediates{};
    std::vector<uint32_t> words;
};

// o0 = the register, through the swizzle.
IlTokenVector PixelProgramReading(IlRegType type, uint32_t adjustments = 0) {
    IlTokenVector out;
    out.Append(IlProgramHeader(5, ShaderStage::Pixel));
    IlInstruction(IlOp::DclPixelRegister, IlDstOperand(type))
        .Set(il::dcl_register::kChannelModes, 0xFF)
        .Set(il::dcl_io::kPositionAdjustments, adjustments)
        .EmitTokens(out);
    IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
    IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output), {IlSrcOperand(type)}).EmitTokens(out);
    IlInstruction(IlOp::End).EmitTokens(out);
    return out;
}

constexpr uint32_t kGenerations[] = {1, 4, 5, 6};

struct RegisterCase {
    const char* name;
    IlRegType type;
    uint32_t channels;  // That the IL gives a meaning.
    // What the shader reads in channel c of lane `lane`.
    uint32_t (*expected)(uint32_t lane, uint32_t c);
    bool fogInX = false;        // The client's options word for the fog.
    bool copiesColour = false;  // And the one for the colour export.
};

const RegisterCase kRegisterCases[] = {
    {"face", IlRegType::Face, 0xF, [](uint32_t lane, uint32_t) { return Bits(FaceOf(lane)); }},
    {"window position", IlRegType::WindowPosition, 0xF, [](uint32_t lane, uint32_t c) { return PositionOf(lane)[c]; }},
    {"point-sprite coordinates", IlRegType::PrimitiveCoord, 0x3,
     [](uint32_t lane, uint32_t c) { return Bits(c == 0 ? SpriteS(lane) : SpriteT(lane)); }},
    {"primitive type", IlRegType::PrimitiveType, 0x3,
     [](uint32_t lane, uint32_t c) { return (c == 0 ? IsPoint(lane) : IsLine(lane)) ? kSign : 0u; }},
    // The IL reads the pixel address as one value, from x.
    {"pixel address", IlRegType::VertexAttribute, 0xF, [](uint32_t lane, uint32_t) { return AddressOf(lane, 0); }},
    {"fog in x", IlRegType::Fog, 0xF, [](uint32_t lane, uint32_t) { return Bits(FogOf(lane)); }, true},
    {"fog in x, the colour copied", IlRegType::Fog, 0xF, [](uint32_t lane, uint32_t) { return Bits(FogOf(lane)); },
     true, true},
};

TEST(VliwPixelInputs, EachRegisterTypeReadsWhatTheRasteriserDelivers) {
    for (const RegisterCase& test : kRegisterCases) {
        for (const uint32_t generation : kGenerations) {
            SCOPED_TRACE(testing::Message() << test.name << ", generation " << generation);
            PixelCompile compile(generation);
            compile.host.hwInfo.vliw.infoInputStepEnable = test.fogInX ? 1 : 0;
            compile.host.hwInfo.vliw.exportStepEnable = test.copiesColour ? 1 : 0;
            ASSERT_EQ(compile.Compile(PixelProgramReading(test.type)), ScStatus::Ok);
            const std::vector<sim::vliw::VliwExportValue> exported = compile.Run(generation);
            ASSERT_EQ(exported.size(), kLanes);
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                for (uint32_t c = 0; c < 4; ++c) {
                    if ((test.channels >> c) & 1) {
                        EXPECT_EQ(exported[lane].value[c], test.expected(lane, c)) << "lane " << lane << ", " << c;
                    }
                }
            }
        }
    }
}

// The primitive type comes with the sprite coordinates in one register when the shader reads both.
TEST(VliwPixelInputs, SpriteCoordinatesAndPrimitiveTypeShareTheirRegister) {
    for (const uint32_t generation : kGenerations) {
        SCOPED_TRACE(generation);
        IlTokenVector out;
        out.Append(IlProgramHeader(5, ShaderStage::Pixel));
        for (const IlRegType type : {IlRegType::PrimitiveCoord, IlRegType::PrimitiveType}) {
            IlInstruction(IlOp::DclPixelRegister, IlDstOperand(type))
                .Set(il::dcl_register::kChannelModes, 0xFF)
                .EmitTokens(out);
        }
        IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
        // o0.xy = the coordinates, o0.zw = the point and line flags.
        IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output).Masked(0x3), {IlSrcOperand(IlRegType::PrimitiveCoord)})
            .EmitTokens(out);
        IlInstruction(
            IlOp::Mov, IlDstOperand(IlRegType::Output).Masked(0xC),
            {IlSrcOperand(IlRegType::PrimitiveType).Swizzled(IlSelect::X, IlSelect::Y, IlSelect::X, IlSelect::Y)})
            .EmitTokens(out);
        IlInstruction(IlOp::End).EmitTokens(out);
        PixelCompile compile(generation);
        ASSERT_EQ(compile.Compile(out), ScStatus::Ok);
        for (const ScVliwOutputDecl& decl : compile.host.output.vliw.inputDecls.Rows()) {
            EXPECT_NE(decl.kind, ToUnderlying(InterfaceUsage::PrimitiveType));
        }
        const std::vector<sim::vliw::VliwExportValue> exported = compile.Run(generation);
        ASSERT_EQ(exported.size(), kLanes);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            SCOPED_TRACE(lane);
            EXPECT_EQ(exported[lane].value[0], Bits(SpriteS(lane)));
            EXPECT_EQ(exported[lane].value[1], Bits(SpriteT(lane)));
            EXPECT_EQ(exported[lane].value[2], IsPoint(lane) ? kSign : 0u);
            EXPECT_EQ(exported[lane].value[3], IsLine(lane) ? kSign : 0u);
        }
    }
}

// A position whose declaration asks for the window offset, a flipped y or half a pixel less gets each, in that order,
// whether it is the IL's window-position register or an input declared as the position.
TEST(VliwPixelInputs, AnAdjustedWindowPositionIsOffsetFlippedAndMovedByHalfAPixel) {
    constexpr uint32_t kOffset = 1;
    constexpr uint32_t kFlip = 2;
    constexpr uint32_t kHalf = 4;
    for (const bool asInput : {false, true}) {
        for (const uint32_t adjustments : {0u, kOffset, kFlip, kHalf, kOffset | kFlip | kHalf}) {
            for (const uint32_t generation : kGenerations) {
                SCOPED_TRACE(testing::Message() << (asInput ? "input" : "register") << ", adjustments " << adjustments
                                                << ", generation " << generation);
                IlTokenVector out;
                out.Append(IlProgramHeader(5, ShaderStage::Pixel));
                const IlRegType type = asInput ? IlRegType::Input : IlRegType::WindowPosition;
                if (asInput) {
                    IlInstruction(IlOp::DclInput, IlDstOperand(IlRegType::Input))
                        .Set(il::dcl_io::kUsage, IlUsage::Position)
                        .Set(il::dcl_io::kPositionAdjustments, adjustments)
                        .EmitTokens(out);
                    IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
                    IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output), {IlSrcOperand(type)}).EmitTokens(out);
                    IlInstruction(IlOp::End).EmitTokens(out);
                } else {
                    out = PixelProgramReading(type, adjustments);
                }
                PixelCompile compile(generation);
                ASSERT_EQ(compile.Compile(out), ScStatus::Ok);
                const std::vector<sim::vliw::VliwExportValue> exported = compile.Run(generation);
                ASSERT_EQ(exported.size(), kLanes);
                for (uint32_t lane = 0; lane < kLanes; ++lane) {
                    const sim::vliw::Vec4 raw = PositionOf(lane);
                    float x = std::bit_cast<float>(raw[0]);
                    float y = std::bit_cast<float>(raw[1]);
                    if (adjustments & kOffset) {
                        x += kWindowOffsetX;
                        y += kWindowOffsetY;
                    }
                    if (adjustments & kFlip) {
                        y = -y;
                    }
                    if (adjustments & kHalf) {
                        x -= 0.5f;
                        y -= 0.5f;
                    }
                    EXPECT_EQ(exported[lane].value[0], Bits(x)) << "lane " << lane;
                    EXPECT_EQ(exported[lane].value[1], Bits(y)) << "lane " << lane;
                    EXPECT_EQ(exported[lane].value[2], raw[2]) << "lane " << lane;
                    EXPECT_EQ(exported[lane].value[3], raw[3]) << "lane " << lane;
                }
            }
        }
    }
}

// With both of the client's options words set, the value exported to colour target 0, and to no other, passes through
// a copy of its own right before the export.
TEST(VliwPixelInputs, TheColourOfTargetZeroIsCopiedOnlyWithBothOptionsWords) {
    for (const auto& [fogInX, copiesColour] : {std::pair{true, true}, {true, false}, {false, true}}) {
        SCOPED_TRACE(testing::Message() << "fog in x " << fogInX << ", colour copied " << copiesColour);
        IlTokenVector out;
        out.Append(IlProgramHeader(5, ShaderStage::Pixel));
        IlInstruction(IlOp::DclPixelRegister, IlDstOperand(IlRegType::Fog))
            .Set(il::dcl_register::kChannelModes, 0xFF)
            .EmitTokens(out);
        for (const uint32_t target : {0u, 1u}) {
            IlDclOutput(IlDstOperand(IlRegType::Output, target)).EmitTokens(out);
            IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output, target), {IlSrcOperand(IlRegType::Fog)})
                .EmitTokens(out);
        }
        IlInstruction(IlOp::End).EmitTokens(out);
        PixelCompile compile(5);
        compile.host.hwInfo.vliw.infoInputStepEnable = fogInX ? 1 : 0;
        compile.host.hwInfo.vliw.exportStepEnable = copiesColour ? 1 : 0;
        std::vector<std::pair<int32_t, bool>> exports;  // Target, and whether a copy stands before it.
        test::PassWatcher watcher(compile.host.compiler);
        watcher.stopAfter = "translate";
        watcher.atStop = [&] {
            for (ScInst* inst : compile.host.compiler.GetCfg().exitBlock->Insts()) {
                if (inst->IsLinked() && inst->DstKind() == OperandKind::ColorExport) {
                    exports.emplace_back(inst->DstNumber(), inst->prev && inst->prev->Is(IrOp::ExportCopy));
                }
            }
        };
        compile.Compile(out);
        std::ranges::sort(exports);
        const bool copied = fogInX && copiesColour;
        EXPECT_EQ(exports, (std::vector<std::pair<int32_t, bool>>{{0, copied}, {1, false}}));
    }
}

}  // namespace
}  // namespace yub::sc
