/*
 * Computes an MD5 digest from data that may arrive in pieces. Update collects bytes into a 64-byte
 * block and has Transform fold each full block into the state. Final pads through the same Update,
 * which changes the state and the count, so the object cannot start another message afterwards.
 */
#include "driver/core/numeric/md5.h"

#include <bit>

namespace yub {
namespace {

// The bit casts below take words and the digest in memory order, which matches MD5's byte order on
// little-endian hosts.
static_assert(std::endian::native == std::endian::little);

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// A round's sixteen steps take the block's words from firstWord on, wordStride apart.
struct Round {
    uint32_t (*mix)(uint32_t b, uint32_t c, uint32_t d);
    unsigned firstWord;
    unsigned wordStride;
    int rotations[4];
};

constexpr Round kRounds[] = {
    {[](uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (~b & d); }, 0, 1, {7, 12, 17, 22}},
    {[](uint32_t b, uint32_t c, uint32_t d) { return (b & d) | (c & ~d); }, 1, 5, {5, 9, 14, 20}},
    {[](uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }, 5, 3, {4, 11, 16, 23}},
    {[](uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }, 0, 7, {6, 10, 15, 21}},
};

}  // namespace

void Md5::Update(std::span<const std::byte> data) {
    for (std::byte byte : data) {
        block_[byteCount_++ % kBlockSize] = byte;
        if (byteCount_ % kBlockSize == 0) {
            Transform();
        }
    }
}

Md5Digest Md5::Final() {
    // Taken before the padding, which Update counts too.
    const auto bitCount = std::bit_cast<std::array<std::byte, 8>>(byteCount_ * 8);
    // The padding opens with a single set bit, the highest of its byte.
    constexpr std::byte kPaddingStart{0x80};
    Update(std::array{kPaddingStart});
    // Three bytes plus the 0x80 make 4, so 52 zeros follow and the length ends the block. A
    // 60-byte message spills into a second block.
    while (byteCount_ % kBlockSize != kBlockSize - bitCount.size()) {
        Update(std::array{std::byte{0}});
    }
    Update(bitCount);
    return std::bit_cast<Md5Digest>(state_);
}

void Md5::Transform() {
    const auto words = std::bit_cast<std::array<uint32_t, 16>>(block_);
    std::array<uint32_t, 4> work = state_;
    for (unsigned step = 0; step < std::size(kSines); ++step) {
        const Round& round = kRounds[step / 16];
        const auto [a, b, c, d] = work;
        // The step need not restart in each round, as 16 steps advance by a multiple of 16 words.
        // Step 17 takes word (1 + 85) % 16 = 6.
        const uint32_t word = words[(round.firstWord + step * round.wordStride) % words.size()];
        work = {d, b + std::rotl(a + round.mix(b, c, d) + kSines[step] + word, round.rotations[step % 4]), b, c};
    }
    for (size_t i = 0; i < state_.size(); ++i) {
        // Added to the old state rather than replacing it, which chains the blocks together.
        state_[i] += work[i];
    }
}

}  // namespace yub
