#include "compiler/containers/hash.h"

#include <algorithm>
#include <array>
#include <bit>

namespace yub::sc {
namespace {

constexpr size_t kGroupSize = 12;

using State = std::array<uint32_t, 3>;

// Each byte is added sign-extended at its place: a byte whose top bit is set takes one off the byte above it. A word
// at a time, that is the little-endian word less its top bits moved up by one.
void AddGroup(State& state, std::span<const std::byte> group) {
    for (size_t lane = 0; lane * 4 < group.size(); ++lane) {
        const size_t end = std::min(group.size(), lane * 4 + 4);
        uint32_t word = 0;
        for (size_t i = lane * 4; i < end; ++i) {
            word |= static_cast<uint32_t>(group[i]) << (8 * (i % 4));
        }
        state[lane] += word - ((word & 0x80808080u) << 1);
    }
}

void Mix(State& state) {
    size_t round = 0;
    for (int rotation : {4, 6, 8, 16, 19, 4}) {
        uint32_t& target = state[round % 3];
        uint32_t& previous = state[(round + 2) % 3];
        target = (target - previous) ^ std::rotl(previous, rotation);
        previous += state[++round % 3];
    }
}

void FinalMix(State& state) {
    size_t round = 2;
    for (int rotation : {14, 11, 25, 16, 4, 14, 24}) {
        uint32_t previous = state[(round + 2) % 3];
        uint32_t& target = state[round++ % 3];
        target = (target ^ previous) - std::rotl(previous, rotation);
    }
}

}  // namespace

uint32_t HashLittle(std::span<const std::byte> key, uint32_t initial) {
    State state;
    state.fill(0xDEADBEEF + static_cast<uint32_t>(key.size()) + initial);
    for (; key.size() > kGroupSize; key = key.subspan(kGroupSize)) {
        AddGroup(state, key.first(kGroupSize));
        Mix(state);
    }
    if (!key.empty()) {
        AddGroup(state, key);
        FinalMix(state);
    }
    return state[2];
}

}  // namespace yub::sc
