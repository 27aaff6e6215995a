#pragma once

#include <cstdint>
#include <initializer_list>

namespace yub::sc {

// A property that an opcode has on every target. The value is a bit number.
enum class OpFlag : uint8_t {
    TextureUnit = 0,  // Image accesses and derivatives.
    Image = 1,
    Derivative = 2,
    BufferLoad = 3,
    Gradients = 4,  // A sample with explicit derivatives.
    Fetch = 5,      // Runs outside the ALU: image and buffer reads, indexed accesses and the global data share.
    ExportResource = 6,
    Alu = 7,

    IfValue = 8,
    IfBool = 9,
    IfCompare = 10,
    BlockHead = 11,
    BlockTail = 12,
    Export = 13,
    GeometryOutput = 14,
    ResourceDeclaration = 15,

    Kill = 16,
    UnaryKill = 17,
    CompareKill = 18,
    Literal = 19,
    Input = 20,
    Interpolation = 21,
    SystemValue = 22,
    VertexInput = 23,

    LoopIndex = 24,
    CountedLoop = 25,
    IndexedLoad = 26,   // LoadIndexed and LoadConstant.
    ExtendedLoad = 27,  // LoadIndexed on a target that has its extended form.
    IndexedStore = 28,
    Merge = 29,
    Move = 30,
    Exclusive = 31,  // Shares a VLIW group with no other such instruction.

    Project = 32,
    Undefined = 33,
    EndlessLoop = 34,
    VliwLocalRead = 35,
    VliwLocalWrite = 36,
    FenceOrTimer = 37,
    UavLoad = 38,
    UavWrite = 39,  // Stores and atomics.

    UavLoadRaw = 40,
    SpecialPair = 41,
    Lds = 42,
    LdsWrite = 43,  // Stores, and atomics that return nothing.
    LdsWrite8 = 44,
    LdsWrite16 = 45,
    LdsTwoWords = 46,
    LdsRead = 47,

    LdsReadI8 = 48,
    LdsReadI16 = 49,
    LdsReadU8 = 50,
    LdsReadU16 = 51,
    LdsSingleRead = 52,
    LdsPairRead = 53,
    LdsReturn = 54,  // Atomics that return the old value.
    Gds = 55,

    GdsWrite = 56,
    GdsWrite8 = 57,
    GdsWrite16 = 58,
    GdsRead = 59,
    GdsReadI8 = 60,
    GdsReadI16 = 61,
    GdsReadU8 = 62,
    GdsReadU16 = 63,

    GdsReturn = 64,
    FetchClause = 65,    // Goes into a VLIW fetch clause.
    ChainProducer = 66,  // Its result can feed a ChainConsumer of the same VLIW group.
    ChainConsumer = 67,
    Timer = 68,  // No two instances have the same value.
    GlobalWaveSync = 69,
    Float32 = 70,
    Float64 = 71,

    Unread72 = 72,
    Unread73 = 73,
    StartsClause = 74,  // Forces a new VLIW clause.

    ReadsResource = 80,
    NeedsQuad = 81,  // Reads the neighbouring pixels of its quad.
    FloatResult = 82,
};

class OpFlagSet {
public:
    constexpr OpFlagSet() = default;
    constexpr OpFlagSet(std::initializer_list<OpFlag> flags) {
        for (OpFlag flag : flags) {
            Set(flag);
        }
    }

    constexpr bool Has(OpFlag flag) const { return (words_[Word(flag)] & Mask(flag)) != 0; }
    constexpr void Set(OpFlag flag) { words_[Word(flag)] |= Mask(flag); }

private:
    static constexpr uint32_t Word(OpFlag flag) { return static_cast<uint32_t>(flag) / 32; }
    static constexpr uint32_t Mask(OpFlag flag) { return 1u << static_cast<uint32_t>(flag) % 32; }

    uint32_t words_[3] = {};
};

// How an opcode uses the channels of its sources and destination.
enum class OpCategory : uint8_t {
    PerChannel = 0,
    OneChannel = 1,  // Only from ScOpInfo::GetCategory: a per-channel opcode that the target runs one value at a time.
    Lighting = 2,
    Dot2 = 3,
    Dot3 = 4,
    Dot4 = 5,
    GeometryOutput = 6,
    Dot3Add = 7,
    TexKill = 8,
    Image = 9,
    WholeFetch = 10,
    BufferLoad = 11,
    UsedComponents = 12,  // No opcode has it.
    IndexedLoad = 13,
    IndexedStore = 14,
    Derivative = 15,
    Float64 = 16,
    VliwLocalRead = 17,
    VliwLocalWrite = 18,
    Sync = 19,
    UavLoad = 20,
    UavWrite = 21,
    UavLoadRaw = 22,
    ChannelPairs = 23,
    Int64 = 24,
    FirstSourcePairs = 25,  // No opcode has it.
    Shift64 = 26,
    Gds32 = 27,
    Lds32 = 28,
    Gds64 = 29,
    Lds64 = 30,
    Float16 = 31,
    Int16 = 32,
    Special = 33,
};

}  // namespace yub::sc
