// Root signatures, pipeline state objects and their blobs.

#include "driver/core/heap.h"
#include "driver/device/entries/entries.h"
#include "driver/device/entries/pipeline_context.h"
#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/pipeline_blob.h"
#include "driver/pipeline/descriptor_layout.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/pipeline_record.h"
#include "driver/pipeline/pipeline_status.h"

namespace yub {
namespace {

HResult YUB_DDI_CALL CreateRootSignature(ddi::DeviceHandle device, const ddi::CreateRootSignatureArgs* args,
                                         ddi::RootSignatureHandle handle) {
    // StorageOf dereferences the handle, so a null one must be turned away before the storage is
    // touched.
    if (!args || !args->desc || !handle) {
        return kInvalidArg;
    }
    // The runtime reads the storage whatever the answer, so a failed creation leaves null there, and the runtime
    // learns only that there is no object.
    DescriptorLayout*& storage = StorageOf<DescriptorLayout>(handle);
    storage = nullptr;
    // The context is null if the hardware device is missing, is no HwlDevice or has no context
    // yet. The storage then stays null, and the return below reports this in the same way as a
    // failed Create.
    if (HwlDeviceContext* context = PipelineContextOf(device)) {
        storage = DescriptorLayout::Create(*context, *args->desc).release();
    }
    return storage ? kOk : kFail;
}

void YUB_DDI_CALL DestroyRootSignature(ddi::DeviceHandle, ddi::RootSignatureHandle handle) {
    if (handle) {
        // The storage is cleared before the object is deleted, so it never holds the address of a
        // freed layout.
        Delete(std::exchange(StorageOf<DescriptorLayout>(handle), nullptr));
    }
}

HResult YUB_DDI_CALL CreatePipeline(ddi::DeviceHandle device, const ddi::CreatePipelineArgs* args) {
    if (!args || !args->pipeline) {
        return kInvalidArg;
    }
    PipelineRecord*& storage = StorageOf<PipelineRecord>(args->pipeline);
    // Cleared ahead of the context check, so that each failure from here on leaves null for the
    // runtime to read.
    storage = nullptr;
    HwlDeviceContext* context = PipelineContextOf(device);
    if (!context) {
        return kFail;
    }
    // The description points at the runtime's arguments rather than copying them. A root signature
    // handle that is null gives a null layout.
    PipelineCreateDesc desc{.layout = ObjectOf<DescriptorLayout>(args->rootSignature), .args = args};
    // Shaders are placed by the number of their stage, so the order of the calls below doesn't
    // matter. A stage the pipeline lacks has a null handle and gets a null shader: a compute
    // pipeline fills only the compute place.
    auto stage = [&](PipelineStage number, ddi::ShaderHandle handle) {
        desc.shaders[ToUnderlying(number)] = ObjectOf<PipelineShader>(handle);
    };
    stage(PipelineStage::Compute, args->computeShader);
    stage(PipelineStage::Vertex, args->vertexShader);
    stage(PipelineStage::Pixel, args->pixelShader);
    stage(PipelineStage::Domain, args->domainShader);
    stage(PipelineStage::Hull, args->hullShader);
    stage(PipelineStage::Geometry, args->geometryShader);
    storage = PipelineRecord::Create(*context, desc).release();
    return storage ? kOk : kFail;
}

void YUB_DDI_CALL DestroyPipeline(ddi::DeviceHandle, ddi::PipelineHandle handle) {
    if (handle) {
        Delete(std::exchange(StorageOf<PipelineRecord>(handle), nullptr));
    }
}

HResult YUB_DDI_CALL SavePipeline(ddi::DeviceHandle, uint32_t, ddi::PipelineHandle handle, size_t* size, void** blob) {
    const PipelineRecord* record = ObjectOf<PipelineRecord>(handle);
    if (!record || !size || !blob) {
        return kInvalidArg;
    }
    // Saving goes in two steps: the record is first gathered in the writer, and only then is the
    // size of the image known and memory for it allocated. The caller's size and blob are written
    // at the very end, so a failure leaves both untouched.
    ElfContainer writer(ElfContainer::Form::Writer);
    YUB_RETURN_IF_FAILED(PipelineBlob::SaveMetaData(*record, writer));
    const uint32_t imageSize = writer.GetImageSize();
    // The image outlives this call and becomes the runtime's, which gives it back through
    // FreePipelineBlob. It must therefore come from the driver heap, the one that entry frees to.
    void* image = DrvHeapAlloc(imageSize);
    if (!image) {
        return kOutOfMemory;
    }
    if (!writer.WriteImage(std::span(static_cast<std::byte*>(image), imageSize))) {
        // The runtime has not been given the image yet and would never free it, so it is freed
        // here.
        DrvHeapFree(image);
        return kFail;
    }
    *size = imageSize;
    *blob = image;
    return kOk;
}

void YUB_DDI_CALL FreePipelineBlob(ddi::DeviceHandle, uint32_t, size_t, void* blob) {
    DrvHeapFree(blob);
}

HResult YUB_DDI_CALL LoadPipeline(ddi::DeviceHandle device, uint32_t, size_t size, const void* blob,
                                  ddi::PipelineHandle handle, uint32_t) {
    if (!blob || !handle) {
        return kInvalidArg;
    }
    // As for a created pipeline, a blob that gives none leaves null in the storage.
    PipelineRecord*& storage = StorageOf<PipelineRecord>(handle);
    storage = nullptr;
    HwlDeviceContext* context = PipelineContextOf(device);
    if (!context) {
        return kFail;
    }
    ElfContainer reader(ElfContainer::Form::Reader);
    // The reading form needs its buckets before Parse; SavePipeline's writer is used without this
    // call.
    if (!reader.AllocBuckets()) {
        return kFail;
    }
    // Parse answers with a status of the pipeline code, which is translated to an HRESULT before
    // the macro tests it. On failure the storage is already null.
    YUB_RETURN_IF_FAILED(PipelineStatus::ToHresult(reader.Parse(std::span(static_cast<const std::byte*>(blob), size))));
    // The record stays in a local owner until loading has succeeded. If LoadFromMetaData fails
    // with a record partly made, the owner deletes it on return, and the storage never shows it.
    UniquePtr<PipelineRecord> record;
    YUB_RETURN_IF_FAILED(PipelineBlob::LoadFromMetaData(*context, reader, record));
    storage = record.release();
    return kOk;
}

}  // namespace

void FillPipelineEntries(ddi::DeviceTable& table) {
    table.calcRootSignatureSize = SizeOfPointer;
    table.calcPipelineSize = SizeOfPointer;
    // A loaded pipeline is kept like a created one, as the address of a PipelineRecord, so its
    // size is the same and DestroyPipeline and SavePipeline serve both.
    table.calcLoadedPipelineSize = SizeOfPointer;
    table.createRootSignature = CreateRootSignature;
    table.destroyRootSignature = DestroyRootSignature;
    table.createPipeline = CreatePipeline;
    table.destroyPipeline = DestroyPipeline;
    table.savePipeline = SavePipeline;
    table.freePipelineBlob = FreePipelineBlob;
    table.loadPipeline = LoadPipeline;
}

}  // namespace yub
