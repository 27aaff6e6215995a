/*
 * Creates and destroys the driver's command list through the device table, with created_ telling
 * whether there is an object to destroy.
 */
#include "sim/runtime/command_list.h"

namespace yub::sim {

HResult RuntimeCommandList::Create(ddi::CommandAllocatorHandle allocator, ddi::CommandListType type,
                                   uint32_t queueFlags, uint32_t nodeMask, uint32_t flags) {
    // The new object takes the same handle and storage as the old one, so the old one has to go
    // first.
    Destroy();
    ddi::CreateCommandListArgs args = {.list = Handle(),
                                       .runtimeList = {this},
                                       .allocator = allocator,
                                       .type = type,
                                       .queueFlags = queueFlags,
                                       .flags = flags,
                                       .nodeMask = nodeMask};
    const HResult result = device_.Call(&ddi::DeviceTable::createCommandList, &args);
    // After a failure this stays false, so neither Destroy nor the destructor passes the driver a
    // list it did not make.
    created_ = Succeeded(result);
    return result;
}

void RuntimeCommandList::Destroy() {
    if (created_) {
        device_.Call(&ddi::DeviceTable::destroyCommandList, Handle());
        created_ = false;
    }
}

}  // namespace yub::sim
