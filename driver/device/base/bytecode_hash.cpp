#include "driver/device/base/bytecode_hash.h"

namespace yub {

uint64_t DeviceBytecodeHash(std::span<const std::byte> bytes) {
    if (bytes.empty()) {
        return ~uint64_t{0};
    }
    // FNV-1a over the bytes, then a final mix so that streams differing in their last bytes spread over the low
    // bits too.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::byte byte : bytes) {
        hash = (hash ^ static_cast<uint8_t>(byte)) * 0x100000001B3ull;
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash == 0 ? 1 : hash;
}

}  // namespace yub
