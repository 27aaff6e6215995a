/*
 * Decodes declarations and passes on what other instructions depend on. The opcode token is kept
 * whole and its fields are read on demand, while the words after the operand go into members that
 * stay zero where an opcode lacks them. Collect then hands resource ranges to the translator,
 * vertex inputs to the fetcher and phase counts to the section.
 */
#include "driver/shaderxlate/instructions/declaration.h"

#include <bit>

namespace yub {

using enum dxbc::Opcode;
using namespace dxbc::opcode_token;

UniquePtr<DxbcInstruction> CreateDeclInstruction(DxbcTranslator& owner, dxbc::Opcode opcode) {
    return New<DxbcDeclInstruction>(owner, opcode);
}

bool DxbcDeclInstruction::HasSystemValue() const {
    switch (opcode_) {
    case DclInputSgv:
    case DclInputSiv:
    case DclInputPsSgv:
    case DclInputPsSiv:
    case DclOutputSgv:
    case DclOutputSiv: return true;
    default: return false;
    }
}

bool DxbcDeclInstruction::HasInterpolation() const {
    return opcode_ == DclInputPs || opcode_ == DclInputPsSgv || opcode_ == DclInputPsSiv;
}

void DxbcDeclInstruction::DecodeOperands(DxbcTokenReader& tokens) {
    // The operand comes before the extra words, so the base class must read first.
    DxbcInstruction::DecodeOperands(tokens);
    switch (opcode_) {
    case DclResource:
    case DclUavTyped: returnTypes_ = tokens.Read(); break;
    case DclResourceStructured:
    case DclUavStructured: stride_ = tokens.Read(); break;
    // Only shader model 5.1 stores the size here; reading it for older models would run into the
    // next instruction.
    case DclConstantBuffer: count_ = owner_.IsShaderModel51() ? tokens.Read() : 0; break;
    // The stride comes first and the count after it: the words 16, 64 declare 64 structures of 16
    // bytes.
    case DclTgsmStructured: stride_ = tokens.Read(); [[fallthrough]];
    case DclTgsmRaw:
    case DclIndexRange:
    case DclMaxOutputVertexCount:
    case DclTemps:
    case DclHsForkPhaseInstanceCount:
    case DclHsJoinPhaseInstanceCount:
    case DclGsInstanceCount: count_ = tokens.Read(); break;
    case DclIndexableTemp:
        arrayNumber_ = tokens.Read();
        count_ = tokens.Read();
        componentCount_ = tokens.Read();
        break;
    case DclHsMaxTessFactor: maxTessFactor_ = std::bit_cast<float>(tokens.Read()); break;
    // A braced list is evaluated in order, so the three reads give x, y and z.
    case DclThreadGroup: groupSize_ = {tokens.Read(), tokens.Read(), tokens.Read()}; break;
    default: break;
    }
    if (HasSystemValue()) {
        systemValue_ = static_cast<dxbc::SystemValue>(tokens.Read() & LowMask(16));
    }
    if (IsRangeDeclarationOpcode(opcode_) && owner_.IsShaderModel51()) {
        // The space is the last word, so it is read after any stride or count.
        space_ = tokens.Read();
    }
}

RegisterDeclaration DxbcDeclInstruction::Describe() const {
    // In shader model 5.1 the first index names the range and the second is its lowest register;
    // before that, the first index is the register itself.
    const uint32_t firstRegister = Register().ImmediateIndex(owner_.IsShaderModel51() ? 1 : 0);
    const bool isTyped = opcode_ == DclResource || opcode_ == DclUavTyped;
    // Only typed declarations give a dimension; for the others those bits of the token are not
    // read.
    return {
        .binding = owner_.FindBindingEntry(Register().type, firstRegister, space_),
        .dimension = isTyped ? Get(kResourceDimension) : dxbc::ResourceDimension::Unknown,
        .returnType = dxbc::ReturnTypeOf(returnTypes_, 0),
        .stride = stride_,
        .uavForm = opcode_ == DclUavRaw          ? sc::IlUavForm::Raw
                   : opcode_ == DclUavStructured ? sc::IlUavForm::Structured
                                                 : sc::IlUavForm::Typed,
        .globallyCoherent = Register().Is(dxbc::OperandType::Uav) && Get(kGloballyCoherent),
    };
}

void DxbcDeclInstruction::Collect(DxbcSection& section) {
    if (IsRangeDeclarationOpcode(opcode_)) {
        return owner_.Declare(Register(), Describe());
    }
    VertexInputFetcher* const fetcher = owner_.Fetcher();
    switch (opcode_) {
    case DclInput:
        // The cycle counter is declared like an input but is not fetched from a vertex buffer.
        if (fetcher && !Register().Is(dxbc::OperandType::CycleCounter)) {
            fetcher->AddInput(Register());
        }
        break;
    case DclInputSgv:
        if (fetcher) {
            fetcher->AddSystemValue(Register(), systemValue_);
        }
        break;
    case DclOutputSiv:
        if (systemValue_ == dxbc::SystemValue::ViewportArrayIndex) {
            owner_.AddUsage(ShaderUsage::ViewportArrayIndex);
        }
        break;
    case DclHsForkPhaseInstanceCount:
    case DclHsJoinPhaseInstanceCount: section.phaseInstanceCount = count_; break;
    default: break;
    }
}

}  // namespace yub
