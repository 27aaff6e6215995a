/*
 * Turns numbers, raw words and DXBC codes into disassembly text. Codes are looked up in tables of
 * names by position, numbers are formatted by std::to_chars, and the results reach the buffer
 * through the string_view overload, which also records failure. The order of writes matters,
 * because the first float switches later doubles in the same text to fixed notation. The free
 * functions at the end build on these operators to print immediates, component masks and return
 * types.
 */
#include "driver/shaderxlate/text.h"

#include <bit>
#include <charconv>
#include <cmath>

#include "driver/shaderxlate/dxbc/register_names.h"

namespace yub {
namespace {

// In fixed notation this counts digits after the point, in general notation significant digits:
// 1234567.0 prints as "1234567.000000" or as "1.23457e+06".
constexpr int kDecimals = 6;
constexpr std::string_view kUnnamed = "??";

// The table's length is deduced from the list at the call, so the bound check follows when a name
// is added. A name's position is its code, hence gaps must be filled with kUnnamed.
template <typename Code, size_t N>
std::string_view NameOf(Code code, const std::string_view (&names)[N]) {
    return ToUnderlying(code) < N ? names[ToUnderlying(code)] : kUnnamed;
}

// `number` is the value, followed for floating point by the notation and the precision.
template <typename... Number>
DxbcText& PrintNumber(DxbcText& text, Number... number) {
    // The longest case is a sign, 309 digits, the point and six decimals, 317 characters in all,
    // so the conversion can't run out of room and its error code needs no look.
    char digits[320];  // the largest double in fixed notation
    const char* end = std::to_chars(std::begin(digits), std::end(digits), number...).ptr;
    return text << std::string_view(digits, end - digits);
}

void PrintHex(DxbcText& text, uint32_t value) {
    text << "0x";
    // Counts down from the top four bits, so there are eight digits with leading zeros: 20000
    // becomes 0x00004e20.
    for (unsigned digit = 8; digit-- > 0;) {
        text << "0123456789abcdef"[ExtractBits(value, 4 * digit, 4)];
    }
}

}  // namespace

DxbcText& DxbcText::operator<<(std::string_view text) {
    // Once an append has failed, the short circuit skips all later ones, so the text never resumes
    // after a gap.
    failed_ = failed_ || !letters_.Append(text);
    return *this;
}

DxbcText& DxbcText::operator<<(uint32_t value) {
    return PrintNumber(*this, value);
}

DxbcText& DxbcText::operator<<(int32_t value) {
    return PrintNumber(*this, value);
}

DxbcText& DxbcText::operator<<(float value) {
    // Set before the value is passed on, so that this float is already fixed; widening it to
    // double is exact.
    fixedNotation_ = true;
    return *this << double{value};
}

DxbcText& DxbcText::operator<<(double value) {
    return PrintNumber(*this, value, fixedNotation_ ? std::chars_format::fixed : std::chars_format::general, kDecimals);
}

DxbcText& DxbcText::operator<<(dxbc::ResourceDimension dimension) {
    return *this << NameOf(dimension, {"unknown", "buffer", "texture1d", "texture2d", "texture2dms", "texture3d",
                                       "texturecube", "texture1darray", "texture2darray", "texture2dmsarray",
                                       "texturecubearray", "raw_buffer", "structured_buffer"});
}

DxbcText& DxbcText::operator<<(dxbc::ReturnType type) {
    return *this << NameOf(
               type, {kUnnamed, "unorm", "snorm", "sint", "uint", "float", "mixed", "double", "continued", "unused"});
}

DxbcText& DxbcText::operator<<(dxbc::Topology topology) {
    return *this << NameOf(topology, {"undefined", "pointlist", "linelist", "linestrip", "trianglelist",
                                      "trianglestrip", kUnnamed, kUnnamed, kUnnamed, kUnnamed, "linelist_adj",
                                      "linestrip_adj", "trianglelist_adj", "trianglestrip_adj"});
}

DxbcText& DxbcText::operator<<(dxbc::Primitive primitive) {
    // The patch codes are consecutive, so the count of control points follows from the distance to
    // Patch1: Patch1 gives "patch1", Patch32 "patch32".
    if (primitive >= dxbc::Primitive::Patch1 && primitive <= dxbc::Primitive::Patch32) {
        return *this << "patch" << ToUnderlying(primitive) - ToUnderlying(dxbc::Primitive::Patch1) + 1;
    }
    return *this << NameOf(primitive,
                           {"undefined", "point", "line", "triangle", kUnnamed, kUnnamed, "lineadj", "triangleadj"});
}

DxbcText& DxbcText::operator<<(dxbc::Interpolation interpolation) {
    return *this << NameOf(interpolation,
                           {"undefined", "constant", "linear", "linear centroid", "linear noperspective",
                            "linear noperspective centroid", "linear sample", "linear noperspective sample"});
}

DxbcText& DxbcText::operator<<(dxbc::TessDomain domain) {
    return *this << NameOf(domain, {"domain_undefined", "domain_isoline", "domain_tri", "domain_quad"});
}

DxbcText& DxbcText::operator<<(dxbc::TessPartitioning partitioning) {
    return *this << NameOf(partitioning, {"partitioning_undefined", "partitioning_integer", "partitioning_pow2",
                                          "partitioning_fractional_odd", "partitioning_fractional_even"});
}

DxbcText& DxbcText::operator<<(dxbc::TessOutputPrimitive primitive) {
    return *this << NameOf(primitive, {"output_undefined", "output_point", "output_line", "output_triangle_cw",
                                       "output_triangle_ccw"});
}

DxbcText& DxbcText::operator<<(dxbc::SamplerMode mode) {
    return *this << NameOf(mode, {"mode_default", "mode_comparison", "mode_mono"});
}

DxbcText& DxbcText::operator<<(dxbc::SystemValue value) {
    return *this << NameOf(value, dxbc::kSystemValueNames);
}

DxbcText& DxbcText::operator<<(dxbc::OperandType type) {
    return *this << NameOf(type, dxbc::kRegisterNames);
}

// An untyped value is guessed at, with small integers tried first: 0xffffffff prints as -1,
// 0x3f800000 as 1.000000, and the NaN 0x7fc00000 in hexadecimal. With the Integer class,
// 0x3f800000 stays hexadecimal, being above the decimal limit.
void PrintImmediateValue(DxbcText& text, uint32_t value, DxbcTypeClass typeClass) {
    constexpr int32_t kLargestDecimal = 10000;
    const auto integer = static_cast<int32_t>(value);
    const auto real = std::bit_cast<float>(value);
    // Infinities, NaNs and subnormals are not normal and so count as bit patterns. Zero isn't
    // normal either; the shift drops the sign bit to let both zeros through.
    const bool looksLikeFloat = std::isnormal(real) || (value << 1) == 0;
    if (typeClass != DxbcTypeClass::Float && integer >= -kLargestDecimal && integer <= kLargestDecimal) {
        text << integer;
    } else if (typeClass == DxbcTypeClass::Float || (typeClass == DxbcTypeClass::Untyped && looksLikeFloat)) {
        text << real;
    } else {
        PrintHex(text, value);
    }
}

void PrintImmediateValues(DxbcText& text, std::span<const uint32_t> values, DxbcTypeClass typeClass) {
    for (size_t i = 0; i < values.size(); ++i) {
        // The separator is written while the argument is evaluated, hence before the value.
        PrintImmediateValue(text << (i > 0 ? ", " : ""), values[i], typeClass);
    }
}

// A mask of 0b1011 gives "xyw"; bits above the fourth are ignored.
void PrintComponents(DxbcText& text, uint32_t mask) {
    for (unsigned component = 0; component < 4; ++component) {
        if (TestBit(mask, component)) {
            text << "xyzw"[component];
        }
    }
}

void PrintReturnTypes(DxbcText& text, uint32_t word) {
    for (unsigned component = 0; component < 4; ++component) {
        text << (component == 0 ? '(' : ',') << dxbc::ReturnTypeOf(word, component);
    }
    text << ')';
}

}  // namespace yub
