#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "support/bits.h"

namespace yub::sc {

enum class IlOp : uint16_t {
#define IL_OP(name, number, ...) name = number,
#include "compiler/include/il/opcodes.inc"
#undef IL_OP
};

inline constexpr unsigned kIlOpCount = 801;
// An instruction's own sources, two index sources and a clamp source.
inline constexpr unsigned kIlMaxSources = 8;
inline constexpr unsigned kIlMaxTrailingWords = 4;

// Which words can stand between an instruction's token and its operands, and what else its token announces.
enum class IlWords : uint8_t {
    Plain,         // a flags word and a second word, each when announced
    None,          // whatever the token says
    One,           // always
    Two,           // always
    Counted,       // none; the control field counts the trailing words
    Sample,        // see il::sample
    ResourceInfo,  // as Sample, without offsets and sampler number
    BufferInfo,    // as Sample, without dimension
    SampleQuery,   // as ResourceInfo, with the indexed flag elsewhere
    Uav,           // see il::memory
    BufferLoad,    // as Uav, with other flags
    LegacySample,  // as Plain, and a second offsets word; see il::legacy_sample
};

// What every instruction of an opcode consists of. The stream holds no lengths, so writers and readers share this.
struct IlOpShape {
    bool known = false;  // The numbering has gaps.
    uint8_t dstCount = 0;
    uint8_t srcCount = 0;
    uint8_t trailingCount = 0;
    IlWords words = IlWords::Plain;
};

// One more row than there are opcodes: the last stands for every number past the end.
inline constexpr auto kIlOpShapes = [] {
    std::array<IlOpShape, kIlOpCount + 1> shapes;
#define IL_OP(name, number, dsts, srcs, trailing, words) shapes[number] = {true, dsts, srcs, trailing, IlWords::words};
#include "compiler/include/il/opcodes.inc"
#undef IL_OP
    return shapes;
}();

constexpr const IlOpShape& GetIlOpShape(IlOp op) {
    return kIlOpShapes[ToUnderlying(op) < kIlOpCount ? ToUnderlying(op) : kIlOpCount];
}

// Empty for a number that is no opcode.
std::string_view IlOpName(IlOp op);

}  // namespace yub::sc
