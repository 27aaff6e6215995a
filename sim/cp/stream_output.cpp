/*
 * Tracks how full the four stream-output buffers are and runs the waves that write a draw's
 * primitives into them. A draw is first flattened to a list of vertices, primitive after
 * primitive; `Reserve` then decides how many primitives fit and advances the offsets, and one
 * shared loop runs waves over just those vertices. Draws without a geometry stage take their
 * vertices from the indices, while geometry output takes places in the ring for the copy program.
 * The offsets last from draw to draw, so the order of reservations and buffer updates decides
 * where the data lands.
 */
#include "sim/cp/stream_output.h"

#include <algorithm>

#include "compiler/include/hw/program_words.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "sim/cp/stream_addresses.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/wave_launch.h"

namespace yub::sim {
namespace {

using namespace packets;

// Of the buffer-update packet's control word.
constexpr auto kUpdateOperation = packets::kStreamOutOperation;
constexpr auto kUpdateInBytes = packets::kStreamOutSizeInBytes;
constexpr auto kUpdateBuffer = packets::kStreamOutBuffer;
using UpdateOperation = packets::StreamOutUpdate;

// The waves that write the first `vertices` vertices of the primitives that took `room`, a wave at a time.
void RunWritingWaves(const GraphicsStage& stage, uint32_t stream, uint64_t vertices, const StreamOutput::Room& room,
                     const StreamVertexLoader& load, const GeometryStages::WaveRunner& runWave) {
    // If a wave has 64 lanes, 150 vertices take three waves, starting at 0, 64 and 128, the last
    // with 22 lanes enabled. With no vertices, no wave runs.
    for (uint64_t first = 0; first < vertices; first += kWaveLanes) {
        const auto lanes = static_cast<uint32_t>(std::min<uint64_t>(kWaveLanes, vertices - first));
        WaveStart start;
        start.exec = LowMask<uint64_t>(lanes);
        // The offsets are the same for all waves of a reservation and only the index grows, so
        // they must be the ones from before `Reserve` advanced them.
        const SystemScalars system{.streamOutConfig = kWaveConfigLanes(lanes) | kWaveConfigStream(stream),
                                   .streamOutIndex = static_cast<uint32_t>(first),
                                   .streamOutOffsets = room.offsets};
        start.sgprs = LaunchScalars(LaunchStage::Vertex, stage.programWord, stage.userData, system);
        load(start, static_cast<uint32_t>(first), lanes);
        runWave(stage.program, start, "a stream-output wave");
    }
}

// The vertices of one lane's primitives of a stream, by their number among the lane's vertices of the stream,
// primitive after primitive: its strips end where the shader cut them and at its last vertex.
std::vector<uint32_t> StripPrimitives(const EmittedStream& stream, GeometryOutputPrimitive type) {
    std::vector<uint32_t> vertices;
    uint32_t start = 0;
    for (uint32_t vertex = 0; vertex < stream.vertices; ++vertex) {
        // The last vertex closes its strip even without a cut. Five vertices of a line strip cut
        // after vertex 2 give 0, 1, 1, 2, 3, 4: no line joins 2 and 3. A strip too short for one
        // primitive adds nothing.
        if (vertex + 1 < stream.vertices && !stream.endsStrip[vertex]) {
            continue;
        }
        const uint32_t end = vertex + 1;
        switch (type) {
        case GeometryOutputPrimitive::Points:
            for (uint32_t v = start; v < end; ++v) {
                vertices.push_back(v);
            }
            break;
        case GeometryOutputPrimitive::LineStrip:
            for (uint32_t v = start; v + 2 <= end; ++v) {
                vertices.insert(vertices.end(), {v, v + 1});
            }
            break;
        case GeometryOutputPrimitive::TriangleStrip: {
            // `AssembleTriangles` returns positions within the strip it is given, so this table
            // leads them back to the lane's own vertex numbers. No restart index is needed, as the
            // strip has already been cut.
            std::vector<uint32_t> strip(end - start);
            for (uint32_t v = start; v < end; ++v) {
                strip[v - start] = v;
            }
            for (const auto& corners : AssembleTriangles(PrimitiveType::TriangleStrip, strip, std::nullopt)) {
                for (const uint32_t corner : corners) {
                    vertices.push_back(strip[corner]);
                }
            }
            break;
        }
        }
        start = end;
    }
    return vertices;
}

uint32_t VerticesOf(GeometryOutputPrimitive type) {
    switch (type) {
    case GeometryOutputPrimitive::Points: return 1;
    case GeometryOutputPrimitive::LineStrip: return 2;
    case GeometryOutputPrimitive::TriangleStrip: return 3;
    }
    // The type is cast from register bits, so a value outside the enumeration can get here.
    RaiseFault("a geometry stream of primitive type ", ToUnderlying(type));
}

}  // namespace

void StreamOutput::Update(std::span<const uint32_t> body, GpuMemory& memory) {
    const auto update = packets::ReadBody<packets::Opcode::StreamOutBuffer>(body);
    const uint32_t control = update.control;
    uint32_t& offset = offsets_[kUpdateBuffer.Get(control)];
    // Offsets are kept in dwords, and the unit converts only what passes through memory: with the
    // byte flag set, 256 in memory loads as 64, and 64 is stored as 256. An offset given in the
    // packet itself is taken unscaled.
    const uint32_t unit = kUpdateInBytes.Get(control) ? 4 : 1;
    switch (static_cast<UpdateOperation>(kUpdateOperation.Get(control))) {
    case UpdateOperation::FromPacket: offset = update.loadLowOrOffset; return;
    case UpdateOperation::Clear: offset = 0; return;
    case UpdateOperation::Load: {
        const uint64_t address = Address48(update.loadLowOrOffset, update.loadHigh);
        CheckAligned(address, 4);
        offset = memory.Read<uint32_t>(address) / unit;
        return;
    }
    case UpdateOperation::Store: {
        const uint64_t address = Address48(update.storeLow, update.storeHigh);
        CheckAligned(address, 4);
        memory.Write(address, offset * unit);
        return;
    }
    }
    RaiseFault("stream-output control ", kUpdateOperation.Get(control), " is not simulated");
}

uint32_t StreamOutput::Read(uint32_t reg) const {
    const auto found = registers_.find(reg);
    return found == registers_.end() ? 0 : found->second;
}

uint32_t StreamOutput::BuffersOf(uint32_t programWord, uint32_t stream) const {
    if (!sc::program_word::kStreams.Get(programWord)) {
        return 0;
    }
    // Each stream has four bits, one for each buffer: the word 0x0310 lets stream 1 write buffer 0
    // and stream 2 write buffers 0 and 1.
    return ExtractBits(Read(kStreamOutBufferEnables), 4 * stream, 4);
}

bool StreamOutput::Writes(uint32_t programWord) const {
    return sc::program_word::kStreams.Get(programWord) && Read(kStreamOutBufferEnables) != 0;
}

// The returned offsets are copied before they advance, so they mark where this reservation begins.
// At 3 vertices and a stride of 4 dwords a primitive takes 12, so a buffer of size 100 at offset
// 40 has room for 5 and moves on to 100. If another buffer of the stream has room for only 3, both
// take 3.
StreamOutput::Room StreamOutput::Reserve(uint32_t stream, uint64_t primitives, uint32_t vertices) {
    Room room{.primitives = primitives, .offsets = offsets_};
    const uint32_t buffers = ExtractBits(Read(kStreamOutBufferEnables), 4 * stream, 4);
    for (uint32_t buffer = 0; buffer < kBuffers; ++buffer) {
        const uint64_t dwords = uint64_t{vertices} * Read(kStreamOutStrides[buffer]);
        // A stride of zero takes no room, so it sets no limit; skipping it also avoids a division
        // by zero.
        if (TestBit(buffers, buffer) && dwords != 0) {
            const uint32_t size = Read(kStreamOutSizes[buffer]);
            // An offset at or past the size leaves no room; a plain subtraction would wrap to a
            // huge one.
            const uint32_t left = size > offsets_[buffer] ? size - offsets_[buffer] : 0;
            room.primitives = std::min<uint64_t>(room.primitives, left / dwords);
        }
    }
    // A separate loop, because a later buffer can still lower the number of primitives, and the
    // buffers must all advance by the same number. The cast drops nothing, since the advance is at
    // most the room that was left.
    for (uint32_t buffer = 0; buffer < kBuffers; ++buffer) {
        if (TestBit(buffers, buffer)) {
            offsets_[buffer] += static_cast<uint32_t>(room.primitives * vertices * Read(kStreamOutStrides[buffer]));
        }
    }
    counts_[stream][0] += primitives;
    counts_[stream][1] += room.primitives;
    return room;
}

uint32_t StreamOutput::DrawVertexCount() const {
    const uint32_t filled = Read(kDrawAutoFilledSize);
    const uint32_t offset = Read(kDrawAutoOffset);
    const uint32_t stride = Read(kDrawAutoStride);
    // A vertex that is only partly filled does not count: 105 filled, offset 4 and stride 12 give
    // 8. A zero stride, or an offset at or past the filled size, draws nothing.
    return stride == 0 || filled <= offset ? 0 : (filled - offset) / stride;
}

void WriteVertexStreamOutput(StreamOutput& output, const GraphicsStage& vertexStage, PrimitiveType type,
                             std::span<const uint32_t> indices, std::optional<uint32_t> restartIndex,
                             uint32_t instances, const std::array<uint32_t, 2>& stepRates,
                             const GeometryStages::WaveRunner& runWave) {
    // Returning here also leaves the primitive counts untouched, since only `Reserve` changes
    // them.
    if (output.BuffersOf(vertexStage.programWord, 0) == 0) {
        return;
    }
    if (type == PrimitiveType::LineListAdjacency || type == PrimitiveType::TriangleListAdjacency) {
        RaiseFault("stream output of primitive type ", ToUnderlying(type), " is not simulated");
    }
    const uint32_t perPrimitive = VerticesPerInputPrimitive(type);
    const std::vector<InputPrimitive> primitives = AssembleInputPrimitives(type, indices, restartIndex);
    const uint32_t inputComponents = sc::resource_word::kVertexInputComponents.Get(vertexStage.resourceWord);
    // Each instance makes its own reservation, so its primitives follow those of the instance
    // before. The assembled primitives are the same for all of them and are built once.
    for (uint32_t instance = 0; instance < instances; ++instance) {
        WritePrimitivesStreamOutput(
            output, vertexStage, primitives.size(), perPrimitive,
            [&](WaveStart& start, uint32_t first, uint32_t lanes) {
                std::vector<uint32_t> lanesVertex(kWaveLanes), lanesInstance(kWaveLanes, instance);
                for (uint32_t lane = 0; lane < lanes; ++lane) {
                    const uint32_t vertex = first + lane;
                    // With triangles, vertex 7 is corner 1 of primitive 2. The position found
                    // there still has to go through `indices` to give the vertex number. A vertex
                    // shared by several primitives is run again for each, as each primitive is
                    // written whole.
                    lanesVertex[lane] = indices[primitives[vertex / perPrimitive].positions[vertex % perPrimitive]];
                }
                LoadVertexInputs(start, inputComponents, lanesVertex, lanesInstance, stepRates);
            },
            runWave);
    }
}

void WritePrimitivesStreamOutput(StreamOutput& output, const GraphicsStage& stage, uint64_t primitives,
                                 uint32_t perPrimitive, const StreamVertexLoader& load,
                                 const GeometryStages::WaveRunner& runWave) {
    const StreamOutput::Room room = output.Reserve(0, primitives, perPrimitive);
    RunWritingWaves(stage, 0, room.primitives * perPrimitive, room, load, runWave);
}

void WriteGeometryStreamOutput(StreamOutput& output, const std::map<uint32_t, uint32_t>& registers,
                               const GraphicsStage& copyStage, std::span<const std::array<EmittedStream, 4>> lanes,
                               const GeometryStages::WaveRunner& runWave) {
    // Unlike `StreamOutput::Read`, which takes an unwritten register as zero, this faults, as the
    // layout of the ring cannot be assumed.
    auto read = [&](uint32_t reg) {
        const auto found = registers.find(reg);
        if (found == registers.end()) {
            RaiseFault("register ", Hex{reg}, " is read by a draw before it is written");
        }
        return found->second;
    };
    for (uint32_t stream = 0; stream < StreamOutput::kStreams; ++stream) {
        if (output.BuffersOf(copyStage.programWord, stream) == 0) {
            continue;
        }
        const auto type = static_cast<GeometryOutputPrimitive>(StreamPrimitive(read(kGeometryOutputPrimitive), stream));
        const uint32_t perPrimitive = VerticesOf(type);
        // Where the copy program reads each vertex, primitive after primitive.
        const uint32_t streamBase = stream == 0 ? 0 : read(kGeometryStreamOffsets + stream - 1) * kWaveLanes;
        std::vector<uint32_t> places;
        for (uint32_t lane = 0; lane < lanes.size(); ++lane) {
            for (const uint32_t vertex : StripPrimitives(lanes[lane][stream], type)) {
                places.push_back(streamBase + CopyVertexOffset(vertex, lane));
            }
        }
        // The division is exact, since `StripPrimitives` returns only whole primitives. Primitives
        // that do not fit are cut from the end, so the later lanes lose theirs first.
        const StreamOutput::Room room = output.Reserve(stream, places.size() / perPrimitive, perPrimitive);
        RunWritingWaves(
            copyStage, stream, room.primitives * perPrimitive, room,
            [&](WaveStart& start, uint32_t first, uint32_t count) {
                // Stays within `places`, because the waves cover only vertices of reserved
                // primitives, which are never more than were listed. Lanes from `count` on are
                // left as they were, and the wave's `exec` mask keeps them off.
                std::copy_n(places.begin() + first, count, start.vgprs[kVertexIndexRegister].begin());
            },
            runWave);
    }
}

}  // namespace yub::sim
