// A block of custom data. Only an immediate constant buffer matters to the program.

#include "driver/shaderxlate/instruction.h"

namespace yub {
namespace {

class DxbcCustomDataInstruction final : public DxbcInstruction {
public:
    using DxbcInstruction::DxbcInstruction;

    // The length is the block's second token, and counts the first two.
    uint32_t GetLength(std::span<const uint32_t> tokens) const override { return tokens.size() > 1 ? tokens[1] : 0; }

    void Translate() override {
        if (isConstantBuffer_) {
            Emit(IlImmediateConstantBufferInstruction(data_));
        }
    }

    void Print(DxbcText& text) const override {
        constexpr size_t kRowWords = 4;
        text << Info().name << " { ";
        for (size_t row = 0; row < data_.size() / kRowWords; ++row) {
            text << (row > 0 ? ",\n{ " : "{ ");
            PrintImmediateValues(text, data_.subspan(row * kRowWords, kRowWords), DxbcTypeClass::Untyped);
            text << '}';
        }
        text << " }\n";
    }

private:
    void DecodeOpcodeToken(uint32_t token) override {
        isConstantBuffer_ =
            dxbc::opcode_token::kCustomDataClass.Get(token) == dxbc::CustomDataClass::ImmediateConstantBuffer;
    }

    void DecodeOperands(DxbcTokenReader& tokens) override {
        tokens.Read();  // the length
        if (isConstantBuffer_) {
            data_ = tokens.ReadRest();
        }
    }

    bool isConstantBuffer_ = false;
    std::span<const uint32_t> data_;  // within the program's tokens
};

}  // namespace

UniquePtr<DxbcInstruction> CreateCustomDataInstruction(DxbcTranslator& owner, dxbc::Opcode opcode) {
    return New<DxbcCustomDataInstruction>(owner, opcode);
}

}  // namespace yub
