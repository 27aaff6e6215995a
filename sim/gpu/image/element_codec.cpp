/*
 * Turns stored elements into the four channels that a shader sees, and back. A format is reduced
 * to at most four bit widths, lowest bits first, and the constructor derives the element's size
 * from their sum. Decode unpacks the components, converts each by its own number format and then
 * routes them through the channel selects; Encode goes the same way backwards. The shared-exponent
 * format has a path of its own, for decoding alone.
 */
#include "sim/gpu/image/element_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "sim/gpu/alu/float_format.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {

using namespace sc;

namespace {

std::array<uint8_t, 4> ComponentWidths(HwDataFormat format) {
    using enum HwDataFormat;
    switch (format) {
    case Invalid: return {};
    case X8: return {8};
    case X16: return {16};
    case X32: return {32};
    case X4Y4: return {4, 4};
    case X8Y8: return {8, 8};
    case X16Y16: return {16, 16};
    case X24Y8: return {24, 8};
    case X8Y24: return {8, 24};
    case X32Y32: return {32, 32};
    // The padding is listed as a width so that the sum comes to 64 bits, the 8 bytes that an
    // element takes.
    case X32Y8Pad24: return {32, 8, 24};
    case X5Y6Z5: return {5, 6, 5};
    case X11Y11Z10: return {11, 11, 10};
    case X10Y11Z11: return {10, 11, 11};
    case X32Y32Z32: return {32, 32, 32};
    case X4Y4Z4W4: return {4, 4, 4, 4};
    case X5Y5Z5W1: return {5, 5, 5, 1};
    case X1Y5Z5W5: return {1, 5, 5, 5};
    case X8Y8Z8W8: return {8, 8, 8, 8};
    case X9Y9Z9SharedExponent: return {9, 9, 9, 5};
    case X2Y10Z10W10: return {2, 10, 10, 10};
    case X10Y10Z10W2: return {10, 10, 10, 2};
    case X16Y16Z16W16: return {16, 16, 16, 16};
    case X32Y32Z32W32: return {32, 32, 32, 32};
    // A fragment mask's fields fill at least a byte.
    case FragmentMask2S1F:
    case FragmentMask4S1F:
    case FragmentMask8S1F:
    case FragmentMask2S2F:
    case FragmentMask4S2F:
    case FragmentMask4S4F: return {8};
    case FragmentMask16S1F:
    case FragmentMask8S2F: return {16};
    case FragmentMask16S2F:
    case FragmentMask8S4F:
    case FragmentMask8S8F: return {32};
    case FragmentMask16S4F:
    case FragmentMask16S8F: return {32, 32};
    default: RaiseFault("data format ", +ToUnderlying(format), " is not simulated");
    }
}

uint32_t FloatBits(double value) {
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

// Those of 10 and 11 bits are halves without the sign and the last places.
FloatFormat SmallFloat(uint32_t width) {
    // Five bits go to the exponent in each case, which leaves 6 for the mantissa at a width of 11
    // and 5 at a width of 10.
    return width == 16 ? kHalf : FloatFormat(5, width - 5);
}

double FromSrgb(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double ToSrgb(double value) {
    return value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
}

uint32_t DecodeComponent(uint32_t bits, uint32_t width, HwNumberFormat number) {
    using enum HwNumberFormat;
    double largest = LowMask(width);
    switch (number) {
    case Unorm: return FloatBits(bits / largest);
    case Srgb: return FloatBits(FromSrgb(bits / largest));
    // The lowest code lies just below -1 and is raised to it: with 8 bits, -128 / 127 gives about
    // -1.008.
    case Snorm: return FloatBits(std::max(-1.0, static_cast<double>(SignExtend(bits, width)) / LowMask(width - 1)));
    case Uscaled: return FloatBits(bits);
    case Sscaled: return FloatBits(SignExtend(bits, width));
    case Uint: return bits;
    case Sint: return SignExtend(bits, width);
    case Float: return width == 32 ? bits : FloatBits(SmallFloat(width).Value(bits));
    }
    RaiseFault("unknown number format ", +ToUnderlying(number));
}

uint32_t EncodeSmallFloat(double value, uint32_t width) {
    FloatFormat format = SmallFloat(width);
    // Has to be in place before format.Bits runs, and lasts until the function returns.
    HostRounding rounding(Rounding::TowardZero);
    // The formats under 16 bits have no sign, so a negative value becomes 0.
    return format.Bits(width < 16 && value < 0 ? 0 : value);
}

// The bits above the width are left to the caller.
uint32_t EncodeComponent(uint32_t channel, uint32_t width, HwNumberFormat number) {
    using enum HwNumberFormat;
    double value = std::bit_cast<float>(channel);
    double largest = LowMask(width);
    double largestSigned = LowMask(width - 1);
    // Clamps before it rounds, halves away from zero, and turns NaN into 0. The step through
    // int64_t holds both the largest unsigned 32-bit value and negative ones, which wrap to two's
    // complement: -0.5 as an 8-bit Snorm is -63.5, rounds to -64 and leaves 0xC0 in the low byte.
    auto limited = [](double exact, double low, double high) -> uint32_t {
        return std::isnan(exact) ? 0 : static_cast<int64_t>(std::round(std::clamp(exact, low, high)));
    };
    switch (number) {
    case Unorm: return limited(value * largest, 0, largest);
    case Srgb: return limited(ToSrgb(value) * largest, 0, largest);
    // The lower limit is -127 for 8 bits, not -128, so that both ends are equally far from zero.
    case Snorm: return limited(value * largestSigned, -largestSigned, largestSigned);
    case Uscaled: return limited(value, 0, largest);
    case Sscaled: return limited(value, -largestSigned - 1, largestSigned);
    // The integer formats clamp the channel's integer value, not its float reading: 300 becomes
    // 255 in 8 bits.
    case Uint: return limited(channel, 0, largest);
    case Sint: return limited(static_cast<int32_t>(channel), -largestSigned - 1, largestSigned);
    case Float: return width == 32 ? channel : EncodeSmallFloat(value, width);
    }
    RaiseFault("unknown number format ", +ToUnderlying(number));
}

Texel DecodeSharedExponent(uint32_t element) {
    constexpr uint32_t kMantissaBits = 9;
    // The mantissas are taken as whole numbers, not fractions, so their 9 bits add to the
    // exponent's bias of 15. A mantissa of 256 with a stored exponent of 16 gives 256 * 2^(16 -
    // 24) = 1.
    constexpr int kBias = 15 + kMantissaBits;
    int exponent = static_cast<int>(element >> 3 * kMantissaBits) - kBias;
    auto component = [&](uint32_t i) {
        return FloatBits(std::ldexp(ExtractBits(element, i * kMantissaBits, kMantissaBits), exponent));
    };
    return {component(0), component(1), component(2), FloatBits(1)};
}

}  // namespace

// Faults through ComponentWidths if the format is not simulated. bytes_ is computed from widths_,
// so widths_ must stay declared before it in the class.
ElementCodec::ElementCodec(HwDataFormat data, HwNumberFormat number, uint32_t channelSelects)
    : data_(data),
      number_(number),
      channelSelects_(channelSelects),
      widths_(ComponentWidths(data)),
      bytes_((widths_[0] + widths_[1] + widths_[2] + widths_[3]) / 8) {}

uint32_t ElementCodec::Components() const {
    return static_cast<uint32_t>(std::ranges::count_if(widths_, [](uint8_t width) { return width != 0; }));
}

// One in the form that the shader expects: the integer 1 or the bits of a float. It fills a
// missing fourth component and answers a select of One.
uint32_t ElementCodec::One() const {
    return IsInteger() ? 1 : kSingle.one;
}

// Alpha is linear, and the stencil beside a float depth an integer.
HwNumberFormat ElementCodec::NumberFormatOf(uint32_t component) const {
    if (number_ == HwNumberFormat::Srgb && component == 3) {
        return HwNumberFormat::Unorm;
    }
    // In X32Y8Pad24 with Float, the 32-bit component stays a float while the 8-bit one is read as
    // Uint.
    uint32_t width = widths_[component];
    bool canBeFloat = width == 10 || width == 11 || width == 16 || width == 32;
    return number_ == HwNumberFormat::Float && !canBeFloat ? HwNumberFormat::Uint : number_;
}

Texel ElementCodec::DecodeComponents(const ElementWords& element) const {
    if (data_ == HwDataFormat::X9Y9Z9SharedExponent) {
        return DecodeSharedExponent(element[0]);
    }
    // Components that the format lacks read as 0, except the fourth, which reads as one; with the
    // invalid format that is 0 too.
    Texel components{0, 0, 0, bytes_ ? One() : 0};
    // `first` is the bit at which component i starts: 0, 11 and 22 for X11Y11Z10. In each listed
    // format a component lies within one 32-bit word, so a single extraction gets it whole. The
    // first zero width ends the loop.
    for (uint32_t i = 0, first = 0; i < 4 && widths_[i]; first += widths_[i++]) {
        uint32_t bits = ExtractBits(element[first / 32], first % 32, widths_[i]);
        components[i] = DecodeComponent(bits, widths_[i], NumberFormatOf(i));
    }
    return components;
}

Texel ElementCodec::Decode(const ElementWords& element) const {
    Texel components = DecodeComponents(element);
    Texel texel;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        HwChannelSelect select = ChannelSelectOf(channelSelects_, channel);
        // The remainder by 4 turns a select from X on into the index of a component.
        texel[channel] = select >= HwChannelSelect::X     ? components[ToUnderlying(select) % 4]
                         : select == HwChannelSelect::One ? One()
                                                          : 0;
    }
    return texel;
}

ElementWords ElementCodec::Encode(const Texel& texel) const {
    if (data_ == HwDataFormat::X9Y9Z9SharedExponent) {
        RaiseFault("a format with a shared exponent cannot be written");
    }
    // Of the channels that select one component, the first is written.
    Texel components{};
    // Going from the last channel down lets the lowest one overwrite the others: with selects X,
    // X, X, One, component 0 ends up with channel 0. Components that no channel selects are
    // encoded from 0.
    for (uint32_t channel = 4; channel-- > 0;) {
        if (HwChannelSelect select = ChannelSelectOf(channelSelects_, channel); select >= HwChannelSelect::X) {
            components[ToUnderlying(select) % 4] = texel[channel];
        }
    }
    ElementWords element{};
    for (uint32_t i = 0, first = 0; i < 4 && widths_[i]; first += widths_[i++]) {
        // The mask cuts off the upper bits of a negative value, which would otherwise spill into
        // the components above it.
        element[first / 32] |= (EncodeComponent(components[i], widths_[i], NumberFormatOf(i)) & LowMask(widths_[i]))
                               << first % 32;
    }
    return element;
}

uint32_t ElementCodec::Narrowed(uint32_t channel) const {
    // Integers keep their low 16 bits without saturation, so 0x12345 becomes 0x2345; other
    // channels go from single to half.
    return IsInteger() ? channel & 0xFFFF : kHalf.Bits(kSingle.Value(channel));
}

uint32_t ElementCodec::Widened(uint32_t channel) const {
    // Normalized and scaled formats also count as Float here, since the shader holds their
    // channels as floats: 0x3C00 widens to 0x3F800000. Integers keep their own format, so 0xFFFF
    // becomes 0xFFFFFFFF for Sint and stays 0xFFFF for Uint.
    return DecodeComponent(channel & 0xFFFF, 16, IsInteger() ? number_ : HwNumberFormat::Float);
}

}  // namespace yub::sim
