#pragma once

// What the pack and unpack routines share: how a channel is coded in an element, and where its bits lie.

#include <array>
#include <cstdint>
#include <initializer_list>

#include "driver/formats/format_library.h"

namespace yub::iop::codes {

enum class Code : uint8_t {
    Float32,
    Half,
    // The unsigned small floats of the packed 11-11-10 format: a half without its sign and with a shorter mantissa.
    Float11,
    Float10,
    Unorm,
    Snorm,
    Uint,
    Sint,
    // Packs as 1 when the value is above 0; unpacks as an unsigned normalised bit.
    AlphaBit,
};

constexpr uint32_t ChannelBit(Channel channel) {
    return 1u << channel;
}

// A field of an element. The field lies in a unit of 8, 16 or 32 bits at a byte offset of the element, at a shift
// inside the unit. A merged unit is read and only the field replaced; otherwise the whole unit is written with the
// field's code and zeros around it.
struct Field {
    Channel channel = kRed;
    Code code = Code::Unorm;
    uint8_t bits = 0;
    uint8_t byte = 0;
    uint8_t unitBits = 0;
    uint8_t shift = 0;
    bool merge = false;
};

struct Fields {
    std::array<Field, kChannelCount> fields{};
    uint32_t count = 0;

    constexpr void Add(const Field& field) { fields[count++] = field; }
};

// One component of its own for each channel, in that order.
constexpr Fields Components(Code code, uint8_t bits, std::initializer_list<Channel> channels) {
    Fields result;
    uint8_t byte = 0;
    for (Channel channel : channels) {
        result.Add({channel, code, bits, byte, bits, 0, false});
        byte = static_cast<uint8_t>(byte + bits / 8);
    }
    return result;
}

struct WordField {
    Channel channel;
    Code code;
    uint8_t bits;
};

// Fields packed into one word from its least significant bit up.
constexpr Fields PackedWord(uint8_t wordBits, std::initializer_list<WordField> parts) {
    Fields result;
    uint8_t shift = 0;
    for (const WordField& part : parts) {
        result.Add({part.channel, part.code, part.bits, 0, wordBits, shift, true});
        shift = static_cast<uint8_t>(shift + part.bits);
    }
    return result;
}

}  // namespace yub::iop::codes
