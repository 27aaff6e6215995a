#pragma once

#include <cstdint>

#include "platform/ddi/handles.h"

namespace yub {

class DdiDevice;

// A synchronisation object of the runtime, made for a device. Its owner keeps it in the device's list.
struct SyncObject {
    ddi::SyncObjectHandle handle = 0;
    DdiDevice* owner = nullptr;
    // The runtime's object outlives the record.
    bool keep = false;
    bool created = false;
};

// A counting semaphore; null on failure, with nothing left in the runtime.
SyncObject* CreateSyncObject(DdiDevice& device, uint32_t count);
// Destroys the runtime's object unless it is kept, and frees the record. Takes it out of no list.
void DestroySyncObject(SyncObject* object);

}  // namespace yub
