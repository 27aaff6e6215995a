#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "compiler/include/client_hw_info.h"
#include "sim/gpu/wave_io.h"

// What the hardware gives a geometry wave and makes of its messages, and where the rings between the geometry stages
// keep a vertex's components.

namespace yub::sim {

// A geometry wave takes one primitive a lane. Its first vector registers hold the offsets of the primitive's vertices
// in the ring that the export stage wrote, in dwords, with the primitive's id after the second and the instance of the
// geometry shader last.
inline constexpr uint32_t kMaxGeometryInputVertices = 6;
inline constexpr std::array<uint32_t, kMaxGeometryInputVertices> kGeometryVertexOffsetRegisters{0, 1, 3, 4, 5, 6};
inline constexpr uint32_t kGeometryPrimitiveIdRegister = 2;
inline constexpr uint32_t kGeometryInstanceRegister = 7;

// The export ring: a wave of the export stage that starts at a ring offset writes component c of output register r of
// its lane's vertex kRingComponentBytes * (4 r + c) + 4 lane bytes past it, so that a wave's vertices take
// kRingComponentBytes bytes for each dword of a vertex.
inline constexpr uint32_t kRingComponentBytes = 4 * kWaveLanes;

// The dword offset by which a geometry wave reads the vertex of lane `lane` of the export wave at `ringOffset` bytes.
constexpr uint32_t ExportRingVertexOffset(uint32_t ringOffset, uint32_t lane) {
    return ringOffset / 4 + lane;
}

// The geometry ring: component c of output register r of emitted vertex v of a lane lies at dword
// (v + maxVertices * (4 r + c)) * kWaveLanes + lane of the stream's part of the ring. The copy program reads the
// vertex at the offset that the hardware gives it in dwords.
constexpr uint32_t CopyVertexOffset(uint32_t vertex, uint32_t lane) {
    return vertex * kWaveLanes + lane;
}

// One lane's vertices of a stream, and where its strips end.
struct EmittedStream {
    uint32_t vertices = 0;
    std::vector<bool> endsStrip;  // By vertex.
};

using WaveStreams = std::array<std::array<EmittedStream, sc::kStreamCount>, kWaveLanes>;

// What the emit and cut messages of a geometry wave make: like the hardware, it drops the emits past the shader's
// maximum of `maxVertices` for each lane; the last vertex of a lane need not be marked. A message to a stream past the
// last faults.
WaveStreams StreamsOfMessages(std::span<const Message> messages, uint32_t maxVertices);

}  // namespace yub::sim
