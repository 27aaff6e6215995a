#include "tests/support/driver/driver_check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <ranges>
#include <set>

#include "sim/gpu/gpu_fault.h"
#include "support/align.h"
#include "tests/support/checker/input_data.h"
#include "tests/support/checker/trial.h"
#include "tests/support/driver/compute_rig.h"
#include "tests/support/driver/pipeline_blob.h"
#include "tests/support/driver/pixel_draw.h"
#include "tests/support/driver/set_raster.h"
#include "tests/support/driver/standard_samples.h"
#include "tests/support/driver/streamed_draw.h"
#include "tests/support/reference/alu.h"
#include "tests/support/reference/texture.h"
#include "tools/dxbc/assembler.h"
#include "tools/dxbc/program.h"

namespace yub::test {
namespace {

using ddi::DescriptorRangeType;
using dxbc::OperandType;
using dxbc::ResourceDimension;

// Resource states of barriers.
constexpr uint32_t kCommonState = 0;
constexpr uint32_t kRenderTargetState = 0x4;
constexpr uint32_t kUnorderedAccessState = 0x8;
constexpr uint32_t kShaderResourceState = 0x40 | 0x80;
constexpr uint32_t kCopyDestinationState = 0x400;
constexpr uint32_t kCopySourceState = 0x800;
// Where the runtime lets a subresource's rows start in a buffer, and each row.
constexpr uint32_t kFootprintAlignment = 512;
constexpr uint32_t kRowPitchAlignment = 256;

// The runtime's filters and address modes of samplers, and its comparisons.
constexpr uint32_t kPointFilter = 0;
constexpr uint32_t kComparisonPointFilter = 0x80;
constexpr uint32_t kWrapAddress = 1;
constexpr uint32_t kClampAddress = 3;
constexpr uint32_t kLessComparison = 2;
constexpr uint32_t kGreaterEqualComparison = 7;

// A multisampled texture is filled as an application would fill it, by a draw: a triangle over the whole target whose
// pixel shader runs at each sample and writes that sample's own words, which it reads from a buffer of four words a
// sample in the reference's order (slice, row, column, sample). The root constants give the slice's first sample in
// the buffer, the width and the samples of a pixel.
constexpr std::string_view kFillVertexShader =
    R"(vs_5_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_temps 1
       ieq r0.xy, v0.xxxx, l(2, 1, 0, 0); movc o0.xy, r0.xyxx, l(3.0, 3.0, 0, 0), l(-1.0, -1.0, 0, 0)
       mov o0.zw, l(0, 0, 0.5, 1.0))";
constexpr std::string_view kFillPixelShader =
    R"(ps_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_resource_structured t0, 16
       dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps_sgv constant v1.x, sampleIndex
       dcl_output o0.xyzw; dcl_temps 1
       ftou r0.xy, v0.xyxx; imad r0.x, r0.y, cb0[0].y, r0.x; imad r0.x, r0.x, cb0[0].z, v1.x
       iadd r0.x, r0.x, cb0[0].x; ld_structured r0.xyzw, r0.x, l(0), t0.xyzw; mov o0.xyzw, r0.xyzw)";
constexpr uint32_t kFillConstants = 3;
// The format of a pixel shader's colour targets, whose words are what the shader exported, and what they hold before
// the draw, so that a pixel that the shader discards can be told from one that it writes.
constexpr ddi::DxgiFormat kColourTargetFormat = ddi::DxgiFormat::R32G32B32A32Uint;
constexpr uint32_t kUntouchedWord = 0x5A5A5A5A;
// The depth target of a pixel shader that writes its depth, and what it holds before the draw.
constexpr ddi::DxgiFormat kDepthFormat = ddi::DxgiFormat::D32Float;
constexpr float kUntouchedDepth = 0.3125f;
// The depth-stencil target of a pixel shader that writes its stencil reference, and what its stencil holds before the
// draw. Its stencil plane copies out as rows of bytes, its depth plane as floats.
constexpr ddi::DxgiFormat kDepthStencilFormat = ddi::DxgiFormat::D32FloatS8X24Uint;
constexpr uint8_t kUntouchedStencil = 0xA5;
constexpr ddi::DxgiFormat kStencilBytesFormat{62};  // 8-bit unsigned integers.
constexpr uint32_t kStencilSubresource = 1;
// A multisampled depth-stencil target is of its format's typeless family, and its planes are read through these views.
constexpr ddi::DxgiFormat kDepthFamily = ddi::DxgiFormat::R32Typeless;
constexpr ddi::DxgiFormat kDepthStencilFamily = ddi::DxgiFormat::R32G8X24Typeless;
constexpr ddi::DxgiFormat kDepthPlaneFormat = ddi::DxgiFormat::R32Float;
constexpr ddi::DxgiFormat kDepthPlaneOfStencilFormat = ddi::DxgiFormat::R32FloatX8X24Typeless;
constexpr ddi::DxgiFormat kStencilPlaneFormat = ddi::DxgiFormat::X32TypelessG8X24Uint;
constexpr uint32_t kDepthWriteState = 0x10;
constexpr uint32_t kTargetRowPitch = AlignUp(kBlockWidth * 16, kRowPitchAlignment);
constexpr ddi::PlacedFootprint kTargetRows = {.offset = 0,
                                              .format = kColourTargetFormat,
                                              .width = kBlockWidth,
                                              .height = kBlockHeight,
                                              .depth = 1,
                                              .rowPitch = kTargetRowPitch};
constexpr ddi::PlacedFootprint kDepthRows = {.offset = 0,
                                             .format = kDepthFormat,
                                             .width = kBlockWidth,
                                             .height = kBlockHeight,
                                             .depth = 1,
                                             .rowPitch = kTargetRowPitch};
constexpr ddi::PlacedFootprint kStencilRows = {.offset = 0,
                                               .format = kStencilBytesFormat,
                                               .width = kBlockWidth,
                                               .height = kBlockHeight,
                                               .depth = 1,
                                               .rowPitch = kRowPitchAlignment};
constexpr ddi::PrimitiveTopology kTriangleList{4};
// The samples of the colour targets of a pixel shader that writes its coverage mask, where nothing else keeps the draw
// to one sample a pixel; each quad's triangle covers some of them (DrawnCoverage).
constexpr uint32_t kCoverageSamples = 4;
// Copies every sample of a colour target of `samples` samples, in the block's rows and columns, into a buffer of four
// words a sample in the reference's order (row, column, sample): a thread for each sample.
std::string SampleCopyShader(uint32_t samples, uint32_t slices) {
    const std::string count = std::to_string(samples);
    if (slices == 1) {
        return "cs_5_0; dcl_resource_texture2dms(" + count +
               ") (uint,uint,uint,uint) t0; dcl_uav_structured u0, 16\n"
               "dcl_input vThreadID.xyz; dcl_temps 3; dcl_thread_group 8, 8, " +
               count +
               "\n"
               "mov r0.xy, vThreadID.xyxx; mov r0.zw, l(0, 0, 0, 0); mov r2.x, vThreadID.z\n"
               "ldms r1.xyzw, r0.xyzw, t0.xyzw, r2.x\n"
               "imad r0.x, vThreadID.y, l(8), vThreadID.x; imad r0.x, r0.x, l(" +
               count +
               "), vThreadID.z\n"
               "store_structured u0.xyzw, r0.x, l(0), r1.xyzw";
    }
    // A group for each slice: the slice's samples follow those of the slices before.
    return "cs_5_0; dcl_resource_texture2dmsarray(" + count +
           ") (uint,uint,uint,uint) t0; dcl_uav_structured u0, 16\n"
           "dcl_input vThreadID.xyz; dcl_temps 3; dcl_thread_group 8, 8, " +
           count +
           "\n"
           "udiv r2.x, r2.y, vThreadID.z, l(" +
           count +
           ")\n"
           "mov r0.xy, vThreadID.xyxx; mov r0.z, r2.x; mov r0.w, l(0)\n"
           "ldms r1.xyzw, r0.xyzw, t0.xyzw, r2.y\n"
           "imad r0.x, r2.x, l(8), vThreadID.y; imad r0.x, r0.x, l(8), vThreadID.x; imad r0.x, r0.x, l(" +
           count +
           "), r2.y\n"
           "store_structured u0.xyzw, r0.x, l(0), r1.xyzw";
}
// The most samples of a pixel that a target can have.
constexpr uint32_t kMostSamples = 16;

bool IsTexture(const reference::Resource& resource) {
    return resource.dimension > ResourceDimension::Buffer && resource.dimension < ResourceDimension::RawBuffer;
}

bool IsVolume(const reference::Resource& texture) {
    return texture.dimension == ResourceDimension::Texture3D;
}

bool IsCube(const reference::Resource& texture) {
    return texture.dimension == ResourceDimension::TextureCube ||
           texture.dimension == ResourceDimension::TextureCubeArray;
}

// One mip of one array slice, or of a whole volume: where its rows lie in the buffer, and where its words start in
// the reference's.
struct Subresource {
    uint32_t index;
    ddi::PlacedFootprint footprint;
    size_t firstWord;
};

ddi::DxgiFormat FormatOf(const reference::Resource& resource) {
    using enum ddi::DxgiFormat;
    constexpr ddi::DxgiFormat kFloat[] = {R32Float, R32G32Float, R32G32B32Float, R32G32B32A32Float};
    constexpr ddi::DxgiFormat kUint[] = {R32Uint, R32G32Uint, R32G32B32Uint, R32G32B32A32Uint};
    return (resource.isInteger ? kUint : kFloat)[resource.channels - 1];
}

// The reference's view of a buffer or texture, and where the driver keeps it. A texture is filled from, and read back
// into, a buffer of its subresources' rows, as an application would do it.
struct BoundBuffer {
    DescriptorRangeType type;
    reference::Slot slot;
    reference::Resource* resource;
    ComputeRig::Buffer buffer;
    ComputeRig::Buffer counter;
    ComputeRig::Buffer rows;
    std::vector<Subresource> subresources;
    // Of a multisampled texture: the pipeline that fills it, the buffer of its samples' words, and a view of each
    // slice.
    ddi::PipelineHandle fill{};
    ComputeRig::Buffer samples;
    std::vector<ddi::CpuDescriptor> sliceTargets;
};

// A target of one block of pixels: a two-dimensional texture of one slice and one mip.
ddi::ResourceDesc BlockTargetDesc(ddi::DxgiFormat format, uint32_t samples, uint32_t flags) {
    ddi::ResourceDesc desc{};
    desc.dimension = ddi::ResourceDimension::Texture2D;
    desc.width = kBlockWidth;
    desc.height = kBlockHeight;
    desc.depthOrArraySize = 1;
    desc.mipLevels = 1;
    desc.format = format;
    desc.sampleCount = samples;
    desc.flags = flags;
    return desc;
}

ddi::ResourceDesc TextureDesc(const reference::Resource& texture, bool unordered) {
    ddi::ResourceDesc desc{};
    const bool isOneDimensional =
        texture.dimension == ResourceDimension::Texture1D || texture.dimension == ResourceDimension::Texture1DArray;
    desc.dimension = IsVolume(texture)  ? ddi::ResourceDimension::Texture3D
                     : isOneDimensional ? ddi::ResourceDimension::Texture1D
                                        : ddi::ResourceDimension::Texture2D;
    desc.width = texture.width;
    desc.height = texture.height;
    desc.depthOrArraySize = static_cast<uint16_t>(texture.depth);
    desc.mipLevels = static_cast<uint16_t>(texture.mips);
    desc.format = FormatOf(texture);
    desc.sampleCount = texture.samples;
    desc.flags = unordered ? uint32_t{ddi::ResourceDesc::UnorderedAccess} : 0u;
    if (texture.samples > 1) {
        desc.flags |= ddi::ResourceDesc::RenderTarget;
    }
    return desc;
}

// The subresources in the runtime's order, each on its own rows of the buffer; returns the buffer's bytes.
uint64_t LayOutSubresources(const reference::Resource& texture, std::vector<Subresource>& subresources) {
    const uint32_t slices = IsVolume(texture) ? 1 : texture.depth;
    uint64_t bytes = 0;
    for (uint32_t slice = 0; slice < slices; ++slice) {
        for (uint32_t mip = 0; mip < texture.mips; ++mip) {
            const auto [width, height, depth] = texture.MipSize(mip);
            const uint32_t depthInSubresource = IsVolume(texture) ? depth : 1;
            const uint32_t rowPitch = AlignUp(width * 4 * texture.channels, kRowPitchAlignment);
            bytes = AlignUp(bytes, uint64_t{kFootprintAlignment});
            subresources.push_back(
                {.index = mip + slice * texture.mips,
                 .footprint = {.offset = bytes,
                               .format = FormatOf(texture),
                               .width = width,
                               .height = height,
                               .depth = depthInSubresource,
                               .rowPitch = rowPitch},
                 .firstWord = texture.MipStart(mip) + size_t{slice} * width * height * texture.channels});
            bytes += uint64_t{rowPitch} * height * depthInSubresource;
        }
    }
    return bytes;
}

// Calls `row` with the offset of each row of the subresources in the buffer, the first of its words in the
// reference's, and its count of words.
template <typename RowFunction>
void ForEachRow(const reference::Resource& texture, std::span<const Subresource> subresources, RowFunction row) {
    for (const Subresource& subresource : subresources) {
        const ddi::PlacedFootprint& footprint = subresource.footprint;
        const uint32_t words = footprint.width * texture.channels;
        for (uint32_t line = 0; line < footprint.height * footprint.depth; ++line) {
            row(footprint.offset + uint64_t{line} * footprint.rowPitch, subresource.firstWord + size_t{line} * words,
                words);
        }
    }
}

ddi::TextureCopyLocation RowsLocation(ddi::ResourceHandle buffer, const ddi::PlacedFootprint& footprint) {
    ddi::TextureCopyLocation location{.resource = buffer, .type = ddi::CopyLocationType::PlacedFootprint};
    location.footprint = footprint;
    return location;
}

ddi::TextureCopyLocation SubresourceLocation(ddi::ResourceHandle resource, uint32_t subresource) {
    ddi::TextureCopyLocation location{.resource = resource, .type = ddi::CopyLocationType::SubresourceIndex};
    location.subresource = subresource;
    return location;
}

void RecordTransition(sim::RuntimeCommandList& list, ddi::ResourceHandle resource, uint32_t before, uint32_t after) {
    const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::Transition,
                                          .resource = resource,
                                          .subresource = ddi::kAllSubresources,
                                          .stateBefore = before,
                                          .stateAfter = after};
    list.Call(&ddi::CommandListTable::resourceBarriers, 1u, &barrier);
}

ddi::ShaderResourceViewDesc TextureShaderView(const reference::Resource& texture, ddi::ResourceHandle resource) {
    ddi::ShaderResourceViewDesc view{};
    view.format = FormatOf(texture);
    view.resource = resource;
    view.componentMapping = ddi::kDefaultComponentMapping;
    if (IsVolume(texture)) {
        view.dimension = ddi::ViewDimension::Texture3D;
        view.volume = {.mostDetailedMip = 0, .mipCount = texture.mips};
    } else if (IsCube(texture)) {
        view.dimension = ddi::ViewDimension::TextureCube;
        view.cube = {.mostDetailedMip = 0, .mipCount = texture.mips, .firstFace = 0, .cubeCount = texture.depth / 6};
    } else {
        view.dimension = TextureDesc(texture, false).dimension == ddi::ResourceDimension::Texture1D
                             ? ddi::ViewDimension::Texture1D
                             : ddi::ViewDimension::Texture2D;
        view.texture = {
            .mostDetailedMip = 0, .firstArraySlice = 0, .mipCount = texture.mips, .arraySize = texture.depth};
    }
    return view;
}

ddi::UnorderedAccessViewDesc TextureUnorderedView(const reference::Resource& texture, ddi::ResourceHandle resource) {
    ddi::UnorderedAccessViewDesc view{};
    view.format = FormatOf(texture);
    view.resource = resource;
    const ddi::ResourceDimension dimension = TextureDesc(texture, true).dimension;
    view.dimension = dimension == ddi::ResourceDimension::Texture1D   ? ddi::ViewDimension::Texture1D
                     : dimension == ddi::ResourceDimension::Texture3D ? ddi::ViewDimension::Texture3D
                                                                      : ddi::ViewDimension::Texture2D;
    view.texture = {.mipSlice = 0, .firstArraySlice = 0, .arraySize = texture.depth};
    return view;
}

ddi::BufferViewFields BufferFields(const reference::Resource& resource) {
    const auto words = static_cast<uint32_t>(resource.words.size());
    if (resource.dimension == ResourceDimension::Buffer) {
        return {.firstElement = 0, .elementCount = words / resource.channels};
    }
    if (resource.stride) {
        return {.firstElement = 0, .elementCount = 4 * words / resource.stride, .structureStride = resource.stride};
    }
    return {.firstElement = 0, .elementCount = words, .flags = 1};
}

ddi::DxgiFormat ViewFormatOf(const reference::Resource& resource) {
    if (resource.dimension == ResourceDimension::Buffer) {
        return FormatOf(resource);
    }
    return resource.stride ? ddi::DxgiFormat::Unknown : ddi::DxgiFormat::R32Typeless;
}

std::array<uint32_t, 3> GroupsOf(const dxbc::Program& program) {
    const dxbc::Instruction* declaration = program.Find(dxbc::Opcode::DclThreadGroup);
    const std::vector<uint32_t> size = declaration ? declaration->words : std::vector<uint32_t>{1, 1, 1};
    // Several groups show that the group id arrives; a shader that ignores it would only race with itself.
    const bool readsGroupId = std::ranges::any_of(program.instructions, [](const dxbc::Instruction& instruction) {
        return instruction.Op() == dxbc::Opcode::DclInput &&
               (instruction.operands[0].type == OperandType::InputThreadId ||
                instruction.operands[0].type == OperandType::InputThreadGroupId);
    });
    const bool repeats = readsGroupId && size[0] * size[1] * size[2] <= 128;
    return {repeats ? 2u : 1u, repeats && size[1] > 1 ? 2u : 1u, repeats && size[2] > 1 ? 2u : 1u};
}

// What the lanes of a stage's waves shade on the GPU.
sim::ShadedItem::Kind ShadedKindOf(dxbc::ProgramType type) {
    using Kind = sim::ShadedItem::Kind;
    switch (type) {
    case dxbc::ProgramType::Vertex: return Kind::Vertex;
    case dxbc::ProgramType::Pixel: return Kind::Pixel;
    case dxbc::ProgramType::Geometry: return Kind::Primitive;
    case dxbc::ProgramType::Hull: return Kind::PatchThread;
    case dxbc::ProgramType::Domain: return Kind::DomainPoint;
    default: return Kind::None;
    }
}

// What the GPU decided on in the dispatch of `groups` groups of `program`, by the reference's invocations, from the
// waves that `core` recorded since wave `first`. The dispatch's waves are those of the one program that ran as many
// waves as the dispatch makes; the driver's own copies run other programs. A dispatch makes the waves of each group in
// turn, x fastest, its threads lane by lane. Where no program, or more than one, ran that many, nothing is known.
reference::GpuDecisions DispatchDecisions(const dxbc::Program& program, std::array<uint32_t, 3> groups,
                                          sim::ShaderCore& core, size_t first, const CounterSlots& counterSlots) {
    const dxbc::Instruction* declaration = program.Find(dxbc::Opcode::DclThreadGroup);
    const std::vector<uint32_t> size = declaration ? declaration->words : std::vector<uint32_t>{1, 1, 1};
    const uint32_t wavesPerGroup =
        std::max<uint32_t>(1, (size.at(0) * size.at(1) * size.at(2) + sim::kWaveLanes - 1) / sim::kWaveLanes);
    const size_t waves = size_t{groups[0]} * groups[1] * groups[2] * wavesPerGroup;
    std::vector<sim::WaveDecisions>& recorded = core.RecordedDecisions();
    std::map<uint64_t, std::vector<size_t>> byProgram;
    for (size_t wave = first; wave < recorded.size(); ++wave) {
        byProgram[recorded[wave].codeAddress].push_back(wave);
    }
    reference::GpuDecisions gpu;
    gpu.pairsLoosely = true;
    const auto ofDispatch = [&](const auto& entry) { return entry.second.size() == waves; };
    if (std::ranges::count_if(byProgram, ofDispatch) != 1) {
        return gpu;
    }
    const std::vector<size_t>& dispatched = std::ranges::find_if(byProgram, ofDispatch)->second;
    for (uint32_t wave = 0; wave < dispatched.size(); ++wave) {
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            gpu.byInvocation[{wave / wavesPerGroup, wave % wavesPerGroup * sim::kWaveLanes + lane}] =
                DecidedLane(recorded[dispatched[wave]].lanes[lane], counterSlots);
        }
    }
    return gpu;
}

// Which lane of a draw ran each of the reference's invocations: the item that the GPU names for it (see
// sim::ShadedItem), by the entry of reference::GpuDecisions that is to hold what that lane decided on; and, where
// several invocations share a lane, which entry each takes (GpuDecisions::laneOf).
struct DrawnLanes {
    std::map<std::pair<uint32_t, uint32_t>, sim::ShadedItem> items;
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> laneOf;
    // The pixels that only help their quads, whose lanes the GPU runs only where the program turns on whole quads;
    // and those that the rasteriser may cover or not (reference::Invocation::coverageOpen), which it may leave out.
    std::set<std::pair<uint32_t, uint32_t>> helpers;
    std::set<std::pair<uint32_t, uint32_t>> coverageOpen;
};

// The lanes that ran the reference's invocations of a geometry, hull or domain shader in a draw, by the item that the
// GPU names for each, from the system values that the invocations are given: a primitive by its ID and geometry
// instance, and how many before it had those (a tessellated patch's primitives share its ID); a point of the domain by
// its patch's ID and its coordinates. The threads of a hull shader's patch are its output points: thread t runs control
// point t and the instances t, t + threads, and so on of each fork and join phase, in the order of the phases.
DrawnLanes LanesOfStage(const dxbc::Program& program, std::span<const reference::Invocation> invocations) {
    using Kind = sim::ShadedItem::Kind;
    DrawnLanes lanes;
    const auto bitsOf = [&](const reference::Invocation& invocation, OperandType type, uint32_t c) {
        const auto found = invocation.system.find(type);
        return found == invocation.system.end() ? 0u : found->second[c].bits;
    };
    if (program.type == dxbc::ProgramType::Hull) {
        const dxbc::Instruction* declaration = program.Find(dxbc::Opcode::DclOutputControlPointCount);
        const uint32_t threads =
            std::max(declaration ? dxbc::opcode_token::kControlPointCount.Get(declaration->token) : 0, 1u);
        const std::vector<reference::HullThread> phases = reference::HullThreads(program);
        for (uint32_t patch = 0; patch < invocations.size(); ++patch) {
            const uint32_t id = bitsOf(invocations[patch], OperandType::InputPrimitiveId, 0);
            for (uint32_t thread = 0; thread < threads; ++thread) {
                lanes.items[{patch, thread}] = {Kind::PatchThread, {id, thread, 0}};
            }
            for (uint32_t number = 0; number < phases.size(); ++number) {
                const reference::HullThread& phase = phases[number];
                lanes.laneOf[{patch, number}] = {patch, phase.phase == dxbc::Opcode::HsControlPointPhase
                                                            ? phase.instance
                                                            : phase.instance % threads};
            }
        }
        return lanes;
    }
    const bool isGeometry = program.type == dxbc::ProgramType::Geometry;
    // Of a primitive, by its ID and instance: how many invocations before it had those.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> before;
    for (uint32_t i = 0; i < invocations.size(); ++i) {
        const reference::Invocation& invocation = invocations[i];
        const std::pair<uint32_t, uint32_t> primitive{bitsOf(invocation, OperandType::InputPrimitiveId, 0),
                                                      bitsOf(invocation, OperandType::InputGsInstanceId, 0)};
        lanes.items[{i, 0}] =
            isGeometry ? sim::ShadedItem{Kind::Primitive, {primitive.first, primitive.second, before[primitive]++}}
                       : sim::ShadedItem{Kind::DomainPoint,
                                         {bitsOf(invocation, OperandType::InputPrimitiveId, 0),
                                          bitsOf(invocation, OperandType::InputDomainPoint, 0),
                                          bitsOf(invocation, OperandType::InputDomainPoint, 1)}};
    }
    return lanes;
}

// Of a draw of pixels in quads of four invocations: a quad whose pixels only help or have open coverage may be left out
// by the rasteriser, and the GPU then counts the lanes of later quads at its pixels the fewer (sim::ShadedItem). Gives
// the lanes numbered as the items that the GPU launched in a draw, `launched`, show which of those quads it shaded,
// with the invocations of the others; nothing where they do not settle it.
struct SettledLanes {
    DrawnLanes lanes;
    std::set<std::pair<uint32_t, uint32_t>> leftOut;
};
std::optional<SettledLanes> SettleOpenQuads(const DrawnLanes& lanes, const std::set<sim::ShadedItem>& launched) {
    using Place = std::array<uint32_t, 3>;
    const auto placeOf = [](const sim::ShadedItem& item) { return Place{item.words[0], item.words[1], item.words[2]}; };
    std::map<Place, uint32_t> gpuLanes;
    for (const sim::ShadedItem& item : launched) {
        ++gpuLanes[placeOf(item)];
    }
    // The quads, each invocation's quad by its number, and of each place how many of those still to come are sure to
    // be shaded and how many may be left out.
    std::map<uint32_t, std::vector<std::pair<std::pair<uint32_t, uint32_t>, Place>>> quads;
    for (const auto& [key, item] : lanes.items) {
        quads[key.first / sim::kQuadLanes].emplace_back(key, placeOf(item));
    }
    const auto mayBeLeftOut = [&](const auto& quad) {
        return std::ranges::all_of(quad, [&](const auto& lane) {
            return lanes.helpers.contains(lane.first) || lanes.coverageOpen.contains(lane.first);
        });
    };
    std::map<Place, std::array<uint32_t, 2>> toCome;
    for (const auto& [number, quad] : quads) {
        for (const auto& lane : quad) {
            ++toCome[lane.second][mayBeLeftOut(quad)];
        }
    }
    SettledLanes settled{
        .lanes = {.laneOf = lanes.laneOf, .helpers = lanes.helpers, .coverageOpen = lanes.coverageOpen}};
    std::map<Place, uint32_t> next;
    for (const auto& [number, quad] : quads) {
        const bool optional = mayBeLeftOut(quad);
        bool leftOut = false;
        bool kept = !optional;
        for (const auto& [key, place] : quad) {
            std::array<uint32_t, 2>& after = toCome[place];
            --after[optional];
            // The GPU's lanes at the place that are still to be paired: too few for this quad as well as those sure
            // to come, or more than those to come could take.
            const uint32_t room = gpuLanes[place] - std::min(next[place], gpuLanes[place]);
            leftOut |= optional && room <= after[0];
            kept |= room > after[0] + after[1];
        }
        if (leftOut == kept) {
            return std::nullopt;
        }
        for (const auto& [key, place] : quad) {
            if (kept) {
                settled.lanes.items[key] = {sim::ShadedItem::Kind::Pixel,
                                            {place[0], place[1], place[2], next[place]++}};
            } else {
                settled.leftOut.insert(key);
            }
        }
    }
    return settled;
}

// What the GPU decided on in a draw whose lanes `lanes` names, from the waves that `core` recorded since wave `first`:
// those of the last draw whose waves of the items' kind shade exactly those items, with one program, but for helpers
// whose lanes never ran, and pixels of open coverage that it did not run or whose quads it left out (SettleOpenQuads),
// all of which decided nothing (GpuDecisions::helpersNotRun). The trial's draw
// comes after those that fill its targets (which may shade the same pixels at each sample), and its readbacks only
// copy and dispatch. An item that the draw shaded more than once, deciding otherwise, is not followed. Where no draw
// shades them so, nothing is known. A lane taken for another's can only lead the reference another way that Direct3D
// allows, whose results are compared as strictly, never to a match that Direct3D does not allow.
reference::GpuDecisions DrawDecisions(const DrawnLanes& drawn, sim::ShaderCore& core, size_t first,
                                      const CounterSlots& counterSlots) {
    reference::GpuDecisions gpu;
    gpu.pairsLoosely = true;
    if (drawn.items.empty()) {
        return gpu;
    }
    const sim::ShadedItem::Kind kind = drawn.items.begin()->second.kind;
    std::vector<sim::WaveDecisions>& recorded = core.RecordedDecisions();
    std::map<uint64_t, std::vector<size_t>> byDraw;
    for (size_t wave = first; wave < recorded.size(); ++wave) {
        if (std::ranges::any_of(recorded[wave].shaded,
                                [&](const sim::ShadedItem& item) { return item.kind == kind; })) {
            byDraw[recorded[wave].draw].push_back(wave);
        }
    }
    // The lanes as the draw of `waves` numbers them, where it shades exactly them.
    const auto shadesWanted = [&](const std::vector<size_t>& waves) -> std::optional<SettledLanes> {
        std::set<sim::ShadedItem> shaded;
        std::set<sim::ShadedItem> launched;
        std::set<uint64_t> programs;
        for (const size_t wave : waves) {
            programs.insert(recorded[wave].codeAddress);
            for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
                if (recorded[wave].shaded[lane].kind == kind) {
                    shaded.insert(recorded[wave].shaded[lane]);
                }
                if (recorded[wave].launched[lane].kind == kind) {
                    launched.insert(recorded[wave].launched[lane]);
                }
            }
        }
        std::optional<SettledLanes> settled =
            drawn.coverageOpen.empty() ? SettledLanes{.lanes = drawn} : SettleOpenQuads(drawn, launched);
        if (programs.size() != 1 || !settled) {
            return std::nullopt;
        }
        std::set<sim::ShadedItem> wanted;
        std::set<sim::ShadedItem> helping;
        for (const auto& [key, item] : settled->lanes.items) {
            wanted.insert(item);
            if (drawn.helpers.contains(key) || drawn.coverageOpen.contains(key)) {
                helping.insert(item);
            }
        }
        std::set<sim::ShadedItem> left;
        std::ranges::set_difference(wanted, shaded, std::inserter(left, left.end()));
        const bool shadesThem = wanted.size() == settled->lanes.items.size() && std::ranges::includes(wanted, shaded) &&
                                std::ranges::includes(helping, left);
        return shadesThem ? settled : std::nullopt;
    };
    std::optional<SettledLanes> settled;
    const auto drawnWaves = std::ranges::find_if(byDraw | std::views::reverse, [&](const auto& entry) {
        settled = shadesWanted(entry.second);
        return settled.has_value();
    });
    if (drawnWaves == (byDraw | std::views::reverse).end()) {
        return gpu;
    }
    const DrawnLanes& lanes = settled->lanes;
    gpu.helpersNotRun = settled->leftOut;
    std::map<sim::ShadedItem, const sim::LaneDecisions*> decided;
    std::set<sim::ShadedItem> live;
    std::set<sim::ShadedItem> differ;
    // Items shaded by programs that compute otherwise (a vertex's export for streaming out and for rasterising): what
    // their instructions read is not followed, what they compared and converted still may be.
    std::set<sim::ShadedItem> operateOtherwise;
    for (const size_t wave : drawnWaves->second) {
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            const sim::ShadedItem& item = recorded[wave].shaded[lane];
            const sim::LaneDecisions& decisions = recorded[wave].lanes[lane];
            if (item.kind != kind) {
                continue;
            }
            const auto [at, isNew] = decided.try_emplace(item, &decisions);
            if (TestBit(recorded[wave].live, lane)) {
                live.insert(item);
            }
            if (!isNew &&
                (at->second->compared != decisions.compared || at->second->converted != decisions.converted)) {
                differ.insert(item);
            }
            if (!isNew && at->second->operated != decisions.operated) {
                operateOtherwise.insert(item);
            }
        }
    }
    for (const auto& key : settled->leftOut) {
        gpu.coveredByGpu[key] = false;
    }
    for (const auto& [key, item] : lanes.items) {
        if (lanes.coverageOpen.contains(key)) {
            gpu.coveredByGpu[key] = live.contains(item);
        }
        if (!decided.contains(item)) {
            gpu.helpersNotRun.insert(key);
        } else if (!differ.contains(item)) {
            reference::GpuDecisions::Lane& lane = gpu.byInvocation[key] = DecidedLane(*decided.at(item), counterSlots);
            if (operateOtherwise.contains(item)) {
                lane.operated.clear();
            }
        }
    }
    gpu.laneOf = lanes.laneOf;
    return gpu;
}

// A vertex shader's draw: a list of points, each instance over the same vertices, whose outputs stream out. The draw
// starts past the first vertex of the buffer and past the first instance, as an application's often do.
constexpr ddi::PrimitiveTopology kPointList{1};
constexpr uint32_t kPointTopologyType = 1;
constexpr uint32_t kDrawnVertices = 24;
constexpr uint32_t kDrawnInstances = 3;

// What a vertex shader reads and writes: its input registers, the component of each system value it reads, and its
// output registers with their components.
struct VertexDraw {
    std::vector<uint32_t> inputs;
    std::vector<std::pair<uint32_t, std::pair<uint32_t, dxbc::SystemValue>>> systemInputs;
    std::vector<std::pair<uint32_t, uint32_t>> outputs;
    uint32_t firstVertex = 0;
    uint32_t firstInstance = 0;
    std::vector<ddi::ElementDesc> elements;
    std::vector<uint32_t> vertexWords;
    uint32_t vertexStride = 0;
    std::vector<ddi::StreamOutputEntry> entries;
    uint32_t recordBytes = 0;
};

// A colour target of a pixel shader's draw, which is filled from, and read back into, rows of a buffer. A
// multisampled one is filled by a draw, as a multisampled texture is, and its samples are copied into `rows` by a
// dispatch.
struct ColourTarget {
    ComputeRig::Buffer texture;
    ComputeRig::Buffer rows;
    ddi::CpuDescriptor view{};
    std::unique_ptr<reference::Resource> untouched;
    std::optional<BoundBuffer> fill;
};

// The stages of a shader set that the reference runs in turn: vertex, hull or geometry, domain, geometry, pixel.
constexpr size_t kSetStages = 5;
constexpr size_t kPixelStage = 4;

// Whether a pixel shader may run once for each sample of a multisampled target, which the block's invocations, one a
// pixel, do not model: it reads its sample index or the rasteriser's samples, or an input at its sample.
bool ShadesSamples(const dxbc::Program& program, const PixelInterface& interface) {
    using dxbc::Interpolation;
    const bool readsSampleIndex = std::ranges::any_of(
        interface.systemInputs, [](const SystemInput& input) { return input.name == dxbc::SystemValue::SampleIndex; });
    return readsSampleIndex || std::ranges::any_of(program.instructions, [](const dxbc::Instruction& instruction) {
               const dxbc::Opcode opcode = instruction.Op();
               const bool input = opcode == dxbc::Opcode::DclInputPs || opcode == dxbc::Opcode::DclInputPsSiv ||
                                  opcode == dxbc::Opcode::DclInputPsSgv;
               const Interpolation mode = dxbc::opcode_token::kInterpolation.Get(instruction.token);
               return (input &&
                       (mode == Interpolation::LinearSample || mode == Interpolation::LinearNoPerspectiveSample)) ||
                      std::ranges::any_of(instruction.operands, [](const dxbc::Operand& operand) {
                          return operand.type == OperandType::Rasterizer;
                      });
           });
}

// What a pixel shader's draw of one sample a pixel leaves unseen, which a second draw, of kCoverageSamples samples a
// pixel and without a depth target, shows: the bits past the first of a coverage mask that the shader writes beside a
// depth or a stencil reference (which need a depth target, whose samples the simulated GPU does not keep), or the
// invocations of each sample of a shader that runs once for each. Its colour targets show them, so it has some. Not
// of a shader that reads the rasteriser's samples or its position at its sample, as the simulated GPU gives each
// sample the pixel's centre.
enum class SampleDraw { None, Covered, EachSample };

SampleDraw SampleDrawOf(const dxbc::Program& program) {
    const PixelInterface interface = PixelInterfaceOf(program);
    const auto writes = [&](OperandType type) {
        return std::ranges::find(interface.depthOutputs, type) != interface.depthOutputs.end();
    };
    const bool writesDepth = writes(OperandType::OutputDepth) || writes(OperandType::OutputDepthGreaterEqual) ||
                             writes(OperandType::OutputDepthLessEqual) || writes(OperandType::OutputStencilRef);
    const bool readsSampledPlaces = std::ranges::any_of(program.instructions, [](const dxbc::Instruction& instruction) {
        using dxbc::Interpolation;
        const Interpolation mode = dxbc::opcode_token::kInterpolation.Get(instruction.token);
        const bool position = instruction.Op() == dxbc::Opcode::DclInputPsSiv && !instruction.words.empty() &&
                              static_cast<dxbc::SystemValue>(instruction.words[0]) == dxbc::SystemValue::Position;
        return (position &&
                (mode == Interpolation::LinearSample || mode == Interpolation::LinearNoPerspectiveSample)) ||
               std::ranges::any_of(instruction.operands, [](const dxbc::Operand& operand) {
                   return operand.type == OperandType::Rasterizer;
               });
    });
    if (interface.colours.empty() || readsSampledPlaces) {
        return SampleDraw::None;
    }
    if (ShadesSamples(program, interface)) {
        return SampleDraw::EachSample;
    }
    return writes(OperandType::OutputCoverageMask) && writesDepth ? SampleDraw::Covered : SampleDraw::None;
}

// The register in which a pixel shader reads its primitive ID, if it does.
std::optional<uint32_t> PrimitiveIdRegister(const dxbc::Program& pixel) {
    for (const dxbc::Instruction& instruction : pixel.instructions) {
        if (instruction.Op() == dxbc::Opcode::DclInputPsSgv && !instruction.words.empty() &&
            static_cast<dxbc::SystemValue>(instruction.words[0]) == dxbc::SystemValue::PrimitiveId &&
            !instruction.operands.empty() && !instruction.operands[0].indices.empty()) {
            return instruction.operands[0].indices[0].offset;
        }
    }
    return std::nullopt;
}

// Direct3D's depth tests (its comparison functions' numbering), which the draws of the sets that write depth take by
// their seeds, and the depths that their depth targets are cleared to.
constexpr uint32_t kDepthNever = 1;
constexpr uint32_t kDepthLess = 2;
constexpr uint32_t kDepthEqual = 3;
constexpr uint32_t kDepthLessEqual = 4;
constexpr uint32_t kDepthGreater = 5;
constexpr uint32_t kDepthNotEqual = 6;
constexpr uint32_t kDepthGreaterEqual = 7;
constexpr uint32_t kDepthAlways = 8;
constexpr std::array<uint32_t, 6> kSetDepthFunctions = {kDepthAlways,  kDepthLess,         kDepthLessEqual,
                                                        kDepthGreater, kDepthGreaterEqual, kDepthNotEqual};
constexpr std::array<float, 3> kSetClearDepths = {kUntouchedDepth, 0.5f, 0.75f};

// The floats from `low` to `high` that a depth may be.
struct DepthBounds {
    double low = 0;
    double high = 0;
};
enum class DepthOutcome { Passes, Fails, Either };

// Whether a sample of a depth among `incoming` passes depth test `function` against one among `stored`.
DepthOutcome TestDepth(uint32_t function, const DepthBounds& incoming, const DepthBounds& stored) {
    const bool overlap = incoming.low <= stored.high && stored.low <= incoming.high;
    const bool sameOne = incoming.low == incoming.high && stored.low == stored.high && incoming.low == stored.low;
    bool mayPass = true;
    bool mayFail = true;
    switch (function) {
    case kDepthNever: mayPass = false; break;
    case kDepthLess: mayPass = incoming.low < stored.high, mayFail = incoming.high >= stored.low; break;
    case kDepthEqual: mayPass = overlap, mayFail = !sameOne; break;
    case kDepthLessEqual: mayPass = incoming.low <= stored.high, mayFail = incoming.high > stored.low; break;
    case kDepthGreater: mayPass = incoming.high > stored.low, mayFail = incoming.low <= stored.high; break;
    case kDepthNotEqual: mayPass = !sameOne, mayFail = overlap; break;
    case kDepthGreaterEqual: mayPass = incoming.high >= stored.low, mayFail = incoming.low < stored.high; break;
    default: mayFail = false;
    }
    return mayPass && mayFail ? DepthOutcome::Either : mayPass ? DepthOutcome::Passes : DepthOutcome::Fails;
}

class DriverTrial {
public:
    DriverTrial(ComputeRig& rig, const dxbc::Program& program, uint32_t seed, bool withEdgeValues)
        : rig_(rig), program_(program), inputs_(program, seed, withEdgeValues), bindings_(inputs_.MakeBindings()) {}

    // Makes the trial one of a shader set, whose program is its hull shader, or its geometry shader where it has no
    // hull shader; the other stages are these, none where null. Their buffers, textures and samplers join the
    // program's, where it declares none in their slots, and a larger constant buffer lengthens the program's. Throws a
    // CheckResult where two stages use one unordered access view, as their order leaves its words open.
    void JoinSet(const dxbc::Program* vertex, const dxbc::Program* domain, const dxbc::Program* geometry,
                 const dxbc::Program* pixel, uint32_t seed, bool withEdgeValues) {
        isSet_ = true;
        setSeed_ = seed;
        vertex_ = vertex;
        domain_ = domain;
        geometry_ = geometry;
        pixel_ = pixel;
        uint32_t stage = 0;
        for (const dxbc::Program* other : {vertex, domain, geometry, pixel}) {
            if (!other) {
                continue;
            }
            InputData inputs(*other, seed + ++stage, withEdgeValues);
            reference::Bindings joined = inputs.MakeBindings();
            for (const auto& [slot, resource] : joined.uavs) {
                if (bindings_.uavs.contains(slot)) {
                    throw CheckResult{Verdict::Compiled, "two stages of the set use one unordered access view"};
                }
            }
            // A constant buffer that two stages declare is as large as the larger declares it, the words that the
            // first declares as it made them.
            for (const auto& [slot, buffer] : joined.constantBuffers) {
                std::vector<reference::Value>& words =
                    bindings_.constantBuffers.try_emplace(slot, buffer).first->second.words;
                if (words.size() < buffer.words.size()) {
                    words.insert(words.end(), buffer.words.begin() + static_cast<ptrdiff_t>(words.size()),
                                 buffer.words.end());
                }
            }
            bindings_.resources.merge(joined.resources);
            bindings_.uavs.merge(joined.uavs);
            bindings_.samplers.merge(joined.samplers);
        }
        if (vertex) {
            vertexInputs_ = std::make_unique<InputData>(*vertex, seed, withEdgeValues);
        }
    }

    // Throws a CheckResult when the shader cannot be compared.
    void Prepare() {
        auto add = [&](DescriptorRangeType type, std::map<reference::Slot, reference::Resource>& resources) {
            for (auto& [slot, resource] : resources) {
                if (IsTexture(resource) && resource.samples > kMostSamples) {
                    throw CheckResult{Verdict::Compiled, "a texture of " + std::to_string(resource.samples) +
                                                             " samples, more than a target can have"};
                }
                if (IsTexture(resource) && resource.samples > 1) {
                    resource.samplePositions = StandardSamplePositions(resource.samples);
                }
                buffers_.push_back({type, slot, &resource});
            }
        };
        add(DescriptorRangeType::Cbv, bindings_.constantBuffers);
        add(DescriptorRangeType::Srv, bindings_.resources);
        add(DescriptorRangeType::Uav, bindings_.uavs);
    }

    // Of a pixel shader: the block's primitives, what the reference's invocations are given, and the draw that gives
    // the same; with `sampleDraw`, the draw of kCoverageSamples samples a pixel and no depth target that it asks for,
    // where the shader's depth and stencil reference go nowhere. Of a shader that runs once for each sample, the
    // invocations of each sample follow those of the one before, each given its sample's index and coverage. Throws a
    // CheckResult when the shader cannot be compared.
    void PreparePixels(SampleDraw sampleDraw = SampleDraw::None) {
        interface_ = PixelInterfaceOf(program_);
        sampleDraw_ = sampleDraw;
        for (const OperandType type : interface_.depthOutputs) {
            if (type == OperandType::OutputCoverageMask) {
                writesCoverage_ = true;
            } else if (sampleDraw != SampleDraw::None) {
                continue;
            } else if (type == OperandType::OutputStencilRef) {
                writesStencil_ = true;
            } else {
                depthOutput_ = type;
            }
        }
        targetSamples_ =
            sampleDraw != SampleDraw::None || (writesCoverage_ && !depthOutput_ && !writesStencil_ && !ShadesSamples())
                ? kCoverageSamples
                : 1;
        std::mt19937 random(inputs_.Below(~0u));
        rasterised_ = DrawnBlock(random);
        for (uint32_t lane = 0; lane < kBlockPixels; ++lane) {
            rasterised_.lanes[lane].coverage = DrawnCoverage(lane, targetSamples_);
        }
        PixelInvocations made = MakePixelInvocations(interface_, inputs_, rasterised_);
        drawn_ = std::move(made.invocations);
        if (sampleDraw == SampleDraw::EachSample) {
            std::vector<reference::Invocation> samples;
            for (uint32_t sample = 0; sample < targetSamples_; ++sample) {
                for (uint32_t lane = 0; lane < kBlockPixels; ++lane) {
                    reference::Invocation& invocation = samples.emplace_back(drawn_[lane]);
                    // A pixel whose sample the triangle leaves out only helps its quad at that sample.
                    invocation.discarded = !TestBit(rasterised_.lanes[lane].coverage, sample);
                    for (const SystemInput& input : interface_.systemInputs) {
                        for (uint32_t c = 0; c < 4; ++c) {
                            if (input.name == dxbc::SystemValue::SampleIndex && TestBit(input.mask, c)) {
                                invocation.inputs[input.reg][c] = reference::Value(sample);
                            }
                        }
                    }
                    // Its coverage is that sample, or none where it only helps.
                    invocation.system[OperandType::InputCoverageMask].fill(
                        reference::Value(rasterised_.lanes[lane].coverage & (1u << sample)));
                }
            }
            drawn_ = std::move(samples);
        }
        draw_ = MakePixelDraw(interface_, made, rasterised_);
    }
    // The reference's invocation that shades `sample` of the pixel of `lane`.
    const reference::Invocation& ShadedSample(uint32_t lane, uint32_t sample) const {
        return shaded_[sampleDraw_ == SampleDraw::EachSample ? size_t{sample} * kBlockPixels + lane : lane];
    }
    // Of a vertex shader: the vertices and instances of its draw, their inputs, and the stream-output entries that
    // take every output it declares. Throws a CheckResult when the shader cannot be compared.
    void PrepareVertices() {
        VertexDraw draw;
        uint32_t lastInput = 0;
        for (const dxbc::Instruction& instruction : program_.instructions) {
            const dxbc::Opcode opcode = instruction.Op();
            if (instruction.operands.empty() || instruction.operands[0].indices.empty()) {
                continue;
            }
            const dxbc::Operand& operand = instruction.operands[0];
            const uint32_t reg = operand.indices[0].offset;
            const auto name = static_cast<dxbc::SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
            if (opcode == dxbc::Opcode::DclInput && operand.type == OperandType::Input) {
                draw.inputs.push_back(reg);
                lastInput = std::max(lastInput, reg);
            } else if (opcode == dxbc::Opcode::DclInputSgv || opcode == dxbc::Opcode::DclInputSiv) {
                if (name != dxbc::SystemValue::VertexId && name != dxbc::SystemValue::InstanceId) {
                    throw CheckResult{Verdict::Compiled, "the draw gives a vertex shader no such system value"};
                }
                draw.systemInputs.push_back({reg, {static_cast<uint32_t>(std::countr_zero(operand.mask)), name}});
            } else if (opcode == dxbc::Opcode::DclOutput || opcode == dxbc::Opcode::DclOutputSiv ||
                       opcode == dxbc::Opcode::DclOutputSgv) {
                draw.outputs.push_back({reg, operand.mask});
            }
        }
        // Each output declaration streams out as it stands, one after the other.
        for (const auto& [reg, mask] : draw.outputs) {
            draw.entries.push_back({.stream = 0, .outputSlot = 0, .registerIndex = reg, .registerMask = mask});
            draw.recordBytes += 4 * static_cast<uint32_t>(std::popcount(mask));
        }
        if (draw.entries.empty()) {
            throw CheckResult{Verdict::Compiled, "the vertex shader has no outputs"};
        }
        // The draw starts past the buffer's first vertex and instance; Direct3D counts the vertex IDs of a draw
        // without indices from 0 all the same, and the instance IDs too.
        draw.firstVertex = 1 + inputs_.Below(kDrawnVertices - 1);
        draw.firstInstance = 1 + inputs_.Below(kDrawnVertices - 1);
        draw.vertexStride = 16 * (lastInput + 1);
        for (const uint32_t reg : draw.inputs) {
            draw.elements.push_back(
                {.semanticIndex = reg, .format = ddi::DxgiFormat::R32G32B32A32Uint, .alignedByteOffset = 16 * reg});
        }
        draw.vertexWords.resize((draw.firstVertex + kDrawnVertices) * draw.vertexStride / 4);
        std::vector<reference::Invocation> vertices(kDrawnVertices);
        for (uint32_t vertex = 0; vertex < kDrawnVertices; ++vertex) {
            for (const uint32_t reg : draw.inputs) {
                vertices[vertex].inputs[reg] = inputs_.Register(OperandType::Input, reg);
                for (uint32_t c = 0; c < 4; ++c) {
                    draw.vertexWords[(draw.firstVertex + vertex) * draw.vertexStride / 4 + 4 * reg + c] =
                        vertices[vertex].inputs[reg][c].bits;
                }
            }
        }
        for (uint32_t instance = 0; instance < kDrawnInstances; ++instance) {
            for (uint32_t vertex = 0; vertex < kDrawnVertices; ++vertex) {
                reference::Invocation& invocation = drawn_.emplace_back(vertices[vertex]);
                for (const auto& [reg, system] : draw.systemInputs) {
                    const auto [component, name] = system;
                    invocation.inputs[reg][component] =
                        reference::Value(name == dxbc::SystemValue::VertexId ? vertex : instance);
                }
            }
        }
        vertexDraw_ = std::move(draw);
    }
    const VertexDraw& Vertices() const { return *vertexDraw_; }

    bool ShadesSamples() const { return yub::test::ShadesSamples(program_, interface_); }

    // Of a geometry, hull or domain shader: the draw that gives its stage the inputs of the reference's invocations,
    // and streams out what the last stage before the rasteriser writes. Throws a CheckResult when the shader cannot
    // be compared.
    void PrepareStreamedDraw() {
        streamed_ = program_.type == dxbc::ProgramType::Geometry ? MakeGeometryDraw(program_, inputs_)
                    : program_.type == dxbc::ProgramType::Hull   ? MakeHullDraw(program_, inputs_)
                                                                 : MakeDomainDraw(program_, inputs_);
        drawn_ = streamed_->invocations;
    }
    // Of a shader set: its draw, whose domain points and primitives the reference's hull invocations decide.
    void PrepareSetDraw() {
        streamed_ = domain_ ? MakeTessellatedDraw(program_, *domain_, geometry_, inputs_,
                                                  pixel_ ? PrimitiveIdRegister(*pixel_) : std::nullopt)
                            : MakeGeometryDraw(program_, inputs_);
        if (vertex_) {
            DrawWithVertexShader(*streamed_, *vertex_, *vertexInputs_);
        }
        drawn_ = streamed_->invocations;
        if (pixel_) {
            PrepareSetPixels();
        }
    }
    // Of a shader set that ends in a pixel shader: the stage before the rasteriser, which rasterises the triangles,
    // lines or points of stream 0, and the pixel shader's outputs. Throws a CheckResult where the set's pixels cannot
    // be compared so.
    void PrepareSetPixels() {
        interface_ = PixelInterfaceOf(*pixel_);
        for (const OperandType type : interface_.depthOutputs) {
            if (type == OperandType::OutputCoverageMask) {
                writesCoverage_ = true;
            } else if (type == OperandType::OutputStencilRef) {
                writesStencil_ = true;
            } else {
                depthOutput_ = type;
            }
        }
        // A shader that writes no colour shows in its depth-stencil target alone.
        if (interface_.colours.empty() && !depthOutput_ && !writesStencil_) {
            throw CheckResult{Verdict::Compiled, "the set's pixel shader writes no colour, depth or stencil reference"};
        }
        // Without a domain shader, the set's program is its geometry shader.
        const dxbc::Program& last = geometry_ ? *geometry_ : domain_ ? *domain_ : program_;
        std::optional<uint32_t> position;
        for (const dxbc::Instruction& instruction : last.instructions) {
            const auto name = static_cast<dxbc::SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
            if ((instruction.Op() == dxbc::Opcode::DclOutputSiv || instruction.Op() == dxbc::Opcode::DclOutputSgv) &&
                !instruction.operands.empty() && !instruction.operands[0].indices.empty()) {
                if (name == dxbc::SystemValue::Position) {
                    position = instruction.operands[0].indices[0].offset;
                } else {
                    rasterStage_.systemOutputs.push_back(
                        {name, instruction.operands[0].indices[0].offset, instruction.operands[0].mask});
                }
            }
            if (instruction.Op() == dxbc::Opcode::DclOutputTopology) {
                const dxbc::Topology topology = dxbc::opcode_token::kTopology.Get(instruction.token);
                rasterisedVertices_ = topology == dxbc::Topology::PointList   ? 1
                                      : topology == dxbc::Topology::LineStrip ? 2
                                                                              : 3;
            }
        }
        if (!position) {
            throw CheckResult{Verdict::Compiled, "the stage before the set's rasteriser writes no position"};
        }
        rasterStage_.positionRegister = *position;
        targetSamples_ = SetTargetSamples();
        // A render-target array index chooses among the slices of array targets, the depth target's and the
        // multisampled targets' too.
        const bool writesSlice = std::ranges::any_of(rasterStage_.systemOutputs, [](const SetSystemOutput& output) {
            return output.name == dxbc::SystemValue::RenderTargetArrayIndex;
        });
        rasterStage_.slices = writesSlice ? kSetSlices : 1;
        // The rasteriser's samples, which sample_pos and sample_info read, are the targets'.
        bindings_.rasterizer.samples = targetSamples_;
        bindings_.rasterizer.samplePositions = StandardSamplePositions(targetSamples_);
        // A depth test that samples may fail, and the depth they fail against, by the seed; not where the shader
        // forces the tests before it runs, which the simulated GPU does not.
        const bool testsEarly = std::ranges::any_of(pixel_->instructions, [](const dxbc::Instruction& instruction) {
            return instruction.Op() == dxbc::Opcode::DclGlobalFlags &&
                   (dxbc::opcode_token::kGlobalFlags.Get(instruction.token) &
                    ToUnderlying(dxbc::GlobalFlag::ForceEarlyDepthStencil));
        });
        if (HasDepthTarget() && !testsEarly) {
            const uint32_t choice = setSeed_ / 20;
            depthFunction_ = kSetDepthFunctions[choice % kSetDepthFunctions.size()];
            clearDepth_ = kSetClearDepths[choice / kSetDepthFunctions.size() % kSetClearDepths.size()];
        }
    }
    uint32_t DepthFunction() const { return depthFunction_; }
    // The samples of a set's targets, chosen by its seed so that its draws stay those that it made before: 2, 4 or 8
    // for a pixel shader that reads its coverage, its sample index or the rasteriser's samples, or writes a coverage
    // mask, and 1, 2, 4 or 8 for the others, a depth-stencil target of a shader that writes its depth or stencil
    // reference as many. A multisampled pipeline draws lines as Direct3D's rectangles. A shader without colour
    // outputs draws into its depth-stencil target's samples.
    uint32_t SetTargetSamples() const {
        // Not 16: the simulated GPU cannot address 16 samples of the targets' 128-bit elements.
        constexpr std::array<uint32_t, 4> kCounts = {1, 2, 4, 8};
        const bool readsCoverage = std::ranges::any_of(pixel_->instructions, [](const dxbc::Instruction& instruction) {
            return instruction.Op() == dxbc::Opcode::DclInput && !instruction.operands.empty() &&
                   instruction.operands[0].type == OperandType::InputCoverageMask;
        });
        const uint32_t choice = setSeed_ / 5;
        return writesCoverage_ || readsCoverage || yub::test::ShadesSamples(*pixel_, interface_)
                   ? kCounts[1 + choice % (kCounts.size() - 1)]
                   : kCounts[choice % kCounts.size()];
    }
    // The triangles, lines or points that the set's last stage before the rasteriser made in `shaded_`, in order: of a
    // geometry shader, those of its stream 0, invocation by invocation.
    std::vector<SetTriangle> SetTriangles() const {
        std::vector<SetTriangle> triangles;
        if (domain_ && !geometry_) {
            const uint32_t each = streamed_->verticesPerPrimitive.at(0);
            for (size_t i = 0; i + each <= tessellated_.primitiveVertices.size(); i += each) {
                const uint32_t* at = &tessellated_.primitiveVertices[i];
                triangles.push_back(each == 1   ? SetTriangle{&shaded_[at[0]].outputs, nullptr, nullptr}
                                    : each == 2 ? SetTriangle{&shaded_[at[0]].outputs, &shaded_[at[1]].outputs, nullptr}
                                                : SetTriangle{&shaded_[at[0]].outputs, &shaded_[at[1]].outputs,
                                                              &shaded_[at[2]].outputs});
            }
            return triangles;
        }
        for (const reference::Invocation& invocation : shaded_) {
            std::vector<const reference::EmittedVertex*> emitted;
            for (const reference::EmittedVertex& vertex : invocation.emitted) {
                if (vertex.stream == 0) {
                    emitted.push_back(&vertex);
                }
            }
            if (rasterisedVertices_ == 1) {
                for (const reference::EmittedVertex* point : emitted) {
                    triangles.push_back({&point->outputs, nullptr, nullptr});
                }
                continue;
            }
            const std::vector<uint32_t> vertices = AssembledVertices(emitted, rasterisedVertices_);
            for (size_t i = 0; i + rasterisedVertices_ <= vertices.size(); i += rasterisedVertices_) {
                triangles.push_back({&emitted[vertices[i]]->outputs, &emitted[vertices[i + 1]]->outputs,
                                     rasterisedVertices_ == 3 ? &emitted[vertices[i + 2]]->outputs : nullptr});
            }
        }
        return triangles;
    }
    const StreamedDraw& Streamed() const { return *streamed_; }
    // The pipeline of each draw; that of the first is set before the draws.
    void SetStreamedPipelines(std::vector<ddi::PipelineHandle> pipelines) { streamedPipelines_ = std::move(pipelines); }

    // A buffer for each stream, its filled size in the eight bytes after its room, and the vertices. Of a hull
    // shader the room goes with the factors that the reference wrote, with room to spare, so that more primitives
    // than it makes show in the filled size.
    void UploadStreamedDraw() {
        sim::GpuMemory& memory = rig_.Kernel().Memory();
        StreamedDraw& draw = *streamed_;
        // Of a shader set whose factors the reference waits for, the room is for any factors.
        if (isSet_ && domain_ && followsAfterDrawing_) {
            RoomForAnyFactors(draw, drawn_.size());
        }
        if (draw.last == StreamedDraw::Last::Hull) {
            constexpr uint64_t kSpareRecords = 192;
            // Where the reference waits for the GPU's way, its factors are not known before the draw.
            const size_t records = followsAfterDrawing_ ? HullMostRecordsOfAnyFactors(draw, drawn_.size())
                                                        : HullMostRecords(draw, shaded_);
            for (size_t i = 0; i < draw.room.size(); ++i) {
                draw.room[i] = draw.strides[i] * (records + kSpareRecords);
            }
        }
        streamBuffers_.clear();
        if (!draw.vertexWords.empty()) {
            vertices_ = rig_.CreateBuffer(4 * draw.vertexWords.size());
            memory.WriteBytes(vertices_.address, draw.vertexWords.data(), 4 * draw.vertexWords.size());
        }
        for (const uint64_t room : draw.room) {
            const ComputeRig::Buffer& buffer = streamBuffers_.emplace_back(rig_.CreateBuffer(room + 8));
            memory.Write(buffer.address + room, uint64_t{0});
        }
    }

    void RecordStreamedDraw(sim::RuntimeCommandList& list) const {
        using ddi::CommandListTable;
        const StreamedDraw& draw = *streamed_;
        list.Call(&CommandListTable::setPrimitiveTopology, draw.topology);
        // A set's draw binds its viewports, each with its own scissor, which its primitives choose among.
        const uint32_t viewportCount = pixel_ ? kSetViewports : 1;
        std::vector<ddi::Viewport> viewports;
        std::vector<ddi::Rect> scissors;
        for (uint32_t v = 0; v < viewportCount; ++v) {
            const SetScissor rect = SetViewportScissor(v);
            viewports.push_back({0, 0, float{kBlockWidth}, float{kBlockHeight}, 0, 1});
            scissors.push_back({static_cast<int32_t>(rect.left), static_cast<int32_t>(rect.top),
                                static_cast<int32_t>(rect.right), static_cast<int32_t>(rect.bottom)});
        }
        list.Call(&CommandListTable::setViewports, viewportCount, viewports.data());
        list.Call(&CommandListTable::setScissors, viewportCount, scissors.data());
        std::vector<ddi::CpuDescriptor> views;
        for (const ColourTarget& target : targets_) {
            views.push_back(target.view);
        }
        list.Call(&CommandListTable::setRenderTargets, views.empty() ? nullptr : views.data(),
                  static_cast<uint32_t>(views.size()), 0u, HasDepthTarget() ? &depth_.view : nullptr);
        if (vertices_.address) {
            const ddi::VertexBufferView vertices = {
                vertices_.address, static_cast<uint32_t>(4 * draw.vertexWords.size()), draw.vertexStride};
            list.Call(&CommandListTable::setVertexBuffers, &vertices, 0u, 1u);
        }
        std::vector<ddi::StreamOutputBufferView> outputs;
        for (size_t i = 0; i < streamBuffers_.size(); ++i) {
            outputs.push_back({streamBuffers_[i].address, draw.room[i], streamBuffers_[i].address + draw.room[i]});
        }
        if (draw.last == StreamedDraw::Last::Hull) {
            // A draw for each slice, into buffer 0 of its pipeline.
            for (size_t slice = 0; slice < outputs.size(); ++slice) {
                if (slice > 0) {
                    list.Call(&CommandListTable::setPipelineState, streamedPipelines_.at(slice));
                }
                list.Call(&CommandListTable::setStreamOutputTargets, &outputs[slice], 0u, 1u);
                list.Call(&CommandListTable::draw, draw.vertexCount, 1u, 0u, 0u);
            }
            list.Call(&CommandListTable::setStreamOutputTargets,
                      static_cast<const ddi::StreamOutputBufferView*>(nullptr), 0u, 1u);
            return;
        }
        const auto count = static_cast<uint32_t>(outputs.size());
        list.Call(&CommandListTable::setStreamOutputTargets, outputs.data(), 0u, count);
        list.Call(&CommandListTable::draw, draw.vertexCount, 1u, 0u, 0u);
        list.Call(&CommandListTable::setStreamOutputTargets, static_cast<const ddi::StreamOutputBufferView*>(nullptr),
                  0u, count);
    }

    // The words of each stream-output buffer as far as the draw filled it, and how far it says it filled it.
    std::pair<std::vector<std::vector<uint32_t>>, std::vector<uint64_t>> StreamedBuffers() const {
        const sim::GpuMemory& memory = rig_.Kernel().Memory();
        const StreamedDraw& draw = *streamed_;
        std::vector<std::vector<uint32_t>> words;
        std::vector<uint64_t> filled;
        for (size_t i = 0; i < streamBuffers_.size(); ++i) {
            filled.push_back(memory.Read<uint32_t>(streamBuffers_[i].address + draw.room[i]));
            words.push_back(
                memory.ReadArray<uint32_t>(streamBuffers_[i].address, std::min(filled.back(), draw.room[i]) / 4));
        }
        return {std::move(words), std::move(filled)};
    }

    void CompareStreamedDraw(reference::TexelChoiceCheck& texelChoices) const {
        const auto [words, filled] = StreamedBuffers();
        CompareStreamedOutputs(
            *streamed_, shaded_, words, filled, [&](const reference::Value& expected, uint32_t actual) {
                return expected.Allows(actual) && texelChoices.Admits(expected_.texelChoices, expected, actual);
            });
    }

    bool Draws() const { return draw_.has_value() || vertexDraw_.has_value() || streamed_.has_value(); }
    const PixelDraw& Draw() const { return *draw_; }
    // Of a pixel shader that writes its depth, the format of its depth target.
    ddi::DxgiFormat DepthFormat() const {
        return writesStencil_ ? kDepthStencilFormat : depthOutput_ ? kDepthFormat : ddi::DxgiFormat::Unknown;
    }
    bool WritesStencil() const { return writesStencil_; }
    uint32_t TargetSamples() const { return targetSamples_; }
    // The views past the trial's buffers and textures through which the draw's multisampled targets are copied: a
    // view of each colour target, then of the depth and of the stencil of a depth-stencil target.
    uint32_t SampleCopyViews() const { return targetSamples_ > 1 ? TargetCount() + (HasDepthTarget() ? 2 : 0) : 0; }
    bool HasDepthTarget() const { return DepthFormat() != ddi::DxgiFormat::Unknown; }
    // A target for each register up to the last colour output, each filled with kUntouchedWord.
    uint32_t TargetCount() const { return interface_.colours.empty() ? 0 : interface_.colours.back() + 1; }

    // The views' table, and the samplers' table if there are samplers.
    std::vector<ddi::DescriptorRange> Ranges() const {
        std::vector<ddi::DescriptorRange> ranges;
        for (const BoundBuffer& bound : buffers_) {
            ranges.push_back({bound.type, 1, bound.slot.reg, bound.slot.space, static_cast<uint32_t>(ranges.size())});
        }
        return ranges;
    }
    std::vector<ddi::DescriptorRange> SamplerRanges() const {
        std::vector<ddi::DescriptorRange> ranges;
        for (const auto& [slot, sampler] : bindings_.samplers) {
            ranges.push_back(
                {DescriptorRangeType::Sampler, 1, slot.reg, slot.space, static_cast<uint32_t>(ranges.size())});
        }
        return ranges;
    }

    // Computes the expected results; ends the trial if the interpreter cannot vouch for them. A way after the first
    // is taken from the ways that the run of the first ran.
    void RunReference(std::array<uint32_t, 3> groups, uint32_t way = 0) {
        groups_ = groups;
        unwrittenReadStages_ = 0;
        takesHelpers_ = false;
        if (isSet_) {
            RunSetReference({0, way, 0, 0, 0});
            return;
        }
        expected_ = bindings_;
        if (Draws()) {
            shaded_ = drawn_;
            EvaluateAsConstant(shaded_);
            const uint32_t ways[] = {0, way};
            wayFault_.clear();
            ways_ = RunStage(program_, shaded_, ways, way > 0, [&] { return followed_; });
            return;
        }
        const reference::Outcome outcome = reference::RunCompute(program_, expected_, groups, way, followed_);
        if (!outcome.IsDefined()) {
            throw UndefinedOnItsInputs(outcome.whyUndefined);
        }
        ways_ = outcome.ways;
        wayFault_ = outcome.gpuFault;
        pairedLoosely_ |= outcome.pairedLoosely;
        NoteUnwrittenReads(program_, outcome);
    }

    // Runs a graphics stage (the last of `way`) on `invocations` from expected_, and leaves there and in them what its
    // way left; gives how many ways it has. Where `reuses` and the ways of the stages before it are those of its last
    // run, its ways are taken from that run. Keeps the way's fault, where wayFault_ has none yet.
    uint32_t RunStage(const dxbc::Program& program, std::span<reference::Invocation> invocations,
                      std::span<const uint32_t> way, bool reuses,
                      const std::function<const reference::GpuDecisions*()>& gpu) {
        std::optional<StageRun>& run = stageRuns_.at(way.size() - 1);
        const std::vector<uint32_t> before(way.begin(), way.end() - 1);
        if (!reuses || !run || run->before != before) {
            run = StageRun{before, reference::RunGraphicsWays(program, expected_, invocations, gpu())};
        }
        const reference::Outcome& outcome = run->ways.outcome;
        if (!outcome.IsDefined()) {
            throw UndefinedOnItsInputs(outcome.whyUndefined);
        }
        NoteUnwrittenReads(program, outcome);
        const reference::GraphicsWay& taken = run->ways.ended[std::min<size_t>(way.back(), run->ways.ended.size() - 1)];
        expected_ = taken.bindings;
        std::ranges::copy(taken.invocations, invocations.begin());
        pairedLoosely_ |= taken.pairedLoosely;
        if (wayFault_.empty()) {
            wayFault_ = taken.gpuFault;
        }
        return outcome.ways;
    }

    // Whether the reference can follow the GPU's way where Direct3D's tolerances leave its own open: in a dispatch,
    // whose groups the GPU runs one after another, and in the draw of a shader of another stage, whose waves name the
    // item that each lane shades (see Lanes).
    bool CanFollowGpu() const { return followsGpu; }
    // The lanes that ran the reference's invocations of the draw, by the item that the GPU names for each: vertex i
    // of instance j in the draw's order; a pixel of the block by its lane, at the sample that it shades alone, 0
    // where it shades all; those of another stage as LanesOfStage names them.
    DrawnLanes Lanes() const {
        using Kind = sim::ShadedItem::Kind;
        if (!vertexDraw_ && !draw_) {
            return LanesOfStage(program_, drawn_);
        }
        DrawnLanes lanes;
        for (uint32_t i = 0; i < drawn_.size(); ++i) {
            if (vertexDraw_) {
                lanes.items[{i, 0}] = {Kind::Vertex, {i % kDrawnVertices, i / kDrawnVertices, 0}};
            } else {
                const auto [x, y] = PixelOf(i % kBlockPixels);
                const uint32_t sample = sampleDraw_ == SampleDraw::EachSample ? i / kBlockPixels : 0;
                lanes.items[{i, 0}] = {Kind::Pixel, {x, y, sample}};
                if (drawn_[i].discarded) {
                    lanes.helpers.insert({i, 0});
                }
            }
        }
        return lanes;
    }
    // Of a shader set: where the reference follows the GPU, each stage pairs its invocations with the lanes of the
    // draw's waves that `core` recorded from wave `first` on, as it comes to them.
    void FollowRecorded(sim::ShaderCore& core, size_t first) {
        recordedCore_ = &core;
        firstRecordedWave_ = first;
    }
    bool IsSet() const { return isSet_; }
    // Off, the reference only goes every way that it can, and leaves the rest to other draws of inputs.
    bool followsGpu = true;
    // The reference's run left too many ways open, and it is to follow the GPU's once the GPU has run.
    void FollowAfterDrawing() { followsAfterDrawing_ = true; }
    void Follow(const reference::GpuDecisions* gpu) { followed_ = gpu; }
    // Whether some run of the reference that followed the GPU was paired with it loosely (see
    // reference::Outcome::pairedLoosely), so that a mismatch may come of the pairing.
    bool PairedLoosely() const { return pairedLoosely_; }
    // Lets the waves of a stage on `core` read what the shader never wrote where the last run of the reference found
    // that stage computing with such a register, and lets the exchanges of a derivative read it where the reference
    // took helpers along; the lanes that the helpers run in are not known here, so all of them may. Without the
    // reference's run, `core` may read anything.
    void AllowUnwrittenReads(sim::ShaderCore& core, bool known) const {
        core.Settings().allowUnwrittenReads = !known;
        core.Settings().unwrittenReadStages = unwrittenReadStages_;
        core.Settings().unwrittenExchangeLanes = !known || takesHelpers_ ? sim::kAllLanes : 0;
    }
    const dxbc::Program& Program() const { return program_; }

    // Fills buffers with the inputs and makes their views, from descriptor `firstDescriptor` of the heap on, and the
    // samplers from `firstSampler` of theirs on. Textures are filled by the copies that RecordUploads records.
    void Upload(uint32_t firstDescriptor, uint32_t firstSampler) {
        firstDescriptor_ = firstDescriptor;
        sim::GpuMemory& memory = rig_.Kernel().Memory();
        sim::RuntimeDevice& device = rig_.Device();
        uint32_t samplerIndex = firstSampler;
        for (const auto& [slot, sampler] : bindings_.samplers) {
            const ddi::SamplerDesc desc = SamplerDescOf(slot, sampler);
            device.Call(&ddi::DeviceTable::createSampler, &desc, rig_.SamplerCpuDescriptor(samplerIndex++));
        }
        for (size_t i = 0; i < buffers_.size(); ++i) {
            BoundBuffer& bound = buffers_[i];
            const reference::Resource& resource = *bound.resource;
            if (IsTexture(resource)) {
                UploadTexture(bound, rig_.CpuDescriptor(firstDescriptor + static_cast<uint32_t>(i)));
                continue;
            }
            // A constant buffer's view is a multiple of 256 bytes, and what lies past the data reads as zeros, as
            // past the end of a view.
            const uint32_t bytes = AlignUp(std::max<uint32_t>(4 * resource.words.size(), 4), 256);
            std::vector<uint32_t> words(bytes / 4);
            std::ranges::transform(resource.words, words.begin(), &reference::Value::bits);
            bound.buffer = rig_.CreateBuffer(bytes);
            memory.WriteBytes(bound.buffer.address, words.data(), bytes);
            const ddi::CpuDescriptor descriptor = rig_.CpuDescriptor(firstDescriptor + static_cast<uint32_t>(i));
            switch (bound.type) {
            case DescriptorRangeType::Cbv: {
                const ddi::ConstantBufferViewDesc view = {bound.buffer.address, bytes};
                device.Call(&ddi::DeviceTable::createConstantBufferView, &view, descriptor);
                break;
            }
            case DescriptorRangeType::Srv: {
                ddi::ShaderResourceViewDesc view{};
                view.format = ViewFormatOf(resource);
                view.dimension = ddi::ViewDimension::Buffer;
                view.resource = bound.buffer.resource;
                view.componentMapping = ddi::kDefaultComponentMapping;
                view.buffer = BufferFields(resource);
                Check("createShaderResourceView",
                      device.Call(&ddi::DeviceTable::createShaderResourceView, &view, descriptor));
                break;
            }
            default: {
                ddi::UnorderedAccessViewDesc view{};
                view.format = ViewFormatOf(resource);
                view.dimension = ddi::ViewDimension::Buffer;
                view.resource = bound.buffer.resource;
                view.buffer = BufferFields(resource);
                if (resource.stride && UsesCounters()) {
                    bound.counter = rig_.CreateBuffer(256);
                    memory.Write(bound.counter.address, resource.counter.bits);
                    view.counter = bound.counter.resource;
                }
                Check("createUnorderedAccessView",
                      device.Call(&ddi::DeviceTable::createUnorderedAccessView, &view, descriptor));
            }
            }
        }
    }

    // The vertices of the draw and its colour targets, the targets' rows filled with kUntouchedWord.
    void UploadDraw() {
        sim::GpuMemory& memory = rig_.Kernel().Memory();
        if (streamed_) {
            UploadStreamedDraw();
            if (pixel_) {
                CreateTargets();
                CreateDepthTarget();
            }
            return;
        }
        if (vertexDraw_) {
            const VertexDraw& draw = *vertexDraw_;
            if (!draw.vertexWords.empty()) {
                vertices_ = rig_.CreateBuffer(4 * draw.vertexWords.size());
                memory.WriteBytes(vertices_.address, draw.vertexWords.data(), 4 * draw.vertexWords.size());
            }
            // The records, then the filled size.
            const uint64_t bytes = uint64_t{draw.recordBytes} * kDrawnVertices * kDrawnInstances;
            streamOut_ = rig_.CreateBuffer(bytes + 8);
            memory.Write(streamOut_.address + bytes, uint64_t{0});
            CreateTargets();
            return;
        }
        const PixelDraw& draw = *draw_;
        vertices_ = rig_.CreateBuffer(4 * draw.vertexWords.size());
        memory.WriteBytes(vertices_.address, draw.vertexWords.data(), 4 * draw.vertexWords.size());
        CreateTargets();
        CreateDepthTarget();
    }

    // Of a pixel shader that writes its depth or stencil reference: the depth target, and the rows that its planes
    // copy out into. A multisampled one is of the typeless family of its format, so that shader views can read its
    // planes, which copy out as four words a sample in the order row, column, sample, the stencil in the second word.
    void CreateDepthTarget() {
        if (!HasDepthTarget()) {
            return;
        }
        const bool multisampled = targetSamples_ > 1;
        const uint32_t slices = rasterStage_.slices;
        ddi::ResourceDesc desc = BlockTargetDesc(!multisampled    ? DepthFormat()
                                                 : writesStencil_ ? kDepthStencilFamily
                                                                  : kDepthFamily,
                                                 targetSamples_, ddi::ResourceDesc::DepthStencil);
        desc.depthOrArraySize = static_cast<uint16_t>(slices);
        depth_.texture = rig_.CreateResource(desc);
        const uint64_t sampleRows = uint64_t{16} * kBlockPixels * targetSamples_ * slices;
        depth_.rows = rig_.CreateBuffer(multisampled ? sampleRows : uint64_t{kTargetRowPitch} * kBlockHeight * slices);
        if (writesStencil_) {
            stencilRows_ =
                rig_.CreateBuffer(multisampled ? sampleRows : uint64_t{kStencilRows.rowPitch} * kBlockHeight * slices);
        }
        const ddi::DepthStencilViewDesc view = {.format = DepthFormat(),
                                                .dimension = ddi::ViewDimension::Texture2D,
                                                .resource = depth_.texture.resource,
                                                .fields = {0, 0, slices}};
        depth_.view = rig_.CreateDepthStencilView(view);
        if (!multisampled) {
            return;
        }
        const auto planeView = [&](ddi::DxgiFormat format, uint32_t slot) {
            ddi::ShaderResourceViewDesc plane{};
            plane.format = format;
            plane.dimension = ddi::ViewDimension::Texture2D;
            plane.resource = depth_.texture.resource;
            plane.componentMapping = ddi::kDefaultComponentMapping;
            plane.texture = {.mostDetailedMip = 0,
                             .firstArraySlice = 0,
                             .mipCount = 1,
                             .arraySize = slices,
                             .planeSlice = format == kStencilPlaneFormat ? kStencilSubresource : 0};
            Check("createShaderResourceView", rig_.Device().Call(&ddi::DeviceTable::createShaderResourceView, &plane,
                                                                 rig_.CpuDescriptor(CopyView(slot))));
        };
        planeView(writesStencil_ ? kDepthPlaneOfStencilFormat : kDepthPlaneFormat, DepthCopySlot());
        if (writesStencil_) {
            planeView(kStencilPlaneFormat, DepthCopySlot() + 1);
        }
        CreateSampleCopy();
    }
    // The copy views' slots of a depth-stencil target's planes: past the colour targets'.
    uint32_t DepthCopySlot() const { return TargetCount(); }

    // A target for each of TargetCount(), each of the stage's slices filled with kUntouchedWord.
    void CreateTargets() {
        sim::GpuMemory& memory = rig_.Kernel().Memory();
        const uint32_t slices = rasterStage_.slices;
        const std::vector<uint32_t> untouched(kTargetRowPitch / 4 * kBlockHeight * slices, kUntouchedWord);
        for (uint32_t slot = 0; slot < TargetCount(); ++slot) {
            ColourTarget& target = targets_.emplace_back();
            if (targetSamples_ > 1) {
                CreateMultisampledTarget(target, slot);
                continue;
            }
            ddi::ResourceDesc desc = BlockTargetDesc(kColourTargetFormat, 1, ddi::ResourceDesc::RenderTarget);
            desc.depthOrArraySize = static_cast<uint16_t>(slices);
            target.texture = rig_.CreateResource(desc);
            target.rows = rig_.CreateBuffer(4 * untouched.size());
            memory.WriteBytes(target.rows.address, untouched.data(), 4 * untouched.size());
            const ddi::RenderTargetViewDesc view = {.format = kColourTargetFormat,
                                                    .dimension = ddi::ViewDimension::Texture2D,
                                                    .resource = target.texture.resource,
                                                    .fields = {0, 0, slices}};
            target.view = rig_.CreateRenderTargetView(view);
        }
    }

    // A target of TargetSamples() samples, each of them kUntouchedWord, its view, which the descriptor of the sample
    // copy of target `slot` views too, and the buffer that the copy writes.
    void CreateMultisampledTarget(ColourTarget& target, uint32_t slot) {
        const uint32_t slices = rasterStage_.slices;
        target.untouched = std::make_unique<reference::Resource>(reference::Resource{
            .dimension = slices > 1 ? ResourceDimension::Texture2DMsArray : ResourceDimension::Texture2DMs,
            .words = std::vector<reference::Value>(size_t{kBlockPixels} * targetSamples_ * 4 * slices,
                                                   reference::Value(kUntouchedWord)),
            .channels = 4,
            .isInteger = true,
            .width = kBlockWidth,
            .height = kBlockHeight,
            .depth = slices,
            .samples = targetSamples_});
        BoundBuffer& bound =
            target.fill.emplace(BoundBuffer{.type = DescriptorRangeType::Srv, .resource = target.untouched.get()});
        bound.buffer = rig_.CreateResource(TextureDesc(*target.untouched, false));
        PrepareFill(bound);
        target.texture = bound.buffer;
        // The draw writes every slice through one view.
        const ddi::RenderTargetViewDesc slicesView = {.format = kColourTargetFormat,
                                                      .dimension = ddi::ViewDimension::Texture2D,
                                                      .resource = target.texture.resource,
                                                      .fields = {0, 0, slices}};
        target.view = slices > 1 ? rig_.CreateRenderTargetView(slicesView) : bound.sliceTargets[0];
        target.rows = rig_.CreateBuffer(uint64_t{16} * kBlockPixels * targetSamples_ * slices);
        const ddi::ShaderResourceViewDesc view = TextureShaderView(*target.untouched, target.texture.resource);
        Check("createShaderResourceView", rig_.Device().Call(&ddi::DeviceTable::createShaderResourceView, &view,
                                                             rig_.CpuDescriptor(CopyView(slot))));
        CreateSampleCopy();
    }

    // The pipeline that copies a multisampled target's samples out, once for the trial.
    void CreateSampleCopy() {
        if (sampleCopy_) {
            return;
        }
        ddi::DescriptorRange range = {DescriptorRangeType::Srv, 1, 0, 0, 0};
        std::array<ddi::RootParameter, 2> parameters;
        parameters[0].type = ddi::RootParameterType::DescriptorTable;
        parameters[0].table = {1, &range};
        parameters[1].type = ddi::RootParameterType::Uav;
        parameters[1].descriptor = {0, 0};
        sampleCopySignature_ = rig_.CreateRootSignature(parameters);
        sampleCopy_ = rig_.CreateComputePipeline(dxbc::Assemble(SampleCopyShader(targetSamples_, rasterStage_.slices)),
                                                 sampleCopySignature_);
    }

    uint32_t CopyView(uint32_t slot) const { return firstDescriptor_ + static_cast<uint32_t>(buffers_.size()) + slot; }

    // The copies that fill the draw's targets, and the clear of its depth target.
    void RecordTargetUploads(sim::RuntimeCommandList& list) const {
        using ddi::CommandListTable;
        if (HasDepthTarget()) {
            constexpr uint32_t kClearDepth = 1;
            constexpr uint32_t kClearStencil = 2;
            RecordTransition(list, depth_.texture.resource, kCommonState, kDepthWriteState);
            list.Call(&CommandListTable::clearDepthStencilView, depth_.view,
                      writesStencil_ ? kClearDepth | kClearStencil : kClearDepth, clearDepth_, kUntouchedStencil, 0u,
                      static_cast<const ddi::Rect*>(nullptr));
        }
        for (const ColourTarget& target : targets_) {
            if (target.fill) {
                RecordFill(list, *target.fill);
                RecordTransition(list, target.texture.resource, kShaderResourceState, kRenderTargetState);
                continue;
            }
            RecordTransition(list, target.texture.resource, kCommonState, kCopyDestinationState);
            for (uint32_t slice = 0; slice < rasterStage_.slices; ++slice) {
                const ddi::TextureCopyLocation to = SubresourceLocation(target.texture.resource, slice);
                const ddi::TextureCopyLocation from = RowsLocation(target.rows.resource, SliceRows(slice));
                list.Call(&CommandListTable::copyTextureRegion, &to, 0u, 0u, 0u, &from,
                          static_cast<const ddi::Box*>(nullptr));
            }
            RecordTransition(list, target.texture.resource, kCopyDestinationState, kRenderTargetState);
        }
    }

    // The draw's state and the draw; the copies of the targets back into their rows after it.
    void RecordDraw(sim::RuntimeCommandList& list) const {
        using ddi::CommandListTable;
        if (streamed_) {
            RecordStreamedDraw(list);
            if (pixel_) {
                RecordDepthReadbacks(list);
                RecordTargetReadbacks(list);
            }
            return;
        }
        if (vertexDraw_) {
            const VertexDraw& draw = *vertexDraw_;
            list.Call(&CommandListTable::setPrimitiveTopology, kPointList);
            const ddi::Viewport viewport = {0, 0, float{kBlockWidth}, float{kBlockHeight}, 0, 1};
            list.Call(&CommandListTable::setViewports, 1u, &viewport);
            const ddi::Rect scissor = {0, 0, int32_t{kBlockWidth}, int32_t{kBlockHeight}};
            list.Call(&CommandListTable::setScissors, 1u, &scissor);
            if (vertices_.address) {
                const ddi::VertexBufferView vertices = {
                    vertices_.address, static_cast<uint32_t>(4 * draw.vertexWords.size()), draw.vertexStride};
                list.Call(&CommandListTable::setVertexBuffers, &vertices, 0u, 1u);
            }
            std::vector<ddi::CpuDescriptor> views;
            for (const ColourTarget& target : targets_) {
                views.push_back(target.view);
            }
            list.Call(&CommandListTable::setRenderTargets, views.data(), static_cast<uint32_t>(views.size()), 0u,
                      static_cast<const ddi::CpuDescriptor*>(nullptr));
            const uint64_t bytes = uint64_t{draw.recordBytes} * kDrawnVertices * kDrawnInstances;
            const ddi::StreamOutputBufferView output = {streamOut_.address, bytes, streamOut_.address + bytes};
            list.Call(&CommandListTable::setStreamOutputTargets, &output, 0u, 1u);
            list.Call(&CommandListTable::draw, kDrawnVertices, kDrawnInstances, draw.firstVertex, draw.firstInstance);
            list.Call(&CommandListTable::setStreamOutputTargets,
                      static_cast<const ddi::StreamOutputBufferView*>(nullptr), 0u, 1u);
            return;
        }
        std::vector<ddi::CpuDescriptor> views;
        for (const ColourTarget& target : targets_) {
            views.push_back(target.view);
        }
        list.Call(&CommandListTable::setPrimitiveTopology, kTriangleList);
        const ddi::Viewport viewport = {0, 0, float{kBlockWidth}, float{kBlockHeight}, 0, 1};
        list.Call(&CommandListTable::setViewports, 1u, &viewport);
        const ddi::Rect scissor = {0, 0, int32_t{kBlockWidth}, int32_t{kBlockHeight}};
        list.Call(&CommandListTable::setScissors, 1u, &scissor);
        list.Call(&CommandListTable::setRenderTargets, views.empty() ? nullptr : views.data(),
                  static_cast<uint32_t>(views.size()), 0u, HasDepthTarget() ? &depth_.view : nullptr);
        const PixelDraw& draw = *draw_;
        const ddi::VertexBufferView vertices = {vertices_.address, static_cast<uint32_t>(4 * draw.vertexWords.size()),
                                                draw.vertexStride};
        list.Call(&CommandListTable::setVertexBuffers, &vertices, 0u, 1u);
        list.Call(&CommandListTable::draw, draw.vertexCount, 1u, 0u, 0u);
        RecordDepthReadbacks(list);
        RecordTargetReadbacks(list);
    }

    // The copies of the depth target's planes into their rows, after the draw: the depth, and the stencil that the
    // shader writes.
    void RecordDepthReadbacks(sim::RuntimeCommandList& list) const {
        using ddi::CommandListTable;
        if (!HasDepthTarget()) {
            return;
        }
        if (targetSamples_ > 1) {
            RecordTransition(list, depth_.texture.resource, kDepthWriteState, kShaderResourceState);
            RecordSampleCopy(list, DepthCopySlot(), depth_.rows);
            if (writesStencil_) {
                RecordSampleCopy(list, DepthCopySlot() + 1, stencilRows_);
            }
            return;
        }
        // Each slice's rows follow the slice before; the stencil plane's subresources follow all of the depth's.
        RecordTransition(list, depth_.texture.resource, kDepthWriteState, kCopySourceState);
        const uint32_t slices = rasterStage_.slices;
        for (uint32_t slice = 0; slice < slices; ++slice) {
            ddi::PlacedFootprint depthRows = kDepthRows;
            depthRows.offset = uint64_t{slice} * kDepthRows.rowPitch * kBlockHeight;
            const ddi::TextureCopyLocation to = RowsLocation(depth_.rows.resource, depthRows);
            const ddi::TextureCopyLocation from = SubresourceLocation(depth_.texture.resource, slice);
            list.Call(&CommandListTable::copyTextureRegion, &to, 0u, 0u, 0u, &from,
                      static_cast<const ddi::Box*>(nullptr));
            if (writesStencil_) {
                ddi::PlacedFootprint stencilRows = kStencilRows;
                stencilRows.offset = uint64_t{slice} * kStencilRows.rowPitch * kBlockHeight;
                const ddi::TextureCopyLocation stencilTo = RowsLocation(stencilRows_.resource, stencilRows);
                const ddi::TextureCopyLocation stencilFrom =
                    SubresourceLocation(depth_.texture.resource, kStencilSubresource * slices + slice);
                list.Call(&CommandListTable::copyTextureRegion, &stencilTo, 0u, 0u, 0u, &stencilFrom,
                          static_cast<const ddi::Box*>(nullptr));
            }
        }
    }

    // The dispatch that copies every sample of the view in copy slot `slot` into `rows`.
    void RecordSampleCopy(sim::RuntimeCommandList& list, uint32_t slot, const ComputeRig::Buffer& rows) const {
        using ddi::CommandListTable;
        list.Call(&CommandListTable::setComputeRootSignature, sampleCopySignature_);
        list.Call(&CommandListTable::setPipelineState, sampleCopy_);
        list.Call(&CommandListTable::setComputeRootTable, 0u, rig_.GpuDescriptor(CopyView(slot)));
        list.Call(&CommandListTable::setComputeRootUnorderedAccess, 1u, rows.address);
        list.Call(&CommandListTable::dispatch, 1u, 1u, rasterStage_.slices);
    }

    // The copies of the colour targets back into their rows, after the draw.
    void RecordTargetReadbacks(sim::RuntimeCommandList& list) const {
        using ddi::CommandListTable;
        for (uint32_t slot = 0; slot < targets_.size(); ++slot) {
            const ColourTarget& target = targets_[slot];
            if (target.fill) {
                RecordTransition(list, target.texture.resource, kRenderTargetState, kShaderResourceState);
                RecordSampleCopy(list, slot, target.rows);
                continue;
            }
            RecordTransition(list, target.texture.resource, kRenderTargetState, kCopySourceState);
            for (uint32_t slice = 0; slice < rasterStage_.slices; ++slice) {
                const ddi::TextureCopyLocation to = RowsLocation(target.rows.resource, SliceRows(slice));
                const ddi::TextureCopyLocation from = SubresourceLocation(target.texture.resource, slice);
                list.Call(&CommandListTable::copyTextureRegion, &to, 0u, 0u, 0u, &from,
                          static_cast<const ddi::Box*>(nullptr));
            }
        }
    }

    // The rows of slice `slice` of a colour target, one after another in its buffer.
    static ddi::PlacedFootprint SliceRows(uint32_t slice) {
        ddi::PlacedFootprint rows = kTargetRows;
        rows.offset = uint64_t{slice} * kTargetRowPitch * kBlockHeight;
        return rows;
    }

    // The copies of the textures' rows into the textures, and their transitions to the dispatch's states.
    void RecordUploads(sim::RuntimeCommandList& list) const {
        for (const BoundBuffer& bound : buffers_) {
            if (!IsTexture(*bound.resource)) {
                continue;
            }
            if (bound.resource->samples > 1) {
                RecordFill(list, bound);
                continue;
            }
            RecordTransition(list, bound.buffer.resource, kCommonState, kCopyDestinationState);
            for (const Subresource& subresource : bound.subresources) {
                const ddi::TextureCopyLocation to = SubresourceLocation(bound.buffer.resource, subresource.index);
                const ddi::TextureCopyLocation from = RowsLocation(bound.rows.resource, subresource.footprint);
                list.Call(&ddi::CommandListTable::copyTextureRegion, &to, 0u, 0u, 0u, &from,
                          static_cast<const ddi::Box*>(nullptr));
            }
            RecordTransition(list, bound.buffer.resource, kCopyDestinationState,
                             bound.type == DescriptorRangeType::Uav ? kUnorderedAccessState : kShaderResourceState);
        }
    }

    // The copies of the texture views' subresources back into their rows, after the dispatch.
    void RecordReadbacks(sim::RuntimeCommandList& list) const {
        for (const BoundBuffer& bound : buffers_) {
            if (!IsTexture(*bound.resource) || bound.type != DescriptorRangeType::Uav) {
                continue;
            }
            RecordTransition(list, bound.buffer.resource, kUnorderedAccessState, kCopySourceState);
            for (const Subresource& subresource : bound.subresources) {
                const ddi::TextureCopyLocation to = RowsLocation(bound.rows.resource, subresource.footprint);
                const ddi::TextureCopyLocation from = SubresourceLocation(bound.buffer.resource, subresource.index);
                list.Call(&ddi::CommandListTable::copyTextureRegion, &to, 0u, 0u, 0u, &from,
                          static_cast<const ddi::Box*>(nullptr));
            }
        }
    }

    // Of a shader set: each stage runs on what the one before it left, as the draw gives it on: the vertex shader on
    // the vertices, the hull or geometry shader on the patches or primitives of them, the domain shader on the points
    // that the hull shader's factors make, a geometry shader after it on the primitives over them. `way` is the way of
    // each stage, in that order. Where `reuses`, a stage whose stages before it go the ways of their last run takes its
    // ways from its own last run.
    void RunSetReference(std::array<uint32_t, kSetStages> way, bool reuses = false) {
        expected_ = bindings_;
        wayFault_.clear();
        // Where the set follows the GPU, `lanes` names the lanes of the stage's invocations.
        const auto run = [&](const dxbc::Program& program, std::span<reference::Invocation> invocations, uint32_t stage,
                             const std::function<DrawnLanes()>& lanes) {
            std::optional<reference::GpuDecisions> gpu;
            setWays_[stage] = RunStage(program, invocations, std::span(way).first(stage + 1), reuses, [&] {
                if (recordedCore_) {
                    // Each view is the one stage's that uses it (see JoinSet), so that its counter's steps are all
                    // of this stage's run.
                    gpu = DrawDecisions(lanes(), *recordedCore_, firstRecordedWave_, CounterSlotsOfViews());
                    gpu->followsValues = followsAfterDrawing_;
                }
                return gpu ? &*gpu : nullptr;
            });
        };
        const auto ofStage = [](const dxbc::Program& program, std::span<const reference::Invocation> invocations) {
            return [&program, invocations] { return LanesOfStage(program, invocations); };
        };
        shaded_ = drawn_;
        if (vertex_) {
            std::vector<reference::Invocation> vertices = streamed_->vertexInvocations;
            // The draw's vertices, from 0, of instance 0.
            run(*vertex_, vertices, 0, [&] {
                DrawnLanes lanes;
                for (uint32_t i = 0; i < vertices.size(); ++i) {
                    lanes.items[{i, 0}] = {sim::ShadedItem::Kind::Vertex, {i, 0, 0}};
                }
                return lanes;
            });
            FeedVertices(vertices, shaded_);
        }
        run(program_, shaded_, 1, ofStage(program_, shaded_));
        if (domain_) {
            tessellated_ = TessellatePatches(*streamed_, shaded_);
            followsDrawnFactors_ = tessellated_.followsDrawnFactors;
            run(*domain_, tessellated_.points, 2, ofStage(*domain_, tessellated_.points));
            if (geometry_) {
                shaded_ = GeometryInvocations(*streamed_, tessellated_, tessellated_.points);
                run(*geometry_, shaded_, 3, ofStage(*geometry_, shaded_));
            } else {
                shaded_ = std::move(tessellated_.points);
            }
        }
        if (pixel_) {
            // Without a geometry shader, the pixel shader's primitive ID is its patch's.
            if (domain_ && !geometry_) {
                rasterStage_.primitiveIds = tessellated_.primitivePatches;
            }
            std::vector<SetTriangle> triangles = SetTriangles();
            if (recordedCore_ && followsAfterDrawing_) {
                PlaceOnStreamedWords(triangles);
            }
            RasterisedSet rasterised = RasteriseSet(triangles, rasterStage_, *pixel_, targetSamples_);
            pixelShaded_ = std::move(rasterised.invocations);
            pixelOf_ = std::move(rasterised.pixels);
            pixelSamples_ = std::move(rasterised.samples);
            pixelDepths_ = std::move(rasterised.sampleDepths);
            pixelOpen_ = std::move(rasterised.open);
            // The pixel at which each invocation stands, at sample 0, as the triangles before it stood there; one
            // that only helps stands at its place in its quad.
            run(*pixel_, pixelShaded_, kPixelStage, [&] {
                DrawnLanes lanes;
                std::map<std::pair<uint32_t, uint32_t>, uint32_t> before;
                for (uint32_t quad = 0; quad + sim::kQuadLanes <= pixelOf_.size(); quad += sim::kQuadLanes) {
                    const auto covered =
                        std::find_if(pixelOf_.begin() + quad, pixelOf_.begin() + quad + sim::kQuadLanes,
                                     [](int32_t pixel) { return pixel >= 0; });
                    if (covered == pixelOf_.begin() + quad + sim::kQuadLanes) {
                        continue;
                    }
                    const auto place = static_cast<uint32_t>(covered - pixelOf_.begin()) - quad;
                    const uint32_t left = static_cast<uint32_t>(*covered) % kBlockWidth - place % 2;
                    const uint32_t top = static_cast<uint32_t>(*covered) / kBlockWidth - place / 2;
                    for (uint32_t p = 0; p < sim::kQuadLanes; ++p) {
                        const std::pair<uint32_t, uint32_t> at{left + p % 2, top + p / 2};
                        lanes.items[{quad + p, 0}] = {sim::ShadedItem::Kind::Pixel,
                                                      {at.first, at.second, 0, before[at]++}};
                        if (pixelOf_[quad + p] < 0) {
                            lanes.helpers.insert({quad + p, 0});
                        }
                        if (pixelShaded_[quad + p].coverageOpen) {
                            lanes.coverageOpen.insert({quad + p, 0});
                        }
                    }
                }
                return lanes;
            });
        }
        setWay_ = way;
    }

    // Once the draw has run, gives the rasteriser each vertex's position, clip and cull distances and array indexes as
    // the draw streamed them out: Direct3D lets the rasteriser take any value that the stage may write, and the GPU's
    // took those. The stream-output comparison of the same way holds each such word to the reference, so that a way
    // whose freedom does not hold one fails there (and the next way is tried), whatever its pixels.
    void PlaceOnStreamedWords(std::vector<SetTriangle>& triangles) {
        const std::map<const reference::Value*, uint32_t> words =
            StreamedWords(*streamed_, shaded_, StreamedBuffers().first);
        std::vector<std::pair<uint32_t, uint32_t>> placed{{rasterStage_.positionRegister, 0xF}};
        for (const SetSystemOutput& output : rasterStage_.systemOutputs) {
            if (output.name == dxbc::SystemValue::ClipDistance || output.name == dxbc::SystemValue::CullDistance ||
                output.name == dxbc::SystemValue::RenderTargetArrayIndex ||
                output.name == dxbc::SystemValue::ViewportArrayIndex) {
                placed.emplace_back(output.reg, output.mask);
            }
        }
        placedVertices_.clear();
        for (SetTriangle& triangle : triangles) {
            for (const reference::Registers*& vertex : triangle) {
                if (!vertex) {
                    continue;
                }
                const auto [at, made] = placedVertices_.try_emplace(vertex, *vertex);
                for (const auto& [reg, mask] : placed) {
                    const auto written = vertex->find(reg);
                    for (uint32_t c = 0; made && written != vertex->end() && c < 4; ++c) {
                        const auto word = words.find(&written->second[c]);
                        if (TestBit(mask, c) && word != words.end()) {
                            at->second[reg][c] = reference::Value(word->second);
                        }
                    }
                }
                vertex = &at->second;
            }
        }
    }

    // Where values that may vary decide the interpreter's way, against each way until one matches.
    void Compare() {
        if (isSet_) {
            // Where the freedom of a patch's factors leaves its points open, the reference divides it as the draw did.
            if (followsDrawnFactors_) {
                streamed_->drawnFactors = rig_.Kernel().TessellatedFactors(rig_.QueueContext());
            }
            CompareWithEachSetWay(followsDrawnFactors_);
            return;
        }
        // A hull shader's patches whose factors leave their division open are divided as the draw divided them.
        if (streamed_ && streamed_->last == StreamedDraw::Last::Hull) {
            streamed_->drawnFactors = rig_.Kernel().TessellatedFactors(rig_.QueueContext());
        }
        for (uint32_t way = 0;; ++way) {
            try {
                CompareWithWay();
                return;
            } catch (const CheckResult&) {
                if (way + 1 >= ways_) {
                    throw;
                }
            }
            RunReference(groups_, way + 1);
        }
    }

    // Each combination of the stages' ways in turn, the last stage's counting fastest; a stage's ways are those
    // that it has after the ways of the stages before it. With `rerun` the reference runs again from the way that it
    // ran, as where the factors that the draw divided its patches by are to be followed: no run before them is
    // reused.
    void CompareWithEachSetWay(bool rerun) {
        if (rerun) {
            for (std::optional<StageRun>& run : stageRuns_) {
                run.reset();
            }
        }
        std::array<uint32_t, kSetStages> way = setWay_;
        for (;;) {
            bool ran = false;
            try {
                if (rerun) {
                    RunSetReference(way, true);
                }
                ran = true;
                CompareWithWay();
                return;
            } catch (const CheckResult& result) {
                // A way on which the draw did what the stages do not allow (divided a patch by a factor that the hull
                // shader's way does not give) is not the draw's way, and the next is tried; a run's other ends stand.
                if (!ran && result.verdict != Verdict::Mismatch) {
                    throw;
                }
                int stage = kSetStages - 1;
                for (; stage >= 0; --stage) {
                    if (way[stage] + 1 < setWays_[stage]) {
                        ++way[stage];
                        break;
                    }
                    way[stage] = 0;
                }
                if (stage < 0) {
                    throw;
                }
            }
            rerun = true;
        }
    }

    void CompareWithWay() const {
        // Whatever the GPU wrote, it went its way on a value that Direct3D does not allow there.
        if (!wayFault_.empty()) {
            throw CheckResult{Verdict::Mismatch, wayFault_};
        }
        const sim::GpuMemory& memory = rig_.Kernel().Memory();
        reference::TexelChoiceCheck texelChoices;
        for (const BoundBuffer& bound : buffers_) {
            if (bound.type != DescriptorRangeType::Uav) {
                continue;
            }
            const reference::Resource& wanted = expected_.uavs.at(bound.slot);
            const std::string name = "u" + std::to_string(bound.slot.reg);
            const std::vector<uint32_t> words =
                IsTexture(wanted) ? TextureWords(bound)
                                  : memory.ReadArray<uint32_t>(bound.buffer.address, wanted.words.size());
            for (size_t word = 0; word < words.size(); ++word) {
                if (!wanted.words[word].Allows(words[word]) ||
                    !texelChoices.Admits(expected_.texelChoices, wanted.words[word], words[word])) {
                    const std::string where = wanted.stride
                                                  ? name + "[" + std::to_string(4 * word / wanted.stride) +
                                                        "] at byte " + std::to_string(4 * word % wanted.stride)
                                                  : name + " at byte " + std::to_string(4 * word);
                    throw CheckResult{Verdict::Mismatch, where + " is " + reference::Value(words[word]).ToString() +
                                                             ", not " + wanted.words[word].ToString()};
                }
            }
            if (bound.counter.address) {
                const auto counter = memory.Read<uint32_t>(bound.counter.address);
                if (!wanted.counter.Allows(counter)) {
                    throw CheckResult{Verdict::Mismatch, "the counter of " + name + " is " + std::to_string(counter) +
                                                             ", not " + wanted.counter.ToString()};
                }
            }
        }
        if (draw_) {
            CompareTargets(texelChoices);
        }
        if (vertexDraw_) {
            CompareStreamOut(texelChoices);
        }
        // A set's pixels first, which its planted faults are meant to show in.
        if (pixel_) {
            CompareSetTargets(texelChoices);
        }
        if (streamed_) {
            CompareStreamedDraw(texelChoices);
        }
    }

    // Whether an invocation writes a pixel or a sample.
    enum class Writes { No, Yes, Either };

    // Of a set that ends in a pixel shader: each sample of each pixel of each colour output's target, and of the
    // depth-stencil target's depth and of the stencil that the shader writes, holds what the last of the invocations
    // that shade it and pass its depth test wrote, where it writes it (a depth that the shader does not write is the
    // sample's rasterised depth); where none does, what it held before. Where the reference leaves open whether an
    // invocation writes, or whether it passes the test, the sample may hold either; all its planes hold what one and
    // the same invocation wrote.
    void CompareSetTargets(reference::TexelChoiceCheck& texelChoices) const {
        // Pixels of a slice past the first follow those of the slices before, in the rows of a target too.
        const uint32_t pixels = kBlockPixels * rasterStage_.slices;
        std::vector<std::vector<uint32_t>> shading(pixels);
        for (uint32_t i = 0; i < pixelOf_.size(); ++i) {
            if (pixelOf_[i] >= 0) {
                shading[static_cast<uint32_t>(pixelOf_[i])].push_back(i);
            }
        }
        const sim::GpuMemory& memory = rig_.Kernel().Memory();
        const auto at = [](uint32_t pixel, uint32_t pitch, uint32_t bytes) {
            return uint64_t{pixel / kBlockWidth} * pitch + uint64_t{bytes} * (pixel % kBlockWidth);
        };
        // A multisampled target's planes are copied out as four words a sample, its stencil in the second.
        const auto sampleAt = [&](uint32_t pixel, uint32_t sample) {
            return 16 * (uint64_t{pixel} * targetSamples_ + sample);
        };
        const bool multisampled = targetSamples_ > 1;
        const auto depthOf = [&](uint32_t pixel, uint32_t sample) {
            return memory.Read<uint32_t>(depth_.rows.address +
                                         (multisampled ? sampleAt(pixel, sample) : at(pixel, kTargetRowPitch, 4)));
        };
        std::vector<SetPlane> planes;
        if (HasDepthTarget()) {
            // Each sample takes the depth that the shader writes, or else its own rasterised depth; the viewport's
            // depths are 0 to 1.
            const auto depthDiffers = [&](uint32_t i, uint32_t pixel, uint32_t sample,
                                          reference::TexelChoiceCheck&) -> std::string {
                const reference::Value clamped = WrittenDepth(i, sample);
                const uint32_t actual = depthOf(pixel, sample);
                if (clamped.Allows(actual)) {
                    return {};
                }
                // A conservative depth may also be taken on the rasterised one's side of it.
                if (depthOutput_ == OperandType::OutputDepthGreaterEqual ||
                    depthOutput_ == OperandType::OutputDepthLessEqual) {
                    const reference::Vec4 bounds[] = {{clamped}, {pixelDepths_[i].at(sample)}};
                    const dxbc::Opcode side =
                        depthOutput_ == OperandType::OutputDepthGreaterEqual ? dxbc::Opcode::Max : dxbc::Opcode::Min;
                    if (reference::EvaluateAlu(side, bounds, 1, false)[0][0].Allows(actual)) {
                        return {};
                    }
                }
                return " is " + reference::Value(actual).ToString() + ", not " + clamped.ToString();
            };
            planes.push_back({"the depth",
                              [&](uint32_t pixel, uint32_t sample) {
                                  return depthOf(pixel, sample) == std::bit_cast<uint32_t>(clearDepth_);
                              },
                              depthDiffers});
        }
        if (writesStencil_) {
            const auto stencilOf = [&](uint32_t pixel, uint32_t sample) {
                return multisampled ? static_cast<uint8_t>(
                                          memory.Read<uint32_t>(stencilRows_.address + sampleAt(pixel, sample) + 4))
                                    : memory.Read<uint8_t>(stencilRows_.address + at(pixel, kStencilRows.rowPitch, 1));
            };
            planes.push_back(
                {"the stencil",
                 [=](uint32_t pixel, uint32_t sample) { return stencilOf(pixel, sample) == kUntouchedStencil; },
                 [=, this](uint32_t i, uint32_t pixel, uint32_t sample, reference::TexelChoiceCheck&) -> std::string {
                     const reference::Invocation& invocation = pixelShaded_[i];
                     const auto written = invocation.system.find(OperandType::OutputStencilRef);
                     if (written == invocation.system.end() || !written->second[0].IsKnown()) {
                         return {};
                     }
                     const auto expected = static_cast<uint8_t>(written->second[0].bits);
                     const uint8_t actual = stencilOf(pixel, sample);
                     return actual == expected ? std::string()
                                               : " is " + std::to_string(actual) + ", not " + std::to_string(expected);
                 }});
        }
        for (const uint32_t reg : interface_.colours) {
            // A multisampled target's samples are copied out in the order row, column, sample.
            const auto wordsOf = [&, reg](uint32_t pixel, uint32_t sample) {
                const ColourTarget& target = targets_.at(reg);
                const uint64_t offset =
                    target.fill ? 16 * (uint64_t{pixel} * targetSamples_ + sample) : at(pixel, kTargetRowPitch, 16);
                return memory.ReadArray<uint32_t>(target.rows.address + offset, 4);
            };
            planes.push_back({"o" + std::to_string(reg),
                              [=](uint32_t pixel, uint32_t sample) {
                                  return std::ranges::all_of(wordsOf(pixel, sample),
                                                             [](uint32_t word) { return word == kUntouchedWord; });
                              },
                              [=, this](uint32_t i, uint32_t pixel, uint32_t sample,
                                        reference::TexelChoiceCheck& texelChoices) -> std::string {
                                  const reference::Invocation& invocation = pixelShaded_[i];
                                  const auto written = invocation.outputs.find(reg);
                                  const reference::Vec4 expected =
                                      written == invocation.outputs.end() ? reference::Vec4{} : written->second;
                                  const std::vector<uint32_t> words = wordsOf(pixel, sample);
                                  for (uint32_t c = 0; c < 4; ++c) {
                                      if (!expected[c].Allows(words[c]) ||
                                          !texelChoices.Admits(expected_.texelChoices, expected[c], words[c])) {
                                          return std::string(".") + "xyzw"[c] + " is " +
                                                 reference::Value(words[c]).ToString() + ", not " +
                                                 expected[c].ToString();
                                      }
                                  }
                                  return {};
                              }});
        }
        for (uint32_t pixel = 0; pixel < pixels; ++pixel) {
            for (uint32_t sample = 0; sample < targetSamples_; ++sample) {
                const uint32_t slice = pixel / kBlockPixels;
                const std::string where = (targetSamples_ > 1 ? " sample " + std::to_string(sample) : "") +
                                          " of pixel (" + std::to_string(pixel % kBlockWidth) + ", " +
                                          std::to_string(pixel % kBlockPixels / kBlockWidth) + ")" +
                                          (slice > 0 ? " of slice " + std::to_string(slice) : "");
                const float held = HasDepthTarget() ? std::bit_cast<float>(depthOf(pixel, sample)) : clearDepth_;
                const std::vector<int32_t> writers = LastWriters(shading[pixel], sample, held);
                if (writers.empty()) {
                    throw CheckResult{Verdict::Mismatch,
                                      "the depth" + where + " is " +
                                          reference::Value(std::bit_cast<uint32_t>(held)).ToString() +
                                          ", which the depth tests of what covers it cannot leave"};
                }
                CompareSetSample(planes, writers, pixel, sample, where, texelChoices);
            }
        }
    }

    // One plane of a set's pixels, `name`: of each sample of each pixel, `untouched` says whether it holds what it
    // held before, and `differs` is empty where what invocation i wrote allows what the sample holds, and otherwise
    // says how they differ; it ties the words that it compares to the texels that the invocation's samples read.
    struct SetPlane {
        std::string name;
        std::function<bool(uint32_t, uint32_t)> untouched;
        std::function<std::string(uint32_t, uint32_t, uint32_t, reference::TexelChoiceCheck&)> differs;
    };
    // Each plane of `sample` of `pixel` holds what one of `writers` (-1 for none) wrote, the same one for all. Each
    // writer is tried on a copy of `texelChoices`: only one that alone can have written the sample ties the texels
    // of its samples to what the sample holds, since the words of another may well read other texels.
    static void CompareSetSample(const std::vector<SetPlane>& planes, std::vector<int32_t> writers, uint32_t pixel,
                                 uint32_t sample, const std::string& where, reference::TexelChoiceCheck& texelChoices) {
        std::map<int32_t, reference::TexelChoiceCheck> tried;
        for (const int32_t writer : writers) {
            tried.emplace(writer, texelChoices);
        }
        for (const SetPlane& plane : planes) {
            std::vector<int32_t> matching;
            std::string difference;
            for (const int32_t writer : writers) {
                if (writer < 0) {
                    if (plane.untouched(pixel, sample)) {
                        matching.push_back(writer);
                    }
                    continue;
                }
                std::string differs = plane.differs(static_cast<uint32_t>(writer), pixel, sample, tried.at(writer));
                if (differs.empty()) {
                    matching.push_back(writer);
                } else {
                    difference = std::move(differs);
                }
            }
            if (matching.empty()) {
                // Named by the earliest that may have written it, the one that does where no other may.
                const auto named =
                    std::ranges::find_if(writers.rbegin(), writers.rend(), [](int32_t writer) { return writer >= 0; });
                if (named == writers.rend()) {
                    throw CheckResult{Verdict::Mismatch,
                                      plane.name + where + " is written, though no primitive that covers it writes it"};
                }
                reference::TexelChoiceCheck namedChoices = texelChoices;
                const std::string differs = plane.differs(static_cast<uint32_t>(*named), pixel, sample, namedChoices);
                throw CheckResult{Verdict::Mismatch, plane.name + where + (differs.empty() ? difference : differs) +
                                                         " (of the pixel shader's invocation " +
                                                         std::to_string(*named) + ")"};
            }
            writers = std::move(matching);
        }
        if (writers.size() == 1 && writers[0] >= 0) {
            texelChoices = std::move(tried.at(writers[0]));
        }
    }

    // Whether invocation i of the set's pixel shader writes `sample` where nothing tests it: not where it does not
    // cover it or does not write it, either where the rasteriser may cover it or not.
    Writes SetSampleWrites(uint32_t i, uint32_t sample) const {
        if (!TestBit(pixelSamples_[i], sample)) {
            return Writes::No;
        }
        const Writes writes = WritesOf(pixelShaded_[i], sample);
        return writes != Writes::No && TestBit(pixelOpen_[i], sample) ? Writes::Either : writes;
    }
    // The depth that invocation i of the set's pixel shader writes at `sample`, clamped to the viewport's depths: the
    // one that it exports, or else its rasterised one.
    reference::Value WrittenDepth(uint32_t i, uint32_t sample) const {
        reference::Value value = pixelDepths_[i].at(sample);
        if (depthOutput_) {
            const reference::Invocation& invocation = pixelShaded_[i];
            const auto written = invocation.system.find(*depthOutput_);
            value = written == invocation.system.end() ? reference::Value() : written->second[0];
        }
        const reference::Vec4 sources[] = {{value}};
        return reference::EvaluateAlu(dxbc::Opcode::Mov, sources, 1, true)[0][0];
    }
    // The depths that invocation i may test and write at `sample`: its written depth, and a conservative depth also
    // on the rasterised one's side of it.
    DepthBounds TestedDepth(uint32_t i, uint32_t sample) const {
        // Of a set of words, the floats between its least and its most.
        const reference::Value depth = WrittenDepth(i, sample);
        const reference::Value written =
            depth.kind == reference::Value::Kind::Words ? reference::real::AsInterval(depth) : depth;
        if (written.kind != reference::Value::Kind::Bits) {
            return {0, 1};
        }
        const auto widened = [](const reference::Value& value) {
            reference::real::Range range = reference::real::RangeOf(value);
            // A denormal that is kept compares as itself.
            if (value.mayKeepDenormal) {
                range.low = std::min<double>(range.low, value.AsFloat());
                range.high = std::max<double>(range.high, value.AsFloat());
            }
            return range;
        };
        const reference::real::Range range = widened(written);
        DepthBounds bounds = {range.low, range.high};
        if (depthOutput_ == OperandType::OutputDepthGreaterEqual || depthOutput_ == OperandType::OutputDepthLessEqual) {
            const reference::Value rasterised = pixelDepths_[i].at(sample);
            if (rasterised.kind != reference::Value::Kind::Bits) {
                return {0, 1};
            }
            const reference::real::Range side = widened(rasterised);
            if (depthOutput_ == OperandType::OutputDepthGreaterEqual) {
                bounds.high = std::max(bounds.high, side.high);
            } else {
                bounds.low = std::min(bounds.low, side.low);
            }
        }
        return {std::clamp(bounds.low, 0.0, 1.0), std::clamp(bounds.high, 0.0, 1.0)};
    }
    // The depths that `writer` leaves in `sample`: what it writes, or the cleared depth for none.
    DepthBounds StoredDepth(int32_t writer, uint32_t sample) const {
        return writer < 0 ? DepthBounds{clearDepth_, clearDepth_} : TestedDepth(static_cast<uint32_t>(writer), sample);
    }

    // The invocations that may have written `sample` last of the pixel whose invocations `shading` lists, the latest
    // first, and -1 where it may hold what it held before. Each shades the sample and may write it. Under a depth test
    // that can fail, each may pass against what the sample held when it came to it; and, `held` being the depth that
    // the sample holds after the draw, each may have passed writing that depth, and each that writes the sample after
    // it may fail against that depth.
    std::vector<int32_t> LastWriters(const std::vector<uint32_t>& shading, uint32_t sample, float held) const {
        std::vector<int32_t> writers;
        if (depthFunction_ == kDepthAlways) {
            for (auto at = shading.rbegin(); at != shading.rend(); ++at) {
                const Writes writes = SetSampleWrites(*at, sample);
                if (writes != Writes::No) {
                    writers.push_back(static_cast<int32_t>(*at));
                }
                if (writes == Writes::Yes) {
                    return writers;
                }
            }
            writers.push_back(-1);
            return writers;
        }
        // The writers that the sample may hold after each invocation in turn, the earliest first; and of each writer
        // those that the sample may have held when it passed.
        std::vector<int32_t> states = {-1};
        std::map<int32_t, std::vector<int32_t>> passedOver;
        for (const uint32_t i : shading) {
            const Writes writes = SetSampleWrites(i, sample);
            if (writes == Writes::No) {
                continue;
            }
            const DepthBounds incoming = TestedDepth(i, sample);
            std::vector<int32_t> next;
            for (const int32_t state : states) {
                const DepthOutcome outcome = TestDepth(depthFunction_, incoming, StoredDepth(state, sample));
                if (outcome != DepthOutcome::Fails) {
                    passedOver[static_cast<int32_t>(i)].push_back(state);
                }
                if (outcome != DepthOutcome::Passes || writes == Writes::Either) {
                    next.push_back(state);
                }
            }
            if (passedOver.contains(static_cast<int32_t>(i))) {
                next.push_back(static_cast<int32_t>(i));
            }
            states = std::move(next);
        }
        const DepthBounds stored = {held, held};
        for (auto state = states.rbegin(); state != states.rend(); ++state) {
            if (*state >= 0 && std::ranges::none_of(passedOver[*state], [&](int32_t before) {
                    return TestDepth(depthFunction_, stored, StoredDepth(before, sample)) != DepthOutcome::Fails;
                })) {
                continue;
            }
            const bool keeps = std::ranges::all_of(shading, [&](uint32_t later) {
                return static_cast<int32_t>(later) <= *state || SetSampleWrites(later, sample) != Writes::Yes ||
                       TestDepth(depthFunction_, TestedDepth(later, sample), stored) != DepthOutcome::Passes;
            });
            if (keeps) {
                writers.push_back(*state);
            }
        }
        return writers;
    }

    // Each vertex's record holds what the reference's invocation of it wrote to each output, in the order of the
    // declarations, and the filled size counts every record.
    void CompareStreamOut(reference::TexelChoiceCheck& texelChoices) const {
        const sim::GpuMemory& memory = rig_.Kernel().Memory();
        const VertexDraw& draw = *vertexDraw_;
        const uint32_t records = kDrawnVertices * kDrawnInstances;
        const auto filled = memory.Read<uint32_t>(streamOut_.address + uint64_t{draw.recordBytes} * records);
        if (filled != draw.recordBytes * records) {
            throw CheckResult{Verdict::Mismatch, "the vertices fill " + std::to_string(filled) + " bytes, not " +
                                                     std::to_string(draw.recordBytes * records)};
        }
        const std::vector<uint32_t> words = memory.ReadArray<uint32_t>(streamOut_.address, filled / 4);
        size_t word = 0;
        for (uint32_t record = 0; record < records; ++record) {
            const reference::Invocation& invocation = shaded_[record];
            for (const auto& [reg, mask] : draw.outputs) {
                const auto written = invocation.outputs.find(reg);
                for (uint32_t c = 0; c < 4; ++c) {
                    if (!TestBit(mask, c)) {
                        continue;
                    }
                    const reference::Value expected =
                        written == invocation.outputs.end() ? reference::Value() : written->second[c];
                    const uint32_t actual = words[word++];
                    if (!expected.Allows(actual) || !texelChoices.Admits(expected_.texelChoices, expected, actual)) {
                        throw CheckResult{Verdict::Mismatch,
                                          "o" + std::to_string(reg) + "." + "xyzw"[c] + " of vertex " +
                                              std::to_string(record % kDrawnVertices) + " of instance " +
                                              std::to_string(record / kDrawnVertices) + " is " +
                                              reference::Value(actual).ToString() + ", not " + expected.ToString()};
                    }
                }
            }
        }
    }

    // Whether the draw writes the pixel of `lane`: not where the shader discards it or the coverage mask that it
    // exports clears the pixel's sample, and either where the reference leaves that bit open.
    Writes WritesPixel(uint32_t lane, uint32_t sample = 0) const {
        if (!TestBit(rasterised_.lanes[lane].coverage, sample)) {
            return Writes::No;
        }
        return WritesOf(ShadedSample(lane, sample), sample);
    }
    Writes WritesOf(const reference::Invocation& invocation, uint32_t sample = 0) const {
        if (invocation.discarded) {
            return Writes::No;
        }
        if (!writesCoverage_) {
            return Writes::Yes;
        }
        const auto written = invocation.system.find(OperandType::OutputCoverageMask);
        if (written == invocation.system.end() || !written->second[0].IsKnown()) {
            return Writes::Either;
        }
        return TestBit(written->second[0].bits, sample) ? Writes::Yes : Writes::No;
    }

    static std::string PixelName(uint32_t lane) {
        const auto [x, y] = PixelOf(lane);
        return " of pixel " + std::to_string(lane) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }

    // Each pixel of the depth target holds the depth that the reference's invocation of it wrote, clamped to the
    // viewport's range, a conservative depth either that or clamped to the rasterised one (see
    // ConservativeDepthAllows); a pixel that the draw does not write keeps the cleared depth.
    void CompareDepth() const {
        const sim::GpuMemory& memory = rig_.Kernel().Memory();
        const OperandType type = *depthOutput_;
        for (uint32_t lane = 0; lane < kBlockPixels; ++lane) {
            const auto [x, y] = PixelOf(lane);
            const auto actual = memory.Read<uint32_t>(depth_.rows.address + uint64_t{y} * kTargetRowPitch + 4 * x);
            const reference::Invocation& invocation = shaded_[lane];
            const Writes writes = WritesPixel(lane);
            const bool untouched = actual == std::bit_cast<uint32_t>(kUntouchedDepth);
            if (writes == Writes::No || (writes == Writes::Either && untouched)) {
                if (!untouched) {
                    throw CheckResult{Verdict::Mismatch, "the depth" + PixelName(lane) + " is written, though " +
                                                             (invocation.discarded ? "it is discarded" : "masked")};
                }
                continue;
            }
            const auto written = invocation.system.find(type);
            const reference::Value value = written == invocation.system.end() ? reference::Value() : written->second[0];
            const reference::Vec4 sources[] = {{value}};
            const reference::Value clamped = reference::EvaluateAlu(dxbc::Opcode::Mov, sources, 1, true)[0][0];
            const bool conservative =
                type == OperandType::OutputDepthGreaterEqual || type == OperandType::OutputDepthLessEqual;
            const float rasterised = rasterised_.lanes[lane].position[2];
            if (clamped.Allows(actual) ||
                (conservative && ConservativeDepthAllows(type, clamped, rasterised, actual))) {
                continue;
            }
            throw CheckResult{Verdict::Mismatch, "the depth" + PixelName(lane) + " is " +
                                                     reference::Value(actual).ToString() + ", not " +
                                                     clamped.ToString()};
        }
    }

    // Each pixel of the stencil holds the low byte of the reference that the reference's invocation of it wrote; a
    // pixel that the draw does not write keeps the cleared stencil.
    void CompareStencil() const {
        const sim::GpuMemory& memory = rig_.Kernel().Memory();
        for (uint32_t lane = 0; lane < kBlockPixels; ++lane) {
            const auto [x, y] = PixelOf(lane);
            const auto actual = memory.Read<uint8_t>(stencilRows_.address + uint64_t{y} * kStencilRows.rowPitch + x);
            const reference::Invocation& invocation = shaded_[lane];
            const Writes writes = WritesPixel(lane);
            if (writes == Writes::No || (writes == Writes::Either && actual == kUntouchedStencil)) {
                if (actual != kUntouchedStencil) {
                    throw CheckResult{Verdict::Mismatch, "the stencil" + PixelName(lane) + " is written, though " +
                                                             (invocation.discarded ? "it is discarded" : "masked")};
                }
                continue;
            }
            const auto written = invocation.system.find(OperandType::OutputStencilRef);
            if (written == invocation.system.end() || !written->second[0].IsKnown()) {
                continue;
            }
            const auto expected = static_cast<uint8_t>(written->second[0].bits);
            if (actual != expected) {
                throw CheckResult{Verdict::Mismatch, "the stencil" + PixelName(lane) + " is " + std::to_string(actual) +
                                                         ", not " + std::to_string(expected)};
            }
        }
    }

    // Each sample of each pixel of each colour output's target holds what the reference's invocation of the pixel
    // wrote, or, where the draw does not write it, what the target held before.
    void CompareTargets(reference::TexelChoiceCheck& texelChoices) const {
        if (depthOutput_) {
            CompareDepth();
        }
        if (writesStencil_) {
            CompareStencil();
        }
        for (const uint32_t reg : interface_.colours) {
            const ColourTarget& target = targets_.at(reg);
            for (uint32_t lane = 0; lane < kBlockPixels; ++lane) {
                for (uint32_t sample = 0; sample < targetSamples_; ++sample) {
                    CompareSample(texelChoices, reg, target, lane, sample);
                }
            }
        }
    }

    // One sample of one pixel of output `reg`'s target.
    void CompareSample(reference::TexelChoiceCheck& texelChoices, uint32_t reg, const ColourTarget& target,
                       uint32_t lane, uint32_t sample) const {
        const auto [x, y] = PixelOf(lane);
        const uint64_t at = target.fill ? 16 * ((uint64_t{y} * kBlockWidth + x) * targetSamples_ + sample)
                                        : uint64_t{y} * kTargetRowPitch + 16 * x;
        const std::vector<uint32_t> words = rig_.Kernel().Memory().ReadArray<uint32_t>(target.rows.address + at, 4);
        const reference::Invocation& invocation = ShadedSample(lane, sample);
        const Writes writes = WritesPixel(lane, sample);
        const std::string name = "o" + std::to_string(reg);
        const std::string where = (targetSamples_ > 1 ? " sample " + std::to_string(sample) : "") + PixelName(lane);
        const bool untouched = std::ranges::all_of(words, [](uint32_t word) { return word == kUntouchedWord; });
        if (writes == Writes::No || (writes == Writes::Either && untouched)) {
            if (!untouched) {
                throw CheckResult{Verdict::Mismatch,
                                  name + where + " is written, though " +
                                      (!TestBit(rasterised_.lanes[lane].coverage, sample) ? "the triangle leaves it out"
                                       : invocation.discarded                             ? "the pixel is discarded"
                                                                                          : "its sample is masked")};
            }
            return;
        }
        // A pixel that returned before writing the output leaves it undefined, as an unwritten channel is.
        const auto written = invocation.outputs.find(reg);
        const reference::Vec4 expected = written == invocation.outputs.end() ? reference::Vec4{} : written->second;
        for (uint32_t c = 0; c < 4; ++c) {
            if (!expected[c].Allows(words[c]) || !texelChoices.Admits(expected_.texelChoices, expected[c], words[c])) {
                throw CheckResult{Verdict::Mismatch, name + "." + "xyzw"[c] + where + " is " +
                                                         reference::Value(words[c]).ToString() + ", not " +
                                                         expected[c].ToString()};
            }
        }
    }

    size_t DescriptorCount() const { return buffers_.size(); }
    size_t SamplerCount() const { return bindings_.samplers.size(); }

    // The views whose counters the GPU steps, by the counters' addresses.
    CounterSlots CounterSlotsOfViews() const {
        return [this](const sim::CounterStep& step) -> std::optional<reference::Slot> {
            for (const BoundBuffer& bound : buffers_) {
                if (!step.inGlobalShare && bound.counter.address != 0 && bound.counter.address == step.place) {
                    return bound.slot;
                }
            }
            return std::nullopt;
        };
    }
    // Whether the shader, or a stage of its set, counts with any of its views; only then do its structured views get
    // counters.
    bool UsesCounters() const {
        const auto counts = [](const dxbc::Program* program) {
            return program && std::ranges::any_of(program->instructions, [](const dxbc::Instruction& instruction) {
                       return instruction.Op() == dxbc::Opcode::ImmAtomicAlloc ||
                              instruction.Op() == dxbc::Opcode::ImmAtomicConsume;
                   });
        };
        return counts(&program_) || counts(vertex_) || counts(domain_) || counts(geometry_) || counts(pixel_);
    }

private:
    // The draws that fill a multisampled texture, slice by slice, and its transition to the dispatch's state.
    void RecordFill(sim::RuntimeCommandList& list, const BoundBuffer& bound) const {
        using ddi::CommandListTable;
        const reference::Resource& texture = *bound.resource;
        RecordTransition(list, bound.buffer.resource, kCommonState, kRenderTargetState);
        list.Call(&CommandListTable::setGraphicsRootSignature, fillSignature_);
        list.Call(&CommandListTable::setPipelineState, bound.fill);
        list.Call(&CommandListTable::setPrimitiveTopology, kTriangleList);
        const ddi::Viewport viewport = {0, 0, static_cast<float>(texture.width), static_cast<float>(texture.height),
                                        0, 1};
        list.Call(&CommandListTable::setViewports, 1u, &viewport);
        const ddi::Rect scissor = {0, 0, static_cast<int32_t>(texture.width), static_cast<int32_t>(texture.height)};
        list.Call(&CommandListTable::setScissors, 1u, &scissor);
        list.Call(&CommandListTable::setGraphicsRootShaderResource, 1u, bound.samples.address);
        const uint32_t sliceSamples = texture.width * texture.height * texture.samples;
        for (uint32_t slice = 0; slice < bound.sliceTargets.size(); ++slice) {
            list.Call(&CommandListTable::setRenderTargets, &bound.sliceTargets[slice], 1u, 0u,
                      static_cast<const ddi::CpuDescriptor*>(nullptr));
            const uint32_t constants[kFillConstants] = {slice * sliceSamples, texture.width, texture.samples};
            list.Call(&CommandListTable::setGraphicsRootConstants, 0u, static_cast<const uint32_t*>(constants),
                      kFillConstants, 0u);
            list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);
        }
        RecordTransition(list, bound.buffer.resource, kRenderTargetState, kShaderResourceState);
    }

    // The root signature of the fill pipelines: the constants, then the buffer of the samples' words.
    ddi::RootSignatureHandle FillSignature() {
        if (!fillSignature_) {
            std::array<ddi::RootParameter, 2> parameters;
            parameters[0].type = ddi::RootParameterType::Constants;
            parameters[0].constants = {0, 0, kFillConstants};
            parameters[1].type = ddi::RootParameterType::Srv;
            parameters[1].descriptor = {0, 0};
            fillSignature_ = rig_.CreateRootSignature(parameters);
        }
        return fillSignature_;
    }

    // The buffer of a multisampled texture's words, four a sample, its fill pipeline and its slices' views.
    void PrepareFill(BoundBuffer& bound) {
        const reference::Resource& texture = *bound.resource;
        const size_t samples = texture.words.size() / texture.channels;
        std::vector<uint32_t> words(4 * samples);
        for (size_t sample = 0; sample < samples; ++sample) {
            for (uint32_t c = 0; c < texture.channels; ++c) {
                words[4 * sample + c] = texture.words[sample * texture.channels + c].bits;
            }
        }
        bound.samples = rig_.CreateBuffer(4 * words.size());
        rig_.Kernel().Memory().WriteBytes(bound.samples.address, words.data(), 4 * words.size());
        bound.fill = rig_.CreateGraphicsPipeline(dxbc::Assemble(kFillVertexShader), dxbc::Assemble(kFillPixelShader),
                                                 FillSignature(), FormatOf(texture), texture.samples);
        for (uint32_t slice = 0; slice < texture.depth; ++slice) {
            const ddi::RenderTargetViewDesc view = {.format = FormatOf(texture),
                                                    .dimension = ddi::ViewDimension::Texture2D,
                                                    .resource = bound.buffer.resource,
                                                    .fields = {0, slice, 1}};
            bound.sliceTargets.push_back(rig_.CreateRenderTargetView(view));
        }
    }

    // A sampler that compares only where the program declares it so.
    ddi::SamplerDesc SamplerDescOf(const reference::Slot& slot, const reference::Sampler& sampler) const {
        const bool compares = std::ranges::any_of(dxbc::DeclaredResources(program_), [&](const auto& declaration) {
            return declaration.type == OperandType::Sampler && declaration.firstRegister <= slot.reg &&
                   slot.reg <= declaration.lastRegister && declaration.space == slot.space &&
                   dxbc::opcode_token::kSamplerMode.Get(declaration.instruction->token) ==
                       dxbc::SamplerMode::Comparison;
        });
        const uint32_t address = sampler.address == reference::Sampler::Address::Wrap ? kWrapAddress : kClampAddress;
        return {.filter = compares ? kComparisonPointFilter : kPointFilter,
                .addressU = address,
                .addressV = address,
                .addressW = address,
                .lodBias = 0,
                .maxAnisotropy = 1,
                .comparison =
                    sampler.compare == reference::Sampler::Compare::Less ? kLessComparison : kGreaterEqualComparison,
                .borderColor = {0, 0, 0, 0},
                .minLod = 0,
                .maxLod = std::numeric_limits<float>::max()};
    }

    // The texture, its view, and its rows filled with the inputs.
    void UploadTexture(BoundBuffer& bound, ddi::CpuDescriptor descriptor) {
        const reference::Resource& texture = *bound.resource;
        const bool unordered = bound.type == DescriptorRangeType::Uav;
        const ddi::ResourceDesc desc = TextureDesc(texture, unordered);
        if (desc.sampleCount > 1) {
            // The runtime makes no texture of a count of samples that the driver offers no quality level of.
            uint32_t levels = 0;
            rig_.Device().Call(&ddi::DeviceTable::checkMultisampleQualityLevels, desc.format, desc.sampleCount, 0u,
                               &levels);
            if (levels == 0) {
                throw CheckResult{Verdict::Refused, "a texture of " + std::to_string(desc.sampleCount) +
                                                        " samples, of which the driver offers no quality level"};
            }
        }
        bound.buffer = rig_.CreateResource(desc);
        if (texture.samples > 1) {
            PrepareFill(bound);
        }
        const uint64_t bytes = LayOutSubresources(texture, bound.subresources);
        bound.rows = rig_.CreateBuffer(bytes);
        sim::GpuMemory& memory = rig_.Kernel().Memory();
        ForEachRow(texture, bound.subresources, [&](uint64_t offset, size_t firstWord, uint32_t words) {
            std::vector<uint32_t> row(words);
            std::transform(texture.words.begin() + firstWord, texture.words.begin() + firstWord + words, row.begin(),
                           [](const reference::Value& value) { return value.bits; });
            memory.WriteBytes(bound.rows.address + offset, row.data(), 4 * words);
        });
        sim::RuntimeDevice& device = rig_.Device();
        if (unordered) {
            const ddi::UnorderedAccessViewDesc view = TextureUnorderedView(texture, bound.buffer.resource);
            Check("createUnorderedAccessView",
                  device.Call(&ddi::DeviceTable::createUnorderedAccessView, &view, descriptor));
        } else {
            const ddi::ShaderResourceViewDesc view = TextureShaderView(texture, bound.buffer.resource);
            Check("createShaderResourceView",
                  device.Call(&ddi::DeviceTable::createShaderResourceView, &view, descriptor));
        }
    }

    // What the copies after the dispatch left of a texture view, in the reference's order.
    std::vector<uint32_t> TextureWords(const BoundBuffer& bound) const {
        const sim::GpuMemory& memory = rig_.Kernel().Memory();
        std::vector<uint32_t> words(bound.resource->words.size());
        ForEachRow(*bound.resource, bound.subresources, [&](uint64_t offset, size_t firstWord, uint32_t count) {
            const std::vector<uint32_t> row = memory.ReadArray<uint32_t>(bound.rows.address + offset, count);
            std::ranges::copy(row, words.begin() + firstWord);
        });
        return words;
    }

    void NoteUnwrittenReads(const dxbc::Program& program, const reference::Outcome& outcome) {
        if (outcome.readsUnwrittenRegisters) {
            unwrittenReadStages_ |= sim::UnwrittenReadStage(ShadedKindOf(program.type));
        }
        takesHelpers_ |= !outcome.derivativeHelpers.empty();
    }

    static void Check(const char* call, HResult result) {
        if (result != kOk) {
            throw RigError(call, result);
        }
    }

    ComputeRig& rig_;
    const dxbc::Program& program_;
    InputData inputs_;
    reference::Bindings bindings_;
    reference::Bindings expected_;
    std::array<uint32_t, 3> groups_{};
    uint32_t ways_ = 1;
    // Where the reference follows the GPU: what the GPU decided on, and the fault of the way that it went, if any.
    const reference::GpuDecisions* followed_ = nullptr;
    bool followsAfterDrawing_ = false;
    sim::ShaderCore* recordedCore_ = nullptr;
    // Copies of the last stage's vertices that the rasteriser takes, placed on the words that the draw streamed out.
    std::map<const reference::Registers*, reference::Registers> placedVertices_;
    size_t firstRecordedWave_ = 0;

    std::string wayFault_;
    bool pairedLoosely_ = false;
    // Of the last run of the reference: the stages that compute with a register that they never wrote (see
    // sim::UnwrittenReadStage), and whether a derivative takes helpers along.
    uint32_t unwrittenReadStages_ = 0;
    bool takesHelpers_ = false;
    std::vector<BoundBuffer> buffers_;
    ddi::RootSignatureHandle fillSignature_{};
    // Of a pixel shader's draw: the invocations as the draw gives them their inputs, and as the reference left them.
    PixelInterface interface_;
    std::vector<reference::Invocation> drawn_;
    std::vector<reference::Invocation> shaded_;
    std::optional<PixelDraw> draw_;
    std::optional<VertexDraw> vertexDraw_;
    std::optional<StreamedDraw> streamed_;
    // Of a shader set, whose hull or geometry shader is `program_`: its other stages, the vertex shader's inputs, and
    // the way of each stage with the ways it has.
    bool isSet_ = false;
    uint32_t setSeed_ = 0;
    const dxbc::Program* vertex_ = nullptr;
    const dxbc::Program* domain_ = nullptr;
    const dxbc::Program* geometry_ = nullptr;
    std::unique_ptr<InputData> vertexInputs_;
    std::array<uint32_t, kSetStages> setWay_{};
    std::array<uint32_t, kSetStages> setWays_{1, 1, 1, 1, 1};
    // Of each graphics stage (of a single shader, the second): every way that the reference ran, and the ways of the
    // stages before it that gave it its inputs. A comparison with one way after another takes a stage's ways from
    // there while the ways before it stay, and runs none of them again.
    struct StageRun {
        std::vector<uint32_t> before;
        reference::GraphicsWays ways;
    };
    std::array<std::optional<StageRun>, kSetStages> stageRuns_;
    // Of a set that ends in a pixel shader: the shader, what the rasteriser takes of the stage before it, the
    // tessellator's primitives, and the pixel shader's invocations as the reference left them, with the pixel, the
    // rasterised depth of each at each sample and whether the rasteriser may leave its pixel undrawn.
    const dxbc::Program* pixel_ = nullptr;
    SetRasterStage rasterStage_;
    // Of the geometry shader's output topology: 1 for points, 2 for line strips, 3 for triangle strips.
    uint32_t rasterisedVertices_ = 3;
    TessellatedInvocations tessellated_;
    // Whether the tessellator's points of a patch follow the factors that the draw divided it by.
    bool followsDrawnFactors_ = false;
    std::vector<reference::Invocation> pixelShaded_;
    std::vector<int32_t> pixelOf_;
    std::vector<std::vector<reference::Value>> pixelDepths_;
    // By invocation of the set's pixel shader: the samples that it shades, and of those the ones that the rasteriser
    // may cover or not.
    std::vector<uint32_t> pixelSamples_;
    std::vector<uint32_t> pixelOpen_;
    std::vector<ComputeRig::Buffer> streamBuffers_;
    std::vector<ddi::PipelineHandle> streamedPipelines_;
    Rasterised rasterised_;
    std::optional<OperandType> depthOutput_;
    // The depth test of a set's draw, and the depth its depth target is cleared to.
    uint32_t depthFunction_ = kDepthAlways;
    float clearDepth_ = kUntouchedDepth;
    bool writesStencil_ = false;
    bool writesCoverage_ = false;
    SampleDraw sampleDraw_ = SampleDraw::None;
    uint32_t targetSamples_ = 1;
    uint32_t firstDescriptor_ = 0;
    ddi::RootSignatureHandle sampleCopySignature_{};
    ddi::PipelineHandle sampleCopy_{};
    ColourTarget depth_;
    ComputeRig::Buffer stencilRows_;
    ComputeRig::Buffer streamOut_;
    ComputeRig::Buffer vertices_;
    std::vector<ColourTarget> targets_;
};

// The pipelines of a streamed draw, whose shader under test, `code`, is of stage `type`: the stages that the draw
// makes for it about it, and its outputs streamed out; of a hull shader, one for each slice of what it passes on,
// each to buffer 0 of its own.
// The stages of a shader set beside its hull shader (or its geometry shader, where it has no hull shader), and the
// code that the driver is given for them.
struct SetStages {
    const dxbc::Program* vertex = nullptr;
    const dxbc::Program* domain = nullptr;
    const dxbc::Program* geometry = nullptr;
    const dxbc::Program* pixel = nullptr;
    std::span<const uint32_t> vertexCode;
    std::span<const uint32_t> domainCode;
    std::span<const uint32_t> geometryCode;
    std::span<const uint32_t> pixelCode;
    // Where not 0, the depth test that the draw takes in place of the one that its seed chooses, which the reference
    // still takes: a wrong test that a test plants.
    uint32_t plantedDepthFunction = 0;
    // Where set, what the test writes over the pixel shader's machine code (see CheckSetThroughDriver).
    PixelCodePlant plantedPixelCode;
};

std::vector<ddi::PipelineHandle> CreateStreamedPipelines(ComputeRig& rig, const StreamedDraw& draw,
                                                         dxbc::ProgramType type, std::span<const uint32_t> code,
                                                         ddi::RootSignatureHandle signature,
                                                         const SetStages* set = nullptr,
                                                         ddi::DxgiFormat depthFormat = ddi::DxgiFormat::Unknown,
                                                         bool replacesStencil = false, uint32_t samples = 1,
                                                         uint32_t depthFunction = kDepthAlways) {
    const auto assemble = [](const std::string& text) {
        return text.empty() ? std::vector<uint32_t>{} : dxbc::Assemble(text);
    };
    const std::vector<uint32_t> vertexCode = assemble(draw.vertexShader);
    const std::vector<uint32_t> hullCode = assemble(draw.hullShader);
    const std::vector<uint32_t> domainCode = assemble(draw.domainShader);
    const std::vector<uint32_t> geometryCode = assemble(draw.geometryShader);
    const ddi::DxgiFormat format = kColourTargetFormat;
    ComputeRig::GraphicsDesc desc = {.vertexCode = vertexCode,
                                     .elements = draw.elements,
                                     .targetFormats = std::span(&format, 1),
                                     .topologyType = draw.topologyType,
                                     .streamOut = draw.entries,
                                     .streamOutStrides = draw.strides};
    // A set that ends in a pixel shader rasterises stream 0 into a target for each of its colour outputs.
    const std::vector<uint32_t> colours = set && set->pixel ? PixelInterfaceOf(*set->pixel).colours : std::vector{0u};
    const std::vector<ddi::DxgiFormat> formats(colours.empty() ? 0 : colours.back() + 1, kColourTargetFormat);
    desc.targetFormats = formats;
    if (set) {
        // With the depth target of a pixel shader that writes its depth or stencil reference.
        desc.depthFormat = depthFormat;
        desc.depthFunction = set->plantedDepthFunction ? set->plantedDepthFunction : depthFunction;
        desc.replacesStencil = replacesStencil;
        desc.samples = samples;
        if (set->vertex) {
            desc.vertexCode = set->vertexCode;
        }
        desc.pixelCode = set->pixelCode;
        if (type == dxbc::ProgramType::Geometry) {
            desc.geometryCode = code;
        } else {
            desc.hullCode = code;
            desc.domainCode = set->domainCode;
            desc.geometryCode = set->geometry ? set->geometryCode : std::span<const uint32_t>(geometryCode);
        }
        return {rig.CreateGraphicsPipeline(desc, signature)};
    }
    if (type == dxbc::ProgramType::Geometry) {
        desc.geometryCode = code;
        return {rig.CreateGraphicsPipeline(desc, signature)};
    }
    if (type == dxbc::ProgramType::Domain) {
        desc.geometryCode = geometryCode;
        desc.hullCode = hullCode;
        desc.domainCode = code;
        return {rig.CreateGraphicsPipeline(desc, signature)};
    }
    std::vector<ddi::PipelineHandle> pipelines;
    desc.hullCode = code;
    for (uint32_t slice = 0; slice < draw.slices.size(); ++slice) {
        const std::vector<uint32_t> sliceDomain = assemble(draw.slices[slice].domainShader);
        const std::vector<uint32_t> sliceGeometry = assemble(draw.slices[slice].geometryShader);
        std::vector<ddi::StreamOutputEntry> entries;
        for (ddi::StreamOutputEntry entry : draw.entries) {
            if (entry.outputSlot == slice) {
                entry.outputSlot = 0;
                entries.push_back(entry);
            }
        }
        desc.domainCode = sliceDomain;
        desc.geometryCode = sliceGeometry;
        desc.streamOut = entries;
        desc.streamOutStrides = std::span(&draw.strides[slice], 1);
        pipelines.push_back(rig.CreateGraphicsPipeline(desc, signature));
    }
    return pipelines;
}

// Runs the trial on the rig, whose pipeline and view heap it was prepared for.
CheckResult RunTrial(ComputeRig& rig, DriverTrial& trial, ddi::RootSignatureHandle signature,
                     ddi::PipelineHandle pipeline, std::array<uint32_t, 3> groups, uint32_t firstDescriptor,
                     uint32_t firstSampler, const PixelCodePlant& plantedPixelCode) try {
    // Where the reference's way is open in too many places, the GPU records what it decides on, and the reference
    // follows it once it has run.
    std::optional<CheckResult> tooOpen;
    try {
        trial.RunReference(groups);
    } catch (const CheckResult& open) {
        if (open.verdict != Verdict::Compiled ||
            !(open.detail.starts_with(reference::kTooManyOpenWays) || LosesAFactor(open.detail) ||
              LeftToTheStreamedWords(open.detail)) ||
            !trial.CanFollowGpu()) {
            throw;
        }
        tooOpen = open;
        trial.FollowAfterDrawing();
    }
    // The indices of counter steps are the GPU's (see reference::GpuDecisions::Counted), which the
    // reference takes once the GPU has run.
    const bool followsCounts = trial.UsesCounters();
    sim::ShaderCore* core = tooOpen || followsCounts ? rig.Kernel().CoreOf(rig.QueueContext()) : nullptr;
    if (tooOpen && !core) {
        return *tooOpen;
    }
    // The rig's core records only for this trial, and keeps nothing of it.
    struct Recording {
        sim::ShaderCore* core;
        size_t firstWave;
        ~Recording() {
            if (core) {
                core->Settings().recordsDecisions = false;
                core->RecordedDecisions().resize(firstWave);
            }
        }
    } recording{core, core ? core->RecordedDecisions().size() : 0};
    if (core) {
        core->Settings().recordsDecisions = true;
    }
    // What the GPU may read that the shader never wrote is allowed for this trial's run only.
    struct UnwrittenReads {
        sim::ShaderCore* core;
        ~UnwrittenReads() {
            if (core) {
                core->Settings().allowUnwrittenReads = false;
                core->Settings().unwrittenReadStages = 0;
                core->Settings().unwrittenExchangeLanes = 0;
            }
        }
    } unwrittenReads{rig.Kernel().CoreOf(rig.QueueContext())};
    if (unwrittenReads.core) {
        trial.AllowUnwrittenReads(*unwrittenReads.core, !tooOpen);
    }
    // The planted machine code is written over the pixel shader's once, before its first wave, for this trial's run.
    struct Plant {
        sim::ShaderCore* core;
        ~Plant() {
            if (core) {
                core->Settings().beforeGroup = nullptr;
            }
        }
    } plant{plantedPixelCode ? unwrittenReads.core : nullptr};
    if (plant.core) {
        plant.core->Settings().beforeGroup = [&rig, &plantedPixelCode, core = plant.core,
                                              planted = std::set<uint64_t>()](uint64_t address,
                                                                              sim::ShadedItem::Kind kind) mutable {
            if (kind == sim::ShadedItem::Kind::Pixel && planted.insert(address).second) {
                plantedPixelCode(rig.Kernel().Memory(), core->Isa().Generation(), address);
            }
        };
    }
    trial.Upload(firstDescriptor, firstSampler);
    const bool draws = trial.Draws();
    if (draws) {
        trial.UploadDraw();
    }
    const std::vector<HResult> errors = rig.Run([&](sim::RuntimeCommandList& list) {
        using ddi::CommandListTable;
        trial.RecordUploads(list);
        if (draws) {
            trial.RecordTargetUploads(list);
        }
        const bool hasSamplers = trial.SamplerCount() > 0;
        const ddi::DescriptorHeapHandle heaps[] = {rig.ViewHeap(), rig.SamplerHeap()};
        list.Call(&CommandListTable::setDescriptorHeaps, hasSamplers ? 2u : 1u, heaps);
        list.Call(draws ? &CommandListTable::setGraphicsRootSignature : &CommandListTable::setComputeRootSignature,
                  signature);
        list.Call(&CommandListTable::setPipelineState, pipeline);
        const auto setTable = draws ? &CommandListTable::setGraphicsRootTable : &CommandListTable::setComputeRootTable;
        uint32_t parameter = 0;
        if (trial.DescriptorCount() > 0) {
            list.Call(setTable, parameter++, rig.GpuDescriptor(firstDescriptor));
        }
        if (hasSamplers) {
            list.Call(setTable, parameter, rig.SamplerGpuDescriptor(firstSampler));
        }
        if (draws) {
            trial.RecordDraw(list);
        } else {
            list.Call(&CommandListTable::dispatch, groups[0], groups[1], groups[2]);
        }
        trial.RecordReadbacks(list);
    });
    if (!errors.empty()) {
        return {Verdict::Failed, "the command list reported error " + std::to_string(static_cast<int32_t>(errors[0]))};
    }
    if (std::optional<std::string> fault = rig.Kernel().Fault()) {
        return {Verdict::Failed, "on the GPU, " + *fault};
    }
    reference::GpuDecisions gpu;
    if (core) {
        core->Settings().recordsDecisions = false;
        if (trial.IsSet()) {
            trial.FollowRecorded(*core, recording.firstWave);
        } else {
            gpu = draws ? DrawDecisions(trial.Lanes(), *core, recording.firstWave, trial.CounterSlotsOfViews())
                        : DispatchDecisions(trial.Program(), groups, *core, recording.firstWave,
                                            trial.CounterSlotsOfViews());
            gpu.followsValues = tooOpen.has_value();
            trial.Follow(&gpu);
        }
        try {
            trial.RunReference(groups);
        } catch (const CheckResult& followed) {
            // Where the GPU's way still leaves nothing to compare, other inputs may.
            if (followed.verdict == Verdict::Compiled) {
                return tooOpen.value_or(followed);
            }
            throw;
        }
    }
    try {
        trial.Compare();
    } catch (const CheckResult& wrong) {
        // Of a reference paired with the GPU loosely, a mismatch may be its pairing's, which other inputs may not
        // leave open.
        if (wrong.verdict == Verdict::Mismatch && trial.PairedLoosely() && tooOpen) {
            return *tooOpen;
        }
        throw;
    }
    return {};
} catch (const CheckResult& result) {
    return result;
}

// The digests of the blob that saving the pipeline gives, and of the machine words in it.
void AddBlob(ComputeRig& rig, ddi::PipelineHandle pipeline, bool graphics, DriverOutputs& outputs) {
    size_t blobSize = 0;
    void* blob = nullptr;
    if (rig.Device().Call(&ddi::DeviceTable::savePipeline, 0u, pipeline, &blobSize, &blob) != kOk) {
        outputs.outcome = "unsaved";
        return;
    }
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + blobSize);
    rig.Device().Call(&ddi::DeviceTable::freePipelineBlob, 0u, blobSize, blob);
    outputs.blob.Add(bytes.data(), bytes.size());
    const char* section = graphics ? ".hwlVoGfxPSOShaderMemGpu0" : ".hwlVoComputePSOShaderMemGpu0";
    if (const std::optional<std::vector<uint8_t>> words = ElfSection(bytes, section)) {
        outputs.words.Add(words->data(), words->size());
    }
}

// The results of a draw of inputs through the driver: of its trial on ordinary inputs, and of that on edge values where
// it ran. A draw that ended before its trials ran, or in a fault of the rig or the GPU, ends both so.
struct DrawnTrials {
    CheckResult ordinary;
    std::optional<CheckResult> edges;
};

// Which of a draw's trials run: the edge values' only where the ordinary inputs' is not wrong.
enum class DrawnInputs { Ordinary, EdgeValues, Both };

// The shader `program`, or the hull shader of a set (its geometry shader where it has none), whose code the driver is
// given as `code`, on the draw of inputs of `seed`. The pipeline is made for the ordinary inputs' trial, whether it
// runs or not, and each trial has a half of the heaps.
DrawnTrials CheckDrawThroughDriver(const dxbc::Program& program, std::span<const uint32_t> code, const SetStages* set,
                                   const sim::AdapterModel& model, uint32_t seed, DrawnInputs inputs,
                                   DriverOutputs* outputs, SampleDraw sampleDraw, bool followsGpu) try {
    const bool shadesPixels = program.type == dxbc::ProgramType::Pixel;
    const bool shadesVertices = program.type == dxbc::ProgramType::Vertex;
    const bool streams = program.type == dxbc::ProgramType::Geometry || program.type == dxbc::ProgramType::Domain ||
                         program.type == dxbc::ProgramType::Hull;
    const bool draws = shadesPixels || shadesVertices || streams;
    if (program.type != dxbc::ProgramType::Compute && !draws) {
        throw CheckResult{Verdict::Compiled, "not a shader of a stage that the driver runs"};
    }
    sim::Runtime runtime;
    ComputeRig rig(runtime, model);
    rig.Kernel().KeepTrace(outputs != nullptr);
    // Edge values often leave a shader's behaviour undefined, which takes nothing from a match on ordinary ones.
    DriverTrial ordinary(rig, program, seed, false);
    DriverTrial edges(rig, program, seed, true);
    ordinary.followsGpu = followsGpu;
    edges.followsGpu = followsGpu;
    if (set) {
        ordinary.JoinSet(set->vertex, set->domain, set->geometry, set->pixel, seed, false);
        edges.JoinSet(set->vertex, set->domain, set->geometry, set->pixel, seed, true);
    }
    ordinary.Prepare();
    edges.Prepare();
    if (set) {
        ordinary.PrepareSetDraw();
        edges.PrepareSetDraw();
    } else if (shadesPixels) {
        ordinary.PreparePixels(sampleDraw);
        edges.PreparePixels(sampleDraw);
    } else if (shadesVertices) {
        ordinary.PrepareVertices();
        edges.PrepareVertices();
    } else if (streams) {
        ordinary.PrepareStreamedDraw();
        edges.PrepareStreamedDraw();
    }

    // One table holds every buffer and texture that the shader declares, and another its samplers.
    const std::vector<ddi::DescriptorRange> ranges = ordinary.Ranges();
    const std::vector<ddi::DescriptorRange> samplerRanges = ordinary.SamplerRanges();
    std::vector<ddi::RootParameter> parameters;
    for (const std::vector<ddi::DescriptorRange>* table : {&ranges, &samplerRanges}) {
        if (!table->empty()) {
            ddi::RootParameter& parameter = parameters.emplace_back();
            parameter.type = ddi::RootParameterType::DescriptorTable;
            parameter.table = {static_cast<uint32_t>(table->size()), table->data()};
        }
    }
    ddi::RootSignatureHandle signature;
    ddi::PipelineHandle pipeline;
    try {
        if (shadesVertices) {
            signature = rig.CreateRootSignature(parameters, ddi::kAllowInputLayout | ddi::kAllowStreamOutput);
            const VertexDraw& draw = ordinary.Vertices();
            const ddi::DxgiFormat format = kColourTargetFormat;
            pipeline = rig.CreateGraphicsPipeline({.vertexCode = code,
                                                   .elements = draw.elements,
                                                   .targetFormats = std::span(&format, 1),
                                                   .topologyType = kPointTopologyType,
                                                   .streamOut = draw.entries,
                                                   .streamOutStride = draw.recordBytes},
                                                  signature);
        } else if (streams) {
            signature = rig.CreateRootSignature(parameters, ddi::kAllowInputLayout | ddi::kAllowStreamOutput);
            const std::vector<ddi::PipelineHandle> pipelines = CreateStreamedPipelines(
                rig, ordinary.Streamed(), program.type, code, signature, set, ordinary.DepthFormat(),
                ordinary.WritesStencil(), ordinary.TargetSamples(), ordinary.DepthFunction());
            pipeline = pipelines[0];
            ordinary.SetStreamedPipelines(pipelines);
            edges.SetStreamedPipelines(pipelines);
        } else if (shadesPixels) {
            signature = rig.CreateRootSignature(parameters, ddi::kAllowInputLayout);
            const PixelDraw& draw = ordinary.Draw();
            const std::vector<uint32_t> vertexCode = dxbc::Assemble(draw.vertexShader);
            const std::vector<ddi::DxgiFormat> formats(ordinary.TargetCount(), kColourTargetFormat);
            pipeline = rig.CreateGraphicsPipeline({.vertexCode = vertexCode,
                                                   .pixelCode = code,
                                                   .elements = draw.elements,
                                                   .targetFormats = formats,
                                                   .samples = ordinary.TargetSamples(),
                                                   .depthFormat = ordinary.DepthFormat(),
                                                   .replacesStencil = ordinary.WritesStencil()},
                                                  signature);
        } else {
            signature = rig.CreateRootSignature(parameters);
            pipeline = rig.CreateComputePipeline(code, signature);
        }
    } catch (const RigError& error) {
        if (outputs) {
            outputs->outcome = "refused";
        }
        throw CheckResult{Verdict::Refused, error.what()};
    }
    if (outputs) {
        AddBlob(rig, pipeline, draws, *outputs);
    }
    const auto count = static_cast<uint32_t>(ordinary.DescriptorCount());
    const auto samplers = static_cast<uint32_t>(ordinary.SamplerCount());
    // Each trial's views, then the views of its draw's sample copies.
    const uint32_t views = count + ordinary.SampleCopyViews();
    rig.CreateViewHeap(std::max(2 * views, 1u));
    if (samplers > 0) {
        rig.CreateSamplerHeap(2 * samplers);
    }

    const std::array<uint32_t, 3> groups = GroupsOf(program);
    const PixelCodePlant plantedPixelCode = set ? set->plantedPixelCode : PixelCodePlant();
    DrawnTrials drawn;
    if (inputs != DrawnInputs::EdgeValues) {
        drawn.ordinary = RunTrial(rig, ordinary, signature, pipeline, groups, 0, 0, plantedPixelCode);
    }
    if (inputs != DrawnInputs::Ordinary && !drawn.ordinary.IsWrong()) {
        drawn.edges = RunTrial(rig, edges, signature, pipeline, groups, views, samplers, plantedPixelCode);
    }
    if (outputs) {
        outputs->packets.Add(rig.Kernel().TakeTrace());
        const std::vector<uint8_t> descriptors = rig.Kernel().Memory().ReadArray<uint8_t>(
            rig.GpuDescriptor(0), rig.GpuDescriptor(std::max(2 * views, 1u)) - rig.GpuDescriptor(0));
        outputs->descriptors.Add(descriptors.data(), descriptors.size());
    }
    return drawn;
} catch (const CheckResult& result) {
    return {result, result};
} catch (const RigError& error) {
    const CheckResult failed{Verdict::Failed, error.what()};
    return {failed, failed};
} catch (const sim::GpuFault& fault) {
    const CheckResult failed{Verdict::Failed, std::string("on the GPU, ") + fault.what()};
    return {failed, failed};
} catch (const dxbc::Error& error) {
    const CheckResult failed{Verdict::Failed, error.what()};
    return {failed, failed};
}

// The same, the ordinary inputs and the edge values each drawn until a draw leaves the reference few enough ways to go
// and the run defined (see CompareOrdinaryThenEdgeValues). The first draw runs both trials on one rig; a later one
// only the trial that it is for. What left the driver is that of the draw of ordinary inputs compared.
CheckResult CheckProgramThroughDriver(const dxbc::Program& program, std::span<const uint32_t> code,
                                      const SetStages* set, const sim::AdapterModel& model, uint32_t seed,
                                      DriverOutputs* outputs, bool followsGpu,
                                      SampleDraw sampleDraw = SampleDraw::None) {
    const std::optional<DriverOutputs> initial = outputs ? std::optional(*outputs) : std::nullopt;
    // The edge values' result of the first draw.
    std::optional<CheckResult> firstEdges;
    return CompareOrdinaryThenEdgeValues(seed, [&](uint32_t drawSeed, bool withEdgeValues) {
        const bool first = drawSeed == InputDrawSeed(seed, 1);
        if (withEdgeValues) {
            if (first && firstEdges) {
                return *firstEdges;
            }
            return *CheckDrawThroughDriver(program, code, set, model, drawSeed, DrawnInputs::EdgeValues, nullptr,
                                           sampleDraw, followsGpu)
                        .edges;
        }
        if (outputs) {
            *outputs = *initial;
        }
        DrawnTrials drawn =
            CheckDrawThroughDriver(program, code, set, model, drawSeed,
                                   first ? DrawnInputs::Both : DrawnInputs::Ordinary, outputs, sampleDraw, followsGpu);
        if (first) {
            firstEdges = std::move(drawn.edges);
        }
        return drawn.ordinary;
    });
}

}  // namespace

CheckResult CheckThroughDriver(std::span<const uint32_t> tokens, const sim::AdapterModel& model, uint32_t seed,
                               DriverOutputs* outputs, std::span<const uint32_t> planted, bool followsGpu) try {
    const dxbc::Program program = dxbc::Decode(tokens);
    const std::span<const uint32_t> code = planted.empty() ? tokens : planted;
    CheckResult result = CheckProgramThroughDriver(program, code, nullptr, model, seed, outputs, followsGpu);
    if (program.type != dxbc::ProgramType::Pixel || result.verdict != Verdict::Match) {
        return result;
    }
    const SampleDraw sampleDraw = SampleDrawOf(program);
    if (sampleDraw == SampleDraw::None) {
        return result;
    }
    CheckResult sampled =
        CheckProgramThroughDriver(program, code, nullptr, model, seed, nullptr, followsGpu, sampleDraw);
    if (sampled.verdict == Verdict::Match) {
        result.figures.inputRedraws += sampled.figures.inputRedraws;
        return result;
    }
    sampled.figures.inputRedraws += result.figures.inputRedraws;
    sampled.detail = "in the draw of " + std::to_string(kCoverageSamples) + " samples a pixel, " + sampled.detail;
    return sampled;
} catch (const dxbc::Error& error) {
    return {Verdict::Failed, error.what()};
}

CheckResult CheckSetThroughDriver(std::span<const std::vector<uint32_t>> stages, const sim::AdapterModel& model,
                                  uint32_t seed, std::span<const std::vector<uint32_t>> planted, bool followsGpu,
                                  uint32_t plantedDepthFunction, const PixelCodePlant& plantedPixelCode) try {
    if (stages.size() == 1) {
        return CheckThroughDriver(stages[0], model, seed, nullptr,
                                  planted.empty() ? std::span<const uint32_t>() : std::span<const uint32_t>(planted[0]),
                                  followsGpu);
    }
    std::vector<dxbc::Program> programs;
    for (const std::vector<uint32_t>& tokens : stages) {
        programs.push_back(dxbc::Decode(tokens));
    }
    // A vertex and a pixel shader alone are drawn with a geometry shader made to pass each triangle through, whose
    // draw is a list of triangles, each vertex its own.
    if (programs.size() == 2 && programs[0].type != programs[1].type &&
        std::ranges::all_of(programs, [](const dxbc::Program& program) {
            return program.type == dxbc::ProgramType::Vertex || program.type == dxbc::ProgramType::Pixel;
        })) {
        const dxbc::Program& vertex = programs[programs[0].type == dxbc::ProgramType::Vertex ? 0 : 1];
        const dxbc::Program& pixel = programs[programs[0].type == dxbc::ProgramType::Vertex ? 1 : 0];
        std::vector<std::vector<uint32_t>> withGeometry(stages.begin(), stages.end());
        try {
            withGeometry.push_back(dxbc::Assemble(PassThroughGeometry(vertex, 3, PrimitiveIdRegister(pixel))));
        } catch (const CheckResult& result) {
            return result;
        }
        std::vector<std::vector<uint32_t>> plantedWithGeometry(planted.begin(), planted.end());
        if (!planted.empty()) {
            plantedWithGeometry.emplace_back();
        }
        return CheckSetThroughDriver(withGeometry, model, seed, plantedWithGeometry, followsGpu, plantedDepthFunction,
                                     plantedPixelCode);
    }
    // The index of the set's shader of each stage that it has.
    std::map<dxbc::ProgramType, size_t> stageOf;
    for (size_t i = 0; i < programs.size(); ++i) {
        if (!stageOf.emplace(programs[i].type, i).second) {
            return {Verdict::Compiled, "the set has two shaders of one stage"};
        }
    }
    const auto find = [&](dxbc::ProgramType type) {
        const auto found = stageOf.find(type);
        return found == stageOf.end() ? std::optional<size_t>() : std::optional(found->second);
    };
    const std::optional<size_t> vertex = find(dxbc::ProgramType::Vertex);
    const std::optional<size_t> hull = find(dxbc::ProgramType::Hull);
    const std::optional<size_t> domain = find(dxbc::ProgramType::Domain);
    const std::optional<size_t> geometry = find(dxbc::ProgramType::Geometry);
    const std::optional<size_t> pixel = find(dxbc::ProgramType::Pixel);
    // A hull shader goes with a domain shader; without them, a geometry shader is the set's program.
    const bool tessellates = hull && domain;
    const size_t drawn = (vertex ? 1 : 0) + (tessellates ? 2 : 0) + (geometry ? 1 : 0) + (pixel ? 1 : 0);
    if (hull.has_value() != domain.has_value() || (!tessellates && !geometry) || drawn != stageOf.size()) {
        return {Verdict::Compiled,
                "a set is drawn only as a vertex shader or none, a hull and a domain shader or "
                "none, a geometry shader or none, and a pixel shader or none, with a hull or a geometry shader"};
    }
    const auto code = [&](std::optional<size_t> stage) -> std::span<const uint32_t> {
        if (!stage) {
            return {};
        }
        return planted.empty() || planted[*stage].empty() ? stages[*stage] : planted[*stage];
    };
    const auto program = [&](std::optional<size_t> stage) { return stage ? &programs[*stage] : nullptr; };
    const std::optional<size_t> first = tessellates ? hull : geometry;
    const SetStages set = {.vertex = program(vertex),
                           .domain = program(domain),
                           .geometry = tessellates ? program(geometry) : nullptr,
                           .pixel = program(pixel),
                           .vertexCode = code(vertex),
                           .domainCode = code(domain),
                           .geometryCode = tessellates ? code(geometry) : std::span<const uint32_t>(),
                           .pixelCode = code(pixel),
                           .plantedDepthFunction = plantedDepthFunction,
                           .plantedPixelCode = plantedPixelCode};
    return CheckProgramThroughDriver(*program(first), code(first), &set, model, seed, nullptr, followsGpu);
} catch (const dxbc::Error& error) {
    return {Verdict::Failed, error.what()};
}

namespace {

// The worst of `check` on each adapter model of a single GPU, whose detail names the model, with the draws of inputs
// that every model took.
CheckResult WorstOnAllAdapters(const std::function<CheckResult(const sim::AdapterModel&)>& check) {
    CheckResult worst;
    uint32_t redraws = 0;
    for (const sim::AdapterModel& model : sim::kAdapterModels) {
        if (model.gpuCount != 1) {
            continue;
        }
        CheckResult result = check(model);
        redraws += result.figures.inputRedraws;
        if (result.verdict >= worst.verdict) {
            worst = std::move(result);
            worst.detail = "on " + std::string(model.name) + ": " + worst.detail;
        }
        if (worst.IsWrong() || worst.verdict == Verdict::Compiled) {
            break;
        }
    }
    worst.figures.inputRedraws = redraws;
    return worst;
}

}  // namespace

CheckResult CheckThroughDriverOnAllAdapters(std::span<const uint32_t> tokens, uint32_t seed) {
    return WorstOnAllAdapters([&](const sim::AdapterModel& model) { return CheckThroughDriver(tokens, model, seed); });
}

CheckResult CheckSetThroughDriverOnAllAdapters(std::span<const std::vector<uint32_t>> stages, uint32_t seed) {
    return WorstOnAllAdapters(
        [&](const sim::AdapterModel& model) { return CheckSetThroughDriver(stages, model, seed); });
}

}  // namespace yub::test
