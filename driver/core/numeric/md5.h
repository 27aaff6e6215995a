#pragma once

#include <array>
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

private:
    static constexpr size_t kBlockSize = 64;

    void Transform();

    std::array<uint32_t, 4> state_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    uint64_t byteCount_ = 0;
    std::array<std::byte, kBlockSize> block_{};
};

}  // namespace yub
