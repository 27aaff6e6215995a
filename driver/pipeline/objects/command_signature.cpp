/*
 * Translates a runtime command signature into hardware-layer signatures, one for each GPU in the
 * node mask. Create converts the arguments one by one, adds the root layouts of the stages, and
 * hands the same description to every chosen GPU. The object appears in the out parameter only
 * when all of them succeed.
 */
#include "driver/pipeline/objects/command_signature.h"

#include "driver/core/heap_vector.h"
#include "driver/pipeline/descriptor_layout.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "support/bits.h"

namespace yub {

namespace {
constexpr uint32_t kVertexBufferSlots = 32;
}  // namespace

// Sizes are the bytes an argument takes in the indirect buffer. Only draws and dispatches write
// the dispatches flag; views and constants leave it, so constants followed by a dispatch end with
// true, and the last draw or dispatch decides.
HwlIndirectArgument CommandSignature::Convert(const ddi::IndirectArgumentDesc& argument, bool& dispatches) {
    using Type = ddi::IndirectArgumentType;
    switch (argument.type) {
    // Four 32-bit values; an indexed draw has five and a dispatch three.
    case Type::Draw: dispatches = false; return {.type = HwlIndirectArgument::Draw, .size = 16};
    case Type::DrawIndexed: dispatches = false; return {.type = HwlIndirectArgument::DrawIndexed, .size = 20};
    case Type::Dispatch: dispatches = true; return {.type = HwlIndirectArgument::Dispatch, .size = 12};
    case Type::VertexBufferView:
        return {.type = HwlIndirectArgument::VertexBuffer, .size = 16, .words = {argument.words[0], 0, 0}};
    case Type::IndexBufferView: return {.type = HwlIndirectArgument::IndexBuffer, .size = 16};
    case Type::Constants:
        // The third word is the number of 32-bit constants: 3 of them take 12 bytes.
        return {.type = HwlIndirectArgument::Constants,
                .size = 4 * argument.words[2],
                .words = {argument.words[0], argument.words[1], argument.words[2]}};
    case Type::ConstantBufferView:
    case Type::ShaderResourceView:
    case Type::UnorderedAccessView:
        // A root view is just a 64-bit GPU address.
        return {.type = HwlIndirectArgument::RootView, .size = 8, .words = {argument.words[0], 0, 0}};
    }
    return {};
}

HResult CommandSignature::Create(HwlContextServices& context, const ddi::CommandSignatureDesc& desc,
                                 const DescriptorLayout* layout, UniquePtr<CommandSignature>& out) {
    out = nullptr;
    UniquePtr<CommandSignature> signature = New<CommandSignature>(context);
    HeapVector<HwlIndirectArgument> arguments;
    if (!signature || !arguments.Resize(desc.argumentCount)) {
        return kOutOfMemory;
    }
    HwlCommandSignatureDesc hardware = {.argumentCount = desc.argumentCount, .byteStride = desc.byteStride};
    bool dispatches = false;
    for (uint32_t i = 0; i < desc.argumentCount; ++i) {
        arguments[i] = Convert(desc.arguments[i], dispatches);
        // Each argument record's vertex-buffer table holds every slot, as the pipeline may read slots that the
        // signature does not set.
        if (desc.arguments[i].type == ddi::IndirectArgumentType::VertexBufferView) {
            hardware.vertexBufferSlots = kVertexBufferSlots;
        }
    }
    signature->dispatches_ = dispatches;
    // The span points into the local vector, which must neither be resized nor go away before the
    // last CreateCommandSignature call below.
    hardware.arguments = std::span(arguments.data(), arguments.size());
    if (layout) {
        for (uint32_t stage = 0; stage < hardware.layouts.size(); ++stage) {
            hardware.layouts[stage] = layout->HwLayout(stage);
        }
    }
    // A mask of 0 means the first GPU. A mask of 5 makes signatures for GPUs 0 and 2 and leaves
    // the others null.
    const uint32_t mask = desc.nodeMask == 0 ? 1 : desc.nodeMask;
    // No adapter has a node beyond the last GPU: a mask that names one is refused like one that names an absent GPU.
    if (mask >> HwlContextServices::kMaxGpus) {
        return kFail;
    }
    for (uint32_t gpu = 0; gpu < HwlContextServices::kMaxGpus; ++gpu) {
        if (!TestBit(mask, gpu)) {
            continue;
        }
        HwlGpuServices* device = context.GpuDevice(gpu);
        // A GPU the adapter lacks has no device and fails the whole call; the destructor then
        // releases the signatures already made for lower GPUs.
        signature->signatures_[gpu] = device ? device->CreateCommandSignature(hardware) : nullptr;
        if (!signature->signatures_[gpu]) {
            return kFail;
        }
    }
    out = std::move(signature);
    return kOk;
}

CommandSignature::~CommandSignature() {
    for (HwlCommandSignature* signature : signatures_) {
        if (signature) {
            signature->Release();
        }
    }
}

}  // namespace yub
