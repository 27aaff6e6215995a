#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>

#include "driver/hwl/packets/command_packets.h"
#include "sim/cp/geometry_stages.h"
#include "sim/gpu/geometry_waves.h"
#include "sim/gpu/gpu_memory.h"

// Stream output: the offsets of the four buffers, which the buffer-update packet sets, loads and stores, and the
// room that a draw's primitives take in them. The programs write the vertices themselves: the pipe runs the waves of
// the vertex stage over the vertices of the primitives that fit, primitive after primitive, with the lanes that may
// write, the index of the first vertex and the buffers' offsets among their system inputs; the buffers' descriptors
// add each lane's number to the index. A stream writes a primitive only when every buffer that it writes has room
// for the whole primitive, and from the first that does not fit it writes no more; the primitives that needed room
// are counted all the same.

namespace yub::sim {

class StreamOutput {
public:
    static constexpr uint32_t kBuffers = 4;
    static constexpr uint32_t kStreams = 4;
    // By stream: the primitives that needed room, then those written.
    using Counts = std::array<std::array<uint64_t, 2>, kStreams>;

    // The room that a draw's primitives took: those that fit, and the offsets at which they begin, in dwords.
    struct Room {
        uint64_t primitives = 0;
        std::array<uint32_t, kBuffers> offsets{};
    };

    StreamOutput(const std::map<uint32_t, uint32_t>& registers, Counts& counts)
        : registers_(registers), counts_(counts) {}

    // The buffer-update packet: its control word's low bits set the offset of the buffer that bits 8-9 name from the
    // packet, clear it, load it from memory or store it there. The memory holds bytes when bit 7 is set, else dwords.
    void Update(std::span<const uint32_t> body, GpuMemory& memory);

    // The buffers that the stream writes, as a mask; none when the program that the vertex stage runs writes none.
    uint32_t BuffersOf(uint32_t programWord, uint32_t stream) const;
    // Whether the program writes any stream.
    bool Writes(uint32_t programWord) const;
    // Counts the primitives of `vertices` vertices each, and takes the room of those that fit.
    Room Reserve(uint32_t stream, uint64_t primitives, uint32_t vertices);

    // The vertices of a draw from stream output: the filled size less the offset, over the stride.
    uint32_t DrawVertexCount() const;

    uint32_t Offset(uint32_t buffer) const { return offsets_[buffer]; }

private:
    // Zero for a register never written, as after a reset.
    uint32_t Read(uint32_t reg) const;

    const std::map<uint32_t, uint32_t>& registers_;
    Counts& counts_;
    std::array<uint32_t, kBuffers> offsets_{};
};

// Fills the lanes of a stream-output wave with the vertices from `first` on, primitive after primitive.
using StreamVertexLoader = std::function<void(WaveStart&, uint32_t first, uint32_t lanes)>;

// Writes `primitives` primitives of `perPrimitive` vertices each to stream 0 through the waves of `stage`, the
// program of the last stage before the rasteriser, as far as they fit.
void WritePrimitivesStreamOutput(StreamOutput& output, const GraphicsStage& stage, uint64_t primitives,
                                 uint32_t perPrimitive, const StreamVertexLoader& load,
                                 const GeometryStages::WaveRunner& runWave);

// Writes the primitives of a draw without a geometry stage, for each instance, from the vertices at `indices`; the
// vertex waves take their instance divided by `stepRates` as the draw's do.
void WriteVertexStreamOutput(StreamOutput& output, const GraphicsStage& vertexStage, packets::PrimitiveType type,
                             std::span<const uint32_t> indices, std::optional<uint32_t> restartIndex,
                             uint32_t instances, const std::array<uint32_t, 2>& stepRates,
                             const GeometryStages::WaveRunner& runWave);

// Writes the primitives of each stream that the lanes of a geometry wave emitted, lane after lane, through the copy
// program, which reads them from the geometry ring.
void WriteGeometryStreamOutput(StreamOutput& output, const std::map<uint32_t, uint32_t>& registers,
                               const GraphicsStage& copyStage, std::span<const std::array<EmittedStream, 4>> lanes,
                               const GeometryStages::WaveRunner& runWave);

}  // namespace yub::sim
