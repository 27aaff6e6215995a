#include "driver/pipeline/hwl/gpu_device.h"

#include "support/not_built.h"

namespace yub {

HwlCmdList* HwlGpuDevice::CreateCmdList(const HwlCmdListDesc&) {
    return NOT_BUILT("hardware command lists");
}

HwlCommandSignature* HwlGpuDevice::CreateCommandSignature(const HwlCommandSignatureDesc&) {
    return NOT_BUILT("hardware command signatures");
}

HwlSubmitQueue* HwlGpuDevice::CreateSubmitQueue(const HwlSubmitQueueDesc&) {
    return NOT_BUILT("submit queues");
}

uint32_t HwlGpuDevice::GetDescriptorSize(HwlDescriptorKind) {
    return NOT_BUILT("descriptor sizes of the GPU device");
}

void HwlGpuDevice::PackRenderTargetView(const HwlViewRecord&, void*) {
    NOT_BUILT("packing render-target views");
}

void HwlGpuDevice::PackDepthStencilView(const HwlViewRecord&, void*) {
    NOT_BUILT("packing depth-stencil views");
}

void HwlGpuDevice::PackImageView(const HwlViewRecord*, void*) {
    NOT_BUILT("packing image views");
}

void HwlGpuDevice::PackBufferView(const HwlViewRecord&, void*) {
    NOT_BUILT("packing buffer views");
}

void HwlGpuDevice::PackCounterView(const HwlCounterRecord&, void*) {
    NOT_BUILT("packing the counters of unordered-access views");
}

void HwlGpuDevice::PackSampler(const HwlSamplerRecord&, void*) {
    NOT_BUILT("packing samplers");
}

void HwlGpuDevice::PackConstantBufferView(const HwlBufferRange&, void*) {
    NOT_BUILT("packing constant-buffer views");
}

void HwlGpuDevice::BuildBufferDescriptor(const HwlBufferRange&, uint32_t, uint32_t, HwlShortDescriptor&) {
    NOT_BUILT("building buffer descriptors of root views");
}

void HwlGpuDevice::BuildConstantBufferDescriptor(uint64_t, HwlShortDescriptor&) {
    NOT_BUILT("building constant-buffer descriptors of root views");
}

void HwlGpuDevice::BuildVertexBufferDescriptor(const HwlVertexBufferRecord&, HwlShortDescriptor&) {
    NOT_BUILT("building vertex-buffer descriptors");
}

void HwlGpuDevice::BuildStreamOutTarget(std::span<const uint32_t, 6>, HwlStreamOutTarget&) {
    NOT_BUILT("building stream-output target records");
}

HwlTargetView HwlGpuDevice::LookUpRenderTargetView(ddi::CpuDescriptor) {
    NOT_BUILT("reading render-target descriptors");
    return {};
}

HwlTargetView HwlGpuDevice::LookUpDepthStencilView(ddi::CpuDescriptor) {
    NOT_BUILT("reading depth-stencil descriptors");
    return {};
}

HwlTargetView HwlGpuDevice::DescribeUnorderedAccessView(ddi::GpuDescriptor, ddi::CpuDescriptor) {
    NOT_BUILT("reading unordered-access descriptors");
    return {};
}

uint32_t HwlGpuDevice::RenderTargetDescriptorSize() {
    return NOT_BUILT("the size of render-target descriptors");
}

uint32_t HwlGpuDevice::DepthStencilDescriptorSize() {
    return NOT_BUILT("the size of depth-stencil descriptors");
}

void HwlGpuDevice::SetRenderTargets(std::span<const std::byte>, uint32_t, uint32_t, HwlCmdList&) {
    NOT_BUILT("writing render-target state");
}

void HwlGpuDevice::SetDepthStencilView(const void*, HwlCmdList&) {
    NOT_BUILT("writing depth-stencil state");
}

void HwlGpuDevice::SetViewports(std::span<const ddi::Viewport>, uint32_t, HwlCmdList&) {
    NOT_BUILT("writing viewports");
}

void HwlGpuDevice::SetScissors(std::span<const ddi::Rect>, uint32_t, HwlCmdList&) {
    NOT_BUILT("writing scissors");
}

void HwlGpuDevice::SetBlendFactor(const std::array<float, 4>&, HwlCmdList&) {
    NOT_BUILT("writing the blend constants");
}

void HwlGpuDevice::SetDepthStencilWord(uint32_t, HwlCmdList&) {
    NOT_BUILT("writing the stencil reference and masks");
}

void HwlGpuDevice::SetPredication(const HwlSurface*, uint64_t, uint32_t, HwlCmdList&) {
    NOT_BUILT("predication packets");
}

void HwlGpuDevice::SetInternalOpMode(HwlCmdList&, bool) {
    NOT_BUILT("entering and leaving internal-operation mode");
}

void HwlGpuDevice::SetStreamOutTargets(std::span<const HwlStreamOutTarget>, uint32_t, HwlCmdList&) {
    NOT_BUILT("writing stream-output targets");
}

void HwlGpuDevice::SetVertexBuffer(const HwlShortDescriptor&, uint32_t, HwlCmdList&) {
    NOT_BUILT("writing vertex buffers");
}

void HwlGpuDevice::SetIndexBuffer(const HwlIndexBufferRecord&, HwlCmdList&) {
    NOT_BUILT("writing the index buffer");
}

void HwlGpuDevice::FullFlush(HwlCmdList&) {
    NOT_BUILT("full flushes of a list");
}

void HwlGpuDevice::EmitCacheEvent(HwlCmdList&, HwlCacheEvent) {
    NOT_BUILT("cache events");
}

void HwlGpuDevice::AliasingBarrier(const HwlSurface*, HwlCmdList&) {
    NOT_BUILT("aliasing barriers");
}

void HwlGpuDevice::Transition(HwlCmdList&, const HwlSurface&, uint32_t, uint32_t, uint32_t, uint32_t) {
    NOT_BUILT("resource transitions");
}

HwlQueryHandler* HwlGpuDevice::QueryHandler(HwlQueryKind) {
    return NOT_BUILT("query handlers");
}

}  // namespace yub
