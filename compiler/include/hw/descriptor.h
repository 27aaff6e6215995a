#pragma once

#include <array>
#include <cstdint>

#include "support/bits.h"

namespace yub::sc {

// Where a field lies in a descriptor, as a value.
struct DescriptorBits {
    uint32_t dword = 0;
    uint32_t firstBit = 0;
    uint32_t bitCount = 0;

    bool operator==(const DescriptorBits&) const = default;
};

// A bit field that knows the descriptor it belongs to and the word it lies in.
template <typename Descriptor, unsigned Word, unsigned First, unsigned Count, typename T = uint32_t>
struct DescriptorField : BitField<First, Count, T> {
    using Value = T;
    static constexpr unsigned kWord = Word;
    static constexpr unsigned kWidth = Count;
    static constexpr DescriptorBits kBits{Word, First, Count};
};

// The words of a descriptor as the GPU reads them:
//     descriptor.Set(buffer_field::kStride, 16).Set(buffer_field::kRecords, count);
template <typename Descriptor, unsigned Words>
struct DescriptorWords {
    static constexpr unsigned kWords = Words;
    static constexpr unsigned kBytes = Words * 4;

    template <unsigned Word, unsigned First, unsigned Count, typename T>
    constexpr T Get(DescriptorField<Descriptor, Word, First, Count, T> field) const {
        return field.Get(words[Word]);
    }

    template <unsigned Word, unsigned First, unsigned Count, typename T>
    constexpr Descriptor& Set(DescriptorField<Descriptor, Word, First, Count, T> field, std::type_identity_t<T> value) {
        field.Set(words[Word], value);
        return static_cast<Descriptor&>(*this);
    }

    constexpr bool operator==(const DescriptorWords&) const = default;

    std::array<uint32_t, Words> words{};
};

}  // namespace yub::sc
