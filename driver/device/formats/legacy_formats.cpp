#include "driver/device/formats/legacy_formats.h"

#include <algorithm>

#include "driver/device/formats/format_description.h"

namespace yub {
namespace {

using enum ddi::DxgiFormat;

struct Alias {
    uint32_t code;
    ddi::DxgiFormat format;
};

// The codes that do not simply stand for the first format that has them.
constexpr Alias kAliases[] = {
    {24, B5G5R5A1Unorm},        {33, R8G8B8A8Unorm},        {60, R8G8Snorm},
    {63, R8G8B8A8Snorm},        {64, R16G16Snorm},          {71, D32Float},
    {110, R16G16B16A16Snorm},   {FourCc("DXT1"), Bc1Unorm}, {FourCc("DXT2"), Bc2Unorm},
    {FourCc("DXT3"), Bc2Unorm}, {FourCc("DXT4"), Bc3Unorm}, {FourCc("DXT5"), Bc3Unorm},
    {FourCc("AYUV"), Unknown},
};

struct Replacement {
    uint32_t first;
    uint32_t last;
    uint32_t legacyCode;
};

constexpr Replacement kReplacements[] = {
    {350, 352, 116},
    {353, 356, 0},
    {357, 358, 36},
    {359, 360, 110},
    {361, 367, 115},
    {370, 370, 65},
    {371, 373, 32},
    {374, 375, 63},
    {376, 377, 34},
    {378, 379, 64},
    {380, 380, 114},
    {381, 381, 71},
    {382, 383, 114},
    {384, 384, 74},
    {385, 385, 76},
    {386, 386, 74},
    {387, 391, 60},
    {392, 396, 111},
    {397, 401, 92},
    {402, 402, 118},
    {403, 403, 114},
    {404, 406, FourCc("DXT1")},
    {407, 409, FourCc("DXT2")},
    {410, 412, FourCc("DXT4")},
    {413, 418, FourCc("DXT1")},
    {419, 420, 21},
    {421, 422, 22},
    {423, 428, FourCc("DXT4")},
};

}  // namespace

ddi::DxgiFormat LegacyFormatToDxgi(uint32_t code) {
    if (const Alias* alias = std::ranges::find(kAliases, code, &Alias::code); alias != std::end(kAliases)) {
        return alias->format;
    }
    const auto formats = AllFormats();
    const auto found = std::ranges::find(formats, code, &FormatDescription::legacyCode);
    return found != formats.end() ? found->format : Unknown;
}

uint32_t ExtendedFormatToLegacy(uint32_t code) {
    for (const auto& [first, last, legacyCode] : kReplacements) {
        if (code >= first && code <= last) {
            return legacyCode;
        }
    }
    return code;
}

}  // namespace yub
