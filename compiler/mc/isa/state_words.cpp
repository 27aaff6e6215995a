/*
 * Turns what a compile has found out about a shader into 32-bit register words, one function to a
 * word. The functions keep no state: each reads its arguments, shifts every value into its bit
 * field and ORs the fields together. The program words of all stages start from PackResources and
 * add their own fields. The depth control word takes its ordering from ChooseDepthOrder, and the
 * format words give each vector or target four bits.
 */
#include "compiler/mc/isa/state_words.h"

#include <algorithm>

#include "compiler/include/hw/program_words.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using namespace program_word;

constexpr uint32_t kFormatBits = 4;

uint32_t PackResources(ProgramResources resources) {
    return kScratch(resources.usesScratch) | kUserSgprs(resources.userSgprs);
}

enum class DepthOrder : uint32_t { Late = 0, EarlyThenLate = 1, EarlyThenReZ = 3 };

// The order of the tests sets the priority. Forced early depth wins over memory writes, and memory
// writes win over allowReZ, so a shader with both writesMemory and allowReZ gets Late, 0.
DepthOrder ChooseDepthOrder(const DepthControlState& state) {
    if (state.forcesEarlyDepth) {
        return DepthOrder::EarlyThenLate;
    }
    if (state.writesMemory) {
        return DepthOrder::Late;
    }
    return state.allowReZ ? DepthOrder::EarlyThenReZ : DepthOrder::EarlyThenLate;
}

}  // namespace

uint32_t PackVertexProgramWord(const VertexProgramState& state) {
    // The buffer mask counts only while streamOut is set, so a stale mask cannot leak into the
    // word. The streams flag is also set for per-stream outputs without stream-out.
    return PackResources(state.resources) | kOffchipTessellation(state.offchipTessellation) |
           kStreamOutBuffers(state.streamOut ? state.streamOutBufferMask : 0) |
           kStreams(state.streamOut || state.perStreamOutputs) | kVertexWaveOrder(state.stageFlag);
}

uint32_t PackGeometryProgramWord(ProgramResources resources) {
    return PackResources(resources);
}

uint32_t PackHullProgramWord(ProgramResources resources, bool offchipTessellation, bool loadsGroupInfo) {
    return PackResources(resources) | kOffchipTessellation(offchipTessellation) | kHullGroupInfo(loadsGroupInfo);
}

uint32_t PackPixelProgramWord(ProgramResources resources, bool stageFlag, uint32_t ldsUnits) {
    return PackResources(resources) | kPixelWaveOrder(stageFlag) | kPixelLdsUnits(ldsUnits);
}

uint32_t PackComputeProgramWord(const ComputeProgramState& state) {
    return PackResources(state.resources) | kGroupIdX(state.loadsGroupId[0]) | kGroupIdY(state.loadsGroupId[1]) |
           kGroupIdZ(state.loadsGroupId[2]) | kComputeGroupInfo(state.loadsGroupInfo) |
           kLastThreadId(state.lastThreadIdComponent) | kComputeLdsUnits(state.ldsUnits);
}

uint32_t PackClipControlWord(const VertexOutputState& outputs, bool copyShader) {
    using namespace clip_control_word;

    // A distance needs its slot in a vector whether it clips, culls or both, so the vectors follow
    // from the union of the masks. With clipMask 0x03 and cullMask 0x10 the union is 0x13, which
    // touches both groups of four.
    uint32_t distances = outputs.clipMask | outputs.cullMask;
    return kClip(outputs.clipMask) | kCull(outputs.cullMask) | kPointSize(outputs.pointSize && !copyShader) |
           kEdgeFlag(outputs.edgeFlag && !copyShader) | kRenderTargetIndex(outputs.renderTargetIndex) |
           kViewportIndex(outputs.viewportIndex) | kMiscVector(outputs.miscVector) |
           kMiscVectorAgain(outputs.miscVector) | kFirstDistanceVector(distances & 0x0F) |
           kSecondDistanceVector(distances & 0xF0);
}

uint32_t PackPositionFormatWord(uint32_t vectorCount) {
    constexpr uint32_t kFourComponentsEach = 0x4444;
    // Two vectors keep the low eight bits, 0x44, and none gives 0. Counts above four are clamped,
    // as the word has only four format fields here.
    return kFourComponentsEach & LowMask(kFormatBits * std::min(vectorCount, 4u));
}

uint32_t PackOutputConfigWord(uint32_t lastParam) {
    constexpr BitField<1, 5> kLastParam;
    return kLastParam(lastParam);
}

uint32_t PackStreamOutConfigWord(uint32_t enabledStreams, uint32_t rasterised, bool rasterisedIsMask) {
    using namespace stream_out_config_word;
    // Just one of the two fields for rasterised is filled, and bit 31 tells which. A mask of 0x5
    // gives 0x80000500 before the enabled streams are added.
    return kEnabledStreams(enabledStreams) |
           (rasterisedIsMask ? kRasterisedMask(rasterised) | kRasterisedByMask(true) : kRasterisedStream(rasterised));
}

uint32_t PackStreamSizesWord(const std::array<uint32_t, 4>& streamWords, bool streamsDiffer) {
    constexpr BitField<0, 6> kStream0;
    constexpr BitField<8, 6> kStream1;
    constexpr BitField<16, 6> kStream2;
    // This field follows directly on the third one, which ends at bit 21; the first three start on
    // byte boundaries.
    constexpr BitField<22, 6> kStream3;
    constexpr BitFlag<31> kStreamsDiffer;
    return kStream0(streamWords[0]) | kStream1(streamWords[1]) | kStream2(streamWords[2]) | kStream3(streamWords[3]) |
           kStreamsDiffer(streamsDiffer);
}

uint32_t PackGeometryInstanceWord(int32_t instanceCount) {
    constexpr BitFlag<0> kEnable;
    constexpr BitField<2, 7> kCount;
    // Zero and negative counts leave the whole word 0, with the enable bit clear. One instance
    // still enables it: a count of 1 gives 5, and 4 gives 17.
    return instanceCount < 1 ? 0 : kEnable(true) | kCount(instanceCount);
}

uint32_t PackInputControlWord(const PixelInputState& inputs) {
    using namespace input_control_word;
    // An appended input takes the number just past the existing ones, and the count grows by one
    // to cover it. With inputCount 3 and extraInput -1, the word holds count 4 and extra input 3.
    // Without an extra input its field is 0, whatever extraInput holds.
    bool appends = inputs.hasExtraInput && inputs.extraInput < 0;
    uint32_t extraInput = appends ? inputs.inputCount : inputs.extraInput;
    return kInputCount(inputs.inputCount + appends) | kGeneratesParam(inputs.generatesParam) |
           kExtraInput(inputs.hasExtraInput ? extraInput : 0);
}

uint32_t PackDepthControlWord(const DepthControlState& state) {
    using namespace depth_control_word;
    constexpr BitField<4, 2, DepthOrder> kOrder;
    constexpr BitFlag<9> kWritesMemoryLate;
    constexpr BitFlag<10> kWritesMemoryEarly;
    constexpr BitFlag<12> kEarlyDepth;

    // A memory write sets bit 9 or bit 10 depending on forcesEarlyDepth, never both, in step with
    // the order that ChooseDepthOrder picks. Coverage export has to set two bits, 8 and 11. The
    // conservative promise is dropped unless the shader exports a depth for it to describe.
    return kDepthExport(state.exportsDepth) | kStencilValueExport(state.exportsStencilValue) |
           kStencilOpExport(state.exportsStencilOp) | kOrder(ChooseDepthOrder(state)) | kKill(state.kills) |
           kCoverageExport(state.exportsCoverage) | kCoverageExportAgain(state.exportsCoverage) |
           kWritesMemoryLate(state.writesMemory && !state.forcesEarlyDepth) |
           kWritesMemoryEarly(state.writesMemory && state.forcesEarlyDepth) | kEarlyDepth(state.forcesEarlyDepth) |
           kConservative(state.exportsDepth ? state.conservativeDepth : ConservativeDepth::None);
}

uint32_t PackDepthExportFormatWord(uint32_t format) {
    return format & LowMask(kFormatBits);
}

uint32_t PackColourExportFormatWord(const std::array<uint32_t, 8>& formats) {
    uint32_t word = 0;
    for (uint32_t target = 0; target < formats.size(); ++target) {
        // Target 0 sits in the lowest four bits, so format 9 on target 2 adds 0x900. Masking first
        // keeps an oversized format out of the next target's field; eight targets fill the word
        // exactly.
        word |= (formats[target] & LowMask(kFormatBits)) << (kFormatBits * target);
    }
    return word;
}

}  // namespace yub::sc
