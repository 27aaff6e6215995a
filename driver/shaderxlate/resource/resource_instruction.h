#pragma once

#include <array>
#include <optional>

#include "driver/shaderxlate/il/il_resource_instruction.h"
#include "driver/shaderxlate/instruction.h"

namespace yub {

// An instruction that reads, samples, queries or writes a resource.
//
// With range binding the IL names a range of resources, and further sources pick one of them; since a range may mix
// them, the instruction then also says what kind of resource it expects. Without, the IL names the register itself.
class DxbcResourceInstruction final : public DxbcInstruction {
public:
    DxbcResourceInstruction(DxbcTranslator& owner, dxbc::Opcode opcode);

    void Translate() override;
    void Print(DxbcText& text) const override;

private:
    struct Outputs {
        IlDstOperand result;
        std::optional<IlDstOperand> status;  // when the shader wants it
    };

    void DecodeOpcodeToken(uint32_t token) override;
    void DecodeExtendedTokens(DxbcTokenReader& tokens) override;

    // A status variant is its base operation with a second destination, and perhaps a clamp as its last operand.
    bool IsStatusVariant() const { return opcode_ != base_; }
    // The operand that the base operation has at `position`, which is not that of its destination.
    const DxbcOperand& Argument(unsigned position) const { return Operand(position + IsStatusVariant()); }
    IlSrcOperand TranslateArgument(unsigned position) { return owner_.TranslateOperand(Argument(position)); }

    // The operand's IL number. It must be of one of `types`.
    uint32_t NumberOf(const DxbcOperand& operand, std::initializer_list<dxbc::OperandType> types);
    // Whether the register itself is chosen at run time, not only a member of its range.
    static bool IsRelative(const DxbcOperand& operand) { return operand.IsIndexRelative(0); }
    // For an instruction that can name its register only by number.
    void RequireStatic(const DxbcOperand& operand);
    sc::IlDimension IlDimensionOf(const DxbcOperand& resource);

    // The main instruction writes all of a temporary, since the resource's swizzle is still to be applied.
    Outputs TranslateOutputs();
    void EmitStatus(const Outputs& outputs);
    void EmitOutputs(const Outputs& outputs, uint32_t temp, const DxbcOperand& resource, IlOp move = IlOp::Mov);
    // A new temporary whose components `low` come from one source and whose components `high` from the other. Each
    // move has the precise mask given for it.
    IlSrcOperand EmitSplitMove(const IlSrcOperand& lowSource, uint32_t low, const IlSrcOperand& highSource,
                               uint32_t high, uint32_t lowPrecise, uint32_t highPrecise);
    void TranslateCheckAccessMapped();

    // textures.cpp
    void TranslateLoad();
    void TranslateSample();
    IlSrcOperand PackClamp(const IlSrcOperand& address, const DxbcOperand& clamp);
    void SelectResourceAndSampler(IlResourceInstruction& sample, const DxbcOperand& resource,
                                  const DxbcOperand& sampler);
    IlSrcOperand EmitResourceBinding(const DxbcOperand& resource);
    void ApplyTexelOffsets(IlResourceInstruction& access) const;

    // queries.cpp
    void TranslateResinfo();
    void TranslateBufinfo();
    void TranslateSamplePosInfo();
    void SelectQueriedResource(IlQueryInstruction& query, const DxbcOperand& resource);

    // buffers.cpp
    void TranslateTypedLoad();
    void TranslateTypedStore();
    void TranslateUntypedLoad();
    void TranslateUntypedStore();
    void SelectBuffer(IlMemoryInstruction& access, const DxbcOperand& buffer, uint32_t format);
    void EmitBufferLoad(IlOp op, uint32_t temp, const IlSrcOperand& address, const DxbcOperand& buffer,
                        uint32_t format);

    const dxbc::Opcode base_;
    dxbc::ResInfoReturnType queryReturnType_ = dxbc::ResInfoReturnType::Float;

    // From the extended opcode tokens.
    std::optional<std::array<int32_t, 3>> texelOffsets_;
    std::optional<dxbc::ResourceDimension> resourceDimension_;
    uint32_t structureStride_ = 0;
    std::optional<uint32_t> returnTypes_;
};

}  // namespace yub
