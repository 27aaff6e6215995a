// The draw writer of the internal operations and the operations that draw: clears of targets with metadata or
// several samples, clears of depth and stencil, and resolves of multisampled surfaces. Each draw covers its
// viewport with one rectangle and keeps to the scissor of the operation's rectangle.

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/memory/address/metadata_codes.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/services/resource_surface.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/hwl/surface_meta.h"
#include "driver/pipeline/hwl/target_views.h"
#include "platform/ddi/geometry.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {
namespace {

constexpr uint32_t kRenderTargetSlots = 8;

// The operations of the graphics table: resolves between two bound targets, and resolves that read the source
// through an image view; each for 2, 4 and 8 samples.
constexpr uint32_t kResolveBetweenTargets = 0;
constexpr uint32_t kResolveToTarget = 3;
// The expansions of colour metadata, each for 1, 2, 4 and 8 samples: of the colour mask, of the compression
// metadata, and of the fragment masks (which single-sampled surfaces lack).
constexpr uint32_t kExpandOps[3][4] = {{6, 7, 8, 9}, {13, 14, 15, 16}, {12, 10, 11, 12}};
// The kind word of a surface whose first level is linear.
constexpr uint32_t kLinearKindWord = 2;
constexpr uint32_t kColorClear = 17;
// Depth and stencil, depth alone, stencil alone; each for 1, 2, 4 and 8 samples.
constexpr uint32_t kDepthClearOps[3][4] = {{25, 26, 27, 28}, {29, 30, 31, 32}, {33, 34, 35, 36}};

// The stencil reference, its read and write masks and the bit that makes the register take them, for both faces.
constexpr uint32_t kStencilReferenceRegister = packets::kFrontStencilWord - packets::kContextRegBase;
constexpr uint32_t kStencilMasks = 0xFFu << 8 | 0xFFu << 16 | 1u << 24;

ddi::Rect LevelRect(const HwlSurface& surface, uint32_t mip) {
    return {0, 0, static_cast<int32_t>(std::max(surface.width >> mip, 1u)),
            static_cast<int32_t>(std::max(surface.height >> mip, 1u))};
}

// Calls `draw` with each rectangle of an operation clipped to the level, or with the level without any; empty ones
// drop out.
template <typename Draw>
void ForEachClipped(std::span<const ddi::Rect> rectangles, const ddi::Rect& level, Draw&& draw) {
    if (rectangles.empty()) {
        draw(level);
        return;
    }
    for (const ddi::Rect& area : rectangles) {
        const ddi::Rect clipped = {std::clamp(area.left, 0, level.right), std::clamp(area.top, 0, level.bottom),
                                   std::clamp(area.right, 0, level.right), std::clamp(area.bottom, 0, level.bottom)};
        if (clipped.right > clipped.left && clipped.bottom > clipped.top) {
            draw(clipped);
        }
    }
}

// Integer targets take the colour as integers, the others as floats.
uint32_t ColorWord(float value, uint32_t numberType) {
    constexpr uint32_t kSignedIntegerNumberType = 4;
    switch (numberType) {
    case HwlGpuInternalOps::kRawNumberType: return static_cast<uint32_t>(std::clamp(value, 0.0f, 4294967040.0f));
    case kSignedIntegerNumberType:
        return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(value, -2147483648.0f, 2147483520.0f)));
    default: return std::bit_cast<uint32_t>(value);
    }
}

// The kind word of the surface's metadata, or what it would be: 1 when the first level is tiled, else 2.
uint32_t KindWordOf(const HwlSurface& surface) {
    const HwlSurfaceObject* object = HwlResourceSurface::ObjectOf(&surface);
    if (!object) {
        return kLinearKindWord;
    }
    if (object->meta && object->meta->KindWord() != 0) {
        return object->meta->KindWord();
    }
    return !object->levels.empty() && object->levels[0].tileMode > 1 ? 1 : kLinearKindWord;
}

// One mip and slice of `surface` as a colour target.
HwlRenderTargetImage TargetImage(const HwlGpuDevice& device, const HwlSurface& surface, uint32_t format,
                                 uint32_t numberType, uint32_t mip, uint32_t slice) {
    const HwlTargetView view = {.resource = HwlResourceSurface::ObjectOf(&surface),
                                .formatIndex = format,
                                .numberType = numberType,
                                .firstLevel = mip,
                                .firstSlice = slice,
                                .sliceCount = 1,
                                .surface = &surface};
    HwlRenderTargetImage image;
    device.PackRenderTargetView(view, image);
    return image;
}

// Binds `targets` from slot 0 and unbinds the other colour slots and the depth target.
void BindOnlyTargets(const HwlGpuDevice& device, std::span<const HwlRenderTargetImage* const> targets,
                     HwlCmdList& list) {
    const auto count = static_cast<uint32_t>(targets.size());
    device.BindRenderTargets(targets, 0, count, list);
    device.BindRenderTargets({}, count, kRenderTargetSlots - count, list);
    device.BindDepthStencil(nullptr, list);
}

}  // namespace

bool HwlGpuInternalOps::WriteDraw(uint32_t operation, const ddi::Rect& viewport, const ddi::Rect& scissor,
                                  std::span<const uint32_t> constants, std::span<const uint32_t> descriptors,
                                  uint32_t formatIndex, uint32_t numberType, HwlCmdList& list) {
    HwlGpuDevice& device = set_->Device();
    const HwlViewport area = {static_cast<float>(viewport.left),
                              static_cast<float>(viewport.top),
                              static_cast<float>(viewport.right - viewport.left),
                              static_cast<float>(viewport.bottom - viewport.top),
                              0.0f,
                              1.0f};
    device.SetViewports(std::span(&area, 1), 0, list);
    const HwlRect clip = {scissor.left, scissor.top, scissor.right, scissor.bottom};
    device.SetScissorRects(std::span(&clip, 1), 0, list);

    HwlGfxPso* pipeline =
        operation < kInternalGfxOperations ? set_->GetGfxPipeline(operation, formatIndex, numberType) : nullptr;
    if (!pipeline) {
        return false;
    }
    const InternalGfxRow& row = kInternalGfxPipelineTable[operation];
    const uint32_t listType = list.ListType();
    const uint64_t table = set_->DescriptorBufferAddress(listType);
    const auto constantDwords = static_cast<uint32_t>(constants.size());
    const auto descriptorDwords = static_cast<uint32_t>(descriptors.size());
    const uint32_t need = (constantDwords ? constantDwords + 4 : 0) + (descriptorDwords ? descriptorDwords + 4 : 0);
    if (need) {
        uint32_t* out = list.Reserve(list.CurrentStream(), need);
        if (!out) {
            return false;
        }
        if (constantDwords) {
            out += hwlpackets::BuildWriteData(out, set_->SmallBufferAddress(listType), constants, 0,
                                              hwlpackets::kWriteToMemory);
        }
        if (descriptorDwords) {
            hwlpackets::BuildWriteData(out, table + set_->ConstantAreaOffset(), descriptors, 0,
                                       hwlpackets::kWriteToMemory);
        }
    }

    list.SetPipeline(*pipeline);
    // Both stages see the constants through the descriptor of the small buffer and the draw's views in the
    // constant area; the other tables point at the descriptor buffer, whose descriptors the programs do not read.
    const HwlDescriptorLayout& layout = *set_->Layout(row.rangeLayout);
    for (const GfxStage stage : {GfxStage::Vertex, GfxStage::Pixel}) {
        const uint32_t base = pipeline->GetUserDataBase(stage);
        auto point = [&](uint32_t parameter, uint64_t address) {
            const LayoutSlot& slot = layout.Slots()[parameter];
            const uint32_t values[] = {Low32(address), High32(address)};
            list.SetGraphicsRootValue(ToUnderlying(stage), base,
                                      {.userDataOffset = slot.userDataOffset, .spillOffset = slot.spillOffset}, values);
        };
        point(0, table);
        point(1, table + set_->BufferDescriptorOffset());
        point(2, table + set_->ConstantAreaOffset());
        point(3, table + set_->ConstantAreaOffset());
    }
    // One rectangle, given by three of its corners: top left, top right, bottom left.
    constexpr uint32_t kRectangleCorners = 3;
    list.SetPrimitiveState(*pipeline, ToUnderlying(packets::PrimitiveType::RectangleList), 0);
    list.DrawInternal(kRectangleCorners, false);
    return true;
}

void HwlGpuInternalOps::BindColorTarget(const HwlSurface& surface, uint32_t format, uint32_t numberType, uint32_t mip,
                                        uint32_t slice, HwlCmdList& list) {
    const HwlGpuDevice& device = set_->Device();
    const HwlRenderTargetImage image = TargetImage(device, surface, format, numberType, mip, slice);
    const HwlRenderTargetImage* bound = &image;
    BindOnlyTargets(device, std::span(&bound, 1), list);
}

void HwlGpuInternalOps::ClearColorByDraw(const HwlDescribedView& view, const std::array<float, 4>& color,
                                         std::span<const ddi::Rect> rectangles, HwlCmdList& list) {
    const HwlSurface& surface = *view.surface;
    const ddi::Rect level = LevelRect(surface, view.mip);
    const uint32_t operation = kColorClear + SampleIndex(surface.sampleCount);
    const std::array<uint32_t, 4> constants = {
        ColorWord(color[0], view.numberCode), ColorWord(color[1], view.numberCode),
        ColorWord(color[2], view.numberCode), ColorWord(color[3], view.numberCode)};
    const uint32_t slices = surface.depth > 1 ? 1 : view.sliceCount;
    for (uint32_t slice = view.firstSlice; slice < view.firstSlice + slices; ++slice) {
        BindColorTarget(surface, view.formatCode, view.numberCode, view.mip, slice, list);
        ForEachClipped(rectangles, level, [&](const ddi::Rect& area) {
            WriteDraw(operation, level, area, constants, {}, view.formatCode, view.numberCode, list);
        });
    }
}

void HwlGpuInternalOps::ClearDepthByDraw(const HwlDescribedView& view, uint32_t flags, float depth, uint8_t stencil,
                                         std::span<const ddi::Rect> rectangles, HwlCmdList& list) {
    const HwlSurface& surface = *view.surface;
    const uint32_t planes = flags & 3;
    if (planes == 0) {
        return;
    }
    const uint32_t kind = planes == 3 ? 0 : planes == 1 ? 1 : 2;
    const uint32_t operation = kDepthClearOps[kind][SampleIndex(surface.sampleCount)];
    const ddi::Rect level = LevelRect(surface, view.mip);
    HwlGpuDevice& device = set_->Device();
    if (planes & 2) {
        const uint32_t word = stencil | kStencilMasks;
        // The front and back faces' words.
        const uint32_t words[] = {word, word};
        if (uint32_t* out = list.Reserve(HwlStream::Draw, packets::RegisterRunDwords(std::size(words)))) {
            packets::PacketWriter(out).PutRegisters(packets::Opcode::SetContextReg, kStencilReferenceRegister, words);
        }
    }
    const std::array<uint32_t, 4> constants = {std::bit_cast<uint32_t>(std::clamp(depth, 0.0f, 1.0f)), 0, 0, 0};
    const uint32_t slices = view.sliceCount;
    device.BindRenderTargets({}, 0, kRenderTargetSlots, list);
    for (uint32_t slice = view.firstSlice; slice < view.firstSlice + slices; ++slice) {
        const HwlTargetView target = {.resource = HwlResourceSurface::ObjectOf(&surface),
                                      .formatIndex = view.formatCode,
                                      .numberType = view.numberCode,
                                      .firstLevel = view.mip,
                                      .firstSlice = slice,
                                      .sliceCount = 1,
                                      .surface = &surface};
        HwlDepthStencilImage image;
        device.PackDepthStencilView(target, image);
        device.BindDepthStencil(&image, list);
        ForEachClipped(rectangles, level, [&](const ddi::Rect& area) {
            WriteDraw(operation, level, area, constants, {}, view.formatCode, view.numberCode, list);
        });
    }
}

// The value goes into the clear slot of the level, which binding the surface as a target loads into the target's
// clear words; then every block of the level's colour mask says cleared, and the compression metadata take the
// value's clear code.
void HwlGpuInternalOps::ClearColorMetadata(const HwlDescribedView& view, const std::array<float, 4>& color,
                                           HwlCmdList& list) {
    const HwlSurface& surface = *view.surface;
    const HwlSurfaceObject* object = HwlResourceSurface::ObjectOf(&surface);
    const HwlSurfaceMeta* meta = object ? object->meta : nullptr;
    if (!meta) {
        return;
    }
    const std::array<float, 4> ordered = SwizzleClearColor(view.formatCode, color);
    const std::array<uint32_t, 4> packed = ConvertClearValue(view, ordered);
    std::array<uint8_t, 8> value{};
    std::memcpy(value.data(), packed.data(), value.size());
    const auto* mask = static_cast<const HwlMetaPart*>(surface.metadata[HwlSurface::MetadataColorMask]);
    const auto* compression = static_cast<const HwlMetaPart*>(surface.metadata[HwlSurface::MetadataCompression]);
    const HwlMetaPart* slotOwner = compression ? compression : mask;
    if (!slotOwner) {
        return;
    }
    std::array<uint32_t, 8> packet{};
    const uint32_t dwords = slotOwner->WriteClearValue(*meta, {}, packet, value, view.mip);
    if (uint32_t* out = list.Reserve(HwlStream::Draw, dwords)) {
        std::copy_n(packet.begin(), dwords, out);
    }
    if (mask) {
        FillMetadataRange(mask->Record(view.mip).address, mask->RecordBytes(view.mip),
                          {colormeta::kClearedFill, colormeta::kClearedFill}, false, list);
    }
    if (compression) {
        bool unclearable = false;
        const uint32_t code = compression->GetClearCode(*meta, ordered, unclearable);
        FillMetadataRange(compression->Record(view.mip).address, compression->RecordBytes(view.mip), {code, code},
                          false, list);
    }
}

void HwlGpuInternalOps::ExpandSurface(uint32_t pass, const HwlSurface& surface, uint32_t first, uint32_t last,
                                      HwlListRecorder& recorder) {
    if (pass > ToUnderlying(HwlExpandPass::Fragments) || recorder.ListType() == HwlListType::Copy) {
        return;
    }
    const auto* mask = static_cast<const HwlMetaPart*>(surface.metadata[HwlSurface::MetadataColorMask]);
    const auto* compression = static_cast<const HwlMetaPart*>(surface.metadata[HwlSurface::MetadataCompression]);
    if (!mask && !compression) {
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    const uint32_t operation = kExpandOps[pass][SampleIndex(surface.sampleCount)];
    const uint32_t mips = std::max(surface.mipCount, 1u);
    for (uint32_t index = first; index <= last && index < surface.SubresourceCount(); ++index) {
        const uint32_t mip = index % mips;
        if (compression && !(compression->Record(index).flags & HwlMetaPartRecord::kCompressed)) {
            continue;
        }
        BindColorTarget(surface, surface.dataFormat, kRawNumberType, mip, index / mips, list);
        const ddi::Rect level = LevelRect(surface, mip);
        WriteDraw(operation, level, level, {}, {}, surface.dataFormat, kRawNumberType, list);
    }
}

// After the expansion draw has given every sample the colour of its fragment, the fragment masks of the slices go
// back to the identity map, every pixel's the same, so that a fill of the slices' share of the masks serves.
void HwlGpuInternalOps::ExpandFragments(const HwlSurface& surface, uint32_t first, uint32_t last,
                                        HwlListRecorder& recorder) {
    const auto* masks = static_cast<const HwlMetaPart*>(surface.metadata[HwlSurface::MetadataFragments]);
    if (!masks || recorder.ListType() == HwlListType::Copy) {
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    const std::array<uint32_t, 2> identity = FillPatternOf(surface, *masks);
    const uint32_t mips = std::max(surface.mipCount, 1u);
    const uint32_t slices = std::max(surface.arraySize, 1u);
    for (uint32_t index = first; index <= last && index < surface.SubresourceCount(); ++index) {
        const uint32_t mip = index % mips;
        const uint64_t perSlice = masks->RecordBytes(mip) / slices;
        FillMetadataRange(masks->Record(mip).address + perSlice * (index / mips), perSlice, identity, false, list);
    }
}

// The destination is drawn over with the mean of the source's samples of each pixel: a linear destination by a pixel
// program that reads the source through an image view, a tiled one by the resolve mode of the colour targets, with the
// source bound as the first target and the destination as the second.
void HwlGpuInternalOps::ResolveColor(const CopyLocation& source, const CopyLocation& destination,
                                     HwlListRecorder& recorder) {
    if (!source.surface || !destination.surface || recorder.ListType() == HwlListType::Copy) {
        return;
    }
    const HwlSurface& from = *source.surface;
    const HwlSurface& to = *destination.surface;
    const uint32_t samples = from.sampleCount;
    if (samples != 2 && samples != 4 && samples != 8) {
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    const uint32_t format = destination.dataFormat != 0 ? destination.dataFormat : to.dataFormat;
    const uint32_t numberType = destination.numberType;
    const ddi::Rect level = LevelRect(to, destination.mip);
    const ddi::Rect area = {0, 0, std::min(level.right, static_cast<int32_t>(from.width)),
                            std::min(level.bottom, static_cast<int32_t>(from.height))};
    if (KindWordOf(to) != kLinearKindWord) {
        const uint32_t sourceFormat = source.dataFormat != 0 ? source.dataFormat : from.dataFormat;
        const HwlGpuDevice& device = set_->Device();
        const HwlRenderTargetImage images[] = {
            TargetImage(device, from, sourceFormat, numberType, 0, source.slice),
            TargetImage(device, to, format, numberType, destination.mip, destination.slice)};
        const HwlRenderTargetImage* bound[] = {&images[0], &images[1]};
        BindOnlyTargets(device, bound, list);
        WriteDraw(kResolveBetweenTargets + SampleIndex(samples) - 1, level, area, {}, {}, format, numberType, list);
        return;
    }
    const HwlImageView image = {.resource = HwlResourceSurface::ObjectOf(&from),
                                .formatIndex = source.dataFormat != 0 ? source.dataFormat : from.dataFormat,
                                .numberType = numberType,
                                .mostDetailedMip = 0,
                                .mipCount = 1,
                                .firstArraySlice = source.slice,
                                .arraySize = 1,
                                .flags = HwlImageView::TwoDimensional | HwlImageView::Multisampled};
    sc::ImageDescriptor descriptor;
    set_->Device().PackImageDescriptor(image, descriptor);
    BindColorTarget(to, format, numberType, destination.mip, destination.slice, list);
    WriteDraw(kResolveToTarget + SampleIndex(samples) - 1, level, area, {}, descriptor.words, format, numberType, list);
}

void HwlGpuInternalOps::ClearColor(uint32_t path, const HwlDescribedView& view, const std::array<float, 4>& color,
                                   std::span<const ddi::Rect> rectangles, HwlListRecorder& recorder) {
    if (!view.surface) {
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    switch (path) {
    case kComputeClear: {
        const std::array<float, 4> ordered = SwizzleClearColor(view.formatCode, color);
        const HwlOpView target = ImageOfView(view);
        ClearImage(target, ConvertClearValue(view, ordered), rectangles, list);
        return;
    }
    case kMetadataClear: ClearColorMetadata(view, color, list); return;
    case kDrawClear: ClearColorByDraw(view, color, rectangles, list); return;
    default: return;
    }
}

void HwlGpuInternalOps::ClearDepthStencil(uint32_t path, const HwlDescribedView& view, uint32_t flags, float depth,
                                          uint8_t stencil, std::span<const ddi::Rect> rectangles,
                                          HwlListRecorder& recorder) {
    if (!view.surface) {
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    switch (path) {
    case kComputeClear: ClearDepthByCompute(view, flags, depth, stencil, rectangles, list); return;
    case kMetadataClear: ClearDepthMetadata(view, flags, depth, stencil, list); return;
    case kDrawClear:
    case kDrawMetadataClear: ClearDepthByDraw(view, flags, depth, stencil, rectangles, list); return;
    default: return;
    }
}

}  // namespace yub
