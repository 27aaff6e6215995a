/*
 * Describes a buffer as a resource whose width is its size in bytes, with a single row, slice, mip
 * level and sample.
 */
#pragma once

#include <cstdint>

#include "platform/ddi/records/resources.h"

namespace yub::test {

// A buffer of row-major bytes.
inline ddi::ResourceDesc BufferDesc(uint64_t bytes, uint32_t flags = ddi::ResourceDesc::UnorderedAccess) {
    ddi::ResourceDesc desc{};
    desc.dimension = ddi::ResourceDimension::Buffer;
    desc.width = bytes;
    desc.height = 1;
    desc.depthOrArraySize = 1;
    desc.mipLevels = 1;
    desc.sampleCount = 1;
    desc.layout = 1;
    desc.flags = flags;
    return desc;
}

}  // namespace yub::test
