#pragma once

#include "compiler/include/il/enums.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/isa/state_words.h"

namespace yub::sc {

// Of a vertex shader, and the base of the other stages that may feed the rasteriser.
class VertexRegLayout : public ShaderRegLayout {
public:
    static constexpr int32_t kNoStream = -1;

    explicit VertexRegLayout(ScCompiler& compiler) : ShaderRegLayout(compiler) {}
    static constexpr bool Covers(ShaderStage stage) {
        return stage == ShaderStage::Vertex || stage == ShaderStage::Domain || stage == ShaderStage::Geometry;
    }

    void Build(ScCompileOutput& out) override;

    bool callsFetchShader = false;
    uint32_t highestInputRegister = 0;  // Of the vector registers that the hardware loads.

    VertexOutputState systemOutputs;
    uint32_t paramSlotCount = 0;  // The parameters that are exported.
    bool exportsPrimitiveId = false;
    uint32_t localStride = 0;       // Bytes per vertex in LDS before a hull shader.
    uint32_t onChipRingStride = 0;  // Dwords per thread in the ring that the stage writes, when that is in LDS.

    // The stream that is rasterised, or a mask of them when the client gives one.
    int32_t streamSelect = 0;
    // For each stream, bit b is set when it is written to stream-out buffer b.
    std::array<uint32_t, kStreamCount> streamOutBuffers{};

protected:
    bool StreamsOut() const;
    bool SelectsStreamsByMask() const;
    uint32_t RingItemSize() const { return 4 * (maxOutputRegister + 1); }
    uint32_t ExportVectorCount() const;
    uint32_t StreamOutConfigWord(uint32_t enabledStreams) const;
};

class DomainRegLayout final : public VertexRegLayout {
public:
    using VertexRegLayout::VertexRegLayout;
    static constexpr bool Covers(ShaderStage stage) { return stage == ShaderStage::Domain; }

    void Build(ScCompileOutput& out) override;
    uint32_t ThreadsPerGroup() const override { return 0; }
};

// What it has of a vertex shader's layout describes its copy shader, whose making replaces `outputs` by the parameters
// that are exported.
class GeometryRegLayout final : public VertexRegLayout {
public:
    struct Stream {
        IlOutputTopology topology = IlOutputTopology::PointList;
        int32_t maxRegister = -1;
        ArenaVector<InterfaceSlot> outputs;  // Only with perStreamOutputs.
    };

    explicit GeometryRegLayout(ScCompiler& compiler);
    static constexpr bool Covers(ShaderStage stage) { return stage == ShaderStage::Geometry; }

    void Build(ScCompileOutput& out) override;
    // The program that copies the ring's vertices to the next stage; part of Build.
    void BuildCopyShader(ScCopyShader& out);

    bool IsStreamEnabled(uint32_t stream) const { return (enabledStreams >> stream) & 1; }
    bool IsStreamRasterised(uint32_t stream) const;

    uint32_t maxOutputVertices = 0;  // Also the dwords from one component to the next in a ring in memory.
    int32_t instanceCount = 0;
    bool takesTriangles = false;
    bool takesAdjacency = false;
    bool sameOutputForAllEmits = false;

    bool perStreamOutputs = false;
    uint32_t enabledStreams = 0;  // Bit s for stream s; only with perStreamOutputs.
    std::array<Stream, kStreamCount> streams;

private:
    uint32_t OutputPrimitiveWord() const;
    std::array<uint32_t, kStreamCount> StreamItemSizes() const;
    void CollectStreamOutBuffers();
    uint32_t GenericOutputExtent() const;
};

// Where in a pixel its position is taken.
enum class PositionLocation : uint32_t { Centre = 0, Centroid = 1, Sample = 2 };

// What the hardware can load into a pixel shader's vector registers, in the order in which it does.
enum class PixelValue : uint32_t {
    PerspectiveSample,
    PerspectiveCentre,
    PerspectiveCentroid,
    PullModel,
    LinearSample,
    LinearCentre,
    LinearCentroid,
    LineStipple,
    PositionX,
    PositionY,
    PositionZ,
    PositionW,
    FrontFace,
    Ancillary,  // The primitive type, the sample index and the render-target index.
    SampleCoverage,
    FixedPosition,
};

inline constexpr uint32_t kPixelValueCount = 16;

constexpr uint32_t DwordsOf(PixelValue value) {
    return value == PixelValue::PullModel ? 3 : value <= PixelValue::LinearCentroid ? 2 : 1;
}

inline constexpr uint32_t kBarycentricCount = 7;

// For the number of an operand of kind BarycentricCoord.
constexpr PixelValue BarycentricValue(uint32_t number) {
    using enum PixelValue;
    constexpr PixelValue kValues[] = {PerspectiveSample, PerspectiveCentre, PerspectiveCentroid,
                                      LinearSample,      LinearCentre,      LinearCentroid,
                                      PullModel};
    return kValues[number];
}

class PixelRegLayout final : public ShaderRegLayout {
public:
    explicit PixelRegLayout(ScCompiler& compiler);
    static constexpr bool Covers(ShaderStage stage) { return stage == ShaderStage::Pixel; }

    void Build(ScCompileOutput& out) override;

    bool Loads(PixelValue value) const { return (inputEnableMask_ >> static_cast<uint32_t>(value)) & 1; }
    void Load(PixelValue value) { inputEnableMask_ |= 1u << static_cast<uint32_t>(value); }
    // The first register of a value that is loaded, once all have been asked for.
    uint32_t RegisterOf(PixelValue value) const { return RegistersBelow(static_cast<uint32_t>(value)); }
    uint32_t LoadedRegisterCount() const { return RegistersBelow(kPixelValueCount); }
    ColourExportFormat DepthExportFormat() const;
    // The colour exports are numbered in the order of their targets; these give the target of each number.
    void NoteExportTarget(uint32_t exportNumber, uint32_t target);
    uint32_t TargetOfExport(uint32_t exportNumber) const;

    bool wholeQuadMode = false;  // Some instruction reads the other pixels of its quad.
    bool runsPerSample = false;
    PositionLocation positionLocation = PositionLocation::Centre;
    int32_t maxInputIndex = -1;  // Of the interpolated inputs.
    int32_t fogInput = -1;
    bool generatesPrimitiveCoord = false;  // As one more input after them.

    uint32_t colourTargetMask = 0;  // Bit t is set when target t is written.
    // What it exports beside colours, whether it kills and whether it writes memory.
    DepthControlState depthControl;
    ScColourPatches colourPatches;
    ScColourPatches secondColourPatches;

private:
    uint32_t RegistersBelow(uint32_t valueIndex) const;
    ColourExportFormat TargetFormat(uint32_t target) const;
    uint32_t ColourChannelMask() const;
    // Patches of each export number are kept by its number; PatchCode takes them so, and the output by target.
    void PatchCode(const ScColourPatches& patches);
    ScColourPatches ByTarget(const ScColourPatches& patches) const;

    uint32_t inputEnableMask_ = 0;
    std::array<uint32_t, kColourTargetCount> exportTargets_{};
};

class ComputeRegLayout final : public ShaderRegLayout {
public:
    explicit ComputeRegLayout(ScCompiler& compiler) : ShaderRegLayout(compiler) {}
    static constexpr bool Covers(ShaderStage stage) { return stage == ShaderStage::Compute; }

    void Build(ScCompileOutput& out) override;
    uint32_t ThreadsPerGroup() const override {
        return groupSize[0] * std::max(groupSize[1], 1u) * std::max(groupSize[2], 1u);
    }

    std::array<uint32_t, 3> groupSize{};  // An x of 0 is not known until run time; another 0 stands for 1.
    std::array<bool, 3> loadsGroupId{};
    uint32_t lastThreadIdComponent = 0;
    uint32_t gdsBytes = 0;
};

class HullRegLayout final : public ShaderRegLayout {
public:
    explicit HullRegLayout(ScCompiler& compiler) : ShaderRegLayout(compiler) {}
    static constexpr bool Covers(ShaderStage stage) { return stage == ShaderStage::Hull; }

    void Build(ScCompileOutput& out) override;
    uint32_t ThreadsPerGroup() const override { return 0; }

    ScPatchShape patch;
};

}  // namespace yub::sc
