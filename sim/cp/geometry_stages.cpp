// The geometry stage of the simulated GPU. The vertices that a batch of up to a wave of primitives takes are shaded on
// the export stage, a wave at a time, each wave at its own offset in the export ring; a geometry wave then runs each
// instance of the geometry shader over the batch, one primitive a lane, and writes the vertices that it emits into the
// geometry ring; its messages say how many each lane emitted to each stream and where the strips end. For each stream
// that the stream-output configuration rasterises, the copy program reads the stream's vertices back from its part of
// the ring and exports them like a vertex shader, and the points or strips of each lane become the points, lines or
// triangles that the rasteriser takes.

#include "sim/cp/geometry_stages.h"

#include <algorithm>
#include <bit>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/state_words.h"
#include "sim/cp/primitive_assembly.h"
#include "sim/cp/stream_output.h"
#include "sim/gpu/geometry_waves.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/wave_launch.h"

namespace yub::sim {

using namespace packets;

// Drives a draw's vertices through three kinds of wave, all run by a caller-supplied runner, and
// hands back clip primitives. Run assembles primitives from the indices and passes them to
// RunPrimitives, which for each batch calls ShadeIntoExportRing once and RunGeometryWave once per
// geometry instance; that in turn calls CopyStream and AssembleStream for each rasterised stream.
// Vertices are known between these steps by their position in the index list, not by index value,
// and a map from position to ring offset joins the export waves to the geometry waves. The wave
// count and the counts of shaded primitives carry on from one run to the next on the same object,
// and WriteStreamOutput has to come before a run whose primitives it is to receive.
uint32_t StreamPrimitive(uint32_t word, uint32_t stream) {
    switch (stream) {
    case 0: return kFirstStreamPrimitive.Get(word);
    case 1: return kSecondStreamPrimitive.Get(word);
    case 2: return kThirdStreamPrimitive.Get(word);
    default: return kFourthStreamPrimitive.Get(word);
    }
}

// The address and the two program words must have been written, or the draw faults; the high
// address byte and the user data fall back to 0. Each pair sits in consecutive registers: low then
// high address, resource word then program word.
GraphicsStage ReadGraphicsStage(const std::map<uint32_t, uint32_t>& registers, const StageRegisters& stage) {
    auto read = [&](uint32_t reg) {
        const auto found = registers.find(reg);
        if (found == registers.end()) {
            RaiseFault("register ", Hex{reg}, " is read by a draw before it is written");
        }
        return found->second;
    };
    GraphicsStage result;
    const uint32_t low = read(stage.programAddress);
    // Chips whose addresses have 40 bits have no register for the high byte.
    const auto found = registers.find(stage.programAddress + 1);
    const uint32_t high = found == registers.end() ? 0 : found->second;
    if (high > 0xFF) {
        RaiseFault("the program address word ", Hex{high}, " of the stage at ", Hex{stage.programAddress});
    }
    result.resourceWord = read(stage.programWords);
    result.programWord = read(stage.programWords + 1);
    // The low register holds the address without its lowest 8 bits, so a low word of 0x00123456
    // and a high byte of 0x01 give 0x10012345600. Both are widened before the shift, since
    // shifting the low word as 32 bits would drop its top byte.
    result.program = ProgramOf(uint64_t{high} << 40 | uint64_t{low} << 8, result.resourceWord);
    const uint32_t userCount = sc::program_word::kUserSgprs.Get(result.programWord);
    // The count comes from the program word, so it is bounded here before the loop walks that many
    // registers from the stage's first user-data register.
    if (userCount > kStageUserDataCount) {
        RaiseFault("a graphics stage takes ", userCount, " words of user data");
    }
    // As for a dispatch, a user-data register that was never written loads its reset value.
    for (uint32_t i = 0; i < userCount; ++i) {
        const auto value = registers.find(stage.userData + i);
        result.userData.push_back(value == registers.end() ? 0 : value->second);
    }
    return result;
}

uint32_t ReadClipControl(const std::map<uint32_t, uint32_t>& registers) {
    const auto found = registers.find(packets::kClipControl);
    return found == registers.end() ? 0 : found->second;
}

// Lane n of the wave fills vertices[n], so the span's size decides how many lanes are read. The
// exports may come in any order, as each is placed by its target alone.
void TakeVertexExports(const WaveResult& result, std::span<ClipVertex> vertices, uint32_t clipControl) {
    using namespace sc::clip_control_word;
    const uint32_t miscVector = kMiscVector.Get(clipControl) ? 1 : 0;
    // The distance vectors move up by one when the second position vector is in use: they start
    // two targets after the position with it and one after without it.
    const uint32_t firstDistances = sc::kPositionExportTarget + 1 + miscVector;
    // A distance is kept whether it clips or culls, so the two masks are merged; bit n stands for
    // distance n, over two vectors of four. Channel 1 of the second vector, for instance, is 4 + 1
    // = distance 5 and is taken only if bit 5 is set in either mask.
    const uint32_t distances = kClip.Get(clipControl) | kCull.Get(clipControl);
    bool positioned = false;
    for (const Export& exported : result.exports) {
        const uint32_t target = exported.target;
        // A channel that the export leaves disabled doesn't touch the vertex, so the field keeps
        // the value it had; position and parameter channels, further down, become 0 instead.
        const auto lanesOf = [&](uint32_t c, auto take) {
            if (TestBit(exported.enableMask, c)) {
                for (size_t lane = 0; lane < vertices.size(); ++lane) {
                    take(vertices[lane], exported.channels[c][lane]);
                }
            }
        };
        if (target >= firstDistances && target < firstDistances + 2) {
            const uint32_t first = 4 * (target - firstDistances);
            for (uint32_t c = 0; c < 4; ++c) {
                if (TestBit(distances, first + c)) {
                    lanesOf(c,
                            [&](ClipVertex& v, uint32_t bits) { v.distances[first + c] = std::bit_cast<float>(bits); });
                }
            }
        }
        if (target == sc::kPositionExportTarget) {
            positioned = true;
        } else if (target == sc::kPositionExportTarget + 1) {
            lanesOf(0, [](ClipVertex& v, uint32_t bits) { v.pointSize = std::bit_cast<float>(bits); });
            if (miscVector != 0 && kRenderTargetIndex.Get(clipControl)) {
                lanesOf(2, [](ClipVertex& v, uint32_t bits) { v.renderTargetIndex = bits; });
            }
            if (miscVector != 0 && kViewportIndex.Get(clipControl)) {
                lanesOf(3, [](ClipVertex& v, uint32_t bits) { v.viewportIndex = bits; });
            }
            continue;
        } else if (target < sc::kParamExportTarget) {
            continue;
        }
        for (size_t lane = 0; lane < vertices.size(); ++lane) {
            ClipVertex& vertex = vertices[lane];
            std::array<uint32_t, 4> channels{};
            for (uint32_t c = 0; c < 4; ++c) {
                channels[c] = TestBit(exported.enableMask, c) ? exported.channels[c][lane] : 0;
            }
            if (target == sc::kPositionExportTarget) {
                for (uint32_t c = 0; c < 4; ++c) {
                    vertex.position[c] = std::bit_cast<float>(channels[c]);
                }
                continue;
            }
            const uint32_t slot = target - sc::kParamExportTarget;
            // Parameters may arrive out of order, so the list grows to fit the slot and never
            // shrinks: slot 2 first makes three entries, and slot 0 after it still leaves three.
            vertex.parameters.resize(std::max<size_t>(vertex.parameters.size(), slot + 1));
            vertex.parameters[slot] = channels;
        }
    }
    if (!positioned) {
        RaiseFault("a vertex wave exports no position");
    }
}

// A list steps three vertices at a time, drops an incomplete last triangle and doesn't look at the
// restart index; a strip slides by one vertex. The results are positions in `indices`, so the
// caller has to look the index values up itself.
std::vector<std::array<uint32_t, 3>> AssembleTriangles(PrimitiveType type, std::span<const uint32_t> indices,
                                                       std::optional<uint32_t> restartIndex) {
    std::vector<std::array<uint32_t, 3>> triangles;
    const auto count = static_cast<uint32_t>(indices.size());
    switch (type) {
    case PrimitiveType::TriangleList:
        for (uint32_t first = 0; first + 3 <= count; first += 3) {
            triangles.push_back({first, first + 1, first + 2});
        }
        return triangles;
    case PrimitiveType::TriangleStrip: {
        uint32_t start = 0;
        // The loop takes one step past the last index so that the end of the list closes the final
        // strip just as a restart does. With eight indices and a restart at position 4, the strips
        // are positions 0 to 3 and 5 to 7, giving (0, 1, 2), (2, 1, 3) and (5, 6, 7).
        for (uint32_t position = 0; position <= count; ++position) {
            if (position < count && !(restartIndex && indices[position] == *restartIndex)) {
                continue;
            }
            for (uint32_t first = start; first + 3 <= position; ++first) {
                // Every second triangle of a strip swaps its first two vertices to keep one
                // winding. Oddness counts from the strip's own start: the strip that begins at
                // position 5 still has its first triangle unswapped.
                const bool odd = (first - start) % 2 == 1;
                triangles.push_back(odd ? std::array{first + 1, first, first + 2}
                                        : std::array{first, first + 1, first + 2});
            }
            start = position + 1;
        }
        return triangles;
    }
    default: RaiseFault("primitive type ", ToUnderlying(type), " is not simulated");
    }
}

// A strip has the same count as its list, because this is the size of one assembled primitive and
// not the step between two. The largest count, 6, is also the size of InputPrimitive::positions.
uint32_t VerticesPerInputPrimitive(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::PointList: return 1;
    case PrimitiveType::LineList:
    case PrimitiveType::LineStrip: return 2;
    case PrimitiveType::TriangleList:
    case PrimitiveType::TriangleStrip: return 3;
    case PrimitiveType::LineListAdjacency:
    case PrimitiveType::LineStripAdjacency: return 4;
    case PrimitiveType::TriangleListAdjacency: return 6;
    default: RaiseFault("primitive type ", ToUnderlying(type), " is not simulated before a geometry shader");
    }
}

std::vector<InputPrimitive> AssembleInputPrimitives(PrimitiveType type, std::span<const uint32_t> indices,
                                                    std::optional<uint32_t> restartIndex) {
    std::vector<InputPrimitive> primitives;
    const uint32_t size = VerticesPerInputPrimitive(type);
    const auto count = static_cast<uint32_t>(indices.size());
    switch (type) {
    case PrimitiveType::TriangleStrip:
        // Triangle strips go through AssembleTriangles so that the swap of odd triangles and the
        // restarts are handled in one place.
        for (const auto& triangle : AssembleTriangles(type, indices, restartIndex)) {
            primitives.push_back({{triangle[0], triangle[1], triangle[2]}});
        }
        return primitives;
    case PrimitiveType::LineStrip:
    case PrimitiveType::LineStripAdjacency: {
        // A line of a strip with adjacency takes the vertices before and after it as its neighbours.
        uint32_t start = 0;
        for (uint32_t position = 0; position <= count; ++position) {
            if (position < count && !(restartIndex && indices[position] == *restartIndex)) {
                continue;
            }
            for (uint32_t first = start; first + size <= position; ++first) {
                InputPrimitive& primitive = primitives.emplace_back();
                for (uint32_t k = 0; k < size; ++k) {
                    primitive.positions[k] = first + k;
                }
            }
            start = position + 1;
        }
        return primitives;
    }
    default:
        // Lists and points take separate groups of `size` vertices; a partial group at the end is
        // dropped, and the restart index has no effect.
        for (uint32_t first = 0; first + size <= count; first += size) {
            InputPrimitive primitive;
            for (uint32_t k = 0; k < size; ++k) {
                primitive.positions[k] = first + k;
            }
            primitives.push_back(primitive);
        }
        return primitives;
    }
}

std::array<uint32_t, 2> ReadInstanceStepRates(const std::map<uint32_t, uint32_t>& registers) {
    std::array<uint32_t, 2> rates{};
    for (uint32_t i = 0; i < rates.size(); ++i) {
        const auto found = registers.find(packets::kInstanceStepRates + i);
        rates[i] = found != registers.end() ? found->second : 0;
    }
    return rates;
}

// Programs, limits and the streams' primitive types are read once here, but the step rates, stream
// offsets and clip control are looked up in the map during a run. The object keeps only a
// reference to the map, which must therefore outlive it.
GeometryStages::GeometryStages(const std::map<uint32_t, uint32_t>& registers, WaveRunner runWave,
                               std::optional<GraphicsStage> exportStage)
    : registers_(registers), runWave_(std::move(runWave)) {
    // A stage passed in replaces the registers' one entirely, so the export stage's registers need
    // not have been written in that case.
    export_ = exportStage ? std::move(*exportStage) : ReadGraphicsStage(registers, kExportStage);
    geometry_ = ReadGraphicsStage(registers, kGeometryStage);
    copy_ = ReadGraphicsStage(registers, kVertexStage);
    maxVertices_ = Read(kGeometryMaxVertices);
    if (maxVertices_ == 0) {
        RaiseFault("a geometry shader that emits at most 0 vertices");
    }
    const uint32_t instancing = Read(kGeometryInstances);
    // With instancing off the count field is ignored, and with it on a count of 0 still runs one
    // instance, so the loops over instances run at least once.
    geometryInstances_ = kGeometryInstancing.Get(instancing) ? std::max(kGeometryInstanceCount.Get(instancing), 1u) : 1;
    rasterisedStreams_ = RasterisedStreams(registers_);
    const uint32_t outputs = Read(kGeometryOutputPrimitive);
    for (uint32_t stream = 0; stream < sc::kStreamCount; ++stream) {
        const uint32_t code = StreamPrimitive(outputs, stream);
        // Only rasterised streams are checked: the type of another stream may hold a code outside
        // the enum, which does no harm because AssembleStream isn't called for that stream.
        if (TestBit(rasterisedStreams_, stream) && code > ToUnderlying(GeometryOutputPrimitive::TriangleStrip)) {
            RaiseFault("a geometry shader whose stream ", stream, " emits primitives of type ", code);
        }
        streamPrimitives_[stream] = static_cast<GeometryOutputPrimitive>(code);
    }
    exportItemDwords_ = kRingItemSize.Get(Read(kRingItemSizes));
    // An item size of 0 would make every wave's share of the ring 0 bytes, putting all the waves
    // at the same offset.
    if (exportItemDwords_ == 0) {
        RaiseFault("a draw through the geometry stage whose export ring holds no dwords for a vertex");
    }
    // The ring size has a different register in each of the two register maps; the first one found
    // written is used. If neither was, the size stays 0 and the first export wave faults for lack
    // of room. The product is taken in 64 bits because the register value times the unit can pass
    // 32.
    for (const uint32_t reg : {kSecondRegisterMap.esGsRingSize, kFirstRegisterMap.esGsRingSize}) {
        if (const auto found = registers_.find(reg); found != registers_.end()) {
            exportRingBytes_ = uint64_t{found->second} * kGeometryRingUnitDwords * sizeof(uint32_t);
            break;
        }
    }
}

uint32_t GeometryStages::Read(uint32_t reg) const {
    const auto found = registers_.find(reg);
    if (found == registers_.end()) {
        RaiseFault("register ", Hex{reg}, " is read by a draw before it is written");
    }
    return found->second;
}

// Primitive ids count the assembled primitives from 0 on each call, and a restart doesn't reset
// them. `instance` goes to every lane of the export waves and is separate from the geometry
// shader's own instances.
std::vector<ClipPrimitive> GeometryStages::Run(PrimitiveType type, std::span<const uint32_t> indices,
                                               std::optional<uint32_t> restartIndex, uint32_t instance) {
    const std::vector<InputPrimitive> primitives = AssembleInputPrimitives(type, indices, restartIndex);
    std::vector<uint32_t> primitiveIds(primitives.size());
    for (uint32_t i = 0; i < primitiveIds.size(); ++i) {
        primitiveIds[i] = i;
    }
    const uint32_t inputComponents = sc::resource_word::kVertexInputComponents.Get(export_.resourceWord);
    const std::array<uint32_t, 2> stepRates = ReadInstanceStepRates(registers_);
    // The loader turns positions back into index values, so two positions that hold the same index
    // are shaded as two vertices. Lanes past the last position keep vertex 0 and are switched off
    // by the wave's exec mask.
    return RunPrimitives(primitives, VerticesPerInputPrimitive(type), primitiveIds,
                         [&](WaveStart& start, std::span<const uint32_t> positions) {
                             std::vector<uint32_t> lanesVertex(kWaveLanes), lanesInstance(kWaveLanes, instance);
                             for (size_t lane = 0; lane < positions.size(); ++lane) {
                                 lanesVertex[lane] = indices[positions[lane]];
                             }
                             LoadVertexInputs(start, inputComponents, lanesVertex, lanesInstance, stepRates);
                         });
}

std::vector<ClipPrimitive> GeometryStages::RunPrimitives(std::span<const InputPrimitive> primitives,
                                                         uint32_t verticesPerPrimitive,
                                                         std::span<const uint32_t> primitiveIds,
                                                         const ExportLoader& load) {
    // RunGeometryWave uses the vertex count to index both the positions of a primitive and the
    // table of offset registers, and the ids lane by lane, so both sizes are settled before any
    // wave runs.
    if (verticesPerPrimitive == 0 || verticesPerPrimitive > kMaxGeometryInputVertices ||
        primitiveIds.size() != primitives.size()) {
        RaiseFault("a geometry stage given primitives of ", verticesPerPrimitive, " vertices and ", primitiveIds.size(),
                   " ids for ", primitives.size());
    }
    verticesPerPrimitive_ = verticesPerPrimitive;
    std::vector<ClipPrimitive> drawn;
    // Stream output takes the primitives in order, and the instances of each primitive in order.
    const size_t batchSize =
        streamOutput_ && streamOutput_->Writes(copy_.programWord) && geometryInstances_ > 1 ? 1 : kWaveLanes;
    // The geometry instances of a batch run as one wave after another. Two primitives with two
    // instances in one batch would reach stream output as instance 0 of both and then instance 1
    // of both; batches of one primitive give both instances of the first before the second.
    for (size_t first = 0; first < primitives.size(); first += batchSize) {
        const size_t count = std::min<size_t>(batchSize, primitives.size() - first);
        const std::span<const InputPrimitive> batch = primitives.subspan(first, count);
        std::vector<uint32_t> positions;
        for (const InputPrimitive& primitive : batch) {
            positions.insert(positions.end(), primitive.positions.begin(),
                             primitive.positions.begin() + verticesPerPrimitive_);
        }
        // A vertex that several primitives of the batch share is shaded once: triangles (0, 1, 2)
        // and (2, 1, 3) need four lanes rather than six. One shared across two batches is shaded
        // again in each.
        std::ranges::sort(positions);
        positions.erase(std::ranges::unique(positions).begin(), positions.end());
        // Each batch writes the export ring from offset 0 again, over the vertices of the batch
        // before. This works because all geometry waves of a batch finish reading before the next
        // batch is shaded.
        const std::map<uint32_t, uint32_t> offsets = ShadeIntoExportRing(positions, load);
        // By instance of the geometry shader, then lane.
        std::vector<std::vector<std::vector<ClipPrimitive>>> byInstance;
        for (uint32_t g = 0; g < geometryInstances_; ++g) {
            byInstance.push_back(RunGeometryWave(batch, primitiveIds.subspan(first, count), offsets, g));
        }
        // The waves gave their results by instance first; this puts them in order of primitive
        // first. Two primitives and two instances come out as primitive 0 instance 0, primitive 0
        // instance 1, primitive 1 instance 0, primitive 1 instance 1.
        for (size_t lane = 0; lane < batch.size(); ++lane) {
            for (uint32_t g = 0; g < geometryInstances_; ++g) {
                std::ranges::move(byInstance[g][lane], std::back_inserter(drawn));
            }
        }
    }
    return drawn;
}

// Returns, for each position, the ring offset at which the geometry wave will find that vertex.
// `positions` must hold no duplicates, since a second entry would replace the offset of the first.
std::map<uint32_t, uint32_t> GeometryStages::ShadeIntoExportRing(const std::vector<uint32_t>& positions,
                                                                 const ExportLoader& load) {
    const uint64_t waveBytes = uint64_t{kRingComponentBytes} * exportItemDwords_;
    std::map<uint32_t, uint32_t> offsets;
    for (size_t first = 0; first < positions.size(); first += kWaveLanes) {
        const size_t count = std::min<size_t>(kWaveLanes, positions.size() - first);
        const uint64_t ringOffset = first / kWaveLanes * waveBytes;
        // The whole share of the wave must fit, even if few of its lanes are on, and the check
        // comes before the launch so that no wave starts beyond the ring's end.
        if (ringOffset + waveBytes > exportRingBytes_) {
            RaiseFault("the export ring of ", exportRingBytes_, " bytes has no room for a wave at ", ringOffset);
        }
        WaveStart start;
        start.exec = LowMask<uint64_t>(static_cast<uint32_t>(count));
        start.sgprs = LaunchScalars(LaunchStage::Export, export_.programWord, export_.userData,
                                    {.ringOffset = static_cast<uint32_t>(ringOffset),
                                     .streamOutConfig = kWaveConfigLanes(static_cast<uint32_t>(count))});
        for (size_t lane = 0; lane < count; ++lane) {
            offsets[positions[first + lane]] =
                ExportRingVertexOffset(static_cast<uint32_t>(ringOffset), static_cast<uint32_t>(lane));
        }
        // The loader sees only this wave's positions, in the same order as the offsets recorded
        // above; lane n must shade the nth of them, or the geometry shader would read another
        // vertex's outputs.
        load(start, std::span(positions).subspan(first, count));
        runWave_(export_.program, start, "an export wave");
    }
    return offsets;
}

// Lane n runs primitive n of the batch, and entry n of the result holds what that lane drew.
// `offsets` must cover every position of the batch, as a missing one throws in the lookup.
std::vector<std::vector<ClipPrimitive>> GeometryStages::RunGeometryWave(std::span<const InputPrimitive> primitives,
                                                                        std::span<const uint32_t> primitiveIds,
                                                                        const std::map<uint32_t, uint32_t>& offsets,
                                                                        uint32_t geometryInstance) {
    const auto lanes = static_cast<uint32_t>(primitives.size());
    WaveStart start;
    start.exec = LowMask<uint64_t>(lanes);
    // The wave id rises with each geometry wave of this object, across batches and instances, so
    // no two waves launched in a run share one.
    start.sgprs = LaunchScalars(LaunchStage::Geometry, geometry_.programWord, geometry_.userData,
                                {.ringOffset = 0, .geometryWaveId = waves_++});
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        for (uint32_t k = 0; k < verticesPerPrimitive_; ++k) {
            start.vgprs[kGeometryVertexOffsetRegisters[k]][lane] = offsets.at(primitives[lane].positions[k]);
        }
        start.vgprs[kGeometryPrimitiveIdRegister][lane] = primitiveIds[lane];
        start.vgprs[kGeometryInstanceRegister][lane] = geometryInstance;
        // The last number counts the lanes that shaded the same id and instance earlier, which
        // tells apart primitives that share an id: three triangles with id 7 at instance 0 get 0,
        // 1 and 2.
        start.shaded[lane] = {
            ShadedItem::Kind::Primitive,
            {primitiveIds[lane], geometryInstance, shadedPrimitives_[{primitiveIds[lane], geometryInstance}]++}};
    }
    const WaveResult result = runWave_(geometry_.program, start, "a geometry wave");
    const WaveStreams streams = StreamsOfMessages(result.messages, maxVertices_);
    // Stream output is handled apart from the copies below, so it also happens when no stream is
    // rasterised.
    if (streamOutput_) {
        WriteGeometryStreamOutput(*streamOutput_, registers_, copy_, std::span(streams).first(lanes), runWave_);
    }

    std::vector<std::vector<ClipPrimitive>> drawn(lanes);
    // Streams are taken in ascending order, so within one lane the primitives of stream 0 come
    // before those of stream 1.
    for (uint32_t stream = 0; stream < sc::kStreamCount; ++stream) {
        if (TestBit(rasterisedStreams_, stream)) {
            AssembleStream(streams, stream, CopyStream(streams, lanes, stream), drawn);
        }
    }
    return drawn;
}

uint32_t GeometryStages::StreamRingOffset(uint32_t stream) const {
    constexpr uint32_t kOffsetMask = 0x7FFF;
    // Stream 0 starts the ring and has no register, so stream 1 uses the first one, hence the
    // minus 1. The register counts dwords for a single lane; with 64 lanes, a value of 0x10 would
    // begin the stream at dword 1024.
    return stream == 0 ? 0 : kWaveLanes * (Read(kGeometryStreamOffsets + stream - 1) & kOffsetMask);
}

std::vector<ClipVertex> GeometryStages::CopyStream(const WaveStreams& streams, uint32_t lanes, uint32_t stream) {
    struct Place {
        uint32_t lane;
        uint32_t vertex;
    };
    // Emitted vertices are packed without gaps, so one copy wave can serve several geometry lanes.
    // If three lanes emit 3, 0 and 2 vertices, the places are (0, 0), (0, 1), (0, 2), (2, 0) and
    // (2, 1) as lane and vertex.
    std::vector<Place> places;
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        for (uint32_t vertex = 0; vertex < streams[lane][stream].vertices; ++vertex) {
            places.push_back({lane, vertex});
        }
    }
    // The offset register is read only when there is something to copy, as reading one that was
    // never written faults; a stream that got no vertices can leave it unset.
    const uint32_t ringOffset = places.empty() ? 0 : StreamRingOffset(stream);
    std::vector<ClipVertex> vertices(places.size());
    for (size_t first = 0; first < places.size(); first += kWaveLanes) {
        const size_t count = std::min<size_t>(kWaveLanes, places.size() - first);
        WaveStart copy;
        copy.exec = LowMask<uint64_t>(static_cast<uint32_t>(count));
        copy.sgprs = LaunchScalars(LaunchStage::Vertex, copy_.programWord, copy_.userData,
                                   {.streamOutConfig = kWaveConfigStream(stream)});
        for (size_t i = 0; i < count; ++i) {
            // The copy program's vertex index is a place in the ring, not a running number: the
            // start of the stream's part plus the offset of this vertex of this geometry lane.
            copy.vgprs[kVertexIndexRegister][i] =
                ringOffset + CopyVertexOffset(places[first + i].vertex, places[first + i].lane);
        }
        const WaveResult exports = runWave_(copy_.program, copy, "a copy wave");
        // Writing into the matching part of `vertices` keeps the order of `places`, on which
        // AssembleStream relies to find each lane's vertices.
        TakeVertexExports(exports, std::span(vertices).subspan(first, count), ReadClipControl(registers_));
    }
    return vertices;
}

void GeometryStages::AssembleStream(const WaveStreams& streams, uint32_t stream, std::span<const ClipVertex> vertices,
                                    std::vector<std::vector<ClipPrimitive>>& drawn) const {
    // Each lane's strips, a strip ending where the shader cut it and at the lane's last vertex.
    constexpr uint32_t kCut = ~0u;
    const GeometryOutputPrimitive output = streamPrimitives_[stream];
    const PrimitiveType type = output == GeometryOutputPrimitive::Points      ? PrimitiveType::PointList
                               : output == GeometryOutputPrimitive::LineStrip ? PrimitiveType::LineStrip
                                                                              : PrimitiveType::TriangleStrip;
    // `next` is where the current lane's vertices begin in `vertices`. It moves on by all that the
    // lane emitted, even if those were too few for a primitive, or later lanes would take the
    // wrong vertices.
    size_t next = 0;
    for (uint32_t lane = 0; lane < drawn.size(); ++lane) {
        const EmittedStream& emitted = streams[lane][stream];
        std::vector<uint32_t> strip;
        for (uint32_t vertex = 0; vertex < emitted.vertices; ++vertex) {
            strip.push_back(static_cast<uint32_t>(next + vertex));
            // The marker goes in after the vertex that ended the strip. Points have no strips, so
            // nothing is put between them.
            if (emitted.endsStrip[vertex] && type != PrimitiveType::PointList) {
                strip.push_back(kCut);
            }
        }
        for (const IndexedPrimitive& primitive : AssemblePrimitives(type, strip, kCut)) {
            ClipPrimitive& assembled = drawn[lane].emplace_back(ClipPrimitive{.vertexCount = primitive.vertexCount});
            for (uint32_t k = 0; k < primitive.vertexCount; ++k) {
                // Assembled positions count the entries of `strip`, markers included, so they go
                // through `strip` to reach a vertex. A lane starting at vertex 5 that emits six
                // with a cut after the third has the strip 5, 6, 7, cut, 8, 9, 10; the triangle at
                // positions 4, 5 and 6 takes vertices 8, 9 and 10.
                assembled.vertices[k] = vertices[strip[primitive.positions[k]]];
            }
        }
        next += emitted.vertices;
    }
}

}  // namespace yub::sim
