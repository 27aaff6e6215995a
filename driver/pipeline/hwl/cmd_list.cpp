#include "driver/pipeline/hwl/cmd_list.h"

#include "support/not_built.h"

namespace yub {

void HwlCmdList::Release() {
    NOT_BUILT("releasing the hardware command list's streams and GPU block");
}

HResult HwlCmdList::Begin() {
    return NOT_BUILT("beginning the hardware command list's streams");
}

HResult HwlCmdList::Reset(HwlChunkPool*) {
    return NOT_BUILT("resetting the hardware command list into a chunk pool");
}

HResult HwlCmdList::Close() {
    return NOT_BUILT("closing the hardware command list's streams");
}

void HwlCmdList::SetDescriptorLayout(uint32_t, HwlDescriptorLayout*) {
    NOT_BUILT("binding a descriptor layout on the hardware command list");
}

void HwlCmdList::SetPipeline(HwlGfxPso*) {
    NOT_BUILT("binding a graphics pipeline on the hardware command list");
}

void HwlCmdList::SetComputePipeline(HwlComputePso*) {
    NOT_BUILT("binding a compute pipeline on the hardware command list");
}

void HwlCmdList::SetGraphicsRootValue(HwlDescriptorLayout*, HwlGfxPso*, uint32_t, uint32_t, std::span<const uint32_t>) {
    NOT_BUILT("writing a graphics root argument into user data or the spill table");
}

void HwlCmdList::SetComputeRootValue(HwlDescriptorLayout*, uint32_t, std::span<const uint32_t>) {
    NOT_BUILT("writing a compute root argument into user data or the spill table");
}

void HwlCmdList::RefreshBlendOptimisation(bool) {
    NOT_BUILT("refreshing the blend optimisation registers");
}

void HwlCmdList::SetPrimitiveState(HwlGfxPso*, uint32_t, uint32_t) {
    NOT_BUILT("writing the primitive state");
}

void HwlCmdList::Draw(uint32_t, uint32_t, uint32_t, uint32_t, bool) {
    NOT_BUILT("hardware draws");
}

void HwlCmdList::DrawIndexed(uint32_t, uint32_t, uint32_t, int32_t, uint32_t, bool) {
    NOT_BUILT("hardware indexed draws");
}

void HwlCmdList::Dispatch(uint32_t, uint32_t, uint32_t, bool) {
    NOT_BUILT("hardware dispatches");
}

void HwlCmdList::ResetGraphicsUserData() {
    NOT_BUILT("zeroing the graphics user-data registers");
}

void HwlCmdList::ResetComputeUserData() {
    NOT_BUILT("zeroing the compute user-data registers");
}

void HwlCmdList::ExecuteBundle(HwlCmdList&, bool) {
    NOT_BUILT("calling a bundle from the hardware command list");
}

void HwlCmdList::PatchRecordedPackets(const HwlSlotRecord&) {
    NOT_BUILT("patching the fence addresses of recorded packets");
}

void HwlCmdList::ExecuteChained(HwlCmdList&) {
    NOT_BUILT("chaining a hardware command list to the next one");
}

void HwlCmdList::ClearChain(HwlStream) {
    NOT_BUILT("clearing a stream's chain packet");
}

}  // namespace yub
