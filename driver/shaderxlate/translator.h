#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "driver/core/heap_vector.h"
#include "driver/shaderxlate/il/il_builders.h"
#include "driver/shaderxlate/operand.h"
#include "driver/shaderxlate/translate.h"
#include "driver/shaderxlate/vertex_fetch.h"

namespace yub {

class DxbcInstruction;

// A run of instructions that is translated as a unit.
struct DxbcSection {
    enum class Kind { Declarations, ControlPointPhase, ForkPhase, JoinPhase, Main, EndOfMain, Subroutines };

    Kind kind = Kind::Declarations;
    HeapVector<UniquePtr<DxbcInstruction>> instructions;
    uint32_t phaseInstanceCount = 0;
};

// What the shader has declared about a sampler, resource, constant buffer or UAV.
struct RegisterDeclaration {
    const BindingEntry* binding = nullptr;
    dxbc::ResourceDimension dimension = dxbc::ResourceDimension::Unknown;
    dxbc::ReturnType returnType = dxbc::ReturnType::None;  // of x
    uint32_t stride = 0;
    sc::IlUavForm uavForm = sc::IlUavForm::Typed;
    bool globallyCoherent = false;
};

// The state of one translation. The first failure sticks and ends the translation after the current instruction; an
// operation that fails still returns a harmless value, so its callers need no checks.
class DxbcTranslator {
public:
    explicit DxbcTranslator(const TranslationOptions& options);
    ~DxbcTranslator();

    // Decodes the program into sections and collects its declarations. The tokens must outlive the translator.
    TranslateStatus Parse(std::span<const uint32_t> code);
    TranslateStatus Translate(IlProgram& program);

    void Fail(TranslateStatus status) { status_ = Failed() ? status_ : status; }
    bool Failed() const { return status_ != TranslateStatus::Ok; }

    bool IsProgramType(dxbc::ProgramType type) const { return programType_ == type; }
    bool IsShaderModel51() const { return versionMajor_ >= 5 && versionMinor_ >= 1; }
    const TranslationOptions& Options() const { return options_; }
    bool HasFlag(TranslationFlag flag) const { return options_.flags.Has(flag); }
    bool UsesRangeBinding() const { return HasFlag(TranslationFlag::RangeBinding); }
    // Null unless this is a vertex shader that fetches its inputs.
    VertexInputFetcher* Fetcher() { return fetcher_ ? &*fetcher_ : nullptr; }
    void AddUsage(ShaderUsage usage) { usage_.Set(usage); }
    // Of the section being translated.
    uint32_t PhaseInstanceCount() const { return phaseInstanceCount_; }

    // The IL.
    IlTokenVector& Out() { return out_; }
    void Emit(const IlInstruction& instruction) { instruction.EmitTokens(out_); }
    uint32_t NewTemp() { return nextTemp_++; }
    uint32_t NewLiteral() { return nextLiteral_++; }
    IlSrcOperand DeclareLiteral(const std::array<uint32_t, 4>& values);

    // Declarations, found by an operand's type and first index. Other operands, and undeclared ones, have an empty one.
    void Declare(const DxbcOperand& operand, const RegisterDeclaration& declaration);
    const RegisterDeclaration& DeclarationOf(const DxbcOperand& operand);
    // The first range of the binding table that holds the register and is visible to the stage, or null.
    const BindingEntry* FindBindingEntry(dxbc::OperandType type, uint32_t reg, uint32_t space) const;
    const BindingEntry* BindingEntryOf(const DxbcOperand& operand) { return DeclarationOf(operand).binding; }
    bool IsStaticSampler(const DxbcOperand& operand);

    // Operands. Whatever IL they need is written first: literals, index arithmetic, constant-buffer loads.
    IlDstOperand TranslateDstOperand(const DxbcOperand& operand);
    IlSrcOperand TranslateOperand(const DxbcOperand& operand);
    static IlDstOperand ApplyWriteMask(const DxbcOperand& operand, const IlDstOperand& dst);
    static IlSrcOperand ApplySourceModifiers(const DxbcOperand& operand, IlSrcOperand source);
    // A new temporary that holds index `i` in x; a literal if the index is an immediate.
    IlSrcOperand IndexToTemp(const DxbcOperand& operand, unsigned i);
    // Makes an index of `source`, through a temporary unless it is one.
    IlIndex RelativeIndex(const IlSrcOperand& source, std::optional<uint32_t> offset = {});

    // The IL number of the register, or of its range.
    uint32_t RegisterNumber(const DxbcOperand& operand);
    // The index that picks a register from its range: its position, its immediate part, and a source that holds it.
    unsigned RangeIndexPosition(const DxbcOperand& operand) const;
    uint32_t RangeIndexValue(const DxbcOperand& operand) const {
        return operand.ImmediateIndex(RangeIndexPosition(operand));
    }
    IlSrcOperand ResourceIndexOperand(const DxbcOperand& operand) {
        return IndexToTemp(operand, RangeIndexPosition(operand));
    }

    // The shader's own temporaries lie below this.
    static constexpr uint32_t kFirstTemp = 4096;
    static constexpr uint32_t kConstantBufferStride = 16;

private:
    using DeclarationTable = std::array<RegisterDeclaration, 128>;

    void ParseInstruction(std::span<const uint32_t>& tokens);
    bool EnterSectionFor(dxbc::Opcode opcode);
    void CollectDeclarations();
    void TranslateSection(DxbcSection& section);
    void EmitComment(const DxbcInstruction& instruction);
    RegisterDeclaration* FindDeclaration(const DxbcOperand& operand);

    IlRegType RegisterType(const DxbcOperand& operand);
    IlIndex TranslateIndex(const DxbcOperand& operand, unsigned i);
    IlIndex TranslateRangeIndex(const DxbcOperand& operand, unsigned i, uint32_t immediate);
    IlDstOperand TranslateDstRegister(const DxbcOperand& operand);
    IlSrcOperand TranslateSrcRegister(const DxbcOperand& operand);
    IlSrcOperand TranslateImmediate(const DxbcOperand& operand);
    IlSrcOperand LoadConstantBufferOperand(const DxbcOperand& operand);

    const TranslationOptions& options_;
    TranslateStatus status_ = TranslateStatus::Ok;
    dxbc::ProgramType programType_ = dxbc::ProgramType::Pixel;
    uint32_t versionMajor_ = 0;
    uint32_t versionMinor_ = 0;

    HeapVector<DxbcSection> sections_;
    bool hasSubroutines_ = false;
    DeclarationTable resources_, uavs_, constantBuffers_, samplers_;
    std::optional<VertexInputFetcher> fetcher_;

    IlTokenVector out_;
    uint32_t nextLiteral_ = 0;
    uint32_t nextTemp_ = kFirstTemp;
    uint32_t phaseInstanceCount_ = 0;
    FlagSet<ShaderUsage> usage_;
};

}  // namespace yub
