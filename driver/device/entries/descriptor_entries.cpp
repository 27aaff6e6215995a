// The entries of descriptor heaps and descriptors: heaps, views, samplers and copies. When the settings ask for it,
// the entries that write descriptors hold the process-wide lock of the descriptors' type.

#include <algorithm>
#include <cstring>

#include "driver/core/descriptor_locks.h"
#include "driver/device/entries/context_of.h"
#include "driver/device/entries/entries.h"
#include "driver/device/resources/ddi_resource.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/objects/descriptor_heap.h"
#include "driver/pipeline/views/view_builders.h"
#include "platform/ddi/records/objects.h"
#include "platform/ddi/records/views.h"

namespace yub {
namespace {

using Type = ddi::DescriptorHeapType;

// The longest range a constant buffer view describes, in bytes. CreateConstantBufferView cuts
// longer sizes to it and also passes it as the stride.
constexpr uint32_t kMaxConstantBufferBytes = 65536;

HResult YUB_DDI_CALL CreateDescriptorHeap(ddi::DeviceHandle device, const ddi::DescriptorHeapDesc* desc,
                                          ddi::DescriptorHeapHandle handle) {
    // The runtime's storage holds just the address of the heap, which is why SizeOfPointer answers
    // for its size. It is cleared first, so that the return without a context leaves null there,
    // and ObjectOf then reads it as no heap.
    DescriptorHeap*& storage = StorageOf<DescriptorHeap>(handle);
    storage = nullptr;
    HwlContextServices* context = ContextOf(device);
    if (!context) {
        return kFail;
    }
    UniquePtr<DescriptorHeap> heap;
    const HResult result = DescriptorHeap::Create(*context, desc->type, desc->flags, desc->count, desc->nodeMask, heap);
    // Ownership passes from the local pointer to the runtime's storage, until
    // DestroyDescriptorHeap deletes the object. If Create left the pointer empty, null is stored,
    // and the result tells the runtime why.
    storage = heap.release();
    return result;
}

void YUB_DDI_CALL DestroyDescriptorHeap(ddi::DeviceHandle, ddi::DescriptorHeapHandle handle) {
    Delete(ObjectOf<DescriptorHeap>(handle));
}

uint32_t YUB_DDI_CALL GetDescriptorSize(ddi::DeviceHandle device, Type type) {
    HwlContextServices* context = ContextOf(device);
    // The type is checked against the count before it reaches DescriptorSizeOf. A type equal to
    // kDescriptorHeapTypeCount, or a device without a context, gives size 0.
    return context && ToUnderlying(type) < ddi::kDescriptorHeapTypeCount ? DescriptorSizeOf(*context, type) : 0;
}

ddi::CpuDescriptor YUB_DDI_CALL GetCpuDescriptorStart(ddi::DeviceHandle, ddi::DescriptorHeapHandle handle) {
    const DescriptorHeap* heap = ObjectOf<DescriptorHeap>(handle);
    // A null handle, or storage left null by a failed creation, gives a null start rather than a
    // fault.
    return heap ? heap->CpuStart() : nullptr;
}

ddi::GpuDescriptor YUB_DDI_CALL GetGpuDescriptorStart(ddi::DeviceHandle, ddi::DescriptorHeapHandle handle) {
    const DescriptorHeap* heap = ObjectOf<DescriptorHeap>(handle);
    return heap ? heap->GpuStart() : 0;
}

// Whether to lock is a template argument, not a test in each call: FillDescriptors puts one of the
// two instantiations in the table, and the choice then holds for that table.
template <bool kLocked>
HResult YUB_DDI_CALL CreateShaderResourceView(ddi::DeviceHandle device, const ddi::ShaderResourceViewDesc* desc,
                                              ddi::CpuDescriptor descriptor) {
    // Shader resource, unordered access and constant buffer views share the lock of Type::View, so
    // they exclude one another. The guard lives to the end of the function and so covers the whole
    // write.
    DescriptorGuard<kLocked> guard(Type::View);
    // The qualified name is needed: lookup in yub finds the builder declared there before it looks
    // into the unnamed namespace, where this entry has the same name. A null resource handle goes
    // on as a null surface, so a view without a resource still reaches the builder.
    yub::CreateShaderResourceView(*ContextOf(device), *desc, SurfaceOf(desc->resource), descriptor);
    return kOk;
}

template <bool kLocked>
HResult YUB_DDI_CALL CreateUnorderedAccessView(ddi::DeviceHandle device, const ddi::UnorderedAccessViewDesc* desc,
                                               ddi::CpuDescriptor descriptor) {
    DescriptorGuard<kLocked> guard(Type::View);
    // The counter is a second resource, looked up in the same way; a view without one passes a
    // null surface for it.
    yub::CreateUnorderedAccessView(*ContextOf(device), *desc, SurfaceOf(desc->resource), SurfaceOf(desc->counter),
                                   descriptor);
    return kOk;
}

template <bool kLocked>
HResult YUB_DDI_CALL CreateRenderTargetView(ddi::DeviceHandle device, const ddi::RenderTargetViewDesc* desc,
                                            ddi::CpuDescriptor descriptor) {
    // Render targets have a lock of their own, so writing one doesn't wait for the writers of
    // shader views or samplers.
    DescriptorGuard<kLocked> guard(Type::RenderTarget);
    yub::CreateRenderTargetView(*ContextOf(device), *desc, SurfaceOf(desc->resource), descriptor);
    return kOk;
}

template <bool kLocked>
HResult YUB_DDI_CALL CreateDepthStencilView(ddi::DeviceHandle device, const ddi::DepthStencilViewDesc* desc,
                                            ddi::CpuDescriptor descriptor) {
    DescriptorGuard<kLocked> guard(Type::DepthStencil);
    yub::CreateDepthStencilView(*ContextOf(device), *desc, SurfaceOf(desc->resource), descriptor);
    return kOk;
}

template <bool kLocked>
HResult YUB_DDI_CALL CreateSampler(ddi::DeviceHandle device, const ddi::SamplerDesc* desc,
                                   ddi::CpuDescriptor descriptor) {
    DescriptorGuard<kLocked> guard(Type::Sampler);
    // A sampler refers to no resource, so the description alone is enough and no surface is looked
    // up.
    yub::CreateSampler(*ContextOf(device), *desc, descriptor);
    return kOk;
}

template <bool kLocked>
void YUB_DDI_CALL CreateConstantBufferView(ddi::DeviceHandle device, const ddi::ConstantBufferViewDesc* desc,
                                           ddi::CpuDescriptor descriptor) {
    DescriptorGuard<kLocked> guard(Type::View);
    // The size is capped while the address stays as given: 70000 bytes become 65536, and 256 stay
    // 256. The stride is the full limit whatever the size.
    const HwlBufferRange range = {.address = desc->address,
                                  .size = std::min(desc->size, kMaxConstantBufferBytes),
                                  .stride = kMaxConstantBufferBytes};
    // Device 0 packs the descriptor straight into the memory at the given CPU address, with no
    // builder between as for the other views.
    ContextOf(device)->GpuDevice(0)->PackConstantBufferView(range, descriptor);
}

template <bool kLocked>
void YUB_DDI_CALL CopyDescriptorRanges(ddi::DeviceHandle device, uint32_t toCount, const ddi::CpuDescriptor* toStarts,
                                       const uint32_t* toSizes, uint32_t fromCount,
                                       const ddi::CpuDescriptor* fromStarts, const uint32_t* fromSizes, Type type) {
    // With no ranges on either side there is nothing to copy, so the entry leaves before it takes
    // the lock or asks for the context.
    if (toCount == 0 || fromCount == 0) {
        return;
    }
    DescriptorGuard<kLocked> guard(type);
    // The casts below read the runtime's arrays of descriptors as arrays of byte pointers. Should
    // the two differ in size, every element after the first would be read from the wrong place, so
    // the build stops instead.
    static_assert(sizeof(ddi::CpuDescriptor) == sizeof(std::byte*));
    // Each side brings its own count and sizes, so the two lists may be cut differently: one range
    // of 4 descriptors can stand against two ranges of 2.
    yub::CopyDescriptorRanges(DescriptorSizeOf(*ContextOf(device), type),
                              std::span(reinterpret_cast<std::byte* const*>(toStarts), toCount), toSizes,
                              std::span(reinterpret_cast<const std::byte* const*>(fromStarts), fromCount), fromSizes);
}

template <bool kLocked>
void YUB_DDI_CALL CopyDescriptors(ddi::DeviceHandle device, uint32_t count, ddi::CpuDescriptor to,
                                  ddi::CpuDescriptor from, Type type) {
    if (count == 0) {
        return;
    }
    DescriptorGuard<kLocked> guard(type);
    // The ranges may overlap, which memmove allows and memcpy does not. The count is widened
    // before the product: 0x08000000 descriptors of 32 bytes make 0x100000000 bytes, which 32 bits
    // would cut to 0.
    std::memmove(to, from, size_t{count} * DescriptorSizeOf(*ContextOf(device), type));
}

// All slots that write descriptors are filled from the same argument. A lock protects only if
// every writer takes it, so a new entry that writes descriptors belongs here and not among the
// fixed slots of FillDescriptorEntries.
template <bool kLocked>
void FillDescriptors(ddi::DeviceTable& table) {
    table.createShaderResourceView = CreateShaderResourceView<kLocked>;
    table.createConstantBufferView = CreateConstantBufferView<kLocked>;
    table.createSampler = CreateSampler<kLocked>;
    table.createUnorderedAccessView = CreateUnorderedAccessView<kLocked>;
    table.createRenderTargetView = CreateRenderTargetView<kLocked>;
    table.createDepthStencilView = CreateDepthStencilView<kLocked>;
    table.copyDescriptorRanges = CopyDescriptorRanges<kLocked>;
    table.copyDescriptors = CopyDescriptors<kLocked>;
}

}  // namespace

void FillDescriptorEntries(ddi::DeviceTable& table, const HwlDeviceSettings& settings) {
    table.calcDescriptorHeapSize = SizeOfPointer;
    table.createDescriptorHeap = CreateDescriptorHeap;
    table.destroyDescriptorHeap = DestroyDescriptorHeap;
    table.getDescriptorSize = GetDescriptorSize;
    table.getCpuDescriptorStart = GetCpuDescriptorStart;
    table.getGpuDescriptorStart = GetGpuDescriptorStart;
    // The setting is read once, while the table is filled; changing it later has no effect on a
    // table already filled.
    if (settings.serializeDescriptors) {
        FillDescriptors<true>(table);
    } else {
        FillDescriptors<false>(table);
    }
}

}  // namespace yub
