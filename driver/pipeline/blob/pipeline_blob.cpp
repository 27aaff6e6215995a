/*
 * Saves a pipeline as named blob sections and rebuilds it from them. SaveMetaData writes a word of
 * flags saying which parts exist, then the descriptor layout, the shaders and the pipeline data;
 * LoadFromMetaData reads that word first and loads just the parts it names. Loading has a fixed
 * order: layout and stages are adopted by the record before LoadPipelineData, which consults both
 * to create the hardware state objects. Fixed-size sections are looked up together with their
 * expected size, so each save routine and its load counterpart must change together. A record or
 * layout under construction is owned locally and handed out only once complete, so a failure
 * leaves the caller's pointer as it was.
 */
#include "driver/pipeline/blob/pipeline_blob.h"

#include <array>
#include <string_view>

#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/section_bytes.h"
#include "driver/pipeline/blob/section_helpers.h"
#include "driver/pipeline/descriptor_layout.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/pipeline_record.h"
#include "driver/pipeline/pipeline_status.h"

namespace yub::PipelineBlob {
namespace {

constexpr uint32_t kPipelineDataBytes = 32;
// Two 32-bit words for each parameter of each stage: 384 slots make the 3072 bytes asserted below.
constexpr uint32_t kInputSlotBytes = DescriptorLayout::kMaxParameters * DescriptorLayout::kStageCount * 8;
// Four words of range and IL number, eight sampler words, the sampler word count and the flags.
constexpr uint32_t kBindingRecordWords = 14;
constexpr uint32_t kBindingTableReserved = 10;
// Four sub-tables of 128 records and a count are 4 * (128 * 14 + 1) = 7172 words; four vertex
// buffer words and ten reserved ones bring that to 7186, or 28744 bytes.
constexpr uint32_t kRootSignatureBytes =
    4 * (4 * (BindingSubTable::kCapacity * kBindingRecordWords + 1) + 4 + kBindingTableReserved);
static_assert(kInputSlotBytes == 3072 && kRootSignatureBytes == 28744);

constexpr std::string_view kMetaData = ".ddiPipelineMetaData";
constexpr std::string_view kPipelineData = ".ddiPipelineData";
constexpr std::string_view kLayoutInputSlot = ".ddiDescriptorLayoutInputSlot";
constexpr std::string_view kLayoutData = ".ddiDescriptorLayoutData";
constexpr std::string_view kLayoutShaderUsage = ".ddiDescriptorLayoutShaderUsage";
constexpr std::string_view kLayoutRootSignature = ".ddiDescriptorLayoutIlcRootSignature";

// The metadata flags, in pipeline order rather than by stage number.
enum MetaFlag : uint32_t {
    kMetaLayout = 1u << 0,
    kMetaVertex = 1u << 1,
    kMetaHull = 1u << 2,
    kMetaDomain = 1u << 3,
    kMetaGeometry = 1u << 4,
    kMetaPixel = 1u << 5,
    kMetaCompute = 1u << 6,
};
struct StageFlag {
    MetaFlag flag;
    PipelineStage stage;
};
// The order in which a graphics pipeline's stages are loaded.
constexpr StageFlag kStageFlags[] = {{kMetaVertex, PipelineStage::Vertex},
                                     {kMetaHull, PipelineStage::Hull},
                                     {kMetaDomain, PipelineStage::Domain},
                                     {kMetaGeometry, PipelineStage::Geometry},
                                     {kMetaPixel, PipelineStage::Pixel}};

// Writes each sub-table at full capacity, not just its first `count` entries, so the section has
// the same size for every layout. ReadBindings depends on this order of fields.
void WriteBindings(SectionBuilder& out, const BindingTable& table) {
    for (const BindingSubTable* sub : {&table.resources, &table.uavs, &table.constantBuffers, &table.samplers}) {
        for (const BindingEntry& entry : sub->entries) {
            out.U32(entry.firstRegister).U32(entry.lastRegister).U32(entry.space).U32(entry.ilNumber);
            out.U32s(entry.samplerWords).U32(entry.samplerWordCount).U32(entry.flags.Bits());
        }
        // The count comes after the entries, so a reader has passed over all the records before it
        // learns how many are in use.
        out.U32(sub->count);
    }
    const VertexBufferBinding& vertex = table.vertexBuffers;
    out.U32(vertex.firstSlot).U32(vertex.lastSlot).U32(vertex.space).U32(vertex.ilNumber);
    out.Zeros(4 * kBindingTableReserved);
}

// Returns false for a count that exceeds its array or for a section that does not end exactly
// after the reserved words. The table may be partly overwritten by then, so a caller must discard
// it on failure.
bool ReadBindings(SectionFields& in, BindingTable& table) {
    // A record at a time, in the order WriteBindings puts its fields.
    enum RecordWord : uint32_t { kFirst, kLast, kSpace, kIlNumber, kSamplerWords, kSamplerWordCount = 12, kFlags };
    // Ties the word positions to the struct: 4 + 8 sampler words = 12, and flags at 13 make 14
    // words. Resizing samplerWords without adapting the format stops the build.
    static_assert(kSamplerWordCount == kSamplerWords + std::tuple_size_v<decltype(BindingEntry::samplerWords)> &&
                  kFlags + 1 == kBindingRecordWords);
    std::array<uint32_t, kBindingRecordWords> record;
    for (BindingSubTable* sub : {&table.resources, &table.uavs, &table.constantBuffers, &table.samplers}) {
        for (BindingEntry& entry : sub->entries) {
            in.U32s(record);
            entry.firstRegister = record[kFirst];
            entry.lastRegister = record[kLast];
            entry.space = record[kSpace];
            entry.ilNumber = record[kIlNumber];
            std::copy_n(record.begin() + kSamplerWords, entry.samplerWords.size(), entry.samplerWords.begin());
            entry.samplerWordCount = record[kSamplerWordCount];
            entry.flags = FlagSet<BindingFlag>::FromBits(record[kFlags]);
            // The count comes from the blob and is checked for unused entries too; 8 is the
            // largest accepted.
            if (entry.samplerWordCount > entry.samplerWords.size()) {
                return false;
            }
        }
        sub->count = in.U32();
        if (sub->count > BindingSubTable::kCapacity) {
            return false;
        }
    }
    VertexBufferBinding& vertex = table.vertexBuffers;
    vertex.firstSlot = in.U32();
    vertex.lastSlot = in.U32();
    vertex.space = in.U32();
    vertex.ilNumber = in.U32();
    in.Skip(4 * kBindingTableReserved);
    // Fields are read without individual checks, so a read that ran short shows up here.
    return in.Ok() && in.AtEnd();
}

}  // namespace

// Stops at the first section that cannot be added, leaving the earlier ones in the blob; a caller
// that gets a failure holds an incomplete image.
HResult SaveDescriptorLayout(const DescriptorLayout& layout, ElfContainer& blob) {
    SectionBuilder slots;
    // Row by row, record before size: LoadDescriptorLayout walks the words in the same sequence.
    for (const auto& row : layout.Slots()) {
        for (const DescriptorLayout::InputSlot& slot : row) {
            slots.U32(slot.slotRecord).U32(slot.dwords);
        }
    }
    YUB_RETURN_IF_FAILED(AddFields(blob, kLayoutInputSlot, slots));
    YUB_RETURN_IF_FAILED(AddFields(blob, kLayoutData, SectionBuilder().U32(layout.ClampedParameterCount())));
    uint32_t usage = 0;
    for (uint32_t stage = 0; stage < DescriptorLayout::kStageCount; ++stage) {
        if (const HwlDescriptorLayout* hw = layout.HwLayout(stage)) {
            YUB_RETURN_IF_FAILED(Added(hw->Save(blob, stage)));
            // Bit n stands for stage n, so hardware layouts for stages 0 and 1 give 3. A stage
            // without one gets neither a bit nor sections, and loading skips it.
            usage |= 1u << stage;
        }
    }
    YUB_RETURN_IF_FAILED(AddFields(blob, kLayoutShaderUsage, SectionBuilder().U32(usage)));
    SectionBuilder bindings;
    WriteBindings(bindings, layout.Bindings());
    return AddFields(blob, kLayoutRootSignature, bindings);
}

// Eight words make up the 32 bytes of kPipelineDataBytes; adding a field means changing that
// constant and LoadPipelineData as well.
HResult SavePipelineData(const PipelineRecord& pipeline, ElfContainer& blob) {
    SectionBuilder data;
    data.U32(ToUnderlying(pipeline.streamOutSource)).U32(pipeline.depthStencilBytes).U32(pipeline.topologyType);
    data.U32(pipeline.sampleCount).U32(pipeline.sampleQuality).U32(pipeline.forcedSampleCount);
    // No fetch shader is stored by this function, so the flag that claims one is dropped; loading
    // masks it again.
    data.U32(pipeline.flags & ~PipelineRecord::kHoldsFetchShader).U32(pipeline.nodeMask);
    YUB_RETURN_IF_FAILED(AddFields(blob, kPipelineData, data));
    // Bounded both by the GPUs present and by the record's slots. Neither Save call receives the
    // GPU index, and loading creates each GPU's object from the same blob.
    for (uint32_t gpu = 0; gpu < pipeline.Context().GpuCount() && gpu < PipelineRecord::kMaxGpus; ++gpu) {
        if (const HwlComputePso* compute = pipeline.Compute(gpu)) {
            YUB_RETURN_IF_FAILED(Added(compute->Save(blob)));
        }
        if (const HwlGfxPso* graphics = pipeline.Graphics(gpu)) {
            YUB_RETURN_IF_FAILED(Added(graphics->Save(blob)));
        }
    }
    return kOk;
}

// The entry point for saving a whole pipeline. Any failure to add the metadata section is reported
// as kFail, while later steps pass on their own status.
HResult SaveMetaData(const PipelineRecord& pipeline, ElfContainer& blob) {
    // A pipeline with a layout, a vertex and a pixel shader gets 1 + 2 + 32 = 35.
    uint32_t meta = pipeline.Layout() ? uint32_t{kMetaLayout} : 0;
    for (const StageFlag& stage : kStageFlags) {
        meta |= pipeline.Stage(stage.stage) ? uint32_t{stage.flag} : 0;
    }
    meta |= pipeline.Stage(PipelineStage::Compute) ? uint32_t{kMetaCompute} : 0;
    if (Failed(AddFields(blob, kMetaData, SectionBuilder().U32(meta)))) {
        return kFail;
    }
    if (const DescriptorLayout* layout = pipeline.Layout()) {
        YUB_RETURN_IF_FAILED(SaveDescriptorLayout(*layout, blob));
    }
    // Goes by stage number, unlike the flags, because the number is what the section helpers take
    // to tell one stage's sections from another's.
    for (uint32_t stage = 0; stage < kPipelineStageCount; ++stage) {
        const PipelineShader* shader = pipeline.Stage(static_cast<PipelineStage>(stage));
        if (!shader) {
            continue;
        }
        YUB_RETURN_IF_FAILED(SaveShaderDesc(shader->Desc(), blob, stage));
        // Intermediate code is optional on a shader; without it just the description is saved.
        if (const IlHolder* il = shader->Il()) {
            YUB_RETURN_IF_FAILED(SaveHwlIl(*il, blob, stage));
        }
    }
    return SavePipelineData(pipeline, blob);
}

// Answers kMissing when a section is absent, has the wrong size or holds unusable bindings, and
// kFail when the device, the usage mask or a hardware layout is at fault. The layout may be half
// filled after a failure.
HResult LoadDescriptorLayout(DescriptorLayout& layout, const ElfContainer& blob) {
    const BlobSection* usageSection = FindSized(blob, kLayoutShaderUsage, 4);
    if (!usageSection) {
        return kMissing;
    }
    const uint32_t usage = SectionFields(usageSection->data).U32();
    HwlDeviceContext* context = layout.Context();
    HwlGpuDevice* gpu = context ? context->GpuDevice(0) : nullptr;
    // A bit at or above kStageCount names a stage that the loop below would never reach, so the
    // blob is refused instead of being loaded in part.
    if (!gpu || (usage >> DescriptorLayout::kStageCount) != 0) {
        return kFail;
    }
    // The generation follows the current device settings and is not read from the blob here.
    const auto generation = context->Settings().descriptorLayoutGenerationB ? HwlDescriptorLayout::Generation::B
                                                                            : HwlDescriptorLayout::Generation::A;
    for (uint32_t stage = 0; stage < DescriptorLayout::kStageCount; ++stage) {
        if (TestBit(usage, stage)) {
            // Hardware layouts are created on GPU 0's device, whichever GPUs the pipeline's node
            // mask names.
            UniquePtr<HwlDescriptorLayout> hw = HwlDescriptorLayout::CreateFromBlob(generation, gpu, blob, stage);
            if (!hw) {
                return kFail;
            }
            layout.SetHwLayout(stage, std::move(hw));
        }
    }
    const BlobSection* slots = FindSized(blob, kLayoutInputSlot, kInputSlotBytes);
    if (!slots) {
        return kMissing;
    }
    // 3072 / 4 = 768 words, read in one go and then dealt out two to a slot.
    std::array<uint32_t, kInputSlotBytes / 4> slotWords;
    SectionFields(slots->data).U32s(slotWords);
    const uint32_t* word = slotWords.data();
    for (auto& row : layout.Slots()) {
        for (DescriptorLayout::InputSlot& slot : row) {
            slot.slotRecord = *word++;
            slot.dwords = *word++;
        }
    }
    const BlobSection* bindings = FindSized(blob, kLayoutRootSignature, kRootSignatureBytes);
    if (!bindings) {
        return kMissing;
    }
    SectionFields bindingFields(bindings->data);
    return ReadBindings(bindingFields, layout.Bindings()) ? kOk : kMissing;
}

// `out` is assigned only after a complete load; a half-filled layout is destroyed on the way out.
HResult CreateDescriptorLayoutFromBlob(HwlDeviceContext& context, const ElfContainer& blob,
                                       UniquePtr<DescriptorLayout>& out) {
    UniquePtr<DescriptorLayout> layout = New<DescriptorLayout>(&context);
    if (!layout) {
        return kOutOfMemory;
    }
    YUB_RETURN_IF_FAILED(LoadDescriptorLayout(*layout, blob));
    out = std::move(layout);
    return kOk;
}

HResult LoadStage(HwlDeviceContext& context, const ElfContainer& blob, uint32_t stage, UniquePtr<PipelineShader>& out) {
    ShaderDesc desc;
    YUB_RETURN_IF_FAILED(LoadShaderDesc(desc, blob, stage));
    // Decided before the description is moved into the shader, since `desc` must not be relied on
    // afterwards. Vertex shaders and shaders without code get no intermediate code, even if the
    // blob holds some.
    const bool translated = stage != ToUnderlying(PipelineStage::Vertex) && !desc.code.empty();
    UniquePtr<PipelineShader> shader = New<PipelineShader>(&context, std::move(desc));
    if (!shader) {
        return kOutOfMemory;
    }
    if (translated) {
        UniquePtr<IlHolder> il = New<IlHolder>();
        if (!il) {
            return kOutOfMemory;
        }
        // Fails the whole stage when the code cannot be loaded; the shader built so far is
        // released with it.
        YUB_RETURN_IF_FAILED(LoadHwlIl(*il, blob, stage));
        shader->SetIl(std::move(il));
    }
    out = std::move(shader);
    return kOk;
}

// Needs the layout and stages already adopted: the compute stage decides which kind of state
// object is created, and the layout supplies the graphics objects' hardware layouts. On failure,
// the record may already hold objects for lower-numbered GPUs.
HResult LoadPipelineData(PipelineRecord& pipeline, const ElfContainer& blob) {
    const BlobSection* section = FindSized(blob, kPipelineData, kPipelineDataBytes);
    if (!section) {
        return kMissing;
    }
    SectionFields data(section->data);
    // The reads must follow the order in which SavePipelineData writes the words.
    pipeline.streamOutSource = static_cast<PipelineRecord::StreamOutSource>(data.U32());
    pipeline.depthStencilBytes = data.U32();
    pipeline.topologyType = data.U32();
    pipeline.sampleCount = data.U32();
    pipeline.sampleQuality = data.U32();
    pipeline.forcedSampleCount = data.U32();
    pipeline.flags = data.U32() & ~PipelineRecord::kHoldsFetchShader;
    pipeline.nodeMask = data.U32();
    HwlDeviceContext& context = pipeline.Context();
    const bool compute = pipeline.Stage(PipelineStage::Compute) != nullptr;
    // Covers every bit of the mask rather than just the valid slots, so that a bit at or above
    // kMaxGpus fails instead of being ignored. A mask of 5 creates objects for GPUs 0 and 2; a
    // mask of 0 creates none and still succeeds.
    for (uint32_t gpu = 0; gpu < 32; ++gpu) {
        if (!TestBit(pipeline.nodeMask, gpu)) {
            continue;
        }
        HwlGpuDevice* device = gpu < PipelineRecord::kMaxGpus ? context.GpuDevice(gpu) : nullptr;
        if (!device) {
            return kFail;
        }
        if (!compute) {
            const DescriptorLayout* layout = pipeline.Layout();
            // Without a layout, all five pointers are null.
            auto hw = [&](uint32_t stage) { return layout ? layout->HwLayout(stage) : nullptr; };
            // In the order of the blob's stages: VS, HS, DS, GS, PS.
            const std::array<const HwlDescriptorLayout*, kGfxStageCount> layouts = {hw(0), hw(4), hw(3), hw(2), hw(1)};
            UniquePtr<HwlGfxPso> graphics = HwlGfxPso::CreateFromBlob(*device, blob, layouts);
            if (!graphics) {
                return kFail;
            }
            pipeline.SetGraphics(gpu, std::move(graphics));
            continue;
        }
        UniquePtr<HwlComputePso> pso = HwlComputePso::CreateFromBlob(*device, blob);
        if (!pso) {
            return kFail;
        }
        pipeline.SetCompute(gpu, std::move(pso));
    }
    // Must come after the flags word is read above, which overwrites the whole field.
    pipeline.flags |= PipelineRecord::kLoadedFromBlob;
    return kOk;
}

// A blob without a metadata word of the right size is an invalid argument; faults found later keep
// the status of the step that met them.
HResult LoadFromMetaData(HwlDeviceContext& context, const ElfContainer& blob, UniquePtr<PipelineRecord>& out) {
    const BlobSection* metaSection = FindSized(blob, kMetaData, 4);
    if (!metaSection) {
        return kInvalidArg;
    }
    const uint32_t meta = SectionFields(metaSection->data).U32();
    UniquePtr<PipelineRecord> pipeline = New<PipelineRecord>(context);
    if (!pipeline) {
        return kOutOfMemory;
    }
    if (meta & kMetaLayout) {
        UniquePtr<DescriptorLayout> layout;
        YUB_RETURN_IF_FAILED(CreateDescriptorLayoutFromBlob(context, blob, layout));
        pipeline->AdoptLayout(std::move(layout));
    }
    auto load = [&](PipelineStage stage) {
        UniquePtr<PipelineShader> shader;
        YUB_RETURN_IF_FAILED(LoadStage(context, blob, ToUnderlying(stage), shader));
        pipeline->AdoptStage(std::move(shader));
        return kOk;
    };
    // The compute flag takes precedence: if it is set, graphics flags in the same word are not
    // looked at.
    if (meta & kMetaCompute) {
        YUB_RETURN_IF_FAILED(load(PipelineStage::Compute));
    } else {
        for (const StageFlag& stage : kStageFlags) {
            if (meta & stage.flag) {
                YUB_RETURN_IF_FAILED(load(stage.stage));
            }
        }
    }
    // Comes last because it asks the record for the stages and layout adopted above.
    YUB_RETURN_IF_FAILED(LoadPipelineData(*pipeline, blob));
    out = std::move(pipeline);
    return kOk;
}

}  // namespace yub::PipelineBlob
