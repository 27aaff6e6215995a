#pragma once

#include <array>
#include <cstdint>

#include "compiler/include/hw/data_format.h"

namespace yub::sim {

// Four channels as a shader holds them: 32-bit integers for the integer formats, else floats.
using Texel = std::array<uint32_t, 4>;
// An element as it lies in memory, in the low bytes.
using ElementWords = std::array<uint32_t, 4>;

// Converts between the elements of an uncompressed buffer or image and texels. Faults on any other format.
class ElementCodec {
public:
    ElementCodec(sc::HwDataFormat data, sc::HwNumberFormat number, uint32_t channelSelects);

    // 0 for the invalid format, whose elements read as zeros.
    uint32_t Bytes() const { return bytes_; }
    // Those that the element stores.
    uint32_t Components() const;
    bool IsInteger() const { return number_ == sc::HwNumberFormat::Uint || number_ == sc::HwNumberFormat::Sint; }
    bool IsUnorm() const { return number_ == sc::HwNumberFormat::Unorm; }
    uint32_t One() const;

    Texel Decode(const ElementWords& element) const;
    // Saturates, and cuts floats off toward zero.
    ElementWords Encode(const Texel& texel) const;

    // For the instructions that hold a channel in 16 bits.
    uint32_t Narrowed(uint32_t channel) const;
    uint32_t Widened(uint32_t channel) const;

private:
    sc::HwNumberFormat NumberFormatOf(uint32_t component) const;
    Texel DecodeComponents(const ElementWords& element) const;

    sc::HwDataFormat data_;
    sc::HwNumberFormat number_;
    uint32_t channelSelects_;
    std::array<uint8_t, 4> widths_;
    uint32_t bytes_;
};

}  // namespace yub::sim
