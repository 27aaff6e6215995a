#pragma once

#include <array>
#include <cstdint>

#include "compiler/include/il/operand_token.h"

namespace yub::sc {

struct IlAddressRecord;

// A view of one operand of a decoded IL instruction, or of none. Like a pointer it is passed by value; the
// translation rewrites operands in place through it. An operand without a modifier word answers with the defaults.
class IlToken {
public:
    IlToken() = default;
    explicit IlToken(uint32_t* words) : words_(words) {}

    explicit operator bool() const { return words_ != nullptr; }
    uint32_t* Words() const { return words_; }

    IlRegType GetRegType() const { return il::operand::Type(*words_); }
    void SetRegType(IlRegType type) const { *words_ = il::operand::WithType(*words_, type); }
    void SetRegTypeTemp() const { SetRegType(IlRegType::Temp); }
    bool HasImplicitModifier() const { return sc::HasImplicitModifier(GetRegType()); }
    bool IsIndexedArray() const { return sc::IsIndexedArray(GetRegType()); }
    bool IsMemoryRegType() const { return sc::IsMemoryRegType(GetRegType()); }

    int32_t GetRegNumber() const;
    // As GetRegNumber, but -1 for an output that is addressed by a register alone.
    int32_t GetRegNumberOrNone() const {
        return AddressMode() == IlAddressMode::Relative && GetRegType() == IlRegType::Output ? -1 : GetRegNumber();
    }
    void SetRegNumber(int32_t number) const;

    bool HasExtension() const { return il::operand::kHasExtension.Get(*words_); }
    bool HasModifier() const { return il::operand::kHasModifier.Get(*words_); }
    bool HasSecondDimension() const { return il::operand::kHasSecondDimension.Get(*words_); }
    bool HasOffset() const { return il::operand::kHasOffset.Get(*words_); }
    IlAddressMode AddressMode() const { return il::operand::kAddressMode.Get(*words_); }

    // Only when HasModifier().
    uint32_t& Modifier() const { return words_[1 + HasExtension()]; }
    // The words after the modifier: index, offset, second dimension.
    uint32_t* AddressWords() const { return words_ + 1 + HasExtension() + HasModifier(); }
    // The addressing of a source; the second record is empty unless it has two dimensions.
    std::array<IlAddressRecord, 2> DecodeAddress() const;

    // As a destination.
    uint32_t DstModifier() const { return HasModifier() ? Modifier() : il::dst_modifier::kWriteAll; }
    IlWriteMode WriteMode(unsigned component) const { return il::dst_modifier::WriteMode(DstModifier(), component); }
    bool Saturates() const { return il::dst_modifier::kSaturate.Get(DstModifier()); }
    IlOutputScale OutputScale() const { return il::dst_modifier::kScale.Get(DstModifier()); }
    uint32_t OutputFieldC() const { return il::dst_modifier::kOutputFieldC.Get(DstModifier()); }

    // As a source.
    uint32_t SrcModifier() const { return HasModifier() ? Modifier() : il::src_modifier::kIdentity; }
    IlSelect Select(unsigned component) const { return il::src_modifier::Select(SrcModifier(), component); }
    bool Negates(unsigned component) const { return SrcModifier() & il::src_modifier::Negate(component); }
    bool AnyNegate() const { return SrcModifier() & il::src_modifier::kNegateAll; }
    bool NegatesAll() const { return (~SrcModifier() & il::src_modifier::kNegateAll) == 0; }
    bool ModAbs() const { return il::src_modifier::kAbs.Get(SrcModifier()); }
    bool ModTimesTwo() const { return il::src_modifier::kTimesTwo.Get(SrcModifier()); }
    bool ModClamp() const { return il::src_modifier::kClamp.Get(SrcModifier()); }
    void ClearAbs() const { ReplaceModifierBits(il::src_modifier::kAbs.kMask, 0); }
    void ClearNegates() const { ReplaceModifierBits(il::src_modifier::kNegateAll, 0); }
    void ResetSwizzle() const { ReplaceModifierBits(il::src_modifier::kSelectMask, il::src_modifier::kIdentity); }
    // The register components that the selects read; bit 0 is x.
    uint32_t ReadComponents() const;

private:
    void ReplaceModifierBits(uint32_t mask, uint32_t bits) const {
        if (HasModifier()) {
            Modifier() = (Modifier() & ~mask) | bits;
        }
    }

    uint32_t* words_ = nullptr;
};

// The addressing of one dimension of a source operand.
struct IlAddressRecord {
    IlToken token;
    // The index register (Relative) or the index token (Indexed); none for a direct operand.
    IlToken index;
    // The immediate offset. Without one: the register number, or 0 when the dimension is Relative.
    int32_t offset = 0;
};

inline int32_t IlToken::GetRegNumber() const {
    const uint32_t low = il::operand::kNumber.Get(*words_);
    if (HasExtension()) {
        return static_cast<int32_t>(words_[1] << 16 | low);
    }
    const bool negative = GetRegType() == IlRegType::Temp && il::operand::kNegativeNumber.Get(*words_);
    return static_cast<int32_t>(negative ? low | ~il::operand::kNumber.kMask : low);
}

inline void IlToken::SetRegNumber(int32_t number) const {
    il::operand::kNumber.Set(*words_, static_cast<uint32_t>(number));
    if (HasExtension()) {
        words_[1] = static_cast<uint32_t>(number) >> 16;
    }
    if (GetRegType() == IlRegType::Temp) {
        il::operand::kNegativeNumber.Set(*words_, number < 0);
    }
}

inline uint32_t IlToken::ReadComponents() const {
    uint32_t components = 0;
    for (unsigned component = 0; component < 4; ++component) {
        components |= 1u << ToUnderlying(Select(component));
    }
    return components & 0b1111;
}

inline std::array<IlAddressRecord, 2> IlToken::DecodeAddress() const {
    std::array<IlAddressRecord, 2> records;
    IlToken token = *this;
    for (unsigned dimension = 0; dimension <= unsigned{HasSecondDimension()}; ++dimension) {
        IlAddressRecord& record = records[dimension];
        record.token = token;
        uint32_t* next = token.AddressWords();
        const IlAddressMode mode = token.AddressMode();
        if (mode == IlAddressMode::Indexed || mode == IlAddressMode::Relative) {
            record.index = IlToken(next);
            next += mode == IlAddressMode::Relative ? 2 : 1;
        }
        if (token.HasOffset()) {
            record.offset = static_cast<int32_t>(*next++);
        } else if (mode == IlAddressMode::Direct || mode == IlAddressMode::Indexed) {
            record.offset = token.GetRegNumber();
        }
        token = IlToken(next);
    }
    return records;
}

}  // namespace yub::sc
