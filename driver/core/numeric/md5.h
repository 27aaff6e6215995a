#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace yub {

using Md5Digest = std::array<uint8_t, 16>;

// The message digest of RFC 1321. It serves as a cache key, not as protection.
class Md5 {
public:
    void Update(std::span<const std::byte> data);
    // Ends the message.
    Md5Digest Final();
    // The digest of the whole blocks so far, for a format that pads its message in its own way.
    Md5Digest Unpadded() const { return std::bit_cast<Md5Digest>(state_); }

private:
    static constexpr size_t kBlockSize = 64;

    void Transform();

    // The chaining words that every digest starts from.
    static constexpr std::array<uint32_t, 4> kInitialState = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

    std::array<uint32_t, 4> state_ = kInitialState;
    uint64_t byteCount_ = 0;
    std::array<std::byte, kBlockSize> block_{};
};

}  // namespace yub
