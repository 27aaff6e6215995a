#pragma once

#include <cstddef>
#include <cstdint>

namespace yub {

// The device's 64-bit checksum: reflected, from all ones, without a final inversion. All ones for no data.
uint64_t Crc64(const void* data, size_t length);

}  // namespace yub
