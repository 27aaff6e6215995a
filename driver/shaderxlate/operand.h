#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/shaderxlate/dxbc/tokens.h"
#include "driver/shaderxlate/text.h"

namespace yub {

class DxbcTokenReader;
class DxbcTranslator;

// Sets of components.
inline constexpr uint32_t kMaskX = 0b0001, kMaskY = 0b0010, kMaskZ = 0b0100, kMaskW = 0b1000, kMaskAll = 0b1111;

// One decoded operand of a DXBC instruction.
struct DxbcOperand {
    static constexpr unsigned kMaxIndexes = 3;

    // An immediate, a register, or their sum. Both are absent in the indexes past the operand's dimension.
    struct Index {
        dxbc::IndexRepresentation representation = dxbc::IndexRepresentation::Immediate32;
        uint32_t immediate = 0;
        uint32_t immediateHigh = 0;  // of a 64-bit immediate; the translation reads the low word
        UniquePtr<DxbcOperand> relative;
    };

    // Fills a fresh record with an operand of `opcode`. What goes wrong fails the translation.
    void Decode(DxbcTranslator& translator, dxbc::Opcode opcode, DxbcTokenReader& tokens);
    void Print(DxbcText& text, const DxbcTranslator& translator, dxbc::Opcode opcode) const;

    bool Is(dxbc::OperandType other) const { return type == other; }
    bool IsNull() const { return Is(dxbc::OperandType::Null); }
    bool IsImmediate() const { return Is(dxbc::OperandType::Immediate32) || Is(dxbc::OperandType::Immediate64); }
    bool IsHalf() const { return minPrecision == dxbc::MinPrecision::Float16; }
    // Whether it must be narrowed before an instruction on 16-bit floats can read it.
    bool IsHeldIn32Bits() const;
    bool IsPerVertexType() const;
    // A sampler, resource, constant buffer or UAV.
    bool IsBindable() const;

    // The immediate part of an index.
    uint32_t ImmediateIndex(unsigned i) const { return indexes[i].immediate; }
    bool IsIndexImmediate(unsigned i) const { return i < dimension && !IsIndexRelative(i); }
    bool IsIndexRelative(unsigned i) const { return indexes[i].relative != nullptr; }
    bool HasRelativeIndex() const { return IsIndexRelative(0) || IsIndexRelative(1) || IsIndexRelative(2); }

    // The components that it writes as a destination; x for a scalar register.
    uint32_t WriteMask() const;
    // The component (0 is x) that it reads at a position of its swizzle.
    uint32_t Selector(unsigned position) const { return dxbc::SwizzleComponent(swizzle, position); }

    dxbc::OperandType type = dxbc::OperandType::Null;
    dxbc::ComponentCount componentCount = dxbc::ComponentCount::None;
    dxbc::SelectionMode selectionMode = dxbc::SelectionMode::Mask;
    uint32_t mask = 0;     // in mask mode
    uint32_t swizzle = 0;  // in the other modes; a selected component stands in all four places
    uint32_t dimension = 0;
    std::array<Index, kMaxIndexes> indexes;
    std::array<uint32_t, 4> immediates{};
    dxbc::MinPrecision minPrecision = dxbc::MinPrecision::Default;
    DxbcTypeClass typeClass = DxbcTypeClass::Untyped;
    bool absolute = false;
    bool negate = false;
    bool nonUniform = false;
    bool showSelection = true;
};

}  // namespace yub
