#pragma once

// What a compile tells about the interface of each stage. Members called "word" are values of hardware registers.

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/client_hw_info.h"

namespace yub::sc {

// A table that lives inside an output record.
template <typename Row, uint32_t Capacity>
struct ScTable {
    uint32_t count = 0;
    std::array<Row, Capacity> rows{};

    std::span<Row> Rows() { return {rows.data(), count}; }
    std::span<const Row> Rows() const { return {rows.data(), count}; }
    bool Full() const { return count == Capacity; }
    // False when the table is full.
    bool Append(const Row& row) {
        if (Full()) {
            return false;
        }
        rows[count++] = row;
        return true;
    }
};

constexpr uint32_t kMaxInterfaceRows = 32;

// What an input or output carries; an output feeds the input of the same usage and index.
enum class InterfaceUsage : uint8_t {
    Position = 0,
    PointSize = 1,
    Colour = 2,
    BackColour = 3,
    Fog = 4,
    SampleCoverage = 5,
    Generic = 6,
    ClipDistance = 7,
    CullDistance = 8,
    PrimitiveId = 9,
    IsFrontFace = 12,
    RenderTargetArrayIndex = 17,
    ViewportArrayIndex = 18,
    SampleIndex = 20,
    PrimitiveCoordinate = 25,
    // Of the VLIW targets' pixel inputs: the face as a float whose sign tells the front from the back, the point and
    // line flags of the primitive, and the pixel's address.
    Face = 26,
    PrimitiveType = 27,
    PixelAddress = 28,
};

struct ScVertexInput {
    InterfaceUsage usage{};
    uint8_t usageIndex = 0;
    uint8_t componentMask = 0;
    uint8_t inputRegister = 0;
    uint8_t lastComponent = 0;
};

struct ScOutputSlot {
    InterfaceUsage usage{};
    uint8_t usageIndex = 0;
    uint8_t outputRegister = 0;
    bool halfPrecision = false;
    // The upper halves of the register carry a second output, of index `packedUsageIndex`.
    bool packed = false;
    uint8_t packedUsageIndex = 0;
    // Its place when parameters go through memory.
    uint8_t memorySlot = 0;
};

struct ScPixelInput {
    InterfaceUsage usage{};
    uint8_t usageIndex = 0;
    uint8_t componentMask = 0;
    uint8_t inputRegister = 0;
    // Which of the hardware's four constants stands in when no stage writes the input.
    uint8_t defaultValue = 0;
    bool flatShaded = false;
    bool linear = false;
    bool halfPrecision = false;
    bool packed = false;
    uint8_t packedUsageIndex = 0;
    uint8_t memorySlot = 0;
};

// The components that a shader touches of one register of one vertex or control point.
struct ScElementUse {
    uint8_t point = 0;
    uint8_t registerIndex = 0;
    uint8_t componentMask = 0;
};

template <uint32_t Capacity>
struct ScElementUsage : ScTable<ScElementUse, Capacity> {
    // Some access is indexed, so that any element may be touched.
    bool dynamic = false;
};

using ScPointUsage = ScElementUsage<kMaxInterfaceRows * kMaxInterfaceRows>;

// Of vertex and domain shaders, and of a geometry shader's copy shader.
struct ScVertexOutput {
    // Before the compile the client may give each input index a usage and usage index here.
    ScTable<ScVertexInput, kMaxInterfaceRows> inputs;
    // Sorted by usage and index.
    ScTable<ScOutputSlot, kMaxInterfaceRows> outputs;
    // The number of outputs, or of memory slots when parameters go through memory.
    uint32_t outputSlotCount = 0;
    uint32_t clipControlWord = 0;
    uint32_t outputConfigWord = 0;
    uint32_t positionFormatWord = 0;
    uint32_t streamOutConfigWord = 0;
    // How many input registers the hardware loads after the first (0 to 3).
    uint32_t inputComponentCount = 0;
    // Dwords per vertex in the ring to the geometry stage, and in that ring when it is on chip.
    uint32_t ringItemSize = 0;
    uint32_t onChipRingStride = 0;
    // Bytes per vertex in the local data share before a hull shader.
    uint32_t localStride = 0;
    bool exportsPrimitiveId = false;
};

struct ScDomainOutput {
    // Only the register index counts here.
    ScElementUsage<kMaxInterfaceRows> patchUsage;
    ScPointUsage pointUsage;
};

enum class TessDomain : uint32_t { Isoline = 0, Triangle = 1, Quad = 2 };

// The patches that a hull shader reads and writes.
struct ScPatchShape {
    uint32_t inputPointCount = 0;
    // The control points whose outputs are stored, and the bytes of each: 0 when the inputs pass through.
    uint32_t storedPointCount = 0;
    uint32_t outputStride = 0;
    // In registers.
    uint32_t patchConstantCount = 0;
    uint32_t outputPointCount = 0;
    TessDomain domain = TessDomain::Triangle;
    uint32_t partitioning = 0;
    uint32_t outputTopology = 0;
    float maxTessFactor = 0;
    // The patch constant that is 0 for a patch that is culled.
    uint32_t cullFactorRegister = 0;
};

struct ScHullOutput : ScPatchShape {
    // Per patch.
    uint32_t tessFactorBytes = 0;
    ScPointUsage inputUsage;
    ScPointUsage outputUsage;
};

// The forms of one colour export for every format, so that the client can change the format without compiling again.
struct ColourExportPatch {
    static constexpr uint32_t kMaxVariantWords = 6;

    // Where in the code a variant goes, in words; -1 when there is none.
    int32_t codeWord = -1;
    std::array<std::array<uint32_t, kMaxVariantWords>, kColourExportFormatCount> variants{};
};

struct ScColourPatches {
    uint32_t variantWords = 0;
    std::array<ColourExportPatch, kColourTargetCount> targets{};
};

struct ScPixelOutput {
    // Sorted by usage and index.
    ScTable<ScPixelInput, kMaxInterfaceRows> inputs;
    // The barycentrics and system values that the hardware loads: both the input-enable and the input-address word.
    uint32_t inputEnableWord = 0;
    uint32_t inputControlWord = 0;
    uint32_t barycentricControlWord = 0;
    uint32_t depthExportFormatWord = 0;
    uint32_t depthControlWord = 0;
    // Four bits for each colour target: the channels that are exported to it.
    uint32_t colourChannelMask = 0;
    bool runsPerSample = false;
    // An export can be patched in two places: where its values are packed, and, when that lies elsewhere, where they
    // are sent.
    ScColourPatches colourPatches;
    ScColourPatches secondColourPatches;
};

struct ScComputeOutput {
    std::array<uint32_t, 3> groupSize{};
    uint32_t gdsBytes = 0;
};

}  // namespace yub::sc
