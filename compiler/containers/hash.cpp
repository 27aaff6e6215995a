#include "compiler/containers/hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace yub::sc {
namespace {

constexpr size_t kGroupSize = 12;

struct State {
    uint32_t a, b, c;
};

// Up to four bytes, each added sign-extended at its place: a byte whose top bit is set takes one off the byte above
// it. For the little-endian word of the bytes that is the word less its top bits moved up by one.
uint32_t Lane(std::span<const std::byte> bytes) {
    uint32_t word = 0;
    if (bytes.size() == 4 && std::endian::native == std::endian::little) {
        std::memcpy(&word, bytes.data(), 4);
    } else {
        for (size_t i = 0; i < bytes.size(); ++i) {
            word |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        }
    }
    return word - ((word & 0x80808080u) << 1);
}

void AddGroup(State& state, std::span<const std::byte> group) {
    const auto lane = [&group](size_t i) {
        return i * 4 < group.size() ? Lane(group.subspan(i * 4, std::min<size_t>(4, group.size() - i * 4))) : 0;
    };
    state.a += lane(0);
    state.b += lane(1);
    state.c += lane(2);
}

void Mix(State& s) {
    s.a = (s.a - s.c) ^ std::rotl(s.c, 4);
    s.c += s.b;
    s.b = (s.b - s.a) ^ std::rotl(s.a, 6);
    s.a += s.c;
    s.c = (s.c - s.b) ^ std::rotl(s.b, 8);
    s.b += s.a;
    s.a = (s.a - s.c) ^ std::rotl(s.c, 16);
    s.c += s.b;
    s.b = (s.b - s.a) ^ std::rotl(s.a, 19);
    s.a += s.c;
    s.c = (s.c - s.b) ^ std::rotl(s.b, 4);
    s.b += s.a;
}

void FinalMix(State& s) {
    s.c = (s.c ^ s.b) - std::rotl(s.b, 14);
    s.a = (s.a ^ s.c) - std::rotl(s.c, 11);
    s.b = (s.b ^ s.a) - std::rotl(s.a, 25);
    s.c = (s.c ^ s.b) - std::rotl(s.b, 16);
    s.a = (s.a ^ s.c) - std::rotl(s.c, 4);
    s.b = (s.b ^ s.a) - std::rotl(s.a, 14);
    s.c = (s.c ^ s.b) - std::rotl(s.b, 24);
}

}  // namespace

uint32_t HashLittle(std::span<const std::byte> key, uint32_t initial) {
    const uint32_t start = 0xDEADBEEF + static_cast<uint32_t>(key.size()) + initial;
    State state{start, start, start};
    for (; key.size() > kGroupSize; key = key.subspan(kGroupSize)) {
        AddGroup(state, key.first(kGroupSize));
        Mix(state);
    }
    if (!key.empty()) {
        AddGroup(state, key);
        FinalMix(state);
    }
    return state.c;
}

}  // namespace yub::sc
