#pragma once

#include <bit>
#include <cstdint>

#include "compiler/mc/annotation.h"

namespace yub::sc {

class McBlock;
class McFuncSignature;
class McInst;
class McIsa;
class ScOperand;

enum class McOperandKind : uint8_t {
    None = 0,  // The empty destination of a branch, and the placeholders of patterns.

    // Registers of the hardware.
    VectorReg = 1,
    ScalarReg = 2,
    M0 = 3,
    Exec = 4,
    Vcc = 5,
    Scc = 6,
    FlatScratch = 7,
    HwReg = 8,  // What s_setreg writes; the number names the register.

    // Values that the register allocator has yet to place.
    VirtualVector = 9,
    VirtualScalar = 10,
    VirtualLaneMask = 11,  // One bit for each lane, in a pair of scalar registers.
    VirtualM0 = 12,

    Attribute = 13,  // What an interpolation reads; the number is 4 * attribute + channel.

    // The destinations of exports.
    PositionTarget = 15,
    PointSizeTarget = 16,
    DepthTarget = 17,
    ColorTarget = 18,
    ParameterTarget = 19,

    // A token stands for the state of a memory. Stores define a new one, and so accesses keep their order.
    LdsToken = 20,
    GdsToken = 21,
    UavToken = 22,
    RingToken = 23,  // The outputs that go to the next stage through memory.
    GlobalToken = 24,
    ScratchToken = 25,
    TessFactorToken = 26,
    ResourceToken = 27,

    StackObject = 29,  // The number is its index in the function.
    LiveMask = 30,     // The lanes that have not been killed.
    FenceToken = 31,

    Immediate = 32,
    BlockRef = 33,
    ObjectRef = 34,  // The signature of a routine that is called.

    // Sources that a generation may define for itself.
    SpecialSource0 = 35,
    SpecialSource1 = 36,
    SpecialSource2 = 37,
    SpecialSource3 = 38,
    SpecialSource4 = 39,

    ChannelRef = 40,  // A four-channel value of the IR; the number holds a selector byte for each channel.
};

constexpr bool IsVectorKind(McOperandKind kind) {
    return kind == McOperandKind::VectorReg || kind == McOperandKind::VirtualVector;
}

constexpr bool IsScalarKind(McOperandKind kind) {
    using enum McOperandKind;
    return kind == ScalarReg || kind == VirtualScalar || kind == VirtualLaneMask;
}

constexpr bool IsVirtualKind(McOperandKind kind) {
    return kind >= McOperandKind::VirtualVector && kind <= McOperandKind::VirtualM0;
}

// What counts as a register once registers have been allocated.
constexpr bool IsRegisterKind(McOperandKind kind) {
    using enum McOperandKind;
    return (kind >= VectorReg && kind <= FlatScratch) || kind == LiveMask ||
           (kind >= SpecialSource0 && kind <= SpecialSource4);
}

// Constants and references, which no instruction defines.
constexpr bool IsImmediateKind(McOperandKind kind) {
    using enum McOperandKind;
    return kind == Immediate || kind == BlockRef || kind == ObjectRef || kind == ChannelRef;
}

constexpr bool IsMemoryTokenKind(McOperandKind kind) {
    return kind >= McOperandKind::LdsToken && kind <= McOperandKind::ResourceToken;
}

constexpr bool IsExportTargetKind(McOperandKind kind) {
    return kind >= McOperandKind::PositionTarget && kind <= McOperandKind::ParameterTarget;
}

// The size of one element of a kind.
constexpr uint16_t TypeSizeInBytes(McOperandKind kind) {
    using enum McOperandKind;
    return kind == Exec || kind == Vcc || kind == FlatScratch || kind == VirtualLaneMask || kind == LiveMask ? 8 : 4;
}

// A register value, a constant or a reference. The record of a register is shared by the instruction that defines it
// and by all that read it, so renaming it here renames it everywhere. Each source that is a constant or refers to a
// block has a record of its own.
//
// A constant's bits and a reference's target share their place: only the field of the record's kind holds a value,
// and only a record of that kind is to be asked for it.
class McOperand : public McAnnotated {
public:
    McOperandKind kind = McOperandKind::None;
    uint16_t size = 0;  // In bytes.
    int32_t number = -1;
    McInst* def = nullptr;
    union {
        uint64_t bits = 0;           // Of an Immediate.
        McBlock* block;              // Of a BlockRef.
        McFuncSignature* signature;  // Of an ObjectRef.
        ScOperand* irValue;          // Of a ChannelRef.
    };

    bool Is(McOperandKind other) const { return kind == other; }
    bool IsImmediate() const { return kind == McOperandKind::Immediate; }
    bool IsImmediateKind() const { return sc::IsImmediateKind(kind); }
    bool IsRegisterKind() const { return sc::IsRegisterKind(kind); }
    bool IsVectorKind() const { return sc::IsVectorKind(kind); }
    bool IsScalarKind() const { return sc::IsScalarKind(kind); }
    bool IsVirtual() const { return IsVirtualKind(kind); }
    bool IsMemoryToken() const { return IsMemoryTokenKind(kind); }
    uint32_t Dwords() const { return (size + 3u) / 4; }

    // A constant that has no inline code. `asHalf` reads one of two bytes as a 16-bit float.
    bool NeedsLiteral(const McIsa& isa, bool asHalf = false) const;

    // By kind, number and constant; the size does not count.
    static bool Equal(const McOperand* a, const McOperand* b);
    static uint32_t Hash(const McOperand* operand);
};
static_assert(sizeof(void*) != 8 || sizeof(McOperand) == 32, "an operand record is half a cache line");

// How a source that is narrower than the operation fills the rest.
enum class McExtension : uint8_t { None, Zero, Sign };

// The byte or half-word of `value` at `byteOffset`. Without an extension the bits above it are left as they come.
uint32_t ExtractSubDwordValue(uint32_t value, McExtension extension, uint32_t byteOffset, uint32_t accessSize);

// What a source reads: a constant, or some bytes of an operand, with the modifiers of the vector ALU.
struct McValue {
    McOperand* operand = nullptr;  // Null for a constant, and for no value at all.
    uint64_t bits = 0;
    uint16_t size = 0;
    uint16_t offset = 0;
    McExtension extension = McExtension::None;
    bool negate = false;
    bool abs = false;  // Applied before negate.

    McValue() = default;
    McValue(McOperand* whole);
    // The instruction's first destination.
    McValue(const McInst* inst);
    McValue(uint32_t constant) : bits(constant), size(4) {}
    McValue(int32_t constant) : McValue(static_cast<uint32_t>(constant)) {}
    McValue(float constant) : McValue(std::bit_cast<uint32_t>(constant)) {}
    McValue(double constant) : bits(std::bit_cast<uint64_t>(constant)), size(8) {}
    McValue(bool) = delete;
    static McValue Imm16(uint16_t constant);
    static McValue Imm64(uint64_t constant);

    explicit operator bool() const { return operand || size != 0; }
    bool operator==(const McValue&) const = default;

    McOperandKind Kind() const;
    bool IsImmediate() const { return !operand && size != 0; }
    bool IsImmediate(uint64_t constant) const { return IsImmediate() && bits == constant; }
    bool IsVector() const { return IsVectorKind(Kind()); }
    bool IsScalar() const { return IsScalarKind(Kind()); }
    bool IsWhole() const { return !operand || (offset == 0 && size == operand->size); }
    bool HasModifiers() const { return negate || abs; }
    McInst* Def() const { return operand ? operand->def : nullptr; }

    // Part of this value, without its modifiers.
    McValue Slice(uint32_t byteOffset, uint32_t byteCount, McExtension how = McExtension::None) const;
    McValue Dword(uint32_t index) const { return Slice(4 * index, 4); }
    McValue Lo() const { return Dword(0); }
    McValue Hi() const { return Dword(1); }
    McValue Half(uint32_t index, McExtension how = McExtension::Zero) const { return Slice(2 * index, 2, how); }
    McValue Byte(uint32_t index, McExtension how = McExtension::Zero) const { return Slice(index, 1, how); }

    McValue Neg() const;
    McValue Abs() const;
    McValue WithoutModifiers() const;
};

}  // namespace yub::sc
