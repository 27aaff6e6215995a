/*
 * Turns a pipeline description into an image of register packets that a command list can replay,
 * and keeps beside it the few words that change from draw to draw. Init fetches or builds the
 * shader states, writes the packets through WriteImage and trims the image, while Load reads back
 * what Save stored and checks it before use. Both paths leave rebaseIndex_ pointing at the shader
 * address packets, so that these alone can be rewritten for other shader memory. Emit then copies
 * the image into the list or refers to a GPU copy of it. The free functions at the end derive the
 * words of a single draw from the stored ones.
 */
#include "driver/pipeline/hwl/gfx_pso.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "compiler/include/compile_output.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/section_bytes.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gfx_shader_states.h"
#include "driver/pipeline/hwl/gfx_stage_builds.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/ps_record.h"
#include "driver/pipeline/hwl/register_writer.h"
#include "driver/pipeline/states/fixed_function.h"

namespace yub {
namespace {

using Slot = HwlGfxShaderStates::Slot;
using packets::Opcode;
using packets::Type3Header;

// A register packet is a header, a register offset and the values, so one register takes three
// dwords.
constexpr uint32_t kCountControlPacketDwords = 3;
constexpr uint32_t kIndirectPacketDwords = packets::kPacketDwords<packets::Opcode::IndirectBuffer>;
constexpr BitFlag<1> kCountsOcclusion{};
constexpr BitField<4, 3> kCountControlSamples{};
constexpr uint32_t kGeometryRingLimit = 256;
constexpr uint32_t kRingSamplePositionBytes = 0x800;
constexpr uint32_t kCopyAlignment = 32;
constexpr uint32_t kCopyClass = 1;
// Lists of this type get the image inline even when a GPU copy exists; see EmitDwords.
constexpr uint32_t kComputeListType = 1;

// This must equal the bytes that Save appends, its trailing zeros included, because Load rejects a
// section of any other size. A new field therefore changes Save, Load and this number together.
constexpr uint32_t kDataSectionBytes = 264;
constexpr std::array<std::string_view, 4> kDataSections = {".hwlVoGfxPSODataGpu0", ".hwlVoGfxPSODataGpu1",
                                                           ".hwlVoGfxPSODataGpu2", ".hwlVoGfxPSODataGpu3"};
constexpr std::array<std::string_view, 4> kImageSections = {".hwlVoGfxPSOCmdImgGpu0", ".hwlVoGfxPSOCmdImgGpu1",
                                                            ".hwlVoGfxPSOCmdImgGpu2", ".hwlVoGfxPSOCmdImgGpu3"};

// The remainder keeps the index inside the four section names: GPU 1 and GPU 5 both use the second
// name. Both name arrays must keep the same length, since this one result indexes each of them.
uint32_t GpuSlot(const HwlGpuDevice& device) {
    return device.GpuIndex() % kDataSections.size();
}

bool HasSlot(uint32_t flags, Slot slot) {
    return HwlGfxShaderStates::Has(flags, slot);
}

Slot SlotOf(GfxStage stage) {
    switch (stage) {
    case GfxStage::Vertex: return Slot::Vertex;
    case GfxStage::Pixel: return Slot::Pixel;
    case GfxStage::Geometry: return Slot::Geometry;
    case GfxStage::Domain: return Slot::Domain;
    case GfxStage::Hull: return Slot::Hull;
    }
    // Only a value outside the five enumerators gets here.
    return Slot::Vertex;
}

}  // namespace

UniquePtr<HwlGfxPso> HwlGpuDevice::CreateGfxPso(const HwlGfxPipelineDesc& desc, HwlStatus* status) {
    return HwlGfxPso::Create(*this, desc, status);
}

HwlGfxPso::HwlGfxPso(HwlGpuDevice& device) : device_(device) {}

HwlGfxPso::~HwlGfxPso() {
    device_.Free(gpuCopy_);
    // States taken from the fetch-shader cache are left alone. The test reads flags_, so
    // kSharedStates has to be right before anything in Init or Load can fail.
    if (states_ && !(flags_ & kSharedStates)) {
        Delete(states_);
    }
}

UniquePtr<HwlGfxPso> HwlGfxPso::Create(HwlGpuDevice& device, const HwlGfxPipelineDesc& desc, HwlStatus* status) {
    UniquePtr<HwlGfxPso> pso = New<HwlGfxPso>(device);
    const HwlStatus result = pso ? pso->Init(desc) : HwlStatus::OutOfMemory;
    if (status) {
        *status = result;
    }
    // On failure the half-built object is still held by `pso` and is destroyed on return, which
    // also releases any states that Init had created for it.
    return result == HwlStatus::Ok ? std::move(pso) : nullptr;
}

UniquePtr<HwlGfxPso> HwlGfxPso::CreateFromBlob(HwlGpuDevice& device, const ElfContainer& blob,
                                               std::span<const HwlDescriptorLayout* const, kGfxStageCount> layouts,
                                               HwlStatus* status) {
    UniquePtr<HwlGfxPso> pso = New<HwlGfxPso>(device);
    const HwlStatus result = pso ? pso->Load(blob) : HwlStatus::OutOfMemory;
    if (status) {
        *status = result;
    }
    if (result != HwlStatus::Ok) {
        return nullptr;
    }
    // The caller passes the layouts in this order, while stageLayouts_ is indexed by GfxStage. For
    // example, layouts[1] is the hull stage's and goes to index 4, and layouts[4] is the pixel
    // stage's and goes to index 1.
    constexpr GfxStage kBlobOrder[] = {GfxStage::Vertex, GfxStage::Hull, GfxStage::Domain, GfxStage::Geometry,
                                       GfxStage::Pixel};
    for (uint32_t i = 0; i < kGfxStageCount; ++i) {
        pso->stageLayouts_[static_cast<uint32_t>(kBlobOrder[i])] = layouts[i];
    }
    return pso;
}

bool HwlGfxPso::IsStagePresent(GfxStage stage) const {
    return HasSlot(flags_, SlotOf(stage));
}

// Vertex and domain programs can be placed on different hardware stages, depending on which other
// stages the pipeline has, so their base follows the placement recorded in flags_. The other three
// have a fixed base.
uint32_t HwlGfxPso::GetUserDataBase(GfxStage stage) const {
    switch (stage) {
    case GfxStage::Pixel: return packets::kPixelStage.userData;
    case GfxStage::Geometry: return packets::kGeometryStage.userData;
    case GfxStage::Hull: return packets::kHullStage.userData;
    case GfxStage::Vertex: return GetStageUserDataBase(HwlGfxShaderStates::VertexPlacement(flags_));
    case GfxStage::Domain: return GetStageUserDataBase(HwlGfxShaderStates::DomainPlacement(flags_));
    }
    return 0;
}

// Gives an upper bound, not the exact length: Init sizes the image with it and WriteImage writes
// straight into that storage. A packet added to WriteImage or to one of its helpers must be
// counted here too. The short form applies when the configuration has no high address packets; a
// hull stage then counts 6 + 3 = 9 dwords instead of 12.
uint32_t HwlGfxPso::ImageDwordCount(const HwlGpuConfig& config, uint32_t flags) {
    const bool shortForm = !HasHighAddressPackets(config);
    uint32_t n = HwlGfxShaderStates::PacketDwordCount(config, flags) + 113 + (shortForm ? 3 : 6);
    n += HasSlot(flags, Slot::Vertex) ? 6 : 0;
    n += HasSlot(flags, Slot::Pixel) ? (shortForm ? 9 : 12) : 0;
    n += HasSlot(flags, Slot::Geometry) ? 6 + (shortForm ? 6 : 12) : 0;
    n += HasSlot(flags, Slot::Hull) ? 6 + (shortForm ? 3 : 6) : 0;
    n += HasSlot(flags, Slot::Domain) ? 6 + (shortForm ? 3 : 6) : 0;
    // The three dwords between 21 and 18 are the late allocation packet, which WriteImage adds for
    // gen120 or later.
    return n + (config.gen120OrLater ? 21 : 18);
}

HwlStatus HwlGfxPso::Init(const HwlGfxPipelineDesc& desc) {
    if (desc.flags & HwlGfxPipelineDesc::kFetchShaderCache) {
        states_ = desc.fetchShader;
        if (!states_) {
            return HwlStatus::NullPointer;
        }
        // Set before the first step that can fail, so that the destructor does not delete the
        // cache's entry.
        flags_ |= kSharedStates;
    } else {
        // Owned by this object from here on, so that a failed build goes with it.
        states_ = HwlGfxShaderStates::Create(device_, desc, nullptr).release();
        if (!states_) {
            return HwlStatus::OutOfMemory;
        }
    }
    // Has to come before the flags are read: the size bound and the packets both depend on the
    // stages that the finished states report.
    YUB_RETURN_STATUS(states_->EnsureBuilt(desc));
    // The states' own value of the kSharedStates bit is dropped. Whether this object owns them was
    // decided above, and the destructor relies on that decision.
    flags_ = (states_->Flags() & ~kSharedStates) | (flags_ & kSharedStates);
    // Both conditions are needed: the ring positions flag, and at least one of the ten record
    // block bits.
    if ((flags_ & HwlGfxShaderStates::kRingSamplePositions) &&
        (flags_ & (LowMask(10) << HwlGfxShaderStates::kFirstRecordBlockBit))) {
        stageInfo_[kSamplePositionRing] = kRingSamplePositionBytes;
    }
    const HwlGpuConfig& config = device_.Config();
    const uint32_t bound = ImageDwordCount(config, flags_);
    if (!image_.Resize(bound)) {
        return HwlStatus::OutOfMemory;
    }
    const uint32_t* end = WriteImage(desc, image_.data());
    const auto written = static_cast<uint32_t>(end - image_.data());
    if (written > bound) {
        return HwlStatus::Failed;
    }
    (void)image_.Resize(written);
    // The build objects may go only now, because WriteImage reads them for the stage sizes, the
    // stream output stage and the late allocation. Shared states keep theirs.
    if (!(flags_ & kSharedStates)) {
        states_->ReleaseBuildObjects();
    }
    for (uint32_t stage = 0; stage < kGfxStageCount; ++stage) {
        stageLayouts_[stage] = desc.layouts[stage];
    }
    // This comes last because it copies the image at its final length and content.
    return MakeGpuCopy();
}

namespace {

// The sample count's control word: plain counting where the depth state asks for it.
uint32_t CountControlWord(const HwlGfxPipelineDesc& desc, const HwlGpuConfig& config) {
    // The two generations express the choice with opposite words: plain counting is 1 on gen110
    // and 0 later, while the other mode is 0 on gen110 and a fixed pattern later. The occlusion
    // bit is left out here, as it depends on the command list and is added when the word is
    // emitted.
    uint32_t word = 0;
    if (desc.depthStencil.plainCountControl == 1) {
        word = config.gen110 ? 1 : 0;
    } else {
        word = config.gen110 ? 0 : packets::kCountControlLaterFixed;
    }
    return kCountControlSamples.With(word, GetSampleQualityInfo(desc.sampleCount, desc.sampleQuality).fragmentsLog2);
}

// The words of the pipeline's other state: the anti-alias mask, the stages enabled, the colour and mode control as
// the pixel program writes and runs, the primitive id and the restart index. The stream output's words are added
// later.
HwlMiscWords MiscWords(const HwlGfxPipelineDesc& desc, const BlendStateBlock& blend, uint32_t writeMasks,
                       const HwlPsRecord* pixel, const HwlShaderSettings* settings, uint32_t flags) {
    HwlMiscWords misc;
    misc.antiAliasMask.fill(packets::AntiAliasMaskWord(desc.sampleMask, desc.sampleCount));
    // Tessellation counts as enabled only when the hull and domain stages are both present; one
    // without the other leaves it off.
    misc.stageEnables =
        StageEnablesWord(HasSlot(flags, Slot::Geometry), HasSlot(flags, Slot::Hull) && HasSlot(flags, Slot::Domain),
                         settings ? settings->tessellationMode : 0);
    // Colour output needs both a bound render target and a pixel program that writes colour.
    // `pixel` is null for a pipeline without a pixel program, which then counts as writing
    // nothing.
    misc.colourControl = ColourControlWord(
        blend, writeMasks, desc.renderTargetCount != 0 && pixel && pixel->WritesColour(), desc.internalOpMode);
    misc.modeControl =
        packets::kModeControlPipelineDefault | packets::kModeControlMultisample(pixel && pixel->RunsPerSample());
    // One set bit among the five primitive id flags is enough to enable the id.
    misc.primitiveIdEnable = (flags & (LowMask(5) << HwlGfxShaderStates::kFirstPrimitiveIdBit)) ? 1 : 0;
    // A strip cut index of 0 means no restart, and the restart words then keep their defaults.
    // Otherwise the value itself, 0xFFFF or 0xFFFFFFFF, is the index that restarts a strip.
    if (desc.stripCutIndex != 0) {
        misc.restartEnable = 1;
        misc.restartIndex = desc.stripCutIndex;
    }
    return misc;
}

// The depth and stencil controls, the geometry ring and export words, and the tessellation factors.
uint32_t* EmitDepthAndGeometryWords(const HwlDepthStencilWords& depthStencil, uint32_t ringCount,
                                    const std::array<uint32_t, 3>& tess, uint32_t* at) {
    // Each write here is a three-dword packet, so the eight of them take 24 dwords of the fixed
    // part of ImageDwordCount. The tessellation factors arrive in the order maximum, minimum,
    // parameters.
    RegisterWriter w(at);
    w.Context(packets::kDepthControl, {depthStencil.depthControl});
    w.Context(packets::kStencilControl, {depthStencil.stencilControl});
    w.Context(packets::kGeometryRingCount, {ringCount});
    constexpr uint32_t kVerticesPerGroup = 128;
    w.Context(packets::kExportVerticesPerGroup, {packets::kExportVerticesPerGroupField(kVerticesPerGroup)});
    w.Context(packets::kGeometryCopyRatio, {2});
    w.Context(packets::kTessFactorMax, {tess[0]});
    w.Context(packets::kTessFactorMin, {tess[1]});
    w.Context(packets::kTessellationParameters, {tess[2]});
    return w.Position();
}

// The stage whose program writes the stream output: a vertex or domain program on the vertex stage, or else the
// geometry program; none when no program writes it.
std::optional<GfxStage> StageWritingStreamOut(const HwlVsBuild* vertex, const HwlDsBuild* domain,
                                              const HwlGsBuild* geometry) {
    // The first match wins. A vertex or domain program qualifies only while it runs on the
    // hardware vertex stage; when it feeds a later stage it runs elsewhere and is passed over,
    // even if it reports stream output.
    if (vertex && vertex->HwStage() == sc::HwStage::Vertex && vertex->WritesStreamOut()) {
        return GfxStage::Vertex;
    }
    if (domain && domain->HwStage() == sc::HwStage::Vertex && domain->WritesStreamOut()) {
        return GfxStage::Domain;
    }
    if (geometry && geometry->WritesStreamOut()) {
        return GfxStage::Geometry;
    }
    return std::nullopt;
}

}  // namespace

// Writes the whole image from `out` on and returns the position after the last dword. Along the
// way it sets the members that live outside the image, such as the count control word, the draw
// words and the stream output strides, so it must run once per build and while the states still
// hold their build objects.
uint32_t* HwlGfxPso::WriteImage(const HwlGfxPipelineDesc& desc, uint32_t* out) {
    const HwlGpuConfig& config = device_.Config();
    // Stands in for a missing blend state, so that the code below needs no null checks.
    static const BlendStateBlock kNoBlend{};
    const BlendStateBlock& blend = desc.blend ? *desc.blend : kNoBlend;

    const HwlBlendWords blendWords = TranslateBlend(blend);
    blendOpt_ = BlendOptimisationCodes(blend);
    renderTargetCount_ = desc.renderTargetCount;
    const HwlRasterizerWords rasterizer = TranslateRasterizer(desc.rasterizer);
    const HwlDepthStencilWords depthStencil = TranslateDepthStencil(desc.depthStencil);
    const HwlMultisampleWords multisample =
        TranslateMultisample(desc.sampleCount, desc.sampleQuality, desc.rasterizer.forcedSampleCount);
    countControl_ = CountControlWord(desc, config);
    topologyType_ = desc.topologyClass;

    // EmitPackets returns a number of dwords and not a position, hence the addition.
    uint32_t* at = out + states_->EmitPackets(out);

    HwlMiscWords misc =
        MiscWords(desc, blend, blendWords[kBlendWriteMasks], states_->PixelBuild(), device_.ShaderSettings(), flags_);
    // The bit is cleared as well as set because flags_ was just copied from the states, which may
    // carry another value in it. PrimitiveStateWords reads it for each draw.
    if (desc.stripCutIndex != 0) {
        flags_ |= kPrimitiveRestart;
    } else {
        flags_ &= ~kPrimitiveRestart;
    }
    flags_ = (flags_ & ~kInputSlotBits) | (desc.highestInputSlot & kInputSlotBits);
    // The sum is capped at 256: a configuration that adds up to 300 is written as 256.
    const uint32_t ringCount = std::min(config.waveLanes + config.geometryRingCountExtra, kGeometryRingLimit);
    // These words stay out of the image because a draw adjusts them; see PrimitiveStateWords. They
    // must be stored before the primitive kind is worked out below, which reads the patch points
    // from them.
    statesWords_ = states_->DrawWords();

    // Marks where the address packets begin. Code addresses and then table addresses must follow
    // here without a gap, since WriteAddresses later overwrites them in that order from this
    // index.
    rebaseIndex_ = static_cast<uint32_t>(at - out);
    at += states_->EmitCodeAddresses(at);
    at += states_->EmitTableAddresses(at);
    FillStageInfo();

    at = EmitBlend(blendWords, at);
    at = EmitRasterizer(rasterizer, at);
    at = EmitMultisample(multisample, at);
    at = EmitDepthAndGeometryWords(depthStencil, ringCount, states_->TessWords(), at);
    if (const std::optional<GfxStage> stage =
            StageWritingStreamOut(states_->VertexBuild(), states_->DomainBuild(), states_->GeometryBuild())) {
        soEnabled_ = 1;
        soStage_ = static_cast<uint32_t>(*stage);
    }
    // The stream output table is passed on only if some program writes it. A description may carry
    // a table without such a program, and the table is then ignored.
    const HwlStreamOutWords streamOut = TranslateStreamOut(soEnabled_ ? desc.streamOut : nullptr, config);
    for (uint32_t buffer = 0; buffer < 4; ++buffer) {
        misc.streamOutStrides[buffer] = streamOut.strideDwords[buffer];
        // The hardware strides count dwords and the stored ones bytes: a stride of 6 is kept as
        // 24.
        soStrideBytes_[buffer] = streamOut.strideDwords[buffer] * 4;
    }
    misc.streamOutBufferEnables = streamOut.bufferEnables;
    soLimit_ = streamOut.limits;
    primKind_ = PrimitiveKindOf(topologyType_, packets::kPatchInputPoints.Get(statesWords_.tessellationConfig));
    at = EmitMisc(misc, at);

    if (config.gen120OrLater) {
        at = RegisterWriter(at).Shader(packets::kVertexLateAllocation, {LateAllocation()}).Position();
    }
    return at;
}

// Collects the ring and scratch sizes that the pipeline needs. Scratch and the export ring item
// are the largest over the stages concerned, not a sum. Entries of absent stages are left as they
// are.
void HwlGfxPso::FillStageInfo() {
    const HwlStageBuild* builds[] = {states_->VertexBuild(), states_->HullBuild(), states_->DomainBuild(),
                                     states_->GeometryBuild(), states_->PixelBuild()};
    for (const HwlStageBuild* build : builds) {
        if (build) {
            stageInfo_[kScratch] = std::max(stageInfo_[kScratch], build->ScratchWords());
        }
    }
    const HwlVsBuild* vertex = states_->VertexBuild();
    const HwlDsBuild* domain = states_->DomainBuild();
    stageInfo_[kExportRing] = std::max(vertex ? vertex->RingItemSize() : 0, domain ? domain->RingItemSize() : 0);
    // The sizes scale with the vertices that one invocation may emit. With item sizes 4, 2, 0 and
    // 0 and at most 10 vertices, the streams get 40, 20, 0 and 0, and the ring gets (4 + 2) * 10 =
    // 60.
    if (const HwlGsBuild* geometry = states_->GeometryBuild(); geometry && geometry->GeometryOutput()) {
        const sc::ScGeometryOutput& g = *geometry->GeometryOutput();
        uint32_t total = 0;
        for (uint32_t stream = 0; stream < 4; ++stream) {
            stageInfo_[kFirstStreamSize + stream] = g.streamItemSizes[stream] * g.maxOutputVertices;
            total += g.streamItemSizes[stream];
        }
        stageInfo_[kGeometryRing] = total * g.maxOutputVertices;
    }
    if (HasSlot(flags_, Slot::Hull) && HasSlot(flags_, Slot::Domain)) {
        stageInfo_[kTessFactorRing] = 4;
        stageInfo_[kOffChipRing] = device_.Config().offChipRingLimit;
    }
}

// Describes the program that runs on the hardware vertex stage, so the order of the tests matters:
// with a geometry stage it is the copy shader, with tessellation the domain program, and otherwise
// the vertex program. The copy shader sets no vertex scratch, which keeps its default. Without
// shader settings both options count as off.
uint32_t HwlGfxPso::LateAllocation() const {
    const HwlShaderSettings* settings = device_.ShaderSettings();
    const HwlPsRecord* pixel = states_->PixelBuild();
    HwlLateAllocInputs in;
    in.pixelScratch = pixel ? pixel->ScratchWords() : 0;
    if (const HwlGsBuild* geometry = states_->GeometryBuild(); geometry && geometry->GeometryOutput()) {
        const sc::ScCopyShader& copy = geometry->GeometryOutput()->copyShader;
        in.scalarRegisters = copy.totalScalarRegisters;
        in.vectorRegisters = copy.totalVectorRegisters;
    } else if (const HwlDsBuild* domain = states_->DomainBuild(); domain && states_->HullBuild()) {
        in.scalarRegisters = domain->ScalarRegisters();
        in.vectorRegisters = domain->VectorRegisters();
        in.vertexScratch = domain->ScratchWords();
    } else if (const HwlVsBuild* vertex = states_->VertexBuild()) {
        in.scalarRegisters = vertex->ScalarRegisters();
        in.vectorRegisters = vertex->VectorRegisters();
        in.vertexScratch = vertex->ScratchWords();
    }
    return LateAllocationWord(in, device_.Config(), settings && settings->lateAllocation,
                              settings && settings->lateAllocationAltUnits);
}

// Without the indirect image setting there is nothing to do and the result is still Ok; EmitDwords
// tests the same setting and then chooses the inline form.
HwlStatus HwlGfxPso::MakeGpuCopy() {
    const HwlShaderSettings* settings = device_.ShaderSettings();
    if (!settings || !settings->indirectCommandImages) {
        return HwlStatus::Ok;
    }
    const auto bytes = static_cast<uint32_t>(image_.size() * 4);
    gpuCopy_ = device_.Allocate({.size = bytes,
                                 .alignment = kCopyAlignment,
                                 .usage = settings->commandImageUsage,
                                 .cpuAccess = 1,
                                 .memoryClass = kCopyClass,
                                 .gpuMask = 1u << device_.GpuIndex()});
    if (!gpuCopy_) {
        return HwlStatus::OutOfMemory;
    }
    if (void* mapped = device_.Map(gpuCopy_)) {
        std::memcpy(mapped, image_.data(), bytes);
        device_.Unmap(gpuCopy_);
    }
    return HwlStatus::Ok;
}

// The two callbacks append the same allocation and differ only in the last argument.
void HwlGfxPso::CopyCallbackA(const HwlHandleList& list) const {
    device_.AppendHandle(gpuCopy_, list, false);
}

void HwlGfxPso::CopyCallbackB(const HwlHandleList& list) const {
    device_.AppendHandle(gpuCopy_, list, true);
}

// Emit reserves exactly this many dwords, so both must agree on the form chosen. An inline image
// of 200 dwords gives 203: the image and the count control packet.
uint32_t HwlGfxPso::EmitDwords(uint32_t listType) const {
    const HwlShaderSettings* settings = device_.ShaderSettings();
    const bool indirect = gpuCopy_ && settings && settings->indirectCommandImages && listType != kComputeListType;
    return (indirect ? kIndirectPacketDwords : static_cast<uint32_t>(image_.size())) + kCountControlPacketDwords;
}

void HwlGfxPso::Emit(HwlCmdList& list) const {
    const uint32_t dwords = EmitDwords(list.ListType());
    uint32_t* out = list.Reserve(list.MainStreamIndex(), dwords);
    // When no space can be reserved, the list is left without this pipeline's packets.
    if (!out) {
        return;
    }
    // The form is recognised by its length. Should the image happen to be as long as an indirect
    // packet, it is copied inline, which fits the reservation equally well.
    if (dwords == image_.size() + kCountControlPacketDwords) {
        std::copy(image_.begin(), image_.end(), out);
        out += image_.size();
    } else {
        const uint64_t address = gpuCopy_->gpuAddress;
        // The packet gives the image's length in dwords, not bytes, and the valid bit is set on
        // every generation but gen110.
        out += packets::WritePacket(out, packets::Body<Opcode::IndirectBuffer>{
                                             .addressLow = Low32(address),
                                             .addressHigh = packets::AddressHigh(address),
                                             .control = packets::kIndirectDwords(static_cast<uint32_t>(image_.size())) |
                                                        packets::kIndirectValid(!device_.Config().gen110)});
    }
    // This register depends on the list, namely on whether an occlusion query is active, so it
    // follows the image at each emission and is not part of it. With returns the combined word and
    // countControl_ stays as it was.
    RegisterWriter(out).Context(packets::kCountControl,
                                {kCountsOcclusion.With(countControl_, list.ActiveOcclusionCount() != 0)});
}

// Rewrites that one register alone, for a change in the list's active occlusion count that does
// not call for emitting the pipeline again.
void HwlGfxPso::EmitCountControl(HwlCmdList& list) const {
    if (uint32_t* out = list.Reserve(list.MainStreamIndex(), kCountControlPacketDwords)) {
        RegisterWriter(out).Context(packets::kCountControl,
                                    {kCountsOcclusion.With(countControl_, list.ActiveOcclusionCount() != 0)});
    }
}

// Overwrites the address packets at `at` for shader memory at `address` and returns their total
// length in dwords. The order matches WriteImage. The target need not be image_: IsEqual and
// ImageIsSound pass buffers of their own.
uint32_t HwlGfxPso::WriteAddresses(uint32_t* at, uint64_t address) const {
    const uint32_t code = states_->RebaseCodeAddresses(at, address);
    return code + states_->RebaseTableAddresses(at + code, address);
}

uint32_t HwlGfxPso::Rebase(uint64_t address) {
    // Without shader memory, or when the packets would reach past the image, nothing is written
    // and 0 is returned. The sum is taken in 64 bits because a rebase index near 0xFFFFFFFF would
    // wrap in 32.
    if (!states_->Memory() ||
        uint64_t{rebaseIndex_} + HwlGfxShaderStates::AddressDwordCount(device_.Config(), flags_) > image_.size()) {
        return 0;
    }
    return WriteAddresses(image_.data() + rebaseIndex_, address);
}

bool HwlGfxPso::IsEqual(const HwlGfxPso* other) const {
    // The cheap members are compared first. kSharedStates is masked out because it tells who owns
    // the states, not what the pipeline does. Equal sizes, flags and rebase indices are also what
    // the image comparison below relies on.
    if (!other || &other->device_ != &device_ || image_.size() != other->image_.size() ||
        statesWords_ != other->statesWords_ || countControl_ != other->countControl_ || primKind_ != other->primKind_ ||
        topologyType_ != other->topologyType_ || soStrideBytes_ != other->soStrideBytes_ ||
        soLimit_ != other->soLimit_ || soEnabled_ != other->soEnabled_ || soStage_ != other->soStage_ ||
        (flags_ & ~kSharedStates) != (other->flags_ & ~kSharedStates) || rebaseIndex_ != other->rebaseIndex_ ||
        gpuCopy_ != other->gpuCopy_ || stageInfo_ != other->stageInfo_ || blendOpt_ != other->blendOpt_ ||
        renderTargetCount_ != other->renderTargetCount_) {
        return false;
    }
    for (uint32_t stage = 0; stage < kGfxStageCount; ++stage) {
        const HwlDescriptorLayout* mine = stageLayouts_[stage];
        const HwlDescriptorLayout* theirs = other->stageLayouts_[stage];
        // Layouts match when both are absent or when both are present with equal contents, so two
        // distinct layout objects can still agree.
        if ((mine == nullptr) != (theirs == nullptr) || (mine && !mine->IsEqual(theirs))) {
            return false;
        }
    }
    // The other's image is compared as it would read at this pipeline's shader memory, in a copy.
    HeapVector<uint32_t> theirs;
    // If the copy cannot be allocated, the pipelines count as unequal.
    if (!theirs.Assign(std::span<const uint32_t>(other->image_))) {
        return false;
    }
    // One index serves both images, since the rebase indices were found equal above. Without this
    // step, two identical pipelines would differ merely because their shaders lie at different
    // addresses.
    if (states_->Memory() && other->states_->Memory()) {
        WriteAddresses(theirs.data() + rebaseIndex_, states_->MemoryAddress());
    }
    return std::equal(image_.begin(), image_.end(), theirs.begin()) && states_->IsEqual(other->states_);
}

void HwlGfxPso::SetSampleSlot(uint32_t slot, uint32_t sampleCount, uint32_t quality, uint32_t) {
    // The patterns lie 16 bytes apart in the order of their codes.
    constexpr uint32_t kSamplePatternStride = 16;
    // The last argument is a byte offset into the patterns: code 3 gives 48.
    states_->WriteSampleSlot(slot, sampleCount, kSamplePatternStride * SamplePatternCode(sampleCount, quality));
}

// Load reads these fields back in the same order, and its skips of 8, 44 and 72 bytes match the
// runs of zeros here. The image is stored with its current shader addresses, which Load replaces.
HwlStatus HwlGfxPso::Save(ElfContainer& blob) const {
    const uint32_t gpu = GpuSlot(device_);
    SectionBuilder data;
    data.U32(static_cast<uint32_t>(image_.size()))
        .U32(statesWords_.primitiveType)
        .U32(statesWords_.multiStage)
        .U32(statesWords_.tessellationConfig)
        .U32(countControl_)
        .U32(primKind_)
        .Zeros(8);
    data.U32(topologyType_).Zeros(44).U32s(soStrideBytes_).U32s(soLimit_).U32(soEnabled_).U32(soStage_).Zeros(72);
    // kSharedStates is not stored, since a loaded pipeline creates and owns its states.
    data.U32(flags_ & ~kSharedStates).U32s(stageInfo_).U32(rebaseIndex_);
    data.U32(Low32(blendOpt_)).U32(High32(blendOpt_)).U32(renderTargetCount_).Zeros(4);
    // The appends are chained without individual checks; Ok reports a failure in any of them.
    if (!data.Ok()) {
        return HwlStatus::OutOfMemory;
    }
    YUB_RETURN_STATUS(blob.AddSection(kDataSections[gpu], data.Data()));
    SectionBuilder image;
    image.U32s(image_);
    if (!image.Ok()) {
        return HwlStatus::OutOfMemory;
    }
    YUB_RETURN_STATUS(blob.AddSection(kImageSections[gpu], image.Data()));
    return states_->Save(blob);
}

// An image from a blob goes into command streams as it stands: it must be register packets of the two kinds that
// Init writes, each within its register space, and its address packets must be where and as the states say.
bool HwlGfxPso::ImageIsSound() const {
    size_t at = 0;
    while (at < image_.size()) {
        const uint32_t header = image_[at];
        const uint32_t dwords = packets::PacketDwords(header);
        // The minimum of three dwords guarantees that the register offset can be read and that the
        // walk advances with each packet.
        if (packets::kPacketType.Get(header) != packets::kType3 || (header & 3) != 0 || dwords < 3 ||
            at + dwords > image_.size()) {
            return false;
        }
        const Opcode opcode = packets::kOpcode.Get(header);
        const uint32_t first = image_[at + 1];
        const uint32_t count = dwords - 2;
        const uint32_t spaceSize = opcode == Opcode::SetContextReg ? packets::kUConfigRegBase - packets::kContextRegBase
                                   : opcode == Opcode::SetShaderReg ? packets::kContextRegBase - packets::kShaderRegBase
                                                                    : 0;
        // Opcodes other than the two register writes have a space of 0 and fail here. The count is
        // compared with the room left after `first`, which cannot overflow: in a space of 1024
        // registers, a start of 1020 allows 4 registers but not 5.
        if (spaceSize == 0 || first >= spaceSize || count > spaceSize - first) {
            return false;
        }
        at += dwords;
    }
    const uint32_t addressDwords = HwlGfxShaderStates::AddressDwordCount(device_.Config(), flags_);
    if (uint64_t{rebaseIndex_} + addressDwords > image_.size()) {
        return false;
    }
    // The packets that start at the rebase index are exactly the address packets, each of one register, whatever
    // the address they hold.
    std::array<uint32_t, 80> expected{};
    // The packets for address 0 serve as the pattern. `expected` has to be large enough for the
    // longest set of address packets that the flags can ask for.
    if (WriteAddresses(expected.data(), 0) != addressDwords) {
        return false;
    }
    for (uint32_t i = 0; i < addressDwords; ++i) {
        // In each packet of three dwords, the first two are the header and the register and must
        // match. The third, where i % 3 is 2, holds part of the address and may differ.
        if (i % 3 != 2 && image_[rebaseIndex_ + i] != expected[i]) {
            return false;
        }
    }
    // The rebase index must fall on a packet boundary.
    for (at = 0; at < rebaseIndex_; at += packets::PacketDwords(image_[at])) {
    }
    return at == rebaseIndex_;
}

HwlStatus HwlGfxPso::Load(const ElfContainer& blob) {
    const uint32_t gpu = GpuSlot(device_);
    const BlobSection* dataSection = blob.FindSection(kDataSections[gpu]);
    if (!dataSection || dataSection->data.size() != kDataSectionBytes) {
        return HwlStatus::MissingData;
    }
    SectionFields data(dataSection->data);
    const uint32_t imageDwords = data.U32();
    statesWords_.primitiveType = data.U32();
    statesWords_.multiStage = data.U32();
    statesWords_.tessellationConfig = data.U32();
    countControl_ = data.U32();
    primKind_ = data.U32();
    data.Skip(8);
    topologyType_ = data.U32();
    data.Skip(44);
    data.U32s(soStrideBytes_);
    data.U32s(soLimit_);
    soEnabled_ = data.U32();
    soStage_ = data.U32();
    data.Skip(72);
    // The bit is cleared whatever the blob says, so that the destructor deletes the states created
    // below.
    flags_ = data.U32() & ~kSharedStates;
    data.U32s(stageInfo_);
    rebaseIndex_ = data.U32();
    // The low half is read in a statement of its own because C++ does not fix the order in which
    // function arguments are evaluated.
    const uint32_t blendLow = data.U32();
    blendOpt_ = Join64(blendLow, data.U32());
    renderTargetCount_ = data.U32();

    // Held in a local until the flags have been compared, so that a mismatch frees them.
    UniquePtr<HwlGfxShaderStates> states = HwlGfxShaderStates::CreateFromBlob(device_, blob);
    if (!states) {
        return HwlStatus::Failed;
    }
    // The stage bits of both must agree, since the image's packets are the states' packets.
    constexpr uint32_t kStateBits =
        LowMask(24) << HwlGfxShaderStates::kFirstPresentBit & ~kPrimitiveRestart & ~kSharedStates;
    // Primitive restart is left out of the comparison because WriteImage sets it on the pipeline's
    // flags alone.
    if ((states->Flags() & kStateBits) != (flags_ & kStateBits)) {
        return HwlStatus::MissingData;
    }
    states_ = states.release();

    const BlobSection* imageSection = blob.FindSection(kImageSections[gpu]);
    if (!imageSection) {
        return HwlStatus::MissingData;
    }
    // The product is taken in 64 bits: 0x40000001 dwords times 4 would wrap to 4 in 32 bits and
    // match a tiny section. An empty section gets a different status from one of the wrong size.
    if (imageSection->data.empty() || imageSection->data.size() != uint64_t{imageDwords} * 4) {
        return imageSection->data.empty() ? HwlStatus::OutOfMemory : HwlStatus::MissingData;
    }
    if (!image_.Resize(imageDwords)) {
        return HwlStatus::OutOfMemory;
    }
    SectionFields image(imageSection->data);
    for (uint32_t& word : image_) {
        word = image.U32();
    }
    // Must come before Rebase, which writes at the index that this check has confirmed, and it
    // needs the states loaded above to produce the expected packets.
    if (!ImageIsSound()) {
        return HwlStatus::MissingData;
    }
    // The stored addresses belong to the pipeline that was saved; from here on they point at the
    // memory of the states just created.
    Rebase(states_->MemoryAddress());
    return HwlStatus::Ok;
}

// Fits a stored multi-stage word to one draw. With four engines and neither the partial wave
// option nor end of instance, the switch bit is cleared and the wave bits are set; with either of
// them it is the reverse. With two engines or fewer the switch bit is set and the wave bits stay
// as they were.
uint32_t AdjustMultiStageWord(uint32_t word, bool endOfInstance, uint32_t engineCount) {
    constexpr uint32_t kPartialVsWave = packets::kGroupOption(true);
    constexpr uint32_t kEndOfInstanceSwitch = packets::kGroupSwitchOnEop(true);
    constexpr uint32_t kWaveBits = packets::kGroupPrimitiveId(3);
    constexpr uint32_t kMirroredBit = packets::kGroupPartialWaves(true);
    constexpr uint32_t kMirroredFrom = packets::kGroupPrimitiveIdHigh;
    if ((word & kPartialVsWave) || engineCount <= 2 || endOfInstance) {
        word |= kEndOfInstanceSwitch;
        if (engineCount > 2) {
            word &= ~kWaveBits;
        }
    } else {
        word = (word & ~kEndOfInstanceSwitch) | kWaveBits;
    }
    // The mirrored bit is recomputed from the final word, so this has to follow the changes above.
    return (word & ~kMirroredBit) | ((word & kMirroredFrom) ? kMirroredBit : 0);
}

HwlPrimitiveState PrimitiveStateWords(const HwlGfxPso& pipeline, uint32_t primitiveType, uint32_t controlPoints,
                                      uint32_t engineCount, bool endOfInstance) {
    constexpr uint32_t kPatches = ToUnderlying(packets::PrimitiveType::Patch);
    using enum packets::PrimitiveType;
    constexpr packets::PrimitiveType kKnownTypes[] = {
        PointList,    LineList,          LineStrip,          TriangleList,          TriangleStrip,
        Patch,        LineListAdjacency, LineStripAdjacency, TriangleListAdjacency, TriangleStripAdjacency,
        RectangleList};
    // Works on a copy, so that one pipeline can serve draws with different topologies.
    HwlPrimitiveState words = pipeline.StatesWords();
    const bool known =
        std::ranges::find(kKnownTypes, primitiveType, ToUnderlying<packets::PrimitiveType>) != std::end(kKnownTypes);
    // Primitive types outside the list are written as 0.
    packets::kPrimitiveTypeField.Set(words.primitiveType, known ? primitiveType : 0);
    // A pipeline with primitive restart is handled as if the draw needed the end-of-instance
    // switch.
    words.multiStage = AdjustMultiStageWord(
        words.multiStage, endOfInstance || (pipeline.Flags() & HwlGfxPso::kPrimitiveRestart), engineCount);
    // Applies to patches drawn without a domain stage, where the group size follows from the
    // draw's own control points. Three points give 256 / 3 - 1 = 84, and 32 give 7. The range test
    // also keeps 0 out of the division.
    if (primitiveType == kPatches && !pipeline.IsStagePresent(GfxStage::Domain) && controlPoints >= 1 &&
        controlPoints <= 32) {
        packets::kGroupSizeMinusOne.Set(words.multiStage, 256 / controlPoints - 1);
        packets::kPatchInputPoints.Set(words.tessellationConfig, controlPoints);
    }
    return words;
}

// The high word comes first: its nibbles 0 to 7 go to out[0] to out[7], and those of the low word
// to out[8] to out[15].
void UnpackNibbles64(uint64_t value, std::span<uint32_t, 16> out) {
    for (uint32_t i = 0; i < 8; ++i) {
        out[i] = packets::TargetNibble(High32(value), i);
        out[8 + i] = packets::TargetNibble(Low32(value), i);
    }
}

}  // namespace yub
