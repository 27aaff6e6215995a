// The device table as a whole, and its entries that concern no object but the device.

#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/device/entries/entries.h"
#include "driver/device/formats/format_caps_table.h"
#include "support/bits.h"

namespace yub {
namespace {

// Leads from the runtime's device handle through the driver's device to the adapter it was opened
// on, whose settings and GPU count the entries below use.
const DdiAdapter& AdapterOf(ddi::DeviceHandle device) {
    return DdiDevice::From(device).GetAdapter().Ddi();
}

void YUB_DDI_CALL CheckFormatSupport(ddi::DeviceHandle device, ddi::DxgiFormat format,
                                     ddi::FormatSupportMask* support) {
    // The table of capabilities is a temporary built from the adapter's settings for this one
    // call, so nothing is cached between queries.
    FormatCapsTable(AdapterOf(device).Settings()).GetSupport(format, *support);
}

void YUB_DDI_CALL CheckMultisampleQualityLevels(ddi::DeviceHandle device, ddi::DxgiFormat format, uint32_t sampleCount,
                                                uint32_t flags, uint32_t* levels) {
    *levels = FormatCapsTable(AdapterOf(device).Settings()).GetQualityLevels(format, sampleCount, flags);
}

HResult YUB_DDI_CALL QueryNodeMap(ddi::DeviceHandle device, uint32_t count, uint32_t* map) {
    constexpr uint32_t kHidden = 0xFFFFFFFF;
    const DdiAdapter& adapter = AdapterOf(device);
    // A node is visible if the settings' mask names it and the adapter has such a GPU. With mask
    // 0b101 and 2 GPUs, LowMask gives 0b11 and the result is 0b01: node 0 maps to itself and node
    // 1 is hidden.
    const uint32_t visible = adapter.Settings().nodeMask & LowMask(adapter.GpuCount());
    for (uint32_t node = 0; node < count; ++node) {
        map[node] = TestBit(visible, node % 32) ? node : kHidden;
    }
    return kOk;
}

// Unlike ddi::ReturnZero, this slot delivers its zero through the last argument and returns a
// status beside it, so it needs a body of its own.
HResult YUB_DDI_CALL AnswerZero(ddi::DeviceHandle, void*, void*, uint32_t* answer) {
    *answer = 0;
    return kOk;
}

}  // namespace

void FillDeviceCoreTable(ddi::DeviceTable& table, const HwlDeviceSettings& settings) {
    table.checkFormatSupport = CheckFormatSupport;
    table.checkMultisampleQualityLevels = CheckMultisampleQualityLevels;
    table.queryNodeMap = QueryNodeMap;
    table.reserved84 = ddi::ReturnZero;
    table.reserved85 = ddi::ReturnZero;
    table.reserved87 = AnswerZero;
    table.reserved88 = ddi::ReturnZero;

    FillStateEntries(table);
    FillShaderEntries(table);
    FillPipelineEntries(table);
    FillQueueEntries(table);
    FillCommandListEntries(table);
    // Of the shares only this one takes the settings, since it chooses between locked and unlocked
    // entries.
    FillDescriptorEntries(table, settings);
    FillResourceEntries(table);
    FillQueryEntries(table);
}

}  // namespace yub
