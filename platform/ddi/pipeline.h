/*
 * Lays out, as plain data, the descriptions that pipeline objects are made from. A root signature
 * description points to arrays of parameters and static samplers, and a table parameter points on
 * to its descriptor ranges. A pipeline's arguments then name the root signature, shaders and state
 * objects by handle. Field order and width are a binary contract, which the size and offset checks
 * pin down.
 */
#pragma once

#include <cstdint>

#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

// What the runtime passes when it creates root signatures, shaders and pipeline state objects.
namespace yub::ddi {

// These are plain numbers, not bits to combine: a parameter is visible to one stage or to all of
// them.
enum class ShaderVisibility : uint32_t { All = 0, Vertex = 1, Hull = 2, Domain = 3, Geometry = 4, Pixel = 5 };

// Samplers live in a heap of their own, so one table can't mix sampler ranges with the other three
// types.
enum class DescriptorRangeType : uint32_t { Srv = 0, Uav = 1, Cbv = 2, Sampler = 3 };

// Both constants have the same bits, so the field decides the meaning: the first belongs in a
// range's count, the second in its offset.
inline constexpr uint32_t kUnboundedDescriptors = 0xFFFFFFFF;
inline constexpr uint32_t kAppendedRangeOffset = 0xFFFFFFFF;

// An appended range starts where the one before it ends: after a range at offset 0 with a count of
// 4, it starts at descriptor 4.
struct DescriptorRange {
    DescriptorRangeType type = DescriptorRangeType::Srv;
    uint32_t count = 0;
    uint32_t baseRegister = 0;
    uint32_t space = 0;
    // In descriptors from the table's start, or kAppendedRangeOffset.
    uint32_t offset = 0;
};
static_assert(sizeof(DescriptorRange) == 20);

// Selects the live union member of RootParameter: 0 the table, 1 the constants, 2 to 4 the
// descriptor. The numbering differs from DescriptorRangeType, where Srv is 0 and not 3, so the two
// can't be cast into each other.
enum class RootParameterType : uint32_t { DescriptorTable = 0, Constants = 1, Cbv = 2, Srv = 3, Uav = 4 };

struct RootDescriptorTable {
    uint32_t rangeCount = 0;
    const DescriptorRange* ranges = nullptr;
};

struct RootConstants {
    uint32_t shaderRegister = 0;
    uint32_t space = 0;
    uint32_t valueCount = 0;
};

struct RootDescriptor {
    uint32_t shaderRegister = 0;
    uint32_t space = 0;
};

struct RootParameter {
    RootParameterType type = RootParameterType::DescriptorTable;
    union {
        RootDescriptorTable table;
        RootConstants constants;
        RootDescriptor descriptor;
    };
    ShaderVisibility visibility = ShaderVisibility::All;

    // The union's members have default initializers, so the compiler can't supply this
    // constructor. It starts the table, which matches the default type; whoever changes the type
    // must also fill the matching member.
    RootParameter() : table{} {}
};
YUB_DDI_SIZE(RootParameter, 20);
// 4 bytes of type and 12 of union, whose largest member is RootConstants with three words.
YUB_DDI_OFFSET(RootParameter, visibility, 16);

struct StaticSampler {
    // Filter, three address modes, LOD bias, anisotropy, comparison, border colour, smallest and largest LOD.
    uint32_t state[10] = {};
    uint32_t shaderRegister = 0;
    uint32_t space = 0;
    ShaderVisibility visibility = ShaderVisibility::All;
};
static_assert(sizeof(StaticSampler) == 52);

enum RootSignatureFlag : uint32_t {
    kAllowInputLayout = 1 << 0,
    kAllowStreamOutput = 1 << 6,
};

struct RootSignatureDesc {
    uint32_t parameterCount = 0;
    const RootParameter* parameters = nullptr;
    uint32_t staticSamplerCount = 0;
    const StaticSampler* staticSamplers = nullptr;
    uint32_t flags = 0;
};
YUB_DDI_SIZE(RootSignatureDesc, 20);

struct CreateRootSignatureArgs {
    uint32_t version = 1;
    const RootSignatureDesc* desc = nullptr;
};

// One element of a shader's input, output or patch-constant signature.
struct SignatureEntry {
    uint32_t systemValue = 0;
    uint32_t reg = 0;
    uint32_t mask = 0;
    uint32_t componentType = 0;
    uint32_t minPrecision = 0;
};
static_assert(sizeof(SignatureEntry) == 20);

struct StageSignatures {
    uint32_t inputCount = 0;
    const SignatureEntry* inputs = nullptr;
    uint32_t outputCount = 0;
    const SignatureEntry* outputs = nullptr;
};

struct TessellationSignatures {
    uint32_t inputCount = 0;
    const SignatureEntry* inputs = nullptr;
    uint32_t outputCount = 0;
    const SignatureEntry* outputs = nullptr;
    uint32_t patchConstantCount = 0;
    const SignatureEntry* patchConstants = nullptr;
};

// An entry carries no byte offset, so its place in the output slot follows from the entries before
// it. Gaps must stay in the list, or later entries would move.
struct StreamOutputEntry {
    uint32_t stream = 0;
    uint32_t outputSlot = 0;
    // All ones for a gap.
    uint32_t registerIndex = 0;
    uint32_t registerMask = 0;
};
static_assert(sizeof(StreamOutputEntry) == 16);

struct StreamOutputShaderDesc {
    const uint32_t* code = nullptr;
    const StreamOutputEntry* entries = nullptr;
    uint32_t entryCount = 0;
    // In bytes.
    const uint32_t* strides = nullptr;
    uint32_t strideCount = 0;
    uint32_t rasterizedStream = 0;
};

enum class StripCut : uint32_t { None = 0, Index16 = 1, Index32 = 2 };

struct CreatePipelineArgs {
    PipelineHandle pipeline;
    ShaderHandle computeShader;
    ShaderHandle vertexShader;
    ShaderHandle pixelShader;
    ShaderHandle domainShader;
    ShaderHandle hullShader;
    ShaderHandle geometryShader;
    RootSignatureHandle rootSignature;
    BlendStateHandle blendState;
    uint32_t sampleMask = 0xFFFFFFFF;
    RasterizerStateHandle rasterizerState;
    DepthStencilStateHandle depthStencilState;
    ElementLayoutHandle elementLayout;
    StripCut stripCut = StripCut::None;
    // 1 points, 2 lines, 3 triangles, 4 patches.
    uint32_t topologyType = 0;
    uint32_t renderTargetCount = 0;
    // Only the first renderTargetCount formats count.
    DxgiFormat renderTargetFormats[8] = {};
    DxgiFormat depthStencilFormat{};
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    uint32_t nodeMask = 1;
};
// The seven handles before it take 4 bytes each.
YUB_DDI_OFFSET(CreatePipelineArgs, rootSignature, 28);
YUB_DDI_OFFSET(CreatePipelineArgs, renderTargetFormats, 64);
YUB_DDI_SIZE(CreatePipelineArgs, 112);

}  // namespace yub::ddi
