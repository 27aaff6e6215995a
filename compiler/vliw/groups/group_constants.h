#pragma once

// The constants that an ALU group reads. Inline constants cost nothing; reads of constant registers take the group's
// four constant ports (on targets that split constants into halves, of at most two halves); other values are literal
// dwords after the group, at most four of them, counting those reserved before the group's own.

#include <array>
#include <cstdint>

#include "compiler/ir/swizzle.h"

namespace yub::sc {

class ScCompiler;
class ScInst;

struct VliwLiteralEntry {
    uint32_t value = 0;
    // The entry that stands for the shared zero literal, whose place is patched once it is known.
    bool sharedZero = false;
};

struct VliwConstantRead {
    int32_t key = 0;  // The register number; plus 256 for an indexed constant, plus 512 for a loop-indexed one.
    uint8_t channel = 0;
    bool hasValue = false;  // The value is known while compiling, so a literal can stand for it.
    uint32_t value = 0;
};

struct VliwGroupConstants {
    static constexpr int32_t kMaxReads = 15;
    static constexpr int32_t kMaxLiterals = 4;
    static constexpr int32_t kPorts = 4;
    static constexpr int32_t kHalves = 2;

    int32_t readCount = 0;
    std::array<VliwConstantRead, kMaxReads> reads{};
    int32_t literalCount = 0;
    std::array<VliwLiteralEntry, kMaxLiterals> literals{};
    // Literal dwords taken before the group's own entries; every limit counts them.
    int32_t reservedLiterals = 0;

    void Clear() { *this = {}; }
    int32_t LiteralsUsed() const { return reservedLiterals + literalCount; }
    // Appends {value, sharedZero} when there is no such entry yet; false when no literal is left.
    bool AddLiteral(uint32_t value, bool sharedZero);
};

// Adds the constant source components of `inst` to the group's state and tells whether the group can still supply all
// its constants. May leave entries behind when it fails: the caller restores the counts.
bool VliwCollectConstantReads(const ScInst& inst, VliwGroupConstants& state, bool splitsHalves);

// Settles which reads of known values take a port and which become literals; may append literals.
bool VliwAllocConstantReads(VliwGroupConstants& state, bool splitsHalves);

// Whether a group whose constants are `state` can also read `channels` of the constant that `def` writes, as a move of
// them into one of its free slots does.
bool VliwAdmitsConstantChannels(VliwGroupConstants state, const ScInst& def, ChannelFlags channels, bool splitsHalves);

// Whether component `channel` of `def`, read by `inst`, needs a literal dword.
bool VliwSrcNeedsLiteral(const ScInst& inst, const ScInst& def, int channel);

// Whether a value is an inline constant for the instruction.
bool VliwIsInlineConstant(const ScInst& inst, uint32_t bits, bool integer);

}  // namespace yub::sc
