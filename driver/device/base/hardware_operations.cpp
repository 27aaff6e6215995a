// The operations that the device base passes on to the hardware layer, with the few checks and the state that the
// device base keeps for them itself.

#include "driver/device/base/device_base.h"
#include "driver/device/resources/device_resource.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/memory_object.h"

namespace yub {
namespace {

// The queue of the extra engine's command buffer.
constexpr uint32_t kExtraQueueKind = 1;

const GpuMemoryObject* FirstMemory(const DeviceResource* resource) {
    const Subresource* first = resource ? resource->GetSubresource(0) : nullptr;
    return first ? first->Allocation() : nullptr;
}

}  // namespace

// The buffer is made once and registered with the operation writer as its extra queue; a buffer that cannot be
// registered is not kept, so that a later call may try again.
uint32_t DeviceBase::CreateExtraQueue() {
    const uint32_t support = ExtraQueueSupport();
    if (support != 1 || !Settings().extraEngineQueue) {
        return support;
    }
    const uint32_t slot = ToUnderlying(CmdBufSlot::Extra);
    if (CmdBuf(slot)) {
        return 1;
    }
    if (Failed(CreateCmdBuf(slot, kExtraQueueKind))) {
        return 0;
    }
    if (!internalOps_ || Failed(internalOps_->Attach(InternalOpClient::kExtraQueue, {.buffer = CmdBuf(slot)}))) {
        DestroyCmdBuf(slot);
        return 0;
    }
    return 1;
}

HResult DeviceBase::SendResourceIdentity(uint32_t word, DeviceResource* resource) {
    const Subresource* first = resource ? resource->GetSubresource(0) : nullptr;
    if (!first) {
        return kInvalidArg;
    }
    return ResourceIdentityHook(word, first->IdentityWord());
}

HResult DeviceBase::EnterCommandMode(uint32_t value, uint32_t mode) {
    return EnterCommandModeHook(value, mode);
}

void DeviceBase::LeaveCommandMode() {
    LeaveCommandModeHook();
}

HResult DeviceBase::SetCommandModeAllocations(const ExtraAllocations* allocations) {
    if (!commandModeEnabled_) {
        return kFail;
    }
    return allocations ? CommandModeAllocationsHook(*allocations) : kInvalidArg;
}

HResult DeviceBase::GetShaderDebugElf(const uint32_t* request, ShaderDebugImage* result) {
    return ShaderDebugElfHook(request, result);
}

void DeviceBase::FreeDriverBlock(void* block) {
    FreeDriverBlockHook(block);
}

// A resource without memory takes neither.
void DeviceBase::ResourceMemoryOp245(DeviceResource* resource, void* record) {
    const GpuMemoryObject* memory = FirstMemory(resource);
    if (memory && memory->TakesResourceMemoryOp245() == 1) {
        ResourceMemoryHook395(resource, record);
    }
}

void DeviceBase::ResourceMemoryOp246(DeviceResource* resource, void* first, void* second) {
    const GpuMemoryObject* memory = FirstMemory(resource);
    if (memory && memory->TakesResourceMemoryOp246() == 1) {
        ResourceMemoryHook396(resource, first, second);
    }
}

uint32_t DeviceBase::HardwareOperation(DeviceOp op, void* arguments) {
    const HardwareOperationRow* row = FindHardwareOperation(op);
    return row ? HardwareOperationHook(row->hook, arguments) : static_cast<uint32_t>(kInvalidArg);
}

uint32_t DeviceBase::HardwareOperationHook(HardwareHook hook, void* /*arguments*/) {
    const HardwareOperationRow* row = FindHardwareHook(hook);
    return row ? AnswerWord(row->answer) : static_cast<uint32_t>(kInvalidArg);
}

}  // namespace yub
