#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "driver/shaderxlate/il/il_operand.h"
#include "driver/shaderxlate/input_layout.h"
#include "driver/shaderxlate/operand.h"

namespace yub {

// Makes a vertex shader fetch its own inputs: each input register becomes a temporary, which code at the start of
// the program loads from its vertex buffer.
class VertexInputFetcher {
public:
    explicit VertexInputFetcher(DxbcTranslator& owner) : owner_(owner) {}

    void AddInput(const DxbcOperand& operand);
    void AddSystemValue(const DxbcOperand& operand, dxbc::SystemValue value);

    void EmitDeclarations();
    void EmitFetch();

    // The temporary that holds an input register; none for one that is not fetched.
    std::optional<IlSrcOperand> FindInput(uint32_t reg) const;
    // A temporary that holds the input register whose number is in `index`.
    IlSrcOperand SelectInput(const IlSrcOperand& index);

private:
    static constexpr uint32_t kRegisterCount = 32;
    static constexpr uint32_t kSlotCount = 32;

    struct Input {
        uint32_t mask = 0;  // empty for a register that is not declared
        uint32_t temp = 0;
    };

    void DeclareIndexes();
    const InputElement* FindElement(uint32_t reg);
    uint32_t BufferNumber(uint32_t slot) const;
    void EmitElementIndex(const InputElement& element, uint32_t addressTemp);
    void EmitLoad(const InputElement& element, const IlDstOperand& dst, const IlSrcOperand& address);
    void FetchInput(const Input& input, const InputElement& element, uint32_t addressTemp);

    DxbcTranslator& owner_;
    std::array<Input, kRegisterCount> inputs_;
    std::optional<IlSrcOperand> vertexIndex_;
    std::optional<IlSrcOperand> instanceIndex_;
    IlSrcOperand baseVertex_;
    IlSrcOperand baseInstance_;
    bool declared_ = false;
};

}  // namespace yub
