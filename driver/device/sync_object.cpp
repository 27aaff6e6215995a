/*
 * Wraps a runtime semaphore in a heap object that remembers its device and handle. Creation and
 * destruction both go through the device's runtime callbacks, so the device must outlive the
 * object.
 */
#include "driver/device/sync_object.h"

#include "driver/core/heap.h"
#include "driver/device/ddi_device.h"

namespace yub {
namespace {

void DestroyRuntimeObject(const DdiDevice& owner, ddi::SyncObjectHandle handle) {
    const ddi::DestroySyncObjectArgs args = {.object = handle};
    owner.Callbacks().destroySyncObject(owner.RuntimeHandle(), &args);
}

}  // namespace

SyncObject* CreateSyncObject(DdiDevice& device, uint32_t count) {
    UniquePtr<SyncObject> object = New<SyncObject>();
    if (!object) {
        return nullptr;
    }
    object->owner = &device;
    ddi::CreateSemaphoreArgs args = {.maxCount = count};
    const HResult result = device.Callbacks().createSemaphore(device.RuntimeHandle(), &args);
    // Copied before the result is checked, so that the failure path can see a handle the runtime
    // filled in.
    object->handle = args.semaphore;
    if (Failed(result)) {
        // Whatever the runtime made on the way goes too.
        if (!object->keep && object->handle != 0) {
            DestroyRuntimeObject(device, object->handle);
        }
        return nullptr;
    }
    object->created = true;
    return object.release();
}

void DestroySyncObject(SyncObject* object) {
    if (!object) {
        return;
    }
    // An object marked `keep` loses only its own memory; its runtime handle is left alone.
    if (object->created && !object->keep && object->owner) {
        DestroyRuntimeObject(*object->owner, object->handle);
    }
    Delete(object);
}

}  // namespace yub
