/*
 * Walks a borrowed span with one cursor: Read takes its bytes through ReadBytes, which checks the
 * bounds and advances. The memory must outlive the reader and the subspans it hands out.
 */
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace yub {

// Reads bytes that came from outside. A read past the end yields nothing and leaves the position as it was.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}
    ByteReader(const void* data, size_t size) : bytes_(static_cast<const std::byte*>(data), size) {}

    size_t Position() const { return position_; }
    size_t Remaining() const { return bytes_.size() - position_; }
    bool AtEnd() const { return Remaining() == 0; }

    [[nodiscard]] bool Seek(size_t position) {
        // The end itself is a valid position, where AtEnd holds.
        if (position > bytes_.size()) {
            return false;
        }
        position_ = position;
        return true;
    }

    std::optional<std::span<const std::byte>> ReadBytes(size_t count) {
        // Compared with what is left, because position_ + count could wrap for a huge count.
        if (count > Remaining()) {
            return std::nullopt;
        }
        position_ += count;
        return bytes_.subspan(position_ - count, count);
    }

    template <typename T>
    std::optional<T> Read() {
        static_assert(std::is_trivially_copyable_v<T>);
        auto bytes = ReadBytes(sizeof(T));
        if (!bytes) {
            return std::nullopt;
        }
        T value;
        // Copied out, as the bytes may not be aligned for T.
        std::memcpy(&value, bytes->data(), sizeof(T));
        return value;
    }

private:
    std::span<const std::byte> bytes_;
    size_t position_ = 0;
};

}  // namespace yub
