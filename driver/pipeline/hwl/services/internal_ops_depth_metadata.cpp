// The depth metadata of a surface: its clears, which write the clear values into their slots and the clear word into
// every block, and its expansions, which draw over each level with the depth view set to take the blocks' values into
// the surface. The block words are those of driver/memory/address/depth_metadata.h.

#include <algorithm>

#include "driver/memory/address/depth_metadata.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/dma_copy_engine.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/services/resource_surface.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/hwl/surface_meta.h"
#include "driver/pipeline/hwl/target_views.h"
#include "platform/ddi/geometry.h"

namespace yub {
namespace {

// Compute rows of the fills.
constexpr uint32_t kFillMasked32Row = 5;
constexpr uint32_t kWordFormat = 16;
constexpr uint32_t kRenderTargetSlots = 8;
// The depth expansions for 1, 2, 4 and 8 samples.
constexpr uint32_t kDepthExpandOps[] = {21, 22, 23, 24};
// Room for the clear-value packets of one subresource: the write of both values and the load into the registers.
constexpr uint32_t kClearPacketDwords = 16;

const HwlSurfaceMeta* MetaOf(const HwlSurface& surface) {
    const HwlSurfaceObject* object = HwlResourceSurface::ObjectOf(&surface);
    return object ? object->meta : nullptr;
}

}  // namespace

void HwlGpuInternalOps::FillMetadataWords(uint64_t address, uint64_t bytes, uint32_t value, uint32_t mask,
                                          HwlCmdList& list) {
    const uint64_t words = bytes / 4;
    if (words == 0 || mask == 0) {
        return;
    }
    if (mask == depth_meta::kWholeWordClearBits) {
        FillBuffer(address, words, 4, {value, 0, 0, 0}, list);
        return;
    }
    std::array<uint32_t, 16> descriptors{};
    MakeBufferView(address, words * 4, kWordFormat, std::span(descriptors).first(set_->DispatchDescriptorDwords()));
    const auto count = static_cast<uint32_t>(words);
    const std::array<uint32_t, 3> groups = GroupsFor(kFillMasked32Row, count, 1, 1);
    const uint32_t rowThreads = groups[0] * kInternalComputePipelineTable[kFillMasked32Row].groupSize[0];
    const std::array<uint32_t, 4> constants = {value & mask, ~mask, count, rowThreads};
    WriteDispatch(kFillMasked32Row, descriptors, 1, false, constants, groups, list);
}

void HwlGpuInternalOps::ClearDepthMetadata(const HwlDescribedView& view, uint32_t flags, float depth, uint8_t stencil,
                                           HwlCmdList& list) {
    const HwlSurface& surface = *view.surface;
    const HwlSurfaceMeta* meta = MetaOf(surface);
    const HwlMetaPart* part = meta ? meta->DepthPart() : nullptr;
    if (!part) {
        return;
    }
    const float value = std::clamp(depth, 0.0f, 1.0f);
    // The slices of a level share its metadata and its clear value.
    const uint32_t index = view.mip;
    uint32_t packets[kClearPacketDwords];
    const HwlDepthClearWords words = part->WriteDepthClear(*meta, nullptr, packets, value, stencil, index, flags & 3);
    if (words.dwords != 0) {
        if (uint32_t* out = list.Reserve(list.CurrentStream(), words.dwords)) {
            std::copy_n(packets, words.dwords, out);
        }
    }
    FillMetadataWords(part->Record(index).address, part->RecordBytes(index), words.clearWord, words.clearMask, list);
}

void HwlGpuInternalOps::FillDepthMetadata(const HwlSurface& surface, uint32_t subresource, bool copyEngine,
                                          HwlCmdList& list) {
    const HwlSurfaceMeta* meta = MetaOf(surface);
    const HwlMetaPart* part = meta ? meta->DepthPart() : nullptr;
    if (!part) {
        return;
    }
    // The slices of a level share its metadata.
    const uint32_t mips = std::max(surface.mipCount, 1u);
    const uint32_t first = subresource == kWholeSurfaceMetadata ? 0 : subresource % mips;
    const uint32_t end = subresource == kWholeSurfaceMetadata ? part->SubresourceCount() : first + 1;
    for (uint32_t index = first; index < end && index < part->SubresourceCount(); ++index) {
        const uint64_t address = part->Record(index).address;
        const uint64_t bytes = part->RecordBytes(index);
        if (!copyEngine) {
            FillMetadataWords(address, bytes, part->ClearCode(), depth_meta::kWholeWordClearBits, list);
            continue;
        }
        if (!engine_ || bytes < 4) {
            continue;
        }
        const auto words = static_cast<uint32_t>(bytes / 4);
        const DmaSubresource target = {.address = address, .pitch = words, .height = 1};
        const DmaResource resource = {.bytesPerElement = 4, .subresources = std::span(&target, 1)};
        const DmaBox box = {0, 0, words, 1};
        engine_->Copy(list, {.kind = DmaCopyRequest::Fill,
                             .destination = &resource,
                             .regionCount = 1,
                             .secondRegions = &box,
                             .fillValue = part->ClearCode()});
    }
}

// Each level is drawn over once with its depth view set to expand; the draw writes nothing else. Both planes are
// expanded together, whatever the aspects ask, as one block word holds both.
void HwlGpuInternalOps::ExpandDepth(const HwlSurface& surface, uint32_t first, uint32_t last, uint32_t,
                                    HwlListRecorder& recorder) {
    if (!surface.Has(HwlSurface::MetadataDepth) || recorder.ListType() == HwlListType::Copy) {
        return;
    }
    HwlCmdList& list = HwlCmdListRecorder::ListOf(recorder);
    HwlGpuDevice& device = set_->Device();
    const HwlDepthAsColor format = DepthAsColor(surface.dataFormat);
    const uint32_t operation = kDepthExpandOps[SampleIndex(surface.sampleCount)];
    const uint32_t mips = std::max(surface.mipCount, 1u);
    device.BindRenderTargets({}, 0, kRenderTargetSlots, list);
    for (uint32_t index = first; index <= last && index < surface.SubresourceCount(); ++index) {
        const uint32_t mip = index % mips;
        const uint32_t slice = index / mips;
        const HwlTargetView target = {.resource = HwlResourceSurface::ObjectOf(&surface),
                                      .formatIndex = surface.dataFormat,
                                      .numberType = format.numberType,
                                      .firstLevel = mip,
                                      .firstSlice = slice,
                                      .sliceCount = 1,
                                      .flags = HwlTargetView::ClearDepth,
                                      .surface = &surface};
        HwlDepthStencilImage image;
        device.PackDepthStencilView(target, image);
        device.BindDepthStencil(&image, list);
        const ddi::Rect level = {0, 0, static_cast<int32_t>(std::max(surface.width >> mip, 1u)),
                                 static_cast<int32_t>(std::max(surface.height >> mip, 1u))};
        WriteDraw(operation, level, level, {}, {}, surface.dataFormat, format.numberType, list);
    }
    // The depth view goes back to its ordinary form with the next binding; until then nothing draws onto it.
    device.BindDepthStencil(nullptr, list);
    set_->Device().Barriers()->EmitFlush(list, FlushCompute);
}

}  // namespace yub
