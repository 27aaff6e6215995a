#pragma once

#include <array>
#include <cstdint>

#include "support/bits.h"

// The values of the shader-stage state registers that a compile hands to the driver. They are laid out alike on all
// generations.

namespace yub::sc {

// What every stage's program word begins with.
struct ProgramResources {
    bool usesScratch = false;
    uint32_t userSgprs = 0;
};

struct VertexProgramState {
    ProgramResources resources;
    bool stageFlag = false;  // Set by the stage's lowering.
    bool perStreamOutputs = false;
    bool streamOut = false;
    uint32_t streamOutBufferMask = 0;
    bool offchipTessellation = false;
};

struct ComputeProgramState {
    ProgramResources resources;
    std::array<bool, 3> loadsGroupId{};
    bool loadsGroupInfo = false;
    uint32_t lastThreadIdComponent = 0;
    uint32_t ldsUnits = 0;
};

uint32_t PackVertexProgramWord(const VertexProgramState& state);
uint32_t PackGeometryProgramWord(ProgramResources resources);
uint32_t PackHullProgramWord(ProgramResources resources, bool offchipTessellation, bool loadsGroupInfo);
uint32_t PackPixelProgramWord(ProgramResources resources, bool stageFlag, uint32_t ldsUnits);
uint32_t PackComputeProgramWord(const ComputeProgramState& state);

// The system values that the last stage before the rasteriser exports beside the position.
struct VertexOutputState {
    uint32_t clipMask = 0;
    uint32_t cullMask = 0;
    bool pointSize = false;
    bool edgeFlag = false;
    bool renderTargetIndex = false;
    bool viewportIndex = false;
    bool miscVector = false;  // A second position vector carries those four.
};

// A copy shader reports neither point size nor edge flag.
uint32_t PackClipControlWord(const VertexOutputState& outputs, bool copyShader);
uint32_t PackPositionFormatWord(uint32_t vectorCount);
uint32_t PackOutputConfigWord(uint32_t lastParam);

// `rasterised` is a stream's number, or a mask of streams when `rasterisedIsMask`.
uint32_t PackStreamOutConfigWord(uint32_t enabledStreams, uint32_t rasterised, bool rasterisedIsMask);
uint32_t PackStreamSizesWord(const std::array<uint32_t, 4>& streamWords, bool streamsDiffer);

// The fields of the stream-output configuration word: the streams that are written, and the stream that is rasterised
// (kStreamCount for none) or, with kRasterisedByMask, the mask of those that are.
namespace stream_out_config_word {
inline constexpr BitField<0, 4> kEnabledStreams;
inline constexpr BitField<4, 3> kRasterisedStream;
inline constexpr BitField<8, 4> kRasterisedMask;
inline constexpr BitFlag<31> kRasterisedByMask;
}  // namespace stream_out_config_word

// Of the clip control word: whether the vertices carry their point size, in x of the second position vector.
namespace clip_control_word {
// One bit for each of the eight distances: whether it clips, and whether it culls.
inline constexpr BitField<0, 8> kClip;
inline constexpr BitField<8, 8> kCull;
inline constexpr BitFlag<16> kPointSize;
inline constexpr BitFlag<17> kEdgeFlag;
inline constexpr BitFlag<18> kRenderTargetIndex;
inline constexpr BitFlag<19> kViewportIndex;
// A second position vector carries the point size, the edge flag and the two indices; the distances follow it, four
// to a vector.
inline constexpr BitFlag<21> kMiscVector;
inline constexpr BitFlag<22> kFirstDistanceVector;
inline constexpr BitFlag<23> kSecondDistanceVector;
inline constexpr BitFlag<24> kMiscVectorAgain;
}  // namespace clip_control_word
uint32_t PackGeometryInstanceWord(int32_t instanceCount);

// The fields of the pixel stage's input control word.
namespace input_control_word {
inline constexpr BitField<0, 6> kInputCount;
inline constexpr BitFlag<6> kGeneratesParam;
inline constexpr BitField<7, 7> kExtraInput;
}  // namespace input_control_word

struct PixelInputState {
    uint32_t inputCount = 0;
    bool generatesParam = false;
    // Whether an input is set aside, and which; a negative number takes a new one after the others.
    bool hasExtraInput = false;
    int32_t extraInput = -1;
};

// What a pixel shader promises about the depth that it writes, compared with the one it is given.
enum class ConservativeDepth : uint32_t { None, LessEqual, GreaterEqual };

struct DepthControlState {
    bool exportsDepth = false;
    bool exportsStencilValue = false;
    bool exportsStencilOp = false;
    bool exportsCoverage = false;
    bool kills = false;
    bool forcesEarlyDepth = false;
    bool writesMemory = false;
    ConservativeDepth conservativeDepth = ConservativeDepth::None;
    bool allowReZ = false;
};

// Some fields of the pixel stage's depth control word: what the shader exports to the depth target, and which way an
// exported depth may differ from the rasterised one.
namespace depth_control_word {
inline constexpr BitFlag<0> kDepthExport;
inline constexpr BitFlag<1> kStencilValueExport;
inline constexpr BitFlag<2> kStencilOpExport;
inline constexpr BitFlag<6> kKill;
inline constexpr BitFlag<8> kCoverageExport;
inline constexpr BitFlag<11> kCoverageExportAgain;
inline constexpr BitField<13, 2, ConservativeDepth> kConservative;
}  // namespace depth_control_word

uint32_t PackInputControlWord(const PixelInputState& inputs);
uint32_t PackDepthControlWord(const DepthControlState& state);
uint32_t PackDepthExportFormatWord(uint32_t format);
uint32_t PackColourExportFormatWord(const std::array<uint32_t, 8>& formats);

}  // namespace yub::sc
