#pragma once

#include <cstdint>
#include <optional>

#include "driver/shaderxlate/il/il_token_vector.h"

// The operands of an IL instruction under construction. They are plain values and own nothing.

namespace yub {

class IlSrcOperand;

// The index of one dimension: an immediate, a register, or their sum.
class IlIndex {
public:
    IlIndex() = default;
    static IlIndex Immediate(uint32_t value);
    // The compiler reads an index register as exactly two words, so `reg` must be IsPlain(): anything else goes
    // through a temporary first.
    static IlIndex Relative(const IlSrcOperand& reg, std::optional<uint32_t> offset = {});

    bool IsRelative() const { return type_.has_value(); }

private:
    friend class IlOperand;

    uint32_t TokenBits() const;
    void Emit(IlTokenVector& out) const;

    std::optional<IlRegType> type_;
    uint32_t number_ = 0;
    uint32_t modifier_ = 0;
    std::optional<uint32_t> offset_;
};

// What sources and destinations share: a register, up to two indexes and a modifier word.
class IlOperand {
public:
    IlRegType Type() const { return type_; }
    uint32_t Number() const { return first_.number; }
    // A register without index, offset or second dimension.
    bool IsPlain() const { return first_.index.TokenBits() == 0 && !second_; }

    void Emit(IlTokenVector& out) const;

protected:
    struct Dimension {
        uint32_t number = 0;
        IlIndex index;
    };

    IlOperand(IlRegType type, Dimension first, std::optional<Dimension> second = {})
        : type_(type), first_(first), second_(second) {}

    // An immediate goes into the token's number, where the readers of per-vertex registers look for it.
    static Dimension NumberOrIndex(const IlIndex& index);

    std::optional<uint32_t> modifier_;

private:
    IlRegType type_;
    Dimension first_;
    std::optional<Dimension> second_;
};

class IlSrcOperand : public IlOperand {
public:
    explicit IlSrcOperand(IlRegType type = IlRegType::None, uint32_t number = 0) : IlOperand(type, {number, {}}) {}
    // Element `index` of array `number`. A register file that is one array as a whole has the number 0.
    IlSrcOperand(IlRegType type, uint32_t number, const IlIndex& index) : IlOperand(type, {number, index}) {}

    static IlSrcOperand Temp(uint32_t number) { return IlSrcOperand(IlRegType::Temp, number); }
    static IlSrcOperand Literal(uint32_t number) { return IlSrcOperand(IlRegType::Literal, number); }
    static IlSrcOperand PerVertex(IlRegType type, const IlIndex& vertex, const IlIndex& reg);
    // An element of one buffer of the range `number`.
    static IlSrcOperand InRange(IlRegType type, uint32_t number, const IlIndex& buffer, const IlIndex& element);

    uint32_t Modifier() const { return modifier_.value_or(il::src_modifier::kIdentity); }
    IlSelect Select(unsigned component) const { return il::src_modifier::Select(Modifier(), component); }

    // The new selects replace the old ones; negation and absolute value stay.
    [[nodiscard]] IlSrcOperand Swizzled(IlSelect x, IlSelect y, IlSelect z, IlSelect w) const;
    [[nodiscard]] IlSrcOperand Replicated(IlSelect select) const { return Swizzled(select, select, select, select); }
    [[nodiscard]] IlSrcOperand Negated() const { return WithModifier(Modifier() ^ il::src_modifier::kNegateAll); }
    [[nodiscard]] IlSrcOperand Abs() const { return WithModifier(il::src_modifier::kAbs.With(Modifier(), true)); }
    [[nodiscard]] IlSrcOperand WithModifier(uint32_t modifier) const;

private:
    IlSrcOperand(IlRegType type, Dimension first, Dimension second) : IlOperand(type, first, second) {}
};

class IlDstOperand : public IlOperand {
public:
    explicit IlDstOperand(IlRegType type, uint32_t number = 0) : IlOperand(type, {number, {}}) {}
    IlDstOperand(IlRegType type, uint32_t number, const IlIndex& index) : IlOperand(type, {number, index}) {}

    static IlDstOperand Temp(uint32_t number) { return IlDstOperand(IlRegType::Temp, number); }
    static IlDstOperand PerVertex(IlRegType type, uint32_t vertex, uint32_t reg);

    uint32_t Modifier() const { return modifier_.value_or(il::dst_modifier::kWriteAll); }

    // Writes the components of `mask` (bit 0 is x) and no others; saturation stays.
    [[nodiscard]] IlDstOperand Masked(uint32_t mask) const;
    [[nodiscard]] IlDstOperand Saturated() const;
    [[nodiscard]] IlDstOperand WithModifier(uint32_t modifier) const;

private:
    IlDstOperand(IlRegType type, Dimension first, Dimension second) : IlOperand(type, first, second) {}
};

}  // namespace yub
