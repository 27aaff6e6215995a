#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace yub::sc {

enum class LiteralType : uint32_t {
    None = 0,
    Untyped = 1,  // A packed code that names a constant the driver supplies.
    Float = 2,
    Int = 3,
    Bool = 4,
};

// One component of a literal.
struct LiteralComponent {
    LiteralType type = LiteralType::None;
    uint32_t bits = 0;

    static constexpr LiteralComponent Float(float value) {
        return {LiteralType::Float, std::bit_cast<uint32_t>(value)};
    }
    static constexpr LiteralComponent Int(uint32_t value) { return {LiteralType::Int, value}; }
    static constexpr LiteralComponent Untyped(uint32_t code) { return {LiteralType::Untyped, code}; }

    constexpr float AsFloat() const { return std::bit_cast<float>(bits); }
    constexpr bool operator==(const LiteralComponent&) const = default;
};

using LiteralComponents = std::array<LiteralComponent, 4>;

// Four constant channels, each of which may be unknown.
struct LiteralVec4 {
    // Stands in for an unknown channel where a bit pattern is needed: a NaN that no arithmetic produces.
    static constexpr uint32_t kUndefinedBits = 0x7FFFFFFE;

    std::array<uint32_t, 4> bits{};
    std::array<bool, 4> known{};

    static constexpr LiteralVec4 FromBits(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
        return {{x, y, z, w}, {true, true, true, true}};
    }
    static constexpr LiteralVec4 Splat(uint32_t value) { return FromBits(value, value, value, value); }
    static constexpr LiteralVec4 InitFloats(float x, float y, float z, float w) {
        return {std::bit_cast<std::array<uint32_t, 4>>(std::array{x, y, z, w}), {true, true, true, true}};
    }

    constexpr void Set(int channel, uint32_t value) {
        bits[channel] = value;
        known[channel] = true;
    }
    constexpr float AsFloat(int channel) const { return std::bit_cast<float>(bits[channel]); }

    constexpr LiteralComponents ToFloatComponents() const {
        LiteralComponents components;
        for (int channel = 0; channel < 4; ++channel) {
            components[channel] = {LiteralType::Float, known[channel] ? bits[channel] : kUndefinedBits};
        }
        return components;
    }
};

// The folding rules' name for the same record.
using ConstVector = LiteralVec4;

}  // namespace yub::sc
