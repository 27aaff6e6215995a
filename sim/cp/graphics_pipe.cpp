// The graphics pipe of the simulated GPU. A draw shades every vertex it names, once for each instance, in waves of
// the vertex stage; the position and parameter exports of those waves make the points, lines or triangles of its
// topology, unless the stream-output configuration rasterises no stream that the vertex stage makes. Each primitive is
// clipped against the eye and the depth range, and rasterised in window coordinates within the viewport and the
// scissors (triangle_raster.cpp, primitive_raster.cpp); the quads it covers run on the pixel stage with the attributes
// that the input controls name, and the surviving pixels pass the stencil and depth tests and blend into the colour
// targets in the order of the primitives. A triangle covers each sample of a multisampled target at the sample's own
// location, as the sample-location registers give it for the pixel's place in its 2 x 2 block; a pixel with a covered
// sample is shaded once, with the covered samples that the anti-alias mask keeps as its coverage, and its colour goes
// into those samples; when the mode control asks for shading at each sample, the pixel stage runs once for each such
// sample, with the barycentrics at that sample (and, where the barycentric control asks for it, the position and w
// there), and writes that sample alone; the barycentric control may also place a triangle's position at a pixel's
// centroid. A point covers each sample in its square
// as a triangle does; a line covers every sample of each pixel that it draws. The depth target keeps the colour
// targets' samples (without colour targets, its own give the draw's): each covered sample is tested and written at the
// depth that the triangle has there, or at the one that the pixel stage exports. The pixel stage's depth export may
// carry the depth, a stencil reference that replaces the state's, and a coverage mask that keeps only its samples.
// Handed primitive ids, the vertex stage shades each primitive's vertices for it alone, with its id. Points and lines
// are front-facing and never culled. A resolve draw runs no pixel stage: each pixel it covers takes the mean of the
// samples of colour target 0 in colour target 1. A draw through the geometry stage takes its primitives from the
// geometry stages (geometry_stages.cpp) in place of the vertex stage's, and a tessellated draw from the tessellation
// stages (tessellation_stages.cpp), which may feed the geometry stages in turn.

#include "sim/cp/graphics_pipe.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ranges>
#include <span>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/operand_codes.h"
#include "compiler/mc/isa/state_words.h"
#include "compiler/mc/target/interface_decl.h"
#include "driver/hwl/packets/registers.h"
#include "driver/memory/address/library.h"
#include "sim/cp/geometry_stages.h"
#include "sim/cp/primitive_assembly.h"
#include "sim/cp/stream_output.h"
#include "sim/cp/tessellation_stages.h"
#include "sim/gpu/raster/primitive_raster.h"
#include "sim/gpu/raster/render_targets.h"
#include "sim/gpu/raster/triangle_raster.h"
#include "sim/gpu/wave_launch.h"
#include "support/not_built.h"

namespace yub::sim {
namespace {

using namespace packets;

// What m0 holds at the pixel stage's interpolations: the pipe gives each wave one primitive's attributes.
constexpr uint32_t kParameterWord = 0;
constexpr uint32_t kQuadsPerWave = kWaveLanes / kQuadLanes;
constexpr uint32_t kFrontFacing = ~0u;
// The barycentric control's modes that place the pixel stage's position at the pixel's centroid, and at the sample
// that it shades (0 at the pixel's centre).
constexpr uint32_t kPositionAtCentroid = 1;
constexpr uint32_t kPositionAtSample = 2;
// The viewports, each with its transform, depth range and scissor, that a primitive's viewport index chooses among.
constexpr uint32_t kViewportCount = 16;

float AsFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

uint32_t FloatBits(float value) {
    return std::bit_cast<uint32_t>(value);
}

uint32_t Nibble(uint32_t word, uint32_t index) {
    return ExtractBits(word, 4 * index, 4);
}

template <typename T>
bool Passes(CompareFunction function, T value, T stored) {
    switch (function) {
    case CompareFunction::Never: return false;
    case CompareFunction::Less: return value < stored;
    case CompareFunction::Equal: return value == stored;
    case CompareFunction::LessEqual: return value <= stored;
    case CompareFunction::Greater: return value > stored;
    case CompareFunction::NotEqual: return value != stored;
    case CompareFunction::GreaterEqual: return value >= stored;
    case CompareFunction::Always: return true;
    }
    return false;
}

// The constant that an input without a parameter reads.
std::array<uint32_t, 4> DefaultValue(uint32_t code) {
    const uint32_t one = FloatBits(1);
    switch (static_cast<sc::InputDefault>(code)) {
    case sc::InputDefault::Zero: return {0, 0, 0, 0};
    case sc::InputDefault::ZeroWithAlphaOne: return {0, 0, 0, one};
    case sc::InputDefault::OneWithAlphaZero: return {one, one, one, 0};
    case sc::InputDefault::One: return {one, one, one, one};
    }
    return {};
}

}  // namespace

// The state of one draw, read from the registers once.
class GraphicsPipe::Run {
public:
    Run(GraphicsPipe& pipe) : pipe_(pipe), core_(pipe.core_) {}

    void Draw(const DrawIndices& indices, uint32_t instances) {
        const uint32_t stages = Read(kStageEnables);
        if (RunsTessellationStages(stages)) {
            return DrawTessellated(ReadIndices(indices), instances);
        }
        const bool geometry = stages == kStagesWithGeometry;
        if (stages != 0 && !geometry) {
            RaiseFault("a draw with the stage enables ", Hex{stages});
        }
        const uint32_t primitiveWord = ReadPrimitiveType();
        const auto type = static_cast<PrimitiveType>(primitiveWord & 0x3F);
        std::optional<uint32_t> restart;
        if (RestartsAtIndex(type) && Read(kPrimitiveRestartEnable) != 0) {
            restart = Read(kPrimitiveRestartIndex);
        }
        const std::vector<uint32_t> vertexIndices = ReadIndices(indices);
        if (geometry) {
            return DrawThroughGeometry(type, vertexIndices, restart, instances);
        }
        if (pipe_.streamOutput_) {
            WriteVertexStreamOutput(*pipe_.streamOutput_, ReadStage(kVertexStage), type, vertexIndices, restart,
                                    instances, StepRates(),
                                    [this](const ShaderProgram& program, const WaveStart& start, const char* what) {
                                        return RunWave(program, start, what);
                                    });
        }
        const std::vector<IndexedPrimitive> primitives = AssemblePrimitives(type, vertexIndices, restart);
        if (primitives.empty() || instances == 0) {
            return;
        }
        // The vertex stage makes stream 0 alone; without it rasterised the vertices are still shaded.
        const bool rasterised = TestBit(RasterisedStreams(pipe_.registers_), 0);
        ReadRasterState();
        if (rasterised) {
            ReadPixelState();
        }
        // Handed primitive ids, the vertex stage shades each primitive's vertices for that primitive alone, with its
        // id, which its first vertex passes on; ids count the primitives of each instance from 0.
        const bool primitiveIds = rasterised && kPrimitiveIdsEnabled.Get(ReadOr(kPrimitiveIdEnable, 0));
        if (primitiveIds && type == PrimitiveType::RectangleList) {
            RaiseFault("primitive ids of rectangles are not simulated");
        }
        std::vector<uint32_t> shadedIndices(vertexIndices.begin(), vertexIndices.end());
        std::vector<uint32_t> shadedIds;
        std::vector<IndexedPrimitive> shadedPrimitives = primitives;
        if (primitiveIds) {
            shadedIndices.clear();
            for (uint32_t p = 0; p < primitives.size(); ++p) {
                for (uint32_t k = 0; k < primitives[p].vertexCount; ++k) {
                    shadedPrimitives[p].positions[k] = static_cast<uint32_t>(shadedIndices.size());
                    shadedIndices.push_back(vertexIndices[primitives[p].positions[k]]);
                    shadedIds.push_back(p);
                }
            }
        }
        for (uint32_t instance = 0; instance < instances; ++instance) {
            std::vector<ClipVertex> vertices = ShadeVertices(shadedIndices, instance, shadedIds);
            if (type == PrimitiveType::RectangleList) {
                CompleteRectangles(vertices);
            }
            for (const IndexedPrimitive& primitive :
                 rasterised ? std::span(shadedPrimitives) : std::span<const IndexedPrimitive>()) {
                ClipPrimitive assembled{.vertexCount = primitive.vertexCount};
                for (uint32_t k = 0; k < primitive.vertexCount; ++k) {
                    assembled.vertices[k] = vertices[primitive.positions[k]];
                }
                DrawPrimitive(assembled);
            }
        }
    }

private:
    using Stage = GraphicsStage;

    // The vertex stage runs the geometry stage's copy program.
    void DrawThroughGeometry(PrimitiveType type, std::span<const uint32_t> vertexIndices,
                             std::optional<uint32_t> restart, uint32_t instances) {
        if (AssembleInputPrimitives(type, vertexIndices, restart).empty() || instances == 0) {
            return;
        }
        ReadRasterState();
        ReadPixelState();
        GeometryStages stages(pipe_.registers_, [this](const ShaderProgram& program, const WaveStart& start,
                                                       const char* what) { return RunWave(program, start, what); });
        stages.WriteStreamOutput(pipe_.streamOutput_);
        for (uint32_t instance = 0; instance < instances; ++instance) {
            for (const ClipPrimitive& primitive : stages.Run(type, vertexIndices, restart, instance)) {
                DrawPrimitive(primitive);
            }
        }
    }

    // The tessellation stages make the primitives, through the geometry stage when the stage enables say so, whose
    // streams may stream out; without it the domain program makes stream 0 alone, which it may stream out.
    void DrawTessellated(std::span<const uint32_t> vertexIndices, uint32_t instances) {
        const bool throughGeometry = kGeometryStageEnable.Get(Read(kStageEnables));
        const bool rasterised = throughGeometry || TestBit(RasterisedStreams(pipe_.registers_), 0);
        ReadRasterState();
        if (rasterised) {
            ReadPixelState();
        }
        TessellationStages stages(core_, pipe_.registers_);
        pipe_.tessellatedFactors_.clear();
        stages.RecordFactors(&pipe_.tessellatedFactors_);
        stages.WriteStreamOutput(pipe_.streamOutput_);
        stages.Draw(vertexIndices, instances, [this, rasterised](const ClipPrimitive& primitive) {
            if (rasterised) {
                DrawPrimitive(primitive);
            }
        });
    }

    enum class StencilOutcome : uint32_t { Fail, DepthFail, Pass };

    struct StencilFace {
        CompareFunction function = CompareFunction::Always;
        uint8_t reference = 0;
        uint8_t readMask = 0xFF;
        uint8_t writeMask = 0xFF;
        uint8_t step = 1;
        // By StencilOutcome.
        std::array<StencilOperation, 3> operations{};
    };

    struct Target {
        uint32_t index = 0;
        sc::ColourExportFormat exportFormat = sc::ColourExportFormat::None;
        std::optional<ColourTarget> surface;  // None when the target is unbound.
        bool blends = false;
        BlendEquation blend;
        bool clampsToUnit = false;
        bool clampsToSigned = false;
        uint32_t writeMask = 0;
    };

    uint32_t Read(uint32_t reg) const {
        const auto found = pipe_.registers_.find(reg);
        if (found == pipe_.registers_.end()) {
            RaiseFault("register ", Hex{reg}, " is read by a draw before it is written");
        }
        return found->second;
    }

    float ReadFloat(uint32_t reg) const { return AsFloat(Read(reg)); }

    // A register that has a meaning before the stream writes it.
    uint32_t ReadOr(uint32_t reg, uint32_t unwritten) const {
        const auto found = pipe_.registers_.find(reg);
        return found == pipe_.registers_.end() ? unwritten : found->second;
    }

    // The point and line sizes are given as half the size, in sixteenths of a pixel.
    static constexpr uint32_t kHalfSizeUnits = 16;
    static double HalfSizeInPixels(uint32_t halfSize) { return 2.0 * halfSize / kHalfSizeUnits; }

    // The rates that the vertex stage's divided instance registers take; a rate never written is 0.
    std::array<uint32_t, 2> StepRates() const { return ReadInstanceStepRates(pipe_.registers_); }

    uint32_t ReadPrimitiveType() const {
        // Both addresses of the register hold the last value written to either.
        if (const auto found = pipe_.registers_.find(kSecondPrimitiveTypeRegister); found != pipe_.registers_.end()) {
            return found->second;
        }
        RaiseFault("a draw before its primitive type is set");
    }

    Stage ReadStage(const StageRegisters& registers) const { return ReadGraphicsStage(pipe_.registers_, registers); }

    std::vector<uint32_t> ReadIndices(const DrawIndices& indices) const {
        std::vector<uint32_t> values(indices.count);
        if (!indices.address) {
            for (uint32_t i = 0; i < indices.count; ++i) {
                values[i] = i;
            }
            return values;
        }
        const uint32_t bytes = indices.type == IndexType::Bits16 ? 2 : 4;
        if (indices.type != IndexType::Bits16 && indices.type != IndexType::Bits32) {
            RaiseFault("index type ", ToUnderlying(indices.type));
        }
        if (*indices.address % bytes != 0) {
            RaiseFault("indices at ", Hex{*indices.address}, " are not aligned");
        }
        const uint32_t stored = std::min(indices.count, indices.available);
        for (uint32_t i = 0; i < stored; ++i) {
            const uint64_t address = *indices.address + uint64_t{i} * bytes;
            values[i] = bytes == 2 ? core_.Memory().Read<uint16_t>(address) : core_.Memory().Read<uint32_t>(address);
        }
        return values;
    }

    // Shades the vertices of one instance, 64 to a wave, and keeps their exports. With `primitiveIds`, one for each
    // index, each lane is handed its own.
    std::vector<ClipVertex> ShadeVertices(std::span<const uint32_t> indices, uint32_t instance,
                                          std::span<const uint32_t> primitiveIds) {
        const Stage& stage = *vertexStage_;
        const uint32_t inputComponents = sc::resource_word::kVertexInputComponents.Get(stage.resourceWord);
        const bool loadsIds = !primitiveIds.empty() && inputComponents >= kVertexPrimitiveIdRegister;
        if (loadsIds && StepRates()[1] != 0) {
            RaiseFault("a vertex wave handed both primitive ids and a second divided instance");
        }
        std::vector<ClipVertex> vertices(indices.size());
        for (size_t first = 0; first < indices.size(); first += kWaveLanes) {
            const size_t count = std::min<size_t>(kWaveLanes, indices.size() - first);
            WaveStart start;
            start.exec = LowMask<uint64_t>(static_cast<uint32_t>(count));
            start.sgprs = LaunchScalars(LaunchStage::Vertex, stage.programWord, stage.userData, {});
            std::vector<uint32_t> lanesVertex(kWaveLanes), lanesInstance(kWaveLanes, instance);
            std::copy_n(indices.begin() + first, count, lanesVertex.begin());
            LoadVertexInputs(start, inputComponents, lanesVertex, lanesInstance, StepRates());
            if (loadsIds) {
                std::copy_n(primitiveIds.begin() + first, count, start.vgprs[kVertexPrimitiveIdRegister].begin());
            }
            const WaveResult result = RunWave(stage.program, start, "a vertex wave");
            TakeVertexExports(result, std::span(vertices).subspan(first, count), ReadClipControl(pipe_.registers_));
        }
        return vertices;
    }

    void ReadRasterState() {
        vertexStage_ = ReadStage(kVertexStage);
        const uint32_t clip = Read(kClipperControl);
        depthClip_ = kDepthClipOff.Get(clip) == 0;
        discards_ = kRasteriserDiscard.Get(clip);
        const uint32_t mode = Read(kPrimitiveMode);
        cullFront_ = kCullFront.Get(mode);
        cullBack_ = kCullBack.Get(mode);
        frontIsClockwise_ = kFrontIsClockwise.Get(mode);
        // Every word applies unless the control says otherwise; a word that does not is a scale of 1 or an offset
        // of 0, and then the viewport bounds nothing.
        viewportWords_ = kViewportWordEnables.Get(ReadOr(kViewportTransformControl, kViewportWordEnables.kMask));
        if (viewportWords_ != 0 && viewportWords_ != kViewportWordEnables.kMax) {
            RaiseFault("a viewport transform of words ", Hex{viewportWords_}, " alone is not simulated");
        }
        // The last stage's clip control word enables its distances and its array indices.
        const uint32_t clipControl = ReadClipControl(pipe_.registers_);
        clipDistances_ = sc::clip_control_word::kClip.Get(clipControl);
        cullDistances_ = sc::clip_control_word::kCull.Get(clipControl);
        selectsSlice_ = sc::clip_control_word::kMiscVector.Get(clipControl) &&
                        sc::clip_control_word::kRenderTargetIndex.Get(clipControl);
        selectsViewport_ = sc::clip_control_word::kMiscVector.Get(clipControl) &&
                           sc::clip_control_word::kViewportIndex.Get(clipControl);
        SelectViewport(0);
        // Points and lines of one pixel unless the registers say otherwise.
        constexpr uint32_t kOnePixel = kPointHalfWidth(kHalfSizeUnits / 2) | kPointHalfHeight(kHalfSizeUnits / 2);
        const uint32_t pointSize = ReadOr(kPointSize, kOnePixel);
        pointSize_ = {.width = HalfSizeInPixels(kPointHalfWidth.Get(pointSize)),
                      .height = HalfSizeInPixels(kPointHalfHeight.Get(pointSize))};
        const uint32_t limits = ReadOr(kPointSizeLimits, kOnePixel);
        pointSizeLimits_ = {HalfSizeInPixels(kPointMinHalfSize.Get(limits)),
                            HalfSizeInPixels(kPointMaxHalfSize.Get(limits))};
        vertexPointSize_ = sc::clip_control_word::kPointSize.Get(ReadOr(kClipControl, 0));
        lineWidth_ = HalfSizeInPixels(kLineHalfWidth.Get(ReadOr(kPointAndLine, kHalfSizeUnits / 2)));
        linesTakeSamples_ = kLineMultisampled.Get(ReadOr(kLineControl, 0));
    }

    // The colour targets and the depth target take slice `index` of their views.
    void SelectSlice(uint32_t index) {
        if (index == slice_) {
            return;
        }
        for (Target& target : targets_) {
            if (target.surface) {
                target.surface->SelectSlice(index);
            }
        }
        if (depthTarget_) {
            depthTarget_->SelectSlice(index);
        }
        slice_ = index;
    }

    // Viewport `index` with its depth range and scissor, intersected with the generic and screen scissors. An index
    // past the 16 viewports, or of one whose registers the stream never wrote, takes viewport 0.
    void SelectViewport(uint32_t index) {
        if (index != 0 && (index >= kViewportCount || !pipe_.registers_.contains(kViewportDepthRanges + 2 * index) ||
                           !pipe_.registers_.contains(kViewportScissors + 2 * index) ||
                           (viewportWords_ != 0 &&
                            !pipe_.registers_.contains(kViewportTransforms + kViewportTransformWords * index)))) {
            index = 0;
        }
        for (uint32_t i = 0; i < kViewportTransformWords; ++i) {
            viewport_[i] = viewportWords_ != 0 ? ReadFloat(kViewportTransforms + kViewportTransformWords * index + i)
                           : i % 2 == 0        ? 1.0f
                                               : 0.0f;
        }
        depthRange_ = {ReadFloat(kViewportDepthRanges + 2 * index), ReadFloat(kViewportDepthRanges + 2 * index + 1)};
        const float left = viewport_[1] - std::abs(viewport_[0]);
        const float right = viewport_[1] + std::abs(viewport_[0]);
        const float top = viewport_[3] - std::abs(viewport_[2]);
        const float bottom = viewport_[3] + std::abs(viewport_[2]);
        // A pixel is in the viewport when its centre is.
        auto edge = [](float coordinate) {
            return static_cast<int32_t>(std::clamp(std::ceil(coordinate - 0.5f), -32768.0f, 32768.0f));
        };
        bounds_ = viewportWords_ != 0 ? PixelRect{edge(left), edge(top), edge(right), edge(bottom)}
                                      : PixelRect{-32768, -32768, 32768, 32768};
        for (uint32_t pair : {kViewportScissors + 2 * index, kGenericScissor, kScreenScissor}) {
            const uint32_t topLeft = Read(pair);
            const uint32_t bottomRight = Read(pair + 1);
            bounds_ = bounds_.Intersect({static_cast<int32_t>(kScissorLeft.Get(topLeft)),
                                         static_cast<int32_t>(kScissorTop.Get(topLeft)),
                                         static_cast<int32_t>(kScissorLeft.Get(bottomRight)),
                                         static_cast<int32_t>(kScissorTop.Get(bottomRight))});
        }
        viewportIndex_ = index;
    }

    void ReadPixelState() {
        pixelStage_ = ReadStage(kPixelStage);
        inputMask_ = Read(kPixelInputEnable);
        if (Read(kPixelInputAddress) != inputMask_) {
            RaiseFault("the pixel inputs that are loaded differ from those that are enabled");
        }
        for (PixelInput input : {PixelInput::LineStipple, PixelInput::FixedPosition}) {
            if (PixelInputRegister(inputMask_, input)) {
                RaiseFault("pixel input ", ToUnderlying(input), " is not simulated");
            }
        }
        const uint32_t inputCount = sc::input_control_word::kInputCount.Get(Read(kPixelInputSetup));
        if (inputCount > kPixelInputControlCount) {
            RaiseFault("the pixel stage takes ", inputCount, " inputs");
        }
        inputControls_.clear();
        for (uint32_t i = 0; i < inputCount; ++i) {
            inputControls_.push_back(Read(kPixelInputControl + i));
        }

        const uint32_t control = Read(kColourControl);
        const auto mode = static_cast<ColourMode>(kColourMode.Get(control));
        expandsClears_ = mode == ColourMode::ExpandClears || mode == ColourMode::ExpandCompressed;
        // The simulated targets keep every sample in memory, with no fragment mask to expand: such a draw writes no
        // colour.
        expandsFragments_ = mode == ColourMode::ExpandFragments;
        if (mode != ColourMode::Disabled && mode != ColourMode::Normal && mode != ColourMode::Resolve &&
            !expandsClears_ && !expandsFragments_) {
            RaiseFault("colour mode ", ToUnderlying(mode), " is not simulated");
        }
        resolves_ = mode == ColourMode::Resolve;
        if (mode == ColourMode::Normal && kColourRop3.Get(control) != kRop3Copy) {
            RaiseFault("logic operation ", Hex{kColourRop3.Get(control)}, " is not simulated");
        }
        writesColour_ = mode == ColourMode::Normal;
        shadesSamples_ = kModeControlMultisample.Get(ReadOr(kModeControl, kModeControlPipelineDefault));
        positionPlace_ = kBarycentricMode.Get(ReadOr(kPixelBarycentricControl, 0));
        sampleMask_ = {ReadOr(kAntiAliasMask, kEverySample), ReadOr(kAntiAliasMask + 1, kEverySample)};
        const uint32_t exportFormats = Read(kPixelColourExportFormat);
        const uint32_t writeMask = Read(kColourWriteMask) & Read(kColourChannelMask);
        targets_.clear();
        slice_ = 0;
        // A resolve reads target 0 and writes target 1, whatever the pixel stage exports, in the channels of target
        // 0's write mask: the draw names the target that it resolves.
        if (resolves_) {
            for (uint32_t index = 0; index < 2; ++index) {
                targets_.push_back(ReadTarget(index, sc::ColourExportFormat::None, Nibble(Read(kColourWriteMask), 0)));
                if (!targets_.back().surface) {
                    RaiseFault("a resolve without colour target ", index);
                }
            }
            if (targets_[1].surface->Samples() != 1) {
                RaiseFault("a resolve into a target of ", targets_[1].surface->Samples(), " samples");
            }
        }
        for (uint32_t index = 0; index < kColourTargetCount && !resolves_ && !expandsFragments_; ++index) {
            // An expansion works on every bound target whatever the pixel stage exports.
            if (expandsClears_) {
                if (Read(kColourTarget0.info + kColourTargetStride * index) != 0) {
                    targets_.push_back(ReadTarget(index, sc::ColourExportFormat::None, Nibble(writeMask, index)));
                }
                continue;
            }
            const uint32_t format = Nibble(exportFormats, index);
            if (format == 0) {
                continue;
            }
            if (format >= sc::kColourExportFormatCount) {
                RaiseFault("colour export format ", format);
            }
            targets_.push_back(
                ReadTarget(index, static_cast<sc::ColourExportFormat>(format), Nibble(writeMask, index)));
        }

        samples_ = 1;
        for (const Target& target : targets_) {
            if (!target.surface) {
                continue;
            }
            if (samples_ != 1 && target.surface->Samples() != samples_ && !resolves_) {
                RaiseFault("colour targets of ", samples_, " and ", target.surface->Samples(), " samples");
            }
            samples_ = resolves_ ? 1 : std::max(samples_, target.surface->Samples());
        }
        const uint32_t depthControl = Read(kDepthControl);
        depthTarget_.reset();
        const auto renderControl = pipe_.registers_.find(kRenderControl);
        depthExpand_ = renderControl != pipe_.registers_.end() && kDepthExpand.Get(renderControl->second);
        const uint32_t render = renderControl != pipe_.registers_.end() ? renderControl->second : 0;
        copiesDepth_ = kCopyDepth.Get(render);
        copiesStencil_ = kCopyStencil.Get(render);
        // The copy takes each pixel's first covered sample, or else the one that the control names.
        copySample_ = kSetByDepthCopy.Get(render) ? std::nullopt : std::optional{kClearedByDepthCopy.Get(render)};
        const bool stencilTest = kStencilTest.Get(depthControl);
        if (kDepthTest.Get(depthControl) || kDepthWrite.Get(depthControl) || stencilTest || depthExpand_ ||
            CopiesDepth()) {
            if (const std::optional<DepthTargetShape> shape = ReadDepthTarget()) {
                depthTarget_.emplace(core_.Memory(), core_.Settings().imageLayouts, *shape);
            }
        }
        // A draw without colour targets takes its samples from the depth target; with both, they keep as many.
        if (depthTarget_ && !resolves_) {
            const bool coloured =
                std::ranges::any_of(targets_, [](const Target& target) { return target.surface.has_value(); });
            // A depth copy writes the samples of the depth target into a colour target of its own count.
            if (coloured && depthTarget_->Samples() != samples_ && !CopiesDepth()) {
                RaiseFault("colour targets of ", samples_, " samples and a depth target of ", depthTarget_->Samples());
            }
            samples_ = depthTarget_->Samples();
        }
        samplePattern_ = ReadSamplePattern();
        // Without a stencil in the target the test passes and writes nothing.
        stencilTest_ = stencilTest && depthTarget_ && depthTarget_->HasStencil();
        if (stencilTest_) {
            const uint32_t operations = Read(kStencilControl);
            faces_[0] = ReadStencilFace(kFrontStencilFunction.Get(depthControl), Read(kFrontStencilWord),
                                        {kFrontStencilFail.Get(operations), kFrontStencilDepthFail.Get(operations),
                                         kFrontStencilPass.Get(operations)});
            // With one-sided stencil the back faces take the front's state, and the back's words are not read.
            faces_[1] = !kTwoSidedStencil.Get(depthControl)
                            ? faces_[0]
                            : ReadStencilFace(kBackStencilFunction.Get(depthControl), Read(kBackStencilWord),
                                              {kBackStencilFail.Get(operations), kBackStencilDepthFail.Get(operations),
                                               kBackStencilPass.Get(operations)});
        }
        depthTest_ = kDepthTest.Get(depthControl);
        depthWrite_ = kDepthWrite.Get(depthControl);
        depthFunction_ = static_cast<CompareFunction>(kDepthFunction.Get(depthControl));
        ReadDepthExports();
    }

    // Where the samples of the colour targets lie, from the sample-location registers: four words for each pixel of a
    // 2 x 2 block, a byte for each sample (SampleLocation), and the centroid order.
    SamplePattern ReadSamplePattern() const {
        SamplePattern pattern{.count = samples_};
        if (samples_ == 1) {
            return pattern;
        }
        if (samples_ > kMostSamples) {
            RaiseFault("colour targets of ", samples_, " samples");
        }
        const auto signedNibble = [](uint32_t value) { return static_cast<int32_t>(value ^ 8u) - 8; };
        for (uint32_t p = 0; p < kQuadLanes; ++p) {
            for (uint32_t s = 0; s < samples_; ++s) {
                const uint32_t word =
                    Read(kSampleLocations + p * kSampleLocationsPerWord + s / kSampleLocationsPerWord);
                const uint32_t location =
                    ExtractBits(word, s % kSampleLocationsPerWord * kSampleLocationBits, kSampleLocationBits);
                pattern.offsets[p][s] = {signedNibble(kSampleLocationX.Get(location)),
                                         signedNibble(kSampleLocationY.Get(location))};
            }
        }
        const std::array<uint32_t, 2> order{Read(kCentroidOrder), Read(kCentroidOrder + 1)};
        for (uint32_t k = 0; k < kMostSamples; ++k) {
            pattern.centroidOrder[k] = Nibble(order[k / 8], k % 8);
        }
        return pattern;
    }

    // What the pixel stage's depth export carries: the depth in x, the stencil reference in the low byte of y and the
    // coverage mask in z, each taken only where the shader control word says the shader exports it.
    void ReadDepthExports() {
        using namespace sc::depth_control_word;
        const auto format = static_cast<sc::ColourExportFormat>(Read(kPixelDepthExportFormat) & 0xF);
        const uint32_t control = Read(kDepthShaderControl);
        if (kStencilOpExport.Get(control)) {
            RaiseFault("a pixel stage that exports the stencil operation's value is not simulated");
        }
        const bool hasY = format == sc::ColourExportFormat::RedGreen32 || format == sc::ColourExportFormat::All32;
        const bool hasZ = format == sc::ColourExportFormat::All32;
        exportsDepth_ = kDepthExport.Get(control) && format != sc::ColourExportFormat::None;
        exportsStencil_ = kStencilValueExport.Get(control);
        exportsCoverage_ = kCoverageExport.Get(control);
        if ((exportsStencil_ && !hasY) || (exportsCoverage_ && !hasZ)) {
            RaiseFault("the depth export format ", ToUnderlying(format), " lacks what the shader control ",
                       Hex{control}, " exports");
        }
    }

    // The operations in the order fail, depth fail, pass.
    static StencilFace ReadStencilFace(uint32_t function, uint32_t word, const std::array<uint32_t, 3>& operations) {
        StencilFace face{.function = static_cast<CompareFunction>(function),
                         .reference = static_cast<uint8_t>(kStencilReference.Get(word)),
                         .readMask = static_cast<uint8_t>(kStencilReadMask.Get(word)),
                         .writeMask = static_cast<uint8_t>(kStencilWriteMask.Get(word)),
                         .step = static_cast<uint8_t>(kStencilStep.Get(word))};
        for (uint32_t k = 0; k < 3; ++k) {
            face.operations[k] = static_cast<StencilOperation>(operations[k]);
            // Faults now on an operation that the target could not take, where the operation can write.
            if (face.writeMask != 0) {
                ApplyStencilOperation(face.operations[k], 0, 0, 0);
            }
        }
        return face;
    }

    Target ReadTarget(uint32_t index, sc::ColourExportFormat exportFormat, uint32_t writeMask) const {
        Target target{.index = index, .exportFormat = exportFormat, .writeMask = writeMask};
        const uint32_t offset = kColourTargetStride * index;
        const uint32_t info = Read(kColourTarget0.info + offset);
        if (info == 0) {
            return target;
        }
        ColourTargetShape shape;
        shape.address = uint64_t{Read(kColourTarget0.base + offset)} << 8;
        shape.format = static_cast<sc::HwDataFormat>(kTargetFormat.Get(info));
        const uint32_t number = kTargetNumberType.Get(info);
        shape.number = number == kTargetSrgb ? sc::HwNumberFormat::Srgb : static_cast<sc::HwNumberFormat>(number);
        // The conversion of the colour control makes a normalised first target take the colour as sRGB codes.
        if (index == 0 && shape.number == sc::HwNumberFormat::Unorm &&
            kColourSrgbConversion.Get(Read(kColourControl))) {
            shape.number = sc::HwNumberFormat::Srgb;
        }
        shape.swap = kTargetSwap.Get(info);
        shape.pitch =
            (kTargetPitchTilesLessOne.Get(Read(kColourTarget0.pitch + offset)) + 1) * kTargetPitchTileElements;
        const uint64_t sliceElements =
            uint64_t{kTargetSliceTilesLessOne.Get(Read(kColourTarget0.slice + offset)) + 1} * kTargetSliceTileElements;
        shape.height = static_cast<uint32_t>(sliceElements / shape.pitch);
        const uint32_t view = Read(kColourTarget0.view + offset);
        shape.firstSlice = kTargetFirstSlice.Get(view);
        shape.slices = kTargetLastSlice.Get(view) + 1;
        const uint32_t attributes = Read(kColourTarget0.attributes + offset);
        shape.tilingIndex = kTargetTilingIndex.Get(attributes);
        shape.samples = 1u << kTargetFragmentsLog2.Get(attributes);
        if (kTargetCompression.Get(info)) {
            RaiseFault("colour target ", index, " with compression metadata, which is not simulated");
        }
        if (kTargetFastClear.Get(info)) {
            shape.colourMask =
                ColourMaskShape{.library = pipe_.library_,
                                .address = uint64_t{Read(kTargetColourMaskBase + offset)} << 8,
                                .clearWords = {Read(kTargetClearWords + offset), Read(kTargetClearWords + offset + 1)}};
        }
        target.surface.emplace(core_.Memory(), core_.Settings().imageLayouts, shape);
        const uint32_t blend = Read(kBlendControls + index);
        const bool normalised = shape.number == sc::HwNumberFormat::Unorm || shape.number == sc::HwNumberFormat::Srgb;
        target.blends = kBlendEnable.Get(blend) && !target.surface->IsInteger();
        target.blend = {.colourSource = static_cast<BlendFactor>(kBlendColourSource.Get(blend)),
                        .colourDestination = static_cast<BlendFactor>(kBlendColourDestination.Get(blend)),
                        .colourOperation = static_cast<BlendOperation>(kBlendColourOperation.Get(blend)),
                        .alphaSource = static_cast<BlendFactor>(kBlendAlphaSource.Get(blend)),
                        .alphaDestination = static_cast<BlendFactor>(kBlendAlphaDestination.Get(blend)),
                        .alphaOperation = static_cast<BlendOperation>(kBlendAlphaOperation.Get(blend))};
        target.clampsToUnit = normalised;
        target.clampsToSigned = shape.number == sc::HwNumberFormat::Snorm;
        return target;
    }

    // The tiling index of the depth target (`info` its z info) or of its stencil plane (its stencil info), each
    // with its own. A depth info with an array mode gives the tiling by its fields and the info word's tile split,
    // and the index is that of the table entry of that mode for depth with that tiling.
    uint32_t DepthTilingIndex(uint32_t info) const {
        const uint32_t depthInfo = Read(kDepthTarget.depthInfo);
        const auto mode = static_cast<addr::TileMode>(kDepthArrayMode.Get(depthInfo));
        if (mode == addr::TileMode::LinearGeneral) {
            return kDepthTilingIndex.Get(info);
        }
        if (!pipe_.library_) {
            RaiseFault("a depth target of array mode ", ToUnderlying(mode), " without the address library's tables");
        }
        const addr::TileDescriptor descriptor{.banks = 2u << kDepthBanksCode.Get(depthInfo),
                                              .bankWidth = 1u << kDepthBankWidthCode.Get(depthInfo),
                                              .bankHeight = 1u << kDepthBankHeightCode.Get(depthInfo),
                                              .macroAspect = 1u << kDepthMacroAspectCode.Get(depthInfo),
                                              .tileSplitBytes = 64u << kDepthTileSplitCode.Get(info),
                                              .pipeConfig = kDepthPipeConfigCode.Get(depthInfo) + 1};
        const int32_t index = pipe_.library_->FindTileIndexFor(descriptor, mode, addr::TileType::Depth);
        if (index < 0) {
            RaiseFault("a depth target of array mode ", ToUnderlying(mode), " whose tiling no table entry holds");
        }
        return static_cast<uint32_t>(index);
    }

    std::optional<DepthTargetShape> ReadDepthTarget() const {
        const uint32_t zInfo = Read(kDepthTarget.zInfo);
        const auto format = static_cast<DepthFormat>(kDepthFormat.Get(zInfo));
        if (format == DepthFormat::Invalid) {
            return std::nullopt;
        }
        const DepthStore store = format == DepthFormat::Unorm16   ? DepthStore::Unorm16
                                 : format == DepthFormat::Unorm24 ? DepthStore::Unorm24
                                                                  : DepthStore::Float32;
        const uint32_t size = Read(kDepthTarget.size);
        DepthTargetShape shape{.readAddress = uint64_t{Read(kDepthTarget.zReadBase)} << 8,
                               .writeAddress = uint64_t{Read(kDepthTarget.zWriteBase)} << 8,
                               .store = store,
                               .pitch = (kDepthPitchTilesLessOne.Get(size) + 1) * kTargetPitchTileElements,
                               .height = (kDepthHeightTilesLessOne.Get(size) + 1) * kTargetPitchTileElements,
                               .tilingIndex = DepthTilingIndex(zInfo),
                               .samples = 1u << kDepthSampleCode.Get(zInfo)};
        const uint32_t view = ReadOr(kDepthTarget.view, 0);
        shape.firstSlice = kTargetFirstSlice.Get(view);
        shape.slices = kTargetLastSlice.Get(view) + 1;
        if (kDepthMetadataEnable.Get(zInfo)) {
            shape.metadataAddress = uint64_t{Read(kHiZBase)} << 8;
            shape.stencilMetadata = !kNoStencilMetadata.Get(Read(kDepthTarget.stencilInfo));
            if (const auto clear = pipe_.registers_.find(kDepthClearValue); clear != pipe_.registers_.end()) {
                shape.clearDepth = AsFloat(clear->second);
            }
        }
        if (kStencilFormat.Get(Read(kDepthTarget.stencilInfo))) {
            StencilShape stencil{.readAddress = uint64_t{Read(kDepthTarget.stencilReadBase)} << 8,
                                 .writeAddress = uint64_t{Read(kDepthTarget.stencilWriteBase)} << 8};
            stencil.interleaved = stencil.readAddress == shape.readAddress;
            if (!stencil.interleaved) {
                stencil.tilingIndex = DepthTilingIndex(Read(kDepthTarget.stencilInfo));
            }
            if (const auto clear = pipe_.registers_.find(kStencilClearValue); clear != pipe_.registers_.end()) {
                stencil.clearValue = static_cast<uint8_t>(clear->second);
            }
            shape.stencil = stencil;
        }
        return shape;
    }

    WindowVertex ToWindow(const ClipVertex& vertex) const {
        const double inverseW = 1.0 / vertex.position[3];
        return {.x = vertex.position[0] * inverseW * viewport_[0] + viewport_[1],
                .y = vertex.position[1] * inverseW * viewport_[2] + viewport_[3],
                .z = vertex.position[2] * inverseW * viewport_[4] + viewport_[5],
                .inverseW = inverseW};
    }

    // A primitive whose vertices all have some cull distance negative is dropped before it is clipped; the provoking
    // vertex's array indices choose the targets' slice and the viewport, and 0 is taken where the stage exports none.
    void DrawPrimitive(const ClipPrimitive& primitive) {
        if (discards_ ||
            CullDistancesCull(std::span(primitive.vertices).first(primitive.vertexCount), cullDistances_)) {
            return;
        }
        const ClipVertex& provoking = primitive.vertices[0];
        if (const uint32_t viewport = selectsViewport_ ? provoking.viewportIndex : 0; viewport != viewportIndex_) {
            SelectViewport(viewport);
        }
        SelectSlice(selectsSlice_ ? provoking.renderTargetIndex : 0);
        switch (primitive.vertexCount) {
        case 1: return DrawPoint(primitive.vertices[0]);
        case 2: return DrawLine({primitive.vertices[0], primitive.vertices[1]});
        case 3: return DrawTriangle({primitive.vertices[0], primitive.vertices[1], primitive.vertices[2]});
        default: RaiseFault("a primitive of ", primitive.vertexCount, " vertices");
        }
    }

    // A vertex's own size, in x of its second position vector, is clamped into the limits; without it the point
    // takes the size of the registers.
    void DrawPoint(const ClipVertex& point) {
        if (!PointSurvivesClipping(point, depthClip_, clipDistances_)) {
            return;
        }
        PointSize size = pointSize_;
        if (vertexPointSize_) {
            const double own = std::clamp<double>(point.pointSize, pointSizeLimits_[0], pointSizeLimits_[1]);
            size = {own, own};
        }
        const std::array<const ClipVertex*, 3> corners{&point, &point, &point};
        ShadeCoverage(RasterisePoint(ToWindow(point), size, bounds_, samplePattern_), corners, point, true);
    }

    // The line's pixels weigh its first end as vertex 0 and its second as vertex 1; flat inputs take the first end
    // before clipping. A line that the depth planes cut is weighed over the whole line, as if it were not cut: a new
    // end's parameters, made along it in clip space, would weigh the inputs without perspective otherwise than the
    // screen does. Behind the eye the screen has no place for an end to weigh, and the cut ends are kept.
    void DrawLine(const std::array<ClipVertex, 2>& line) {
        const std::optional<std::array<ClipVertex, 2>> clipped = ClipLine(line, depthClip_, clipDistances_);
        if (!clipped) {
            return;
        }
        const std::array<WindowVertex, 2> drawn{ToWindow((*clipped)[0]), ToWindow((*clipped)[1])};
        const bool cut = (*clipped)[0].position != line[0].position || (*clipped)[1].position != line[1].position;
        if (cut && line[0].position[3] >= kNearestW && line[1].position[3] >= kNearestW) {
            const std::array<WindowVertex, 2> whole{ToWindow(line[0]), ToWindow(line[1])};
            const std::array<const ClipVertex*, 3> corners{&line[0], &line[1], &line[0]};
            ShadeCoverage(CoverLine(drawn, &whole), corners, line[0], true);
            return;
        }
        const std::array<const ClipVertex*, 3> corners{&(*clipped)[0], &(*clipped)[1], &(*clipped)[0]};
        ShadeCoverage(CoverLine(drawn, nullptr), corners, line[0], true);
    }

    // With the samples of a multisampled target, when the line control asks for them, a line covers those within
    // its rectangle; otherwise it draws a pixel or leaves it whole.
    std::vector<RasterQuad> CoverLine(const std::array<WindowVertex, 2>& drawn,
                                      const std::array<WindowVertex, 2>* weighedOver) const {
        if (samples_ > 1 && linesTakeSamples_) {
            return RasteriseLineSamples(drawn, lineWidth_, bounds_, samplePattern_, weighedOver);
        }
        return CoverEverySample(RasteriseLine(drawn, lineWidth_, bounds_, weighedOver));
    }

    // Of a line, which draws a pixel or leaves it whole: every sample of each pixel it draws.
    std::vector<RasterQuad> CoverEverySample(std::vector<RasterQuad> quads) const {
        for (RasterQuad& quad : quads) {
            for (PixelLaneInputs& pixel : quad.pixels) {
                pixel.coverage = pixel.coverage != 0 ? LowMask(samples_) : 0;
            }
        }
        return quads;
    }

    // What clipping leaves of a triangle is drawn as one primitive, each of whose pixels is interpolated over the
    // whole triangle, as if it were not clipped: a new vertex's parameters, made along its edge in clip space, would
    // weigh the inputs without perspective otherwise than the screen does.
    void DrawTriangle(const std::array<ClipVertex, 3>& triangle) {
        const std::vector<ClipVertex> polygon = ClipTriangle(triangle, depthClip_, clipDistances_);
        if (polygon.empty()) {
            return;
        }
        const bool clipped = polygon.size() != 3 || polygon[0].weights[0] != 1 || polygon[1].weights[1] != 1 ||
                             polygon[2].weights[2] != 1;
        std::vector<WindowVertex> window;
        for (const ClipVertex& corner : polygon) {
            window.push_back(ToWindow(corner));
        }
        const RasterTriangle raster =
            clipped ? RasteriseCutTriangle(triangle, polygon, window, bounds_, samplePattern_)
                    : RasteriseTriangle({window[0], window[1], window[2]}, bounds_, samplePattern_);
        const bool front = raster.clockwise == frontIsClockwise_;
        if ((front && cullFront_) || (!front && cullBack_)) {
            return;
        }
        const std::array<const ClipVertex*, 3> whole{&triangle[0], &triangle[1], &triangle[2]};
        ShadeCoverage(raster.quads, whole, triangle[0], front);
    }

    // Resolves the pixels that a primitive covers, or runs them on the pixel stage, 16 quads to a wave.
    void ShadeCoverage(std::span<const RasterQuad> quads, const std::array<const ClipVertex*, 3>& corners,
                       const ClipVertex& provoking, bool front) {
        if (quads.empty()) {
            return;
        }
        if (resolves_) {
            for (const RasterQuad& quad : quads) {
                for (uint32_t p = 0; p < kQuadLanes; ++p) {
                    if (TestBit(quad.coverage, p)) {
                        ResolvePixel(static_cast<uint32_t>(quad.x + static_cast<int32_t>(p % 2)),
                                     static_cast<uint32_t>(quad.y + static_cast<int32_t>(p / 2)));
                    }
                }
            }
            return;
        }
        const Primitive primitive = AttributesOf(corners, provoking);
        const bool eachSample = shadesSamples_ && samples_ > 1 && writesColour_;
        if (!eachSample) {
            for (size_t first = 0; first < quads.size(); first += kQuadsPerWave) {
                const size_t count = std::min<size_t>(kQuadsPerWave, quads.size() - first);
                ShadePixels(quads.subspan(first, count), primitive, front, std::nullopt);
            }
            return;
        }
        // Each sample's waves take the quads with a pixel that covers it; the quad's other pixels help.
        for (uint32_t sample = 0; sample < samples_; ++sample) {
            std::vector<RasterQuad> atSample;
            for (const RasterQuad& quad : quads) {
                uint32_t coverage = 0;
                for (uint32_t p = 0; p < kQuadLanes; ++p) {
                    if (TestBit(quad.coverage, p) && TestBit(quad.pixels[p].coverage, sample)) {
                        coverage |= 1u << p;
                    }
                }
                if (coverage != 0) {
                    atSample.push_back(quad);
                    atSample.back().coverage = coverage;
                }
            }
            for (size_t first = 0; first < atSample.size(); first += kQuadsPerWave) {
                const size_t count = std::min<size_t>(kQuadsPerWave, atSample.size() - first);
                ShadePixels(std::span(atSample).subspan(first, count), primitive, front, sample);
            }
        }
    }

    // The samples of pixel (x, y) that the anti-alias mask keeps: a 16-bit mask for each pixel of a 2 x 2 square, the
    // first two in the first word.
    uint32_t KeptSamples(int32_t x, int32_t y) const {
        const uint32_t place = static_cast<uint32_t>((x & 1) + 2 * (y & 1));
        return ExtractBits(sampleMask_[place / 2], 16 * (place % 2), 16) & LowMask(samples_);
    }

    // The attributes of the pixel stage's inputs at the three corners; a flat input takes the first vertex of the
    // primitive before it was clipped.
    Primitive AttributesOf(const std::array<const ClipVertex*, 3>& corners, const ClipVertex& provoking) const {
        Primitive primitive;
        primitive.attributes.resize(inputControls_.size());
        for (size_t input = 0; input < inputControls_.size(); ++input) {
            const uint32_t control = inputControls_[input];
            const uint32_t slot = kInputParameter.Get(control);
            std::array<VertexValues, 4>& attribute = primitive.attributes[input];
            if (slot >= kNoParameter) {
                const std::array<uint32_t, 4> value = DefaultValue(kInputDefault.Get(control));
                for (uint32_t c = 0; c < 4; ++c) {
                    attribute[c].fill(value[c]);
                }
                continue;
            }
            for (uint32_t k = 0; k < 3; ++k) {
                const ClipVertex& vertex = kInputFlat.Get(control) ? provoking : *corners[k];
                if (slot >= vertex.parameters.size()) {
                    RaiseFault("pixel input ", input, " reads parameter ", slot,
                               ", which the vertex stage does not export");
                }
                for (uint32_t c = 0; c < 4; ++c) {
                    attribute[c][k] = vertex.parameters[slot][c];
                }
            }
        }
        return primitive;
    }

    // With `sample`, the wave shades that sample of each pixel and writes it alone; without, it shades each pixel
    // once for all of its samples.
    void ShadePixels(std::span<const RasterQuad> quads, const Primitive& primitive, bool front,
                     std::optional<uint32_t> sample) {
        const Stage& stage = *pixelStage_;
        // The wave starts with the lanes of the pixels that the primitive covers; those that only help their quads
        // wait outside EXEC until the program turns on whole quads.
        WaveStart start;
        start.exec = 0;
        for (size_t q = 0; q < quads.size(); ++q) {
            start.exec |= LaneMask{quads[q].coverage & LowMask(kQuadLanes)} << (q * kQuadLanes);
        }
        start.sgprs =
            LaunchScalars(LaunchStage::Pixel, stage.programWord, stage.userData, {.parameterWord = kParameterWord});
        start.interpolation.primitives = {primitive};
        start.interpolation.parameterWord = kParameterWord;
        std::vector<PixelLaneInputs> lanes(kWaveLanes);
        for (size_t q = 0; q < quads.size(); ++q) {
            for (uint32_t p = 0; p < kQuadLanes; ++p) {
                PixelLaneInputs& lane = lanes[q * kQuadLanes + p];
                lane = quads[q].pixels[p];
                lane.frontFace = front ? kFrontFacing : 0;
                if (!TestBit(quads[q].coverage, p)) {
                    lane.coverage = 0;
                } else if (samples_ > 1) {
                    const uint32_t kept =
                        KeptSamples(quads[q].x + static_cast<int32_t>(p % 2), quads[q].y + static_cast<int32_t>(p / 2));
                    lane.coverage &= sample ? kept & (1u << *sample) : kept;
                }
                if (positionPlace_ == kPositionAtCentroid && !quads[q].centroids.empty()) {
                    const SampleBarycentrics& at = quads[q].centroids[p];
                    lane.position = {at.place[0], at.place[1], at.depth, at.w};
                }
                if (sample) {
                    pixel_ancillary::kSampleIndex.Set(lane.ancillary, *sample);
                    if (!quads[q].samples.empty()) {
                        const SampleBarycentrics& at = quads[q].samples[p * samples_ + *sample];
                        lane.perspective[PixelLaneInputs::kSample] = at.perspective;
                        lane.linear[PixelLaneInputs::kSample] = at.linear;
                        if (positionPlace_ == kPositionAtSample) {
                            lane.position = {at.place[0], at.place[1], at.depth, at.w};
                        }
                    }
                }
            }
        }
        LoadPixelInputs(start, inputMask_, lanes);
        for (size_t lane = 0; lane < quads.size() * kQuadLanes; ++lane) {
            ShadedItem& item = start.shaded[lane];
            item.words[3] = shadedPixels_[{item.words[0], item.words[1], item.words[2]}]++;
        }
        const WaveResult result = RunWave(stage.program, start, "a pixel wave");
        ++pipe_.pixelWaves_;

        LaneMask alive = start.exec;
        const Export* depth = nullptr;
        std::vector<const Export*> colours;
        for (const Export& exported : result.exports) {
            if (exported.validMask) {
                alive &= exported.lanes;
            }
            if (exported.target == sc::kDepthExportTarget) {
                depth = &exported;
            } else if (exported.enableMask != 0 && exported.target >= sc::kColourExportTarget &&
                       exported.target < sc::kColourExportTarget + kColourTargetCount) {
                const uint32_t ordinal = exported.target - sc::kColourExportTarget;
                colours.resize(std::max<size_t>(colours.size(), ordinal + 1));
                colours[ordinal] = &exported;
            }
        }
        // An export of no channels, a program's output to a target that is not bound, writes nothing and names no
        // target.
        if (!expandsFragments_ && colours.size() > targets_.size()) {
            RaiseFault("a pixel wave exports ", colours.size(), " colours to ", targets_.size(), " targets");
        }
        for (size_t q = 0; q < quads.size(); ++q) {
            for (uint32_t p = 0; p < kQuadLanes; ++p) {
                const uint32_t lane = static_cast<uint32_t>(q * kQuadLanes + p);
                if (TestBit(quads[q].coverage, p) && TestBit(alive, lane)) {
                    const std::span<const SampleBarycentrics> atSamples =
                        quads[q].samples.empty() ? std::span<const SampleBarycentrics>()
                                                 : std::span(quads[q].samples).subspan(size_t{p} * samples_, samples_);
                    WritePixel(quads[q].x + static_cast<int32_t>(p % 2), quads[q].y + static_cast<int32_t>(p / 2),
                               lanes[lane], atSamples, lane, front, depth, colours);
                }
            }
        }
    }

    // The mean of the source's samples, in floats, or in integers for an integer target.
    void ResolvePixel(uint32_t x, uint32_t y) {
        const ColourTarget& source = *targets_[0].surface;
        ColourTarget& destination = *targets_[1].surface;
        const uint32_t samples = source.Samples();
        std::array<double, 4> sums{};
        for (uint32_t sample = 0; sample < samples; ++sample) {
            const Texel texel = source.Read(x, y, sample);
            for (uint32_t c = 0; c < 4; ++c) {
                sums[c] += source.IsInteger() ? static_cast<double>(texel[c]) : AsFloat(texel[c]);
            }
        }
        Texel mean{};
        for (uint32_t c = 0; c < 4; ++c) {
            const double value = sums[c] / samples;
            mean[c] = destination.IsInteger() ? static_cast<uint32_t>(value) : FloatBits(static_cast<float>(value));
        }
        destination.Write(x, y, mean, targets_[1].writeMask);
    }

    // Of the samples `covered` of pixel (px, py), those that pass the stencil and the depth tests, each tested and
    // written at its own depth, or at the depth that the shader exports, one for the pixel.
    uint32_t PassingSamples(uint32_t px, uint32_t py, uint32_t covered, const PixelLaneInputs& in,
                            std::span<const SampleBarycentrics> atSamples, uint32_t lane, bool front,
                            const Export* depthExport) {
        const StencilFace& face = faces_[front ? 0 : 1];
        // An exported stencil reference takes the place of the face's, in the test and in the operations.
        const uint8_t reference = exportsStencil_ && depthExport
                                      ? static_cast<uint8_t>(kStencilReference.Get(depthExport->channels[1][lane]))
                                      : face.reference;
        uint32_t passing = 0;
        for (uint32_t sample = 0; sample < depthTarget_->Samples(); ++sample) {
            if (!TestBit(covered, sample)) {
                continue;
            }
            uint8_t stencil = 0;
            auto updateStencil = [&](StencilOutcome outcome) {
                const StencilOperation operation = face.operations[ToUnderlying(outcome)];
                // Under a write mask of 0 no operation changes the stencil, nor does it write the block it lies in.
                if (operation != StencilOperation::Keep && face.writeMask != 0) {
                    depthTarget_->WriteStencil(px, py, ApplyStencilOperation(operation, stencil, reference, face.step),
                                               face.writeMask, sample);
                }
            };
            if (stencilTest_) {
                stencil = depthTarget_->ReadStencil(px, py, sample);
                if (!Passes<uint32_t>(face.function, reference & face.readMask, stencil & face.readMask)) {
                    updateStencil(StencilOutcome::Fail);
                    continue;
                }
            }
            // The exported depth is clamped into the viewport's range as the rasterised one is, a NaN to its near end.
            float z = atSamples.empty() ? in.position[2] : atSamples[sample].depth;
            if (depthExport && exportsDepth_) {
                z = AsFloat(depthExport->channels[0][lane]);
            }
            z = std::fmin(std::fmax(z, std::min(depthRange_[0], depthRange_[1])),
                          std::max(depthRange_[0], depthRange_[1]));
            z = depthTarget_->Quantised(z);
            if (depthTest_ && !Passes(depthFunction_, z, depthTarget_->Read(px, py, sample))) {
                if (stencilTest_) {
                    updateStencil(StencilOutcome::DepthFail);
                }
                continue;
            }
            if (stencilTest_) {
                updateStencil(StencilOutcome::Pass);
            }
            if (depthWrite_) {
                depthTarget_->Write(px, py, z, sample);
            }
            passing |= 1u << sample;
        }
        return passing;
    }

    // The stencil test, then the depth test, at each of the pixel's samples: a sample that fails either writes no
    // colour, and the face's operation for the outcome goes into that sample's stencil. The pixel's coverage names the
    // samples it writes; a coverage mask that the shader exports keeps only the samples it has set (bit 0 that of a
    // target of one sample); a pixel that it leaves no sample writes nothing at all. `atSamples`, of a multisampled
    // triangle, gives each sample's own depth; without it every sample takes the centre's.
    void WritePixel(int32_t x, int32_t y, const PixelLaneInputs& in, std::span<const SampleBarycentrics> atSamples,
                    uint32_t lane, bool front, const Export* depthExport, const std::vector<const Export*>& colours) {
        const auto px = static_cast<uint32_t>(x);
        const auto py = static_cast<uint32_t>(y);
        if (depthTarget_ && depthExpand_) {
            depthTarget_->ExpandPlanes(px, py);
            return;
        }
        if (depthTarget_ && CopiesDepth()) {
            CopyDepth(px, py, in.coverage);
            return;
        }
        uint32_t covered = in.coverage;
        if (exportsCoverage_ && depthExport) {
            covered &= depthExport->channels[2][lane];
        }
        if (depthTarget_) {
            covered = PassingSamples(px, py, covered, in, atSamples, lane, front, depthExport);
        }
        if (covered == 0) {
            return;
        }
        if (expandsClears_) {
            for (Target& target : targets_) {
                if (target.surface) {
                    target.surface->ExpandBlock(px, py);
                }
            }
            return;
        }
        if (!writesColour_) {
            return;
        }
        for (size_t ordinal = 0; ordinal < colours.size(); ++ordinal) {
            Target& target = targets_[ordinal];
            if (!colours[ordinal] || !target.surface || target.writeMask == 0) {
                continue;
            }
            const Export& exported = *colours[ordinal];
            std::array<uint32_t, 4> channels;
            for (uint32_t c = 0; c < 4; ++c) {
                channels[c] = exported.channels[c][lane];
            }
            const Texel colour =
                DecodeColourExport(target.exportFormat, channels, exported.compressed, target.surface->IsInteger());
            for (uint32_t s = 0; s < target.surface->Samples(); ++s) {
                if (!TestBit(covered, s)) {
                    continue;
                }
                const Texel written = target.blends ? Blend(target.blend, colour, target.surface->Read(px, py, s),
                                                            target.clampsToUnit, target.clampsToSigned)
                                                    : colour;
                target.surface->Write(px, py, written, target.writeMask, s);
            }
        }
    }

    bool CopiesDepth() const { return copiesDepth_ || copiesStencil_; }

    // The depth unit's copy: the first colour target takes the pixel's depth, as a float, in its first channel and
    // its stencil in the second, or either alone, from one sample of the depth target, in every sample that it
    // holds. A stencil plane of bytes takes the second channel by its swap. No test runs.
    void CopyDepth(uint32_t px, uint32_t py, uint32_t covered) {
        if (covered == 0 || targets_.empty() || !targets_[0].surface || targets_[0].writeMask == 0) {
            return;
        }
        const uint32_t sample = copySample_.value_or(static_cast<uint32_t>(std::countr_zero(covered)));
        if (sample >= depthTarget_->Samples()) {
            RaiseFault("a depth copy of sample ", sample, " from a depth target of ", depthTarget_->Samples());
        }
        Texel copied{};
        const uint32_t stencil = depthTarget_->HasStencil() ? depthTarget_->ReadStencil(px, py, sample) : 0;
        if (copiesDepth_) {
            copied[0] = std::bit_cast<uint32_t>(depthTarget_->Read(px, py, sample));
        }
        copied[1] = copiesStencil_ ? stencil : 0;
        Target& target = targets_[0];
        for (uint32_t s = 0; s < target.surface->Samples(); ++s) {
            target.surface->Write(px, py, copied, target.writeMask, s);
        }
    }

    WaveResult RunWave(const ShaderProgram& program, const WaveStart& start, const char* what) {
        try {
            return core_.RunWave(program, start);
        } catch (const GpuFault& fault) {
            RaiseFault(what, ": ", fault.what());
        }
    }

    GraphicsPipe& pipe_;
    ShaderCore& core_;
    // How many lanes of the draw have stood at each sample of each pixel (ShadedItem), by x, y and sample.
    std::map<std::array<uint32_t, 3>, uint32_t> shadedPixels_;
    std::optional<Stage> vertexStage_;
    std::optional<Stage> pixelStage_;
    bool depthClip_ = true;
    bool discards_ = false;
    bool cullFront_ = false;
    bool cullBack_ = false;
    bool frontIsClockwise_ = true;
    // Of the viewport that the primitive being drawn goes to (SelectViewport).
    std::array<float, kViewportTransformWords> viewport_{};
    std::array<float, 2> depthRange_{};
    uint32_t viewportIndex_ = 0;
    uint32_t viewportWords_ = 0;
    // Of the last stage's clip control word: the distances that clip and those that cull, a bit for each, and whether
    // the provoking vertex's array indices choose the targets' slice and the viewport.
    uint32_t clipDistances_ = 0;
    uint32_t cullDistances_ = 0;
    bool selectsSlice_ = false;
    bool selectsViewport_ = false;
    // The slice of the colour targets that the primitive being drawn goes to.
    uint32_t slice_ = 0;
    PointSize pointSize_;
    std::array<double, 2> pointSizeLimits_{1, 1};
    bool vertexPointSize_ = false;
    double lineWidth_ = 1;
    bool linesTakeSamples_ = false;
    PixelRect bounds_;
    uint32_t inputMask_ = 0;
    std::vector<uint32_t> inputControls_;
    bool writesColour_ = false;
    bool expandsClears_ = false;
    bool expandsFragments_ = false;
    bool resolves_ = false;
    // The mode control asks for the pixel stage to run at each sample.
    bool shadesSamples_ = false;
    // Where the pixel stage's position lies: at the pixel's centre, at its centroid or at the sample that a wave
    // shades (the barycentric control's mode).
    uint32_t positionPlace_ = 0;
    std::array<uint32_t, 2> sampleMask_{kEverySample, kEverySample};
    // Of the colour targets that the draw writes.
    uint32_t samples_ = 1;
    SamplePattern samplePattern_;
    std::vector<Target> targets_;
    std::optional<DepthTarget> depthTarget_;
    bool depthTest_ = false;
    bool depthWrite_ = false;
    bool stencilTest_ = false;
    // Of front-facing, then of back-facing primitives.
    std::array<StencilFace, 2> faces_{};
    // The draw takes the depth metadata's blocks into the surface and writes nothing else.
    bool depthExpand_ = false;
    bool copiesDepth_ = false;
    bool copiesStencil_ = false;
    std::optional<uint32_t> copySample_;
    CompareFunction depthFunction_ = CompareFunction::Always;
    // What the depth export carries (ReadDepthExports).
    bool exportsDepth_ = false;
    bool exportsStencil_ = false;
    bool exportsCoverage_ = false;
};

void GraphicsPipe::Draw(const DrawIndices& indices, uint32_t instances) {
    core_.BeginDraw();
    struct EndOfDraw {
        ShaderCore& core;
        ~EndOfDraw() { core.EndDraw(); }
    } end{core_};
    Run(*this).Draw(indices, instances);
}

}  // namespace yub::sim
