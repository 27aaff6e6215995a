#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace yub {

// A 64-bit hash of a shader token stream; all ones for an empty input. Never 0, which tables keep for no key.
uint64_t DeviceBytecodeHash(std::span<const std::byte> bytes);

}  // namespace yub
