#pragma once

#include <cstdint>

#include "compiler/include/il/register_type.h"
#include "support/bits.h"

// An IL operand is, in this order and each only where the token announces it: the operand token, the extension
// word, the modifier word, the index, the immediate offset, and a second dimension of the same shape.

namespace yub::sc {

enum class IlAddressMode : uint8_t {
    Direct = 0,
    Indexed = 1,   // an index token follows: the loop counter or an address register
    Relative = 2,  // a source operand follows
};

// What a source component reads. A component beyond w has no selector: it answers NoComponent.
enum class IlSelect : uint8_t { X, Y, Z, W, Zero, One, NoComponent = 0xFF };

// What happens to a destination component. A component beyond w counts as written.
enum class IlWriteMode : uint8_t { Keep, Write, Zero, One };

enum class IlOutputScale : uint8_t { None, Times2, Times4, Times8, Half, Quarter, Eighth };

// The components before the named one are divided by it.
enum class IlDivideBy : uint8_t { None, Y, Z, W, Unknown };

enum class IlDataSize : uint8_t { Default = 0, Bits64 = 4 };

namespace il::operand {

inline constexpr BitField<0, 16> kNumber;
inline constexpr BitField<16, 6> kTypeLow;
inline constexpr BitFlag<22> kHasModifier;
inline constexpr BitField<23, 2, IlAddressMode> kAddressMode;
inline constexpr BitFlag<25> kHasSecondDimension;
inline constexpr BitFlag<26> kHasOffset;
inline constexpr BitFlag<27> kNegativeNumber;  // temporaries only
inline constexpr BitField<28, 1> kTypeHigh;
inline constexpr BitFlag<31> kHasExtension;  // the extension word holds the high half of the number

// x, y, z and w.
inline constexpr unsigned kComponentCount = 4;

constexpr uint32_t WithType(uint32_t token, IlRegType type) {
    return kTypeHigh.With(kTypeLow.With(token, ToUnderlying(type)), ToUnderlying(type) >> 6);
}

constexpr IlRegType Type(uint32_t token) {
    return static_cast<IlRegType>(kTypeLow.Get(token) | kTypeHigh.Get(token) << 6);
}

// The token of a directly addressed register without further words.
constexpr uint32_t Token(IlRegType type, uint32_t number) {
    return WithType(kNumber(number), type);
}

}  // namespace il::operand

// The word that follows an operand in IlAddressMode::Indexed.
namespace il::index_token {

inline constexpr BitField<0, 16> kRegister;
inline constexpr BitFlag<16> kIsLoopCounter;
inline constexpr BitField<17, 3> kComponent;

}  // namespace il::index_token

namespace il::dst_modifier {

inline constexpr BitField<0, 8> kWriteModes;
inline constexpr BitFlag<8> kSaturate;
inline constexpr BitField<9, 4, IlOutputScale> kScale;
// Carried unchanged into the compiler's instruction.
inline constexpr BitField<13, 3> kOutputFieldA;
inline constexpr BitField<16, 3> kOutputFieldB;
inline constexpr BitField<22, 2> kOutputFieldC;
inline constexpr BitField<19, 3, IlDataSize> kDataSize;

constexpr IlWriteMode WriteMode(uint32_t modifier, unsigned component) {
    if (component >= operand::kComponentCount) {
        return IlWriteMode::Write;
    }
    return static_cast<IlWriteMode>(ExtractBits(modifier, 2 * component, 2));
}

constexpr uint32_t WriteModes(IlWriteMode x, IlWriteMode y, IlWriteMode z, IlWriteMode w) {
    return ToUnderlying(x) | ToUnderlying(y) << 2 | ToUnderlying(z) << 4 | ToUnderlying(w) << 6;
}

// Writes the components of `mask` (bit 0 is x) and keeps the others.
constexpr uint32_t WriteMask(uint32_t mask) {
    return (mask & 1) | (mask & 2) << 1 | (mask & 4) << 2 | (mask & 8) << 3;
}

inline constexpr uint32_t kWriteAll = WriteMask(0b1111);

}  // namespace il::dst_modifier

// Applied in this order: select, invert, bias, times two, sign, divide, absolute value, negate, clamp.
namespace il::src_modifier {

inline constexpr uint32_t kSelectMask = 0x7777;
inline constexpr uint32_t kNegateAll = 0x8888;
inline constexpr BitFlag<16> kInvert;  // 1 - x
inline constexpr BitFlag<17> kBias;    // x - 0.5
inline constexpr BitFlag<18> kTimesTwo;
inline constexpr BitFlag<19> kSign;
inline constexpr BitFlag<20> kAbs;
inline constexpr BitField<21, 3, IlDivideBy> kDivideBy;
inline constexpr BitFlag<24> kClamp;
inline constexpr BitField<25, 3, IlDataSize> kDataSize;

constexpr IlSelect Select(uint32_t modifier, unsigned component) {
    if (component >= operand::kComponentCount) {
        return IlSelect::NoComponent;
    }
    return static_cast<IlSelect>(ExtractBits(modifier, 4 * component, 3));
}

constexpr uint32_t Negate(unsigned component) {
    return 8u << 4 * component;
}

constexpr uint32_t Selects(IlSelect x, IlSelect y, IlSelect z, IlSelect w) {
    return (ToUnderlying(x) & 7) | (ToUnderlying(y) & 7) << 4 | (ToUnderlying(z) & 7) << 8 |
           (ToUnderlying(w) & 7) << 12;
}

constexpr uint32_t Replicate(IlSelect select) {
    return Selects(select, select, select, select);
}

inline constexpr uint32_t kIdentity = Selects(IlSelect::X, IlSelect::Y, IlSelect::Z, IlSelect::W);

}  // namespace il::src_modifier

}  // namespace yub::sc
