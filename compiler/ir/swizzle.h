#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

// Every instruction works on four channels. Three small values describe its use of them:
//     Swizzle       which channel of a source feeds each channel:  Swizzle s = "xxy_";   ('_' reads nothing)
//     WriteMask     which channels of the destination are written: WriteMask m = "xz";
//     ChannelFlags  a plain set of channels:                       for (int c : m.Written()) ...

namespace yub::sc {

inline constexpr int kNumChannels = 4;
inline constexpr int kChannelX = 0;
inline constexpr int kChannelY = 1;
inline constexpr int kChannelZ = 2;
inline constexpr int kChannelW = 3;

// Swizzle components that name no channel.
inline constexpr uint8_t kSelectNone = 4;
inline constexpr uint8_t kSelectZero = 5;
inline constexpr uint8_t kSelectOne = 6;

constexpr uint8_t SelectFromLetter(char letter) {
    constexpr char kLetters[] = {'x', 'y', 'z', 'w', '_', '0', '1'};
    uint8_t select = 0;
    while (kLetters[select] != letter) {
        ++select;
    }
    return select;
}

// A set of channels. Iterates from x to w.
class ChannelFlags {
public:
    class Iterator {
    public:
        constexpr explicit Iterator(unsigned rest) : rest_(rest) {}
        constexpr int operator*() const { return std::countr_zero(rest_); }
        constexpr void operator++() { rest_ &= rest_ - 1; }
        constexpr bool operator==(const Iterator&) const = default;

    private:
        unsigned rest_;
    };

    constexpr ChannelFlags() = default;
    template <size_t N>
    consteval ChannelFlags(const char (&letters)[N]) {
        for (size_t i = 0; i + 1 < N; ++i) {
            Add(SelectFromLetter(letters[i]));
        }
    }
    // Bit c stands for channel c.
    static constexpr ChannelFlags FromBits(unsigned bits) {
        ChannelFlags flags;
        flags.bits_ = bits & 0xF;
        return flags;
    }
    static constexpr ChannelFlags Only(int channel) { return FromBits(1u << channel); }
    static constexpr ChannelFlags FirstN(int count) { return FromBits((1u << count) - 1); }
    template <typename Predicate>
    static constexpr ChannelFlags Where(Predicate holds) {
        ChannelFlags flags;
        for (int c = 0; c < kNumChannels; ++c) {
            flags.Set(c, holds(c));
        }
        return flags;
    }

    constexpr unsigned Bits() const { return bits_; }
    constexpr bool Has(int channel) const { return (bits_ >> channel) & 1; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr int Count() const { return std::popcount(bits_); }
    // Both are -1 for the empty set.
    constexpr int First() const { return Empty() ? -1 : std::countr_zero(bits_); }
    constexpr int Last() const { return static_cast<int>(std::bit_width(bits_)) - 1; }
    constexpr bool Contains(ChannelFlags other) const { return other.Without(*this).Empty(); }
    constexpr bool Meets(ChannelFlags other) const { return !(*this & other).Empty(); }

    constexpr void Add(int channel) { *this |= Only(channel); }
    constexpr void Remove(int channel) { *this = Without(Only(channel)); }
    constexpr void Set(int channel, bool on) { on ? Add(channel) : Remove(channel); }

    constexpr ChannelFlags Without(ChannelFlags other) const { return *this & ~other; }
    constexpr ChannelFlags operator~() const { return FromBits(~bits_); }
    constexpr ChannelFlags operator|(ChannelFlags other) const { return FromBits(bits_ | other.bits_); }
    constexpr ChannelFlags operator&(ChannelFlags other) const { return FromBits(bits_ & other.bits_); }
    constexpr ChannelFlags& operator|=(ChannelFlags other) { return *this = *this | other; }
    constexpr ChannelFlags& operator&=(ChannelFlags other) { return *this = *this & other; }
    constexpr bool operator==(const ChannelFlags&) const = default;

    constexpr Iterator begin() const { return Iterator(bits_); }
    constexpr Iterator end() const { return Iterator(0); }

private:
    uint8_t bits_ = 0;
};

inline constexpr ChannelFlags kAllChannels = "xyzw";

// Component c is the channel of the source that is read in channel c, or one of the kSelect constants.
class Swizzle {
public:
    // The identity.
    constexpr Swizzle() = default;
    constexpr Swizzle(int x, int y, int z, int w) : selects_{uint8_t(x), uint8_t(y), uint8_t(z), uint8_t(w)} {}
    consteval Swizzle(const char (&letters)[5])
        : Swizzle(SelectFromLetter(letters[0]), SelectFromLetter(letters[1]), SelectFromLetter(letters[2]),
                  SelectFromLetter(letters[3])) {}
    static constexpr Swizzle Broadcast(int channel) { return {channel, channel, channel, channel}; }
    // Byte c of the word is component c.
    static constexpr Swizzle FromWord(uint32_t word) { return std::bit_cast<Swizzle>(word); }
    constexpr uint32_t Word() const { return std::bit_cast<uint32_t>(selects_); }

    constexpr uint8_t operator[](int c) const { return selects_[c]; }
    constexpr uint8_t& operator[](int c) { return selects_[c]; }
    constexpr bool Uses(int c) const { return selects_[c] < kSelectNone; }
    constexpr bool operator==(const Swizzle&) const = default;

private:
    std::array<uint8_t, kNumChannels> selects_{0, 1, 2, 3};
};

inline constexpr Swizzle kIdentitySwizzle = "xyzw";
inline constexpr Swizzle kUnusedSwizzle = "____";

enum class ChannelWrite : uint8_t {
    Result = 0,
    Skip = 1,
    Zero = 2,  // The channel receives 0.0 in place of the result.
    One = 3,   // The channel receives 1.0.
};

class WriteMask {
public:
    // Writes all four channels.
    constexpr WriteMask() = default;
    constexpr explicit WriteMask(ChannelFlags written) {
        for (int c : ~written) {
            Skip(c);
        }
    }
    template <size_t N>
    consteval WriteMask(const char (&letters)[N]) : WriteMask(ChannelFlags(letters)) {}
    static constexpr WriteMask Only(int channel) { return WriteMask(ChannelFlags::Only(channel)); }
    static constexpr WriteMask FirstN(int count) { return WriteMask(ChannelFlags::FirstN(count)); }
    // Byte c of the word is the ChannelWrite of channel c.
    static constexpr WriteMask FromWord(uint32_t word) { return std::bit_cast<WriteMask>(word); }
    constexpr uint32_t Word() const { return std::bit_cast<uint32_t>(channels_); }

    constexpr ChannelWrite operator[](int c) const { return channels_[c]; }
    constexpr ChannelWrite& operator[](int c) { return channels_[c]; }
    // The channel is written, with the result or with a constant.
    constexpr bool Writes(int c) const { return channels_[c] != ChannelWrite::Skip; }
    constexpr bool WritesResult(int c) const { return channels_[c] == ChannelWrite::Result; }
    constexpr bool WritesConstant(int c) const { return channels_[c] > ChannelWrite::Skip; }
    constexpr ChannelFlags Written() const {
        return ChannelFlags::Where([this](int c) { return Writes(c); });
    }

    constexpr void Write(int c) { channels_[c] = ChannelWrite::Result; }
    constexpr void Skip(int c) { channels_[c] = ChannelWrite::Skip; }
    constexpr bool operator==(const WriteMask&) const = default;

private:
    std::array<ChannelWrite, kNumChannels> channels_{};
};

inline constexpr WriteMask kWriteAll = "xyzw";
inline constexpr WriteMask kWriteNone = "";

// Swizzles.

// Reads through `first`, then through `second`: component c is first[second[c]].
Swizzle SwizzleCompose(Swizzle first, Swizzle second);
// The components that read a channel.
ChannelFlags SwizzleUsedComponents(Swizzle swizzle);
// The channels of the source that some component reads.
inline ChannelFlags SwizzleChannelsRead(Swizzle swizzle) {
    // The channel that a select reads, as a bit; none for a select of no channel.
    static constexpr std::array<uint8_t, 256> kChannelBit = [] {
        std::array<uint8_t, 256> bits{};
        for (uint32_t select = 0; select < kSelectNone; ++select) {
            bits[select] = static_cast<uint8_t>(1u << select);
        }
        return bits;
    }();
    static_assert(kNumChannels == 4);
    return ChannelFlags::FromBits(kChannelBit[swizzle[0]] | kChannelBit[swizzle[1]] | kChannelBit[swizzle[2]] |
                                  kChannelBit[swizzle[3]]);
}
WriteMask SwizzleReadMask(Swizzle swizzle);
// All used components read one channel; true when none is used.
bool SwizzleIsReplicate(Swizzle swizzle);
// Both are -1 when there is no such channel.
int SwizzleFirstUsedChannel(Swizzle swizzle);
int SwizzleReplicatedChannel(Swizzle swizzle);
// The two agree wherever both are used.
bool SwizzlesCompatible(Swizzle a, Swizzle b);
// The swizzle equals the pattern wherever the pattern is used.
bool SwizzleMatches(Swizzle swizzle, Swizzle pattern);
// The identity wherever it is used.
bool SwizzleIsXyz(Swizzle swizzle);
// Components outside `kept` become unused.
Swizzle SwizzleApplyMask(Swizzle swizzle, ChannelFlags kept);
// Unused components repeat the first used one.
Swizzle SwizzleFillUnused(Swizzle swizzle);
Swizzle SwizzleFillUnusedFrom(Swizzle swizzle, Swizzle filler);
// Only the first used component, moved to w, x or y for `place` 1, 2 or 3; nothing is read for any other place.
Swizzle SwizzlePlaceFirstUsed(int place, Swizzle swizzle);
// The identity in the channels that receive the result, unused elsewhere.
Swizzle IdentitySwizzleForMask(WriteMask mask);
// The swizzle's components in the channels that the mask skips, x elsewhere.
Swizzle SelectBytesWhereMaskIsOne(WriteMask mask, Swizzle swizzle);

// Write masks. Channels written with a constant survive intersection, union and subtraction.

// The one channel that receives the result when all others are skipped, else -1.
int WriteMaskSingleChannel(WriteMask mask);
bool WriteMaskIsSingleChannel(WriteMask mask);
// Both are -1 when nothing is written.
int WriteMaskFirstChannel(WriteMask mask);
int WriteMaskLastChannel(WriteMask mask);
// The number of channels up to and including the last written one.
int WriteMaskExtent(WriteMask mask);
// -1 when all channels of `a` come before those of `b`, 1 when all come after them, else 0. An empty mask counts as x.
int CompareWriteMaskSpans(WriteMask a, WriteMask b);
bool WriteMaskXyzAllSkippedOrWSkipped(WriteMask mask);
WriteMask WriteMaskIntersect(WriteMask a, WriteMask b);
WriteMask WriteMaskUnion(WriteMask a, WriteMask b);
WriteMask WriteMaskMinus(WriteMask a, WriteMask b);
// Skips every channel outside `kept`.
WriteMask SwizzleSelectByMask(WriteMask mask, ChannelFlags kept);
// Every channel that `from` writes is written the same way in `into`.
void MergeWriteMask(WriteMask& into, WriteMask from);
// Switches on the channels that the swizzle reads.
void ClearMaskBytesOfReadChannels(WriteMask& mask, Swizzle swizzle);
WriteMask WriteMaskFromUsedComponents(Swizzle swizzle);
// The channels that receive the result; unlike WriteMask::Written, not those written with a constant.
inline ChannelFlags WriteMaskToChannelFlags(WriteMask mask) {
    // A channel writes its result where its byte is zero: the top bit of each byte of `zero` says so, and the
    // multiply gathers the four bits, one byte apart, into bits 21 to 24.
    static_assert(static_cast<uint8_t>(ChannelWrite::Result) == 0);
    const uint32_t word = mask.Word();
    const uint32_t zero = ~(((word & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | word | 0x7F7F7F7Fu);
    return ChannelFlags::FromBits(((zero >> 7) * 0x00204081u) >> 21);
}

}  // namespace yub::sc
