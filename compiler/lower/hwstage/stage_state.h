#pragma once

#include <array>
#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/include/client_hw_info.h"

// What the lowerings of one shader share. An instruction is null until something has needed it.

namespace yub::sc {

class McInst;
class McOperand;
class ScInst;

// What the hardware loads into registers before the shader starts. The scalar ones get their numbers at the end.
struct SystemInputs {
    McInst* scratchOffset = nullptr;
    McInst* activeMask = nullptr;    // Becomes EXEC.
    McInst* entryPointer = nullptr;  // The first scalar register, whatever it holds.
    McInst* waveId = nullptr;        // Of a vertex or pixel shader, for ordered counts.
    McInst* groupInfo = nullptr;     // Of a compute or hull shader: the wave's place in its group.

    // Compute shaders.
    McInst* groupId = nullptr;
    McInst* threadId = nullptr;

    // Tessellation.
    McInst* offchipOffset = nullptr;
    McInst* tessFactorOffset = nullptr;
    McInst* packedHullIds = nullptr;  // The patch and the output control point.
    // Of a hull or domain shader whose patches may leave the chip: the first scalar registers once more, beside the
    // entry pointer. Nothing keeps it, and nothing reads it: the first removal of dead code takes it out again.
    McInst* offchipEntryInput = nullptr;

    // The rings around a geometry shader.
    McInst* inputRingOffset = nullptr;  // Where the stage before it writes.
    McInst* outputRingOffset = nullptr;
    McInst* geometryWaveM0 = nullptr;  // A move of the wave's id into m0, for its messages.

    // The stream-out configuration, which also tells a domain shader whether its patch has left the chip.
    McInst* waveConfig = nullptr;
    McInst* streamOutIndex = nullptr;
    McInst* streamOutLanes = nullptr;                               // A compare: the lanes whose vertices fit.
    std::array<McInst*, kStreamOutBufferCount> streamOutOffsets{};  // Shifts that give them in bytes.

    // Pixel shaders.
    McInst* primitiveMaskM0 = nullptr;      // A move of the primitive mask into m0, for interpolation.
    std::array<McInst*, 16> pixelValues{};  // By PixelValue.
    McInst* positionChannels = nullptr;     // The one declaration of the position's channels that are loaded.
    // All ones when the wave's pixels are wholly covered, so that the centre stands in for the centroid: the lanes in
    // which EmitLaneSelectPair takes its first value.
    McOperand* laneSelectCondition = nullptr;
};

// Values that are made once.
struct SharedValues {
    McInst* undefined = nullptr;
    McInst* ldsLimitM0 = nullptr;  // A move of the LDS size into m0.
    McInst* gdsCounterRange = nullptr;
    McInst* gdsRange = nullptr;
    McInst* newPrimitiveMask = nullptr;
};

// The descriptors that are loaded once.
struct DescriptorCache {
    uint32_t constantBufferLoads = 0;
    // Of the constant buffers of the float constants and of the loop constants, when the shader reads them as a file.
    McInst* constantFile = nullptr;
    McInst* loopConstantFile = nullptr;
    McInst* scratch = nullptr;
    McInst* offchipBuffer = nullptr;
    McInst* loopConstants = nullptr;
    std::array<McInst*, kStreamOutBufferCount> streamOut{};
};

// For parameters that pass from the vertex stage to the pixel stage through memory.
struct MemoryParameters {
    static constexpr uint32_t kVertexCount = 3;

    // What the current block does with one input.
    struct Slot {
        uint32_t componentsRead = 0;
        std::array<std::array<McInst*, 4>, kVertexCount> loads{};  // By vertex and component.
    };

    explicit MemoryParameters(Arena& arena) : slots(arena) {}

    uint32_t slotCount = 0;  // Of the stage's interface.
    McInst* vertexAddress = nullptr;

    McInst* addressAttribute = nullptr;  // The one attribute that there is: where each vertex has its parameters.
    std::array<McInst*, kVertexCount> vertexFetches{};
    ArenaVector<Slot> slots;  // Emptied at the start of each block.
};

struct OutputState {
    bool positionExported = false;
    bool geometryDoneSent = false;
    // Where each stream begins in a thread's part of a ring in LDS, in bytes.
    std::array<uint32_t, kStreamCount> streamOffsets{};
};

}  // namespace yub::sc
