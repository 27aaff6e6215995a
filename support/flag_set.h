/*
 * Wraps one word of mask bits in constexpr value operations. A single flag converts implicitly to
 * a set, so the operations that take sets accept either. Set, Clear and the compound operators
 * build a new set and assign it, while Toggle changes the word in place.
 */
#pragma once

#include <initializer_list>
#include <type_traits>

namespace yub {

// A set of flags of an enum whose enumerators are masks (1 << n). As large as the enum, so it can stand in records
// with a fixed layout.
template <typename Flag>
class FlagSet {
public:
    using Word = std::underlying_type_t<Flag>;

    constexpr FlagSet() = default;
    constexpr FlagSet(Flag flag) : bits_(static_cast<Word>(flag)) {}
    constexpr FlagSet(std::initializer_list<Flag> flags) {
        for (Flag flag : flags) {
            Set(flag);
        }
    }
    // The cast value becomes a set through the converting constructor; bits that no enumerator
    // names are kept.
    static constexpr FlagSet FromBits(Word bits) { return static_cast<Flag>(bits); }

    constexpr Word Bits() const { return bits_; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool Has(Flag flag) const { return HasAny(flag); }
    constexpr bool HasAny(FlagSet flags) const { return (bits_ & flags.bits_) != 0; }
    // With bits 0b101 and flags 0b011, HasAny is true and HasAll false. For empty flags HasAll is
    // true and HasAny false.
    constexpr bool HasAll(FlagSet flags) const { return (bits_ & flags.bits_) == flags.bits_; }

    constexpr void Set(FlagSet flags, bool on = true) { *this = on ? *this | flags : Without(flags); }
    constexpr void Clear(FlagSet flags) { Set(flags, false); }
    constexpr void Toggle(FlagSet flags) { bits_ ^= flags.bits_; }
    constexpr FlagSet Without(FlagSet flags) const { return FromBits(bits_ & ~flags.bits_); }

    constexpr FlagSet operator|(FlagSet other) const { return FromBits(bits_ | other.bits_); }
    constexpr FlagSet operator&(FlagSet other) const { return FromBits(bits_ & other.bits_); }
    constexpr FlagSet& operator|=(FlagSet other) { return *this = *this | other; }
    constexpr FlagSet& operator&=(FlagSet other) { return *this = *this & other; }
    constexpr bool operator==(const FlagSet&) const = default;

private:
    Word bits_ = 0;
};

}  // namespace yub
