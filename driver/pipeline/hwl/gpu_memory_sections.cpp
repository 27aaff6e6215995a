/*
 * Moves the contents of a GPU allocation to and from a named blob section, through a CPU mapping
 * that ends before the function returns.
 */
#include "driver/pipeline/hwl/gpu_memory_sections.h"

#include <cstring>

#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/hwl/gpu_device.h"

namespace yub {

HwlStatus SaveGpuMemory(const HwlGpuDevice& device, ElfContainer& blob, std::string_view name,
                        HwlAllocation* allocation, uint32_t size) {
    const auto* bytes = static_cast<const std::byte*>(allocation ? device.Map(allocation) : nullptr);
    if (!bytes) {
        return HwlStatus::Failed;
    }
    const HwlStatus status = blob.AddSection(name, std::span(bytes, size));
    // Runs whether or not the section was added, so a failure leaves no mapping behind.
    device.Unmap(allocation);
    return status;
}

HwlStatus LoadGpuMemory(const HwlGpuDevice& device, const ElfContainer& blob, std::string_view name,
                        HwlAllocation* allocation, uint32_t size) {
    const BlobSection* section = blob.FindSection(name);
    // Checked before mapping, so a refused section leaves the allocation untouched. A shorter one
    // is accepted, and the bytes after it keep their old contents.
    if (!section || section->data.size() > size) {
        return HwlStatus::MissingData;
    }
    auto* bytes = static_cast<std::byte*>(allocation ? device.Map(allocation) : nullptr);
    if (!bytes) {
        return HwlStatus::Failed;
    }
    std::memcpy(bytes, section->data.data(), section->data.size());
    device.Unmap(allocation);
    return HwlStatus::Ok;
}

}  // namespace yub
