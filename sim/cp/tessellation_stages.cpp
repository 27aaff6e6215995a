// The tessellation stages of the graphics pipe. The groups of patches run one after the other, so each group may take
// the whole LDS, the start of the tessellation-factor ring and of the off-chip buffer: the next group's waves start
// only once the domain waves of this one have read what they need.

#include "sim/cp/tessellation_stages.h"

#include <algorithm>
#include <bit>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/target/interface_decl.h"
#include "sim/cp/stream_output.h"
#include "sim/gpu/wave_launch.h"
#include "support/align.h"

namespace yub::sim {
namespace {

using namespace packets;

WaveResult RunWave(ShaderCore& core, const ShaderProgram& program, const WaveStart& start, const char* what) {
    try {
        return core.RunWave(program, start);
    } catch (const GpuFault& fault) {
        RaiseFault(what, ": ", fault.what());
    }
}

}  // namespace

bool RunsTessellationStages(uint32_t stageEnables) {
    return kHullStageEnable.Get(stageEnables) || kLocalStageEnable.Get(stageEnables);
}

uint32_t TessellationStages::Read(uint32_t reg) const {
    const auto found = registers_.find(reg);
    if (found == registers_.end()) {
        RaiseFault("register ", Hex{reg}, " is read by a tessellated draw before it is written");
    }
    return found->second;
}

uint32_t TessellationStages::ReadEither(uint32_t first, uint32_t second) const {
    for (uint32_t reg : {second, first}) {
        if (const auto found = registers_.find(reg); found != registers_.end()) {
            return found->second;
        }
    }
    RaiseFault("a tessellated draw before register ", Hex{first}, " or ", Hex{second}, " is written");
}

// The stages share the LDS: a group's control points stay there from the local waves to the domain waves.
GraphicsStage TessellationStages::ReadStage(const StageRegisters& registers) const {
    GraphicsStage stage = ReadGraphicsStage(registers_, registers);
    stage.program.ldsBytes = static_cast<uint32_t>(core_.Lds().size());
    return stage;
}

void TessellationStages::ReadState() {
    const uint32_t stages = Read(kStageEnables);
    if ((stages & kStageBits) != kStagesTessellated && (stages & kStageBits) != kStagesTessellatedWithGeometry) {
        RaiseFault("the stage enables ", Hex{stages},
                   " do not run the local, hull and domain stages, the domain program then on the vertex stage or "
                   "before the geometry stage");
    }
    geometry_ = (stages & kStageBits) == kStagesTessellatedWithGeometry;
    const uint32_t config = Read(kTessellationConfig);
    groupPatches_ = kGroupPatches.Get(config);
    inputPoints_ = kPatchInputPoints.Get(config);
    outputPoints_ = kPatchOutputPoints.Get(config);
    if (groupPatches_ == 0 || inputPoints_ == 0) {
        RaiseFault("the tessellation configuration ", Hex{config}, " has no patches or no control points");
    }
    const uint32_t parameters = Read(kTessellationParameters);
    const uint32_t domain = kTessDomain.Get(parameters);
    const uint32_t partitioning = kTessPartitioning.Get(parameters);
    const uint32_t topology = kTessTopology.Get(parameters);
    if (domain > ToUnderlying(TessDomain::Quad) || partitioning > ToUnderlying(TessPartitioning::FractionalEven) ||
        topology > ToUnderlying(TessTopology::TrianglesCounterClockwise)) {
        RaiseFault("the tessellation parameters ", Hex{parameters});
    }
    tessellator_ = {.domain = static_cast<TessDomain>(domain),
                    .partitioning = static_cast<TessPartitioning>(partitioning),
                    .topology = static_cast<TessTopology>(topology),
                    .minFactor = std::bit_cast<float>(Read(kTessFactorMin)),
                    .maxFactor = std::bit_cast<float>(Read(kTessFactorMax))};
    factorRing_ = uint64_t{ReadEither(kFirstRegisterMap.tessFactorBase, kSecondRegisterMap.tessFactorBase)} << 8;
    factorRingBytes_ = 4 * ReadEither(kFirstRegisterMap.tessFactorSize, kSecondRegisterMap.tessFactorSize);
    if (TessFactorByte(tessellator_.domain, groupPatches_, 0) > factorRingBytes_) {
        RaiseFault("the tessellation-factor ring of ", factorRingBytes_, " bytes does not hold a group of ",
                   groupPatches_, " patches");
    }
    local_ = ReadStage(kLocalStage);
    hull_ = ReadStage(kHullStage);
    domain_ = ReadStage(geometry_ ? kExportStage : kVertexStage);
}

void TessellationStages::Draw(std::span<const uint32_t> indices, uint32_t instances,
                              const PrimitiveSink& drawPrimitive) {
    ReadState();
    std::optional<GeometryStages> geometry;
    if (geometry_) {
        geometry.emplace(
            registers_,
            [this](const ShaderProgram& program, const WaveStart& start, const char* what) {
                return RunWave(core_, program, start, what);
            },
            domain_);
        geometry->WriteStreamOutput(streamOutput_);
    }
    // Without the geometry stage the domain program streams out itself, patch after patch.
    const bool streamsOut = !geometry && streamOutput_ && streamOutput_->BuffersOf(domain_.programWord, 0) != 0;
    const auto patches = static_cast<uint32_t>(indices.size() / inputPoints_);
    for (uint32_t instance = 0; instance < instances; ++instance) {
        for (uint32_t first = 0; first < patches; first += groupPatches_) {
            const Group group = {
                .instance = instance, .firstPatch = first, .patches = std::min(groupPatches_, patches - first)};
            RunLocalWaves(indices, group);
            RunHullWaves(group);
            for (uint32_t patch = 0; patch < group.patches; ++patch) {
                const std::vector<float> factors = ReadFactors(patch);
                if (factorRecord_) {
                    factorRecord_->push_back(factors);
                }
                const Tessellation mesh = Tessellate(tessellator_, factors);
                if (mesh.Culled()) {
                    continue;
                }
                if (geometry) {
                    DrawThroughGeometry(*geometry, mesh, patch, first + patch, drawPrimitive);
                    continue;
                }
                const std::vector<ClipVertex> vertices = ShadeDomainPoints(mesh.points, patch, first + patch);
                const uint32_t size = mesh.verticesPerPrimitive;
                if (streamsOut) {
                    WritePatchStreamOutput(mesh, patch, first + patch);
                }
                for (size_t i = 0; i + size <= mesh.indices.size(); i += size) {
                    ClipPrimitive primitive{.vertexCount = size};
                    for (uint32_t k = 0; k < size; ++k) {
                        primitive.vertices[k] = vertices[mesh.indices[i + k]];
                    }
                    drawPrimitive(primitive);
                }
            }
        }
    }
}

// The control points of the group, 64 to a wave, each told its place among them.
void TessellationStages::RunLocalWaves(std::span<const uint32_t> indices, const Group& group) {
    const uint32_t points = group.patches * inputPoints_;
    const uint32_t first = group.firstPatch * inputPoints_;
    const uint32_t inputComponents = sc::resource_word::kVertexInputComponents.Get(local_.resourceWord);
    for (uint32_t wave = 0; wave < points; wave += kWaveLanes) {
        const uint32_t count = std::min(kWaveLanes, points - wave);
        WaveStart start;
        start.exec = LowMask<uint64_t>(count);
        start.sgprs = LaunchScalars(LaunchStage::Local, local_.programWord, local_.userData, {});
        std::vector<uint32_t> vertices(kWaveLanes), instances(kWaveLanes, group.instance), places(kWaveLanes);
        for (uint32_t lane = 0; lane < count; ++lane) {
            vertices[lane] = indices[first + wave + lane];
            places[lane] = wave + lane;
        }
        LoadLocalInputs(start, inputComponents, vertices, instances, places);
        RunWave(core_, local_.program, start, "a local wave");
    }
}

// One lane for each output control point of each patch of the group, patch after patch, in as many waves as that
// takes; the waves share the LDS and meet at barriers. A hull program of no output points takes a lane a patch.
void TessellationStages::RunHullWaves(const Group& group) {
    const uint32_t threads = std::max(outputPoints_, 1u);
    const uint32_t lanes = group.patches * threads;
    const uint32_t waveCount = DivideRoundingUp(lanes, kWaveLanes);
    if (waveCount > group_info::kWaves.kMax) {
        RaiseFault("a group of ", group.patches, " patches of ", threads, " output points takes ", waveCount,
                   " hull waves");
    }
    std::vector<WaveStart> waves(waveCount);
    for (uint32_t i = 0; i < waveCount; ++i) {
        const uint32_t count = std::min(kWaveLanes, lanes - i * kWaveLanes);
        std::vector<HullLane> hullLanes(count);
        for (uint32_t lane = 0; lane < count; ++lane) {
            const uint32_t thread = i * kWaveLanes + lane;
            hullLanes[lane] = {.primitiveId = group.firstPatch + thread / threads,
                               .patch = thread / threads,
                               .point = thread % threads};
        }
        waves[i].exec = LowMask<uint64_t>(count);
        waves[i].sgprs = LaunchScalars(
            LaunchStage::Hull, hull_.programWord, hull_.userData,
            {.groupInfo = group_info::kWaves(waveCount) | group_info::kWaveOrder(i), .tessFactorOffset = 0});
        LoadHullInputs(waves[i], hullLanes);
    }
    try {
        core_.RunGroup(hull_.program, waves);
    } catch (const GpuFault& fault) {
        RaiseFault("a hull wave: ", fault.what());
    }
}

// A hull program that may keep its outputs off chip writes, before the factors, the word that says where the group's
// outputs are.
std::vector<float> TessellationStages::ReadFactors(uint32_t patch) const {
    const uint64_t first = factorRing_ + (sc::program_word::kOffchipTessellation.Get(hull_.programWord) ? 4 : 0);
    std::vector<float> factors(TessFactorCount(tessellator_.domain));
    for (uint32_t place = 0; place < factors.size(); ++place) {
        const uint64_t address = first + TessFactorByte(tessellator_.domain, patch, place);
        factors[place] = std::bit_cast<float>(core_.Memory().Read<uint32_t>(address));
    }
    return factors;
}

// The domain program as the vertex stage, 64 points to a wave; its position and parameter exports make the vertices.
// Where it streams out, these waves write nothing there: the patch's stream-output waves do.
std::vector<ClipVertex> TessellationStages::ShadeDomainPoints(std::span<const DomainPoint> points, uint32_t patch,
                                                              uint32_t primitiveId) {
    std::vector<ClipVertex> vertices(points.size());
    for (size_t first = 0; first < points.size(); first += kWaveLanes) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(kWaveLanes, points.size() - first));
        std::vector<DomainLane> lanes(count);
        for (uint32_t lane = 0; lane < count; ++lane) {
            lanes[lane] = {
                .u = points[first + lane].u, .v = points[first + lane].v, .patch = patch, .primitiveId = primitiveId};
        }
        WaveStart start;
        start.exec = LowMask<uint64_t>(count);
        const bool writes = streamOutput_ && streamOutput_->Writes(domain_.programWord);
        start.sgprs = LaunchScalars(LaunchStage::Vertex, domain_.programWord, domain_.userData,
                                    {.streamOutConfig = writes ? 0 : kWaveConfigLanes(count)});
        LoadDomainInputs(start, lanes);
        const WaveResult result = RunWave(core_, domain_.program, start, "a domain wave");
        TakeVertexExports(result, std::span(vertices).subspan(first, count), ReadClipControl(registers_));
    }
    return vertices;
}

// The vertices of the patch's primitives, in the order of the mesh, each a lane of a domain wave that writes them at
// the room they take in the buffers.
void TessellationStages::WritePatchStreamOutput(const Tessellation& mesh, uint32_t patch, uint32_t primitiveId) {
    const uint32_t size = mesh.verticesPerPrimitive;
    WritePrimitivesStreamOutput(
        *streamOutput_, domain_, mesh.indices.size() / size, size,
        [&](WaveStart& start, uint32_t first, uint32_t count) {
            std::vector<DomainLane> lanes(count);
            for (uint32_t lane = 0; lane < count; ++lane) {
                const DomainPoint& point = mesh.points[mesh.indices[first + lane]];
                lanes[lane] = {.u = point.u, .v = point.v, .patch = patch, .primitiveId = primitiveId};
            }
            LoadDomainInputs(start, lanes);
        },
        [this](const ShaderProgram& program, const WaveStart& start, const char* what) {
            return RunWave(core_, program, start, what);
        });
}

// The domain program shades the points of each batch of primitives into the export ring, and the geometry shader takes
// the primitives, in the order of the mesh, with the patch's primitive id.
void TessellationStages::DrawThroughGeometry(GeometryStages& geometry, const Tessellation& mesh, uint32_t patch,
                                             uint32_t primitiveId, const PrimitiveSink& drawPrimitive) {
    const uint32_t size = mesh.verticesPerPrimitive;
    std::vector<InputPrimitive> primitives;
    for (size_t i = 0; i + size <= mesh.indices.size(); i += size) {
        InputPrimitive& primitive = primitives.emplace_back();
        std::copy_n(mesh.indices.begin() + static_cast<ptrdiff_t>(i), size, primitive.positions.begin());
    }
    const std::vector<uint32_t> primitiveIds(primitives.size(), primitiveId);
    const auto load = [&](WaveStart& start, std::span<const uint32_t> positions) {
        std::vector<DomainLane> lanes(positions.size());
        for (size_t lane = 0; lane < positions.size(); ++lane) {
            const DomainPoint& point = mesh.points[positions[lane]];
            lanes[lane] = {.u = point.u, .v = point.v, .patch = patch, .primitiveId = primitiveId};
        }
        LoadDomainInputs(start, lanes);
    };
    for (const ClipPrimitive& primitive : geometry.RunPrimitives(primitives, size, primitiveIds, load)) {
        drawPrimitive(primitive);
    }
}

}  // namespace yub::sim
