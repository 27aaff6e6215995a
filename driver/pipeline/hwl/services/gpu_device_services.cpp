#include "driver/pipeline/hwl/services/gpu_device_services.h"

#include <algorithm>
#include <cstring>

#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/command_signature.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/services/hwl_services.h"
#include "driver/pipeline/hwl/services/resource_surface.h"
#include "driver/pipeline/hwl/services/submit_queue_submitter.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {
namespace {

template <typename Descriptor>
void Store(const Descriptor& descriptor, void* out) {
    std::memcpy(out, descriptor.words.data(), sizeof descriptor.words);
}

template <typename Descriptor>
HwlShortDescriptor Short(const Descriptor& descriptor) {
    HwlShortDescriptor out{};
    std::copy(descriptor.words.begin(), descriptor.words.end(), out.begin());
    return out;
}

// The view record's flags that a buffer view keeps: raw, and structured or unordered.
constexpr uint32_t kBufferViewFlags = HwlBufferView::Raw | HwlBufferView::Structured;
static_assert(uint32_t{HwlBufferView::Structured} == uint32_t{HwlViewRecord::UnorderedOrStructured});

}  // namespace

uint32_t HwlQueryHandlerWriter::ElementSize() const {
    return handler_.ResultSize();
}

void HwlQueryHandlerWriter::Begin(HwlListRecorder& list, uint64_t address) {
    handler_.Begin(HwlCmdListRecorder::ListOf(list), Low32(address), High32(address));
}

void HwlQueryHandlerWriter::End(HwlListRecorder& list, uint64_t address) {
    handler_.End(HwlCmdListRecorder::ListOf(list), Low32(address), High32(address));
}

bool HwlQueryHandlerWriter::ResolveNeedsShader(uint32_t count) const {
    return handler_.NeedsResolvePass(count);
}

void HwlQueryHandlerWriter::Resolve(HwlListRecorder& list, uint64_t source, uint32_t count, uint64_t destination,
                                    HwlInternalOps& ops) {
    handler_.Resolve(HwlCmdListRecorder::ListOf(list), source, count, destination, ops);
}

HwlGpuDeviceServices::HwlGpuDeviceServices(HwlDeviceServices& owner, HwlGpuDevice& device)
    : owner_(owner), device_(device) {}

HwlGpuDeviceServices::~HwlGpuDeviceServices() {
    for (HwlQueryHandlerWriter* writer : queries_) {
        Delete(writer);
    }
}

HwlListRecorder* HwlGpuDeviceServices::CreateCmdList(const HwlRecorderDesc& desc) {
    return HwlCmdListRecorder::Create(device_, desc);
}

HwlCommandSignature* HwlGpuDeviceServices::CreateCommandSignature(const HwlCommandSignatureDesc& desc) {
    return HwlCommandSignature::Create(device_, desc);
}

HwlQueueSubmitter* HwlGpuDeviceServices::CreateSubmitQueue(const HwlSubmitterDesc& desc) {
    const HwlSubmitQueueRequest request = {
        .context = &owner_.Context(), .kind = desc.engine, .gpuIndex = desc.gpu, .alternativeHandle = desc.priority};
    return New<HwlSubmitQueueSubmitter>(device_, request).release();
}

uint32_t HwlGpuDeviceServices::GetDescriptorSize(HwlDescriptorKind kind) {
    return device_.GetDescriptorSize(ToUnderlying(kind));
}

// The view record's flags that an image view keeps: its dimension, multisampling, unordered access and swizzle.
constexpr uint32_t kImageViewFlags = HwlViewRecord::OneDimensional | HwlViewRecord::TwoDimensional |
                                     HwlViewRecord::ThreeDimensional | HwlViewRecord::Cube |
                                     HwlViewRecord::Multisampled | HwlViewRecord::UnorderedOrStructured |
                                     HwlViewRecord::ExplicitSwizzle;
static_assert(uint32_t{HwlViewRecord::ExplicitSwizzle} == uint32_t{HwlImageView::RecordSelects} &&
              uint32_t{HwlViewRecord::UnorderedOrStructured} == uint32_t{HwlImageView::UnorderedAccess} &&
              uint32_t{HwlViewRecord::Cube} == uint32_t{HwlImageView::Cube});

// A view without a resource, and one of a surface without layout, pack a null descriptor.
void HwlGpuDeviceServices::PackImageView(const HwlViewRecord* record, void* descriptor) {
    HwlImageView view;
    if (record) {
        view = {.resource = HwlResourceSurface::ObjectOf(record->surface),
                .formatIndex = record->formatCode,
                .numberType = record->numberCode,
                .mostDetailedMip = record->mostDetailedMip,
                .mipCount = record->mipCount,
                .minLodClamp = record->minLodClamp,
                .firstArraySlice = record->firstArraySlice,
                .arraySize = record->arraySize,
                .planeSelector = record->plane,
                .channelSelects = record->swizzle,
                .flags = record->flags & kImageViewFlags};
    }
    sc::ImageDescriptor packed;
    device_.PackImageDescriptor(view, packed);
    Store(packed, descriptor);
}

void HwlGpuDeviceServices::PackBufferView(const HwlViewRecord& record, void* descriptor) {
    const HwlBufferView view = {.resource = HwlResourceSurface::ObjectOf(record.surface),
                                .formatIndex = record.formatCode,
                                .numberType = record.numberCode,
                                .firstElement = record.firstElement,
                                .elementCount = record.elementCount,
                                .structureStride = record.structureStride,
                                .flags = record.flags & kBufferViewFlags};
    sc::BufferDescriptor packed;
    device_.PackBufferDescriptor(view, packed);
    Store(packed, descriptor);
}

void HwlGpuDeviceServices::PackConstantBufferView(const HwlBufferRange& range, void* descriptor) {
    sc::BufferDescriptor packed;
    device_.PackConstantBuffer(range, packed);
    Store(packed, descriptor);
}

// A colour that finds no room in the border-colour table leaves the sampler bordering with transparent black.
void HwlGpuDeviceServices::PackSampler(const HwlSamplerRecord& record, void* descriptor) {
    sc::SamplerDescriptor packed;
    device_.PackSampler(record, packed);
    Store(packed, descriptor);
}

// The root views of shader resources and unordered access are typed buffers of the given format.
void HwlGpuDeviceServices::BuildBufferDescriptor(const HwlBufferRange& range, uint32_t formatIndex, uint32_t numberType,
                                                 HwlShortDescriptor& out) {
    sc::BufferDescriptor packed;
    device_.PackTypedBuffer(&range, formatIndex, numberType, packed);
    out = Short(packed);
}

void HwlGpuDeviceServices::BuildConstantBufferDescriptor(uint64_t address, HwlShortDescriptor& out) {
    sc::BufferDescriptor packed;
    device_.PackDefaultConstantBuffer(Low32(address), High32(address), packed);
    out = Short(packed);
}

uint32_t HwlGpuDeviceServices::RenderTargetDescriptorSize() {
    return GetDescriptorSize(HwlDescriptorKind::RenderTarget);
}

uint32_t HwlGpuDeviceServices::DepthStencilDescriptorSize() {
    return GetDescriptorSize(HwlDescriptorKind::DepthStencil);
}

// A full flush of the list's stream, which leaves nothing in any cache.
void HwlGpuDeviceServices::FullFlush(HwlListRecorder& list) {
    device_.Barriers()->BarrierResource(HwlCmdListRecorder::ListOf(list), nullptr);
}

// The events are the flush flags of the barrier helper.
void HwlGpuDeviceServices::EmitCacheEvent(HwlListRecorder& list, HwlCacheEvent event) {
    device_.Barriers()->EmitFlush(HwlCmdListRecorder::ListOf(list), ToUnderlying(event));
}

void HwlGpuDeviceServices::AliasingBarrier(const HwlSurface* surface, HwlListRecorder& list) {
    device_.Barriers()->BarrierResource(HwlCmdListRecorder::ListOf(list), HwlResourceSurface::ObjectOf(surface));
}

// One barrier for each subresource, over the range of its level.
void HwlGpuDeviceServices::Transition(HwlListRecorder& list, const HwlSurface& surface, uint32_t first, uint32_t last,
                                      uint32_t before, uint32_t after) {
    static const HwlSurfaceObject kNoObject;
    const HwlSurfaceObject* object = HwlResourceSurface::ObjectOf(&surface);
    const uint32_t mips = std::max(surface.mipCount, 1u);
    for (uint32_t subresource = first; subresource <= last; ++subresource) {
        device_.Barriers()->ResourceBarrier(HwlCmdListRecorder::ListOf(list), object ? *object : kNoObject,
                                            subresource % mips, before, after);
    }
}

bool HwlGpuDeviceServices::Init() {
    for (uint32_t kind = 0; kind < queries_.size(); ++kind) {
        const HwlQueryHandler* handler = device_.QueryHandler(kind);
        queries_[kind] = handler ? New<HwlQueryHandlerWriter>(*handler).release() : nullptr;
        if (!queries_[kind]) {
            return false;
        }
    }
    return true;
}

HwlQueryWriter* HwlGpuDeviceServices::QueryHandler(HwlQueryKind kind) {
    const uint32_t index = ToUnderlying(kind);
    if (index >= queries_.size()) {
        return NOT_BUILT("query handlers of the stream-output statistics of each stream");
    }
    return queries_[index];
}

}  // namespace yub
