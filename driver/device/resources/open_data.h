#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "platform/ddi/records/resources.h"

namespace yub {

// What the driver leaves with the allocation of a shared heap, for another device to open it: the heap's size and, for
// a resource made together with the heap, the description that its layout is computed from again. The kernel-mode
// driver keeps it as the allocation's resource data; its first word is the node that the memory manager always
// gives there.
struct SharedOpenData {
    static constexpr uint32_t kSignature = 0x53425559;
    enum Flag : uint32_t { HasResource = 1 << 0 };

    uint32_t node = 0;
    uint32_t signature = kSignature;
    uint64_t size = 0;
    uint32_t flags = 0;
    uint32_t dimension = 0;
    uint64_t width = 0;
    uint32_t height = 0;
    uint16_t depthOrArraySize = 0;
    uint16_t mipLevels = 0;
    uint32_t format = 0;
    uint32_t sampleCount = 0;
    uint32_t sampleQuality = 0;
    uint32_t layout = 0;
    uint32_t resourceFlags = 0;
    uint32_t heapFlags = 0;
};
static_assert(sizeof(SharedOpenData) == 64);
static_assert(offsetof(SharedOpenData, size) == 8 && offsetof(SharedOpenData, width) == 24 &&
              offsetof(SharedOpenData, heapFlags) == 60);

// The record of a heap, and of the resource made with it when there is one.
SharedOpenData MakeSharedOpenData(uint64_t size, uint32_t heapFlags, const ddi::ResourceDesc* resource);
// None when the bytes are too few or not such a record.
inline std::optional<SharedOpenData> ReadSharedOpenData(std::span<const std::byte> bytes) {
    SharedOpenData data;
    if (bytes.size() < sizeof data) {
        return std::nullopt;
    }
    std::memcpy(&data, bytes.data(), sizeof data);
    if (data.signature != SharedOpenData::kSignature || data.size == 0) {
        return std::nullopt;
    }
    return data;
}
// The description of the resource in the record; the record must have one.
ddi::ResourceDesc ResourceDescOf(const SharedOpenData& data);

}  // namespace yub
