/*
 * Gives pure virtual functions of the hardware-layer device interface out-of-class bodies that
 * hand NOT_BUILT a phrase naming the work. A pure virtual function stays pure when it has a body,
 * so the class remains abstract and a concrete device must still override it. A virtual call on
 * such a device goes to the override; a body here runs only when a call names HwlGpuServices
 * explicitly. The bodies use none of their arguments, which is why the parameters have no names,
 * and they share no state.
 */
#include "driver/pipeline/hwl/gpu_services.h"

#include "support/not_built.h"

namespace yub {

HwlListRecorder* HwlGpuServices::CreateCmdList(const HwlRecorderDesc&) {
    // The result of NOT_BUILT is returned as it stands, so it must convert to the return types
    // used this way: pointers in the functions that create objects, and uint32_t in those that
    // give descriptor sizes.
    return NOT_BUILT("hardware command lists");
}

HwlCommandSignature* HwlGpuServices::CreateCommandSignature(const HwlCommandSignatureDesc&) {
    return NOT_BUILT("hardware command signatures");
}

HwlQueueSubmitter* HwlGpuServices::CreateSubmitQueue(const HwlSubmitterDesc&) {
    return NOT_BUILT("submit queues");
}

uint32_t HwlGpuServices::GetDescriptorSize(HwlDescriptorKind) {
    return NOT_BUILT("descriptor sizes of the GPU device");
}

void HwlGpuServices::PackRenderTargetView(const HwlViewRecord&, void*) {
    // The descriptor pointer is not passed on, so the caller's memory keeps the bytes it had.
    NOT_BUILT("packing render-target views");
}

void HwlGpuServices::PackDepthStencilView(const HwlViewRecord&, void*) {
    NOT_BUILT("packing depth-stencil views");
}

void HwlGpuServices::PackImageView(const HwlViewRecord*, void*) {
    NOT_BUILT("packing image views");
}

void HwlGpuServices::PackBufferView(const HwlViewRecord&, void*) {
    NOT_BUILT("packing buffer views");
}

void HwlGpuServices::PackCounterView(const HwlCounterRecord&, void*) {
    NOT_BUILT("packing the counters of unordered-access views");
}

void HwlGpuServices::PackSampler(const HwlSamplerRecord&, void*) {
    NOT_BUILT("packing samplers");
}

void HwlGpuServices::PackConstantBufferView(const HwlBufferRange&, void*) {
    NOT_BUILT("packing constant-buffer views");
}

void HwlGpuServices::BuildBufferDescriptor(const HwlBufferRange&, uint32_t, uint32_t, HwlShortDescriptor&) {
    // The output reference is not written here, so its contents say nothing about the requested
    // range.
    NOT_BUILT("building buffer descriptors of root views");
}

void HwlGpuServices::BuildConstantBufferDescriptor(uint64_t, HwlShortDescriptor&) {
    NOT_BUILT("building constant-buffer descriptors of root views");
}

void HwlGpuServices::BuildVertexBufferDescriptor(const HwlVertexBufferRecord&, HwlShortDescriptor&) {
    NOT_BUILT("building vertex-buffer descriptors");
}

void HwlGpuServices::BuildStreamOutTarget(std::span<const uint32_t, 6>, HwlStreamOutTarget&) {
    NOT_BUILT("building stream-output target records");
}

HwlDescribedView HwlGpuServices::LookUpRenderTargetView(ddi::CpuDescriptor) {
    NOT_BUILT("reading render-target descriptors");
    // The record is neither a pointer nor a number, so a default one is returned apart from the
    // macro call. Its surface is null while sliceCount keeps its default of 1, so surface is the
    // field that tells an empty view from a real one.
    return {};
}

HwlDescribedView HwlGpuServices::LookUpDepthStencilView(ddi::CpuDescriptor) {
    NOT_BUILT("reading depth-stencil descriptors");
    return {};
}

HwlDescribedView HwlGpuServices::DescribeUnorderedAccessView(const HwlSurface*, ddi::GpuDescriptor,
                                                             ddi::CpuDescriptor) {
    NOT_BUILT("reading unordered-access descriptors");
    // The surface argument is not carried over: the returned view has a null surface even when the
    // caller passed one.
    return {};
}

uint32_t HwlGpuServices::RenderTargetDescriptorSize() {
    return NOT_BUILT("the size of render-target descriptors");
}

uint32_t HwlGpuServices::DepthStencilDescriptorSize() {
    return NOT_BUILT("the size of depth-stencil descriptors");
}

void HwlGpuServices::SetRenderTargets(std::span<const std::byte>, uint32_t, uint32_t, HwlListRecorder&) {
    NOT_BUILT("writing render-target state");
}

void HwlGpuServices::SetDepthStencilView(const void*, HwlListRecorder&) {
    NOT_BUILT("writing depth-stencil state");
}

void HwlGpuServices::SetViewports(std::span<const ddi::Viewport>, uint32_t, HwlListRecorder&) {
    NOT_BUILT("writing viewports");
}

void HwlGpuServices::SetScissors(std::span<const ddi::Rect>, uint32_t, HwlListRecorder&) {
    NOT_BUILT("writing scissors");
}

void HwlGpuServices::SetBlendFactor(const std::array<float, 4>&, HwlListRecorder&) {
    NOT_BUILT("writing the blend constants");
}

void HwlGpuServices::SetDepthStencilWord(uint32_t, HwlListRecorder&) {
    NOT_BUILT("writing the stencil reference and masks");
}

void HwlGpuServices::SetPredication(const HwlSurface*, uint64_t, uint32_t, HwlListRecorder&) {
    NOT_BUILT("predication packets");
}

void HwlGpuServices::SetInternalOpMode(HwlListRecorder&, bool) {
    NOT_BUILT("entering and leaving internal-operation mode");
}

void HwlGpuServices::SetStreamOutTargets(std::span<const HwlStreamOutTarget>, uint32_t, HwlListRecorder&) {
    NOT_BUILT("writing stream-output targets");
}

void HwlGpuServices::SetVertexBuffer(const HwlShortDescriptor&, uint32_t, HwlListRecorder&) {
    NOT_BUILT("writing vertex buffers");
}

void HwlGpuServices::SetIndexBuffer(const HwlIndexBufferRecord&, HwlListRecorder&) {
    NOT_BUILT("writing the index buffer");
}

void HwlGpuServices::FullFlush(HwlListRecorder&) {
    NOT_BUILT("full flushes of a list");
}

void HwlGpuServices::EmitCacheEvent(HwlListRecorder&, HwlCacheEvent) {
    NOT_BUILT("cache events");
}

void HwlGpuServices::AliasingBarrier(const HwlSurface*, HwlListRecorder&) {
    NOT_BUILT("aliasing barriers");
}

void HwlGpuServices::Transition(HwlListRecorder&, const HwlSurface&, uint32_t, uint32_t, uint32_t, uint32_t) {
    NOT_BUILT("resource transitions");
}

HwlQueryWriter* HwlGpuServices::QueryHandler(HwlQueryKind) {
    return NOT_BUILT("query handlers");
}

}  // namespace yub
