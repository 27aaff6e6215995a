/*
 * Makes and owns the compute and graphics pipelines of one GPU's internal operations, with the
 * constant and descriptor buffers that go with them. Create runs its steps in a fixed order:
 * layouts first, because the pipelines are made with them, and small buffers before the descriptor
 * buffers that record their addresses. Both kinds of pipeline pass through CachedPipeline, which
 * loads a stored image or else compiles the built-in program. The compute pipelines all exist once
 * Create succeeds, while graphics variants are added on demand under a lock. Callers get plain
 * pointers, and ownership stays with the set.
 */
#include "driver/pipeline/hwl/internal_pipeline_set.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/hwl/packets/registers.h"
#include "driver/memory/segment_list.h"
#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/builtin_pixel_shaders.h"
#include "driver/pipeline/hwl/builtin_pipeline_cache.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/dma_copy_engine.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/il_holder.h"
#include "driver/pipeline/states/state_blocks.h"
#include "platform/ddi/records/states.h"

namespace yub {
namespace {

using enum InternalProgram;

// Both shapes multiply out to 64: 8 * 8 * 1 and 64 * 1 * 1.
constexpr std::array<uint32_t, 3> k8x8 = {8, 8, 1};
constexpr std::array<uint32_t, 3> k64 = {64, 1, 1};
constexpr std::array<uint32_t, 2> kFills = {0x100, 0};
constexpr std::array<uint32_t, 2> kWholeCopies = {1, 0x100};
constexpr std::array<uint32_t, 2> kCopies = {1, 0};

// The memory class of the small and the descriptor buffers, known by value alone: bits 27-30 the class, bit 22 set.
constexpr uint32_t kOperationBufferClassWord = 0x28400000;

// The pipeline as an image in the blob form of pipeline libraries.
template <typename Pso>
bool SaveImage(const Pso& pipeline, std::vector<std::byte>& image) {
    ElfContainer blob(ElfContainer::Form::Writer);
    // Has to come before GetImageSize, because the size depends on the sections that Save adds.
    if (pipeline.Save(blob) != HwlStatus::Ok) {
        return false;
    }
    try {
        // The resize can throw for want of memory. It is caught here so that a failed save costs
        // only the cache entry: CachedPipeline still returns the pipeline it made.
        image.resize(blob.GetImageSize());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return blob.WriteImage(image);
}

// Without memory a pipeline is not made; only an image that does not read back is compiled again.
HwlStatus ParseImage(std::span<const std::byte> image, ElfContainer& blob) {
    // The buckets must exist before Parse can file sections in them. Their failure gets a status
    // of its own because CachedPipeline stops on OutOfMemory but compiles again after any other
    // error.
    return blob.AllocBuckets() ? blob.Parse(image) : HwlStatus::OutOfMemory;
}

// A built-in pipeline from the image that the cache holds under `key`, loaded by `load`; when there is none or it does
// not load, made by `make` and its image kept. An image that cannot be loaded for want of memory gives no pipeline; a
// key whose pipeline could not be made or saved is abandoned unless the cache had an image for it.
template <typename Pso, typename Load, typename Make>
UniquePtr<Pso> CachedPipeline(const BuiltinPipelineKey& key, Load load, Make make) {
    // Serves twice: Find fills it with the stored image, and SaveImage later resizes it for the
    // new one.
    std::vector<std::byte> image;
    const bool cached = BuiltinPipelineCache::Find(key, image);
    if (cached) {
        ElfContainer blob(ElfContainer::Form::Reader);
        HwlStatus status = ParseImage(image, blob);
        if (status == HwlStatus::Ok) {
            // An image that parses can still fail to load, so load reports its reason through the
            // same status that the test below reads.
            UniquePtr<Pso> pipeline = load(blob, &status);
            if (pipeline) {
                return pipeline;
            }
        }
        // The stored image may be good, so the key is neither replaced nor abandoned, and no
        // compile starts while memory is short.
        if (status == HwlStatus::OutOfMemory) {
            return nullptr;
        }
    }
    UniquePtr<Pso> pipeline = make();
    if (pipeline && SaveImage(*pipeline, image)) {
        // Also reached when a stored image did not load; the new image is then handed over under
        // the same key.
        BuiltinPipelineCache::Keep(key, image);
    } else if (!cached) {
        // After a miss the key ends in either Keep or Abandon. A pipeline that was made but could
        // not be saved takes this branch and is still returned.
        BuiltinPipelineCache::Abandon(key);
    }
    return pipeline;
}

}  // namespace

// The position of a row is its identity: GetComputePipeline takes it as the index, and it is part
// of the cache key, so a row inserted in the middle renumbers those after it. Some programs stand
// in more than one row, such as Fill128 in rows 1 and 7, and each row still gets a pipeline of its
// own.
const std::array<InternalComputeRow, kInternalComputeRows> kInternalComputePipelineTable = {{
    {{0x100, 2}, 4, k8x8, RewriteSlice, true},
    {kFills, 8, k64, Fill128},
    {kFills, 12, k8x8, ClearImage2D},
    {kFills, 12, k8x8, ClearImage3D},
    {kFills, 4, k64, Fill32},
    {kFills, 4, k64, FillMasked32},
    {kFills, 4, k64, Fill64},
    {kFills, 8, k64, Fill128},
    {kWholeCopies, 0, k8x8, CopyWhole2D},
    {kWholeCopies, 0, k64, CopyWhole1D},
    {kWholeCopies, 0, k8x8, CopyWhole3D},
    {kCopies, 12, k8x8, CopySamples},
    {kCopies, 4, k64, CopyBuffer},
    {kCopies, 12, k8x8, CopyBox2D},
    {kCopies, 12, k64, CopyBox1D},
    {kCopies, 12, k8x8, CopyBox3D},
    {kCopies, 12, k8x8, CopyBackwards2D},
    {kCopies, 12, k64, CopyBackwards1D},
    {kCopies, 12, k8x8, CopyBackwards3D},
    {kCopies, 12, k8x8, ImageToBuffer2D},
    {kCopies, 12, k8x8, DepthToBuffer},
    {kCopies, 12, k64, ImageToBuffer1D},
    {kCopies, 12, k8x8, ImageToBuffer3D},
    {kCopies, 12, k8x8, BufferToImage2D},
    {kCopies, 12, k64, BufferToImage1D},
    {kCopies, 12, k8x8, BufferToImage3D},
    {kCopies, 8, k8x8, BufferToBuffer},
    {kCopies, 12, k8x8, ClearImage1D},
    {kCopies, 12, k8x8, ClearImage2D},
    {kCopies, 12, k8x8, ClearImage3D},
    {kCopies, 16, k64, QueryDifferences},
    {kCopies, 4, k64, QuerySums},
    {kCopies, 16, k8x8, BufferToTiles},
    {kCopies, 16, k8x8, TilesToBuffer},
    {kCopies, 16, k8x8, ImageToTiles},
    {kCopies, 16, k8x8, TilesToImage},
    {kCopies, 16, k8x8, BufferToTiles},
    {kCopies, 16, k8x8, TilesToBuffer},
    {kCopies, 16, k8x8, ImageToTiles},
    {kCopies, 16, k8x8, TilesToImage},
}};

namespace {

constexpr uint32_t kNone = InternalGfxRow::kNoConstants;
// The first operations of the table draw into colour targets, and have a variant for each export.
constexpr uint32_t kTargetOperations = 21;
// Values for constantsStage: the depth clears name the vertex stage, where DepthRectVertex runs,
// and the colour clears the pixel stage, where ColorPixel runs.
constexpr uint32_t kVertexConstants = 0;
constexpr uint32_t kPixelConstants = 1;
// Word 12 of the rows without constants. Nothing reads the table's words 12 and 13; they are kept as the table gives
// them.
constexpr uint32_t kWord12WithoutConstants = 0xFF;

// No pixel program is named here. What tells one expansion from another is kind, which
// CompileGfxPipeline passes on as the internal operation mode.
constexpr InternalGfxRow Expand(HwlInternalOpMode kind, uint32_t samples) {
    return {.kind = kind,
            .targets = 1,
            .samples = samples,
            .writeMask = packets::kAllTargetChannels,
            .constantsStage = kNone,
            .word12 = kWord12WithoutConstants};
}
// Names no mode, unlike Expand: the clear is an ordinary draw whose pixel program takes the
// constants.
constexpr InternalGfxRow ClearColor(uint32_t samples) {
    return {.targets = 1,
            .samples = samples,
            .writeMask = packets::kAllTargetChannels,
            .pixelProgram = ColorPixel,
            .constantsStage = kPixelConstants,
            .word13 = 4};
}
// CompileGfxPipeline knows these rows by their operation numbers, 21 to 24, and not by a field, so
// their place in the table matters.
constexpr InternalGfxRow DepthExpand(uint32_t samples) {
    return {.samples = samples, .constantsStage = kNone, .word12 = kWord12WithoutConstants};
}
// The row does not say which planes are cleared. CompileGfxPipeline derives that from the
// operation number, so the groups of four must keep their order.
constexpr InternalGfxRow DepthClear(uint32_t samples, uint32_t word13 = 4) {
    return {.samples = samples, .vertexProgram = DepthRectVertex, .constantsStage = kVertexConstants, .word13 = word13};
}
constexpr InternalGfxRow Resolve(InternalProgram pixel) {
    return {.targets = 1,
            .writeMask = packets::kAllTargetChannels,
            .pixelProgram = pixel,
            .constantsStage = kNone,
            .word12 = kWord12WithoutConstants};
}

}  // namespace

// Operations 25-36 clear depth and stencil, depth alone and stencil alone; the first four of them keep the table's
// words 13 of 1 for 4 and 8 samples.
const std::array<InternalGfxRow, kInternalGfxOperations> kInternalGfxPipelineTable = {{
    {.kind = kResolveDraw,
     .targets = 2,
     .samples = 2,
     .writeMask = packets::kAllTargetChannels,
     .constantsStage = kNone,
     .word12 = kWord12WithoutConstants},
    {.kind = kResolveDraw,
     .targets = 2,
     .samples = 4,
     .writeMask = packets::kAllTargetChannels,
     .constantsStage = kNone,
     .word12 = kWord12WithoutConstants},
    {.kind = kResolveDraw,
     .targets = 2,
     .samples = 8,
     .writeMask = packets::kAllTargetChannels,
     .constantsStage = kNone,
     .word12 = kWord12WithoutConstants},
    Resolve(ResolvePixel2),
    Resolve(ResolvePixel4),
    Resolve(ResolvePixel8),
    Expand(kExpandClearsDraw, 1),
    Expand(kExpandClearsDraw, 2),
    Expand(kExpandClearsDraw, 4),
    Expand(kExpandClearsDraw, 8),
    Expand(kExpandFragmentsDraw, 2),
    Expand(kExpandFragmentsDraw, 4),
    Expand(kExpandFragmentsDraw, 8),
    Expand(kExpandCompressedDraw, 1),
    Expand(kExpandCompressedDraw, 2),
    Expand(kExpandCompressedDraw, 4),
    Expand(kExpandCompressedDraw, 8),
    ClearColor(1),
    ClearColor(2),
    ClearColor(4),
    ClearColor(8),
    DepthExpand(1),
    DepthExpand(2),
    DepthExpand(4),
    DepthExpand(8),
    DepthClear(1),
    DepthClear(2),
    DepthClear(4, 1),
    DepthClear(8, 1),
    DepthClear(1),
    DepthClear(2),
    DepthClear(4),
    DepthClear(8),
    DepthClear(1),
    DepthClear(2),
    DepthClear(4),
    DepthClear(8),
}};

UniquePtr<HwlInternalPipelineSet> HwlInternalPipelineSet::Create(HwlDeviceContext& context, HwlGpuDevice& device,
                                                                 HResult* result) {
    UniquePtr<HwlInternalPipelineSet> set = New<HwlInternalPipelineSet>(context, device);
    HResult status = set ? kOk : kOutOfMemory;
    // After a failure the loop goes on but calls no further step, so the set is dereferenced only
    // if its allocation succeeded.
    for (auto step : {&HwlInternalPipelineSet::CreateLayouts, &HwlInternalPipelineSet::PreCreateGfxPipelines,
                      &HwlInternalPipelineSet::CreateComputePipelines, &HwlInternalPipelineSet::CreateSmallBuffers,
                      &HwlInternalPipelineSet::CreateDescriptorBuffers}) {
        if (Succeeded(status)) {
            status = ((*set).*step)();
        }
    }
    if (result) {
        *result = status;
    }
    // On failure the local pointer destroys the partly built set on return, so the caller gets
    // either a set whose steps all succeeded or null.
    return Succeeded(status) ? std::move(set) : nullptr;
}

// Members are initialized in the order of their declaration, so the byte sizes must be declared
// before the dword counts derived from them. A 32-byte descriptor gives 8 dwords.
HwlInternalPipelineSet::HwlInternalPipelineSet(HwlDeviceContext& context, HwlGpuDevice& device)
    : context_(context),
      device_(device),
      unorderedAccessBytes_(device.GetDescriptorSize(HwlDescriptorKind::UnorderedAccess)),
      unorderedAccessDwords_(unorderedAccessBytes_ / 4),
      renderTargetBytes_(device.GetDescriptorSize(HwlDescriptorKind::RenderTarget)),
      viewBytes_(device.GetDescriptorSize(HwlDescriptorKind::View)),
      viewDwords_(viewBytes_ / 4) {}

// The pipelines go before the memory and the layouts that they were made with.
HwlInternalPipelineSet::~HwlInternalPipelineSet() {
    // The explicit resets fix the order of release, which would otherwise be the reverse of the
    // member declarations.
    for (UniquePtr<HwlComputePso>& pipeline : computePipelines_) {
        pipeline.reset();
    }
    for (UniquePtr<HwlGfxPso>& pipeline : gfxPipelines_) {
        pipeline.reset();
    }
    for (uint32_t area = 0; area < kUploadAreas; ++area) {
        smallBuffers_[area].reset();
        descriptorBuffers_[area].reset();
    }
    layoutA_.reset();
    layoutB_.reset();
    dmaEngine_.reset();
}

// Layout A: the tables of unordered-access views (the operation's descriptors), constant buffers (the small
// buffer), views and samplers, one after the other in user data. Layout B: one table of two unordered-access views
// and, after them, the small buffer.
HResult HwlInternalPipelineSet::CreateLayouts() {
    const LayoutParam plain[] = {
        {.kind = LayoutKind::UavTable, .count = 2, .sizeDwords = 2},
        {.kind = LayoutKind::CbvTable, .count = 1, .sizeDwords = 2},
        {.kind = LayoutKind::SrvTable, .count = 1, .sizeDwords = 2},
        {.kind = LayoutKind::SamplerTable, .count = 1, .sizeDwords = 2},
    };
    layoutA_ =
        HwlDescriptorLayout::Create(HwlDescriptorLayout::Generation::A, &device_,
                                    {.params = plain, .nestedHint = 0, .stage = HwlDescriptorLayout::kComputeStage});
    // The small buffer's range strides by a sampler's size, which is a buffer descriptor's too.
    const uint32_t bufferDwords = device_.GetDescriptorSize(HwlDescriptorKind::Sampler) / 4;
    // The constant buffer's rangeOffset counts in strides of its own descriptor, so the byte
    // offset is turned into dwords and then divided by the stride: byte 64 with a 16-byte
    // descriptor gives 64 / 4 / 4 = 4. The lower bound of 1 keeps the division defined if the
    // device reports a size below 4 bytes.
    const LayoutParam ranges[] = {
        {.kind = LayoutKind::Uav, .count = 2, .rangeOffset = 0, .sizeDwords = viewDwords_},
        {.kind = LayoutKind::Cbv,
         .count = 1,
         .rangeOffset = BufferDescriptorOffset() / 4 / std::max(bufferDwords, 1u),
         .sizeDwords = bufferDwords},
    };
    const LayoutParam table[] = {{.kind = LayoutKind::DescriptorTable, .ranges = ranges, .count = 2, .sizeDwords = 2}};
    layoutB_ =
        HwlDescriptorLayout::Create(HwlDescriptorLayout::Generation::B, &device_,
                                    {.params = table, .nestedHint = 4, .stage = HwlDescriptorLayout::kComputeStage});
    // Both are required, because a table row selects its layout through rangeLayout.
    return layoutA_ && layoutB_ ? kOk : kFail;
}

HResult HwlInternalPipelineSet::TranslateProgram(InternalProgram program, IlHolder& out) const {
    const TranslationOptions options;
    const TranslateStatus status = TranslateDxbcToIl(InternalProgramTokens(program), options, out.program);
    // The flag is set before either return, so a caller may drop the result and test the flag
    // instead, as CompileGfxPipeline does for the pixel program.
    out.succeeded = status == TranslateStatus::Ok;
    if (status == TranslateStatus::OutOfMemory) {
        return kOutOfMemory;
    }
    return out.succeeded ? kOk : kFail;
}

HResult HwlInternalPipelineSet::CreateComputePipelines() {
    for (uint32_t row = 0; row < kInternalComputeRows; ++row) {
        computePipelines_[row] = MakeComputePipeline(row);
        // GetComputePipeline does not make missing rows, so one failure fails the whole set. The
        // cause is not passed on: lack of memory also ends as kFail here.
        if (!computePipelines_[row]) {
            return kFail;
        }
    }
    return kOk;
}

UniquePtr<HwlComputePso> HwlInternalPipelineSet::MakeComputePipeline(uint32_t row) const {
    const BuiltinPipelineKey key = BuiltinPipelineKey::For(device_, BuiltinPipelineKey::Compute, row);
    // The second function runs only when the cache yields no usable image, so a hit costs no
    // translation. If translation fails it returns null, and CachedPipeline then has nothing to
    // store.
    return CachedPipeline<HwlComputePso>(
        key,
        [&](ElfContainer& blob, HwlStatus* status) { return HwlComputePso::CreateFromBlob(device_, blob, status); },
        [&] {
            const InternalComputeRow& entry = kInternalComputePipelineTable[row];
            IlHolder il;
            UniquePtr<HwlComputePso> pipeline;
            if (Succeeded(TranslateProgram(entry.program, il))) {
                pipeline = HwlComputePso::Create(device_, {.il = &il, .layout = Layout(entry.rangeLayout)});
            }
            return pipeline;
        });
}

// The operations that draw into colour targets, in the variant of the most common target.
// A pipeline that cannot be made is left for the first operation that asks for it.
HResult HwlInternalPipelineSet::PreCreateGfxPipelines() {
    constexpr uint32_t kCommonFormat = kHwlFormatB8G8R8A8;
    constexpr uint32_t kCommonNumberType = kHwlNumberUnorm;
    // Covers operations 0 to 20. The depth operations from 21 on take a depth format instead of a
    // colour target's, so they wait for their first use.
    for (uint32_t operation = 0; operation < kTargetOperations; ++operation) {
        (void)GetGfxPipeline(operation, kCommonFormat, kCommonNumberType);
    }
    return kOk;
}

HwlComputePso* HwlInternalPipelineSet::GetComputePipeline(uint32_t row) const {
    // Read without the lock: Create fills this array before the set is handed out, and it stays
    // unchanged until destruction. A row past the table gives null.
    return row < kInternalComputeRows ? computePipelines_[row].get() : nullptr;
}

HResult HwlInternalPipelineSet::CreateBuffers(const HwlAllocDesc& desc,
                                              std::array<UniquePtr<HwlMemHolder>, kUploadAreas>& out) {
    // The areas get separate buffers from one description. On failure those already made stay in
    // the array and are released with the set.
    for (UniquePtr<HwlMemHolder>& holder : out) {
        const HwlStatus status = CreateObjectFromDesc(*context_.AllocContext(), desc, holder);
        if (status != HwlStatus::Ok) {
            return ToHresult(status);
        }
    }
    return kOk;
}

HResult HwlInternalPipelineSet::CreateSmallBuffers() {
    // A mask with this GPU's bit alone: index 2 gives 1 << 2 = 4.
    const uint32_t gpus = 1u << device_.GpuIndex();
    return CreateBuffers({.size = kSmallBufferBytes,
                          .flags = 0,
                          .alignment = 16,
                          .memoryKinds = PackSegments({Segment::LocalVisible, Segment::LocalInvisible,
                                                       Segment::SystemUncached, Segment::SystemCached}),
                          .classWord = kOperationBufferClassWord,
                          .creationGpuMask = gpus,
                          .visibilityGpuMask = gpus},
                         smallBuffers_);
}

// Each descriptor buffer holds the descriptor of its small buffer, which the operations' constants are read through.
HResult HwlInternalPipelineSet::CreateDescriptorBuffers() {
    const uint32_t gpus = 1u << device_.GpuIndex();
    // These buffers are written by the CPU below, so they ask for CpuAccess and leave out the
    // invisible local segment that the small buffers allow. The size is that of four view
    // descriptors, 128 bytes when one takes 32.
    YUB_RETURN_IF_FAILED(CreateBuffers(
        {.size = 4 * uint64_t{viewBytes_},
         .flags = HwlAllocDesc::CpuAccess,
         .alignment = 256,
         .memoryKinds = PackSegments({Segment::LocalVisible, Segment::SystemUncached, Segment::SystemCached}),
         .classWord = kOperationBufferClassWord,
         .creationGpuMask = gpus,
         .visibilityGpuMask = gpus},
        descriptorBuffers_));
    for (uint32_t area = 0; area < kUploadAreas; ++area) {
        std::byte* mapped = descriptorBuffers_[area]->Map();
        if (!mapped) {
            return kOutOfMemory;
        }
        sc::BufferDescriptor descriptor;
        device_.PackConstantBuffer(
            {.address = SmallBufferAddress(area), .size = kSmallBufferBytes, .stride = kSmallBufferBytes}, descriptor);
        // Layout B's constant-buffer range is computed from the same BufferDescriptorOffset, so
        // the descriptor must be written exactly there for the programs to find it.
        std::memcpy(mapped + BufferDescriptorOffset(), descriptor.words.data(), sizeof descriptor.words);
        descriptorBuffers_[area]->Unmap();
    }
    return kOk;
}

uint64_t HwlInternalPipelineSet::SmallBufferAddress(uint32_t listType) const {
    // The list type picks the upload area. An index past the areas, or an area without a buffer,
    // gives address 0, which callers must take as no buffer.
    const HwlMemHolder* holder = listType < kUploadAreas ? smallBuffers_[listType].get() : nullptr;
    return holder ? holder->Memory().GetGpuAddress() : 0;
}

uint64_t HwlInternalPipelineSet::DescriptorBufferAddress(uint32_t listType) const {
    // Follows the same rule as SmallBufferAddress, with 0 for an unknown list type.
    const HwlMemHolder* holder = listType < kUploadAreas ? descriptorBuffers_[listType].get() : nullptr;
    return holder ? holder->Memory().GetGpuAddress() : 0;
}

void HwlInternalPipelineSet::AttachDmaEngine(UniquePtr<DmaCopyEngine> engine) {
    // Ownership passes to the set, whose destructor releases the engine last. An engine attached
    // earlier is destroyed by the assignment.
    dmaEngine_ = std::move(engine);
}

uint32_t HwlInternalPipelineSet::VariantOf(uint32_t operation, uint32_t formatIndex, uint32_t numberType) const {
    constexpr uint32_t kVariantSwitches = export_switch::kWritesAlpha;
    if (operation < kTargetOperations) {
        // Targets with the same export format share a variant, and so one pipeline. The clamp
        // keeps the index inside the operation's own slots; without it a large export format would
        // reach into those of the next operation.
        return std::min(device_.GetExportFormat(formatIndex, numberType, kVariantSwitches), kVariants - 1);
    }
    // The other operations have a variant of their own for each row whose depth is 32 bits wide.
    switch (formatIndex) {
    // These numbers are not clamped, so kVariants must be at least 4. Formats not listed share
    // variant 0.
    case kHwlFormatR32: return 1;
    case kHwlFormatD32S8: return 2;
    case kHwlFormatD32S8X24: return 3;
    default: return 0;
    }
}

HwlGfxPso* HwlInternalPipelineSet::GetGfxPipeline(uint32_t operation, uint32_t formatIndex, uint32_t numberType) {
    // Comes first because the operation indexes both the slot array and the pipeline table.
    if (operation >= kInternalGfxOperations) {
        return nullptr;
    }
    // Held while the pipeline is made as well, so two threads that ask for the same variant cannot
    // both make it. Requests for other variants wait meanwhile.
    LockGuard guard(lock_);
    // The variants of an operation lie side by side: operation 3 with variant 2 is slot 3 *
    // kVariants + 2.
    UniquePtr<HwlGfxPso>& slot = gfxPipelines_[operation * kVariants + VariantOf(operation, formatIndex, numberType)];
    if (slot) {
        return slot.get();
    }
    // A failure stores null, which looks like an empty slot, so the next request tries again.
    slot = MakeGfxPipeline(operation, formatIndex, numberType);
    return slot.get();
}

UniquePtr<HwlGfxPso> HwlInternalPipelineSet::MakeGfxPipeline(uint32_t operation, uint32_t formatIndex,
                                                             uint32_t numberType) const {
    // The vertex and pixel stages share one layout, as in CompileGfxPipeline, so a loaded pipeline
    // gets the same layouts as a compiled one.
    const HwlDescriptorLayout* layout = Layout(kInternalGfxPipelineTable[operation].rangeLayout);
    // In the blob's stage order VS, HS, DS, GS, PS.
    const std::array<const HwlDescriptorLayout*, kGfxStageCount> layouts = {layout, nullptr, nullptr, nullptr, layout};
    // The key takes the format and number type themselves, not the variant. Formats that share a
    // slot in memory therefore have separate cache entries.
    const BuiltinPipelineKey key =
        BuiltinPipelineKey::For(device_, BuiltinPipelineKey::Graphics, operation, formatIndex, numberType);
    return CachedPipeline<HwlGfxPso>(
        key,
        [&](ElfContainer& blob, HwlStatus* status) {
            return HwlGfxPso::CreateFromBlob(device_, blob, layouts, status);
        },
        [&] { return CompileGfxPipeline(operation, formatIndex, numberType); });
}

UniquePtr<HwlGfxPso> HwlInternalPipelineSet::CompileGfxPipeline(uint32_t operation, uint32_t formatIndex,
                                                                uint32_t numberType) const {
    const InternalGfxRow& row = kInternalGfxPipelineTable[operation];
    IlHolder vertex;
    IlHolder pixel;
    if (Failed(TranslateProgram(row.vertexProgram, vertex))) {
        return nullptr;
    }
    // kCount means that the row has no pixel program. The null pixel shader is translated in its
    // place, because the description below takes IL for both stages.
    if (row.pixelProgram == InternalProgram::kCount) {
        const TranslationOptions options;
        pixel.succeeded = TranslateDxbcToIl(kNullPixelShader.tokens, options, pixel.program) == TranslateStatus::Ok;
    } else {
        (void)TranslateProgram(row.pixelProgram, pixel);
    }
    // Both branches above set this flag, so one test covers them.
    if (!pixel.succeeded) {
        return nullptr;
    }

    // The description points at the local vertex, pixel and blend objects, so these must stay
    // alive until CreateGfxPso has returned.
    HwlGfxPipelineDesc desc;
    desc.il[ToUnderlying(GfxStage::Vertex)] = &vertex;
    desc.il[ToUnderlying(GfxStage::Pixel)] = &pixel;
    desc.layouts[ToUnderlying(GfxStage::Vertex)] = Layout(row.rangeLayout);
    desc.layouts[ToUnderlying(GfxStage::Pixel)] = Layout(row.rangeLayout);
    BlendStateBlock blend{};
    desc.renderTargetCount = row.targets;
    // The targets share one format and write mask, and their codes are gathered into common words
    // by OR. Operations 0 to 2 have two targets, so the loop runs twice for them.
    for (uint32_t target = 0; target < row.targets; ++target) {
        blend.targets[target].writeMask = row.writeMask;
        desc.renderTargetFormats[target] = {formatIndex, numberType};
        desc.renderTargetFormatCodes |= AtTargetFormatCode(formatIndex, target);
        desc.renderTargetNumberCodes |= packets::AtTargetNibble(numberType, target);
    }
    constexpr uint32_t kFirstDepthOperation = 21;
    // From here on the same two arguments describe the depth surface. Operations 0 to 20 leave
    // depthFormat at its initial value.
    if (operation >= kFirstDepthOperation) {
        desc.depthFormat = {formatIndex, numberType};
    }
    desc.blend = &blend;
    desc.internalOpMode = row.kind;
    desc.sampleCount = row.samples;
    // One bit for each sample: 8 samples give (1 << 8) - 1 = 0xFF, and a single one gives 1. The
    // count must stay below 32, where the shift would be undefined.
    desc.sampleMask = (1u << row.samples) - 1;
    // With culling off, the winding of the drawn triangles does not matter.
    desc.rasterizer = {.fillMode = ddi::kFillSolid, .cullMode = ddi::kCullNone};
    if (row.samples > 1) {
        desc.rasterizer.flags |= RasterizerStateBlock::MultisampleRaster;
    }
    desc.topologyClass = kTriangleTopology;

    // The depth and stencil clears replace both, or one of them, everywhere they draw.
    constexpr uint32_t kAlways = 8;
    constexpr uint32_t kNever = 1;
    constexpr uint32_t kReplace = 3;
    constexpr uint32_t kKeep = 1;
    // The base state, which operations 0 to 24 keep: it sets no enable for depth or stencil, and
    // its stencil operations keep the stored value.
    ddi::DepthStencilDesc depthStencil{.depthWriteMask = 1, .depthFunc = kNever};
    depthStencil.front = depthStencil.back = {kKeep, kKeep, kKeep, kNever};
    // Operations 25-36: four sample counts each of the clears of both planes, of depth alone and of stencil alone.
    constexpr uint32_t kFirstPlaneClear = 25;
    constexpr uint32_t kFirstDepthOnlyClear = 29;
    constexpr uint32_t kFirstStencilOnlyClear = 33;
    if (operation >= kFirstPlaneClear) {
        // Operations 29 to 32 give true. Operation 27 lies below that range and clears both
        // planes, while 35 lies above it and belongs to the stencil group.
        const bool depthOnly = operation >= kFirstDepthOnlyClear && operation < kFirstStencilOnlyClear;
        // Assigning the whole record drops the base state, including its function that never
        // passes. With kAlways the old depth cannot reject the draw.
        depthStencil = {.depthEnable = 1,
                        .depthWriteMask = 1,
                        .depthFunc = kAlways,
                        .stencilEnable = depthOnly ? 0u : 1u,
                        .stencilReadMask = packets::kStencilAllBits,
                        .stencilWriteMask = packets::kStencilAllBits};
        depthStencil.front = depthStencil.back = {kReplace, kReplace, kReplace, kAlways};
        if (operation >= kFirstStencilOnlyClear) {
            depthStencil.depthEnable = 0;
            depthStencil.stencilReadMask = depthStencil.stencilWriteMask = 0;
        }
    }
    // Done last, because the branches above may still replace the record.
    FillDepthStencilBlock(depthStencil, desc.depthStencil);
    return device_.CreateGfxPso(desc);
}

}  // namespace yub
