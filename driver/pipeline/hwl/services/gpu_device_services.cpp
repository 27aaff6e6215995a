/*
 * Translates the neutral records of views, buffers, samplers and targets into descriptors and into
 * commands on one GPU. For packing, a record becomes a view of the device layer, the device packs
 * it, and the bytes are copied into the caller's memory. For binding, the image of a render target
 * or depth view is copied back out of its descriptor and handed to the device together with the
 * command list. Recorders passed in must be HwlCmdListRecorder objects, since ListOf casts without
 * a check. Init must succeed before the query writers are used; the destructor deletes them.
 */
#include "driver/pipeline/hwl/services/gpu_device_services.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/command_signature.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/services/hwl_services.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/services/resource_surface.h"
#include "driver/pipeline/hwl/services/submit_queue_submitter.h"
#include "platform/ddi/geometry.h"
#include "platform/ddi/records/command_lists.h"
#include "support/assert.h"
#include "support/bits.h"

namespace yub {
namespace {

// Copies exactly the descriptor's words, so the target must have room for them; memcpy asks no
// alignment of it.
template <typename Descriptor>
void Store(const Descriptor& descriptor, void* out) {
    std::memcpy(out, descriptor.words.data(), sizeof descriptor.words);
}

// Words that the descriptor does not fill stay zero. It must not be longer than the short form,
// because the copy checks no bound.
template <typename Descriptor>
HwlShortDescriptor Short(const Descriptor& descriptor) {
    HwlShortDescriptor out{};
    std::copy(descriptor.words.begin(), descriptor.words.end(), out.begin());
    return out;
}

// The context registers of the blend constants and of the stencil reference and masks.
constexpr uint32_t kBlendConstantsRegister = packets::kBlendConstant - packets::kContextRegBase;
// Kept as an offset from the context base, the form that PutRegisters takes, and not as the
// absolute number that RegisterWriter expects.
constexpr uint32_t kStencilReferenceRegister = packets::kFrontStencilWord - packets::kContextRegBase;
constexpr uint32_t kStencilWordMask = 0xFFFFFF;
constexpr uint32_t kStencilWordEnable = 0x1000000;

// Writes to the draw stream, whichever stream the list is on. The room reserved is the packet's
// fixed dwords plus one for each value, so the four blend constants add four. When Reserve gives
// no room, nothing is written.
void WriteContext(HwlCmdList& list, uint32_t reg, std::span<const uint32_t> values) {
    const auto count = static_cast<uint32_t>(values.size());
    if (uint32_t* out = list.Reserve(HwlStream::Draw, packets::kPacketDwords<packets::Opcode::SetContextReg> + count)) {
        packets::PacketWriter(out).PutRegisters(packets::Opcode::SetContextReg, reg, values);
    }
}

// A render-target or depth-stencil view, from the neutral record that the view entry points fill.
HwlTargetView TargetViewOf(const HwlViewRecord& record) {
    // An array size of 0 still names one slice. The surface travels beside its object so that a
    // later lookup of the descriptor can report it.
    return {.resource = HwlResourceSurface::ObjectOf(record.surface),
            .formatIndex = record.formatCode,
            .numberType = record.numberCode,
            .firstLevel = record.mostDetailedMip,
            .firstSlice = record.firstArraySlice,
            .sliceCount = std::max(record.arraySize, 1u),
            .flags = record.flags,
            .firstElement = record.firstElement,
            .elementCount = record.elementCount,
            .surface = record.surface};
}

// The image that a descriptor holds; false for a null descriptor, which names no resource.
template <typename Image>
bool ImageOf(const void* descriptor, Image& image) {
    if (!descriptor) {
        return false;
    }
    // Copied out rather than read in place, so the descriptor needs no alignment, but it must have
    // as many readable bytes as the image.
    std::memcpy(&image, descriptor, sizeof image);
    return image.view.resource != nullptr;
}

// Turns a stored view back into neutral terms, or into an empty description when its resource or
// surface is missing. Whether the resource has a single slice is read from the surface, not from
// the view: a view of one slice in an array of six does not count as single.
HwlDescribedView DescribedOf(const HwlTargetView& view) {
    if (!view.resource || !view.surface) {
        return {};
    }
    return {.surface = view.surface,
            .mip = view.firstLevel,
            .firstSlice = view.firstSlice,
            .sliceCount = view.sliceCount,
            .flags = view.flags & HwlTargetView::Buffer ? HwlDescribedView::kFirstSubresourceOnly : 0u,
            .singleSliceResource = view.surface->arraySize <= 1,
            .formatCode = view.formatIndex,
            .numberCode = view.numberType};
}

// The view record's flags that a buffer view keeps: raw, and structured or unordered.
constexpr uint32_t kBufferViewFlags = HwlBufferView::Raw | HwlBufferView::Structured;
// The record's flags are masked and handed on without translation, which is right only while this
// bit has the same value in both enums.
static_assert(uint32_t{HwlBufferView::Structured} == uint32_t{HwlViewRecord::UnorderedOrStructured});

}  // namespace

uint32_t HwlQueryHandlerWriter::ElementSize() const {
    return handler_.ResultSize();
}

void HwlQueryHandlerWriter::Begin(HwlListRecorder& list, uint64_t address) {
    // The handler takes the address as two 32-bit halves: 0x123456789 is passed as 0x23456789 and
    // 0x1.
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

// Init releases the writers from their smart pointers into this array, so nothing else deletes
// them.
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
    const HwlSubmitQueueRequest request = {.context = &owner_.Context(),
                                           .kind = desc.engine,
                                           .gpuIndex = desc.gpu,
                                           .alternativeHandle = desc.runtimeQueue};
    // Init is not called here and is left to the caller, who also owns the submitter and ends it
    // with Release.
    return New<HwlSubmitQueueSubmitter>(device_, request).release();
}

uint32_t HwlGpuDeviceServices::GetDescriptorSize(HwlDescriptorKind kind) {
    return device_.GetDescriptorSize(kind);
}

// The view record's flags that an image view keeps: its dimension, multisampling, unordered access and swizzle.
constexpr uint32_t kImageViewFlags = HwlViewRecord::OneDimensional | HwlViewRecord::TwoDimensional |
                                     HwlViewRecord::ThreeDimensional | HwlViewRecord::Cube |
                                     HwlViewRecord::Multisampled | HwlViewRecord::UnorderedOrStructured |
                                     HwlViewRecord::ExplicitSwizzle;
// The masked flags go into the image view as they are, so these bits must have the same values in
// both enums.
static_assert(uint32_t{HwlViewRecord::ExplicitSwizzle} == uint32_t{HwlImageView::RecordSelects} &&
              uint32_t{HwlViewRecord::UnorderedOrStructured} == uint32_t{HwlImageView::UnorderedAccess} &&
              uint32_t{HwlViewRecord::Cube} == uint32_t{HwlImageView::Cube});

// A view without a resource, and one of a surface without layout, pack a null descriptor.
void HwlGpuDeviceServices::PackImageView(const HwlViewRecord* record, void* descriptor) {
    HwlImageView view;
    // Without a record the view keeps its defaults, and so has no resource.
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
    // An application's view of the stencil of a depth format gives it in the second channel, where the view's format
    // places it; the driver's own copies read the plane's bytes in the first. A view with a swizzle of its own keeps
    // it.
    if (view.resource && view.planeSelector == 1 && (view.resource->flags & HwlSurfaceObject::AlternatePlanes) &&
        !(view.flags & (HwlImageView::RecordSelects | HwlImageView::MetadataPlane))) {
        using enum sc::HwChannelSelect;
        // Replaces the selects that the device has just packed, so it must come after
        // PackImageDescriptor. A stencil value of 5 is then read as (0, 5, 0, 1).
        packed.Set(sc::image_field::kChannelSelects, sc::PackChannelSelects({Zero, X, Zero, One}));
    }
    Store(packed, descriptor);
}

void HwlGpuDeviceServices::PackBufferView(const HwlViewRecord& record, void* descriptor) {
    // The record's other flags, such as the image dimensions, are masked off, because their bits
    // are not meant for a buffer view.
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

// The counter's descriptor is the second half of the view's: its first half stays the buffer's own.
void HwlGpuDeviceServices::PackCounterView(const HwlCounterRecord& record, void* descriptor) {
    // The buffer's view must already be packed in the same memory, since its words are read back,
    // completed and written again. Without a counter, or with one that has no levels, the
    // descriptor stays as it was.
    const HwlSurfaceObject* counter = HwlResourceSurface::ObjectOf(record.counter);
    if (!counter || counter->levels.empty()) {
        return;
    }
    std::array<uint32_t, 8> words;
    std::memcpy(words.data(), descriptor, sizeof words);
    device_.PackFilledSizeBuffer({.address = counter->levels[0].address, .offset = record.offset}, words);
    std::memcpy(descriptor, words.data(), sizeof words);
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
    // The Build methods give the words in a short descriptor, which SetVertexBuffer takes as it
    // is, instead of writing to descriptor memory.
    sc::BufferDescriptor packed;
    device_.PackTypedBuffer(&range, formatIndex, numberType, packed);
    out = Short(packed);
}

void HwlGpuDeviceServices::BuildConstantBufferDescriptor(uint64_t address, HwlShortDescriptor& out) {
    sc::BufferDescriptor packed;
    device_.PackDefaultConstantBuffer(Low32(address), High32(address), packed);
    out = Short(packed);
}

// A vertex buffer is read as a structured buffer of its stride.
void HwlGpuDeviceServices::BuildVertexBufferDescriptor(const HwlVertexBufferRecord& record, HwlShortDescriptor& out) {
    // A stride of 0 is raised to 1, so the range always has a stride by which its size can be
    // divided.
    const HwlBufferRange range = {
        .address = record.address, .size = record.size, .stride = std::max(record.stride, 1u)};
    sc::BufferDescriptor packed;
    device_.PackStructuredBuffer(&range, packed);
    out = Short(packed);
}

// The runtime's view {address, size, filled-size address} becomes a raw descriptor of the buffer followed by its size
// and the filled-size address.
void HwlGpuDeviceServices::BuildStreamOutTarget(std::span<const uint32_t, 6> view, HwlStreamOutTarget& out) {
    // Each member of the view is 64 bits wide: words 0 and 1 are the address, words 2 and 3 the
    // size, and words 4 and 5 the filled-size address.
    device_.PackRingBuffer(view[0], view[1], view.subspan<2, 4>(), out.words);
}

// The descriptor holds the driver's own image, with the view inside it, and not just words for a
// shader to read. SetRenderTargets and LookUpRenderTargetView copy the same type back out, so the
// layouts must agree and the slot must have room for the whole image.
void HwlGpuDeviceServices::PackRenderTargetView(const HwlViewRecord& record, void* descriptor) {
    HwlRenderTargetImage image;
    device_.PackRenderTargetView(TargetViewOf(record), image);
    std::memcpy(descriptor, &image, sizeof image);
}

// Works like the render-target view; the image is read back by SetDepthStencilView and
// LookUpDepthStencilView.
void HwlGpuDeviceServices::PackDepthStencilView(const HwlViewRecord& record, void* descriptor) {
    HwlDepthStencilImage image;
    device_.PackDepthStencilView(TargetViewOf(record), image);
    std::memcpy(descriptor, &image, sizeof image);
}

// Answers from the view that PackRenderTargetView stored in the descriptor, so no hardware words
// have to be decoded.
HwlDescribedView HwlGpuDeviceServices::LookUpRenderTargetView(ddi::CpuDescriptor descriptor) {
    HwlRenderTargetImage image;
    return ImageOf(descriptor, image) ? DescribedOf(image.view) : HwlDescribedView{};
}

HwlDescribedView HwlGpuDeviceServices::LookUpDepthStencilView(ddi::CpuDescriptor descriptor) {
    HwlDepthStencilImage image;
    return ImageOf(descriptor, image) ? DescribedOf(image.view) : HwlDescribedView{};
}

// The descriptor is read back against the surface of its resource: a buffer view gives its elements, an image view
// its level and slices. A buffer descriptor outside the resource, or a null one, describes no view.
HwlDescribedView HwlGpuDeviceServices::DescribeUnorderedAccessView(const HwlSurface* surface, ddi::GpuDescriptor,
                                                                   ddi::CpuDescriptor cpu) {
    // A surface without an object is not refused at once: the buffer path works from the surface's
    // address and width, and only the image path insists on the object.
    const HwlSurfaceObject* object = HwlResourceSurface::ObjectOf(surface);
    if (!surface || !cpu) {
        return {};
    }
    std::array<uint32_t, 8> words{};
    std::memcpy(words.data(), cpu, sizeof words);
    HwlDecodedView decoded;
    device_.DecodeDescriptor(object, words, decoded);
    HwlDescribedView view = {.surface = surface, .formatCode = decoded.formatIndex, .numberCode = decoded.numberType};
    if (decoded.flags & HwlDecodedView::Buffer) {
        sc::BufferDescriptor buffer;
        // Takes only as many of the eight words as a buffer descriptor has.
        std::copy_n(words.begin(), buffer.words.size(), buffer.words.begin());
        const uint64_t address = buffer.Address();
        // A buffer's width is its size in bytes. With a base of 0x1000 and a width of 256,
        // addresses 0x1000 to 0x10FF are inside and 0x1100 is not. The check also keeps the
        // subtraction for the offset from wrapping.
        if (address < surface->gpuAddress || address >= surface->gpuAddress + surface->width) {
            return {};
        }
        // Raw views count 4-byte words.
        const uint32_t element = decoded.stride != 0 ? decoded.stride : 4;
        const uint64_t offset = address - surface->gpuAddress;
        view.flags = HwlDescribedView::kFirstSubresourceOnly | HwlDescribedView::kBufferView;
        view.elementBytes = std::max(element, 1u);
        // The division rounds down, so an offset that is no multiple of the element size gives the
        // element it falls into.
        view.firstElement = offset / view.elementBytes;
        // The count is cut to what the buffer still holds. For a width of 256, an offset of 64 and
        // a stride of 16, the first element is 4 and 192 / 16 = 12 elements remain, so a decoded
        // count of 100 becomes 12.
        const uint64_t available = (surface->width - offset) / view.elementBytes;
        view.elementCount = static_cast<uint32_t>(std::min<uint64_t>(available, decoded.count));
        view.singleSliceResource = true;
        return view;
    }
    // A descriptor that decodes as neither buffer nor image ends here, as does an image whose
    // surface has no object.
    if (!(decoded.flags & HwlDecodedView::Image) || !object) {
        return {};
    }
    // For an image the decoder keeps two numbers in this one field, the level in the low half and
    // the first slice in the high half: 0x0000000200000003 is level 3 of slice 2.
    view.mip = Low32(decoded.firstElement);
    view.firstSlice = High32(decoded.firstElement);
    // A surface with depth counts as one slice, whatever the decoded count; otherwise a count of 0
    // is raised to 1.
    view.sliceCount = surface->depth > 1 ? 1 : std::max(decoded.count, 1u);
    view.singleSliceResource = surface->arraySize <= 1;
    return view;
}

// Descriptors follow one another at the device's descriptor size; a null one disables its target.
void HwlGpuDeviceServices::SetRenderTargets(std::span<const std::byte> descriptors, uint32_t first, uint32_t count,
                                            HwlListRecorder& list) {
    HwlCmdList& hw = HwlCmdListRecorder::ListOf(list);
    const uint32_t size = RenderTargetDescriptorSize();
    // With no descriptors, or with descriptors too small to hold an image, the device is given no
    // images for the whole range of targets.
    if (descriptors.empty() || size < sizeof(HwlRenderTargetImage)) {
        device_.BindRenderTargets({}, first, count, hw);
        return;
    }
    // Stops before a descriptor that would reach past the span: with a size of 64, 150 bytes and a
    // count of 4, only two targets are bound. The products are taken in 64 bits so that they
    // cannot wrap.
    for (uint32_t i = 0; i < count && uint64_t{i + 1} * size <= descriptors.size(); ++i) {
        HwlRenderTargetImage image;
        // The device gets the address of a local copy, which lives only for this turn of the loop.
        const HwlRenderTargetImage* bound = ImageOf(descriptors.data() + uint64_t{i} * size, image) ? &image : nullptr;
        device_.BindRenderTargets(std::span(&bound, 1), first + i, 1, hw);
    }
}

void HwlGpuDeviceServices::SetDepthStencilView(const void* descriptor, HwlListRecorder& list) {
    HwlDepthStencilImage image;
    // A null descriptor, or one whose view has no resource, binds a null image.
    device_.BindDepthStencil(ImageOf(descriptor, image) ? &image : nullptr, HwlCmdListRecorder::ListOf(list));
}

void HwlGpuDeviceServices::SetViewports(std::span<const ddi::Viewport> viewports, uint32_t clearCount,
                                        HwlListRecorder& list) {
    // Direct3D 12 has at most 16 viewports, so the array has a fixed size and further entries are
    // dropped: 20 given become 16.
    std::array<HwlViewport, 16> converted{};
    const size_t count = std::min(viewports.size(), converted.size());
    for (size_t i = 0; i < count; ++i) {
        const ddi::Viewport& v = viewports[i];
        converted[i] = {v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth};
    }
    device_.SetViewports(std::span(converted.data(), count), clearCount, HwlCmdListRecorder::ListOf(list));
}

void HwlGpuDeviceServices::SetScissors(std::span<const ddi::Rect> rectangles, uint32_t clearCount,
                                       HwlListRecorder& list) {
    // The same limit as for viewports, with which scissors are paired by index.
    std::array<HwlRect, 16> converted{};
    const size_t count = std::min(rectangles.size(), converted.size());
    for (size_t i = 0; i < count; ++i) {
        converted[i] = {rectangles[i].left, rectangles[i].top, rectangles[i].right, rectangles[i].bottom};
    }
    device_.SetScissorRects(std::span(converted.data(), count), clearCount, HwlCmdListRecorder::ListOf(list));
}

void HwlGpuDeviceServices::WriteBlendConstants(const std::array<float, 4>& factor, HwlListRecorder& list) {
    // The registers take the bit pattern of the floats and not a converted integer: 1.0f is
    // written as 0x3F800000.
    const uint32_t words[] = {std::bit_cast<uint32_t>(factor[0]), std::bit_cast<uint32_t>(factor[1]),
                              std::bit_cast<uint32_t>(factor[2]), std::bit_cast<uint32_t>(factor[3])};
    WriteContext(HwlCmdListRecorder::ListOf(list), kBlendConstantsRegister, words);
}

// The stencil reference and masks go to the front and the back face alike.
void HwlGpuDeviceServices::WriteStencilRefMask(uint32_t word, HwlListRecorder& list) {
    // Keeps the low 24 bits of the word and sets bit 24 above them: 0xAB123456 becomes 0x01123456.
    const uint32_t value = (word & kStencilWordMask) | kStencilWordEnable;
    // The packet writes consecutive registers, so two equal values starting at the front face's
    // register reach the back face's as well.
    const uint32_t words[] = {value, value};
    WriteContext(HwlCmdListRecorder::ListOf(list), kStencilReferenceRegister, words);
}

// A copy list has no predication: the call writes nothing there.
void HwlGpuDeviceServices::SetPredication(const HwlSurface* surface, uint64_t offset, uint32_t operation,
                                          HwlListRecorder& list) {
    // A null surface passes address 0; in Direct3D 12, setting predication without a buffer turns
    // it off.
    device_.SetPredication(HwlCmdListRecorder::ListOf(list), surface ? surface->gpuAddress : 0, offset, operation);
}

// A stop of 1 ends the counting and 0 starts it again. The event goes into the list's current
// stream, in order with the commands around it, and is left out when Reserve gives no room.
void HwlGpuDeviceServices::WritePipelineStatsEvent(HwlCmdList& list, uint32_t stop) {
    YUB_ASSERT(stop <= 1);
    if (uint32_t* out = list.Reserve(list.CurrentStream(), packets::kPacketDwords<packets::Opcode::EventWrite>)) {
        hwlpackets::BuildEvent(out, static_cast<uint32_t>(stop ? packets::EventType::PipelineStatsStop
                                                               : packets::EventType::PipelineStatsStart));
    }
}

// What the driver does for itself stays out of the application's pipeline statistics.
void HwlGpuDeviceServices::SetInternalOpMode(HwlListRecorder& list, bool entering) {
    // Calls must come in pairs, since the application's draws after an entry without a leave would
    // go uncounted. Nothing counts the depth, so pairs must not nest: the inner leave would start
    // the statistics while the outer operation still runs.
    WritePipelineStatsEvent(HwlCmdListRecorder::ListOf(list), entering ? 1 : 0);
}

void HwlGpuDeviceServices::SetStreamOutTargets(std::span<const HwlStreamOutTarget> targets, uint32_t first,
                                               HwlListRecorder& list) {
    // Direct3D 12 has four stream-output slots, and targets beyond the fourth in the span are
    // dropped.
    std::array<HwlStreamOutRecord, 4> records{};
    const size_t count = std::min(targets.size(), records.size());
    for (size_t i = 0; i < count; ++i) {
        // Rebuilds the record from the words that BuildStreamOutTarget packed.
        records[i] = HwlStreamOutRecord::FromWords(targets[i].words);
    }
    HwlCmdListRecorder::ListOf(list).SetStreamOutputTargets(std::span(records.data(), count), first);
}

void HwlGpuDeviceServices::SetVertexBuffer(const HwlShortDescriptor& descriptor, uint32_t slot, HwlListRecorder& list) {
    HwlCmdListRecorder::ListOf(list).SetVertexBufferDescriptor(slot, descriptor);
}

void HwlGpuDeviceServices::SetIndexBuffer(const HwlIndexBufferRecord& record, HwlListRecorder& list) {
    HwlCmdListRecorder::ListOf(list).SetIndexBuffer(
        {.typeCode = record.typeCode, .address = record.address, .size = record.count});
}

uint32_t HwlGpuDeviceServices::RenderTargetDescriptorSize() {
    return GetDescriptorSize(HwlDescriptorKind::RenderTarget);
}

uint32_t HwlGpuDeviceServices::DepthStencilDescriptorSize() {
    return GetDescriptorSize(HwlDescriptorKind::DepthStencil);
}

// A full flush of the list's stream, which leaves nothing in any cache.
void HwlGpuDeviceServices::FullFlush(HwlListRecorder& list) {
    // The null resource is what asks for the flush of everything; AliasingBarrier makes the same
    // call with a surface's object.
    device_.Barriers()->BarrierResource(HwlCmdListRecorder::ListOf(list), nullptr);
}

// The events are the flush flags of the barrier helper.
static_assert(ToUnderlying(HwlCacheEvent::AfterQueryResolve) == (FlushCompute | FlushCachesAB));
static_assert(ToUnderlying(HwlCacheEvent::UnorderedAccess) == (FlushGraphicsStages | FlushCompute | FlushCachesAB));
static_assert(ToUnderlying(HwlCacheEvent::BeforeInternalOp) == kFlushBeforeInternalOp);
void HwlGpuDeviceServices::EmitCacheEvent(HwlListRecorder& list, HwlCacheEvent event) {
    // The event's number is passed as the flags themselves, without a table, so the asserts above
    // must hold whenever either enum changes.
    device_.Barriers()->EmitFlush(HwlCmdListRecorder::ListOf(list), ToUnderlying(event));
}

void HwlGpuDeviceServices::AliasingBarrier(const HwlSurface* surface, HwlListRecorder& list) {
    device_.Barriers()->BarrierResource(HwlCmdListRecorder::ListOf(list), HwlResourceSurface::ObjectOf(surface));
}

// One barrier for each subresource, over the range of its level.
void HwlGpuDeviceServices::Transition(HwlListRecorder& list, const HwlSurface& surface, uint32_t first, uint32_t last,
                                      uint32_t before, uint32_t after) {
    // ResourceBarrier takes a reference, so a surface without an object is given this empty one;
    // being static, it is made only once.
    static const HwlSurfaceObject kNoObject;
    const HwlSurfaceObject* object = HwlResourceSurface::ObjectOf(&surface);
    const uint32_t mips = std::max(surface.mipCount, 1u);
    // The last subresource is included. Levels run fastest in the numbering, so with 4 mips the
    // subresources 5 to 7 are levels 1 to 3 of the second slice. The barrier is told the level but
    // not the slice.
    for (uint32_t subresource = first; subresource <= last; ++subresource) {
        device_.Barriers()->ResourceBarrier(HwlCmdListRecorder::ListOf(list), object ? *object : kNoObject,
                                            subresource % mips, before, after);
    }
}

// Stores each writer at the number of its kind, which lets QueryHandler index the array directly.
// It stops at the first kind without a handler or a writer, and the services then cannot be used
// for queries. It must run only once, as it stores new pointers over the old ones.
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

// The query kinds of the lists are those of the GPU device's handlers.
static_assert(ToUnderlying(HwlQueryKind::StreamOut3) == ToUnderlying(HwlQueryHandler::Kind::StreamOut3));
// Other has the number just past the handlers' kinds, so no handler answers to it.
static_assert(ToUnderlying(HwlQueryKind::Other) == HwlQueryHandler::kKinds);

// Null for a number outside the array, so a caller with such a kind must check the result. The
// writer still belongs to the services and must not be deleted by the caller.
HwlQueryWriter* HwlGpuDeviceServices::QueryHandler(HwlQueryKind kind) {
    const uint32_t index = ToUnderlying(kind);
    return index < queries_.size() ? queries_[index] : nullptr;
}

}  // namespace yub
