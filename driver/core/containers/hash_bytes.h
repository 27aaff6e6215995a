#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace yub {

// The lookup2 hash, seeded by the key's first byte.
uint32_t HashBytes(std::span<const std::byte> key);

}  // namespace yub
