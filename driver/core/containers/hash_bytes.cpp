#include "driver/core/containers/hash_bytes.h"

#include <array>
#include <cstring>

namespace yub {
namespace {

constexpr uint32_t kGoldenRatio = 0x9E3779B9;

using Block = std::array<uint32_t, 3>;

void AddAndMix(Block& state, const Block& block) {
    struct Shifts {
        int first, second, third;
    };
    auto& [a, b, c] = state;
    a += block[0];
    b += block[1];
    c += block[2];
    for (Shifts shifts : {Shifts{13, 8, 13}, Shifts{12, 16, 5}, Shifts{3, 10, 15}}) {
        a = (a - b - c) ^ (c >> shifts.first);
        b = (b - c - a) ^ (a << shifts.second);
        c = (c - a - b) ^ (b >> shifts.third);
    }
}

}  // namespace

uint32_t HashBytes(std::span<const std::byte> key) {
    const auto length = static_cast<uint32_t>(key.size());
    if (length == 0) {
        return 0;
    }
    Block state = {kGoldenRatio, kGoldenRatio, kGoldenRatio * std::to_integer<uint32_t>(key[0])};
    for (; key.size() >= sizeof(Block); key = key.subspan(sizeof(Block))) {
        Block block;
        std::memcpy(block.data(), key.data(), sizeof(block));
        AddAndMix(state, block);
    }
    Block rest{};
    std::memcpy(rest.data(), key.data(), key.size());
    rest[2] = (rest[2] << 8) + length;
    AddAndMix(state, rest);
    return state[2];
}

}  // namespace yub
