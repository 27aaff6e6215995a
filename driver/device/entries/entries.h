#pragma once

#include "platform/ddi/tables/command_list_table.h"
#include "platform/ddi/tables/device_table.h"
#include "platform/ddi/tables/presentation_table.h"
#include "platform/ddi/tables/queue_table.h"

// The bodies of the tables' slots lie in this folder, a file for each kind of object; each file fills its own slots.
// The settings say whether the entries that touch descriptors take the descriptor locks.
namespace yub {

struct HwlDeviceSettings;

void FillDeviceCoreTable(ddi::DeviceTable& table, const HwlDeviceSettings& settings);
void FillCommandListTable(ddi::CommandListTable& table, const HwlDeviceSettings& settings);
void FillQueueTable(ddi::QueueTable& table);
void FillDxgiTable(ddi::PresentationTable& table);

// The shares of the device table.
void FillStateEntries(ddi::DeviceTable& table);
void FillShaderEntries(ddi::DeviceTable& table);
void FillPipelineEntries(ddi::DeviceTable& table);
void FillQueueEntries(ddi::DeviceTable& table);
void FillCommandListEntries(ddi::DeviceTable& table);
void FillDescriptorEntries(ddi::DeviceTable& table, const HwlDeviceSettings& settings);
void FillResourceEntries(ddi::DeviceTable& table);
void FillQueryEntries(ddi::DeviceTable& table);

// The size entry of an object of which the runtime's storage holds only the address.
template <typename... Args>
size_t YUB_DDI_CALL SizeOfPointer(Args...) {
    return sizeof(void*);
}

// Where the address of such an object is kept.
template <typename Object, typename Tag>
Object*& StorageOf(ddi::Handle<Tag> handle) {
    return *static_cast<Object**>(handle.pointer);
}

// Null for a null handle too.
template <typename Object, typename Tag>
Object* ObjectOf(ddi::Handle<Tag> handle) {
    return handle ? StorageOf<Object>(handle) : nullptr;
}

}  // namespace yub
