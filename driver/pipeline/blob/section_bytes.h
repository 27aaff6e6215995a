#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>

#include "driver/core/heap_vector.h"
#include "support/byte_reader.h"

// The fields of a blob section, one after the other, little-endian on every machine.
namespace yub {

class SectionBuilder {
public:
    // Once a field could not be added, every later one is dropped too, and Ok says so.
    SectionBuilder& U32(uint32_t value) {
        const std::byte bytes[4] = {std::byte(value), std::byte(value >> 8), std::byte(value >> 16),
                                    std::byte(value >> 24)};
        return Bytes(bytes);
    }
    SectionBuilder& U8(uint8_t value) {
        const std::byte byte{value};
        return Bytes(std::span(&byte, 1));
    }
    SectionBuilder& Zeros(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            U8(0);
        }
        return *this;
    }
    template <typename Words>
    SectionBuilder& U32s(const Words& words) {
        for (uint32_t word : words) {
            U32(word);
        }
        return *this;
    }
    SectionBuilder& Bytes(std::span<const std::byte> bytes) {
        ok_ = ok_ && bytes_.Append(bytes);
        return *this;
    }

    bool Ok() const { return ok_; }
    std::span<const std::byte> Data() const { return bytes_; }

private:
    HeapVector<std::byte> bytes_;
    bool ok_ = true;
};

// Reads a section's fields; any read past its end makes Ok false, and yields 0.
class SectionFields {
public:
    explicit SectionFields(std::span<const std::byte> bytes) : reader_(bytes) {}

    uint32_t U32() {
        const std::optional<std::span<const std::byte>> bytes = Take(4);
        if (!bytes) {
            return 0;
        }
        return uint32_t((*bytes)[0]) | uint32_t((*bytes)[1]) << 8 | uint32_t((*bytes)[2]) << 16 |
               uint32_t((*bytes)[3]) << 24;
    }
    uint8_t U8() {
        const std::optional<std::span<const std::byte>> bytes = Take(1);
        return bytes ? uint8_t((*bytes)[0]) : 0;
    }
    void Skip(size_t count) { Take(count); }
    // All of them or, past the end, none: then every word is 0.
    template <typename Words>
    void U32s(Words& words) {
        const std::optional<std::span<const std::byte>> bytes = Take(4 * std::size(words));
        if (!bytes) {
            std::fill(std::begin(words), std::end(words), 0u);
            return;
        }
        // An empty list may have no storage, which even a copy of nothing must not be given.
        if (bytes->empty()) {
            return;
        }
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(std::data(words), bytes->data(), bytes->size());
        } else {
            const std::byte* at = bytes->data();
            for (uint32_t& word : words) {
                word = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
                at += 4;
            }
        }
    }

    bool Ok() const { return ok_; }
    bool AtEnd() const { return reader_.AtEnd(); }

private:
    std::optional<std::span<const std::byte>> Take(size_t count) {
        std::optional<std::span<const std::byte>> bytes = reader_.ReadBytes(count);
        ok_ = ok_ && bytes.has_value();
        return bytes;
    }

    ByteReader reader_;
    bool ok_ = true;
};

}  // namespace yub
