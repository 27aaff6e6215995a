// A graphics pipeline from the runtime's arguments: its description, and the hardware pipeline of every GPU of its
// node mask.

#include <algorithm>
#include <limits>
#include <optional>

#include "driver/core/heap_vector.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/builtin_pixel_shaders.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/gfx_pipeline_desc.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/ps_record.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/pipeline_record.h"
#include "driver/pipeline/views/view_builders.h"
#include "platform/ddi/records/states.h"

namespace yub {
namespace {

// The built-in pixel shaders have ids of their own in the fetch-shader key.
constexpr uint32_t kNullPixelShaderId = 1;
constexpr uint32_t kReplacementPixelShaderId = 2;

constexpr uint32_t kDepthWriteAll = 0xFFFFFFFF;
// The sample-slot record that the pixel shader's sample information is read from.
constexpr uint32_t kRingSampleSlot = 0x80;
constexpr uint32_t kSampleInfoUsage = 1u << 1;

uint32_t StripCutIndexOf(ddi::StripCut cut) {
    switch (cut) {
    // The largest index of the index size cuts the strip.
    case ddi::StripCut::Index16: return std::numeric_limits<uint16_t>::max();
    case ddi::StripCut::Index32: return std::numeric_limits<uint32_t>::max();
    default: return 0;
    }
}

HwlFormatCodePair CodesOf(ddi::DxgiFormat format) {
    const ViewFormatCodes codes = ViewFormatOf(format);
    return {codes.format, codes.number};
}

// What a vertex shader's fetches read, from the pipeline's element layout.
bool ReadElements(const ElementLayoutBlock* layout, HeapVector<InputElement>& out, uint32_t& highestSlot) {
    highestSlot = 0;
    if (!layout || layout->count == 0) {
        return true;
    }
    if (!out.Reserve(layout->count)) {
        return false;
    }
    for (uint32_t i = 0; i < layout->count; ++i) {
        const ddi::ElementDesc& element = layout->elements[i];
        highestSlot = std::max(highestSlot, element.inputSlot);
        (void)out.PushBack({.inputRegister = element.semanticIndex,
                            .slot = element.inputSlot,
                            .offset = element.alignedByteOffset,
                            .format = static_cast<VertexFormat>(element.format),
                            .classification = static_cast<InputClassification>(element.inputSlotClass),
                            .stepRate = element.instanceDataStepRate});
    }
    return true;
}

// Shaders and layouts enter by id, the element layout by its entries, so that the key names what was compiled.
Md5Digest FetchShaderKey(const HwlGfxPipelineDesc& desc, HwlGpuDevice& gpu,
                         const std::array<uint32_t, kGfxStageCount>& ids, uint32_t layoutId) {
    HwlStateKeyRecord record;
    record.words = {ids[0], 0, ids[1], ids[3], ids[4], ids[2]};
    record.exportWord =
        ComputeColourExportWord(gpu, desc.blend, desc.renderTargetFormatCodes, desc.renderTargetNumberCodes);
    record.valueLow = Low32(desc.renderTargetFormatCodes);
    record.valueHigh = High32(desc.renderTargetFormatCodes);
    record.renderTargetNumberCodes = desc.renderTargetNumberCodes;
    for (uint32_t stage = 0; stage < kGfxStageCount; ++stage) {
        record.tail[stage] = desc.layouts[stage] ? layoutId : 0;
    }
    record.tail[7] = desc.flags;
    std::span<const std::byte> elements;
    if (desc.elementLayout && desc.elementLayout->count != 0) {
        elements = std::as_bytes(std::span(desc.elementLayout->elements, desc.elementLayout->count));
    }
    return HwlGpuDevice::ComputeStateKey(record, elements);
}

}  // namespace

// What the steps of BuildStages share: the description that every GPU's pipeline is made from, the ids of its stages
// for the fetch-shader key, and the programs translated here, which live until the pipelines are made.
struct PipelineRecord::StageBuild {
    HwlGfxPipelineDesc desc;
    std::array<uint32_t, kGfxStageCount> ids{};
    const PipelineShader* vertex = nullptr;
    const ElementLayoutBlock* elementLayout = nullptr;
    UniquePtr<IlHolder> vertexIl;
    // The built-in pixel shaders bind nothing. The empty layout is made after the fixed state, where it takes its id.
    UniquePtr<IlHolder> builtinIl;
    std::optional<DescriptorLayout> noBindings;
};

HResult PipelineRecord::BuildStages(const PipelineCreateDesc& create) {
    const ddi::CreatePipelineArgs* args = create.args;
    if (!args) {
        return kInvalidArg;
    }
    StageBuild build;
    YUB_RETURN_IF_FAILED(GatherStages(create, build));
    DescribeFixedState(*args, build.desc);
    build.noBindings.emplace(&context_);
    YUB_RETURN_IF_FAILED(ApplyPixelSettings(create, build));

    const IlHolder* pixelIl = build.desc.il[ToUnderlying(PipelineStage::Pixel)];
    const bool pixelSampleInfo = pixelIl && (pixelIl->UsageBits() & kSampleInfoUsage);
    if (build.desc.topologyClass == kPatchTopology) {
        build.desc.flags |= HwlGfxPipelineDesc::kPatches;
    }
    YUB_RETURN_IF_FAILED(AcquireFetchShader(create, build, pixelSampleInfo));
    YUB_RETURN_IF_FAILED(CreateGpuPipelines(build.desc));
    if (pixelSampleInfo) {
        SetSampleSlots(build.desc);
    }
    RecordPipelineState(create, build.desc);
    return kOk;
}

// The layouts and programs of the stages. The vertex shader is translated here, against the element layout.
HResult PipelineRecord::GatherStages(const PipelineCreateDesc& create, StageBuild& build) {
    HwlGfxPipelineDesc& desc = build.desc;
    layout_ = create.layout;
    for (uint32_t stage = 0; stage < kGfxStageCount; ++stage) {
        desc.layouts[stage] = create.layout ? create.layout->HwLayout(stage) : nullptr;
    }

    const PipelineShader* vertex = create.shaders[ToUnderlying(PipelineStage::Vertex)];
    build.vertex = vertex;
    build.elementLayout = static_cast<const ElementLayoutBlock*>(create.args->elementLayout.pointer);
    HeapVector<InputElement> elements;
    if (!ReadElements(build.elementLayout, elements, desc.highestInputSlot)) {
        return kOutOfMemory;
    }
    build.vertexIl = New<IlHolder>();
    if (!build.vertexIl) {
        return kOutOfMemory;
    }
    // A vertex shader that does not translate goes on in its holder, which says so; its compile, and with it the
    // pipeline, fails.
    PipelineShader::TranslateDxbc(vertex->Desc(), context_.Settings(), *build.vertexIl, elements);
    desc.il[ToUnderlying(PipelineStage::Vertex)] = build.vertexIl.get();
    flags |= kHasVertex;
    stages_[ToUnderlying(PipelineStage::Vertex)] = vertex;

    build.ids[ToUnderlying(PipelineStage::Vertex)] = vertex->Id();
    constexpr std::pair<PipelineStage, Flag> kOtherStages[] = {{PipelineStage::Pixel, kHasPixel},
                                                               {PipelineStage::Geometry, kHasGeometry},
                                                               {PipelineStage::Domain, kHasDomain},
                                                               {PipelineStage::Hull, kHasHull}};
    for (const auto& [stage, flag] : kOtherStages) {
        const PipelineShader* shader = create.shaders[ToUnderlying(stage)];
        if (!shader) {
            continue;
        }
        desc.il[ToUnderlying(stage)] = shader->Il();
        build.ids[ToUnderlying(stage)] = shader->Id();
        flags |= flag;
        stages_[ToUnderlying(stage)] = shader;
        if (stage == PipelineStage::Geometry) {
            desc.streamOut = shader->StreamOut();
        }
    }
    return kOk;
}

// The blend, rasterizer and depth-stencil states, the targets' formats and the sample counts.
void PipelineRecord::DescribeFixedState(const ddi::CreatePipelineArgs& args, HwlGfxPipelineDesc& desc) {
    desc.blend = static_cast<const BlendStateBlock*>(args.blendState.pointer);
    // A pipeline that draws into targets takes their samples and the sample mask: a depth-only pipeline writes the
    // depth of every covered sample. One with neither colour nor depth-stencil targets draws one sample a pixel
    // unless its rasterizer forces a count.
    const bool drawsTargets = args.renderTargetCount != 0 || args.depthStencilFormat != ddi::DxgiFormat::Unknown;
    desc.sampleMask = drawsTargets ? args.sampleMask : 1;
    if (const auto* rasterizer = static_cast<const RasterizerStateBlock*>(args.rasterizerState.pointer)) {
        desc.rasterizer = *rasterizer;
    }
    if (args.sampleCount > 1) {
        if (!drawsTargets && desc.rasterizer.forcedSampleCount == 0) {
            desc.rasterizer.forcedSampleCount = 1;
        } else if (desc.rasterizer.forcedSampleCount != 1) {
            desc.rasterizer.flags |= RasterizerStateBlock::MultisampleRaster;
            if (args.topologyType == kLineTopology) {
                desc.rasterizer.flags |= RasterizerStateBlock::MultisampleLines;
            }
        }
    }
    if (const auto* depthStencil = static_cast<const DepthStencilStateBlock*>(args.depthStencilState.pointer)) {
        desc.depthStencil = *depthStencil;
    }
    packets::kStencilMasks.Set(depthStencilBytes, desc.depthStencil.stencilMasks);

    desc.topologyClass =
        args.topologyType >= kPointTopology && args.topologyType <= kPatchTopology ? args.topologyType : kNoTopology;
    desc.renderTargetCount = args.renderTargetCount;
    for (uint32_t target = HwlGfxPipelineDesc::kRenderTargets; target-- > 0;) {
        const HwlFormatCodePair codes = CodesOf(args.renderTargetFormats[target]);
        desc.renderTargetFormats[target] = codes;
        desc.renderTargetFormatCodes = desc.renderTargetFormatCodes << 8 |
                                       static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(codes.format)));
        desc.renderTargetNumberCodes = desc.renderTargetNumberCodes * 16 | codes.number;
    }
    desc.depthFormat = CodesOf(args.depthStencilFormat);
    desc.sampleCount = std::max(args.sampleCount, 1u);
    desc.sampleQuality = args.sampleQuality;
    desc.stripCutIndex = StripCutIndexOf(args.stripCut);
}

// A built-in pixel shader, translated for each pipeline that takes one, in place of the pixel stage.
HResult PipelineRecord::UseBuiltinPixelShader(StageBuild& build, const BuiltinShader& builtin, uint32_t id) {
    ShaderDesc builtinDesc;
    if (!builtinDesc.code.Append(builtin.tokens)) {
        return kOutOfMemory;
    }
    builtinDesc.stage = PipelineStage::Pixel;
    builtinDesc.layout = &*build.noBindings;
    build.builtinIl = New<IlHolder>();
    if (!build.builtinIl) {
        return kOutOfMemory;
    }
    if (PipelineShader::TranslateDxbc(builtinDesc, context_.Settings(), *build.builtinIl) != TranslateStatus::Ok) {
        return kFail;
    }
    build.desc.il[ToUnderlying(PipelineStage::Pixel)] = build.builtinIl.get();
    build.ids[ToUnderlying(PipelineStage::Pixel)] = id;
    return kOk;
}

// The built-in pixel shader of a pipeline without one, and what the device's settings replace or force.
HResult PipelineRecord::ApplyPixelSettings(const PipelineCreateDesc& create, StageBuild& build) {
    const HwlDeviceSettings& settings = context_.Settings();
    HwlGfxPipelineDesc& desc = build.desc;
    static const BlendStateBlock kZeroBlend{};
    if (!create.shaders[ToUnderlying(PipelineStage::Pixel)]) {
        if (desc.depthStencil.depthEnable == 0 && desc.depthStencil.stencilEnable == 0) {
            desc.rasterizer.flags |= RasterizerStateBlock::RasterizerDiscard;
        }
        YUB_RETURN_IF_FAILED(UseBuiltinPixelShader(build, kNullPixelShader, kNullPixelShaderId));
        desc.blend = &kZeroBlend;
    }
    if (settings.replacePixelShaders) {
        YUB_RETURN_IF_FAILED(UseBuiltinPixelShader(build, kReplacementPixelShader, kReplacementPixelShaderId));
    }
    if (settings.forceWireframe) {
        desc.rasterizer.fillMode = ddi::kFillWireframe;
    }
    if (settings.disableDepthStencil) {
        desc.depthStencil.depthEnable = 0;
        desc.depthStencil.stencilEnable = 0;
        desc.depthStencil.depthWriteMask = kDepthWriteAll;
    }
    return kOk;
}

HResult PipelineRecord::AcquireFetchShader(const PipelineCreateDesc& create, StageBuild& build, bool pixelSampleInfo) {
    HwlGfxPipelineDesc& desc = build.desc;
    HwlGpuDevice* first = context_.GpuDevice(0);
    if (!context_.Settings().fetchShaderCache || pixelSampleInfo || !first || !context_.FetchShaders()) {
        return kOk;
    }
    desc.flags |= HwlGfxPipelineDesc::kFetchShaderCache;
    desc.vertexShader = build.vertex;
    desc.elementLayout = build.elementLayout;
    const Md5Digest key = FetchShaderKey(desc, *first, build.ids, create.layout ? create.layout->Id() : 0);
    desc.fetchShader = context_.AcquireFetchShader(desc, key);
    if (!desc.fetchShader) {
        return kFail;
    }
    fetchShaderKey_ = key;
    flags |= kHoldsFetchShader;
    return kOk;
}

HResult PipelineRecord::CreateGpuPipelines(const HwlGfxPipelineDesc& desc) {
    for (uint32_t gpu = 0; gpu < kMaxGpus; ++gpu) {
        if (!TestBit(nodeMask, gpu)) {
            continue;
        }
        HwlGpuDevice* device = context_.GpuDevice(gpu);
        if (!device) {
            return kFail;
        }
        // The cache's states live in the first GPU's memory: the other GPUs build their own.
        HwlGfxPipelineDesc own = desc;
        if (gpu != 0) {
            own.flags &= ~HwlGfxPipelineDesc::kFetchShaderCache;
            own.fetchShader = nullptr;
        }
        graphics_[gpu] = device->CreateGfxPso(own);
        if (!graphics_[gpu]) {
            return kFail;
        }
    }
    return kOk;
}

// The samples whose information the pixel shader reads.
void PipelineRecord::SetSampleSlots(const HwlGfxPipelineDesc& desc) {
    uint32_t count = desc.sampleCount;
    uint32_t quality = desc.sampleQuality;
    if (desc.rasterizer.forcedSampleCount > 1) {
        count = desc.rasterizer.forcedSampleCount;
        quality = 0;
    }
    const uint32_t slot = context_.Settings().descriptorLayoutGenerationB ? 0 : kRingSampleSlot;
    for (uint32_t gpu = 0; gpu < context_.GpuCount() && gpu < kMaxGpus; ++gpu) {
        if (graphics_[gpu]) {
            graphics_[gpu]->SetSampleSlot(slot, count, quality, 1);
        }
    }
}

// The pipeline-wide values that draws read, and the stage whose output streams out.
void PipelineRecord::RecordPipelineState(const PipelineCreateDesc& create, const HwlGfxPipelineDesc& desc) {
    sampleCount = desc.sampleCount;
    sampleQuality = desc.sampleQuality;
    forcedSampleCount = desc.rasterizer.forcedSampleCount;
    if (desc.rasterizer.flags & RasterizerStateBlock::Multisample) {
        flags |= kRasterizerMultisample;
    }
    topologyType = create.args->topologyType;

    const PipelineShader* geometry = create.shaders[ToUnderlying(PipelineStage::Geometry)];
    if (geometry && geometry->StreamOut()) {
        if (geometry->Il()) {
            streamOutSource = StreamOutSource::Geometry;
        } else if (create.shaders[ToUnderlying(PipelineStage::Domain)] &&
                   create.shaders[ToUnderlying(PipelineStage::Hull)]) {
            streamOutSource = StreamOutSource::Domain;
        } else {
            streamOutSource = StreamOutSource::Vertex;
        }
    }
}

}  // namespace yub
