#pragma once

#include <array>
#include <cstdint>

#include "driver/shaderxlate/instruction.h"

namespace yub {

// Any declaration. What it says lies in its opcode token, its operand and the words after that.
class DxbcDeclInstruction final : public DxbcInstruction {
public:
    using DxbcInstruction::DxbcInstruction;

    void Collect(DxbcSection& section) override;
    void Translate() override;
    void Print(DxbcText& text) const override;

private:
    void DecodeOpcodeToken(uint32_t token) override { token_ = token; }
    void DecodeOperands(DxbcTokenReader& tokens) override;

    template <typename Field>
    auto Get(Field field) const {
        return field.Get(token_);
    }
    const DxbcOperand& Register() const { return Operand(0); }
    bool HasSystemValue() const;
    bool HasInterpolation() const;
    RegisterDeclaration Describe() const;

    void TranslateConstantBuffer();
    void TranslateStaticSampler();
    void TranslateIndexRange();
    void TranslateGlobalFlags();
    void TranslateInput();
    void TranslateOutput();

    void PrintSuffix(DxbcText& text) const;
    void PrintGlobalFlags(DxbcText& text) const;
    void PrintTail(DxbcText& text) const;

    uint32_t token_ = 0;
    uint32_t returnTypes_ = 0;
    uint32_t stride_ = 0;
    uint32_t count_ = 0;  // of registers, vectors, structures, bytes, vertices or instances
    uint32_t space_ = 0;
    uint32_t arrayNumber_ = 0;  // of an indexable temporary
    uint32_t componentCount_ = 0;
    float maxTessFactor_ = 0;
    std::array<uint32_t, 3> groupSize_{};
    dxbc::SystemValue systemValue_ = dxbc::SystemValue::Undefined;
};

}  // namespace yub
