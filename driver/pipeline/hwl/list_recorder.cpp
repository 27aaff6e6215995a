#include "driver/pipeline/hwl/list_recorder.h"

#include "support/not_built.h"

namespace yub {

void HwlListRecorder::Release() {
    NOT_BUILT("releasing the hardware command list's streams and GPU block");
}

HResult HwlListRecorder::Begin() {
    return NOT_BUILT("beginning the hardware command list's streams");
}

HResult HwlListRecorder::Reset(HwlListPool*) {
    return NOT_BUILT("resetting the hardware command list into a chunk pool");
}

HResult HwlListRecorder::Close() {
    return NOT_BUILT("closing the hardware command list's streams");
}

void HwlListRecorder::SetDescriptorLayout(uint32_t, HwlDescriptorLayout*) {
    NOT_BUILT("binding a descriptor layout on the hardware command list");
}

void HwlListRecorder::SetPipeline(HwlGfxPso*) {
    NOT_BUILT("binding a graphics pipeline on the hardware command list");
}

void HwlListRecorder::SetComputePipeline(HwlComputePso*) {
    NOT_BUILT("binding a compute pipeline on the hardware command list");
}

void HwlListRecorder::SetGraphicsRootValue(HwlDescriptorLayout*, HwlGfxPso*, uint32_t, uint32_t,
                                           std::span<const uint32_t>) {
    NOT_BUILT("writing a graphics root argument into user data or the spill table");
}

void HwlListRecorder::SetComputeRootValue(HwlDescriptorLayout*, uint32_t, std::span<const uint32_t>) {
    NOT_BUILT("writing a compute root argument into user data or the spill table");
}

void HwlListRecorder::RefreshBlendOptimisation(bool) {
    NOT_BUILT("refreshing the blend optimisation registers");
}

void HwlListRecorder::SetPrimitiveState(HwlGfxPso*, uint32_t, uint32_t) {
    NOT_BUILT("writing the primitive state");
}

void HwlListRecorder::Draw(uint32_t, uint32_t, uint32_t, uint32_t, bool) {
    NOT_BUILT("hardware draws");
}

void HwlListRecorder::DrawIndexed(uint32_t, uint32_t, uint32_t, int32_t, uint32_t, bool) {
    NOT_BUILT("hardware indexed draws");
}

void HwlListRecorder::Dispatch(uint32_t, uint32_t, uint32_t, bool) {
    NOT_BUILT("hardware dispatches");
}

void HwlListRecorder::ResetGraphicsUserData() {
    NOT_BUILT("zeroing the graphics user-data registers");
}

void HwlListRecorder::ResetComputeUserData() {
    NOT_BUILT("zeroing the compute user-data registers");
}

void HwlListRecorder::ExecuteBundle(HwlListRecorder&, bool) {
    NOT_BUILT("calling a bundle from the hardware command list");
}

void HwlListRecorder::PatchRecordedPackets(const HwlSlotRecord&) {
    NOT_BUILT("patching the fence addresses of recorded packets");
}

void HwlListRecorder::ExecuteChained(HwlListRecorder&) {
    NOT_BUILT("chaining a hardware command list to the next one");
}

void HwlListRecorder::ClearChain(HwlListStream) {
    NOT_BUILT("clearing a stream's chain packet");
}

}  // namespace yub
