#include "driver/device/base/bytecode_hash.h"

#include "driver/core/numeric/fnv.h"

namespace yub {
namespace {

// The final mix: a fold of the high bits into the low ones around a multiply by an odd constant.
constexpr unsigned kMixShift = 33;
constexpr uint64_t kMixMultiplier = 0xFF51AFD7ED558CCDull;

}  // namespace

uint64_t DeviceBytecodeHash(std::span<const std::byte> bytes) {
    if (bytes.empty()) {
        return ~uint64_t{0};
    }
    // FNV-1a over the bytes, then a final mix so that streams differing in their last bytes spread over the low
    // bits too.
    uint64_t hash = kFnvOffsetBasis;
    for (const std::byte byte : bytes) {
        hash = FnvStep(hash, static_cast<uint8_t>(byte));
    }
    hash ^= hash >> kMixShift;
    hash *= kMixMultiplier;
    hash ^= hash >> kMixShift;
    return hash == 0 ? 1 : hash;
}

}  // namespace yub
