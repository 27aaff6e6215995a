#include "compiler/containers/hash.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace yub::sc {
namespace {

// Each about 1.69 times the one before, from 17 to the largest prime below 2^32.
constexpr uint32_t kBucketPrimes[] = {
    17,        29,        53,        83,        137,       233,        397,        661,        1117,     1889,
    3181,      5351,      9029,      15233,     25693,     43391,      73121,      123341,     208049,   350963,
    592049,    998717,    1684763,   2842061,   4794331,   8087633,    13643213,   23015011,   38824517, 65493899,
    110483057, 186376261, 314402117, 530371649, 894695407, 1509280919, 2546038531, 4294967291u};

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

uint32_t NextBucketCount(uint32_t n) {
    const uint32_t* found = std::lower_bound(std::begin(kBucketPrimes), std::end(kBucketPrimes), n);
    return found == std::end(kBucketPrimes) ? kBucketPrimes[std::size(kBucketPrimes) - 1] : *found;
}

}  // namespace yub::sc
