// Compiled vertex and pixel shaders, bound and drawn by a packet stream, leave in the colour target what the reference
// interpreter gives: its vertex shader's outputs, rasterised here by a second method, run through its pixel shader at
// the pixel centres.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <tuple>

#include "compiler/include/client_hw_info.h"
#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/operand_codes.h"
#include "compiler/mc/isa/state_words.h"
#include "sim/cp/command_processor.h"
#include "tests/sim/cp/stream_builder.h"
#include "tests/support/checker/trial.h"
#include "tests/support/gpu/descriptors.h"
#include "tools/dxbc/assembler.h"

namespace yub::sim {
namespace {

using namespace packets;
using test::CheckResult;
using test::CompiledShader;
using test::ShaderLayout;
using test::Trial;

constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 24;
// The rasteriser snaps the vertices to 1/256 of a pixel, which moves the barycentrics of a triangle some pixels wide by
// a few ten-thousandths; interpolation that ignores perspective is off by tenths.
constexpr double kTolerance = 1e-3;
// What the targets hold before the draw; no shader here writes it.
constexpr float kClearValue = -7.0f;

// Position in v0, an attribute in v1; each instance moves the position to the right.
constexpr std::string_view kVertexShader =
    R"(vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input_sgv v2.x, instance_id
       dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 1
       utof r0.x, v2.x; mul r0.x, r0.x, v0.w; mad o0.x, r0.x, l(0.5), v0.x; mov o0.yzw, v0.yyzw; mov o1, v1)";

// Reads the interpolated attribute and the window position.
constexpr std::string_view kPixelShader =
    R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xyzw
       dcl_output o0.xyzw; dcl_temps 1
       mul r0.x, v0.x, l(0.03125); mad o0.x, v1.x, l(0.5), r0.x; mov o0.y, v1.y
       mad o0.z, v0.y, l(0.01), v1.z; add o0.w, v1.w, v0.z)";

// A constant colour, for counting how often a pixel is drawn.
constexpr std::string_view kCountingShader = R"(ps_5_0; dcl_output o0.xyzw; mov o0, l(1.0, 0.25, 0.0, 1.0))";
constexpr std::array<float, 4> kCountingColour = {1.0f, 0.25f, 0.0f, 1.0f};

// The pixels from (8, 4) to (24, 20), whose edges run through the pixel centres at 8.5 and 4.5, and 24.5 and 20.5.
constexpr float kSquareLeft = (8.5f - kWidth / 2.0f) / (kWidth / 2.0f);
constexpr float kSquareRight = (24.5f - kWidth / 2.0f) / (kWidth / 2.0f);
constexpr float kSquareTop = (kHeight / 2.0f - 4.5f) / (kHeight / 2.0f);
constexpr float kSquareBottom = (kHeight / 2.0f - 20.5f) / (kHeight / 2.0f);

struct Vertex {
    std::array<float, 4> position;
    std::array<float, 4> attribute;
};

enum class TargetKind { Float32, Unorm8 };

struct Case {
    const char* name;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;  // None for a draw of automatic indices.
    PrimitiveType topology = PrimitiveType::TriangleList;
    uint32_t instances = 1;
    std::string_view pixelShader = kPixelShader;
    TargetKind target = TargetKind::Float32;
    bool additiveBlend = false;
    bool depthTest = false;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // Two triangles whose w differs from vertex to vertex, one of each winding.
        {.name = "PerspectiveTriangles",
         .vertices = {{{-0.9f, 0.9f, 0.2f, 1.0f}, {1, 0, 0, 1}},
                      {{0.8f, 1.6f, 1.0f, 2.0f}, {0, 1, 0, 0}},
                      {{-1.6f, -3.2f, 1.5f, 4.0f}, {0, 0, 1, 0.5f}},
                      {{0.3f, -0.2f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}},
                      {{0.95f, -0.9f, 0.1f, 1.0f}, {-1, 2, 0.25f, 1}},
                      {{1.5f, 0.45f, 0.9f, 1.5f}, {0.75f, -0.5f, 0.1f, 0.2f}}}},
        // Beyond the viewport on two sides, and through the near plane.
        {.name = "ClippedTriangle",
         .vertices = {{{-1.7f, -0.4f, 0.5f, 1.0f}, {0, 0.2f, 0.4f, 1}},
                      {{0.6f, 2.1f, -0.8f, 1.2f}, {1, 0.4f, 0.2f, 0}},
                      {{1.1f, -1.3f, 0.6f, 1.8f}, {0.3f, 1, 0.6f, 0.5f}}}},
        // A strip of four vertices, indexed, with a vertex that no index names.
        {.name = "IndexedStrip",
         .vertices = {{{-0.8f, -0.7f, 0.3f, 1.0f}, {1, 0, 0, 0}},
                      {{5.0f, 5.0f, 0.0f, 1.0f}, {9, 9, 9, 9}},
                      {{-0.7f, 0.8f, 0.4f, 1.0f}, {0, 1, 0, 0}},
                      {{0.9f, -0.6f, 0.6f, 2.0f}, {0, 0, 1, 0}},
                      {{0.7f, 0.75f, 0.2f, 1.0f}, {0, 0, 0, 1}}},
         .indices = {0, 2, 3, 4},
         .topology = PrimitiveType::TriangleStrip},
        {.name = "Instances",
         .vertices = {{{-0.95f, -0.5f, 0.5f, 1.0f}, {1, 0.5f, 0, 1}},
                      {{-0.95f, 0.6f, 0.5f, 1.0f}, {0, 0.5f, 1, 1}},
                      {{-0.45f, 0.0f, 0.5f, 1.0f}, {0.5f, 1, 0.5f, 0}}},
         .instances = 3},
        // A unit target, with colours that leave its range.
        {.name = "NormalisedTarget",
         .vertices = {{{-0.9f, -0.9f, 0.5f, 1.0f}, {1.5f, 0.25f, -0.5f, 0.5f}},
                      {{-0.9f, 0.9f, 0.5f, 1.0f}, {0.2f, 0.6f, 0.9f, 0.1f}},
                      {{0.9f, -0.2f, 0.5f, 1.0f}, {0.7f, 0.3f, 0.4f, 0.3f}}},
         .target = TargetKind::Unorm8},
        // The nearer of two crossing triangles wins wherever they overlap, whichever comes first.
        {.name = "DepthTest",
         .vertices = {{{-0.9f, -0.9f, 0.2f, 1.0f}, {1, 0, 0, 1}},
                      {{-0.9f, 0.9f, 0.8f, 1.0f}, {1, 0, 0, 1}},
                      {{0.9f, 0.0f, 0.5f, 1.0f}, {1, 0, 0, 1}},
                      {{0.9f, -0.9f, 0.3f, 1.0f}, {0, 1, 0, 1}},
                      {{0.9f, 0.9f, 0.3f, 1.0f}, {0, 1, 0, 1}},
                      {{-0.9f, 0.0f, 0.6f, 1.0f}, {0, 1, 0, 1}}},
         .depthTest = true},
        // Two triangles of a square whose corners and diagonal lie on pixel centres, blended by adding: the top-left
        // rule draws every pixel of kSquare once, and none beside it.
        {.name = "SharedEdges",
         .vertices = {{{kSquareLeft, kSquareTop, 0.5f, 1.0f}, {}},
                      {{kSquareLeft, kSquareBottom, 0.5f, 1.0f}, {}},
                      {{kSquareRight, kSquareTop, 0.5f, 1.0f}, {}},
                      {{kSquareRight, kSquareBottom, 0.5f, 1.0f}, {}},
                      {{kSquareRight, kSquareTop, 0.5f, 1.0f}, {}},
                      {{kSquareLeft, kSquareBottom, 0.5f, 1.0f}, {}}},
         .pixelShader = kCountingShader,
         .additiveBlend = true},
    };
    return cases;
}

// Window coordinates of the viewport that covers the target.
constexpr float kXScale = kWidth / 2.0f, kXOffset = kWidth / 2.0f;
constexpr float kYScale = -(kHeight / 2.0f), kYOffset = kHeight / 2.0f;

// The reference's rasteriser: the point of a triangle's plane that a pixel centre sees, by its barycentrics in clip
// space, found without clipping.
struct Sample {
    bool inside = false;
    bool nearEdge = false;  // Too close to an edge or a clip plane to say.
    std::array<double, 3> weights{};
    double z = 0;  // In the window.
    double w = 0;
};

Sample SampleAt(const std::array<std::array<float, 4>, 3>& positions, double px, double py) {
    const double x = (px + 0.5 - kXOffset) / kXScale;
    const double y = (py + 0.5 - kYOffset) / kYScale;
    // Solve x_k b_k = x, y_k b_k = y, w_k b_k = 1 for b.
    double m[3][3];
    for (int k = 0; k < 3; ++k) {
        m[0][k] = positions[k][0];
        m[1][k] = positions[k][1];
        m[2][k] = positions[k][3];
    }
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Sample sample;
    if (std::abs(det) < 1e-12) {
        sample.nearEdge = true;
        return sample;
    }
    const std::array<double, 3> rhs{x, y, 1};
    std::array<double, 3> b{};
    for (int k = 0; k < 3; ++k) {
        double replaced[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                replaced[r][c] = c == k ? rhs[r] : m[r][c];
            }
        }
        b[k] = (replaced[0][0] * (replaced[1][1] * replaced[2][2] - replaced[1][2] * replaced[2][1]) -
                replaced[0][1] * (replaced[1][0] * replaced[2][2] - replaced[1][2] * replaced[2][0]) +
                replaced[0][2] * (replaced[1][0] * replaced[2][1] - replaced[1][1] * replaced[2][0])) /
               det;
    }
    const double sum = b[0] + b[1] + b[2];
    // The plane point lies in front of the eye when the weights give it a positive w, that is when their sum is.
    const double w = 1 / sum;
    double z = 0;
    for (int k = 0; k < 3; ++k) {
        sample.weights[k] = b[k] * w;
        z += sample.weights[k] * positions[k][2];
    }
    sample.w = w;
    sample.z = z / w;
    constexpr double kMargin = 1e-3;
    const double least = std::min({sample.weights[0], sample.weights[1], sample.weights[2]});
    sample.inside = sum > 0 && least > 0 && sample.z >= 0 && sample.z <= 1;
    sample.nearEdge =
        sum > 0 && (std::abs(least) < kMargin || std::abs(sample.z) < kMargin || std::abs(sample.z - 1) < kMargin);
    return sample;
}

// A draw of its own packet, or one whose arguments lie in memory. The indirect draw writes the first vertex and
// instance into the user data that it names, which the stream sets to nonsense before. A draw from stream output takes
// its vertex count from the filled size of a buffer, less the vertices' offset, over their stride.
enum class Launch { Direct, Indirect, FromStreamOutput };

struct Param {
    const Case* scene;
    sc::McGeneration generation;
    Launch launch = Launch::Direct;
};

class DrawTest : public testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        const auto [scene, generation, launch] = GetParam();
        vertexShader_.emplace(dxbc::Assemble(kVertexShader),
                              test::CheckSettings{.generation = ToUnderlying(generation)});
        pixelShader_.emplace(dxbc::Assemble(scene->pixelShader),
                             test::CheckSettings{.generation = ToUnderlying(generation)});
        vertex_.emplace(*vertexShader_, ToUnderlying(generation), 1, false, &memory_);
        pixel_.emplace(*pixelShader_, ToUnderlying(generation), 2, false, &memory_);
    }

    // The outputs of the vertex shader for each index of each instance.
    std::vector<std::vector<test::reference::Registers>> ShadeVertices(const Case& scene) {
        std::vector<uint32_t> words(scene.vertices.size() * ShaderLayout::kVertexStride / 4);
        for (size_t v = 0; v < scene.vertices.size(); ++v) {
            for (uint32_t c = 0; c < 4; ++c) {
                words[v * ShaderLayout::kVertexStride / 4 + c] = std::bit_cast<uint32_t>(scene.vertices[v].position[c]);
                words[v * ShaderLayout::kVertexStride / 4 + 4 + c] =
                    std::bit_cast<uint32_t>(scene.vertices[v].attribute[c]);
            }
        }
        std::vector<sc::BufferDescriptor> buffers(ShaderLayout::kVertexBufferSlots);
        buffers[0] = test::TypedBuffer(vertex_->generation, memory_.Upload(words), ShaderLayout::kVertexStride,
                                       static_cast<uint32_t>(scene.vertices.size()), test::ElementFormat{});
        vertex_->SetUserAddress(ShaderLayout::kVertexBufferTable, memory_.Upload(buffers));
        vertex_->userData.at(ShaderLayout::kFirstVertex) = 0;
        vertex_->userData.at(ShaderLayout::kFirstInstance) = 0;

        std::vector<std::vector<test::reference::Registers>> outputs;
        for (uint32_t instance = 0; instance < scene.instances; ++instance) {
            std::vector<test::reference::Invocation> invocations(Indices(scene).size());
            for (size_t i = 0; i < invocations.size(); ++i) {
                // A restart index names no vertex.
                if (Indices(scene)[i] >= scene.vertices.size()) {
                    continue;
                }
                const Vertex& vertex = scene.vertices[Indices(scene)[i]];
                for (uint32_t c = 0; c < 4; ++c) {
                    invocations[i].inputs[0][c] = test::reference::Value::Float(vertex.position[c]);
                    invocations[i].inputs[1][c] = test::reference::Value::Float(vertex.attribute[c]);
                }
                invocations[i].inputs[2][0] = test::reference::Value(instance);
            }
            vertex_->RunReference(invocations);
            outputs.emplace_back();
            for (const test::reference::Invocation& invocation : invocations) {
                outputs.back().push_back(invocation.outputs);
            }
        }
        return outputs;
    }

    static std::vector<uint32_t> Indices(const Case& scene) {
        if (!scene.indices.empty()) {
            return {scene.indices.begin(), scene.indices.end()};
        }
        std::vector<uint32_t> indices(scene.vertices.size());
        std::iota(indices.begin(), indices.end(), 0u);
        return indices;
    }

    static std::vector<std::array<uint32_t, 3>> Triangles(const Case& scene) {
        std::vector<std::array<uint32_t, 3>> triangles;
        const auto count = static_cast<uint32_t>(Indices(scene).size());
        for (uint32_t first = 0; first + 3 <= count; first += scene.topology == PrimitiveType::TriangleList ? 3 : 1) {
            const bool odd = scene.topology == PrimitiveType::TriangleStrip && first % 2 == 1;
            triangles.push_back(odd ? std::array{first + 1, first, first + 2}
                                    : std::array{first, first + 1, first + 2});
        }
        return triangles;
    }

    // The input controls, linked as the driver links a pixel shader's inputs to the outputs of the stage before it: by
    // usage and index, a primitive id by usage alone.
    std::vector<uint32_t> InputControls() const {
        const sc::ScCompileOutput& vs = vertexShader_->Output();
        const sc::ScCompileOutput& ps = pixelShader_->Output();
        std::vector<uint32_t> controls(sc::input_control_word::kInputCount.Get(ps.pixel.inputControlWord),
                                       kInputParameter(kNoParameter));
        for (const sc::ScPixelInput& input : ps.pixel.inputs.Rows()) {
            uint32_t parameter = kNoParameter;
            for (const sc::ScOutputSlot& output : vs.vertex.outputs.Rows()) {
                const bool anyIndex = input.usage == sc::InterfaceUsage::PrimitiveId;
                if (output.usage == input.usage && (anyIndex || output.usageIndex == input.usageIndex)) {
                    parameter = output.outputRegister;
                }
            }
            controls.at(input.inputRegister) =
                kInputParameter(parameter) | kInputDefault(input.defaultValue) | kInputFlat(input.flatShaded);
        }
        return controls;
    }

    // `beforeDraw` may set further registers just before the draw.
    StreamBuilder Stream(const Case& scene, uint64_t target, uint64_t depth, uint64_t indices,
                         const std::function<void(StreamBuilder&)>& beforeDraw = {}) {
        const sc::ScCompileOutput& vs = vertexShader_->Output();
        const sc::ScCompileOutput& ps = pixelShader_->Output();
        StreamBuilder stream;
        stream.ContextRegister(kStageEnables, 0)
            .ContextRegister(kPrimitiveRestartEnable, 0)
            .UConfigRegister(kSecondPrimitiveTypeRegister, ToUnderlying(scene.topology));
        stream.GraphicsProgram(
            kVertexStage, vertex_->UploadCode(vs),
            test::ResourceWordOf(vs) | sc::resource_word::kVertexInputComponents(vs.vertex.inputComponentCount),
            vs.programWord, vertex_->userData);
        stream.GraphicsProgram(kPixelStage, pixel_->UploadCode(ps), test::ResourceWordOf(ps), ps.programWord,
                               std::span(pixel_->userData).first(sc::program_word::kUserSgprs.Get(ps.programWord)));
        const std::vector<uint32_t> controls = InputControls();
        if (!controls.empty()) {
            stream.ContextRegisters(kPixelInputControl, controls);
        }
        stream.ContextRegister(kPixelInputEnable, ps.pixel.inputEnableWord)
            .ContextRegister(kPixelInputAddress, ps.pixel.inputEnableWord)
            .ContextRegister(kPixelInputSetup, ps.pixel.inputControlWord)
            .ContextRegister(kPixelColourExportFormat, ToUnderlying(sc::ColourExportFormat::All32))
            .ContextRegister(kPixelDepthExportFormat, ps.pixel.depthExportFormatWord)
            .ContextRegister(kDepthShaderControl, ps.pixel.depthControlWord)
            .ContextRegister(kColourChannelMask, ps.pixel.colourChannelMask);

        const uint32_t viewport[] = {std::bit_cast<uint32_t>(kXScale), std::bit_cast<uint32_t>(kXOffset),
                                     std::bit_cast<uint32_t>(kYScale), std::bit_cast<uint32_t>(kYOffset),
                                     std::bit_cast<uint32_t>(1.0f),    std::bit_cast<uint32_t>(0.0f)};
        const uint32_t depthRange[] = {std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(1.0f)};
        const uint32_t scissor[] = {0, kScissorLeft(kWidth) | kScissorTop(kHeight)};
        stream.ContextRegister(kClipperControl, 0)
            .ContextRegister(kPrimitiveMode, 0)
            .ContextRegisters(kViewportTransforms, viewport)
            .ContextRegisters(kViewportDepthRanges, depthRange)
            .ContextRegisters(kViewportScissors, scissor)
            .ContextRegisters(kGenericScissor, scissor)
            .ContextRegisters(kScreenScissor, scissor);

        const bool unorm = scene.target == TargetKind::Unorm8;
        const uint32_t info =
            kTargetFormat(ToUnderlying(unorm ? sc::HwDataFormat::X8Y8Z8W8 : sc::HwDataFormat::X32Y32Z32W32)) |
            kTargetNumberType(ToUnderlying(unorm ? sc::HwNumberFormat::Unorm : sc::HwNumberFormat::Float));
        const uint32_t targetWords[] = {Low32(target >> 8),
                                        kTargetPitchTilesLessOne(kWidth / kTargetPitchTileElements - 1),
                                        kTargetSliceTilesLessOne(kWidth * kHeight / kTargetSliceTileElements - 1),
                                        0,
                                        info,
                                        kTargetTilingIndex(0)};
        stream.ContextRegisters(kColourTarget0.base, targetWords)
            .ContextRegister(kBlendControls, scene.additiveBlend
                                                 ? kBlendEnable(true) |
                                                       kBlendColourSource(ToUnderlying(BlendFactor::One)) |
                                                       kBlendColourDestination(ToUnderlying(BlendFactor::One)) |
                                                       kBlendAlphaSource(ToUnderlying(BlendFactor::One)) |
                                                       kBlendAlphaDestination(ToUnderlying(BlendFactor::One))
                                                 : 0)
            .ContextRegister(kColourWriteMask, 0xF)
            .ContextRegister(kColourControl, kColourMode(ToUnderlying(ColourMode::Normal)) | kColourRop3(kRop3Copy));

        stream.ContextRegister(kDepthControl, scene.depthTest ? kDepthTest(true) | kDepthWrite(true) |
                                                                    kDepthFunction(ToUnderlying(CompareFunction::Less))
                                                              : 0);
        if (scene.depthTest) {
            const uint32_t depthWords[] = {
                0,
                kDepthFormat(ToUnderlying(DepthFormat::Float32)),
                0,
                Low32(depth >> 8),
                0,
                Low32(depth >> 8),
                0,
                kDepthPitchTilesLessOne(kWidth / 8 - 1) | kDepthHeightTilesLessOne(kHeight / 8 - 1),
                kTargetSliceTilesLessOne(kWidth * kHeight / 64 - 1)};
            stream.ContextRegisters(kDepthTarget.depthInfo, depthWords);
        }
        if (beforeDraw) {
            beforeDraw(stream);
        }
        if (GetParam().launch == Launch::Indirect) {
            return IndirectDraw(stream, scene, indices);
        }
        stream.Packet(StreamBuilder::Opcode::NumInstances, {scene.instances});
        if (GetParam().launch == Launch::FromStreamOutput) {
            // In dwords; the filled size holds a part of a vertex more, which draws nothing.
            constexpr uint32_t kOffset = 3;
            constexpr uint32_t kStride = 5;
            const auto count = static_cast<uint32_t>(scene.vertices.size());
            return stream.ContextRegister(kDrawAutoOffset, kOffset)
                .ContextRegister(kDrawAutoStride, kStride)
                .ContextRegister(kDrawAutoFilledSize, kOffset + count * kStride + kStride - 1)
                .Packet(StreamBuilder::Opcode::DrawAuto,
                        {0xBAD, kDrawIndexSource(IndexSource::Automatic) | kDrawFromStreamOut(true)});
        }
        if (scene.indices.empty()) {
            stream.Packet(StreamBuilder::Opcode::DrawAuto,
                          {static_cast<uint32_t>(scene.vertices.size()), kDrawIndexSource(IndexSource::Automatic)});
        } else {
            const auto count = static_cast<uint32_t>(scene.indices.size());
            stream.Packet(StreamBuilder::Opcode::IndexType, {kIndexType(IndexType::Bits16)})
                .Packet(StreamBuilder::Opcode::DrawIndex,
                        {count, Low32(indices), High32(indices), count, kDrawIndexSource(IndexSource::Memory)});
        }
        return stream;
    }

    StreamBuilder& IndirectDraw(StreamBuilder& stream, const Case& scene, uint64_t indices) {
        constexpr uint32_t kNonsense = 0xBAD0BAD;
        const uint32_t firstVertex = kVertexStage.userData + ShaderLayout::kFirstVertex - kShaderRegBase;
        const uint32_t firstInstance = kVertexStage.userData + ShaderLayout::kFirstInstance - kShaderRegBase;
        const uint32_t nonsense[] = {kNonsense, kNonsense};
        stream.ShaderRegisters(kVertexStage.userData + ShaderLayout::kFirstVertex, nonsense);
        const auto count = static_cast<uint32_t>(Indices(scene).size());
        // Two draws' worth of arguments after a word of padding; the count in memory allows only the first.
        std::vector<uint32_t> arguments{0xBAD};
        if (scene.indices.empty()) {
            arguments.insert(arguments.end(), {count, scene.instances, 0, 0, 0xBAD, 0xBAD, 0xBAD, 0xBAD});
        } else {
            arguments.insert(arguments.end(), {count, scene.instances, 0, 0, 0, 0xBAD, 0xBAD, 0xBAD, 0xBAD, 0xBAD});
        }
        const uint64_t base = memory_.Upload(arguments);
        const uint64_t drawCount = memory_.Upload(std::array<uint32_t, 1>{1});
        stream.Packet(StreamBuilder::Opcode::SetBase, {kIndirectArgumentsBase, Low32(base), High32(base)});
        if (scene.indices.empty()) {
            return stream.Packet(StreamBuilder::Opcode::DrawIndirect,
                                 {4, firstVertex, firstInstance, kDrawIndexSource(IndexSource::Automatic)});
        }
        const uint32_t stride = 5 * 4;
        return stream.Packet(StreamBuilder::Opcode::IndexType, {kIndexType(IndexType::Bits16)})
            .Packet(StreamBuilder::Opcode::IndexBase, {Low32(indices), High32(indices)})
            .Packet(StreamBuilder::Opcode::IndexBufferSize, {count})
            .Packet(StreamBuilder::Opcode::DrawIndexIndirectMulti,
                    {4, firstVertex, firstInstance, kIndirectCountEnable(true), 2, Low32(drawCount), High32(drawCount),
                     stride, kDrawIndexSource(IndexSource::Memory)});
    }

    GpuMemory memory_;
    std::optional<CompiledShader> vertexShader_;
    std::optional<CompiledShader> pixelShader_;
    std::optional<Trial> vertex_;
    std::optional<Trial> pixel_;
};

TEST_P(DrawTest, LeavesWhatTheInterpreterGives) {
    const Case& scene = *GetParam().scene;
    try {
        const std::vector<std::vector<test::reference::Registers>> shaded = ShadeVertices(scene);

        // The nearest sample of each pixel, or without a depth test the last.
        struct Winner {
            Sample sample;
            std::array<test::reference::Vec4, 3> attributes;
        };
        std::vector<std::optional<Winner>> winners(kWidth * kHeight);
        std::vector<bool> undecided(kWidth * kHeight);
        for (const std::vector<test::reference::Registers>& instance : shaded) {
            for (const auto& triangle : Triangles(scene)) {
                std::array<std::array<float, 4>, 3> positions;
                std::array<test::reference::Vec4, 3> attributes;
                for (uint32_t k = 0; k < 3; ++k) {
                    const test::reference::Registers& outputs = instance[triangle[k]];
                    for (uint32_t c = 0; c < 4; ++c) {
                        positions[k][c] = std::bit_cast<float>(outputs.at(0)[c].bits);
                    }
                    attributes[k] = outputs.at(1);
                }
                for (uint32_t y = 0; y < kHeight; ++y) {
                    for (uint32_t x = 0; x < kWidth; ++x) {
                        const Sample sample = SampleAt(positions, x, y);
                        std::optional<Winner>& winner = winners[y * kWidth + x];
                        undecided[y * kWidth + x] = undecided[y * kWidth + x] || sample.nearEdge;
                        if (!sample.inside) {
                            continue;
                        }
                        if (winner && scene.depthTest && std::abs(sample.z - winner->sample.z) < 1e-4) {
                            undecided[y * kWidth + x] = true;
                        }
                        if (!winner || !scene.depthTest || sample.z < winner->sample.z) {
                            winner = Winner{sample, attributes};
                        }
                    }
                }
            }
        }

        // The pixel shader over whole quads, each pixel with its interpolated inputs.
        std::vector<test::reference::Invocation> invocations(kWidth * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t quad = (y / 2) * (kWidth / 2) + x / 2;
                test::reference::Invocation& invocation = invocations[4 * quad + 2 * (y % 2) + x % 2];
                const std::optional<Winner>& winner = winners[y * kWidth + x];
                test::reference::Vec4 attribute{};
                test::reference::Vec4 position{};
                if (winner) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        double value = 0;
                        for (uint32_t k = 0; k < 3; ++k) {
                            value += winner->sample.weights[k] * std::bit_cast<float>(winner->attributes[k][c].bits);
                        }
                        attribute[c] = test::reference::Value::Float(float(value));
                    }
                    position = {test::reference::Value::Float(x + 0.5f), test::reference::Value::Float(y + 0.5f),
                                test::reference::Value::Float(float(winner->sample.z)),
                                test::reference::Value::Float(float(winner->sample.w))};
                } else {
                    attribute.fill(test::reference::Value::Float(0));
                    position.fill(test::reference::Value::Float(0));
                }
                invocation.inputs[0] = position;
                invocation.inputs[1] = attribute;
                invocation.evaluate = [&invocation](uint32_t reg, dxbc::Opcode, const test::reference::Vec4&) {
                    return invocation.inputs.at(reg);
                };
            }
        }
        pixel_->RunReference(invocations);

        const uint32_t elementBytes = scene.target == TargetKind::Unorm8 ? 4 : 16;
        const std::vector<float> clear(kWidth * kHeight * 4, kClearValue);
        const std::vector<uint8_t> clearBytes(kWidth * kHeight * 4, 0x5A);
        const uint64_t target = scene.target == TargetKind::Unorm8 ? memory_.Upload(clearBytes) : memory_.Upload(clear);
        const uint64_t depth = memory_.Upload(std::vector<float>(kWidth * kHeight, 1.0f));
        const uint64_t indices = scene.indices.empty() ? 0 : memory_.Upload(scene.indices);
        ASSERT_EQ(target % 256, 0u);
        const StreamBuilder stream = Stream(scene, target, depth, indices);

        CommandProcessor processor(memory_, {.generation = GetParam().generation});
        processor.Core().Settings().allowUnwrittenReads = vertex_->core.Settings().allowUnwrittenReads ||
                                                          pixel_->core.Settings().allowUnwrittenReads ||
                                                          pixel_->core.Settings().unwrittenExchangeLanes != 0;
        ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();
        EXPECT_EQ(processor.DrawCount(), 1u);
        EXPECT_EQ(processor.UnshadedDrawCount(), 0u);

        uint32_t drawn = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t pixel = y * kWidth + x;
                if (scene.additiveBlend) {
                    const bool inSquare = x >= 8 && x < 24 && y >= 4 && y < 20;
                    for (uint32_t c = 0; c < 4; ++c) {
                        EXPECT_EQ(memory_.Read<float>(target + 16 * pixel + 4 * c),
                                  kClearValue + (inSquare ? kCountingColour[c] : 0.0f))
                            << "channel " << c << " at (" << x << ", " << y << ")";
                    }
                    drawn += inSquare;
                    continue;
                }
                if (undecided[pixel]) {
                    continue;
                }
                const std::optional<Winner>& winner = winners[pixel];
                const uint32_t quad = (y / 2) * (kWidth / 2) + x / 2;
                const test::reference::Vec4& output = invocations[4 * quad + 2 * (y % 2) + x % 2].outputs[0];
                const uint64_t address = target + uint64_t{pixel} * elementBytes;
                const std::string where = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                for (uint32_t c = 0; c < 4; ++c) {
                    if (scene.target == TargetKind::Unorm8) {
                        const uint32_t actual = memory_.Read<uint8_t>(address + c);
                        if (!winner) {
                            EXPECT_EQ(actual, 0x5Au) << "channel " << c << where;
                            continue;
                        }
                        const float value = std::clamp(std::bit_cast<float>(output[c].bits), 0.0f, 1.0f);
                        EXPECT_NEAR(actual, std::round(value * 255), 1.0) << "channel " << c << where;
                        continue;
                    }
                    const float actual = memory_.Read<float>(address + 4 * c);
                    if (!winner) {
                        EXPECT_EQ(actual, kClearValue) << "channel " << c << where;
                        continue;
                    }
                    const float expected = std::bit_cast<float>(output[c].bits);
                    EXPECT_NEAR(actual, expected, kTolerance * std::max(1.0f, std::abs(expected)))
                        << "channel " << c << where;
                }
                drawn += winner ? 1 : 0;
            }
        }
        EXPECT_GT(drawn, 20u) << "the scene draws too little to show anything";
    } catch (const CheckResult& result) {
        FAIL() << result.ToString();
    }
}

std::vector<Param> AllParams() {
    std::vector<Param> params;
    for (const Case& scene : Cases()) {
        for (sc::McGeneration generation : sc::kMcGenerations) {
            params.push_back({&scene, generation});
        }
    }
    for (const Case& scene : Cases()) {
        if (scene.instances > 1 || !scene.indices.empty()) {
            params.push_back({&scene, sc::McGeneration::Gen15, Launch::Indirect});
        }
    }
    for (const Case& scene : Cases()) {
        if (scene.indices.empty()) {
            params.push_back({&scene, sc::McGeneration::Gen15, Launch::FromStreamOutput});
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Scenes, DrawTest, testing::ValuesIn(AllParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.scene->name) + "OnGeneration" +
                                    std::to_string(ToUnderlying(info.param.generation)) +
                                    (info.param.launch == Launch::Indirect           ? "Indirectly"
                                     : info.param.launch == Launch::FromStreamOutput ? "FromStreamOutput"
                                                                                     : "");
                         });

// The resolve mode: the square of the scene of shared edges, drawn with colour target 0 a linear surface of four
// samples and target 1 a single-sampled one, leaves in each pixel of the square of target 1 the mean of the four
// samples of target 0, and nothing beside it; no pixel wave runs.
class ResolveDrawTest : public DrawTest {};

TEST_P(ResolveDrawTest, APixelTakesTheMeanOfTheSamplesOfTheFirstTarget) {
    const Case& scene = *GetParam().scene;
    // Uploads the vertices for the vertex stage.
    (void)ShadeVertices(scene);
    constexpr uint32_t kSamples = 4;
    // Sample s of every pixel holds (40 s, 255 - 40 s, 10 s, 200) in bytes; the means are whole bytes.
    std::vector<uint8_t> samples(size_t{kSamples} * kWidth * kHeight * 4);
    for (uint32_t s = 0; s < kSamples; ++s) {
        for (uint32_t pixel = 0; pixel < kWidth * kHeight; ++pixel) {
            uint8_t* texel = samples.data() + (size_t{s} * kWidth * kHeight + pixel) * 4;
            texel[0] = static_cast<uint8_t>(40 * s);
            texel[1] = static_cast<uint8_t>(255 - 40 * s);
            texel[2] = static_cast<uint8_t>(10 * s);
            texel[3] = 200;
        }
    }
    const uint64_t source = memory_.Upload(samples);
    const uint64_t destination = memory_.Upload(std::vector<uint8_t>(kWidth * kHeight * 4, 0x5A));
    ASSERT_EQ(source % 256, 0u);
    ASSERT_EQ(destination % 256, 0u);
    const uint32_t info = kTargetFormat(ToUnderlying(sc::HwDataFormat::X8Y8Z8W8)) |
                          kTargetNumberType(ToUnderlying(sc::HwNumberFormat::Unorm));
    auto targetWords = [&](uint64_t address, uint32_t samplesLog2) {
        return std::array<uint32_t, 6>{Low32(address >> 8),
                                       kTargetPitchTilesLessOne(kWidth / kTargetPitchTileElements - 1),
                                       kTargetSliceTilesLessOne(kWidth * kHeight / kTargetSliceTileElements - 1),
                                       0,
                                       info,
                                       kTargetTilingIndex(0) | kTargetFragmentsLog2(samplesLog2)};
    };
    const StreamBuilder stream = Stream(scene, destination, 0, 0, [&](StreamBuilder& builder) {
        builder.ContextRegisters(kColourTarget0.base, targetWords(source, 2))
            .ContextRegisters(kColourTarget0.base + kColourTargetStride, targetWords(destination, 0))
            .ContextRegister(kBlendControls, 0)
            .ContextRegister(kBlendControls + 1, 0)
            // The resolve writes target 1 in the channels of target 0's mask.
            .ContextRegister(kColourWriteMask, 0x0F)
            .ContextRegister(kColourControl, kColourMode(ToUnderlying(ColourMode::Resolve)) | kColourRop3(kRop3Copy));
    });
    CommandProcessor processor(memory_, {.generation = GetParam().generation});
    processor.Core().Settings().allowUnwrittenReads = true;
    ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();
    EXPECT_EQ(processor.DrawCount(), 1u);

    const std::array<uint8_t, 4> mean = {60, 195, 15, 200};
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool inSquare = x >= 8 && x < 24 && y >= 4 && y < 20;
            for (uint32_t c = 0; c < 4; ++c) {
                const uint8_t actual = memory_.Read<uint8_t>(destination + (uint64_t{y} * kWidth + x) * 4 + c);
                wrong += actual != (inSquare ? mean[c] : 0x5A);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    // The source keeps its samples.
    std::vector<uint8_t> after(samples.size());
    memory_.ReadBytes(source, after.data(), after.size());
    EXPECT_TRUE(after == samples);
}

std::vector<Param> ResolveParams() {
    std::vector<Param> params;
    for (const Case& scene : Cases()) {
        if (scene.additiveBlend) {
            for (sc::McGeneration generation : sc::kMcGenerations) {
                params.push_back({&scene, generation});
            }
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Square, ResolveDrawTest, testing::ValuesIn(ResolveParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return "OnGeneration" + std::to_string(ToUnderlying(info.param.generation));
                         });

// Multisampled targets: the pixels from (8, 4) to (24, 20), as the scissor cuts them from a triangle over the whole
// target, so that each covers all of its samples, blended by adding into a float target of four samples whose
// anti-alias mask keeps samples 0, 1 and 3. A pixel shader that runs once for each pixel adds its colour
// to each kept sample and sees them all in its coverage; one that reads the sample index runs once for each kept
// sample, sees that sample alone, and adds to it alone; one that exports a coverage mask adds only to the kept
// samples that its mask has. Sample 2 and the pixels beside the square keep what they held.
constexpr std::string_view kCoverageShader =
    R"(ps_5_0; dcl_input vCoverage; dcl_output o0.xyzw
       mov o0.xyw, l(1.0, 0.25, 0.0, 1.0); utof o0.z, vCoverage)";
// The coverage shader that also exports a coverage mask of samples 1 and 2, of which the anti-alias mask keeps 1.
constexpr uint32_t kExportedMask = 0b0110;
constexpr std::string_view kMaskShader =
    R"(ps_5_0; dcl_input vCoverage; dcl_output o0.xyzw; dcl_output oMask
       mov o0.xyw, l(1.0, 0.25, 0.0, 1.0); utof o0.z, vCoverage; mov oMask, l(6))";
constexpr std::string_view kSampleIndexShader =
    R"(ps_5_0; dcl_input_ps_sgv constant v0.x, sampleIndex; dcl_input vCoverage; dcl_output o0.xyzw; dcl_temps 1
       utof r0.x, v0.x; mul o0.x, r0.x, l(0.25); utof o0.z, vCoverage; mov o0.yw, l(0, 0.5, 0, 1.0))";

class MultisampleDrawTest : public DrawTest {};

// The registers of Direct3D's standard positions of four samples, in sixteenths of a pixel from the centre, the same at
// each pixel of a 2 x 2 block, and of the centroid's order; and the scissor of the square.
void WriteFourSamplePositions(StreamBuilder& builder) {
    const uint32_t square[] = {kScissorLeft(8) | kScissorTop(4), kScissorLeft(24) | kScissorTop(20)};
    builder.ContextRegisters(kGenericScissor, square);
    constexpr std::array<std::array<int32_t, 2>, 4> kPositions = {{{-2, -6}, {6, -2}, {-6, 2}, {2, 6}}};
    std::array<uint32_t, 16> words{};
    for (uint32_t pixel = 0; pixel < 4; ++pixel) {
        for (uint32_t s = 0; s < 4; ++s) {
            words[4 * pixel] |= SampleLocation(kPositions[s][0], kPositions[s][1]) << (kSampleLocationBits * s);
        }
    }
    const std::array<uint32_t, 2> order = CentroidOrderWords(4);
    builder.ContextRegisters(kSampleLocations, words).ContextRegisters(kCentroidOrder, order);
}

// The registers of a linear float colour target of four samples at `target`, each sample a plane of the surface.
std::array<uint32_t, 6> FourSampleTargetWords(uint64_t target) {
    return {Low32(target >> 8),
            kTargetPitchTilesLessOne(kWidth / kTargetPitchTileElements - 1),
            kTargetSliceTilesLessOne(kWidth * kHeight / kTargetSliceTileElements - 1),
            0,
            kTargetFormat(ToUnderlying(sc::HwDataFormat::X32Y32Z32W32)) |
                kTargetNumberType(ToUnderlying(sc::HwNumberFormat::Float)),
            kTargetTilingIndex(0) | kTargetFragmentsLog2(2)};
}

// The registers of a linear float colour target and a float depth target of four samples, each sample a plane of the
// surface, tested "less" and written, with the standard positions of `WriteFourSamplePositions`.
void WriteFourSampleTargets(StreamBuilder& builder, uint64_t target, uint64_t depth) {
    const std::array<uint32_t, 6> targetWords = FourSampleTargetWords(target);
    const uint32_t depthWords[] = {0,
                                   kDepthFormat(ToUnderlying(DepthFormat::Float32)) | kDepthSampleCode(2),
                                   0,
                                   Low32(depth >> 8),
                                   0,
                                   Low32(depth >> 8),
                                   0,
                                   kDepthPitchTilesLessOne(kWidth / 8 - 1) | kDepthHeightTilesLessOne(kHeight / 8 - 1),
                                   kTargetSliceTilesLessOne(kWidth * kHeight / 64 - 1)};
    builder.ContextRegisters(kColourTarget0.base, targetWords)
        .ContextRegisters(kDepthTarget.depthInfo, depthWords)
        .ContextRegister(kDepthControl,
                         kDepthTest(true) | kDepthWrite(true) | kDepthFunction(ToUnderlying(CompareFunction::Less)));
    WriteFourSamplePositions(builder);
}

TEST_P(MultisampleDrawTest, APixelShaderWritesEveryKeptSampleOrRunsForEachSample) {
    const Case& scene = *GetParam().scene;
    const bool eachSample = scene.pixelShader == kSampleIndexShader;
    const uint32_t exported = scene.pixelShader == kMaskShader ? kExportedMask : 0xF;
    ASSERT_EQ(pixelShader_->Output().pixel.runsPerSample, eachSample);
    (void)ShadeVertices(scene);
    constexpr uint32_t kSamples = 4;
    constexpr uint32_t kKept = 0b1011;
    constexpr size_t kPlaneFloats = size_t{kWidth} * kHeight * 4;
    // Sample s of every pixel holds (s, 10 + s, 20 + s, 30 + s), each sample a plane of the linear surface.
    std::vector<float> before(kSamples * kPlaneFloats);
    for (size_t i = 0; i < before.size(); ++i) {
        before[i] = static_cast<float>(i / kPlaneFloats + 10 * (i % 4));
    }
    const uint64_t target = memory_.Upload(before);
    ASSERT_EQ(target % 256, 0u);
    const std::array<uint32_t, 6> targetWords = FourSampleTargetWords(target);
    const uint32_t maskWord = kKept * 0x1111u * 0x10001u;
    const uint32_t mask[] = {maskWord, maskWord};
    const StreamBuilder stream = Stream(scene, target, 0, 0, [&](StreamBuilder& builder) {
        builder.ContextRegisters(kColourTarget0.base, targetWords)
            .ContextRegisters(kAntiAliasMask, mask)
            .ContextRegister(kModeControl, kModeControlPipelineDefault | kModeControlMultisample(eachSample));
        WriteFourSamplePositions(builder);
    });
    CommandProcessor processor(memory_, {.generation = GetParam().generation});
    processor.Core().Settings().allowUnwrittenReads = true;
    ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();

    std::vector<float> after(before.size());
    memory_.ReadBytes(target, after.data(), after.size() * 4);
    uint32_t wrong = 0;
    for (uint32_t s = 0; s < kSamples; ++s) {
        const std::array<float, 4> added =
            eachSample ? std::array{0.25f * static_cast<float>(s), 0.5f, static_cast<float>(1u << s), 1.0f}
                       : std::array{1.0f, 0.25f, static_cast<float>(kKept), 1.0f};
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool drawn = x >= 8 && x < 24 && y >= 4 && y < 20 && TestBit(kKept & exported, s);
                for (uint32_t c = 0; c < 4; ++c) {
                    const size_t i = s * kPlaneFloats + (size_t{y} * kWidth + x) * 4 + c;
                    wrong += after[i] != before[i] + (drawn ? added[c] : 0.0f);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A pixel that the anti-alias mask leaves no sample of writes neither colour nor depth: with pixels of even x and y
// keeping no sample, every sample of those of the square keeps the cleared depth of 1, those of the others take the
// square's 0.5, but for the samples that an exported coverage mask leaves out.
TEST_P(MultisampleDrawTest, APixelLeftNoSampleWritesNoDepth) {
    const Case& scene = *GetParam().scene;
    (void)ShadeVertices(scene);
    constexpr uint32_t kSamples = 4;
    const uint64_t target = memory_.Upload(std::vector<float>(size_t{kSamples} * kWidth * kHeight * 4, kClearValue));
    const uint64_t depth = memory_.Upload(std::vector<float>(size_t{kSamples} * kWidth * kHeight, 1.0f));
    // Place 0 of each 2 x 2 square, the pixel of even x and y, keeps none of its samples; the others keep all.
    const uint32_t mask[] = {0xFu << 16, 0xFu << 16 | 0xFu};
    const StreamBuilder stream = Stream(scene, target, depth, 0, [&](StreamBuilder& builder) {
        builder.ContextRegisters(kAntiAliasMask, mask);
        WriteFourSampleTargets(builder, target, depth);
    });
    CommandProcessor processor(memory_, {.generation = GetParam().generation});
    processor.Core().Settings().allowUnwrittenReads = true;
    ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();

    uint32_t wrong = 0;
    // The linear layout keeps the samples in planes of the target's rows.
    const uint32_t kept = scene.pixelShader == kMaskShader ? 0x6 : 0xF;
    for (uint32_t sample = 0; sample < kSamples; ++sample) {
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool drawn =
                    x >= 8 && x < 24 && y >= 4 && y < 20 && (x % 2 != 0 || y % 2 != 0) && TestBit(kept, sample);
                const uint64_t at = (uint64_t{sample} * kHeight + y) * kWidth + x;
                wrong += memory_.Read<float>(depth + 4 * at) != (drawn ? 0.5f : 1.0f);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// Two triangles of other slopes meet along x = 12.5, through the centres of column 12, and a third at depth 0.5 over
// both is drawn last with the depth test "less": each sample of a 4-sample depth target is tested and written at its
// own depth, so that in column 12 samples 0 and 2 hold the left triangle's plane at their positions, 1 and 3 the right
// one's, and each keeps the nearer of that and 0.5; samples that an exported coverage mask leaves out keep 1.
TEST_P(MultisampleDrawTest, EachSampleIsTestedAndWrittenAtItsOwnDepth) {
    Case scene = *GetParam().scene;
    // In window coordinates (x = 16 + 16 x, y = 12 - 12 y, and the depth is z), on the rasteriser's grid of subpixels.
    const std::array<std::array<float, 3>, 3> left = {{{0, 0, 0.2f}, {12.5f, 0, 0.4f}, {12.5f, 24, 0.6f}}};
    const std::array<std::array<float, 3>, 3> right = {{{12.5f, 0, 0.7f}, {25.25f, 0, 0.1f}, {12.5f, 24, 0.3f}}};
    const std::array<std::array<float, 3>, 3> over = {{{0, 0, 0.5f}, {64, 0, 0.5f}, {0, 48, 0.5f}}};
    scene.vertices.clear();
    for (const auto& triangle : {left, right, over}) {
        for (const auto& [x, y, z] : triangle) {
            scene.vertices.push_back({{(x - 16) / 16, (12 - y) / 12, z, 1.0f}, {1, 1, 1, 1}});
        }
    }
    (void)ShadeVertices(scene);
    constexpr uint32_t kSamples = 4;
    const uint64_t target = memory_.Upload(std::vector<float>(size_t{kSamples} * kWidth * kHeight * 4, kClearValue));
    const uint64_t depth = memory_.Upload(std::vector<float>(size_t{kSamples} * kWidth * kHeight, 1.0f));
    const StreamBuilder stream = Stream(
        scene, target, depth, 0, [&](StreamBuilder& builder) { WriteFourSampleTargets(builder, target, depth); });
    CommandProcessor processor(memory_, {.generation = GetParam().generation});
    processor.Core().Settings().allowUnwrittenReads = true;
    ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();

    // The depth of a triangle's plane at (x, y), by the vertices' weights there.
    const auto planeDepth = [](const std::array<std::array<float, 3>, 3>& v, double x, double y) {
        const auto edge = [&](uint32_t a, uint32_t b, double px, double py) {
            return (v[b][0] - v[a][0]) * (py - v[a][1]) - (v[b][1] - v[a][1]) * (px - v[a][0]);
        };
        const double area = edge(0, 1, v[2][0], v[2][1]);
        return (edge(1, 2, x, y) * v[0][2] + edge(2, 0, x, y) * v[1][2] + edge(0, 1, x, y) * v[2][2]) / area;
    };
    constexpr std::array<std::array<int32_t, 2>, 4> kPositions = {{{-2, -6}, {6, -2}, {-6, 2}, {2, 6}}};
    const uint32_t kept = scene.pixelShader == kMaskShader ? kExportedMask : 0xF;
    uint32_t wrong = 0;
    uint32_t split = 0;
    for (uint32_t y = 4; y < 20; ++y) {
        for (uint32_t x = 11; x < 14; ++x) {
            std::array<float, kSamples> held{};
            for (uint32_t s = 0; s < kSamples; ++s) {
                const double sx = x + 0.5 + kPositions[s][0] / 16.0;
                const double sy = y + 0.5 + kPositions[s][1] / 16.0;
                const double own = planeDepth(sx < 12.5 ? left : right, sx, sy);
                const double expected = TestBit(kept, s) ? std::min(own, 0.5) : 1.0;
                held[s] = memory_.Read<float>(depth + 4 * ((uint64_t{s} * kHeight + y) * kWidth + x));
                wrong += std::abs(held[s] - expected) > 1e-6;
            }
            split += x == 12 && held[1] == 0.5f && held[2] < 0.5f;
        }
    }
    EXPECT_EQ(wrong, 0u);
    // Some pixels of column 12 keep the left triangle at one sample and the third at another.
    EXPECT_GT(split, 0u);
}

// A triangle over the target whose depth runs from below 0 to past 1, so that both depth planes cut it inside the
// square, and the polygon that is left is drawn as more than one triangle: it is shaded as one primitive, so that a
// pixel runs once, as a pixel or each of its samples, and its coverage holds every sample that the polygon covers in
// it, not only those of one of the triangles that make it up.
TEST_P(MultisampleDrawTest, ATriangleThatTheDepthPlanesCutCoversAPixelAsOne) {
    Case scene = *GetParam().scene;
    // The depth is 0.5 + 1.2 x + 0.5 y in clip space: it passes 0 and 1 about 6.7 pixels each side of the centre.
    for (auto& vertex : scene.vertices) {
        vertex.position[2] = 0.5f + 1.2f * vertex.position[0] + 0.5f * vertex.position[1];
    }
    (void)ShadeVertices(scene);
    constexpr uint32_t kSamples = 4;
    constexpr size_t kPlaneFloats = size_t{kWidth} * kHeight * 4;
    const uint64_t target = memory_.Upload(std::vector<float>(kSamples * kPlaneFloats, 0.0f));
    const bool eachSample = scene.pixelShader == kSampleIndexShader;
    const StreamBuilder stream = Stream(scene, target, 0, 0, [&](StreamBuilder& builder) {
        builder.ContextRegisters(kColourTarget0.base, FourSampleTargetWords(target))
            .ContextRegister(kModeControl, kModeControlPipelineDefault | kModeControlMultisample(eachSample));
        WriteFourSamplePositions(builder);
    });
    CommandProcessor processor(memory_, {.generation = GetParam().generation});
    processor.Core().Settings().allowUnwrittenReads = true;
    ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();

    std::vector<float> after(kSamples * kPlaneFloats);
    memory_.ReadBytes(target, after.data(), after.size() * 4);
    uint32_t wrong = 0;
    uint32_t partly = 0;
    uint32_t left = 0;
    for (uint32_t y = 4; y < 20; ++y) {
        for (uint32_t x = 8; x < 24; ++x) {
            const auto at = [&](uint32_t s, uint32_t c) {
                return after[s * kPlaneFloats + (size_t{y} * kWidth + x) * 4 + c];
            };
            uint32_t drawn = 0;
            for (uint32_t s = 0; s < kSamples; ++s) {
                drawn |= at(s, 3) != 0 ? 1u << s : 0;
            }
            // The shader's coverage: each sample alone, or the pixel's, of which an exported mask keeps 1 and 2.
            for (uint32_t s = 0; s < kSamples; ++s) {
                if (TestBit(drawn, s)) {
                    const float coverage = at(s, 2);
                    const uint32_t seen = static_cast<uint32_t>(coverage);
                    wrong += at(s, 0) != (eachSample ? 0.25f * float(s) : 1.0f) || float(seen) != coverage ||
                             (eachSample                         ? seen != 1u << s
                              : scene.pixelShader == kMaskShader ? (seen & kExportedMask) != drawn
                                                                 : seen != drawn);
                }
            }
            partly += drawn != 0 && drawn != 0xF;
            left += drawn == 0;
        }
    }
    EXPECT_EQ(wrong, 0u);
    // The cuts cross the square, and leave pixels of it in part and undrawn.
    EXPECT_GT(partly, 8u);
    EXPECT_GT(left, 16u);
}

std::vector<Param> MultisampleParams() {
    static const std::vector<Case> scenes = [] {
        std::vector<Case> cases;
        for (std::string_view shader : {kCoverageShader, kSampleIndexShader, kMaskShader}) {
            Case scene = Cases().back();
            scene.vertices = {
                {{-1.0f, 1.0f, 0.5f, 1.0f}, {}}, {{3.0f, 1.0f, 0.5f, 1.0f}, {}}, {{-1.0f, -3.0f, 0.5f, 1.0f}, {}}};
            scene.name = shader == kCoverageShader ? "EachPixel"
                         : shader == kMaskShader   ? "ExportedMask"
                                                   : "EachSample";
            scene.pixelShader = shader;
            cases.push_back(scene);
        }
        return cases;
    }();
    std::vector<Param> params;
    for (const Case& scene : scenes) {
        for (sc::McGeneration generation : sc::kMcGenerations) {
            params.push_back({&scene, generation});
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Square, MultisampleDrawTest, testing::ValuesIn(MultisampleParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.scene->name) + "OnGeneration" +
                                    std::to_string(ToUnderlying(info.param.generation));
                         });

// Primitive ids handed to the vertex stage, which passes them on: a pixel shader that writes its primitive's id colours
// each triangle of an indexed strip with its place in the strip, and each instance of a triangle with 0, since the ids
// count the primitives of each instance. The vertex shared by both triangles of the strip is shaded for each.
constexpr std::string_view kPrimitiveIdShader =
    R"(ps_5_0; dcl_input_ps_sgv constant v2.x, primitive_id; dcl_output o0.xyzw
       utof o0.x, v2.x; mov o0.yzw, l(0, 0.5, 0.25, 1.0))";

class PrimitiveIdDrawTest : public DrawTest {};

TEST_P(PrimitiveIdDrawTest, EachPrimitiveOfAnInstanceIsHandedItsPlace) {
    const Case& scene = *GetParam().scene;
    const auto generation = ToUnderlying(GetParam().generation);
    const test::CheckSettings settings{.generation = generation, .passesPrimitiveId = true};
    vertex_.reset();
    pixel_.reset();
    vertexShader_.emplace(dxbc::Assemble(kVertexShader), settings);
    pixelShader_.emplace(dxbc::Assemble(kPrimitiveIdShader), settings);
    vertex_.emplace(*vertexShader_, generation, 1, false, &memory_);
    pixel_.emplace(*pixelShader_, generation, 2, false, &memory_);
    const std::vector<std::vector<test::reference::Registers>> shaded = ShadeVertices(scene);

    // The id that the pixel centre takes, where one primitive covers it clear of its edges.
    std::vector<std::optional<float>> expected(kWidth * kHeight);
    std::vector<bool> undecided(kWidth * kHeight);
    for (const std::vector<test::reference::Registers>& instance : shaded) {
        const std::vector<std::array<uint32_t, 3>> triangles = Triangles(scene);
        for (uint32_t id = 0; id < triangles.size(); ++id) {
            std::array<std::array<float, 4>, 3> positions;
            for (uint32_t k = 0; k < 3; ++k) {
                for (uint32_t c = 0; c < 4; ++c) {
                    positions[k][c] = std::bit_cast<float>(instance[triangles[id][k]].at(0)[c].bits);
                }
            }
            for (uint32_t pixel = 0; pixel < kWidth * kHeight; ++pixel) {
                const Sample sample = SampleAt(positions, pixel % kWidth, pixel / kWidth);
                undecided[pixel] = undecided[pixel] || sample.nearEdge || (sample.inside && expected[pixel]);
                if (sample.inside) {
                    expected[pixel] = static_cast<float>(id);
                }
            }
        }
    }
    const uint64_t target = memory_.Upload(std::vector<float>(size_t{kWidth} * kHeight * 4, kClearValue));
    const uint64_t indices = scene.indices.empty() ? 0 : memory_.Upload(scene.indices);
    const StreamBuilder stream = Stream(scene, target, 0, indices, [](StreamBuilder& builder) {
        builder.ContextRegister(kPrimitiveIdEnable, kPrimitiveIdsEnabled(true));
    });
    CommandProcessor processor(memory_, {.generation = GetParam().generation});
    processor.Core().Settings().allowUnwrittenReads = true;
    ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();

    uint32_t wrong = 0;
    uint32_t compared = 0;
    for (uint32_t pixel = 0; pixel < kWidth * kHeight; ++pixel) {
        if (undecided[pixel]) {
            continue;
        }
        const auto red = memory_.Read<float>(target + 16 * uint64_t{pixel});
        wrong += red != expected[pixel].value_or(kClearValue);
        compared += expected[pixel].has_value();
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(compared, 0u);
}

std::vector<Param> PrimitiveIdParams() {
    std::vector<Param> params;
    for (const Case& scene : Cases()) {
        if (scene.name == std::string_view("IndexedStrip") || scene.name == std::string_view("Instances")) {
            for (sc::McGeneration generation : sc::kMcGenerations) {
                params.push_back({&scene, generation});
            }
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Scenes, PrimitiveIdDrawTest, testing::ValuesIn(PrimitiveIdParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.scene->name) + "OnGeneration" +
                                    std::to_string(ToUnderlying(info.param.generation));
                         });

// The vertex stage's own distances and array indices: a clip distance of x cuts the square of the scene of shared
// edges at the target's middle, a cull distance negative at every vertex drops it and one negative at some keeps it
// whole, a viewport index of 1 draws it through the second viewport, whose scissor keeps the target's left half, and a
// render-target index of 1 into the second slice of the target, leaving the first as it was.
class VertexOutputDrawTest : public DrawTest {};

// The pixels of the scene of shared edges.
bool InSquare(uint32_t x, uint32_t y) {
    return x >= 8 && x < 24 && y >= 4 && y < 20;
}

TEST_P(VertexOutputDrawTest, DistancesClipAndCullAndArrayIndicesChooseTheViewportAndSlice) {
    struct Row {
        const char* name;
        const char* outputs;  // Declarations and moves of o1 from the position in v0.
        uint32_t slice = 0;
        bool (*drawn)(uint32_t x, uint32_t y);
    };
    const Row rows[] = {
        {"ClipDistance", "dcl_output_siv o1.x, clip_distance; mov o1.x, v0.x", 0,
         [](uint32_t x, uint32_t y) { return InSquare(x, y) && x >= 16; }},
        {"CullDistanceAtEveryVertex", "dcl_output_siv o1.x, cull_distance; add o1.x, v0.x, l(-2.0)", 0,
         [](uint32_t, uint32_t) { return false; }},
        {"CullDistanceAtSomeVertices", "dcl_output_siv o1.x, cull_distance; mov o1.x, v0.x", 0, InSquare},
        {"ViewportIndex", "dcl_output_siv o1.x, viewport_array_index; mov o1.x, l(1)", 0,
         [](uint32_t x, uint32_t y) { return InSquare(x, y) && x < 16; }},
        {"RenderTargetIndex", "dcl_output_siv o1.x, rendertarget_array_index; mov o1.x, l(1)", 1, InSquare},
    };
    const Case& scene = *GetParam().scene;
    const auto generation = ToUnderlying(GetParam().generation);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vertex_.reset();
        pixel_.reset();
        const std::string text = std::string("vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; ") +
                                 row.outputs + "; mov o0, v0; ret";
        vertexShader_.emplace(dxbc::Assemble(text), test::CheckSettings{.generation = generation});
        pixelShader_.emplace(dxbc::Assemble(kCountingShader), test::CheckSettings{.generation = generation});
        vertex_.emplace(*vertexShader_, generation, 1, false, &memory_);
        pixel_.emplace(*pixelShader_, generation, 2, false, &memory_);
        ShadeVertices(scene);
        constexpr uint32_t kSlices = 2;
        const uint64_t target = memory_.Upload(std::vector<float>(size_t{kWidth} * kHeight * 4 * kSlices, kClearValue));
        const uint32_t clipControl = vertexShader_->Output().vertex.clipControlWord;
        const StreamBuilder stream = Stream(scene, target, 0, 0, [clipControl](StreamBuilder& builder) {
            const uint32_t viewport[] = {std::bit_cast<uint32_t>(kXScale), std::bit_cast<uint32_t>(kXOffset),
                                         std::bit_cast<uint32_t>(kYScale), std::bit_cast<uint32_t>(kYOffset),
                                         std::bit_cast<uint32_t>(1.0f),    std::bit_cast<uint32_t>(0.0f)};
            const uint32_t depthRange[] = {std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(1.0f)};
            const uint32_t scissor[] = {0, kScissorLeft(kWidth / 2) | kScissorTop(kHeight)};
            builder.ContextRegisters(kViewportTransforms + kViewportTransformWords, viewport)
                .ContextRegisters(kViewportDepthRanges + 2, depthRange)
                .ContextRegisters(kViewportScissors + 2, scissor)
                .ContextRegister(kColourTarget0.view, kTargetLastSlice(kSlices - 1))
                .ContextRegister(kClipControl, clipControl);
        });
        CommandProcessor processor(memory_, {.generation = GetParam().generation});
        ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();
        uint32_t wrong = 0;
        for (uint32_t slice = 0; slice < kSlices; ++slice) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const uint64_t at = target + 16 * (uint64_t{slice} * kWidth * kHeight + y * kWidth + x);
                    const bool drawn = slice == row.slice && row.drawn(x, y);
                    // The scene blends by adding.
                    wrong += memory_.Read<float>(at) != (drawn ? kClearValue + kCountingColour[0] : kClearValue);
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

std::vector<Param> SharedEdgeParams() {
    std::vector<Param> params;
    for (const Case& scene : Cases()) {
        if (scene.name == std::string_view("SharedEdges")) {
            for (sc::McGeneration generation : sc::kMcGenerations) {
                params.push_back({&scene, generation});
            }
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Scenes, VertexOutputDrawTest, testing::ValuesIn(SharedEdgeParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return "OnGeneration" + std::to_string(ToUnderlying(info.param.generation));
                         });

// The stencil test and its operations, over a 24-bit depth that keeps its stencil in the fourth byte of each element:
// the square of the scene of shared edges writes 5 with Replace; a triangle over the whole target then passes with
// Equal only in the square, where it increments the stencil, and inverts it where it fails; a third draw, whose depth
// test never passes, decrements the stencil everywhere and draws nothing.
class StencilDrawTest : public DrawTest {
protected:
    // A triangle over the whole target that adds its red.
    static Case Whole() {
        return {.name = "Whole",
                .vertices = {{{-1, -1, 0.5f, 1}, {}}, {{-1, 3, 0.5f, 1}, {}}, {{3, -1, 0.5f, 1}, {}}},
                .pixelShader = kCountingShader,
                .additiveBlend = true};
    }
    // How many pixels of the target and of the depth elements differ from the element and the red that the two
    // pairs give, the first outside the square of the scene and the second in it.
    uint32_t WrongPixels(uint64_t target, uint64_t depth, std::array<uint32_t, 2> element, std::array<float, 2> red) {
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool inSquare = x >= 8 && x < 24 && y >= 4 && y < 20;
                const uint64_t at = uint64_t{y} * kWidth + x;
                wrong += memory_.Read<uint32_t>(depth + 4 * at) != element[inSquare] ||
                         memory_.Read<float>(target + 16 * at) != red[inSquare];
            }
        }
        return wrong;
    }
};

// The registers of a linear 24-bit depth target at `depth` that keeps its stencil in its elements.
std::array<uint32_t, 9> StencilDepthWords(uint64_t depth) {
    return {0,
            kDepthFormat(ToUnderlying(DepthFormat::Unorm24)),
            kStencilFormat(true),
            Low32(depth >> 8),
            Low32(depth >> 8),
            Low32(depth >> 8),
            Low32(depth >> 8),
            kDepthPitchTilesLessOne(kWidth / 8 - 1) | kDepthHeightTilesLessOne(kHeight / 8 - 1),
            kTargetSliceTilesLessOne(kWidth * kHeight / 64 - 1)};
}

TEST_P(StencilDrawTest, TheStencilDecidesWhichPixelsADrawWritesAndTakesTheOperationOfTheOutcome) {
    const Case& square = *GetParam().scene;
    const Case whole = Whole();
    const uint64_t target = memory_.Upload(std::vector<float>(size_t{kWidth} * kHeight * 4, kClearValue));
    // Every element at depth 1 with a stencil of 0.
    const uint64_t depth = memory_.Upload(std::vector<uint32_t>(size_t{kWidth} * kHeight, 0x00FFFFFF));
    ASSERT_EQ(target % 256, 0u);
    ASSERT_EQ(depth % 256, 0u);
    auto stencil = [&](CompareFunction function, CompareFunction depthFunction, StencilOperation fail,
                       StencilOperation depthFail, StencilOperation pass) {
        return [=](StreamBuilder& builder) {
            const std::array<uint32_t, 9> depthWords = StencilDepthWords(depth);
            const uint32_t faceWord =
                kStencilReference(5) | kStencilReadMask(0xFF) | kStencilWriteMask(0xFF) | kStencilStep(1);
            const uint32_t faces[] = {faceWord, faceWord};
            builder.ContextRegisters(kDepthTarget.depthInfo, depthWords)
                .ContextRegister(kDepthControl, kStencilTest(true) | kDepthTest(true) |
                                                    kDepthFunction(ToUnderlying(depthFunction)) |
                                                    kFrontStencilFunction(ToUnderlying(function)) |
                                                    kBackStencilFunction(ToUnderlying(function)))
                .ContextRegister(
                    kStencilControl,
                    kFrontStencilFail(ToUnderlying(fail)) | kFrontStencilDepthFail(ToUnderlying(depthFail)) |
                        kFrontStencilPass(ToUnderlying(pass)) | kBackStencilFail(ToUnderlying(fail)) |
                        kBackStencilDepthFail(ToUnderlying(depthFail)) | kBackStencilPass(ToUnderlying(pass)))
                .ContextRegisters(kFrontStencilWord, faces);
        };
    };
    using enum StencilOperation;
    std::vector<uint32_t> words;
    (void)ShadeVertices(square);
    std::ranges::copy(
        Stream(square, target, depth, 0, stencil(CompareFunction::Always, CompareFunction::Always, Keep, Keep, Replace))
            .words,
        std::back_inserter(words));
    (void)ShadeVertices(whole);
    std::ranges::copy(Stream(whole, target, depth, 0,
                             stencil(CompareFunction::Equal, CompareFunction::Always, Invert, Keep, IncrementClamp))
                          .words,
                      std::back_inserter(words));
    std::ranges::copy(Stream(whole, target, depth, 0,
                             stencil(CompareFunction::Always, CompareFunction::Never, Keep, DecrementWrap, Zero))
                          .words,
                      std::back_inserter(words));
    CommandProcessor processor(memory_, {.generation = GetParam().generation});
    processor.Core().Settings().allowUnwrittenReads = true;
    ASSERT_TRUE(processor.Execute(words)) << *processor.Fault();
    EXPECT_EQ(processor.DrawCount(), 3u);

    // Two draws added their red in the square.
    EXPECT_EQ(WrongPixels(target, depth, {0xFEu << 24 | 0x00FFFFFF, 5u << 24 | 0x00FFFFFF},
                          {kClearValue, kClearValue + 2 * kCountingColour[0]}),
              0u);
}

// A pixel shader that exports a stencil reference: with Replace the square takes the low byte of the exported one, not
// the state's 5, and the depth that it writes is the rasterised one, since the shader exports no depth.
TEST_P(StencilDrawTest, AnExportedStencilReferenceTakesThePlaceOfTheStates) {
    const Case& square = *GetParam().scene;
    const auto generation = ToUnderlying(GetParam().generation);
    pixel_.reset();
    pixelShader_.emplace(dxbc::Assemble(R"(ps_5_0; dcl_output o0.xyzw; dcl_output oStencilRef
                                            mov o0, l(1.0, 0.25, 0.0, 1.0); mov oStencilRef, l(0x109))"),
                         test::CheckSettings{.generation = generation});
    pixel_.emplace(*pixelShader_, generation, 2, false, &memory_);
    ASSERT_TRUE(sc::depth_control_word::kStencilValueExport.Get(pixelShader_->Output().pixel.depthControlWord));
    const uint64_t target = memory_.Upload(std::vector<float>(size_t{kWidth} * kHeight * 4, kClearValue));
    const uint64_t depth = memory_.Upload(std::vector<uint32_t>(size_t{kWidth} * kHeight, 0x00FFFFFF));
    const std::array<uint32_t, 9> depthWords = StencilDepthWords(depth);
    const uint32_t faceWord = kStencilReference(5) | kStencilReadMask(0xFF) | kStencilWriteMask(0xFF) | kStencilStep(1);
    const uint32_t faces[] = {faceWord, faceWord};
    using enum StencilOperation;
    (void)ShadeVertices(square);
    const StreamBuilder stream = Stream(square, target, depth, 0, [&](StreamBuilder& builder) {
        builder.ContextRegisters(kDepthTarget.depthInfo, depthWords)
            .ContextRegister(kDepthControl, kStencilTest(true) | kDepthTest(true) | kDepthWrite(true) |
                                                kDepthFunction(ToUnderlying(CompareFunction::Always)) |
                                                kFrontStencilFunction(ToUnderlying(CompareFunction::Always)) |
                                                kBackStencilFunction(ToUnderlying(CompareFunction::Always)))
            .ContextRegister(kStencilControl,
                             kFrontStencilFail(ToUnderlying(Keep)) | kFrontStencilDepthFail(ToUnderlying(Keep)) |
                                 kFrontStencilPass(ToUnderlying(Replace)) | kBackStencilFail(ToUnderlying(Keep)) |
                                 kBackStencilDepthFail(ToUnderlying(Keep)) | kBackStencilPass(ToUnderlying(Replace)))
            .ContextRegisters(kFrontStencilWord, faces);
    });
    CommandProcessor processor(memory_, {.generation = GetParam().generation});
    processor.Core().Settings().allowUnwrittenReads = true;
    ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();

    constexpr double kHalfDepth = 0.5 * 0xFFFFFF;
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool inSquare = x >= 8 && x < 24 && y >= 4 && y < 20;
            const uint32_t element = memory_.Read<uint32_t>(depth + 4 * (uint64_t{y} * kWidth + x));
            const bool right = inSquare ? element >> 24 == 9 && std::abs((element & 0xFFFFFF) - kHalfDepth) <= 1
                                        : element == 0x00FFFFFF;
            wrong += !right;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// With one-sided stencil every primitive takes the front's state, whichever way it faces, though the back's words would
// fail it and zero the stencil: the square writes 5 with Replace, and a triangle over the whole target, drawn in both
// windings, increments it twice. A stencil write mask of 0 makes the operations write nothing: a draw over the whole
// target with an operation that could not write a stencil runs and leaves it.
TEST_P(StencilDrawTest, OneSidedStencilTakesTheFrontsStateAndAWriteMaskOf0WritesNothing) {
    const Case& square = *GetParam().scene;
    const Case whole = Whole();
    const uint64_t target = memory_.Upload(std::vector<float>(size_t{kWidth} * kHeight * 4, kClearValue));
    const uint64_t depth = memory_.Upload(std::vector<uint32_t>(size_t{kWidth} * kHeight, 0x00FFFFFF));
    constexpr auto kUnwritable = static_cast<StencilOperation>(4);
    auto stencil = [&](StencilOperation front, uint32_t writeMask) {
        return [=](StreamBuilder& builder) {
            const std::array<uint32_t, 9> depthWords = StencilDepthWords(depth);
            const uint32_t faces[] = {
                kStencilReference(5) | kStencilReadMask(0xFF) | kStencilWriteMask(writeMask) | kStencilStep(1),
                kStencilReference(9) | kStencilReadMask(0xFF) | kStencilWriteMask(0xFF) | kStencilStep(1)};
            using enum StencilOperation;
            builder.ContextRegisters(kDepthTarget.depthInfo, depthWords)
                .ContextRegister(kDepthControl, kStencilTest(true) | kDepthTest(true) |
                                                    kDepthFunction(ToUnderlying(CompareFunction::Always)) |
                                                    kFrontStencilFunction(ToUnderlying(CompareFunction::Always)) |
                                                    kBackStencilFunction(ToUnderlying(CompareFunction::Never)))
                .ContextRegister(kStencilControl,
                                 kFrontStencilFail(ToUnderlying(front)) | kFrontStencilDepthFail(ToUnderlying(front)) |
                                     kFrontStencilPass(ToUnderlying(front)) | kBackStencilFail(ToUnderlying(Zero)) |
                                     kBackStencilDepthFail(ToUnderlying(Zero)) | kBackStencilPass(ToUnderlying(Zero)))
                .ContextRegisters(kFrontStencilWord, faces);
        };
    };
    std::vector<uint32_t> words;
    (void)ShadeVertices(square);
    std::ranges::copy(Stream(square, target, depth, 0, stencil(StencilOperation::Replace, 0xFF)).words,
                      std::back_inserter(words));
    (void)ShadeVertices(whole);
    std::ranges::copy(Stream(whole, target, depth, 0, stencil(kUnwritable, 0)).words, std::back_inserter(words));
    std::ranges::copy(Stream(whole, target, depth, 0, stencil(StencilOperation::IncrementClamp, 0xFF)).words,
                      std::back_inserter(words));
    Case reversed = whole;
    std::swap(reversed.vertices[1], reversed.vertices[2]);
    (void)ShadeVertices(reversed);
    std::ranges::copy(Stream(reversed, target, depth, 0, stencil(StencilOperation::IncrementClamp, 0xFF)).words,
                      std::back_inserter(words));
    CommandProcessor processor(memory_, {.generation = GetParam().generation});
    processor.Core().Settings().allowUnwrittenReads = true;
    ASSERT_TRUE(processor.Execute(words)) << *processor.Fault();
    EXPECT_EQ(processor.DrawCount(), 4u);

    // The three whole draws add their red everywhere, the square's in the square.
    EXPECT_EQ(WrongPixels(target, depth, {2u << 24 | 0x00FFFFFF, 7u << 24 | 0x00FFFFFF},
                          {kClearValue + 3 * kCountingColour[0], kClearValue + 4 * kCountingColour[0]}),
              0u);
}

INSTANTIATE_TEST_SUITE_P(Square, StencilDrawTest, testing::ValuesIn(ResolveParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return "OnGeneration" + std::to_string(ToUnderlying(info.param.generation));
                         });

// Points and lines: a point list, one point of it beyond the far plane, and two line strips split by the restart index,
// through a pixel shader that writes the interpolated attribute; and the point list again with the stream-output
// configuration rasterising no stream, then stream 1, which the vertex stage does not make.
constexpr std::string_view kAttributeShader =
    R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xyzw
       dcl_output o0.xyzw; mov o0, v1)";

// The clip-space position of a window position with w 1.
constexpr std::array<float, 4> Window(float x, float y, float z = 0.5f) {
    return {(x - kWidth / 2.0f) / (kWidth / 2.0f), (kHeight / 2.0f - y) / (kHeight / 2.0f), z, 1.0f};
}

constexpr uint16_t kCut = 0xFFFF;

const Case kPoints = {.name = "Points",
                      .vertices = {{Window(3.5f, 2.5f), {1, 2, 3, 4}},
                                   {Window(10.5f, 7.5f), {0.5f, 0.25f, -1, 8}},
                                   {Window(20.5f, 15.5f, 1.5f), {9, 9, 9, 9}},
                                   {Window(31.5f, 23.5f), {-2, 0, 6, 1}}},
                      .topology = PrimitiveType::PointList,
                      .pixelShader = kAttributeShader};

const Case kLineStrips = {.name = "LineStrips",
                          .vertices = {{Window(2.5f, 3.5f), {0, 0, 0, 1}},
                                       {Window(12.5f, 3.5f), {10, 20, 0, 1}},
                                       {Window(12.5f, 13.5f), {10, 20, 40, 1}},
                                       {Window(20.5f, 20.5f), {0, 0, 0, 0}},
                                       {Window(28.5f, 12.5f), {8, -8, 16, 4}}},
                          .indices = {0, 1, 2, kCut, 3, 4},
                          .topology = PrimitiveType::LineStrip,
                          .pixelShader = kAttributeShader};

// The scene on each generation.
std::vector<Param> OnEachGeneration(const Case& scene) {
    std::vector<Param> params;
    for (sc::McGeneration generation : sc::kMcGenerations) {
        params.push_back({&scene, generation});
    }
    return params;
}

std::vector<Param> PointParams() {
    return OnEachGeneration(kPoints);
}

std::vector<Param> PointAndLineParams() {
    std::vector<Param> params;
    for (const Case* scene : {&kPoints, &kLineStrips}) {
        for (sc::McGeneration generation : sc::kMcGenerations) {
            params.push_back({scene, generation});
        }
    }
    return params;
}

class PointAndLineDrawTest : public DrawTest {
protected:
    using Colours = std::map<std::pair<uint32_t, uint32_t>, std::array<float, 4>>;

    // The colours of the pixels that a draw of the scene leaves, those that it does not write left out.
    Colours Draw(const Case& scene, const std::function<void(StreamBuilder&)>& beforeDraw) {
        (void)ShadeVertices(scene);
        const uint64_t target = memory_.Upload(std::vector<float>(size_t{kWidth} * kHeight * 4, kClearValue));
        const uint64_t indices = scene.indices.empty() ? 0 : memory_.Upload(scene.indices);
        const StreamBuilder stream = Stream(scene, target, 0, indices, beforeDraw);
        CommandProcessor processor(memory_, {.generation = GetParam().generation});
        processor.Core().Settings().allowUnwrittenReads = true;
        EXPECT_TRUE(processor.Execute(stream.words)) << processor.Fault().value_or("");
        Colours colours;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                std::array<float, 4> colour;
                for (uint32_t c = 0; c < 4; ++c) {
                    colour[c] = memory_.Read<float>(target + 16 * (uint64_t{y} * kWidth + x) + 4 * c);
                }
                if (colour != std::array<float, 4>{kClearValue, kClearValue, kClearValue, kClearValue}) {
                    colours[{x, y}] = colour;
                }
            }
        }
        return colours;
    }

    static void ExpectColours(const Colours& actual, const Colours& expected) {
        for (const auto& [pixel, colour] : expected) {
            const auto found = actual.find(pixel);
            if (found == actual.end()) {
                ADD_FAILURE() << "nothing drawn at (" << pixel.first << ", " << pixel.second << ")";
                continue;
            }
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(found->second[c], colour[c], kTolerance * std::max(1.0f, std::abs(colour[c])))
                    << "channel " << c << " at (" << pixel.first << ", " << pixel.second << ")";
            }
        }
        for (const auto& [pixel, colour] : actual) {
            EXPECT_TRUE(expected.contains(pixel)) << "drawn at (" << pixel.first << ", " << pixel.second << ")";
        }
    }
};

TEST_P(PointAndLineDrawTest, DrawThePixelsOfTheirPrimitivesWithTheAttributesInterpolated) {
    const Case& scene = *GetParam().scene;
    const Colours drawn = Draw(scene, [](StreamBuilder& builder) {
        builder.ContextRegister(kPrimitiveRestartEnable, 1).ContextRegister(kPrimitiveRestartIndex, kCut);
    });
    Colours expected;
    if (&scene == &kPoints) {
        // The point beyond the far plane is clipped.
        expected = {{{3, 2}, {1, 2, 3, 4}}, {{10, 7}, {0.5f, 0.25f, -1, 8}}, {{31, 23}, {-2, 0, 6, 1}}};
    } else {
        auto along = [&](uint32_t from, uint32_t to, float t) {
            std::array<float, 4> value;
            for (uint32_t c = 0; c < 4; ++c) {
                value[c] = scene.vertices[from].attribute[c] +
                           t * (scene.vertices[to].attribute[c] - scene.vertices[from].attribute[c]);
            }
            return value;
        };
        // Across row 3 up to the corner's column, down column 12 from the corner, and one pixel up for each to the
        // right after the restart; each pixel once.
        for (uint32_t x = 2; x < 12; ++x) {
            expected[{x, 3}] = along(0, 1, (x - 2) / 10.0f);
        }
        for (uint32_t y = 3; y < 13; ++y) {
            expected[{12, y}] = along(1, 2, (y - 3) / 10.0f);
        }
        for (uint32_t x = 20; x < 28; ++x) {
            expected[{x, 40 - x}] = along(3, 4, (x - 20) / 8.0f);
        }
    }
    ExpectColours(drawn, expected);
}

TEST_P(PointAndLineDrawTest, DrawNothingWhenTheRasterisedStreamIsNotTheVertexStages) {
    const Case& scene = *GetParam().scene;
    for (const uint32_t rasterised : {sc::kStreamCount, 1u}) {
        const Colours drawn = Draw(scene, [&](StreamBuilder& builder) {
            builder.ContextRegister(kPrimitiveRestartEnable, 1)
                .ContextRegister(kPrimitiveRestartIndex, kCut)
                .ContextRegister(kStreamOutConfig, sc::PackStreamOutConfigWord(1, rasterised, false));
        });
        EXPECT_TRUE(drawn.empty()) << "stream " << rasterised << " rasterised";
    }
}

// A point takes the size of the point-size register; one whose vertices carry their size, as the clip control says,
// takes that size clamped into the limits, here to three pixels. The point beyond the far plane stays clipped.
class PointSizeDrawTest : public PointAndLineDrawTest {};

TEST_P(PointSizeDrawTest, PointsTakeTheSizeThatTheRegistersGive) {
    const Case& scene = *GetParam().scene;
    // The pixels whose centres lie within half of `size` either side of each point's, inside the target.
    auto squares = [&](int32_t size) {
        Colours expected;
        for (const auto& [x, y, colour] :
             {std::tuple{3, 2, kPoints.vertices[0].attribute}, std::tuple{10, 7, kPoints.vertices[1].attribute},
              std::tuple{31, 23, kPoints.vertices[3].attribute}}) {
            for (int32_t py = y - size / 2; py <= y + (size - 1) / 2; ++py) {
                for (int32_t px = x - size / 2; px <= x + (size - 1) / 2; ++px) {
                    if (px >= 0 && px < int32_t{kWidth} && py >= 0 && py < int32_t{kHeight}) {
                        expected[{uint32_t(px), uint32_t(py)}] = colour;
                    }
                }
            }
        }
        return expected;
    };
    // Half sizes in sixteenths of a pixel.
    const uint32_t twoPixels = kPointHalfWidth(16) | kPointHalfHeight(16);
    ExpectColours(Draw(scene, [&](StreamBuilder& builder) { builder.ContextRegister(kPointSize, twoPixels); }),
                  squares(2));
    const uint32_t threePixels = kPointMinHalfSize(24) | kPointMaxHalfSize(24);
    ExpectColours(Draw(scene,
                       [&](StreamBuilder& builder) {
                           builder.ContextRegister(kPointSize, twoPixels)
                               .ContextRegister(kPointSizeLimits, threePixels)
                               .ContextRegister(kClipControl, sc::clip_control_word::kPointSize(true));
                       }),
                  squares(3));
}

INSTANTIATE_TEST_SUITE_P(Scenes, PointAndLineDrawTest, testing::ValuesIn(PointAndLineParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.scene->name) + "OnGeneration" +
                                    std::to_string(ToUnderlying(info.param.generation));
                         });

INSTANTIATE_TEST_SUITE_P(Points, PointSizeDrawTest, testing::ValuesIn(PointParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return "OnGeneration" + std::to_string(ToUnderlying(info.param.generation));
                         });

// A line drawn with the samples of a target of four samples, 1.375 pixels wide as the line word gives it, covers the
// samples within its rectangle, not every sample of the pixels it crosses. Each line's edges run through samples, which
// a top or left edge holds and a bottom or right one does not, whichever way the line runs: of two lines along x,
// rightward over rows 4 and 5 and leftward over rows 12 and 13, the upper row keeps samples 2 and 3 and the lower 0, 1
// and 2; of two along y, downward over columns 1 and 2 and upward over columns 29 and 30, the left column keeps 1 and
// 3 and the right 0, 2 and 3. Each line's left or top end, on sample 2 or 0 of its first pixel, holds it, and its
// right or bottom end, on that sample of the pixel beyond, does not.
class MultisampleLineDrawTest : public DrawTest {};

TEST_P(MultisampleLineDrawTest, ALineCoversTheSamplesWithinItsRectangle) {
    const Case& scene = *GetParam().scene;
    (void)ShadeVertices(scene);
    constexpr uint32_t kSamples = 4;
    constexpr size_t kPlaneFloats = size_t{kWidth} * kHeight * 4;
    const uint64_t target = memory_.Upload(std::vector<float>(kSamples * kPlaneFloats, kClearValue));
    const std::array<uint32_t, 6> targetWords = FourSampleTargetWords(target);
    const uint32_t everySample[] = {0xFFFFFFFF, 0xFFFFFFFF};
    const uint32_t scissor[] = {0, kScissorLeft(kWidth) | kScissorTop(kHeight)};
    const StreamBuilder stream = Stream(scene, target, 0, 0, [&](StreamBuilder& builder) {
        WriteFourSamplePositions(builder);
        builder.ContextRegisters(kColourTarget0.base, targetWords)
            .ContextRegisters(kAntiAliasMask, everySample)
            .ContextRegisters(kGenericScissor, scissor)
            .ContextRegister(kPointAndLine, kLineHalfWidth(kMultisampledRasterLineHalfWidth))
            .ContextRegister(kLineControl, kLineControlFixed | kLineMultisampled(true));
    });
    CommandProcessor processor(memory_, {.generation = GetParam().generation});
    processor.Core().Settings().allowUnwrittenReads = true;
    ASSERT_TRUE(processor.Execute(stream.words)) << *processor.Fault();
    std::vector<float> after(kSamples * kPlaneFloats);
    memory_.ReadBytes(target, after.data(), after.size() * 4);

    std::map<std::pair<uint32_t, uint32_t>, uint32_t> expected;
    for (uint32_t i = 0; i < 8; ++i) {
        expected[{4 + i, 4}] = expected[{20 + i, 12}] = 0b1100;
        expected[{4 + i, 5}] = expected[{20 + i, 13}] = 0b0111;
        expected[{1, 12 + i}] = expected[{29, 12 + i}] = 0b1010;
        expected[{2, 12 + i}] = expected[{30, 12 + i}] = 0b1101;
    }
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const auto found = expected.find({x, y});
            const uint32_t covered = found == expected.end() ? 0 : found->second;
            for (uint32_t s = 0; s < kSamples; ++s) {
                // A covered sample holds the shader's colour, whose z is the pixel's coverage.
                const std::array<float, 4> colour{1.0f, 0.25f, float(covered), 1.0f};
                for (uint32_t c = 0; c < 4; ++c) {
                    const float held = after[s * kPlaneFloats + (size_t{y} * kWidth + x) * 4 + c];
                    const bool right = TestBit(covered, s) ? held == colour[c] : held == kClearValue;
                    if (!right && ++wrong <= 8) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") sample " << s << " channel " << c
                                      << " holds " << held;
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

std::vector<Param> MultisampleLineParams() {
    static const Case lines = {.name = "Lines",
                               .vertices = {{Window(4.125f, 5.1875f), {}},
                                            {Window(12.125f, 5.1875f), {}},
                                            {Window(28.125f, 13.1875f), {}},
                                            {Window(20.125f, 13.1875f), {}},
                                            {Window(2.1875f, 12.125f), {}},
                                            {Window(2.1875f, 20.125f), {}},
                                            {Window(30.1875f, 20.125f), {}},
                                            {Window(30.1875f, 12.125f), {}}},
                               .topology = PrimitiveType::LineList,
                               .pixelShader = kCoverageShader};
    return OnEachGeneration(lines);
}

INSTANTIATE_TEST_SUITE_P(Lines, MultisampleLineDrawTest, testing::ValuesIn(MultisampleLineParams()),
                         [](const testing::TestParamInfo<Param>& info) {
                             return "OnGeneration" + std::to_string(ToUnderlying(info.param.generation));
                         });

}  // namespace
}  // namespace yub::sim
