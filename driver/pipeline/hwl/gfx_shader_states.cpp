/*
 * Turns the stage inputs of a pipeline description into compiled stages and one block of GPU
 * memory, and writes the register packets that point the hardware at that block. Flags derived
 * from the description decide where a stage runs, what its segment holds and how many dwords its
 * packets take. The first EnsureBuilt compiles the stages, records their segment sizes, lays the
 * segments out, allocates and fills; packets that need the compiled stages must be emitted before
 * ReleaseBuildObjects. Offsets are kept relative to the block, so a move only needs descriptors
 * and address packets written again. Load reaches the same state from a blob without compiling.
 */
#include "driver/pipeline/hwl/gfx_shader_states.h"

#include <cstring>

#include "compiler/include/compile_output.h"
#include "compiler/include/hw/buffer_descriptor.h"
#include "driver/core/heap_vector.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/section_bytes.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gfx_stage_builds.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/gpu_memory_sections.h"
#include "driver/pipeline/hwl/ps_record.h"
#include "driver/pipeline/hwl/register_writer.h"
#include "driver/pipeline/il_holder.h"
#include "driver/pipeline/states/fixed_function.h"
#include "support/align.h"

namespace yub {
namespace {

using Slot = HwlGfxShaderStates::Slot;

// The start of a stage's code, and of the copy shader inside the geometry segment, is a multiple
// of this from the start of the memory.
constexpr uint32_t kSegmentAlignment = 256;
constexpr uint32_t kTableAlignment = 16;
constexpr uint32_t kDescriptorBytes = 16;
// A multiple of kSegmentAlignment, so an offset aligned to 256 is also an aligned GPU address.
constexpr uint32_t kMemoryAlignment = 4096;
constexpr uint32_t kMemoryClass = 2;

// Indices of 16-byte descriptors in a stage's table: entry 2 starts at byte 32 and entry 6 at byte
// 96. The table must hold at least seven entries.
enum TableEntry : uint32_t { kConstantData = 0, kTessConstants = 1, kRecordBlock = 2, kSamplePositions = 6 };

// The stages in the order of the flag groups, with their stage numbers.
constexpr GfxStage kSlotStages[] = {GfxStage::Vertex, GfxStage::Hull, GfxStage::Domain, GfxStage::Geometry,
                                    GfxStage::Pixel};
// The order of the segments in shader memory and of the address packets.
constexpr Slot kMemoryOrder[] = {Slot::Vertex, Slot::Domain, Slot::Hull, Slot::Geometry, Slot::Pixel};
// The order of the offsets and segment records in the blob: by stage number.
constexpr Slot kBlobOrder[] = {Slot::Vertex, Slot::Pixel, Slot::Geometry, Slot::Domain, Slot::Hull};

constexpr uint32_t Index(Slot slot) {
    return static_cast<uint32_t>(slot);
}

// Bits of IlHolder::UsageBits, which GfxStageFlags translates into flags.
constexpr uint32_t kSamplePositionUsage = 1u << 0;
constexpr uint32_t kSampleInfoUsage = 1u << 1;
constexpr uint32_t kViewportIndexUsage = 1u << 13;
constexpr uint32_t kPrimitiveIdUsage = 1u << 16;

// The flag bits that a saved section may carry; Load refuses a section with any other bit set.
constexpr uint32_t kKnownFlags = LowMask(21) << HwlGfxShaderStates::kFirstPresentBit |
                                 HwlGfxShaderStates::kRingSamplePositions | HwlGfxShaderStates::kGeometryModeFromVertex;

constexpr BitField<0, 16> kPrimitiveGroup{};
// Clearing bits 28-31 and then setting bit 29 leaves 2 in the top four bits, whatever the word
// held before.
constexpr uint32_t kDrawWordCleared = 1u << 17 | 0xFu << 28;
constexpr uint32_t kDrawWordSet = 1u << 29;
// Bits 0-17, which the tessellation translation replaces in the multi-stage word. The primitive
// group field lies within them.
constexpr uint32_t kTessellatedBits = LowMask(18);

// The bytes that Save writes: 12 of draw words, 4 of zeros, 4 of size, 20 of offsets, 4 of zeros,
// 12 for the three shared offsets, 60 for five segment records, 12 of zeros and 4 of flags.
constexpr uint32_t kStatesSectionBytes = 132;
constexpr std::array<std::string_view, 4> kStatesSections = {
    ".hwlVoGfxPSOShaderStatesDataGpu0", ".hwlVoGfxPSOShaderStatesDataGpu1", ".hwlVoGfxPSOShaderStatesDataGpu2",
    ".hwlVoGfxPSOShaderStatesDataGpu3"};
constexpr std::array<std::string_view, 4> kMemorySections = {".hwlVoGfxPSOShaderMemGpu0", ".hwlVoGfxPSOShaderMemGpu1",
                                                             ".hwlVoGfxPSOShaderMemGpu2", ".hwlVoGfxPSOShaderMemGpu3"};

// Picks the section pair of a GPU. There are four names, so GPU 5 would use the sections of GPU 1.
uint32_t GpuSlot(const HwlGpuDevice& device) {
    return device.GpuIndex() % kStatesSections.size();
}

bool Has(uint32_t flags, Slot slot) {
    return HwlGfxShaderStates::Has(flags, slot);
}

// True for a stage whose record-block or sample-position flag is set. It says only that the stage
// reads the positions; whether this memory holds them is for kOwnSamplePositions to say.
bool WantsSamplePositions(uint32_t flags, Slot slot) {
    return TestBit(flags, HwlGfxShaderStates::kFirstRecordBlockBit + Index(slot)) ||
           TestBit(flags, HwlGfxShaderStates::kFirstSamplePositionBit + Index(slot));
}

// Both stages must be present. With only one of them there are no tessellation constants in the
// memory and no table entry for them.
bool Tessellated(uint32_t flags) {
    return Has(flags, Slot::Hull) && Has(flags, Slot::Domain);
}

// The stride equals the size, so the whole range is described as a single element. The words are
// packed in a local and copied bytewise, so `at` needs no alignment for word access.
void WriteDescriptor(const HwlGpuDevice& device, std::byte* at, uint64_t address, uint32_t size) {
    sc::BufferDescriptor descriptor;
    device.PackConstantBuffer({.address = address, .size = size, .stride = size}, descriptor);
    std::memcpy(at, descriptor.words.data(), kDescriptorBytes);
}

// The address packets of one stage: its code address, or its table address in user data 2 and 3.
uint32_t CodeAddressDwords(const HwlGpuConfig& config, Slot slot) {
    // A packet that sets one register takes 3 dwords, and the high half of an address needs a
    // second packet where the hardware has one. Geometry counts twice because its copy shader has
    // an address of its own: 12 dwords with high address packets, 6 without.
    const uint32_t one = HasHighAddressPackets(config) ? 6 : 3;
    return slot == Slot::Geometry ? 2 * one : one;
}
// Two packets of 3 dwords, one for each half of the table address, as RebaseTableAddresses writes
// them.
constexpr uint32_t kTableAddressDwords = 6;

}  // namespace

// Works from the description alone and compiles nothing, so packet counts can be known before a
// build. A flag group has one bit per stage, at the group's first bit plus the stage's index in
// kSlotStages: geometry is index 3, so its presence is bit kFirstPresentBit + 3.
uint32_t GfxStageFlags(const HwlGfxPipelineDesc& desc) {
    using S = HwlGfxShaderStates;
    uint32_t flags = 0;
    for (uint32_t slot = 0; slot < std::size(kSlotStages); ++slot) {
        const IlHolder* il = desc.Il(kSlotStages[slot]);
        if (!il) {
            continue;
        }
        const uint32_t usage = il->UsageBits();
        flags |= 1u << (S::kFirstPresentBit + slot);
        flags |= (usage & kSampleInfoUsage ? 1u : 0u) << (S::kFirstRecordBlockBit + slot);
        flags |= (usage & kSamplePositionUsage ? 1u : 0u) << (S::kFirstSamplePositionBit + slot);
        flags |= (usage & kPrimitiveIdUsage ? 1u : 0u) << (S::kFirstPrimitiveIdBit + slot);
        // One shared table of positions serves every stage, so a single flag is enough however
        // many stages ask for it.
        if (usage & (kSamplePositionUsage | kSampleInfoUsage)) {
            flags |= S::kOwnSamplePositions;
        }
    }
    const HwlDescriptorLayout* vertexLayout = desc.Layout(GfxStage::Vertex);
    if (vertexLayout && (vertexLayout->InternalSlots()[5] & HwlDescriptorLayout::kRingSamplePositions)) {
        flags |= S::kRingSamplePositions;
    }
    const IlHolder* vertex = desc.Il(GfxStage::Vertex);
    if (vertex && (vertex->UsageBits() & kViewportIndexUsage)) {
        flags |= S::kGeometryModeFromVertex;
    }
    // Tells how the states are held, not what they contain, so IsEqual and Save leave this bit
    // out.
    if (desc.flags & HwlGfxPipelineDesc::kFetchShaderCache) {
        flags |= S::kCacheEntry;
    }
    // The ring's positions take the place of a table in this memory. The two flags are therefore
    // never set together, which Load also demands of a blob.
    if (flags & S::kRingSamplePositions) {
        flags &= ~S::kOwnSamplePositions;
    }
    return flags;
}

// The domain stage is tested first because a vertex shader ahead of tessellation is local even
// when geometry follows. With vertex, hull, domain and geometry all present, the vertex shader is
// Local and the domain shader Export; with vertex and geometry alone, the vertex shader is Export.
sc::HwStage HwlGfxShaderStates::VertexPlacement(uint32_t flags) {
    if (Has(flags, Slot::Domain)) {
        return sc::HwStage::Local;
    }
    return Has(flags, Slot::Geometry) ? sc::HwStage::Export : sc::HwStage::Vertex;
}

sc::HwStage HwlGfxShaderStates::DomainPlacement(uint32_t flags) {
    return Has(flags, Slot::Geometry) ? sc::HwStage::Export : sc::HwStage::Vertex;
}

HwlGfxShaderStates::HwlGfxShaderStates(HwlGpuDevice& device) : device_(device) {}

HwlGfxShaderStates::~HwlGfxShaderStates() {
    ReleaseBuildObjects();
    device_.Free(memory_);
}

// Sets only the flags, the key and the first multi-stage word. There is no code and no memory
// until EnsureBuilt is called, so MemoryAddress is 0 until then.
UniquePtr<HwlGfxShaderStates> HwlGfxShaderStates::Create(HwlGpuDevice& device, const HwlGfxPipelineDesc& desc,
                                                         const Md5Digest* key) {
    UniquePtr<HwlGfxShaderStates> states = New<HwlGfxShaderStates>(device);
    if (!states) {
        return nullptr;
    }
    if (key) {
        states->extraWords_ = *key;
    }
    states->flags_ = GfxStageFlags(desc);
    const HwlShaderSettings* settings = device.ShaderSettings();
    // The field holds the group size minus one: a setting of 128 is stored as 127.
    uint32_t word = kPrimitiveGroup((settings ? settings->primitiveGroupSize : 0) - 1);
    states->drawWords_.multiStage = (word & ~kDrawWordCleared) | kDrawWordSet;
    return states;
}

// `status`, when given, is written on success as well as on failure. States whose Load fails
// partway are destroyed here, so a half-filled object never reaches the caller.
UniquePtr<HwlGfxShaderStates> HwlGfxShaderStates::CreateFromBlob(HwlGpuDevice& device, const ElfContainer& blob,
                                                                 HwlStatus* status) {
    UniquePtr<HwlGfxShaderStates> states = New<HwlGfxShaderStates>(device);
    const HwlStatus result = states ? states->Load(blob) : HwlStatus::OutOfMemory;
    if (status) {
        *status = result;
    }
    return result == HwlStatus::Ok ? std::move(states) : nullptr;
}

uint64_t HwlGfxShaderStates::MemoryAddress() const {
    return memory_ ? memory_->gpuAddress : 0;
}

// Callers on several threads may arrive together: the first one builds under the lock while the
// others wait, and all get the same status. A failed build is remembered too and is not tried
// again.
HwlStatus HwlGfxShaderStates::EnsureBuilt(const HwlGfxPipelineDesc& desc) {
    LockGuard guard(lock_);
    if (!built_) {
        buildStatus_ = Build(desc);
        built_ = true;
    }
    return buildStatus_;
}

// The order matters. Segment sizes come from the compiled stages, the layout from those sizes and
// the allocation from the layout. The tessellation constants have to be there before Fill copies
// them.
HwlStatus HwlGfxShaderStates::Build(const HwlGfxPipelineDesc& desc) {
    YUB_RETURN_STATUS(BuildStages(desc));
    ComputeTessellation();
    // Fails only when the offsets no longer fit in 32 bits, which is reported as a lack of memory.
    if (!LayOut()) {
        return HwlStatus::OutOfMemory;
    }
    YUB_RETURN_STATUS(AllocateMemory());
    auto* mapped = static_cast<std::byte*>(device_.Map(memory_));
    if (!mapped) {
        return HwlStatus::Failed;
    }
    Fill(mapped);
    device_.Unmap(memory_);
    return HwlStatus::Ok;
}

// Stores the object in its member before it is compiled, so a build that fails at a later stage
// leaves nothing loose: the destructor releases whatever was made.
template <typename T>
static HwlStatus MakeBuild(HwlGpuDevice& device, UniquePtr<T>& out) {
    out = New<T>(device);
    return out ? HwlStatus::Ok : HwlStatus::OutOfMemory;
}

HwlStatus HwlGfxShaderStates::BuildStages(const HwlGfxPipelineDesc& desc) {
    // Whether the stage's own IL uses the primitive ID. A producing stage is told what its
    // consumer reads, since it has to pass the value on.
    auto reads = [&](Slot slot) { return TestBit(flags_, kFirstPrimitiveIdBit + Index(slot)); };
    const sc::HwStage vertexStage = VertexPlacement(flags_);
    const sc::HwStage domainStage = DomainPlacement(flags_);

    // The hull stage is told of the domain stage's use as well, because the domain stage has no
    // other source for the value than what comes through it.
    if (Has(Slot::Hull)) {
        YUB_RETURN_STATUS(MakeBuild(device_, hsBuild_));
        YUB_RETURN_STATUS(hsBuild_->Build({.il = desc.Il(GfxStage::Hull),
                                           .layout = desc.Layout(GfxStage::Hull),
                                           .primitiveIdFlag = reads(Slot::Hull) || reads(Slot::Domain),
                                           .geometryFollows = Has(Slot::Geometry)}));
    }
    // The consumer is the stage that follows the vertex shader: pixel when the vertex shader is
    // last, geometry when it is Export, and hull when it is Local, or domain if there is no hull
    // stage.
    bool vertexConsumer = reads(Slot::Pixel);
    if (vertexStage == sc::HwStage::Export) {
        vertexConsumer = reads(Slot::Geometry);
    } else if (vertexStage == sc::HwStage::Local) {
        vertexConsumer = Has(Slot::Hull) ? reads(Slot::Hull) : reads(Slot::Domain);
    }
    // Stream-out goes to the last stage before rasterisation and to no other. The vertex shader
    // gets it only when neither domain nor geometry is present; otherwise geometry takes it, or
    // domain when there is no geometry.
    YUB_RETURN_STATUS(MakeBuild(device_, vsBuild_));
    YUB_RETURN_STATUS(vsBuild_->Build({.il = desc.Il(GfxStage::Vertex),
                                       .layout = desc.Layout(GfxStage::Vertex),
                                       .streamOut = vertexStage == sc::HwStage::Vertex ? desc.streamOut : nullptr,
                                       .hwStage = vertexStage,
                                       .primitiveIdFlag = vertexConsumer}));
    if (Has(Slot::Geometry)) {
        YUB_RETURN_STATUS(MakeBuild(device_, gsBuild_));
        YUB_RETURN_STATUS(gsBuild_->Build({.il = desc.Il(GfxStage::Geometry),
                                           .layout = desc.Layout(GfxStage::Geometry),
                                           .streamOut = desc.streamOut,
                                           .hwStage = sc::HwStage::Geometry}));
    }
    if (Has(Slot::Domain)) {
        YUB_RETURN_STATUS(MakeBuild(device_, dsBuild_));
        const bool last = domainStage == sc::HwStage::Vertex;
        YUB_RETURN_STATUS(dsBuild_->Build({.il = desc.Il(GfxStage::Domain),
                                           .layout = desc.Layout(GfxStage::Domain),
                                           .streamOut = last ? desc.streamOut : nullptr,
                                           .hwStage = domainStage,
                                           .primitiveIdFlag = last ? reads(Slot::Pixel) : reads(Slot::Geometry),
                                           .geometryFollows = Has(Slot::Geometry)}));
    }
    // Made without a test of the flags, like the vertex stage, since TakeSegments reads both
    // without a null check.
    YUB_RETURN_STATUS(MakeBuild(device_, psBuild_));
    // The pixel shader is compiled against this word, so its code depends on the blend state and
    // the render target formats as well as on its IL.
    const uint32_t exportWord =
        ComputeColourExportWord(device_, desc.blend, desc.renderTargetFormatCodes, desc.renderTargetNumberCodes);
    YUB_RETURN_STATUS(psBuild_->Compile(
        {.il = desc.Il(GfxStage::Pixel), .layout = desc.Layout(GfxStage::Pixel), .primitiveIdFlag = reads(Slot::Pixel)},
        exportWord));

    return TakeSegments();
}

// Copies the sizes out of the build objects. From here on the layout, the table offsets and the
// blob need only the segments, which remain valid after the build objects are released.
HwlStatus HwlGfxShaderStates::TakeSegments() {
    auto take = [&](Slot slot, const HwlStageBuild* build, uint32_t codeSize) {
        Segment& segment = segments_[Index(slot)];
        segment.codeSize = codeSize;
        segment.dataSize = static_cast<uint32_t>(build->ConstantData().size());
        segment.recordBlock = TestBit(flags_, kFirstRecordBlockBit + Index(slot));
        segment.table = true;
    };
    take(Slot::Vertex, vsBuild_.get(), static_cast<uint32_t>(vsBuild_->Code().size()));
    if (hsBuild_) {
        take(Slot::Hull, hsBuild_.get(), static_cast<uint32_t>(hsBuild_->Code().size()));
    }
    if (dsBuild_) {
        take(Slot::Domain, dsBuild_.get(), static_cast<uint32_t>(dsBuild_->Code().size()));
    }
    if (gsBuild_) {
        // The geometry segment holds two shaders as one run of code. With 300 bytes of main code
        // and 100 of copy shader, the copy starts at 512 and the code size is 612.
        const uint64_t code =
            AlignUp<uint64_t>(gsBuild_->Code().size(), kSegmentAlignment) + gsBuild_->CopyCode().size();
        // The sum is made in 64 bits because the segment keeps only 32; a larger size would be cut
        // off without notice by the cast below.
        if (code > UINT32_MAX) {
            return HwlStatus::OutOfMemory;
        }
        take(Slot::Geometry, gsBuild_.get(), static_cast<uint32_t>(code));
    }
    take(Slot::Pixel, psBuild_.get(), static_cast<uint32_t>(psBuild_->Code().size()));
    return HwlStatus::Ok;
}

// Needs the hull and vertex builds, whose outputs give the patch sizes and strides. Without
// tessellation it changes nothing, and the multi-stage word stays as Create made it.
void HwlGfxShaderStates::ComputeTessellation() {
    if (!Tessellated(flags_) || !hsBuild_ || !vsBuild_) {
        return;
    }
    const HwlShaderSettings* settings = device_.ShaderSettings();
    const sc::ScHullOutput* hull = hsBuild_->HullOutput();
    const sc::ScVertexOutput* vertex = vsBuild_->VertexOutput();
    HwlTessInputs in;
    if (hull) {
        in.inputPoints = hull->inputPointCount;
        in.outputPoints = hull->outputPointCount;
        in.storedPoints = hull->storedPointCount;
        in.outputStride = hull->outputStride;
        in.patchConstants = hull->patchConstantCount;
        in.factorBytes = hull->tessFactorBytes;
        in.domain = hull->domain;
        in.partitioning = hull->partitioning;
        in.outputTopology = hull->outputTopology;
        in.maxFactor = hull->maxTessFactor;
        in.cullFactorRegister = hull->cullFactorRegister;
    }
    in.localStride = vertex ? vertex->localStride : 0;
    in.readsPrimitiveId = hsBuild_->UsesPrimitiveId() || vsBuild_->UsesPrimitiveId();
    if (settings) {
        in.mode = settings->tessellationMode;
        in.ldsShift = settings->tessellationLdsShift;
        in.buffering = settings->tessellationBuffering;
        in.scale = settings->tessellationScale;
    }
    const HwlTessState state = TranslateTessellation(in, device_.Config());
    tessWords_ = state.words;
    tessConstants_ = state.constants;
    tessLdsUnits_ = state.ldsUnits;
    // Replaces the low 18 bits, and with them the group size from Create, together with the
    // group-primitive-ID bit. Both are cleared first so that bits of the old value don't mix with
    // the new one; the remaining bits are kept.
    drawWords_.multiStage =
        (drawWords_.multiStage & ~kTessellatedBits & ~packets::kGroupPrimitiveId.kMask) | state.multiStageWord;
    drawWords_.tessellationConfig = state.configWord;
}

// Places the segments one after another, each as code, constant data, table and optional record
// block, followed by the tables that the stages share. With 1000 bytes of code and 100 of data,
// the 1100 bytes are rounded up to 1104, where the stage's table begins. Load runs this again on
// the stored segments to check the stored offsets, so a change here makes older blobs unreadable.
bool HwlGfxShaderStates::LayOut() {
    uint64_t running = 0;
    offsets_ = {};
    gsCopyOffset_ = 0;
    for (Slot slot : kMemoryOrder) {
        if (!Has(slot)) {
            continue;
        }
        const Segment& segment = segments_[Index(slot)];
        // May round up to exactly 2^32, which the cast below turns into 0. The segment's own size
        // then takes `running` past the limit, so the function returns false before that offset is
        // used.
        const uint64_t start = AlignUp<uint64_t>(running, kSegmentAlignment);
        offsets_[Index(slot)] = static_cast<uint32_t>(start);
        running = start + AlignUp<uint64_t>(uint64_t{segment.codeSize} + segment.dataSize, kTableAlignment) +
                  kTableBytes + (segment.recordBlock ? kRecordBlockBytes : 0);
        if (running > UINT32_MAX) {
            return false;
        }
    }
    // Only a compiled geometry stage knows the size of its main code. After a Load there is no
    // build object, the offset stays 0 here, and Load puts the stored one in.
    if (gsBuild_) {
        gsCopyOffset_ = offsets_[Index(Slot::Geometry)] +
                        static_cast<uint32_t>(AlignUp<uint64_t>(gsBuild_->Code().size(), kSegmentAlignment));
    }
    samplePositionOffset_ = 0;
    if (flags_ & kOwnSamplePositions) {
        samplePositionOffset_ = static_cast<uint32_t>(running);
        running += kSamplePositionBytes;
    }
    // Like the sample positions, the constants are stored once, and the tables of the stages that
    // need them refer to the same range. Offset 0 means there are none.
    tessConstantOffset_ = 0;
    if (Tessellated(flags_)) {
        tessConstantOffset_ = static_cast<uint32_t>(running);
        running += kTessConstantSpan;
    }
    if (running > UINT32_MAX) {
        return false;
    }
    memorySize_ = static_cast<uint32_t>(running);
    return true;
}

// Takes the size from memorySize_, so LayOut must have succeeded first. The memory is made for
// this device's GPU alone.
HwlStatus HwlGfxShaderStates::AllocateMemory() {
    const HwlShaderSettings* settings = device_.ShaderSettings();
    memory_ = device_.Allocate({.size = memorySize_,
                                .alignment = kMemoryAlignment,
                                .usage = settings ? settings->shaderMemoryUsage : 0,
                                .cpuAccess = 1,
                                .memoryClass = kMemoryClass,
                                .gpuMask = 1u << device_.GpuIndex()});
    return memory_ ? HwlStatus::Ok : HwlStatus::OutOfMemory;
}

// Repeats the arithmetic of LayOut and must change together with it. 32 bits are enough because
// LayOut has already refused anything larger. A segment at 256 with 1000 bytes of code and 100 of
// data has its table at 256 + 1104 = 1360.
uint32_t HwlGfxShaderStates::TableOffset(Slot slot) const {
    const Segment& segment = segments_[Index(slot)];
    return offsets_[Index(slot)] + AlignUp(segment.codeSize + segment.dataSize, kTableAlignment);
}

// Meaningful only for a segment with a record block; for another one this is already past the end
// of the segment.
uint32_t HwlGfxShaderStates::RecordBlockOffset(Slot slot) const {
    return TableOffset(slot) + kTableBytes;
}

void HwlGfxShaderStates::Fill(std::byte* mapped) const {
    // Table entries that are not used and the padding between segments must read as zero. IsEqual
    // compares the memory byte for byte, so leftover contents would make equal states differ.
    std::memset(mapped, 0, memorySize_);
    auto copy = [&](uint32_t at, std::span<const std::byte> bytes) {
        if (!bytes.empty()) {
            std::memcpy(mapped + at, bytes.data(), bytes.size());
        }
    };
    const std::pair<Slot, const HwlStageBuild*> builds[] = {{Slot::Vertex, vsBuild_.get()},
                                                            {Slot::Domain, dsBuild_.get()},
                                                            {Slot::Hull, hsBuild_.get()},
                                                            {Slot::Geometry, gsBuild_.get()},
                                                            {Slot::Pixel, psBuild_.get()}};
    for (const auto& [slot, build] : builds) {
        if (!build || !Has(slot)) {
            continue;
        }
        const uint32_t offset = offsets_[Index(slot)];
        copy(offset, build->Code());
        // The data follows the code with no gap. For geometry the code size includes the copy
        // shader, so the data comes after both shaders.
        copy(offset + segments_[Index(slot)].codeSize, build->ConstantData());
        // A record starts out as sample count 1 and pattern offset 0, the pair that
        // WriteSampleSlot later replaces. Only the first 8 of its 16 bytes are used. When the
        // positions come from the ring, the block is reserved but stays zero.
        if (segments_[Index(slot)].recordBlock && !(flags_ & kRingSamplePositions)) {
            for (uint32_t record = 0; record < kRecords; ++record) {
                const uint32_t first[2] = {1, 0};
                std::memcpy(mapped + RecordBlockOffset(slot) + record * 16, first, sizeof first);
            }
        }
    }
    if (gsBuild_) {
        copy(gsCopyOffset_, gsBuild_->CopyCode());
    }
    if (flags_ & kOwnSamplePositions) {
        BuildSamplePositionTable(
            std::span<std::byte, kSamplePositionTableBytes>(mapped + samplePositionOffset_, kSamplePositionTableBytes));
    }
    if (Tessellated(flags_)) {
        std::memcpy(mapped + tessConstantOffset_, tessConstants_.data(), kTessConstantBytes);
        std::memset(mapped + tessConstantOffset_ + kTessConstantBytes, 0, kTessConstantSpan - kTessConstantBytes);
    }
    WriteTableDescriptors(mapped, memory_->gpuAddress);
}

// Writes through `mapped` but computes addresses from `address`, so the bytes may lie in a CPU
// copy or be meant for another place. Only entries that the stage uses are touched, and the
// segments and offsets must already be set.
void HwlGfxShaderStates::WriteTableDescriptors(std::byte* mapped, uint64_t address) const {
    for (Slot slot : kMemoryOrder) {
        if (!Has(slot)) {
            continue;
        }
        const Segment& segment = segments_[Index(slot)];
        std::byte* table = mapped + TableOffset(slot);
        auto entry = [&](TableEntry e) { return table + e * kDescriptorBytes; };
        if (segment.dataSize != 0) {
            WriteDescriptor(device_, entry(kConstantData), address + offsets_[Index(slot)] + segment.codeSize,
                            segment.dataSize);
        }
        // The vertex and pixel stages get no entry for the tessellation constants, although they
        // are present in the same pipeline.
        if (Tessellated(flags_) && (slot == Slot::Hull || slot == Slot::Domain || slot == Slot::Geometry)) {
            WriteDescriptor(device_, entry(kTessConstants), address + tessConstantOffset_, kTessConstantSpan);
        }
        if (segment.recordBlock) {
            WriteDescriptor(device_, entry(kRecordBlock), address + RecordBlockOffset(slot), kRecordBlockBytes);
        }
        // Both tests are needed: a stage may want positions that come from the ring, in which case
        // this memory has no table to point at.
        if ((flags_ & kOwnSamplePositions) && WantsSamplePositions(flags_, slot)) {
            WriteDescriptor(device_, entry(kSamplePositions), address + samplePositionOffset_, kSamplePositionBytes);
        }
    }
}

// Changes only the bytes it is given. The address packets in a command image must be moved
// separately, with RebaseCodeAddresses and RebaseTableAddresses.
void HwlGfxShaderStates::RebaseMemory(std::byte* mapped, uint64_t newAddress) const {
    WriteTableDescriptors(mapped, newAddress);
}

// Reads the build objects, so it has to run after a build and before ReleaseBuildObjects. `out`
// comes without a size; PacketDwordCount gives the room to reserve.
uint32_t HwlGfxShaderStates::EmitPackets(uint32_t* out) const {
    RegisterWriter w(out);
    if (hsBuild_) {
        w.Shader(packets::kHullStage.programWords, hsBuild_->RegisterWords());
    }
    uint32_t* at = w.Position();
    at = vsBuild_ ? vsBuild_->EmitPackets(tessLdsUnits_, at) : at;
    if (gsBuild_) {
        at = gsBuild_->EmitPackets(at);
    } else {
        // Register state outlasts a pipeline, so the mode is written even without a geometry
        // stage; otherwise the value of the previous pipeline would stay in force.
        at = RegisterWriter(at)
                 .Context(packets::kGeometryMode, {(flags_ & kGeometryModeFromVertex) ? 1u : 0u})
                 .Position();
    }
    if (dsBuild_) {
        at = dsBuild_->EmitPackets(at);
    }
    if (psBuild_) {
        // The pixel inputs are matched against the outputs of the stage that feeds the rasteriser:
        // geometry if present, then domain, then vertex. The span stays empty when none of them
        // has outputs to offer.
        std::span<const sc::ScOutputSlot> previous;
        if (gsBuild_) {
            previous = gsBuild_->Outputs();
        } else if (dsBuild_ && hsBuild_ && dsBuild_->VertexOutput()) {
            previous = dsBuild_->VertexOutput()->outputs.Rows();
        } else if (vsBuild_ && vsBuild_->VertexOutput()) {
            previous = vsBuild_->VertexOutput()->outputs.Rows();
        }
        at = psBuild_->BuildRegisterImage(previous, at);
    }
    return static_cast<uint32_t>(at - out);
}

// Uses the configuration and flags only, so it can size an image before anything is compiled, and
// it must be kept in step with EmitPackets. Vertex and pixel alone give 12 + 18 + 61 = 91 on
// gen120OrLater; adding geometry makes the vertex shader Export and gives 0 + 18 + 106 = 124.
uint32_t HwlGfxShaderStates::PacketDwordCount(const HwlGpuConfig& config, uint32_t flags) {
    uint32_t count = VertexPlacement(flags) == sc::HwStage::Vertex ? 12 : 0;
    count += config.gen120OrLater ? 18 : 12;
    count += Has(flags, Slot::Geometry) ? 106 : 61;
    count += Has(flags, Slot::Hull) ? 4 : 0;
    if (Has(flags, Slot::Domain)) {
        count += 4 + (config.gen120OrLater ? 3 : 0) + (DomainPlacement(flags) == sc::HwStage::Vertex ? 12 : 0);
    }
    return count;
}

// Vertex and pixel with high address packets need 2 * (6 + 6) = 24 dwords; a geometry stage adds
// 12 + 6 and brings the total to 42.
uint32_t HwlGfxShaderStates::AddressDwordCount(const HwlGpuConfig& config, uint32_t flags) {
    uint32_t count = 0;
    for (Slot slot : kMemoryOrder) {
        count += Has(flags, slot) ? CodeAddressDwords(config, slot) + kTableAddressDwords : 0;
    }
    return count;
}

uint32_t HwlGfxShaderStates::EmitCodeAddresses(uint32_t* out) const {
    return memory_ ? RebaseCodeAddresses(out, memory_->gpuAddress) : 0;
}

// Writes the same packets in the same order for any address, so a moved pipeline can have them
// written over the old ones. Neither memory_ nor the memory's contents are changed.
uint32_t HwlGfxShaderStates::RebaseCodeAddresses(uint32_t* out, uint64_t address) const {
    const HwlGpuConfig& config = device_.Config();
    uint32_t* at = out;
    auto code = [&](Slot slot) { return address + offsets_[Index(slot)]; };
    if (Has(Slot::Vertex)) {
        at += WriteStageProgramAddress(config, at, VertexPlacement(flags_), code(Slot::Vertex));
    }
    if (Has(Slot::Domain)) {
        at += WriteStageProgramAddress(config, at, DomainPlacement(flags_), code(Slot::Domain));
    }
    if (Has(Slot::Hull)) {
        at += WriteStageProgramAddress(config, at, sc::HwStage::Hull, code(Slot::Hull));
    }
    if (Has(Slot::Geometry)) {
        // The geometry stage takes two addresses: its main code at the start of the segment and
        // the copy shader further inside it.
        at += EmitGsProgramAddress(config, at, code(Slot::Geometry), address + gsCopyOffset_);
    }
    if (Has(Slot::Pixel)) {
        at += WriteProgramAddress(device_, at, code(Slot::Pixel));
    }
    return static_cast<uint32_t>(at - out);
}

uint32_t HwlGfxShaderStates::EmitTableAddresses(uint32_t* out) const {
    return memory_ ? RebaseTableAddresses(out, memory_->gpuAddress) : 0;
}

uint32_t HwlGfxShaderStates::RebaseTableAddresses(uint32_t* out, uint64_t address) const {
    RegisterWriter w(out);
    for (Slot slot : kMemoryOrder) {
        if (!Has(slot)) {
            continue;
        }
        // User-data registers belong to hardware stages, so the stage is first mapped to where it
        // runs. A vertex shader ahead of tessellation gets its table through the Local registers,
        // not the Vertex ones.
        sc::HwStage stage = sc::HwStage::Pixel;
        switch (slot) {
        case Slot::Vertex: stage = VertexPlacement(flags_); break;
        case Slot::Domain: stage = DomainPlacement(flags_); break;
        case Slot::Hull: stage = sc::HwStage::Hull; break;
        case Slot::Geometry: stage = sc::HwStage::Geometry; break;
        case Slot::Pixel: break;
        }
        const uint32_t reg = RegistersOf(stage).userData + packets::kInternalTableUserData;
        const uint64_t table = address + TableOffset(slot);
        w.Shader(reg, {Low32(table)});
        w.Shader(reg + 1, {High32(table)});
    }
    return static_cast<uint32_t>(w.Position() - out);
}

// Segments, offsets, flags and memory stay, so rebasing, comparing and saving still work
// afterwards. EmitPackets does not: it would write no stage's registers.
void HwlGfxShaderStates::ReleaseBuildObjects() {
    psBuild_.reset();
    vsBuild_.reset();
    gsBuild_.reset();
    hsBuild_.reset();
    dsBuild_.reset();
}

// Changes one record in the pixel stage's block; slot 3 is at byte 48 of it. Without memory,
// without a record block, or with a slot out of range, it does nothing and reports nothing.
void HwlGfxShaderStates::WriteSampleSlot(uint32_t slot, uint32_t sampleCount, uint32_t patternOffset) {
    if (!memory_ || !segments_[Index(Slot::Pixel)].recordBlock || slot >= kRecords) {
        return;
    }
    auto* mapped = static_cast<std::byte*>(device_.Map(memory_));
    if (!mapped) {
        return;
    }
    const uint32_t words[2] = {sampleCount, patternOffset};
    std::memcpy(mapped + RecordBlockOffset(Slot::Pixel) + slot * 16, words, sizeof words);
    device_.Unmap(memory_);
}

// Compares the cheap fields first, which also ensures that both memories have the same size before
// their contents are read. The key words take no part. A failed map or copy gives false as well,
// so false doesn't prove a difference.
bool HwlGfxShaderStates::IsEqual(const HwlGfxShaderStates* other) const {
    if (!other || &other->device_ != &device_ || (flags_ & ~kCacheEntry) != (other->flags_ & ~kCacheEntry) ||
        memorySize_ != other->memorySize_ || offsets_ != other->offsets_ ||
        samplePositionOffset_ != other->samplePositionOffset_ || tessConstantOffset_ != other->tessConstantOffset_ ||
        gsCopyOffset_ != other->gsCopyOffset_ || drawWords_ != other->drawWords_) {
        return false;
    }
    for (uint32_t i = 0; i < segments_.size(); ++i) {
        const Segment& a = segments_[i];
        const Segment& b = other->segments_[i];
        if (a.codeSize != b.codeSize || a.dataSize != b.dataSize || a.recordBlock != b.recordBlock ||
            a.table != b.table) {
            return false;
        }
    }
    // With all the fields above equal, two states without memory are equal; one with memory and
    // one without are not.
    if (!memory_ || !other->memory_) {
        return !memory_ && !other->memory_;
    }
    // The other's descriptors are compared as they would read at this memory's address, in a copy.
    HeapVector<std::byte> theirs;
    const auto* theirMemory = static_cast<const std::byte*>(device_.Map(other->memory_));
    const bool copied = theirMemory && theirs.Append(std::span(theirMemory, memorySize_));
    // Unmapped before this object's own memory is mapped, so comparing states with themselves
    // doesn't map the same memory twice at once.
    if (theirMemory) {
        device_.Unmap(other->memory_);
    }
    if (!copied) {
        return false;
    }
    RebaseMemory(theirs.data(), memory_->gpuAddress);
    const auto* mine = static_cast<const std::byte*>(device_.Map(memory_));
    const bool equal = mine && std::memcmp(mine, theirs.data(), memorySize_) == 0;
    if (mine) {
        device_.Unmap(memory_);
    }
    return equal;
}

// The order and widths must match what Load reads: the memory size is at byte 16, the offsets
// start at 20, the segment records at 56, and the flags are at 128.
HwlStatus HwlGfxShaderStates::Save(ElfContainer& blob) const {
    const uint32_t gpu = GpuSlot(device_);
    SectionBuilder data;
    data.U32(drawWords_.primitiveType).U32(drawWords_.multiStage).U32(drawWords_.tessellationConfig);
    data.Zeros(4).U32(memorySize_);
    for (Slot slot : kBlobOrder) {
        data.U32(offsets_[Index(slot)]);
    }
    data.Zeros(4).U32(samplePositionOffset_).U32(tessConstantOffset_).U32(gsCopyOffset_);
    for (Slot slot : kBlobOrder) {
        const Segment& segment = segments_[Index(slot)];
        data.U32(segment.codeSize).U32(segment.dataSize).U8(segment.recordBlock).U8(segment.table).Zeros(2);
    }
    data.Zeros(12).U32(flags_ & ~kCacheEntry);
    if (!data.Ok()) {
        return HwlStatus::OutOfMemory;
    }
    YUB_RETURN_STATUS(blob.AddSection(kStatesSections[gpu], data.Data()));
    // States that were never built save their words alone. Load refuses such a blob, since it
    // requires the memory section.
    if (!memory_) {
        return HwlStatus::Ok;
    }
    return SaveGpuMemory(device_, blob, kMemorySections[gpu], memory_, memorySize_);
}

// The layout is a function of the segments and the flags, so the stored offsets must be the ones that LayOut
// gives them; only then are the descriptors written where the memory has room for them.
bool HwlGfxShaderStates::ReadSegments(SectionFields& data) {
    bool sound = true;
    for (Slot slot : kBlobOrder) {
        Segment& segment = segments_[Index(slot)];
        segment.codeSize = data.U32();
        segment.dataSize = data.U32();
        const uint8_t recordBlock = data.U8();
        const uint8_t table = data.U8();
        data.Skip(2);
        segment.recordBlock = recordBlock != 0;
        segment.table = table != 0;
        // A flag byte other than 0 or 1 marks the section as malformed. Reading goes on
        // regardless, so the fields after the segments are still taken from their proper places.
        sound = sound && recordBlock <= 1 && table <= 1;
    }
    return sound;
}

// A present stage has its table and the record block that the flags give it; an absent one has nothing at all.
bool HwlGfxShaderStates::SegmentsMatchFlags(const std::array<uint32_t, 5>& storedOffsets) const {
    for (uint32_t slot = 0; slot < segments_.size(); ++slot) {
        const Segment& segment = segments_[slot];
        const bool present = Has(static_cast<Slot>(slot));
        const bool recordBlock = TestBit(flags_, kFirstRecordBlockBit + slot);
        const bool sound = present ? segment.table && segment.recordBlock == recordBlock
                                   : segment.codeSize == 0 && segment.dataSize == 0 && !segment.table &&
                                         !segment.recordBlock && storedOffsets[slot] == 0 && !recordBlock;
        if (!sound) {
            return false;
        }
    }
    return true;
}

HwlStatus HwlGfxShaderStates::LoadMemory(const ElfContainer& blob, uint32_t gpu) {
    const BlobSection* memorySection = blob.FindSection(kMemorySections[gpu]);
    // The size is checked before anything is allocated, against the value that LayOut computed
    // rather than the one stored.
    if (!memorySection || memorySection->data.size() != memorySize_) {
        return HwlStatus::MissingData;
    }
    YUB_RETURN_STATUS(AllocateMemory());
    YUB_RETURN_STATUS(LoadGpuMemory(device_, blob, kMemorySections[gpu], memory_, memorySize_));
    auto* mapped = static_cast<std::byte*>(device_.Map(memory_));
    if (!mapped) {
        return HwlStatus::Failed;
    }
    // The loaded bytes still hold the descriptors of the memory they were saved from, so they are
    // rewritten for the new address.
    WriteTableDescriptors(mapped, memory_->gpuAddress);
    device_.Unmap(memory_);
    return HwlStatus::Ok;
}

// Reads all the fields first, because the flags that the checks depend on come last. A bad section
// is reported as MissingData, the same as an absent one. On failure the members may be partly set,
// so the object should be dropped.
HwlStatus HwlGfxShaderStates::Load(const ElfContainer& blob) {
    const uint32_t gpu = GpuSlot(device_);
    const BlobSection* section = blob.FindSection(kStatesSections[gpu]);
    if (!section || section->data.size() != kStatesSectionBytes) {
        return HwlStatus::MissingData;
    }
    SectionFields data(section->data);
    drawWords_.primitiveType = data.U32();
    drawWords_.multiStage = data.U32();
    drawWords_.tessellationConfig = data.U32();
    data.Skip(4);
    const uint32_t storedSize = data.U32();
    std::array<uint32_t, 5> stored{};
    for (Slot slot : kBlobOrder) {
        stored[Index(slot)] = data.U32();
    }
    data.Skip(4);
    const uint32_t storedSamplePositions = data.U32();
    const uint32_t storedTessConstants = data.U32();
    const uint32_t storedCopy = data.U32();
    bool sound = ReadSegments(data);
    data.Skip(12);
    flags_ = data.U32();
    // Vertex and pixel are required; hull, domain and geometry may be absent.
    sound = sound && data.Ok() && (flags_ & ~kKnownFlags) == 0 && Has(Slot::Vertex) && Has(Slot::Pixel);
    if (sound && (flags_ & kRingSamplePositions)) {
        sound = !(flags_ & kOwnSamplePositions);
    }
    // The segments are checked against the flags before LayOut, which trusts the record-block
    // marks when it adds up the sizes.
    if (!sound || !SegmentsMatchFlags(stored) || !LayOut()) {
        return HwlStatus::MissingData;
    }
    // The copy shader lies inside the geometry segment's code, at a multiple of 256 from its start.
    const uint32_t gsStart = offsets_[Index(Slot::Geometry)];
    const Segment& gs = segments_[Index(Slot::Geometry)];
    // With the segment at 1024 and 612 bytes of code, a copy shader at 1536 passes: 512 is within
    // the code and a multiple of 256. The size of the main code isn't stored, so the exact offset
    // can't be computed again.
    const bool copyFits = Has(Slot::Geometry) ? storedCopy >= gsStart && storedCopy - gsStart <= gs.codeSize &&
                                                    (storedCopy - gsStart) % kSegmentAlignment == 0
                                              : storedCopy == 0;
    if (storedSize != memorySize_ || stored != offsets_ || storedSamplePositions != samplePositionOffset_ ||
        storedTessConstants != tessConstantOffset_ || !copyFits || memorySize_ == 0) {
        return HwlStatus::MissingData;
    }
    // Set only now because LayOut, having no geometry build to ask, has just reset it to 0.
    gsCopyOffset_ = storedCopy;
    YUB_RETURN_STATUS(LoadMemory(blob, gpu));
    // Makes a later EnsureBuilt return at once instead of compiling over the loaded memory.
    built_ = true;
    return HwlStatus::Ok;
}

}  // namespace yub
